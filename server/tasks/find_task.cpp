#include "server/tasks/find_task.h"

#include <locale.h>
#include <sched.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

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
#include "server/tasks/pdf_extract.h"

namespace sorvane {

namespace {

// Items read ahead of the walk: enough for the judges to carry on while
// one of them is held up (a thread that the system puts aside for a while
// on a busy machine), few enough to keep what waits small.
constexpr size_t kReadAhead = 4096;
// The texts made of PDF files that judged items may hold until they are
// taken; past it, no more judgements start but the one the task waits for.
constexpr size_t kMaxHeldTexts = size_t{64} << 20;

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

// The cores this process may run on: fewer than the machine has when it is
// bound to some (taskset, a container's CPU set), where a thread per core of
// the machine would only take turns with the others.
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::thread::hardware_concurrency();
}

size_t HeldBytes(const TSearcher::TMadeTexts& made) {
  size_t bytes = 0;
  for (const auto& one : made) bytes += one.second.size() * sizeof(char16_t);
  return bytes;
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

// --- TContentJudges ---

namespace {

// Threads kept for the program's life, on which the judges of one find
// after another run: making a thread per core for every find and ending
// them after it took longer on a busy machine than a small search does.
class TJudgeThreads {
 public:
  // Never destroyed: a thread still judging when the program ends must find
  // its pool, and no one waits for it.
  static TJudgeThreads& Get() {
    static TJudgeThreads& threads = *new TJudgeThreads;
    return threads;
  }

  // Runs work on a waiting thread, or on a new one; false when no thread
  // can take it, and work does not run.
  bool Run(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    // A child made by fork has the pool without its threads.
    if (owner_ != ::getpid()) return false;
    queue_.push_back(std::move(work));
    if (queue_.size() <= idle_) {
      wake_.notify_one();
      return true;
    }
    try {
      std::thread([this] { Wait(); }).detach();
    } catch (const std::system_error&) {
      queue_.pop_back();
      return false;
    }
    return true;
  }

 private:
  TJudgeThreads() = default;

  void Wait() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return !queue_.empty(); });
      --idle_;
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // The work catches what it raises; this is the thread's last stop.
      try {
        work();
      } catch (...) {
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  // Threads waiting for work, woken ones that have not taken it yet too.
  size_t idle_ = 0;
  const pid_t owner_ = ::getpid();
};

}  // namespace

// Judges the stored content of items on the kept threads, ahead of the
// task thread, which takes the verdicts in the order the archives were
// handed over and judges queued ones itself while it waits.
class TContentJudges {
 public:
  explicit TContentJudges(const TSearcher& searcher);
  // Drops what is queued and waits for the judges to leave.
  ~TContentJudges();
  TContentJudges(const TContentJudges&) = delete;
  TContentJudges& operator=(const TContentJudges&) = delete;

  // Queues the archives; gives the first one's ticket, the others' follow.
  size_t Add(std::vector<std::u16string> archives);
  // The verdict on the archive of the ticket, with the texts made of it.
  // Tickets are taken in order; the ones passed over are dropped.
  bool Take(size_t ticket, TSearcher::TMadeTexts& made);

 private:
  struct TJob {
    std::u16string archive;
    TSearcher::TMadeTexts made;
    bool matched = false;
    bool done = false;
  };
  void Loop();
  // Whether a judge may start the next queued archive.
  bool MayStart() const;
  // Judges the next queued archive; called and returns with lock held.
  void JudgeNext(std::unique_lock<std::mutex>& lock);
  // Drops the oldest job, taken or passed over.
  void PopFront();

  const TSearcher& searcher_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  // The queue from the oldest ticket not taken; a judge keeps its own hold
  // of its job, so dropping one under way is safe.
  std::deque<std::shared_ptr<TJob>> jobs_;
  size_t first_ = 0;
  size_t next_ = 0;
  size_t awaited_ = SIZE_MAX;
  // Bytes of the made texts that judged jobs hold.
  size_t held_ = 0;
  bool stop_ = false;
  // Judges handed to the threads and not yet returned.
  unsigned judges_ = 0;
  std::condition_variable left_;
};

TContentJudges::TContentJudges(const TSearcher& searcher) : searcher_(searcher) {
  // The task thread judges too while it waits: one thread per other core.
  const unsigned cores = UsableCores();
  const unsigned count = cores > 1 ? cores - 1 : 0;
  for (unsigned i = 0; i < count; ++i) {
    {
      std::lock_guard lock(mutex_);
      ++judges_;
    }
    bool started = false;
    try {
      started = TJudgeThreads::Get().Run([this] { Loop(); });
    } catch (...) {
    }
    if (!started) {
      // Fewer threads judge; the task thread takes what they don't.
      std::lock_guard lock(mutex_);
      --judges_;
      break;
    }
  }
}

TContentJudges::~TContentJudges() {
  std::unique_lock lock(mutex_);
  stop_ = true;
  jobs_.clear();
  work_.notify_all();
  // A judge handed over and not yet started comes, sees the stop and goes.
  left_.wait(lock, [this] { return judges_ == 0; });
}

size_t TContentJudges::Add(std::vector<std::u16string> archives) {
  size_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = first_ + jobs_.size();
    for (std::u16string& archive : archives) {
      auto job = std::make_shared<TJob>();
      job->archive = std::move(archive);
      jobs_.push_back(std::move(job));
    }
  }
  work_.notify_all();
  return ticket;
}

bool TContentJudges::MayStart() const {
  return next_ < first_ + jobs_.size() && held_ < kMaxHeldTexts;
}

void TContentJudges::PopFront() {
  const std::shared_ptr<TJob>& job = jobs_.front();
  if (job->done) {
    const bool full = held_ >= kMaxHeldTexts;
    held_ -= HeldBytes(job->made);
    // The judges that stopped for the texts held may go on.
    if (full && held_ < kMaxHeldTexts) work_.notify_all();
  }
  jobs_.pop_front();
  ++first_;
  next_ = std::max(next_, first_);
}

bool TContentJudges::Take(size_t ticket, TSearcher::TMadeTexts& made) {
  std::unique_lock lock(mutex_);
  while (first_ < ticket && !jobs_.empty()) PopFront();
  if (first_ != ticket || jobs_.empty()) return false;
  const std::shared_ptr<TJob> job = jobs_.front();
  while (!job->done) {
    // Its own job first when no judge has started it, then later ones.
    if (next_ == ticket || MayStart()) {
      JudgeNext(lock);
    } else {
      awaited_ = ticket;
      done_.wait(lock);
      awaited_ = SIZE_MAX;
    }
  }
  PopFront();
  made = std::move(job->made);
  return job->matched;
}

void TContentJudges::JudgeNext(std::unique_lock<std::mutex>& lock) {
  const size_t ticket = next_++;
  const std::shared_ptr<TJob> job = jobs_[ticket - first_];
  lock.unlock();
  TSearcher::TMadeTexts made;
  // ArchiveMatches catches what its archive raises; this is the thread's
  // last stop.
  bool matched = false;
  try {
    matched = searcher_.ArchiveMatches(job->archive, made);
  } catch (...) {
    made.clear();
  }
  lock.lock();
  job->matched = matched;
  job->made = std::move(made);
  job->done = true;
  // A job dropped meanwhile holds nothing of the count.
  if (ticket >= first_) held_ += HeldBytes(job->made);
  if (ticket == awaited_) done_.notify_all();
}

void TContentJudges::Loop() {
  std::unique_lock lock(mutex_);
  try {
    for (;;) {
      work_.wait(lock, [this] { return stop_ || MayStart(); });
      if (stop_) break;
      JudgeNext(lock);
    }
  } catch (...) {
    // The others and the task thread judge what this one leaves.
  }
  if (!lock.owns_lock()) lock.lock();
  // The judges may end once the last one leaves: nothing of them is
  // touched after this.
  if (--judges_ == 0) left_.notify_all();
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

bool TFindTask::ReadNextCat() {
  while (ReadCatsIter < CatIds.size()) {
    const size_t index = ReadCatsIter++;
    TCat* cat = nullptr;
    if (!base->FindCat(CatIds[index].CatId, cat)) continue;
    base->LoadCat(*cat);
    TReadCat read;
    read.CatsIndex = index;
    for (TItem* item = cat->FirstChildItem(); item != nullptr; item = item->NextItem())
      read.ItemIds.push_back(item->id());
    if (read.ItemIds.empty()) continue;
    reading.push_back(std::move(read));
    return true;
  }
  return false;
}

void TFindTask::ReadAhead() {
  while (OnTheWay < kReadAhead) {
    if (reading.empty() || reading.back().ahead.size() == reading.back().ItemIds.size()) {
      if (!ReadNextCat()) return;
      continue;
    }
    // What the base holds is read on this thread only.
    TReadCat& read = reading.back();
    TCat* cat = nullptr;
    const bool found = base->FindCat(CatIds[read.CatsIndex].CatId, cat);
    const size_t from = read.ahead.size();
    const size_t end = std::min(read.ItemIds.size(), from + (kReadAhead - OnTheWay));
    std::vector<std::u16string> archives;
    std::vector<size_t> places;
    for (size_t i = from; i < end; ++i) {
      TAhead& one = read.ahead.emplace_back();
      TItem* item = nullptr;
      if (!found || !cat->FindItem(read.ItemIds[i], item) || item == nullptr) continue;
      std::u16string archive;
      one.verdict = searcher.MatchWithoutContent(*item, archive);
      if (one.verdict >= 0) continue;
      archives.push_back(std::move(archive));
      places.push_back(i);
    }
    OnTheWay += end - from;
    if (archives.empty()) continue;
    if (!judges) judges = std::make_unique<TContentJudges>(searcher);
    const size_t ticket = judges->Add(std::move(archives));
    for (size_t k = 0; k < places.size(); ++k) read.ahead[places[k]].ticket = ticket + k;
  }
}

void TFindTask::PassCat() {
  const size_t read = reading.front().ahead.size();
  OnTheWay -= read - std::min(read, ItemsIter);
  ItemsIter = ItemIds.size();
}

void TFindTask::NextCat() {
  // The category walked is done with, what was read of it too.
  if (CurCatId != 0 && !reading.empty()) {
    PassCat();
    reading.pop_front();
  }
  ItemIds.clear();
  ItemsIter = 0;
  CurCatId = 0;
  if (reading.empty()) ReadAhead();
  if (reading.empty()) {
    // Every category is passed: the last one counts as processed too.
    CatsIter = CatIds.size();
    ProcessedItems = TotalItems;
    return;
  }
  const TReadCat& next = reading.front();
  for (; CatsIter <= next.CatsIndex; ++CatsIter) {
    if (CatsIter > 0) ProcessedItems += CatIds[CatsIter - 1].count;
  }
  CurCatId = CatIds[next.CatsIndex].CatId;
  ItemIds = next.ItemIds;
}

void TFindTask::step() {
  StartStep();
  if (CurCatId == 0 || ItemsIter >= ItemIds.size()) NextCat();
  if (CurCatId == 0) {
    status = tsEnded;
    judges.reset();
    return;
  }
  TCat* cat = nullptr;
  if (!base->FindCat(CurCatId, cat)) {
    PassCat();
    return;
  }
  while (ItemsIter < ItemIds.size() && InSlice()) {
    // Refilled by halves, so that the judges are woken seldom.
    if (OnTheWay < kReadAhead / 2) ReadAhead();
    const TAhead& one = reading.front().ahead.at(ItemsIter);
    int verdict = one.verdict;
    TSearcher::TMadeTexts made;
    if (verdict < 0) verdict = judges->Take(one.ticket, made) ? 1 : 0;
    --OnTheWay;
    // Read ahead: the item counts only when it is still there.
    TItem* item = nullptr;
    if (cat->FindItem(ItemIds[ItemsIter], item) && item != nullptr) {
      if (!made.empty()) searcher.KeepMadeTexts(*item, made);
      if (verdict == 1) {
        FoundedIds.push_back(ItemIds[ItemsIter]);
        ++founded;
      }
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
