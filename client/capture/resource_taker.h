// The resource taker: the bytes and type of one resource of a page, by its
// address, without going to the network. Sources, in order: another MHT
// archive named by an "mhtml:" address, the page's own archive, the item
// being re-saved, the page cache (through the protocol library's table
// only), the live page, and local files and "data:" addresses. A live page
// saved over a stored item asks the item after the page cache and the live
// page (StoredCopyLast).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "client/capture/mht_reader.h"
#include "client/capture/page_parts.h"
#include "client/capture/video_sites.h"
#include "client/protocol/protocol_interface.h"

namespace sorvane::capture {

// Where the whole of a partial take lies.
enum OutDataType { odNone, odIE, odAPP, odAPPPart, odFile };

// The item being re-saved: its stored files by address.
class TZQItemTaker {
 public:
  virtual ~TZQItemTaker() = default;
  // The taker has item data to offer; it is asked nothing otherwise.
  virtual bool IsData() = 0;
  virtual bool GetFile(const std::u16string& url, std::u16string& mime, std::string& data) = 0;
  virtual bool GetFuzzyFile(const std::u16string& url, std::u16string& mime, std::string& data) = 0;
  // The stored video of a site kind and video key; url receives its address.
  virtual bool GetVideo(VideoSiteType kind, const std::u16string& key, std::u16string& url,
                        std::u16string& mime, std::string& data) = 0;
};

// The live page's resources, read through the browser's document model;
// it stands where a browser's own cache would. Filled in by the browser
// integration.
class TLivePageSource {
 public:
  virtual ~TLivePageSource() = default;
  // A text the engine decoded comes as UTF-8, its type ending in
  // kDecodedText: characters, not the site's bytes.
  virtual bool GetResource(const std::u16string& url, std::u16string& mime, std::string& data) = 0;
};
inline constexpr std::u16string_view kDecodedText = u"; charset=utf-8";
inline bool IsDecodedText(std::u16string_view mime) {
  return mime.ends_with(kDecodedText);
}

// Fetches an address of a scheme the process serves itself (the library's
// "qdzq:"), as the browser would load it; false when nothing answers.
using TSchemeDownload =
    std::function<bool(const std::u16string& url, std::u16string& mime, std::string& data)>;
// Set once by the library's start-up; empty (nothing fetched) until then.
void SetSchemeDownload(TSchemeDownload download);

inline constexpr uint32_t kMaxMemoryPayload = 32u * 1024 * 1024;  // asked of the page cache
inline constexpr uint32_t kMaxReadInMemory = 8u * 1024 * 1024;    // read by one take
inline constexpr uint32_t kMaxArchiveSize = 32u * 1024 * 1024;

// Measures a media file: width, height and play time (-1 unknown); false
// when it can't.
using TGetVideoSizes = std::function<bool(const std::u16string& file, int32_t& width,
                                          int32_t& height, int64_t& duration)>;

class TTakeURLFile {
 public:
  // doc_url: the page's address; its archive, when it is one, is opened
  // here. The table is copied; the item taker and live page are not owned.
  TTakeURLFile(const protocol::TAPPRec& app, std::u16string doc_url,
               TZQItemTaker* item_taker = nullptr, TLivePageSource* live_page = nullptr,
               std::u16string cache_dir = {});

  bool Take(const std::u16string& aurl, const std::u16string& alturl = {},
            const std::u16string& cache_dir = {}, const std::string& post_data = {});
  // The page cache alone: the bytes the tab received, as they came.
  bool TakeCached(const std::u16string& aurl);
  // The page cache's part file of a download still running.
  bool TakePartial(const std::u16string& aurl, const std::u16string& cache_dir = {},
                   const std::string& post_data = {});

  // The video of a known site's page or player (param: the player's
  // parameters), from the item or the page cache.
  bool TakeVideo(const std::u16string& aurl, const std::u16string& param);
  // The page cache's loose match of the address (the library's fuzzy
  // finder), then the live page under it and under its redirect.
  bool TakeFuzzy(const std::u16string& aurl);
  // A page's icon: the page cache, then the live page; a "file:" icon only
  // where "file:" resources may be taken.
  bool TakeIcon(const std::u16string& aurl);
  VideoSiteType VideoKind() const { return vt; }
  const std::u16string& VideoId() const { return VideoId_; }
  const std::u16string& VideoTitle() const { return VideoTitle_; }

  // The bytes in memory; with complete, a partial take is read whole first
  // (and stops being partial). Without it a partial take gives nothing.
  std::string CopyData(bool complete);
  // The same bytes moved out, without a copy: the taker holds none of them
  // afterwards, until its next take.
  std::string TakeData(bool complete);
  const std::string& Data() const { return data_; }
  // The type: the source's own, else the data's signature; a recognised
  // signature replaces it.
  std::u16string Mime();
  int64_t Size() const { return size_; }
  bool IsPartial() const { return Partial; }
  OutDataType PartialType() const { return PType; }
  const std::u16string& OrigURL() const { return ourl; }
  const std::u16string& RedirURL() const { return rurl; }
  const std::u16string& URL() const { return url; }
  // The file that holds a partial take.
  const std::u16string& PartialFile() const { return APPfn; }
  bool HasArchive() const { return MHTFiles != nullptr; }
  const std::u16string& MainMHTURL() const { return main_mht_url_; }

  // The given bytes become the take of the address.
  void SetContent(const std::u16string& aurl, std::string bytes);
  // Non-empty bytes become the buffer; the address stays.
  void PutDataStr(std::string bytes);
  // A local file, recorded under the address.
  bool TakeFromFile(const std::u16string& aurl, const std::u16string& fname);

  // Computed once a take over the bytes in memory: each byte added, the
  // 32-bit sum then rotated left by one bit.
  uint32_t CheckSum();
  // Width and height (0 x 0 when unknown) and play time (-1 unknown);
  // cached for the take.
  std::pair<int32_t, int32_t> GetImgDimensions(int64_t& duration);
  // A page element of the take.
  std::shared_ptr<TImgObj> CreateImgObj(ContType ctype, const std::u16string& param);
  // The whole resource into a file (overwritten); false when it can't.
  bool WriteFile(const std::u16string& fname);
  // A file that holds the whole resource: the partial take's file, the
  // local file taken, else with force a temporary copy (deleted at unlock,
  // at the next take and with the taker). Empty when there is none.
  std::u16string LockFName(bool force);
  void UnLockFName();
  // The whole resource into buf (cleared first); false when it can't be had.
  bool WriteToBuf(std::string& buf);
  // For a caller that keeps the file past the next take: a partial take's
  // file, its address and where it lies; empty for a take held in memory.
  std::u16string ExternLockFName(std::u16string& OutURL, OutDataType& APType);
  // Nothing is locked on behalf of such a caller here: no browser cache
  // entry is held open.
  void ExternalUnLockFName(const std::u16string&, OutDataType) {}
  // A local picture inserted into an edited page: the item's file for the
  // address, its loose match, else the local file (escapes decoded).
  bool TakeInsertedImage(const std::u16string& aurl, const std::u16string& fname);
  TGetVideoSizes GetVideoSizes;

  ~TTakeURLFile();
  TTakeURLFile(const TTakeURLFile&) = delete;
  TTakeURLFile& operator=(const TTakeURLFile&) = delete;

  bool WorkData = true;
  // Set while the user edits the page: local files may then be taken for
  // any page.
  bool UserEdit = false;
  // Set when a live page is saved as a stored item's new version: what the
  // page cache and the live page hold is what the site serves now, and the
  // stored copy only fills in what they lack. Otherwise (a stored page
  // shown again) the stored files come first.
  bool StoredCopyLast = false;

 private:
  struct TInfoObj {
    std::u16string mime, orig, redir;
    bool range = false;
  };

  void ClearTake(bool keep_cache_dir);
  void SplitAddress();
  bool TakeDataUrl();
  // Reads a partial take's file whole; false when it can't.
  bool ReadWhole();
  bool TakeFromOtherArchive();
  bool TakeFromOwnArchive();
  bool TakeFromItem(bool fuzzy);
  bool TakeFromPageCache();
  bool TakeFromLivePage();
  bool TakeFileUrl();
  bool TakeFromSchemeDownload();
  // One source asked for the resource under another of its addresses.
  bool TakeAs(const std::u16string& address, bool (TTakeURLFile::*take)());
  bool PutDataFile(const std::u16string& path);
  bool TakeDocument(const std::u16string& address, std::string& bytes);
  void CloseTake();
  void PutData(std::u16string mime, std::string bytes);
  bool FileResourcesAllowed() const;

  protocol::TAPPRec app_;
  TZQItemTaker* ZQItemTaker = nullptr;
  TLivePageSource* live_page_ = nullptr;
  std::unique_ptr<TMHTList> MHTFiles;
  std::string mht;
  std::u16string main_mht_url_;
  std::u16string doc_url_;
  std::u16string idocurl;
  std::u16string url, ourl, rurl, mhturl, UrlProtocol;
  bool IsAPPMetaData = false;
  std::u16string CacheDir;
  std::string PostData;
  bool Partial = false;
  OutDataType PType = odNone;
  std::u16string APPfn;
  std::string data_;
  std::u16string mime_;
  bool mime_checked_ = false;
  int64_t size_ = 0;
  std::map<std::u16string, TInfoObj> InfoCache;
  VideoSiteType vt = vtNone;
  std::u16string VideoId_, VideoTitle_;
  std::u16string SFName;  // the local file whose bytes are in the buffer
  std::u16string TempFile;
  std::optional<uint32_t> checksum_;
  std::optional<std::pair<int32_t, int32_t>> dims_;
  int64_t duration_ = -1;
};

}  // namespace sorvane::capture
