// The page element finder: the pictures (IMG, image inputs, VML image
// data, CSS backgrounds and filter images, canvases), Flash files (EMBED,
// OBJECT) and videos (VIDEO, and videos Flash players load) of the page a
// tab shows, its frames included. Each address is taken with one resource
// taker; its type decides its kind; a picture whose bytes equal one listed
// under another address is dropped; one element record (TImgObj) is kept
// per address. It reads a snapshot of the tab's documents: every frame of
// it, positions from the boxes the engine measured.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/capture/element_positions.h"
#include "client/capture/page_parts.h"
#include "client/capture/resource_taker.h"
#include "platform/browser/document_model.h"

namespace sorvane::capture {

using platform::browser::TPageSnapshot;

// One listed element: the address it was found under and its record.
struct TPageItem {
  std::u16string url;
  std::shared_ptr<TImgObj> element;
};

// Addresses compare without regard to case.
struct TUrlLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const;
};

// The callbacks of a fill; each may be empty.
struct TPageItemsCallbacks {
  // A video the page cache knows that is not complete: its record, and a
  // title for it; null when none.
  std::function<std::shared_ptr<TItemInfoEx>(const std::u16string& url, const std::u16string& param,
                                             std::u16string& title)>
      AddUncompletedVideo;
  // The element for a video address; null when none.
  std::function<std::shared_ptr<TImgObj>(const std::u16string& url)> VideoURL2ImgObj;
};

class TPageItems {
 public:
  // The table is copied; the item taker and the live page are not owned.
  TPageItems(const protocol::TAPPRec& app, TZQItemTaker* item_taker, TLivePageSource* live_page,
             bool SearchVideoTitle, bool OnlyFlash);

  // Every document of the snapshot: the top one with its style sheets and
  // frames, then any document no frame of it showed.
  void FillItems(const TPageSnapshot& page, const TPageItemsCallbacks& callbacks = {});
  // One document, only the element under the point (document coordinates).
  void FillItemsFromPoint(const TPageSnapshot& page, int document, double x, double y,
                          const TPageItemsCallbacks& callbacks = {});
  // One element of a document and what lies below it.
  void FillItemsForElement(const TPageSnapshot& page, int document, int element,
                           const TPageItemsCallbacks& callbacks = {});
  // An element with this address (and, unless any, this parameter) is listed.
  bool IsItem(const std::u16string& url, const std::u16string& param, bool any) const;
  // Lists one address directly.
  void SaveURLLight(const std::u16string& url, const std::u16string& param);

  // Made on first need, for the address of the document read.
  TTakeURLFile& taker();
  void SetGetVideoSizes(TGetVideoSizes measure);

  // The result, in the order of the addresses (compared without case);
  // an address may be listed with several parameters.
  std::vector<TPageItem> Items;
  // Flash thumbnails: no Flash control draws here, so none is made.
  bool GetThumbnails = false;

 private:
  struct TAddress {
    std::u16string url;
    std::u16string base;
    bool video_link = false;
    const TElement* element = nullptr;  // embedded elements only
    std::u16string param;
  };
  // The pictures listed so far by checksum and size, with their bytes.
  struct TPicture {
    std::string bytes;
    std::shared_ptr<TImgObj> element;
  };

  void StartFill(const TPageSnapshot& page, int document, const TPageItemsCallbacks& callbacks);
  void EndFill();
  void IndexChildren();
  void ReadDocument(int index);
  void WalkChildren(int element);
  bool HandleElement(const TElement& element);
  void BackgroundImages(const TElement& element);
  void CssScan(const std::string& text, const std::u16string& base, bool skip_imports = true);
  void WalkStyleSheets(const std::vector<platform::browser::TStyleSheet>& sheets,
                       const std::u16string& base);
  bool ObjectMovie(const TElement& object, std::u16string& movie, std::u16string& param,
                   bool& video) const;
  std::u16string CanvasPicture(const TElement& canvas) const;
  void AddUrl(const TAddress& address);
  std::shared_ptr<TImgObj> ListTaken(const std::u16string& url, const std::u16string& param,
                                     bool with_param, bool absolute);
  void ListVideo(const TAddress& address, const std::u16string& url,
                 const std::shared_ptr<TImgObj>& main);
  std::shared_ptr<TImgObj> Find(const std::u16string& url, const std::u16string& param,
                                bool any) const;
  void Insert(const std::u16string& url, std::shared_ptr<TImgObj> element);
  bool UnderPoint();
  std::u16string ElementTitle(const TElement& element) const;

  protocol::TAPPRec app_;
  TZQItemTaker* ZQItemTaker;
  TLivePageSource* live_page_;
  bool SearchVideoTitle, OnlyFlash;
  std::unique_ptr<TTakeURLFile> ftaker;
  TGetVideoSizes FGetVideoSizes;
  TPageItemsCallbacks callbacks_;

  const TPageSnapshot* page_ = nullptr;
  int doc_index_ = -1;
  const TDocument* CuriDoc = nullptr;
  std::u16string BaseUrl;
  std::set<int> read_documents_;
  // The elements handled in this fill, by document and node.
  std::set<std::pair<int, int>> elements;
  std::unordered_map<int, std::vector<int>> children_;
  std::map<std::pair<uint32_t, int64_t>, std::vector<TPicture>> CrcList;

  bool sorted_ = false;
  std::multimap<std::u16string, std::shared_ptr<TImgObj>, TUrlLess> filling_;
  bool UnderMouse = false;
  const TElement* UMele = nullptr;
  bool UMeleChecked = false, UMeleIs = false;
  double clmp_x = 0, clmp_y = 0;
};

// A video title made fit for a file name: control characters as blanks,
// blanks collapsed, one pair of quotes off, at most 100 characters cut at
// a word.
std::u16string CleanVideoTitle(std::u16string_view title);

}  // namespace sorvane::capture
