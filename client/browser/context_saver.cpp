#include "client/browser/context_saver.h"

#include "client/browser/browser_helper.h"
#include "client/capture/browser_document.h"
#include "client/capture/item_to_save.h"
#include "client/capture/live_page.h"
#include "client/core/conn_impl.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {

using platform::browser::TContextMenuEntry;
using platform::browser::TContextTarget;

TZQSaver::~TZQSaver() = default;

void TZQSaver::SetSite(platform::browser::TBrowserTab* tab) {
  tab_ = tab;
}

std::vector<TContextMenuEntry> TZQSaver::Entries(const TContextTarget& target) {
  std::vector<TContextMenuEntry> entries;
  entries.push_back({kSavePage, InterfaceString(iCMSaveItem), true});
  if (!target.image_src.empty())
    entries.push_back({kSaveImage, InterfaceString(iCMSaveImage), true});
  if (!target.selection.empty()) entries.push_back({kSaveSel, InterfaceString(iCMSaveSel), true});
  entries.push_back({kSaveFrame, InterfaceString(iCMSaveFrame), true});
  // The page's own address, also on a link: the text says so.
  entries.push_back({kSaveBookmark, u"Save page as &bookmark with Varnholt Sorvane", true});
  return entries;
}

void TZQSaver::Execute(int id, const TContextTarget& target) {
  try {
    if (tab_ == nullptr) return;
    TConn* conn = CheckConn(BrowserOfTab(*tab_), 0, 0);
    if (conn == nullptr || conn->SaveFace == nullptr) return;
    // A client of the connection for the length of the call.
    struct TJoined {
      TConn& conn;
      TConnClient* client;
      ~TJoined() { conn.ConnClients->RemoveClient(client); }
    };
    conn->ConnClients->AddClient(this);
    const TJoined joined{*conn, this};
    Save(*conn, id, target);
  } catch (...) {
    LogException("e226");
  }
}

void TZQSaver::Save(TConn& conn, int id, const TContextTarget& target) {
  TSaveFace& face = *conn.SaveFace;
  switch (id) {
    case kSavePage:
      // A PDF is shown by the engine's own viewer, not as a page: it is
      // saved as the toolbar's Save keeps it.
      if (ShowsPdf())
        face.SaveAs(sdDefSave, true);
      else
        face.SaveFromExt(0, -1, capture::stAll, u"", u"");
      break;
    case kSaveImage:
      // Only a picture the user clicked on.
      if (!target.image_src.empty())
        face.SaveFromExt(0, -1, capture::stImage, Utf8ToWide(target.image_src),
                         ImageTitle(target.image_src));
      break;
    case kSaveSel:
      SaveSelection(face);
      break;
    case kSaveFrame:
      SaveFrame(face, target);
      break;
    case kSaveBookmark:
      SaveBookmark(conn);
      break;
    default:
      break;
  }
}

// The tab's page is a PDF in the engine's viewer.
bool TZQSaver::ShowsPdf() {
  capture::TLivePage page(tab_->Id());
  const capture::TPageSnapshot* snapshot = page.Snapshot();
  const platform::browser::TDocument* top = snapshot ? snapshot->Top() : nullptr;
  return top != nullptr && top->content_type == "application/pdf";
}

// The alt text of the picture with that address, the title of its save.
std::u16string TZQSaver::ImageTitle(const std::string& src) {
  capture::TLivePage page(tab_->Id());
  const capture::TPageSnapshot* snapshot = page.Snapshot();
  if (snapshot == nullptr) return {};
  for (const platform::browser::TDocument& document : snapshot->documents)
    for (const platform::browser::TElement* image : document.ElementsByTag("IMG"))
      if (image->current_src == src) return Utf8ToWide(image->Attribute("alt"));
  return {};
}

// Only when the page or one of its frames holds selected text.
void TZQSaver::SaveSelection(TSaveFace& face) {
  capture::TLivePage page(tab_->Id());
  const capture::TPageSnapshot* snapshot = page.Snapshot();
  if (snapshot == nullptr || capture::GetBrowserSelectedDoc(*snapshot) == nullptr) return;
  face.SaveFromExt(0, -1, capture::stSel, u"", u"");
}

// The frame under the click; a click outside every frame saves the page.
void TZQSaver::SaveFrame(TSaveFace& face, const TContextTarget& target) {
  capture::TLivePage page(tab_->Id());
  const capture::TPageSnapshot* snapshot = page.Snapshot();
  if (snapshot == nullptr) return;
  const int frame = target.x < 0 ? 0 : capture::DocumentAtPoint(*snapshot, target.x, target.y);
  if (frame <= 0) {
    face.SaveFromExt(0, -1, capture::stAll, u"", u"");
  } else {
    face.SaveFromExt(0, frame, capture::stFrame, u"", u"");
  }
}

// Into the folder a save without the Save dialog takes.
void TZQSaver::SaveBookmark(TConn& conn) {
  // The folders must be known before the default one can be found.
  TCatList* base = nullptr;
  if (conn.BaseKeeper == nullptr || !conn.BaseKeeper->GetOrAskBase(base)) return;
  std::u16string folder;
  conn.SaveFace->SaveBookmark(conn.BaseKeeper->GetDefCatId(folder));
}

}  // namespace sorvane::client
