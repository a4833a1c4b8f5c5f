// The connection's menus on screen (offscreen): an entry's argument rides
// in its action's data and comes back from there, the greyed look is a
// property of its own, "&" in a text from the base shows as written, and
// the chosen entry is handed back only once its menu has closed.
#include "client/dialogs/menu_popup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QVariantMap>
#include <optional>

#include "client/core/conn_menu.h"
#include "client/dialogs/menu_look.h"
#include "client/dialogs/menu_painting.h"

namespace sorvane::client {
namespace {

QAction* ActionOf(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == text) return action;
  return nullptr;
}

TEST(MenuPopup, TheArgumentTravelsInTheDataAndTheCommandRunsAfterTheMenuClosed) {
  RegisterMenuWindows();
  ASSERT_TRUE(HasMenuPresenter());
  TMenu menu;
  TMenuEntry folder;
  folder.caption = MenuLiteral(u"R&D");
  folder.action = TActionKind::JumpToCat;
  folder.arg.tag = kMenuAlternativeTag;  // the number the greyed look once hid in
  TMenuEntry greyed;
  greyed.caption = u"Send &To";
  greyed.enabled = false;
  greyed.greyed = true;
  TMenuEntry collection;
  collection.caption = u"&1 /home/u/A&&B";
  collection.action = TActionKind::ReOpenCollection;
  collection.arg.text = u"/home/u/A&B/";
  menu.entries = {folder, greyed, collection};

  std::optional<TMenuEntry> chosen;
  bool open_when_chosen = true;
  QPointer<QMenu> shown;
  const std::function<void()> closer = MenuPresenter()(menu, 20, 20, [&](const TMenuEntry& entry) {
    chosen = entry;
    open_when_chosen = shown && shown->isVisible();
  });
  QApplication::processEvents();
  shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(shown);
  QAction* first = ActionOf(*shown, QStringLiteral("R&&D"));
  QAction* second = ActionOf(*shown, QStringLiteral("Send &To"));
  QAction* third = ActionOf(*shown, QStringLiteral("&1 /home/u/A&&B"));
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->data().toMap().value("tag").toLongLong(), kMenuAlternativeTag);
  EXPECT_FALSE(first->property(kMenuGreyedProperty).toBool()) << "a folder id is no look";
  EXPECT_TRUE(second->property(kMenuGreyedProperty).toBool());
  EXPECT_FALSE(second->isEnabled());
  EXPECT_EQ(third->data().toMap().value("text").toString(), QStringLiteral("/home/u/A&B/"));
  QTest::qWait(50);
  const QString file = QString::fromUtf8(TEST_OUTPUT_DIR) + "/menu_popup.png";
  QDir().mkpath(QString::fromUtf8(TEST_OUTPUT_DIR));
  shown->grab().save(file);

  // A click: the menu hides, then the entry triggers; the command comes on
  // a later turn, with the menu gone.
  shown->hide();
  third->trigger();
  EXPECT_FALSE(chosen.has_value()) << "never inside the menu";
  for (int i = 0; i < 20 && !chosen; ++i) QTest::qWait(10);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_FALSE(open_when_chosen);
  EXPECT_EQ(chosen->action, TActionKind::ReOpenCollection);
  EXPECT_EQ(chosen->arg.text, u"/home/u/A&B/");
  QTest::qWait(10);
  EXPECT_TRUE(shown.isNull()) << "the menu is freed";
  if (closer) closer();
}

}  // namespace
}  // namespace sorvane::client

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
