/*
 * Builds the HTML index of a category and makes it the content held in the view table.
 * ShowCategoryIn drives the work: it loads the pages, takes the table's write lock, resets the
 * table and lets MakeIndexPage write the text and enter the thumbnails. One box height, worked out
 * before anything is written, goes into the style sheet and to each card, so the cards are equally
 * high and their pictures centred. The table's root must be set and its old entries removed before
 * MakeIndexPage runs, as it builds on both.
 */
#include "viewer/index_page.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "viewer/data_builder.h"
#include "viewer/viewer_helpers.h"

namespace sorvane::viewer {

namespace {

constexpr int kCardWidth = 225;
constexpr int kThumbWidth = 150;

std::u16string Num(long value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

std::u16string Wide(std::string_view text) {
  return Utf8ToUtf16(text);
}

// The thumbnail's height at a width of 150.
int ScaledHeight(const TPageC& page) {
  // A width of 0 would mean dividing by zero, so the height is then taken as it is. Otherwise 60
  // high by 80 wide gives 112.5, rounded to 113.
  if (page.thumb_width == kThumbWidth || page.thumb_width == 0) return page.thumb_height;
  return static_cast<int>(std::lround(page.thumb_height * double(kThumbWidth) / page.thumb_width));
}

// Only upright thumbnails can exceed 150 once scaled to that width: 100 wide by 200 high needs
// 300, while one no higher than wide ends at 150 or less. The box is therefore never lower than a
// page's scaled picture.
int ThumbBoxHeight(const TCatC& cat) {
  int box = 150;
  for (const auto& page : cat.pages) {
    if (page->thumb_height > page->thumb_width) box = std::max(box, ScaledHeight(*page));
  }
  return box;
}

// Walks up the parent links and reverses the result, so the top-level category comes first and cat
// itself last.
std::vector<const TCatC*> Trail(const TCatC& cat) {
  std::vector<const TCatC*> trail;
  for (const TCatC* at = &cat; at; at = at->parent) trail.push_back(at);
  std::reverse(trail.begin(), trail.end());
  return trail;
}

void Head(TWideStringBuilder& out, const TCatC& cat, int box) {
  std::u16string titles;
  for (const TCatC* at : Trail(cat)) {
    if (!titles.empty()) titles += u" &#187; ";
    titles += at->title;
  }
  out.AppendLine(u"<HTML><HEAD><TITLE>Varnholt Sorvane - " + titles + u"</TITLE>");
  out.AppendLine(u"<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
  out.AppendLine(u"<style>");
  out.AppendLine(u"  TD{font: 8pt tahoma, arial, helvetica;}");
  out.AppendLine(u"  h2,h3,h4{font-family:tahoma, verdana, arial; letter-spacing: -0.8pt;}");
  out.AppendLine(
      u"  p{margin:0;padding:2px 0px;text-overflow:ellipsis;text-align:left;font: 8pt tahoma, "
      u"verdana, arial;}");
  out.AppendLine(u"  .title{font:12pt tahoma,arial; color: #FFFFFF; font-weight: bold;}");
  // The height is the picture box plus 95 pixels for the rest of the card: a box of 150 gives 245.
  out.AppendLine(u"  div.card{width:" + Num(kCardWidth) + u"px;height:" + Num(box + 95) +
                 u"px;margin:4px;padding:0px;border:1px solid "
                 u"#CCC;float:left;overflow:hidden;text-align:center;}");
  out.AppendLine(u"  div.legend{width:" + Num(kCardWidth - 10) +
                 u"px;border:0px;overflow:hidden;text-overflow:ellipsis;}");
  out.AppendLine(u"  .legend p{white-space:nowrap;}");
  out.AppendLine(u"  div.ctitle{height:20pt;overflow:hidden;}");
  out.AppendLine(u"  .ctitle p{white-space:normal;}");
  out.AppendLine(u"</style>");
  out.AppendLine(u"</HEAD>");
}

void Banner(TWideStringBuilder& out, const TCatC& cat) {
  out.AppendLine(u"<BODY bgcolor=\"White\" LEFTMARGIN=0 RIGHTMARGIN=0 TOPMARGIN=0>");
  out.AppendLine(u"<table width=\"100%\" cellpadding=0 cellspacing=0 border=0>");
  out.AppendLine(u"<tr>");
  out.AppendLine(u"  <td bgcolor=\"#98B2E0\" align=\"center\" width=98 NOWRAP>");
  out.AppendLine(u"    <a href=\"" + std::u16string(kProductHomePage) + u"\"><img src=\"" +
                 Wide(kLogoAddress) +
                 u"\" WIDTH=105 HEIGHT=34 BORDER=0 ALT=\"Varnholt Sorvane Home Page\" HSPACE=4 "
                 u"VSPACE=0></a></td>");
  std::u16string trail;
  const std::vector<const TCatC*> cats = Trail(cat);
  // Stops one short because cat itself ends the trail; it is written below as plain text, without
  // a link.
  for (size_t i = 0; i + 1 < cats.size(); ++i) {
    if (!trail.empty()) trail += u" &#187; ";
    trail += u"<a class=\"title\" href=\"" + Wide(CatAddress(*cats[i])) + u"\">" + cats[i]->title +
             u"</a>";
  }
  if (!trail.empty()) trail += u" &#187; ";
  out.AppendLine(u"  <td bgcolor=\"#98B2E0\"><B class=title>&#187; " + trail + cat.title +
                 u"</B></td>");
  out.AppendLine(u"</tr>");
  out.AppendLine(u"<tr><td colspan=2 height=2 bgcolor=\"#98B2E0\"><img><br></td></tr>");
  out.AppendLine(u"</table>");
  out.AppendLine(u"<div id=\"data\">");
}

// Leaves the div, the table, its row and its cell open; FolderCard and PageCard close them after
// their picture.
void CardStart(TWideStringBuilder& out) {
  out.AppendLine(u"<div class=\"card\">");
  out.AppendLine(
      u"  <table cellpadding=0 cellspacing=0 border=0 style=\"borderColor='#000000';border='1px "
      u"solid #0080C0';margin:'5px'\">");
  out.AppendLine(u"  <tr>");
  out.AppendLine(
      u"    <td valign=\"top\" bgcolor=\"#FFFFFF\" style=\"border: 1px solid #FFFFFF\">");
}

// The picture is 99 high, so half the rest of the box plus 5 goes above and below it: a box of 150
// gives 25 + 5 = 30, with the half rounded down.
void FolderCard(TWideStringBuilder& out, const TCatC& child, int box) {
  const std::u16string address = Wide(CatAddress(child));
  const std::u16string title = ShortTitle(child.title);
  CardStart(out);
  out.AppendLine(u"    <a href=\"" + address + u"\"><img width=119 height=99 src=\"" +
                 Wide(kFolderAddress) + u"\" vspace=" + Num((box - 99) / 2 + 5) +
                 u" hspace=20 alt=\"" + child.title + u"\" border=0></a></td></tr>");
  out.AppendLine(u"  </table>");
  out.AppendLine(u"  <br>");
  out.AppendLine(u"  <div class=\"legend\">");
  out.AppendLine(u"    <div class=\"ctitle\">");
  out.AppendLine(u"      <p><B>Title:</B>&nbsp;<a href=\"" + address + u"\" Title=\"Click here\">" +
                 title + u"</a></p>");
  out.AppendLine(u"    </div>");
  out.AppendLine(u"  </div>");
  out.AppendLine(u"</div>");
}

void PageCard(TWideStringBuilder& out, const TPageC& page, int box) {
  const std::u16string address = Wide(PageAddress(page));
  // Shortened before escaping, so that no cut falls inside an entity and the entities do not use
  // up the length.
  const std::u16string title = EscapeTitle(ShortTitle(page.title));
  std::u16string picture;
  // With a height of 0 an image without a source holds the place at 150 by 150. Either way the tag
  // stays open for the attributes added below.
  if (page.thumb_height != 0) {
    const int height = ScaledHeight(page);
    // A height of 113 in a box of 150 gives 18 + 5 = 23 above and below. The source is relative,
    // so it resolves against the category's address to the one MakeIndexPage enters in the table.
    picture = u"<img width=150 height=" + Num(height) + u" vspace=" + Num((box - height) / 2 + 5) +
              u" src=\"" + Wide(page.thumb) + u"\"";
  } else {
    picture = u"<img width=150 height=150 vspace=5";
  }
  CardStart(out);
  out.AppendLine(u"    <a href=\"" + address + u"\">" + picture + u" alt=\"" + title +
                 u"\" border=0 hspace=5></a></td></tr>");
  out.AppendLine(u"  </table>");
  out.AppendLine(u"  <div class=\"legend\">");
  out.AppendLine(u"    <p><b>URL:</b>&nbsp;<a href=\"" + address + u"\" Title=\"" + page.url +
                 u"\">" + page.url + u"</a></p>");
  out.AppendLine(u"    <p><b>Date:</b>&nbsp;" + Wide(page.date) + u"</p>");
  out.AppendLine(u"    <div class=\"ctitle\">");
  out.AppendLine(u"      <p><b>Title:</b>&nbsp;" + title + u"</p>");
  out.AppendLine(u"    </div>");
  out.AppendLine(u"  </div>");
  out.AppendLine(u"</div>");
}

}  // namespace

// Lengths count UTF-16 units, and only units up to 32 are blanks, which are copied unchanged. A
// word of 39 stays whole, one of 40 comes out as 39 with its dots. The limit of 250 applies after
// that, so at most 253 units are returned.
std::u16string ShortTitle(std::u16string_view title) {
  std::u16string out;
  size_t at = 0;
  while (at < title.size()) {
    if (title[at] <= 32) {
      out += title[at++];
      continue;
    }
    size_t end = at;
    while (end < title.size() && title[end] > 32) ++end;
    if (end - at >= 40) {
      out += title.substr(at, 36);
      out += u"...";
    } else {
      out += title.substr(at, end - at);
    }
    at = end;
  }
  if (out.size() > 250) out = out.substr(0, 250) + u"...";
  return out;
}

// Quotes are replaced along with the angle brackets because PageCard also puts the result into a
// quoted alt attribute.
std::u16string EscapeTitle(std::u16string_view title) {
  std::u16string out;
  for (char16_t c : title) {
    if (c == u'"') {
      out += u"&quot;";
    } else if (c == u'<') {
      out += u"&lt;";
    } else if (c == u'>') {
      out += u"&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string MakeIndexPage(const TCatC& cat, TViewTable& table) {
  const int box = ThumbBoxHeight(cat);
  TWideStringBuilder out;
  Head(out, cat, box);
  Banner(out, cat);
  for (const TCatC* child = cat.first_child; child; child = child->next) {
    FolderCard(out, *child, box);
  }
  for (const auto& page : cat.pages) {
    PageCard(out, *page, box);
    if (!page->thumb.empty()) {
      // For category 6 under 5, the root "6/" and the thumbnail "page34.jpg" give the address
      // "6/page34.jpg" and the member "cat5\cat6\page34.jpg".
      table.entries.push_back({table.root + page->thumb, CatFolder(cat) + page->thumb, ""});
    }
  }
  out.AppendLine(u"</div></BODY></HTML>");
  return out.GetText();
}

void ShowCategoryIn(const TViewerArchive& archive, TCatC& cat, TViewTable& table) {
  // Comes before the lock, so that readers of the table need not wait while the pages are loaded.
  archive.LoadPages(cat);
  // Held to the end, so a reader finds either the old content or the complete new one. The mutex
  // is not recursive: nothing called from here on may lock it again.
  std::unique_lock<std::shared_mutex> hold(table.lock);
  table.root = WithoutScheme(CatAddress(cat));
  table.entries.clear();
  table.entries.push_back({WithoutScheme(kLogoAddress), "zq-logo.gif", "image/gif"});
  table.entries.push_back({WithoutScheme(kFolderAddress), "folder.gif", "image/gif"});
  // An index page has no main file, so the values of a page shown earlier must not remain.
  table.main_url.clear();
  table.main_member.clear();
  table.main_mime.clear();
  table.base_folder.clear();
  table.index_page = Utf16ToUtf8(MakeIndexPage(cat, table));
  table.archive_shown = true;
  table.cat_shown = true;
  table.page_shown = false;
}

}  // namespace sorvane::viewer
