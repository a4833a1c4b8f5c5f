// Mail from zqls: a stored item ("-m <folder> <item> <send type>") or a
// crash report ("-e <report file>") goes to the desktop's mail program
// through xdg-email. Its attachments lie in a private folder of their own
// until xdg-email has handed them to the mail program; without a mail
// program the user is told. Send type 3 opens the item's page in the word
// processor (LibreOffice Writer) instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/item_id.h"

namespace sorvane::client {

class TSrvConn;

enum class TMailType { mailItem, mailCrash };
enum SendToType : int32_t { sttMail = 0, sttAttach = 1, sttLink = 2, sttWord = 3 };

struct TMailCommand {
  TMailType MailType = TMailType::mailItem;
  TItemId ItemId;
  int32_t SendType = -1;
  std::string CrashFName;
};

// The command from the parameters after the program; nullopt when it is
// not a valid mail line.
std::optional<TMailCommand> ParseMailCommand(const std::vector<std::string>& parameters);

// "<temporary folder>/zqmail-<uid>": made with mode 0700 and refused unless
// it is ours with that mode; empty when refused.
std::string MailFilesRoot();

// One mail's own folder in the root above, for the files the mail program
// reads. It is held (a lock on a file inside) while its mail is handed
// over, and goes with its files when the object goes. Making one first
// removes the folders that earlier mails left and no mail holds (a mail
// road that ended before its clean-up). path() is empty on failure.
class TMailFolder {
 public:
  TMailFolder();
  ~TMailFolder();
  TMailFolder(const TMailFolder&) = delete;
  TMailFolder& operator=(const TMailFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int held_ = -1;
};

// Removes the mail folders that no mail holds (every mail road does this
// first).
void RemoveLeftoverMailFolders();

// The name of the file that holds a mail folder.
constexpr const char* kMailFolderHold = ".held";

// Whether path is a crash report (or its log copy) as the crash handlers
// write them: a regular file of ours, no link, named "zqf..." directly in
// the temporary folder. Nothing else is read or deleted by "-e".
bool IsCrashFile(const std::string& path);

// The local file name of a page file: the last segment of its address,
// decoded, made a valid name with the extension of its type, and never a
// path (no separators, not "." or ".."), unique among taken.
std::string LocalFileName(std::u16string_view url, std::u16string_view mime,
                          std::set<std::string>& taken);

// The support address crash reports go to (the setting "SupportMail";
// empty: the user fills one in).
std::string SupportMailAddress();

// The longest crash report sent as the mail's body: xdg-email hands the
// body on inside one mailto: address, escaped, and one argument has a
// limit; a longer report goes as an attachment.
constexpr size_t kLongestMailBody = 16 * 1024;

// What the user is told when xdg-email finds no mail program.
std::u16string NoMailProgramText();

// Mails the crash report: reads and deletes it, attaches the log copy its
// second line names (moved into a mail folder). False, with nothing read
// or deleted, for a file that is no crash report; false too when the mail
// could not be handed on.
bool MailCrashReport(const std::string& path);

// The word processor a page is sent into: LibreOffice Writer as "lowriter",
// else as "libreoffice --writer", found on $PATH; the arguments go before
// the file and open an HTML file as a text document.
struct TWordProcessor {
  std::string Program;
  std::vector<std::string> Arguments;
};
std::optional<TWordProcessor> FindWordProcessor();

// What the user is told when there is none (also why the menu entry is off).
std::u16string NoWordProcessorText();

// Opens the page of the item in the word processor: the page's files in a
// mail folder (its embedded resources pointing to the local copies), the
// main file handed to the word processor, and the folder removed once the
// word processor's program has ended. False when the item is no page, its
// content is missing or there is no word processor (the user is told).
bool SendToWordProcessor(TSrvConn& server, const TMailCommand& command);

// Mails the item as the send type says: the page's files attached (the
// main file first, its embedded resources pointing to the attached files),
// an archive of it attached, or its address. False when the item, its
// content or the mail program is missing (the user is told of the last).
// Send type 3 goes to SendToWordProcessor.
bool MailItem(TSrvConn& server, const TMailCommand& command);

// The mail road of zqls: parses the parameters and sends. Returns false
// for an invalid line.
bool RunMailCommand(const std::vector<std::string>& parameters);

}  // namespace sorvane::client
