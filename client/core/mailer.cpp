/*
 * Carries out one mail command: parses it, gathers the files and hands a draft to the mail program
 * or a page to the word processor. RunMailCommand sends a crash report straight to MailCrashReport
 * and opens a server connection just for an item. Attached files are written into a TMailFolder,
 * whose locked file tells other processes that the folder is in use. That object has to outlive
 * the hand-over, since its destructor deletes the files. Failures come back as false or as an
 * empty string or path.
 */
#include "client/core/mailer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "client/core/conn.h"
#include "client/core/srv_conn.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/html_parser.h"
#include "common/mime_types.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/folders.h"
#include "platform/spawn.h"

namespace sorvane::client {
namespace {

namespace fs = std::filesystem;

// The whole text must be a decimal number: "12x" gives the fallback, as does a value outside
// int32_t. strtol reports an overflow through errno, so errno is cleared first.
int32_t NumberOr(const std::string& text, int32_t fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return fallback;
  return static_cast<int32_t>(value);
}

// "-m", "/M" and the like: any first character, then the letter.
bool IsSwitch(const std::string& parameter, char letter) {
  // Setting bit 0x20 turns "M" (0x4D) into "m" (0x6D), so letter has to be passed in lower case.
  return parameter.size() == 2 && (parameter[1] | 0x20) == letter;
}

// Without trailing slashes, so that callers can append "/name"; a bare "/" stays.
std::string TempRoot() {
  std::string folder = platform::TempFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// O_EXCL makes this fail when the name exists already, even as a link, so nothing is overwritten.
// A short write returns false and leaves the partial file to the removal of its folder.
bool WriteWhole(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // close comes first in the test so that the descriptor is closed after a short write too, and an
  // error reported at closing counts as a failure.
  return close(fd) == 0 && written == bytes.size();
}

// One line of text from *pos, without its line break.
std::string NextLine(std::string_view text, size_t* pos) {
  const size_t end = text.find('\n', *pos);
  std::string line(text.substr(*pos, end == std::string_view::npos ? end : end - *pos));
  *pos = end == std::string_view::npos ? text.size() : end + 1;
  // Both "\r\n" and "\n" line ends are accepted. At the end of the text *pos is its size, and
  // further calls give empty lines.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Strips blanks and control characters. The cast to unsigned keeps UTF-8 bytes from 0x80 up, which
// a signed char would make negative and so strip.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return std::string(text);
}

// Moves a file into folder under its own name; a copy and a delete across
// file systems.
std::string MoveInto(const std::string& file, const std::string& folder) {
  const std::string target = folder + "/" + fs::path(file).filename().string();
  std::error_code error;
  fs::rename(file, target, error);
  // rename cannot cross file systems. If the copy succeeds but the old file cannot be removed, the
  // move still counts, since the target is complete.
  if (error) {
    fs::copy_file(file, target, error);
    if (error) return {};
    fs::remove(file, error);
  }
  return target;
}

// An empty body becomes a single "\r\n"; one that already ends in "\r\n" is unchanged.
std::string WithCrLf(std::string body) {
  if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
  return body;
}

// The page's files in the mail folder; the text files' embedded resources
// point to the local copies.
struct TLocalFile {
  std::string name;
  std::u16string url;
  std::u16string mime;
  // Points into the TItemContent, which must outlive the list. RewriteLinks also compares this
  // pointer to find the local name of a matched file.
  const TItemContentFile* file = nullptr;
};

// A text that cannot be parsed is returned unchanged. A link that matches no stored file keeps its
// absolute address instead of a local name.
std::string RewriteLinks(const std::string& text, const std::u16string& base,
                         const std::vector<TLocalFile>& files, TItemContent& content) {
  auto document = ParseHTML(text, WideToUtf8(base), false);
  if (!document) return text;
  document->WalkOverLinks(
      [&](THTMLItems&, std::string_view, TLinkType type, std::string& url) {
        // Comes before the type check so that outer links become absolute as well; a relative one
        // would otherwise resolve against the mail folder.
        url = AbsoluteUrl(WideToUtf8(base), url);
        if (type == TLinkType::ltOuter) return;
        // The same ampersand fix was applied to the stored addresses in WritePageFiles, so both
        // sides compare in one form. The fuzzy search runs just when no address is equal.
        const std::u16string wanted = FixUrlAmpersands(Utf8ToWide(url));
        const TItemContentFile* match = nullptr;
        for (const TLocalFile& local : files)
          if (local.url == wanted) match = local.file;
        if (!match) match = content.FuzzyFindFileWithURL(wanted);
        for (const TLocalFile& local : files)
          if (match && local.file == match) url = local.name;
      },
      true, true, true);
  return document->FormatHTML();
}

// The main file is first in the list and so first in attachments; SendToWordProcessor relies on
// this when it opens files.front().
bool WritePageFiles(TItemContent& content, const std::string& folder,
                    std::vector<std::string>& attachments) {
  std::vector<TLocalFile> files;
  std::set<std::string> taken;
  std::vector<const TItemContentFile*> all{&content.MainFile};
  for (const TItemContentFile& file : content.files) all.push_back(&file);
  // Every name is settled before the first file is written, because a page may link to files that
  // come later in the list.
  for (const TItemContentFile* file : all)
    files.push_back({LocalFileName(file->url, file->mime, taken), FixUrlAmpersands(file->url),
                     file->mime, file});
  for (const TLocalFile& local : files) {
    std::string bytes = local.file->data;
    if (AsciiLower(WideToUtf8(local.mime)).starts_with("text/"))
      bytes = RewriteLinks(bytes, local.file->url, files, content);
    if (!WriteWhole(folder + "/" + local.name, bytes)) return false;
    attachments.push_back(folder + "/" + local.name);
  }
  return true;
}

// The item as one archive in the mail folder, made by the server.
std::string ExportArchive(TSrvConn& server, const TItemId& id, const std::u16string& title,
                          const std::string& folder) {
  // Dots in the title become underscores, so the only extension is the one added here: "v1.2"
  // gives "v1_2.mht".
  std::u16string name = MakeValidFileName(title);
  for (char16_t& c : name)
    if (c == u'.') c = u'_';
  const std::string target = folder + "/" + WideToUtf8(name) + ".mht";
  const int32_t task = server.DoExport(etItem, true, 0, id, nullptr, nullptr, nullptr,
                                       Utf8ToWide(target), u"", atMHT);
  if (task <= 0) return {};
  bool exported = false, ended = false;
  int32_t result = 0, progress = 0;
  std::u16string label;
  // The export runs as a server task, asked about every half second until it has ended or
  // NextExport returns false. Whether the archive exists then decides the result.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  } while (server.NextExport(task, false, exported, ended, result, progress, label) && !ended);
  return fs::exists(target) ? target : std::string();
}

// Hands the draft to the mail program and waits until it has it; tells
// the user when there is none.
bool HandOver(const platform::MailDraft& draft) {
  // Only status 0 is success. Another negative status brings the message just when xdg-email is
  // not on the path; other failures return false without it.
  const int status = platform::ComposeMailAndWait(draft);
  if (status == platform::kNoMailProgram ||
      (status < 0 && platform::FindProgramOnPath("xdg-email").empty())) {
    ShowConnMessage(0, NoMailProgramText(), 0, 4);
  }
  return status == 0;
}

}  // namespace

// Surplus parameters are ignored. "-m 3 17 2" gives the id made from 3 and 17 and the send type
// sttLink.
std::optional<TMailCommand> ParseMailCommand(const std::vector<std::string>& parameters) {
  if (parameters.empty()) return std::nullopt;
  TMailCommand command;
  if (IsSwitch(parameters[0], 'm')) {
    if (parameters.size() < 4) return std::nullopt;
    command.MailType = TMailType::mailItem;
    command.ItemId = TItemId::Create(NumberOr(parameters[1], 0), NumberOr(parameters[2], 0));
    // The fallback -1 lies below sttMail, so a send type that is no number is refused by the range
    // check.
    command.SendType = NumberOr(parameters[3], -1);
    if (command.ItemId.IsEmpty() || command.SendType < sttMail || command.SendType > sttWord)
      return std::nullopt;
    return command;
  }
  if (IsSwitch(parameters[0], 'e')) {
    if (parameters.size() < 2) return std::nullopt;
    command.MailType = TMailType::mailCrash;
    command.CrashFName = parameters[1];
    struct stat info;
    // Only tests that the file exists; MailCrashReport applies the stricter IsCrashFile before it
    // reads anything.
    if (stat(command.CrashFName.c_str(), &info) != 0) return std::nullopt;
    return command;
  }
  return std::nullopt;
}

std::string MailFilesRoot() {
  const std::string root = TempRoot() + "/zqmail-" + std::to_string(getuid());
  // The result is not checked, as the folder usually exists already. The lstat below decides: it
  // does not follow a link, and it refuses a folder that another user made under this name.
  mkdir(root.c_str(), 0700);
  struct stat info;
  if (lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 0777) != 0700)
    return {};
  return root;
}

namespace {

// Whether a folder of the mail root is a leftover: no mail holds it. One
// not yet held is left for a minute to the mail that is making it.
bool IsLeftoverMailFolder(const fs::path& folder) {
  struct stat info;
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      !folder.filename().string().starts_with("mail-"))
    return false;
  const int fd = open((folder / kMailFolderHold).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // No hold file can be opened: a folder changed 30 seconds ago is kept, one changed 61 seconds
  // ago is a leftover.
  if (fd < 0) return time(nullptr) - info.st_mtime > 60;
  // A lock ends with the process that held it, even after a crash, so getting it here shows that
  // no mail is using the folder. Closing the descriptor gives the lock back.
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

}  // namespace

void RemoveLeftoverMailFolders() {
  const std::string root = MailFilesRoot();
  if (root.empty()) return;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root, error)) {
    if (IsLeftoverMailFolder(entry.path())) fs::remove_all(entry.path(), error);
  }
}

// path_ is set last, so a path that is not empty means that the folder exists and its lock is
// held.
TMailFolder::TMailFolder() {
  RemoveLeftoverMailFolders();
  const std::string root = MailFilesRoot();
  if (root.empty()) return;
  std::error_code error;
  std::string pattern = root + "/mail-XXXXXX";
  // mkdtemp replaces the X's in pattern itself, so pattern is the real folder name from here on.
  if (mkdtemp(pattern.data()) == nullptr) return;
  held_ = open((pattern + "/" + kMailFolderHold).c_str(),
               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // The clean-up of another process may take the lock between open and flock; the new folder is
  // then given up.
  if (held_ < 0 || flock(held_, LOCK_EX | LOCK_NB) != 0) {
    if (held_ >= 0) close(held_);
    held_ = -1;
    fs::remove_all(pattern, error);
    return;
  }
  path_ = pattern;
}

TMailFolder::~TMailFolder() {
  if (path_.empty()) return;
  std::error_code error;
  // The files go before the lock does, so no other process takes the folder for a leftover while
  // it is being removed.
  fs::remove_all(path_, error);
  close(held_);
}

std::u16string NoMailProgramText() {
  return u"No mail program was found to send the mail. Install one, or choose one as the "
         u"desktop's mail program, and send it again.";
}

bool IsCrashFile(const std::string& path) {
  struct stat info;
  if (path.empty() || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != getuid())
    return false;
  const fs::path file(path);
  if (!file.filename().string().starts_with("zqf")) return false;
  std::error_code error;
  // Both folders are resolved, so a temporary folder reached through a link still compares equal.
  // The file itself was already refused above if it is a link.
  const fs::path folder = fs::canonical(file.parent_path(), error);
  if (error) return false;
  const fs::path temp = fs::canonical(TempRoot(), error);
  return !error && folder == temp;
}

std::string LocalFileName(std::u16string_view url, std::u16string_view mime,
                          std::set<std::string>& taken) {
  std::u16string name = MakeValidFileName(UnescapeUrlText(ExtractUrlFileName(url)));
  // A decoded name is a name, never a path.
  for (char16_t& c : name)
    if (c == u'/' || c == u'\\' || c == 0) c = u'_';
  if (name.empty() || name == u"." || name == u"..") name = u"file";
  name = FixExtForMime(mime, name);
  std::string result = WideToUtf8(name);
  // Checked again because the extension fix and the conversion came after the first check.
  if (result.empty() || result == "." || result == ".." || result.find('/') != std::string::npos)
    result = "file";
  const std::string stem = fs::path(result).stem().string();
  const std::string ext = fs::path(result).extension().string();
  // Numbering starts at 2: a second "a.png" becomes "a_2.png", a third "a_3.png".
  for (int n = 2; taken.count(result) != 0; ++n) result = stem + "_" + std::to_string(n) + ext;
  taken.insert(result);
  return result;
}

std::string SupportMailAddress() {
  return WideToUtf8(
      RegReadStr(HKEY_CURRENT_USER, AppSetKeyPath(u"Parameters"), u"SupportMail", u""));
}

// The report's first line is the subject, the second the path of its log, and the rest the body.
bool MailCrashReport(const std::string& path) {
  if (!IsCrashFile(path)) return false;
  const std::string text = ReadWhole(path);
  // From here on the report exists only in memory, whether or not the mail can be handed over.
  unlink(path.c_str());
  size_t pos = 0;
  platform::MailDraft draft;
  draft.subject = Trimmed(NextLine(text, &pos));
  const std::string log = Trimmed(NextLine(text, &pos));
  draft.body = text.substr(pos);
  draft.to = SupportMailAddress();
  // The log's path comes from the report's text, so it must pass the same test as the report
  // before it is moved.
  const bool has_log = !log.empty() && IsCrashFile(log);
  // Declared at this level so that the folder lasts until HandOver has returned, and made only
  // when something may be attached.
  std::optional<TMailFolder> mail_folder;
  if (has_log || draft.body.size() > kLongestMailBody) mail_folder.emplace();
  const std::string folder = mail_folder ? mail_folder->path() : std::string();
  // A body of exactly 16384 bytes still goes inline. A longer one also stays in the body when the
  // folder or the file cannot be made.
  if (draft.body.size() > kLongestMailBody && !folder.empty()) {
    const std::string attached = folder + "/crash-report.txt";
    if (WriteWhole(attached, draft.body)) {
      draft.attachments.push_back(attached);
      draft.body = "(Report attached)";
    }
  }
  // Only a log copy of the crash folder goes, moved where the mail
  // program can still read it after xdg-email has returned.
  if (has_log) {
    const std::string moved = folder.empty() ? std::string() : MoveInto(log, folder);
    if (!moved.empty()) {
      draft.attachments.push_back(moved);
      // With both attached the body ends up as "(Report attached)", "(Log attached)" and a final
      // line break.
      draft.body += "\r\n(Log attached)";
    }
  }
  draft.body = WithCrLf(draft.body);
  return HandOver(draft);
}

std::optional<TWordProcessor> FindWordProcessor() {
  // An HTML file opens in Writer's web view unless its text filter is named.
  const std::string filter = "--infilter=HTML (StarWriter)";
  if (std::string program = platform::FindProgramOnPath("lowriter"); !program.empty())
    return TWordProcessor{std::move(program), {filter}};
  if (std::string program = platform::FindProgramOnPath("libreoffice"); !program.empty())
    return TWordProcessor{std::move(program), {"--writer", filter}};
  return std::nullopt;
}

std::u16string NoWordProcessorText() {
  return u"No word processor was found to open the page in. Install LibreOffice Writer "
         u"(\"lowriter\" or \"libreoffice\" on the program path) and send it again.";
}

bool SendToWordProcessor(TSrvConn& server, const TMailCommand& command) {
  if (!server.IsItem(command.ItemId)) return false;
  const std::unique_ptr<TItemData> item = server.GetItemData(command.ItemId);
  if (!item || item->ItemType != sorvane::itPage) return false;
  // Looked for before the content is fetched, so a missing word processor is reported without
  // loading the page.
  const std::optional<TWordProcessor> word = FindWordProcessor();
  if (!word) {
    ShowConnMessage(0, NoWordProcessorText(), 0, 4);
    return false;
  }
  const std::unique_ptr<TItemContent> content = server.GetItemContent(command.ItemId);
  if (!content) return false;
  TMailFolder folder;
  std::vector<std::string> files;
  if (folder.path().empty() || !WritePageFiles(*content, folder.path(), files) || files.empty())
    return false;
  // The folder is held while the word processor runs: the document's
  // pictures are read from it. A second start of the program hands the
  // file to the one running and ends once that has opened it.
  std::vector<std::string> arguments = word->Arguments;
  arguments.push_back(files.front());
  return platform::RunProgram(word->Program, arguments) == 0;
}

bool MailItem(TSrvConn& server, const TMailCommand& command) {
  if (command.SendType == sttWord) return SendToWordProcessor(server, command);
  if (!server.IsItem(command.ItemId)) return false;
  const std::unique_ptr<TItemData> item = server.GetItemData(command.ItemId);
  if (!item) return false;
  // Items other than pages can be sent only as a link.
  if (item->ItemType != sorvane::itPage && command.SendType != sttLink) return false;
  platform::MailDraft draft;
  draft.subject = WideToUtf8(item->MetaData.title);
  // The address is the body: a whole page would pass the limit of one
  // argument, so the page itself goes as attachments.
  draft.body = WithCrLf(WideToUtf8(item->MetaData.url));
  // Lives outside the block below because the mail program reads the attachments during HandOver;
  // inside it, they would be deleted first.
  std::optional<TMailFolder> mail_folder;
  if (command.SendType == sttMail || command.SendType == sttAttach) {
    const std::string& folder = mail_folder.emplace().path();
    if (folder.empty()) return false;
    if (command.SendType == sttMail) {
      const std::unique_ptr<TItemContent> content = server.GetItemContent(command.ItemId);
      if (!content || !WritePageFiles(*content, folder, draft.attachments)) return false;
    } else {
      const std::string archive =
          ExportArchive(server, command.ItemId, item->MetaData.title, folder);
      if (archive.empty()) return false;
      draft.attachments.push_back(archive);
    }
  }
  return HandOver(draft);
}

bool RunMailCommand(const std::vector<std::string>& parameters) {
  const std::optional<TMailCommand> command = ParseMailCommand(parameters);
  if (!command) return false;
  // Needed here for mails that make no folder, such as a link; the TMailFolder constructor does it
  // for the others.
  RemoveLeftoverMailFolders();
  if (command->MailType == TMailType::mailCrash) return MailCrashReport(command->CrashFName);
  TSrvConn server(0, u"");
  return MailItem(server, *command);
}

}  // namespace sorvane::client
