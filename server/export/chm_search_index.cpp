/*
 * Turns the pages of a help file into a word index held in one string. IndexPage splits off the
 * title, breaks title and body into words and collects them in a sorted map with topic and
 * position. Build walks that map once while TIndexBuilder lays out occurrence lists, leaves and
 * index nodes behind a header that is filled in last, when the root is known. Pages must come
 * already decoded and in ascending topic order, with NewTopic before each, because the lists store
 * differences between topics and between positions. Offsets in the nodes count from the start of
 * the file.
 */
#include "server/export/chm_search_index.h"

#include <algorithm>

#include "common/html_parser.h"
#include "common/net_helpers.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"
#include "server/export/chm_bytes.h"

namespace sorvane {

namespace {

using chm::PutDword;
using chm::PutWord;
using chm::SetDword;
using chm::SetWord;

// A leaf starts with the next leaf's offset (4 bytes), a zero word and its free byte count; an
// index node starts with the free count alone. Both sizes must match what FlushLeaf and
// WriteIndexNode put there.
constexpr size_t kLeafHeader = 8;
constexpr size_t kIndexHeader = 2;
constexpr size_t kFileHeader = 1024;
// The longest entity name we look for after "&".
constexpr size_t kMaxEntity = 12;

// Bytes that start or continue a word: "&", digits, letters, "_" and the
// letters of code page 1252.
bool IsWordByte(unsigned char b) {
  if (b == '&' || b == '_' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
      (b >= 'a' && b <= 'z'))
    return true;
  if (b == 138 || b == 140 || b == 154 || b == 156 || b == 159) return true;
  // The gaps at 215 and 247 are the multiplication and division signs.
  return (b >= 192 && b <= 214) || (b >= 216 && b <= 246) || b >= 248;
}

size_t SharedPrefix(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// One prefix-compressed key: length of the new part + 1, shared length,
// the new part.
std::string CompressedKey(const std::string& word, const std::string& previous) {
  // "helping" after "helper" shares 4 bytes and becomes 4, 4, "ing". Each length has to fit one
  // byte, which the cut to kMaxWord in AddWord ensures. The first key of a node is compressed
  // against an empty string, so a node can be read without its neighbours.
  const size_t shared = SharedPrefix(word, previous);
  std::string out;
  out += static_cast<char>(word.size() - shared + 1);
  out += static_cast<char>(shared);
  out += word.substr(shared);
  return out;
}

std::string Padded(std::string node) {
  // This would also cut a longer node, so callers check the size before they add an entry.
  node.resize(TChmWords::kNodeSize, '\0');
  return node;
}

// Occurrences grouped by topic, each document ending on a byte.
uint32_t WriteOccurrences(TBitsWriter& bits, const std::vector<int32_t>& pairs) {
  // The pairs lie flat as topic, position, topic, position. For 0,3, 0,7, 2,1 it writes topic step
  // 0, count 2, steps 3 and 4, then topic step 2, count 1, step 1, and returns 2. A topic or
  // position smaller than the one before would wrap to a huge unsigned step.
  uint32_t documents = 0;
  int32_t previousTopic = 0;
  for (size_t i = 0; i < pairs.size();) {
    const int32_t topic = pairs[i];
    size_t end = i;
    while (end < pairs.size() && pairs[end] == topic) end += 2;
    bits.WriteSR(4, static_cast<uint32_t>(topic - previousTopic));
    bits.WriteSR(1, static_cast<uint32_t>((end - i) / 2));
    int32_t previousPosition = 0;
    for (size_t at = i; at < end; at += 2) {
      bits.WriteSR(5, static_cast<uint32_t>(pairs[at + 1] - previousPosition));
      previousPosition = pairs[at + 1];
    }
    bits.EndWrite();
    previousTopic = topic;
    ++documents;
    i = end;
  }
  return documents;
}

// Builds the tree: leaves as the words come, index nodes above them.
class TIndexBuilder {
 public:
  explicit TIndexBuilder(std::string& file) : file_(file) {}

  void Add(const std::string& word, bool title, const std::vector<int32_t>& pairs) {
    for (;;) {
      // The lists of a leaf go to the file just before the leaf, so their place is known while
      // they are still in bits_. This holds because nothing else is appended to the file until
      // FlushLeaf.
      if (leaf_.empty()) leafBase_ = file_.size();
      const size_t listStart = bits_.bytes().size();
      const uint32_t documents = WriteOccurrences(bits_, pairs);
      const size_t listLength = bits_.bytes().size() - listStart;
      std::string entry = CompressedKey(word, leaf_.empty() ? std::string() : previous_);
      entry += static_cast<char>(title ? 1 : 0);
      WriteEncInt(entry, documents);
      PutDword(entry, static_cast<uint32_t>(leafBase_ + listStart));
      PutWord(entry, 0);
      WriteEncInt(entry, static_cast<uint32_t>(listLength));
      // The entry does not fit: its list is taken back, the leaf is written and the word is done
      // again, since its offset and its compression both depend on the leaf it lands in. An empty
      // leaf takes any entry, so the second pass ends the loop.
      if (!leaf_.empty() && kLeafHeader + leaf_.size() + entry.size() > TChmWords::kNodeSize) {
        bits_.Truncate(listStart);
        FlushLeaf(true);
        continue;
      }
      leaf_ += entry;
      previous_ = word;
      return;
    }
  }

  // Writes what is open; the root node's offset.
  uint32_t Finish() {
    // The last leaf gets no index entry yet: if it is the only one, it is the root itself and the
    // tree has depth 1.
    FlushLeaf(false);
    if (levels_.empty()) return lastLeaf_;
    AddIndexEntry(0, previous_, lastLeaf_);
    uint32_t root = 0;
    // Writing a level adds an entry to the one above, which can overflow and create another level,
    // so the size is read again on each round.
    for (size_t level = 0; level < levels_.size(); ++level) {
      const uint32_t offset = WriteIndexNode(level);
      if (level + 1 < levels_.size()) {
        AddIndexEntry(level + 1, previous_, offset);
      } else {
        root = offset;
      }
    }
    return root;
  }

  uint32_t leaves() const { return leaves_; }
  uint16_t depth() const { return static_cast<uint16_t>(1 + levels_.size()); }

 private:
  struct TIndexNode {
    std::string bytes;
    std::string lastword;
  };

  void FlushLeaf(bool full) {
    file_ += bits_.bytes();
    bits_ = TBitsWriter();
    const uint32_t offset = static_cast<uint32_t>(file_.size());
    // Leaves are chained by their first four bytes, which can be filled in only when the next
    // leaf's offset is known. The last leaf keeps 0.
    if (leaves_ > 0) SetDword(file_, lastLeaf_, offset);
    std::string node;
    PutDword(node, 0);
    PutWord(node, 0);
    // The free space left in the node: a leaf with 100 bytes of entries stores 4096 - 8 - 100 =
    // 3988.
    PutWord(node, static_cast<uint16_t>(TChmWords::kNodeSize - kLeafHeader - leaf_.size()));
    node += leaf_;
    file_ += Padded(std::move(node));
    lastLeaf_ = offset;
    ++leaves_;
    leaf_.clear();
    if (full) AddIndexEntry(0, previous_, offset);
  }

  // Each entry holds the last word below a child node and the child's offset. A full node is
  // written first and reported to the level above, which may do the same in turn.
  void AddIndexEntry(size_t level, const std::string& word, uint32_t child) {
    if (levels_.size() <= level) levels_.resize(level + 1);
    auto entryFor = [&](const TIndexNode& node) {
      std::string entry = CompressedKey(word, node.bytes.empty() ? std::string() : node.lastword);
      PutDword(entry, child);
      PutWord(entry, 0);
      return entry;
    };
    std::string entry = entryFor(levels_[level]);
    if (kIndexHeader + levels_[level].bytes.size() + entry.size() > TChmWords::kNodeSize) {
      // Copied because WriteIndexNode resets the level.
      const std::string last = levels_[level].lastword;
      const uint32_t offset = WriteIndexNode(level);
      AddIndexEntry(level + 1, last, offset);
      // Rebuilt because the node is now empty and its first key must be stored whole.
      entry = entryFor(levels_[level]);
    }
    levels_[level].bytes += entry;
    levels_[level].lastword = word;
  }

  uint32_t WriteIndexNode(size_t level) {
    const uint32_t offset = static_cast<uint32_t>(file_.size());
    std::string node;
    PutWord(node, static_cast<uint16_t>(TChmWords::kNodeSize - kIndexHeader -
                                        levels_[level].bytes.size()));
    node += levels_[level].bytes;
    file_ += Padded(std::move(node));
    levels_[level] = TIndexNode();
    return offset;
  }

  std::string& file_;
  TBitsWriter bits_;
  std::string leaf_;
  std::string previous_;
  size_t leafBase_ = 0;
  uint32_t lastLeaf_ = 0;
  uint32_t leaves_ = 0;
  std::vector<TIndexNode> levels_;
};

}  // namespace

// --- TBitsWriter ---

void TBitsWriter::WriteBit(bool bit) {
  // A full byte is moved out only when the next bit arrives, so bytes() is complete only after
  // EndWrite.
  if (bitpos_ == 8) {
    bytes_ += static_cast<char>(cur_);
    cur_ = 0;
    bitpos_ = 0;
  }
  if (bit) cur_ |= static_cast<uint8_t>(0x80 >> bitpos_);
  ++bitpos_;
}

void TBitsWriter::WriteBits(uint32_t bits, int len) {
  for (int i = len - 1; i >= 0; --i) WriteBit(((bits >> i) & 1) != 0);
}

void TBitsWriter::EndWrite() {
  if (bitpos_ > 0) bytes_ += static_cast<char>(cur_);
  cur_ = 0;
  bitpos_ = 0;
}

void TBitsWriter::WriteSR(int root, uint32_t value) {
  // p is the index of the highest set bit, -1 for 0. With root 4, value 5 becomes 0 0101. Value 20
  // needs 5 bits and becomes 10 0100: one 1 for the extra bit, the closing 0, then the value
  // without its top bit, which the prefix implies.
  int p = -1;
  for (uint32_t v = value; v != 0; v >>= 1) ++p;
  if (p + 1 > root) {
    for (int i = 0; i < p + 1 - root; ++i) WriteBit(true);
    WriteBit(false);
    WriteBits(value, p);
  } else {
    WriteBit(false);
    WriteBits(value, root);
  }
}

void TBitsWriter::Truncate(size_t size) {
  bytes_.resize(std::min(size, bytes_.size()));
  cur_ = 0;
  bitpos_ = 0;
}

void WriteEncInt(std::string& out, uint32_t value) {
  // 300 becomes AC 02. The loop runs at least once, so 0 still takes one byte.
  do {
    uint8_t group = value & 0x7F;
    value >>= 7;
    if (value != 0) group |= 0x80;
    out += static_cast<char>(group);
  } while (value != 0);
}

// --- decoding and the title ---

std::string DecodeToCodePage(std::string_view bytes, std::string_view charset, int code_page) {
  std::u16string text;
  bool decoded = false;
  // A named character set wins over a byte-order mark, and if its conversion fails, neither the
  // mark nor the meta tag is tried.
  if (!charset.empty()) {
    decoded = platform::CharsetToUtf16(charset, bytes, text);
  } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    decoded = platform::CharsetToUtf16("utf-8", bytes.substr(3), text);
  } else if (HasUtf16Bom(bytes)) {
    // FE FF marks big-endian text.
    const bool big = static_cast<unsigned char>(bytes[0]) == 0xFE;
    text = platform::CodePageToUtf16(bytes.substr(2),
                                     big ? platform::kCodePageUtf16BE : platform::kCodePageUtf16LE);
    decoded = true;
  } else {
    const std::string meta = GetMetaCharset(bytes);
    if (!meta.empty()) decoded = platform::CharsetToUtf16(meta, bytes, text);
  }
  if (!decoded) return std::string(bytes);
  return WideToCodePage(text, code_page == 0 ? platform::kCodePageAnsi : code_page);
}

void SplitTitle(const std::string& page, std::string& title, std::string& rest) {
  title.clear();
  rest = page;
  // Only ASCII letters change, one byte for one, so positions found in lower hold for page too.
  std::string lower = page;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  const size_t at = lower.find("<title");
  if (at == std::string::npos) return;
  const size_t body = lower.find("<body");
  const size_t frameset = lower.find("<frameset");
  const bool before =
      (body != std::string::npos && at < body) || (frameset != std::string::npos && at < frameset);
  if (!before) return;
  std::string name;
  std::vector<std::string> names, values;
  int64_t position = 0;
  if (ParseTagAttributes(std::string_view(page).substr(at), name, names, position, values) != 0)
    return;
  // position counts from 1 within the part that starts at the tag. The title's tags stay in rest;
  // only the text between them is taken out.
  const size_t from = at + static_cast<size_t>(position) - 1;
  if (from > page.size()) return;
  size_t to = page.find('<', from);
  if (to == std::string::npos) to = page.size();
  title = page.substr(from, to - from);
  rest = page.substr(0, from) + page.substr(to);
}

// --- TChmWords ---

void TChmWords::AddWord(std::string word, bool title, int32_t topic) {
  if (word.size() > kMaxWord) word.resize(kMaxWord);
  // Measured before the title mark is added, so the length totals count the word alone. A word and
  // its title form are separate keys and count as two unique words.
  const uint32_t length = static_cast<uint32_t>(word.size());
  if (title) word += " t";
  auto [it, isNew] = words_.try_emplace(std::move(word));
  if (isNew) {
    ++UnWordCount;
    UnWordsLen += length;
    MaxLenOfWord = std::max(MaxLenOfWord, length);
  }
  it->second.push_back(topic);
  it->second.push_back(WordInTopic);
  ++WordInTopic;
  ++WordCount;
  WordsLen += length;
}

void TChmWords::IndexText(std::string_view text, bool title, int32_t topic) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && !IsWordByte(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= n) break;
    // The first byte decides: in "1,234.5" the comma is dropped and the point kept, while after a
    // letter either one ends the word.
    const bool numeric = text[i] >= '0' && text[i] <= '9';
    std::string word;
    while (i < n) {
      const char c = text[i++];
      if (c == '&') {
        // "&" is tested before IsWordByte, which accepts it too. Without a ";" in the next 12
        // bytes, or with an unknown entity, it ends the word, so "R&D" gives two words.
        const size_t semi = text.substr(i, kMaxEntity).find(';');
        if (semi == std::string_view::npos) break;
        const std::string entity = EntityToChar(text.substr(i - 1, semi + 2));
        if (entity.empty()) break;
        word += entity;
        i += semi + 1;
      } else if (c == ',') {
        if (!numeric) break;
      } else if (c == '.') {
        if (!numeric) break;
        word += '.';
      } else if (IsWordByte(static_cast<unsigned char>(c))) {
        word += FoldCharToAscii(c);
      } else {
        break;
      }
    }
    if (!word.empty()) AddWord(std::move(word), title, topic);
  }
}

void TChmWords::IndexPage(const std::string& page, int32_t topic) {
  std::string title, rest;
  SplitTitle(page, title, rest);
  // The title goes first, and the body's positions continue from its last word.
  if (!title.empty()) IndexText(title, true, topic);
  std::unique_ptr<THTMLItems> doc = ParseHTMLW(std::move(rest), u"", true);
  IndexText(doc->FormatText(false), false, topic);
}

std::string TChmWords::Build(int32_t topics, int32_t code_page, int32_t lang_id) const {
  if (words_.empty()) return {};
  std::string file(kFileHeader, '\0');
  TIndexBuilder tree(file);
  for (const auto& [key, pairs] : words_) {
    // The space of the mark sorts below letters, digits and ".", so "cat", "cat t", "cats" remain
    // in order once the mark is cut off, and the flag tells the two forms apart.
    const bool title = key.size() >= 2 && key.compare(key.size() - 2, 2, " t") == 0;
    tree.Add(title ? key.substr(0, key.size() - 2) : key, title, pairs);
  }
  // Must come before the header is filled: it writes the last nodes and can still change the leaf
  // count and the depth.
  const uint32_t root = tree.Finish();
  SetDword(file, 0x00, 0x00280000);
  SetDword(file, 0x04, static_cast<uint32_t>(topics));
  SetDword(file, 0x08, root);
  SetDword(file, 0x10, tree.leaves());
  SetDword(file, 0x14, root);
  SetWord(file, 0x18, tree.depth());
  SetDword(file, 0x1A, 7);
  // These repeat scale 2 with the roots 4, 1 and 5 that WriteOccurrences uses; change both
  // together.
  const char codes[] = {2, 4, 2, 1, 2, 5};
  for (size_t i = 0; i < sizeof(codes); ++i) file[0x1E + i] = codes[i];
  SetDword(file, 0x2E, static_cast<uint32_t>(kNodeSize));
  SetDword(file, 0x32, 1);
  SetDword(file, 0x36, 1);
  SetDword(file, 0x3A, 1);
  SetDword(file, 0x3E, MaxLenOfWord);
  SetDword(file, 0x42, WordCount);
  SetDword(file, 0x46, UnWordCount);
  SetDword(file, 0x4A, WordsLen);
  SetDword(file, 0x52, UnWordsLen);
  SetDword(file, 0x56, 1);
  SetDword(file, 0x5E, static_cast<uint32_t>(topics - 1));
  SetDword(file, 0x7A, static_cast<uint32_t>(code_page));
  SetDword(file, 0x7E, static_cast<uint32_t>(lang_id));
  return file;
}

}  // namespace sorvane
