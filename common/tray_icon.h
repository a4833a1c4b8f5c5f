// The tray icon component: one icon of the desktop's notification area with
// its pictures, tool tip, popup menu and click events, shown through a
// TTrayArea (the StatusNotifierItem protocol on the session bus); without
// an area, or on a desktop without one, the icon is kept as state only.
// Balloon messages go to the desktop notifier (notify-send, else the log).
// Mouse and balloon callbacks reach the component through
// HandleTrayMessage, as the shell's callback message would deliver them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A picture of the icon: width x height pixels of ARGB32, each pixel's
// bytes A, R, G, B, rows from the top.
struct TTrayPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> argb;
};

// Keeps a picture for the life of the process under a new handle (never 0).
TIconHandle AddTrayPicture(TTrayPicture picture);
// The picture of a handle; nullptr for 0 and unknown handles.
const TTrayPicture* TrayPicture(TIconHandle handle);
// The program's icon "MAINICON" (made once, then the same handle).
TIconHandle MainIconHandle();

// One entry of the icon's popup menu; "&" marks its access key.
struct TTrayMenuItem {
  std::u16string caption;
  bool enabled = true;
  std::function<void()> OnClick;
};

// The desktop's notification area; the tray component's seam to it. Its
// events come out of Process, which the owner's loop calls when fd() is
// ready or timeout_ms() has passed.
class TTrayArea {
 public:
  virtual ~TTrayArea() = default;
  // Adds the icon or changes its picture (nullptr: none) and tool tip.
  // False, with the reason in problem, when there is no area to show it.
  virtual bool Show(const TTrayPicture* picture, std::u16string_view tip, std::string& problem) = 0;
  virtual void Remove() = 0;
  virtual void SetMenu(const std::vector<TTrayMenuItem>& items) = 0;
  virtual int fd() const = 0;
  virtual short events() const = 0;
  virtual int timeout_ms() const = 0;
  virtual void Process() = 0;

  // A mouse code with the cursor, as HandleTrayMessage takes them.
  std::function<void(uint32_t code, int32_t x, int32_t y)> OnMessage;
  // The index of the menu item chosen.
  std::function<void(size_t item)> OnMenuItem;
  // The area turned the icon down later (no watcher on the bus, the bus
  // gone); the reason.
  std::function<void(const std::string& problem)> OnUnavailable;
};

// The area over the StatusNotifierItem protocol on the session bus; id is
// the program's name for its item.
std::unique_ptr<TTrayArea> MakeStatusNotifierArea(std::string_view id);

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

  // Without a sink, balloons go to the platform notifier; without an area
  // the icon is state only.
  explicit TTrayBtn98(std::unique_ptr<TBalloonSink> sink = nullptr,
                      std::unique_ptr<TTrayArea> area = nullptr);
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
  // True when a popup menu is attached.
  bool HasPopupMenu() const { return FHasMenu; }
  void SetHasPopupMenu(bool has_menu) { FHasMenu = has_menu; }
  // The popup menu the area shows; an item's OnClick runs when it is chosen.
  void SetPopupMenu(std::vector<TTrayMenuItem> items);
  const std::vector<TTrayMenuItem>& PopupMenu() const { return FMenu; }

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

  // For the owner's loop: where the area's events arrive (fd -1: nowhere),
  // and the handling of what arrived.
  int AreaFd() const;
  short AreaEvents() const;
  int AreaTimeout() const;
  void ProcessArea();
  // Whether the icon is offered to the area now.
  bool InArea() const { return FInArea; }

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

  void ShowInArea();
  void AreaProblem(const std::string& problem);

  std::unique_ptr<TBalloonSink> FSink;
  std::unique_ptr<TTrayArea> FArea;
  std::vector<TTrayMenuItem> FMenu;
  bool FInArea = false;
  bool FAreaProblemTold = false;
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
