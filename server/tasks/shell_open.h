// What the server starts or opens for its clients. Never through a shell:
// programs of our own program folder are started directly with their
// parameters split by the Windows command-line rules into an argument
// vector; documents, folders and web addresses go to the desktop's opener;
// everything else is refused and logged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// What a shell request turns into.
enum class TShellPlan { kRefuse, kStartProgram, kOpenDocument, kComposeMail };

struct TShellDecision {
  TShellPlan plan = TShellPlan::kRefuse;
  std::string target;                  // the program, document, folder or address (UTF-8)
  std::vector<std::string> arguments;  // a program's argv[1] onwards
  std::string folder;                  // a program's working folder; empty: ours
  std::string reason;                  // why it was refused
};

// The parameters of a program split by the Windows rules for every argument
// after the program name.
std::vector<std::u16string> SplitParameters(std::u16string_view parameters);

// Decides what a shell request may do; programFolder is the folder of our
// own programs (without a trailing "/").
TShellDecision DecideShellRequest(std::u16string_view operation, std::u16string_view fileName,
                                  std::u16string_view parameters, std::u16string_view folder,
                                  const std::string& programFolder);

// Carries out the decision for our program folder; true when something was
// started. A refusal is logged.
bool ShellExecuteSafely(std::u16string_view operation, std::u16string_view fileName,
                        std::u16string_view parameters, std::u16string_view folder);

// Shows a file (selected in its folder) or a folder in the desktop's file
// manager over D-Bus where one runs, else opens the folder with xdg-open.
void ShowInFileManager(std::u16string_view path);

// A file: address of a path, every byte but the unreserved ones and "/"
// percent-encoded (commas too: dbus-send splits its arrays at them).
std::string FileUri(const std::string& path);

}  // namespace sorvane
