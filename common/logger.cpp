/*
 * Turns each log call into one escaped, time-stamped line and sends it to the open file, or to a
 * memory buffer while no file is open. A single state object holds the file, the buffer and the
 * test hooks, and its re-entrant lock guards them. Starting the log opens a new file, writes the
 * header lines and then the buffered ones, so older time stamps can follow the header. Logging an
 * exception first tries to start the log, then writes one line with the class name, message and
 * handler address.
 */
#include "common/logger.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "common/file_functions.h"
#include "common/integrity_level.h"
#include "common/system_functions.h"
#include "platform/code_pages.h"

namespace sorvane {

std::string LogLineText(std::string_view text) {
  // A cut that falls on a continuation byte moves back to the lead byte, which is dropped too: for
  // a three-byte character starting at offset 65535, keep goes from 65536 to 65535. Bytes from
  // 0x80 up are copied unchanged below.
  size_t keep = std::min(text.size(), kLogLineLimit);
  // Never half a UTF-8 sequence.
  if (keep < text.size()) {
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string line;
  line.reserve(keep + 32);
  for (size_t i = 0; i < keep; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F) {
      line += static_cast<char>(c);
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\t') {
      line += "\\t";
    } else {
      // The high half of the byte comes first: 0x1B gives "\x1B".
      line += "\\x";
      line += "0123456789ABCDEF"[c >> 4];
      line += "0123456789ABCDEF"[c & 15];
    }
  }
  // The count is of source bytes, before escaping: 70000 plain bytes keep 65536 and report 4464
  // cut.
  if (keep < text.size()) line += " ... " + std::to_string(text.size() - keep) + " bytes cut";
  return line;
}

namespace {

// Maximum length of an exception's description in its log line.
constexpr size_t kMaxExceptionDescription = 2047;

TLogTime SystemClock() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  TLogTime time;
  time.Year = local.tm_year + 1900;
  time.Month = local.tm_mon + 1;
  time.Day = local.tm_mday;
  time.Hour = local.tm_hour;
  time.Minute = local.tm_min;
  time.Second = local.tm_sec;
  // Whole milliseconds, rounded down, so 999999999 ns gives 999 and never 1000.
  time.Millisecond = static_cast<int32_t>(now.tv_nsec / 1000000);
  return time;
}

uint32_t SystemThreadId() {
  return static_cast<uint32_t>(syscall(SYS_gettid));
}

// Everything the logger keeps, under one re-entrant lock (opening the file
// writes its header lines through LogWrite while the lock is held).
struct TLoggerState {
  std::recursive_mutex Lock;
  bool On = false;
  // -1 while no file is open; On is set only once this holds an open descriptor.
  int Fd = -1;
  std::u16string FileName;
  std::string Buffer;
  std::function<TLogTime()> Clock;
  std::function<uint32_t()> ThreadId;
  std::u16string DataDirOverride;

  ~TLoggerState();
};

// Set once the state is gone at process end; later lines are dropped.
bool g_logger_gone = false;

// Built on first use, so code that logs during static initialization finds it ready.
TLoggerState& State() {
  static TLoggerState state;
  return state;
}

// Runs with the lock held, and so does a clock hook.
TLogTime Now(TLoggerState& state) {
  return state.Clock ? state.Clock() : SystemClock();
}

uint32_t ThreadIdNow() {
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  return state.ThreadId ? state.ThreadId() : SystemThreadId();
}

// Keeps only the low 32 bits: 0x155551234 gives "55551234".
std::string Hex8(uint64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value & 0xFFFFFFFFu));
  return text;
}

// Drops the century of a year: 2025 gives "25".
std::string TwoDigits(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

// write may accept only part of the bytes, so the rest is offered again until none is left.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done <= 0) return;  // write failures are ignored
    bytes.remove_prefix(static_cast<size_t>(done));
  }
}

// One line: time, blank, text, CR LF, to the file or the memory buffer.
void WriteLine(TLoggerState& state, std::string_view text) {
  // The time is taken here, so a buffered line keeps the moment it was logged, not the moment it
  // reached the file.
  std::string line = FormatLogTime(Now(state));
  line += ' ';
  line += LogLineText(text);
  line += "\r\n";
  if (state.On) {
    WriteAll(state.Fd, line);
    return;
  }
  state.Buffer += line;
  // Cutting a large block at once avoids moving the whole buffer for each new line. A buffer of
  // 1048600 bytes shrinks to 786456, and its first line may then start in the middle.
  if (state.Buffer.size() > kLogBufferLimit) state.Buffer.erase(0, kLogBufferCut);
}

void CloseLog(TLoggerState& state) {
  if (!state.On) return;
  // Must come before On is cleared, or the line would go to the memory buffer instead of the file.
  WriteLine(state, "End Log");
  state.On = false;
  if (state.Fd >= 0) close(state.Fd);
  state.Fd = -1;
  state.FileName.clear();
}

// Runs when the static state is destroyed at process end. The flag is set last, after "End Log" is
// written; calls that test it then return before they touch the destroyed state.
TLoggerState::~TLoggerState() {
  std::lock_guard lock(Lock);
  CloseLog(*this);
  g_logger_gone = true;
}

// typeid on the reference gives the thrown object's own class, not std::exception. The demangled
// text is allocated with malloc, hence std::free; if demangling fails, the mangled name is used.
std::string ClassNameOf(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

// The run time's standard form: "Exception %s in module %s at %p." CR LF,
// the message with a full stop, CR LF; at most 2,047 characters.
std::string DescribeException(std::string_view class_name, std::string_view message,
                              uint64_t address) {
  std::string module = platform::Utf16ToAnsi(SystemInfo().ModuleName);
  std::string text = "Exception " + std::string(class_name) + " in module " + module + " at " +
                     Hex8(address) + ".\r\n" + std::string(message);
  // "Bad input" becomes "Bad input.", and an empty message becomes a lone full stop.
  if (message.empty() || message.back() != '.') text += '.';
  text += "\r\n";
  // This limit applies before LogLineText escapes the text, so the logged form, with its line
  // breaks spelled out, can be longer.
  if (text.size() > kMaxExceptionDescription) text.resize(kMaxExceptionDescription);
  return text;
}

// Where the exception was handled, as an offset into its module: where it was
// raised is not known to a C++ handler.
uint64_t HandlerAddress(void* return_address) {
  // An offset from the module's load base stays the same between runs, even when the module is
  // loaded elsewhere. If no module is found for the address, the absolute address is used.
  Dl_info info{};
  if (dladdr(return_address, &info) != 0 && info.dli_fbase != nullptr) {
    return reinterpret_cast<uintptr_t>(return_address) -
           reinterpret_cast<uintptr_t>(info.dli_fbase);
  }
  return reinterpret_cast<uintptr_t>(return_address);
}

void WriteExceptionLine(std::string_view code, std::string_view class_name,
                        std::string_view message_utf8, uint64_t address) {
  // Started first so that the line lands in a file; if none can be opened, it goes to the memory
  // buffer.
  StartLog2();
  std::string message = platform::Utf16ToAnsi(platform::Utf8ToUtf16(message_utf8));
  LogWrite(Hex8(ThreadIdNow()) + " !!!! " + std::string(code) + " " + Hex8(address) + " " +
           DescribeException(class_name, message, address));
}

void LogCurrentException(std::string_view code, uint64_t address) {
  std::exception_ptr current = std::current_exception();
  // Rethrowing is the way to learn the type of the current exception. One not derived from
  // std::exception falls through the empty handler to the "unknown" line, as does a call made when
  // no exception is being handled.
  if (current) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      WriteExceptionLine(code, ClassNameOf(error), error.what(), address);
      return;
    } catch (...) {
    }
  }
  WriteExceptionLine(code, "unknown", "Unknown exception", address);
}

std::string AnsiCode(std::u16string_view code) {
  return platform::Utf16ToAnsi(code);
}

void OpenLog(TLoggerState& state) {
  state.On = false;
  // Takes the lock that the caller already holds, which is one reason it has to be re-entrant.
  std::u16string dir = GetLocalDataDir();
  if (dir.empty()) return;
  std::u16string folder = dir + u"logs/";
  ForceFolders(folder);
  TLogTime start = Now(state);
  std::u16string name = MakeLogFileName(folder, start, SystemInfo().IsLibrary);
  std::string path = platform::Utf16ToUtf8(name);
  // O_DSYNC makes each write wait until its data is on storage, so written lines survive a crash
  // at the price of slower logging. Mode 0600 keeps the file to its owner.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_DSYNC, 0600);
  if (fd < 0) return;
  state.Fd = fd;
  state.FileName = name;
  // Set before the header lines, which would otherwise go to the buffer. On the failure returns
  // above it stays false and the buffer is kept for a later start.
  state.On = true;
  char date[32];
  std::snprintf(date, sizeof date, "%04d.%02d.%02d", start.Year, start.Month, start.Day);
  WriteLine(state, std::string(date) + " " + platform::Utf16ToAnsi(GetModuleBanner()));
  WriteLine(state, platform::Utf16ToAnsi(SystemInfo().SystemDescription));
  WriteLine(state, "Vista integrity " + std::to_string(GetIntegrityLevel()));
  // Written raw, because the buffered lines already have their time stamps and line ends.
  WriteAll(state.Fd, state.Buffer);
  state.Buffer.clear();
  state.Buffer.shrink_to_fit();
}

}  // namespace

std::string FormatLogTime(const TLogTime& time) {
  char text[32];
  // The remainders keep the fields at fixed width: 7 h 5 min 9 s 42 ms gives "07:05:09:042".
  std::snprintf(text, sizeof text, "%02d:%02d:%02d:%03d", time.Hour % 100, time.Minute % 100,
                time.Second % 100, time.Millisecond % 1000);
  return text;
}

std::u16string MakeLogFileName(std::u16string_view folder, const TLogTime& start, bool is_library) {
  std::string stamp = TwoDigits(start.Year) + "." + TwoDigits(start.Month) + "." +
                      TwoDigits(start.Day) + " " + TwoDigits(start.Hour) + "." +
                      TwoDigits(start.Minute) + "." + TwoDigits(start.Second);
  std::u16string base = std::u16string(folder) + platform::Utf8ToUtf16(stamp);
  std::u16string ending = is_library ? u".log" : u"e.log";
  std::u16string name = base + ending;
  // The counter follows the seconds directly: if "14.05.09e.log" is taken, "14.05.091e.log" is
  // tried next. The search ends at 999999, and that last name is returned even when it is taken.
  for (int counter = 1; FileOrFolderExists(name) && counter < 1000000; ++counter) {
    name = base + platform::Utf8ToUtf16(std::to_string(counter)) + ending;
  }
  return name;
}

void LogWrite(std::string_view text) {
  if (g_logger_gone) return;
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  WriteLine(state, text);
}

void LogTextA(std::string_view text) {
  LogWrite(Hex8(ThreadIdNow()) + " " + std::string(text));
}

void LogText(std::u16string_view text) {
  LogTextA(platform::Utf16ToAnsi(text));
}

void LogException(const std::exception& error, std::string_view code) {
  // The return address must be read in this function, where it points into the code that called
  // LogException; in a shared helper it would point into the logger.
  WriteExceptionLine(code, ClassNameOf(error), error.what(),
                     HandlerAddress(__builtin_return_address(0)));
}

void LogException(const std::exception& error, std::u16string_view code) {
  WriteExceptionLine(AnsiCode(code), ClassNameOf(error), error.what(),
                     HandlerAddress(__builtin_return_address(0)));
}

void LogException(std::string_view code) {
  LogCurrentException(code, HandlerAddress(__builtin_return_address(0)));
}

void LogException(std::u16string_view code) {
  LogCurrentException(AnsiCode(code), HandlerAddress(__builtin_return_address(0)));
}

void StartLog() {
  if (g_logger_gone) return;
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  if (!state.On) OpenLog(state);
}

void StartLog2() {
  if (g_logger_gone) return;
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  // Returning here keeps the "StartLog2" line to logs opened by this call, and makes the call
  // cheap for each further exception.
  if (state.On) return;
  OpenLog(state);
  if (state.On) WriteLine(state, "StartLog2");
}

void StopLog() {
  if (g_logger_gone) return;
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  CloseLog(state);
}

bool IsLogOn() {
  if (g_logger_gone) return false;
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  return state.On;
}

std::u16string GetLogFileName() {
  if (g_logger_gone) return {};
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  return state.FileName;
}

std::u16string GetLocalDataDir() {
  {
    // The inner block releases this lock before the system folder is looked up.
    TLoggerState& state = State();
    std::lock_guard lock(state.Lock);
    if (!state.DataDirOverride.empty()) return state.DataDirOverride;
  }
  std::u16string base = GetLocalAppDataLowFolder();
  if (base.empty()) return {};
  return base + u"Varnholt/Sorvane/";
}

void SetLogClock(std::function<TLogTime()> clock) {
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  state.Clock = std::move(clock);
}

void SetLogThreadId(std::function<uint32_t()> thread_id) {
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  state.ThreadId = std::move(thread_id);
}

void SetLogDataDir(std::u16string_view folder) {
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  state.DataDirOverride = std::u16string(folder);
  // The slash is needed because callers append names directly: "/tmp/x" becomes "/tmp/x/", and
  // OpenLog then adds "logs/".
  if (!state.DataDirOverride.empty() && state.DataDirOverride.back() != u'/') {
    state.DataDirOverride += u'/';
  }
}

std::string GetLogMemoryBuffer() {
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  return state.Buffer;
}

void ClearLogMemoryBuffer() {
  TLoggerState& state = State();
  std::lock_guard lock(state.Lock);
  state.Buffer.clear();
}

}  // namespace sorvane
