/*
 * Ties one browser tab to the library's objects, turning page signals and reports of the injected
 * script into calls on the sink and the hooks. A navigation passes through NavigationRequested,
 * which announces it and may fire the unload hook, then Committed, which updates the travel log
 * and drops hooks of a replaced document, then Loaded. Clicks travel from the page script over the
 * web channel to the bridge and on to the hook of their kind. Sink calls and hook handlers run
 * inside Guarded and may re-enter the host, so sink_ is tested again between calls and handlers
 * are copied before they run.
 */
#include "platform/browser/tab_host.h"

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMetaMethod>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <exception>

#include "platform/browser/browser_host_registry.h"

namespace sorvane::platform::browser {

namespace {

// Reports the user's clicks on links of the top-level document. The
// listener is in place before the page's own scripts run; reports wait for
// the channel. A click the page's script made (dispatchEvent, click()) is
// not the user's and is never reported.
constexpr char kDomScript[] = R"JS(
(function () {
  var bridge = null, pending = [];
  function send(href) { if (bridge) bridge.linkClicked(href); else pending.push(href); }
  document.addEventListener('click', function (event) {
    if (!event.isTrusted) return;
    var node = event.target;
    while (node && node.nodeType !== 1) node = node.parentNode;
    while (node && !/^(A|AREA|HTML)$/i.test(node.tagName)) node = node.parentElement;
    if (node && /^(A|AREA)$/i.test(node.tagName) && node.href) send(String(node.href));
  }, true);
  // A right click on a gallery's link of the own scheme: the library's menu
  // of that folder or item takes the place of the browser's.
  document.addEventListener('contextmenu', function (event) {
    if (!event.isTrusted || location.protocol !== 'qdzq:' || !bridge) return;
    var node = event.target;
    while (node && node.nodeType !== 1) node = node.parentNode;
    while (node && !/^(A|HTML)$/i.test(node.tagName)) node = node.parentElement;
    if (!node || !/^A$/i.test(node.tagName) || node.className !== 'zqlink') return;
    event.preventDefault();
    bridge.linkContextMenu(String(node.getAttribute('data-type') || ''),
                           String(node.getAttribute('data-catid') || ''),
                           String(node.getAttribute('data-itemid') || ''),
                           Math.round(event.clientX), Math.round(event.clientY));
  }, true);
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.zqwebDom;
    pending.forEach(function (href) { bridge.linkClicked(href); });
    pending = [];
  });
})();
)JS";

// Wraps every occurrence of each word in the body's text in a B element
// with the word's colour; the words come as JSON data, never as code.
constexpr char kHighlightScript[] = R"JS(
(function (marks) {
  if (!document.body) return 0;
  var count = 0;
  marks.forEach(function (mark) {
    var word = mark.word.toLowerCase();
    if (!word) return;
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, null);
    var nodes = [];
    for (var n = walker.nextNode(); n; n = walker.nextNode()) {
      var parent = n.parentNode && n.parentNode.nodeName;
      if (parent !== 'SCRIPT' && parent !== 'STYLE') nodes.push(n);
    }
    nodes.forEach(function (node) {
      var at;
      while (node && (at = node.data.toLowerCase().indexOf(word)) >= 0) {
        var found = node.splitText(at);
        node = found.splitText(word.length);
        var b = document.createElement('B');
        b.setAttribute('style', 'color:black;background-color:#' + mark.colour);
        found.parentNode.replaceChild(b, found);
        b.appendChild(found);
        ++count;
      }
    });
  });
  return count;
})
)JS";

// Empty when the resource cannot be opened; the page script then has no QWebChannel to connect
// through.
QString WebChannelScript() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Addresses that differ only in the fragment name the same document: "page#one" and "page#two"
// both become "page", so a jump within a page keeps its hooks.
QUrl WithoutFragment(const QUrl& url) {
  return url.adjusted(QUrl::RemoveFragment);
}

// Exceptions of the library's handlers end here: the engine never sees one.
template <typename F>
void Guarded(const char* what, F&& call) {
  try {
    call();
  } catch (const std::exception& error) {
    qWarning("zqweb: %s failed: %s", what, error.what());
  } catch (...) {
    qWarning("zqweb: %s failed", what);
  }
}

}  // namespace

TBrowserPage::TBrowserPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

// Only observes: returning true lets every navigation go on. The host's destructor clears tab_, so
// a page that outlives its host navigates unreported.
bool TBrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (tab_) tab_->NavigationRequested(url, type, isMainFrame);
  return true;
}

void TDomBridge::linkClicked(const QString& href) {
  tab_.LinkClicked(href.toStdString());
}

// The page script sends an empty string for a missing attribute, and toInt gives 0 for text that
// is not a number, so such a link arrives with 0 in that place.
void TDomBridge::linkContextMenu(const QString& type, const QString& cat, const QString& item,
                                 int x, int y) {
  tab_.LinkContextMenu(type.toStdString(), cat.toInt(), item.toInt(), x, y);
}

TTabHost::TTabHost(QWebEngineView& view, TBrowserPage& page, TabId id,
                   const TBrowserHostRegistry* registry)
    : QObject(&view),
      view_(view),
      page_(page),
      id_(id),
      registry_(registry),
      travel_([this](const std::string& url) { page_.load(QUrl(QString::fromStdString(url))); }),
      bridge_(std::make_unique<TDomBridge>(*this)) {
  page_.SetTab(this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QStringLiteral("zqwebDom"), bridge_.get());
  // The channel's transport exists only in the world named here, so the script below must run in
  // the same one. The page's own scripts run in another world and do not see the bridge.
  page_.setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
  QWebEngineScript script;
  script.setName(QStringLiteral("zqweb-dom"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  // With subframes left out, each report concerns the top-level document, which is why the
  // handlers can fill event.frame with Top().
  script.setRunsOnSubFrames(false);
  // The channel library goes first, because the page script constructs a QWebChannel as it runs.
  script.setSourceCode(WebChannelScript() + QString::fromUtf8(kDomScript));
  page_.scripts().insert(script);

  connect(&page_, &QWebEnginePage::urlChanged, this, &TTabHost::Committed);
  connect(&page_, &QWebEnginePage::loadFinished, this, &TTabHost::Loaded);
  connect(&page_, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
    travel_.SetTitle(title.toStdString());
    if (sink_) Guarded("TitleChange", [&] { sink_->TitleChange(title.toStdString()); });
  });
  connect(&page_, &QWebEnginePage::visibleChanged, this, [this](bool visible) {
    if (sink_)
      Guarded("WindowStateChanged", [&] { sink_->WindowStateChanged(visible ? 1 : 0, 1); });
  });
}

TTabHost::~TTabHost() {
  // The library's objects are unsited while the host is still whole; only then does the page
  // forget the host, so that no later navigation calls into a destroyed one.
  Close();
  page_.SetTab(nullptr);
}

std::string TTabHost::LocationURL() {
  return page_.url().toString(QUrl::FullyEncoded).toStdString();
}

std::string TTabHost::Title() {
  return page_.title().toStdString();
}

void TTabHost::Navigate(const std::string& url, int32_t flags) {
  if (url.empty() || closed_) return;
  // A new window or tab is left to whoever listens to openRequested. With no listener the address
  // falls through and loads in this tab instead of being lost.
  if ((flags & (kNavOpenInNewWindow | kNavOpenInNewTab | kNavOpenInBackgroundTab)) &&
      isSignalConnected(QMetaMethod::fromSignal(&TTabHost::openRequested))) {
    emit openRequested(QUrl(QString::fromStdString(url)), (flags & kNavOpenInBackgroundTab) != 0);
    return;
  }
  // The travel log is told before the load starts, because the new address reaches it only later,
  // in Committed.
  if (flags & kNavNoHistory) travel_.ReplaceNext();
  page_.load(QUrl(QString::fromStdString(url)));
}

// Each kind has one handler: a second replaces the first, and an empty one removes it. Hooks
// belong to the current document and go when it is unloaded or replaced, so they must be set again
// for the next.
void TTabHost::Hook(const TFrameRef& frame, TDomEventKind kind, TDomHandler handler) {
  // Only the top-level document's events reach the host.
  if (frame.tab != id_ || !frame.IsTop()) return;
  if (handler)
    hooks_[kind] = std::move(handler);
  else
    hooks_.erase(kind);
}

void TTabHost::HighlightWords(const TFrameRef& frame, const std::vector<THighlightWord>& words) {
  if (frame.tab != id_ || !frame.IsTop() || words.empty()) return;
  QJsonArray marks;
  for (const THighlightWord& word : words)
    marks.append(QJsonObject{{"word", QString::fromStdString(word.word)},
                             {"colour", QString::fromStdString(word.colour)}});
  const QString data = QString::fromUtf8(QJsonDocument(marks).toJson(QJsonDocument::Compact));
  // The script is a function in parentheses, so appending the JSON array in parentheses calls it.
  // For the word "x", the text "aXbx" is split into "a", "X", "b", "x" and an empty rest, and the
  // second and fourth pieces are wrapped. The count it returns is not used.
  page_.runJavaScript(QString::fromUtf8(kHighlightScript) + "(" + data + ")",
                      QWebEngineScript::ApplicationWorld);
}

bool TTabHost::HasFocus() {
  // Keyboard focus in a web view may sit with its focus proxy, which can be null, so either widget
  // counts.
  return view_.hasFocus() || (view_.focusProxy() && view_.focusProxy()->hasFocus());
}

void TTabHost::ShowBrowserBar(const std::string& clsid, bool show) {
  emit barRequested(QString::fromStdString(clsid), show);
}

void TTabHost::ViewSize(int32_t& width, int32_t& height) {
  width = view_.width();
  height = view_.height();
}

// Makes the objects that live as long as the tab. Bars are made on demand in Bar, and context-menu
// objects anew for each menu.
void TTabHost::CreateObjects() {
  if (!registry_ || closed_) return;
  for (const TClassFactory* factory : registry_->Factories()) {
    if (factory->kind != THostObjectKind::HelperObject &&
        factory->kind != THostObjectKind::ToolbarBand)
      continue;
    Guarded("making an object of the library", [&] {
      std::unique_ptr<THostObject> object = factory->create ? factory->create() : nullptr;
      if (!object) return;
      // Sited before it is stored: an object whose SetSite throws is destroyed here, and the loop
      // goes on with the next factory.
      object->SetSite(this);
      objects_.push_back(std::move(object));
    });
  }
}

namespace {

// The context-menu objects of one menu, unsited when the menu's last
// entry goes.
struct TMenuObjects {
  std::vector<std::unique_ptr<THostObject>> objects;
  ~TMenuObjects() {
    // Each object is unsited while it still exists, the last made first. The call is guarded
    // because an exception leaving a destructor would end the process.
    while (!objects.empty()) {
      Guarded("unsiting a context-menu object", [&] { objects.back()->SetSite(nullptr); });
      objects.pop_back();
    }
  }
};

}  // namespace

void TTabHost::AddContextMenuEntries(QMenu& menu, const TContextTarget& target) {
  if (!registry_ || closed_) return;
  // Each entry's action captures this holder, so the objects live until the last action goes. If
  // no entry is added, they are unsited as this method returns.
  auto made = std::make_shared<TMenuObjects>();
  for (const TClassFactory* factory : registry_->Factories()) {
    if (factory->kind != THostObjectKind::ContextMenu || !factory->create) continue;
    Guarded("making a context-menu object", [&] {
      std::unique_ptr<THostObject> object = factory->create();
      if (!object) return;
      object->SetSite(this);
      made->objects.push_back(std::move(object));
    });
  }
  bool separated = false;
  for (const std::unique_ptr<THostObject>& object : made->objects) {
    TContextMenuFace* face = object->ContextMenu();
    if (!face) continue;
    std::vector<TContextMenuEntry> entries;
    Guarded("asking the context-menu entries", [&] { entries = face->Entries(target); });
    for (const TContextMenuEntry& entry : entries) {
      // Added just before the first entry, so a menu that gets no entries has no stray separator.
      if (!separated) menu.addSeparator();
      separated = true;
      QAction* action = menu.addAction(QString::fromStdU16String(entry.text));
      action->setEnabled(entry.enabled);
      const int id = entry.id;
      connect(action, &QAction::triggered, this, [made, face, id, target] {
        // Running the entry may delete the menu and, with it, this lambda and its captures. The
        // local copy keeps the object behind face alive until Execute returns.
        const std::shared_ptr<TMenuObjects> keep = made;
        Guarded("a context-menu entry", [&] { face->Execute(id, target); });
      });
    }
  }
}

void TTabHost::Close() {
  if (closed_) return;
  // Set before any call into the library: if Quit or an unsited object calls back, Close returns
  // at once, and Navigate, Bar and CreateObjects do nothing.
  closed_ = true;
  if (sink_) Guarded("Quit", [&] { sink_->Quit(); });
  sink_ = nullptr;
  // Last made, first gone: the band before the helper that holds the tab's
  // connection.
  bars_.clear();
  // bars_ holds bare pointers to these objects, so it is emptied before they are destroyed.
  while (!objects_.empty()) {
    Guarded("unsiting an object", [&] { objects_.back()->SetSite(nullptr); });
    objects_.pop_back();
  }
  // Cleared last, since Hook does not look at closed_ and an object may still set hooks while it
  // is being unsited.
  hooks_.clear();
}

bool TTabHost::Go(int offset) {
  return travel_.Go(offset);
}

// Makes the bar on the first request and returns the same one afterwards. objects_ owns it, so the
// pointer is good until Close. A failed attempt is not remembered, and the next call tries again.
THostObject* TTabHost::Bar(const std::string& clsid) {
  if (closed_ || !registry_) return nullptr;
  if (auto it = bars_.find(clsid); it != bars_.end()) return it->second;
  const TClassFactory* factory = registry_->Factory(clsid);
  if (!factory || !factory->create) return nullptr;
  THostObject* made = nullptr;
  Guarded("making a bar of the library", [&] {
    std::unique_ptr<THostObject> object = factory->create();
    if (!object) return;
    object->SetSite(this);
    // Reached only when SetSite did not throw, so a bar that could not be sited is neither
    // returned nor cached.
    made = object.get();
    objects_.push_back(std::move(object));
  });
  if (made) bars_[clsid] = made;
  return made;
}

// Lists the bands in the order they were made; the pointers belong to objects in objects_ and must
// not be kept past Close.
std::vector<TBandFace*> TTabHost::Bands() const {
  std::vector<TBandFace*> bands;
  for (const auto& object : objects_)
    if (TBandFace* band = object->Band()) bands.push_back(band);
  return bands;
}

void TTabHost::NavigationRequested(const QUrl& url, QWebEnginePage::NavigationType type,
                                   bool main_frame) {
  if (closed_ || !main_frame) return;
  const bool reload = type == QWebEnginePage::NavigationTypeReload;
  // The designed browser told neither its own reloads nor redirects.
  if (!reload && type != QWebEnginePage::NavigationTypeRedirect && sink_) {
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    Guarded("BeforeNavigate", [&] { sink_->BeforeNavigate(Top(), address); });
  }
  // A reload replaces the document though its address is unchanged; otherwise the address without
  // its fragment decides. From "page", going to "page#two" fires nothing and going to "other"
  // fires the unload. FireUnload empties the hooks, so a redirect that follows does not fire the
  // same handler again.
  if (reload || WithoutFragment(url) != document_) FireUnload();
}

void TTabHost::FireUnload() {
  const auto unload = hooks_.find(TDomEventKind::Unload);
  if (unload != hooks_.end()) {
    // A copy, because the handler may call Hook and so erase or replace the stored function while
    // it is running.
    TDomHandler handler = unload->second;
    TDomEvent event;
    event.kind = TDomEventKind::Unload;
    event.frame = Top();
    Guarded("the unload handler", [&] { handler(event); });
  }
  // Hooks of every kind end with the document, including any that the unload handler has just set.
  hooks_.clear();
}

void TTabHost::Committed(const QUrl& url) {
  if (closed_) return;
  travel_.Committed(url.toString(QUrl::FullyEncoded).toStdString());
  const QUrl document = WithoutFragment(url);
  // Catches a change of document whose hooks were not already dropped by FireUnload. It must come
  // before NavigateComplete, so that hooks the sink sets during that call survive.
  if (document != document_) hooks_.clear();
  document_ = document;
  if (sink_) {
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    Guarded("NavigateComplete", [&] { sink_->NavigateComplete(Top(), address); });
  }
  CommandState();
}

// The success flag is ignored: a failed load is reported as complete too, so the sink is not left
// waiting.
void TTabHost::Loaded(bool) {
  if (closed_ || !sink_) return;
  const std::string address = page_.url().toString(QUrl::FullyEncoded).toStdString();
  Guarded("DocumentComplete", [&] { sink_->DocumentComplete(Top(), address); });
  // The sink may have closed the tab during DocumentComplete, which leaves sink_ null.
  if (sink_) Guarded("DownloadComplete", [&] { sink_->DownloadComplete(); });
  CommandState();
}

void TTabHost::CommandState() {
  if (!sink_) return;
  // Asks the travel log about one step back (-1) and one step forward (1). Both calls share one
  // guard, so if the first throws, the second is skipped.
  Guarded("CommandStateChange", [&] {
    sink_->CommandStateChange(kCommandBack, travel_.CanGo(-1));
    if (sink_) sink_->CommandStateChange(kCommandForward, travel_.CanGo(1));
  });
}

// The document's hook runs first, then the host's own link_clicked, which is called even when no
// hook is set or the hook threw.
void TTabHost::LinkClicked(const std::string& href) {
  qInfo("zqweb: link clicked %s", href.c_str());
  const auto click = hooks_.find(TDomEventKind::Click);
  if (click != hooks_.end()) {
    TDomHandler handler = click->second;
    TDomEvent event;
    event.kind = TDomEventKind::Click;
    event.frame = Top();
    event.link = href;
    Guarded("the click handler", [&] { handler(event); });
  }
  if (link_clicked) Guarded("the host's click handler", [&] { link_clicked(href); });
}

void TTabHost::LinkContextMenu(const std::string& type, int32_t cat, int32_t item, int x, int y) {
  const auto menu = hooks_.find(TDomEventKind::ContextMenu);
  qInfo("zqweb: link context menu %s %d %d", type.c_str(), cat, item);
  if (menu == hooks_.end()) return;
  TDomHandler handler = menu->second;
  TDomEvent event;
  event.kind = TDomEventKind::ContextMenu;
  event.frame = Top();
  event.data_type = type;
  event.cat_id = cat;
  event.item_id = item;
  // The script's coordinates count from the page's top left corner, while the event carries screen
  // positions. With the view at 100,50 on the screen, a click at 20,30 becomes 120,80.
  const QPoint global = view_.mapToGlobal(QPoint(x, y));
  event.screen_x = global.x();
  event.screen_y = global.y();
  Guarded("the context menu handler", [&] { handler(event); });
}

}  // namespace sorvane::platform::browser
