// The HTML parser: the bytes of a stored page (or a style sheet) as a flat
// list of text, tag, comment, CDATA and document-type items. Unchanged items
// are slices of the one document text, so an unchanged document writes back
// as its source bytes. Tags, attributes and links can be edited in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/url_helpers.h"

namespace sorvane {

class THTMLItems;
class THTMLTagItem;
class TTextItem;

enum class TQuoteType { qtDouble, qtSingle, qtNone };
enum class TItemsType { itHTML, itCSS, itOther };
enum class TLinkType { ltOuter, ltInner, ltStyle };

// A piece of the document: a slice of its text until given a text of its own.
class TBaseItem {
 public:
  explicit TBaseItem(THTMLItems* owner) : items(owner) {}
  virtual ~TBaseItem() = default;
  TBaseItem(const TBaseItem&) = delete;
  TBaseItem& operator=(const TBaseItem&) = delete;

  void SetItem(size_t start, size_t length);
  void SetItem(std::string text);
  // The own text when changed, else the slice of the document text.
  std::string_view GetItem() const;
  // Gives `to` this item's text as its own.
  void CopyContent(TBaseItem& to) const;
  virtual std::unique_ptr<TBaseItem> CopyItem(THTMLItems* owner) const;

  // A page's parse makes and frees its parts by the thousand: their blocks
  // are kept for reuse by the thread that freed them.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size) noexcept;

  THTMLItems* items;
  size_t RawStart = 0;
  size_t RawLen = 0;
  std::string value;
  bool changed = false;
};

// An item of the document list.
class THTMLItem : public TBaseItem {
 public:
  using TBaseItem::TBaseItem;
  virtual std::string GetHTML() const = 0;
  virtual std::string GetText() const = 0;
  // GetHTML without a copy where the text is a slice: a view of the
  // document or of scratch, which it may fill.
  virtual std::string_view HTMLView(std::string& scratch) const;
  // The item as a tag or as a text item; null when it is none.
  virtual THTMLTagItem* AsTag() { return nullptr; }
  virtual TTextItem* AsText() { return nullptr; }
};

class TSimpleItem : public THTMLItem {
 public:
  using THTMLItem::THTMLItem;
  std::unique_ptr<TBaseItem> CopyItem(THTMLItems* owner) const override;
  std::string GetHTML() const override { return std::string(GetItem()); }
  std::string GetText() const override { return {}; }
  std::string_view HTMLView(std::string&) const override { return GetItem(); }
};

class TTextItem : public TSimpleItem {
 public:
  using TSimpleItem::TSimpleItem;
  std::unique_ptr<TBaseItem> CopyItem(THTMLItems* owner) const override;
  std::string GetText() const override { return std::string(GetItem()); }
  TTextItem* AsText() override { return this; }
};

// "<!DOCTYPE ...>" whole.
class TDocTypeItem : public TSimpleItem {
 public:
  using TSimpleItem::TSimpleItem;
  std::unique_ptr<TBaseItem> CopyItem(THTMLItems* owner) const override;
};

// The text between "<!--" and "-->".
class TCommentItem : public TSimpleItem {
 public:
  using TSimpleItem::TSimpleItem;
  std::unique_ptr<TBaseItem> CopyItem(THTMLItems* owner) const override;
  std::string GetHTML() const override;
  std::string_view HTMLView(std::string& scratch) const override;
};

// The text between "<![CDATA[" and "]]>".
class TCDATAItem : public TSimpleItem {
 public:
  using TSimpleItem::TSimpleItem;
  std::unique_ptr<TBaseItem> CopyItem(THTMLItems* owner) const override;
  std::string GetHTML() const override;
  std::string_view HTMLView(std::string& scratch) const override;
};

// One attribute of a tag: its own slice is the name as written.
class TAttribute : public TBaseItem {
 public:
  TAttribute(THTMLItems* owner, THTMLTagItem* owner_tag) : TBaseItem(owner), tag(owner_tag) {}

  void AddValue(TQuoteType quote_type, size_t start, size_t length);
  // Sets the value text and marks the owning tag changed.
  void AddValue(std::string text);
  std::string GetHTML() const;
  // The value without quotes; empty without a value.
  std::string_view GetValue() const;
  std::unique_ptr<TAttribute> CopyAttribute(THTMLItems* owner, THTMLTagItem* owner_tag) const;

  std::unique_ptr<TBaseItem> value;  // absent for an attribute without "="
  TQuoteType quote = TQuoteType::qtNone;
  THTMLTagItem* tag;
  std::string name;  // lower-cased

 private:
  bool value_set_ = false;  // the value was given as text (written double-quoted)
};

// A start or closing tag: its own slice is the whole tag from "<" to ">".
class THTMLTagItem : public THTMLItem {
 public:
  explicit THTMLTagItem(THTMLItems* owner);

  void SetName(size_t start, size_t length);
  void SetName(std::string text);  // marks changed
  TAttribute& NewAttribute(size_t start, size_t length);
  // Sets the value of the attribute of that (lower-case) name, or appends one.
  void AddAttribute(std::string_view attr_name, std::string_view attr_value);
  std::string GetHTML() const override;
  std::string GetText() const override;
  std::string_view HTMLView(std::string& scratch) const override;
  THTMLTagItem* AsTag() override { return this; }
  // The value of the first attribute of that lower-case name; empty when absent.
  std::string attr(std::string_view attr_name) const;
  bool IsAttr(std::string_view attr_name, std::string& attr_value) const;
  bool IsAttr(std::string_view attr_name, TAttribute*& attribute) const;
  void DeleteAttr(std::string_view attr_name);
  std::unique_ptr<THTMLTagItem> CopyTag(THTMLItems* owner) const;
  std::unique_ptr<TBaseItem> CopyItem(THTMLItems* owner) const override;

  bool ClosingTag() const { return fClosingTag; }
  void SetClosingTag(bool closing);
  bool SlashEnded() const { return fSlashEnded; }
  void SetSlashEnded(bool slash_ended);
  // Marks the tag for writing from its parts.
  void MarkChanged();

  std::unique_ptr<TBaseItem> TagName;  // the name as written
  bool fClosingTag = false;
  bool fSlashEnded = false;
  std::string name;  // upper-cased
  std::vector<std::unique_ptr<TAttribute>> Attrs;
  TTextItem* content = nullptr;      // not owned: an item of the same list
  THTMLTagItem* CloseTag = nullptr;  // not owned: an item of the same list

 private:
  friend class THTMLItems;
  bool rebuild_ = false;  // written from name and attributes, not from its text
};

// The link callback: may change url.
using TLinkData = std::function<void(THTMLItems& sender, std::string_view TagName, TLinkType lt,
                                     std::string& url)>;

// A parsed document: an owning list of items over the document text.
class THTMLItems {
 public:
  explicit THTMLItems(std::string document_text);
  THTMLItems(const THTMLItems&) = delete;
  THTMLItems& operator=(const THTMLItems&) = delete;

  // Parses `text` (once, after creation).
  void Parse(bool force_html);

  TItemsType it() const { return fIt; }
  const std::string& BaseUrl() const { return FBaseUrl; }
  // Stores the folder part of the address.
  void SetBaseUrl(std::string_view url);

  int Count() const { return static_cast<int>(list_.size()); }
  // Nothing outside the list.
  THTMLItem* GetItem(int index) const;
  // Index of the item, -1 for nothing.
  int FindItem(const THTMLItem* item) const;
  // Index after the tag, 0 when absent.
  int FindTagFrom(const THTMLItem* tag) const;
  // Index of the tag, the item count when absent.
  int FindTagTo(const THTMLItem* tag) const;

  // Parsed items go in at InsertPoint, which then advances.
  TTextItem& AddTextItem(size_t start, size_t length);
  TDocTypeItem& AddDocTypeItem(size_t start, size_t length);
  TCommentItem& AddCommentItem(size_t start, size_t length);
  TCDATAItem& AddCDATAItem(size_t start, size_t length);
  THTMLTagItem& AddHTMLTag(size_t start, size_t length);
  // A new, changed tag without a name next to an item (name it with SetName).
  THTMLTagItem& InsertHTMLTagAfter(const THTMLItem* item, bool closing_tag, bool slash_ended);
  THTMLTagItem& InsertHTMLTagBefore(const THTMLItem* item, bool closing_tag, bool slash_ended);
  TTextItem& InsertTextItemAfter(const THTMLItem* item);
  // Parses a fragment as HTML and inserts its items at index.
  void InsertHTML(int index, std::string_view fragment);
  void InsertHTMLAfter(const THTMLItem* item, std::string_view fragment);
  void InsertHTMLBefore(const THTMLItem* item, std::string_view fragment);
  // Removes the item before InsertPoint.
  void RemoveLastItem();
  // Removes and frees the item; links to it (content, CloseTag, marks) are cleared.
  void RemoveItem(int index);
  // Copies the BODY items of another document before `item` (at the end when nothing).
  void CopyItemsBefore(const THTMLItem* item, const THTMLItems& append_items);

  // First tag (of that upper-case name) at an index in [IndFrom, IndTo); on
  // success IndFrom moves past it; on failure tag is null and both become IndTo.
  bool NextTag(int& IndFrom, int IndTo, THTMLTagItem*& tag, int& TagIndex) const;
  bool NextTag(std::string_view tag_name, int& IndFrom, int IndTo, THTMLTagItem*& tag,
               int& TagIndex) const;
  bool NextItem(int& IndFrom, int IndTo, THTMLItem*& item, int& ItemIndex) const;

  void ForceHtml();
  void ForceHead();
  void ForceBody();

  std::string FormatHTML() const;
  // Plain text for searching and previews.
  std::string FormatText(bool no_add_attrs);
  void WalkOverLinks(const TLinkData& callback, bool NeedHref, bool NeedSrc, bool NeedStyle);

  std::string text;  // the document text, 8-bit
  TItemsType fIt = TItemsType::itHTML;
  std::string FBaseUrl;
  TTextItem* data = nullptr;  // the whole text of a CSS or other document
  TDocTypeItem* DocType = nullptr;
  THTMLTagItem* html = nullptr;
  THTMLTagItem* head = nullptr;
  THTMLTagItem* body = nullptr;
  THTMLTagItem* htmlClose = nullptr;
  THTMLTagItem* headClose = nullptr;
  THTMLTagItem* bodyClose = nullptr;
  int InsertPoint = 0;
  bool OriginalTextParsing = true;
  bool NoAddAttrs = false;

 private:
  // A new item over [start, start + length) put in at InsertPoint, which advances.
  template <typename Item>
  Item& AddNew(size_t start, size_t length);
  void Insert(int index, std::unique_ptr<THTMLItem> item);
  void Tokenize();
  // Makes the bytes from the text mark up to `upto` a text item.
  void FlushText(size_t upto);
  size_t ReadMarkup(size_t pos);
  size_t ReadTag(size_t pos);
  size_t TagParsed(THTMLTagItem& tag, size_t pos);
  void SaveAllAsCss();
  void SaveAllAsPlainText();
  std::string WalkCss(std::string_view css, std::string_view tag_name, const TLinkData& callback,
                      bool& differs);
  void WalkAttributeLink(THTMLTagItem& tag, TAttribute& attribute, TLinkType lt,
                         const TLinkData& callback);
  void ClearLinksTo(const THTMLItem* item);

  std::vector<std::unique_ptr<THTMLItem>> list_;
  size_t text_mark_ = 0;  // start of the text not yet in an item
  std::string lower_;     // lower-cased copy of text, for finding the ends of STYLE and SCRIPT
};

// Creates a document of the text with its base address and parses it.
std::unique_ptr<THTMLItems> ParseHTML(std::string text, std::string_view base_url, bool force_html);
std::unique_ptr<THTMLItems> ParseHTMLW(std::string text, std::u16string_view base_url,
                                       bool force_html);

// The text FormatText(true) gives of the page parsed as HTML, made in one
// scan without the item list: for searching many pages.
std::string HTMLToText(std::string_view html);

// Empty for an empty url, the url itself when it has a scheme, else the url
// resolved against base (CombineUrl of url_helpers).
std::string AbsoluteUrl(std::string_view base, std::string_view url);

}  // namespace sorvane
