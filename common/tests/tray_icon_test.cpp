#include "common/tray_icon.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorvane {
namespace {

// Holds its own strings because the sink is given views, which need not outlive the call.
struct Balloon {
  std::u16string title, text;
  TBalloonHintIcon icon;
  int32_t timeout_ms;
};

// A null list is fine as long as the test shows no balloon, because only ShowBalloon uses the
// pointer.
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

// The title is cut from 70 to 63 characters and the text from 300 to 255, and the timeout goes
// from 5 seconds to 5000 ms.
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
  // A picture alone does not put the icon in the tray; only enabling does.
  EXPECT_FALSE(tray.Trayed());
  tray.SetCaption(std::u16string(200, u'c'));
  tray.SetEnabled(true);
  EXPECT_TRUE(tray.Trayed());
  EXPECT_EQ(tray.ShownHandle(), 11u);
  // The tip is the caption cut from 200 to 127 characters.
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
  // The timer reports the same point as the last mouse message, so the cursor counts as still on
  // the icon. A different point, such as 50,5 below, ends the hover.
  tray.HandleTimer(5, 5);
  EXPECT_EQ(tray.ShownHandle(), 0u) << "cursor still there";
  tray.HandleTimer(50, 5);
  EXPECT_EQ(tray.ShownHandle(), 11u);
  EXPECT_FALSE(tray.Selected());

  // The icon is not hovered now, so these two calls only store the pictures for the messages that
  // follow.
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
  // The handler runs while the menu counts as open. The nested click must be dropped, or this
  // handler would call itself without end.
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
  // The message is left before it marks the icon as selected, which is what the check below relies
  // on.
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
  // The last code, 999, is unknown and must add no event.
  for (uint32_t code :
       {kTrayBalloonShow, kTrayBalloonHide, kTrayBalloonTimeout, kTrayBalloonUserClick, 999u}) {
    tray.HandleTrayMessage(code);
  }
  EXPECT_EQ(events, (std::vector<int>{1, 2, 3, 4}));
}

// What the component hands to the notification area.
struct AreaLog {
  // Kept as pointers, so a test can check that the very picture registered under a handle was
  // passed on.
  std::vector<const TTrayPicture*> pictures;
  std::u16string tip;
  std::vector<std::u16string> menu;
  int removed = 0;
  bool refuse = false;
};

// Has no descriptor and no timeout, since the test itself plays the desktop by calling OnMessage
// and OnMenuItem. Setting refuse in the log makes Show fail like a desktop without a tray.
class RecordingArea : public TTrayArea {
 public:
  explicit RecordingArea(AreaLog* log) : log_(log) {}
  bool Show(const TTrayPicture* picture, std::u16string_view tip, std::string& problem) override {
    if (log_->refuse) {
      problem = "no session bus";
      return false;
    }
    log_->pictures.push_back(picture);
    log_->tip = std::u16string(tip);
    return true;
  }
  void Remove() override { ++log_->removed; }
  void SetMenu(const std::vector<TTrayMenuItem>& items) override {
    log_->menu.clear();
    for (const TTrayMenuItem& item : items) log_->menu.push_back(item.caption);
  }
  int fd() const override { return -1; }
  short events() const override { return 0; }
  int timeout_ms() const override { return -1; }
  void Process() override {}

 private:
  AreaLog* log_;
};

TEST(TrayIconTest, TheAreaShowsTheIconAndBringsBackTheUsersClicks) {
  AreaLog log;
  auto owned = std::make_unique<RecordingArea>(&log);
  // The tray takes over the area below; this pointer stays usable only as long as the tray lives.
  RecordingArea* area = owned.get();
  TTrayBtn98 tray(std::make_unique<RecordingSink>(nullptr), std::move(owned));
  TTrayPicture picture;
  picture.width = picture.height = 1;
  // One pixel of four bytes: alpha, red, green, blue.
  picture.argb = {255, 1, 2, 3};
  const TIconHandle icon = AddTrayPicture(picture);
  ASSERT_NE(TrayPicture(icon), nullptr);
  EXPECT_EQ(TrayPicture(icon)->argb, picture.argb);
  EXPECT_EQ(TrayPicture(0), nullptr);
  tray.SetIconHandle(icon);
  tray.SetCaption(u"Server 1.0");
  int closes = 0, clicks = 0, doubles = 0;
  // The menu reaches the area at once, even though the icon is still disabled. The second item
  // fails the test if its handler ever runs.
  tray.SetPopupMenu({{u"&Close", true, [&closes] { ++closes; }}, {u"Off", false, [] { FAIL(); }}});
  EXPECT_EQ(log.menu, (std::vector<std::u16string>{u"&Close", u"Off"}));
  EXPECT_TRUE(log.pictures.empty()) << "nothing shown while disabled";

  tray.SetEnabled(true);
  EXPECT_TRUE(tray.InArea());
  ASSERT_FALSE(log.pictures.empty());
  EXPECT_EQ(log.pictures.back(), TrayPicture(icon));
  EXPECT_EQ(log.tip, u"Server 1.0");

  tray.OnClick = [&clicks](TTrayBtn98&) { ++clicks; };
  tray.OnDblClick = [&doubles](TTrayBtn98&) { ++doubles; };
  // Down and up together make one click. The double click message fires its own handler and leaves
  // the click count at 1.
  area->OnMessage(kTrayLButtonDown, 3, 4);
  area->OnMessage(kTrayLButtonUp, 3, 4);
  area->OnMessage(kTrayLButtonDblClk, 3, 4);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(doubles, 1);
  // The area tells no cursor moves: after the click the normal picture.
  EXPECT_FALSE(tray.Selected());
  EXPECT_EQ(tray.ShownHandle(), icon);

  // Items are counted from 0 here. Only the first one is enabled and in range, so closes ends at
  // 1.
  area->OnMenuItem(0);
  area->OnMenuItem(1);  // disabled
  area->OnMenuItem(7);  // no such item
  EXPECT_EQ(closes, 1);

  tray.SetEnabled(false);
  EXPECT_EQ(log.removed, 1);
  EXPECT_FALSE(tray.InArea());

  // A desktop without an area: the icon stays state only.
  log.refuse = true;
  // Trayed tells that the icon is enabled, InArea that the area accepted it, so the two differ
  // here.
  tray.SetEnabled(true);
  EXPECT_TRUE(tray.Trayed());
  EXPECT_FALSE(tray.InArea());
}

}  // namespace
}  // namespace sorvane
