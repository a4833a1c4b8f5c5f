// The "Select Folder" dialog offscreen against the real zqserv in a
// temporary HOME, opened through its launcher and driven as a user would:
// a folder five levels deep is preselected with its ancestors open, a new
// folder is made below the chosen one through the one-line input, and OK
// answers the folder chosen.
// Pictures of the dialog are kept in the test's output folder.
#include "client/dialogs/browse_cat_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "client/core/client_model.h"
#include "client/dialogs/dialog_launchers.h"
#include "common/string_functions.h"
#include "support/connected_base.h"

namespace sorvane::client {
namespace {

void Shot(QWidget* widget, const std::string& name) {
  QDir().mkpath(QString::fromStdString(TEST_OUTPUT_DIR));
  EXPECT_TRUE(widget->grab().save(
      QString::fromStdString(std::string(TEST_OUTPUT_DIR) + "/" + name + ".png")));
}

// The tree's visible rows: depth, title, "*" when selected.
std::string Rows(QTreeView& tree) {
  std::string text;
  for (QModelIndex at = tree.model()->index(0, 0); at.isValid(); at = tree.indexBelow(at)) {
    int depth = 0;
    for (QModelIndex p = at.parent(); p.isValid(); p = p.parent()) ++depth;
    text += std::to_string(depth) + " " + at.data().toString().toStdString();
    if (tree.selectionModel()->isSelected(at)) text += " *";
    text += "\n";
  }
  return text;
}

// Runs act on the first visible top-level window of that name once it
// shows (within 10 s).
void WhenShown(const QString& name, std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  auto left = std::make_shared<int>(500);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [=] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w->objectName() != name) continue;
      timer->stop();
      timer->deleteLater();
      act(w);
      return;
    }
    if (--*left == 0) {
      ADD_FAILURE() << "no window " << name.toStdString();
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

TEST(BrowseCatDlgWindow, PreselectsADeepFolderAndMakesANewOneBelowTheChosen) {
  testing::TConnectedBase base;
  ASSERT_NO_FATAL_FAILURE(base.Start(u"L1", u"http://example.com/"));
  TSrvConn other(0, u"");
  int32_t parent = base.cat;
  std::vector<int32_t> deep{parent};
  for (int level = 2; level <= 5; ++level) {
    int32_t id = 0;
    ASSERT_TRUE(other.AddCat(parent, Utf8ToWide("L" + std::to_string(level)), id));
    deep.push_back(id);
    parent = id;
  }
  int32_t made = 0;
  WhenShown("BrowseCatDlg", [&](QWidget* dialog) {
    auto* tree = dialog->findChild<QTreeView*>("tvCats");
    ASSERT_TRUE(tree);
    EXPECT_EQ(Rows(*tree), "0 Auto Saved\n0 Saved Items\n1 L1\n2 L2\n3 L3\n4 L4\n5 L5 *\n");
    Shot(dialog, "preselected");
    // A new folder below the chosen one, named in the one-line input.
    WhenShown("EditStringDlg", [&](QWidget* input) {
      input->findChild<QLineEdit*>("editData")->setText("Made");
      Shot(input, "new_folder_name");
      input->findChild<QPushButton*>("btnOK")->click();
    });
    QTimer::singleShot(0, [dialog] { dialog->findChild<QPushButton*>("btnNewCat")->click(); });
    // Then the new folder is the chosen one, and OK answers it.
    auto* check = new QTimer;
    check->setInterval(50);
    QObject::connect(check, &QTimer::timeout, [=, &made] {
      if (Rows(*tree).find("6 Made *") == std::string::npos) return;
      check->stop();
      check->deleteLater();
      Shot(dialog, "made");
      dialog->findChild<QPushButton*>("btnOK")->click();
    });
    check->start();
    (void)made;
  });
  TCatList* list = nullptr;
  ASSERT_TRUE(base.conn->BaseKeeper->GetBase(list));
  int32_t chosen = 0;
  EXPECT_EQ(ExecBrowseCatDlg(base.conn, deep.back(), false, &chosen), 1);
  ASSERT_GT(chosen, 0);
  std::unique_ptr<TJSONData> json = other.GetCat(chosen);
  ASSERT_TRUE(json);
  EXPECT_EQ(WideToUtf8(json->GetWideStr(u"title")), "Made");
  EXPECT_EQ(json->GetInteger(u"parentId"), deep.back());
  // The launcher by name runs the same dialog; Cancel answers 2.
  WhenShown("BrowseCatDlg", [](QWidget* dialog) {
    QTimer::singleShot(0, [dialog] { dialog->findChild<QPushButton*>("btnCancel")->click(); });
  });
  EXPECT_EQ(LaunchDialog("BrowseCatDlg", base.conn, {std::to_string(deep[1]), "1"}), 2);
  base.Stop();
}

}  // namespace
}  // namespace sorvane::client

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
