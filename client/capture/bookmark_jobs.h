// The small save jobs beside the page save: a bookmark of the shown page
// (its address, META data, thumbnail and icon), a list of addresses saved
// as bookmarks into one folder, and page elements written into a folder on
// disk by the server (request "saveelements").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/capture/item_to_save.h"
#include "client/capture/resource_taker.h"
#include "client/capture/save_request.h"
#include "client/capture/thumbnails.h"
#include "common/json_data.h"

namespace sorvane::client {
class TWebBrowser;
}

namespace sorvane::capture {

// Fills the item data of a bookmark job (stBookmark) from the page.
class TBookmarkSaver {
 public:
  // The thumbnail of the visible page as JPEG bytes for a width, height
  // and quality; empty when none can be taken.
  using TCapture = TThumbnailCapture;

  explicit TBookmarkSaver(TVoduvirItem& job, TCapture capture = {})
      : kolo(job), capture_(std::move(capture)) {}
  // False when anything failed; the item data may then be partly filled.
  bool Go();

 private:
  void TakeMetaTags(const TDocument& document);
  void TakeThumbnail();
  void TakeIcon(const TDocument* document);

  TVoduvirItem& kolo;
  TCapture capture_;
};

// A list of addresses saved as bookmarks into one folder; the item data
// is reused for every address.
class TVoduvirBookmarks : public TVoduvirSave {
 public:
  TVoduvirBookmarks() : TVoduvirSave(nullptr) { SaveTarget = svBookmarksList; }
  // The list stays the caller's.
  void SetParameters(client::TConn* connection, int32_t CatId,
                     const std::vector<std::u16string>* list);
  const std::vector<std::u16string>& list() const;
  int32_t ListCatId() const { return list_cat_; }
  // Before each address: a new bookmark in the list's folder, so that a
  // replaced item is not replaced again by the next address.
  void StartBookmark();

 private:
  const std::vector<std::u16string>* list_ = nullptr;
  int32_t list_cat_ = 0;
};

// Page elements to be written into a folder on disk by the server.
class TVoduvirExtract : public TVoduvir {
 public:
  TVoduvirExtract() : TVoduvir(nullptr) { SaveTarget = svExtractItems; }
  // The browser, taker and list stay the caller's; each may be null.
  void SetParameters(client::TConn* connection, client::TWebBrowser* ie, TTakeURLFile* ExtractTaker,
                     const std::vector<std::u16string>* items, std::u16string ExtractDir);
  const std::vector<std::u16string>& Items() const;
  TTakeURLFile* ExtractTaker() const { return FExtractTaker; }
  const std::u16string& ExtractDir() const { return FExtractDir; }
  // The browser's address, asked once; empty without a browser.
  const std::u16string& DocumentURL();

 private:
  client::TWebBrowser* FIE = nullptr;
  std::u16string FDocumentURL;
  const std::vector<std::u16string>* FItems = nullptr;
  TTakeURLFile* FExtractTaker = nullptr;
  std::u16string FExtractDir;
};

// A bookmark's title made from its address: no scheme, trimmed, one
// trailing "/" dropped, at most 200 characters ("..." ending a cut one).
std::u16string BookmarkTitle(std::u16string_view address);

// Takes the address and, when it yields bytes, adds its element ("url",
// "mime", "data") to the array of "saveelements". False when left out.
bool AddExtractElement(TJSONData& items, TTakeURLFile& taker, const std::u16string& address);

}  // namespace sorvane::capture
