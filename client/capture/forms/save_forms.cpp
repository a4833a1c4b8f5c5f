/*
 * Runs a save, a bookmark list or an extract inside a modal progress dialog. A runner creates the
 * form, builds the work around a reference to it, hands the work over and blocks in exec(); the
 * work reports back through the view methods, which pass captions, positions and questions on to
 * Qt. The form must exist before its work and outlive it. Message boxes go through one replaceable
 * set of functions shared by the process.
 */
#include "client/capture/forms/save_forms.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "client/capture/forms/resave_quest.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "common/interface_language.h"

namespace sorvane::capture::forms {

namespace {

void WarningBox(QWidget* owner, const QString& text) {
  QMessageBox::warning(owner, "Sorvane", text);
}

void InformationBox(QWidget* owner, const QString& text) {
  QMessageBox::information(owner, "Sorvane", text);
}

// The empty third argument and the final true are fixed here; a front-end that needs other values
// puts its own function into FormBoxes().resave.
ReSaveType ReSaveBox(QWidget* owner, const client::TItem& item, bool many_links) {
  return AskReSaveQuest(owner, item, "", many_links, true);
}

}  // namespace

// Built on the first call and handed out by reference, so assigning a member changes the boxes for
// later forms as well. An empty function there would throw when called.
TFormBoxes& FormBoxes() {
  static TFormBoxes boxes{WarningBox, InformationBox, ReSaveBox};
  return boxes;
}

TZQSaveForm::TZQSaveForm(QWidget* owner) : TProgressForm(owner) {}

TZQSaveForm::~TZQSaveForm() = default;

void TZQSaveForm::SetWork(std::unique_ptr<TZQSaveWork> work) {
  work_ = std::move(work);
  // The callbacks hold a plain pointer; it stays good because work_ keeps the object until the
  // form goes or another SetWork replaces it.
  TZQSaveWork* running = work_.get();
  TProgressForm::SetWork([running] { running->Run(); }, [running] { running->Cancel(); },
                         [running] { return running->CloseRequested(); });
}

void TZQSaveForm::SetCaption(const std::u16string& caption) {
  TProgressForm::SetCaption(QString::fromStdU16String(caption));
}

void TZQSaveForm::SetMaximum(int32_t maximum) {
  TProgressForm::SetMaximum(maximum);
}

void TZQSaveForm::SetProgress(int32_t position) {
  TProgressForm::SetProgress(position);
}

void TZQSaveForm::ProcessMessages() {
  // When the work calls this from Run, a Cancel click handled here enters its Cancel with Run
  // still on the stack.
  QApplication::processEvents();
}

void TZQSaveForm::Warning(const std::u16string& text) {
  FormBoxes().warning(this, QString::fromStdU16String(text));
}

ReSaveType TZQSaveForm::AskReSave(const client::TItem& item, bool many_links) {
  return FormBoxes().resave(this, item, many_links);
}

bool RunSaveItem(client::TConn* conn, TVoduvirItem& job, QWidget* owner, TPageSaveRunner* saver,
                 TBookmarkSaver::TCapture thumbnail) {
  job.conn = conn;
  if (!CanSavePageScheme(job)) {
    FormBoxes().information(owner,
                            QString::fromStdU16String(InterfaceString(iNonSupportedProtocol)));
    return false;
  }
  auto form = std::make_unique<TZQSaveForm>(owner);
  form->setObjectName("SaveItemForm");
  auto work = std::make_unique<TSaveItemWork>(job, *form, saver, std::move(thumbnail));
  TSaveItemWork* item_work = work.get();
  form->SetWork(std::move(work));
  form->exec();
  // item_work belongs to the form, so it has to be read after exec() and before form goes out of
  // scope.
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
