// The tray icon component. The desktop here has no notification-area icon
// the programs could own, so the icon, its states and tool tip are kept as
// state only; balloon messages go to the desktop notifier (notify-send, else
// the log). Mouse and balloon callbacks reach the component through
// HandleTrayMessage, as the shell's callback message would deliver them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sorvane {

enum TBalloonHintIcon : int32_t {
  bitNone = 0,
  bitInfo = 1,
  bitWarning = 2,
  bitError = 3,
  bitCustom = 4,
};

// An icon picture, by its handle; 0 is none.
using TIconHandle = uintptr_t;

// Shows one balloon message; the tray component's seam to the desktop.
class TBalloonSink {
 public:
  virtual ~TBalloonSink() = default;
  // True when the message was handed to the desktop.
  virtual bool ShowBalloon(std::u16string_view title, std::u16string_view text,
                           TBalloonHintIcon icon, int32_t timeout_ms) = 0;
  virtual void HideBalloon() = 0;
};

// The sink over the platform notifier.
std::unique_ptr<TBalloonSink> MakeNotifierBalloonSink();

// Callback mouse and balloon codes (low word of the callback's lParam).
constexpr uint32_t kTrayMouseMove = 512;
constexpr uint32_t kTrayLButtonDown = 513;
constexpr uint32_t kTrayLButtonUp = 514;
constexpr uint32_t kTrayLButtonDblClk = 515;
constexpr uint32_t kTrayRButtonUp = 517;
constexpr uint32_t kTrayKeySelect = 1025;
constexpr uint32_t kTrayBalloonShow = 1026;
constexpr uint32_t kTrayBalloonHide = 1027;
constexpr uint32_t kTrayBalloonTimeout = 1028;
constexpr uint32_t kTrayBalloonUserClick = 1029;

// Notify-icon constants of the component.
constexpr uint32_t kTrayIconId = 101;
constexpr uint32_t kTrayCallbackMessage = 32868;
constexpr uint32_t kTrayFlagsNormal = 7;    // message, icon, tip
constexpr uint32_t kTrayFlagsBalloon = 23;  // adds the balloon
constexpr size_t kTrayTipMax = 127;
constexpr size_t kBalloonTitleMax = 63;
constexpr size_t kBalloonTextMax = 255;

// One icon of the notification area with its tool tip, states, events and
// balloon messages.
class TTrayBtn98 {
 public:
  using TNotifyEvent = std::function<void(TTrayBtn98& sender)>;

  // Without a sink, balloons go to the platform notifier.
  explicit TTrayBtn98(std::unique_ptr<TBalloonSink> sink = nullptr);
  ~TTrayBtn98();
  TTrayBtn98(const TTrayBtn98&) = delete;
  TTrayBtn98& operator=(const TTrayBtn98&) = delete;

  TIconHandle IconHandle() const { return FIHandle; }
  void SetIconHandle(TIconHandle handle);
  TIconHandle SelectedHandle() const { return FSHandle; }
  void SetSelectedHandle(TIconHandle handle);
  TIconHandle PressedHandle() const { return FPHandle; }
  void SetPressedHandle(TIconHandle handle);
  // Fallback handles for the selected and pressed states.
  void SetFallbackHandles(TIconHandle sel, TIconHandle unsel);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  const std::u16string& Caption() const { return FCaption; }
  void SetCaption(std::u16string_view caption);
  // True when a popup menu is attached (the menu itself lives in the UI).
  bool HasPopupMenu() const { return FHasMenu; }
  void SetHasPopupMenu(bool has_menu) { FHasMenu = has_menu; }

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnRButtonUp;
  // Shows the popup menu at the cursor; run after OnRButtonUp.
  TNotifyEvent OnPopupMenu;
  TNotifyEvent OnBalloonShow;
  TNotifyEvent OnBalloonHide;
  TNotifyEvent OnBalloonTimeout;
  TNotifyEvent OnBalloonUserClick;

  // Shows the current state: deletes, modifies or adds the icon.
  void PutInTray();
  void ShowBalloonHint(std::u16string_view title, std::u16string_view text,
                       TBalloonHintIcon icon_type, int32_t timeout_secs);
  void HideBalloonHint();

  // The callback message of the icon (mouse or balloon code) at the cursor.
  void HandleTrayMessage(uint32_t code, int32_t cursor_x = 0, int32_t cursor_y = 0);
  // The 100 ms timer: restores the normal picture once the cursor left.
  void HandleTimer(int32_t cursor_x, int32_t cursor_y);

  // State, for the owner and tests.
  bool Trayed() const { return FTrayed; }
  bool Selected() const { return FSelected; }
  bool PrevDown() const { return FPrevDown; }
  bool InMenu() const { return FInMenu; }
  // The handle the icon shows now (0: no picture).
  TIconHandle ShownHandle() const { return FShown; }
  // The tool tip as handed to the tray (cut to 127 characters).
  const std::u16string& TipText() const { return FTip; }
  // The last balloon's title and text after cutting.
  const std::u16string& BalloonTitle() const { return FBalloonTitle; }
  const std::u16string& BalloonText() const { return FBalloonText; }

 private:
  void Show(TIconHandle handle);
  void Fire(const TNotifyEvent& event);

  std::unique_ptr<TBalloonSink> FSink;
  bool FEnabled = false;
  bool FTrayed = false;
  bool FSelected = false;
  bool FPrevDown = false;
  bool FInMenu = false;
  bool FHasMenu = false;
  int32_t FPrevX = 0;
  int32_t FPrevY = 0;
  std::u16string FCaption;
  std::u16string FTip;
  std::u16string FBalloonTitle;
  std::u16string FBalloonText;
  TIconHandle FIHandle = 0;
  TIconHandle FSHandle = 0;
  TIconHandle FPHandle = 0;
  TIconHandle Sel = 0;
  TIconHandle UnSel = 0;
  TIconHandle FShown = 0;
};

}  // namespace sorvane
