// A browser for the library's own windows (the main window, the print
// form, the batch loader): a tab like zqweb's, with the library's helper
// object made and sited on it, the page cache's session and the own scheme
// working, behind a plain widget so that the library never meets an engine
// type. Needs the process's browser environment.
#pragma once

#include <QPageLayout>
#include <QPageRanges>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/browser/browser_tab.h"

class QPrinter;

namespace sorvane::platform::browser {

class TBrowserView;

class THostedBrowser : public QWidget {
  Q_OBJECT

 public:
  explicit THostedBrowser(QWidget* parent = nullptr);
  ~THostedBrowser() override;

  // A page asks for a new window: the window is refused, and the address
  // it would have loaded goes here (nothing happens without a handler).
  std::function<void(const QUrl&)> new_window;
  // Every link the user clicks in a page.
  std::function<void(const QUrl&)> link_clicked;
  // An address the library opens in a new tab or window (the help, for
  // one): it goes here; without a handler it loads in this browser.
  std::function<void(const QUrl&)> open_elsewhere;

  TabId tab_id() const;
  // The tab as the library's objects see it (navigate, travel log, ...).
  TBrowserTab& tab();

  void Load(const QUrl& url);
  QUrl Url() const;
  QString Title() const;
  // Back (-1) or forward (1) by the tab's own list.
  bool Go(int offset);
  bool CanGo(int offset) const;
  void Reload();
  void Stop();
  double ZoomFactor() const;
  void SetZoomFactor(double factor);
  // The script's value, given to done on the main thread; never once this
  // browser is being destroyed (the engine answers what is pending then).
  void RunJavaScript(const QString& script, std::function<void(const QVariant&)> done);
  // Prints the page as it is laid out into a PDF file; done says whether
  // the file was written.
  void PrintToPdf(const QString& path, std::function<void(bool)> done);
  // The same on that paper, with those margins, of those pages only (all
  // without ranges); its text stays text.
  void PrintToPdf(const QString& path, const QPageLayout& layout, const QPageRanges& ranges,
                  std::function<void(bool)> done);
  // Prints on the printer, kept until the engine is done with it (the
  // engine gives it the pages as pictures).
  void Print(std::shared_ptr<QPrinter> printer, std::function<void(bool)> done);
  // Where the page's keys arrive.
  QWidget* KeyWidget() const;
  // Looks for text in the page from the current match on (backward: the
  // one before), highlighting every match; done gets the match now active
  // (1-based, 0 for none) and how many there are. An empty text ends the
  // search and takes the highlighting away.
  void FindText(const QString& text, bool backward, bool match_case,
                std::function<void(int active, int count)> done);
  // What the page loads and runs from the next load on: its pictures, its
  // scripts, and whether it may play sound or video before the user starts it.
  void SetDisplay(bool pictures, bool scripts, bool sounds);

 signals:
  void titleChanged(const QString& title);
  void urlChanged(const QUrl& url);
  void loadStarted();
  void loadFinished(bool ok);
  // The page could not be loaded (refused, unknown host, timed out, ...)
  // and the engine shows its error page in its place; why, for the log.
  // The load's loadFinished comes as well.
  void loadFailed(const QString& reason);
  void linkHovered(const QString& link);
  // The library asks for one of its bars or bands (by class id) to be
  // shown or hidden; the window that holds the browser places it.
  void barRequested(const QString& clsid, bool show);

 private:
  TBrowserView* view_;
  // Let go first on destruction: the answers of scripts still pending are
  // dropped, since whoever asked (the window holding the browser) is going.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace sorvane::platform::browser
