// The script host: runs the user scripts of one occasion (before a page is
// saved, when a page has loaded, from a toolbar button) in a script engine
// of its own, as the global object "ZQ" with the page's "document" and
// "window", and records their errors in the shared log.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/core/conn.h"
#include "client/mainwindow/script_file.h"
#include "client/mainwindow/script_objects.h"

namespace sorvane::capture {
class TVoduvirItem;
}

namespace sorvane::client::scripts {

enum class ScriptType : uint8_t { stSave, stButton, stLoad };

class TScriptForm;

// What "document" and "window" reach of the page; null: the run has no
// page. Their calls run in the page through the document model's writes.
class TPageObjects {
 public:
  virtual ~TPageObjects() = default;
  virtual QJSValue Document(TScriptControl& control) = 0;
  virtual QJSValue Window(TScriptControl& control) = 0;
  virtual QJSValue TopDocument(TScriptControl& control) = 0;
};

// The script's folder below the base's plug-ins folder: the id without its
// extension, ending in "/".
std::u16string ScriptFolder(std::u16string_view plugins_path, std::u16string_view id);

class TScriptHost : public TScriptObject {
 public:
  TScriptHost(ScriptType st, TConn* conn);
  ~TScriptHost() override;

  // The save scripts before a save: "QD_PreSaveToDisk" for an export, else
  // "QD_PreSave"; they stop after a script stopped the save.
  static void GoSave(capture::TVoduvirItem& job, TPageObjects* page);
  // One button script ("QD_Button"); the address a script asked for, or
  // empty. The user pressed the button and waits for it: an error of the
  // run is shown in a message window as well as logged.
  static std::u16string GoButton(const TScriptData& script, TConn& conn, TPageObjects* page,
                                 const void* browser);
  // The load scripts ("QD_Load") of a loaded document; auto_save goes in
  // and comes back as the scripts left it. navigate: the address a script
  // asked for (main documents only).
  static void GoLoad(TConn& conn, TPageObjects* page, bool main, bool& auto_save,
                     std::u16string& navigate);

  // Runs one script's entry point.
  void RunScript(const TScriptData& script, const QString& entry);

  // The files the scripts reach: those of the server (tests give their own).
  void set_files(TScriptFileServer* files) { files_ = files; }
  void set_page(TPageObjects* page) { page_ = page; }
  void set_saver(capture::TVoduvirItem* saver) { saver_ = saver; }
  void set_browser(const void* browser) { browser_ = browser; }
  bool NeedAutoSave = false;
  bool fmain = true;
  std::u16string URL;

  std::optional<TMember> OwnMember(const QString& name) const override;
  std::vector<TPublished> Published() const override;
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override;

 private:
  QJSValue Options(TScriptControl& control);
  QJSValue Session(TScriptControl& control);
  TCatObject::TFill Fill() const;
  TCatList* Base() const;
  std::u16string PluginFolder() const;

  ScriptType st_;
  TConn* conn_;
  TScriptFileServer* files_ = nullptr;
  std::unique_ptr<TScriptFileServer> own_files_;
  TPageObjects* page_ = nullptr;
  capture::TVoduvirItem* saver_ = nullptr;
  const void* browser_ = nullptr;
  std::u16string ScriptName;
  // The form of a button run ("Form"), made when the script first asks.
  std::unique_ptr<TScriptForm> form_;
  // The error lines of this host's runs, as logged.
  std::vector<std::u16string> errors_;
  std::shared_ptr<TSCOptions> fOptions;
  int32_t AutoSaveCatId = 0;
};

// The sessions of a browser end with it.
void DropSessions(const void* browser);

// Makes the library's savers run the save scripts and its connections the
// button scripts; before the library starts.
void InstallScriptHost();

}  // namespace sorvane::client::scripts
