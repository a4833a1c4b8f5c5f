// The options dialog's decisions without windows: the compiled-help masks,
// numeric edits, radio groups, the language to select, the save of every
// page when one fails, the collections listed, and the page-icon labels.
#include "client/dialogs/options_rules.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/string_functions.h"

namespace sorvane::client::options_rules {
namespace {

std::vector<bool> Boxes(const std::vector<TChmButton>& buttons, int32_t mask) {
  std::vector<bool> checked;
  for (const TChmButton& button : buttons) checked.push_back(mask & button.bit);
  return checked;
}

TEST(OptionsRules, ChmMasksKeepOnlyTheBitsOfTheirBoxes) {
  // The default shows every multiple-page box but Refresh.
  std::vector<bool> multi = Boxes(ChmMultiButtons(), 0x10385E);
  for (size_t i = 0; i < multi.size(); ++i)
    EXPECT_EQ(multi[i], std::string(ChmMultiButtons()[i].caption) != "Refresh") << i;
  // Unticking Sync clears its bit and nothing else.
  multi[9] = false;
  EXPECT_EQ(ChmMask(ChmMultiButtons(), multi), 0x10305E);
  // Bits without a box go.
  EXPECT_EQ(ChmMask(ChmOneButtons(), Boxes(ChmOneButtons(), 0x7FFFFFFF)), 0x10307C);
  EXPECT_EQ(ChmMask(ChmOneButtons(), Boxes(ChmOneButtons(), 1060956)), 1060956);
}

TEST(OptionsRules, NumericEditsFallBackWhenTheTextIsNoNumber) {
  const struct {
    std::u16string text;
    int32_t fallback, expected;
  } cases[] = {{u"abc", 150, 150},
               {u"", 0, 0},
               {u"200", 150, 200},
               {u"0", 150, 0},
               {u"12a", 150, 150},
               {u"-5", 150, 150},
               {u"2147483647", 1, 2147483647},
               {u"2147483648", 7, 7},
               {u"99999999999", 7, 7}};
  for (const auto& c : cases)
    EXPECT_EQ(NumberOr(c.text, c.fallback), c.expected) << WideToUtf8(c.text);
}

TEST(OptionsRules, ARadioGroupGivesItsFirstCheckedElseItsLastValue) {
  EXPECT_EQ(RadioValue({true, false, false}), 0);
  EXPECT_EQ(RadioValue({false, true, false}), 1);
  EXPECT_EQ(RadioValue({false, false, false}), 2);
  EXPECT_EQ(RadioValue({false, false}), 1);
}

TEST(OptionsRules, TheLanguageListSelectsTheCurrentThenEnglishThenTheFirst) {
  const std::vector<std::u16string> codes = {u"fr", u"de", u"en"};
  EXPECT_EQ(LanguageIndex(codes, u"DE"), 1);
  EXPECT_EQ(LanguageIndex(codes, u""), 2);
  EXPECT_EQ(LanguageIndex(codes, u"it"), 0);
  EXPECT_EQ(LanguageIndex({u"fr"}, u""), 0);
  EXPECT_EQ(LanguageIndex({}, u"de"), -1);
}

TEST(OptionsRules, APageThatFailsToSaveStopsNoOtherAndIsNamed) {
  std::vector<std::string> saved;
  const std::vector<TPageSave> pages = {
      {u"General", [&] { saved.push_back("General"); }},
      {u"User Interface", [] { throw std::runtime_error("broken"); }},
      {u"Save", [&] { saved.push_back("Save"); }},
      {u"Page Icons", [] { throw 3; }},
      {u"Thumbnails", [&] { saved.push_back("Thumbnails"); }}};
  const std::vector<std::u16string> failed = SaveEveryPage(pages);
  EXPECT_EQ(saved, (std::vector<std::string>{"General", "Save", "Thumbnails"}));
  EXPECT_EQ(failed, (std::vector<std::u16string>{u"User Interface", u"Page Icons"}));
  const std::string text = WideToUtf8(SaveFailureText(failed));
  EXPECT_NE(text.find("\"User Interface\", \"Page Icons\""), std::string::npos) << text;
  EXPECT_TRUE(SaveEveryPage({{u"General", [] {}}}).empty());
}

TEST(OptionsRules, TheOpenCollectionIsNotAmongTheOthers) {
  const std::vector<std::u16string> known = {u"/home/u/Base/", u"/home/u/Other/", u"/HOME/U/BASE",
                                             u"/home/u/Third"};
  EXPECT_EQ(OtherCollections(known, u"/home/u/Base"),
            (std::vector<std::u16string>{u"/home/u/Other", u"/home/u/Third"}));
  EXPECT_EQ(OtherCollections(known, u"").size(), 4u);
  EXPECT_NE(WideToUtf8(RemoveRefusedText(u"/x", true)).find("/x"), std::string::npos);
}

TEST(OptionsRules, OnlyLabelsThatDifferFromTheirDefaultAreStored) {
  const std::vector<std::u16string> defaults = {u"&Important", u"Review", u"Live"};
  // Typed equal to its default: not stored, and no change.
  TMarkLabels same = MarkLabels({u"Important", u"Review", u"Live"}, defaults, {u"", u"", u""});
  EXPECT_TRUE(same.labels.empty());
  EXPECT_FALSE(same.changed);
  // A new text is stored; a stored label set back to the default is a change.
  TMarkLabels edited = MarkLabels({u"Urgent", u"Review", u"Live"}, defaults, {u"", u"Mine", u""});
  ASSERT_EQ(edited.labels.size(), 1u);
  EXPECT_EQ(edited.labels[0].mark, 1);
  EXPECT_EQ(edited.labels[0].text, u"Urgent");
  EXPECT_TRUE(edited.changed);
  // The stored text again is no change.
  TMarkLabels kept = MarkLabels({u"Urgent", u"Review", u"Live"}, defaults, {u"Urgent", u"", u""});
  EXPECT_FALSE(kept.changed);
  EXPECT_EQ(ScriptType(true, false, true), 5);
  EXPECT_EQ(ScriptType(false, true, false), 2);
}

}  // namespace
}  // namespace sorvane::client::options_rules
