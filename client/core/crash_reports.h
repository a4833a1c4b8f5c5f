// Crash reports of the browser-side library: exceptions that reach an
// entry point of the library (a window's message, an export) and, at crash
// level 1, fatal faults of the process become a report; the user is asked,
// and on Yes the report goes to a temporary file that the mail launcher
// zqls reads, started through the server ("-e" and the file).
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace sorvane::client {

// Once per process: the log switch, the crash level and the language.
void SetupCrashHandling(int32_t level, bool log_on, std::u16string_view language);
bool CrashHandlingDone();
int32_t CrashLevel();

// The report of an exception: banner, the exception, the thread line, the
// page line (when the thread has a connection), the modules.
std::string BuildLibraryReport(const std::exception* error);

// The application's exception handler: logs the report, asks the user and
// hands it over on Yes. Not re-entered on the same thread.
void LibraryAppOnException(const std::exception* error);

// Writes the report file and has the server start the mail launcher with
// it. When the launcher cannot be started, the report file and the log's
// temporary copy are deleted; the live log stays. True when started.
bool SendCrashReport(std::string_view title, std::string_view report, std::u16string_view logCopy);

}  // namespace sorvane::client
