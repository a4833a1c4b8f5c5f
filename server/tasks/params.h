// The typed reader of a request's JSON parameters and the typed writer of
// its results (the reply's "data"), with the action variants that accept the
// browser extension's spellings. The accessors here are the wire vocabulary
// of the request protocol: every key a request reads or writes goes through
// one of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_helpers.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/json_data.h"
#include "platform/window_endpoint.h"
#include "server/base/base_data.h"
#include "server/tasks/message_framing.h"

namespace sorvane {

struct TChangeItemRecord;
struct TChangeCatRecord;

// Formats of the clipboard requests.
enum TClipboardFormat : int32_t {
  cfText = 0,
  cfHTML = 1,
  cfTextOrHTML = 2,
};

// The switches of a search ("flags").
struct TSearchFlags {
  bool AllKeys = false;
  bool CaseSens = false;
  bool WholeWords = false;
  bool InContent = false;
  bool InURLs = false;
  bool InCaptions = false;
  bool InComments = false;
  bool InHTML = false;
};

// The parent-id rule: 1, 0 and below become 2 (the first ordinary top
// category); any other id stays.
int32_t ParentIdRule(int32_t id);

// A request's parameters, read by typed, named accessors.
class TInParams : public TJSONData {
 public:
  // An empty object.
  TInParams();
  // The parsed body: an object or an array as the text holds; text that is
  // neither gives an empty object.
  explicit TInParams(std::string_view body);
  ~TInParams() override;

  std::u16string ClientId() const;
  // A window handle travels as a 32-bit number, signed or unsigned; any
  // other value gives 0.
  platform::WindowHandle ClientWnd() const;
  // "baseId", else "baseid".
  virtual std::u16string BaseId() const;
  std::u16string AnotherBaseId() const;
  virtual int32_t CatId() const;
  TItemId ItemId() const;
  int32_t TaskId() const;
  bool Cancel() const;
  bool MoveOn() const;
  // "data": a "data:" address decoded from Base64 after its first ","; any
  // other text as it is.
  std::string Base64Data() const;
  TItemIdsList ItemIds() const;
  TCatIdsList CatIds() const;
  // CatIds without the reserved top ids (only ids above 10).
  TCatIdsList CatIdsWithoutTops() const;
  virtual int32_t RawParentId() const;
  int32_t ParentId() const;
  int32_t RawNewParentId() const;
  int32_t NewParentId() const;
  int32_t RawNewCatId() const;
  int32_t NewCatId() const;
  int32_t NextCatId() const;
  TItemId NextItemId() const;
  // "fileName" cleaned as a typed path (NormalizeFolderPath).
  std::u16string FileName() const;
  std::u16string FileSource() const;
  std::u16string FileTarget() const;
  bool FailIfExists() const;
  // "path" with a trailing "/" (an empty path stays empty).
  std::u16string path() const;
  std::u16string folder() const;
  std::u16string OrigDir() const;
  bool NameOrig() const;
  std::u16string FileExts() const;
  std::u16string ShellOperation() const;
  std::u16string ShellParameters() const;
  int32_t ShowCmd() const;
  bool ExtractImages() const;
  bool ExtractFlashes() const;
  bool ExtractVideos() const;
  bool ExtractSubFolders() const;
  bool WithSubCats() const;
  TDateTime since() const;
  std::u16string name() const;
  std::u16string title() const;
  std::u16string url() const;
  std::u16string message() const;
  bool error() const;
  bool DeleteFromDisk() const;
  int32_t ArcType() const;
  bool NameChecked() const;
  std::vector<std::u16string> BlackListAS() const;
  // Child nodes, still owned by the parameters; nullptr when missing.
  TJSONData* IEScripts() const;
  TJSONData* styles() const;
  TJSONData* settings() const;
  TJSONData* cats() const;
  std::u16string KeyWords() const;
  TSearchFlags SearchFlags() const;
  // "iconMark", mkStandard when missing.
  TIconMark IconMark() const;
  TDateTime DateFrom() const;
  bool IsDateFrom() const;
  TDateTime DateTo() const;
  bool IsDateTo() const;
  std::string icon() const;
  int32_t HistoryListId() const;
  std::u16string NewItem() const;
  std::u16string text() const;
  TClipboardFormat ClipboardFormat() const;
  bool FromPlugin() const;
  int32_t IconIndex() const;
  TNodeType ItemType() const;
  // New objects the caller owns; nullptr when the key is missing (or, for
  // the item data, when it is not a valid item record).
  std::unique_ptr<TItemData> ItemData() const;
  std::unique_ptr<TItemMetaData> MetaData() const;
  std::unique_ptr<TItemCitation> CitationData() const;
  // Fills data from "item"; false when "item" is missing.
  bool GetChangeItemData(TChangeItemRecord& data) const;
  // Fills data from "cat" and the top-level "catId"; false when "cat" is
  // missing.
  bool ChangeCatData(TChangeCatRecord& data) const;
  std::u16string ExportDir() const;
  std::u16string ExportFName() const;
  int32_t ExportType() const;
  bool SingleFile() const;
  TJSONData* items() const;
  std::string crcs() const;
  TJSONData* CitData() const;
  int32_t CitType() const;
  std::string MarksSet1() const;
  bool DeleteCustomSet1() const;
  TJSONData* MarksLabels() const;

  // An item identifier under a name, or at a position of an array.
  TItemId GetItemId(std::u16string_view name) const;
  TItemId GetItemId(int32_t index) const;
  void AddItemId(std::u16string_view name, const TItemId& item_id);
};

// An action's parameters: "catid" and "pcatid" are accepted as well.
class TActionInParams : public TInParams {
 public:
  using TInParams::TInParams;
  std::u16string BaseId() const override;
  int32_t CatId() const override;
  int32_t RawParentId() const override;
};

// A request's results, written by typed, named setters. Setting a member
// that exists replaces it. Object setters take the node over; a null node
// is written as {} (except for SetCat and SetItem, which then write nothing).
class TOutParams : public TJSONData {
 public:
  TOutParams();
  ~TOutParams() override;

  // "data": Base64 of the bytes, without a MIME prefix.
  void SetBase64Data(std::string_view bytes);
  void SetStringData(std::string_view bytes);
  void SetIntegerResult(int32_t value);
  void SetStringResult(std::u16string_view value);
  void SetBooleanResult(bool value);
  void SetClientId(std::u16string_view value);
  void SetCatId(int32_t value);
  void SetBaseId(std::u16string_view value);
  void SetBasePath(std::u16string_view value);
  void SetTaskId(int32_t value);
  virtual void SetFileName(std::u16string_view value);
  void SetPath(std::u16string_view value);
  void SetRoots(std::unique_ptr<TJSONData> value);
  void SetFiles(std::unique_ptr<TJSONData> value);
  void SetFoundTask(bool value);
  void SetEnded(bool value);
  void SetProgress(int32_t value);
  void SetCurLabel(std::u16string_view value);
  // Byte counts as decimal text: they pass 2^53.
  void SetSize(int64_t value);
  void SetSizeOnDisk(int64_t value);
  void SetItemsCount(int32_t value);
  void SetModified(bool value);
  void SetLastModified(TDateTime value);
  void SetAskForSize(bool value);
  void SetLastChanged(TDateTime value);
  void SetFound(int32_t value);
  void SetFolder(std::u16string_view value);
  void SetTitle(std::u16string_view value);
  void SetUrl(std::u16string_view value);
  void SetDate(TDateTime value);
  void SetThumb(std::string_view bytes);
  void SetName(std::u16string_view value);
  void SetItemIds(const TItemIdsList& value);
  void SetBlackListAS(const std::vector<std::u16string>& value);
  void SetOpenCollection(std::u16string_view value);
  void SetCollections(std::unique_ptr<TJSONData> value);
  void SetStyles(std::unique_ptr<TJSONData> value);
  void SetStylesDefaults(std::unique_ptr<TJSONData> value);
  void SetIEScripts(std::unique_ptr<TJSONData> value);
  void SetHistoryList(std::unique_ptr<TJSONData> value);
  void SetItemsDatas(std::unique_ptr<TJSONData> value);
  void SetItemsFiles(std::unique_ptr<TJSONData> value);
  void SetItemContent(const TItemContent& value);
  void SetItemData(const TItemData& value);
  void SetVersion(std::u16string_view value);
  void SetIsZQBrowser(bool value);
  void SetWithoutScripts(bool value);
  void SetMetaDataAsCommentary(bool value);
  // "origDir" with a trailing "/" (an empty folder stays empty).
  void SetPersonalFolder(std::u16string_view value);
  void SetCats(std::unique_ptr<TJSONData> value);
  void SetItems(std::unique_ptr<TJSONData> value);
  // "items" as JSON text already written (after TReplyText::WithRoom's
  // room): the reply takes it as it is, after the members of the tree.
  void SetItemsText(TReplyText text);
  bool HasItemsText() const { return hasItemsText_; }
  TReplyText TakeItemsText();
  // The members as stringify writes them with the items text last, as the
  // reply's data object carries them.
  std::string DataText() const;
  void SetCat(std::unique_ptr<TJSONData> value);
  void SetItem(std::unique_ptr<TJSONData> value);
  void SetLangStrings(std::unique_ptr<TJSONData> value);
  void SetLanguage(std::u16string_view value);
  void SetLanguagesList(std::unique_ptr<TJSONData> value);
  void SetDefaultLang(int32_t value);
  void SetPluginsAppData(std::u16string_view value);
  void SetSettingsDate(TDateTime value);
  void SetCollectionsDate(TDateTime value);
  void SetFavoritesDate(TDateTime value);
  void SetServerBaseId(std::u16string_view value);
  void SetServerBasePath(std::u16string_view value);
  // "lastNodeData": {"type": "cat", "catId": id} or
  // {"type": "item", "itemId": [catId, id]}.
  void SetLastNode(TNodeType node_type, int32_t cat_id, const TItemId& item_id);
  void SetText(std::u16string_view value);
  void SetExportResult(int32_t value);
  void SetExported(int32_t value);
  void SetIsSomethingExported(bool value);
  void SetCatsCount(int32_t value);
  // The pending change objects; none is written as {}.
  void SetChanges(std::unique_ptr<TJSONData> value);
  void SetCitation(std::u16string_view value);
  void SetMetaData(const TItemMetaData& value);
  void SetCitationData(const TItemCitation& value);
  // "data:image/png;base64,..." of a PNG strip.
  void SetMarksSet1Def(std::string_view png);
  void SetMarksSet1(std::string_view png);
  void SetMarksSet2(std::string_view png);
  void SetMarksLabels(std::unique_ptr<TJSONData> value);

  TItemId GetItemId(std::u16string_view name) const;
  TItemId GetItemId(int32_t index) const;
  void AddItemId(std::u16string_view name, const TItemId& item_id);

 private:
  TReplyText itemsText_;
  bool hasItemsText_ = false;
};

// An action's results: the file name also as "filename".
class TActionOutParams : public TOutParams {
 public:
  using TOutParams::TOutParams;
  void SetFileName(std::u16string_view value) override;
};

}  // namespace sorvane
