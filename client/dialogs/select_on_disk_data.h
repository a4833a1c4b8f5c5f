// What the pickers over the server's file system hold and decide, free of
// any toolkit: the folders and files listed from the server's replies
// ("getfileroots", "getfolders", "getfiles"), their full paths, the walk
// of an initial path, the file filter, and the folder a folder picker
// preselects.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {
class TJSONData;
}

namespace sorvane::client {

class TFolderData;
class TFileData;

class TFolders {
 public:
  explicit TFolders(TFolderData* parent_folder = nullptr) : parent(parent_folder) {}
  TFolderData* NewFolder(std::u16string name, bool has_children);
  // Rebuilt from a reply's array of {"title", "isChild", "children"}, the
  // children taken too; empty for none.
  void Fill(const TJSONData* list);
  // The reply lists other folders than held: count, a name or a mark.
  bool Differs(const TJSONData* list) const;
  size_t count() const { return items_.size(); }
  TFolderData* operator[](size_t i) const { return items_[i].get(); }
  // The folder of that exact name; null when none.
  TFolderData* Find(std::u16string_view name) const;
  void Clear() { items_.clear(); }

  TFolderData* const parent;

 private:
  std::vector<std::unique_ptr<TFolderData>> items_;
};

class TFiles {
 public:
  explicit TFiles(TFolderData* parent_folder) : parent(parent_folder) {}
  TFileData* NewFile(std::u16string name);
  // Rebuilt from a reply's array of {"title"}; empty for none.
  void Fill(const TJSONData* list);
  size_t count() const { return items_.size(); }
  TFileData* operator[](size_t i) const { return items_[i].get(); }
  void Clear() { items_.clear(); }

  TFolderData* const parent;

 private:
  std::vector<std::unique_ptr<TFileData>> items_;
};

class TFolderData {
 public:
  TFolderData(TFolders* list, std::u16string name, bool has_children)
      : ParentList(list), fname(std::move(name)), IsChildFolder(has_children) {}
  // The parent's path and this name; a root's name is its own path ("/").
  std::u16string FullFname() const;

  TFolders* ParentList;
  std::u16string fname;
  bool IsChildFolder;
  TFolders ChildFolders{this};
  TFiles ChildFiles{this};
};

class TFileData {
 public:
  TFileData(TFiles* list, std::u16string name) : ParentList(list), fname(std::move(name)) {}
  std::u16string FullFname() const;

  TFiles* ParentList;
  std::u16string fname;
};

// A path joined to a name: "/" + "a" is "/a", "/a" + "b" is "/a/b".
std::u16string JoinPickerPath(std::u16string_view folder, std::u16string_view name);
// The names to walk from the root: "/home/a/" gives "/", "home", "a"; a
// path that is not absolute gives none (it is not walked).
std::vector<std::u16string> SplitPickerPath(std::u16string_view path);

// The walk of an initial path over a tree of folders: the folders found
// from the top, one per part, stopping at the first part not found.
std::vector<TFolderData*> WalkPickerPath(const TFolders& top, std::u16string_view path);

// One entry of a file filter "description|mask|description|mask".
struct TFilterEntry {
  std::u16string description;
  std::u16string mask;
  // What the list shows: "description (mask)".
  std::u16string Caption() const { return description + u" (" + mask + u")"; }
};
std::vector<TFilterEntry> ParseFileFilter(std::u16string_view filter);
// A mask as the server's "fileExts": "*.ico;*.png" gives ".ico;.png",
// "*.*" gives ".*".
std::u16string MaskToFileExts(std::u16string_view mask);

// Icons in a strip of 16 x 16 pictures side by side.
inline int StripIconCount(int width) {
  return width > 0 ? width / 16 : 0;
}

// The folder a folder picker opens at: the path itself when it exists,
// else its nearest existing parent; empty for an empty or relative path.
// Nothing is created: a typo or a Cancel leaves no folder behind.
std::u16string NearestExistingFolder(std::u16string_view path,
                                     const std::function<bool(std::u16string_view)>& IsFolder);

// A path without its trailing "/" (the root stays "/").
std::u16string WithoutTrailingSlash(std::u16string_view path);

}  // namespace sorvane::client
