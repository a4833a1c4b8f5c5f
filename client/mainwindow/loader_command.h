// The command lines of the launchers' windows, read without a window: the
// splitter's parameters, and what the batch loader, the print form and the
// item editor take from them. Arguments are those after the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvane::mainwindow {

// The process's parameters: 0 is the program, 1.. the arguments; a
// parameter past the end is empty.
class TCmdPars {
 public:
  TCmdPars(std::string program, std::vector<std::string> arguments);
  size_t Count() const { return params_.size(); }
  const std::string& operator[](size_t index) const;

 private:
  std::vector<std::string> params_;
};

enum class TImportMode { smLoad, smRefresh, smImport };

struct TLoaderCommand {
  TImportMode Mode = TImportMode::smLoad;
  bool ManyLinks = false;
  bool ShowDlgBefore = false;
  bool ShowDlgAfter = false;
  int32_t CatId = 0;
  std::string CmdUrl;       // -d: the address
  std::string CmdFilename;  // -dm, -rm: the list file; -i: the path
  int32_t ItemId = 0;       // -r: the item
  int WBWidth = 1024;
  int WBHeight = 768;
  bool ImagesOn = false;
  std::string iurl;
  std::string UserTitle;
  bool ToDisk = false;  // "-disk"
};

// "-d", "-dm", "-i", "-r" and "-rm" with their parameters; none for another
// command or too few parameters.
std::optional<TLoaderCommand> ParseLoaderCommand(const TCmdPars& pars);

struct TPrintCommand {
  bool ManyLinks = false;
  std::string FileName;  // -pm: the list file
  int32_t CatId = 0;     // -p: the item
  int32_t ItemId = 0;
};
// "-p <folder> <item>" (numbers, 0 for a non-number) or "-pm <list>".
std::optional<TPrintCommand> ParsePrintCommand(const TCmdPars& pars);

struct TEditCommand {
  int32_t CatId = 0;
  int32_t ItemId = 0;
  std::string BaseId;
};
// "<folder> <item> <base> [<window>]": none with fewer than three
// arguments or a folder or item that is no number.
std::optional<TEditCommand> ParseEditCommand(const TCmdPars& pars);

}  // namespace sorvane::mainwindow
