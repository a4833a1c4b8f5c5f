/*
 * Keeps the latest script error lines of the process in a deque, oldest at the front, behind one
 * lock that lets several readers copy the lines at once but gives a writer sole access.
 */
#include "client/mainwindow/script_log.h"

#include <deque>
#include <mutex>
#include <shared_mutex>

#include "common/string_functions.h"

namespace sorvane::client::scripts {
namespace {

struct TScriptLog {
  std::shared_mutex lock;
  std::deque<std::u16string> lines;
};

TScriptLog& Log() {
  static TScriptLog log;
  return log;
}

}  // namespace

void AddScriptLogLine(std::u16string line) {
  TScriptLog& log = Log();
  std::unique_lock guard(log.lock);
  // Dropping the oldest line before adding keeps the count at kScriptLogLines or below.
  if (log.lines.size() >= kScriptLogLines) log.lines.pop_front();
  log.lines.push_back(std::move(line));
}

std::vector<std::u16string> ScriptLogLines() {
  TScriptLog& log = Log();
  std::shared_lock guard(log.lock);
  return {log.lines.rbegin(), log.lines.rend()};
}

void ClearScriptLog() {
  TScriptLog& log = Log();
  std::unique_lock guard(log.lock);
  log.lines.clear();
}

std::u16string ScriptErrorLine(std::u16string_view time_of_day, std::u16string_view id, int line,
                               int column, int64_t number, std::u16string_view description) {
  std::u16string text(time_of_day);
  text += u' ';
  text += id;
  text += u':' + Utf8ToWide(std::to_string(line)) + u':' + Utf8ToWide(std::to_string(column));
  text += u' ' + Utf8ToWide(std::to_string(number)) + u' ';
  text += description;
  return text;
}

}  // namespace sorvane::client::scripts
