#include "client/core/library_startup.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "client/browser/browser_helper.h"
#include "client/browser/browser_list.h"
#include "client/browser/command_button.h"
#include "client/browser/context_saver.h"
#include "client/browser/qdzq_protocol.h"
#include "client/browser/toolbar_band.h"
#include "client/capture/resource_taker.h"
#include "client/core/browser_helpers.h"
#include "client/core/conn_parts.h"
#include "client/core/crash_reports.h"
#include "client/core/host_info.h"
#include "client/core/request_thread.h"
#include "client/core/server_transport.h"
#include "client/dialogs/window_exceptions.h"
#include "client/protocol/protocol_binding.h"
#include "common/app_settings.h"
#include "common/integrity_level.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "common/system_functions.h"
#include "common/url_helpers.h"
#include "platform/window_endpoint.h"

namespace sorvane::client {

namespace {

using platform::browser::THostObjectKind;

std::once_flag started;
platform::browser::THostRegistry* attached_host = nullptr;

// How long the end waits for request threads that are still ending.
constexpr std::chrono::seconds kThreadEndWait{2};

// What a factory makes until the object's own window is built.
class TPendingObject : public platform::browser::THostObject {};

std::map<THostObjectKind, TObjectMaker>& WindowMakers() {
  static std::map<THostObjectKind, TObjectMaker> makers;
  return makers;
}

// The objects built so far; the others wait for their windows.
std::function<std::unique_ptr<platform::browser::THostObject>()> MakerOf(THostObjectKind kind) {
  if (auto it = WindowMakers().find(kind); it != WindowMakers().end()) return it->second;
  switch (kind) {
    case THostObjectKind::HelperObject:
      return [] { return std::make_unique<TIEBrowHelp>(); };
    case THostObjectKind::ToolbarBand:
      return [] { return std::make_unique<TBar>(); };
    case THostObjectKind::ContextMenu:
      return [] { return std::make_unique<TZQSaver>(); };
    case THostObjectKind::CommandButton:
      return [] { return std::make_unique<TIESaveBtn>(); };
    default:
      return [] { return std::make_unique<TPendingObject>(); };
  }
}

void RegisterWindowMessages(THostInfo& info) {
  info.ChangesPendingMessage =
      platform::RegisterWindowMessage(std::string_view("AB87B01D-0139-440B-998A-2FB69475A081"));
  info.ServerClosedMessage =
      platform::RegisterWindowMessage(std::string_view("3EDA99D3-7395-426D-BEB3-D154E6647675"));
  info.CloseAllMessage =
      platform::RegisterWindowMessage(std::string_view("F21FB29A-5868-465E-B186-BA4D25AAECC0"));
  info.DeferredStartMessage =
      platform::RegisterWindowMessage(std::string_view("BA34581E-2304-427C-AD03-E50AFA20CF4E"));
}

// The settings that matter before any server answers, read straight from
// the registry when the product's key exists.
void EarlySettings() {
  TRegKey key;
  if (!RegOpenKeyStr(HKEY_CURRENT_USER, AppSetKeyPath(u"Parameters"), false, key)) return;
  RegCloseKeyHandle(key);
  SetupCrashHandling(GetAppSetInt(TAppSets::kCrashLevel), GetAppSetBool(TAppSets::kLogOn),
                     GetAppSetStr(TAppSets::kCurLang));
}

void ReadIEVersion(THostInfo& info) {
  const std::u16string version =
      RegReadStr(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Internet Explorer", u"Version", u"");
  IEVersionFlags(version, info.IsIE7OrLater, info.IsIE9OrLater);
}

// The resource taker loads "qdzq:" addresses as a tab would: through our
// own handler of the scheme, following one redirect of the show pages.
bool DownloadOwnScheme(const std::u16string& url, std::u16string& mime, std::string& data) {
  std::string address = WideToUtf8(url);
  for (int hop = 0; hop < 2; ++hop) {
    platform::browser::TSchemeReply reply = TQDZQProtocol().Handle({address, "GET", ""});
    if (reply.failed) return false;
    if (!reply.redirect.empty()) {
      if (AsciiLower(GetUrlScheme(reply.redirect)) != "qdzq:") return false;
      address = reply.redirect;
      continue;
    }
    if (reply.mime.empty() && reply.body.empty()) return false;
    mime = Utf8ToWide(reply.mime);
    data = std::move(reply.body);
    return true;
  }
  return false;
}

void MainStartUp(THostInfo& info) {
  // The crash set-up reads the host's kind.
  info.flags = DetectHostFlags(info.HostExeName);
  EarlySettings();
  info.IsAppContainer = IsAppContainer();
  ReadIEVersion(info);
  // The library's script host runs the user scripts (QJSEngine).
  info.HasScriptControl = HasScriptHost();
  if (info.flags.IsKnownHost && info.flags.IsIEHost) CheckBHORegistration();
  // The protocol layer: libqdapp64.so when one loads, else our own copy.
  protocol::StartAPP(GetCommonFilesDir(), Utf8ToWide(info.LibraryFolder), info.flags.IsIEHost);
  // The tabs' stored views answer the layer's questions about stored
  // content.
  Browsers();
  InstallContentSources();
  capture::SetSchemeDownload(DownloadOwnScheme);
  LogText(u"library start in " + Utf8ToWide(info.HostExeName));
}

void Start() {
  THostInfo& info = MutableHost();
  InitProcessIdentity();
  InitSystemInfo();
  DetectIEHost(Utf8ToWide(info.HostExeName));
  // The transports exist once per process from here on.
  SocketHandler();
  PipeHandler();
  RegisterWindowMessages(info);
  try {
    MainStartUp(info);
  } catch (...) {
    LogException("e225");
  }
  // A host with windows already has its application object.
  CatchWindowExceptions();
}

}  // namespace

void LibraryStartUp() {
  std::call_once(started, [] {
    try {
      Start();
    } catch (...) {
      LogException("e225");
    }
  });
}

void SetWindowObjectMaker(platform::browser::THostObjectKind kind, TObjectMaker maker) {
  WindowMakers()[kind] = std::move(maker);
}

void LibraryShutDown() {
  try {
    // The host's objects may be gone by now (the process ends): forget the
    // host without calling it. A host detaches before it unloads us.
    attached_host = nullptr;
    StopCatchingWindowExceptions();
    protocol::StopAPP();
    const auto end = std::chrono::steady_clock::now() + kThreadEndWait;
    while (TConnector::Running() > 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } catch (...) {
    // Nothing may leave the library while it is unloaded.
  }
}

const std::vector<TLibraryClass>& LibraryClasses() {
  static const std::vector<TLibraryClass> classes = {
      {"{4312DFAB-53B9-44EF-B7CA-EA05B5585873}", u"", THostObjectKind::Other},  // TMoniker
      {"{309DB7B6-39D1-4B40-BBED-8D0CCAEEA37F}", u"", THostObjectKind::Other},  // TSwfStream
      {"{29E7C39D-9B0E-484A-9759-9577589C0AF5}", u"Varnholt Sorvane",
       THostObjectKind::ExplorerBar},                                           // TSideBar
      {"{9198704E-0341-4F64-8B5B-3A2664129440}", u"", THostObjectKind::Other},  // TOleDropEd
      {"{55352C35-B654-450F-96E4-7BEA9F41C98F}", u"Citation Panel",
       THostObjectKind::HorizontalBand},  // THBand
      {"{9F218BAD-F3FC-4B84-A965-036A1458B0A6}", u"ZQBtn1",
       THostObjectKind::CommandButton},                                               // TIESaveBtn
      {"{22329808-7E30-45FE-95A9-DECCE5837FD5}", u"", THostObjectKind::ContextMenu},  // TZQSaver
      {"{7C21E49E-D9AF-4FC8-90AF-A965509590F6}", u"",
       THostObjectKind::HelperObject},  // TIEBrowHelp
      {"{A1B953D1-D396-46C6-9FB4-F38B3E706078}", u"Sorvane", THostObjectKind::ToolbarBand},  // TBar
  };
  return classes;
}

int AttachHost(platform::browser::THostRegistry* host) {
  if (host == nullptr) return -1;
  DetachHost();
  attached_host = host;
  // The host may name itself other than its file (a test host, a renamed
  // program): its own name decides the features.
  THostInfo& info = MutableHost();
  const std::string name = host->HostName();
  if (!name.empty() && name != info.HostExeName) {
    info.HostExeName = AsciiLower(name);
    info.flags = DetectHostFlags(info.HostExeName);
  }
  // No registration step runs on this system: the keys through which the
  // host finds the save button are written whenever a host attaches.
  RegisterSaveButton();
  for (const TLibraryClass& entry : LibraryClasses()) {
    platform::browser::TClassFactory factory;
    factory.clsid = entry.clsid;
    factory.description = entry.description;
    factory.kind = entry.kind;
    factory.create = MakerOf(entry.kind);
    host->RegisterClassFactory(std::move(factory));
  }
  if (!info.flags.IsKnownHost ||
      !host->RegisterSchemeHandler("qdzq", std::make_shared<TQDZQProtocol>())) {
    LogTextA("!!! no InternetSession");
  }
  return 0;
}

void DetachHost() {
  if (attached_host == nullptr) return;
  platform::browser::THostRegistry* host = attached_host;
  attached_host = nullptr;
  host->UnregisterAll();
}

void RestartProtocolLayer() {
  const THostInfo& info = Host();
  protocol::StopAPP();
  protocol::StartAPP(GetCommonFilesDir(), Utf8ToWide(info.LibraryFolder), info.flags.IsIEHost);
}

platform::browser::THostRegistry* AttachedHost() {
  return attached_host;
}

}  // namespace sorvane::client
