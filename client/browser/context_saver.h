// The library's entries of the page's context menu: save the page, an
// image, the selection or a frame, and save the page as a bookmark. The
// host makes one saver per menu; its entries call the save front-ends
// directly (nothing is exposed to the page's scripts).
#pragma once

#include <string>
#include <vector>

#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "platform/browser/host_registry.h"

namespace sorvane::client {

class TZQSaver : public platform::browser::THostObject,
                 public platform::browser::TContextMenuFace,
                 public TConnClient {
 public:
  // The entries' ids.
  enum TEntry : int { kSavePage = 1, kSaveImage, kSaveSel, kSaveFrame, kSaveBookmark };

  TZQSaver() : TConnClient(TClientKind::ZQSave) {}
  ~TZQSaver() override;

  void SetSite(platform::browser::TBrowserTab* tab) override;
  platform::browser::TContextMenuFace* ContextMenu() override { return this; }

  std::vector<platform::browser::TContextMenuEntry> Entries(
      const platform::browser::TContextTarget& target) override;
  // Saves nothing (and says nothing) where the entry does not apply: no
  // selection, no image, no tab.
  void Execute(int id, const platform::browser::TContextTarget& target) override;

 private:
  void Save(TConn& conn, int id, const platform::browser::TContextTarget& target);
  std::u16string ImageTitle(const std::string& src);
  bool ShowsPdf();
  void SaveSelection(TSaveFace& face);
  void SaveFrame(TSaveFace& face, const platform::browser::TContextTarget& target);
  void SaveBookmark(TConn& conn);

  platform::browser::TBrowserTab* tab_ = nullptr;
};

}  // namespace sorvane::client
