// Base switching: testing a folder for a base, making another folder the
// current base, creating a new base, and forgetting or deleting a base.
#pragma once

#include <cstdint>
#include <string>

namespace sorvane {

class TBaseManager;
class TCollectionsList;
class TAnotherBases;
class TNotifier;

// The own name of a base folder created inside another folder.
inline constexpr char16_t kBaseFolderName[] = u"sorvane";
// The longest folder a new base may be made in.
constexpr size_t kMaxNewBasePath = 210;

// True when the folder (ending in "/") holds a "cats*.dat" file.
bool FolderHoldsBase(const std::u16string& folder);
// The folder, else its "sorvane/" subfolder, when it holds a base.
bool FindBaseFolder(const std::u16string& path, std::u16string& found);
// The two folders name the same place (after resolving links and "..").
bool SameFolder(const std::u16string& a, const std::u16string& b);

// The base-switching requests over the server-wide objects.
struct TBaseSwitcher {
  TBaseManager& manager;
  TCollectionsList& collections;
  TAnotherBases& another_bases;
  TNotifier& notifier;

  // Makes folder the current base: 0, 5 (locked elsewhere) or 6.
  int32_t SwitchToBaseFolder(const std::u16string& folder);
  // openbase: 0, 5 or 6; baseId of the now current base on 0.
  int32_t OpenBase(const std::u16string& path, std::u16string& baseId);
  // newbase: 0, 1, 3, 5 or 7; folder = the base's folder (empty on 1 and 3).
  int32_t NewBase(const std::u16string& path, std::u16string& folder, std::u16string& baseId);
  // removebase: forgets the folder; with deleteFromDisk deletes it, but only
  // a folder that holds a base and is neither the current base nor open as
  // another base. False (nothing changed) when the deletion is refused.
  bool RemoveBase(const std::u16string& path, bool deleteFromDisk);
};

}  // namespace sorvane
