/*
 * Recognises a video site from the host of an address and gathers the video's key, title and
 * candidate file addresses. TParser does this in one pass, reading the address's query first and
 * then, for lack of a key, the player's parameters, with description documents drawn from the page
 * cache through the taker. FindIn looks for the cached file, trying the candidates before the key,
 * so a key built by TParser must have the form that PassesSiteTest compares for that kind.
 * VideoFileNameFor turns the same result into a file name.
 */
#include "client/capture/video_sites.h"

#include <algorithm>
#include <map>

#include "client/capture/resource_taker.h"
#include "common/file_functions.h"
#include "common/fuzzy_find.h"
#include "common/json_data.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {
namespace {

constexpr char16_t kYouTubeImages[] = u"ytimg.com";
constexpr char16_t kYouTube[] = u"youtube.com";
constexpr char16_t kYouTubeMain[] = u"www.youtube.com";
constexpr char16_t kMailRu[] = u"mail.ru";
constexpr char16_t kMailRuVideo[] = u"video.mail.ru";
constexpr char16_t kMySpaceAds[] = u"ads.myspace.com";
constexpr char16_t kMySpaceMedia[] = u"mediaservices.myspace.com";
constexpr char16_t kMetaCafe[] = u"metacafe.com";
constexpr char16_t kMetaCafeStatic[] = u"mcstatic.com";
constexpr char16_t kFacebookContent[] = u"fbcdn.net";
constexpr char16_t kVk[] = u"vk.com";
constexpr char16_t kVkOld[] = u"vkontakte.ru";
constexpr char16_t kDailyMotionContent[] = u"dmcdn.net";

bool HostIs(const std::u16string& host, std::u16string_view domain) {
  return host == domain || host.ends_with(u"." + std::u16string(domain));
}

// The search goes on after the text just put in, so a doubly escaped ampersand loses one level
// only. from must not be empty, or the loop would not end.
std::u16string Replace(std::u16string text, std::u16string_view from, std::u16string_view to) {
  for (size_t at = text.find(from); at != std::u16string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// %XX escapes read as UTF-8 bytes, %uXXXX as units.
std::u16string Decode(const std::u16string& text) {
  if (text.find(u"%u") != std::u16string::npos) return UnescapeUrlText(text);
  return Utf8ToWide(UrlDecodeAnsi(WideToUtf8(text)));
}

std::u16string CutQuery(const std::u16string& text) {
  size_t end = text.find_first_of(u"?#");
  return end == std::u16string::npos ? text : text.substr(0, end);
}

// Names and values, looked up case-insensitively.
class TParams {
 public:
  // raw: "&amp;" stays as it is (DailyMotion's query).
  static TParams FromQuery(const std::u16string& text, bool raw = false) {
    TParams params;
    // Without this step the name after an escaped ampersand would begin with amp; and its lookup
    // would fail.
    std::u16string query = raw ? text : Replace(text, u"&amp;", u"&");
    size_t start = 0;
    while (start <= query.size()) {
      size_t end = query.find(u'&', start);
      if (end == std::u16string::npos) end = query.size();
      params.AddItem(query.substr(start, end - start));
      start = end + 1;
    }
    return params;
  }
  static TParams FromLines(const std::u16string& text) {
    TParams params;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find_first_of(u"\r\n", start);
      if (end == std::u16string::npos) end = text.size();
      params.AddItem(
          std::u16string(TrimView(std::u16string_view(text).substr(start, end - start))));
      start = end + 1;
    }
    return params;
  }
  // The value still escaped; a missing name and an empty value look the same. Titles are read this
  // way because plus signs must become blanks before decoding, when a real plus is still %2B.
  std::u16string Raw(std::u16string_view name) const {
    auto found = values_.find(AsciiLower(name));
    return found == values_.end() ? u"" : found->second;
  }
  std::u16string Get(std::u16string_view name) const { return Decode(Raw(name)); }
  // Reads the leading digits, so 12abc gives 12. A missing, non-numeric or overflowing value makes
  // std::stoi throw and counts as 0, which Vk treats as not given.
  int Int(std::u16string_view name) const {
    try {
      return std::stoi(WideToUtf8(Raw(name)));
    } catch (...) {
      return 0;
    }
  }

 private:
  void AddItem(const std::u16string& item) {
    size_t eq = item.find(u'=');
    if (eq == std::u16string::npos) return;
    std::u16string name = AsciiLower(TrimView(std::u16string_view(item).substr(0, eq)));
    // emplace keeps what is already there, so of a repeated name the first value wins.
    values_.emplace(name, std::u16string(TrimView(std::u16string_view(item).substr(eq + 1))));
  }
  std::map<std::u16string, std::u16string> values_;
};

std::u16string PlusToBlank(std::u16string text) {
  for (char16_t& ch : text) {
    if (ch == u'+') ch = u' ';
  }
  return text;
}

// A description document from the page cache: its loose match first, as
// the site's player asked for it with parameters of its own.
std::u16string TakeText(TTakeURLFile* taker, const std::u16string& url) {
  if (!taker || !(taker->TakeFuzzy(url) || taker->Take(url))) return {};
  return Utf8ToWide(taker->CopyData(true));
}

// Serves one address and is used once: the reading methods leave their findings in out_, whose
// urls only grow, so a second Run could repeat entries. The taker is borrowed, may be null and has
// to outlive Run.
class TParser {
 public:
  TParser(const std::u16string& url, const std::u16string& param, TTakeURLFile* taker)
      : url_(url), param_(param), taker_(taker) {
    std::u16string scheme;
    SplitUrl(url, scheme, host_, path_);
    host_ = AsciiLower(host_);
    size_t q = url.find(u'?');
    query_ = q == std::u16string::npos ? u"" : url.substr(q + 1);
  }

  // The kind comes first, as ReadQuery and Fallback branch on it. A key found in the query skips
  // Fallback, so a vtYouTube address with a video_id there gets no title or candidates from
  // param_. Facebook, Mail.ru and VK have no query case and reach Fallback every time.
  TVideoSource Run() {
    out_.kind = Recognise();
    if (out_.kind == vtNone) return out_;
    if (!query_.empty()) ReadQuery(query_);
    bool had_key = !out_.key.empty();
    if (!had_key) Fallback();
    // MySpaceDescription builds its address from the id, so it runs only when the query gave one.
    if (had_key && out_.kind == vtMySpace) MySpaceDescription();
    return out_;
  }

 private:
  VideoSiteType Recognise() const {
    if (HostIs(host_, kYouTubeImages)) return vtYouTube2;
    if (HostIs(host_, kYouTube)) {
      return path_.substr(0, 14) == u"/videoplayback" ? vtYouTube3 : vtYouTube;
    }
    if (HostIs(host_, kMailRu)) return vtMailRu;
    if (HostIs(host_, kMySpaceAds)) return vtMySpace;
    if (HostIs(host_, kMetaCafe) || HostIs(host_, kMetaCafeStatic)) return vtMetaCafe;
    if (HostIs(host_, kFacebookContent)) return vtFacebook;
    if (HostIs(host_, kVk)) return vtVk;
    if (HostIs(host_, kDailyMotionContent)) return vtDailyMotion;
    return vtNone;
  }

  void ReadQuery(const std::u16string& text) {
    TParams params = TParams::FromQuery(text, out_.kind == vtDailyMotion);
    switch (out_.kind) {
      case vtYouTube:
        SetKey(params.Get(u"video_id"), params.Get(u"vids"));
        break;
      case vtYouTube3:
        SetKey(params.Get(u"id"));
        break;
      case vtMySpace:
        SetKey(params.Get(u"videoid"));
        break;
      case vtMetaCafe:
        SetKey(params.Get(u"itemid"));
        if (!params.Raw(u"title").empty()) out_.title = params.Get(u"title");
        break;
      case vtDailyMotion:
        if (!params.Raw(u"sequence").empty()) DailyMotionSequence(params.Get(u"sequence"));
        break;
      default:
        break;
    }
  }

  // The first value takes precedence. When both are empty the key stays, so a later source cannot
  // wipe out an id found earlier.
  void SetKey(const std::u16string& first, const std::u16string& second = {}) {
    if (!first.empty()) {
      out_.key = first;
    } else if (!second.empty()) {
      out_.key = second;
    }
  }

  void Fallback() {
    switch (out_.kind) {
      case vtYouTube: {
        std::u16string prefix = u"http://" + std::u16string(kYouTubeMain) + u"/v/";
        // Only the comparison is in lower case; the id is cut from url_ itself to keep its letters
        // as they are. With /v/Ab1&hl=en?x=2 the query goes first, then the part from the
        // ampersand, leaving Ab1.
        if (AsciiLower(url_).starts_with(prefix)) {
          std::u16string rest = CutQuery(url_.substr(prefix.size()));
          out_.key = rest.substr(0, rest.find(u'&'));
        } else {
          ReadQuery(param_);
        }
        YouTubeInfo();
        break;
      }
      case vtYouTube2:
        YouTubeInfo();
        break;
      case vtYouTube3:
      case vtDailyMotion:
        ReadQuery(param_);
        break;
      case vtMetaCafe:
        ReadQuery(param_);
        if (out_.key.empty() && AsciiLower(path_).starts_with(u"/fplayer/")) {
          std::u16string rest = path_.substr(9);
          out_.key = rest.substr(0, rest.find(u'/'));
        }
        break;
      case vtFacebook:
        Facebook();
        break;
      case vtMailRu:
        MailRu();
        break;
      case vtVk:
        Vk();
        break;
      default:
        break;
    }
  }

  // Adds to out_, as it may run twice: on the parameters and then on the cached description. The
  // second run happens only if the first gave no addresses, so none is doubled.
  void YouTubeInfoText(const std::u16string& text) {
    TParams params = TParams::FromQuery(text);
    SetKey(params.Get(u"video_id"), params.Get(u"vids"));
    std::u16string map = params.Get(u"url_encoded_fmt_stream_map");
    // The two maps are laid out differently. An entry of the first is decoded once more and loses
    // a leading url=, while an entry of the second has its address after a bar, so 34|abc gives
    // abc.
    bool by_url = !map.empty();
    if (!by_url) map = params.Get(u"fmt_url_map");
    // The split comes before the entries are decoded, so a comma still escaped inside an address
    // does not cut it.
    for (const std::u16string& entry : Split(map, u',')) {
      if (by_url) {
        std::u16string decoded = Decode(entry);
        out_.urls.push_back(decoded.starts_with(u"url=") ? decoded.substr(4) : decoded);
      } else {
        size_t bar = entry.find(u'|');
        out_.urls.push_back(bar == std::u16string::npos ? u"" : entry.substr(bar + 1));
      }
    }
    std::u16string title = params.Raw(u"title");
    if (!title.empty()) out_.title = Decode(PlusToBlank(title));
  }

  void YouTubeInfo() {
    YouTubeInfoText(param_);
    if (!out_.urls.empty() || out_.key.empty() || !taker_) return;
    std::u16string info = TakeText(taker_, u"http://" + std::u16string(kYouTubeMain) +
                                               u"/get_video_info?video_id=" + out_.key);
    if (!info.empty()) YouTubeInfoText(info);
  }

  // Key and title are kept even when no address follows. video_src goes first in the list, and the
  // other two are added only if they differ from it.
  void Facebook() {
    TParams params = TParams::FromQuery(param_);
    out_.key = params.Get(u"video_id");
    std::u16string src = params.Get(u"video_src");
    std::u16string high = params.Get(u"highqual_src");
    std::u16string low = params.Get(u"lowqual_src");
    std::u16string title = params.Raw(u"video_title");
    if (!title.empty()) out_.title = Decode(PlusToBlank(title));
    if (src.empty() && high.empty() && low.empty()) return;
    if (!src.empty()) out_.urls.push_back(src);
    if (!high.empty() && high != src) out_.urls.push_back(high);
    if (!low.empty() && low != src) out_.urls.push_back(low);
  }

  // The parameters only name the movie; host and title come from a cached text of name=value
  // lines. With the movie a/b/12 and the content host h, the key ends in h/a/b/v-12.flv and the
  // one candidate in h/a/b/hv-12.flv. Both are lowered, since PassesSiteTest lowers the cached
  // address before comparing it with the key.
  void MailRu() {
    TParams params = TParams::FromQuery(param_);
    std::u16string movie = params.Get(u"moviesrc");
    if (!taker_ || movie.empty()) return;
    TParams info = TParams::FromLines(
        TakeText(taker_, u"http://" + std::u16string(kMailRuVideo) + u"/" + movie + u".lite"));
    std::u16string content_host = info.Raw(u"$vcontentHost");
    std::u16string title = info.Raw(u"$videoTitle");
    if (!title.empty() && title != u"0") out_.title = title;
    size_t slash = movie.rfind(u'/');
    if (content_host.empty() || slash == std::u16string::npos) return;
    std::u16string base = u"http://" + content_host + u"/" + movie.substr(0, slash + 1);
    std::u16string name = movie.substr(slash + 1);
    out_.key = AsciiLower(base + u"v-" + name + u".flv");
    out_.urls.push_back(AsciiLower(base + u"hv-" + name + u".flv"));
  }

  void Vk() {
    TParams p = TParams::FromQuery(param_);
    int uid = p.Int(u"uid");
    std::u16string host = p.Get(u"host");
    if (host.empty()) host = kVkOld;
    std::u16string vtag = p.Get(u"vtag");
    std::u16string vkid = p.Get(u"vkid");
    if (vkid.empty()) vkid = u"0";
    // Slot 0 stays empty so that a link's index equals its quality level, from 1 for 360 to 3 for
    // 720.
    const std::u16string links[4] = {u"", p.Get(u"hd_link"), p.Get(u"hd480_link"),
                                     p.Get(u"hd720_link")};
    int level = p.Int(u"hd");
    for (int n = 1; n <= 3; ++n) {
      // A link raises the level above what hd says: hd of 1 with only hd720_link given becomes 3,
      // and for a positive uid quality(2) then builds a 480 address.
      if (!links[n].empty()) level = std::max(level, n);
    }
    // A host that starts with http is used as it is and must bring its own trailing slash; 12 with
    // is_vk set becomes cs12.vk.com.
    std::u16string base =
        host.starts_with(u"http")
            ? host
            : u"http://cs" + host + u"." +
                  (p.Int(u"is_vk") ? std::u16string(kVk) : std::u16string(kVkOld)) + u"/";
    // The number is padded to five digits, so 123 gives 00123; longer ones stay as they are.
    std::u16string uid_text = Utf8ToWide(std::to_string(uid));
    while (uid_text.size() <= 4) uid_text = u"0" + uid_text;
    static const char16_t* const kHeights[4] = {u"240", u"360", u"480", u"720"};
    // A ready link wins over a built address. Level 0 has no link: with uid 123 and vtag ab it
    // gives u00123/video/ab.240.mp4. An empty result means the quality is not on offer.
    auto quality = [&](int n) -> std::u16string {
      if (n > 0 && !links[n].empty()) return links[n];
      if (uid > 0 && level >= n) {
        return base + u"u" + uid_text + u"/video/" + vtag + u"." + kHeights[n] + u".mp4";
      }
      return {};
    };
    std::u16string main;
    // no_flv is asked first and picks the 240 file even if sd_link is given; the assets address is
    // left for videos without a positive uid.
    if (p.Int(u"no_flv")) {
      main = quality(0);
    } else if (!p.Get(u"sd_link").empty()) {
      main = p.Get(u"sd_link");
    } else if (uid > 0) {
      main = base + u"u" + uid_text + u"/video/" + vtag + u".flv";
    } else {
      main = u"http://" + host + u"/assets/videos/" + vtag + vkid + u".vk.flv";
    }
    out_.key = main;
    std::u16string title = p.Get(u"md_title");
    if (!title.empty()) out_.title = Decode(title);
    out_.urls.push_back(main);
    for (int n = 1; n <= 3; ++n) {
      std::u16string address = quality(n);
      if (!address.empty()) out_.urls.push_back(address);
    }
  }

  // The member of an array whose "name" is name; null when none is.
  static TJSONData* Named(const TJSONData* list, std::string_view name) {
    // A null list is accepted so that lookups can be chained, each step passing on the null of the
    // one before.
    if (list == nullptr) return nullptr;
    for (int32_t i = 0; i < list->count(); ++i) {
      TJSONData* item = list->GetObject(i);
      if (item != nullptr && item->GetStr(u"name") == name) return item;
    }
    return nullptr;
  }

  // The player's sequence: the title from its reporting layer, and the
  // video's real address from the page cache's answer to one of the
  // quality addresses of its video layer.
  void DailyMotionSequence(const std::u16string& sequence) {
    // top holds the tree that the plain pointers below walk through, so it has to live until the
    // loop is done. A missing level leaves list null, and the loop does not run.
    std::unique_ptr<TJSONData> top = ParseJSON(WideToUtf8(sequence));
    TJSONData* root = Named(top.get(), "root");
    TJSONData* background = Named(root ? root->GetObject(u"layerList") : nullptr, "background");
    TJSONData* list = background ? background->GetObject(u"sequenceList") : nullptr;
    for (int32_t i = 0; list != nullptr && i < list->count(); ++i) {
      TJSONData* entry = list->GetObject(i);
      if (entry == nullptr) continue;
      const std::string name = entry->GetStr(u"name");
      if (name == "reporting") {
        TJSONData* layer = Named(entry->GetObject(u"layerList"), "reporting");
        TJSONData* param = layer ? layer->GetObject(u"param") : nullptr;
        TJSONData* extra = param ? param->GetObject(u"extraParams") : nullptr;
        if (extra != nullptr && extra->IsName(u"videoTitle")) {
          std::string title = extra->GetStr(u"videoTitle");
          std::replace(title.begin(), title.end(), '+', ' ');
          out_.title = Utf8ToWide(title);
        }
      } else if (name == "main" && taker_) {
        TJSONData* layer = Named(entry->GetObject(u"layerList"), "video");
        TJSONData* param = layer ? layer->GetObject(u"param") : nullptr;
        if (param != nullptr) DailyMotionVideo(*param);
      }
    }
  }

  void DailyMotionVideo(const TJSONData& param) {
    // The cached answer's text is itself the video's address. The form with redirect=0 is tried
    // before the plain one; empty means neither gave a text.
    auto cached = [&](const char16_t* name) -> std::u16string {
      std::u16string address = Utf8ToWide(param.GetStr(name));
      if (address.empty()) return {};
      std::u16string text = TakeText(taker_, address + u"&redirect=0");
      return text.empty() ? TakeText(taker_, address) : text;
    };
    // The first name with a cached answer wins, in this order. hd1080URL is asked for only once
    // hd720URL was found, so it does not come ahead of hqURL or sdURL.
    for (const char16_t* name : {u"hqURL", u"sdURL", u"hd720URL"}) {
      std::u16string found = cached(name);
      if (found.empty()) continue;
      if (std::u16string_view(name) == u"hd720URL") {
        std::u16string better = cached(u"hd1080URL");
        if (!better.empty()) found = better;
      }
      out_.key = std::u16string(TrimView(found));
      return;
    }
  }

  // Replaces the id in the key with the file's address from the cached RSS text, lowered because
  // PassesSiteTest compares it with a lowered address. With no description cached the id stays as
  // the key.
  void MySpaceDescription() {
    std::u16string rss = TakeText(taker_, u"http://" + std::u16string(kMySpaceMedia) +
                                              u"/services/rss.ashx?videoID=" + out_.key);
    size_t content = rss.find(u"media:content");
    if (content != std::u16string::npos) {
      size_t at = rss.find(u"url=\"", content);
      if (at != std::u16string::npos) {
        size_t close = rss.find(u'"', at + 5);
        out_.key = AsciiLower(rss.substr(at + 5, close - at - 5));
      }
    }
    size_t title = rss.find(u"<media:title>");
    if (title != std::u16string::npos) {
      size_t end = rss.find(u"</media:title>", title);
      out_.title = rss.substr(title + 13, end == std::u16string::npos ? end : end - title - 13);
    }
  }

  // An empty text gives no parts, so a missing map adds no addresses; otherwise empty parts are
  // kept, and a,,b gives three.
  static std::vector<std::u16string> Split(const std::u16string& text, char16_t sep) {
    std::vector<std::u16string> parts;
    if (text.empty()) return parts;
    size_t start = 0;
    while (true) {
      size_t end = text.find(sep, start);
      parts.push_back(text.substr(start, end == std::u16string::npos ? end : end - start));
      if (end == std::u16string::npos) break;
      start = end + 1;
    }
    return parts;
  }

  std::u16string url_, param_, host_, path_, query_;
  TTakeURLFile* taker_;
  TVideoSource out_;
};

// Hands out the candidates one by one, with ListIter as its place in the list. It holds a
// reference, so the vector must outlive it. Find reports no hit, which leaves matching to NextURL.
class TCandidates : public TFuzzyFindData {
 public:
  explicit TCandidates(const std::vector<std::u16string>& urls) : urls_(urls) {}
  bool NextURL(std::u16string& url, int& index) override {
    if (ListIter >= static_cast<int>(urls_.size())) return false;
    index = ListIter;
    url = urls_[ListIter++];
    return true;
  }
  bool Find(const std::u16string&, int&) override { return false; }

 private:
  const std::vector<std::u16string>& urls_;
};

// Each kind has its own rule, and the key must not be empty, which FindIn sees to. A kind without
// a rule, such as vtYouTube2, matches nothing here and can be found only through candidates.
bool PassesSiteTest(const std::u16string& address, const std::u16string& key, VideoSiteType kind) {
  std::u16string scheme, host, path;
  SplitUrl(address, scheme, host, path);
  host = AsciiLower(host);
  switch (kind) {
    case vtYouTube:
    case vtYouTube3: {
      size_t q = address.find(u'?');
      if (q == std::u16string::npos) return false;
      if (kind == vtYouTube &&
          AsciiLower(address.substr(0, q)).find(std::u16string(kYouTubeMain) + u"/get_video") ==
              std::u16string::npos) {
        return false;
      }
      TParams params = TParams::FromQuery(address.substr(q + 1));
      return params.Get(kind == vtYouTube ? u"video_id" : u"id") == key;
    }
    case vtMySpace:
      return AsciiLower(address) == key;
    case vtMetaCafe: {
      if (!HostIs(host, kMetaCafe) && !HostIs(host, kMetaCafeStatic)) return false;
      // The key has to stand between a blank and a dot: for key 123, My%20Clip%20123.flv matches
      // once decoded and Clip%204123.flv does not.
      std::u16string p = AsciiLower(Decode(CutQuery(path)));
      return p.find(u" " + AsciiLower(key) + u".") != std::u16string::npos &&
             (p.ends_with(u".flv") || p.ends_with(u".mp4"));
    }
    case vtFacebook: {
      if (!HostIs(host, kFacebookContent)) return false;
      std::u16string name = ExtractUrlFileName(CutQuery(address));
      // The underscore must follow the key at once, so key 123 takes 123_45.mp4 but not
      // 1234_5.mp4; the size test keeps the index within the name.
      return name.size() > key.size() && name.starts_with(key) && name[key.size()] == u'_';
    }
    case vtMailRu:
      return AsciiLower(CutQuery(address)) == key;
    case vtVk:
      return SameUrl(address, key);
    case vtDailyMotion:
      return AsciiLower(CutQuery(address)) == CutQuery(key);
    default:
      return false;
  }
}

// Returns an index into files, or -1. With candidates the best score above 0 wins, the earlier
// file on a tie. The key is tried only when they give nothing, and then the first match is enough.
int FindIn(const std::u16string& key, VideoSiteType kind, const std::vector<std::u16string>& files,
           const std::vector<std::u16string>& candidates) {
  if (!candidates.empty()) {
    int best = -1;
    double best_score = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      // A new one for each file, because NextURL only moves ListIter forward and a used one could
      // have no candidates left.
      TCandidates data(candidates);
      double score = 0;
      if (FuzzyFindUrl(files[i], data, score, false) >= 0 && score > best_score) {
        best_score = score;
        best = static_cast<int>(i);
      }
    }
    if (best >= 0) return best;
  }
  // An empty key could match unrelated files, such as a Facebook name that starts with an
  // underscore.
  if (key.empty()) return -1;
  for (size_t i = 0; i < files.size(); ++i) {
    if (PassesSiteTest(files[i], key, kind)) return static_cast<int>(i);
  }
  return -1;
}

std::u16string SiteName(VideoSiteType kind, const std::u16string& url) {
  switch (kind) {
    case vtYouTube:
    case vtYouTube2:
    case vtYouTube3:
      return u"YouTube";
    case vtMySpace:
      return u"MySpace";
    case vtMetaCafe:
      return u"MetaCafe";
    case vtFacebook:
      return u"Facebook";
    case vtVk:
      return u"vkontakte";
    case vtDailyMotion:
      return u"DailyMotion";
    case vtMailRu: {
      std::u16string scheme, host, path;
      SplitUrl(url, scheme, host, path);
      return HostToTitle(AsciiLower(host));
    }
    default:
      return {};
  }
}

}  // namespace

VideoSiteType VideoSiteOf(const std::u16string& url) {
  return TParser(url, u"", nullptr).Run().kind;
}

TVideoSource GetVideoSource(const std::u16string& url, const std::u16string& param,
                            TTakeURLFile* taker) {
  return TParser(url, param, taker).Run();
}

int FindCachedVideoIn(const std::u16string& key, VideoSiteType kind,
                      const std::vector<std::u16string>& files,
                      const std::vector<std::u16string>& candidates) {
  return FindIn(key, kind, files, candidates);
}

// files and redirects grow together, one redirect slot for each address, so the index FindIn
// returns serves both. The outputs are written only on success.
bool FindCachedVideo(const std::u16string& key, VideoSiteType kind, const std::u16string& list,
                     std::u16string& redirect, std::u16string& address,
                     const std::vector<std::u16string>& candidates) {
  std::vector<std::u16string> files, redirects;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(u'\n', start);
    if (end == std::u16string::npos) end = list.size();
    std::u16string line(TrimView(std::u16string_view(list).substr(start, end - start)));
    start = end + 1;
    // A blank line ends the list; whatever follows it is not read.
    if (line.empty()) break;
    // The prefix is 7 characters long. Of several redirect lines after one address the last stays;
    // with no address yet, back() on the empty vector would be undefined.
    if (line.starts_with(u"rurl = ") && !files.empty()) {
      redirects.back() = line.substr(7);
    } else {
      files.push_back(line);
      redirects.emplace_back();
    }
  }
  int found = FindIn(key, kind, files, candidates);
  if (found < 0) return false;
  address = files[found];
  redirect = redirects[found];
  return true;
}

// A video from a known site is named by its title, else by the site's name joined to default_name,
// else by the site's name alone. Anything else takes default_name or the file name in the address,
// and found stays false.
std::u16string VideoFileNameFor(const std::u16string& url, const std::u16string& param,
                                const std::u16string& mime, bool& found, TTakeURLFile* taker,
                                const std::u16string& default_name) {
  std::u16string name;
  found = false;
  if (IsVideoType(mime)) {
    TVideoSource source = GetVideoSource(url, param, taker);
    if (source.kind != vtNone) {
      std::u16string ext = ExtFromMime(mime);
      if (ext.empty()) ext = u".flv";
      if (!source.title.empty()) {
        name = source.title + ext;
      } else if (!default_name.empty()) {
        name = SiteName(source.kind, url) + u"-" +
               FixExtForMime(mime, MakeValidFileName(default_name));
      } else {
        name = SiteName(source.kind, url) + ext;
      }
      found = true;
    }
  }
  if (!found) {
    name = !default_name.empty() ? default_name : Decode(ExtractUrlFileName(CutQuery(url)));
  }
  return FixExtForMime(mime, MakeValidFileName(name));
}

}  // namespace sorvane::capture
