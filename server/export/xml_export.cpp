/*
 * Builds the whole document as a tree in memory and writes it to disk in one go at the end, so a
 * cancelled category export creates no file. The category exports walk the tree recursively
 * through XMLFolder or XBELFolder, and the item exports write a single entry with the same
 * helpers. TXMLer keeps one indentation for the document, so every knot node must be closed,
 * innermost first, and the root last. Guarded wraps the four entry points and turns exceptions
 * into results.
 */
#include "server/export/xml_export.h"

#include <vector>

#include "common/date_helpers.h"
#include "common/interface_language.h"
#include "common/string_functions.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/export/xml_writer.h"

namespace sorvane {

namespace {

// Cuts blanks and control characters, which lie at or below the space, from both ends; " \t2004 "
// gives "2004", and a text of blanks gives an empty string.
std::u16string Trimmed(std::u16string_view text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end && text[start] <= u' ') ++start;
  while (end > start && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(start, end - start));
}

// Gives the icon's name in the interface language, without the ampersands that mark menu
// shortcuts. The last line maps a mark to a text by number, mark 3 to text 71 for instance, so the
// two numberings have to stay in step.
std::u16string PageIcon(TIconMark mark) {
  if (mark == mkCustom) return InterfaceText(iCustomIcon);
  if (mark == mkStandard) return DeleteAmpersands(InterfaceText(imMark0));
  return DeleteAmpersands(InterfaceText(static_cast<int32_t>(mark) + 68));
}

// Leaves the element out for an empty value, where CreateNode alone would write an empty tag.
void Optional(TXMLer& xml, TXmlNode* page, std::string_view name, const std::u16string& value) {
  if (!value.empty()) xml.CreateNode(page, name, value);
}

// Needs exp.base, from which the citation is read; page must be open and is closed by the caller.
void ItemToXML(TExporter& exp, TXMLer& xml, TItem& item, TXmlNode* page) {
  xml.CreateNode(page, "Title", item.Title());
  xml.CreateNode(page, "URL", item.URL());
  xml.CreateMDDateNode(page, "Date", item.Date());
  xml.CreateNode(page, "PageIcon", PageIcon(item.IconMark()));
  Optional(xml, page, "Comment", item.Comment());
  Optional(xml, page, "KeyWords", item.KeyWords());
  std::unique_ptr<TItemCitation> cit = exp.base->GetItemCitation(item);
  // An item without a citation gets a blank one, so the lines below need no null check and
  // TitleType is still written.
  if (!cit) cit = TItemCitation::Create();
  Optional(xml, page, "Author", cit->Author);
  Optional(xml, page, "Copyright", cit->Copyright);
  Optional(xml, page, "BookTitle", cit->BookTitle);
  Optional(xml, page, "Editor", cit->Editor);
  Optional(xml, page, "Translator", cit->Translator);
  xml.CreateNode(page, "TitleType",
                 cit->TitleType != 0 ? InterfaceText(iCSName2) : InterfaceText(iCSName1));
  Optional(xml, page, "NameOfTheForum", cit->NameOfTheForum);
  Optional(xml, page, "CityPublished", cit->CityPublished);
  // The trimmed text just decides whether there is a date; the value itself is written with its
  // blanks.
  if (!Trimmed(cit->PostingDate).empty()) xml.CreateNode(page, "PostingDate", cit->PostingDate);
  Optional(xml, page, "Publisher", cit->Publisher);
  Optional(xml, page, "Custom1", cit->Custom1);
  Optional(xml, page, "Custom2", cit->Custom2);
  Optional(xml, page, "Custom3", cit->Custom3);
}

void CountItem(TExporter& exp) {
  exp.MakedItems += 1;
  exp.UpdateProgress(exp.MakedItems);
}

void XMLFolder(TExporter& exp, TXMLer& xml, TCat& cat, TXmlNode* parent) {
  TXmlNode* folder = xml.CreateKnotNode(parent, "folder");
  xml.CreateNode(folder, "Title", cat.PermanentTitle());
  std::vector<TCat*> children;
  exp.FillCats(cat, children);
  if (!children.empty()) {
    TXmlNode* folders = xml.CreateKnotNode(folder, "folders");
    for (TCat* child : children) {
      // Leaves the loop but not the function, so the open nodes are still closed and the
      // indentation stays matched.
      if (exp.canceled()) break;
      XMLFolder(exp, xml, *child, folders);
    }
    xml.CloseKnotNode(folders);
  }
  // Must come after the recursion: exp.items is one list shared by the whole export, and the calls
  // for the children refill it.
  exp.FillItems(cat);
  if (!exp.items.empty()) {
    TXmlNode* pages = xml.CreateKnotNode(folder, "pages");
    for (const auto& entry : exp.items) {
      if (exp.canceled()) break;
      TXmlNode* page = xml.CreateKnotNode(pages, "page");
      ItemToXML(exp, xml, *entry->item, page);
      xml.CloseKnotNode(page);
      CountItem(exp);
    }
    xml.CloseKnotNode(pages);
  }
  xml.CloseKnotNode(folder);
}

void XBELBookmark(TXMLer& xml, TItem& item, TXmlNode* parent) {
  TXmlNode* bookmark = xml.CreateKnotNode(parent, "bookmark");
  // Passed unescaped; the writer escapes attribute values on output, and doing it here would turn
  // "&" into "&amp;amp;".
  xml.AddAttribute(bookmark, "href", WideToUtf8(item.URL()));
  xml.AddAttribute(bookmark, "added", DateTimeToIso8601(item.Date()));
  xml.CreateNode(bookmark, "title", item.Title());
  if (!item.Comment().empty()) xml.CreateNode(bookmark, "desc", item.Comment());
  xml.CloseKnotNode(bookmark);
}

// Unlike XMLFolder, puts subfolders and bookmarks straight into the folder, with no "folders" or
// "pages" element around them.
void XBELFolder(TExporter& exp, TXMLer& xml, TCat& cat, TXmlNode* parent) {
  TXmlNode* folder = xml.CreateKnotNode(parent, "folder");
  xml.AddAttribute(folder, "added", DateTimeToIso8601(cat.Date()));
  xml.CreateNode(folder, "title", cat.PermanentTitle());
  std::vector<TCat*> children;
  exp.FillCats(cat, children);
  for (TCat* child : children) {
    if (exp.canceled()) break;
    XBELFolder(exp, xml, *child, folder);
  }
  // Filled after the children for the same reason as in XMLFolder.
  exp.FillItems(cat);
  for (const auto& entry : exp.items) {
    if (exp.canceled()) break;
    XBELBookmark(xml, *entry->item, folder);
    CountItem(exp);
  }
  xml.CloseKnotNode(folder);
}

// Call it once the root is closed, or the closing tag lacks its line break.
void Save(TExporter& exp, const TXMLer& xml) {
  TExportFile file;
  file.Create(exp.WriteFName);
  file.Write(xml.Text());
  file.Close();
}

// The item writers read the item from the base; item data sent for saving
// to disk has no place in it, so they report a failure there.
template <typename Body>
ExportResult Guarded(TExporter& exp, Body body) {
  // The exception is converted inside the handler because current_exception returns null outside
  // one.
  try {
    return body();
  } catch (...) {
    return exp.ResultOfException(std::current_exception());
  }
}

}  // namespace

ExportResult ExportItemXML(TExporter& exp, TItem* item) {
  return Guarded(exp, [&] {
    // The base is required here since ItemToXML reads the citation from it.
    if (item == nullptr || exp.base == nullptr) return exrFail;
    TXMLer xml(TXmlTemplate::xtItems);
    TXmlNode* folder = xml.CreateKnotNode(xml.root(), "folder");
    // The page is wrapped in a folder named after its category, so one item has the same layout as
    // a category export.
    xml.CreateNode(folder, "Title", item->Cat().PermanentTitle());
    TXmlNode* pages = xml.CreateKnotNode(folder, "pages");
    TXmlNode* page = xml.CreateKnotNode(pages, "page");
    ItemToXML(exp, xml, *item, page);
    xml.CloseKnotNode(page);
    xml.CloseKnotNode(pages);
    xml.CloseKnotNode(folder);
    xml.CloseKnotNode(xml.root());
    CountItem(exp);
    Save(exp, xml);
    return exrOk;
  });
}

ExportResult ExportCatXML(TExporter& exp) {
  return Guarded(exp, [&] {
    TXMLer xml(TXmlTemplate::xtItems);
    XMLFolder(exp, xml, *exp.TopCat, xml.root());
    xml.CloseKnotNode(xml.root());
    // A cancel is reported as exrOk, with nothing written.
    if (exp.canceled()) return exrOk;
    Save(exp, xml);
    return exrOk;
  });
}

ExportResult ExportItemXBEL(TExporter& exp, TItem* item) {
  return Guarded(exp, [&] {
    // No check of exp.base: a bookmark is made from the item alone.
    if (item == nullptr) return exrFail;
    TXMLer xml(TXmlTemplate::xtXBEL);
    // The root carries the time of the export; folders and bookmarks carry their own dates.
    xml.AddAttribute(xml.root(), "added", DateTimeToIso8601(exp.ExportTime));
    XBELBookmark(xml, *item, xml.root());
    xml.CloseKnotNode(xml.root());
    CountItem(exp);
    Save(exp, xml);
    return exrOk;
  });
}

ExportResult ExportCatXBEL(TExporter& exp) {
  return Guarded(exp, [&] {
    TXMLer xml(TXmlTemplate::xtXBEL);
    xml.AddAttribute(xml.root(), "added", DateTimeToIso8601(exp.ExportTime));
    XBELFolder(exp, xml, *exp.TopCat, xml.root());
    xml.CloseKnotNode(xml.root());
    // The half-built tree is dropped here, before the target file is created.
    if (exp.canceled()) return exrOk;
    Save(exp, xml);
    return exrOk;
  });
}

}  // namespace sorvane
