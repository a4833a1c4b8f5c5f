// The pieces of the data tasks that decide on their own: the PDF text
// reader, the searcher's word tests, the picture checksum list and the
// restore's entry-name check.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "common/html_parser.h"
#include "common/string_functions.h"
#include "server/tasks/extract_images_task.h"
#include "server/tasks/find_task.h"
#include "server/tasks/params.h"
#include "server/tasks/pdf_extract.h"
#include "server/tasks/restore_task.h"

namespace sorvane {
namespace {

std::string Deflate(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
           static_cast<uLong>(text.size()));
  out.resize(size);
  return out;
}

std::string PdfWithStreams(const std::vector<std::string>& streams) {
  std::string pdf = "%PDF-1.4\n";
  for (const std::string& data : streams) {
    pdf += "1 0 obj << /Length " + std::to_string(data.size()) +
           " /Filter /FlateDecode >>\nstream\r\n" + data + "\r\nendstream\nendobj\n";
  }
  return pdf + "%%EOF\n";
}

TEST(PDFExtract, TextObjectsOfDeflatedStreamsWithTheirBreaks) {
  const std::string content =
      "BT /F1 12 Tf 72 712 Td (Quokka) Tj 0 -14 TD (hab\\)itat) Tj 2 TD (next line) Tj ET\n"
      "q 1 0 0 1 0 0 cm Q\n"
      "BT [(wide) 1200 (gap) 150 (small)] TJ ET";
  const std::string text = PDFExtract(PdfWithStreams({Deflate(content), "not deflated"}));
  // "-14" is read as 14: a minus sign is not read, so any move down breaks.
  EXPECT_EQ(text, "Quokka\r\nhab)itat\r\nnext line\r\nwide\tgap small\r\n");
}

TEST(PDFExtract, StreamsAboveTheCapsAreNotInflated) {
  const std::string big = "BT (" + std::string(4096, 'x') + ") Tj ET";
  const std::string small = "BT (tiny) Tj ET";
  const std::string pdf = PdfWithStreams({Deflate(big), Deflate(small)});
  // Each stream is capped: the big one is skipped, the small one read.
  EXPECT_EQ(PDFExtract(pdf, 1024, 1 << 20), "tiny\r\n");
  // The total is capped: nothing past it is read.
  EXPECT_EQ(PDFExtract(PdfWithStreams({Deflate(small), Deflate(small)}), 1024, 20), "tiny\r\n");
  EXPECT_EQ(PDFExtract("no streams here"), "");
  EXPECT_EQ(PDFExtract("stream\r\n\x78\x9c garbage\r\nendstream"), "");
}

TSearcher Searcher(const std::string& words, const std::string& flags) {
  TInParams params("{\"keyWords\": \"" + words + "\", \"flags\": {" + flags + "}}");
  return TSearcher(nullptr, params);
}

TEST(Searcher, WordTestsOfWideAndByteTexts) {
  struct Case {
    const char* words;
    const char* flags;
    const char* text;
    bool wide;
    bool expected;
  };
  const Case cases[] = {
      {"cat", "\"wholeWords\": true", "a category of things", true, false},
      {"cat", "\"wholeWords\": true", "the cat. sat", true, true},
      {"cat", "\"wholeWords\": true", "(cat)", true, true},
      {"cat", "\"wholeWords\": true", "category and cat", true, true},
      {"cat", "", "a category", true, true},
      {"Cat", "\"caseSens\": true", "a cat", true, false},
      {"CAT", "", "a Cat", true, true},
      {"\\\"red fox\\\" den", "\"allKeys\": true", "the red\r\n   fox in its den", true, true},
      {"\\\"red fox\\\" den", "\"allKeys\": true", "the red fox alone", true, false},
      {"\\\"red fox\\\" den", "", "the red fox alone", true, true},
      {"alpha beta", "\"allKeys\": true", "alpha and beta", false, true},
      {"alpha beta", "\"allKeys\": true", "alpha only", false, false},
      {"alpha beta", "", "beta only", false, true},
      {"été", "", "un &#233;t&#xE9; chaud", true, true},
      {"word", "", "", true, false},
  };
  for (const Case& c : cases) {
    TSearcher searcher = Searcher(c.words, c.flags);
    const bool got = c.wide ? searcher.MatchWide(Utf8ToWide(c.text)) : searcher.MatchAnsi(c.text);
    EXPECT_EQ(got, c.expected) << c.words << " | " << c.flags << " | " << c.text;
  }
}

TEST(Searcher, NonAsciiLettersFoldAndBoundWords) {
  TSearcher searcher = Searcher("привет", "\"wholeWords\": true");
  EXPECT_TRUE(searcher.MatchWide(u"Скажи ПРИВЕТ миру"));
  EXPECT_FALSE(searcher.MatchWide(u"приветствие"));
  TSearcher ansi = Searcher("café", "");
  EXPECT_TRUE(ansi.MatchAnsi(WideToCodePage(u"Le CAFÉ noir", 1252)));
}

// Upper case folds in runs of plain ASCII and in runs mixed with other
// letters, wherever a run ends.
TEST(Searcher, LongTextsFoldInEveryRun) {
  const std::u16string ascii(45, u'x');
  TSearcher searcher = Searcher("catz привет", "\"allKeys\": true");
  for (size_t at = 0; at <= ascii.size(); at += 5) {
    std::u16string text = ascii;
    text.insert(at, u" CatZ ");
    EXPECT_FALSE(searcher.MatchWide(text)) << at;
    EXPECT_TRUE(searcher.MatchWide(text + u" ПриВет")) << at;
    EXPECT_TRUE(searcher.MatchWide(u"ПРИВЕТ" + text)) << at;
  }
}

// Words of every length against random texts of letters that share their
// low byte (a, U+0161, U+0261), as a plain scan of every place finds them;
// byte texts too, of letters with the high bit set among them (á, þ).
TEST(Searcher, WordsAreFoundWhereverAPlainScanFindsThem) {
  for (const bool bytes : {false, true}) {
    const std::u16string letters = bytes ? u"ab\u00e1\u00fe " : u"ab\u0161\u0261 ";
    std::mt19937 random(2024);
    auto pick = [&](size_t n, bool blanks) {
      std::u16string s;
      for (size_t i = 0; i < n; ++i)
        s.push_back(letters[random() % (letters.size() - (blanks ? 0 : 1))]);
      return s;
    };
    auto isLetter = [&](char16_t ch) { return ch != u' '; };
    for (int round = 0; round < 3000; ++round) {
      const std::u16string word = pick(1 + random() % 8, false);
      const std::u16string text = pick(random() % 60, true);
      bool anywhere = false;
      bool whole = false;
      for (size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (text.compare(at, word.size(), word) != 0) continue;
        anywhere = true;
        const size_t after = at + word.size();
        if ((at == 0 || !isLetter(text[at - 1])) &&
            (after == text.size() || !isLetter(text[after])))
          whole = true;
      }
      const std::string utf8 = WideToUtf8(word);
      auto match = [&](const TSearcher& searcher) {
        return bytes ? searcher.MatchAnsi(WideToCodePage(text, 1252)) : searcher.MatchWide(text);
      };
      EXPECT_EQ(match(Searcher(utf8, "\"caseSens\": true")), anywhere && !text.empty())
          << utf8 << " in " << WideToUtf8(text);
      EXPECT_EQ(match(Searcher(utf8, "\"caseSens\": true, \"wholeWords\": true")), whole)
          << utf8 << " in " << WideToUtf8(text);
    }
  }
}

// A UTF-8 text is judged as its wide form is, whichever way it is read:
// random texts of ASCII (with blanks, controls, references and upper case)
// or not, against words of either kind, under every flag.
TEST(Searcher, Utf8TextsAsTheirWideForm) {
  const std::vector<std::string> pieces = {"ab",    "Ab", "AB", " ",  "  ", "\t", "\r\n", "&#65;",
                                           "&amp;", "é",  "É",  "x1", "-",  "K",  "k"};
  const std::vector<std::string> words = {
      "ab", "b", "\\\"ab ab\\\"", "é", "ab é", "\\\"b a\\\" x1", "aa", "\xE2\x84\xAA"};
  const std::vector<std::string> flags = {"",
                                          "\"allKeys\": true",
                                          "\"caseSens\": true",
                                          "\"wholeWords\": true",
                                          "\"allKeys\": true, \"wholeWords\": true",
                                          "\"caseSens\": true, \"allKeys\": true"};
  std::mt19937 random(99);
  for (const std::string& flag : flags) {
    for (const std::string& word : words) {
      TSearcher searcher = Searcher(word, flag);
      for (int round = 0; round < 200; ++round) {
        std::string text;
        const size_t count = random() % 12;
        for (size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        EXPECT_EQ(searcher.MatchUtf8(text), searcher.MatchWide(Utf8ToWide(text)))
            << word << " | " << flag << " | " << text;
      }
    }
  }
}

// A page that its HTML alone rules out has no match in its text either:
// random pages of tags, comments, scripts, references, line breaks and upper
// case, against words of letters and not, under every flag.
TEST(Searcher, APageRuledOutByItsHtmlHasNoMatchInItsText) {
  const std::vector<std::string> pieces = {"fo",       "x",        "Fox",       " ",
                                           "\r\n",     "<b>",      "</b>",      "<p a=\"fo\">",
                                           "<!--c-->", "<!-- ",    "-->",       "<!DOCTYPE html>",
                                           "<",        ">",        "&#102;",    "&amp;",
                                           "\xC3\xA9", "<script>", "</script>", "<![CDATA[",
                                           "]]>",      "  ",       "1"};
  const std::vector<std::string> words = {"fox",   "FOX",          "ox",       "fox1",
                                          "fo ox", "\\\"fo x\\\"", "f\xC3\xA9"};
  const std::vector<std::string> flags = {"", "\"allKeys\": true", "\"caseSens\": true",
                                          "\"wholeWords\": true",
                                          "\"allKeys\": true, \"wholeWords\": true"};
  std::mt19937 random(7);
  int ruledOut = 0;
  for (const std::string& flag : flags) {
    for (const std::string& word : words) {
      TSearcher searcher = Searcher(word, flag);
      for (int round = 0; round < 400; ++round) {
        std::string html;
        const size_t count = random() % 14;
        for (size_t i = 0; i < count; ++i) html += pieces[random() % pieces.size()];
        if (!searcher.TextCannotMatch(html)) continue;
        ++ruledOut;
        EXPECT_FALSE(searcher.MatchUtf8(HTMLToText(html)))
            << word << " | " << flag << " | " << html;
      }
    }
  }
  EXPECT_GT(ruledOut, 1000);
}

// Long pages are sifted sixteen places at a time: a word in any case at
// any place of one, the last place too, keeps the page in; a near miss
// anywhere does not.
TEST(Searcher, AWordAnywhereInALongPageKeepsItIn) {
  const std::string filler = "<p>" + std::string(70, 'q') + "</p>";
  for (const std::string word : {"z", "zq", "zephyrine", "zephyrine2026x"}) {
    for (const char* flag : {"", "\"caseSens\": true"}) {
      TSearcher searcher = Searcher(word, flag);
      const bool caseSens = *flag != '\0';
      std::string upper = word;
      for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      std::string miss = word;
      miss.back() = 'y';
      for (size_t at = 0; at <= filler.size(); ++at) {
        auto page = [&](const std::string& piece) { return std::string(filler).insert(at, piece); };
        EXPECT_FALSE(searcher.TextCannotMatch(page(word))) << word << " at " << at;
        EXPECT_EQ(searcher.TextCannotMatch(page(upper)), caseSens) << upper << " at " << at;
        EXPECT_TRUE(searcher.TextCannotMatch(page(miss))) << miss << " at " << at;
      }
    }
  }
}

TEST(ImageCRC, ChecksumAndPairList) {
  EXPECT_EQ(ImageCRC(std::string("\x01\x02\x03", 3)), 22);
  TCRCList list;
  EXPECT_TRUE(list.Add(22, 3, 7));
  EXPECT_TRUE(list.Add(-5, 3, 0));
  EXPECT_TRUE(list.Add(22, 4, 0));
  EXPECT_FALSE(list.Add(22, 3, 0));
  size_t index = 0;
  EXPECT_TRUE(list.Find(22, 3, index));
  EXPECT_FALSE(list.Find(22, 5, index));
  EXPECT_TRUE(list.Find(-5, 3, index));
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(list.Get(99), 0);
  EXPECT_EQ(list.count(), 3u);
}

TEST(RestoreNames, OnlyNamesInsideTheTarget) {
  struct Case {
    const char16_t* name;
    bool safe;
  };
  const Case cases[] = {
      {u"info.txt", true},
      {u"Sub\\pages.dat", true},
      {u"a/b/c.zqa", true},
      {u"..\\..\\evil", false},
      {u"../evil", false},
      {u"a\\..\\..\\b", false},
      {u"/etc/passwd", false},
      {u"\\rooted", false},
      {u"C:\\evil.txt", false},
      {u"C:evil.txt", false},
      {u"", false},
      {u"a/./b", false},
      {u"line\nbreak.zqa", false},
      {u"Sub\\x\r.dat", false},
      {u"start\x01.zqa", false},
      {u"tab\there", false},
      {u"\u00e9t\u00e9/ok.zqa", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << WideToUtf8(c.name);
}

}  // namespace
}  // namespace sorvane
