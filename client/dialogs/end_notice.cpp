#include "client/dialogs/end_notice.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "client/dialogs/dlg_form.h"
#include "common/logger.h"

namespace sorvane::client {
namespace {

// Long enough to read a path twice.
constexpr int kShowMs = 12000;
constexpr int kMargin = 16;

QPointer<QWidget>& Shown() {
  static QPointer<QWidget> shown;
  return shown;
}

}  // namespace

void ShowEndNotice(const std::u16string& text, platform::WindowHandle over) {
  LogText(u"end notice: " + text);
  if (QWidget* old = Shown()) old->close();
  // The browser window holds the notice (a window system places a tool tip
  // by its parent); the dialog that ends, often the active window, would
  // take it along as it goes.
  QWidget* browser = over ? OwnerWidget(over) : nullptr;
  QWidget* owner = browser ? browser : QApplication::activeWindow();
  auto* notice = new QWidget(browser, Qt::ToolTip | Qt::FramelessWindowHint);
  notice->setObjectName("EndNotice");
  notice->setAttribute(Qt::WA_DeleteOnClose);
  notice->setAttribute(Qt::WA_ShowWithoutActivating);
  notice->setAttribute(Qt::WA_TransparentForMouseEvents);
  notice->setFocusPolicy(Qt::NoFocus);
  notice->setStyleSheet(QStringLiteral(
      "#EndNotice { background: #f4f8fc; border: 1px solid #7b9ebd; border-radius: 4px; }"));
  auto* layout = new QVBoxLayout(notice);
  layout->setContentsMargins(12, 8, 12, 8);
  auto* label = new QLabel(QString::fromStdU16String(text), notice);
  label->setObjectName("Message");
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  // One line while it fits; a long path wraps at the widest.
  label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(label->text()) + 4, 420));
  label->setMaximumWidth(420);
  layout->addWidget(label);
  notice->adjustSize();
  // At the foot of the owner, else of the screen, on its right.
  const QRect area = owner ? owner->frameGeometry()
                     : QApplication::primaryScreen()
                         ? QApplication::primaryScreen()->availableGeometry()
                         : QRect(0, 0, 800, 600);
  notice->move(area.right() - notice->width() - kMargin,
               area.bottom() - notice->height() - kMargin);
  notice->show();
  Shown() = notice;
  QTimer::singleShot(kShowMs, notice, [notice] { notice->close(); });
}

QWidget* ShownEndNotice() {
  QWidget* notice = Shown();
  return notice && notice->isVisible() ? notice : nullptr;
}

}  // namespace sorvane::client
