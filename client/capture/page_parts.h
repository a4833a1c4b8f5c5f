// The records of a page's parts while it is saved: `TItemInfo` and
// `TItemInfoEx`, a resource as the page cache reports it (addresses, type,
// cache file, progress, title, flags); `TImgObj`, one picture, Flash object
// or video of the page with its name, size and thumbnail, which may wrap a
// cache record. Records are shared by counted references (shared_ptr); an
// element counts the children that hold it as their parent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/bitmap.h"
#include "common/date_helpers.h"

namespace sorvane::capture {

enum ContType : uint8_t { ctNoDefined, ctImage, ctFlash, ctVideo };
// Where an element's file name came from: a later source replaces the name
// only when its level is at least the current one.
enum FNLevelType : uint8_t {
  flNone,
  flFromURL,
  flFromCacheFN,
  flFromVideoId,
  flFromPage,
  flFromInet,
  flFromFlash,
  flFromUser
};
enum TitleLevelType : uint8_t { tlNone, tlFromPage, tlFromInet, tlFromFlash, tlFromUser };
enum ConvType : uint8_t { ctAsIs, ctToExe, ctConvert };

// A resource the page cache reports. Every text and flag is read and
// written under the lock given at creation (shared by a list of records).
class TItemInfo {
 public:
  TItemInfo(std::shared_mutex& lock, int32_t id, std::u16string_view url, std::u16string_view rurl,
            std::u16string_view mime, std::u16string_view cache_fn, uint32_t progress,
            uint32_t progress_max);
  virtual ~TItemInfo() = default;
  TItemInfo(const TItemInfo&) = delete;
  TItemInfo& operator=(const TItemInfo&) = delete;

  // One value a line (see the source); read back by FromText.
  virtual std::string ToString() const = 0;
  // Throws std::invalid_argument when a number does not parse or lines
  // are missing.
  virtual void FromText(std::string_view text);

  int32_t id() const { return id_; }
  std::u16string Url() const;
  std::u16string RUrl() const;
  void SetRUrl(std::u16string_view value);
  std::u16string mime() const;
  void SetMime(std::u16string_view value);
  std::u16string CacheFN() const;
  void SetCacheFN(std::u16string_view value);
  std::u16string Title() const;
  TitleLevelType TitleLevel() const;
  std::u16string RVSignature() const;
  // Refused (false) below the current level or when nothing is left of
  // the title once cleaned.
  bool SetTitle(std::u16string_view title, TitleLevelType level);
  uint32_t Progress() const;
  uint32_t ProgressMax() const;
  void SetProgress(uint32_t done, uint32_t total);
  TDateTime Date() const;

  bool IsVideo() const { return Flag(is_video_); }
  void SetIsVideo(bool on) { SetFlag(is_video_, on); }
  bool VideoByContent() const { return Flag(video_by_content_); }
  void SetVideoByContent(bool on) { SetFlag(video_by_content_, on); }
  bool SwfChecked() const { return Flag(swf_checked_); }
  void SetSwfChecked(bool on) { SetFlag(swf_checked_, on); }
  bool OctetChecked() const { return Flag(octet_checked_); }
  void SetOctetChecked(bool on) { SetFlag(octet_checked_, on); }
  bool Full() const { return Flag(full_); }
  void SetFull(bool on) { SetFlag(full_, on); }
  bool Saved() const { return Flag(saved_); }
  void SetSaved(bool on) { SetFlag(saved_, on); }

  std::u16string RightURL() const;
  // The same stream (range-video signature) or the same address.
  bool IsAnyURL(std::u16string_view url) const;
  // The address and the name its file is saved under (cached).
  void GetFilename(std::u16string& url, std::u16string& file_name);

  bool IsThumbBmp() const;
  void SaveThumbBmp(TBitmap bitmap);
  std::optional<TBitmap> GetThumbBmpCopy() const;

 protected:
  // The text form's lines after the first `at`; at moves past them.
  void ReadLines(const std::vector<std::string>& lines, size_t& at);
  std::string Lines() const;  // the base part of ToString, under the caller's read lock
  bool Flag(const bool& flag) const;
  void SetFlag(bool& flag, bool on);

  std::shared_mutex& lock_;
  int32_t id_;
  std::u16string url_, rurl_, mime_, cache_fn_, title_, rv_signature_, calc_fn_;
  TitleLevelType title_level_ = tlNone;
  uint32_t progress_ = 0, progress_max_ = 0;
  bool is_video_ = false, video_by_content_ = false, swf_checked_ = false, octet_checked_ = false,
       full_ = false, saved_ = false;
  TDateTime date_ = 0;
  TBitmap thumb_;
};

class TItemInfoEx : public TItemInfo {
 public:
  using TItemInfo::TItemInfo;
  // A video the player named: empty, a video, its file as the address.
  TItemInfoEx(std::shared_mutex& lock, int32_t id, int32_t video_id, std::u16string_view video_file,
              std::u16string_view player_url, std::u16string_view player_swf_param);
  // Filled from the text form.
  TItemInfoEx(std::shared_mutex& lock, std::string_view text);

  std::string ToString() const override;
  void FromText(std::string_view text) override;

  uint32_t ProcessId = 0;
  int32_t VideoId = 0;
  std::u16string CacheDir, PlayerURL, PlayerSwfParam;
  bool Empty = false;
};

// One picture, Flash object or video of the page.
class TImgObj {
 public:
  TImgObj() = default;
  ~TImgObj();
  TImgObj(const TImgObj&) = delete;
  TImgObj& operator=(const TImgObj&) = delete;

  // An element standing for a video the cache knows.
  static std::shared_ptr<TImgObj> VideoWrapper(std::shared_ptr<TImgObj> parent,
                                               std::shared_ptr<TItemInfoEx> record);
  // A copy with the same record (another reference), no parent.
  std::shared_ptr<TImgObj> Clone() const;

  const std::shared_ptr<TImgObj>& parent() const { return parent_; }
  void SetParent(std::shared_ptr<TImgObj> parent);
  int32_t ChildrenCount() const { return children_.load(); }
  const std::shared_ptr<TItemInfoEx>& ii() const { return ii_; }
  // Takes the record and names the element from it.
  void SetIi(std::shared_ptr<TItemInfoEx> record);

  int64_t Area() const { return isdims ? static_cast<int64_t>(width) * height : 0; }
  bool IsChild() const { return parent_ != nullptr; }
  bool IsParent() const { return ChildrenCount() > 0; }
  bool IsVideo() const { return IsChild() || ctype == ctVideo; }
  std::u16string mime() const;
  void SetMime(std::u16string_view value) { mime_ = value; }
  std::u16string GetURL() const;
  std::u16string RightURL() const;
  bool IsAnyURL(std::u16string_view address) const;
  // Another address of the element; the same address with equal post data
  // only changes its size.
  void AddURL(std::u16string_view address, std::string_view post_data, uint32_t size);

  const std::u16string& FileName() const { return file_name_; }
  FNLevelType FNLevel() const { return fn_level_; }
  void SetFileName(std::u16string_view name) { file_name_ = name; }
  void SetFileNameFromURL(std::u16string_view name) { SetNameAt(name, flFromURL); }
  void SetFileNameFromCacheFN(std::u16string_view name) { SetNameAt(name, flFromCacheFN); }
  void SetFileNameFromVideoId(std::u16string_view name) { SetNameAt(name, flFromVideoId); }
  void SetFileNameFromPage(std::u16string_view title) { SetTitleAt(title, flFromPage); }
  void SetFileNameFromInet(std::u16string_view title) { SetTitleAt(title, flFromInet); }
  void SetFileNameFromFlash(std::u16string_view title) { SetTitleAt(title, flFromFlash); }
  void SetFileNameFromUser(std::u16string_view title) { SetTitleAt(title, flFromUser); }
  void SetFileNameFrom(std::u16string_view title, TitleLevelType level);

  bool IsThumbBmp() const;
  void SaveThumbBmp(TBitmap bitmap);
  std::optional<TBitmap> GetThumbBmpCopy() const;
  bool IsFlashBmp() const { return !flash_.Empty(); }
  void SaveFlashBmp(TBitmap bitmap) { flash_ = std::move(bitmap); }
  // The thumbnail's copy when there is no Flash picture.
  std::optional<TBitmap> GetFlashBmpCopy() const;

  std::u16string OriginalMimeExt() const;
  void SetOriginalMimeExt(std::u16string_view ext);
  int32_t CurCnvFormat() const { return add_ ? add_->CurCnvFormat : 0; }
  void SetCurCnvFormat(int32_t format);

  bool wrapper = false;
  std::u16string url;
  bool StrongFilename = false;
  std::u16string name;   // "PNG", "FLASH", "VIDEO"
  std::u16string fname;  // given by the caller
  bool isdims = false;
  int32_t height = 0, width = 0;
  int64_t duration = -1;
  uint32_t bytes = 0;
  ContType ctype = ctNoDefined;
  bool checked = false;
  std::u16string SwfParam;
  std::vector<std::u16string> AddItems;
  std::vector<std::string> PostDatas;
  std::vector<uint32_t> ItemsSizes;
  uint32_t ItemsBytes = 0;
  ConvType conv = ctAsIs;
  std::u16string BaseUrl;
  std::u16string VideoTitle;

 private:
  struct TImgObjAdd {
    std::u16string OriginalMimeExt;
    int32_t CurCnvFormat = 0;
  };

  void SetNameAt(std::u16string_view name, FNLevelType level);
  void SetTitleAt(std::u16string_view title, FNLevelType level);
  void NameFromRecord();

  std::shared_ptr<TImgObj> parent_;
  std::atomic<int32_t> children_{0};
  std::shared_ptr<TItemInfoEx> ii_;
  std::u16string file_name_;
  FNLevelType fn_level_ = flNone;
  std::unique_ptr<TImgObjAdd> add_;
  TBitmap thumb_, flash_;
  std::u16string mime_;
};

}  // namespace sorvane::capture
