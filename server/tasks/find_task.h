// Searching the base as a long task: the searcher decides whether one item
// matches (date range, icon mark, key words in its texts and its stored
// content, PDF text included); the task walks the chosen categories item by
// item and hands the hits over in portions with each poll. The stored
// contents are judged on threads kept for the searches, ahead of the walk.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/date_helpers.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "server/tasks/long_tasks.h"
#include "server/tasks/params.h"

namespace sorvane {

class TCat;
class TItem;
class TItemContentFile;
class TContentJudges;

// Whether one item matches the search.
class TSearcher {
 public:
  // Texts made of a stored PDF file on the way, by the file's place in the
  // content (0 the main file, then 1 + its index among the others).
  using TMadeTexts = std::vector<std::pair<size_t, std::u16string>>;

  TSearcher(TBase* base, const TInParams& InParams);

  // Any failure inside means no match.
  bool SearchInItem(TItem& item);

  // The verdict from what the base holds about the item: 1 a match, 0 none,
  // -1 when its stored content decides (archive is then its archive's path).
  int MatchWithoutContent(TItem& item, std::u16string& archive);
  // Whether the content stored in that archive matches. Touches no object
  // of the base, so several threads may ask at once.
  bool ArchiveMatches(const std::u16string& archive, TMadeTexts& made) const;
  // Stores the PDF texts made while searching the item, so that later
  // searches don't read the files again.
  void KeepMadeTexts(TItem& item, const TMadeTexts& made);

  // Tests of one text against the words; public for the unit tests.
  bool MatchWide(std::u16string text) const;
  bool MatchAnsi(std::string text) const;
  // A UTF-8 text, as MatchWide of its wide form.
  bool MatchUtf8(const std::string& text) const;
  // True when the text made of this UTF-8 page can't match, seen from its
  // HTML alone; false when only the text can tell.
  bool TextCannotMatch(const std::string& html) const;

  TBase* base;
  bool AllKeys, CaseSens, WholeWords, InContent, InURLs, InCaptions, InComments, InHTML;
  bool IsPhrase = false;
  TIconMark IconMark;
  bool IsDateFrom, IsDateTo;
  TDateTime DateFrom = 0, DateTo = 0;
  std::vector<std::u16string> WordsListW;
  std::vector<std::string> WordsListA;

 private:
  bool FileMatches(const TItemContentFile& file, size_t place, TMadeTexts& made) const;
  // The words that are plain ASCII, as bytes, and whether every word is.
  std::vector<std::string> AsciiWords;
  bool AllWordsAscii = true;
  // Every word is ASCII letters and digits only (and there is one).
  bool AlnumWords = false;
};

// The find task.
class TFindTask : public TLongTask {
 public:
  TFindTask(TBase* base, const TInParams& InParams, std::u16string_view clientId);
  ~TFindTask() override;

  void GetResults(TOutParams& OutParams) override;
  void step() override;

  struct TCatCount {
    int32_t CatId;
    int32_t count;
  };

  TSearcher searcher;
  std::vector<TCatCount> CatIds;
  TItemIdsList ItemIds;
  TItemIdsList FoundedIds;
  int32_t CurCatId = 0;
  size_t CatsIter = 0;
  size_t ItemsIter = 0;
  int64_t ProcessedItems = 0;
  int64_t TotalItems = 0;
  int32_t founded = 0;

 private:
  // An item read ahead of the walk: its verdict, or -1 and the ticket of the
  // judgement of its stored content.
  struct TAhead {
    int verdict = 0;
    size_t ticket = 0;
  };
  // A category read ahead: its place in CatIds, its items as it held them
  // then, and what is on the way for the first of them.
  struct TReadCat {
    size_t CatsIndex = 0;
    TItemIdsList ItemIds;
    std::vector<TAhead> ahead;
  };

  void Collect(int32_t CatId);
  void NextCat();
  // Passes the rest of the current category, what was read ahead of it too.
  void PassCat();
  // Reads items ahead of the walk until enough are on the way, the
  // following categories' too, and hands their archives to the judges.
  void ReadAhead();
  bool ReadNextCat();

  std::deque<TReadCat> reading;
  size_t ReadCatsIter = 0;
  // Items read ahead and not yet walked.
  size_t OnTheWay = 0;
  // Judges with searcher: declared after it, so that they end first.
  std::unique_ptr<TContentJudges> judges;
};

}  // namespace sorvane
