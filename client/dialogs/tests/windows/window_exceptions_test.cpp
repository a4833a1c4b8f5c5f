// An exception thrown in a slot of a library window stops at the event
// loop's boundary and reaches the library's crash report question, at the
// default crash level; the window's loop goes on. The application object is
// the one the library's entry points make.
#include "client/dialogs/window_exceptions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/core/conn.h"
#include "client/core/crash_reports.h"
#include "client/dialogs/message_form.h"
#include "client/dialogs/message_text.h"
#include "client/dialogs/window_application.h"
#include "common/interface_language.h"

namespace sorvane::client {
namespace {

QPushButton* Button(QWidget& box, TMsgDlgBtn which) {
  return box.findChild<QPushButton*>(QString::fromLatin1(MessButtonName(which)));
}

TEST(WindowExceptions, AnExceptionInAWindowsSlotReachesTheReportQuestion) {
  SetupCrashHandling(0, false, u"");
  ASSERT_EQ(CrashLevel(), 0);
  struct TAsked {
    std::u16string text;
    std::vector<std::u16string> inserted;
    int kind, buttons;
  };
  std::vector<TAsked> asked;
  ConnDialogs().MessageDlg = [&](platform::WindowHandle, std::u16string_view text,
                                 const std::vector<std::u16string>& inserted, int kind,
                                 int buttons) {
    asked.push_back({std::u16string(text), inserted, kind, buttons});
    return 7;  // No: nothing is sent
  };
  bool driven = false;
  QTimer::singleShot(0, [&] {
    QPointer<QWidget> box = QApplication::activeModalWidget();
    ASSERT_TRUE(box);
    QPushButton* help = Button(*box, mbHelp);
    QPushButton* no = Button(*box, mbNo);
    ASSERT_TRUE(help && no);
    QObject::connect(help, &QPushButton::clicked, box,
                     [] { throw std::runtime_error("the slot failed"); });
    QTest::mouseClick(help, Qt::LeftButton);
    // The box still answers.
    ASSERT_TRUE(box);
    driven = true;
    QTest::mouseClick(no, Qt::LeftButton);
  });
  const int32_t answer =
      ShowMessageDlgSimple(TMessageText(u"Go on?"), u"Window", TMsgDlgType::mtConfirmation,
                           MsgButtons({mbYes, mbNo, mbHelp}), 0, 0, 0);
  ConnDialogs().MessageDlg = nullptr;
  EXPECT_TRUE(driven);
  EXPECT_EQ(answer, mrNo);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].inserted, std::vector<std::u16string>{u"the slot failed"});
  EXPECT_NE(asked[0].text.find(InterfaceString(iExceptMail)), std::u16string::npos);
  EXPECT_EQ(asked[0].buttons, 3);  // Yes and No
}

}  // namespace
}  // namespace sorvane::client

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // As zqls and zqed have it: the entry point's application object.
  const sorvane::client::TWindowApplication windows;
  if (!windows.available()) return 1;
  return RUN_ALL_TESTS();
}
