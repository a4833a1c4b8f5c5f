#include "client/browser/context_saver.h"

#include "client/browser/browser_helper.h"
#include "client/capture/host_progress.h"
#include "client/capture/item_to_save.h"
#include "client/capture/live_page.h"
#include "client/core/conn_impl.h"
#include "common/interface_language.h"
#include "common/logger.h"

namespace sorvane::client {

using platform::browser::TContextMenuEntry;
using platform::browser::TContextTarget;

TZQSaver::~TZQSaver() = default;

void TZQSaver::SetSite(platform::browser::TBrowserTab* tab) {
  tab_ = tab;
}

// The page-saving entries wait for the page saver; the bookmark saves now.
std::vector<TContextMenuEntry> TZQSaver::Entries(const TContextTarget& target) {
  std::vector<TContextMenuEntry> entries;
  entries.push_back({kSavePage, InterfaceString(iCMSaveItem), false});
  if (!target.image_src.empty())
    entries.push_back({kSaveImage, InterfaceString(iCMSaveImage), false});
  if (!target.selection.empty()) entries.push_back({kSaveSel, InterfaceString(iCMSaveSel), false});
  entries.push_back({kSaveFrame, InterfaceString(iCMSaveFrame), false});
  entries.push_back({kSaveBookmark, u"Save &bookmark with Varnholt Sorvane", true});
  return entries;
}

void TZQSaver::Execute(int id, const TContextTarget& target) {
  (void)target;
  try {
    if (tab_ == nullptr || id != kSaveBookmark) return;
    TConn* conn = CheckConn(BrowserOfTab(*tab_), 0, 0);
    if (conn == nullptr) return;
    // A client of the connection for the length of the call.
    struct TJoined {
      TConn& conn;
      TConnClient* client;
      ~TJoined() { conn.ConnClients->RemoveClient(client); }
    };
    conn->ConnClients->AddClient(this);
    const TJoined joined{*conn, this};
    SaveBookmark(*conn);
  } catch (...) {
    LogException("e226");
  }
}

// Into the folder a save without the Save dialog takes.
void TZQSaver::SaveBookmark(TConn& conn) {
  // The folders must be known before the default one can be found.
  TCatList* base = nullptr;
  if (conn.BaseKeeper == nullptr || !conn.BaseKeeper->GetOrAskBase(base)) return;
  std::u16string folder;
  const int32_t cat = conn.BaseKeeper->GetDefCatId(folder);
  capture::TLivePage page(tab_->Id());
  capture::TVoduvirItem job(&conn);
  job.SetParameters(capture::stBookmark, &page, u"", u"", u"", TItemId(), cat, "");
  capture::RunSaveItemInHost(&conn, job);
}

}  // namespace sorvane::client
