/*
 * Gathers stateless text helpers for exports, RTF and data addresses, and a few process-wide
 * values that threads share. Each shared value has its own protection: atomics for the task
 * counter and the server window, the global multi-read lock for the base status and id, and a
 * private mutex for the common data folder. Getters return copies, so callers hold no lock
 * afterwards. Window message ids are registered on first use and then reused.
 */
#include "common/server_state.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "common/base64.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"
#include "platform/window_endpoint.h"

namespace sorvane {

namespace {

// Holds the last id handed out, so 0 means that none has been given yet.
std::atomic<int32_t> g_task_id{0};
std::atomic<TWindowHandle> g_server_wnd{0};

// Guarded by the global multi-read lock.
TPublishedBase& PublishedBase() {
  static TPublishedBase base;
  return base;
}

// The path is a string and cannot be atomic, so it travels with the mutex that guards it.
struct TCommonFolder {
  std::mutex Lock;
  std::u16string Path;
};

TCommonFolder& CommonFolder() {
  static TCommonFolder folder;
  return folder;
}

// Only the text is lowered, so the ending must be passed in lower case; an upper-case ending
// letter would never match.
bool EndsWithNoCase(std::u16string_view text, std::u16string_view ending) {
  if (text.size() < ending.size()) return false;
  std::u16string_view tail = text.substr(text.size() - ending.size());
  for (size_t i = 0; i < ending.size(); ++i) {
    if (AsciiLower(tail[i]) != ending[i]) return false;
  }
  return true;
}

// The mask keeps the value to two digits, which with the closing zero fit the four-byte buffer.
std::string Hex2(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

}  // namespace

bool IsAscSort(int32_t sort_type) {
  return sort_type >= 0 && sort_type <= 3;
}

std::u16string ArcTypeToExt(int32_t arch_type) {
  switch (arch_type) {
    case atMHT:
      return u".mht";
    case atCHM:
      return u".chm";
    case atEXE:
      // The viewer is a program of this system: a Linux program's name, not
      // a Windows one's, so the user can tell it runs.
      return u".run";
    case atHTML:
      return u".htm";
    case atXML:
      return u".xml";
    case atXBEL:
      return u".xbel";
    default:
      return {};
  }
}

std::u16string CutExportExt(std::u16string_view file_name) {
  // ".exe" too: a name typed after the older viewer's gets the new one.
  for (std::u16string_view ext : {u".mht", u".chm", u".run", u".exe", u".htm", u".xml"}) {
    if (EndsWithNoCase(file_name, ext)) {
      return std::u16string(file_name.substr(0, file_name.size() - 4));
    }
  }
  // At most one extension is removed. The order of the loops does not matter: the last four
  // characters of "a.html" are "html", which is not ".htm".
  for (std::u16string_view ext : {u".html", u".xbel"}) {
    if (EndsWithNoCase(file_name, ext)) {
      return std::u16string(file_name.substr(0, file_name.size() - 5));
    }
  }
  return std::u16string(file_name);
}

std::u16string ChangeExportExt(int32_t arch_type, std::u16string_view file_name) {
  std::u16string name = CutExportExt(file_name);
  // Looks at the original name, since the cut one has lost its ending: "Page.HTML" becomes "Page"
  // and then "Page.html", while "Page.xml" becomes "Page.htm".
  if (arch_type == atHTML && EndsWithNoCase(file_name, u".html")) return name + u".html";
  return name + ArcTypeToExt(arch_type);
}

std::string WideToRtf(std::u16string_view text) {
  std::string rtf;
  for (char16_t ch : text) {
    // ASCII is escaped too, so "A" becomes \'41 and braces or backslashes in the text cannot act
    // as RTF markup.
    if (ch < 256) {
      rtf += "\\'" + Hex2(ch);
      continue;
    }
    std::string ansi = platform::Utf16ToAnsi(std::u16string_view(&ch, 1));
    unsigned first = ansi.empty() ? '?' : static_cast<unsigned char>(ansi[0]);
    rtf += "\\u" + std::to_string(static_cast<unsigned>(ch)) + "\\'" + Hex2(first);
  }
  return rtf;
}

std::string ToDataUrl(std::string_view data, std::string_view mime_type) {
  // The data must already be base64 text, as nothing is encoded here.
  if (data.empty()) return {};
  if (data.substr(0, 5) == "data:") return std::string(data);
  return "data:" + std::string(mime_type) + ";base64," + std::string(data);
}

std::string DataUrlToBytes(std::string_view text) {
  if (text.substr(0, 5) != "data:") return std::string(text);
  size_t comma = text.find(',');
  // Without a comma there is no payload to decode, so the result is empty.
  if (comma == std::string_view::npos) return {};
  return Base64Decode(text.substr(comma + 1));
}

int32_t NewTaskId() {
  // fetch_add returns the value before the addition; adding 1 makes the first id 1 and gives two
  // threads different ids.
  return g_task_id.fetch_add(1) + 1;
}

void SetBaseStatus(TBaseStatus status, std::u16string_view base_id) {
  std::unique_lock lock(GlobalMultiReadLock());
  PublishedBase().Status = status;
  PublishedBase().BaseId = std::u16string(base_id);
}

TPublishedBase GetBaseStatus() {
  std::shared_lock lock(GlobalMultiReadLock());
  // The copy is made before the lock is released, so status and id belong to the same
  // SetBaseStatus call.
  return PublishedBase();
}

void SetServerWnd(TWindowHandle window) {
  g_server_wnd.store(window);
}

TWindowHandle GetServerWnd() {
  return g_server_wnd.load();
}

std::u16string CommonDataFolderPath() {
  std::u16string roaming = GetAppDataFolder();
  // Stops here because the rest alone would be a relative path. The parts are joined without a
  // separator, so the roaming folder has to end with one.
  if (roaming.empty()) return {};
  return roaming + u"Varnholt/Sorvane/CommonAppData/";
}

void SetCommonDataFolder(std::u16string_view folder) {
  std::lock_guard lock(CommonFolder().Lock);
  CommonFolder().Path = std::u16string(folder);
}

std::u16string GetCommonDataFolder() {
  std::lock_guard lock(CommonFolder().Lock);
  return CommonFolder().Path;
}

uint32_t ChangesPendingMessage() {
  // The static makes registration happen once, even with several threads calling. The text
  // identifies the message between programs, so changing it in one would separate that program
  // from the others.
  static const uint32_t id =
      platform::RegisterWindowMessage(std::string_view("AB87B01D-0139-440B-998A-2FB69475A081"));
  return id;
}

uint32_t ServerClosedMessage() {
  static const uint32_t id =
      platform::RegisterWindowMessage(std::string_view("3EDA99D3-7395-426D-BEB3-D154E6647675"));
  return id;
}

uint32_t CloseAllMessage() {
  static const uint32_t id =
      platform::RegisterWindowMessage(std::string_view("F21FB29A-5868-465E-B186-BA4D25AAECC0"));
  return id;
}

uint32_t DeferredStartMessage() {
  static const uint32_t id =
      platform::RegisterWindowMessage(std::string_view("BA34581E-2304-427C-AD03-E50AFA20CF4E"));
  return id;
}

}  // namespace sorvane
