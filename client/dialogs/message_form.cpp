/*
 * Builds and runs the modal message window. The TMessForm constructor measures the text, title and
 * buttons in the form's font, gives the numbers to LayoutMessForm and places its widgets at the
 * rectangles that come back, without Qt layouts. The shorter Show functions and the hooks set by
 * InstallLibraryDialogs end in ShowMessageDlg, which moves to the application's thread when
 * needed, runs the form and returns a modal result. Button widths are kept between forms in one
 * shared cache.
 */
#include "client/dialogs/message_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QThread>
#include <vector>

#include "client/core/conn.h"
#include "client/dialogs/dlg_form.h"
#include "common/interface_language.h"

namespace sorvane::client {
namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

// Confirmation and custom both reach the default, but the constructor asks for no icon with
// mtCustom, so there the question mark stands for confirmations.
QStyle::StandardPixmap KindIcon(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::mtWarning:
      return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError:
      return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtInformation:
      return QStyle::SP_MessageBoxInformation;
    default:
      return QStyle::SP_MessageBoxQuestion;
  }
}

// Made on first use and shared by the forms. It has no lock: ShowMessageDlg builds its forms on
// the application's thread, so its uses never overlap.
TButtonWidthCache& WidthCache() {
  static TButtonWidthCache cache;
  return cache;
}

}  // namespace

TMessForm::TMessForm(const TMessageText& Msg, const std::u16string& Caption, TMsgDlgType DlgType,
                     TMsgDlgButtons Buttons, bool WithCheck, const std::u16string& CheckText)
    : buttons_(Buttons) {
  setObjectName("MessForm");
  setWindowTitle(
      Q(MessageTitle(Caption, DlgType, QApplication::applicationDisplayName().toStdU16String())));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setLayoutDirection(QApplication::layoutDirection());
  const QFontMetrics metrics(font());
  const int32_t cx = metrics.horizontalAdvance(Q(kAverageCharSample)) / 52;
  const int32_t cy = metrics.height();
  const TMessMetrics m = MessMetrics(cx, cy);

  TMessMeasures in;
  std::vector<TMsgDlgBtn> requested;
  // Walks the bits from 0 up, so the buttons stand in enum order however the caller listed them: a
  // set of mbOK and mbYes shows Yes, then OK. Bits from mbCount on are ignored.
  for (int32_t b = 0; b < mbCount; ++b)
    if (HasButton(Buttons, static_cast<TMsgDlgBtn>(b)))
      requested.push_back(static_cast<TMsgDlgBtn>(b));
  in.ButtonCount = static_cast<int32_t>(requested.size());
  for (TMsgDlgBtn b : requested) {
    // All buttons get the width of the widest one. The lambda runs only when the cache has no
    // width for this button in the current language.
    in.ButtonWidth =
        std::max(in.ButtonWidth,
                 WidthCache().Width(b, InterfaceLanguageLoads(), m.ButtonWidth,
                                    [&](const std::u16string& caption) {
                                      // The '&' marks the shortcut letter and is not drawn, so it
                                      // must not count.
                                      return metrics.horizontalAdvance(Q(caption).remove('&'));
                                    }));
  }
  const QString body = Q(MessageBody(Msg));
  QScreen* screen = QApplication::primaryScreen();
  const int half_screen = screen ? screen->geometry().width() / 2 : 640;
  // Text wraps at half the screen's width. The height of 0 cuts nothing off: boundingRect returns
  // the space really needed, so a short message gives a narrow form.
  const QRect text_rect = metrics.boundingRect(QRect(0, 0, half_screen, 0),
                                               Qt::TextWordWrap | Qt::TextExpandTabs, body);
  in.TextWidth = text_rect.width();
  in.TextHeight = text_rect.height();
  in.HasIcon = DlgType != TMsgDlgType::mtCustom;
  // Only a caption given by the caller may widen the form; a title made from the kind leaves
  // CaptionWidth at 0.
  if (!Caption.empty()) in.CaptionWidth = metrics.horizontalAdvance(windowTitle());
  QString check_text;
  if (WithCheck) {
    check_text = Q(CheckText.empty() ? InterfaceString(iShowAgain) : CheckText);
    in.HasCheck = true;
    // Measured on a copy, since remove() changes the string in place and the check box below still
    // needs its '&'.
    in.CheckTextWidth = metrics.horizontalAdvance(QString(check_text).remove('&'));
    in.CheckHeight = std::max(cy, style()->pixelMetric(QStyle::PM_IndicatorHeight));
  }
  const TMessLayout layout = LayoutMessForm(m, in);

  if (in.HasIcon) {
    auto* image = new QLabel(this);
    image->setObjectName("Image");
    image->setPixmap(style()->standardIcon(KindIcon(DlgType)).pixmap(kMessIconSize, kMessIconSize));
    image->setGeometry(layout.Icon.left, layout.Icon.top, layout.Icon.width, layout.Icon.height);
  }
  auto* message = new QLabel(this);
  message->setObjectName("Message");
  // Inserted file names or page titles may contain markup characters; without this, QLabel could
  // take them for rich text and hide parts.
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  message->setText(body);
  // Two spare pixels keep the label from wrapping a line earlier than the measurement did.
  message->setGeometry(layout.Text.left, layout.Text.top, layout.Text.width + 2,
                       layout.Text.height);

  const TMsgDlgBtn default_button = DefaultButton(Buttons);
  int32_t x = layout.FirstButtonLeft;
  QWidget* last = nullptr;
  for (TMsgDlgBtn b : requested) {
    auto* button = new QPushButton(Q(MessButtonCaption(b)), this);
    button->setObjectName(MessButtonName(b));
    button->setGeometry(x, layout.ButtonTop, layout.ButtonWidth, layout.ButtonHeight);
    // In a dialog a push button is otherwise auto-default and takes over Enter when focused; off,
    // Enter stays with the default button chosen below.
    button->setAutoDefault(false);
    // For a set without OK, Yes or Retry, default_button is mbCount, which matches nothing, and
    // the form has no default.
    if (b == default_button) {
      button->setDefault(true);
      button->setFocus();
    }
    const int32_t result = MessButtonResult(b);
    // result and b are captured by value because both are gone by the time of the click.
    connect(button, &QPushButton::clicked, this, [this, result, b] {
      if (b == mbHelp) return;  // help runs without closing
      done(result);
    });
    if (last) setTabOrder(last, button);
    last = button;
    x += layout.ButtonWidth + layout.ButtonGap;
  }
  if (WithCheck) {
    check_ = new QCheckBox(check_text, this);
    check_->setObjectName("cbAsk");
    check_->setGeometry(layout.Check.left, layout.Check.top, layout.Check.width + 8,
                        layout.Check.height);
    if (last) setTabOrder(last, check_);  // last in the tab order
  }
  setFixedSize(layout.ClientWidth, layout.ClientHeight);
}

bool TMessForm::Checked() const {
  return check_ && check_->isChecked();
}

// QDialog would end with its own rejected code here; this gives callers a button's result instead,
// such as 7 (No) for Yes/No and 1 for OK alone.
void TMessForm::reject() {
  // Escape and the close box answer as the cancel button would.
  done(EscapeResult(buttons_));
}

void TMessForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A form can be shown again after being hidden. Centring only once leaves it where the user has
  // moved it.
  if (shown_) return;
  shown_ = true;
  CenterFormOnMonitor(*this);
}

int32_t ShowMessageDlg(const TMessageText& Msg, const std::u16string& Caption, TMsgDlgType DlgType,
                       TMsgDlgButtons Buttons, int32_t HelpCtx, platform::WindowHandle ParentWnd,
                       platform::WindowHandle OwnerWnd, int32_t, int32_t, const std::u16string&,
                       bool& Checked, const std::u16string& CheckText) {
  if (!qApp) return mrNone;
  // Windows live on the application's thread: a question from another
  // thread waits there for its answer.
  if (QThread::currentThread() != qApp->thread()) {
    // The lambda captures by reference, which holds because this thread sleeps until the call has
    // finished. For the same reason the application's thread must not be waiting for this one, or
    // both stop for good. The inner call finds itself on the right thread and goes straight to the
    // form.
    int32_t result = mrNone;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          result = ShowMessageDlg(Msg, Caption, DlgType, Buttons, HelpCtx, ParentWnd, OwnerWnd, -1,
                                  -1, u"", Checked, CheckText);
        },
        Qt::BlockingQueuedConnection);
    return result;
  }
  TMessForm form(Msg, Caption, DlgType, Buttons, Checked, CheckText);
  form.HelpCtx = HelpCtx;
  int32_t result = mrNone;
  // A parent window takes precedence and OwnerWnd is then ignored. Otherwise the TShowModalOn
  // object has to live until the modal loop returns.
  if (ParentWnd != 0) {
    result = ShowModalOverWindow(form, ParentWnd);
  } else {
    TShowModalOn owner(OwnerWnd);
    result = ShowModalOverWindow(form, OwnerWnd);
  }
  // The entry value decided whether there is a box, so a caller that passed false gets false back.
  if (Checked) Checked = form.Checked();
  return result;
}

int32_t ShowMessageDlgDefault(const TMessageText& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                              int32_t HelpCtx, platform::WindowHandle ParentWnd,
                              platform::WindowHandle OwnerWnd) {
  bool checked = false;
  return ShowMessageDlg(Msg, u"", DlgType, Buttons, HelpCtx, ParentWnd, OwnerWnd, -1, -1, u"",
                        checked, u"");
}

int32_t ShowMessageDlgSimple(const TMessageText& Msg, const std::u16string& Caption,
                             TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                             platform::WindowHandle ParentWnd, platform::WindowHandle OwnerWnd) {
  bool checked = false;
  return ShowMessageDlg(Msg, Caption, DlgType, Buttons, HelpCtx, ParentWnd, OwnerWnd, -1, -1, u"",
                        checked, u"");
}

int32_t ShowMessageDlgAsk(const TMessageText& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                          int32_t HelpCtx, platform::WindowHandle ParentWnd,
                          platform::WindowHandle OwnerWnd, bool& Checked,
                          const std::u16string& CheckText) {
  // Overwrites whatever the caller passed, because true is what makes ShowMessageDlg show the box.
  Checked = true;
  return ShowMessageDlg(Msg, u"", DlgType, Buttons, HelpCtx, ParentWnd, OwnerWnd, -1, -1, u"",
                        Checked, CheckText);
}

namespace {

// The core's kinds and button sets.
TMsgDlgType CoreKind(int kind) {
  // Numbers other than 2 and 3 become a warning.
  switch (kind) {
    case 2:
      return TMsgDlgType::mtInformation;
    case 3:
      return TMsgDlgType::mtError;
    default:
      return TMsgDlgType::mtWarning;
  }
}

// Numbers other than 3 and 12 give a lone OK, so an unknown set still has a button to close it.
TMsgDlgButtons CoreButtons(int buttons) {
  switch (buttons) {
    case 3:
      return MsgButtons({mbYes, mbNo});
    case 12:
      return MsgButtons({mbOK, mbCancel});
    default:
      return MsgButtons({mbOK});
  }
}

}  // namespace

void InstallLibraryDialogs() {
  TConnDialogs& dialogs = ConnDialogs();
  // Without an application, a Yes/No question returns 7 (No), OK/Cancel returns 2 and a plain
  // message returns 1.
  dialogs.MessageDlg = [](platform::WindowHandle owner, std::u16string_view text,
                          const std::vector<std::u16string>& inserted, int kind, int buttons) {
    // A process without windows answers as if no one were asked.
    if (!qApp) return EscapeResult(CoreButtons(buttons));
    return ShowMessageDlgDefault(TMessageText(std::u16string(text), inserted), CoreKind(kind),
                                 CoreButtons(buttons), 0, 0, owner);
  };
  dialogs.AskDlg = [](platform::WindowHandle owner, std::u16string_view text, bool& ticked) {
    // Here ticked keeps the caller's value, while a shown dialog overwrites it with the box's
    // state.
    if (!qApp) return mrCancel;
    return ShowMessageDlgAsk(TMessageText(std::u16string(text)), TMsgDlgType::mtInformation,
                             MsgButtons({mbOK, mbCancel}), 0, 0, owner, ticked, u"");
  };
}

}  // namespace sorvane::client
