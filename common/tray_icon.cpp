#include "common/tray_icon.h"

#include "common/logger.h"
#include "platform/notifier.h"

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

std::u16string Cut(std::u16string_view text, size_t limit) {
  return std::u16string(text.substr(0, limit));
}

}  // namespace

std::unique_ptr<TBalloonSink> MakeNotifierBalloonSink() {
  return std::make_unique<TNotifierBalloonSink>();
}

TTrayBtn98::TTrayBtn98(std::unique_ptr<TBalloonSink> sink) : FSink(std::move(sink)) {
  if (!FSink) FSink = MakeNotifierBalloonSink();
}

TTrayBtn98::~TTrayBtn98() {
  if (FEnabled) {
    FEnabled = false;
    PutInTray();
  }
}

void TTrayBtn98::SetIconHandle(TIconHandle handle) {
  FIHandle = handle;
  if (!FSelected) Show(FIHandle);
}

void TTrayBtn98::SetSelectedHandle(TIconHandle handle) {
  FSHandle = handle;
  if (FSelected && !FPrevDown) Show(FSHandle);
}

void TTrayBtn98::SetPressedHandle(TIconHandle handle) {
  FPHandle = handle;
  if (FSelected && FPrevDown) Show(FPHandle);
}

void TTrayBtn98::SetFallbackHandles(TIconHandle sel, TIconHandle unsel) {
  Sel = sel;
  UnSel = unsel;
}

void TTrayBtn98::SetEnabled(bool enabled) {
  FEnabled = enabled;
  PutInTray();
}

void TTrayBtn98::SetCaption(std::u16string_view caption) {
  FCaption = std::u16string(caption);
  PutInTray();
}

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
    return;
  }
  FTip = Cut(FCaption, kTrayTipMax);
  FShown = handle;
  FTrayed = true;
}

void TTrayBtn98::Show(TIconHandle handle) {
  if (!FTrayed) return;
  FShown = handle;
}

void TTrayBtn98::Fire(const TNotifyEvent& event) {
  if (event) event(*this);
}

void TTrayBtn98::ShowBalloonHint(std::u16string_view title, std::u16string_view text,
                                 TBalloonHintIcon icon_type, int32_t timeout_secs) {
  HideBalloonHint();
  FBalloonText = Cut(text, kBalloonTextMax);
  FBalloonTitle = Cut(title, kBalloonTitleMax);
  PutInTray();
  if (FSink) FSink->ShowBalloon(FBalloonTitle, FBalloonText, icon_type, timeout_secs * 1000);
}

void TTrayBtn98::HideBalloonHint() {
  FBalloonText.clear();
  if (FSink) FSink->HideBalloon();
}

void TTrayBtn98::HandleTrayMessage(uint32_t code, int32_t cursor_x, int32_t cursor_y) {
  switch (code) {
    case kTrayMouseMove:
      FSelected = true;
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
      FPrevDown = false;
      Fire(OnClick);
      break;
    case kTrayLButtonDblClk:
      Fire(OnDblClick);
      break;
    case kTrayRButtonUp:
    case kTrayKeySelect:
      if (FInMenu || (!FHasMenu && !OnRButtonUp)) break;
      FInMenu = true;
      FSelected = true;
      Fire(OnRButtonUp);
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

void TTrayBtn98::HandleTimer(int32_t cursor_x, int32_t cursor_y) {
  if (!FTrayed || !FSelected) return;
  if (cursor_x == FPrevX && cursor_y == FPrevY) return;
  Show(FIHandle);
  FPrevDown = false;
  FSelected = false;
}

}  // namespace sorvane
