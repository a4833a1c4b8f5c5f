// The page saver: turns what a tab shows into one item (a main file and
// the page's other files, with title, comment, keywords, icon and the
// item's address). It walks the page's documents and frames in the tab's
// snapshot, takes every resource through one resource taker, writes each
// document in its charset with its links fixed, and leaves the item data
// in the save request for the front-end to send. The few changes it makes
// to the live page (marker attributes, a BASE element, clearing the
// selection) go through the live page's writes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/capture/item_to_save.h"
#include "client/capture/resource_taker.h"
#include "client/capture/thumbnails.h"
#include "common/html_parser.h"

namespace sorvane::capture {

using platform::browser::TElement;

// Stored files of an item already in the base, offered to the taker.
class TItemDataTaker : public TZQItemTaker {
 public:
  explicit TItemDataTaker(const TItemData* data) : data_(data) {}
  bool IsData() override { return data_ != nullptr; }
  bool GetFile(const std::u16string& url, std::u16string& mime, std::string& data) override;
  bool GetFuzzyFile(const std::u16string& url, std::u16string& mime, std::string& data) override;
  bool GetVideo(VideoSiteType, const std::u16string&, std::u16string&, std::u16string&,
                std::string&) override {
    return false;
  }

 private:
  const TItemData* data_;
};

// A file larger than this, read only in part, is not stored.
inline constexpr int64_t kMaxStoredSize = 64 * 1024 * 1024;

// The user's save scripts, run before a shown page is walked; they may
// change the request or stop it. None until the script host installs itself.
using TSaveScriptsHook = void (*)(TVoduvirItem& job);
void SetSaveScriptsHook(TSaveScriptsHook hook);

class TSaver {
 public:
  using TSaveCancel = std::function<bool()>;
  using TBarPosition = std::function<void(int)>;
  using TReSaveQuestion =
      std::function<bool(TVoduvirSave& kolo, int32_t CatId, const std::u16string& url)>;
  // The browser window as a JPEG thumbnail of the connection's thumbnail
  // size and quality; none without it.
  using TBrowserThumbnail = TThumbnailCapture;

  TSaver() = default;
  TSaver(const TSaver&) = delete;
  TSaver& operator=(const TSaver&) = delete;

  // True when the item has a main file with data and nothing stopped the
  // save; the front-end then sends the request.
  bool Go();

  TVoduvirItem* kolo = nullptr;  // the request; not owned
  TSaveCancel SaveCancelProc;
  TBarPosition BarPosProc;
  TReSaveQuestion ReSaveQuestion;
  TBrowserThumbnail BrowserThumbnailProc;
  // Taken from the connection's settings when it has them.
  bool DelSel = false;    // clear the selection after saving
  bool Meta2Comm = true;  // the page's description becomes the comment

  // What the run found (read by tests and the front-ends).
  bool IsPDF = false;
  bool NotHttp = false;
  bool IsHttps = false;
  bool WithoutScripts = false;
  std::u16string PageProtocol;
  std::u16string MayBeMainUrl;
  std::u16string NewBaseUrl;
  std::u16string OuterDefIcon;
  std::vector<std::u16string> IcoNames;
  // Addresses under which frame documents were stored.
  std::vector<std::u16string> FrameDocs;

 private:
  // One document on its way through the walk.
  struct TDocWalk {
    int index = -1;
    const TDocument* doc = nullptr;
    std::u16string url, store_url, base;
    std::vector<std::string> frame_srcs;  // one per FRAME and IFRAME element
    std::vector<std::u16string> ins_old, ins_new;
    bool frames_changed = false, refresh = false, from_dom = false;
    std::unique_ptr<THTMLItems> parsed;
    std::u16string charset;
    int depth = 0;
    std::vector<std::string> style_marks;  // per STYLE element in order: its marker or empty
    // What a script drew, kept as pictures: by CANVAS or IMG element.
    struct TDrawn {
      std::u16string address;
      uint32_t width = 0, height = 0;
    };
    std::map<int, TDrawn> drawn;
  };

  // Run and save kinds.
  void Prepare();
  void Finish();
  void RunKind();
  void SaveWholePage();
  void SaveImage(bool from_file);
  void SavePdf();
  void SaveSelection();
  void SaveHtmlText();
  void AppendSelection();
  void AppendFile();
  bool BeginPageSave(const std::u16string& address);
  bool AskReSave(const std::u16string& address);
  void LoadUpdateSource();
  void DecideWithoutScripts(const std::u16string& address);
  void SetPageURL(const std::u16string& address, bool flag);
  std::u16string ResolveFilePageURL(const std::u16string& address, bool flag);
  std::u16string MakeImportURL(const std::u16string& path, bool flag);
  std::u16string FindFilePageSource(const std::u16string& path, bool flag);
  void EnsureBaseElement(const TDocument& document);
  void ClearSelection();
  void MakeBrowserThumbnail();
  bool Cancelled();
  void Progress(int pos);

  // Taking.
  bool TakeResource(const std::u16string& address, bool main, const std::u16string& def_mime,
                    bool placeholder, bool video, const std::u16string& video_param,
                    bool* is_new = nullptr, std::u16string* stored = nullptr);
  bool Filtered(const std::u16string& mime, const std::u16string& address) const;
  void TakeFavIcon();

  // The walk.
  std::string SaveDocument(int index, int from, int to, const std::u16string& store_url, int depth,
                           bool html_only);
  void WalkElements(TDocWalk& walk, int from, double share);
  void WalkElement(TDocWalk& walk, const TElement& element, size_t index);
  void WalkObject(TDocWalk& walk, const TElement& element);
  void TakeSrcset(TDocWalk& walk, const std::string& srcset);
  // A canvas's picture, or a picture of a blob: address, stored under an
  // address of its own (one per picture) for a save without scripts.
  void KeepDrawnPicture(TDocWalk& walk, const TElement& element);
  // The document's text with each kept canvas an IMG of its picture and
  // each kept blob: picture at its stored address.
  std::string PutDrawnPictures(const TDocWalk& walk) const;
  // What the document loaded that the walk did not meet (a script's
  // fetch, a picture a style chose): taken as the tab received it.
  void TakeLoaded(TDocWalk& walk);
  // The srcset candidates of the page's text that this save could not
  // take are left out of it, so that the stored page asks only for
  // pictures it has.
  void TrimSrcsets(TDocWalk& walk, THTMLItems& items);
  void CaptureStyle(TDocWalk& walk, const TElement& element);
  void WalkStyleSheets(TDocWalk& walk, const std::vector<platform::browser::TStyleSheet>& sheets,
                       const std::u16string& base);
  // The stored copy of a sheet served from another address than the one
  // it is stored under: its relative links made absolute against served.
  void RebaseStoredSheet(const std::u16string& stored, const std::u16string& served);
  void WalkCSS(const std::string& text, const std::u16string& base, bool follow_imports);
  void TakeUrlReference(const std::string& value, const std::u16string& base);
  void TakeInsertedImage(TDocWalk& walk, const std::string& src);
  void WalkFrames(TDocWalk& walk, int from, double share);

  // Document text and stored files.
  void StoreDocument(TDocWalk& walk);
  bool GetPersistedHTML(TDocWalk& walk);
  bool GetCachedHTML(TDocWalk& walk);
  bool GetDOMHTML(TDocWalk& walk);
  void ParseRaw(TDocWalk& walk, std::string bytes);
  void WriteDocument(TDocWalk& walk, std::u16string content_type);
  void AddPageCRC(TDocWalk& walk);
  // base: the address the text's links are read against.
  void SetMainFile(std::string bytes, std::u16string mime, const std::u16string& base = {});
  std::u16string AddResourceFile(std::u16string address, std::u16string mime, std::string bytes,
                                 bool* is_new = nullptr);
  bool HasFile(const std::u16string& address) const;
  std::u16string RenameLocalURL(const std::u16string& address);
  std::u16string UniqueURLName(const std::u16string& name);
  std::string FixTextResource(const std::string& bytes, const std::u16string& address, bool xhtml);
  void RewriteLinks(THTMLItems& items);
  void TakeParsedLinks(THTMLItems& items);
  void FinishBuiltPage(std::unique_ptr<THTMLItems> items, const std::u16string& address);
  void AppendHTML(const std::string& html, const std::u16string& address);
  std::string EncodeTitle(const std::u16string& charset) const;
  void MakeImageThumbnail(const std::string& bytes);

  TItemData* item_ = nullptr;
  std::unique_ptr<TItemData> own_data_;
  std::unique_ptr<TItemDataTaker> item_taker_;
  std::unique_ptr<TTakeURLFile> taker_;
  std::u16string CurChset;
  bool NeedFavIco = false;
  bool NeedImg2Thumb = false;
  bool Img2ThumbSucc = false;
  bool user_cancelled_ = false;
  std::map<std::u16string, std::u16string> OldUrls;
  // Captured style texts by marker; per document, the captured STYLE
  // elements in order.
  std::map<std::string, std::string> styles_;
  // Every address taken in this save (canonical form) with its outcome:
  // each resource is taken once, so imports in a cycle end.
  std::map<std::u16string, bool> taken_;
  std::set<int> walked_docs_;
  std::string last_taken_;  // the bytes of the last resource taken, before fixing
  const TPageSnapshot* snapshot_ = nullptr;
};

}  // namespace sorvane::capture
