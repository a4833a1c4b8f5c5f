/*
 * Moves the files of the open base to a new folder and stores that folder in the settings.
 * MoveBase checks the target, clears it, and tests with a small folder whether a rename from old
 * to new works. If it does, Rename moves the trees and undoes its steps on failure; otherwise, or
 * after such a failure, Copy copies them and then deletes the old ones. The outcome goes to fres,
 * which starts as mbrMove, so a return that sets nothing else reports a failed move.
 */
#include "server/tasks/move_base_task.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/logger.h"
#include "common/server_state.h"
#include "common/string_functions.h"
#include "platform/file_faults.h"
#include "server/base/base.h"
#include "server/base/base_io.h"
#include "server/tasks/base_switching.h"
#include "server/tasks/params.h"

namespace fs = std::filesystem;

namespace sorvane {

namespace {

constexpr int32_t kMaxMovedPath = 210;
const char16_t* const kTrees[] = {u"Auto", u"Data", u"AppData"};

// Resolves links in the part of the path that exists, so a target not yet created works too.
// Closing slashes are cut because they would add an empty last element to the path and upset the
// comparison in IsWithin.
fs::path Canonical(const std::u16string& folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(WideToUtf8(folder)), ec);
  if (ec) p = fs::path(WideToUtf8(folder)).lexically_normal();
  std::string text = p.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// True when inner equals outer or lies below it.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  // Compares whole path elements, so "/data/base2" does not count as lying within "/data/base".
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

void DeleteMatching(const std::u16string& folder, const std::u16string& mask) {
  TFileIter iter(folder + mask);
  if (!iter.IsValid()) return;
  // The names are gathered first and deleted after the walk, so the folder does not change while
  // it is being listed.
  std::vector<std::u16string> names;
  do {
    if (!iter.IsDirectory()) names.push_back(iter.cFileName());
  } while (iter.FindNextFile());
  for (const std::u16string& name : names) ForceDeleteFile(folder + name);
}

bool MoveFolderByRename(const std::u16string& source, const std::u16string& target) {
  return platform::SysRename(WideToUtf8(source).c_str(), WideToUtf8(target).c_str()) == 0;
}

}  // namespace

void CleanUpOldBaseRoot(const std::u16string& oldRoot) {
  const std::u16string root = WithTrailingSlash(oldRoot);
  if (root.empty()) return;
  std::u16string trimmed = root.substr(0, root.size() - 1);
  const std::u16string name = FileNameOf(trimmed);
  if (AsciiLower(name) != kBaseFolderName) {
    RemoveEmptyFolder(root);
    return;
  }
  const std::u16string common = WithTrailingSlash(GetCommonDataFolder());
  if (AsciiLower(root + u"CommonAppData/") == AsciiLower(common)) return;
  DeleteFolderTree(root);
  const std::u16string parent = FolderOf(trimmed);
  // The closing slash is cut off the parent before its last name is taken, as was done for the
  // root itself.
  if (!parent.empty() && AsciiLower(FileNameOf(parent.substr(0, parent.size() - 1))) == u"varnholt")
    RemoveEmptyFolder(parent);
}

void TMoveBase::GetResults(TOutParams& OutParams) {
  OutParams.SetProgress(progress());
  // Until the task has ended fres may still hold its initial mbrMove, which a client would take
  // for a failure.
  if (status() == tsEnded) OutParams.SetIntegerResult(fres.load());
}

bool TMoveBase::TargetAllowed() {
  if (NewDir.empty() || NewDir == u"/") {
    fres = mbrPath;
    return false;
  }
  // Both paths are resolved first, so a link that leads into the base is noticed. With the base in
  // "/home/u/base", both "/home/u/base/new" and "/home/u" are refused.
  const fs::path from = Canonical(OldDir);
  const fs::path to = Canonical(NewDir);
  if (IsWithin(to, from) || IsWithin(from, to)) {
    fres = mbrPath;
    return false;
  }
  if (FolderHoldsBase(NewDir)) {
    fres = mbrExists;
    return false;
  }
  // Clearing the target deletes these trees whole: a folder of the user's
  // that happens to hold one must not lose it.
  for (const char16_t* tree : kTrees) {
    if (FileOrFolderExists(NewDir + tree)) {
      fres = mbrExists;
      return false;
    }
  }
  return true;
}

void TMoveBase::MoveBase(const std::u16string& path) {
  OldDir = WithTrailingSlash(base->BasePath());
  NewDir = WithTrailingSlash(path);
  if (!TargetAllowed()) return;
  cou = 0;
  const int32_t longest = LongestPathInTree(OldDir, cou);
  // Works out the longest path after the move: 180 characters with an old root of 40 and a new one
  // of 75 give 215, which is refused. The casts keep the sum signed when the new root is shorter.
  if (longest + static_cast<int32_t>(NewDir.size()) - static_cast<int32_t>(OldDir.size()) >
      kMaxMovedPath) {
    fres = mbrPath;
    return;
  }
  SetProgress(20);
  if (!ForceFolders(NewDir) || !IsExistingFolder(NewDir)) {
    fres = mbrFolder;
    return;
  }
  // This deletes whole trees, so it may run only after TargetAllowed has passed.
  ClearTarget();
  // An empty folder is renamed from the old root to the new one as a trial, before any file of the
  // base is touched.
  const std::u16string testOld = UniqueFileName(OldDir + u"t");
  const std::u16string testNew = UniqueFileName(NewDir + u"t");
  if (!CreateFolderStr(testOld)) return;
  const bool same = MoveFolderByRename(testOld, testNew);
  if (!same) LogText(u"move base: copying, the folders lie on different file systems");
  // The trial folder is in one place or the other, depending on the rename, so both are removed.
  RemoveEmptyFolder(testOld);
  RemoveEmptyFolder(testNew);
  // A failed Rename has tried to put everything back, so Copy starts again from the old folder.
  if (same && Rename()) return;
  Copy();
}

// Also called by Copy to remove a partial result, which sets the progress back to these values.
// The steps go with the entries of kTrees by index.
void TMoveBase::ClearTarget() {
  DeleteMatching(NewDir, u"cats*.dat");
  ForceDeleteFile(NewDir + u"Desktop.ini");
  const int32_t steps[] = {23, 26, 30};
  for (size_t i = 0; i < 3; ++i) {
    DeleteFolderTree(NewDir + kTrees[i]);
    SetProgress(steps[i]);
  }
}

// The newest cats file goes first and becomes "cats.dat", then the trees follow. Each failure
// undoes the earlier moves in reverse order and leaves fres alone, since Copy decides the result
// then.
bool TMoveBase::Rename() {
  const std::u16string cats = FindNewestDatFile(OldDir, u"cats*.dat");
  const std::u16string newCats = NewDir + u"cats.dat";
  if (cats.empty() || !ForceMoveFile(cats, newCats)) return false;
  if (!MoveFolderByRename(OldDir + u"Auto", NewDir + u"Auto")) {
    ForceMoveFile(newCats, cats);
    return false;
  }
  SetProgress(50);
  if (!MoveFolderByRename(OldDir + u"Data", NewDir + u"Data")) {
    MoveFolderByRename(NewDir + u"Auto", OldDir + u"Auto");
    ForceMoveFile(newCats, cats);
    return false;
  }
  SetProgress(70);
  // A base may lack this tree; only a failed move of an existing one counts as an error.
  if (IsExistingFolder(OldDir + u"AppData") &&
      !MoveFolderByRename(OldDir + u"AppData", NewDir + u"AppData")) {
    MoveFolderByRename(NewDir + u"Data", OldDir + u"Data");
    MoveFolderByRename(NewDir + u"Auto", OldDir + u"Auto");
    ForceMoveFile(newCats, cats);
    return false;
  }
  SetProgress(90);
  ForceDeleteFile(OldDir + u"Desktop.ini");
  SetAppSetStr(TAppSets::kbase, NewDir);
  fres = mbrOk;
  return true;
}

bool TMoveBase::Copy() {
  int64_t bytes = 0, onDisk = 0;
  // Measured with the cluster size of the target, because small files take up whole clusters
  // there.
  GetFolderSize(OldDir, GetClusterSize(NewDir), bytes, true, onDisk);
  const int64_t free = GetFreeDiskSpace(NewDir);
  if (free < onDisk) {
    ClearTarget();
    fres = mbrSize;
    return false;
  }
  const std::u16string cats = FindNewestDatFile(OldDir, u"cats*.dat");
  bool ok = !cats.empty() && ForceCopyFile(cats, NewDir + u"cats.dat", false);
  cur = 0;
  for (const char16_t* tree : kTrees) {
    if (!ok) break;
    const std::u16string source = OldDir + tree;
    if (std::u16string_view(tree) == u"AppData" && !IsExistingFolder(source)) continue;
    ok = CopyTree(source + u"/", NewDir + tree + u"/");
  }
  // Nothing in the old folder has been deleted up to here, so after a failure it is enough to
  // clear the target.
  if (!ok) {
    ClearTarget();
    fres = mbrMove;
    return false;
  }
  DeleteMatching(OldDir, u"cats*.dat");
  ForceDeleteFile(OldDir + u"Desktop.ini");
  const int32_t steps[] = {93, 96, 99};
  for (size_t i = 0; i < 3; ++i) {
    DeleteFolderTree(OldDir + kTrees[i]);
    SetProgress(steps[i]);
  }
  SetAppSetStr(TAppSets::kbase, NewDir);
  fres = mbrOk;
  return true;
}

bool TMoveBase::CopyTree(const std::u16string& source, const std::u16string& target) {
  ++cur;
  // Starts from the 30 where ClearTarget ended. The fixed 100 keeps the second argument above zero
  // when no folders were counted.
  SetProgress(TaskProgress(60LL * cur, cou > 0 ? cou * 100LL : 100) + 30);
  if (!ForceFolders(target)) return false;
  bool ok = true;
  TFileIter iter(source + u"*");
  if (iter.IsValid()) {
    do {
      const std::u16string& name = iter.cFileName();
      // Following these two entries would copy the folder into itself or climb to its parent.
      // continue still runs the loop condition, so the walk goes on to the next name.
      if (name == u"." || name == u"..") continue;
      ok = iter.IsDirectory() ? CopyTree(source + name + u"/", target + name + u"/")
                              : ForceCopyFile(source + name, target + name, false);
    } while (ok && iter.FindNextFile());
  }
  // Each level removes its own target folder as the failure passes up through the calls.
  if (!ok) DeleteFolderTree(target);
  return ok;
}

}  // namespace sorvane
