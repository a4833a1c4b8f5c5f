/*
 * Tests that records saved through TBaseStream and TMarksStream come out as the expected text and
 * can be read back. A writer gathers sections in a buffer that WriteBufer puts into the file or
 * GetBufer hands over as text; a reader is looped on Eof and LoadClass, which gives an object for
 * a section of known type. The fixture supplies a temporary folder and a fixed last-save clock, so
 * that whole files can be compared byte for byte. Many other tests feed literal text to a reader,
 * including malformed and truncated input.
 */
#include "server/base/record_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempHome;

// 2024-01-01 00:00 and 12:00 as TDateTime.
constexpr TDateTime kNewYear = 45292.0;
constexpr TDateTime kNewYearNoon = 45292.5;

// Once SetLastSaveClock has this function, WriteLastSaveRecord takes its date from it, which keeps
// the Type=6 record the same on each run.
TDateTime NoonClock() {
  return kNewYearNoon;
}

std::u16string Path(const fs::path& path) {
  return Utf8ToWide(path.string());
}

// A fresh folder per test, and the last-save clock fixed at noon.
class RecordStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.root().empty());
    dir_ = home_.root();
    SetLastSaveClock(&NoonClock);
  }
  // The clock is set by a free function and outlives the fixture; without this reset, later tests
  // in the process would still get noon.
  void TearDown() override { SetLastSaveClock(nullptr); }
  TempHome home_;
  fs::path dir_;
};

// Every record of a text, in order.
std::vector<std::unique_ptr<TClass>> ReadAll(TAnStream& stream) {
  std::vector<std::unique_ptr<TClass>> records;
  while (!stream.Eof()) {
    // LoadClass gives null for a section of unknown type although the stream is not at its end.
    // Nulls are dropped and the loop goes on, so the sizes checked below count recognised records.
    if (auto record = stream.LoadClass()) records.push_back(std::move(record));
  }
  return records;
}

std::vector<std::unique_ptr<TClass>> ReadText(const std::string& text) {
  TBaseStream stream(text);
  return ReadAll(stream);
}

template <typename T>
T* As(const std::unique_ptr<TClass>& record) {
  return dynamic_cast<T*>(record.get());
}

TCatCont NewsCategory() {
  TCatCont cat;
  cat.Title = u"News";
  cat.FName = u"cat57";
  cat.Date = kNewYear;
  cat.id = 57;
  cat.ItemCount = 1;
  return cat;
}

TBookmarkCont NotesBookmark() {
  TBookmarkCont bookmark;
  bookmark.Title = u"Notes";
  bookmark.URL = u"https://example.com/notes?\u00e9";
  bookmark.Date = kNewYearNoon;
  bookmark.IconMark = mkStandard;
  bookmark.id = 1;
  bookmark.IsImg = 3;
  return bookmark;
}

// The dates are the bits of the doubles read as integers. Near 45292 a double moves in steps of
// 2^-37, so half a day adds 2^36 = 68719476736, exactly the gap between the Type=0 date and the
// two noon dates.
const char kExamplePages[] =
    "Stream 1.2 File\r\n"
    "[Object]\r\nType=6\r\nDate=4676457767383334912\r\n"
    "[Object]\r\nType=0\r\nWTitle=News\r\nThumbPageId=0\r\nLevel=0\r\nWFileName=cat57\r\n"
    "Date=4676457698663858176\r\nSortBy=0\r\nId=57\r\nPC=1\r\n"
    "[Object]\r\nType=8\r\nWTitle=Notes\r\nFileName=\r\n"
    "WURL=https://example.com/notes?\xc3\xa9\r\n"
    "Date=4676457767383334912\r\nLabl=0\r\nId=1\r\nIco=3\r\nIH=0\r\nIW=0\r\n";

TEST_F(RecordStreamTest, ExamplePagesFileComesOutByteForByte) {
  const fs::path file = dir_ / "pages.dat";
  {
    TBaseStream stream(scWrite, Path(file));
    ASSERT_TRUE(stream.okcreate());
    WriteLastSaveRecord(stream);
    stream.SaveClass(NewsCategory());
    stream.SaveClass(NotesBookmark());
    ASSERT_TRUE(stream.WriteBufer());
  }
  EXPECT_EQ(TempHome::ReadFile(file.string()), kExamplePages);

  TBaseStream reader(scRead, Path(file));
  ASSERT_TRUE(reader.okcreate());
  auto records = ReadAll(reader);
  ASSERT_EQ(records.size(), 3u);
  ASSERT_TRUE(As<TLastSaveCont>(records[0]));
  EXPECT_EQ(As<TLastSaveCont>(records[0])->date, kNewYearNoon);
  TCatCont* cat = As<TCatCont>(records[1]);
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->Title, u"News");
  EXPECT_EQ(cat->FName, u"cat57");
  EXPECT_EQ(cat->Date, kNewYear);
  EXPECT_EQ(cat->id, 57);
  EXPECT_EQ(cat->ItemCount, 1);
  EXPECT_TRUE(cat->ThumbItemId.IsEmpty());
  TBookmarkCont* bookmark = As<TBookmarkCont>(records[2]);
  ASSERT_TRUE(bookmark);
  EXPECT_EQ(bookmark->Title, u"Notes");
  EXPECT_EQ(bookmark->URL, NotesBookmark().URL);
  EXPECT_EQ(bookmark->Date, kNewYearNoon);
  EXPECT_EQ(bookmark->IconMark, mkStandard);
  EXPECT_EQ(bookmark->IsImg, 3);
}

TEST_F(RecordStreamTest, MemoryStreamHasNoHeaderAndReadsBackTheSameRecords) {
  TBaseStream stream(scMemWrite, u"");
  ASSERT_TRUE(stream.okcreate());
  WriteLastSaveRecord(stream);
  stream.SaveClass(NewsCategory());
  stream.SaveClass(NotesBookmark());
  TMarksCont foreign;  // not a record of this stream: nothing written
  stream.SaveClass(foreign);
  std::string text = stream.GetBufer();
  EXPECT_EQ(text, std::string(kExamplePages).substr(std::string("Stream 1.2 File\r\n").size()));
  // GetBufer empties the buffer as it hands it over, so the text is kept in a variable and a
  // second call gives nothing.
  EXPECT_EQ(stream.GetBufer(), "");
  EXPECT_EQ(ReadText(text).size(), 3u);
}

TEST(RecordDates, AreTheBitsOfTheDouble) {
  EXPECT_EQ(DateTimeToRecordInt(0.0), 0);
  EXPECT_EQ(DateTimeToRecordInt(kNewYear), 4676457698663858176);
  EXPECT_EQ(RecordIntToDateTime(4676457767383334912), kNewYearNoon);
  EXPECT_EQ(RecordIntToDateTime(DateTimeToRecordInt(-1.25)), -1.25);
}

TEST(RecordStreamReader, HeaderOnlyAndEmptyTexts) {
  for (const std::string text : {"Stream 1.2 File\r\n", "Stream 1.2 File", "", "\r\n\r\n  "}) {
    TBaseStream stream(text);
    EXPECT_TRUE(stream.okcreate());
    EXPECT_TRUE(stream.Eof());
    EXPECT_EQ(stream.LoadClass(), nullptr);
  }
}

TEST(RecordStreamReader, MissingFileIsRefused) {
  // A refused reader also reports Eof, so a loop like ReadAll ends at once even if okcreate was
  // not checked.
  TBaseStream stream(scRead, u"/nonexistent-folder/cats.dat");
  EXPECT_FALSE(stream.okcreate());
  EXPECT_TRUE(stream.Eof());
  TBaseStream writer(scWrite, u"/nonexistent-folder/cats.dat");
  EXPECT_FALSE(writer.okcreate());
  EXPECT_FALSE(writer.WriteBufer());
}

TEST(RecordStreamReader, SectionLinesAndLineBreaksAreTolerated) {
  const std::string sections[] = {"[Object]", "[OBJECT]", "[object] and more", "   [oBjEcT]",
                                  ">> [Object]"};
  const std::string breaks[] = {"\r\n", "\n", "\r", "\n\r\n"};
  for (const std::string& section : sections) {
    for (const std::string& br : breaks) {
      // The section word may have another case and text around it, and a break may be a lone \r or
      // \n. With \n\r\n an empty line falls between the lines and is skipped, and the blanks
      // before Id=5 do not become part of the key.
      std::string text = "Stream 1.2 File" + br + section + br + "Type=0" + br + "Id=4" + br +
                         section + br + "Type=0" + br + "  Id=5" + br;
      auto records = ReadText(text);
      ASSERT_EQ(records.size(), 2u) << section;
      EXPECT_EQ(As<TCatCont>(records[0])->id, 4);
      EXPECT_EQ(As<TCatCont>(records[1])->id, 5);
    }
  }
  // "[Objec" is too short to start a section.
  auto records = ReadText("[Object]\r\nId=1\r\n[Objec\r\nId=2\r\n");
  // The short line is an ordinary one, so both Id lines belong to the same section, and the first
  // of them gives 1.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(As<TCatCont>(records[0])->id, 1);
}

TEST(RecordStreamReader, KeysMatchExactlyAndTheFirstLineWins) {
  auto records = ReadText(
      "[Object]\r\nType=0\r\nWTitle =x\r\nwtitle=y\r\nWTitleX=z\r\nId=1\r\n"
      "[Object]\r\nType=0\r\nWTitle=first\r\nWTitle=second\r\nId=2\r\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(As<TCatCont>(records[0])->Title, u"");
  EXPECT_EQ(As<TCatCont>(records[1])->Title, u"first");
}

TEST(RecordStreamReader, ValuesAndNumbers) {
  TBaseStream stream(
      // Lines before any section form the stream's first buffer.
      "T=  trailing  \r\nA= 12 \r\nB=12abc\r\nC=-7\r\nD=\r\nE=99999999999\r\n"
      "F=+3\r\nG=True \r\nH=true\r\nI=1=2\r\nJ=-9223372036854775808\r\n");
  ASSERT_TRUE(stream.okcreate());
  EXPECT_EQ(stream.LoadStrValue("T"), "  trailing  ");
  // Blanks around a number are dropped, though text keeps them, as T shows. Letters after the
  // digits, as in 12abc, give the default.
  EXPECT_EQ(stream.LoadIntValue("A", -1), 12);
  EXPECT_EQ(stream.LoadIntValue("B", -1), -1);
  EXPECT_EQ(stream.LoadIntValue("C", -1), -7);
  EXPECT_EQ(stream.LoadIntValue("D", -1), -1);
  // 99999999999 is above the 32-bit limit of 2147483647: the result is the default, not a cut-off
  // number, while the 64-bit read returns it whole.
  EXPECT_EQ(stream.LoadIntValue("E", -1), -1);
  EXPECT_EQ(stream.LoadInt64Value("E", -1), 99999999999);
  EXPECT_EQ(stream.LoadIntValue("F", -1), -1);
  EXPECT_EQ(stream.LoadIntValue("Missing", 42), 42);
  // Blanks after True are ignored but the case counts, so true in small letters reads as false.
  EXPECT_TRUE(stream.LoadBoolValue("G"));
  EXPECT_FALSE(stream.LoadBoolValue("H"));
  // The key ends at the first equals sign; later ones belong to the value, which matters for
  // addresses and base64 texts.
  EXPECT_EQ(stream.LoadStrValue("I"), "1=2");
  EXPECT_EQ(stream.LoadInt64Value("J", 0), INT64_MIN);
  EXPECT_TRUE(stream.ValueExists("D"));
  EXPECT_FALSE(stream.ValueExists("Missing"));
  // LoadLongValue takes no default: an empty value gives 0, and a bad number such as 12abc throws.
  EXPECT_EQ(stream.LoadLongValue("C"), -7);
  EXPECT_EQ(stream.LoadLongValue("D"), 0);
  EXPECT_THROW(stream.LoadLongValue("B"), std::invalid_argument);
}

TEST(RecordStreamReader, CountLineBeforeTheFirstSection) {
  TBaseStream stream("Stream 1.2 File\r\nCount=3\r\n[Object]\r\nType=0\r\n");
  // The count is read from the lines between the header and the first section. Inside a section, a
  // Count line does not keep the section from giving its record.
  EXPECT_EQ(stream.Count(), 3);
  EXPECT_EQ(ReadText("[Object]\r\nCount=3\r\n").size(), 1u);
}

TEST(RecordStreamReader, SectionWithoutTypeIsACategoryAndUnknownTypesAreSkipped) {
  // Four sections give two records: Id=3 without a type becomes a category, 42 is unknown, 7 is
  // not returned by this stream, and 5 is a base record, whose id is text, so abc is kept.
  auto records = ReadText(
      "Stream 1.2 File\r\n[Object]\r\nId=3\r\n[Object]\r\nType=42\r\nId=4\r\n"
      "[Object]\r\nType=7\r\nmarks=e30=\r\n[Object]\r\nType=5\r\nid=abc\r\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(As<TCatCont>(records[0])->id, 3);
  EXPECT_EQ(As<TBaseCont>(records[1])->id, u"abc");
}

TEST(RecordStreamReader, TooManyLinesBeforeASectionRefusesTheFile) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "junk\r\n";
  // The limit counts lines before the first section: 300 refuse the whole input, while the 299
  // below still let the record through.
  TBaseStream refused(text + "[Object]\r\nId=1\r\n");
  EXPECT_FALSE(refused.okcreate());
  EXPECT_TRUE(refused.Eof());
  EXPECT_EQ(refused.LoadClass(), nullptr);

  std::string shorter;
  for (int i = 0; i < 299; ++i) shorter += "junk\r\n";
  EXPECT_EQ(ReadText(shorter + "[Object]\r\nId=1\r\n").size(), 1u);
}

TEST(RecordStreamReader, AnOverlongSectionEndsTheFileAfterItsRecord) {
  std::string text = "[Object]\r\nId=1\r\n";
  for (int i = 0; i < 300; ++i) text += "X" + std::to_string(i) + "=1\r\n";
  text += "[Object]\r\nId=2\r\n";
  TBaseStream stream(text);
  // With Id=1 the section has 301 lines. The record is still built from the lines taken in, but
  // the reader then counts as finished, so Id=2 is not reached.
  auto first = stream.LoadClass();
  ASSERT_TRUE(As<TCatCont>(first));
  EXPECT_EQ(As<TCatCont>(first)->id, 1);
  EXPECT_TRUE(stream.Eof());
  EXPECT_EQ(stream.LoadClass(), nullptr);
}

TEST(RecordStreamReader, StaysInsideTruncatedAndGarbledInput) {
  const std::string text = std::string(kExamplePages) +
                           "[Object]\r\nType=1\r\nWTitle=x\r\nIcon=AAAB\r\nCRCs=1,2\r\n"
                           "[Object]\r\nType=5\r\nid=b\r\nFavCats=1,2\r\n";
  // Each prefix is tried, from the empty text to the whole. Five is the ceiling because the
  // example holds three sections and two are added; cutting can lose records but must not create
  // them.
  for (size_t n = 0; n <= text.size(); ++n) {
    auto records = ReadText(text.substr(0, n));
    EXPECT_LE(records.size(), 5u);
  }
  std::mt19937 random(7);
  const std::string alphabet = "[Object]\r\n=TypeId0123456789>\x01\x02\xff ";
  for (int round = 0; round < 500; ++round) {
    std::string garbled = text;
    for (int i = 0; i < 20; ++i) {
      garbled[random() % garbled.size()] = alphabet[random() % alphabet.size()];
    }
    garbled.resize(random() % (garbled.size() + 1));
    TBaseStream stream(garbled);
    // The guard turns a reader that makes no progress into a failed check instead of a hang. The
    // text has fewer than 1000 characters, so fewer steps must do.
    int guard = 0;
    while (!stream.Eof() && ++guard < 1000) stream.LoadClass();
    EXPECT_LT(guard, 1000);
  }
}

TEST(RecordStreamRecords, LablExchangesTheFirstTwoMarks) {
  struct Case {
    const char* labl;
    TIconMark mark;
  };
  // Labl 0 and 1 pair with mkStandard and mkCustom; a missing, too large or negative number falls
  // back to mkStandard. The empty case just adds a blank line to the section.
  const Case reads[] = {{"Labl=0", mkStandard},  {"Labl=1", mkCustom}, {"Labl=5", mkMark4},
                        {"Labl=31", mkDecember}, {"", mkStandard},     {"Labl=77", mkStandard},
                        {"Labl=-3", mkStandard}};
  for (const Case& c : reads) {
    auto records = ReadText(std::string("[Object]\r\nType=8\r\n") + c.labl + "\r\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(As<TItemCont>(records[0])->IconMark, c.mark) << c.labl;
  }
  const std::pair<TIconMark, std::string> writes[] = {
      {mkStandard, "Labl=0"}, {mkCustom, "Labl=1"}, {mkMark4, "Labl=5"}};
  for (const auto& [mark, line] : writes) {
    TBaseStream stream(scMemWrite, u"");
    TBookmarkCont bookmark;
    bookmark.IconMark = mark;
    stream.SaveClass(bookmark);
    EXPECT_NE(stream.GetBufer().find("\r\n" + line + "\r\n"), std::string::npos) << line;
  }
}

TEST(RecordStreamRecords, EscapedTextsAndIcons) {
  TBaseStream stream(scMemWrite, u"");
  TPageCont page;
  page.Comment = u"a\r\nb";
  page.KeyWords = u"k1\nk2";
  page.Title = u"Caf&eacute; &#38; &#x42;ar";
  page.Icon = "data:image/png;base64,AAAA";
  page.CRCs = "12,34";
  page.IsImg = 3;
  page.ImgHeight = 90;
  page.ImgWidth = 120;
  stream.SaveClass(page);
  TCatCont cat;
  cat.comment = u"line1\nline2";
  cat.FName = u"cat12  ";
  // ThumbPageId holds just the 4 of this pair; the 12 equals the category's own id and has to be
  // back in the pair after reading.
  cat.ThumbItemId = TItemId{12, 4};
  cat.id = 12;
  stream.SaveClass(cat);
  const std::string text = stream.GetBufer();
  // \r is written as \x02 and \n as \x01, which keeps the comment on one line and lets it be
  // restored exactly. The literal is split because \x01b would be read as a single hexadecimal
  // escape.
  EXPECT_NE(text.find("\r\nComment=a\x02\x01"
                      "b\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\nKeyWords=k1\x01k2\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nWTitle=Caf\xc3\xa9 & Bar\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nDesc=line1\x01line2\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nWFileName=cat12\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nThumbPageId=4\r\n"), std::string::npos);

  auto records = ReadText(text);
  ASSERT_EQ(records.size(), 2u);
  TPageCont* read_page = As<TPageCont>(records[0]);
  ASSERT_TRUE(read_page);
  EXPECT_EQ(read_page->Comment, u"a\r\nb");
  EXPECT_EQ(read_page->KeyWords, u"k1 k2");  // line breaks in key words become blanks
  EXPECT_EQ(read_page->Icon, "data:image/png;base64,AAAA");
  EXPECT_EQ(read_page->CRCs, "12,34");
  EXPECT_EQ(read_page->ImgHeight, 90);
  EXPECT_EQ(read_page->ImgWidth, 120);
  TCatCont* read_cat = As<TCatCont>(records[1]);
  ASSERT_TRUE(read_cat);
  EXPECT_EQ(read_cat->comment, u"line1\nline2");
  EXPECT_EQ(read_cat->ThumbItemId, (TItemId{12, 4}));

  // Title, FileName and URL serve when WTitle, WFileName and WURL are missing, and Title also when
  // WTitle is there but empty. The bytes of Title are ANSI, so e9 alone is é. An icon without a
  // prefix gets the x-icon one, and without a PC line ItemCount is -1.
  auto legacy = ReadText(
      "[Object]\r\nType=0\r\nIcon=AAAB\r\nTitle=Caf\xe9\r\nFileName=old\r\nThumb=t.jpg\r\n"
      "[Object]\r\nType=1\r\nWTitle=\r\nTitle=R\xe9sum\xe9\r\nURL=http://a/\r\nIH=5\r\n");
  ASSERT_EQ(legacy.size(), 2u);
  EXPECT_EQ(As<TCatCont>(legacy[0])->Icon, "data:image/x-icon;base64,AAAB");
  EXPECT_EQ(As<TCatCont>(legacy[0])->Title, u"Caf\u00e9");
  EXPECT_EQ(As<TCatCont>(legacy[0])->FName, u"old");
  EXPECT_EQ(As<TCatCont>(legacy[0])->Thumb, u"t.jpg");
  EXPECT_EQ(As<TCatCont>(legacy[0])->ItemCount, -1);
  EXPECT_EQ(As<TPageCont>(legacy[1])->Title, u"R\u00e9sum\u00e9");
  EXPECT_EQ(As<TPageCont>(legacy[1])->URL, u"http://a/");
  EXPECT_EQ(As<TPageCont>(legacy[1])->ImgHeight, 0);  // only read once checked
}

TEST(RecordStreamRecords, BaseRecordRoundTrip) {
  TBaseStream stream(scMemWrite, u"");
  TBaseCont base;
  base.id = u"0f8fad5b-d9cb-469f-a165-70867728950e";
  base.FavCats = u"12,14";
  base.CurCatId = 12;
  base.CurItemId = 3;
  stream.SaveClass(base);
  const std::string text = stream.GetBufer();
  EXPECT_EQ(text,
            "[Object]\r\nType=5\r\nid=0f8fad5b-d9cb-469f-a165-70867728950e\r\nFavCats=12,14\r\n"
            "catid=12\r\npageid=3\r\nversion=1140\r\n");
  auto records = ReadText(text);
  ASSERT_EQ(records.size(), 1u);
  TBaseCont* read = As<TBaseCont>(records[0]);
  EXPECT_EQ(read->id, base.id);
  EXPECT_EQ(read->FavCats, u"12,14");
  EXPECT_EQ(read->HistoryCats, u"");
  EXPECT_EQ(read->CurItemId, 3);
  EXPECT_EQ(read->version, 1140);

  TMarksStream marks_stream(scMemWrite, u"");
  TMarksCont marks;
  marks.marks = "eyJhIjoxfQ==";
  marks_stream.SaveClass(marks);
  // TMarksStream ignores this record just as TBaseStream ignored TMarksCont, so the reader below
  // is at its end after one record.
  marks_stream.SaveClass(base);  // not a marks record
  TMarksStream reader(marks_stream.GetBufer());
  auto read_marks = reader.LoadClass();
  ASSERT_TRUE(As<TMarksCont>(read_marks));
  EXPECT_EQ(As<TMarksCont>(read_marks)->marks, "eyJhIjoxfQ==");
  EXPECT_TRUE(reader.Eof());
}

// Titles, addresses and file names come from web pages and may hold line
// breaks; they must not split their line into keys or records of their own.
TEST_F(RecordStreamTest, LineBreaksInUnescapedValuesCannotInjectLinesOrRecords) {
  const fs::path file = dir_ / "pages.dat";
  TCatCont cat = NewsCategory();
  // Each \r and each \n becomes one blank, so \r\n leaves two. Had the break stayed, Id=99 would
  // stand before the true Id line and win as the first one.
  cat.Title = u"Top\r\nId=99";
  cat.AutoYMName = u"2024\n[Object]";
  TPageCont page;
  page.Title = u"Breaking\r\nnews";
  page.URL = u"http://a/\r\n[Object]\r\nType=8\r\nId=77";
  page.FName = u"x.zqa\nId=5";
  page.AdF = "a\rb";
  page.id = 2;
  {
    TBaseStream stream(scWrite, Path(file));
    WriteLastSaveRecord(stream);
    stream.SaveClass(cat);
    stream.SaveClass(page);
    ASSERT_TRUE(stream.WriteBufer());
  }
  TBaseStream reader(scRead, Path(file));
  auto records = ReadAll(reader);
  ASSERT_EQ(records.size(), 3u);
  TCatCont* read_cat = As<TCatCont>(records[1]);
  ASSERT_TRUE(read_cat);
  EXPECT_EQ(read_cat->id, 57);
  EXPECT_EQ(read_cat->Title, u"Top  Id=99");
  EXPECT_EQ(read_cat->AutoYMName, u"2024 [Object]");
  TPageCont* read_page = As<TPageCont>(records[2]);
  ASSERT_TRUE(read_page);
  EXPECT_EQ(read_page->id, 2);
  EXPECT_EQ(read_page->Title, u"Breaking  news");
  EXPECT_EQ(read_page->URL, u"http://a/  [Object]  Type=8  Id=77");
  EXPECT_EQ(read_page->FName, u"x.zqa Id=5");
  EXPECT_EQ(read_page->AdF, "a b");
}

TEST_F(RecordStreamTest, WriterWritesNothingButTheHeaderWithoutWriteBufer) {
  const fs::path file = dir_ / "cats.dat";
  TempHome::WriteFile(file.string(), "old content");
  {
    TBaseStream stream(scWrite, Path(file));
    ASSERT_TRUE(stream.okcreate());
    stream.SaveClass(NewsCategory());
    // Records and the count stay in the buffer and are dropped with the stream. Opening has
    // already replaced the old content with the header.
    stream.SetCount(2);
  }
  EXPECT_EQ(TempHome::ReadFile(file.string()), "Stream 1.2 File\r\n");
}

}  // namespace
}  // namespace sorvane
