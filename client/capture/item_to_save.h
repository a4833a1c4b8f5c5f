// The item to save: the save request of every page-like save (a page, a
// frame, a selection, an image, a PDF, HTML text, an append, the editor's
// save) with the tab it comes from, the parameters the save front-ends
// set, the page's default title and the hand-over to the server. The
// page's documents are read through the document model of the tab's live
// page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/capture/live_page.h"
#include "client/capture/save_request.h"
#include "client/protocol/protocol_interface.h"

namespace sorvane::client {
class TCat;
class TSrvConn;
class TWebBrowser;
}  // namespace sorvane::client

namespace sorvane::capture {

using platform::browser::TDocument;

enum SaveType : uint8_t {
  stAll = 0,     // the whole page
  stSel = 1,     // the selection
  stImage = 2,   // an image by address
  stImage2 = 3,  // an image from a local file
  stPDF = 4,     // a PDF document
  stHTML = 5,    // HTML text with a page address
  stFrame = 6,   // one frame
  stBookmark = 7,
  stAppSel = 8,    // append the selection to an item
  stAppFile = 9,   // append a local image file
  stAppHTML = 10,  // append HTML text
  stEdit = 11,     // the editor's save of an edited item
};

class TVoduvirItem : public TVoduvirSave {
 public:
  explicit TVoduvirItem(client::TConn* conn);

  // An empty title stays empty, so that the default is found later; an
  // empty target item makes the category the target.
  void SetParameters(SaveType kind, TLivePage* page, std::u16string file_name,
                     std::u16string img_src, std::u16string_view given_title,
                     const TItemId& target_item, int32_t target_cat, std::string html,
                     const TDocument* document = nullptr);
  void SetPluginSavingParameters(client::TConn* connection, TLivePage* page);
  void SetAutoSavingParameters(client::TConn* connection, TLivePage* page);
  // Fixes the document and the default title before the page is walked.
  void PreSave();
  bool IsAppend() const { return stype >= stAppSel && stype <= stAppHTML; }
  // A script's choice of category, unless the user chose one or chose to
  // replace an item; a day category of automatic saving makes the save
  // automatic.
  void SetTargetFolderFromPlugin(const client::TCat& cat);

  // The finished item to the server; no reply is awaited (the change
  // notification shows the outcome).
  void SaveToBase();
  void SaveToBaseAppendData();

  // The address of what is saved, found once: ImgSrc, the document's
  // address, the PDF shown, the browser's address.
  const std::u16string& DocumentURL();
  // The saved document: the frame's for a frame save, else the tab's top
  // document; null when the tab shows none (or shows a PDF).
  const TDocument* HTMLDoc();
  // The default title on first use.
  std::u16string title() override;

  TLivePage* IE = nullptr;                 // the tab; not owned
  int IEFrame = -1;                        // a frame save: the frame's document in the snapshot
  client::TWebBrowser* Browser = nullptr;  // the tab's browser, for its address; not owned
  uint32_t phwnd = 0;
  std::string data;  // HTML text of the HTML and append kinds
  std::u16string ImgSrc;
  std::u16string FileName;
  SaveType stype = stAll;
  bool WithoutScripts = false;
  bool ToUTF = false;
  std::u16string iurl;
  std::string IcoStream;  // the page icon's bytes found during the save
  std::u16string ItemSaveURL;
  std::string CurCRC;
  const TItemData* SourceItemData = nullptr;  // not owned
  bool ress = false;
  bool StopSave = false;
  std::u16string ExportFname;
  uint8_t AType = 0;

 private:
  const TPageSnapshot* Snapshot();
  const TDocument* ShownDocument();

  bool url_found_ = false;
  std::u16string FDocumentURL;
  bool doc_found_ = false;
  const TDocument* FHTMLDoc = nullptr;
};

// The title of a save: the given one; else the selection's text (or the
// document's title without a leading "zq: "); else a name from the
// address; "page" when nothing gives one. One line, trimmed.
std::u16string GetSaveTitle(SaveType kind, const TDocument* document,
                            const TDocument* selection_document, std::string_view html,
                            std::u16string_view given, std::u16string_view address);
// The content of the first META element named "description", cleaned.
std::u16string GetMetaDescription(const TDocument& document);
// The page's icon: "/favicon.ico" of its base address' site, then its
// "shortcut icon" link, tried from the last; each through a resource taker
// (the page cache, then the live page) or else from the server's site
// icons. The icon file's bytes; empty when none loads as a 16 x 16 icon.
std::string TakePageIcon(const TDocument& document, const protocol::TAPPRec& app,
                         TLivePageSource* live, client::TSrvConn* server);
bool IsLoadableIcon(std::string_view bytes);

}  // namespace sorvane::capture
