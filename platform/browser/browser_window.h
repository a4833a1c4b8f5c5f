// zqweb's window: tabs of web views, an address field, back, forward and
// reload. Pages that open a window get a new tab.
#pragma once

#include <QMainWindow>
#include <QUrl>
#include <QWebEngineView>
#include <cstdint>

class QAction;
class QLineEdit;
class QTabWidget;
class QWebEngineProfile;

namespace sorvane::platform::browser {

class TBrowserWindow;

// One tab's view. Inspect Element stays off: the page's only DevTools slot
// belongs to the process's private channel.
class TBrowserView : public QWebEngineView {
  Q_OBJECT

 public:
  TBrowserView(QWebEngineProfile* profile, TBrowserWindow& window);

  // The tab's id across the seams to the library: given once, never reused
  // in the process.
  uint64_t tab_id() const { return tab_id_; }

 protected:
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

 private:
  TBrowserWindow& window_;
  uint64_t tab_id_;
};

class TBrowserWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TBrowserWindow(QWebEngineProfile* profile);

  // Opens a tab (made current) and loads url when it is not empty.
  TBrowserView* AddTab(const QUrl& url = {});
  int TabCount() const;
  // The view of a tab; null when there is no such tab.
  TBrowserView* View(int index) const;
  TBrowserView* CurrentView() const;
  // The view of the tab with this id; null when it is closed.
  TBrowserView* ViewOfTab(uint64_t tab_id) const;

 private:
  void handleCurrentChanged();
  void handleAddressEntered();
  void handleTabClose(int index);
  void handleLoadFinished(TBrowserView* view, bool ok);
  void UpdateControls();

  QWebEngineProfile* profile_;
  QTabWidget* tabs_;
  QLineEdit* address_;
  QAction* back_;
  QAction* forward_;
  QAction* reload_;
};

}  // namespace sorvane::platform::browser
