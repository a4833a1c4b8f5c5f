// Gallery pages: the HTML page that shows one category as a grid of cards,
// one per child category and one per item. The base gallery is what the
// browser shows for a category (its links are own-scheme show addresses
// that carry the "zqlink" class and data attributes); the export galleries
// are the category pages of MHT, CHM and HTML exports, their links pointing
// inside the export.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/item_id.h"

namespace sorvane {

class TCat;
class TItem;
class TExporter;
class TExportItemList;
class TExportItem;

enum GalleryType : int32_t {
  gtFull = 0,
  gtShort = 1,
  gtDet = 2,
};

// The address of the logo link and of the search form.
constexpr char16_t kProductHomePage[] = u"https://www.sorvane.net/";
constexpr char16_t kSearchAddress[] = u"https://www.google.com/search";

// Cuts runs of n or more visible characters to n - 3 and "...", then the
// text to 250 characters and "...".
std::u16string BreakLongWords(std::u16string_view text, size_t n);

// The base gallery of a category, UTF-8; the lists are the caller's.
std::string MakeCatGallery(const std::u16string& BaseId, TCat& cat, const std::u16string& KeyWords,
                           const TListEx<TItem*>& items, const TListEx<TCat*>& cats);

// The gallery page of one category of an export. work names every export
// item's page (ExportURL) as it goes.
class TExportGallery {
 public:
  TExportGallery(TExporter& exp, TCat& TopCat, const std::vector<TCat*>& cats,
                 TExportItemList& items);
  virtual ~TExportGallery() = default;

  std::string work(TCat& cat);

  int32_t CatDeep = 0;

 protected:
  virtual std::u16string RootPrefix() = 0;
  // level: the category's depth below the top category plus one.
  virtual std::u16string CatLink(TCat& cat, int32_t level) = 0;
  virtual std::u16string ItemLink(const TExportItem& entry) = 0;
  virtual std::u16string ThumbLink(TItem& item, const std::u16string& name) = 0;
  virtual std::u16string PageName(const std::u16string& url, const std::u16string& mime,
                                  TItem& item) = 0;

  TExporter& exp;
  TCat& TopCat;
  const std::vector<TCat*>& cats;
  TExportItemList& items;
};

// The MHT export's pages: parts addressed under "http://QDSorvane/".
class TMHTWorker : public TExportGallery {
 public:
  using TExportGallery::TExportGallery;

 protected:
  std::u16string RootPrefix() override;
  std::u16string CatLink(TCat& cat, int32_t level) override;
  std::u16string ItemLink(const TExportItem& entry) override;
  std::u16string ThumbLink(TItem& item, const std::u16string& name) override;
  std::u16string PageName(const std::u16string& url, const std::u16string& mime,
                          TItem& item) override;
};

// The compiled help export's pages: each gallery at
// "QDSorvane/<id>/index.html", linking up to the pages at the file's root.
class TCHMWorker : public TExportGallery {
 public:
  using TExportGallery::TExportGallery;

 protected:
  std::u16string RootPrefix() override;
  std::u16string CatLink(TCat& cat, int32_t level) override;
  std::u16string ItemLink(const TExportItem& entry) override;
  std::u16string ThumbLink(TItem& item, const std::u16string& name) override;
  std::u16string PageName(const std::u16string& url, const std::u16string& mime,
                          TItem& item) override;
};

// The HTML export's "index.html" of a category folder.
class THTMLWorker : public TExportGallery {
 public:
  THTMLWorker(TExporter& exp, TCat& TopCat, const std::vector<TCat*>& cats, TExportItemList& items,
              int32_t catDeep, std::u16string htmlDir);

 protected:
  std::u16string RootPrefix() override;
  std::u16string CatLink(TCat& cat, int32_t level) override;
  std::u16string ItemLink(const TExportItem& entry) override;
  std::u16string ThumbLink(TItem& item, const std::u16string& name) override;
  std::u16string PageName(const std::u16string& url, const std::u16string& mime,
                          TItem& item) override;

  std::u16string HTMLDir;
};

}  // namespace sorvane
