#include "client/core/crash_reports.h"

#include <cstdio>
#include <fstream>
#include <mutex>

#include "client/core/conn_impl.h"
#include "client/core/host_info.h"
#include "client/core/srv_conn.h"
#include "common/crash_handler.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

std::mutex setup_lock;
bool setup_done = false;
int32_t crash_level = 0;
thread_local bool in_report = false;

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", value);
  return text;
}

std::string ThreadLine() {
  return Hex8(CurrentThreadId()) + " Browser Windows=" + std::to_string(ConnCount()) + "\r\n";
}

std::string PageLine() {
  TConn* conn = CheckConn(nullptr, 0, CurrentThreadId());
  if (!conn) return {};
  std::string line = "at";
  try {
    if (conn->ConnIE && conn->ConnIE->ie()) {
      const std::u16string url = conn->ConnIE->ie()->DocumentURL();
      if (!url.empty()) line += " url " + WideToUtf8(url);
    }
  } catch (...) {
  }
  return line + "\r\n";
}

}  // namespace

void SetupCrashHandling(int32_t level, bool log_on, std::u16string_view language) {
  std::lock_guard<std::mutex> lock(setup_lock);
  // The language and the log are taken from every caller: the start-up's
  // registry may hold neither yet, the server's settings do.
  if (!language.empty()) SetLanguage(language);
  if (log_on) StartLog();
  if (setup_done) return;
  crash_level = level;
  // Level 0 watches the library's own code (in zqls and zqed, which are
  // ours alone, the whole process); level 1 the whole process; others
  // nothing. A fault's handler asks on the desktop and starts the mailer.
  if (level == 0 || level == 1) {
    SetFatalSignalMailer(Host().LibraryFolder + "zqls");
    const bool whole = level == 1 || Host().flags.IsLoaderHost || Host().flags.IsEditorHost;
    InstallCrashHandler(whole ? nullptr : reinterpret_cast<const void*>(&SetupCrashHandling));
  }
  SetReportCallback([](std::string_view title, std::string_view report,
                       std::u16string_view logCopy) { SendCrashReport(title, report, logCopy); });
  setup_done = true;
}

bool CrashHandlingDone() {
  std::lock_guard<std::mutex> lock(setup_lock);
  return setup_done;
}

int32_t CrashLevel() {
  std::lock_guard<std::mutex> lock(setup_lock);
  return crash_level;
}

std::string BuildLibraryReport(const std::exception* error) {
  const auto address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  std::string report = GetModuleBannerA() + "\r\n";
  report +=
      (error ? ExceptionDescription(*error, address) : std::string("unknown exception")) + "\r\n";
  report += ThreadLine();
  report += PageLine();
  report += "Modules\r\n" + ModulesBlock();
  return report;
}

void LibraryAppOnException(const std::exception* error) {
  LogTextA("AppOnException");
  if (in_report) return;
  in_report = true;
  try {
    const std::string report = BuildLibraryReport(error);
    StartLog2();
    LogTextA("AppOnException - " + report);
    // The exception's text is put in as written; only the question's own
    // text has its line breaks expanded.
    const std::u16string what = Utf8ToWide(error ? error->what() : "unknown exception");
    if (ShowConnMessage(0, u"%s\\n" + InterfaceString(iExceptMail), {what}, 3, 3) == 6) {
      ReportException(reinterpret_cast<uintptr_t>(__builtin_return_address(0)), report);
    }
  } catch (...) {
    std::fputs("Except in AppOnException\n", stderr);
  }
  in_report = false;
}

bool SendCrashReport(std::string_view title, std::string_view report, std::u16string_view logCopy) {
  // The live log is never part of what goes: only its copy.
  const std::u16string live = GetLogFileName();
  auto drop_copy = [&] {
    if (!logCopy.empty() && logCopy != live) ForceDeleteFile(logCopy);
  };
  const std::u16string path = MakeTempFileName();
  if (path.empty()) {
    drop_copy();
    return false;
  }
  {
    std::ofstream out(WideToUtf8(path), std::ios::binary | std::ios::trunc);
    out << title << "\r\n" << WideToUtf8(logCopy) << "\r\n" << report;
  }
  bool started = false;
  if (TConn* conn = CheckConn(nullptr, 0, CurrentThreadId()); conn && conn->ZQSrv) {
    auto params = std::make_unique<TJSONData>();
    params->AddWideStr(u"operation", u"open");
    params->AddWideStr(u"fileName", Utf8ToWide(Host().LibraryFolder + "zqls"));
    params->AddWideStr(u"parameters", u"\"-e\" \"" + path + u"\"");
    params->AddWideStr(u"folder", u"");
    params->AddInteger(u"showCmd", 1);
    std::string result;
    std::unique_ptr<TJSONData> data;
    conn->ZQSrv->SendRequest(TRequestId::shellexecute, std::move(params), result, data);
    started = result == "ok";
  }
  if (!started) {
    ForceDeleteFile(path);
    drop_copy();
  }
  return started;
}

}  // namespace sorvane::client
