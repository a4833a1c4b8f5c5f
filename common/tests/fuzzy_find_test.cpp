/*
 * Tests the search for the stored address closest to a sought one, and the list that turns
 * addresses into local show links. One table of cases drives two tests: FuzzyFindUrl goes through
 * the full candidate list, and TFuzzyUrlIndex must give the same position and score. A further
 * test pools the candidates of the whole table and uses FuzzyFindUrl as the reference for the
 * index. A change to the scoring therefore has to be made so that both searches still agree.
 */
#include "common/fuzzy_find.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

// The expected position is an index into candidates, or -1 with a score of 0 when nothing fits.
// The name also becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct FuzzyCase {
  const char* name;
  std::u16string sought;
  std::vector<std::u16string> candidates;
  bool host_tolerance;
  int expected;
  double score;
};

// Failure messages name the case, not its bytes.
void PrintTo(const FuzzyCase& c, std::ostream* out) {
  *out << c.name;
}

class FuzzyFindUrlTest : public testing::TestWithParam<FuzzyCase> {};

TEST_P(FuzzyFindUrlTest, PicksTheCandidate) {
  const FuzzyCase& c = GetParam();
  // The search gets a count and a callback, not the list, and fetches candidates by position. The
  // callback refers to the case, which outlives the search.
  TFFDataItems data(static_cast<int>(c.candidates.size()),
                    [&](int i) { return c.candidates[static_cast<size_t>(i)]; });
  // Starts at a value no case expects, so a search that leaves the score unset fails.
  double score = -1;
  EXPECT_EQ(FuzzyFindUrl(c.sought, data, score, c.host_tolerance), c.expected);
  EXPECT_DOUBLE_EQ(score, c.score);
}

// The scores show how the parts add up: a share of up to 1 for the matching text, plus 0.5 when
// the host is the same. In LongestCommonPrefix "id=12345" has 8 characters, of which "id=1234"
// covers 7, giving 7/8 + 0.5. In SameHostBeforeNearHost 3 of 4 characters on the same host give
// 1.25 and beat a full match on a near host, which gives 1.0. With host tolerance, the same path
// on a sibling host wins with 1.0 over a candidate that scores 1.5 without it.
const FuzzyCase kCases[] = {
    {"ParamsAfterTheAddress",
     u"http://a.com/p",
     {u"http://a.com/p/x", u"http://a.com/p?x=1"},
     false,
     1,
     1.5},
    {"SlashAfterTheAddressIsNoMatch", u"http://a.com/p", {u"http://a.com/p/x"}, false, -1, 0},
    {"FragmentAfterTheAddress", u"http://a.com/p", {u"http://a.com/p#top"}, false, 0, 1.5},
    {"PartsInAnotherOrder",
     u"http://a.com/p?a=1&b=2",
     {u"http://a.com/p?a=1&c=3", u"http://a.com/p?b=2&a=1"},
     false,
     1,
     1.5},
    {"PartsMatchWithoutRegardToCase",
     u"http://a.com/p?ID=1&b=2",
     {u"http://a.com/p?b=2&id=1"},
     false,
     0,
     1.5},
    {"LongestCommonPrefix",
     u"http://a.com/p?id=12345",
     {u"http://a.com/p?id=9", u"http://a.com/p?id=1234"},
     false,
     1,
     7.0 / 8.0 + 0.5},
    {"AmpEntityInTheCandidate",
     u"http://a.com/p?a=1&b=2",
     {u"http://a.com/p?a=1&amp;b=2"},
     false,
     0,
     1.5},
    {"HttpsNeverMeetsHttp", u"https://a.com/p?x=1", {u"http://a.com/p?x=1"}, false, -1, 0},
    {"HttpNeverMeetsHttps", u"http://a.com/p?x=1", {u"https://a.com/p?x=1"}, false, -1, 0},
    {"OtherHostIsSkipped", u"http://a.com/p?x=1", {u"http://b.com/p?x=1"}, false, -1, 0},
    {"NearHostScoresWithoutBonus",
     u"http://www.sub.a.com/p?id=5",
     {u"http://img.sub.a.com/p?id=5"},
     false,
     0,
     1.0},
    {"SameHostSingleWord", u"http://a.com/p?print", {u"http://a.com/p?other"}, false, 0, 1.0},
    {"NearHostSingleWord",
     u"http://www.sub.a.com/p?print",
     {u"http://img.sub.a.com/p?other"},
     false,
     0,
     0.5},
    {"SameHostBeforeNearHost",
     u"http://www.sub.a.com/p?id=5",
     {u"http://img.sub.a.com/p?id=5", u"http://www.sub.a.com/p?id=6"},
     false,
     1,
     0.75 + 0.5},
    {"FolderOfTheSoughtAddress",
     u"http://a.com/dir/page.php?id=5",
     {u"http://a.com/other/page.php?id=5", u"http://a.com/dir/view.php?id=5"},
     false,
     1,
     1.5},
    {"HtmFindsHtml",
     u"http://a.com/p.htm",
     {u"http://a.com/x.html", u"http://a.com/p.html"},
     false,
     1,
     1.0},
    {"HtmlFindsHtm", u"http://a.com/p.html", {u"http://a.com/p.htm"}, false, 0, 1.0},
    {"OtherSubDomainWithTolerance",
     u"http://www.a.com/x/y.png",
     {u"http://www.a.com/x/y.png?v=1", u"http://img.a.com/x/y.png"},
     true,
     1,
     1.0},
    {"OtherSubDomainWithoutTolerance",
     u"http://www.a.com/x/y.png",
     {u"http://www.a.com/x/y.png?v=1", u"http://img.a.com/x/y.png"},
     false,
     0,
     1.5},
    {"NoCandidates", u"http://a.com/p?x=1", {}, true, -1, 0},
};

// The instantiation covers every TEST_P of this suite, including the one defined further down.
INSTANTIATE_TEST_SUITE_P(Cases, FuzzyFindUrlTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FuzzyCase>& info) {
                           return info.param.name;
                         });

// The index walks only some of the candidates and must pick what the whole
// list gives.
TEST_P(FuzzyFindUrlTest, TheIndexPicksTheSameCandidate) {
  const FuzzyCase& c = GetParam();
  // Cases with tolerance have no counterpart in the index, so comparing them would prove nothing.
  if (c.host_tolerance) GTEST_SKIP() << "the index searches without host tolerance";
  TFuzzyUrlIndex index(c.candidates, true);
  double score = -1;
  EXPECT_EQ(index.Find(c.sought, score), c.expected);
  EXPECT_DOUBLE_EQ(score, c.score);
}

// Every case's address sought among the candidates of all cases at once,
// with near-misses in other folders and under other separators.
TEST(FuzzyUrlIndex, AgreesWithTheWholeListOverMixedCandidates) {
  std::vector<std::u16string> all;
  std::vector<std::u16string> sought;
  for (const FuzzyCase& c : kCases) {
    all.insert(all.end(), c.candidates.begin(), c.candidates.end());
    sought.push_back(c.sought);
  }
  // These addresses serve as candidates and as sought texts. Each is also sought with an "x"
  // appended and cut to half its length, which ends the text in the middle of a host, folder or
  // parameter. The empty address tests that neither search needs a minimum length.
  for (const char16_t* url :
       {u"http://a.com/x/p.php?b=2&a=1", u"https://a.com/x/p.php?a=1", u"http://a.com/x/q.php=a",
        u"http://a.com/x/y/p.php?a=1", u"http://b.a.com/x/p.php?a=1&amp;b=2", u"http://a.com/p#top",
        u"http://a.com/p@v", u"http://a.com/x/", u"http://a.com/x/index.html", u"ftp://a.com/x/p",
        u"http://a.com/x/p.htm", u"http://a.com/x/p.html?z", u"p.php?a=1", u""}) {
    all.push_back(url);
    sought.push_back(url);
    sought.push_back(std::u16string(url) + u"x");
    sought.push_back(std::u16string(url).substr(0, std::u16string(url).size() / 2));
  }
  TFuzzyUrlIndex index(all, true);
  TFFDataItems whole(static_cast<int>(all.size()),
                     [&](int i) { return all[static_cast<size_t>(i)]; });
  for (const std::u16string& url : sought) {
    // The two scores start at different values, so they cannot agree by both being left untouched.
    double expected_score = -1;
    double score = -2;
    // Host tolerance is off for all sought addresses here, also for those whose own case turns it
    // on, because the index searches without it.
    const int expected = FuzzyFindUrl(url, whole, expected_score, false);
    // Copying character by character is enough for the message, as the addresses are plain ASCII.
    EXPECT_EQ(index.Find(url, score), expected) << std::string(url.begin(), url.end());
    EXPECT_DOUBLE_EQ(score, expected_score) << std::string(url.begin(), url.end());
  }
}

TEST(FuzzyFindUrl, HtmRetryOnlyForFiles) {
  std::vector<std::u16string> urls{u"http://a.com/p.html"};
  TFFDataItems data(1, [&](int i) { return urls[static_cast<size_t>(i)]; });
  // With this flag off, ".htm" is not tried again as ".html". The table's HtmFindsHtml case leaves
  // the flag at its default and does find such a pair.
  data.IsFiles = false;
  double score = 0;
  EXPECT_EQ(FuzzyFindUrl(u"http://a.com/p.htm", data, score, false), -1);
  EXPECT_EQ(score, 0);
}

TEST(ShowItemsList, FirstItemWinsAndTheShowAddressIsKept) {
  // The port is shared by the whole process and stays changed after this test.
  SetShowPort(7001);
  TShowItemsList list(u"B1");
  list.AddItem(TItemId{12, 345}, u"http://a.com/p.html");
  // The same address under a second id does not replace the first: the link below carries 345, not
  // 999.
  list.AddItem(TItemId{12, 999}, u"http://a.com/p.html");
  std::u16string first, second;
  ASSERT_TRUE(list.GetShowUrl(u"http://a.com/p.html", first));
  EXPECT_EQ(first, u"http://localhost:7001/show/item/B1/12/345/");
  SetShowPort(7002);  // formed once, then kept
  ASSERT_TRUE(list.GetShowUrl(u"http://a.com/p.html", second));
  EXPECT_EQ(second, first);
  // Addresses are compared with regard to case, unlike the parameters in the fuzzy search.
  EXPECT_FALSE(list.GetShowUrl(u"http://a.com/P.html", second));
  // The index page address is not kept like an item's and follows the current port.
  EXPECT_EQ(ShowIndexPageUrl(), u"http://localhost:7002/show/sorvane/index.htm");
}

}  // namespace
}  // namespace sorvane
