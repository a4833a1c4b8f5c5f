// A base in a fresh temporary folder (with a fresh HOME), reopened as a new
// TBase on the same folder on request, and small item data for saves.
#pragma once

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include "common/item_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"

namespace sorvane::testing {

// A 32 x 16 JPEG as far as the picture-size reader looks at it.
inline std::string TinyJpeg() {
  static const unsigned char bytes[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00,
                                        0x10, 0x00, 0x20, 0x03, 0x01, 0x22, 0x00, 0x02,
                                        0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// A page of one HTML file; with_thumb adds the tiny JPEG.
inline TItemData PageData(const std::u16string& url, const std::u16string& title,
                          const std::string& html, bool with_thumb = true) {
  TItemData data;
  data.ItemType = itPage;
  data.MetaData.url = url;
  data.MetaData.title = title;
  data.MetaData.IconMark = mkStandard;
  data.content.MainFile.url = url;
  data.content.MainFile.data = html;
  data.content.MainFile.mime = u"text/html";
  data.content.MainFile.chset = u"utf-8";
  if (with_thumb) data.thumbnail = TinyJpeg();
  return data;
}

inline TItemData BookmarkData(const std::u16string& url, const std::u16string& title,
                              bool with_thumb = true) {
  TItemData data;
  data.ItemType = itBookmark;
  data.MetaData.url = url;
  data.MetaData.title = title;
  data.MetaData.IconMark = mkStandard;
  if (with_thumb) data.thumbnail = TinyJpeg();
  return data;
}

// The names in a folder, without "." and "..".
inline std::vector<std::string> FolderNames(const std::u16string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(WideToUtf8(folder).c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// A base in its own temporary folder.
class TempBase {
 public:
  explicit TempBase(const std::string& name = "base") {
    folder_ = Utf8ToWide(home_.root() + "/" + name + "/");
    Reopen();
  }

  // Frees the open base (which saves it) and opens the folder anew.
  void Reopen() {
    base_.reset();
    base_ = std::make_unique<TBase>();
    base_->LoadBase(folder_);
  }

  TBase& base() { return *base_; }
  TBase* operator->() { return base_.get(); }
  const std::u16string& folder() const { return folder_; }
  const platform::testing::TempHome& home() const { return home_; }

  TCat* Cat(int32_t id) {
    TCat* cat = nullptr;
    return base_->FindCat(id, cat) ? cat : nullptr;
  }
  TItem* Item(const TItemId& id) {
    TItem* item = nullptr;
    return base_->FindItem(id, item) ? item : nullptr;
  }
  // The ids of the category's items in their stored order.
  std::vector<int32_t> ItemOrder(int32_t CatId) {
    std::vector<int32_t> ids;
    TCat* cat = Cat(CatId);
    if (!cat) return ids;
    base_->LoadCat(*cat);
    for (TItem* item = cat->FirstChildItem(); item; item = item->NextItem()) {
      ids.push_back(item->id().id);
    }
    return ids;
  }

 private:
  platform::testing::TempHome home_;
  std::u16string folder_;
  std::unique_ptr<TBase> base_;
};

}  // namespace sorvane::testing
