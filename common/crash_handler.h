// The crash handler: what no other handler catches (fatal signals, uncaught
// C++ exceptions, exceptions reaching the main loop) becomes a crash report
// that is logged and, when the user agrees, handed to the report callback.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace sorvane {

// Receives the title, the report and the path of a copy of the log file
// (empty when there is none); the server's is LaunchCrashReport.
using TReportCallback = std::function<void(std::string_view title, std::string_view report,
                                           std::u16string_view logCopy)>;
// The question before mailing (caption, text) → Yes. The server shows no
// window, so without a handler the answer is No: the report is only logged.
using TCrashQuestion = std::function<bool(std::string_view caption, std::string_view text)>;

void SetReportCallback(TReportCallback callback);
void SetCrashQuestion(TCrashQuestion question);

// The question of a program that shows no window of its own, and of every
// program inside a fatal-signal handler: a desktop question program
// (zenity, else kdialog) found on $PATH, whose Yes is its exit status 0.
// Without one the answer is No.
std::string DesktopQuestionProgram();
bool AskDesktopQuestion(std::string_view caption, std::string_view text);

// The program that mails a report file ("<program> -e <file>", the mail
// launcher zqls). Set before InstallCrashHandler, the fatal-signal handler
// asks through the desktop question program and, on Yes, writes the report
// file and starts it itself. Without one it asks nothing.
void SetFatalSignalMailer(std::string program);

// Whether the setting "CrashZQServ" asks for the process-wide handler.
bool CrashHandlerWanted();
// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an
// alternate stack, and, for the whole process, std::set_terminate. Inside a
// signal handler only async-signal-safe calls run: the report goes to the
// file named by CrashReportPath() and to standard error, the question and
// the mail go as SetFatalSignalMailer says, and the process then ends by
// the signal. With onlyModule (an address inside a loaded module) only
// faults at an address of that module are reported; the others, and every
// uncaught exception (whose origin cannot be told), are left to whoever
// handled them before.
bool InstallCrashHandler(const void* onlyModule = nullptr);
// Restores the previous handlers.
void UninstallCrashHandler();
// "<logs>/crash <pid>.log", fixed when the handler is installed.
std::string CrashReportPath();

// The application exception handler: an exception that reached the main
// loop. Logs "AppOnException", writes the report, asks, reports on Yes. Does
// not re-enter itself on the same thread.
void AppOnException(const std::exception& error);
// Hands a report to the report callback; nothing without one.
void ReportException(uintptr_t address, std::string_view report);

// The report parts.
std::string GetModuleBannerA();
std::string ModulesBlock();
std::string ExceptionDescription(const std::exception& error, uintptr_t address);
// The whole report of the application handler.
std::string BuildAppReport(const std::exception& error, uintptr_t address);
// The name of a fatal signal ("SIGSEGV", ...); "signal <n>" for others.
std::string SignalName(int signal);
// The file name part of the module holding address; "<UNKNOWN>" outside
// every module.
std::string ModuleFileNameOnly(uintptr_t address);
// The start of the module holding address; 0 outside every module.
uintptr_t ModuleOfAddress(uintptr_t address);

}  // namespace sorvane
