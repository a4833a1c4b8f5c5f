/*
 * Builds category gallery pages as UTF-8 HTML, for two uses. MakeCatGallery runs a TBaseGallery
 * for pages shown from the base, while TExportGallery::work writes the pages of an export and
 * leaves names and links to the MHT, CHM and HTML workers. Both first size the cards with
 * TMeasures, then write the head with its styles, the crumbs, the category cards and the item
 * cards into a TBuilder. The export side also changes shared state: PageName reserves a name in
 * the exporter's FilesList, and the name is stored in the entry's ExportURL before links are made
 * from it.
 */
#include "server/export/gallery_pages.h"

#include <algorithm>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/html_helpers.h"
#include "common/interface_language.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "server/base/cat_list.h"
#include "server/base/recent_cats.h"
#include "server/export/exporter.h"
#include "server/export/page_writer.h"

namespace sorvane {

namespace {

constexpr std::u16string_view kDocType =
    u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
    u"\"http://www.w3.org/TR/html4/strict.dtd\">";
// This is ready HTML, so it is joined to titles that are already quoted. Quoting the joined text
// would turn its "&" into visible characters.
constexpr std::u16string_view kSep = u" &#187; ";

// An interface string that comes back empty is replaced by the English one, so a label missing
// from the translation still shows text.
std::u16string S(int32_t id) {
  std::u16string text = InterfaceString(id);
  return text.empty() ? EnglishString(id) : text;
}

std::u16string Num(int64_t value) {
  return Utf8ToWide(std::to_string(value));
}

// Rounds to the nearest whole number, halves away from zero, for a positive denominator; a zero
// denominator gives -1. The 64-bit product keeps 32-bit inputs from overflowing. Example: 119 *
// 196 / 150 is 155.49 and gives 155.
int32_t MulDiv(int64_t number, int64_t numerator, int64_t denominator) {
  if (denominator == 0) return -1;
  const int64_t product = number * numerator;
  const int64_t half = denominator / 2;
  return static_cast<int32_t>((product >= 0 ? product + half : product - half) / denominator);
}

std::u16string Q(std::u16string_view text) {
  return HTMLQuote(text);
}

std::u16string DateText(TDateTime date) {
  return SafeDateTimeToStr(date);
}

// The sizes of cards and pictures.
struct TMeasures {
  // The starting values are what Compute gives for a thumbnail setting of 150, wide cards and no
  // tall picture: 150 + 95 = 245 for CardH, (150 - 119) / 2 + 5 = 20 for ImageWSpace and (150 -
  // 99) / 2 + 5 = 30 for ImageHSpace.
  int32_t W = 150;
  int32_t H = 150;
  int32_t MaxImageH = 150;
  int32_t CardW = 225;
  int32_t CardH = 245;
  int32_t ImageW = 119;
  int32_t ImageH = 99;
  int32_t ImageWSpace = 20;
  int32_t ImageHSpace = 30;

  // itemOf turns a list entry into its TItem, so the same measuring serves the base's plain item
  // pointers and the export's TExportItem entries. wide asks for cards with room for a legend
  // under the picture.
  template <typename Items, typename ItemOf>
  void Compute(const Items& items, ItemOf itemOf, bool wide) {
    // A setting of zero or less is raised to 1, so widths and heights stay positive.
    W = std::max(1, GetAppSetInt(TAppSets::kThumbShow));
    H = W;
    MaxImageH = H;
    for (const auto& entry : items) {
      const TItem& item = itemOf(entry);
      // Pictures are scaled to width W, so just those taller than wide can rise above W. With W =
      // 150 a picture of 100 x 200 becomes 300 high and makes every card on the page that much
      // taller. A width of 0 gives -1 from MulDiv, which loses against the current maximum.
      if (item.ImgWidth() < item.ImgHeight()) {
        MaxImageH = std::max(MaxImageH, MulDiv(item.ImgHeight(), W, item.ImgWidth()));
      }
    }
    // The thresholds keep the card width from shrinking as W grows: wide cards go from 225 at W =
    // 195 to 226 at 196, narrow ones from 180 at 150 to 181 at 151. The 95 extra pixels of height
    // hold the legend, the 30 are enough without one.
    if (wide) {
      CardW = W >= 196 ? W + 30 : 225;
      CardH = MaxImageH + 95;
    } else {
      CardW = W >= 151 ? W + 30 : 180;
      CardH = MaxImageH + 30;
    }
    // The folder picture is 119 x 99 at W = 150 and scales with W; the formula below gives the
    // same two numbers for 150.
    if (W == 150) {
      ImageW = 119;
      ImageH = 99;
    } else {
      ImageW = MulDiv(119, W, 150);
      ImageH = MulDiv(99, H, 150);
    }
    // These margins centre the folder picture in a space as wide as a thumbnail and as high as the
    // tallest picture. With W = 150 and MaxImageH = 300 the vertical one is (300 - 99) / 2 + 5 =
    // 105.
    ImageWSpace = (W - ImageW) / 2 + 5;
    ImageHSpace = H < MaxImageH ? (MaxImageH - MulDiv(99, H, 150)) / 2 + 5 : (H - ImageH) / 2 + 5;
  }

  // The picture's height scaled to the card width, and its vertical space.
  void Picture(const TItem& item, int32_t& h, int32_t& v) const {
    // Compute must have run over the same items first: then h is at most MaxImageH and v at least
    // 5. At W = 150 a 300 x 150 picture gets h = 75 and v = (150 - 75) / 2 + 5 = 42. Callers test
    // for a positive picture height before asking.
    h = item.ImgHeight();
    if (item.ImgWidth() != W) h = MulDiv(item.ImgHeight(), W, item.ImgWidth());
    v = (MaxImageH - h) / 2 + 5;
  }
};

class TBuilder {
 public:
  // Text is collected as UTF-16 and converted once, in Utf8(), which matches the charset the pages
  // declare.
  void Write(std::u16string_view text) { out_ += text; }
  void WriteLn(std::u16string_view text) {
    out_ += text;
    out_ += u"\r\n";
  }
  std::string Utf8() const { return WideToUtf8(out_); }

 private:
  std::u16string out_;
};

// The titles from the top category down, quoted, joined by " &#187; ".
std::u16string TitlePath(const TCat& cat) {
  std::u16string path;
  for (const TCat* p = &cat; p; p = p->ParentCat()) {
    // Each title is quoted on its own before the separator is added. Walking upwards means every
    // parent goes in front of the path built so far.
    path = path.empty() ? Q(p->PermanentTitle())
                        : Q(p->PermanentTitle()) + std::u16string(kSep) + path;
  }
  return path;
}

// The category gallery of the base.
class TBaseGallery {
 public:
  // Meant for one page per object: sb is never emptied, so a second call would append to the first
  // page. The public fields must be set before the call.
  std::string work(TCat& cat);

  std::u16string BaseId;
  std::u16string KeyWords;
  // Both lists are borrowed from the caller and dereferenced without a null test, so they must be
  // set and stay alive until work returns.
  const TListEx<TCat*>* cats = nullptr;
  const TListEx<TItem*>* items = nullptr;

 private:
  std::u16string CatHref(const TCat& cat) const;
  std::u16string CatAttrs(const TCat& cat) const;
  std::u16string ItemHref(const TItem& item) const;
  std::u16string ItemAttrs(const TItem& item) const;
  void CatCard(TCat& cat);
  void ItemCard(TItem& item);
  void Separator();

  TBuilder sb;
  // btype, m and SearchResults are set at the start of work, and the card methods rely on them.
  GalleryType btype = gtFull;
  TMeasures m;
  bool SearchResults = false;
  // Shared by category and item rows, so that the dividing line also appears between the last
  // category and the first item.
  bool IsFirstItem = true;
};

std::u16string TBaseGallery::CatHref(const TCat& cat) const {
  // Returns the whole attribute, quotes included, ready to be placed inside an "<a" tag.
  return u"href=\"" + Q(CatShowUrl(BaseId, cat.id())) + u"\"";
}

std::u16string TBaseGallery::CatAttrs(const TCat& cat) const {
  return u"data-type=\"cat\" data-catid=\"" + Num(cat.id()) + u"\"";
}

std::u16string TBaseGallery::ItemHref(const TItem& item) const {
  std::u16string address;
  // Two choices give four addresses: items with content use the page form, others the bookmark
  // form, and on the search results page the results category's id is passed along with the item's
  // own id.
  if (item.HasContent()) {
    address = SearchResults ? PageContainerShowUrl(BaseId, item.id(), kSearchResultsCatId)
                            : PageShowUrl(BaseId, item.id());
  } else {
    address = SearchResults ? BookmarkContainerShowUrl(BaseId, item.id(), kSearchResultsCatId)
                            : BookmarkShowUrl(BaseId, item.id());
  }
  return u"href=\"" + Q(address) + u"\"";
}

std::u16string TBaseGallery::ItemAttrs(const TItem& item) const {
  std::u16string attrs = item.HasContent() ? u"data-type=\"page\"" : u"data-type=\"bookmark\"";
  // Even among search results data-catid is the item's own category; the extra data-find attribute
  // marks where the link was shown.
  attrs +=
      u" data-catid=\"" + Num(item.id().CatId) + u"\" data-itemid=\"" + Num(item.id().id) + u"\"";
  if (SearchResults) attrs += u" data-find=\"true\"";
  return attrs;
}

void TBaseGallery::Separator() {
  // The line is a table row, so it fits just the gtDet layout. It is written before an entry, not
  // after, which leaves none at the end of the table.
  if (!IsFirstItem) sb.WriteLn(u"<tr><td colspan=2><hr width=\"80%\"></td></tr>");
}

void TBaseGallery::CatCard(TCat& cat) {
  const std::u16string href = CatHref(cat);
  const std::u16string attrs = CatAttrs(cat);
  const std::u16string title = Q(cat.PermanentTitle());
  const std::u16string date = DateText(cat.Date());
  // The gtDet layout is a list of rows inside one table opened by work, so it returns here without
  // the card markup.
  if (btype == gtDet) {
    Separator();
    sb.WriteLn(u"   <tr><td valign=\"top\" align=\"right\">&nbsp;<b>" + S(iGTitle) +
               u"</b></td><td valign=\"top\"><a " + href + u" class=\"zqlink\" " + attrs +
               u" title=\"" + S(iClickHere) + u"\">" + title + u"</a></td></tr>");
    sb.WriteLn(u"   <tr><td valign=\"top\" align=\"right\">&nbsp;<b>" + S(iGDate) +
               u"</b></td><td valign=\"top\">" + date + u"</td></tr>");
    return;
  }
  sb.WriteLn(u"<div class=\"card cat\">");
  sb.WriteLn(u" <table class=\"thumb\" cellpadding=0 cellspacing=0 border=0>");
  sb.WriteLn(u"  <tr>");
  sb.WriteLn(u"   <td valign=\"top\">");
  sb.WriteLn(u"   <a " + href + u" class=\"zqlink\" " + attrs + u">");
  sb.Write(u"   <img width=" + Num(m.ImageW) + u" height=" + Num(m.ImageH) +
           u" src=\"qdzq://show/doc/folder.gif\" vspace=" + Num(m.ImageHSpace) + u" hspace=" +
           Num(m.ImageWSpace) + u" alt=\"");
  // Short cards have no legend, so the picture's alt text has to name the title.
  if (btype == gtShort) sb.Write(u"Title: ");
  sb.WriteLn(title + u"\" border=0></a>");
  sb.WriteLn(u"  </td></tr>");
  sb.WriteLn(u" </table>");
  if (btype == gtFull) {
    sb.WriteLn(u"<div class=\"legend\">");
    sb.WriteLn(u" <div class=\"ctitle\">");
    // Words are broken before quoting. The other way round the cut could fall inside an entity
    // such as "&amp;" and leave broken markup.
    sb.WriteLn(u"  <p><b>" + S(iGTitle) + u"</b>&nbsp;<a " + href + u" class=\"zqlink\" " + attrs +
               u" title=\"" + S(iClickHere) + u"\">" + Q(BreakLongWords(cat.PermanentTitle(), 40)) +
               u"</a></p>");
    sb.WriteLn(u" </div>");
    sb.WriteLn(u" <p><b>" + S(iGDate) + u"</b>&nbsp;" + date + u"</p>");
    sb.WriteLn(u"</div>");
  }
  sb.WriteLn(u"</div>");
}

void TBaseGallery::ItemCard(TItem& item) {
  const std::u16string href = ItemHref(item);
  const std::u16string attrs = ItemAttrs(item);
  const std::u16string url = Q(item.URL());
  const std::u16string date = DateText(item.Date());
  if (btype == gtDet) {
    const std::u16string title = BreakLongWords(item.Title(), 100);
    std::u16string comment = item.Comment();
    // Cutting before quoting keeps entities whole. A comment of 501 characters or more becomes 500
    // plus the dots.
    if (comment.size() > 500) comment = comment.substr(0, 500) + u"...";
    Separator();
    // Search results can come from different categories, so each row names its folder; on a normal
    // page the crumbs already do.
    if (SearchResults) {
      sb.WriteLn(u"   <tr><td valign=\"top\" align=\"right\">&nbsp;<b>" + S(iGFolder) +
                 u"</b></td><td valign=\"top\"> " + Q(item.Cat().FullCategory(u" > ")) +
                 u"</td></tr>");
    }
    sb.WriteLn(u"   <tr><td valign=\"top\" align=\"right\">&nbsp;<b>" + S(iGURL) +
               u"</b></td><td valign=\"top\"><a " + href + u" class=\"zqlink\" " + attrs +
               u" title=\"" + S(iClickHere) + u"\">" + url + u"</a></td></tr>");
    sb.WriteLn(u"   <tr><td valign=\"top\" align=\"right\">&nbsp;<b>" + S(iGDate) +
               u"</b></td><td valign=\"top\">" + date + u"</td></tr>");
    sb.WriteLn(u"   <tr><td valign=\"top\" align=\"right\">&nbsp;<b>" + S(iGTitle) +
               u"</b></td><td valign=\"top\"> " + Q(title) + u"</td></tr>");
    if (!comment.empty()) {
      sb.WriteLn(u"   <tr><td valign=\"top\" align=\"right\">&nbsp;<b>" + S(iGComment) +
                 u"</b></td><td valign=\"top\"> " + Q(comment) + u"</td></tr>");
    }
    return;
  }
  const std::u16string kind = item.HasContent() ? u"page" : u"bookmark";
  const std::u16string qtitle = Q(BreakLongWords(item.Title(), 40));
  std::u16string picture;
  // Both forms of the picture tag end with a blank, because the alt attribute is appended directly
  // after them.
  if (item.ImgHeight() > 0) {
    int32_t h = 0, v = 0;
    m.Picture(item, h, v);
    picture = u"<img width=" + Num(m.W) + u" height=" + Num(h) + u" src=\"" +
              Utf8ToWide(item.ThumbnailAsDataUrl()) + u"\" vspace=" + Num(v) + u" ";
  } else {
    // Without a stored picture the tag has no src but keeps a W x H frame, so the card has the
    // same layout as its neighbours.
    picture = u"<img width=" + Num(m.W) + u" height=" + Num(m.H) + u" vspace=5 ";
  }
  sb.WriteLn(u"<div class=\"card " + kind +
             u"\">\r\n <table class=\"thumb\" cellpadding=0 cellspacing=0 border=0>\r\n  "
             u"<tr>\r\n   <td valign=\"top\">");
  if (btype == gtShort) {
    sb.WriteLn(u"    <a " + href + u" class=\"zqlink\" " + attrs + u">\r\n    " + picture +
               u"alt=\"Title: " + qtitle + u" URL:" + url + u"\" border=0 hspace=5></a>");
  } else {
    sb.WriteLn(u"    <a " + href + u" class=\"zqlink\" " + attrs + u">\r\n    " + picture +
               u"alt=\"" + qtitle + u"\" border=0 hspace=5></a>");
  }
  sb.WriteLn(u"  </td></tr>");
  sb.WriteLn(u" </table>");
  if (btype == gtFull) {
    sb.WriteLn(u" <div class=\"legend\">");
    sb.WriteLn(u"  <p><b>" + S(iGURL) + u"</b>&nbsp;<a " + href + u" class=\"zqlink\" " + attrs +
               u" title=\"" + url + u"\">" + url + u"</a></p>");
    sb.WriteLn(u"  <p><b>" + S(iGDate) + u"</b>&nbsp;" + date + u"</p>");
    sb.WriteLn(u"  <div class=\"ctitle\">");
    sb.WriteLn(u"   <p><b>" + S(iGTitle) + u"</b>&nbsp;" + qtitle + u"</p>");
    sb.WriteLn(u"  </div>");
    sb.WriteLn(u" </div>");
  }
  sb.WriteLn(u"</div>");
}

std::string TBaseGallery::work(TCat& cat) {
  SearchResults = cat.id() == kSearchResultsCatId;
  const int32_t thumb = GetAppSetInt(TAppSets::kThumb);
  // Any setting other than gtShort or gtDet falls back to the full layout.
  btype = thumb == gtShort ? gtShort : thumb == gtDet ? gtDet : gtFull;
  IsFirstItem = true;
  // The sizes have to be known before the head is written, since the style block contains the card
  // and legend widths. Just the full layout has a legend and needs wide cards.
  m.Compute(
      *items, [](TItem* item) -> const TItem& { return *item; }, btype == gtFull);
  sb.WriteLn(kDocType);
  sb.WriteLn(
      u"<HTML><HEAD>\r\n<META http-equiv=\"Content-Type\" content=\"text/html; "
      u"charset=utf-8\">\r\n<TITLE>" +
      S(iGalleryTitle) + TitlePath(cat) +
      u"</TITLE>\r\n<STYLE>\r\n  TD {font: 8pt tahoma, verdana, arial;}\r\n"
      u"  h2, h3, h4 {font-family: tahoma, verdana, arial; letter-spacing: -0.8pt;}\r\n"
      u"  p {margin: 0; padding: 2px 0px; text-overflow: ellipsis; overflow: hidden; "
      u"text-align: left; font: 8pt tahoma, verdana, arial;}\r\n"
      u"  .title {font: 12pt tahoma, arial; color: #FFFFFF; font-weight: bold;}\r\n"
      u"  div.card {width: " +
      Num(m.CardW) + u"px; height: " + Num(m.CardH) +
      u"px; margin: 4px; padding: 0px; border: 1px solid #CCC; float: left; overflow: "
      u"hidden;}\r\n"
      u"  .bookmark {background-color: #d1f4ab;}\r\n"
      u"  table.thumb {border: 1px solid #0080C0; margin: 5px auto;}\r\n"
      u"  div.legend {width: " +
      Num(m.CardW - 10) +
      u"px; border: 0px; margin: 0px auto; overflow: hidden; text-overflow: ellipsis;}\r\n"
      u"  .legend p {white-space: nowrap;}\r\n"
      u"  div.ctitle {height: 20pt; overflow: hidden;}\r\n"
      u"  .ctitle p {white-space: normal;}\r\n</STYLE>\r\n</HEAD>\r\n"
      u"<BODY style=\"margin: 0px; background: #FFF;\">");
  // The form is opened before the heading table and closed after it, because its input fields sit
  // in a cell of that table.
  if (SearchResults) {
    sb.WriteLn(u"<form method=\"get\" action=\"" + std::u16string(kSearchAddress) + u"\">");
  }
  std::u16string crumbs;
  std::vector<TCat*> up;
  // Inserting at the front turns the walk from parent to root into top-down order. The category
  // itself is left out here and added below as plain text, as a link to the page already shown
  // would be of no use.
  for (TCat* p = cat.ParentCat(); p; p = p->ParentCat()) up.insert(up.begin(), p);
  for (TCat* p : up) {
    if (!crumbs.empty()) crumbs += kSep;
    crumbs += u"<a class=\"title\" href=\"" + Q(CatShowUrl(BaseId, p->id())) + u"\">" +
              Q(p->PermanentTitle()) + u"</a>";
  }
  if (!crumbs.empty()) crumbs += kSep;
  crumbs += Q(cat.PermanentTitle());
  sb.WriteLn(
      u"<table width=\"100%\" cellpadding=0 cellspacing=0 border=0>\r\n<tr>\r\n"
      u"  <td bgcolor=\"#98B2E0\" align=\"center\" width=98 NOWRAP>\r\n   <a href=\"" +
      std::u16string(kProductHomePage) +
      u"\"><img src=\"qdzq://show/doc/zq-logo.gif\" width=105 height=34 border=0 "
      u"alt=\"Varnholt Sorvane Home Page\" HSPACE=4 VSPACE=0></a></td>\r\n"
      u"  <td bgcolor=\"#98B2E0\"><B class=title>&#187; " +
      crumbs + u"</B></td>");
  if (SearchResults) {
    sb.Write(
        u"  <!-- Search Google -->\r\n  <td bgcolor=\"#98B2E0\" align=\"right\" nowrap "
        u"style=\"padding-right: 7px\">\r\n  <label for=\"sbi\" style=\"display: none\">Enter "
        u"your search terms</label>\r\n  <input type=\"text\" name=\"q\" size=\"31\" "
        u"maxlength=\"255\" id=\"sbi\"");
    // The word "Search" doubles as a grey hint: the two scripts compare the field with exactly
    // this text to clear it on focus and put it back on blur. Changing it here means changing it
    // in both scripts.
    if (KeyWords.empty()) {
      sb.WriteLn(
          u" value=\"Search\"\r\n    style=\"font: italic 10pt Arial, Tahoma; color: gray; "
          u"width: 200px; border: 1px solid #5872A0\"");
    } else {
      sb.WriteLn(u" value=\"" + Q(KeyWords) +
                 u"\"\r\n    style=\"font: normal 10pt Arial, Tahoma; color: black; width: "
                 u"200px; border: 1px solid #5872A0\"");
    }
    sb.WriteLn(
        u"    onFocus=\"javascript:if(this.value=='Search'){this.value='';this.style.color="
        u"'black'; this.style.font='normal 10pt Arial, Tahoma';}\"\r\n"
        u"    onBlur=\"javascript:if(this.value==''){this.value='Search';this.style.color='gray'; "
        u"this.style.font='italic 10pt Arial, Tahoma';}\">\r\n  </input>\r\n"
        u"  <label for=\"sbb\" style=\"display: none\">Submit search form</label>\r\n"
        u"  <input type=\"submit\" id=\"sbb\" style=\"font: 9pt Arial, Tahoma\"></input>\r\n"
        u"  </td>\r\n  <!-- Search Google -->");
  }
  sb.WriteLn(u"</tr>");
  sb.WriteLn(u"</table>");
  if (SearchResults) sb.WriteLn(u"</form>");
  // The container opened here must match the closing tag written after the items, which tests
  // btype again.
  if (btype == gtDet) {
    sb.WriteLn(u"<table cellspacing=0 cellpadding=2 width=100% border=0>");
    sb.WriteLn(u"<colgroup><col width=\"90pt\"></colgroup>");
  } else {
    sb.WriteLn(u"<div id=\"data\">");
  }
  for (TCat* child : *cats) {
    // Skipped categories leave IsFirstItem alone, so the first one actually written gets no line
    // above it.
    if (!IsListedCatId(child->id())) continue;
    CatCard(*child);
    IsFirstItem = false;
  }
  for (TItem* item : *items) {
    ItemCard(*item);
    IsFirstItem = false;
  }
  sb.WriteLn(btype == gtDet ? u"</table>" : u"</div>");
  sb.WriteLn(u"</body></html>");
  return sb.Utf8();
}

// A free variant of an MHT page name: a number before the query, the
// extension or at the end.
std::u16string FreePageName(const TFilesList& files, const std::u16string& name) {
  // TFilesList ignores ASCII case, so "A.htm" counts as taken when "a.htm" is there. The name
  // found is not reserved here; the caller must add it, or the next page would get it too.
  if (!files.count(name)) return name;
  std::u16string head, tail;
  // Where the number goes, by example: "a/b.htm?x=1" becomes "a/b.htm1?x=1", "a/b/" becomes
  // "a/b/index1.htm", "a/b.htm" becomes "a/b1.htm" and "a.b/c" becomes "a.b/c1". The query is
  // tested first, so dots and slashes inside it play no part.
  const size_t query = name.find(u'?');
  if (query != std::u16string::npos) {
    head = name.substr(0, query);
    tail = name.substr(query);
  } else if (!name.empty() && name.back() == u'/') {
    head = name + u"index";
    tail = u".htm";
  } else {
    const size_t dot = name.rfind(u'.');
    const size_t slash = name.rfind(u'/');
    // A dot before the last slash belongs to a folder or host name, not to an extension.
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) {
      head = name.substr(0, dot);
      tail = name.substr(dot);
    } else {
      head = name;
    }
  }
  for (int n = 1;; ++n) {
    std::u16string next = head + Num(n) + tail;
    if (!files.count(next)) return next;
  }
}

}  // namespace

// Shortens each run of non-blank characters that reaches n, so that one long word can't burst a
// card. With n = 10 "abcdefghijkl" becomes "abcdef...", while nine characters stay as they are.
// Characters up to 32 end a run and are copied unchanged.
std::u16string BreakLongWords(std::u16string_view text, size_t n) {
  std::u16string out;
  size_t runStart = 0;
  size_t run = 0;
  bool skipping = false;
  for (char16_t c : text) {
    if (c <= 32) {
      run = 0;
      skipping = false;
      out.push_back(c);
      continue;
    }
    if (skipping) continue;
    if (run == 0) runStart = out.size();
    ++run;
    out.push_back(c);
    // Below 4 nothing is cut, since n - 4 would wrap around for an unsigned n.
    if (run == n && n >= 4) {
      // The run's characters n-3 to n-1 become "..." and the rest goes.
      out.resize(runStart + n - 4);
      out += u"...";
      skipping = true;
    }
  }
  // A second limit for the whole text, whatever n is: the result has at most 253 characters, dots
  // included.
  if (out.size() > 250) out = out.substr(0, 250) + u"...";
  return out;
}

std::string MakeCatGallery(const std::u16string& BaseId, TCat& cat, const std::u16string& KeyWords,
                           const TListEx<TItem*>& items, const TListEx<TCat*>& cats) {
  // A new gallery for each call gives an empty builder and fresh layout state.
  TBaseGallery gallery;
  gallery.BaseId = BaseId;
  gallery.KeyWords = KeyWords;
  gallery.items = &items;
  gallery.cats = &cats;
  return gallery.work(cat);
}

// --- export galleries ---

TExportGallery::TExportGallery(TExporter& exporter, TCat& top, const std::vector<TCat*>& children,
                               TExportItemList& list)
    : exp(exporter), TopCat(top), cats(children), items(list) {}

std::string TExportGallery::work(TCat& cat) {
  TMeasures m;
  // Export cards are always of the wide kind with a legend; the kThumb layout setting plays no
  // part here.
  m.Compute(
      items, [](const std::unique_ptr<TExportItem>& e) -> const TItem& { return *e->item; }, true);
  const std::u16string ParentFName = RootPrefix();
  const std::u16string FolderGifFName = ParentFName + u"folder.gif";
  std::vector<TCat*> path;
  // The path stops at the exported top category, so neither the title nor the crumbs name or link
  // to categories above it, which have no page in this export.
  for (TCat* p = &cat; p; p = p->ParentCat()) {
    path.insert(path.begin(), p);
    if (p == &TopCat) break;
  }
  std::u16string titles;
  for (TCat* p : path) {
    if (!titles.empty()) titles += kSep;
    titles += Q(p->PermanentTitle());
  }
  TBuilder sb;
  sb.WriteLn(kDocType);
  sb.WriteLn(u"<HTML><HEAD><TITLE>" + S(iGalleryTitle) + titles + u"</TITLE>");
  sb.WriteLn(u"<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
  sb.WriteLn(
      u"<style>\r\n  TD {font: 8pt tahoma, arial, helvetica;}\r\n"
      u"  h2, h3 ,h4 {font-family: tahoma, verdana, arial; letter-spacing: -0.8pt;}\r\n"
      u"  p {margin: 0; padding: 2px 0px; text-overflow: ellipsis; text-align: left; font: 8pt "
      u"tahoma, verdana, arial;}\r\n"
      u"  .title {font: 12pt tahoma, arial; color: #FFFFFF; font-weight: bold;}\r\n"
      u"  div.card {width: " +
      Num(m.CardW) + u"px; height: " + Num(m.CardH) +
      u"px; margin: 4px; padding: 0px; border: 1px solid #CCC; float: left; overflow: "
      u"hidden;}\r\n"
      u"  table.thumb {border: 1px solid #0080C0; margin: 5px auto;}\r\n"
      u"  div.legend {width: " +
      Num(m.CardW - 10) +
      u"px; border: 0px; margin: 0px auto; overflow: hidden; text-overflow: ellipsis;}\r\n"
      u"  .legend p {white-space: nowrap;}\r\n"
      u"  div.ctitle {height: 20pt; overflow: hidden;}\r\n"
      u"  .ctitle p {white-space: normal;}\r\n</style>\r\n</HEAD>\r\n"
      u"<BODY style=\"margin: 0px; background: #FFF;\">\r\n"
      u"<table width=\"100%\" cellpadding=0 cellspacing=0 border=0>\r\n<tr>\r\n"
      u"  <td bgcolor=\"#98B2E0\" align=\"center\" width=98 NOWRAP>");
  sb.WriteLn(u"<a href=\"" + std::u16string(kProductHomePage) + u"\"><IMG SRC=\"" + Q(ParentFName) +
             u"zq-logo.gif\" width=105 height=34 border=0 alt=\"Varnholt Sorvane Home Page\" "
             u"hspace=4 vspace=0></a></td>");
  std::u16string crumbs;
  if (&cat == &TopCat) {
    crumbs = Q(TopCat.PermanentTitle());
  } else {
    // The parent has level CatDeep, each ancestor above it one less.
    const int32_t first = CatDeep - static_cast<int32_t>(path.size()) + 2;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      if (!crumbs.empty()) crumbs += kSep;
      crumbs += u"<a class=\"title\" href=\"" +
                Q(CatLink(*path[i], first + static_cast<int32_t>(i))) + u"\">" +
                Q(path[i]->PermanentTitle()) + u"</a>";
    }
    crumbs += std::u16string(kSep) + Q(cat.PermanentTitle());
  }
  sb.WriteLn(u"  <td bgcolor=\"#98B2E0\"><b class=title>&#187; " + crumbs + u"</b></td>");
  sb.WriteLn(
      u"</tr>\r\n<tr>\r\n  <td colspan=2 height=2 bgcolor=#98B2E0 align=\"center\"><img "
      u"height=0><br></td>\r\n</tr>\r\n</table>\r\n<div id=\"data\">");
  for (TCat* child : cats) {
    // CatDeep + 2 is the level of a child, one below the shown category's own CatDeep + 1.
    // THTMLWorker tells children from ancestors by this.
    const std::u16string link = Q(CatLink(*child, CatDeep + 2));
    const std::u16string title = Q(child->PermanentTitle());
    sb.WriteLn(u"<div class=\"card\">");
    sb.WriteLn(u" <table class=\"thumb\" cellpadding=0 cellspacing=0 border=0>");
    sb.WriteLn(u"  <tr>");
    sb.WriteLn(u"   <td valign=\"top\">");
    sb.WriteLn(u"   <a href=\"" + link + u"\">");
    sb.WriteLn(u"   <img width=" + Num(m.ImageW) + u" height=" + Num(m.ImageH) + u" src=\"" +
               Q(FolderGifFName) + u"\" vspace=" + Num(m.ImageHSpace) + u" hspace=" +
               Num(m.ImageWSpace) + u" alt=\"" + title + u"\" border=0></a>");
    sb.WriteLn(u"  </td></tr>");
    sb.WriteLn(u" </table>");
    sb.WriteLn(u" <br>");
    sb.WriteLn(u" <div class=\"legend\">");
    sb.WriteLn(u" <div class=\"ctitle\">");
    sb.WriteLn(u"  <p><b>" + S(iGTitle) + u"</b>&nbsp;<a href=\"" + link + u"\" title=\"" +
               S(iClickHere) + u"\">" + Q(BreakLongWords(child->PermanentTitle(), 40)) +
               u"</a></p>");
    sb.WriteLn(u" </div>");
    sb.WriteLn(u"  <p><b>" + S(iGDate) + u"</b>&nbsp;" + DateText(child->Date()) + u"</p>");
    sb.WriteLn(u" </div>");
    sb.WriteLn(u"</div>");
  }
  for (const auto& entry : items) {
    TItem& item = *entry->item;
    // The order matters: PageName picks and reserves the name, ExportURL keeps it, and only then
    // can ItemLink read it from the entry. Building a page twice for the same entries would give
    // them new, numbered names, because the first ones stay in FilesList.
    const std::u16string name = PageName(entry->url, entry->mime, item);
    entry->ExportURL = name;
    const std::u16string link = Q(ItemLink(*entry));
    const std::u16string url = Q(item.URL());
    const std::u16string qtitle = Q(BreakLongWords(item.Title(), 40));
    std::u16string picture;
    if (item.ImgHeight() >= 1) {
      int32_t h = 0, v = 0;
      m.Picture(item, h, v);
      // Unlike in the base gallery the tag ends without a blank here, as the alt text appended
      // below starts with one.
      picture = u"<img width=" + Num(m.W) + u" height=" + Num(h) + u" vspace=" + Num(v) +
                u" src=\"" + Q(ThumbLink(item, name)) + u"\"";
    } else {
      picture = u"<img width=" + Num(m.W) + u" height=" + Num(m.H) + u" vspace=5";
    }
    sb.WriteLn(u"<div class=\"card\">");
    sb.WriteLn(
        u" <table class=\"thumb\" cellpadding=0 cellspacing=0 border=0>\r\n  <tr>\r\n   <td "
        u"valign=\"top\">\r\n    <a href=\"" +
        link + u"\">\r\n    " + picture + u" alt=\"" + qtitle +
        u"\" border=0 hspace=5></a>\r\n  </td></tr>\r\n </table>");
    sb.WriteLn(u" <div class=\"legend\">");
    sb.WriteLn(u"  <p><b>" + S(iGURL) + u"</b>&nbsp;<a href=\"" + link + u"\" title=\"" + url +
               u"\">" + url + u"</a></p>");
    sb.WriteLn(u"  <p><b>" + S(iGDate) + u"</b>&nbsp;" + DateText(item.Date()) + u"</p>");
    sb.WriteLn(u"  <div class=\"ctitle\">");
    sb.WriteLn(u"   <p><b>" + S(iGTitle) + u"</b>&nbsp;" + qtitle + u"</p>");
    sb.WriteLn(u"  </div>");
    sb.WriteLn(u" </div>");
    sb.WriteLn(u"</div>");
  }
  sb.WriteLn(u"</div></BODY></HTML>");
  return sb.Utf8();
}

// --- MHT ---

std::u16string TMHTWorker::RootPrefix() {
  // Parts of an MHT are found by address rather than by folder, so this worker gives absolute
  // addresses and ignores the level passed to CatLink.
  return u"http://QDSorvane/";
}

std::u16string TMHTWorker::CatLink(TCat& cat, int32_t) {
  return u"http://qdsorvane/" + Num(cat.id()) + u"/";
}

std::u16string TMHTWorker::ItemLink(const TExportItem& entry) {
  // PageName already returned a full address, so nothing is put in front of it.
  return entry.ExportURL;
}

std::u16string TMHTWorker::ThumbLink(TItem& item, const std::u16string&) {
  return u"http://" + item.ThumbFName();
}

std::u16string TMHTWorker::PageName(const std::u16string&, const std::u16string&, TItem& item) {
  std::u16string address = ExportAddress(item.URL());
  CanonicalizeUrl(address, 0);
  // The fragment is dropped because it names a place within a page, not another page; the query
  // stays. Without a "#" the whole address is kept.
  const std::u16string stored = address.substr(0, address.find(u'#'));
  const std::u16string name = FreePageName(exp.FilesList, stored);
  // The null entry marks the name as taken without size or checksum. A second item with the same
  // address therefore gets a numbered name.
  exp.FilesList.emplace(name, nullptr);
  return name;
}

// --- CHM ---

std::u16string TCHMWorker::RootPrefix() {
  // The CHM links fit a gallery page two folders deep. From "x/5/index.html", "../" leads to "x/"
  // for the shared pictures, "../7/index.html" to a sibling category, and "../../" to the root,
  // where item names start.
  return u"../";
}

std::u16string TCHMWorker::CatLink(TCat& cat, int32_t) {
  // The page itself: help viewers open no folder.
  return u"../" + Num(cat.id()) + u"/index.html";
}

std::u16string TCHMWorker::ItemLink(const TExportItem& entry) {
  return u"../../" + entry.ExportURL;
}

std::u16string TCHMWorker::ThumbLink(TItem& item, const std::u16string&) {
  return item.ThumbFName();
}

std::u16string TCHMWorker::PageName(const std::u16string&, const std::u16string& mime,
                                    TItem& item) {
  std::u16string address = ExportAddress(item.URL());
  CanonicalizeUrl(address, 0);
  // The query is cut before the extension is settled, so the extension ends the name and
  // FreePageName can put its number in front of it.
  const std::u16string stored = FixExtForMime(mime, UrlToPath(CutUrlQuery(address)));
  const std::u16string name = FreePageName(exp.FilesList, stored);
  exp.FilesList.emplace(name, nullptr);
  return name;
}

// --- HTML ---

THTMLWorker::THTMLWorker(TExporter& exporter, TCat& top, const std::vector<TCat*>& children,
                         TExportItemList& list, int32_t catDeep, std::u16string htmlDir)
    : TExportGallery(exporter, top, children, list), HTMLDir(std::move(htmlDir)) {
  // CatDeep belongs to the base class, so it is assigned here and can't stand in the initializer
  // list. It is the number of folders between this page and the export folder, 0 for the top
  // category.
  CatDeep = catDeep;
}

std::u16string THTMLWorker::RootPrefix() {
  std::u16string prefix;
  for (int32_t i = 0; i < CatDeep; ++i) prefix += u"../";
  return prefix;
}

// An ancestor's page lies that many folders up (the top category's in the
// export folder itself); a child's in its folder below.
std::u16string THTMLWorker::CatLink(TCat& cat, int32_t level) {
  // With CatDeep = 2, level 4 is a child and gives its folder name plus "/index.html", level 2
  // gives "../index.html" and level 1 "../../index.html".
  if (level > CatDeep + 1) return cat.FName() + u"/index.html";
  std::u16string link;
  for (int32_t i = 0; i < CatDeep + 1 - level; ++i) link += u"../";
  return link + u"index.html";
}

// The page file's own extension, so that pages of other types are found too.
std::u16string THTMLWorker::ItemLink(const TExportItem& entry) {
  // ExportURL holds a bare name here, as PageName returns it without folder or extension.
  return entry.ExportURL + HtmlPageExt(entry.mime);
}

std::u16string THTMLWorker::ThumbLink(TItem&, const std::u16string& name) {
  // The thumbnail shares the page's base name, so a name that is unique for the page also
  // separates the pictures.
  return name + u".jpg";
}

std::u16string THTMLWorker::PageName(const std::u16string&, const std::u16string&, TItem& item) {
  std::u16string base = MakeValidFileName(item.Title());
  for (char16_t& c : base) {
    if (c == u'\'') c = u'_';
  }
  // Keeps folder plus name within 240 characters, which leaves 18 of kMaxFilePath for a number and
  // the extension. A folder of 200 leaves 40 for the name, one of 100 is capped at 59, and one of
  // 240 or more still gets 1.
  const size_t room = HTMLDir.size() < 240 ? 240 - HTMLDir.size() : 1;
  base = base.substr(0, std::max<size_t>(1, std::min<size_t>(59, room)));
  // The cut may end at a blank, which would stand before the extension.
  while (base.size() > 1 && base.back() == u' ') base.pop_back();
  // Names are reserved with their folder and with ".htm", whatever extension the page gets later.
  // Two items titled "News" in one folder thus become "News" and "News1" even if their types
  // differ, while the same title in another folder stays free.
  if (exp.FilesList.count(HTMLDir + base + u".htm")) {
    for (int n = 1;; ++n) {
      if (!exp.FilesList.count(HTMLDir + base + Num(n) + u".htm")) {
        base += Num(n);
        break;
      }
    }
  }
  exp.FilesList.emplace(HTMLDir + base + u".htm", nullptr);
  return base;
}

}  // namespace sorvane
