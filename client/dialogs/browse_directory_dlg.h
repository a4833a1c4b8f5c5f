// The folder dialog: a folder-mode file dialog of Qt's own (not the
// desktop's, so that it looks the same everywhere and tests can drive it),
// with the component's caption, instruction text, status line and
// preselected folder.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
class QLabel;
class QWidget;

namespace sorvane::client {

enum class TRootID {
  idDesktop = 0,
  idPersonal = 5,
  idDrives = 17,
  idAppData = 26,
};

class TBrowseDirectoryDlg : public QObject {
  Q_OBJECT
 public:
  explicit TBrowseDirectoryDlg(QObject* owner = nullptr);

  bool Execute();

  std::u16string Selection() const { return FSelection; }
  // An existing folder gets a trailing "/"; an open dialog goes there.
  void SetSelection(std::u16string_view path);
  std::u16string Caption() const;
  void SetCaption(std::u16string_view caption);
  const std::u16string& Title() const { return FTitle; }
  void SetTitle(std::u16string_view title);
  const std::u16string& StatusText() const { return FStatusText; }
  void SetStatusText(std::u16string_view text);
  bool FitStatusText = true;
  bool ShowSelectionInStatus = false;
  bool Center = true;
  bool EnableOKButton = true;
  void SetEnableOKButton(bool enabled);
  TRootID Root = TRootID::idDesktop;
  QWidget* Parent = nullptr;
  std::u16string DisplayName() const;

  // The dialog while it is open; null otherwise.
  QFileDialog* Dialog() const { return FDlgWnd; }
  // Called with every new selection while open.
  std::function<void(const std::u16string&)> OnSelChanged;

 signals:
  void OnCreate();

 private:
  void ShowStatus();
  QPointer<QFileDialog> FDlgWnd;
  QLabel* status_ = nullptr;
  std::u16string FCaption, FTitle, FStatusText, FSelection, FDisplayName;
};

}  // namespace sorvane::client
