/*
 * Exercises the search index of compiled help from single bits up to whole files. The first tests
 * pin the variable-length codes, the breaking of text into words and the decoding of page bytes.
 * TChmWords is the shared state: IndexText and IndexPage add words to it as keys, each with a flat
 * list of topic and position pairs, and Build turns what was gathered into the bytes of the index.
 * The last tests give those bytes to FtsReader and hold its hits against the expected pairs, so a
 * wrong tree shows up as a lost word or a wrong position.
 */
#include "server/export/chm_search_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fts_reader.h"

namespace sorvane {
namespace {

// Writes each byte with its highest bit first, the order in which the codes are packed: 0xA5
// becomes 10100101.
std::string BitText(const TBitsWriter& bits) {
  std::string out;
  for (unsigned char b : bits.bytes())
    for (int i = 7; i >= 0; --i) out += ((b >> i) & 1) ? '1' : '0';
  return out;
}

// Keeps the order in which Words() is walked, so the comparisons pin the sorting of the keys as
// well as their text.
std::vector<std::string> Keys(const TChmWords& words) {
  std::vector<std::string> keys;
  for (const auto& [key, pairs] : words.Words()) keys.push_back(key);
  return keys;
}

TEST(ChmSearchIndexTest, BitCodesAndEncodedIntegers) {
  struct Case {
    int root;
    uint32_t value;
    std::string bits;
  };
  // With root 4, the value 3 is a 0 and four bits, 0 0011. 20 is 16 + 4, so its top bit turns into
  // the prefix 10 and 0100 follows. With root 1, 5 is 4 + 1: prefix 110, then 01.
  for (const Case& c : {Case{4, 3, "00011"}, Case{4, 20, "100100"}, Case{1, 1, "01"},
                        Case{1, 2, "100"}, Case{5, 0, "000000"}, Case{1, 5, "11001"}}) {
    TBitsWriter bits;
    bits.WriteSR(c.root, c.value);
    bits.EndWrite();
    std::string expected = c.bits;
    // EndWrite fills the last byte with zero bits: five bits of code grow to (5 + 7) / 8 * 8 = 8.
    expected.resize((expected.size() + 7) / 8 * 8, '0');
    EXPECT_EQ(BitText(bits), expected) << c.root << " " << c.value;
  }
  TBitsWriter eight;
  // Eight bits fill a byte exactly, so the ninth must open a second one.
  eight.WriteBits(0xA5, 8);
  eight.WriteBit(true);
  eight.EndWrite();
  EXPECT_EQ(BitText(eight), "1010010110000000");

  // Seven bits go into a byte, the low group first, and the high bit says that more follow: 300 is
  // 2 * 128 + 44, giving 0x80 + 44 = 0xAC and then 2. Zero still takes one byte.
  for (auto [value, bytes] :
       std::vector<std::pair<uint32_t, std::string>>{{127, "\x7F"},
                                                     {128, std::string("\x80\x01", 2)},
                                                     {300, "\xAC\x02"},
                                                     {0, std::string(1, '\0')}}) {
    std::string out;
    WriteEncInt(out, value);
    EXPECT_EQ(out, bytes) << value;
  }
}

TEST(ChmSearchIndexTest, WordsAreBrokenFoldedAndCounted) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  const std::string longWord(150, 'x');
  // A comma inside a number vanishes while its point stays, yet both separate ordinary words.
  // Accents are folded, the unknown entity leaves its name as a word, and of the 150 letters 99
  // are kept with no second word made from the rest.
  for (const Case& c : {
           Case{"Price 1,250.50 EUR", {"1250.50", "eur", "price"}},
           Case{"Caf&eacute; au lait", {"au", "cafe", "lait"}},
           Case{"end. Stop,go &bogus; x", {"bogus", "end", "go", "stop", "x"}},
           Case{"\xC9t\xE9 na\xEFve \x9C"
                "uvre",
                {"ete", "naive", "oeuvre"}},
           Case{"a_b <tag> 42", {"42", "a_b", "tag"}},
           Case{longWord, {std::string(99, 'x')}},
       }) {
    TChmWords words;
    words.IndexText(c.text, false, 0);
    EXPECT_EQ(Keys(words), c.words) << c.text;
  }
  TChmWords words;
  words.IndexText("one two one", false, 3);
  // Three words in total but two different ones, hence lengths of 9 and 6. The pairs for "one"
  // read topic 3 position 0, topic 3 position 2.
  EXPECT_EQ(words.WordCount, 3u);
  EXPECT_EQ(words.UnWordCount, 2u);
  EXPECT_EQ(words.WordsLen, 9u);
  EXPECT_EQ(words.UnWordsLen, 6u);
  EXPECT_EQ(words.MaxLenOfWord, 3u);
  EXPECT_EQ(words.Words().at("one"), (std::vector<int32_t>{3, 0, 3, 2}));
}

TEST(ChmSearchIndexTest, TitleWordsCarryTheirMarkOnlyBeforeTheBody) {
  TChmWords words;
  words.IndexPage("<html><head><title>Alpha Beta</title></head><body>alpha gamma</body></html>", 0);
  // Positions run on from the title into the body: the marked alpha is at 0, beta at 1, the plain
  // alpha at 2.
  EXPECT_EQ(Keys(words), (std::vector<std::string>{"alpha", "alpha t", "beta t", "gamma"}));
  EXPECT_EQ(words.Words().at("alpha t"), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(words.Words().at("alpha"), (std::vector<int32_t>{0, 2}));

  // Without a body tag the title word is stored plain, with no mark.
  TChmWords bare;
  bare.IndexPage("<title>Alpha</title><p>gamma</p>", 0);
  EXPECT_EQ(Keys(bare), (std::vector<std::string>{"alpha", "gamma"}));

  std::string title, rest;
  SplitTitle("<HTML><TITLE lang=en>Hello</TITLE><FRAMESET></FRAMESET>", title, rest);
  EXPECT_EQ(title, "Hello");
  // The emptied title element stays in the rest, with its attributes and the case of its tags.
  EXPECT_EQ(rest, "<HTML><TITLE lang=en></TITLE><FRAMESET></FRAMESET>");
}

TEST(ChmSearchIndexTest, PagesAreDecodedIntoTheHelpFilesCodePage) {
  constexpr char kMeta[] =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=windows-1251\"></head>";
  struct Case {
    std::string bytes;
    std::string charset;
    int code_page;
    std::string expected;
  };
  // The UTF-16 cases give their length because the zero bytes would end a literal early. Bytes
  // with no known character set pass through unchanged.
  for (const Case& c : {
           Case{"\xD0\x9C\xD0\xB8\xD1\x80", "UTF-8", 1251, "\xCC\xE8\xF0"},
           Case{"\xEF\xBB\xBF"
                "caf\xC3\xA9",
                "", 1252, "caf\xE9"},
           Case{std::string("\xFF\xFE"
                            "h\0i\0",
                            6),
                "", 1252, "hi"},
           Case{std::string("\xFE\xFF\0h\0i", 6), "", 1252, "hi"},
           Case{std::string(kMeta) + "\xCC\xE8\xF0", "", 65001,
                std::string(kMeta) + "\xD0\x9C\xD0\xB8\xD1\x80"},
           Case{"plain \xE9", "", 1251, "plain \xE9"},
           Case{"x", "no/such;set", 1252, "x"},
       }) {
    EXPECT_EQ(DecodeToCodePage(c.bytes, c.charset, c.code_page), c.expected) << c.bytes;
  }
}

TEST(ChmSearchIndexTest, AnEmptyIndexIsEmpty) {
  TChmWords words;
  words.IndexText(" , . <> ", false, 0);
  EXPECT_TRUE(words.empty());
  EXPECT_EQ(words.Build(3, 1252, 1033), "");
}

TEST(ChmSearchIndexTest, ASmallIndexIsOneLeafThatTheReaderSearches) {
  TChmWords words;
  words.NewTopic();
  words.IndexPage("<title>Notes</title><body>abc abcd abc</body>", 0);
  words.NewTopic();
  words.IndexText("abc", false, 2);
  // Three topics are announced although topic 1 has no words; the hits must still name topics 0
  // and 2.
  const std::string file = words.Build(3, 1252, 1033);
  testing::FtsReader reader(file);
  ASSERT_TRUE(reader.valid());
  EXPECT_EQ(reader.topics(), 3u);
  EXPECT_EQ(reader.depth(), 1);
  EXPECT_EQ(reader.leaves(), 1u);
  EXPECT_EQ(file.size(), reader.root() + 4096);
  auto hits = reader.Find("abc");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_FALSE(hits[0].title);
  ASSERT_EQ(hits[0].documents.size(), 2u);
  // The title word takes position 0, so the two occurrences of abc are at 1 and 3, around abcd.
  EXPECT_EQ(hits[0].documents[0], (std::pair<uint32_t, std::vector<uint32_t>>{0, {1, 3}}));
  EXPECT_EQ(hits[0].documents[1], (std::pair<uint32_t, std::vector<uint32_t>>{2, {0}}));
  auto notes = reader.Find("notes");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].title);
  EXPECT_TRUE(reader.Find("ab").empty());
  EXPECT_EQ(file[0x1E], 2);
  EXPECT_EQ(file[0x23], 5);
}

TEST(ChmSearchIndexTest, ManyWordsGrowATreeWhoseEveryWordIsFound) {
  TChmWords words;
  std::vector<std::string> all;
  for (int topic = 0; topic < 4; ++topic) {
    words.NewTopic();
    std::string text;
    for (int i = 0; i < 100000; ++i) {
      if ((i + topic) % 3 == 0) continue;
      // 7919 shares no factor with 100000, so the numbers within a topic are all different and
      // arrive unsorted. Skipping a third per topic leaves each word in two or three of the four
      // topics.
      text += "w" + std::to_string(i * 7919 % 100000) + "xyz ";
    }
    words.IndexText(text, false, topic);
  }
  for (const auto& [key, pairs] : words.Words()) all.push_back(key);
  const std::string file = words.Build(4, 1252, 1033);
  testing::FtsReader reader(file);
  ASSERT_TRUE(reader.valid());
  EXPECT_EQ(reader.depth(), 3) << "leaves: " << reader.leaves();
  for (size_t i = 0; i < all.size(); i += 97) {
    auto hits = reader.Find(all[i]);
    ASSERT_EQ(hits.size(), 1u) << all[i];
    const auto& pairs = words.Words().at(all[i]);
    // A word occurs once at most in a topic, so two integers stand for one document.
    ASSERT_EQ(hits[0].documents.size(), pairs.size() / 2) << all[i];
    for (size_t d = 0; d < hits[0].documents.size(); ++d) {
      EXPECT_EQ(hits[0].documents[d].first, static_cast<uint32_t>(pairs[2 * d]));
      EXPECT_EQ(hits[0].documents[d].second,
                std::vector<uint32_t>{static_cast<uint32_t>(pairs[2 * d + 1])});
    }
  }
  // The first miss sorts between existing keys, right after w0xyz; the second lies beyond the last
  // key.
  EXPECT_TRUE(reader.Find("w0y").empty());
  EXPECT_TRUE(reader.Find("zzz").empty());
}

}  // namespace
}  // namespace sorvane
