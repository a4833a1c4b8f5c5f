// The process-wide text log: one line per call, stamped with the time of day
// and the thread id. While the log is off, lines collect in a bounded memory
// buffer that is written into the file when the log starts.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace sorvane {

// Buffer rule while the log is off: once longer than the limit, the first
// kLogBufferCut bytes go at once.
constexpr size_t kLogBufferLimit = 1048576;
constexpr size_t kLogBufferCut = 262144;

// Longest text of one log line; a longer one is cut.
constexpr size_t kLogLineLimit = 65536;

// Writes "hh:nn:ss:zzz", a blank, the text as LogLineText gives it and CR
// LF. Adds no thread id.
void LogWrite(std::string_view text);
// The text as one log line: cut after kLogLineLimit bytes (" ... <n> bytes
// cut" follows), and every control character (line breaks too) written as
// "\r", "\n", "\t" or "\xHH", so that no text can start a line of its own.
std::string LogLineText(std::string_view text);
// LogWrite of the thread id (eight upper-case hex digits), a blank and the text.
void LogTextA(std::string_view text);
// As LogTextA; the text is converted to the ANSI code page.
void LogText(std::u16string_view text);

// Starts the log as StartLog2 does, then writes the exception line:
// thread id, " !!!! ", code, blank, address, blank, description.
void LogException(const std::exception& error, std::string_view code);
void LogException(const std::exception& error, std::u16string_view code);
// For a catch (...) handler: describes std::current_exception().
void LogException(std::string_view code);
void LogException(std::u16string_view code);

// Opens a new log file when the log is off; nothing when it is on.
void StartLog();
// As StartLog, then writes the line "StartLog2"; nothing when the log is on.
void StartLog2();
// When on: writes "End Log", closes the file, clears its name.
void StopLog();

bool IsLogOn();
// The open log file's full path; empty when none is open.
std::u16string GetLogFileName();
// The product's per-user data folder ("<local low data>/Varnholt/Sorvane/"),
// with a trailing "/"; empty when there is none.
std::u16string GetLocalDataDir();

// A moment of local time, as the log stamps it.
struct TLogTime {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t Millisecond = 0;
};

// "hh:nn:ss:zzz".
std::string FormatLogTime(const TLogTime& time);
// The first free name in folder (which ends in "/"): "yy.mm.dd hh.nn.ss",
// a counter ("", "1", "2", ...) and "e.log" (program) or ".log" (library).
std::u16string MakeLogFileName(std::u16string_view folder, const TLogTime& start, bool is_library);

// Hooks for tests; an empty function restores the real source.
void SetLogClock(std::function<TLogTime()> clock);
void SetLogThreadId(std::function<uint32_t()> thread_id);
// Overrides the data folder ("" restores the real one).
void SetLogDataDir(std::u16string_view folder);
// A copy of the memory buffer.
std::string GetLogMemoryBuffer();
// Empties the memory buffer.
void ClearLogMemoryBuffer();

}  // namespace sorvane
