// The viewer's one window: a web view under a tool bar with the info field
// and a status bar. It opens the archive appended to its own file, shows
// categories as generated index pages and pages as they were saved, and
// keeps its placement in the registry.
#pragma once

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QSocketNotifier>
#include <array>
#include <memory>
#include <string>

#include "platform/browser/engine_profile.h"
#include "platform/browser/web_view.h"
#include "platform/window_endpoint.h"
#include "viewer/viewer_archive.h"
#include "viewer/viewer_state.h"

namespace sorvane::viewer {

class TViewerWindow : public QMainWindow {
  Q_OBJECT

 public:
  TViewerWindow(platform::browser::TEngineProfile& profile, TViewerArchive& archive,
                TViewTable& table);
  ~TViewerWindow() override;

  // Opens the archive of file and navigates to its start; false when the
  // file has no archive (the window is to close).
  bool Open(const std::string& file);

  void ShowCategory(TCatC& cat);
  void ShowPage(TPageC& page);
  void UpdateButtons();
  void SetZoom(int level);
  void StepZoom(bool up);
  int zoom() const { return zoom_; }

  // The tool buttons.
  void Back();
  void Forward();
  void Previous();
  void Next();
  void Up();
  void Stop();
  void Refresh();
  void Home();
  void Print();

  // A top-level navigation of the view (before it starts).
  void BeforeNavigate(const QUrl& url);

  platform::browser::TWebView* view() { return html_; }
  // Where a key arrives first.
  QWidget* KeyTarget() const;
  QString info() const;
  bool ButtonEnabled(TButton button) const {
    return buttons_[static_cast<size_t>(button)]->isEnabled();
  }
  bool ButtonVisible(TButton button) const {
    return buttons_[static_cast<size_t>(button)]->isVisible();
  }

 signals:
  // The shown content changed (after a navigation was accepted).
  void Shown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Navigate(const std::string& address);
  void SetButton(TButton button, bool enabled);
  void SetInfo(const QString& text);
  void RestorePlacement();
  void SavePlacement();
  void OnWindowMessage();
  bool AppCommand(int command);

  TViewerArchive& archive_;
  TViewTable& table_;
  platform::browser::TWebView* html_ = nullptr;
  QLineEdit* info_ = nullptr;
  std::array<QAction*, 9> buttons_{};
  std::string start_address_;
  int zoom_ = kDefaultZoom;
  TShown shown_ = TShown::Nothing;
  TCatC* cat_ = nullptr;
  TPageC* page_ = nullptr;
  bool placement_saved_ = false;
  platform::WindowEndpoint endpoint_;
  std::unique_ptr<QSocketNotifier> messages_;
};

}  // namespace sorvane::viewer
