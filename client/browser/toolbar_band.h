// The library's toolbar band in the host's tool area. The band object
// (TBar) is what the host makes through the band's class factory and sites
// on a tab; its toolbar (TIEToolBar, made concrete by TBarForm) keeps the
// buttons, their captions and hints, the user's layout and the chevron's
// choice. The host draws the placed buttons with its own widgets through
// the band's face, so nothing here needs a toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/client_registry.h"
#include "client/core/conn.h"
#include "platform/browser/host_registry.h"

namespace sorvane::client {

enum class TTBType { tbButton, tbSep, tbLabel, tbCont };

class TIEToolBar;

class TZQToolButton {
 public:
  std::u16string FCaption;
  std::u16string FTBCaption;
  bool IsTBCaption = false;
  bool FMenuCaptFromTBCapt = true;
  std::u16string FHint;
  uint32_t FStyle = 0;
  uint32_t FId = 0;
  int32_t FImageIndex = -1;
  int32_t FSize = 0;
  TTBType FTBType = TTBType::tbButton;
  bool FChecked = false;
  bool FEnabled = true;
  bool FVisible = true;
  bool FWrap = false;
  TIEToolBar* FToolbar = nullptr;
  bool FShowInChevronMenu = true;
  std::function<void(TZQToolButton&)> FOnClick;
  std::function<void(TZQToolButton&, int32_t x, int32_t y)> FOnDropDown;

  // The text on the band: the toolbar caption when set, else the caption.
  const std::u16string& TBCaption() const { return IsTBCaption ? FTBCaption : FCaption; }
  // The caption of its chevron menu item.
  const std::u16string& MenuCaption() const {
    return FMenuCaptFromTBCapt && IsTBCaption ? FTBCaption : FCaption;
  }
  void Click() {
    if (FOnClick) FOnClick(*this);
  }
  void DropDown(int32_t x, int32_t y) {
    if (FOnDropDown) FOnDropDown(*this, x, y);
  }
};

// One item of the chevron menu: "-" for a separator.
struct TChevronItem {
  std::u16string caption;
  uint32_t id = 0;
  bool checked = false;
  bool enabled = true;
  int32_t image = -1;
};

class TIEToolBar {
 public:
  explicit TIEToolBar(int32_t IconsCount) : IconsCount(IconsCount) {}
  virtual ~TIEToolBar() = default;

  virtual void SetCaptions() = 0;
  virtual void ApplyCaptions() {}
  virtual std::u16string ButtonHint(const TZQToolButton& button) { return button.FHint; }
  virtual void SetCurIE(const TBrowserRef& ie) { IE = ie; }
  virtual std::u16string Caption() = 0;

  // Builds the band from the buttons (called once they are added).
  void AfterCreate();
  // The layout text of the band as it is: each placed button's id as 8
  // hex digits (FFFFFFFF for a separator), then each unplaced one's id
  // negated.
  std::u16string ButtonsLayout() const;
  // The user changed the layout: stores it through FOnAdjust.
  void SaveButtonsLayout();
  // Places the buttons as the stored layout (FOnResetButtons) says.
  void ResetButtons();
  // The layout text of the buttons in that order (0: a separator), the
  // others unplaced; stored through FOnAdjust and placed.
  void PlaceButtons(const std::vector<uint32_t>& order);
  // Opens the customizing of the buttons (SetToolbarCustomizer); false
  // when the library has none.
  bool Customize();
  // The buttons on the band, in order; separators have id 0 and the
  // separator kind.
  const std::vector<const TZQToolButton*>& Placed() const { return placed_; }
  // The chevron's items for the buttons from the first one that doesn't
  // fit (an index into Placed()) on.
  std::vector<TChevronItem> ChevronItems(size_t first_hidden) const;
  void SetButtonChecked(TZQToolButton& button, bool checked);
  int IndexOfId(uint32_t id) const;
  TZQToolButton* ButtonOfId(uint32_t id);

  std::vector<std::unique_ptr<TZQToolButton>> Buttons;
  TBrowserRef IE;
  int32_t IconsCount = 0;
  bool IsLabels = true;
  bool Customable = false;
  std::function<void(const std::u16string& layout)> FOnAdjust;
  std::function<void(std::u16string& layout)> FOnResetButtons;
  // Called whenever the placed buttons or their state change.
  std::function<void()> Changed;

 protected:
  void Notify() const {
    if (Changed) Changed();
  }

 private:
  std::vector<const TZQToolButton*> placed_;
  TZQToolButton separator_{};
};

// The library's toolbar with its buttons.
class TBarForm : public TIEToolBar, public TConnClient {
 public:
  explicit TBarForm(const TBrowserRef& ie);
  ~TBarForm() override;
  TBarForm(const TBarForm&) = delete;
  TBarForm& operator=(const TBarForm&) = delete;

  void SetCaptions() override;
  std::u16string ButtonHint(const TZQToolButton& button) override;
  void SetCurIE(const TBrowserRef& ie) override;
  std::u16string Caption() override { return u"Sorvane"; }

  // Fanned out by the connection.
  void ChangeBandHided(bool show) override;
  void ChangeLang() override;
  void ChangeAuto() override;
  void ShowTBLabelsChanged() override;
  void TBChanged() override;
  void CustomizeToolbar() override;

  TConn* conn = nullptr;
  TZQToolButton* tbBand = nullptr;
  TZQToolButton* tbSave = nullptr;
  TZQToolButton* tbSaveFile = nullptr;
  TZQToolButton* tbSaveImage = nullptr;
  TZQToolButton* tbSaveFlash = nullptr;
  TZQToolButton* tbSearch = nullptr;
  TZQToolButton* tbAuto = nullptr;
  TZQToolButton* tbScripts = nullptr;
  TZQToolButton* tbHelp = nullptr;
  bool SetingsChanged = false;

 private:
  TZQToolButton* Add(uint32_t id, int32_t image, uint32_t style);
  void SaveAs(SaveDlgType sd);
};

// The window layer's customize dialog for a toolbar, set when the library
// loads.
void SetToolbarCustomizer(std::function<void(TIEToolBar& bar)> customizer);

// The band object the host makes per tab.
class TBar : public platform::browser::THostObject, public platform::browser::TBandFace {
 public:
  ~TBar() override;
  void SetSite(platform::browser::TBrowserTab* tab) override;
  platform::browser::TBandFace* Band() override { return this; }

  std::u16string Caption() override;
  std::vector<platform::browser::TBandButton> PlacedButtons() override;
  void Click(uint32_t id) override;
  void DropDown(uint32_t id, int32_t x, int32_t y) override;
  void SetChanged(std::function<void()> changed) override;

  TBarForm* BandForm() const { return BandForm_.get(); }

 private:
  std::unique_ptr<TBarForm> BandForm_;
  std::function<void()> changed_;
};

}  // namespace sorvane::client
