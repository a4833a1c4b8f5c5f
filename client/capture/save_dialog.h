// The Save dialog as the save front-ends see it: what they hand in, what
// they read back after OK, and the window behind it, installed by the
// library (client/capture/forms). Qt-free, so that the worker and its
// headless tests need no window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/capture/item_to_save.h"
#include "client/capture/page_items.h"
#include "client/capture/page_parts.h"
#include "client/core/conn.h"
#include "common/item_data.h"
#include "common/server_state.h"

namespace sorvane::capture {

enum SaveDlgDefType : uint8_t { sddItem, sddFile };

struct TSaveDlgData {
  // Given by the caller.
  client::SaveDlgType sd = client::sdDefSave;
  SaveType stype = stAll;
  std::u16string title, comment, ImgSrc;
  client::TConn* ExtConn = nullptr;
  TLivePage* page = nullptr;        // the window's page (its snapshot); not owned
  int IEPage = -1;                  // the frame saved, -1: none
  const TDocument* iDoc = nullptr;  // the page's document; may be null
  bool HasSelection = false;        // the page or one of its frames holds a text selection
  int32_t CurCatId = 0;
  bool WithoutScripts = false, ToUTF = false;
  bool LoadOne = false;
  SaveDlgDefType sdd = sddItem;
  // The page's elements (each address once), asked on the elements tab's
  // first visit; may be empty.
  std::function<std::vector<TPageItem>()> FindElements;
  // The resource taker of those elements, for the tab's preview; null
  // before FindElements ran.
  std::function<TTakeURLFile*()> ElementTaker;

  // Read after OK.
  int32_t CatId = 0;  // the folder of the tree's focused node; 0: none
  TIconMark IconMark = mkStandard;
  std::string IcoStream;
  ArchType atype = atMHT;
  bool ExportItem = false;
  std::u16string ExportFname;
  bool ExtractItems = false;
  std::u16string ExportDir;
  std::vector<std::u16string> items;
  // The editor was opened; EditorCaptured: the page was captured into it,
  // and EditedHTML is what the editor holds at OK (saved instead of the
  // page, as a whole page).
  bool EditorWas = false, EditorCaptured = false;
  std::string EditedHTML;
};

// Shows the dialog modally over the window; true when it closed with OK.
using TSaveDialogRunner = bool (*)(TSaveDlgData& data);
// The installed window; null when there is none (a process without
// windows): the save then goes on with its defaults.
TSaveDialogRunner SaveDialogRunner();
void SetSaveDialogRunner(TSaveDialogRunner runner);

}  // namespace sorvane::capture
