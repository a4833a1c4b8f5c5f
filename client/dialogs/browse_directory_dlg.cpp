/*
 * Runs a folder chooser on Qt's file dialog and keeps its settings between runs. The setters store
 * their value and, while a dialog is open, pass it on through FDlgWnd, so they work both before
 * and during Execute. Execute builds the dialog from the stored values, runs it modally and leaves
 * the outcome in FSelection and FDisplayName. FDlgWnd and status_ point into that local dialog and
 * are set only while it exists.
 */
#include "client/dialogs/browse_directory_dlg.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "client/dialogs/ac_edit.h"
#include "client/dialogs/dlg_form.h"
#include "client/dialogs/folder_status.h"

namespace sorvane::client {
namespace {

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

bool IsFolder(std::u16string_view path) {
  return QFileInfo(Q(path)).isDir();
}

// The start folder when nothing is preselected; roots without a case of their own, such as
// idDesktop and idDrives, open at the file system's root.
QString RootFolder(TRootID root) {
  switch (root) {
    case TRootID::idPersonal:
      return QDir::homePath();
    case TRootID::idAppData:
      return QDir::homePath() + "/.local/share";
    default:
      return QDir::rootPath();
  }
}

}  // namespace

TBrowseDirectoryDlg::TBrowseDirectoryDlg(QObject* owner) : QObject(owner) {
  setObjectName("BrowseDirectoryDlg");
}

void TBrowseDirectoryDlg::SetSelection(std::u16string_view path) {
  const std::u16string selection = FolderSelection(path, IsFolder);
  if (selection == FSelection) return;
  FSelection = selection;
  // An empty selection is stored but leaves an open dialog where it is.
  if (FDlgWnd && !FSelection.empty()) FDlgWnd->setDirectory(Q(FSelection));
}

// An open dialog's live title wins over the stored caption and is cut to 255 characters.
std::u16string TBrowseDirectoryDlg::Caption() const {
  return FDlgWnd ? FDlgWnd->windowTitle().left(255).toStdU16String() : FCaption;
}

void TBrowseDirectoryDlg::SetCaption(std::u16string_view caption) {
  FCaption = std::u16string(caption);
  if (FDlgWnd) FDlgWnd->setWindowTitle(Q(FCaption));
}

void TBrowseDirectoryDlg::SetTitle(std::u16string_view title) {
  FTitle = std::u16string(title);
  if (FDlgWnd) FDlgWnd->setLabelText(QFileDialog::LookIn, Q(FTitle));
}

void TBrowseDirectoryDlg::SetStatusText(std::u16string_view text) {
  FStatusText = std::u16string(text);
  ShowStatus();
}

void TBrowseDirectoryDlg::SetEnableOKButton(bool enabled) {
  EnableOKButton = enabled;
  if (!FDlgWnd) return;
  // The button can be found as a child widget because Execute turns the native dialog off.
  if (auto* box = FDlgWnd->findChild<QDialogButtonBox*>())
    if (QPushButton* ok = box->button(QDialogButtonBox::Open)) ok->setEnabled(enabled);
}

// Does nothing without a status label. With FitStatusText set, the text is fitted to the label's
// width as measured in its own font; the stored FStatusText stays whole, so a later call starts
// from the full text again.
void TBrowseDirectoryDlg::ShowStatus() {
  if (!status_) return;
  const std::u16string text =
      FitStatusText ? client::FitStatusText(
                          FStatusText, status_->width(),
                          [this](const std::u16string& candidate) {
                            return status_->fontMetrics().horizontalAdvance(Q(candidate));
                          },
                          IsFolder)
                    : FStatusText;
  status_->setText(Q(text));
}

std::u16string TBrowseDirectoryDlg::DisplayName() const {
  // The last part of a chosen path is empty for "/", so the full selection is returned there.
  if (!FDisplayName.empty()) return FDisplayName;
  return FSelection;
}

bool TBrowseDirectoryDlg::Execute() {
  FDisplayName.clear();
  QWidget* owner = Parent;
  if (!owner) owner = qobject_cast<QWidget*>(parent());
  QFileDialog dialog(owner);
  dialog.setObjectName("dlgBrowseFolder");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setDirectory(FSelection.empty() ? RootFolder(Root) : Q(FSelection));
  if (!FCaption.empty()) dialog.setWindowTitle(Q(FCaption));
  if (!FTitle.empty()) dialog.setLabelText(QFileDialog::LookIn, Q(FTitle));
  FDlgWnd = &dialog;
  if (!FStatusText.empty() || ShowSelectionInStatus) {
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      status_ = new QLabel(&dialog);
      status_->setObjectName("lblStatus");
      // The label takes a new row below the existing ones, across all columns: in a grid of 4 rows
      // it goes to row 4, counted from 0.
      grid->addWidget(status_, grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  // The status line is set before OnSelChanged runs, so a handler can replace it with its own
  // text.
  connect(&dialog, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
    if (ShowSelectionInStatus) SetStatusText(folder.toStdU16String());
    if (OnSelChanged) OnSelChanged(folder.toStdU16String());
  });
  SetEnableOKButton(EnableOKButton);
  ShowStatus();
  if (Center) CenterFormOnMonitor(dialog);
  // Sent once FDlgWnd is set, so a slot can reach the finished dialog through Dialog() before it
  // runs.
  emit OnCreate();
  PassClicksPastSuggestions(dialog);
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  // Both pointers must be cleared before the return, since the label is destroyed with the local
  // dialog.
  FDlgWnd = nullptr;
  status_ = nullptr;
  if (!chosen) {
    // A cancel also forgets the preselected folder, so the next run starts at Root unless
    // SetSelection is called again.
    FSelection.clear();
    return false;
  }
  FSelection = dialog.selectedFiles().front().toStdU16String();
  FDisplayName = QFileInfo(Q(FSelection)).fileName().toStdU16String();
  return true;
}

}  // namespace sorvane::client
