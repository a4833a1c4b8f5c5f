/*
 * Checks how the list of citation styles is loaded, changed, saved and read again, and how the
 * fields of a style turn into text or JSON and back. The list tests work in a temporary home: some
 * first put bytes into styles.dat, then load the list, send it a change as JSON or save it, and
 * look at the folder or at a second list to see what was really stored. In each of them LoadStyles
 * is the first call on a list, because the expected ids build on the built-in styles it fills in.
 * The text and JSON tests need no folder and compare a form with what comes back.
 */
#include "server/base/citation_styles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/citation_text.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

class CitationStylesTest : public ::testing::Test {
 protected:
  // Ends in a slash because file names are appended to it directly.
  std::string FolderBytes() const { return home.root() + "/common/"; }
  std::u16string Folder() const { return Utf8ToWide(FolderBytes()); }

  void WriteFile(const std::string& name, const std::string& bytes) {
    // An output stream doesn't create folders, so the folder has to exist before the file is
    // opened. Binary mode keeps each \r\n as given on every platform.
    fs::create_directories(FolderBytes());
    std::ofstream(FolderBytes() + name, std::ios::binary) << bytes;
  }

  std::vector<std::string> StyleFiles() const {
    std::vector<std::string> names;
    // Iterating over a folder that doesn't exist would throw, so a home where nothing was saved
    // yet counts as having no files.
    if (!fs::exists(FolderBytes())) return names;
    for (const auto& entry : fs::directory_iterator(FolderBytes()))
      names.push_back(entry.path().filename().string());
    // The order of directory entries is unspecified; sorting makes the comparisons with a fixed
    // list stable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The ids of a list, in order.
  static std::vector<int32_t> Ids(const TStylesList& list) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < list.count(); ++i) ids.push_back(list[i].id);
    return ids;
  }

  // A "changecitstyles" request of these styles (id, name) with the default
  // forms the server gives for each id, the home-page form set to home_page
  // when given.
  static std::unique_ptr<TJSONData> Request(
      const std::vector<std::pair<int32_t, std::u16string>>& styles,
      std::u16string_view home_page = {}) {
    auto in = std::make_unique<TJSONData>();
    TJSONData* array = in->NewArray(u"styles");
    for (const auto& [id, name] : styles) {
      // The online form comes before the home-page one, both for the current texts and for the
      // defaults. The empty third argument therefore leaves the online form at its default, while
      // home_page fills the other.
      auto style = TStylesList::NewStyle(id, name, u"", home_page, DefaultStyleText(id, true),
                                         DefaultStyleText(id, false));
      array->AddObject(u"", style->ToJSON());
    }
    return in;
  }

  platform::testing::TempHome home;
};

// With no styles.dat the list consists of ids 1 to 4 in that order. The field counts tell the two
// forms of MLA apart, 9 for a home page and 7 for an online posting, so swapped forms would show
// up here.
TEST_F(CitationStylesTest, WithoutAFileTheFourBuiltInStyles) {
  TStylesList styles(Folder());
  styles.LoadStyles();
  TJSONData out;
  styles.GetStyleNames(out);
  EXPECT_EQ(out.stringify(),
            "{\"styles\":[{\"id\":1,\r\n\"name\":\"MLA\"},\r\n{\"id\":2,\r\n\"name\":\"APA\"},\r\n"
            "{\"id\":3,\r\n\"name\":\"Chicago\"},\r\n{\"id\":4,\r\n\"name\":\"CBE\"}]}");
  const TCitateStyleDefinition* mla = styles.FindStyle(1);
  ASSERT_NE(mla, nullptr);
  EXPECT_EQ(mla->curHomePage.count(), 9);
  EXPECT_EQ(mla->curOnline.count(), 7);
  EXPECT_EQ(styles.FindStyle(3)->curOnline.count(), 5);
  EXPECT_FALSE(styles.HasStyle(5));
}

// Both stored files hold a header and no style, so loading gives the plain built-in list. Saving
// that list removes styles.dat and its numbered copy styles(1).dat instead of writing them, and
// leaves files of other names alone.
TEST_F(CitationStylesTest, UnchangedBuiltInStylesLeaveNoFile) {
  WriteFile("styles.dat", "Stream 1.2 File\r\n");
  WriteFile("styles(1).dat", "Stream 1.2 File\r\n");
  WriteFile("other.dat", "x");
  TStylesList styles(Folder());
  styles.LoadStyles();
  EXPECT_TRUE(styles.SaveStyles());
  EXPECT_EQ(StyleFiles(), std::vector<std::string>{"other.dat"});
}

// Id 0 asks for a new number, and numbering starts at 1001. The request 1, 0, 3, 4, 0 becomes 1,
// 1001, 3, 4, 1002, and the built-in style 2 that it leaves out is added at the end with its own
// name.
TEST_F(CitationStylesTest, ChangeKeepsBuiltInStylesAndNumbersNewOnes) {
  TStylesList styles(Folder());
  styles.LoadStyles();
  auto in = Request({{1, u"MLA"}, {0, u"Mine"}, {3, u"Chicago"}, {4, u"CBE"}, {0, u"Yours"}},
                    u"\\=field\\=f1\\=b\\=");
  ASSERT_TRUE(styles.ChangeStyles(*in));
  EXPECT_EQ(Ids(styles), (std::vector<int32_t>{1, 1001, 3, 4, 1002, 2}));
  EXPECT_EQ(styles.FindStyle(2)->name, u"APA");
  EXPECT_EQ(StyleFiles(), std::vector<std::string>{"styles.dat"});

  // A second list sees only what reached the disk, so equal ids, names and JSON show that the
  // order and both forms were stored too.
  TStylesList reread(Folder());
  reread.LoadStyles();
  EXPECT_EQ(Ids(reread), Ids(styles));
  for (int32_t i = 0; i < styles.count(); ++i) {
    EXPECT_EQ(reread[i].name, styles[i].name);
    EXPECT_EQ(reread[i].ToJSON()->stringify(), styles[i].ToJSON()->stringify()) << i;
  }
  const TCitateStyleDefinition* mine = reread.FindStyle(1001);
  // The home-page text sent above has the single field f1 with the style letter b. Stopping here
  // on a wrong count keeps the next line from indexing an empty list.
  ASSERT_EQ(mine->curHomePage.count(), 1);
  EXPECT_TRUE(mine->curHomePage[0].fbold);
  EXPECT_EQ(TStylesList::FieldsToText(mine->curOnline), DefaultStyleText(0, true));
}

// Two styles sent with the same id used to be written twice under that id,
// and the second was dropped when the file was read again.
TEST_F(CitationStylesTest, RepeatedIdInOneChangeIsRenumbered) {
  // The first 1005 keeps its id and the second is numbered like a new style. It gets 1001, the
  // first number of the new range, not one above 1005; the style with id 0 then takes 1002.
  TStylesList styles(Folder());
  styles.LoadStyles();
  auto in = Request({{1005, u"First"}, {1005, u"Second"}, {0, u"Third"}, {2, u"APA"}});
  ASSERT_TRUE(styles.ChangeStyles(*in));
  EXPECT_EQ(Ids(styles), (std::vector<int32_t>{1005, 1001, 1002, 2, 1, 3, 4}));

  TStylesList reread(Folder());
  reread.LoadStyles();
  EXPECT_EQ(Ids(reread), Ids(styles));
  EXPECT_EQ(reread.FindStyle(1005)->name, u"First");
  EXPECT_EQ(reread.FindStyle(1001)->name, u"Second");
  EXPECT_EQ(reread.FindStyle(1002)->name, u"Third");
}

TEST_F(CitationStylesTest, StoredFileForm) {
  // The bytes are UTF-8, so \xc3\xa9 is one letter in the name. The Type=4 objects are the styles;
  // the Type=6 object before them carries a date and adds nothing to the ids expected below.
  WriteFile("styles.dat",
            "Stream 1.2 File\r\n[Object]\r\nType=6\r\nDate=0\r\n"
            "[Object]\r\nType=4\r\nName=Mine \xc3\xa9\r\nId=1001\r\n"
            "HomePage=\\=field\\=f1\\=i\\=\r\n"
            "[Object]\r\nType=4\r\nName=Again\r\nId=1001\r\n"
            "[Object]\r\nType=4\r\nName=Broken\r\nId=1003\r\nHomePage=garbage\r\n"
            "Online=\\=nofield\\=\r\n"
            "[Object]\r\nType=4\r\nName=Renamed APA\r\nId=2\r\n");
  TStylesList styles(Folder());
  styles.LoadStyles();
  // A repeated id is ignored; the built-in styles still missing follow.
  EXPECT_EQ(Ids(styles), (std::vector<int32_t>{1001, 1003, 2, 1, 3, 4}));
  EXPECT_EQ(styles.FindStyle(1001)->name, u"Mine \u00e9");
  EXPECT_TRUE(styles.FindStyle(1001)->curHomePage[0].fitalic);
  // Invalid texts give the default forms; a missing key does too.
  const TCitateStyleDefinition* broken = styles.FindStyle(1003);
  EXPECT_EQ(TStylesList::FieldsToText(broken->curHomePage), DefaultStyleText(0, false));
  EXPECT_EQ(TStylesList::FieldsToText(broken->curOnline), DefaultStyleText(0, true));
  EXPECT_EQ(styles.FindStyle(2)->name, u"Renamed APA");
  // A style stored under a built-in id falls back to the form of that id, here 2, and not to the
  // general form that 1003 gets.
  EXPECT_EQ(TStylesList::FieldsToText(styles.FindStyle(2)->curOnline), DefaultStyleText(2, true));

  // Written back: current forms only where they differ from the default.
  ASSERT_TRUE(styles.SaveStyles());
  const std::string text = platform::testing::TempHome::ReadFile(FolderBytes() + "styles.dat");
  // The check of the styles starts at the first Type=4 object, so whatever the object before it
  // holds, such as its date, can't make the test fail.
  const size_t first = text.find("[Object]\r\nType=4\r\n");
  ASSERT_NE(first, std::string::npos);
  // The header line takes 17 characters with its line break and "[Object]" takes 10, so 30
  // characters reach just into the word "Type" of the first object.
  EXPECT_EQ(text.substr(0, 30), "Stream 1.2 File\r\n[Object]\r\nTyp");
  // Once the list differs from the built-in one, the built-in styles are written as well, by name
  // and id. The invalid texts of 1003 were replaced by defaults on loading, so they don't come
  // back here.
  EXPECT_EQ(
      text.substr(first),
      "[Object]\r\nType=4\r\nName=Mine \xc3\xa9\r\nId=1001\r\nHomePage=\\=field\\=f1\\=i\\=\r\n"
      "[Object]\r\nType=4\r\nName=Broken\r\nId=1003\r\n"
      "[Object]\r\nType=4\r\nName=Renamed APA\r\nId=2\r\n"
      "[Object]\r\nType=4\r\nName=MLA\r\nId=1\r\n"
      "[Object]\r\nType=4\r\nName=Chicago\r\nId=3\r\n"
      "[Object]\r\nType=4\r\nName=CBE\r\nId=4\r\n");
}

// A copy of a built-in form under a new id differs from that id's default
// and must be stored, or it would read back as the plain default.
TEST_F(CitationStylesTest, CopyOfABuiltInFormSurvivesReload) {
  TStylesList styles(Folder());
  styles.LoadStyles();
  auto copy = styles.FindStyle(1)->clone();
  // Id 0 makes the change treat the copy as a new style; with id 1 kept it would stand for MLA
  // itself. As the only style sent, it becomes 1001.
  copy->id = 0;
  copy->name = u"My MLA";
  TJSONData in;
  in.NewArray(u"styles")->AddObject(u"", copy->ToJSON());
  ASSERT_TRUE(styles.ChangeStyles(in));

  TStylesList reread(Folder());
  reread.LoadStyles();
  // The lines below dereference what FindStyle returns, so a missing style has to end the test
  // here.
  ASSERT_TRUE(reread.HasStyle(1001));
  EXPECT_EQ(TStylesList::FieldsToText(reread.FindStyle(1001)->curHomePage),
            DefaultStyleText(1, false));
  EXPECT_EQ(TStylesList::FieldsToText(reread.FindStyle(1001)->curOnline),
            DefaultStyleText(1, true));
}

TEST_F(CitationStylesTest, AChangeThatCantBeWrittenFailsAndKeepsTheStoredList) {
  fs::create_directories(home.root());
  // A plain file now stands where the list expects its folder, so nothing can be created below
  // "blocked/" and the save has to fail.
  std::ofstream(home.root() + "/blocked") << "a file, not a folder";
  TStylesList styles(Utf8ToWide(home.root() + "/blocked/"));
  styles.LoadStyles();
  const std::vector<int32_t> stored = Ids(styles);
  auto in = Request({{0, u"New"}});
  EXPECT_FALSE(styles.ChangeStyles(*in));
  // The new style must not stay in memory after the failed save, or the list would show a style
  // that is gone at the next load.
  EXPECT_EQ(Ids(styles), stored);
}

// A request without "styles" is refused as a whole. It isn't taken as an empty list, and no file
// is written.
TEST_F(CitationStylesTest, ChangeWithoutStylesDoesNothing) {
  TStylesList styles(Folder());
  styles.LoadStyles();
  TJSONData in;
  in.AddStr(u"other", "x");
  EXPECT_FALSE(styles.ChangeStyles(in));
  EXPECT_EQ(Ids(styles), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_TRUE(StyleFiles().empty());
}

TEST_F(CitationStylesTest, GetStylesGivesTheDefaultsOfANewStyle) {
  TStylesList styles(Folder());
  styles.LoadStyles();
  TJSONData out;
  styles.GetStyles(out);
  ASSERT_EQ(out.GetObject(u"styles")->count(), 4);
  // Members are counted from 0, so this and the check of "defOnline" below fix their order as well
  // as their names.
  EXPECT_EQ(out.GetName(1), u"stylesDefaults");
  const TJSONData* defaults = out.GetObject(u"stylesDefaults");
  TCitateStyleFieldsList home_page;
  home_page.FromJSON(*defaults->GetObject(u"defHomePage"));
  EXPECT_EQ(TStylesList::FieldsToText(home_page), DefaultStyleText(0, false));
  EXPECT_EQ(defaults->GetName(1), u"defOnline");
}

// --- Style texts --------------------------------------------------------------------

TEST(CitationStyleTextTest, DefaultFormOfOtherStyles) {
  // Separators are \= and the parts follow in a fixed order: "field", the field's name, its style
  // letters, then sub-parts such as "after" with their own style letters, a text and a text for
  // several names. Here the title is followed by "." and the underlined url stands between " <"
  // and ">.".
  EXPECT_EQ(DefaultStyleText(1000, false),
            u"\\=field\\=title\\=\\=after\\=\\=.\\=\\="
            u"field\\=url\\=u\\=before\\=\\= <\\=\\=after\\=\\=>.\\=\\=");
  // Ids outside the built-in ones share one form, and it is the same for online and home page.
  EXPECT_EQ(DefaultStyleText(1000, true), DefaultStyleText(0, false));
}

// Other tests compare FieldsToText with DefaultStyleText, which works only if reading a default
// form and writing it again gives the same characters. Id 0 stands for the general form.
TEST(CitationStyleTextTest, BuiltInFormsReadBackUnchanged) {
  for (int32_t id = 0; id <= 4; ++id) {
    for (bool online : {false, true}) {
      TCitateStyleFieldsList list;
      ASSERT_TRUE(TStylesList::ReadFieldsText(DefaultStyleText(id, online), list));
      EXPECT_EQ(TStylesList::FieldsToText(list), DefaultStyleText(id, online)) << id;
    }
  }
}

TEST(CitationStyleTextTest, DateFieldText) {
  TCitateStyleFieldsList list;
  auto date = std::make_unique<TCitateStyleDateField>();
  date->field = u"pd";
  date->fbold = date->funderline = true;
  date->bef = u"(";
  date->abold = true;
  date->aft = u")";
  date->afts = u"))";
  date->day = 2;
  date->month = 4;
  date->year = 1;
  // mn and yn are the places of month and year, and the day takes the place left over. With 1 and
  // 3 the day is second, which gives m4, d2, y1 with sp1 and sp2 between them.
  date->mn = 1;
  date->yn = 3;
  date->sp1 = u"/";
  date->sp2 = u"/";
  list.Add(std::move(date));
  const std::u16string text = TStylesList::FieldsToText(list);
  EXPECT_EQ(text,
            u"\\=field\\=pd\\=bu\\=before\\=\\=(\\=\\=after\\=b\\=)\\=))\\="
            u"date\\=m4\\=/\\=d2\\=/\\=y1\\=");
  TCitateStyleFieldsList back;
  ASSERT_TRUE(TStylesList::ReadFieldsText(text, back));
  // Comparing the JSON covers the members of the date field at once, including those the text
  // leaves out because they are empty.
  EXPECT_EQ(back.ToJSON()->stringify(), list.ToJSON()->stringify());
}

// A text for several names alone is written in the place of the ordinary
// one and reads back as it.
TEST(CitationStyleTextTest, SeveralNamesTextAloneBecomesTheOrdinaryText) {
  TCitateStyleFieldsList list;
  auto field = std::make_unique<TCitateStyleField>();
  field->field = u"f5";
  field->befs = u" Eds. ";
  list.Add(std::move(field));
  const std::u16string text = TStylesList::FieldsToText(list);
  // The place of a text decides its meaning on reading: the first after the style letters is bef,
  // the second befs. Here the first place holds " Eds. " and the second is empty.
  EXPECT_EQ(text, u"\\=field\\=f5\\=\\=before\\=\\= Eds. \\=\\=");
  TCitateStyleFieldsList back;
  TStylesList::FieldsFromText(text, u"", back);
  ASSERT_EQ(back.count(), 1);
  const auto& read = static_cast<const TCitateStyleField&>(back[0]);
  EXPECT_EQ(read.bef, u" Eds. ");
  EXPECT_EQ(read.befs, u"");
}

// A lone backslash at the end of a text or before "=" is doubled when
// written, so it can't swallow the separator; the citation shows it once
// either way.
TEST(CitationStyleTextTest, LoneBackslashCannotBreakTheText) {
  TCitateStyleFieldsList list;
  auto field = std::make_unique<TCitateStyleField>();
  field->field = u"title";
  field->bef = u"a\\";
  field->aft = u"x\\=y\\\\z";
  list.Add(std::move(field));
  const std::u16string text = TStylesList::FieldsToText(list);
  EXPECT_EQ(text, u"\\=field\\=title\\=\\=before\\=\\=a\\\\\\=\\=after\\=\\=x\\\\=y\\\\z\\=\\=");
  TCitateStyleFieldsList back;
  ASSERT_TRUE(TStylesList::ReadFieldsText(text, back));
  ASSERT_EQ(back.count(), 1);
  const auto& read = static_cast<const TCitateStyleField&>(back[0]);
  EXPECT_EQ(read.bef, u"a\\\\");
  EXPECT_EQ(read.aft, u"x\\\\=y\\\\z");
  TItemMetaData meta;
  meta.title = u"T";
  // The list that was read holds doubled backslashes and the first one single ones; both must give
  // the same citation.
  EXPECT_EQ(CitationHTML(back, meta, TItemCitation()), u"a\\Tx\\=y\\z");
  EXPECT_EQ(CitationHTML(list, meta, TItemCitation()), u"a\\Tx\\=y\\z");
}

TEST(CitationStyleTextTest, ReadingOddTexts) {
  TCitateStyleFieldsList list;
  // An unknown key is skipped up to the next field; unknown sub-parts and a
  // "date" of a plain field are ignored; a doubled backslash before "=" is
  // no separator.
  ASSERT_TRUE(TStylesList::ReadFieldsText(
      u"\\=field\\=zz\\=b\\=before\\=\\=x\\=\\=field\\=title\\=\\=extra\\=date\\="
      u"field\\=st\\=i\\=a\\\\=b\\=field\\=ad\\=\\=date\\=mX\\=-\\=q3\\=-\\=d2",
      list));
  // The text names four fields. zz is dropped with its sub-parts, which leaves title, st and ad.
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list[0].field, u"title");
  EXPECT_EQ(list[0].FieldType(), cftField);
  EXPECT_EQ(list[1].FieldType(), cftStatic);
  EXPECT_EQ(list[1].text, u"a\\\\=b");
  EXPECT_TRUE(list[1].fitalic);
  // The parts are mX, q3 and d2 in that order, so month is first, year second and day third. The
  // text also ends without a closing separator and d2 still counts.
  const auto& ad = static_cast<const TCitateStyleDateField&>(list[2]);
  EXPECT_EQ(ad.month, 1);  // not a number
  EXPECT_EQ(ad.mn, 1);
  EXPECT_EQ(ad.year, 3);  // any other letter is the year
  EXPECT_EQ(ad.yn, 2);
  EXPECT_EQ(ad.day, 2);

  // Invalid texts fall back to the default; so do empty and blank ones.
  const std::u16string fallback = u"\\=field\\=url\\=\\=";
  // The last text starts with two valid fields, yet the bad word after them rejects the whole
  // text; no half-read form is kept.
  for (std::u16string_view bad : {u"field\\=title\\=", u"\\=title\\=\\=", u"", u"  ",
                                  u"\\=field\\=f1\\=\\=field\\=st\\=\\=x\\=nofield\\="}) {
    // The list still holds three fields from the read above, so a count of 1 also shows that the
    // old fields are replaced and not added to.
    TStylesList::FieldsFromText(bad, fallback, list);
    ASSERT_EQ(list.count(), 1) << std::string(bad.begin(), bad.end());
    EXPECT_EQ(list[0].field, u"url");
  }
}

// Pins the order of the keys and the type numbers: 0 for a fixed text, 1 for a field, 2 for a date
// field. In the strings the quote is escaped and "<" is not.
TEST(CitationStyleJsonTest, FieldJsonKeysAndRoundTrip) {
  TCitateStyleDateField date;
  date.field = u"ad";
  date.text = u"t";
  date.bef = u"\"<";
  date.day = 1;
  date.mn = 2;
  EXPECT_EQ(date.ToJSON()->stringify(),
            "{\"type\":2,\r\n\"text\":\"t\",\r\n\"field\":\"ad\",\r\n\"fbold\":false,\r\n"
            "\"fitalic\":false,\r\n\"funderline\":false,\r\n\"bef\":\"\\\"<\",\r\n\"befs\":\"\","
            "\r\n\"bbold\":false,\r\n\"bitalic\":false,\r\n\"bunderline\":false,\r\n\"aft\":\"\","
            "\r\n\"afts\":\"\",\r\n\"abold\":false,\r\n\"aitalic\":false,\r\n\"aunderline\":false,"
            "\r\n\"day\":1,\r\n\"month\":0,\r\n\"year\":0,\r\n\"mn\":2,\r\n\"yn\":0,\r\n"
            "\"sp1\":\"\",\r\n\"sp2\":\"\"}");

  // A list reads each element by its "type" and skips other values.
  auto array = ParseJSON(
      "[{\"type\":0,\"text\":\"x\",\"field\":\"st\"},{\"type\":7},5,"
      "{\"type\":1,\"field\":\"f1\",\"aft\":\".\"},{\"type\":2,\"field\":\"pd\",\"yn\":1}]");
  // Of the five values, type 7 and the bare 5 are skipped, so the places close up and the field
  // with type 1 moves to index 1.
  TCitateStyleFieldsList list;
  list.FromJSON(*array);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list[0].FieldType(), cftStatic);
  EXPECT_EQ(static_cast<const TCitateStyleField&>(list[1]).aft, u".");
  EXPECT_EQ(static_cast<const TCitateStyleDateField&>(list[2]).yn, 1);

  TCitateStyleFieldsList copy;
  copy.FromJSON(*list.ToJSON());
  EXPECT_EQ(copy.ToJSON()->stringify(), list.ToJSON()->stringify());
}

}  // namespace
}  // namespace sorvane
