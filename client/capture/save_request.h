// The save request: the item data a save sends to the server (title,
// comment, keywords, citation author and copyright, icon mark), its target
// (a category, or an existing item that is replaced) and who set which
// field: the user in the Save dialog, a user script, or the saver from the
// page. Every text passes its cleaning rule on the way in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/item_data.h"
#include "common/item_id.h"

namespace sorvane::client {
class TConn;
class TItem;
}  // namespace sorvane::client

namespace sorvane::capture {

// Where a save's result goes.
enum TSaveTarget : uint8_t {
  svData = 0,           // a new item in a category
  svAutoData = 1,       // automatic saving into today's category
  svForSaveDialog = 2,  // collected for the Save dialog, not sent
  svExport = 3,         // written to disk
  svNewNote = 4,
  svExtractItems = 5,
  svBookmarksList = 6,
};

// The root of every save job.
class TVoduvir {
 public:
  explicit TVoduvir(client::TConn* conn) : conn(conn) {}
  virtual ~TVoduvir() = default;
  TVoduvir(const TVoduvir&) = delete;
  TVoduvir& operator=(const TVoduvir&) = delete;

  client::TConn* conn;  // not owned; gives the request proxy
  TSaveTarget SaveTarget = svData;
};

class TVoduvirSave : public TVoduvir {
 public:
  explicit TVoduvirSave(client::TConn* conn);

  virtual std::u16string title();
  // Character references decoded, control characters made blanks, runs of
  // blanks collapsed, cut at a word within 200 characters, trimmed.
  void set_title(std::u16string_view value);
  std::u16string comment() const { return FItemData->MetaData.comment; }
  // References decoded, control characters dropped, line breaks as CR LF.
  void set_comment(std::u16string_view value);
  std::u16string KeyWords() const { return FItemData->MetaData.KeyWords; }
  void set_KeyWords(std::u16string_view value);
  std::u16string Author() const { return FItemData->citation.Author; }
  void set_Author(std::u16string_view value);
  std::u16string Copyright() const { return FItemData->citation.Copyright; }
  void set_Copyright(std::u16string_view value);
  TIconMark IconMark() const { return FItemData->MetaData.IconMark; }
  void set_IconMark(TIconMark mark) { FItemData->MetaData.IconMark = mark; }

  TItemData& ItemData() { return *FItemData; }
  const TItemData& ItemData() const { return *FItemData; }
  int32_t TargetCatId() const { return FTargetCatId; }
  void set_TargetCatId(int32_t id) { FTargetCatId = id; }
  const TItemId& TargetItemId() const { return FTargetItemId; }
  // Also makes the item's category the target category.
  void set_TargetItemId(const TItemId& id);
  bool IsUserUpdate() const { return FIsUserUpdate; }
  bool IsPlgUpdate() const { return FIsPlgUpdate; }

  // The user (or a script) chose to replace the item.
  void ReplaceItem(const client::TItem& item);
  void ReplaceItemFromPlugin(const client::TItem& item);
  // Takes the item's id, title and icon mark and the stored metadata and
  // citation, leaving what the user set.
  void FillFromItem(const client::TItem& item);

  // Sends the request as a bookmark (no reply is awaited).
  void SaveBookmarkToBase();

  bool PluginStartedSaving = false;
  bool IsUserFolder = false;
  bool IsUserTitle = false, IsUserComment = false, IsUserKeyWords = false, IsUserItemIcon = false;
  bool IsPlgTitle = false, IsPlgComment = false, IsPlgKeyWords = false, IsPlgItemIcon = false;

 protected:
  std::unique_ptr<TItemData> FItemData;
  int32_t FTargetCatId = 0;
  TItemId FTargetItemId;
  bool FIsUserUpdate = false;
  bool FIsPlgUpdate = false;
};

}  // namespace sorvane::capture
