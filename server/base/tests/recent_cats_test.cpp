/*
 * Checks the lists of recent and favourite categories, some helpers for category ids and texts,
 * and how the interface language is listed and chosen. The list tests run against a fake base with
 * a small category tree: a list is filled, changed, and then read back both as comma-separated
 * text and as JSON. The language tests write small files into a temporary home and choose between
 * them through the locale variables and the stored setting. Those two and the program folder live
 * outside the tested calls, so each test has to set what it depends on first.
 */
#include "server/base/recent_cats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/cat_list.h"
#include "server/base/tests/support/cat_list_fake_base.h"

namespace sorvane {
namespace {

using platform::testing::TempHome;
using testing::FakeBase;

// The compact JSON text without the line breaks the writer puts between members.
std::string Json(const THistoryCats& list) {
  std::string text = list.ToJSON()->stringify();
  std::erase(text, '\r');
  std::erase(text, '\n');
  return text;
}

std::unique_ptr<TJSONData> Array(std::string_view text) {
  return ParseJSON(text);
}

// The tree is 12 and 57 below category 2, and 60 below 57, so there is an id at each of two
// levels.
class RecentCatsTest : public ::testing::Test {
 protected:
  RecentCatsTest() {
    base.AddCat(2, 12, u"a");
    base.AddCat(2, 57, u"b");
    base.AddCat(57, 60, u"below b");
  }
  FakeBase base;
};

TEST_F(RecentCatsTest, UpdateMovesTheIdToTheTop) {
  THistoryCats recent(10, base);
  recent.SetData(u"12,57,2");
  recent.Update(57);
  EXPECT_EQ(Json(recent), "[57,12,2]");
  EXPECT_EQ(recent.GetData(), u"57,12,2");
  // 60 was not in the list, so it is added at the top and the others move down.
  recent.Update(60);
  EXPECT_EQ(Json(recent), "[60,57,12,2]");
}

TEST_F(RecentCatsTest, AFullListDropsItsLastEntry) {
  for (int32_t id = 13; id <= 20; ++id) base.AddCat(2, id, u"x");
  THistoryCats recent(10, base);
  // Ten ids for a limit of ten. Putting 57 in front pushes out the last one, 2.
  recent.SetData(u"13,14,15,16,17,18,19,20,12,2");
  recent.Update(57);
  EXPECT_EQ(recent.GetData(), u"57,13,14,15,16,17,18,19,20,12");
}

TEST_F(RecentCatsTest, PackDropsWhatIsNotBelowSavedItems) {
  TCat* moved = base.AddCat(2, 70, u"moved");
  TCat* auto_cat = nullptr;
  base.cats.FindCat(3, auto_cat);
  // Moves 70 out of category 2 into 3. It still exists, so only its new place can make Pack drop
  // it.
  base.cats.ReinsertCatId(*moved, *auto_cat, 0);
  THistoryCats recent(10, base);
  // Pack keeps 12, 2 itself and 60, which is two levels down. "abc" and "57x" are not whole
  // numbers, 70 now lies below 3, and the rest are not in the tree of category 2.
  recent.SetData(u"70,abc,12,99,1,5,3,7,2,57x,60");
  recent.Pack();
  EXPECT_EQ(recent.GetData(), u"12,2,60");
}

TEST(RecentCats, PackChangesNothingWithoutSavedItems) {
  FakeBase base;
  // With no categories every id would look invalid. Pack must then leave the list alone, or a base
  // that isn't loaded would wipe it.
  base.cats.Clear();
  THistoryCats recent(10, base);
  recent.SetData(u"abc,12");
  recent.Pack();
  EXPECT_EQ(recent.GetData(), u"abc,12");
  EXPECT_EQ(Json(recent), "[12]");
}

TEST_F(RecentCatsTest, FavouritesKeepTheirOrderOnceEach) {
  TFavCats fav(512, base);
  // For a repeated id the last position counts: 57, 12, 57 becomes 12, 57.
  fav.Update(*Array("[57, 12, 57]"));
  EXPECT_EQ(Json(fav), "[12,57]");
  EXPECT_EQ(fav.GetData(), u"12,57");
  EXPECT_GT(fav.LastChanged, 0);

  // Set back to 0 so that a new value can only come from the next update, which counts as a change
  // even though it leaves the list empty.
  fav.LastChanged = 0;
  fav.Update(*Array("[7]"));
  EXPECT_EQ(Json(fav), "[]");
  EXPECT_GT(fav.LastChanged, 0);

  // With a limit of 2 the list keeps the first two ids, and 12 no longer fits.
  TFavCats small(2, base);
  small.Update(*Array("[60, 57, 12, \"x\", {}]"));
  EXPECT_EQ(Json(small), "[60,57]");
}

TEST(CatHelpers, DefaultAndListedIds) {
  EXPECT_EQ(DefaultCatId(0), 2);
  EXPECT_EQ(DefaultCatId(-4), 2);
  EXPECT_EQ(DefaultCatId(1), 2);
  EXPECT_EQ(DefaultCatId(3), 3);
  EXPECT_EQ(DefaultCatId(57), 57);
  std::vector<int32_t> listed, unlisted;
  // The condition picks which of the two lists receives the id, so together they hold every id
  // from 0 to 12.
  for (int32_t id = 0; id <= 12; ++id) (IsListedCatId(id) ? listed : unlisted).push_back(id);
  EXPECT_EQ(listed, (std::vector<int32_t>{1, 2, 3, 5, 11, 12}));
  EXPECT_EQ(unlisted, (std::vector<int32_t>{0, 4, 6, 7, 8, 9, 10}));
}

TEST(CatHelpers, VersionAndAmpersands) {
  std::u16string version = VersionText();
  // "a.b.d" of the compiled-in "a.b.c.d".
  std::u16string full(kSorvaneFileVersion);
  // For "a.b.c.d" this is 3, the second dot, and the next line gives 5, the third dot. Joining the
  // text before 3 and the text from 5 on gives "a.b.d".
  size_t third = full.find(u'.', full.find(u'.') + 1);
  size_t fourth = full.find(u'.', third + 1);
  EXPECT_EQ(version, full.substr(0, third) + full.substr(fourth));
  // A doubled ampersand is removed as well and does not become a single one, which leaves the two
  // spaces around it.
  EXPECT_EQ(RemoveAmpersands(u"&File && Edit&"), u"File  Edit");
}

// Language files in a fresh folder.
class LanguageFilesTest : public ::testing::Test {
 protected:
  LanguageFilesTest() {
    // Both variables take precedence over LANG. They are emptied so that LANG alone decides in the
    // tests below.
    TempHome::Set("LC_ALL", "");
    TempHome::Set("LC_MESSAGES", "");
    folder = home.root() + "/langs/";
    mkdir(folder.c_str(), 0700);
  }
  // The program folder is set outside the fixture and would otherwise still point to the temporary
  // home of a finished test.
  ~LanguageFilesTest() override { SetLanguageProgramFolder(u""); }

  void Write(const std::string& name, const std::string& language) {
    TempHome::WriteFile(folder + name,
                        "[Intl File 4.0]\r\nLanguage=" + language + "\r\n[Strings]\r\n0=x\r\n");
  }
  std::u16string Folder() const { return Utf8ToWide(folder); }

  TempHome home;
  std::string folder;
};

TEST_F(LanguageFilesTest, ListGivesSortedLinesWithFirstLetterAccelerators) {
  Write("zq_de.int", "Deutsch");
  // The ampersand inside the name is dropped, and the list puts its own in front of the first
  // letter.
  Write("zq_da.int", "D&ansk");
  Write("zq_es.int", "Espanol");
  // Nothing is left of this name without its ampersand, so the file is not listed. Neither are the
  // file without the header and the folder with a matching name below.
  Write("zq_xx.int", "&");
  TempHome::WriteFile(folder + "zq_none.int", "[Strings]\r\n0=x\r\n");
  mkdir((folder + "zq_dir.int").c_str(), 0700);
  std::vector<std::u16string> list;
  ListLanguageFiles(Folder(), u"zq", list, false);
  std::u16string f = Folder();
  // zq_da.int is listed before zq_de.int, so Dansk takes the "d".
  EXPECT_EQ(list, (std::vector<std::u16string>{u"&Dansk=" + f + u"zq_da.int",
                                               u"&Espanol=" + f + u"zq_es.int",
                                               u"Deutsch=" + f + u"zq_de.int"}));
  // With true the names come without accelerators.
  ListLanguageFiles(Folder(), u"zq", list, true);
  EXPECT_EQ(list.front(), u"Dansk=" + f + u"zq_da.int");
}

TEST_F(LanguageFilesTest, ListFallsBackToEnglish) {
  // The old entry shows that the list is replaced and not added to. The English line is given even
  // though no such file exists.
  std::vector<std::u16string> list{u"stale"};
  ListLanguageFiles(Folder(), u"zq", list, false);
  EXPECT_EQ(list, std::vector<std::u16string>{u"&English=" + Folder() + u"zq_en.int"});
  ListLanguageFiles(Folder(), u"zq", list, true);
  EXPECT_EQ(list, std::vector<std::u16string>{u"English=" + Folder() + u"zq_en.int"});
}

TEST_F(LanguageFilesTest, PickDefaultLanguageFollowsTheLocale) {
  Write("zq_de.int", "Deutsch");
  Write("zq_cn.int", "Chinese");
  struct Case {
    const char* lang;
    const char16_t* expected;
  };
  // Only German and Chinese files exist. Any German locale gives "de", but for Chinese the region
  // matters: CN and SG give "cn", TW does not. French has no file and ends at "en".
  for (const Case& c : std::vector<Case>{{"de_DE.UTF-8", u"de"},
                                         {"de_AT", u"de"},
                                         {"zh_CN.UTF-8", u"cn"},
                                         {"zh_SG", u"cn"},
                                         {"zh_TW", u"en"},
                                         {"fr_FR", u"en"},
                                         {"C", u"en"}}) {
    TempHome::Set("LANG", c.lang);
    EXPECT_EQ(PickDefaultLanguage(Folder()), c.expected) << c.lang;
  }
}

TEST_F(LanguageFilesTest, LoadLanguageChecksAndStoresTheCode) {
  Write("zq_de.int", "Deutsch");
  SetLanguageProgramFolder(Utf8ToWide(home.root() + "/"));
  TempHome::Set("LANG", "fr_FR");

  // A whole file name is accepted and stored back as its code. LANG is French, which would give
  // "en", so "de" must come from the setting.
  SetAppSetStr(TAppSets::kCurLang, u"zq_de.int");
  EXPECT_EQ(LoadLanguage(), u"de");
  EXPECT_EQ(GetAppSetStr(TAppSets::kCurLang), u"de");

  // A code without its file falls back to the locale's choice, stored.
  SetAppSetStr(TAppSets::kCurLang, u"it");
  EXPECT_EQ(LoadLanguage(), u"en");
  EXPECT_EQ(GetAppSetStr(TAppSets::kCurLang), u"en");

  // A code that would climb out of the folder names no file.
  TempHome::WriteFile(home.root() + "/zq_x.int", "[Intl File 4.0]\r\nLanguage=X\r\n");
  // The file just written does exist one level up, so "en" shows that the code was refused and not
  // merely that its file was missing.
  SetAppSetStr(TAppSets::kCurLang, u"../zq_x");
  EXPECT_EQ(LoadLanguage(), u"en");

  // With an empty setting the locale decides, and a Swiss German one finds the German file.
  TempHome::Set("LANG", "de_CH.UTF-8");
  SetAppSetStr(TAppSets::kCurLang, u"");
  EXPECT_EQ(LoadLanguage(), u"de");
}

TEST(CatHelpers, ChmLangIdPrefersTheSetting) {
  TempHome home;
  TempHome::Set("LC_ALL", "");
  TempHome::Set("LC_MESSAGES", "");
  TempHome::Set("LANG", "de_DE.UTF-8");
  // 0 stands for no setting, so the id comes from the German locale. The second value wins
  // although LANG is still German.
  SetAppSetInt(TAppSets::kChmLangId, 0);
  EXPECT_EQ(GetChmLangId(), 1031);
  SetAppSetInt(TAppSets::kChmLangId, 1049);
  EXPECT_EQ(GetChmLangId(), 1049);
  EXPECT_FALSE(ProgIdRegistered(u"Word.Application"));
}

}  // namespace
}  // namespace sorvane
