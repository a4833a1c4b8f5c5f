/*
 * Keeps the state of a tray icon and passes it to two replaceable outlets, a balloon sink and a
 * notification area. Property changes go through PutInTray or Show, which pick the picture and
 * hand it to the area; clicks come back through the area's callbacks into HandleTrayMessage, which
 * updates the hover and press state and fires the handlers. Pictures live in a process-wide list
 * under a lock and are named by handles. Without an area, or with one that refuses, the icon still
 * works as plain state. The owner has to call ProcessArea for desktop events and HandleTimer to
 * end a hover.
 */
#include "common/tray_icon.h"

#include <climits>
#include <deque>
#include <mutex>

#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/notifier.h"
#include "platform/status_notifier.h"

namespace sorvane {

namespace {

// Balloons through the desktop notifier; without a desktop, to the log.
class TNotifierBalloonSink : public TBalloonSink {
 public:
  TNotifierBalloonSink() {
    notifier_.SetLogCallback([](const std::u16string& line) { LogText(u"Balloon: " + line); });
  }

  bool ShowBalloon(std::u16string_view title, std::u16string_view text, TBalloonHintIcon icon,
                   int32_t timeout_ms) override {
    return notifier_.ShowBalloon(title, text, ToPlatformIcon(icon), timeout_ms);
  }

  // A desktop notification cannot be taken back; it closes by itself.
  void HideBalloon() override {}

 private:
  // Any value without a counterpart is shown without an icon.
  static platform::BalloonIcon ToPlatformIcon(TBalloonHintIcon icon) {
    switch (icon) {
      case bitInfo:
        return platform::BalloonIcon::kInfo;
      case bitWarning:
        return platform::BalloonIcon::kWarning;
      case bitError:
        return platform::BalloonIcon::kError;
      case bitCustom:
        return platform::BalloonIcon::kCustom;
      default:
        return platform::BalloonIcon::kNone;
    }
  }

  platform::Notifier notifier_;
};

// The limit counts UTF-16 units; a shorter text comes back whole.
std::u16string Cut(std::u16string_view text, size_t limit) {
  return std::u16string(text.substr(0, limit));
}

// The pictures by handle: handle n is the n-th picture. A deque keeps the
// pictures in place while more are added.
std::mutex pictures_lock;
// Created on first use. Callers must hold pictures_lock while they touch the list.
std::deque<TTrayPicture>& Pictures() {
  static std::deque<TTrayPicture> pictures;
  return pictures;
}

// The program's icon, drawn: a blue disc with a white page of three lines.
TTrayPicture DrawMainIcon() {
  constexpr int kSize = 32;
  TTrayPicture picture;
  picture.width = picture.height = kSize;
  // All bytes zero means fully transparent, which is how the corners outside the disc stay.
  picture.argb.assign(kSize * kSize * 4, 0);
  auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    // Rows follow each other with four bytes per pixel, so x=1, y=2 starts at byte (2*32+1)*4 =
    // 260.
    uint8_t* pixel = &picture.argb[(y * kSize + x) * 4];
    pixel[0] = 255;
    pixel[1] = r;
    pixel[2] = g;
    pixel[3] = b;
  };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // The centre lies between pixels 15 and 16, so distances are doubled to stay whole numbers:
      // x from 0 to 31 gives dx from -31 to 31. The radius on the same scale is 31.
      const int dx = 2 * x + 1 - kSize, dy = 2 * y + 1 - kSize;
      if (dx * dx + dy * dy <= (kSize - 1) * (kSize - 1)) put(x, y, 0x00, 0x80, 0xC0);
      // The last condition slants off the upper right corner: row 6 ends at x=17, row 11 at the
      // full x=22.
      const bool page = x >= 9 && x <= 22 && y >= 6 && y <= 25 && x - 17 <= y - 6;
      if (page) put(x, y, 0xFF, 0xFF, 0xFF);
      // Drawn after the page, since later pixels replace earlier ones.
      const bool line = x >= 11 && x <= 20 && (y == 12 || y == 16 || y == 20);
      if (line) put(x, y, 0x00, 0x80, 0xC0);
    }
  }
  return picture;
}

// "&" access keys become the menu protocol's "_"; a plain "_" is doubled.
std::string MenuLabel(std::u16string_view caption) {
  // "&Close" becomes "_Close", "a_b" becomes "a__b" and "R&&D" becomes "R&D". Working on single
  // bytes is fine, because in UTF-8 no part of a longer character equals "&" or "_".
  std::string label;
  const std::string text = WideToUtf8(caption);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      label += "__";
    } else if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      label += '&';
      ++i;
    } else if (text[i] == '&') {
      label += '_';
    } else {
      label += text[i];
    }
  }
  return label;
}

// The notification area over the StatusNotifierItem protocol.
class TStatusNotifierArea : public TTrayArea {
 public:
  // The callbacks capture this object, so it must stay at its address for as long as the item can
  // raise events. They look up OnMessage and the other handlers when an event arrives, so the
  // owner can set those after construction.
  explicit TStatusNotifierArea(std::string_view id) : item_(std::string(id)) {
    platform::TrayEvents events;
    // The desktop reports a finished click as one event, but the component expects a press and a
    // release and fires OnClick on the release.
    events.activate = [this](int32_t x, int32_t y) {
      Message(kTrayLButtonDown, x, y);
      Message(kTrayLButtonUp, x, y);
    };
    events.secondary_activate = [this](int32_t x, int32_t y) { Message(kTrayLButtonDblClk, x, y); };
    events.context_menu = [this](int32_t x, int32_t y) { Message(kTrayRButtonUp, x, y); };
    // Menu ids are the item index plus one, as SetMenu assigns them, because the menu protocol
    // keeps 0 for the root. Id 3 is therefore item 2.
    events.menu_clicked = [this](int32_t id) {
      if (OnMenuItem && id > 0) OnMenuItem(static_cast<size_t>(id - 1));
    };
    events.unavailable = [this](const std::string& problem) {
      if (OnUnavailable) OnUnavailable(problem);
    };
    item_.SetEvents(std::move(events));
  }

  bool Show(const TTrayPicture* picture, std::u16string_view tip, std::string& problem) override {
    // Comparing addresses is enough, as a registered picture keeps its place. The first_ flag is
    // needed because shown_ starts as null: a first call without a picture would otherwise look
    // like no change and send nothing.
    if (picture != shown_ || first_) {
      first_ = false;
      shown_ = picture;
      std::vector<platform::TrayPixmap> pixmaps;
      if (picture) pixmaps.push_back({picture->width, picture->height, picture->argb});
      item_.SetPixmaps(std::move(pixmaps));
    }
    item_.SetToolTip(WideToUtf8(tip));
    if (item_.Show()) return true;
    problem = item_.problem();
    return false;
  }

  void Remove() override { item_.Hide(); }

  void SetMenu(const std::vector<TTrayMenuItem>& items) override {
    std::vector<platform::TrayMenuEntry> entries;
    // Disabled items are sent too, so ids and indexes stay in step.
    for (size_t i = 0; i < items.size(); ++i)
      entries.push_back(
          {static_cast<int32_t>(i + 1), MenuLabel(items[i].caption), items[i].enabled});
    item_.SetMenu(std::move(entries));
  }

  int fd() const override { return item_.fd(); }
  short events() const override { return item_.events(); }
  int timeout_ms() const override { return item_.timeout_ms(); }
  void Process() override { item_.Process(); }

 private:
  // Does nothing until an owner has installed its handler.
  void Message(uint32_t code, int32_t x, int32_t y) {
    if (OnMessage) OnMessage(code, x, y);
  }

  platform::StatusNotifierItem item_;
  const TTrayPicture* shown_ = nullptr;
  bool first_ = true;
};

}  // namespace

// The handle is the list size after adding, so the first one is 1 and 0 remains free for "no
// picture".
TIconHandle AddTrayPicture(TTrayPicture picture) {
  std::lock_guard<std::mutex> guard(pictures_lock);
  Pictures().push_back(std::move(picture));
  return Pictures().size();
}

// Gives null for 0 and for a handle not yet given out. The pointer stays valid after the lock is
// released, because a deque does not move its elements when more are added at the end and none are
// removed here.
const TTrayPicture* TrayPicture(TIconHandle handle) {
  std::lock_guard<std::mutex> guard(pictures_lock);
  if (handle == 0 || handle > Pictures().size()) return nullptr;
  return &Pictures()[handle - 1];
}

// Drawn and registered once, on the first call; later calls return the same handle.
TIconHandle MainIconHandle() {
  static const TIconHandle handle = AddTrayPicture(DrawMainIcon());
  return handle;
}

std::unique_ptr<TTrayArea> MakeStatusNotifierArea(std::string_view id) {
  return std::make_unique<TStatusNotifierArea>(id);
}

std::unique_ptr<TBalloonSink> MakeNotifierBalloonSink() {
  return std::make_unique<TNotifierBalloonSink>();
}

// A missing sink is replaced by the desktop notifier, while a missing area is allowed and leaves
// only the state. The callbacks capture this object, so it must not change its address.
TTrayBtn98::TTrayBtn98(std::unique_ptr<TBalloonSink> sink, std::unique_ptr<TTrayArea> area)
    : FSink(std::move(sink)), FArea(std::move(area)) {
  if (!FSink) FSink = MakeNotifierBalloonSink();
  if (!FArea) return;
  FArea->OnMessage = [this](uint32_t code, int32_t x, int32_t y) {
    HandleTrayMessage(code, x, y);
    // The area draws the hover itself and says nothing of the cursor:
    // once a click is handled, it counts as gone.
    if (code == kTrayLButtonUp) HandleTimer(INT32_MIN, INT32_MIN);
  };
  FArea->OnMenuItem = [this](size_t item) {
    // The index comes from the desktop, so one past the end is dropped, as is a disabled item.
    if (item >= FMenu.size() || !FMenu[item].enabled) return;
    // A copy: the handler may change the menu.
    const std::function<void()> click = FMenu[item].OnClick;
    if (click) click();
  };
  // The item stays offered: an area that starts later shows it.
  FArea->OnUnavailable = [this](const std::string& problem) { AreaProblem(problem); };
}

// Switching off through PutInTray takes a shown icon out of the area while the area still exists.
TTrayBtn98::~TTrayBtn98() {
  if (FEnabled) {
    FEnabled = false;
    PutInTray();
  }
}

// During a hover the handle is only stored; HandleTimer shows it once the cursor has left.
void TTrayBtn98::SetIconHandle(TIconHandle handle) {
  FIHandle = handle;
  if (!FSelected) Show(FIHandle);
}

// A held button takes precedence, so the new hover picture then waits for the release.
void TTrayBtn98::SetSelectedHandle(TIconHandle handle) {
  FSHandle = handle;
  if (FSelected && !FPrevDown) Show(FSHandle);
}

void TTrayBtn98::SetPressedHandle(TIconHandle handle) {
  FPHandle = handle;
  if (FSelected && FPrevDown) Show(FPHandle);
}

// Only stored: the next mouse move or release uses sel, the next press unsel, where the matching
// handle is 0.
void TTrayBtn98::SetFallbackHandles(TIconHandle sel, TIconHandle unsel) {
  Sel = sel;
  UnSel = unsel;
}

void TTrayBtn98::SetEnabled(bool enabled) {
  FEnabled = enabled;
  PutInTray();
}

// Goes through PutInTray so that a visible icon gets its new tip at once. A disabled icon keeps
// the caption until it is enabled.
void TTrayBtn98::SetCaption(std::u16string_view caption) {
  FCaption = std::u16string(caption);
  PutInTray();
}

// This overwrites the flag set by SetHasPopupMenu, and an empty list switches the menu off.
void TTrayBtn98::SetPopupMenu(std::vector<TTrayMenuItem> items) {
  FMenu = std::move(items);
  FHasMenu = !FMenu.empty();
  if (FArea) FArea->SetMenu(FMenu);
}

// Without an area, this and the next two methods return what poll() reads as nothing to watch and
// no time limit.
int TTrayBtn98::AreaFd() const {
  return FArea ? FArea->fd() : -1;
}

short TTrayBtn98::AreaEvents() const {
  return FArea ? FArea->events() : 0;
}

int TTrayBtn98::AreaTimeout() const {
  return FArea ? FArea->timeout_ms() : -1;
}

void TTrayBtn98::ProcessArea() {
  if (FArea) FArea->Process();
}

void TTrayBtn98::ShowInArea() {
  if (!FArea) return;
  std::string problem;
  // A handle of 0 yields a null picture, which the area takes as an icon without an image. A
  // refusal clears only FInArea; FTrayed stays set.
  FInArea = FArea->Show(TrayPicture(FShown), FTip, problem);
  if (!FInArea) AreaProblem(problem);
}

// Said once: a desktop without an area stays without one.
void TTrayBtn98::AreaProblem(const std::string& problem) {
  if (FAreaProblemTold) return;
  FAreaProblemTold = true;
  LogTextA("Tray icon not shown: " + problem);
}

// Puts the whole state in force: caption, picture and enabled flag. It offers the icon to the area
// on each call while enabled, so an area that refused before is asked again here.
void TTrayBtn98::PutInTray() {
  TIconHandle handle = FIHandle;
  if (FSelected && FPrevDown) {
    handle = FPHandle;
  } else if (FSelected) {
    handle = FSHandle;
  }
  if (!FEnabled) {
    FTrayed = false;
    FShown = 0;
    // Remove is called only if the area accepted the icon last time, and the flag is cleared so
    // that disabling twice removes once.
    if (FArea && FInArea) FArea->Remove();
    FInArea = false;
    return;
  }
  FTip = Cut(FCaption, kTrayTipMax);
  FShown = handle;
  FTrayed = true;
  ShowInArea();
}

// Changes the picture only. Nothing happens while disabled, and an area that refused the icon is
// not asked again, unlike in PutInTray.
void TTrayBtn98::Show(TIconHandle handle) {
  if (!FTrayed) return;
  FShown = handle;
  if (FInArea) ShowInArea();
}

void TTrayBtn98::Fire(const TNotifyEvent& event) {
  if (event) event(*this);
}

void TTrayBtn98::ShowBalloonHint(std::u16string_view title, std::u16string_view text,
                                 TBalloonHintIcon icon_type, int32_t timeout_secs) {
  // The old balloon goes first, since hiding also clears the stored text that is set next.
  HideBalloonHint();
  FBalloonText = Cut(text, kBalloonTextMax);
  FBalloonTitle = Cut(title, kBalloonTitleMax);
  PutInTray();
  // Seconds come in, milliseconds go out: 5 becomes 5000.
  if (FSink) FSink->ShowBalloon(FBalloonTitle, FBalloonText, icon_type, timeout_secs * 1000);
}

void TTrayBtn98::HideBalloonHint() {
  FBalloonText.clear();
  if (FSink) FSink->HideBalloon();
}

// FSelected means hovered and FPrevDown means the left button is held; together they decide the
// picture. The stored cursor point is what HandleTimer later compares with to notice that the
// cursor has left.
void TTrayBtn98::HandleTrayMessage(uint32_t code, int32_t cursor_x, int32_t cursor_y) {
  switch (code) {
    case kTrayMouseMove:
      FSelected = true;
      // While the button is held the pressed picture stays, even if the mouse moves.
      if (!FPrevDown) Show(FSHandle ? FSHandle : Sel);
      FPrevX = cursor_x;
      FPrevY = cursor_y;
      break;
    case kTrayLButtonDown:
      FSelected = true;
      Show(FPHandle ? FPHandle : UnSel);
      FPrevDown = true;
      FPrevX = cursor_x;
      FPrevY = cursor_y;
      break;
    case kTrayLButtonUp:
      FSelected = true;
      Show(FSHandle ? FSHandle : Sel);
      FPrevX = cursor_x;
      FPrevY = cursor_y;
      // Cleared before the handler runs, so OnClick already sees the button as released.
      FPrevDown = false;
      Fire(OnClick);
      break;
    case kTrayLButtonDblClk:
      Fire(OnDblClick);
      break;
    case kTrayRButtonUp:
    case kTrayKeySelect:
      // A menu or a handler must exist, otherwise even the hover state stays untouched. FInMenu
      // drops a second click that arrives while a handler below is still running.
      if (FInMenu || (!FHasMenu && !OnRButtonUp)) break;
      FInMenu = true;
      FSelected = true;
      Fire(OnRButtonUp);
      // The flag is read after OnRButtonUp, so that handler can still set or remove the menu for
      // this very click.
      if (FHasMenu) Fire(OnPopupMenu);
      FInMenu = false;
      break;
    case kTrayBalloonShow:
      Fire(OnBalloonShow);
      break;
    case kTrayBalloonHide:
      Fire(OnBalloonHide);
      break;
    case kTrayBalloonTimeout:
      Fire(OnBalloonTimeout);
      break;
    case kTrayBalloonUserClick:
      Fire(OnBalloonUserClick);
      break;
    default:
      break;
  }
}

// Ends a hover that no message ends. If the last message came from 5,5, a call with 5,5 changes
// nothing, while 50,5 restores the normal picture.
void TTrayBtn98::HandleTimer(int32_t cursor_x, int32_t cursor_y) {
  if (!FTrayed || !FSelected) return;
  if (cursor_x == FPrevX && cursor_y == FPrevY) return;
  Show(FIHandle);
  // Also forgets a held button, so a release outside the icon does not leave it pressed.
  FPrevDown = false;
  FSelected = false;
}

}  // namespace sorvane
