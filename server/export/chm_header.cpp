/*
 * Produces the system streams of a help container from the header settings and from the topics,
 * keywords and words gathered in TChmFile. BeginHeaders starts the shared string table strings_
 * and stores the window's strings; EndHeaders, called after the last page, writes the tables that
 * refer to each other by offset. The topic titles join strings_ on the way, so that table is
 * written last. The keyword index is a tree of fixed-size blocks built from the leaves upwards.
 */
#include "server/export/chm_header.h"

#include <time.h>

#include <algorithm>

#include "common/string_functions.h"
#include "platform/code_pages.h"
#include "server/export/chm_bytes.h"
#include "server/export/chm_file.h"

namespace sorvane {

namespace {

using chm::PutDword;
using chm::PutWord;
using chm::SetDword;

constexpr size_t kStringBlock = 4096;
constexpr size_t kIdxHdrSize = 4096;
constexpr int32_t kWindowSize = 196;
// An entry of #URLTBL has three dwords, 12 bytes. A run of 341 takes 4092 bytes, and the dword put
// after it fills 4096.
constexpr size_t kUrlTblRun = 341;
constexpr size_t kKeywordBlock = 2048;
// Counted in UTF-16 units. A keyword of this length with one topic makes a leaf entry of 974 + 22
// + 8 = 1004 bytes, so two of them fit into the 2036 bytes a leaf has for entries.
constexpr size_t kMaxKeyword = 487;
// File times count 100 ns from 1601; Unix time seconds from 1970.
constexpr uint64_t kFileTimeOf1970 = 116444736000000000ULL;
constexpr size_t kObjInstSize = 2751;
constexpr size_t kObjInstOtherSize = 2715;

std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The length is a 16-bit word, so data must stay below 65536 bytes; the header copy stored under
// code 13 has 4096.
void SystemEntry(std::string& out, uint16_t code, std::string_view data) {
  PutWord(out, code);
  PutWord(out, static_cast<uint32_t>(data.size()));
  out += data;
}

std::string Dword(uint32_t value) {
  std::string out;
  PutDword(out, value);
  return out;
}

// The closing zero is part of the string and so counts in the length SystemEntry writes.
std::string WithZero(std::string_view text) {
  return std::string(text) + '\0';
}

// The keyword as a leaf entry has it up to its topic indexes.
std::string KeywordHead(const std::string& keyword, const std::vector<int>& topics) {
  std::string out;
  const std::u16string wide = Utf8ToWide(keyword);
  for (char16_t c : wide) PutWord(out, c);
  PutWord(out, 0);
  PutWord(out, 0);
  const size_t commas = std::count(wide.begin(), wide.end(), u',');
  PutWord(out, static_cast<uint32_t>(commas));
  const size_t last = wide.rfind(u',');
  // Where the last part starts: in "fruit, apple" the last comma is at 5 and "apple" at 7. The
  // step of 2 relies on the ", " that AddKeyWord puts between parts. A keyword without a comma
  // gives 0.
  PutDword(out, last == std::u16string::npos ? 0 : static_cast<uint32_t>(last + 2));
  PutDword(out, 0);
  PutDword(out, static_cast<uint32_t>(topics.size()));
  for (int topic : topics) PutDword(out, static_cast<uint32_t>(topic));
  return out;
}

// A block while it is being packed. entries leaves out the block's own header, 12 bytes for a leaf
// and 8 for an index block, which is why the size checks add it.
struct TKeywordBlock {
  std::string entries;
  uint32_t count = 0;
  // The first keyword of the block's subtree.
  size_t first = 0;
  // Index blocks: the block before the first entry.
  uint32_t leftChild = 0;
};

// Blocks need one size because they are referred to by number: in the finished tree block n starts
// at 76 + n * 2048, after the tree's header.
std::string Filled(std::string block) {
  block.resize(kKeywordBlock, '\0');
  return block;
}

}  // namespace

// The two numbers go to both places. The second pair starts at 2699 and ends at 2707, inside the
// shorter size of 2715 too.
std::string ObjInstData(int32_t lang_id, int32_t code_page) {
  std::string data(lang_id == 1033 ? kObjInstSize : kObjInstOtherSize, '\0');
  for (size_t at : {size_t{0x30}, size_t{0xA8B}}) {
    SetDword(data, at, static_cast<uint32_t>(code_page));
    SetDword(data, at + 4, static_cast<uint32_t>(lang_id));
  }
  return data;
}

TChmKeywords PruneKeywords(const TChmKeywords& keywords) {
  TChmKeywords kept;
  for (const auto& [keyword, topics] : keywords) {
    if (Utf8ToWide(keyword).size() > kMaxKeyword) continue;
    const size_t comma = keyword.find(',');
    // A keyword with parts stays only if its first part is a keyword of its own: "fruit, apple"
    // needs "fruit". Testing against the unpruned map is enough, for a first part that is too long
    // makes the whole keyword too long as well.
    if (comma != std::string::npos && keywords.count(keyword.substr(0, comma)) == 0) continue;
    kept.emplace(keyword, topics);
  }
  return kept;
}

// Packs the sorted keywords into leaves, then adds index levels until a level has a single block.
// Keyword numbers are positions in the map's order. The map must not be empty: with no leaves the
// block numbers in the tree's header would wrap round. EndHeaders sees to that.
TKeywordIndex BuildKeywordIndex(const TChmKeywords& keywords, int32_t code_page, int32_t lang_id) {
  std::vector<const TChmKeywords::value_type*> list;
  for (const auto& entry : keywords) list.push_back(&entry);
  auto leafEntry = [&](size_t i) {
    std::string out = KeywordHead(list[i]->first, list[i]->second);
    PutDword(out, 1);
    // Each keyword has a 13-byte record in index.data, written at the end of this function, so
    // keyword 2 gets 26. Change the two together.
    PutDword(out, static_cast<uint32_t>(i * 13));
    return out;
  };

  std::vector<std::string> blocks;
  // Leaves.
  std::vector<TKeywordBlock> level;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string entry = leafEntry(i);
    // A leaf header takes 12 bytes: two words and two dwords. An entry is not split; when it does
    // not fit, it opens the next leaf.
    if (level.empty() || 12 + level.back().entries.size() + entry.size() > kKeywordBlock) {
      level.push_back({});
      level.back().first = i;
    }
    level.back().entries += entry;
    ++level.back().count;
  }
  const uint32_t leaves = static_cast<uint32_t>(level.size());
  std::string map;
  PutWord(map, leaves);
  for (uint32_t b = 0; b < leaves; ++b) {
    std::string block;
    // The unused bytes of the block: with 500 bytes of entries it is 2048 - 12 - 500 = 1536.
    PutWord(block, static_cast<uint32_t>(kKeywordBlock - 12 - level[b].entries.size()));
    PutWord(block, level[b].count);
    // Leaves are chained both ways, with 0xFFFFFFFF at the ends. Of three leaves, the middle one
    // names 0 and 2.
    PutDword(block, b == 0 ? 0xFFFFFFFF : b - 1);
    PutDword(block, b + 1 == leaves ? 0xFFFFFFFF : b + 1);
    blocks.push_back(Filled(block + level[b].entries));
    // The map pairs the number of a leaf's first keyword with the leaf's block number.
    PutDword(map, static_cast<uint32_t>(level[b].first));
    PutDword(map, b);
  }
  // Index levels, each naming the first keyword of every block after the first.
  uint16_t depth = 1;
  uint32_t levelStart = 0;
  // A single leaf is its own root, so no index level is made and depth stays 1. Three leaves whose
  // entries fit one block give root block 3 with left child 0, entries for blocks 1 and 2, and
  // depth 2.
  while (level.size() > 1) {
    std::vector<TKeywordBlock> upper;
    upper.push_back({});
    upper.back().first = level[0].first;
    upper.back().leftChild = levelStart;
    for (size_t b = 1; b < level.size(); ++b) {
      const size_t k = level[b].first;
      std::string entry = KeywordHead(list[k]->first, list[k]->second);
      // Children are named by their number in the whole tree, not in their level, hence
      // levelStart.
      PutDword(entry, static_cast<uint32_t>(levelStart + b));
      if (8 + upper.back().entries.size() + entry.size() > kKeywordBlock) {
        // The keyword that did not fit names the next block's first child.
        upper.push_back({});
        upper.back().first = k;
        upper.back().leftChild = static_cast<uint32_t>(levelStart + b);
        continue;
      }
      upper.back().entries += entry;
      ++upper.back().count;
    }
    // Moved on only now, because the entries above still name blocks of the level below.
    levelStart = static_cast<uint32_t>(blocks.size());
    for (const TKeywordBlock& b : upper) {
      std::string block;
      PutWord(block, static_cast<uint32_t>(kKeywordBlock - 8 - b.entries.size()));
      PutWord(block, b.count);
      PutDword(block, b.leftChild);
      blocks.push_back(Filled(block + b.entries));
    }
    level = std::move(upper);
    ++depth;
  }

  TKeywordIndex index;
  std::string& tree = index.btree;
  PutWord(tree, 0x293B);
  PutWord(tree, 0x0104);
  PutWord(tree, kKeywordBlock);
  tree += "X44";
  tree += std::string(13, '\0');
  PutDword(tree, 0);
  // Last leaf, root, 0xFFFFFFFF and block count: three leaves under one root give 2, 3 and 4 for
  // the numbers. The root is the last block because levels are appended from the bottom up.
  PutDword(tree, leaves - 1);
  PutDword(tree, static_cast<uint32_t>(blocks.size() - 1));
  PutDword(tree, 0xFFFFFFFF);
  PutDword(tree, static_cast<uint32_t>(blocks.size()));
  PutWord(tree, depth);
  PutDword(tree, static_cast<uint32_t>(list.size()));
  PutDword(tree, static_cast<uint32_t>(code_page));
  PutDword(tree, static_cast<uint32_t>(lang_id));
  PutDword(tree, 1);
  PutDword(tree, 10031);
  tree += std::string(12, '\0');
  for (const std::string& block : blocks) tree += block;
  index.map = std::move(map);
  // One record of 4 + 4 + 4 + 1 = 13 bytes for each keyword, matching the offsets in the leaves.
  for (size_t i = 0; i < list.size(); ++i) {
    PutDword(index.data, 0);
    PutDword(index.data, 5);
    PutDword(index.data, 128);
    index.data += '\0';
  }
  return index;
}

// --- TChmHeader ---

TChmHeader::TChmHeader(TChmFile& chm) : chm_(chm) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // A second has 10,000,000 units of 100 ns, and nanoseconds are divided by 100.
  TimeStamp = kFileTimeOf1970 + static_cast<uint64_t>(now.tv_sec) * 10000000ULL +
              static_cast<uint64_t>(now.tv_nsec) / 100;
}

// The 0x100 option follows the value both ways, so setting 0 after other buttons clears it again.
void TChmHeader::SetButtons(int32_t buttons) {
  win_.Buttons = buttons;
  win_.ValidOptions = buttons != 0 ? (win_.ValidOptions | 0x100) : (win_.ValidOptions & ~0x100);
}

void TChmHeader::SetDefaultFile(const std::string& file) {
  topic_file_ = file;
  home_file_ = file;
}

// The code page follows from the language, so text converted for the header has to wait for this
// call.
void TChmHeader::SetLangID(uint16_t lang_id) {
  lang_id_ = lang_id;
  code_page_ = LocaleAnsiCodePage(lang_id);
}

// Starts the string table over, so it must come before any other AddString. The leading zero makes
// offset 0 an empty string, which is what AddString returns for text it does not store.
void TChmHeader::BeginHeaders() {
  strings_.assign(1, '\0');
  win_.WndNameOffset = AddString(WndName);
  win_.TitleOffset = AddString(Title);
  if (PaneTocTab) win_.TocOffset = AddString("toc.hhc");
  if (PaneIndexTab) win_.IndexOffset = AddString("index.hhk");
  win_.TopicOffset = AddString(Slashed(topic_file_));
  win_.HomeOffset = AddString(Slashed(home_file_));
}

// Keeps a string and its zero inside one 4096-byte block. If the table has 4090 bytes and eight
// characters are added, the first six fill the block and the whole string follows at 4096, the
// offset returned. Empty text and text over 4095 bytes give 0.
int32_t TChmHeader::AddString(std::string_view text) {
  if (text.empty() || text.size() > kStringBlock - 1) return 0;
  const size_t room = kStringBlock - strings_.size() % kStringBlock;
  if (text.size() + 1 > room) strings_ += text.substr(0, room);
  const int32_t offset = static_cast<int32_t>(strings_.size());
  strings_ += text;
  strings_ += '\0';
  return offset;
}

// A record is two zero dwords, the text and a zero; the offset returned is that of the record, not
// of the text. Starting at 1, "a.htm" takes 14 bytes and the next record is at 15.
uint32_t TChmHeader::AddUrlStr(std::string& stream, std::string_view text) {
  const uint32_t offset = static_cast<uint32_t>(stream.size());
  PutDword(stream, 0);
  PutDword(stream, 0);
  stream += text;
  stream += '\0';
  return offset;
}

std::string TChmHeader::IdxHdr(bool keywords) const {
  timespec tick{};
  clock_gettime(CLOCK_MONOTONIC, &tick);
  const uint32_t ms = static_cast<uint32_t>(tick.tv_sec * 1000 + tick.tv_nsec / 1000000);
  std::string out = "T#SM";
  PutDword(out, ms);
  PutDword(out, 1);
  // The index file becomes a topic only later, in WriteTopicTables, so it is counted in advance
  // here.
  PutDword(out, static_cast<uint32_t>(chm_.Titles().size() + (keywords ? 1 : 0)));
  PutDword(out, 0);
  PutDword(out, 0xFFFFFFFF);
  PutDword(out, 0);
  PutDword(out, 1);
  for (int i = 0; i < 8; ++i) PutDword(out, 0xFFFFFFFF);
  PutDword(out, 0);
  PutDword(out, 1);
  out.resize(kIdxHdrSize, '\0');
  return out;
}

std::string TChmHeader::System(const std::string& idxhdr, bool keywords) const {
  std::string out;
  PutDword(out, 3);
  // Back from 100 ns units since 1601 to Unix seconds; a time before 1970 gives 0.
  const uint64_t seconds =
      TimeStamp > kFileTimeOf1970 ? (TimeStamp - kFileTimeOf1970) / 10000000ULL : 0;
  SystemEntry(out, 10, Dword(static_cast<uint32_t>(seconds)));
  SystemEntry(out, 9, WithZero(Compiler));
  std::string info;
  PutDword(info, lang_id_);
  PutDword(info, 0);
  // Search is announced only if words were indexed, not just because it was asked for.
  PutDword(info, chm_.FTSearch && !chm_.Words().empty() ? 1 : 0);
  PutDword(info, keywords ? 1 : 0);
  PutDword(info, 0);
  PutDword(info, static_cast<uint32_t>(TimeStamp & 0xFFFFFFFF));
  PutDword(info, static_cast<uint32_t>(TimeStamp >> 32));
  PutDword(info, 0);
  PutDword(info, 0);
  SystemEntry(out, 4, info);
  SystemEntry(out, 2, WithZero(Slashed(topic_file_)));
  SystemEntry(out, 3, WithZero(Title));
  // Without a slash rfind gives npos, and adding 1 wraps to 0, which takes the whole name.
  // "/out/a.b.chm" becomes "a.b": only the last extension goes.
  std::string name = chm_.RealFName.substr(chm_.RealFName.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  SystemEntry(out, 6, WithZero(platform::Utf16ToAnsi(Utf8ToWide(name))));
  SystemEntry(out, 5, WithZero(WndName));
  if (keywords) SystemEntry(out, 7, Dword(0x18FFD71B));
  SystemEntry(out, 12, Dword(0));
  SystemEntry(out, 13, idxhdr);
  SystemEntry(out, 15, Dword(0));
  return out;
}

// Nonzero fields set the option bits that mark them as given. This has to happen before the record
// is built, as ValidOptions is one of its fields.
std::string TChmHeader::Windows(bool keywords) {
  if (win_.Style != 0) win_.ValidOptions |= 0x4;
  if (win_.ExStyle != 0) win_.ValidOptions |= 0x8;
  if (win_.Left != 0 || win_.Top != 0 || win_.Width != 0 || win_.Height != 0)
    win_.ValidOptions |= 0x10;
  if (win_.PaneWidth != 0) win_.ValidOptions |= 0x20;
  if (win_.PaneClosed != 0) win_.ValidOptions |= 0x200;
  std::string out;
  PutDword(out, 1);
  PutDword(out, kWindowSize);
  // The order is the layout of the record. The 32 values take 128 bytes, and the resize below
  // fills the remaining 68 of the 196 with zeros.
  const int32_t fields[] = {kWindowSize,
                            0,
                            win_.WndNameOffset,
                            win_.ValidOptions,
                            win_.Props,
                            win_.TitleOffset,
                            win_.Style,
                            win_.ExStyle,
                            win_.Left,
                            win_.Top,
                            win_.Width,
                            win_.Height,
                            win_.ShowState,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            win_.PaneWidth,
                            0,
                            0,
                            0,
                            0,
                            win_.TocOffset,
                            keywords ? win_.IndexOffset : 0,
                            win_.TopicOffset,
                            win_.HomeOffset,
                            win_.Buttons,
                            win_.PaneClosed,
                            win_.DefaultTab,
                            win_.TabPos};
  for (int32_t value : fields) PutDword(out, static_cast<uint32_t>(value));
  out.resize(8 + kWindowSize, '\0');
  return out;
}

// Writes one row per topic into three tables that point at each other by offset. The index file
// gets its topic first, so that it has rows too.
void TChmHeader::WriteTopicTables(bool keywords) {
  if (keywords) {
    chm_.AddStream("index.hhk", "");
    chm_.NewTopic("", "index.hhk");
  }
  const size_t topics = chm_.Titles().size();
  if (topics == 0) return;
  // The contents file, and the index file if there is one, stand at the end. Five pages with both
  // make 7 topics, and 7 - 2 gives 5 again. A single-item export has no contents file, so its one
  // topic counts as outside the contents: 1 - 1 = 0.
  const size_t contents = topics - (keywords ? 2 : 1);
  std::string urlstr(1, '\0');
  std::string urltbl;
  std::string table;
  for (size_t i = 0; i < topics; ++i) {
    const bool isContents = i < contents;
    const uint32_t url = AddUrlStr(urlstr, Slashed(chm_.Locals()[i]));
    if (i > 0 && i % kUrlTblRun == 0) PutDword(urltbl, 4096);
    // Taken after the filler dword, so topic 341 gets 4096 and not 4092.
    const uint32_t entry = static_cast<uint32_t>(urltbl.size());
    PutDword(urltbl, static_cast<uint32_t>((i + 1) * 16));
    PutDword(urltbl, static_cast<uint32_t>(i));
    PutDword(urltbl, url);
    const std::string& title = chm_.Titles()[i];
    // A row has 16 bytes: three dwords and two words.
    PutDword(table, isContents ? static_cast<uint32_t>(i * 16) : 0);
    // An empty title has no string and is marked 0xFFFFFFFF; others grow the table that EndHeaders
    // writes last.
    PutDword(table, title.empty() ? 0xFFFFFFFF : static_cast<uint32_t>(AddString(title)));
    PutDword(table, entry);
    PutWord(table, isContents ? 6 : 2);
    PutWord(table, 0);
  }
  chm_.AddSystemFile("#URLSTR", urlstr);
  chm_.AddSystemFile("#URLTBL", urltbl);
  chm_.AddSystemFile("#TOPICS", table);
}

// To be called once: a second call would throw on the first system name already taken. The order
// matters, as the steps below depend on topics and strings added by earlier ones.
void TChmHeader::EndHeaders() {
  const TChmKeywords keywords = PruneKeywords(chm_.KeyWords());
  const bool hasKeywords = !keywords.empty();
  chm_.AddSystemFile("#ITBITS", "");
  // The same bytes go into #IDXHDR and into #SYSTEM. They are built once because they hold a clock
  // reading that could differ on a second call.
  const std::string idxhdr = IdxHdr(hasKeywords);
  chm_.AddSystemFile("#IDXHDR", idxhdr);
  chm_.AddSystemFile("#SYSTEM", System(idxhdr, hasKeywords));
  chm_.AddSystemFile("#WINDOWS", Windows(hasKeywords));
  WriteTopicTables(hasKeywords);
  chm_.AddSystemFile("$FIftiMain",
                     chm_.FTSearch ? chm_.Words().Build(static_cast<int32_t>(chm_.Titles().size()),
                                                        code_page_, lang_id_)
                                   : std::string());
  chm_.AddSystemFile("$WWAssociativeLinks/Property", Dword(0));
  std::string property;
  // The tree streams exist only when keywords are left after pruning; the property stream is
  // written either way, with eight dwords or a single zero.
  if (hasKeywords) {
    TKeywordIndex index = BuildKeywordIndex(keywords, code_page_, lang_id_);
    chm_.AddSystemFile("$WWKeywordLinks/BTree", index.btree);
    chm_.AddSystemFile("$WWKeywordLinks/Map", index.map);
    chm_.AddSystemFile("$WWKeywordLinks/Data", index.data);
    for (uint32_t value : {0u, 0u, 0u, 12u, 1u, 1u, 0u, 0u}) PutDword(property, value);
  } else {
    PutDword(property, 0);
  }
  chm_.AddSystemFile("$WWKeywordLinks/Property", property);
  chm_.AddSystemFile("$OBJINST", ObjInstData(lang_id_, code_page_));
  // Comes last because the topic titles were still being added in WriteTopicTables; written
  // earlier, the table would lack strings that the rows point to.
  chm_.AddSystemFile("#STRINGS", strings_);
}

}  // namespace sorvane
