/*
 * Reads the process's parameters into load, print and edit commands, without acting on them. The
 * parse functions take their values from a TCmdPars by position and return nullopt when the
 * command is not theirs or has too few parameters. For the loader, the switch's first letter picks
 * the kind, an "m" after it the list form, and further letters the dialogs; window sizes may
 * follow, and after a single load or import also named switches. A category or item that is no
 * number becomes 0 in the single-item load and print forms, but makes the edit command fail.
 */
#include "client/mainwindow/loader_command.h"

#include <charconv>

#include "client/mainwindow/load_queue.h"
#include "common/string_functions.h"

namespace sorvane::mainwindow {
namespace {

std::string Trimmed(const std::string& text) {
  const size_t from = text.find_first_not_of(" \t\r\n");
  if (from == std::string::npos) return {};
  const size_t to = text.find_last_not_of(" \t\r\n");
  return text.substr(from, to - from + 1);
}

// The whole text must be the number: "12px" stops short of the end and a value too large for T
// comes back as an error, and both give nullopt. Blanks are cut off first because from_chars skips
// none.
template <typename T>
std::optional<T> Number(const std::string& text) {
  const std::string trimmed = Trimmed(text);
  T value = 0;
  const char* end = trimmed.data() + trimmed.size();
  const auto [at, error] = std::from_chars(trimmed.data(), end, value);
  if (trimmed.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// Drops the first character, whatever it is, and lowers ASCII letters: "-DM" gives "dm". A text of
// one character or none gives an empty name, which matches no command.
std::string LowerSwitch(const std::string& argument) {
  std::string text = argument.size() > 1 ? argument.substr(1) : std::string();
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

// Up to three numbers from index on: width, height, images; each read
// only when the one before it was a number. Returns the index after them.
size_t ReadSizes(const TCmdPars& pars, size_t index, TLoaderCommand& command) {
  // The index moves on only past a number, so the first other word is left for ReadSwitches. With
  // "800 600 -disk" from 4, the sizes become 800 and 600, ImagesOn keeps its default and 6 is
  // returned.
  const auto width = Number<int>(pars[index]);
  if (!width || index >= pars.Count()) return index;
  // Zero or a negative number keeps the default but still uses up its place.
  if (*width > 0) command.WBWidth = *width;
  const auto height = Number<int>(pars[++index]);
  if (!height || index >= pars.Count()) return index;
  if (*height > 0) command.WBHeight = *height;
  const auto images = Number<int>(pars[++index]);
  if (!images || index >= pars.Count()) return index;
  command.ImagesOn = *images != 0;
  return index + 1;
}

void ReadSwitches(const TCmdPars& pars, size_t index, TLoaderCommand& command) {
  for (; index < pars.Count(); ++index) {
    const std::string name = AsciiLower(pars[index]);
    if (name == "-url" && index + 1 < pars.Count()) {
      // A switch in the place of the address is read as that switch.
      const std::string& value = pars[index + 1];
      if (!value.empty() && value[0] != '-') command.iurl = pars[++index];
    } else if (name == "-t" && index + 1 < pars.Count()) {
      // Unlike the address, a title is taken even when it starts with "-".
      command.UserTitle = pars[++index];
    } else if (name == "-disk") {
      command.ToDisk = true;
    }
  }
}

int32_t CategoryArgument(const std::string& text) {
  const int32_t cat = Number<int32_t>(text).value_or(0);
  return cat == -1 ? 0 : cat;
}

}  // namespace

TCmdPars::TCmdPars(std::string program, std::vector<std::string> arguments) {
  params_.reserve(arguments.size() + 1);
  params_.push_back(std::move(program));
  for (std::string& argument : arguments) params_.push_back(std::move(argument));
}

const std::string& TCmdPars::operator[](size_t index) const {
  // Static, so that the reference returned for a missing parameter stays valid; callers can read
  // pars[1] before they test Count().
  static const std::string none;
  return index < params_.size() ? params_[index] : none;
}

std::optional<TLoaderCommand> ParseLoaderCommand(const TCmdPars& pars) {
  const std::string name = LowerSwitch(pars[1]);
  if (name.empty()) return std::nullopt;
  TLoaderCommand command;
  const char kind = name[0];
  const bool list = name.size() > 1 && name[1] == 'm';
  // For "-dmb" this leaves "b"; for "-db" as well.
  const std::string modifiers = name.substr(list ? 2 : 1);
  if (kind == 'd' || kind == 'i') {
    command.ShowDlgBefore = modifiers.find('b') != std::string::npos;
    // Before wins over after: "-dab" sets ShowDlgBefore alone.
    command.ShowDlgAfter = !command.ShowDlgBefore && modifiers.find('a') != std::string::npos;
  }
  if (kind == 'd' && list) {
    if (pars.Count() < 3) return std::nullopt;
    command.ManyLinks = true;
    size_t next = 2;
    // A number counts as the category only when another parameter follows it: "-dm 5 list.txt" has
    // category 5, while "-dm 5" names a list file "5".
    if (const auto cat = Number<int32_t>(pars[2]); cat && pars.Count() > 3) {
      command.CatId = *cat == -1 ? 0 : *cat;
      next = 3;
    }
    command.CmdFilename = pars[next];
    ReadSizes(pars, next + 1, command);
  } else if (kind == 'd' || kind == 'i') {
    if (pars.Count() < 4) return std::nullopt;
    command.Mode = kind == 'd' ? TImportMode::smLoad : TImportMode::smImport;
    command.CatId = CategoryArgument(pars[2]);
    if (kind == 'd')
      command.CmdUrl = pars[3];
    else
      command.CmdFilename = ImportPathArgument(Utf8ToWide(pars[3]));
    // ReadSizes must run first: its result is where the switches start.
    ReadSwitches(pars, ReadSizes(pars, 4, command), command);
  } else if (kind == 'r' && list) {
    if (pars.Count() < 3) return std::nullopt;
    command.Mode = TImportMode::smRefresh;
    command.ManyLinks = true;
    command.CmdFilename = pars[2];
    ReadSizes(pars, 3, command);
  } else if (kind == 'r') {
    if (pars.Count() < 4) return std::nullopt;
    command.Mode = TImportMode::smRefresh;
    command.CatId = CategoryArgument(pars[2]);
    command.ItemId = Number<int32_t>(pars[3]).value_or(0);
    ReadSizes(pars, 4, command);
  } else {
    return std::nullopt;
  }
  return command;
}

std::optional<TPrintCommand> ParsePrintCommand(const TCmdPars& pars) {
  const std::string name = LowerSwitch(pars[1]);
  TPrintCommand command;
  if (name == "p" && pars.Count() >= 4) {
    command.CatId = Number<int32_t>(pars[2]).value_or(0);
    command.ItemId = Number<int32_t>(pars[3]).value_or(0);
    return command;
  }
  if (name == "pm" && pars.Count() >= 3) {
    command.ManyLinks = true;
    command.FileName = pars[2];
    return command;
  }
  return std::nullopt;
}

std::optional<TEditCommand> ParseEditCommand(const TCmdPars& pars) {
  // There is no switch here: the values stand at 1 to 3, and Count() includes the program.
  if (pars.Count() < 4) return std::nullopt;
  const auto cat = Number<int32_t>(pars[1]);
  const auto item = Number<int32_t>(pars[2]);
  if (!cat || !item) return std::nullopt;
  return TEditCommand{*cat, *item, pars[3]};
}

}  // namespace sorvane::mainwindow
