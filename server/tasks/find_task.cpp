#include "server/tasks/find_task.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/html_helpers.h"
#include "common/html_parser.h"
#include "common/net_helpers.h"
#include "common/string_functions.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"
#include "server/base/item_archive.h"
#include "server/base/work_pool.h"
#include "server/tasks/pdf_extract.h"

namespace sorvane {

namespace {

// Items judged together, their archives read on the cores.
constexpr size_t kBatch = 128;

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
  char16_t* const chars = text.data();
  const size_t size = text.size();
  // Runs of ASCII, most of a text, lowered without a branch per character.
  constexpr size_t kRun = 32;
  for (size_t from = 0; from < size; from += kRun) {
    const size_t to = std::min(size, from + kRun);
    char16_t all = 0;
    for (size_t i = from; i < to; ++i) all = static_cast<char16_t>(all | chars[i]);
    if (all < 0x80) {
      for (size_t i = from; i < to; ++i) {
        const bool upper = static_cast<unsigned>(chars[i] - u'A') < 26u;
        chars[i] = static_cast<char16_t>(chars[i] + (upper ? 32 : 0));
      }
      continue;
    }
    for (size_t i = from; i < to; ++i) {
      char16_t& c = chars[i];
      if (c < 0x80) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      } else if (c < 0xD800 || c > 0xDFFF) {
        c = static_cast<char16_t>(towlower_l(static_cast<wint_t>(c), loc));
      }
    }
  }
}

// The first place at or after from where word lies in text, the bytes of
// text compared with fold or-ed in (0x20 makes upper-case letters lower, for
// words of lower-case letters and digits; it can only find more places than
// there are). Sixteen places at a time are sifted by the word's first and
// last byte, and only the places where both fit are compared whole.
size_t FindBytes(std::string_view text, std::string_view word, size_t from, uint8_t fold) {
  const size_t n = text.size();
  const size_t m = word.size();
  if (m == 0) return from <= n ? from : std::string_view::npos;
  if (m > n || from > n - m) return std::string_view::npos;
  const char* const chars = text.data();
  auto fits = [&](size_t at) {
    for (size_t i = 0; i < m; ++i) {
      if ((static_cast<uint8_t>(chars[at + i]) | fold) != static_cast<uint8_t>(word[i]))
        return false;
    }
    return true;
  };
  size_t at = from;
#if defined(__SSE2__)
  const __m128i folds = _mm_set1_epi8(static_cast<char>(fold));
  const __m128i first = _mm_set1_epi8(word[0]);
  const __m128i last = _mm_set1_epi8(word[m - 1]);
  auto load = [&](size_t i) {
    return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i)), folds);
  };
  for (; at + 15 <= n - m; at += 16) {
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(load(at), first), _mm_cmpeq_epi8(load(at + m - 1), last))));
    for (; mask != 0; mask &= mask - 1) {
      const size_t place = at + static_cast<size_t>(__builtin_ctz(mask));
      if (fits(place)) return place;
    }
  }
#endif
  for (; at <= n - m; ++at) {
    if (fits(at)) return at;
  }
  return std::string_view::npos;
}

// The first occurrence of word at or after from. Wide words of four
// characters and more are looked for by the last character of a window,
// which lets most windows be passed over at once (Horspool); the skips are
// kept by the low byte of a character, which can only make them shorter
// than they might be.
size_t FindWord(const std::u16string& text, const std::u16string& word, size_t from) {
  const size_t n = text.size();
  const size_t m = word.size();
  if (m < 4) return text.find(word, from);
  if (m > n || from > n - m) return std::u16string::npos;
  size_t skip[256];
  std::fill(std::begin(skip), std::end(skip), m);
  for (size_t i = 0; i + 1 < m; ++i) skip[static_cast<uint8_t>(word[i])] = m - 1 - i;
  const char16_t last = word[m - 1];
  for (size_t at = from; at <= n - m;) {
    const char16_t c = text[at + m - 1];
    if (c == last && std::char_traits<char16_t>::compare(text.data() + at, word.data(), m - 1) == 0)
      return at;
    at += skip[static_cast<uint8_t>(c)];
  }
  return std::u16string::npos;
}

size_t FindWord(const std::string& text, const std::string& word, size_t from) {
  return FindBytes(text, word, from, 0);
}

// The first "<!" at or after from, found by its "!", which a page holds far
// more seldom than "<".
size_t FindDeclaration(std::string_view html, size_t from) {
  for (size_t at = from + 1; at < html.size(); ++at) {
    const void* bang = std::memchr(html.data() + at, '!', html.size() - at);
    if (bang == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(bang) - html.data());
    if (html[at - 1] == '<') return at - 1;
  }
  return std::string_view::npos;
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
  for (size_t at = FindWord(text, word, 0); at != Str::npos; at = FindWord(text, word, at + 1)) {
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
        wholeWords ? HasWholeWord<Str, Char>(text, word, cp) : FindWord(text, word, 0) != Str::npos;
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
    if (std::all_of(word.begin(), word.end(), [](char16_t ch) { return ch < 0x80; })) {
      AsciiWords.emplace_back(word.begin(), word.end());
    } else {
      AllWordsAscii = false;
    }
  }
  AlnumWords = !WordsListW.empty() &&
               std::all_of(WordsListW.begin(), WordsListW.end(), [](const std::u16string& word) {
                 return std::all_of(word.begin(), word.end(),
                                    [](char16_t ch) { return ch < 0x80 && IsWordChar(ch); });
               });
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

bool TSearcher::MatchUtf8(const std::string& text) const {
  unsigned char all = 0;
  for (char ch : text) all = static_cast<unsigned char>(all | static_cast<unsigned char>(ch));
  // Plain ASCII without a character reference reads the same as bytes as
  // it does wide: searched as it stands, with the words that are ASCII too
  // (one that is not can't be in it).
  if (all >= 0x80 || text.find('&') != std::string::npos) return MatchWide(Utf8ToWide(text));
  if (text.empty() || (AllKeys && !AllWordsAscii)) return false;
  std::string bytes = IsPhrase ? AnsiCollapseSpaces(AnsiControlCharsToSpaces(text)) : text;
  if (!CaseSens) LowerAnsi(bytes);
  return MatchWords<std::string, char>(bytes, AsciiWords, AllKeys, WholeWords, [](char c) {
    return static_cast<char32_t>(static_cast<unsigned char>(c));
  });
}

bool TSearcher::TextCannotMatch(const std::string& html) const {
  // The page's text is made of pieces of its HTML, each tag a blank between
  // them. In plain ASCII without references, a run of letters and digits of
  // the text lies in the HTML as it stands, but for a comment, CDATA or
  // document type, which leaves nothing between the text before and after
  // it: only one with no more than blanks before it can't join two runs.
  if (!AlnumWords || IsPhrase) return false;
  unsigned char all = 0;
  for (char ch : html) all = static_cast<unsigned char>(all | static_cast<unsigned char>(ch));
  if (all >= 0x80 || html.find('&') != std::string::npos) return false;
  const size_t construct = FindDeclaration(html, 0);
  if (construct != std::string::npos && (html.find_first_not_of(" \t\r\n") < construct ||
                                         FindDeclaration(html, construct + 2) != std::string::npos))
    return false;
  bool any = false;
  bool every = true;
  for (const std::string& word : AsciiWords) {
    const bool found = FindBytes(html, word, 0, CaseSens ? 0 : 0x20) != std::string::npos;
    any = any || found;
    every = every && found;
  }
  return AllKeys ? !every : !any;
}

bool TSearcher::SearchInItem(TItem& item) {
  try {
    std::u16string archive;
    const int verdict = MatchWithoutContent(item, archive);
    if (verdict >= 0) return verdict == 1;
    TMadeTexts made;
    const bool matched = ArchiveMatches(archive, made);
    if (!made.empty()) KeepMadeTexts(item, made);
    return matched;
  } catch (...) {
    return false;
  }
}

int TSearcher::MatchWithoutContent(TItem& item, std::u16string& archive) {
  try {
    if (IsDateFrom && item.Date() < DateFrom) return 0;
    if (IsDateTo && item.Date() > DateTo) return 0;
    if (IconMark != mkStandard) {
      const bool qualifies =
          item.IconMark() == IconMark || (IconMark == mkCustom && item.IconMark() == mkStandard);
      if (!qualifies) return 0;
      if (WordsListW.empty()) return 1;
    }
    if (InCaptions && MatchWide(item.Title())) return 1;
    if (InComments) {
      if (!item.Comment().empty() && MatchWide(item.Comment())) return 1;
      if (!item.KeyWords().empty() && MatchWide(item.KeyWords())) return 1;
      if (!item.AdD().empty() && MatchWide(item.AdD())) return 1;
    }
    if (InURLs && MatchWide(item.URL())) return 1;
    if (!InContent || !item.HasContent() || base == nullptr) return 0;
    archive = item.ZQAFullName();
    return archive.empty() ? 0 : -1;
  } catch (...) {
    return 0;
  }
}

bool TSearcher::ArchiveMatches(const std::u16string& archive, TMadeTexts& made) const {
  try {
    // Only the files a search looks into are read and inflated.
    static const std::function<bool(const std::u16string&)> searched =
        [](const std::u16string& mime) {
          return BeginsWith(mime, u"text/html") || BeginsWith(mime, u"application/pdf");
        };
    std::unique_ptr<TItemContent> content;
    TZQAWork zqa(archive);
    if (!zqa.ToItemContent(content, searched) || !content) return false;
    if (FileMatches(content->MainFile, 0, made)) return true;
    for (size_t i = 0; i < content->files.size(); ++i) {
      if (FileMatches(content->files[i], i + 1, made)) return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

void TSearcher::KeepMadeTexts(TItem& item, const TMadeTexts& made) {
  if (base == nullptr) return;
  try {
    std::unique_ptr<TItemData> data = base->GetItemData(item);
    if (!data) return;
    for (const auto& [place, text] : made) {
      if (place == 0) {
        data->content.MainFile.TextData = text;
      } else if (place - 1 < data->content.files.size()) {
        data->content.files[place - 1].TextData = text;
      }
    }
    base->RefreshItem(item, *data);
  } catch (...) {
    // Only a later search's speed depends on it.
  }
}

bool TSearcher::FileMatches(const TItemContentFile& file, size_t place, TMadeTexts& made) const {
  if (BeginsWith(file.mime, u"text/html")) {
    std::u16string charset = AsciiLower(file.chset);
    if (charset.empty()) charset = GetHTMLTextCharset(file.data);
    // The page's text in one scan, without building its item list; the raw
    // HTML is searched without a copy.
    if (!InHTML && charset == u"utf-8" && TextCannotMatch(file.data)) return false;
    std::string made;
    if (!InHTML) made = HTMLToText(file.data);
    const std::string& text = InHTML ? file.data : made;
    if (charset == u"utf-8") return MatchUtf8(text);
    if (charset == u"koi8-r") return MatchWide(CodePageToWide(text, kKoi8rCodePage));
    return MatchAnsi(InHTML ? file.data : std::move(made));
  }
  if (BeginsWith(file.mime, u"application/pdf")) {
    if (!file.TextData.empty()) return MatchWide(file.TextData);
    const std::string text = PDFExtract(file.data);
    made.emplace_back(place, text.empty() ? u" " : CodePageToWide(text, kAnsiCodePage));
    return MatchWide(made.back().second);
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

TFindTask::~TFindTask() = default;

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
    SearchBatch(*cat, std::min(ItemIds.size(), ItemsIter + kBatch));
  }
  base->SaveChanges();
}

void TFindTask::SearchBatch(TCat& cat, size_t end) {
  struct TCandidate {
    TItem* item = nullptr;
    int verdict = 0;
    std::u16string archive;
    TSearcher::TMadeTexts made;
  };
  std::vector<TCandidate> batch(end - ItemsIter);
  // What the base holds is read on this thread only.
  size_t contents = 0;
  for (size_t i = 0; i < batch.size(); ++i) {
    TCandidate& one = batch[i];
    if (!cat.FindItem(ItemIds[ItemsIter + i], one.item) || one.item == nullptr) continue;
    one.verdict = searcher.MatchWithoutContent(*one.item, one.archive);
    if (one.verdict < 0) ++contents;
  }
  // The archives, on the cores.
  auto judge = [&](size_t i) {
    TCandidate& one = batch[i];
    if (one.verdict < 0) one.verdict = searcher.ArchiveMatches(one.archive, one.made) ? 1 : 0;
  };
  if (contents > 1) {
    if (!pool) pool = std::make_unique<TWorkPool>();
    pool->Run(batch.size(), judge);
  } else {
    for (size_t i = 0; i < batch.size(); ++i) judge(i);
  }
  // The hits in the items' order.
  for (size_t i = 0; i < batch.size(); ++i) {
    TCandidate& one = batch[i];
    if (one.item != nullptr && !one.made.empty()) searcher.KeepMadeTexts(*one.item, one.made);
    if (one.verdict == 1) {
      FoundedIds.push_back(ItemIds[ItemsIter + i]);
      ++founded;
    }
  }
  ItemsIter = end;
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
