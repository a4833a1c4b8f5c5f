/*
 * Runs a job on the interface thread while a modal form shows its progress, and asks the questions
 * a job may have. Run builds the form, wraps it in a TShownForm for the job to talk to, and calls
 * exec; showing the form queues Start, which runs the job to its end and then accepts, which ends
 * exec. As the job holds the thread, painting, the animation and the Cancel button work when it
 * calls ProcessEvents or opens a question. Cancel merely tells the job through its callback; the
 * form stays until the job returns.
 */
#include "client/capture/forms/progress_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "client/capture/forms/resave_quest.h"
#include "client/capture/forms/save_questions.h"

namespace sorvane::capture::forms {

namespace {

constexpr int kFormWidth = 385, kFormHeight = 132;
constexpr int kFrameMs = 80;

// "websave": a page travelling into a folder, drawn by the form itself.
class TSaveAnimation : public QWidget {
 public:
  explicit TSaveAnimation(QWidget* parent) : QWidget(parent) {
    setObjectName("Animate1");
    connect(&timer_, &QTimer::timeout, this, [this] {
      frame_ = (frame_ + 1) % kFrames;
      update();
    });
    timer_.start(kFrameMs);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(70, 90, 120);
    // The folder on the right.
    p.setPen(QPen(ink, 1.5));
    p.setBrush(QColor(240, 200, 90));
    p.drawRoundedRect(QRectF(width() - 62, 18, 52, 34), 3, 3);
    p.drawRect(QRectF(width() - 62, 12, 20, 8));
    // The page on the left.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(10, 8, 34, 44));
    for (int line = 0; line < 4; ++line)
      p.drawLine(QPointF(16, 18 + 8 * line), QPointF(38, 18 + 8 * line));
    // A small page on its way.
    const double share = static_cast<double>(frame_) / (kFrames - 1);
    // Dividing by kFrames - 1 lets the last frame reach share 1. At the width of 272 the form
    // gives it, x runs from 50 to 192, and the page, 16 wide, stops at 208, just short of the
    // folder at 210.
    const double x = 50 + share * (width() - 130);
    p.setBrush(QColor(220, 232, 250));
    p.drawRect(QRectF(x, 22 - 10 * std::sin(share * 3.14159), 16, 20));
  }

 private:
  static constexpr int kFrames = 16;
  QTimer timer_;
  int frame_ = 0;
};

// The running work's view of a shown form.
class TShownForm : public TProgressWindow {
 public:
  explicit TShownForm(TProgressForm& form) : form_(form) {}
  void SetCaption(const std::u16string& caption) override {
    form_.SetCaption(QString::fromStdU16String(caption));
  }
  void SetMaximum(int32_t maximum) override { form_.SetMaximum(maximum); }
  void SetProgress(int32_t position) override { form_.SetProgress(position); }
  // The job's way to let a click on Cancel or a repaint through while it runs.
  void ProcessEvents() override { QApplication::processEvents(); }
  void Warning(const std::u16string& text) override {
    qInfo("zqweb: progress form warning %s", QString::fromStdU16String(text).toUtf8().constData());
    QMessageBox::warning(&form_, "Sorvane", QString::fromStdU16String(text));
  }
  // Gives the position of the pressed button in buttons, so the second label returns 1; -1 when
  // the box ends without one of them. The first button is the default.
  int Question(const std::u16string& text, const std::vector<std::u16string>& buttons) override {
    QMessageBox box(QMessageBox::Question, "Sorvane", QString::fromStdU16String(text),
                    QMessageBox::NoButton, &form_);
    std::vector<QAbstractButton*> made;
    for (const std::u16string& label : buttons)
      made.push_back(box.addButton(QString::fromStdU16String(label), QMessageBox::AcceptRole));
    if (!made.empty()) box.setDefaultButton(qobject_cast<QPushButton*>(made.front()));
    box.exec();
    const auto at = std::find(made.begin(), made.end(), box.clickedButton());
    return at == made.end() ? -1 : static_cast<int>(at - made.begin());
  }
  int ReSaveQuestion(const client::TItem& item, const std::string& thumbnail, bool many_links,
                     bool from_browser) override {
    return AskReSaveQuest(&form_, item, thumbnail, many_links, from_browser);
  }

 private:
  TProgressForm& form_;
};

// The window a form covers: the active one, or the one whose menu is open
// (a command picked from a menu runs before the menu has closed).
QWidget* FormOwner() {
  QWidget* window = QApplication::activeWindow();
  // Menus can be nested, hence the loop. A popup without a parent ends it, and with no active
  // window the result is null and the form has no owner.
  while (window && window->windowType() == Qt::Popup && window->parentWidget())
    window = window->parentWidget()->window();
  return window;
}

}  // namespace

TProgressForm::TProgressForm(QWidget* owner) : QDialog(owner) {
  setObjectName("ZQSaveForm");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint);
  setFixedSize(kFormWidth, kFormHeight);
  setModal(true);
  auto* animation = new TSaveAnimation(this);
  animation->setGeometry(58, 8, 272, 60);
  pbar_ = new QProgressBar(this);
  pbar_->setObjectName("pbar");
  pbar_->setGeometry(8, 80, 371, 13);
  pbar_->setTextVisible(false);
  pbar_->setMaximum(105);
  btnCancel_ = new QPushButton(tr("Cancel"), this);
  btnCancel_->setObjectName("btnCancel");
  btnCancel_->setGeometry((kFormWidth - 75) / 2, 100, 75, 25);
  connect(btnCancel_, &QPushButton::clicked, this, &TProgressForm::CancelPressed);
}

TProgressForm::~TProgressForm() = default;

// Has to be called before the form is shown, since Start takes run_ from here. An empty run makes
// the form close at once.
void TProgressForm::SetWork(std::function<void()> run, std::function<void()> cancel,
                            std::function<bool()> may_close) {
  run_ = std::move(run);
  cancel_ = std::move(cancel);
  may_close_ = std::move(may_close);
}

void TProgressForm::SetCaption(const QString& caption) {
  setWindowTitle(caption);
}

void TProgressForm::SetMaximum(int maximum) {
  // A Qt progress bar with the range 0 to 0 shows a busy state instead of a share, so 0 becomes 1.
  pbar_->setMaximum(std::max(maximum, 1));
}

void TProgressForm::SetProgress(int position) {
  // QProgressBar ignores a value past its maximum, so it is cut to fit: 120 of 105 shows a full
  // bar. The signal carries the uncut position.
  pbar_->setValue(std::min(position, pbar_->maximum()));
  emit progressed(position);
}

void TProgressForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A form hidden and shown again must not run its work twice.
  if (started_) return;
  started_ = true;
  // The work starts once the form is on screen.
  QTimer::singleShot(0, this, &TProgressForm::Start);
}

void TProgressForm::Start() {
  running_ = true;
  // Blocks until the work is done; running_ makes Escape act as Cancel meanwhile.
  if (run_) run_();
  running_ = false;
  accept();
}

bool TProgressForm::MayClose() const {
  return may_close_ ? may_close_() : !running_;
}

void TProgressForm::closeEvent(QCloseEvent* event) {
  if (!MayClose()) {
    CancelPressed();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TProgressForm::reject() {
  // Escape and the title bar's close act as Cancel while the work runs.
  if (running_ || !started_) {
    CancelPressed();
    return;
  }
  QDialog::reject();
}

void TProgressForm::CancelPressed() {
  // Escape and the title bar still come here after the button is disabled, so cancel_ has to bear
  // repeated calls.
  if (cancel_) cancel_();
  btnCancel_->setEnabled(false);
}

void TFormProgressWindows::Run(const TProgressJob& job) {
  // The job processes events, so the window may be destroyed meanwhile; QPointer then turns null
  // and the activation at the end is skipped.
  const QPointer<QWidget> owner = FormOwner();
  auto form = std::make_unique<TProgressForm>(owner.data());
  if (!job.name.empty()) form->setObjectName(QString::fromStdString(job.name));
  TShownForm shown(*form);
  // One line when the form shows its first progress and one when it has
  // closed: what a user starting zqweb from a terminal (and the tests) see.
  const QByteArray name = form->objectName().toUtf8();
  // progressed is sent at each step; seen lives in the connected lambda and lets just the first
  // one print.
  QObject::connect(form.get(), &TProgressForm::progressed, form.get(),
                   [&form, name, seen = false]() mutable {
                     if (seen) return;
                     seen = true;
                     qInfo("zqweb: progress form %s shown \"%s\"", name.constData(),
                           form->windowTitle().toUtf8().constData());
                   });
  form->SetWork(
      [&] {
        if (job.work) job.work(shown);
      },
      job.cancel);
  form->exec();
  qInfo("zqweb: progress form %s closed", name.constData());
  // The window the form covers gets the keys back when it closes, as after
  // a save's form: without a window manager nothing else gives them back.
  if (owner) owner->activateWindow();
}

void TFormProgressWindows::Information(const std::u16string& text) {
  qInfo("zqweb: information %s", QString::fromStdU16String(text).toUtf8().constData());
  QMessageBox::information(FormOwner(), "Sorvane", QString::fromStdU16String(text));
}

void TFormProgressWindows::InformationAsk(const std::u16string& text, bool& ticked) {
  qInfo("zqweb: information %s", QString::fromStdU16String(text).toUtf8().constData());
  ShowInformationAsk(FormOwner(), QString::fromStdU16String(text), ticked);
}

bool TFormProgressWindows::SelectionQuestion(bool& whole_page, bool& stop_asking) {
  TSaveConfDlg dialog(FormOwner());
  // With whole_page false the dialog keeps its own starting choice. Both arguments are written on
  // OK alone; a Cancel leaves them as they came.
  if (whole_page) dialog.rbAll->setChecked(true);
  qInfo("zqweb: selection question shown");
  if (dialog.exec() != QDialog::Accepted) return false;
  whole_page = !dialog.rbSel->isChecked();
  stop_asking = dialog.cbShow->isChecked();
  return true;
}

bool TFormProgressWindows::ControlKeyDown() {
  // Asks for the keys held at this moment, where keyboardModifiers would tell the state at the
  // last event received.
  return QApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

TProgressWindows* FormProgressWindows() {
  static TFormProgressWindows windows;
  // Null without a QApplication, so callers have to check the result.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) ? &windows : nullptr;
}

}  // namespace sorvane::capture::forms
