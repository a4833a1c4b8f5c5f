/*
 * Finds, among listed addresses, the one most like a sought address, and scores the likeness.
 * FuzzyFindUrl picks one of two searches by whether the sought path holds one of "?=@#". Both walk
 * a TFuzzyFindData through its single cursor, so ResetList has to come before each walk.
 * TFuzzyUrlIndex runs the same search over a short list taken from maps it builds once. The rest
 * forms local addresses under /show/ and remembers them per item.
 */
#include "common/fuzzy_find.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <vector>

#include "common/item_data.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane {

namespace {

// An address split for comparison: every scheme but "https:" is taken as
// "http:", so that a resource saved under http is still found.
struct TSplitUrl {
  std::u16string scheme, host, path;
};

TSplitUrl NormalizeAndSplit(const std::u16string& url) {
  std::u16string normal = url;
  if (GetUrlScheme(url) != u"https:") normal = u"http://" + UrlWithoutScheme(url);
  TSplitUrl parts;
  SplitUrl(normal, parts.scheme, parts.host, parts.path);
  return parts;
}

bool EndsWith(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The text after the n-th dot counted from the end; empty when the text
// has fewer than n dots.
std::u16string AfterNthLastDot(const std::u16string& host, int n) {
  size_t pos = host.size();
  for (int i = 0; i < n; ++i) {
    if (pos == 0) return {};
    pos = host.rfind(u'.', pos - 1);
    if (pos == std::u16string::npos) return {};
  }
  return host.substr(pos + 1);
}

// Only A to Z are folded; other letters have to agree exactly.
char16_t FoldCase(char16_t ch) {
  return (ch >= u'A' && ch <= u'Z') ? char16_t(ch + 32) : ch;
}

std::u16string Folded(std::u16string_view text) {
  std::u16string out(text);
  for (auto& ch : out) ch = FoldCase(ch);
  return out;
}

// "a=1&&b=2" gives two parts, or three with keep_empty, the middle one empty. An empty text gives
// one empty part with keep_empty and otherwise none.
std::vector<std::u16string> SplitAt(std::u16string_view text, char16_t sep, bool keep_empty) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(sep, start);
    std::u16string_view part =
        text.substr(start, end == std::u16string_view::npos ? text.npos : end - start);
    if (keep_empty || !part.empty()) parts.emplace_back(part);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The parameters of the sought address: the text after its separator.
struct TQuery {
  std::u16string text;
  std::vector<std::u16string> parts;  // case-folded and sorted
  bool single_word = false;

  explicit TQuery(std::u16string q) : text(std::move(q)) {
    parts = SplitAt(text, u'&', false);
    single_word = parts.size() == 1 && IsAlphaNumeric(parts[0]);
    for (auto& part : parts) part = Folded(part);
    // HasPart searches by halves, so the parts must be sorted, and sorted after folding, since
    // folding can change their order.
    std::sort(parts.begin(), parts.end());
  }
  bool HasPart(const std::u16string& part) const {
    return std::binary_search(parts.begin(), parts.end(), Folded(part));
  }
};

// The best candidates of one kind (same host or near host).
struct TTracker {
  int best_prefix = 0, prefix_cand = -1;
  int best_matched = 0, matched_cand = -1;
  int single_word = -1;

  // Both comparisons below are strict, so on a tie the candidate that came first in the list
  // stays. The two best values are tracked apart and may belong to different candidates.
  void Score(const TQuery& query, const std::u16string& params, int index) {
    std::u16string r = ReplaceAll(params, u"&amp;", u"&");
    int prefix = static_cast<int>(CommonPrefixLength(query.text, r));
    if (prefix > best_prefix) {
      best_prefix = prefix;
      prefix_cand = index;
    }
    int matched = 0;
    // Empty parts of the candidate cannot count, because the query dropped its own.
    for (const auto& part : SplitAt(r, u'&', true))
      if (query.HasPart(part)) ++matched;
    if (matched > best_matched) {
      best_matched = matched;
      matched_cand = index;
    }
    if (query.single_word && single_word < 0 && IsAlphaNumeric(r)) single_word = index;
  }
  // The prefix and matched-part ratios of the best candidates.
  double PrefixRatio(const TQuery& query) const {
    // A candidate is set only after a common prefix above 0, which an empty query text cannot
    // have, so the division never meets a zero. MatchedRatio relies on the same rule for parts.
    return prefix_cand < 0 ? 0.0 : double(best_prefix) / double(query.text.size());
  }
  double MatchedRatio(const TQuery& query) const {
    return matched_cand < 0 ? 0.0 : double(best_matched) / double(query.parts.size());
  }
  // The candidate chosen by the ratios, with bonus added to its score; -1.
  int Pick(const TQuery& query, double bonus, double& score) const {
    // For the query "id=5&p=2", the parameters "id=5&p=3" share 7 of 8 characters (0.875) and one
    // of two parts (0.5). "p=2&id=5" shares no prefix but both parts (1.0), so with both listed it
    // wins, scoring 1.5 with the same-host bonus. Equal ratios go to the matched parts. score is
    // left alone when nothing is found.
    double a = PrefixRatio(query), b = MatchedRatio(query);
    if (a <= 0 && b <= 0) return -1;
    if (a > 0 && a > b) {
      score = a + bonus;
      return prefix_cand;
    }
    score = b + bonus;
    return matched_cand;
  }
};

// The order decides, not the score: a weak likeness on the same host goes before a perfect one on
// a near host. The single-word step catches a lone value that differs altogether, such as "abc12"
// against "xyz34", and so comes after the ratios of its own host group.
int Decide(const TQuery& query, const TTracker& same, const TTracker& near, double& score) {
  int found = same.Pick(query, 0.5, score);
  if (found >= 0) return found;
  if (same.single_word >= 0) {
    score = 1.0;
    return same.single_word;
  }
  found = near.Pick(query, 0.0, score);
  if (found >= 0) return found;
  if (near.single_word >= 0) {
    score = 0.5;
    return near.single_word;
  }
  return -1;
}

// Case A: the sought address has no parameters.
int FindWithoutParams(const std::u16string& url, const TSplitUrl& sought, TFuzzyFindData& data,
                      double& score, bool host_tolerance) {
  int found = -1;
  std::u16string candidate;
  int index = 0;
  data.ResetList();
  while (data.NextURL(candidate, index)) {
    // The candidate must go on right after the sought text with a separator: for "/a.htm",
    // "/a.htm?x=1" qualifies and "/a.html" does not. The length test comes first because it makes
    // candidate[url.size()] a valid character; it also passes over an address equal to the sought
    // one.
    if (candidate.size() > url.size() && StartsWith(candidate, url) &&
        std::u16string_view(u"#=?@").find(candidate[url.size()]) != std::u16string_view::npos) {
      found = index;
      score = 1.5;
      break;
    }
  }
  if (!host_tolerance || sought.scheme.empty()) return found;
  std::u16string tail = AfterNthLastDot(sought.host, 2);
  if (tail.empty()) return found;
  data.ResetList();
  while (data.NextURL(candidate, index)) {
    TSplitUrl parts = NormalizeAndSplit(candidate);
    if (parts.scheme == sought.scheme && parts.path == sought.path && EndsWith(parts.host, tail)) {
      score = 1.0;
      return index;
    }
  }
  return found;
}

// Case B: the sought address has parameters after its separator.
int FindWithParams(const TSplitUrl& sought, size_t sep_pos, TFuzzyFindData& data, double& score) {
  const std::u16string near_host = AfterNthLastDot(sought.host, 3);
  // "/a/list.php?id=5" splits into the head "/a/list.php?", the separator "?" and the query
  // "id=5". The head keeps its separator, so a longer file name cannot pass as the same page.
  const std::u16string head = sought.path.substr(0, sep_pos + 1);
  const char16_t sep = sought.path[sep_pos];
  const TQuery query(sought.path.substr(sep_pos + 1));

  // Scores every candidate that qualifies; params_of gives its parameters.
  auto score_all = [&](auto params_of) {
    // Each of the two calls starts with fresh trackers and a rewound list, so nothing scored in
    // the first search carries over to the second.
    TTracker same, near;
    std::u16string candidate;
    int index = 0;
    data.ResetList();
    while (data.NextURL(candidate, index)) {
      TSplitUrl parts = NormalizeAndSplit(candidate);
      if (parts.scheme != sought.scheme) continue;
      std::u16string params;
      if (!params_of(parts.path, params)) continue;
      // A candidate counts for one tracker at most. The test for an empty near_host is needed
      // because every host ends with an empty text.
      if (parts.host == sought.host)
        same.Score(query, params, index);
      else if (!near_host.empty() && EndsWith(parts.host, near_host))
        near.Score(query, params, index);
    }
    return Decide(query, same, near, score);
  };

  int found = score_all([&](const std::u16string& path, std::u16string& params) {
    if (!StartsWith(path, head)) return false;
    params = path.substr(head.size());
    return true;
  });
  if (found >= 0) return found;

  // Look in the sought address's folder: a candidate may carry its
  // parameters on another file name of the same folder.
  size_t slash = head.rfind(u'/');
  // A page directly under the root gets no folder search; its folder "/" would take in the whole
  // host.
  if (slash == std::u16string::npos || slash == 0) return -1;
  const std::u16string folder = head.substr(0, slash + 1);
  return score_all([&](const std::u16string& path, std::u16string& params) {
    if (!StartsWith(path, folder)) return false;
    // Only the start of the path is compared, so deeper folders pass too: for "/a/",
    // "/a/b/x.php?id=5" qualifies. The search starts after the folder and looks for the sought
    // address's own separator, which need not be the first one in the candidate.
    size_t at = path.find(sep, folder.size());
    if (at == std::u16string::npos) return false;
    params = path.substr(at + 1);
    return true;
  });
}

// Atomic, so that one thread may set the port while others form addresses.
std::atomic<int> show_port{4951};

}  // namespace

TFFDataContent::TFFDataContent(const TItemContent& content) : content_(content) {
  IsFiles = true;
}

bool TFFDataContent::NextURL(std::u16string& url, int& index) {
  // Index 0 is the main file and files[i] has index i + 1, so there is one entry more than
  // files.size(): two files give 0, 1 and 2. Find numbers them the same way.
  if (ListIter > static_cast<int>(content_.files.size())) return false;
  index = ListIter;
  url = ListIter == 0 ? content_.MainFile.url : content_.files[ListIter - 1].url;
  ++ListIter;
  return true;
}

bool TFFDataContent::Find(const std::u16string& url, int& index) {
  if (content_.MainFile.url == url) {
    index = 0;
    return true;
  }
  for (size_t i = 0; i < content_.files.size(); ++i) {
    if (content_.files[i].url == url) {
      index = static_cast<int>(i) + 1;
      return true;
    }
  }
  return false;
}

// IsFiles turns on the ".htm" and ".html" exchange in FuzzyFindUrl. Addresses are fetched through
// url_at one at a time, so a full walk calls it count times.
TFFDataItems::TFFDataItems(int count, UrlAt url_at) : count_(count), url_at_(std::move(url_at)) {
  IsFiles = true;
}

bool TFFDataItems::NextURL(std::u16string& url, int& index) {
  if (ListIter >= count_) return false;
  index = ListIter;
  url = url_at_(ListIter++);
  return true;
}

bool TFFDataItems::Find(const std::u16string& url, int& index) {
  for (int i = 0; i < count_; ++i) {
    if (url_at_(i) == url) {
      index = i;
      return true;
    }
  }
  return false;
}

// Returns the index that the data object gave for the chosen address, or -1 with score 0.
// host_tolerance matters only when the sought path has no separator.
int FuzzyFindUrl(const std::u16string& url, TFuzzyFindData& data, double& score,
                 bool host_tolerance) {
  score = 0;
  const TSplitUrl sought = NormalizeAndSplit(url);
  const size_t sep_pos = sought.path.find_first_of(u"?=@#");
  int found = sep_pos == std::u16string::npos
                  ? FindWithoutParams(url, sought, data, score, host_tolerance)
                  : FindWithParams(sought, sep_pos, data, score);
  if (found < 0 && data.IsFiles) {
    // A page saved as ".html" may be linked as ".htm", and the other way round.
    std::u16string other;
    if (EndsWith(url, u".htm"))
      other = url + u"l";
    else if (EndsWith(url, u".html"))
      other = url.substr(0, url.size() - 1);
    int index = -1;
    if (!other.empty() && data.Find(other, index)) {
      score = 1.0;
      found = index;
    }
  }
  if (found < 0) score = 0;
  return found;
}

// The candidates of one search, in list order.
class TFuzzyUrlIndex::TSubset : public TFuzzyFindData {
 public:
  TSubset(const TFuzzyUrlIndex& index, std::vector<int> members)
      : index_(index), members_(std::move(members)) {
    IsFiles = index.is_files_;
  }
  bool NextURL(std::u16string& url, int& index) override {
    if (ListIter >= static_cast<int>(members_.size())) return false;
    // Reports the position in the full list, not in members_, so results mean the same as in a
    // search over all addresses.
    index = members_[static_cast<size_t>(ListIter++)];
    url = index_.urls_[static_cast<size_t>(index)];
    return true;
  }
  bool Find(const std::u16string& url, int& index) override {
    // Looks in the whole index and not just in members_, because the ".htm" or ".html" twin of the
    // sought address is not among the collected candidates.
    auto it = index_.exact_.find(url);
    if (it == index_.exact_.end()) return false;
    index = it->second;
    return true;
  }

 private:
  const TFuzzyUrlIndex& index_;
  std::vector<int> members_;
};

namespace {

// Must hold the same marks as the search in FuzzyFindUrl; otherwise the index would cut paths
// elsewhere and miss candidates.
constexpr std::u16string_view kParamMarks = u"?=@#";

}  // namespace

TFuzzyUrlIndex::TFuzzyUrlIndex(std::vector<std::u16string> urls, bool is_files)
    : urls_(std::move(urls)), is_files_(is_files) {
  for (size_t i = 0; i < urls_.size(); ++i) {
    const int index = static_cast<int>(i);
    const std::u16string& url = urls_[i];
    // try_emplace keeps the first index for a repeated address, as a walk in list order would.
    exact_.try_emplace(url, index);
    for (size_t at = url.find_first_of(u"#=?@"); at != std::u16string::npos;
         at = url.find_first_of(u"#=?@", at + 1)) {
      continued_.try_emplace(url.substr(0, at), index);
    }
    const std::u16string path = NormalizeAndSplit(url).path;
    const size_t mark = path.find_first_of(kParamMarks);
    // Without a mark a candidate has no parameters to score, and neither search by parameters
    // could accept it.
    if (mark == std::u16string::npos) continue;
    // A head ends at its first mark, so a path that starts with the sought head has exactly this
    // key. Scheme and host are left out of it; score_all checks them later.
    heads_[path.substr(0, mark + 1)].push_back(index);
    // A folder is searched with the sought address's own separator, which
    // must come after the folder in the candidate.
    for (size_t slash = path.find(u'/', 1); slash != std::u16string::npos;
         slash = path.find(u'/', slash + 1)) {
      // "/a/b/x.php?id=5" is entered under "?/a/", "=/a/", "?/a/b/" and "=/a/b/". Starting at 1
      // leaves out the root folder, which is not searched either.
      for (char16_t sep : kParamMarks) {
        if (path.find(sep, slash + 1) == std::u16string::npos) continue;
        std::vector<int>& list = folders_[sep + path.substr(0, slash + 1)];
        if (list.empty() || list.back() != index) list.push_back(index);
      }
    }
  }
}

// Gathers every address that the full search could accept and leaves the choice to FuzzyFindUrl.
// The keys must be formed just as in the constructor, with the separator in front of the folder.
int TFuzzyUrlIndex::Find(const std::u16string& url, double& score) const {
  std::vector<int> members;
  if (auto it = continued_.find(url); it != continued_.end()) members.push_back(it->second);
  auto add_all = [&](const std::unordered_map<std::u16string, std::vector<int>>& map,
                     const std::u16string& key) {
    auto it = map.find(key);
    if (it != map.end()) members.insert(members.end(), it->second.begin(), it->second.end());
  };
  const TSplitUrl sought = NormalizeAndSplit(url);
  const size_t sep_pos = sought.path.find_first_of(kParamMarks);
  if (sep_pos != std::u16string::npos) {
    const std::u16string head = sought.path.substr(0, sep_pos + 1);
    add_all(heads_, head);
    const size_t slash = head.rfind(u'/');
    if (slash != std::u16string::npos && slash != 0)
      add_all(folders_, sought.path[sep_pos] + head.substr(0, slash + 1));
  }
  // Sorting restores list order, on which ties depend, and brings together the entries found
  // through both maps so that unique can drop the repeats.
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  TSubset subset(*this, std::move(members));
  // Host tolerance has to stay off: it would need addresses with the same path on other hosts, and
  // no map collects those when the sought path has no separator.
  return FuzzyFindUrl(url, subset, score, false);
}

void SetShowPort(int port) {
  show_port = port;
}
int ShowPort() {
  return show_port;
}

std::u16string ShowRootUrl() {
  std::string port = std::to_string(ShowPort());
  return u"http://localhost:" + std::u16string(port.begin(), port.end()) + u"/show/";
}

std::u16string ShowIndexPageUrl() {
  return ShowRootUrl() + u"sorvane/index.htm";
}

std::u16string ItemShowUrl(const std::u16string& base_id, const TItemId& item_id) {
  auto number = [](int32_t n) {
    std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
  };
  return ShowRootUrl() + u"item/" + base_id + u"/" + number(item_id.CatId) + u"/" +
         number(item_id.id) + u"/";
}

void TShowItemsList::AddItem(const TItemId& item_id, const std::u16string& url) {
  // The first item added for an address keeps it; later ones with the same address are ignored.
  items_.try_emplace(url, TShowItemData{item_id, {}});
}

bool TShowItemsList::GetShowUrl(const std::u16string& url, std::u16string& show_url) {
  auto it = items_.find(url);
  if (it == items_.end()) return false;
  // Built on first request and then kept, so a later change of the port or of BaseId does not
  // reach an address already given out. For an unknown address show_url is left untouched.
  if (it->second.ShowUrl.empty()) it->second.ShowUrl = ItemShowUrl(BaseId, it->second.ItemId);
  show_url = it->second.ShowUrl;
  return true;
}

}  // namespace sorvane
