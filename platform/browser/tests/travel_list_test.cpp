// The tab's own back/forward list: entries added, replaced and travelled
// to as documents commit, and the edits the library makes.
#include "platform/browser/travel_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvane::platform::browser {
namespace {

class TravelListTest : public ::testing::Test {
 protected:
  TTravelList list{[this](const std::string& url) { loads.push_back(url); }};
  std::vector<std::string> loads;

  std::string Urls() {
    // Oldest first, the current one in brackets.
    const size_t back = list.GetCount(kTravelBack);
    std::vector<TTravelEntry> all = list.EnumEntries(kTravelAll);
    std::string text;
    for (size_t i = back; i > 0; --i) text += all[i].url + " ";
    text += "[" + all[0].url + "]";
    for (size_t i = back + 1; i < all.size(); ++i) text += " " + all[i].url;
    return text;
  }
};

TEST_F(TravelListTest, CommittedDocumentsAddReplaceAndTravel) {
  list.Committed("a");
  list.Committed("b");
  list.Committed("c");
  EXPECT_EQ(Urls(), "a b [c]");

  ASSERT_TRUE(list.Go(-2));
  EXPECT_EQ(loads, std::vector<std::string>{"a"});
  EXPECT_EQ(Urls(), "a b [c]") << "nothing moves before the document commits";
  list.Committed("a2");  // the entry takes the address the document ended at
  EXPECT_EQ(Urls(), "[a2] b c");
  EXPECT_FALSE(list.CanGo(-1));
  EXPECT_TRUE(list.CanGo(2));

  // Without history the current entry takes the new document.
  const uint64_t current = list.EnumEntries(kTravelCurrent).front().id;
  list.ReplaceNext();
  list.Committed("d");
  EXPECT_EQ(Urls(), "[d] b c");
  EXPECT_EQ(list.EnumEntries(kTravelCurrent).front().id, current);

  // A new document drops the entries ahead.
  list.Committed("e");
  EXPECT_EQ(Urls(), "d [e]");
  EXPECT_FALSE(list.Go(1));
}

TEST_F(TravelListTest, EntriesAreRewrittenButTheCurrentOneStays) {
  list.Committed("a");
  list.SetTitle("Title A");
  list.Committed("b");
  const TTravelEntry a = *list.GetRelativeEntry(-1);
  EXPECT_EQ(a.title, "Title A");
  EXPECT_EQ(list.GetRelativeEntry(0)->title, "b") << "a new entry is titled by its address";

  const uint64_t made = list.CreateEntry("qdzq://a", "zq: Title A", a.id, true);
  ASSERT_NE(made, 0u);
  EXPECT_TRUE(list.RemoveEntry(a.id));
  EXPECT_EQ(Urls(), "qdzq://a [b]");
  EXPECT_EQ(list.GetRelativeEntry(-1)->id, made);

  EXPECT_FALSE(list.RemoveEntry(list.GetRelativeEntry(0)->id)) << "the current entry stays";
  EXPECT_EQ(list.CreateEntry("x", "x", 9999, false), 0u) << "no entry to place it by";
  EXPECT_FALSE(list.TravelTo(9999));
  EXPECT_FALSE(list.GetRelativeEntry(5));

  // An entry made behind the current one keeps the current one current.
  list.CreateEntry("c", "c", list.GetRelativeEntry(0)->id, false);
  EXPECT_EQ(Urls(), "qdzq://a [b] c");
}

}  // namespace
}  // namespace sorvane::platform::browser
