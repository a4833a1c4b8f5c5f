/*
 * Connects the library's save, button and load events to script runs. InstallScriptHost registers
 * three runner functions; each prepares the page objects and calls GoSave, GoButton or GoLoad,
 * which make one host for the occasion and pass scripts to RunScript. RunScript builds a new
 * engine per script, registers the host as "ZQ" and calls the entry procedure; the script's
 * requests come back through Invoke. An address or auto-save choice is only noted in the host and
 * handed to the caller after the run. Session values outlive the host, in a process-wide list
 * behind a lock, until DropSessions removes them.
 */
#include "client/mainwindow/script_host.h"

#include <QTime>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "client/capture/live_page.h"
#include "client/capture/page_saver.h"
#include "client/core/client_model.h"
#include "client/core/conn_parts.h"
#include "client/core/srv_conn.h"
#include "client/mainwindow/options_file.h"
#include "client/mainwindow/page_objects.h"
#include "client/mainwindow/saver_proxy.h"
#include "client/mainwindow/script_controls.h"
#include "client/mainwindow/script_log.h"
#include "common/file_functions.h"
#include "common/string_functions.h"

namespace sorvane::client::scripts {
namespace {

// Ids that OwnMember gives out and Invoke switches on. They share that switch with the published
// ids below, so the two ranges must not overlap.
enum : int {
  hSavedPages = 50,
  hCurrentAutoSaved,
  hInMain,
  hNavigate,
  hSaveTo,
  hReplacePage,
  hForm,
};
// Published() lists names without ids, so the order here must match its order: "Saver" is
// kFirstPublishedId and "Session" is six above it. A new member goes into the same place in both.
enum : int {
  pSaver = kFirstPublishedId,
  pVersion,
  pFileIO,
  pOptions,
  pTopDocument,
  pAutoSave,
  pSession
};

// The server's file requests.
class TServerFiles : public TScriptFileServer {
 public:
  explicit TServerFiles(TSrvConn* server) : server_(server) {}
  int32_t WriteFile(const std::u16string& name, const std::string& bytes) override {
    // Without a server a write reports 3. As that is not 0, TSCFile::Close throws "Error file
    // write 3" and the script learns that nothing was written; the other requests answer with
    // empty, false or nothing.
    return server_ ? server_->WriteFile(name, bytes) : 3;
  }
  std::string ReadFile(const std::u16string& name) override {
    return server_ ? server_->ReadFile(name) : std::string();
  }
  bool FileExists(const std::u16string& name) override {
    return server_ && server_->FileExists(name);
  }
  bool DeleteFile(const std::u16string& name) override {
    return server_ && server_->DeleteFile(name);
  }
  void ShellOpen(const std::u16string& name, const std::u16string& parameters) override {
    if (server_) server_->ShellExecute(u"open", name, parameters, u"", 1);
  }

 private:
  TSrvConn* server_;
};

// One script's values for one browser. The pair of PluginName and ie is the key; ie is only
// compared, not followed, and is null for runs that set no browser, such as those of GoSave and
// GoLoad.
struct TSessionData {
  std::u16string PluginName;
  const void* ie = nullptr;
  std::shared_ptr<TSCOptions> session;
};

struct TSessions {
  std::shared_mutex lock;
  std::vector<TSessionData> list;
};

TSessions& Sessions() {
  static TSessions sessions;
  return sessions;
}

std::shared_ptr<TSCOptions> FindOrMakeSession(const std::u16string& id, const void* ie) {
  TSessions& s = Sessions();
  {
    std::shared_lock guard(s.lock);
    for (const TSessionData& d : s.list)
      if (d.PluginName == id && d.ie == ie) return d.session;
  }
  // The shared lock is released before this one is taken, so another thread may have added the
  // same session in between. Without the second search the list could hold two entries for one
  // key, and the values set in the later one would not be found again.
  std::unique_lock guard(s.lock);
  for (const TSessionData& d : s.list)
    if (d.PluginName == id && d.ie == ie) return d.session;
  auto session = std::make_shared<TSCOptions>(TSCOptions::Kind::Session, false);
  s.list.push_back({id, ie, session});
  return session;
}

// A dot counts as the start of an extension only after the last slash: "x/tool.js" gives "x/tool",
// while "a.b/tool" stays whole. An id that is only an extension, such as ".js", gives an empty
// name.
std::u16string WithoutExtension(std::u16string_view id) {
  const size_t dot = id.rfind(u'.');
  const size_t slash = id.find_last_of(u"/\\");
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash))
    return std::u16string(id);
  return std::u16string(id.substr(0, dot));
}

// The number is read from the last three characters of the version: one ending in "045" gives 45.
// A character that is no digit among them, as in "3.4", makes the result 0.
int BuildNumber() {
  const std::u16string version(kSorvaneFileVersion);
  const std::u16string last = version.size() > 3 ? version.substr(version.size() - 3) : version;
  int number = 0;
  for (char16_t c : last) {
    if (c < u'0' || c > u'9') return 0;
    number = number * 10 + (c - u'0');
  }
  return number;
}

void SaveOptions(const std::u16string& folder, TSCOptions& options) {
  if (folder.empty()) return;
  try {
    WriteOptionsFile(std::filesystem::path(WideToUtf8(folder)) / "options.xml", options);
  } catch (...) {
    // Errors are swallowed: the options stay as they were.
  }
}

// The save job's document, and the tab's top one, as the page objects.
void RunSaveScriptsHook(capture::TVoduvirItem& job) {
  // A save without a readable document still runs its scripts, with "document" and "window" as
  // null. When only the tab's top document is missing, the job's own document stands in for it.
  const platform::browser::TDocument* document = job.IE ? job.HTMLDoc() : nullptr;
  const platform::browser::TDocument* top = job.IE ? capture::GetBrowserDocument(*job.IE) : nullptr;
  if (document == nullptr) {
    TScriptHost::GoSave(job, nullptr);
    return;
  }
  TLivePageObjects page(*job.IE, *document, top ? *top : *document);
  TScriptHost::GoSave(job, &page);
}

// The page of a button or load run: a snapshot of the tab taken now, the
// document of the frame (the top one for an empty frame id) and the tab's
// top document; no page objects when the tab can't be read.
class TTabPage {
 public:
  TTabPage(platform::browser::TabId tab, const std::string& frame) : page_(tab) {
    const platform::browser::TPageSnapshot* snapshot = page_.Snapshot();
    const platform::browser::TDocument* top = snapshot ? snapshot->Top() : nullptr;
    if (top == nullptr) return;
    const platform::browser::TDocument* document =
        frame.empty() ? top : snapshot->DocumentOfFrame(frame);
    if (document != nullptr) objects_.emplace(page_, *document, *top);
  }
  TPageObjects* objects() { return objects_ ? &*objects_ : nullptr; }

 private:
  // objects_ is built from page_ and from documents of its snapshot, so page_ is declared first:
  // members are destroyed in reverse order, and the objects go before what they were built on.
  capture::TLivePage page_;
  std::optional<TLivePageObjects> objects_;
};

// A button run on the connection's tab; the tab opens the address a
// script asked for.
void RunButtonScript(TConn& conn, const TScriptData& script) {
  TWebBrowser* browser = conn.ConnIE ? conn.ConnIE->ie().get() : nullptr;
  platform::browser::TBrowserTab* tab = browser ? browser->Tab() : nullptr;
  // A button script runs even without a tab, then with no page. The page is held here because
  // GoButton gets only a pointer to its objects.
  std::optional<TTabPage> page;
  if (tab) page.emplace(tab->Id(), std::string());
  const std::u16string url =
      TScriptHost::GoButton(script, conn, page ? page->objects() : nullptr, browser);
  // The tab moves on only after GoButton has returned, when the script's engine and form are
  // already gone.
  if (!url.empty() && browser) browser->Navigate(url, 0, false);
}

void RunLoadScriptsOf(TConn& conn, const platform::browser::TFrameRef& frame, bool main,
                      bool& auto_save, std::u16string& navigate) {
  // Most pages load with no load scripts: no snapshot for them.
  if (conn.ConnData == nullptr || conn.ConnData->FScriptsListLoad.empty()) return;
  // Only a document that could be read runs them, as it is their "document".
  TTabPage page(frame.tab, frame.frame);
  if (page.objects() == nullptr) return;
  TScriptHost::GoLoad(conn, page.objects(), main, auto_save, navigate);
}

}  // namespace

// "/p" with "tool.js" gives "/p/tool/". An empty path or name gives an empty result, which callers
// take as no folder, so the plug-ins folder itself is not handed out as a script's own.
std::u16string ScriptFolder(std::u16string_view plugins_path, std::u16string_view id) {
  if (plugins_path.empty()) return {};
  std::u16string folder(plugins_path);
  if (folder.back() != u'/') folder += u'/';
  const std::u16string name = WithoutExtension(id);
  if (name.empty()) return {};
  return folder + name + u'/';
}

TScriptHost::TScriptHost(ScriptType st, TConn* conn) : st_(st), conn_(conn) {
  // own_files_ holds the server's files for the host's lifetime, while files_ is the pointer in
  // use. An object given to set_files is not owned and must outlive the runs.
  own_files_ = std::make_unique<TServerFiles>(conn ? conn->ZQSrv : nullptr);
  files_ = own_files_.get();
}

TScriptHost::~TScriptHost() = default;

// Depends on ScriptName, so it is empty until RunScript has set the name, and changes with each
// script of the host.
std::u16string TScriptHost::PluginFolder() const {
  const std::u16string plugins =
      conn_ && conn_->BaseKeeper ? conn_->BaseKeeper->PluginsPath() : std::u16string();
  return ScriptFolder(plugins, ScriptName);
}

TCatList* TScriptHost::Base() const {
  TCatList* base = nullptr;
  if (!conn_ || !conn_->BaseKeeper || !conn_->BaseKeeper->GetBaseIfHas(base)) return nullptr;
  return base;
}

TCatObject::TFill TScriptHost::Fill() const {
  TBaseKeeper* keeper = conn_ ? conn_->BaseKeeper : nullptr;
  // The lambda captures the keeper and not the host, so a copy held by a script object depends on
  // the keeper's lifetime alone.
  return [keeper](TCat* cat) {
    if (keeper) keeper->FillCat(cat);
  };
}

void TScriptHost::RunScript(const TScriptData& script, const QString& entry) {
  if (script.script.empty()) return;
  // Set before anything else, because the error lines, the options folder and the session key are
  // all made from it.
  ScriptName = script.id;
  {
    // The engine belongs to this inner block, so it has ended before the options are saved and
    // released below. The callback puts each error line both in the shared log and in errors_,
    // from which GoButton builds its message.
    TScriptControl control([this](const TScriptErrorInfo& e) {
      std::u16string line =
          ScriptErrorLine(ToWide(QTime::currentTime().toString("hh:mm:ss")), ScriptName, e.line,
                          e.column, e.number, ToWide(e.description));
      AddScriptLogLine(line);
      errors_.push_back(std::move(line));
    });
    // The form and its controls go before the engine their events call.
    struct TFormEnd {
      std::unique_ptr<TScriptForm>& form;
      ~TFormEnd() { form.reset(); }
    } form_end{form_};
    // The host object lives as long as this run; the engine must not own it.
    control.RegisterClass("ZQ", control.GetProxy(this, [this] {
      return std::shared_ptr<TScriptObject>(this, [](TScriptObject*) {});
    }));
    control.RegisterClass("document",
                          page_ ? page_->Document(control) : QJSValue(QJSValue::NullValue));
    control.RegisterClass("window", page_ ? page_->Window(control) : QJSValue(QJSValue::NullValue));
    if (control.AddCode(
            QString::fromUtf8(script.script.data(), static_cast<qsizetype>(script.script.size()))))
      control.RunProc(entry);
  }
  // Changed options are written when the run is over.
  if (fOptions && fOptions->changed()) SaveOptions(PluginFolder(), *fOptions);
  // The next script of this host has another folder, so it must load its own options instead of
  // finding these.
  fOptions.reset();
}

// The options file is read when the script first asks for "Options", so a run that doesn't ask
// neither reads nor writes it. With no folder the script gets empty options that last for this run
// only, as SaveOptions ignores an empty folder.
QJSValue TScriptHost::Options(TScriptControl& control) {
  if (!fOptions) {
    const std::u16string folder = PluginFolder();
    fOptions = folder.empty() ? std::make_shared<TSCOptions>(TSCOptions::Kind::Root, false)
                              : std::shared_ptr<TSCOptions>(ReadOptionsFile(
                                    std::filesystem::path(WideToUtf8(folder)) / "options.xml"));
  }
  const std::u16string folder = PluginFolder();
  return control.GetProxy(fOptions.get(), [&] {
    // The save callback keeps its own copy of folder because it can be called after this function
    // has returned.
    return std::make_shared<TOptionsObject>(fOptions,
                                            [folder](TSCOptions& o) { SaveOptions(folder, o); });
  });
}

// The null callback means session values have no file to be saved to; they live in memory. The
// shared pointer held by the script's object keeps a session usable to the end of the run even if
// DropSessions removes it from the list meanwhile.
QJSValue TScriptHost::Session(TScriptControl& control) {
  auto session = FindOrMakeSession(ScriptName, browser_);
  return control.GetProxy(session.get(),
                          [&] { return std::make_shared<TOptionsObject>(session, nullptr); });
}

std::optional<TMember> TScriptHost::OwnMember(const QString& name) const {
  struct TName {
    const char* name;
    int id;
    bool all_runs;
  };
  // A false in the last column withholds the name from save scripts: "Navigate", "SaveTo" and
  // "ReplacePage" are found in button and load runs only.
  static const TName names[] = {
      {"SavedPages", hSavedPages, true}, {"CurrentAutoSaved", hCurrentAutoSaved, true},
      {"InMain", hInMain, true},         {"Navigate", hNavigate, false},
      {"SaveTo", hSaveTo, false},        {"ReplacePage", hReplacePage, false},
  };
  for (const TName& n : names)
    if (name == QLatin1String(n.name) && (n.all_runs || st_ != ScriptType::stSave))
      return TMember{n.id, TMemberKind::Method};
  // A button script, which the user started, may show a form of its own.
  if (name == QLatin1String("Form") && st_ == ScriptType::stButton)
    return TMember{hForm, TMemberKind::Property, false};
  return std::nullopt;
}

std::vector<TPublished> TScriptHost::Published() const {
  return {{"Saver"},       {"Version"},        {"FileIO"}, {"Options"},
          {"TopDocument"}, {"AutoSave", true}, {"Session"}};
}

// Each id given out above needs a case here; other ids go on to the base class. A bad argument is
// reported by throwing, while a missing page, saver or form is answered with null so that a script
// can test for it.
QJSValue TScriptHost::Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                             TScriptControl& control) {
  switch (id) {
    case pSaver:
      // GoButton and GoLoad set no saver, so "Saver" is null in their runs.
      if (saver_ == nullptr) return QJSValue(QJSValue::NullValue);
      return control.GetProxy(saver_,
                              [&] { return std::make_shared<TSaverProxy>(*saver_, Fill()); });
    case pVersion:
      return BuildNumber();
    case pFileIO:
      return control.GetProxy(
          files_, [&] { return std::make_shared<TFileIOObject>(*files_, PluginFolder()); });
    case pOptions:
      return Options(control);
    case pTopDocument:
      return page_ ? page_->TopDocument(control) : QJSValue(QJSValue::NullValue);
    case pAutoSave:
      // Reading and assigning share this case: a Put stores the value first, then both return the
      // current one. A Put without an argument stores false, since an undefined value converts to
      // false.
      if (kind == TInvokeKind::Put) NeedAutoSave = args.value(0).toBool();
      return NeedAutoSave;
    case pSession:
      return Session(control);
    case hSavedPages: {
      CheckCount(args, 0);
      TCatList* base = Base();
      return CatProxy(base ? base->FindCat(kDataCatId) : nullptr, Fill(), control);
    }
    case hCurrentAutoSaved: {
      CheckCount(args, 0);
      // The category is created at the first call and its id kept in the host, so later calls,
      // also from the next scripts of the same occasion, get the same one. 0 means none has been
      // made yet.
      if (AutoSaveCatId == 0 && conn_ && conn_->ZQSrv) {
        AutoSaveCatId = conn_->ZQSrv->CreateCurrentAutoCat();
        // The model holds the new category once the changes are in.
        if (conn_->OnServ) conn_->OnServ->ProcessChanges();
      }
      // The model is searched only after ProcessChanges, since before it the new id would not be
      // found.
      TCatList* base = Base();
      return CatProxy(base && AutoSaveCatId ? base->FindCat(AutoSaveCatId) : nullptr, Fill(),
                      control);
    }
    case hInMain:
      CheckCount(args, 0);
      // Only a load run can belong to a frame's document; the other runs count as being in the
      // main one.
      return st_ == ScriptType::stLoad ? fmain : true;
    case hNavigate:
      CheckCount(args, 1);
      // Nothing is opened here. The last call wins, also across the load scripts of one host,
      // because RunScript doesn't clear URL.
      URL = ToWide(args[0]);
      return {};
    case hSaveTo: {
      CheckCount(args, 0, 1);
      const TCat* cat = nullptr;
      // A missing, undefined or null argument means no category was chosen. Any other value must
      // be a category object, or the call throws rather than save without the one the script
      // meant.
      if (!args.empty() && !args[0].isUndefined() && !args[0].isNull()) {
        cat = CatOf(args[0], control);
        if (cat == nullptr) throw EInvalidParamType();
      }
      if (conn_ && conn_->SaveFace) conn_->SaveFace->SaveFromPlugin(cat);
      return {};
    }
    case hForm:
      CheckCount(args, 0);
      // Later calls return the same form, so controls added to it earlier in the run are still
      // there.
      if (!form_) form_ = TScriptForm::Make();
      return form_ ? form_->Proxy(control) : QJSValue(QJSValue::NullValue);
    case hReplacePage: {
      CheckCount(args, 1);
      const TItem* item = ItemOf(args[0], control);
      if (item == nullptr) throw EInvalidParamType();
      if (conn_ && conn_->SaveFace) conn_->SaveFace->ReplacePageFromPlugin(*item);
      return {};
    }
  }
  return TScriptObject::Invoke(id, kind, args, control);
}

void TScriptHost::GoSave(capture::TVoduvirItem& job, TPageObjects* page) {
  if (job.conn == nullptr || job.conn->ConnData == nullptr) return;
  // Taken by value, so a change to the connection's list while the scripts run doesn't disturb the
  // loop.
  const TScriptsList scripts = job.conn->ConnData->FScriptsListSave;
  const QString entry = job.SaveTarget == capture::svExport ? QStringLiteral("QD_PreSaveToDisk")
                                                            : QStringLiteral("QD_PreSave");
  try {
    TScriptHost host(ScriptType::stSave, job.conn);
    host.set_saver(&job);
    host.set_page(page);
    for (const TScriptData& script : scripts) {
      host.RunScript(script, entry);
      if (job.StopSave) break;
    }
  } catch (...) {
    // The run ends quietly; the save goes on unless a script stopped it.
  }
}

std::u16string TScriptHost::GoButton(const TScriptData& script, TConn& conn, TPageObjects* page,
                                     const void* browser) {
  try {
    TScriptHost host(ScriptType::stButton, &conn);
    host.set_page(page);
    host.set_browser(browser);
    host.RunScript(script, QStringLiteral("QD_Button"));
    if (!host.errors_.empty()) {
      std::u16string lines;
      for (const std::u16string& line : host.errors_)
        lines += (lines.empty() ? u"" : u"\r\n") + line;
      const std::u16string name = script.ButtonCaption.empty() ? script.id : script.ButtonCaption;
      ShowConnMessage(conn.ConnIE ? conn.ConnIE->phwnd() : 0,
                      u"The script \"%s\" stopped with an error:\n%s", {name, lines}, 3, 4);
    }
    return host.URL;
  } catch (...) {
    // An empty address makes RunButtonScript leave the tab where it is.
    return {};
  }
}

void TScriptHost::GoLoad(TConn& conn, TPageObjects* page, bool main, bool& auto_save,
                         std::u16string& navigate) {
  if (conn.ConnData == nullptr) return;
  const TScriptsList scripts = conn.ConnData->FScriptsListLoad;
  try {
    TScriptHost host(ScriptType::stLoad, &conn);
    host.set_page(page);
    host.fmain = main;
    // The incoming choice is the starting value, and each script sees what the one before it left:
    // with false coming in, a first script that sets true shows true to the second.
    host.NeedAutoSave = auto_save;
    for (const TScriptData& script : scripts) host.RunScript(script, QStringLiteral("QD_Load"));
    // Both results are written only after the last script, so an exception leaves the caller's
    // values untouched. An address asked for in a frame's run is dropped.
    auto_save = host.NeedAutoSave;
    if (main) navigate = host.URL;
  } catch (...) {
    // The load goes on as it was.
  }
}

// Must be called when a browser ends: sessions are matched by address, and a later browser created
// at the same address would otherwise find the old one's values.
void DropSessions(const void* browser) {
  TSessions& s = Sessions();
  std::unique_lock guard(s.lock);
  std::erase_if(s.list, [browser](const TSessionData& d) { return d.ie == browser; });
}

void InstallScriptHost() {
  capture::SetSaveScriptsHook(&RunSaveScriptsHook);
  SetButtonScriptRunner(&RunButtonScript);
  SetLoadScriptsRunner(&RunLoadScriptsOf);
}

}  // namespace sorvane::client::scripts
