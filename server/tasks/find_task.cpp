#include "server/tasks/find_task.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "common/html_helpers.h"
#include "common/html_parser.h"
#include "common/net_helpers.h"
#include "common/string_functions.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/tasks/pdf_extract.h"

namespace sorvane {

namespace {

// The byte texts of items are in this code page.
constexpr int kAnsiCodePage = 1252;
constexpr int kKoi8rCodePage = 20866;

// Full Unicode case and class tables whatever locale the process runs in.
locale_t UnicodeLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l != static_cast<locale_t>(nullptr) ? l : duplocale(LC_GLOBAL_LOCALE);
  }();
  return loc;
}

void LowerWide(std::u16string& text) {
  const locale_t loc = UnicodeLocale();
  for (char16_t& c : text) {
    if (c < 0x80) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    } else if (c < 0xD800 || c > 0xDFFF) {
      c = static_cast<char16_t>(towlower_l(static_cast<wint_t>(c), loc));
    }
  }
}

// Windows-1252 letters to lower case.
void LowerAnsi(std::string& text) {
  for (char& ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
      c = static_cast<unsigned char>(c + 32);
    } else if (c == 0x8A || c == 0x8C || c == 0x8E) {
      c = static_cast<unsigned char>(c + 16);
    } else if (c == 0x9F) {
      c = 0xFF;
    }
    ch = static_cast<char>(c);
  }
}

bool IsWordChar(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 32) >= 'a' && (c | 32) <= 'z');
  return iswalnum_l(static_cast<wint_t>(c), UnicodeLocale()) != 0;
}

// Occurrences of word counted only with no letter or digit right before or
// after; every occurrence is tried.
template <typename Str, typename Char>
bool HasWholeWord(const Str& text, const Str& word, const std::function<char32_t(Char)>& cp) {
  if (word.empty()) return false;
  for (size_t at = text.find(word); at != Str::npos; at = text.find(word, at + 1)) {
    const bool freeBefore = at == 0 || !IsWordChar(cp(text[at - 1]));
    const size_t after = at + word.size();
    const bool freeAfter = after >= text.size() || !IsWordChar(cp(text[after]));
    if (freeBefore && freeAfter) return true;
  }
  return false;
}

template <typename Str, typename Char>
bool MatchWords(const Str& text, const std::vector<Str>& words, bool allKeys, bool wholeWords,
                const std::function<char32_t(Char)>& cp) {
  if (text.empty()) return false;
  for (const Str& word : words) {
    const bool found =
        wholeWords ? HasWholeWord<Str, Char>(text, word, cp) : text.find(word) != Str::npos;
    if (found && !allKeys) return true;
    if (!found && allKeys) return false;
  }
  return allKeys && !words.empty();
}

bool BeginsWith(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return AsciiLower(text.substr(0, prefix.size())) == prefix;
}

}  // namespace

// --- TSearcher ---

TSearcher::TSearcher(TBase* onBase, const TInParams& InParams) : base(onBase) {
  const TSearchFlags flags = InParams.SearchFlags();
  AllKeys = flags.AllKeys;
  CaseSens = flags.CaseSens;
  WholeWords = flags.WholeWords;
  InContent = flags.InContent;
  InURLs = flags.InURLs;
  InCaptions = flags.InCaptions;
  InComments = flags.InComments;
  InHTML = flags.InHTML;
  std::u16string words = InParams.KeyWords();
  if (!CaseSens) LowerWide(words);
  SplitQuoted(words, &WordsListW);
  for (const std::u16string& word : WordsListW) {
    WordsListA.push_back(WideToCodePage(word, kAnsiCodePage));
    if (word.find(u' ') != std::u16string::npos) IsPhrase = true;
  }
  IconMark = InParams.IconMark();
  IsDateFrom = InParams.IsDateFrom();
  if (IsDateFrom) DateFrom = InParams.DateFrom();
  IsDateTo = InParams.IsDateTo();
  if (IsDateTo) DateTo = InParams.DateTo();
}

bool TSearcher::MatchWide(std::u16string text) const {
  // Most texts hold no character reference: no decoded copy for them.
  if (text.find(u'&') != std::u16string::npos) text = DecodeNumericEntities(text);
  if (IsPhrase) text = CollapseSpaces(ControlCharsToSpaces(text));
  if (!CaseSens) LowerWide(text);
  return MatchWords<std::u16string, char16_t>(text, WordsListW, AllKeys, WholeWords,
                                              [](char16_t c) { return static_cast<char32_t>(c); });
}

bool TSearcher::MatchAnsi(std::string text) const {
  if (IsPhrase) text = AnsiCollapseSpaces(AnsiControlCharsToSpaces(text));
  if (!CaseSens) LowerAnsi(text);
  return MatchWords<std::string, char>(text, WordsListA, AllKeys, WholeWords, [](char c) {
    return static_cast<char32_t>(static_cast<unsigned char>(c));
  });
}

bool TSearcher::SearchInItem(TItem& item) {
  try {
    NeedResave = false;
    if (IsDateFrom && item.Date() < DateFrom) return false;
    if (IsDateTo && item.Date() > DateTo) return false;
    if (IconMark == mkStandard) return TextsMatch(item);
    const bool qualifies =
        item.IconMark() == IconMark || (IconMark == mkCustom && item.IconMark() == mkStandard);
    if (!qualifies) return false;
    return WordsListW.empty() || TextsMatch(item);
  } catch (...) {
    return false;
  }
}

bool TSearcher::TextsMatch(TItem& item) {
  if (InCaptions && MatchWide(item.Title())) return true;
  if (InComments) {
    if (!item.Comment().empty() && MatchWide(item.Comment())) return true;
    if (!item.KeyWords().empty() && MatchWide(item.KeyWords())) return true;
    if (!item.AdD().empty() && MatchWide(item.AdD())) return true;
  }
  if (InURLs && MatchWide(item.URL())) return true;
  return InContent && ContentMatches(item);
}

bool TSearcher::ContentMatches(TItem& item) {
  if (!item.HasContent() || base == nullptr) return false;
  std::unique_ptr<TItemContent> content;
  if (!base->GetItemContent(item, content) || !content) return false;
  bool matched = FileMatches(content->MainFile);
  for (size_t i = 0; !matched && i < content->files.size(); ++i)
    matched = FileMatches(content->files[i]);
  if (NeedResave) {
    // Keeps the extracted PDF text in the item, so that later searches
    // don't read the file again.
    std::unique_ptr<TItemData> data = base->GetItemData(item);
    if (data) {
      data->content.assign(*content);
      base->RefreshItem(item, *data);
    }
    NeedResave = false;
  }
  return matched;
}

bool TSearcher::FileMatches(TItemContentFile& file) {
  if (BeginsWith(file.mime, u"text/html")) {
    std::u16string charset = AsciiLower(file.chset);
    if (charset.empty()) charset = GetHTMLTextCharset(file.data);
    std::string text;
    if (InHTML) {
      text = file.data;
    } else {
      std::unique_ptr<THTMLItems> page = ParseHTML(file.data, "", true);
      text = page ? page->FormatText(true) : std::string();
    }
    if (charset == u"utf-8") return MatchWide(Utf8ToWide(text));
    if (charset == u"koi8-r") return MatchWide(CodePageToWide(text, kKoi8rCodePage));
    return MatchAnsi(std::move(text));
  }
  if (BeginsWith(file.mime, u"application/pdf")) {
    if (file.TextData.empty()) {
      const std::string text = PDFExtract(file.data);
      file.TextData = text.empty() ? u" " : CodePageToWide(text, kAnsiCodePage);
      NeedResave = true;
    }
    return MatchWide(file.TextData);
  }
  return false;
}

// --- TFindTask ---

TFindTask::TFindTask(TBase* onBase, const TInParams& InParams, std::u16string_view clientId)
    : TLongTask(onBase, InParams, clientId), searcher(onBase, InParams) {
  if (base != nullptr) {
    const int32_t CatId = InParams.CatId();
    // The root holds no items or folders of its own: it stands for the
    // whole base, as 0 does.
    if (CatId != 0 && CatId != kSorvaneCatId) {
      Collect(CatId);
    } else {
      Collect(2);
      Collect(3);
    }
  }
  NextCat();
}

void TFindTask::Collect(int32_t CatId) {
  TCat* cat = nullptr;
  if (!base->FindCat(CatId, cat)) return;
  const int32_t count = cat->GetItemCount();
  CatIds.push_back({CatId, count});
  TotalItems += count;
  for (TCat* child = cat->FirstChildCat(); child != nullptr; child = child->NextCat())
    Collect(child->id());
}

void TFindTask::NextCat() {
  ItemIds.clear();
  ItemsIter = 0;
  CurCatId = 0;
  while (CatsIter < CatIds.size()) {
    if (CatsIter > 0) ProcessedItems += CatIds[CatsIter - 1].count;
    const int32_t CatId = CatIds[CatsIter++].CatId;
    TCat* cat = nullptr;
    if (!base->FindCat(CatId, cat)) continue;
    base->LoadCat(*cat);
    for (TItem* item = cat->FirstChildItem(); item != nullptr; item = item->NextItem())
      ItemIds.push_back(item->id());
    if (!ItemIds.empty()) {
      CurCatId = CatId;
      return;
    }
  }
  // Every category is passed: the last one counts as processed too.
  ProcessedItems = TotalItems;
}

void TFindTask::step() {
  StartStep();
  if (CurCatId == 0 || ItemsIter >= ItemIds.size()) NextCat();
  if (CurCatId == 0) {
    status = tsEnded;
    return;
  }
  TCat* cat = nullptr;
  if (!base->FindCat(CurCatId, cat)) {
    ItemsIter = ItemIds.size();
    return;
  }
  while (ItemsIter < ItemIds.size() && InSlice()) {
    TItem* item = nullptr;
    const TItemId& ItemId = ItemIds[ItemsIter];
    if (cat->FindItem(ItemId, item) && item != nullptr && searcher.SearchInItem(*item)) {
      FoundedIds.push_back(ItemId);
      ++founded;
    }
    ++ItemsIter;
  }
  base->SaveChanges();
}

void TFindTask::GetResults(TOutParams& OutParams) {
  OutParams.SetProgress(TaskProgress(ProcessedItems + static_cast<int64_t>(ItemsIter), TotalItems));
  OutParams.SetFound(founded);
  if (!FoundedIds.empty()) {
    OutParams.SetItemIds(FoundedIds);
    FoundedIds.clear();
  }
}

}  // namespace sorvane
