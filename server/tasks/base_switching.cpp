/*
 * Finds, opens, creates and deletes base folders for client requests. A base is recognised by its
 * files: a folder counts when it holds a "cats*.dat" file, either directly or one level down in
 * "sorvane/". OpenBase and NewBase settle on a folder with FindBaseFolder and then go through
 * ChangeBase, whose previous folder and id enter the collections list only on success. RemoveBase
 * makes its checks before it touches the list or the disk. Folders are handled with a trailing
 * "/", because names are appended to them directly.
 */
#include "server/tasks/base_switching.h"

#include <filesystem>
#include <system_error>

#include "common/file_functions.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"
#include "platform/file_lock.h"
#include "server/base/base_manager.h"
#include "server/base/notifier.h"
#include "server/tasks/tasks_worker.h"

namespace sorvane {

namespace {

namespace fs = std::filesystem;

fs::path ToPath(const std::u16string& text) {
  return fs::path(platform::Utf16ToUtf8(text));
}

// The folder's own name, without the trailing "/".
std::u16string OwnName(const std::u16string& folder) {
  std::u16string name = folder;
  while (!name.empty() && name.back() == u'/') name.pop_back();
  // Without a "/" the whole text is the name: "/home/a/sorvane/" gives "sorvane", "sorvane" gives
  // itself, and "/" gives an empty name.
  const size_t slash = name.rfind(u'/');
  return slash == std::u16string::npos ? name : name.substr(slash + 1);
}

// Ignores case for ASCII letters. Only the given name is folded, so kBaseFolderName itself has to
// stay in lower case.
bool IsBaseFolderName(const std::u16string& name) {
  if (name.size() != std::char_traits<char16_t>::length(kBaseFolderName)) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != kBaseFolderName[i]) return false;
  }
  return true;
}

bool IsCatsFileName(const std::string& name) {
  // The minimum of 8 keeps prefix and suffix from overlapping: "cats.dat" just fits, with nothing
  // between them.
  return name.size() >= 8 && name.compare(0, 4, "cats") == 0 &&
         name.compare(name.size() - 4, 4, ".dat") == 0;
}

}  // namespace

bool FolderHoldsBase(const std::u16string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  fs::directory_iterator it(ToPath(folder), ec);
  // A folder that is missing or can't be read counts as holding no base.
  if (ec) return false;
  for (const fs::directory_entry& entry : it) {
    if (IsCatsFileName(entry.path().filename().string()) && entry.is_regular_file(ec)) return true;
  }
  return false;
}

bool FindBaseFolder(const std::u16string& path, std::u16string& found) {
  found.clear();
  if (path.empty()) return false;
  const std::u16string folder = WithTrailingSlash(path);
  // The folder itself is tried before its subfolder, so a base lying directly in it wins when both
  // hold one.
  if (FolderHoldsBase(folder)) {
    found = folder;
    return true;
  }
  const std::u16string sub = folder + kBaseFolderName + u"/";
  if (FolderHoldsBase(sub)) {
    found = sub;
    return true;
  }
  return false;
}

bool SameFolder(const std::u16string& a, const std::u16string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  // Works only for paths that exist; it also sees through links. When it fails, the comparison
  // below resolves the part of each path that exists and tidies the rest as text.
  if (fs::equivalent(ToPath(a), ToPath(b), ec)) return true;
  const fs::path pa = fs::weakly_canonical(ToPath(a), ec);
  const fs::path pb = fs::weakly_canonical(ToPath(b), ec);
  return !pa.empty() && pa == pb;
}

int32_t TBaseSwitcher::SwitchToBaseFolder(const std::u16string& folder) {
  std::u16string prevDir;
  std::u16string prevBaseId;
  const TBaseStatus status = manager.ChangeBase(WithTrailingSlash(folder), prevDir, prevBaseId);
  if (status == bsOk) {
    collections.Add(prevDir, prevBaseId);
    return mbrOk;
  }
  // Only bsBusy is told apart; every other failure comes back as mbrNone.
  return status == bsBusy ? mbrBusy : mbrNone;
}

int32_t TBaseSwitcher::OpenBase(const std::u16string& path, std::u16string& baseId) {
  baseId.clear();
  if (path.empty()) return mbrNone;
  const std::u16string folder = WithTrailingSlash(path);
  int32_t res = mbrNone;
  // The client may name the current base or the folder around its "sorvane/" subfolder. Either way
  // there is nothing to switch, and the clients are only notified.
  if (manager.IsBase() && (SameFolder(folder, manager.BasePath()) ||
                           SameFolder(folder + kBaseFolderName + u"/", manager.BasePath()))) {
    notifier.NotifyChangeCollection();
    res = mbrOk;
  } else {
    std::u16string found;
    if (FindBaseFolder(folder, found)) res = SwitchToBaseFolder(found);
  }
  if (res == mbrOk) baseId = manager.BaseId();
  return res;
}

int32_t TBaseSwitcher::NewBase(const std::u16string& path, std::u16string& folder,
                               std::u16string& baseId) {
  folder.clear();
  baseId.clear();
  // The length is tested before anything is created on disk, and on the path as given. The slash
  // and "sorvane/" may still add 9 characters, so 210 can become 219.
  if (path.empty() || path.size() > kMaxNewBasePath) return mbrPath;
  std::u16string target = WithTrailingSlash(path);
  std::u16string found;
  // An existing base is reported with its folder instead of being opened or overwritten; the
  // caller can pass that folder to OpenBase.
  if (FindBaseFolder(target, found)) {
    folder = found;
    return mbrExists;
  }
  ForceFolders(target);
  if (!IsExistingFolder(target)) return mbrFolder;
  // "/home/a" becomes "/home/a/sorvane/", while "/home/a/Sorvane" is used as it is, so the name is
  // not nested twice.
  if (!IsBaseFolderName(OwnName(target))) {
    target += kBaseFolderName;
    target += u"/";
    ForceFolders(target);
    if (!IsExistingFolder(target)) return mbrFolder;
  }
  // Set before the switch, so on mbrBusy the caller still learns the folder, which stays on disk;
  // baseId is then empty.
  folder = target;
  std::u16string prevDir;
  std::u16string prevBaseId;
  // ChangeBase raises the collection change itself.
  if (manager.ChangeBase(target, prevDir, prevBaseId) != bsOk) return mbrBusy;
  collections.Add(prevDir, prevBaseId);
  baseId = manager.BaseId();
  return mbrOk;
}

bool TBaseSwitcher::RemoveBase(const std::u16string& path, bool deleteFromDisk) {
  if (path.empty()) return true;
  const std::u16string folder = WithTrailingSlash(path);
  if (deleteFromDisk) {
    // A client names the folder: delete only a base, and never one in use.
    // A base whose lock is held is in use here or by another process.
    bool refused = !FolderHoldsBase(folder) || SameFolder(folder, manager.BasePath()) ||
                   !platform::CanOpenExclusively(platform::Utf16ToUtf8(folder + kBaseLockName));
    for (const auto& open : another_bases.list()) {
      if (refused) break;
      refused = SameFolder(folder, open->BaseRoot);
    }
    // Refusing comes before collections.Delete, so a refused base stays in the list too.
    if (refused) {
      LogText(u"removebase: refused to delete " + folder);
      return false;
    }
  }
  collections.Delete(folder);
  if (!deleteFromDisk) return true;
  const bool deleted = DeleteFolderTree(folder);
  // NewBase may have made this folder inside the one the user chose, so the outer folder goes as
  // well if nothing is left in it: "/x/a/sorvane/" leads to "/x/a/". With no "/" left, rfind gives
  // npos, npos + 1 wraps to 0, and the empty parent is skipped.
  if (IsBaseFolderName(OwnName(folder))) {
    std::u16string parent = folder;
    parent.pop_back();
    parent = parent.substr(0, parent.rfind(u'/') + 1);
    if (!parent.empty() && IsFolderEmpty(parent)) RemoveEmptyFolder(parent);
  }
  return deleted;
}

}  // namespace sorvane
