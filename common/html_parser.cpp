/*
 * Splits a page into a flat list of text, tag, comment, CDATA and document type items, lets
 * callers search and change the list, and writes it back. Items are mostly ranges of the
 * document's text until they are changed; an untouched tag is written byte for byte and a changed
 * one is rebuilt from its parts. Parsing runs from Tokenize through ReadMarkup and ReadTag to
 * TagParsed, with text_mark_ marking the text not yet stored and InsertPoint the place for the
 * next item. Links between tags are plain pointers into the list, so removal has to clear them
 * first. A second scanner yields only the text and shares the tag scan.
 */
#include "common/html_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <unordered_map>

#include "common/string_builder.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"

namespace sorvane {
namespace {

using namespace std::string_view_literals;

bool IsBlank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// Bytes outside a-z pass unchanged, so the result depends neither on the locale nor on the page's
// character set.
char UpperByte(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
}

std::string UpperBytes(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = UpperByte(ch);
  return out;
}

// Case-insensitive match of a lower-case ASCII word at pos, inside the text.
bool MatchesAt(std::string_view text, size_t pos, std::string_view lower_word) {
  // Callers may pass a position past the end. Testing that first keeps the subtraction from
  // wrapping around.
  if (pos > text.size() || text.size() - pos < lower_word.size()) return false;
  for (size_t i = 0; i < lower_word.size(); ++i)
    if (AsciiLower(text[pos + i]) != lower_word[i]) return false;
  return true;
}

size_t FindCaseless(std::string_view text, std::string_view lower_word, size_t from) {
  for (size_t i = from; i + lower_word.size() <= text.size(); ++i)
    if (MatchesAt(text, i, lower_word)) return i;
  return std::string_view::npos;
}

// Schemes whose links the walker hands to its callback.
bool IsWalkedScheme(std::string_view url) {
  // The scheme includes its colon. A relative address has an empty scheme and is walked; "mailto:"
  // or "javascript:" links are left alone.
  std::string scheme = GetUrlScheme(url);
  return scheme.empty() || scheme == "http:" || scheme == "https:" || scheme == "file:";
}

// The word between two blanks. Appended, not `" " + word`: GCC 12 at -O3
// warns falsely of overlapping copies in that.
std::string Spaced(std::string_view word) {
  std::string out;
  out.reserve(word.size() + 2);
  out += ' ';
  out += word;
  out += ' ';
  return out;
}

THTMLTagItem* AsTag(THTMLItem* item) {
  return item ? item->AsTag() : nullptr;
}

// The blocks of freed parts, kept per thread by size in steps of kStep
// bytes. They are blocks of the global operator new, so a part freed on
// another thread than the one that made it is no harm. The lists are plain
// data, constant-initialised and never destroyed: a part freed while its
// thread ends finds them closed and goes back to the global heap.
constexpr size_t kStep = 16;
// With steps of 16 bytes this keeps parts of up to 256 bytes; larger ones go straight to the
// global heap.
constexpr size_t kSizes = 16;   // parts of up to kStep * kSizes bytes
constexpr size_t kKept = 4096;  // blocks of one size a thread keeps

// The link lies inside the freed block itself, so the lists need no memory of their own; the
// smallest block, 16 bytes, has room for it.
struct TFreeBlock {
  TFreeBlock* next;
};

struct TFreeBlocks {
  // heads[k] chains the free blocks of (k + 1) * kStep bytes and counts[k] is the length of that
  // chain.
  std::array<TFreeBlock*, kSizes> heads;
  std::array<uint32_t, kSizes> counts;
  bool watched;  // the closer below is set up
  bool closed;   // the thread is ending
};

constinit thread_local TFreeBlocks free_blocks{};

// Gives the kept blocks back when the thread ends.
struct TFreeBlocksCloser {
  TFreeBlocksCloser() = default;
  TFreeBlocksCloser(const TFreeBlocksCloser&) = delete;
  TFreeBlocksCloser& operator=(const TFreeBlocksCloser&) = delete;
  ~TFreeBlocksCloser() {
    // Set first, so that parts freed later in the thread's end are not put back on lists nobody
    // will empty.
    free_blocks.closed = true;
    for (size_t k = 0; k < kSizes; ++k) {
      while (TFreeBlock* block = free_blocks.heads[k]) {
        free_blocks.heads[k] = block->next;
        ::operator delete(block);
      }
      free_blocks.counts[k] = 0;
    }
  }
};

// The size step of a part's size; kSizes when it is not kept.
size_t SizeStep(size_t size) {
  // Sizes 1 to 16 give step 0, 17 gives 1, 256 gives 15 and 257 gives 16, which equals kSizes.
  // Size 0 is handled apart because size - 1 would wrap.
  return size == 0 ? 0 : (size - 1) / kStep;
}

}  // namespace

// Takes the most recently freed block of the step if there is one. It need not ask whether the
// thread is ending: the closer leaves the chains empty, so this falls through to the global heap.
void* TBaseItem::operator new(size_t size) {
  const size_t k = SizeStep(size);
  if (k >= kSizes) return ::operator new(size);
  if (TFreeBlock* block = free_blocks.heads[k]) {
    free_blocks.heads[k] = block->next;
    --free_blocks.counts[k];
    return block;
  }
  // Every block of a step has the step's whole size, for any part of it.
  return ::operator new((k + 1) * kStep);
}

// The size must lead to the same step as at allocation, or a block would be handed out later for a
// part it cannot hold. A part is therefore to be deleted with its real type's size, as a virtual
// destructor arranges.
void TBaseItem::operator delete(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  const size_t k = SizeStep(size);
  if (k >= kSizes || free_blocks.closed || free_blocks.counts[k] >= kKept) {
    ::operator delete(block);
    return;
  }
  if (!free_blocks.watched) {
    // The closer is constructed when control first reaches this line on a thread, which registers
    // its destructor for the thread's end. A thread that keeps no block never sets one up.
    static thread_local TFreeBlocksCloser closer;
    free_blocks.watched = true;
  }
  auto* freed = static_cast<TFreeBlock*>(block);
  freed->next = free_blocks.heads[k];
  free_blocks.heads[k] = freed;
  ++free_blocks.counts[k];
}

// ---- TBaseItem ----

void TBaseItem::SetItem(size_t start, size_t length) {
  RawStart = start;
  RawLen = length;
  value.clear();
  changed = false;
}

// From here on the item owns its bytes and its range is ignored.
void TBaseItem::SetItem(std::string text) {
  value = std::move(text);
  changed = true;
}

std::string_view TBaseItem::GetItem() const {
  // The view points either into this item or into the document's text, so it must not be used
  // after one of them changes.
  if (changed) return value;
  if (!items) return {};
  std::string_view whole(items->text);
  // A range that starts past the end reads as empty, where substr would throw; one that runs over
  // the end is cut by substr.
  if (RawStart >= whole.size()) return {};
  return whole.substr(RawStart, RawLen);
}

// The copy always gets its own string, because the positions of the source mean nothing in another
// document's text.
void TBaseItem::CopyContent(TBaseItem& to) const {
  to.SetItem(std::string(GetItem()));
}

std::unique_ptr<TBaseItem> TBaseItem::CopyItem(THTMLItems* owner) const {
  auto copy = std::make_unique<TBaseItem>(owner);
  CopyContent(*copy);
  return copy;
}

// Creates the copy with the concrete type of the source, so each override below keeps its kind.
template <typename Item>
static std::unique_ptr<TBaseItem> CopySimple(const Item& source, THTMLItems* owner) {
  auto copy = std::make_unique<Item>(owner);
  source.CopyContent(*copy);
  return copy;
}

std::unique_ptr<TBaseItem> TSimpleItem::CopyItem(THTMLItems* owner) const {
  return CopySimple(*this, owner);
}
std::unique_ptr<TBaseItem> TTextItem::CopyItem(THTMLItems* owner) const {
  return CopySimple(*this, owner);
}
std::unique_ptr<TBaseItem> TDocTypeItem::CopyItem(THTMLItems* owner) const {
  return CopySimple(*this, owner);
}
std::unique_ptr<TBaseItem> TCommentItem::CopyItem(THTMLItems* owner) const {
  return CopySimple(*this, owner);
}
std::unique_ptr<TBaseItem> TCDATAItem::CopyItem(THTMLItems* owner) const {
  return CopySimple(*this, owner);
}

// The view points into scratch, so it is good only until the caller reuses that string.
std::string_view THTMLItem::HTMLView(std::string& scratch) const {
  scratch = GetHTML();
  return scratch;
}

// The item's bytes leave out the comment marks, so the full form has to be built in scratch.
std::string_view TCommentItem::HTMLView(std::string& scratch) const {
  return THTMLItem::HTMLView(scratch);
}

std::string_view TCDATAItem::HTMLView(std::string& scratch) const {
  return THTMLItem::HTMLView(scratch);
}

std::string TCommentItem::GetHTML() const {
  std::string out = "<!--";
  out.append(GetItem());
  out.append("-->");
  return out;
}

std::string TCDATAItem::GetHTML() const {
  std::string out = "<![CDATA[";
  out.append(GetItem());
  out.append("]]>");
  return out;
}

// ---- TAttribute ----

void TAttribute::AddValue(TQuoteType quote_type, size_t start, size_t length) {
  // The value is a range too, and the quote kind is remembered so that a rebuilt tag can repeat
  // the quoting of the source.
  value = std::make_unique<TBaseItem>(items);
  value->SetItem(start, length);
  quote = quote_type;
  value_set_ = false;
}

// Marks the value as set by code, which changes how it is quoted, and marks the tag, which would
// otherwise still be written from its source bytes.
void TAttribute::AddValue(std::string text) {
  if (!value) value = std::make_unique<TBaseItem>(items);
  value->SetItem(std::move(text));
  value_set_ = true;
  if (tag) tag->MarkChanged();
}

std::string_view TAttribute::GetValue() const {
  return value ? value->GetItem() : std::string_view();
}

std::string TAttribute::GetHTML() const {
  std::string out(GetItem());
  // An attribute without "=" has no value object and is written as its bare name; "a=" has an
  // empty value and keeps its "=".
  if (!value) return out;
  std::string_view text = value->GetItem();
  // A value set by code is written in double quotes whatever quoting the source had, so double
  // quotes inside it become single ones: say "x" is written as "say 'x'".
  if (value_set_) {
    std::string quoted(text);
    std::replace(quoted.begin(), quoted.end(), '"', '\'');
    out += "=\"" + quoted + "\"";
    return out;
  }
  switch (quote) {
    case TQuoteType::qtDouble:
      out += "=\"";
      out.append(text);
      out += "\"";
      break;
    case TQuoteType::qtSingle:
      out += "='";
      out.append(text);
      out += "'";
      break;
    case TQuoteType::qtNone:
      out += "=";
      out.append(text);
      break;
  }
  return out;
}

// The quote kind and the set-by-code flag go along, so the copy is written with the same quoting
// as the source.
std::unique_ptr<TAttribute> TAttribute::CopyAttribute(THTMLItems* owner,
                                                      THTMLTagItem* owner_tag) const {
  auto copy = std::make_unique<TAttribute>(owner, owner_tag);
  CopyContent(*copy);
  copy->name = name;
  copy->quote = quote;
  copy->value_set_ = value_set_;
  if (value) copy->value = value->CopyItem(owner);
  return copy;
}

// ---- THTMLTagItem ----

THTMLTagItem::THTMLTagItem(THTMLItems* owner)
    : THTMLItem(owner), TagName(std::make_unique<TBaseItem>(owner)) {}

// Used while parsing, so the tag is not marked changed. The name is held twice: "Br" as the source
// spelled it for output, and "BR" for comparisons.
void THTMLTagItem::SetName(size_t start, size_t length) {
  TagName->SetItem(start, length);
  name = UpperBytes(TagName->GetItem());
}

void THTMLTagItem::SetName(std::string text) {
  // The upper-case name is taken first because the next line moves the text away.
  name = UpperBytes(text);
  TagName->SetItem(std::move(text));
  MarkChanged();
}

// Both flags belong together: the first stops GetItem from reading the source range, the second
// makes GetHTML build the tag from its parts.
void THTMLTagItem::MarkChanged() {
  changed = true;
  rebuild_ = true;
}

void THTMLTagItem::SetClosingTag(bool closing) {
  fClosingTag = closing;
  MarkChanged();
}

void THTMLTagItem::SetSlashEnded(bool slash_ended) {
  fSlashEnded = slash_ended;
  MarkChanged();
}

// Records a parsed attribute without marking the tag changed. Attributes are held by pointer, so
// the returned reference stays valid while more are added.
TAttribute& THTMLTagItem::NewAttribute(size_t start, size_t length) {
  auto attribute = std::make_unique<TAttribute>(items, this);
  attribute->SetItem(start, length);
  attribute->name = AsciiLower(attribute->GetItem());
  Attrs.push_back(std::move(attribute));
  return *Attrs.back();
}

void THTMLTagItem::AddAttribute(std::string_view attr_name, std::string_view attr_value) {
  MarkChanged();
  TAttribute* found = nullptr;
  // An attribute of that name keeps its place and gets a new value; if the name occurs twice, the
  // first one is changed. A new name goes to the end.
  if (!IsAttr(attr_name, found)) {
    auto attribute = std::make_unique<TAttribute>(items, this);
    attribute->SetItem(std::string(attr_name));
    attribute->name = AsciiLower(attr_name);
    Attrs.push_back(std::move(attribute));
    found = Attrs.back().get();
  }
  found->AddValue(std::string(attr_value));
}

std::string THTMLTagItem::GetHTML() const {
  // An untouched tag keeps its exact spacing and case. Once changed, "<a  href=x >" is rebuilt as
  // "<a href=x>", with one blank before each attribute.
  if (!rebuild_) return std::string(GetItem());
  std::string out = fClosingTag ? "</" : "<";
  out.append(TagName->GetItem());
  for (const auto& attribute : Attrs) {
    out.push_back(' ');
    out += attribute->GetHTML();
  }
  out += fSlashEnded ? "/>" : ">";
  return out;
}

std::string_view THTMLTagItem::HTMLView(std::string& scratch) const {
  // The common case returns a view of the stored bytes and so avoids a string per tag.
  if (!rebuild_) return GetItem();
  return THTMLItem::HTMLView(scratch);
}

std::string THTMLTagItem::GetText() const {
  // With NoAddAttrs unset, a link adds its absolute address and an image its alt text to the plain
  // text. In other cases a tag is one blank, which keeps the words on its two sides apart.
  if (!fClosingTag && items && !items->NoAddAttrs) {
    if (name == "A") return Spaced(AbsoluteUrl(items->BaseUrl(), attr("href")));
    if (name == "IMG") return Spaced(attr("alt"));
  }
  return " ";
}

bool THTMLTagItem::IsAttr(std::string_view attr_name, TAttribute*& attribute) const {
  // Stored names are lower-case, so lowering the argument makes the search ignore case. Of equal
  // names the first is found.
  std::string lower = AsciiLower(attr_name);
  for (const auto& candidate : Attrs) {
    if (candidate->name == lower) {
      attribute = candidate.get();
      return true;
    }
  }
  attribute = nullptr;
  return false;
}

bool THTMLTagItem::IsAttr(std::string_view attr_name, std::string& attr_value) const {
  TAttribute* attribute = nullptr;
  // On a miss the caller's string is left as it was; attr relies on this to return an empty
  // string.
  if (!IsAttr(attr_name, attribute)) return false;
  attr_value = std::string(attribute->GetValue());
  return true;
}

std::string THTMLTagItem::attr(std::string_view attr_name) const {
  std::string attr_value;
  IsAttr(attr_name, attr_value);
  return attr_value;
}

void THTMLTagItem::DeleteAttr(std::string_view attr_name) {
  std::string lower = AsciiLower(attr_name);
  // Only the first match is erased, and the tag is marked changed only when something was removed.
  auto it = std::find_if(Attrs.begin(), Attrs.end(),
                         [&](const auto& attribute) { return attribute->name == lower; });
  if (it == Attrs.end()) return;
  Attrs.erase(it);
  MarkChanged();
}

// The copy's content and closing-tag links are left unset, because they would point into the
// source's list; CopyRange sets them once the other items are copied.
std::unique_ptr<THTMLTagItem> THTMLTagItem::CopyTag(THTMLItems* owner) const {
  auto copy = std::make_unique<THTMLTagItem>(owner);
  CopyContent(*copy);
  copy->TagName = TagName->CopyItem(owner);
  copy->fClosingTag = fClosingTag;
  copy->fSlashEnded = fSlashEnded;
  copy->name = name;
  copy->rebuild_ = rebuild_;
  for (const auto& attribute : Attrs)
    copy->Attrs.push_back(attribute->CopyAttribute(owner, copy.get()));
  return copy;
}

std::unique_ptr<TBaseItem> THTMLTagItem::CopyItem(THTMLItems* owner) const {
  return CopyTag(owner);
}

// ---- THTMLItems: list ----

THTMLItems::THTMLItems(std::string document_text) : text(std::move(document_text)) {}

void THTMLItems::SetBaseUrl(std::string_view url) {
  // Only the folder is kept, as relative addresses are resolved against it.
  FBaseUrl = ExtractUrlFolder(url);
}

THTMLItem* THTMLItems::GetItem(int index) const {
  // Indexes out of range give null, which lets callers look one or two items back without checking
  // first.
  if (index < 0 || index >= Count()) return nullptr;
  return list_[static_cast<size_t>(index)].get();
}

int THTMLItems::FindItem(const THTMLItem* item) const {
  if (!item) return -1;
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i].get() == item) return static_cast<int>(i);
  return -1;
}

int THTMLItems::FindTagFrom(const THTMLItem* tag) const {
  int index = FindItem(tag);
  // FindTagFrom and FindTagTo together give a half-open range that leaves out both tags; a missing
  // tag widens its side to the edge of the document.
  return index < 0 ? 0 : index + 1;
}

int THTMLItems::FindTagTo(const THTMLItem* tag) const {
  int index = FindItem(tag);
  return index < 0 ? Count() : index;
}

void THTMLItems::Insert(int index, std::unique_ptr<THTMLItem> item) {
  index = std::clamp(index, 0, Count());
  // An item put in front of InsertPoint moves it along; one put exactly at it does not, so the
  // parser advances it itself. With InsertPoint 5, inserting at 2 makes it 6, while inserting at 5
  // leaves it at 5 until the caller adds one.
  if (index < InsertPoint) ++InsertPoint;
  list_.insert(list_.begin() + index, std::move(item));
}

template <typename Item>
Item& THTMLItems::AddNew(size_t start, size_t length) {
  auto item = std::make_unique<Item>(this);
  item->SetItem(start, length);
  // Once ranges may no longer be relied on, the item takes its own copy of the bytes at once.
  if (!OriginalTextParsing) item->SetItem(std::string(item->GetItem()));
  Item& ref = *item;
  Insert(InsertPoint, std::move(item));
  ++InsertPoint;
  return ref;
}

TTextItem& THTMLItems::AddTextItem(size_t start, size_t length) {
  return AddNew<TTextItem>(start, length);
}

TDocTypeItem& THTMLItems::AddDocTypeItem(size_t start, size_t length) {
  return AddNew<TDocTypeItem>(start, length);
}

TCommentItem& THTMLItems::AddCommentItem(size_t start, size_t length) {
  return AddNew<TCommentItem>(start, length);
}

TCDATAItem& THTMLItems::AddCDATAItem(size_t start, size_t length) {
  return AddNew<TCDATAItem>(start, length);
}

THTMLTagItem& THTMLItems::AddHTMLTag(size_t start, size_t length) {
  return AddNew<THTMLTagItem>(start, length);
}

// A tag made by code has no source bytes, so it is marked changed from the start and is written
// from its parts. The caller still has to give it a name.
static std::unique_ptr<THTMLTagItem> NewChangedTag(THTMLItems* owner, bool closing_tag,
                                                   bool slash_ended) {
  auto tag = std::make_unique<THTMLTagItem>(owner);
  tag->fClosingTag = closing_tag;
  tag->fSlashEnded = slash_ended;
  tag->MarkChanged();
  return tag;
}

THTMLTagItem& THTMLItems::InsertHTMLTagAfter(const THTMLItem* item, bool closing_tag,
                                             bool slash_ended) {
  auto tag = NewChangedTag(this, closing_tag, slash_ended);
  THTMLTagItem& ref = *tag;
  // An item that is null or not in the list has index -1, so the tag then becomes the first item.
  Insert(FindItem(item) + 1, std::move(tag));
  return ref;
}

THTMLTagItem& THTMLItems::InsertHTMLTagBefore(const THTMLItem* item, bool closing_tag,
                                              bool slash_ended) {
  auto tag = NewChangedTag(this, closing_tag, slash_ended);
  THTMLTagItem& ref = *tag;
  int index = FindItem(item);
  // Here an unknown item means the end of the list; ForceBody uses this when there is no closing
  // HTML tag.
  Insert(index < 0 ? Count() : index, std::move(tag));
  return ref;
}

TTextItem& THTMLItems::InsertTextItemAfter(const THTMLItem* item) {
  auto text_item = std::make_unique<TTextItem>(this);
  // Setting an empty string makes the item own its text instead of referring to a range.
  text_item->SetItem(std::string());
  TTextItem& ref = *text_item;
  Insert(FindItem(item) + 1, std::move(text_item));
  return ref;
}

// Copies items [from, to) of another document in at index, keeping the
// content and closing-tag links among the copies.
static void CopyRange(THTMLItems& target, int index, const THTMLItems& source, int from, int to,
                      const std::function<void(int, std::unique_ptr<THTMLItem>)>& insert) {
  // Two passes are needed because a tag's content and closing tag come after it and have no copies
  // yet when the tag is copied. The map leads from each source item to its copy.
  std::unordered_map<const THTMLItem*, THTMLItem*> copies;
  std::vector<std::pair<THTMLTagItem*, const THTMLTagItem*>> tags;
  for (int i = from; i < to; ++i) {
    THTMLItem* item = source.GetItem(i);
    std::unique_ptr<TBaseItem> base_copy = item->CopyItem(&target);
    std::unique_ptr<THTMLItem> copy(static_cast<THTMLItem*>(base_copy.release()));
    // The raw pointer is noted before the copy's ownership passes to the insert callback; the item
    // itself does not move afterwards.
    copies[item] = copy.get();
    if (const THTMLTagItem* tag = item->AsTag())
      tags.emplace_back(static_cast<THTMLTagItem*>(copy.get()), tag);
    insert(index++, std::move(copy));
  }
  for (auto& [copy, original] : tags) {
    // A link to an item outside the copied range finds no copy and stays null.
    auto content = copies.find(original->content);
    if (original->content && content != copies.end())
      copy->content = static_cast<TTextItem*>(content->second);
    auto close = copies.find(original->CloseTag);
    if (original->CloseTag && close != copies.end())
      copy->CloseTag = static_cast<THTMLTagItem*>(close->second);
  }
}

void THTMLItems::InsertHTML(int index, std::string_view fragment) {
  THTMLItems parsed{std::string(fragment)};
  // Parsing is forced to HTML, since a fragment such as "<b>x</b>" has no HTML or document type
  // mark and would become one plain text item.
  parsed.Parse(true);
  OriginalTextParsing = false;
  // The copies own their bytes, so the temporary document may end with this call. The html, head
  // and body marks of this document are not set from the fragment.
  CopyRange(*this, index, parsed, 0, parsed.Count(),
            [this](int at, std::unique_ptr<THTMLItem> item) { Insert(at, std::move(item)); });
}

void THTMLItems::InsertHTMLAfter(const THTMLItem* item, std::string_view fragment) {
  InsertHTML(FindItem(item) + 1, fragment);
}

void THTMLItems::InsertHTMLBefore(const THTMLItem* item, std::string_view fragment) {
  int index = FindItem(item);
  InsertHTML(index < 0 ? Count() : index, fragment);
}

// Has to run while the item still exists. It clears the tags' links to it and the document's own
// marks, any of which would dangle after the erase.
void THTMLItems::ClearLinksTo(const THTMLItem* item) {
  for (auto& candidate : list_) {
    if (auto* tag = AsTag(candidate.get())) {
      if (tag->content == item) tag->content = nullptr;
      if (tag->CloseTag == item) tag->CloseTag = nullptr;
    }
  }
  for (THTMLTagItem** mark : {&html, &head, &body, &htmlClose, &headClose, &bodyClose})
    if (*mark == item) *mark = nullptr;
  if (DocType == item) DocType = nullptr;
  if (data == item) data = nullptr;
}

void THTMLItems::RemoveItem(int index) {
  if (index < 0 || index >= Count()) return;
  ClearLinksTo(list_[static_cast<size_t>(index)].get());
  list_.erase(list_.begin() + index);
  // Only a removal in front of InsertPoint shifts it, so the parser goes on at the same place.
  if (index < InsertPoint) --InsertPoint;
}

void THTMLItems::RemoveLastItem() {
  // The last item means the one most recently added by the parser, directly before InsertPoint,
  // not the end of the list.
  RemoveItem(InsertPoint - 1);
}

void THTMLItems::CopyItemsBefore(const THTMLItem* item, const THTMLItems& append_items) {
  int from = 0;
  int to = append_items.Count();
  // Of an HTML document only what lies inside the BODY is taken, so its frame tags do not end up
  // inside this one. A missing closing tag extends the range to the end of the list.
  if (append_items.it() == TItemsType::itHTML) {
    if (append_items.body) {
      from = append_items.FindTagFrom(append_items.body);
      if (append_items.bodyClose) to = append_items.FindTagTo(append_items.bodyClose);
    } else if (append_items.html) {
      // Where a forced BODY would begin and end.
      const THTMLItem* before = append_items.headClose ? append_items.headClose
                                : append_items.head    ? append_items.head
                                                       : append_items.html;
      from = append_items.FindTagFrom(before);
      if (append_items.htmlClose) to = append_items.FindTagTo(append_items.htmlClose);
    }
  }
  // Tags in the wrong order, such as a closing BODY before its start tag, give an empty range
  // instead of a negative one.
  if (to < from) to = from;
  int index = FindItem(item);
  if (index < 0) index = Count();
  CopyRange(*this, index, append_items, from, to,
            [this](int at, std::unique_ptr<THTMLItem> copy) { Insert(at, std::move(copy)); });
}

// ---- searching ----

bool THTMLItems::NextItem(int& IndFrom, int IndTo, THTMLItem*& item, int& ItemIndex) const {
  // IndFrom is the cursor: it moves past the item returned, so repeated calls walk the range. At
  // the end it becomes IndTo and the item null. Documents that are not HTML yield nothing.
  int from = std::max(IndFrom, 0);
  if (fIt == TItemsType::itHTML && from < std::min(IndTo, Count())) {
    item = list_[static_cast<size_t>(from)].get();
    ItemIndex = from;
    IndFrom = from + 1;
    return true;
  }
  item = nullptr;
  IndFrom = IndTo;
  ItemIndex = IndTo;
  return false;
}

bool THTMLItems::NextTag(int& IndFrom, int IndTo, THTMLTagItem*& tag, int& TagIndex) const {
  return NextTag(std::string_view(), IndFrom, IndTo, tag, TagIndex);
}

bool THTMLItems::NextTag(std::string_view tag_name, int& IndFrom, int IndTo, THTMLTagItem*& tag,
                         int& TagIndex) const {
  // Tag names are stored in upper case and compared exactly, so tag_name must be upper-case; an
  // empty one matches every tag. Closing tags are returned as well, and callers tell them apart
  // with ClosingTag.
  int end = std::min(IndTo, Count());
  for (int i = std::max(IndFrom, 0); fIt == TItemsType::itHTML && i < end; ++i) {
    auto* candidate = AsTag(list_[static_cast<size_t>(i)].get());
    if (!candidate || (!tag_name.empty() && candidate->name != tag_name)) continue;
    tag = candidate;
    TagIndex = i;
    IndFrom = i + 1;
    return true;
  }
  tag = nullptr;
  IndFrom = IndTo;
  TagIndex = IndTo;
  return false;
}

// ---- forcing the frame ----

void THTMLItems::ForceHtml() {
  if (fIt != TItemsType::itHTML || html) return;
  auto start = NewChangedTag(this, false, false);
  start->SetName("HTML");
  html = start.get();
  // The start tag goes in front of all items. A closing tag the page already has is kept, so only
  // the missing half of the pair is made.
  Insert(0, std::move(start));
  if (!htmlClose) {
    auto close = NewChangedTag(this, true, false);
    close->SetName("HTML");
    htmlClose = close.get();
    Insert(Count(), std::move(close));
  }
}

void THTMLItems::ForceHead() {
  if (fIt != TItemsType::itHTML) return;
  // After this html is set, and the new HEAD can be placed straight behind it.
  ForceHtml();
  if (head) return;
  THTMLTagItem& start = InsertHTMLTagAfter(html, false, false);
  start.SetName("HEAD");
  head = &start;
  if (!headClose) {
    THTMLTagItem& close = InsertHTMLTagAfter(head, true, false);
    close.SetName("HEAD");
    headClose = &close;
  }
}

void THTMLItems::ForceBody() {
  if (fIt != TItemsType::itHTML) return;
  // The order HTML, HEAD, BODY matters, as each step uses the marks set by the one before. For
  // "<p>x</p>" the list becomes HTML, HEAD, closing HEAD, BODY, the three items of the paragraph,
  // closing BODY, closing HTML.
  ForceHead();
  if (body) return;
  THTMLTagItem& start = InsertHTMLTagAfter(headClose ? headClose : head, false, false);
  start.SetName("BODY");
  body = &start;
  if (!bodyClose) {
    THTMLTagItem& close = InsertHTMLTagBefore(htmlClose, true, false);
    close.SetName("BODY");
    bodyClose = &close;
  }
}

// ---- parsing ----

void THTMLItems::SaveAllAsCss() {
  // The whole text becomes one item that data points to; the link walker and FormatHTML use data
  // instead of the list for this kind.
  fIt = TItemsType::itCSS;
  data = &AddTextItem(0, text.size());
}

void THTMLItems::SaveAllAsPlainText() {
  fIt = TItemsType::itOther;
  data = &AddTextItem(0, text.size());
}

void THTMLItems::Parse(bool force_html) {
  if (!force_html) {
    // Only the first 2048 bytes decide the kind. A "{" followed by a "}" means CSS unless "<html"
    // comes before that "}"; without "<html" and "<!doctype" the rest counts as plain text.
    std::string head_text = AsciiLower(std::string_view(text).substr(0, 2048));
    size_t open = head_text.find('{');
    size_t close = head_text.find('}');
    size_t html_at = head_text.find("<html");
    if (open != std::string::npos && close != std::string::npos && open < close &&
        (html_at == std::string::npos || html_at > close)) {
      SaveAllAsCss();
      return;
    }
    if (html_at == std::string::npos && head_text.find("<!doctype") == std::string::npos) {
      SaveAllAsPlainText();
      return;
    }
  }
  fIt = TItemsType::itHTML;
  Tokenize();
}

void THTMLItems::Tokenize() {
  // In "a < b <i>" the first "<" is not markup, so the search resumes one byte later and
  // text_mark_ stays at 0. The tag then flushes "a < b " as a single text item.
  text_mark_ = 0;
  size_t pos = 0;
  while (true) {
    size_t lt = text.find('<', pos);
    if (lt == std::string::npos) break;
    size_t next = ReadMarkup(lt);
    // Bytes that are not markup stay in the running text.
    pos = next == std::string::npos ? lt + 1 : next;
  }
  FlushText(text.size());
}

void THTMLItems::FlushText(size_t upto) {
  // Nothing is added for an empty stretch, so adjacent tags have no empty text item between them.
  // The mark never moves back.
  if (upto > text_mark_) AddTextItem(text_mark_, upto - text_mark_);
  text_mark_ = std::max(text_mark_, upto);
}

// Reads the markup at "<"; gives the position after it, or npos when the
// bytes are text.
size_t THTMLItems::ReadMarkup(size_t pos) {
  std::string_view whole(text);
  // This test also keeps pos + 2 within the text, beyond which compare would throw.
  if (pos + 1 < whole.size() && whole[pos + 1] == '!') {
    if (whole.compare(pos + 2, 2, "--") == 0) {
      size_t end = whole.find("-->", pos + 4);
      if (end == std::string_view::npos) return std::string_view::npos;
      FlushText(pos);
      // The item holds only what lies between the marks: in "<!--x-->" at position 0 the end is
      // found at 5, so the length is 5 - 0 - 4 = 1.
      AddCommentItem(pos + 4, end - pos - 4);
      text_mark_ = end + 3;
      return end + 3;
    }
    if (whole.compare(pos + 2, 7, "[CDATA[") == 0) {
      size_t end = whole.find("]]>", pos + 9);
      if (end == std::string_view::npos) return std::string_view::npos;
      FlushText(pos);
      // The opening mark is nine bytes long, hence the offsets; unlike "doctype" it is matched
      // with its exact case.
      AddCDATAItem(pos + 9, end - pos - 9);
      text_mark_ = end + 3;
      return end + 3;
    }
    if (MatchesAt(whole, pos + 2, "doctype")) {
      size_t end = whole.find('>', pos + 2);
      if (end == std::string_view::npos) return std::string_view::npos;
      FlushText(pos);
      // Unlike a comment, the document type is stored with its brackets. Later ones are kept as
      // items, but DocType stays at the first.
      TDocTypeItem& item = AddDocTypeItem(pos, end + 1 - pos);
      if (!DocType) DocType = &item;
      text_mark_ = end + 1;
      return end + 1;
    }
    return std::string_view::npos;
  }
  return ReadTag(pos);
}

namespace {

constexpr size_t npos = std::string_view::npos;

// The one tag scanner: reads the tag whose "<" is at pos and hands its
// parts to the recorder as it meets them: Closing(), Name(start, length),
// Attribute(start, length) for each name, Value(quote, start, length) for
// each value of the attribute named last, and SlashEnded(). Gives the
// position of the tag's last byte, or npos when the bytes are no tag (the
// recorder may have been given parts of it then).
template <typename Recorder>
size_t ScanTag(std::string_view whole, size_t pos, Recorder& recorder) {
  // For "<a href=x>" the recorder gets Name(1, 1), Attribute(3, 4) and Value(qtNone, 8, 1), and
  // the result is 9, the position of ">". A branch that changes the state without moving i lets
  // the next state judge the same byte.
  enum class State { kName, kBetween, kAttrName, kAfterName, kBeforeValue, kUnquoted };
  const size_t n = whole.size();
  size_t i = pos + 1;
  if (i < n && whole[i] == '/') {
    recorder.Closing();
    ++i;
  }
  const size_t name_start = i;
  State state = State::kName;
  size_t start = 0;
  while (i < n) {
    const char ch = whole[i];
    // A slash closes a tag only when ">" follows at once. This lets an unquoted address such as
    // /a/b keep its slashes.
    const bool slash_end = ch == '/' && i + 1 < n && whole[i + 1] == '>';
    switch (state) {
      case State::kName:
        if (IsBlank(ch) || ch == '>' || ch == '/') {
          // "<>", "</>" and "< b" have no name and stay text.
          if (i == name_start) return npos;
          recorder.Name(name_start, i - name_start);
          state = State::kBetween;
        } else {
          ++i;
        }
        break;
      case State::kBetween:
        if (IsBlank(ch)) {
          ++i;
        } else if (ch == '>') {
          return i;
        } else if (ch == '/') {
          if (!slash_end) return npos;
          recorder.SlashEnded();
          return i + 1;
        } else if (ch == '=') {
          return i;  // a stray "=" ends the tag there
        } else {
          start = i++;
          state = State::kAttrName;
        }
        break;
      case State::kAttrName:
        if (IsBlank(ch) || ch == '=' || ch == '>' || ch == '/') {
          recorder.Attribute(start, i - start);
          if (IsBlank(ch)) {
            // Blanks are allowed on both sides of "=". If another letter comes instead, the
            // attribute had no value and a new one starts.
            state = State::kAfterName;
            ++i;
          } else if (ch == '=') {
            state = State::kBeforeValue;
            ++i;
          } else {
            state = State::kBetween;
          }
        } else {
          ++i;
        }
        break;
      case State::kAfterName:
        if (IsBlank(ch)) {
          ++i;
        } else if (ch == '=') {
          state = State::kBeforeValue;
          ++i;
        } else if (ch == '>' || ch == '/') {
          state = State::kBetween;
        } else {
          start = i++;
          state = State::kAttrName;
        }
        break;
      case State::kBeforeValue:
        if (IsBlank(ch)) {
          ++i;
        } else if (ch == '"' || ch == '\'') {
          // The matching quote is searched for directly, so a ">" inside a quoted value does not
          // end the tag. With no matching quote the bytes are no tag.
          const size_t close = whole.find(ch, i + 1);
          if (close == npos) return npos;
          recorder.Value(ch == '"' ? TQuoteType::qtDouble : TQuoteType::qtSingle, i + 1,
                         close - i - 1);
          i = close + 1;
          state = State::kBetween;
        } else if (ch == '=') {
          return i;
        } else if (ch == '>' || slash_end) {
          // "href=>" records an empty value; i stays on the closing bytes, which the next state
          // handles.
          recorder.Value(TQuoteType::qtNone, i, 0);
          state = State::kBetween;
        } else {
          start = i++;
          state = State::kUnquoted;
        }
        break;
      case State::kUnquoted:
        if (IsBlank(ch) || ch == '>' || slash_end) {
          recorder.Value(TQuoteType::qtNone, start, i - start);
          state = State::kBetween;
        } else {
          ++i;
        }
        break;
    }
  }
  return npos;  // the text ended first
}

// Records a tag's parts into a tag item.
class TTagRecorder {
 public:
  // Flags and parts are set without marking the tag changed, so a parsed tag is still written from
  // its source bytes. The scanner reports a value only after an attribute, so current_ is set by
  // then.
  explicit TTagRecorder(THTMLTagItem& tag) : tag_(tag) {}
  void Closing() { tag_.fClosingTag = true; }
  void Name(size_t start, size_t length) { tag_.SetName(start, length); }
  void Attribute(size_t start, size_t length) { current_ = &tag_.NewAttribute(start, length); }
  void Value(TQuoteType quote, size_t start, size_t length) {
    current_->AddValue(quote, start, length);
  }
  void SlashEnded() { tag_.fSlashEnded = true; }

 private:
  THTMLTagItem& tag_;
  TAttribute* current_ = nullptr;
};

}  // namespace

size_t THTMLItems::ReadTag(size_t pos) {
  // The tag is built outside the list and simply dropped when the scan fails, so failed markup
  // leaves no trace among the items.
  auto tag = std::make_unique<THTMLTagItem>(this);
  TTagRecorder recorder(*tag);
  const size_t end = ScanTag(text, pos, recorder);  // the tag's last byte
  if (end == npos) return npos;
  tag->SetItem(pos, end + 1 - pos);
  if (!OriginalTextParsing) tag->SetItem(std::string(tag->GetItem()));
  // The text in front must be stored before the tag is inserted, or the two would change places in
  // the list.
  FlushText(pos);
  THTMLTagItem& ref = *tag;
  Insert(InsertPoint, std::move(tag));
  ++InsertPoint;
  text_mark_ = end + 1;
  return TagParsed(ref, end + 1);
}

// Sets the document's marks and the links of the tag just inserted, and gives the position where
// scanning goes on. For each frame tag the first one met is kept.
size_t THTMLItems::TagParsed(THTMLTagItem& tag, size_t pos) {
  const std::string_view name = tag.name;
  if (!tag.ClosingTag()) {
    if (name == "BASE"sv) {
      for (const auto& attribute : tag.Attrs) {
        std::string_view href = TrimView(attribute->GetValue());
        // Each non-empty href replaces the base set before it, including the one given by the
        // caller, so the last BASE in the page holds.
        if (attribute->name == "href"sv && !href.empty()) SetBaseUrl(href);
      }
    }
    if (name == "BODY"sv && !body) body = &tag;
    if (name == "HEAD"sv && !head) head = &tag;
    if (name == "HTML"sv && !html) html = &tag;
  } else {
    if (name == "BODY"sv && !bodyClose) bodyClose = &tag;
    if (name == "HEAD"sv && !headClose) headClose = &tag;
    if (name == "HTML"sv && !htmlClose) htmlClose = &tag;
    // The tag is the last item added, so the two before it are checked for start tag and text.
    // "<b>x</b>" is linked this way; an element with nested tags or without text is not.
    int index = InsertPoint - 1;
    THTMLItem* before = GetItem(index - 1);
    TTextItem* text_item = before ? before->AsText() : nullptr;
    auto* start = AsTag(GetItem(index - 2));
    if (text_item && start && !start->ClosingTag() && start->name == tag.name) {
      start->content = text_item;
      start->CloseTag = &tag;
    }
    return pos;
  }
  if (name != "STYLE"sv && name != "SCRIPT"sv) return pos;
  // Raw content: up to the closing tag, stepping over comments.
  if (lower_.size() != text.size()) lower_ = AsciiLower(text);
  // The lower-case copy is made once per document and reused by later STYLE and SCRIPT tags.
  // Lowering ASCII keeps the length, so positions found in it hold for text too.
  std::string_view lower(lower_);
  std::string_view closing = name == "STYLE"sv ? "</style>"sv : "</script>"sv;
  size_t from = pos;
  size_t end = std::string_view::npos;
  while (true) {
    // A closing tag inside a comment does not count: if a comment opens before the closing tag
    // found, the search restarts behind that comment. A comment that never ends means there is no
    // closing tag.
    end = lower.find(closing, from);
    size_t comment = lower.find("<!--", from);
    if (comment == std::string_view::npos || end == std::string_view::npos || comment > end) break;
    size_t comment_end = lower.find("-->", comment + 4);
    if (comment_end == std::string_view::npos) {
      end = std::string_view::npos;
      break;
    }
    from = comment_end + 3;
  }
  if (end == std::string_view::npos) {
    // Without a closing tag the rest of the page becomes one text item, left unlinked, and the
    // returned position ends the tokenizing.
    FlushText(text.size());
    return text.size();
  }
  // Empty content adds no item and leaves the link null. Otherwise the mark is moved to the
  // closing tag, so that reading it does not store the same text again.
  if (end > pos) {
    tag.content = &AddTextItem(pos, end - pos);
    text_mark_ = end;
  }
  size_t next = ReadTag(end);
  if (next == std::string_view::npos) return end;  // cannot happen: the closing tag is complete
  // Set here as well because the look-back in TagParsed needs a text item and so misses an empty
  // element.
  tag.CloseTag = AsTag(GetItem(InsertPoint - 1));
  return next;
}

// ---- writing ----

std::string THTMLItems::FormatHTML() const {
  if (fIt != TItemsType::itHTML) return data ? std::string(data->GetItem()) : std::string();
  std::string out;
  // Most of a page is written back as it came, with a little added.
  out.reserve(text.size() + text.size() / 8 + 256);
  std::string scratch;
  for (const auto& item : list_) {
    std::string_view view = item->HTMLView(scratch);
    const char last = out.empty() ? '\0' : out.back();
    // When the output ends in a line break, line breaks and blanks at the start of the next item
    // are dropped. Text items "x\n" and "\n y" left side by side by a removal are thus written as
    // "x\ny".
    if (last == '\r' || last == '\n') {
      while (!view.empty() && (view[0] == '\r' || view[0] == '\n' || view[0] == ' '))
        view.remove_prefix(1);
    }
    out.append(view);
  }
  return out;
}

std::string THTMLItems::FormatText(bool no_add_attrs) {
  if (fIt != TItemsType::itHTML) return {};
  // Stored in the document because each tag's GetText reads it from there.
  NoAddAttrs = no_add_attrs;
  TAnsiStringBuilder sb;
  const THTMLItem* skip = nullptr;
  for (const auto& item : list_) {
    // The source text of STYLE and SCRIPT is no page text; the item noted at the tag below is
    // passed over when the loop reaches it.
    if (item.get() == skip) continue;
    std::string piece = item->GetText();
    // Most pieces hold no line break: no second copy for them.
    if (piece.find_first_of("\r\n") != std::string::npos) piece = AnsiNormalizeLineBreaks(piece);
    std::string_view view(piece);
    // Joins pieces without doubling white space: "a " and " b" give "a b". After a line break,
    // leading blanks and further CR LF pairs are dropped, which removes empty lines between
    // pieces.
    char last = sb.LastChar();
    if (last == ' ') {
      while (!view.empty() && view[0] == ' ') view.remove_prefix(1);
    } else if (last == '\n') {
      while (!view.empty() && (view[0] == ' ' || view.substr(0, 2) == "\r\n"))
        view.remove_prefix(view[0] == ' ' ? 1 : 2);
    }
    sb.Write(view);
    if (auto* tag = AsTag(item.get()); tag && !tag->ClosingTag() &&
                                       (tag->name == "STYLE" || tag->name == "SCRIPT") &&
                                       tag->content)
      skip = tag->content;
  }
  return sb.GetString();
}

// ---- links ----

void THTMLItems::WalkAttributeLink(THTMLTagItem& tag, TAttribute& attribute, TLinkType lt,
                                   const TLinkData& callback) {
  std::string_view trimmed = TrimView(attribute.GetValue());
  if (trimmed.empty() || !IsWalkedScheme(trimmed)) return;
  // Copied, because the callback gets the document and the view into the attribute need not
  // survive a change. The copy also serves for the comparison below.
  std::string original(trimmed);
  std::string url = original;
  callback(*this, tag.name, lt, url);
  // An address returned unchanged is not stored again, so the tag keeps its source bytes and
  // quoting.
  if (url != original) attribute.AddValue(std::move(url));
}

void THTMLItems::WalkOverLinks(const TLinkData& callback, bool NeedHref, bool NeedSrc,
                               bool NeedStyle) {
  if (!callback) return;
  // A style sheet has no tags: its one text item is walked as a whole, and only when style links
  // are wanted.
  if (fIt == TItemsType::itCSS) {
    if (!data || !NeedStyle) return;
    bool differs = false;
    std::string css = WalkCss(data->GetItem(), "STYLE", callback, differs);
    if (differs) data->SetItem(std::move(css));
    return;
  }
  if (fIt != TItemsType::itHTML) return;
  for (size_t i = 0; i < list_.size(); ++i) {
    auto* tag = AsTag(list_[i].get());
    if (!tag) continue;
    // Attributes may be added by the callback's changes; walk the ones parsed.
    size_t count = tag->Attrs.size();
    for (size_t a = 0; a < count && a < tag->Attrs.size(); ++a) {
      TAttribute& attribute = *tag->Attrs[a];
      const std::string_view attribute_name = attribute.name;
      if (attribute_name == "src"sv) {
        if (NeedSrc) WalkAttributeLink(*tag, attribute, TLinkType::ltInner, callback);
      } else if (attribute_name == "href"sv) {
        // The href of a LINK tag is reported as inner and follows NeedSrc, while the href of other
        // tags is outer and follows NeedHref. BASE is left out because it names no resource to be
        // walked.
        if (tag->name == "LINK"sv) {
          if (NeedSrc) WalkAttributeLink(*tag, attribute, TLinkType::ltInner, callback);
        } else if (tag->name != "BASE"sv && NeedHref) {
          WalkAttributeLink(*tag, attribute, TLinkType::ltOuter, callback);
        }
      } else if (attribute_name == "style"sv) {
        if (NeedStyle) {
          bool differs = false;
          std::string css = WalkCss(attribute.GetValue(), tag->name, callback, differs);
          if (differs) attribute.AddValue(std::move(css));
        }
      } else if (attribute_name == "name"sv && tag->name == "PARAM"sv && NeedSrc) {
        // For a PARAM named "movie" or "src" the address is in its separate value attribute, so
        // that attribute is the one walked.
        std::string kind = AsciiLower(TrimView(attribute.GetValue()));
        TAttribute* movie = nullptr;
        if ((kind == "movie" || kind == "src") && tag->IsAttr("value", movie))
          WalkAttributeLink(*tag, *movie, TLinkType::ltInner, callback);
      }
    }
    if (NeedStyle && !tag->ClosingTag() && tag->name == "STYLE"sv && tag->content) {
      // Only the text item is replaced; the STYLE tag itself is not marked changed.
      bool differs = false;
      std::string css = WalkCss(tag->content->GetItem(), "STYLE", callback, differs);
      if (differs) tag->content->SetItem(std::move(css));
    }
  }
}

// Copies the style text to out and replaces only the addresses the callback changes, so other
// bytes keep their order and spacing. In a{b:url( 'x.png' )} the part up to the opening quote is
// copied, x.png goes to the callback, and the closing quote follows with the remaining text.
std::string THTMLItems::WalkCss(std::string_view css, std::string_view tag_name,
                                const TLinkData& callback, bool& differs) {
  std::string out;
  out.reserve(css.size());
  size_t pos = 0;
  const size_t n = css.size();
  // Hands one address to the callback and writes what comes back; blanks
  // around an unquoted address stay where they are.
  auto handle = [&](std::string_view raw, TLinkType lt, std::string_view name) {
    std::string_view trimmed = TrimView(raw);
    // Addresses starting with "#" point inside the page and are copied unseen, as are empty ones
    // and those with other schemes.
    bool walked = !trimmed.empty() && trimmed[0] != '#' && IsWalkedScheme(trimmed);
    if (!walked) {
      out.append(raw);
      return;
    }
    // The pointer difference works because the trimmed view lies inside raw; it counts the leading
    // blanks.
    size_t lead = static_cast<size_t>(trimmed.data() - raw.data());
    std::string url(trimmed);
    callback(*this, name, lt, url);
    out.append(raw.substr(0, lead));
    out.append(url);
    out.append(raw.substr(lead + trimmed.size()));
  };
  auto copy_blanks = [&]() {
    while (pos < n && IsBlank(css[pos])) out.push_back(css[pos++]);
  };
  // Reads a quoted value or one that ends before a byte of `stops`; false
  // when a quote is left open (the rest is then copied as it is).
  auto read_value = [&](std::string_view stops, bool to_end_ok, std::string_view& value) {
    if (pos < n && (css[pos] == '"' || css[pos] == '\'')) {
      size_t close = css.find(css[pos], pos + 1);
      if (close == std::string_view::npos) return false;
      out.push_back(css[pos]);
      value = css.substr(pos + 1, close - pos - 1);
      pos = close;  // the closing quote is copied with the text that follows
      return true;
    }
    // to_end_ok tells whether the end of the text may also end the value: an unclosed "url(" may
    // not, a bare @import address may. On false pos is still at the value's start, so the rest can
    // be copied once.
    size_t end = css.find_first_of(stops, pos);
    if (end == std::string_view::npos) {
      if (!to_end_ok) return false;
      end = n;
    }
    value = css.substr(pos, end - pos);
    pos = end;
    return true;
  };
  while (pos < n) {
    size_t paren = css.find('(', pos);
    size_t import = FindCaseless(css, "@import", pos);
    if (paren == std::string_view::npos && import == std::string_view::npos) break;
    std::string_view value;
    // Whichever comes first is handled first, so that out stays in the order of the source.
    if (paren != std::string_view::npos && (import == std::string_view::npos || paren < import)) {
      // The test against 3 keeps the subtraction from wrapping when "(" stands near the start.
      bool is_url = paren >= 3 && MatchesAt(css, paren - 3, "url");
      out.append(css.substr(pos, paren + 1 - pos));
      pos = paren + 1;
      if (is_url) {
        copy_blanks();  // "url( 'x' )" is quoted all the same
        if (!read_value(")", false, value)) break;
      } else {
        copy_blanks();
        // Other parentheses matter only if they begin with "src=", as in a filter's (src='x').
        // Else the loop goes on from here; pos is already past the "(", so it cannot match again.
        if (!MatchesAt(css, pos, "src=")) continue;
        out.append(css.substr(pos, 4));
        pos += 4;
        if (!read_value(" \t\r\n),", true, value)) break;
      }
      handle(value, TLinkType::ltStyle, tag_name);
    } else {
      size_t after = std::min(import + 8, n);  // "@import" and the byte after it
      out.append(css.substr(pos, after - pos));
      pos = after;
      copy_blanks();
      if (MatchesAt(css, pos, "url(")) {
        out.append(css.substr(pos, 4));
        pos += 4;
        copy_blanks();
        if (!read_value(")", false, value)) break;
      } else if (!read_value(" \t\r\n;", true, value)) {
        break;
      }
      // An imported sheet is reported as inner and under "STYLE", whatever tag the style text
      // belongs to.
      handle(value, TLinkType::ltInner, "STYLE");
    }
  }
  // Also reached from the breaks above, so text with an open quote or parenthesis is kept to its
  // end.
  out.append(css.substr(std::min(pos, n)));
  differs = out != css;
  return out;
}

// ---- text in one scan ----

namespace {

// Walks the document as Tokenize does and writes each piece as FormatText
// would, without making items: the tag scan only finds where a tag ends.
class TTextScan {
 public:
  explicit TTextScan(std::string_view html) : html_(html) { out_.reserve(html.size()); }

  std::string Run() {
    size_t pos = 0;
    for (;;) {
      const size_t lt = html_.find('<', pos);
      if (lt == std::string_view::npos) break;
      const size_t next = Markup(lt);
      pos = next == std::string_view::npos ? lt + 1 : next;
    }
    Flush(html_.size());
    // The result is moved out, so a scan object serves for one run.
    return std::move(out_);
  }

 private:
  void Flush(size_t upto) {
    if (upto > mark_) Text(html_.substr(mark_, upto - mark_));
    mark_ = std::max(mark_, upto);
  }

  void Text(std::string_view piece) {
    if (std::memchr(piece.data(), '\n', piece.size()) != nullptr ||
        std::memchr(piece.data(), '\r', piece.size()) != nullptr) {
      // The converted text is kept in a member because piece is only a view and must stay valid
      // until it is appended.
      breaks_ = AnsiNormalizeLineBreaks(piece);
      piece = breaks_;
    }
    const char last = out_.empty() ? '\0' : out_.back();
    if (last == ' ') {
      while (!piece.empty() && piece[0] == ' ') piece.remove_prefix(1);
    } else if (last == '\n') {
      while (!piece.empty() && (piece[0] == ' ' || piece.substr(0, 2) == "\r\n"))
        piece.remove_prefix(piece[0] == ' ' ? 1 : 2);
    }
    out_.append(piece);
  }

  // Every tag reads as one blank.
  void Tag() {
    // No second blank is added after a blank or a line break, so a run of tags such as "</b></i>"
    // leaves one blank.
    if (out_.empty() || (out_.back() != ' ' && out_.back() != '\n')) out_.push_back(' ');
  }

  size_t Markup(size_t pos) {
    // Has to recognise the same markup as ReadMarkup of the item parser, or the two would give
    // different texts for one page.
    if (pos + 1 < html_.size() && html_[pos + 1] == '!') {
      if (html_.compare(pos + 2, 2, "--") == 0) return Skipped(pos, html_.find("-->", pos + 4), 3);
      if (html_.compare(pos + 2, 7, "[CDATA[") == 0)
        return Skipped(pos, html_.find("]]>", pos + 9), 3);
      if (MatchesAt(html_, pos + 2, "doctype")) return Skipped(pos, html_.find('>', pos + 2), 1);
      return npos;
    }
    return ReadTag(pos);
  }

  // A comment, CDATA or document type: no text of its own.
  size_t Skipped(size_t pos, size_t end, size_t endLength) {
    if (end == npos) return npos;
    Flush(pos);
    // The mark jumps over the closing bytes, so nothing of the skipped part reaches the output;
    // endLength is 3 for "-->" and "]]>" and 1 for ">".
    mark_ = end + endLength;
    return mark_;
  }

  // Only the name of a tag matters for its text.
  class TNameRecorder {
   public:
    explicit TNameRecorder(std::string_view html) : html_(html) {}
    void Closing() { closing = true; }
    void Name(size_t start, size_t length) { name = html_.substr(start, length); }
    void Attribute(size_t, size_t) {}
    void Value(TQuoteType, size_t, size_t) {}
    void SlashEnded() {}

    bool closing = false;
    std::string_view name;

   private:
    std::string_view html_;
  };

  size_t ReadTag(size_t pos) {
    TNameRecorder recorder(html_);
    const size_t end = ScanTag(html_, pos, recorder);  // the tag's last byte
    if (end == npos) return npos;
    Flush(pos);
    Tag();
    mark_ = end + 1;
    // A closing tag never starts raw content, which also ends the recursion from RawContent.
    if (recorder.closing) return end + 1;
    const std::string_view name = recorder.name;
    // The length is checked because MatchesAt compares only a beginning, so "styles" would match
    // too.
    if (name.size() == 5 && MatchesAt(name, 0, "style")) return RawContent(end + 1, "</style>");
    if (name.size() == 6 && MatchesAt(name, 0, "script")) return RawContent(end + 1, "</script>");
    return end + 1;
  }

  // The content of STYLE and SCRIPT up to its closing tag, stepping over
  // comments, is no text; without a closing tag the rest of the page is.
  size_t RawContent(size_t pos, std::string_view closing) {
    size_t from = pos;
    size_t end = npos;
    while (true) {
      end = FindCaseless(closing, from);
      const size_t comment = html_.find("<!--", from);
      if (comment == npos || end == npos || comment > end) break;
      const size_t commentEnd = html_.find("-->", comment + 4);
      if (commentEnd == npos) {
        end = npos;
        break;
      }
      from = commentEnd + 3;
    }
    if (end == npos) {
      Flush(html_.size());
      return html_.size();
    }
    // Moving the mark to the closing tag drops the raw content; otherwise the flush in ReadTag
    // would write it as text.
    mark_ = std::max(mark_, end);
    const size_t next = ReadTag(end);
    return next == npos ? end : next;
  }

  // The lower-case word ignoring ASCII case; it begins with "<".
  size_t FindCaseless(std::string_view lowerWord, size_t from) const {
    // Jumping from one "<" to the next avoids a lower-case copy of the page.
    for (size_t at = html_.find('<', from); at != npos; at = html_.find('<', at + 1))
      if (MatchesAt(html_, at, lowerWord)) return at;
    return npos;
  }

  std::string_view html_;
  std::string out_;
  std::string breaks_;  // a piece with its line breaks made CR LF
  size_t mark_ = 0;     // start of the text not yet written
};

}  // namespace

std::string HTMLToText(std::string_view html) {
  return TTextScan(html).Run();
}

// ---- free functions ----

std::unique_ptr<THTMLItems> ParseHTML(std::string text, std::string_view base_url,
                                      bool force_html) {
  auto document = std::make_unique<THTMLItems>(std::move(text));
  // Must come before Parse, which resolves nothing itself but lets a BASE tag in the page replace
  // this address.
  document->SetBaseUrl(base_url);
  document->Parse(force_html);
  return document;
}

std::unique_ptr<THTMLItems> ParseHTMLW(std::string text, std::u16string_view base_url,
                                       bool force_html) {
  return ParseHTML(std::move(text), platform::Utf16ToUtf8(base_url), force_html);
}

std::string AbsoluteUrl(std::string_view base, std::string_view url) {
  // An empty address stays empty instead of turning into the base folder; one with a scheme is
  // already absolute and is returned as it is.
  if (url.empty()) return {};
  if (!GetUrlScheme(url).empty()) return std::string(url);
  return CombineUrl(base, url);
}

}  // namespace sorvane
