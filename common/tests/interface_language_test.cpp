/*
 * Checks the interface string table, the language files that change it, and the names and paths
 * built from a language code. Tests write small files into a temporary langs folder, call
 * SetLanguage, and compare the table with the built-in English texts. The table, the current
 * language and the program folder are shared by the whole process, so the fixture clears them
 * around each test. Within one test they carry over from one SetLanguage call to the next, and
 * some checks depend on that.
 */
#include "common/interface_language.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/system_functions.h"
#include "platform/code_pages.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

std::u16string Wide(const std::string& text) {
  return platform::Utf8ToUtf16(text);
}

// A program folder with a "langs" folder; the table starts empty each time.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In the program's own temporary folder, never /tmp itself.
    std::string pattern_text =
        sorvane::platform::testing::TempHome::Base() + "/language_test.XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    char* pattern = pattern_text.data();
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "prog" / "langs");
    SetLanguageProgramFolder(Wide((root_ / "prog").string() + "/"));
    ClearInterfaceStrings();
  }
  void TearDown() override {
    ClearInterfaceStrings();
    SetLanguageProgramFolder(u"");
    fs::remove_all(root_);
  }
  // Binary mode keeps the bytes and line ends exactly as given, which the encoding tests depend
  // on.
  void WriteLang(const std::string& code, const std::string& bytes) {
    std::ofstream(root_ / "prog" / "langs" / ("zq_" + code + ".int"), std::ios::binary) << bytes;
  }
  // The ids whose text differs from English.
  std::vector<int> ChangedIds() {
    std::vector<int> changed;
    for (int id = 0; id < InterfaceStringCount(); ++id) {
      if (InterfaceString(id) != EnglishString(id)) changed.push_back(id);
    }
    return changed;
  }

  fs::path root_;
};

TEST_F(LanguageTest, BuiltInEnglishTable) {
  EXPECT_EQ(InterfaceStringCount(), 0) << "empty until the first SetLanguage";
  EXPECT_EQ(EnglishString(0), u"Copy Current Page To ...");
  EXPECT_EQ(EnglishString(9), u"Varnholt Sorvane - ");
  EXPECT_EQ(EnglishString(90), u"Forum\\Newsgroup - Online Posting");
  EXPECT_EQ(EnglishString(212), u"Save &page with Varnholt Sorvane");
  EXPECT_EQ(EnglishString(483), u"Bookmark");
  // Id 37 is an empty entry inside the table, while 484 is the first id past its end; both read as
  // empty text.
  EXPECT_EQ(EnglishString(37), u"");
  EXPECT_EQ(EnglishString(484), u"");
  std::u16string_view text = EnglishStringsText();
  // Counts line breaks and adds one for the last line, so ids 0 to 483 give 484 lines. The search
  // resumes two characters on, past the CR and LF just found.
  size_t lines = 1;
  for (size_t pos = text.find(u"\r\n"); pos != std::u16string_view::npos;
       pos = text.find(u"\r\n", pos + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 484u);

  EXPECT_EQ(InterfaceStringName(12), u"iSearchResults");
  EXPECT_EQ(InterfaceStringName(37), u"");
  EXPECT_EQ(InterfaceStringIdByName(u"iBookmarkHint"), 483);
  EXPECT_EQ(InterfaceStringIdByName(u"nothing"), -1);
  EXPECT_EQ(iGalleryTitle, 9);
  EXPECT_EQ(iCMSaveFrame, 215);

  SetLanguage(u"en");  // no file: English
  EXPECT_EQ(InterfaceStringCount(), 484);
  EXPECT_TRUE(ChangedIds().empty());
  EXPECT_EQ(GetCurrentLanguage(), u"en");
}

TEST_F(LanguageTest, OneNumberedLineChangesOneString) {
  WriteLang("de", "[Intl File 4.0]\r\nLanguage=Deutsch\r\n[Strings]\r\n5=Neu\r\n");
  SetLanguage(u"de");
  EXPECT_EQ(InterfaceString(iDelProblem), u"Neu");
  EXPECT_EQ(ChangedIds(), std::vector<int>{5});
}

TEST_F(LanguageTest, PlainAndNumberedLinesFollowTheCounter) {
  // A plain line goes to the current id and a numbered line moves the counter: A takes 0, 7= sets
  // 7, C follows at 8, the Hello line at 9, and 12= sets 12. Comments, the dashed rule and blank
  // lines don't advance it. The number may have blanks around it, and the value starts right after
  // the first equal sign.
  WriteLang("xx",
            "; comment\n# another\n--- rule\n\n[Strings]\n  A\n7=B  \nC\nHello. a=b\n"
            "  12 =twelve=12\n");
  SetLanguage(u"xx");
  EXPECT_EQ(InterfaceString(iCopyItemCaption), u"A");
  EXPECT_EQ(InterfaceString(iViewItemProblem), u"B  ") << "trailing blanks kept";
  EXPECT_EQ(InterfaceString(iViewItemAbsent), u"C");
  EXPECT_EQ(InterfaceString(iGalleryTitle), u"Hello. a=b") << "a dot before = is text";
  EXPECT_EQ(InterfaceString(iSearchResults), u"twelve=12");
  EXPECT_EQ(ChangedIds(), (std::vector<int>{0, 7, 8, 9, 12}));
}

TEST_F(LanguageTest, HugeIdsDoNotGrowTheTable) {
  // The highest id accepted is 4096, so the table ends with 4097 entries. Larger ids are dropped,
  // including one too long for an integer, yet reading goes on, since 4096= after them still
  // counts.
  WriteLang("big",
            "[Strings]\n100000000=far\n99999999999999999999999=farther\n4097=past\n"
            "4096=last\nafter\n");
  SetLanguage(u"big");
  EXPECT_EQ(InterfaceStringCount(), 4097);
  EXPECT_EQ(InterfaceString(4096), u"last");
  EXPECT_EQ(InterfaceString(4097), u"") << "the plain line after id 4096 is ignored too";
  EXPECT_EQ(InterfaceString(iCopyItemCaption), EnglishString(0));
}

TEST_F(LanguageTest, ABadNumberEndsTheReading) {
  WriteLang("neg", "Font=Arial\n[Strings]\n1=one\n-1=minus\n2=two\n");
  SetLanguage(u"neg");
  EXPECT_EQ(InterfaceString(iCopyCatCaption), u"one");
  // The line after -1= is not read, so id 2 keeps its English text, while the string and the font
  // set before it stay in force.
  EXPECT_EQ(InterfaceString(iMoveItemCaption), EnglishString(2));
  EXPECT_EQ(GetInterfaceFont().Name, u"Arial");

  // An equal sign after a word that is neither a number nor contains a dot ends the reading as
  // well, so 4= is never reached.
  WriteLang("word", "[Strings]\n3=three\nname=text\n4=four\n");
  SetLanguage(u"word");
  EXPECT_EQ(InterfaceString(iMoveCatCaption), u"three");
  EXPECT_EQ(InterfaceString(iCatNameBusy), EnglishString(4));
}

TEST_F(LanguageTest, EncodingByContent) {
  WriteLang("u8", "[Strings]\n3=caf\xC3\xA9\n");
  // The byte E9 alone is not valid UTF-8, so the file is read in the ANSI code page, where it is
  // the same letter that the previous file wrote as two bytes.
  WriteLang("an", "[Strings]\n3=caf\xE9\n");
  WriteLang("as", "[Strings]\n3=cafe\n");
  SetLanguage(u"u8");
  EXPECT_EQ(InterfaceString(iMoveCatCaption), u"caf\u00E9");
  SetLanguage(u"an");
  EXPECT_EQ(InterfaceString(iMoveCatCaption), u"caf\u00E9");
  SetLanguage(u"as");
  EXPECT_EQ(InterfaceString(iMoveCatCaption), u"cafe");
  // The leading byte order mark is dropped and does not become a character of the first line.
  EXPECT_EQ(DecodeLanguageFile("\xEF\xBB\xBFx\xC3\xA9"), u"x\u00E9");
  EXPECT_EQ(DecodeLanguageFile("\x80"), u"\u20AC");
}

TEST_F(LanguageTest, HeaderKeysSetTheFont) {
  WriteLang("f1", "[Intl File 4.0]\nCharset=9\nCharset=204\nFont=Verdana\nFontSize=11\n");
  SetLanguage(u"f1");
  TInterfaceFont font = GetInterfaceFont();
  EXPECT_EQ(font.Charset, 204) << "the line after the header line is skipped";
  EXPECT_EQ(font.Name, u"Verdana");
  EXPECT_EQ(font.Size, 11);

  WriteLang("f2", "Charset=x\nFont=Tahoma\nFontSize=big\n");
  SetLanguage(u"f2");
  font = GetInterfaceFont();
  // With an unreadable charset and size, the well-formed font name is not kept either; all three
  // values come out as defaults.
  EXPECT_EQ(font.Charset, 1);
  EXPECT_EQ(font.Name, u"Segoe UI");
  EXPECT_EQ(font.Size, 0);
}

TEST_F(LanguageTest, SwitchKeepsOtherTextsAndSameCodeDoesNothing) {
  WriteLang("aa", "[Strings]\n1=a1\n2=a2\n");
  WriteLang("bb", "[Strings]\n2=b2\n");
  SetLanguage(u"aa");
  SetLanguage(u"bb");
  EXPECT_EQ(InterfaceString(iCopyCatCaption), u"a1");
  EXPECT_EQ(InterfaceString(iMoveItemCaption), u"b2");
  // The file changes on disk while bb is current, so a second reading would show up as a different
  // text.
  WriteLang("bb", "[Strings]\n2=changed\n");
  SetLanguage(u"bb");
  EXPECT_EQ(InterfaceString(iMoveItemCaption), u"b2") << "not read again";
}

TEST_F(LanguageTest, HelpFileOfTheLanguage) {
  std::string prog = (root_ / "prog").string() + "/";
  std::ofstream(prog + "zq_de.chm").put('x');
  SetLanguage(u"de");
  EXPECT_EQ(GetHelpFilePath(), Wide(prog + "zq_de.chm"));
  // There is no zq_fr.chm, so the general name is returned. The test never creates that file
  // either, so a caller can't take the path as proof that it exists.
  SetLanguage(u"fr");
  EXPECT_EQ(GetHelpFilePath(), Wide(prog + "zq.chm"));
}

TEST_F(LanguageTest, CodesThatAreNotNamesAreMissingLanguages) {
  // "zq_../../evil.int" would reach langs/evil.int through a folder "zq_..".
  fs::create_directories(root_ / "prog" / "langs" / "zq_..");
  std::ofstream(root_ / "prog" / "langs" / "evil.int") << "[Strings]\n0=evil\n";
  SetLanguage(u"en");
  // Separators, dots, blanks and letters outside ASCII are refused, and so is a code of 17
  // characters, while the 16-character one below is accepted. A refused code gives an empty path
  // and leaves the current language in place.
  for (std::u16string code :
       {u"../../evil", u"a/b", u"..", u"en.x", u"toolongcode12345x", u"a b", u"\u00E9"}) {
    EXPECT_FALSE(IsValidLanguageCode(code)) << platform::Utf16ToUtf8(code);
    EXPECT_TRUE(LanguageFilePath(code).empty());
    SetLanguage(code);
    EXPECT_EQ(GetCurrentLanguage(), u"en");
  }
  EXPECT_EQ(InterfaceString(iCopyItemCaption), EnglishString(0));
  for (std::u16string code : {u"en", u"pt-BR", u"zh_TW", u"abcdefghij123456"}) {
    EXPECT_TRUE(IsValidLanguageCode(code)) << platform::Utf16ToUtf8(code);
  }
  EXPECT_EQ(LanguageFilePath(u"de"), Wide((root_ / "prog").string() + "/langs/zq_de.int"));

  // A client's bad code before any language still gives the English table.
  ClearInterfaceStrings();
  // The refused code still fills the table with the 484 English texts, but no language becomes
  // current.
  SetLanguage(u"../x");
  EXPECT_EQ(InterfaceStringCount(), 484);
  EXPECT_EQ(GetCurrentLanguage(), u"");
}

TEST_F(LanguageTest, NameHelpers) {
  EXPECT_EQ(LangFileName(u"de"), u"zq_de.int");
  EXPECT_EQ(LangFromFileName(u"zq_de.int"), u"de");
  // The code ends at the first dot, so further parts of the name are dropped.
  EXPECT_EQ(LangFromFileName(u"zq_pt-BR.x.int"), u"pt-BR");
  EXPECT_EQ(GetBracketText(u"  [Strings] x"), u"Strings");
  // Without a closing bracket the text runs to the end of the line.
  EXPECT_EQ(GetBracketText(u"[Open"), u"Open");
  // The line is split at its first equal sign, and the part before it at the dot. So
  // rgKind.2=Third=3 gives rgKind, 2 and Third=3, with the second equal sign kept in the value. A
  // line without an equal sign leaves all three parts empty.
  struct Case {
    std::u16string line, component, property, value;
  } cases[] = {
      {u"btnOk.Caption=OK", u"btnOk", u"Caption", u"OK"},
      {u"Caption=Title", u"Caption", u"", u"Title"},
      {u"rgKind.2=Third=3", u"rgKind", u"2", u"Third=3"},
      {u"no equal sign", u"", u"", u""},
  };
  for (const Case& c : cases) {
    TIntlLine parts = SplitIntlLine(c.line);
    EXPECT_EQ(parts.Component, c.component);
    EXPECT_EQ(parts.Property, c.property);
    EXPECT_EQ(parts.Value, c.value);
  }
}

}  // namespace
}  // namespace sorvane
