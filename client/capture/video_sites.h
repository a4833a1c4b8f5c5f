// The known video sites: recognising a site from an address, reading a
// video's key, title and candidate file addresses from the address, the
// player's parameters and description documents in the page cache, finding
// the cached video among the page cache's addresses, and naming the saved
// video file. Nothing here goes to the network.
#pragma once

#include <string>
#include <vector>

namespace sorvane::capture {

class TTakeURLFile;

enum VideoSiteType {
  vtNone,
  vtYouTube,
  vtYouTube2,
  vtYouTube3,
  vtMySpace,
  vtMetaCafe,
  vtFacebook,
  vtMailRu,
  vtVk,
  vtDailyMotion
};

VideoSiteType VideoSiteOf(const std::u16string& url);

struct TVideoSource {
  VideoSiteType kind = vtNone;
  std::u16string key;  // the video id or the video file's address
  std::u16string title;
  std::vector<std::u16string> urls;  // candidate file addresses
};

// taker: where description documents are read from the page cache; may be
// absent.
TVideoSource GetVideoSource(const std::u16string& url, const std::u16string& param,
                            TTakeURLFile* taker);

// The page cache's address list (one a line, "rurl = " lines giving the
// redirect of the address before) searched for the video.
bool FindCachedVideo(const std::u16string& key, VideoSiteType kind, const std::u16string& list,
                     std::u16string& redirect, std::u16string& address,
                     const std::vector<std::u16string>& candidates);
// The index of the matching file address, or -1.
int FindCachedVideoIn(const std::u16string& key, VideoSiteType kind,
                      const std::vector<std::u16string>& files,
                      const std::vector<std::u16string>& candidates);

// The saved file's name; found: a known site named it.
std::u16string VideoFileNameFor(const std::u16string& url, const std::u16string& param,
                                const std::u16string& mime, bool& found, TTakeURLFile* taker,
                                const std::u16string& default_name = {});

}  // namespace sorvane::capture
