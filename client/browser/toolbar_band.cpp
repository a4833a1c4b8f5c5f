/*
 * Keeps a toolbar's buttons, places them by a stored layout text, and passes the result to the
 * host. TBar makes a TBarForm when it is first sited on a tab; the form joins that tab's
 * connection, adds its buttons, and AfterCreate fills placed_ from the layout setting. Clicks come
 * in by id and go through the button's handler to the connection, whose clients' notices come back
 * to the form's Change methods. State changes end in Notify, which reaches the host's callback
 * through TBar. Buttons owns the buttons while placed_ only points at them, so handlers and
 * captions have to be set before AfterCreate.
 */
#include "client/browser/toolbar_band.h"

#include <algorithm>
#include <set>

#include "client/browser/browser_helper.h"
#include "client/capture/page_saver.h"
#include "client/core/client_model.h"
#include "client/core/conn_impl.h"
#include "client/core/host_info.h"
#include "client/core/item_menus.h"
#include "client/core/settings.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

using platform::browser::kButtonStyleCheck;
using platform::browser::kButtonStyleDropDown;
using platform::browser::kButtonStyleSeparator;
using platform::browser::kButtonStyleWholeDropDown;

// This is also what negating id 1 would give, so no button may have the id 1, and ids have to stay
// below 80000000 to keep the sign free.
constexpr uint32_t kSeparatorChunk = 0xFFFFFFFFu;

// Fills the text from its last digit back, so short values keep their leading zeros: 381 gives
// 0000017D, and its negation gives FFFFFE83.
std::u16string Hex8(uint32_t value) {
  static constexpr char16_t digits[] = u"0123456789ABCDEF";
  std::u16string text(8, u'0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = digits[value & 15];
  return text;
}

std::u16string WithoutAmpersand(std::u16string text) {
  text.erase(std::remove(text.begin(), text.end(), u'&'), text.end());
  return text;
}

}  // namespace

// --- TIEToolBar -----------------------------------------------------------------------

void TIEToolBar::AfterCreate() {
  for (auto& button : Buttons) button->FToolbar = this;
  // One separator object serves each separator the layout places, so placed_ may hold the same
  // pointer several times. Its id 0 matches no real button.
  separator_.FTBType = TTBType::tbSep;
  separator_.FStyle = kButtonStyleSeparator;
  separator_.FId = 0;
  // ResetButtons does its own captions and notice, hence the early return.
  if (Customable) {
    ResetButtons();
    return;
  }
  placed_.clear();
  for (const auto& button : Buttons)
    if (button->FVisible) placed_.push_back(button.get());
  ApplyCaptions();
  Notify();
}

std::u16string TIEToolBar::ButtonsLayout() const {
  std::u16string layout;
  // Collects the placed ids, so that the second loop writes only the buttons left off the band.
  // Without those negated entries ResetButtons would take them for new buttons and put them at the
  // end.
  std::set<uint32_t> on_band;
  for (const TZQToolButton* button : placed_) {
    if (button->FTBType == TTBType::tbSep) {
      layout += Hex8(kSeparatorChunk);
    } else {
      layout += Hex8(button->FId);
      on_band.insert(button->FId);
    }
  }
  for (const auto& button : Buttons)
    if (button->FTBType != TTBType::tbSep && !on_band.count(button->FId))
      layout += Hex8(0u - button->FId);
  return layout;
}

void TIEToolBar::SaveButtonsLayout() {
  if (FOnAdjust) FOnAdjust(ButtonsLayout());
  Notify();
}

// An empty layout text, as when there is no handler or nothing is stored, places the visible
// buttons in the order they were added.
void TIEToolBar::ResetButtons() {
  std::u16string layout;
  if (FOnResetButtons) FOnResetButtons(layout);
  placed_.clear();
  if (layout.empty()) {
    for (const auto& button : Buttons)
      if (button->FVisible) placed_.push_back(button.get());
  } else {
    // Starts from all visible, so a button hidden by the previous layout comes back unless this
    // one hides it too.
    for (auto& button : Buttons) button->FVisible = true;
    std::set<uint32_t> added;
    // Reads whole chunks of 8 digits; a shorter rest at the end is ignored and an unreadable chunk
    // is skipped.
    for (size_t at = 0; at + 8 <= layout.size(); at += 8) {
      uint32_t value = 0;
      if (!TryHexToInt(std::u16string_view(layout).substr(at, 8), value)) continue;
      const auto signed_value = static_cast<int32_t>(value);
      // Has to be tested before the sign, because FFFFFFFF is also negative as a signed number.
      if (value == kSeparatorChunk) {
        placed_.push_back(&separator_);
      } else if (signed_value < 0) {
        // Negating again gives the id back: FFFFFE83 becomes 17D, which is 381. An id this toolbar
        // has no button for is passed over, which lets hosts with different button sets read the
        // same text.
        if (TZQToolButton* button = ButtonOfId(0u - value)) button->FVisible = false;
      } else if (TZQToolButton* button = ButtonOfId(value)) {
        // An id that occurs twice is placed once, at its first position.
        if (added.insert(value).second) placed_.push_back(button);
      }
    }
    // Buttons the layout doesn't know come at the end.
    for (const auto& button : Buttons)
      if (button->FVisible && !added.count(button->FId)) placed_.push_back(button.get());
  }
  ApplyCaptions();
  Notify();
}

// Unknown and repeated ids are dropped. The order 382, 0, 385 starts the text with 0000017E
// FFFFFFFF 00000181, and the remaining buttons follow negated.
void TIEToolBar::PlaceButtons(const std::vector<uint32_t>& order) {
  std::u16string layout;
  std::set<uint32_t> on_band;
  for (const uint32_t id : order) {
    if (id == 0) {
      layout += Hex8(kSeparatorChunk);
    } else if (ButtonOfId(id) && on_band.insert(id).second) {
      layout += Hex8(id);
    }
  }
  for (const auto& button : Buttons)
    if (button->FTBType != TTBType::tbSep && !on_band.count(button->FId))
      layout += Hex8(0u - button->FId);
  // Storing comes first, because ResetButtons takes no argument and reads the layout back through
  // FOnResetButtons.
  if (FOnAdjust) FOnAdjust(layout);
  ResetButtons();
}

namespace {

// The static inside the function is made at its first use, so the customizer can be set at any
// point of the library's loading.
std::function<void(TIEToolBar&)>& Customizer() {
  static std::function<void(TIEToolBar&)> customizer;
  return customizer;
}

}  // namespace

void SetToolbarCustomizer(std::function<void(TIEToolBar& bar)> customizer) {
  Customizer() = std::move(customizer);
}

// True says only that the customizer ran, not that the layout changed; TBarForm learns that from
// SetingsChanged.
bool TIEToolBar::Customize() {
  if (!Customable || !Customizer()) return false;
  Customizer()(*this);
  return true;
}

// Buttons with FShowInChevronMenu off are left out, and an index at or past the end gives an empty
// list.
std::vector<TChevronItem> TIEToolBar::ChevronItems(size_t first_hidden) const {
  std::vector<TChevronItem> items;
  for (size_t i = first_hidden; i < placed_.size(); ++i) {
    const TZQToolButton* button = placed_[i];
    if (button->FTBType == TTBType::tbSep) {
      items.push_back(TChevronItem{u"-"});
    } else if (button->FShowInChevronMenu) {
      items.push_back(TChevronItem{button->MenuCaption(), button->FId, button->FChecked,
                                   button->FEnabled, button->FImageIndex});
    }
  }
  return items;
}

void TIEToolBar::SetButtonChecked(TZQToolButton& button, bool checked) {
  // An unchanged state sends no notice, so repeated calls don't make the host redraw.
  if (button.FChecked == checked) return;
  button.FChecked = checked;
  Notify();
}

// Searches all buttons, placed or not; the index is one into Buttons, not into Placed().
int TIEToolBar::IndexOfId(uint32_t id) const {
  for (size_t i = 0; i < Buttons.size(); ++i)
    if (Buttons[i]->FId == id) return static_cast<int>(i);
  return -1;
}

TZQToolButton* TIEToolBar::ButtonOfId(uint32_t id) {
  const int at = IndexOfId(id);
  return at < 0 ? nullptr : Buttons[at].get();
}

// --- TBarForm -------------------------------------------------------------------------

TBarForm::TBarForm(const TBrowserRef& ie) : TIEToolBar(72), TConnClient(TClientKind::Toolbar) {
  IE = ie;
  conn = CheckConn(ie, 0, 0);
  if (conn) conn->ConnClients->AddClient(this);
  TSettings* sets = conn ? conn->sets : nullptr;
  // Marks this toolbar as the source of the change, which TBChanged uses to tell it from the
  // others.
  FOnAdjust = [this, sets](const std::u16string& layout) {
    SetingsChanged = true;
    if (sets) sets->SetStr(TAppSets::kIEToolbar2, layout);
  };
  FOnResetButtons = [sets](std::u16string& layout) {
    layout = sets ? sets->GetStr(TAppSets::kIEToolbar2) : u"";
  };
  Customable = true;
  IsLabels = sets ? sets->GetBool(TAppSets::kTBLabels) : true;

  // In another browser's host the band, search and auto-save buttons aren't made. Their pointers
  // stay null, so each use of them needs a check. The order of the Add calls is the order on the
  // band when no layout is stored.
  const bool outside = Host().flags.IsOtherBrowserHost;
  if (!outside) tbBand = Add(381, 60, kButtonStyleCheck);
  tbSave = Add(382, 0, kButtonStyleDropDown);
  tbSaveFile = Add(386, 63, 0);
  tbSaveImage = Add(387, 62, 0);
  tbSaveFlash = Add(388, 64, 0);
  if (!outside) {
    tbSearch = Add(383, 2, 0);
    tbAuto = Add(384, 1, kButtonStyleCheck);
    tbAuto->FChecked = sets && sets->GetBool(TAppSets::kAutoSave);
  }
  if (Host().HasScriptControl) tbScripts = Add(389, 69, kButtonStyleWholeDropDown);
  tbHelp = Add(385, 27, kButtonStyleWholeDropDown);

  if (tbBand)
    tbBand->FOnClick = [this](TZQToolButton&) {
      // The click leaves the button's check mark alone; ChangeBandHided sets it when the
      // connection reports the new state. The auto-save button works the same way through
      // ChangeAuto.
      if (conn) conn->ConnClients->ChangeVBandVisible();
    };
  tbSave->FOnClick = [this](TZQToolButton&) { SaveAs(sdDefSave); };
  tbSaveFile->FOnClick = [this](TZQToolButton&) { SaveAs(sdFile); };
  tbSaveImage->FOnClick = [this](TZQToolButton&) { SaveAs(sdImg); };
  tbSaveFlash->FOnClick = [this](TZQToolButton&) { SaveAs(sdRich); };
  // The search works once its dialog is there.
  if (tbSearch) tbSearch->FEnabled = HasDialogLauncher(dialog_names::kFind);
  tbSave->FOnDropDown = [this](TZQToolButton&, int32_t x, int32_t y) {
    if (conn) conn->ConnMenu->ShowSaveMenu(x, y);
  };
  tbHelp->FOnDropDown = [this](TZQToolButton&, int32_t x, int32_t y) {
    if (conn) conn->ConnMenu->ShowContextPopup(mtTBHelp, x, y, IsLabels, 0);
  };
  if (tbScripts)
    tbScripts->FOnDropDown = [this](TZQToolButton&, int32_t x, int32_t y) {
      if (conn) conn->ConnMenu->ShowScriptsMenu(x, y);
    };
  if (tbSearch)
    tbSearch->FOnClick = [this](TZQToolButton&) {
      if (conn) conn->ConnClients->StartSearch();
    };
  if (tbAuto)
    tbAuto->FOnClick = [this](TZQToolButton&) {
      if (conn) conn->ConnClients->AutoSaveChange();
    };
  SetCaptions();
  SetingsChanged = false;
  // Comes after the handlers and captions are set. Changed is still empty here, so the notices
  // sent during construction reach nobody.
  AfterCreate();
}

TBarForm::~TBarForm() {
  // An exception that left a destructor would end the program, so it is logged here.
  try {
    if (conn) conn->ConnClients->RemoveClient(this);
  } catch (...) {
    LogException("e110");
  }
}

void TBarForm::SaveAs(SaveDlgType sd) {
  try {
    if (conn && conn->SaveFace) conn->SaveFace->SaveAs(sd, true);
  } catch (...) {
    LogException("e111");
  }
}

TZQToolButton* TBarForm::Add(uint32_t id, int32_t image, uint32_t style) {
  auto button = std::make_unique<TZQToolButton>();
  button->FId = id;
  button->FImageIndex = image;
  button->FStyle = style;
  Buttons.push_back(std::move(button));
  // The raw pointer stays valid while Buttons grows, since the vector moves only the owning
  // pointers.
  return Buttons.back().get();
}

void TBarForm::SetCaptions() {
  auto set = [](TZQToolButton* button, int caption, int hint) {
    if (!button) return;
    button->FCaption = WithoutAmpersand(InterfaceString(caption));
    // A hint number of 0 means that the caption, already without its ampersand, serves as the
    // hint.
    button->FHint = hint > 0 ? InterfaceString(hint) : button->FCaption;
  };
  set(tbBand, 22, 23);
  set(tbSave, 24, 0);
  set(tbSaveFile, 166, 0);
  set(tbSaveImage, 167, 0);
  set(tbSaveFlash, 168, 0);
  set(tbAuto, 27, 0);
  set(tbSearch, 25, 26);
  set(tbScripts, 336, 337);
  set(tbHelp, 28, 29);
  Notify();
}

// Built at each request, so a changed export folder or auto-save state shows in the next hint
// without SetCaptions running again.
std::u16string TBarForm::ButtonHint(const TZQToolButton& button) {
  auto with_folder = [this](int id) {
    std::u16string text = InterfaceString(id);
    const std::u16string folder =
        conn && conn->sets ? conn->sets->GetStr(TAppSets::kExportDir) : u"";
    const size_t at = text.find(u"%s");
    // Only the first %s is replaced; a text without one is returned as it is.
    if (at != std::u16string::npos) text.replace(at, 2, folder);
    return text;
  };
  if (&button == tbSave && conn) return conn->BaseKeeper->GetSaveHint();
  if (&button == tbSaveFile) return with_folder(169);
  if (&button == tbSaveImage) return with_folder(170);
  if (&button == tbSaveFlash) return with_folder(171);
  if (&button == tbAuto) return InterfaceString(button.FChecked ? 138 : 137);
  return button.FHint;
}

void TBarForm::SetCurIE(const TBrowserRef& ie) {
  TIEToolBar::SetCurIE(ie);
  if (conn && ie) conn->ConnIE->ChangeActiveTab(ie);
}

void TBarForm::ChangeBandHided(bool show) {
  if (tbBand) SetButtonChecked(*tbBand, show);
}

void TBarForm::ChangeLang() {
  SetCaptions();
  ApplyCaptions();
}

void TBarForm::ChangeAuto() {
  if (tbAuto && conn) SetButtonChecked(*tbAuto, conn->sets->GetBool(TAppSets::kAutoSave));
}

void TBarForm::ShowTBLabelsChanged() {
  if (conn) IsLabels = conn->sets->GetBool(TAppSets::kTBLabels);
  ApplyCaptions();
  Notify();
}

void TBarForm::CustomizeToolbar() {
  try {
    if (!Customize()) return;
    // The other toolbars of the connection take the stored layout.
    if (SetingsChanged && conn) conn->ConnClients->OnTBChanged();
  } catch (...) {
    LogException("e110");
  }
}

void TBarForm::TBChanged() {
  // The toolbar that made the change has already placed its buttons and only clears its flag; the
  // others read the stored layout again.
  if (!SetingsChanged) ResetButtons();
  SetingsChanged = false;
}

// --- TBar -----------------------------------------------------------------------------

TBar::~TBar() {
  // The toolbar leaves its connection before the band goes.
  BandForm_.reset();
}

// A null tab drops the toolbar, and a later tab makes a new one. Another tab while it lives keeps
// the toolbar and its connection and only changes the current browser.
void TBar::SetSite(platform::browser::TBrowserTab* tab) {
  try {
    if (tab == nullptr) {
      BandForm_.reset();
      return;
    }
    TBrowserRef browser = BrowserOfTab(*tab);
    if (!BandForm_) {
      BandForm_ = std::make_unique<TBarForm>(browser);
      // Looks up changed_ at each call, so the host may set its callback before or after siting
      // the band.
      BandForm_->Changed = [this] {
        if (changed_) changed_();
      };
    } else {
      BandForm_->SetCurIE(browser);
    }
  } catch (...) {
    LogException("e110");
  }
}

std::u16string TBar::Caption() {
  return BandForm_ ? BandForm_->Caption() : u"Sorvane";
}

std::vector<platform::browser::TBandButton> TBar::PlacedButtons() {
  std::vector<platform::browser::TBandButton> out;
  if (!BandForm_) return out;
  for (const TZQToolButton* button : BandForm_->Placed()) {
    platform::browser::TBandButton face;
    face.id = button->FId;
    face.style = button->FTBType == TTBType::tbSep ? kButtonStyleSeparator : button->FStyle;
    face.caption = button->TBCaption();
    // With labels off the text is empty, while caption still carries the name.
    face.text = BandForm_->IsLabels ? button->TBCaption() : u"";
    face.hint = BandForm_->ButtonHint(*button);
    face.image = button->FImageIndex;
    face.checked = button->FChecked;
    face.enabled = button->FEnabled;
    out.push_back(std::move(face));
  }
  return out;
}

void TBar::Click(uint32_t id) {
  try {
    // Before siting there is no toolbar and the click does nothing; neither does an id without a
    // button, such as a separator's 0.
    if (BandForm_)
      if (TZQToolButton* button = BandForm_->ButtonOfId(id)) button->Click();
  } catch (...) {
    LogException("e110");
  }
}

void TBar::DropDown(uint32_t id, int32_t x, int32_t y) {
  try {
    if (BandForm_)
      if (TZQToolButton* button = BandForm_->ButtonOfId(id)) button->DropDown(x, y);
  } catch (...) {
    LogException("e110");
  }
}

void TBar::SetChanged(std::function<void()> changed) {
  changed_ = std::move(changed);
}

}  // namespace sorvane::client
