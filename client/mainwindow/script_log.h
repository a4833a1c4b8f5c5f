// The user scripts' error log: a short list of text lines shared by every
// browser thread of the process, newest last.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sorvane::client::scripts {

// The log holds at most this many lines: a line added to a fuller log
// drops the oldest first.
inline constexpr std::size_t kScriptLogLines = 51;

// Adds one line.
void AddScriptLogLine(std::u16string line);
// The lines, newest first (the options page of scripts shows them so).
std::vector<std::u16string> ScriptLogLines();
void ClearScriptLog();

// One error line: "hh:nn:ss id:line:column number description".
std::u16string ScriptErrorLine(std::u16string_view time_of_day, std::u16string_view id, int line,
                               int column, int64_t number, std::u16string_view description);

}  // namespace sorvane::client::scripts
