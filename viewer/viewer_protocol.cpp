/*
 * Answers browser requests from the archive and decides which requests and navigations may go
 * ahead. TWebProtocol and TQDZQProtocol pass a URL to TArchiveServer, which looks it up in the
 * view table under a shared lock and unpacks the member found. The root address is tested first,
 * then an exact entry, then the nearest stored address. Web addresses without an entry get a
 * placeholder while an archive is shown, whereas unknown own-scheme addresses fail.
 * RefusedByViewer and AcceptedByViewer are separate checks that use only their arguments.
 */
#include "viewer/viewer_protocol.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/browser/own_scheme.h"

namespace sorvane::viewer {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale and a text keeps its
// length.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string LowerText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Compares case-sensitively, so SameAsRoot lowers both texts first. The root "site/a/" is matched
// by "site/a", "site/a/#top" and "site/a/index.htm".
bool SameAsRootOnce(const std::string& request, const std::string& root) {
  if (request == root) return true;
  if (StartsWith(request, root) && request.size() > root.size() && request[root.size()] == '#')
    return true;
  if (!root.empty() && root.back() == '/' && request + "/" == root) return true;
  return request == root + "index.htm" || request == root + "index.html";
}

std::string WithoutFragment(const std::string& text) {
  // Without a "#", find gives npos and substr keeps the whole text.
  return text.substr(0, text.find('#'));
}

std::vector<std::string> SplitParts(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    // Empty parts are dropped: "a=1&&b=2" gives two parts, an empty text none.
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Unescaped(std::string_view rest) {
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Near the end substr returns fewer than five characters, so the comparison just fails. Each
    // match is replaced once: "&amp;amp;" becomes "&amp;".
    if (rest.substr(i, 5) == "&amp;") {
      out += '&';
      i += 4;
    } else {
      out += rest[i];
    }
  }
  return out;
}

// The two winners of step 3: the longest common beginning with the query,
// and the most shared parameters; the first address of each best score.
struct TScores {
  int common_index = -1;
  size_t common = 0;
  int param_index = -1;
  size_t shared = 0;
  // Rates one address by both measures. The common beginning is compared case-sensitively, the
  // parameters ignoring case. An address that shares nothing leaves the indexes alone, so -1 means
  // no winner.
  void Score(int index, const std::string& rest, const std::string& query,
             const std::vector<std::string>& params) {
    size_t same = 0;
    while (same < rest.size() && same < query.size() && rest[same] == query[same]) ++same;
    if (same > common) {
      common = same;
      common_index = index;
    }
    size_t count = 0;
    for (const std::string& part : SplitParts(rest)) {
      count += std::any_of(params.begin(), params.end(),
                           [&](const std::string& p) { return EqualNoCase(p, part); });
    }
    if (count > shared) {
      shared = count;
      param_index = index;
    }
  }
  // Weighs the two winners by the share of the query each covers; a tie goes to the parameters.
  // For the query "id=5&p=2" (8 characters, 2 parameters), "id=57" has 4 characters in common and
  // "p=2" shares 1 parameter: 1 * 8 >= 4 * 2, so "p=2" wins.
  int Winner(const std::string& query, size_t param_count) const {
    if (common_index >= 0 && param_index >= 0) {
      // shared / param_count >= common / query length, without division.
      return shared * query.size() >= common * param_count ? param_index : common_index;
    }
    return param_index >= 0 ? param_index : common_index;
  }
};

int FindExact(std::string_view address, const std::vector<std::string>& addresses) {
  for (size_t i = 0; i < addresses.size(); ++i)
    if (EqualNoCase(addresses[i], address)) return static_cast<int>(i);
  return -1;
}

int MatchWithSeparator(std::string_view target, size_t sep,
                       const std::vector<std::string>& addresses) {
  // The prefix includes the separator, so the first pass takes only addresses with the same name
  // and separator and compares just what follows.
  const std::string prefix(target.substr(0, sep + 1));
  const std::string query(target.substr(sep + 1));
  std::vector<std::string> params = SplitParts(query);
  std::sort(params.begin(), params.end());
  TScores scores;
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (!StartsWith(addresses[i], prefix)) continue;
    scores.Score(static_cast<int>(i),
                 Unescaped(std::string_view(addresses[i]).substr(prefix.size())), query, params);
  }
  int found = scores.Winner(query, params.size());
  if (found >= 0) return found;
  const size_t slash = prefix.rfind('/');
  if (slash == std::string::npos) return -1;
  // The same query on another name in the same folder.
  const std::string folder = prefix.substr(0, slash + 1);
  const char separator = target[sep];
  TScores folder_scores;
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (!StartsWith(addresses[i], folder)) continue;
    const std::string_view rest = std::string_view(addresses[i]).substr(folder.size());
    // Cuts at the same kind of separator as in the target: for "site/a/x.php?id=7" this pass can
    // find "site/a/y.php?id=7". Addresses in subfolders take part too, as they begin with the same
    // folder.
    const size_t at = rest.find(separator);
    if (at == std::string_view::npos) continue;
    folder_scores.Score(static_cast<int>(i), Unescaped(rest.substr(at + 1)), query, params);
  }
  return folder_scores.Winner(query, params.size());
}

// A letter, then letters, digits, "+", "-" or "." up to a ":".
bool HasScheme(std::string_view address) {
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(address[0])))
    return false;
  // In "a.htm?t=1:2" the "?" comes before the colon, so the address counts as relative.
  return std::all_of(address.begin(), address.begin() + static_cast<long>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Removes "." and ".." segments from an absolute path.
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string> out;
  // Skips the leading slash. "/a/b/../c" collects a and b, drops b at ".." and gives "/a/c"; a
  // ".." with nothing left to drop is ignored.
  size_t start = 1;
  bool folder_end = false;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    folder_end = end < path.size() || part == "." || part == "..";
    if (part == "..") {
      if (!out.empty()) out.pop_back();
    } else if (part != ".") {
      out.emplace_back(part);
      if (end == path.size()) folder_end = false;
    }
    start = end + 1;
  }
  std::string result;
  for (size_t i = 0; i < out.size(); ++i) {
    result += '/';
    result += out[i];
  }
  // A path ending in a dot segment names a folder: "/a/b/.." gives "/a/". A path such as "/a/b/"
  // already has an empty last part that yields the slash, so no second one is added.
  if (folder_end && (out.empty() || !out.back().empty())) result += '/';
  return result.empty() ? "/" : result;
}

}  // namespace

std::string SniffMime(std::string_view b) {
  // substr throws when pos lies beyond the end, so tests at a position other than 0 need a size
  // check before them.
  auto at = [&](size_t pos, std::string_view magic) {
    return b.substr(pos, magic.size()) == magic;
  };
  if (at(0, "\x1A\x45\xDF\xA3")) return "video/webm";
  if (at(0, "%PDF-")) return "application/pdf";
  // "BM" alone could begin ordinary text, so the four zero bytes of the header's reserved fields
  // are required too. The explicit length is needed because the literal would otherwise end at its
  // first zero.
  if (b.size() >= 10 && at(0, "BM") && b.substr(6, 4) == std::string_view("\0\0\0\0", 4))
    return "image/bmp";
  if (at(0, "CWS") || at(0, "FWS")) return "application/x-shockwave-flash";
  if (at(0, "FLV")) return "video/flv";
  if (at(0, "GIF")) return "image/gif";
  if (at(0, "\x89PNG")) return "image/png";
  if (at(0, "\xFF\xD8\xFF")) return "image/jpeg";
  if (b.size() >= 12 && at(4, "ftyp")) {
    if (at(8, "qt  ")) return "video/quicktime";
    if (at(8, "M4V ") || at(8, "f4v ") || at(8, "mp42") || at(8, "isom")) return "video/mp4";
  }
  return {};
}

bool SameAsRoot(std::string_view request, std::string_view root) {
  const std::string req = LowerText(request);
  const std::string base = LowerText(root);
  if (SameAsRootOnce(req, base)) return true;
  // The second try drops fragments, so that "site/a#top" also matches the root "site/a/".
  return SameAsRootOnce(WithoutFragment(req), WithoutFragment(base));
}

// Looks for a near address; FindEntry has already tried the exact one. A target without a
// separator takes the first stored address that continues it with one, so "site/a.htm" finds
// "site/a.htm?x=1". If nothing is found, ".htm" and ".html" are exchanged for one more exact
// search.
int MatchStoredAddress(std::string_view target, const std::vector<std::string>& addresses) {
  const size_t sep = target.find_first_of("?=@#");
  int found = -1;
  if (sep == std::string_view::npos) {
    for (size_t i = 0; i < addresses.size() && found < 0; ++i) {
      const std::string& a = addresses[i];
      if (a.size() > target.size() && StartsWith(a, target) &&
          std::string_view("#=?@").find(a[target.size()]) != std::string_view::npos) {
        found = static_cast<int>(i);
      }
    }
  } else {
    found = MatchWithSeparator(target, sep, addresses);
  }
  if (found >= 0) return found;
  if (EndsWith(target, ".htm")) return FindExact(std::string(target) + "l", addresses);
  if (EndsWith(target, ".html")) return FindExact(target.substr(0, target.size() - 1), addresses);
  return -1;
}

std::string CombineUrl(std::string_view base, std::string_view relative) {
  if (HasScheme(relative)) return std::string(relative);  // absolute already
  const size_t scheme_end = base.find("://");
  if (scheme_end == std::string_view::npos) return std::string(relative);
  const size_t path_start = base.find('/', scheme_end + 3);
  const std::string_view authority = base.substr(0, path_start);
  const std::string_view base_path =
      path_start == std::string_view::npos ? std::string_view("/") : base.substr(path_start);
  // Such a link brings its own host, so only the scheme and its colon are taken from the base.
  if (StartsWith(relative, "//")) return std::string(base.substr(0, scheme_end + 1)) += relative;
  std::string_view rel = relative;
  std::string tail;
  // The query and fragment are set aside first, so slashes and dots in them are not treated as
  // path segments.
  const size_t tail_at = rel.find_first_of("?#");
  if (tail_at != std::string_view::npos) {
    tail = rel.substr(tail_at);
    rel = rel.substr(0, tail_at);
  }
  std::string path;
  const std::string_view base_clean = base_path.substr(0, base_path.find_first_of("?#"));
  if (rel.empty()) {
    // Only a query replaces the base's own; a fragment keeps it.
    path = !tail.empty() && tail[0] == '?' ? std::string(base_clean)
                                           : std::string(base_path.substr(0, base_path.find('#')));
  } else if (rel[0] == '/') {
    path = RemoveDotSegments(rel);
  } else {
    path = RemoveDotSegments(std::string(base_clean.substr(0, base_clean.rfind('/') + 1)) += rel);
  }
  return std::string(authority) + path + tail;
}

// Needs table_.lock held by the caller. The address list is filled in the order of the entries, so
// an index found in it is also an index into the table.
int TArchiveServer::FindEntry(const std::string& address) {
  std::vector<std::string> addresses;
  addresses.reserve(table_.entries.size());
  for (size_t i = 0; i < table_.entries.size(); ++i) {
    if (EqualNoCase(table_.entries[i].address, address)) return static_cast<int>(i);
    addresses.push_back(table_.entries[i].address);
  }
  const int found = MatchStoredAddress(address, addresses);
  if (found < 0) return -1;
  // A page that keeps asking for a near address it never gets (a script
  // polling with a counter) is refused after a few fuzzy answers.
  std::lock_guard<std::mutex> hold(table_.fuzzy_lock);
  // Callers hold the table lock only as shared, so these counters have a mutex of their own. The
  // same near address is given three times in a row and refused from the fourth on; a different
  // one restarts the count, while an exact match leaves it as it is.
  if (table_.fuzzy_last == addresses[found]) {
    if (++table_.fuzzy_repeats > 3) return -1;
  } else {
    table_.fuzzy_last = addresses[found];
    table_.fuzzy_repeats = 1;
  }
  return found;
}

TArchiveAnswer TArchiveServer::Extract(const std::string& member, const std::string& mime) const {
  TArchiveAnswer answer;
  answer.member = member;
  int code = kZipOk;
  answer.body = archive_.Member(member, code);
  // An empty member counts as not found, just like a failed extraction.
  answer.found = code == kZipOk && !answer.body.empty();
  if (!answer.found) {
    answer.body.clear();
    return answer;
  }
  const std::string sniffed = SniffMime(answer.body);
  // The type recognised from the bytes wins over the one stored in the table.
  answer.mime = sniffed.empty() ? mime : sniffed;
  return answer;
}

// Takes no lock itself: both callers hold the table's shared lock, also while the main member is
// unpacked.
TArchiveAnswer TArchiveServer::Root() {
  if (table_.cat_shown) {
    TArchiveAnswer answer;
    answer.found = !table_.index_page.empty();
    answer.mime = "text/html";
    answer.body = table_.index_page;
    answer.member = "(index page)";
    return answer;
  }
  return Extract(table_.main_member, table_.main_mime);
}

// No value means that no archive is shown and the request is not answered here. An answer that is
// not found comes from a member that is empty or could not be extracted, and Serve aborts that
// request.
std::optional<TArchiveAnswer> TArchiveServer::AnswerWeb(std::string_view url) {
  std::string member;
  std::string mime;
  {
    std::shared_lock<std::shared_mutex> hold(table_.lock);
    if (!table_.archive_shown) return std::nullopt;
    const std::string address = WithoutScheme(url);
    if (SameAsRoot(address, table_.root)) return Root();
    const int entry = FindEntry(address);
    if (entry < 0) {
      // Unknown while the archive is shown: never the network.
      TArchiveAnswer placeholder;
      // Marked as found so that Serve sends this one-byte body instead of aborting. The type stays
      // empty, and Serve fills in a general one.
      placeholder.found = true;
      placeholder.body = std::string(1, '\0');
      return placeholder;
    }
    // Copied so that the lock can be released before the slower unpacking.
    member = table_.entries[entry].member;
    mime = table_.entries[entry].mime;
  }
  return Extract(member, mime);
}

TArchiveAnswer TArchiveServer::AnswerOwn(std::string_view url) {
  std::string member;
  std::string mime;
  {
    std::shared_lock<std::shared_mutex> hold(table_.lock);
    const std::string address = WithoutScheme(RestoreViewerAddress(url, archive_.cats()));
    if (!table_.root.empty() && SameAsRoot(address, table_.root)) return Root();
    std::string lookup = address;
    // An address that has an entry of its own must not be rewritten as a relative link below.
    const bool listed =
        std::any_of(table_.entries.begin(), table_.entries.end(),
                    [&](const TViewTable::TEntry& e) { return EqualNoCase(e.address, address); });
    if (!listed && !table_.root.empty() && !table_.base_folder.empty() &&
        StartsWith(LowerText(address), LowerText(table_.root))) {
      // A relative link of the shown page: where it pointed on the web.
      lookup = WithoutScheme(CombineUrl(table_.base_folder, address.substr(table_.root.size())));
    }
    const int entry = FindEntry(lookup);
    if (entry < 0) return {};
    member = table_.entries[entry].member;
    mime = table_.entries[entry].mime;
  }
  return Extract(member, mime);
}

std::optional<platform::browser::TServedResponse> TWebProtocol::Serve(
    const platform::browser::TInterceptedRequest& request) {
  std::optional<TArchiveAnswer> answer = server_.AnswerWeb(request.url);
  if (!answer) return std::nullopt;
  // Logged before the body is moved out below, so the log still sees the full answer.
  if (log_) log_("web", request.url, *answer);
  platform::browser::TServedResponse response;
  if (!answer->found) {
    response.abort = true;
    return response;
  }
  response.mime = answer->mime.empty() ? "application/octet-stream" : answer->mime;
  response.body = std::move(answer->body);
  return response;
}

platform::browser::TSchemeReply TQDZQProtocol::Handle(
    const platform::browser::TSchemeRequest& request) {
  TArchiveAnswer answer = server_.AnswerOwn(request.url);
  if (log_) log_("own", request.url, answer);
  platform::browser::TSchemeReply reply;
  if (!answer.found) return reply;  // not found: the request fails
  reply.mime = answer.mime.empty() ? "application/octet-stream" : answer.mime;
  reply.body = std::move(answer.body);
  return reply;
}

namespace {

// Schemes whose content comes from the viewer or from the page itself, not from the network.
bool InPage(std::string_view scheme) {
  return scheme == platform::browser::kOwnScheme || scheme == "data" || scheme == "blob";
}

}  // namespace

// True means refused. With an archive shown, http and https pass only while they are intercepted,
// since AnswerWeb then answers them; WebSockets are refused whatever their scheme. With none
// shown, an https image requested by a page of the own scheme is refused, but a main frame load
// from it passes.
bool RefusedByViewer(const platform::browser::TRequestFacts& request, bool archive_shown,
                     bool intercepting) {
  if (request.scheme == "file") return true;
  if (archive_shown) {
    if (request.web_socket) return true;
    if (request.scheme == "http" || request.scheme == "https") return !intercepting;
    return !InPage(request.scheme);
  }
  // The archive's page lives on until the next one has come.
  return request.initiator_scheme == platform::browser::kOwnScheme && !request.main_frame &&
         !InPage(request.scheme);
}

// With an archive shown, leaving the own scheme takes the host or a user's click; a navigation of
// any other origin is turned down.
bool AcceptedByViewer(std::string_view scheme, platform::browser::TNavigationOrigin origin,
                      bool archive_shown) {
  using platform::browser::TNavigationOrigin;
  if (scheme == platform::browser::kOwnScheme || !archive_shown) return true;
  return origin == TNavigationOrigin::Host || origin == TNavigationOrigin::UserClick;
}

}  // namespace sorvane::viewer
