#include "client/capture/forms/save_forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "common/interface_language.h"

namespace sorvane::capture::forms {

namespace {

constexpr int kFormWidth = 385, kFormHeight = 132;
constexpr int kFrameMs = 80;

QString ToQ(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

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
    const double x = 50 + share * (width() - 130);
    p.setBrush(QColor(220, 232, 250));
    p.drawRect(QRectF(x, 22 - 10 * std::sin(share * 3.14159), 16, 20));
  }

 private:
  static constexpr int kFrames = 16;
  QTimer timer_;
  int frame_ = 0;
};

void WarningBox(QWidget* owner, const QString& text) {
  QMessageBox::warning(owner, "Sorvane", text);
}

void InformationBox(QWidget* owner, const QString& text) {
  QMessageBox::information(owner, "Sorvane", text);
}

// Until the re-save question window comes, the choice between another
// copy, replacing and skipping.
ReSaveType ReSaveBox(QWidget* owner, const client::TItem& item, bool many_links) {
  QMessageBox box(QMessageBox::Question, "Sorvane",
                  "The folder already holds \"" + ToQ(item.title) + "\" (" + ToQ(item.URL) + ").",
                  QMessageBox::NoButton, owner);
  QPushButton* save = box.addButton("Save a copy", QMessageBox::AcceptRole);
  QPushButton* replace = box.addButton("Replace", QMessageBox::AcceptRole);
  QPushButton* replace_all =
      many_links ? box.addButton("Replace all", QMessageBox::AcceptRole) : nullptr;
  QPushButton* skip = box.addButton("Skip", QMessageBox::RejectRole);
  QPushButton* locate = box.addButton("Show the stored one", QMessageBox::RejectRole);
  box.setDefaultButton(save);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (clicked == replace) return rtReplace;
  if (replace_all != nullptr && clicked == replace_all) return rtReplaceAll;
  if (clicked == skip) return rtCancel;
  if (clicked == locate) return rtLocate;
  return rtSave;
}

}  // namespace

TFormBoxes& FormBoxes() {
  static TFormBoxes boxes{WarningBox, InformationBox, ReSaveBox};
  return boxes;
}

TZQSaveForm::TZQSaveForm(QWidget* owner) : QDialog(owner) {
  setObjectName("ZQSaveForm");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint);
  setFixedSize(kFormWidth, kFormHeight);
  setModal(true);
  animation_ = new TSaveAnimation(this);
  animation_->setGeometry(58, 8, 272, 60);
  pbar_ = new QProgressBar(this);
  pbar_->setObjectName("pbar");
  pbar_->setGeometry(8, 80, 371, 13);
  pbar_->setTextVisible(false);
  pbar_->setMaximum(105);
  btnCancel_ = new QPushButton(ToQ(u"Cancel"), this);
  btnCancel_->setObjectName("btnCancel");
  btnCancel_->setGeometry((kFormWidth - 75) / 2, 100, 75, 25);
  connect(btnCancel_, &QPushButton::clicked, this, &TZQSaveForm::CancelPressed);
}

TZQSaveForm::~TZQSaveForm() = default;

void TZQSaveForm::SetWork(std::unique_ptr<TZQSaveWork> work) {
  work_ = std::move(work);
}

void TZQSaveForm::SetCaption(const std::u16string& caption) {
  setWindowTitle(ToQ(caption));
}

void TZQSaveForm::SetMaximum(int32_t maximum) {
  pbar_->setMaximum(std::max(maximum, 1));
}

void TZQSaveForm::SetProgress(int32_t position) {
  pbar_->setValue(std::min(position, pbar_->maximum()));
  emit progressed(position);
}

void TZQSaveForm::ProcessMessages() {
  QApplication::processEvents();
}

void TZQSaveForm::Warning(const std::u16string& text) {
  FormBoxes().warning(this, ToQ(text));
}

ReSaveType TZQSaveForm::AskReSave(const client::TItem& item, bool many_links) {
  return FormBoxes().resave(this, item, many_links);
}

void TZQSaveForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (started_) return;
  started_ = true;
  // The work starts once the form is on screen.
  QTimer::singleShot(0, this, &TZQSaveForm::Start);
}

void TZQSaveForm::Start() {
  if (work_) work_->Run();
  accept();
}

void TZQSaveForm::closeEvent(QCloseEvent* event) {
  if (work_ && !work_->CloseRequested()) {
    btnCancel_->setEnabled(false);
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TZQSaveForm::reject() {
  // Escape and the title bar's close act as Cancel while the work runs.
  if (work_ && work_->ProcessNow) {
    CancelPressed();
    return;
  }
  QDialog::reject();
}

void TZQSaveForm::CancelPressed() {
  if (work_) work_->Cancel();
  btnCancel_->setEnabled(false);
}

bool RunSaveItem(client::TConn* conn, TVoduvirItem& job, QWidget* owner, TPageSaveRunner* saver,
                 TBookmarkSaver::TCapture thumbnail) {
  job.conn = conn;
  if (!CanSavePageScheme(job)) {
    FormBoxes().information(owner, ToQ(InterfaceString(iNonSupportedProtocol)));
    return false;
  }
  auto form = std::make_unique<TZQSaveForm>(owner);
  form->setObjectName("SaveItemForm");
  auto work = std::make_unique<TSaveItemWork>(job, *form, saver, std::move(thumbnail));
  TSaveItemWork* item_work = work.get();
  form->SetWork(std::move(work));
  form->exec();
  if (item_work->LocateIt() && conn != nullptr && conn->ConnClients != nullptr)
    conn->ConnClients->LocateIt(item_work->LocateItemId());
  if (owner != nullptr) owner->window()->activateWindow();
  return job.ress;
}

void RunSaveBookmarks(TVoduvirBookmarks& job, QWidget* owner) {
  auto form = std::make_unique<TZQSaveForm>(owner);
  form->setObjectName("SaveBookmarksForm");
  auto work = std::make_unique<TSaveBookmarksWork>(job, *form);
  TSaveBookmarksWork* list_work = work.get();
  form->SetWork(std::move(work));
  form->exec();
  if (list_work->LocateIt() && job.conn != nullptr && job.conn->ConnClients != nullptr)
    job.conn->ConnClients->LocateIt(list_work->LocateItemId());
}

void RunExtract(TVoduvirExtract& job, QWidget* parent) {
  auto form = std::make_unique<TZQSaveForm>(parent);
  form->setObjectName("ExtractForm");
  form->SetWork(std::make_unique<TExtractWork>(job, *form));
  form->exec();
}

}  // namespace sorvane::capture::forms
