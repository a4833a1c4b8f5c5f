// Input and output of one base: the folder layout, reading the category tree
// when the base opens, reading a category's items on first use, and writing
// changes back so that a crash or a full disk never leaves a file without a
// complete copy (numbered copies, the newest copy wins). Also the migration of
// older bases.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/guid.h"
#include "common/item_id.h"
#include "server/base/base_data.h"

namespace sorvane {

class TAnStream;
class TCat;
class TCatCont;
class TClass;
class TItem;

// The loading and saving part of a base.
class TBaseIO : public TBaseMixin {
 public:
  using TBaseMixin::TBaseMixin;

  // Opens the base in that folder (created when missing).
  void LoadBase(const std::u16string& PathName);
  // Reads the category's items once (only category 2 and ids above 10).
  void LoadCat(TCat& cat);
  void LoadCatById(int32_t CatId);
  // Writes cats.dat when the categories changed, else the item files of the
  // categories with changes. Nothing before the base is loaded. False when
  // something that changed could not be written.
  bool SaveChanges();
  // Writes cats.dat when item counts of categories wait for it (they are
  // not written at once) or an item file was written after it, so that it
  // is the newest file; false when that write failed. Called on closing.
  bool SaveCounts();
  // Forgets the items of every category whose items could not be saved: they
  // are read again from the item file at once, as they were stored.
  void DropUnsavedItems();
  // Saves everything, then drops from memory the items of every category
  // whose items are saved.
  void BaseToLowMode();
  // The text of a pages.dat for those items of the category (no header
  // line); empty when the category does not exist or writing fails.
  std::string GetItemsDat(int32_t CatId, const TItemIdsList& items);

 private:
  struct TLoadState;

  bool SaveCats(bool LowMode);
  void SaveChangedItems();
  // False when the category's item file could not be written.
  bool SaveItems(TCat& cat);
  // Appends the records of the items added since the item file was written
  // to it; false when the changes or the file don't allow that, or the write
  // failed (the file is written whole then). On success new_pages holds the
  // appended items that have archives: no other item can lack its record.
  bool AppendItems(TCat& cat, std::vector<TItem*>& new_pages);
  // Writes the categories of a sibling chain from cat on; ok becomes false
  // when an item file fails.
  void WriteCatChain(TAnStream& stream, TCat* cat, int32_t level, bool LowMode, bool& ok);
  void SaveChangedChain(TCat* cat, bool& ok);
  // Deletes the files of deleted items once the item files are written, and
  // with folders the folders of deleted categories once cats.dat is; a
  // folder that a category holds again stays.
  void RemovePending(bool folders);

  void PrepareFolder();
  void AddTopCats();
  // False when the newest cats file could not be read at all.
  bool ReadCats(const std::u16string& file, TLoadState& state);
  // Reads the categories below parent, starting with pending; gives back the
  // first record that belongs higher up (null at the end).
  std::unique_ptr<TClass> LoadSubtree(TAnStream& stream, TCat& parent,
                                      std::unique_ptr<TClass> pending, int32_t level,
                                      bool auto_kind, TLoadState& state);
  void AddLoadedCat(TCat& parent, TCatCont& record, bool auto_kind, TLoadState& state);
  void BringBackMovedFolders();
  void ForgetStaleCounts(int64_t CatsModified);
  void TakeLegacyBaseSettings();
  void MigrateToCommonFolder();
  void ImportLegacyMarkLabels();

  // Set when cats.dat was read only in part and the file could not be kept
  // aside: cats.dat is then never rewritten in this session.
  bool CatsWriteBlocked = false;
  // Set when an item file was written after the last write of cats.dat.
  bool ItemsWrittenSinceCats = false;
  // The latest time of an item file this base wrote or read at its open:
  // cats.dat is stamped after it when it is written.
  int64_t LatestItemsModified = 0;
};

// --- File helpers ---------------------------------------------------------------

// Among the files matching folder + mask, the one whose first last-save
// record is the newest. Equal dates go to a complete file (one that ends with
// a line end) over a truncated one, then to the higher copy number ("(n)"),
// which is the later write. Files that can't be opened or read as empty are
// never chosen; a file without a last-save record only while nothing else
// is. Empty when nothing qualifies.
std::u16string FindNewestDatFile(const std::u16string& folder, const std::u16string& mask);
// The first category record of the newest pages*.dat of a folder (a
// category's own record, as a backup or the check reads it); false when there
// is none or the file can't be read.
bool ReadCatRecord(const std::u16string& folder, TCatCont& record);
// Deletes every file matching folder + mask whose full name differs from
// keep (empty keep: all of them).
void DeleteOtherDatFiles(const std::u16string& keep, const std::u16string& folder,
                         const std::u16string& mask);
// Writes "Stream 1.2 File" and the records text as the new file target,
// durably (the data and the folder entry are on disk when it returns).
bool WriteDatFile(const std::u16string& target, const std::string& records);
// After target (a copy of folder + stem + "*.dat") was written durably: the
// other copies are deleted, and target ends up as stem.dat. True when target
// is now the only copy and named stem.dat.
bool FinishSafeSave(const std::u16string& target, const std::u16string& folder,
                    const std::u16string& stem);
// The whole safe save of one record-stream file: the records text written to
// the first free name of folder + stem + ".dat", "(1)", "(2)", ..., then
// FinishSafeSave. False when the new copy could not be written (the older
// copies are untouched then).
bool SaveDatFileSafely(const std::u16string& folder, const std::u16string& stem,
                       const std::string& records);

// A new page's archive is marked by an empty file of this name ("." + its
// name + ".unsaved", in its folder) from before the archive is made until
// the page's record is stored. Loading removes a marked archive that no
// record names: no save of it completed. Any other archive without a record
// stays (the check adopts it).
std::u16string UnsavedArchivePath(const std::u16string& archive);
// Creates the mark; false when it can't (or exists already).
bool MarkArchiveUnsaved(const std::u16string& archive);
// Removes the mark of an archive whose page was not made after all.
void ClearUnsavedMark(const std::u16string& archive);
// True for a name UnsavedArchivePath gives a GUID-named archive.
bool IsUnsavedArchiveName(const std::u16string& name);

// NewGuidId + ".zqa".
std::u16string NewArchiveName();
// The name with its last three characters replaced (empty stays empty).
std::u16string ChangeExtToJpg(const std::u16string& name);
std::u16string ChangeExtToIco(const std::u16string& name);

}  // namespace sorvane
