// Searching the base as a long task: the searcher decides whether one item
// matches (date range, icon mark, key words in its texts and its stored
// content, PDF text included); the task walks the chosen categories item by
// item and hands the hits over in portions with each poll.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_helpers.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "server/tasks/long_tasks.h"
#include "server/tasks/params.h"

namespace sorvane {

class TItem;
class TItemContentFile;

// Whether one item matches the search.
class TSearcher {
 public:
  TSearcher(TBase* base, const TInParams& InParams);

  // Any failure inside means no match.
  bool SearchInItem(TItem& item);

  // Tests of one text against the words; public for the unit tests.
  bool MatchWide(std::u16string text) const;
  bool MatchAnsi(std::string text) const;

  TBase* base;
  bool AllKeys, CaseSens, WholeWords, InContent, InURLs, InCaptions, InComments, InHTML;
  bool IsPhrase = false;
  TIconMark IconMark;
  bool IsDateFrom, IsDateTo;
  TDateTime DateFrom = 0, DateTo = 0;
  std::vector<std::u16string> WordsListW;
  std::vector<std::string> WordsListA;
  bool NeedResave = false;

 private:
  bool TextsMatch(TItem& item);
  bool ContentMatches(TItem& item);
  bool FileMatches(TItemContentFile& file);
};

// The find task.
class TFindTask : public TLongTask {
 public:
  TFindTask(TBase* base, const TInParams& InParams, std::u16string_view clientId);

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
  void Collect(int32_t CatId);
  void NextCat();
};

}  // namespace sorvane
