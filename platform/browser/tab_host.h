// One tab as the library's objects see it (browser_tab.h): zqweb makes the
// library's helper object and toolbar band for the tab, sites them on it,
// turns the view's signals into the tab's events, keeps the tab's own
// back/forward list, and carries the document events the library hooks
// (clicks on links) from a script in a world of its own, out of the page's
// reach.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <map>
#include <memory>
#include <vector>

#include "platform/browser/browser_tab.h"
#include "platform/browser/host_registry.h"
#include "platform/browser/travel_list.h"

class QMenu;
class QWebChannel;
class QWebEngineView;

namespace sorvane::platform::browser {

class TBrowserHostRegistry;
class TTabHost;

// The tab's page: every navigation a document starts passes the tab first.
class TBrowserPage : public QWebEnginePage {
  Q_OBJECT

 public:
  TBrowserPage(QWebEngineProfile* profile, QObject* parent);
  void SetTab(TTabHost* tab) { tab_ = tab; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  TTabHost* tab_ = nullptr;
};

// What the page's script reaches: the document events. Lives in a world of
// its own, so the page's scripts can't call it.
class TDomBridge : public QObject {
  Q_OBJECT

 public:
  explicit TDomBridge(TTabHost& tab) : tab_(tab) {}

 public slots:
  void linkClicked(const QString& href);
  void linkContextMenu(const QString& type, const QString& cat, const QString& item, int x, int y);

 private:
  TTabHost& tab_;
};

class TTabHost : public QObject, public TBrowserTab {
  Q_OBJECT

 public:
  // registry: whose factories make the tab's objects (may be null).
  TTabHost(QWebEngineView& view, TBrowserPage& page, TabId id,
           const TBrowserHostRegistry* registry);
  ~TTabHost() override;

  TabId Id() const override { return id_; }
  std::string LocationURL() override;
  std::string Title() override;
  void Navigate(const std::string& url, int32_t flags) override;
  TTravelLogStg& TravelLog() override { return travel_; }
  void Advise(TBrowserEvents* sink) override { sink_ = sink; }
  void Hook(const TFrameRef& frame, TDomEventKind kind, TDomHandler handler) override;
  void HighlightWords(const TFrameRef& frame, const std::vector<THighlightWord>& words) override;
  bool HasFocus() override;
  void ShowBrowserBar(const std::string& clsid, bool show) override;
  void ViewSize(int32_t& width, int32_t& height) override;

  // Makes the library's objects for the tab and sites them.
  void CreateObjects();
  // The tab closes: the sink hears it and the objects lose their site.
  void Close();
  // Back (-1) or forward (1) by the tab's own list.
  bool Go(int offset);
  bool CanGo(int offset) const { return travel_.CanGo(offset); }
  // The context menu opens on target: the entries of the library's
  // context-menu objects go at the end of menu. The objects are made for
  // this menu and lose their site when it goes.
  void AddContextMenuEntries(QMenu& menu, const TContextTarget& target);
  // The faces of the bands made for the tab.
  std::vector<TBandFace*> Bands() const;
  // The tab's object of a bar's class, made and sited on the first call;
  // null when the registry has no such bar.
  THostObject* Bar(const std::string& clsid);
  const TTravelList& Travel() const { return travel_; }

  // From the page and the bridge.
  void NavigationRequested(const QUrl& url, QWebEnginePage::NavigationType type, bool main_frame);
  void LinkClicked(const std::string& href);
  // A right click on a gallery link (the page left out the browser's menu).
  void LinkContextMenu(const std::string& type, int32_t cat, int32_t item, int x, int y);
  // Told of every link click after the library's handler; the host may
  // follow a link web content is not let to.
  std::function<void(const std::string& href)> link_clicked;

 signals:
  // A bar or band was asked to show or hide.
  void barRequested(const QString& clsid, bool show);
  // An address asked to open in a new tab (behind the current one when
  // background); without a receiver it loads in this tab.
  void openRequested(const QUrl& url, bool background);

 private:
  void Committed(const QUrl& url);
  void Loaded(bool ok);
  void FireUnload();
  void CommandState();
  TFrameRef Top() const { return TFrameRef{id_, {}}; }

  QWebEngineView& view_;
  TBrowserPage& page_;
  const TabId id_;
  const TBrowserHostRegistry* registry_;
  TTravelList travel_;
  TBrowserEvents* sink_ = nullptr;
  std::map<TDomEventKind, TDomHandler> hooks_;
  QUrl document_;  // the top-level document, without its fragment
  std::vector<std::unique_ptr<THostObject>> objects_;
  std::map<std::string, THostObject*> bars_;
  std::unique_ptr<TDomBridge> bridge_;
  QWebChannel* channel_ = nullptr;
  bool closed_ = false;
};

}  // namespace sorvane::platform::browser
