/*
 * Reports crashes on two paths: fatal signals, and C++ exceptions that reach the terminate handler
 * or AppOnException. InstallCrashHandler prepares the signal path by copying all it will need into
 * static buffers, because the heap, locks and most library calls can't be relied on inside a
 * signal handler. SignalHandler then builds its report in a fixed buffer, writes it out, asks the
 * user through a child process and ends the process by the same signal. The exception path works
 * with ordinary strings: it logs the report, asks through the crash question and passes it to the
 * report callback. The mailer must be set before installing, while the callback and the question
 * may be changed at any time under their lock.
 */
#include "common/crash_handler.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "common/app_settings.h"
#include "common/date_helpers.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/system_functions.h"
#include "platform/code_pages.h"
#include "platform/folders.h"
#include "platform/spawn.h"

namespace sorvane {

namespace {

// The position of a signal here is also the index of its entry in previous_actions.
constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kReportSize = 65536;
constexpr size_t kAltStackSize = 65536;
constexpr size_t kMaxOwnSegments = 16;

// Guards the callback and the question. The signal handler doesn't take it, since the thread it
// interrupted might be holding it.
std::mutex callback_lock;
TReportCallback report_callback;
TCrashQuestion crash_question;
// Read only by InstallCrashHandler, which copies it to mailer_program.
std::string fatal_mailer;

// State the signal handler reads; written only while installing.
bool installed = false;
std::array<struct sigaction, kSignals.size()> previous_actions;
std::terminate_handler previous_terminate = nullptr;
// Tells UninstallCrashHandler whether there is a terminate handler to put back.
bool terminate_installed = false;
// Faults are reported only inside the module at this base (0: everywhere).
uintptr_t limit_base = 0;
// The question and the mail of the signal handler, fixed when installing.
char question_program[4096];
// The two question programs take different arguments; this picks the list.
bool question_is_kdialog = false;
char mailer_program[4096];
char temp_folder[4096];
char caption_text[512];
char ask_text[1024];
char question_text[4096];
// Larger than temp_folder by 256 bytes, which leaves room for the file name after the longest
// folder.
char mail_file[4352];
alignas(16) char alt_stack[kAltStackSize];
char banner_line[512];
char system_line[512];
// Empty when there is no data folder; the report then goes to standard error without a file.
char report_path[4096];
// The loader lists the main program with an empty name, so this path is shown in its place.
char exe_path[4096];
// Worked out when installing, because converting to local time in the handler could take locks. A
// later clock change for summer time is not seen.
int32_t utc_offset_minutes = 0;
// One executable range of the program; end is the first address after it.
struct TSegment {
  uintptr_t start;
  uintptr_t end;
};
TSegment own_segments[kMaxOwnSegments];
size_t own_segment_count = 0;

// The report of the signal handler, built without the heap.
char report[kReportSize];
// Stays at or below kReportSize, and the buffer has no closing zero, so readers must go by this
// length.
size_t report_used = 0;
// Where the report proper and its exception block lie in it.
size_t report_begin = 0;
// From exception_begin up to exception_end lies the text that the question shows the user.
size_t exception_begin = 0;
size_t exception_end = 0;
// Set by the first fault that is reported and not cleared again, since the process ends. It is
// cleared only when a fault is passed on.
std::atomic<bool> in_crash{false};
// Kept per thread, so an exception in one thread doesn't silence the report of another.
thread_local bool in_app_handler = false;

// Cuts text that is too long and ends it with a zero in either case; size must be at least 1.
void CopyText(char* target, size_t size, std::string_view text) {
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

// --- async-signal-safe text building ---

void Put(const char* text, size_t length) {
  // A full buffer makes n zero, so further text is dropped quietly and callers need no check of
  // their own.
  const size_t n = std::min(length, kReportSize - report_used);
  std::memcpy(report + report_used, text, n);
  report_used += n;
}

void Put(const char* text) {
  Put(text, std::strlen(text));
}

// Writes exactly the given number of digits, at most 32, filled from the right: 0x2A with 4 digits
// gives "002A". Higher digits that don't fit are left out.
void PutHex(uintptr_t value, int digits) {
  char out[32];
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  }
  Put(out, static_cast<size_t>(digits));
}

// The digits come lowest first and are put out in reverse. 5 with two digits gives "05", and the
// loop runs at least once, so 0 still shows a digit. The 24 places hold the 20 digits of the
// largest value.
void PutDecimal(uint64_t value, int minDigits) {
  char out[24];
  int n = 0;
  do {
    out[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || n < minDigits);
  while (n > 0) Put(&out[--n], 1);
}

// The result points into path, so it lives no longer than that text.
const char* FileNameOnly(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

bool InOwnModule(uintptr_t value) {
  for (size_t i = 0; i < own_segment_count; ++i) {
    if (value >= own_segments[i].start && value < own_segments[i].end) return true;
  }
  return false;
}

int PutModule(dl_phdr_info* info, size_t, void*) {
  const char* name =
      info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : exe_path;
  PutHex(info->dlpi_addr, 16);
  Put(" ");
  Put(name);
  Put("\r\n");
  // Zero tells dl_iterate_phdr to go on with the next module.
  return 0;
}

int CollectOwnSegments(dl_phdr_info* info, size_t, void*) {
  // The first object is the program itself.
  for (int i = 0; i < info->dlpi_phnum && own_segment_count < kMaxOwnSegments; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    // Only loaded segments with code matter: a stack word that points into data can't be a return
    // address.
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    // Header addresses are relative to where the object was loaded, so the load address is added.
    own_segments[own_segment_count++] = {info->dlpi_addr + ph.p_vaddr,
                                         info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
  }
  // A value other than zero stops the walk, so the shared libraries are left out.
  return 1;
}

// The end of the mapping of /proc/self/maps that holds address; 0 if none.
uintptr_t MappingEnd(uintptr_t address) {
  // Uses plain open and read instead of streams, because the signal handler calls this too.
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[4096];
  char line[512];
  // Kept across reads, so a line split between two buffers is still put together whole.
  size_t lineUsed = 0;
  uintptr_t found = 0;
  ssize_t got = 0;
  while (found == 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < got && found == 0; ++i) {
      if (buffer[i] != '\n') {
        // Longer lines are cut, which does no harm: the addresses stand at the front and only the
        // path at the end is lost.
        if (lineUsed < sizeof line - 1) line[lineUsed++] = buffer[i];
        continue;
      }
      line[lineUsed] = '\0';
      lineUsed = 0;
      uintptr_t start = 0;
      uintptr_t end = 0;
      const char* p = line;
      // Reads digits up to the first other character and leaves p there. For "7ffd1000-7ffd3000
      // rw-p" it stops at the dash, then at the blank; an address of 7ffd1800 gives the end
      // 7ffd3000.
      auto hex = [&p](uintptr_t& v) {
        for (; *p != '\0'; ++p) {
          const char c = *p;
          int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
          if (d < 0) break;
          v = v * 16 + static_cast<uintptr_t>(d);
        }
      };
      hex(start);
      if (*p == '-') ++p;
      hex(end);
      if (address >= start && address < end) found = end;
    }
  }
  ::close(fd);
  return found;
}

void PutTimeStamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t local = now.tv_sec + int64_t{utc_offset_minutes} * 60;
  // The remainder of a negative number is negative, so a day is added before the second division.
  // 7200 seconds with an offset of -300 minutes is -10800, which becomes 75600, or 21:00.
  const int64_t secOfDay = ((local % 86400) + 86400) % 86400;
  PutDecimal(static_cast<uint64_t>(secOfDay / 3600), 2);
  Put(":");
  PutDecimal(static_cast<uint64_t>(secOfDay / 60 % 60), 2);
  Put(":");
  PutDecimal(static_cast<uint64_t>(secOfDay % 60), 2);
  Put(":");
  PutDecimal(static_cast<uint64_t>(now.tv_nsec / 1000000), 3);
  Put(" ");
  PutHex(static_cast<uintptr_t>(::syscall(SYS_gettid)), 8);
  Put(" ");
}

void WriteAll(int fd, const char* data, size_t size) {
  // A write may take only part of the data, so the rest is tried again. An error ends the attempt
  // without a word, as there is nowhere left to report it.
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

const char* SignalText(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      // Null marks a signal without a name here; SignalHandler and SignalName each put their own
      // text for it.
      return nullptr;
  }
}

void ContextRegisters(void* context, uintptr_t& pc, uintptr_t& sp) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  pc = static_cast<uintptr_t>(uc->uc_mcontext.pc);
  sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
  (void)uc;
  // With no known register layout, pc 0 makes SignalHandler use the fault address, and the
  // handler's own stack position stands in for sp.
  pc = 0;
  sp = reinterpret_cast<uintptr_t>(&pc);
#endif
}

// The stack block: the range, then every word in the program's own code.
// It reads the raw stack word by word, across frames the address
// sanitizer guards.
__attribute__((no_sanitize("address"))) void PutStack(uintptr_t sp) {
  // Rounds down to a whole word: with 8-byte words, 0x7ffd1003 becomes 0x7ffd1000.
  sp &= ~(sizeof(uintptr_t) - 1);
  const uintptr_t top = MappingEnd(sp);
  Put("Stack\r\n 0x");
  PutHex(sp, 16);
  Put(" - 0x");
  PutHex(top, 16);
  // Without the end of the mapping there is no safe bound for reading, so only the range line is
  // written.
  if (top == 0) return;
  // The last word of the mapping is left out: with a top of 0x3000 and 8-byte words, the last one
  // read is at 0x2FF0.
  for (uintptr_t p = sp; p + sizeof(uintptr_t) <= top - sizeof(uintptr_t); p += sizeof(uintptr_t)) {
    const uintptr_t word = *reinterpret_cast<const uintptr_t*>(p);
    // Words that point into the program's code are likely return addresses, so they outline the
    // calls without unwinding. Some may be left over from calls that have ended.
    if (word == 0 || !InOwnModule(word)) continue;
    Put("\r\n0x");
    PutHex(word, 16);
    // Once the buffer is full Put drops everything, so reading on would gain nothing.
    if (report_used >= kReportSize) break;
  }
}

// A fault outside the watched module goes to whoever handled it before:
// its handler, or the default action (the fault comes again on return; a
// sent signal is raised again, delivered once this handler has returned).
void PassOn(int signal, siginfo_t* info, void* context) {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] != signal) continue;
    const struct sigaction& previous = previous_actions[i];
    // The flag tells which of the two handler forms was registered; they share storage, so the
    // wrong one would be called with the wrong arguments.
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
    // These two values are markers, not functions, and must not be called.
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal);
      return;
    }
    ::sigaction(signal, &previous, nullptr);
    // A code of zero or below marks a signal sent by a program, such as by kill. No instruction
    // runs again to repeat it, unlike a real fault.
    if (info->si_code <= 0) ::raise(signal);
    return;
  }
}

void Append(char* target, size_t size, size_t& used, const char* text, size_t length) {
  // One byte is kept for the closing zero, so used must be below size on entry. Text that doesn't
  // fit is cut.
  const size_t n = std::min(length, size - 1 - used);
  std::memcpy(target + used, text, n);
  used += n;
  target[used] = '\0';
}

void Append(char* target, size_t size, size_t& used, const char* text) {
  Append(target, size, used, text, std::strlen(text));
}

void AppendNumber(char* target, size_t size, size_t& used, uint64_t value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) Append(target, size, used, &digits[--n], 1);
}

// Starts a program from inside the handler (a fork without the atfork
// handlers and an execve: both async-signal-safe); its pid, -1 on failure.
pid_t StartFromHandler(const char* const* argv) {
  const pid_t pid = ::_Fork();
  // The child comes back from execve only on failure. It then leaves with _exit, so that the exit
  // handlers and buffers copied from the parent aren't run or flushed a second time.
  if (pid == 0) {
    ::execve(argv[0], const_cast<char* const*>(argv), environ);
    ::_exit(127);
  }
  return pid;
}

int WaitFromHandler(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A wait broken off by another signal is tried again; any other error gives -1.
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal also gives -1, so it can't pass for the 0 that means Yes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks through the desktop question program and, on Yes, writes the report
// file of the mail launcher ("zqf..." in the temporary folder: title, the
// log copy's name (none here), the report) and starts the launcher.
void AskAndMailFromHandler(uintptr_t address) {
  // Without a mailer the answer would have no use, so the question isn't asked either.
  if (mailer_program[0] == '\0' || question_program[0] == '\0') return;
  size_t used = 0;
  question_text[0] = '\0';
  Append(question_text, sizeof question_text, used, report + exception_begin,
         exception_end - exception_begin);
  Append(question_text, sizeof question_text, used, "\n");
  Append(question_text, sizeof question_text, used, ask_text);
  const char* zenity[] = {question_program, "--question",  "--title", caption_text,
                          "--text",         question_text, nullptr};
  const char* kdialog[] = {question_program, "--title",     caption_text,
                           "--yesno",        question_text, nullptr};
  const pid_t asked = StartFromHandler(question_is_kdialog ? kdialog : zenity);
  // Both programs leave with 0 for Yes; No, a closed window and a failed start all end here.
  if (asked < 0 || WaitFromHandler(asked) != 0) return;
  int fd = -1;
  // Tries up to 100 names: process 4321 starts with "zqf4321-0" and takes "zqf4321-1" if that
  // exists. No slash is added, so temp_folder has to end with one.
  for (unsigned n = 0; fd < 0 && n < 100; ++n) {
    used = 0;
    mail_file[0] = '\0';
    Append(mail_file, sizeof mail_file, used, temp_folder);
    Append(mail_file, sizeof mail_file, used, "zqf");
    AppendNumber(mail_file, sizeof mail_file, used, static_cast<uint64_t>(::getpid()));
    Append(mail_file, sizeof mail_file, used, "-");
    AppendNumber(mail_file, sizeof mail_file, used, n);
    // The file must be new and may not be a link, so nothing that already lies in the temporary
    // folder is overwritten. Only the user can read it.
    fd = ::open(mail_file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Any other error, such as a missing folder, would come back with each name.
    if (fd < 0 && errno != EEXIST) return;
  }
  if (fd < 0) return;
  char title_tail[64] = " Exception at 0x";
  const size_t tail_used = std::strlen(title_tail);
  // Takes the digits from the top: the first shifts by 60 bits, the last by 0.
  for (int i = 0; i < 16; ++i)
    title_tail[tail_used + i] = "0123456789ABCDEF"[(address >> (4 * (15 - i))) & 0xF];
  // Five bytes, since the closing zero is needed by strlen below. The first line break ends the
  // title and the second leaves the line of the log copy empty.
  std::memcpy(title_tail + tail_used + 16, "\r\n\r\n", 5);
  WriteAll(fd, caption_text, std::strlen(caption_text));
  WriteAll(fd, title_tail, std::strlen(title_tail));
  // Starts after the time stamp and the log prefix, which belong to the log form only.
  WriteAll(fd, report + report_begin, report_used - report_begin);
  ::close(fd);
  const char* mail[] = {mailer_program, "-e", mail_file, nullptr};
  // Not waited for: the file is complete and closed, and the launcher outlives this process.
  StartFromHandler(mail);
}

void SignalHandler(int signal, siginfo_t* info, void* context) {
  // A second fault, in the handler itself or in another thread, must not write over the report. It
  // gets the default action; the raised signal is held back while its handler runs and arrives on
  // return.
  if (in_crash.exchange(true)) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  uintptr_t pc = 0;
  uintptr_t sp = 0;
  ContextRegisters(context, pc, sp);
  // The place of the failing instruction is preferred; the fault address serves only when the
  // registers are unknown.
  const uintptr_t address = pc != 0 ? pc : reinterpret_cast<uintptr_t>(info->si_addr);
  if (limit_base != 0) {
    Dl_info owner{};
    if (::dladdr(reinterpret_cast<void*>(address), &owner) == 0 ||
        reinterpret_cast<uintptr_t>(owner.dli_fbase) != limit_base) {
      // Cleared before passing on, because the process may live on and a later fault in the
      // watched module must still be reported.
      in_crash.store(false);
      PassOn(signal, info, context);
      return;
    }
  }
  report_used = 0;
  PutTimeStamp();
  Put("ExceptCallBack - ");
  report_begin = report_used;
  Put(banner_line);
  Put("\r\n");
  Put(system_line);
  Put("\r\nException\r\n");
  exception_begin = report_used;
  const char* name = SignalText(signal);
  Put(name != nullptr ? name : "signal");
  Put(" in module ");
  Dl_info where{};
  const bool known =
      ::dladdr(reinterpret_cast<void*>(address), &where) != 0 && where.dli_fname != nullptr;
  // Only the file name is shown here; the full paths follow in the list of modules.
  Put(known ? FileNameOnly(where.dli_fname[0] != '\0' ? where.dli_fname : exe_path) : "<UNKNOWN>");
  Put(" at ");
  PutHex(address, 16);
  // The symbol is the nearest exported one at or before the address, so the offset shows how far
  // into it the fault lies.
  if (known && where.dli_sname != nullptr) {
    Put(", ");
    Put(where.dli_sname);
    const uintptr_t displacement = address - reinterpret_cast<uintptr_t>(where.dli_saddr);
    if (displacement != 0) {
      Put("+0x");
      PutHex(displacement, 4);
    }
  }
  exception_end = report_used;
  Put("\r\nModules\r\n");
  ::dl_iterate_phdr(PutModule, nullptr);
  PutStack(sp);
  Put("\r\n");
  // The report is written before the user is asked, so it is kept even if the question fails or is
  // never answered.
  if (report_path[0] != '\0') {
    // Appends, so a report left by an earlier process with the same number is kept.
    const int fd = ::open(report_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      WriteAll(fd, report, report_used);
      ::close(fd);
    }
  }
  WriteAll(STDERR_FILENO, report, report_used);
  AskAndMailFromHandler(address);
  // Ends the process by the same signal, with the default action.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// The description and type of the exception being handled, if any.
std::string CurrentExceptionText(std::string& typeName) {
  std::type_info* type = abi::__cxa_current_exception_type();
  // Terminate can also be called with no exception in flight. The bare throw below would then call
  // terminate again, so this check must come first.
  if (type == nullptr) return {};
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  typeName = status == 0 && demangled != nullptr ? demangled : type->name();
  // The demangled name comes from malloc and belongs to the caller; on failure it is null, which
  // free accepts.
  std::free(demangled);
  try {
    // Throws the current exception again just to catch it by type here. One not derived from
    // std::exception gives an empty text, but typeName is already set.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

std::string Hex(uintptr_t value, int digits) {
  char out[32];
  // The width is a minimum here: unlike PutHex, a longer value is written in full.
  std::snprintf(out, sizeof out, "%0*llX", digits, static_cast<unsigned long long>(value));
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  return platform::Utf16ToUtf8(text);
}

// Logs the report, asks and, on Yes, reports (the handlers outside signals).
void LogAskReport(std::string_view logPrefix, std::string_view description,
                  std::string_view reportText, uintptr_t address) {
  StartLog2();
  LogTextA(std::string(logPrefix) + std::string(reportText));
  TCrashQuestion question;
  {
    std::lock_guard<std::mutex> guard(callback_lock);
    // Copied under the lock and called after it, so a question that stays open doesn't block the
    // setters and may call them itself.
    question = crash_question;
  }
  const std::string caption = ToUtf8(SystemInfo().Banner);
  const std::string text = std::string(description) + "\r\n" + ToUtf8(InterfaceString(iExceptMail));
  // With no question set the report is only logged, as nobody could agree to sending it.
  if (question && question(caption, text)) ReportException(address, reportText);
}

[[noreturn]] void TerminateHandler() {
  static std::atomic<bool> entered{false};
  // Only the first entry reports; a later one, from another thread or from the report itself, goes
  // straight to the abort.
  if (!entered.exchange(true)) {
    try {
      std::string typeName;
      const std::string message = CurrentExceptionText(typeName);
      // This is the place that called the handler, not the place of the throw, which is no longer
      // known.
      const auto address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
      std::string description = "Exception " + (typeName.empty() ? "terminate" : typeName) +
                                " in module " + ModuleFileNameOnly(address) + " at " +
                                Hex(address, 16) + ".\r\n" + message;
      if (description.size() > 1024) description.resize(1024);
      std::string text = GetModuleBannerA() + "\r\n" + ToUtf8(SystemInfo().SystemDescription) +
                         "\r\nException\r\n" + description + "\r\n" + ModulesBlock();
      LogAskReport("ExceptCallBack - ", description, text, address);
    } catch (...) {
      // Nothing may leave a terminate handler, so a failure while reporting ends in a plain line
      // on standard error.
      std::fputs("Except in ExceptCallBack\n", stderr);
    }
  }
  // The abort must not write a second report.
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

void SetReportCallback(TReportCallback callback) {
  std::lock_guard<std::mutex> guard(callback_lock);
  report_callback = std::move(callback);
}

void SetCrashQuestion(TCrashQuestion question) {
  std::lock_guard<std::mutex> guard(callback_lock);
  crash_question = std::move(question);
}

std::string DesktopQuestionProgram() {
  // The order is a preference: kdialog is used only when zenity isn't found.
  for (const char* name : {"zenity", "kdialog"}) {
    std::string found = platform::FindProgramOnPath(name);
    if (!found.empty()) return found;
  }
  return {};
}

bool AskDesktopQuestion(std::string_view caption, std::string_view text) {
  const std::string program = DesktopQuestionProgram();
  // With no program to ask, the answer counts as No, so nothing is sent without consent.
  if (program.empty()) return false;
  const bool kdialog = program.ends_with("/kdialog");
  const std::vector<std::string> arguments =
      kdialog
          ? std::vector<std::string>{"--title", std::string(caption), "--yesno", std::string(text)}
          : std::vector<std::string>{"--question", "--title", std::string(caption), "--text",
                                     std::string(text)};
  return platform::RunProgram(program, arguments) == 0;
}

// Takes effect at the next InstallCrashHandler; a handler already installed keeps its copy.
void SetFatalSignalMailer(std::string program) {
  fatal_mailer = std::move(program);
}

bool CrashHandlerWanted() {
  return GetAppSetInt(TAppSets::kCrashZQServ) == 1;
}

// Empty until a handler has been installed; uninstalling doesn't clear it.
std::string CrashReportPath() {
  return report_path;
}

bool InstallCrashHandler(const void* onlyModule) {
  // A second call changes nothing, not even the watched module; uninstall first to watch another
  // one.
  if (installed) return true;
  limit_base = 0;
  if (onlyModule != nullptr) {
    Dl_info where{};
    if (::dladdr(onlyModule, &where) == 0 || where.dli_fbase == nullptr) return false;
    limit_base = reinterpret_cast<uintptr_t>(where.dli_fbase);
  }
  // From here on, everything that needs the heap, settings or language texts is done ahead of
  // time, so the handler finds plain text ready.
  const std::string question = DesktopQuestionProgram();
  CopyText(question_program, sizeof question_program, question);
  question_is_kdialog = question.ends_with("/kdialog");
  CopyText(mailer_program, sizeof mailer_program, fatal_mailer);
  CopyText(temp_folder, sizeof temp_folder, ToUtf8(GetTempFolder()));
  CopyText(caption_text, sizeof caption_text, ToUtf8(SystemInfo().Banner));
  CopyText(ask_text, sizeof ask_text, ToUtf8(InterfaceString(iExceptMail)));
  CopyText(banner_line, sizeof banner_line, GetModuleBannerA());
  CopyText(system_line, sizeof system_line, ToUtf8(SystemInfo().SystemDescription));
  CopyText(exe_path, sizeof exe_path, platform::ExecutablePath());
  utc_offset_minutes = LocalUtcOffsetMinutes();
  const std::u16string dataDir = GetLocalDataDir();
  if (!dataDir.empty()) {
    const std::string logs = ToUtf8(dataDir) + "logs";
    // The folder is made now, since the handler only opens the file. For process 4321 that is
    // "crash 4321.log".
    ForceFolders(dataDir + u"logs");
    CopyText(report_path, sizeof report_path,
             logs + "/crash " + std::to_string(::getpid()) + ".log");
  }
  // Starts from zero so that installing again doesn't add the same segments twice.
  own_segment_count = 0;
  ::dl_iterate_phdr(CollectOwnSegments, nullptr);
  stack_t stack{};
  // A stack overflow leaves no room for the handler on the normal stack. The buffer is static, so
  // it stays valid after uninstalling. An alternate stack belongs to one thread: here the one that
  // installs.
  stack.ss_sp = alt_stack;
  stack.ss_size = sizeof alt_stack;
  if (::sigaltstack(&stack, nullptr) != 0) return false;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_sigaction = SignalHandler;
    // SA_SIGINFO passes the registers and the fault address, and SA_ONSTACK moves the handler to
    // the alternate stack, which is why that is set up first.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(kSignals[i], &action, &previous_actions[i]);
  }
  // Where an uncaught exception came from cannot be told: only a handler of
  // the whole process takes them.
  terminate_installed = limit_base == 0;
  if (terminate_installed) previous_terminate = std::set_terminate(TerminateHandler);
  installed = true;
  return true;
}

void UninstallCrashHandler() {
  if (!installed) return;
  // Puts back the actions saved when installing, replacing any handler set for these signals since
  // then.
  for (size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &previous_actions[i], nullptr);
  }
  if (terminate_installed) std::set_terminate(previous_terminate);
  terminate_installed = false;
  limit_base = 0;
  installed = false;
}

void AppOnException(const std::exception& error) {
  LogTextA("AppOnException");
  // An exception raised while this thread is already reporting one is only logged, or the two
  // could call each other without end.
  if (in_app_handler) return;
  in_app_handler = true;
  try {
    const auto address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    const std::string text = BuildAppReport(error, address);
    const std::string description = ExceptionDescription(error, address);
    LogAskReport("AppOnException - ", description, text, address);
  } catch (...) {
    std::fputs("Except in AppOnException\n", stderr);
  }
  // Reached after a failure too, since the catch above lets nothing through; otherwise this thread
  // would never report again.
  in_app_handler = false;
}

void ReportException(uintptr_t address, std::string_view reportText) {
  TReportCallback callback;
  {
    std::lock_guard<std::mutex> guard(callback_lock);
    // Copied under the lock, so the callback runs without it and may set a new one.
    callback = report_callback;
  }
  if (!callback) return;
  const std::string title = ToUtf8(SystemInfo().Banner) + " Exception at 0x" + Hex(address, 16);
  std::u16string logCopy;
  const std::u16string logFile = GetLogFileName();
  if (!logFile.empty()) {
    logCopy = MakeTempFileName();
    // The callback gets a copy because the log itself may still be written to. If copying fails
    // the name is emptied, so it isn't handed a file that isn't there.
    if (!logCopy.empty() && !ForceCopyFile(logFile, logCopy, false)) logCopy.clear();
  }
  callback(title, reportText, logCopy);
}

std::string GetModuleBannerA() {
  return ToUtf8(GetModuleBanner());
}

// The same list as PutModule writes, but built on the heap, so it is not for the signal handler.
std::string ModulesBlock() {
  std::string out = "Modules\r\n";
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& text = *static_cast<std::string*>(data);
        const std::string name = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0'
                                     ? info->dlpi_name
                                     : platform::ExecutablePath();
        text += Hex(info->dlpi_addr, 16) + " " + name + "\r\n";
        return 0;
      },
      &out);
  return out;
}

std::string ExceptionDescription(const std::exception& error, uintptr_t address) {
  int status = 0;
  // Names the real class of the object, not std::exception, because the type is looked up through
  // the reference at run time.
  char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
  // The name must be copied into the string before the buffer is freed.
  const std::string typeName =
      status == 0 && demangled != nullptr ? demangled : typeid(error).name();
  std::free(demangled);
  std::string out = "Exception " + typeName + " in module " + ModuleFileNameOnly(address) + " at " +
                    Hex(address, 16) + ".\r\n" + error.what();
  // Keeps a long message from swelling the question; the terminate handler uses the same limit.
  if (out.size() > 1024) out.resize(1024);
  return out;
}

std::string BuildAppReport(const std::exception& error, uintptr_t address) {
  std::string out = GetModuleBannerA() + "\r\n";
  out += ToUtf8(SystemInfo().SystemDescription) + "\r\n";
  out += ExceptionDescription(error, address) + "\r\n";
  out += ModulesBlock();
  // The application form: the current stack position and its top.
  int here = 0;
  // The address of a local variable is close enough to the stack pointer. Only the range is given
  // here, without the words that PutStack lists.
  const auto sp = reinterpret_cast<uintptr_t>(&here);
  out += "Stack 0x" + Hex(sp, 16) + " - 0x" + Hex(MappingEnd(sp), 16);
  return out;
}

std::string SignalName(int signal) {
  const char* name = SignalText(signal);
  return name != nullptr ? name : "signal " + std::to_string(signal);
}

std::string ModuleFileNameOnly(uintptr_t address) {
  Dl_info where{};
  if (address == 0 || ::dladdr(reinterpret_cast<void*>(address), &where) == 0 ||
      where.dli_fname == nullptr) {
    return "<UNKNOWN>";
  }
  const std::string path =
      where.dli_fname[0] != '\0' ? std::string(where.dli_fname) : platform::ExecutablePath();
  // Copied into the result before path is destroyed, since FileNameOnly returns a pointer into it.
  return FileNameOnly(path.c_str());
}

// Gives the load address of the module, the same value that limit_base holds, or 0 when no module
// contains the address.
uintptr_t ModuleOfAddress(uintptr_t address) {
  Dl_info where{};
  if (address == 0 || ::dladdr(reinterpret_cast<void*>(address), &where) == 0) return 0;
  return reinterpret_cast<uintptr_t>(where.dli_fbase);
}

}  // namespace sorvane
