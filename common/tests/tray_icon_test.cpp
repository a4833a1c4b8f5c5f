#include "common/tray_icon.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorvane {
namespace {

struct Balloon {
  std::u16string title, text;
  TBalloonHintIcon icon;
  int32_t timeout_ms;
};

class RecordingSink : public TBalloonSink {
 public:
  explicit RecordingSink(std::vector<Balloon>* shown) : shown_(shown) {}
  bool ShowBalloon(std::u16string_view title, std::u16string_view text, TBalloonHintIcon icon,
                   int32_t timeout_ms) override {
    shown_->push_back({std::u16string(title), std::u16string(text), icon, timeout_ms});
    return true;
  }
  void HideBalloon() override {}

 private:
  std::vector<Balloon>* shown_;
};

TEST(TrayIconTest, BalloonsAreCutAndHandedToTheDesktop) {
  std::vector<Balloon> shown;
  TTrayBtn98 tray(std::make_unique<RecordingSink>(&shown));
  tray.SetEnabled(true);
  tray.ShowBalloonHint(std::u16string(70, u't'), std::u16string(300, u'x'), bitWarning, 5);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, std::u16string(63, u't'));
  EXPECT_EQ(shown[0].text, std::u16string(255, u'x'));
  EXPECT_EQ(shown[0].icon, bitWarning);
  EXPECT_EQ(shown[0].timeout_ms, 5000);
  EXPECT_TRUE(tray.Trayed());
}

TEST(TrayIconTest, EnablingAddsAndDisablingRemoves) {
  TTrayBtn98 tray(std::make_unique<RecordingSink>(nullptr));
  tray.SetIconHandle(11);
  EXPECT_FALSE(tray.Trayed());
  tray.SetCaption(std::u16string(200, u'c'));
  tray.SetEnabled(true);
  EXPECT_TRUE(tray.Trayed());
  EXPECT_EQ(tray.ShownHandle(), 11u);
  EXPECT_EQ(tray.TipText().size(), 127u);
  tray.SetEnabled(false);
  EXPECT_FALSE(tray.Trayed());
}

TEST(TrayIconTest, MouseStatesAndTimer) {
  TTrayBtn98 tray(std::make_unique<RecordingSink>(nullptr));
  tray.SetIconHandle(11);
  tray.SetEnabled(true);
  int clicks = 0;
  tray.OnClick = [&clicks](TTrayBtn98&) { ++clicks; };
  // Without a selected picture and without a fallback, hovering shows none.
  tray.HandleTrayMessage(kTrayMouseMove, 5, 5);
  EXPECT_TRUE(tray.Selected());
  EXPECT_EQ(tray.ShownHandle(), 0u);
  tray.HandleTimer(5, 5);
  EXPECT_EQ(tray.ShownHandle(), 0u) << "cursor still there";
  tray.HandleTimer(50, 5);
  EXPECT_EQ(tray.ShownHandle(), 11u);
  EXPECT_FALSE(tray.Selected());

  tray.SetSelectedHandle(12);
  tray.SetPressedHandle(13);
  tray.HandleTrayMessage(kTrayLButtonDown, 1, 1);
  EXPECT_EQ(tray.ShownHandle(), 13u);
  EXPECT_TRUE(tray.PrevDown());
  tray.HandleTrayMessage(kTrayLButtonUp, 1, 1);
  EXPECT_EQ(tray.ShownHandle(), 12u);
  EXPECT_FALSE(tray.PrevDown());
  EXPECT_EQ(clicks, 1);
}

TEST(TrayIconTest, RightClickWhileAMenuIsOpenDoesNothing) {
  TTrayBtn98 tray(std::make_unique<RecordingSink>(nullptr));
  tray.SetEnabled(true);
  int menus = 0;
  tray.SetHasPopupMenu(true);
  tray.OnPopupMenu = [&menus](TTrayBtn98& sender) {
    ++menus;
    EXPECT_TRUE(sender.InMenu());
    sender.HandleTrayMessage(kTrayRButtonUp);  // a second click meanwhile
  };
  tray.HandleTrayMessage(kTrayRButtonUp);
  EXPECT_EQ(menus, 1);
  EXPECT_FALSE(tray.InMenu());

  // Without a menu and a handler a right click does nothing at all.
  TTrayBtn98 bare(std::make_unique<RecordingSink>(nullptr));
  bare.HandleTrayMessage(kTrayRButtonUp);
  EXPECT_FALSE(bare.Selected());
}

TEST(TrayIconTest, BalloonEventsReachTheirHandlers) {
  TTrayBtn98 tray(std::make_unique<RecordingSink>(nullptr));
  std::vector<int> events;
  tray.OnBalloonShow = [&events](TTrayBtn98&) { events.push_back(1); };
  tray.OnBalloonHide = [&events](TTrayBtn98&) { events.push_back(2); };
  tray.OnBalloonTimeout = [&events](TTrayBtn98&) { events.push_back(3); };
  tray.OnBalloonUserClick = [&events](TTrayBtn98&) { events.push_back(4); };
  for (uint32_t code :
       {kTrayBalloonShow, kTrayBalloonHide, kTrayBalloonTimeout, kTrayBalloonUserClick, 999u}) {
    tray.HandleTrayMessage(code);
  }
  EXPECT_EQ(events, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace sorvane
