/*
 * Turns bytes into LZX frames. Compress cuts the data into reset groups and gives each one a fresh
 * MatchFinder and State; the finder turns a frame into tokens, and VerbatimFrame counts them,
 * builds two Huffman trees and writes everything through BitWriter. Tree lengths go out as
 * differences to those in State, so encoder and decoder have to carry the same State from frame to
 * frame, and the frames of a group have to be coded in order.
 */
#include "platform/lzx_encoder.h"

#include <algorithm>
#include <array>
#include <queue>

namespace sorvane::platform {

namespace {

constexpr int kPositionSlots = 32;  // for a 2^16 window
constexpr int kMainElements = 256 + kPositionSlots * 8;
constexpr int kLengthElements = 249;
constexpr int kPretreeElements = 20;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 257;
constexpr int kMaxCodeLength = 16;
constexpr int kMaxPretreeLength = 15;
// Distances are coded as distance + 2, so the largest, 65533, gives 65535, the last value that
// slot 31 covers.
constexpr std::size_t kMaxDistance = (std::size_t{1} << LzxEncoder::kWindowBits) - 3;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 48;

// For each position slot, its first formatted distance (base) and the number of extra bits that
// pick a value within it. Slots 0 to 3 need none, 4 and 5 one, 6 and 7 two; slots 12 and 13 have 5
// bits and start at 64 and 96, so slot 13 ends at 127.
struct SlotTables {
  std::array<int, 51> extra{};
  std::array<std::uint32_t, 51> base{};
  SlotTables() {
    for (int i = 0, j = 0; i < 50; i += 2) {
      extra[i] = extra[i + 1] = j;
      if (i != 0 && j < 17) ++j;
    }
    for (std::uint32_t i = 0, j = 0; i < 51; ++i) {
      base[i] = j;
      j += 1u << extra[i];
    }
  }
};
const SlotTables kSlots;

// Bits most significant first, in 16-bit little-endian words.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void Put(std::uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      word_ = static_cast<std::uint16_t>(word_ << 1 | ((bits >> i) & 1));
      if (++used_ == 16) Flush();
    }
  }
  // Pads the last word with zero bits.
  void Align() {
    if (used_ > 0) Put(0, 16 - used_);
  }

 private:
  void Flush() {
    out_ += static_cast<char>(word_ & 0xFF);
    out_ += static_cast<char>(word_ >> 8);
    word_ = 0;
    used_ = 0;
  }
  std::string& out_;
  std::uint16_t word_ = 0;
  int used_ = 0;
};

// Code lengths of a Huffman code over the frequencies, none above limit.
// At least two symbols get a code, so that every tree is complete.
std::vector<std::uint8_t> CodeLengths(std::vector<std::uint32_t> freq, int limit) {
  int used = 0;
  for (std::uint32_t f : freq) used += f != 0;
  // Absent symbols are given a frequency of 1, lowest index first. A length tree without matches
  // ends up with symbols 0 and 1 at one bit each.
  for (std::size_t i = 0; used < 2 && i < freq.size(); ++i) {
    if (freq[i] == 0) {
      freq[i] = 1;
      ++used;
    }
  }
  for (;;) {
    struct Node {
      std::uint64_t weight;
      int index;
      bool operator>(const Node& other) const {
        return weight != other.weight ? weight > other.weight : index > other.index;
      }
    };
    // Leaves take the indexes below freq.size() and merged nodes those from there on. Joining n
    // leaves takes n - 1 merges, so twice the size is enough.
    std::vector<int> parent(freq.size() * 2, -1);
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
    for (std::size_t i = 0; i < freq.size(); ++i)
      if (freq[i] != 0) heap.push({freq[i], static_cast<int>(i)});
    int next = static_cast<int>(freq.size());
    while (heap.size() > 1) {
      const Node a = heap.top();
      heap.pop();
      const Node b = heap.top();
      heap.pop();
      parent[a.index] = parent[b.index] = next;
      heap.push({a.weight + b.weight, next++});
    }
    std::vector<std::uint8_t> lengths(freq.size(), 0);
    int longest = 0;
    for (std::size_t i = 0; i < freq.size(); ++i) {
      if (freq[i] == 0) continue;
      int depth = 0;
      for (int at = static_cast<int>(i); parent[at] >= 0; at = parent[at]) ++depth;
      lengths[i] = static_cast<std::uint8_t>(depth);
      longest = std::max(longest, depth);
    }
    // Halving below rounds up, so used symbols stay above zero. The weights move towards 1, which
    // gives an almost level tree, so the loop ends.
    if (longest <= limit) return lengths;
    // Too deep: flatten the frequencies and build again.
    for (std::uint32_t& f : freq)
      if (f != 0) f = (f + 1) / 2;
  }
}

// Canonical codes: shorter codes first, then by symbol.
std::vector<std::uint32_t> Codes(const std::vector<std::uint8_t>& lengths) {
  std::array<std::uint32_t, kMaxCodeLength + 2> count{}, next{};
  for (std::uint8_t l : lengths) ++count[l];
  // Unused symbols have length 0 and must not shift the first code. Lengths 2, 1, 2 give the codes
  // 10, 0 and 11.
  count[0] = 0;
  std::uint32_t code = 0;
  for (int bits = 1; bits <= kMaxCodeLength; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t i = 0; i < lengths.size(); ++i)
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  return codes;
}

struct Tree {
  // Declared before codes, because members are initialised in this order and Codes reads lengths.
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint32_t> codes;
  Tree(const std::vector<std::uint32_t>& freq, int limit)
      : lengths(CodeLengths(freq, limit)), codes(Codes(lengths)) {}
  void Put(BitWriter& bits, int symbol) const { bits.Put(codes[symbol], lengths[symbol]); }
};

// The lengths of elements [from, to) as the decoder reads them: a pretree,
// then each length as its difference to the previous one, modulo 17.
void PutLengths(BitWriter& bits, const std::vector<std::uint8_t>& lengths,
                const std::vector<std::uint8_t>& previous, int from, int to) {
  std::vector<int> symbols;
  std::vector<std::uint32_t> freq(kPretreeElements, 0);
  for (int i = from; i < to; ++i) {
    // A length going from 5 to 7 is sent as (5 - 7 + 17) % 17 = 15. The result stays within 0 to
    // 16, so the pretree symbols 17 to 19 are not used.
    const int z = (previous[i] - lengths[i] + 17) % 17;
    symbols.push_back(z);
    ++freq[z];
  }
  // Each pretree length is written in 4 bits, hence the limit of 15.
  const Tree pretree(freq, kMaxPretreeLength);
  for (std::uint8_t l : pretree.lengths) bits.Put(l, 4);
  for (int z : symbols) pretree.Put(bits, z);
}

struct Token {
  std::uint16_t length;  // 0 for a literal
  std::uint16_t literal;
  std::uint32_t distance;
};

// Greedy LZ77 over one reset group; matches stay inside their frame and
// reach back no further than the group's start.
class MatchFinder {
 public:
  explicit MatchFinder(std::string_view group)
      : data_(group), head_(1u << kHashBits, -1), prev_(group.size(), -1) {}

  // Has to be called for consecutive frames from the start of the group, since positions enter the
  // hash chains as they are passed.
  std::vector<Token> Frame(std::size_t begin, std::size_t end) {
    std::vector<Token> tokens;
    std::size_t at = begin;
    while (at < end) {
      std::size_t best = 0, distance = 0;
      if (at + kMinMatch <= end) {
        const std::size_t limit = std::min<std::size_t>(kMaxMatch, end - at);
        int chain = kMaxChain;
        for (int candidate = head_[Hash(at)]; candidate >= 0 && chain-- > 0;
             candidate = prev_[candidate]) {
          const std::size_t from = static_cast<std::size_t>(candidate);
          // Chains run from newer to older positions, so the candidates after this one are farther
          // still.
          if (at - from > kMaxDistance) break;
          std::size_t n = 0;
          while (n < limit && data_[from + n] == data_[at + n]) ++n;
          // Strictly longer, so among equal matches the nearest is kept, which needs no more extra
          // bits than the others.
          if (n > best) {
            best = n;
            distance = at - from;
            if (n == limit) break;
          }
        }
      }
      // Different bytes can share a hash, so the best match may be too short to code and the byte
      // goes out as a literal.
      const std::size_t step = best >= kMinMatch ? best : 1;
      if (best >= kMinMatch) {
        tokens.push_back(
            {static_cast<std::uint16_t>(best), 0, static_cast<std::uint32_t>(distance)});
      } else {
        tokens.push_back({0, static_cast<unsigned char>(data_[at]), 0});
      }
      // Positions inside a match are entered too, so that later matches can start there.
      for (std::size_t i = 0; i < step; ++i, ++at) Insert(at);
    }
    return tokens;
  }

 private:
  std::uint32_t Hash(std::size_t at) const {
    if (at + 3 > data_.size()) return 0;
    const std::uint32_t v = static_cast<unsigned char>(data_[at]) << 16 |
                            static_cast<unsigned char>(data_[at + 1]) << 8 |
                            static_cast<unsigned char>(data_[at + 2]);
    return (v * 2654435761u) >> (32 - kHashBits);
  }
  void Insert(std::size_t at) {
    if (at + 3 > data_.size()) return;
    const std::uint32_t h = Hash(at);
    prev_[at] = head_[h];
    head_[h] = static_cast<int>(at);
  }

  std::string_view data_;
  // The latest position for each hash; prev_ leads from a position to the one before it with the
  // same hash, and -1 ends the chain.
  std::vector<int> head_;
  std::vector<int> prev_;
};

// Starts at slot 3 because formatted is at least 3 (distance 1). Slots 0 to 2 stand for repeated
// distances in LZX, which this encoder does not use. 102 gives slot 13, as 96 <= 102 < 128.
int SlotOf(std::uint32_t formatted) {
  int slot = 3;
  while (slot + 1 < kPositionSlots && kSlots.base[slot + 1] <= formatted) ++slot;
  return slot;
}

// The decoder's view carried from block to block until a reset.
struct State {
  std::vector<std::uint8_t> main = std::vector<std::uint8_t>(kMainElements, 0);
  std::vector<std::uint8_t> length = std::vector<std::uint8_t>(kLengthElements, 0);
};

// One frame as a verbatim block.
std::string VerbatimFrame(const std::vector<Token>& tokens, State& state, bool reset) {
  // The first pass counts symbols, the second writes them with the trees built from the counts, so
  // both must pick the same ones. A match of length 10 at distance 100 has formatted distance 102
  // and slot 13: main symbol 256 + 13 * 8 + 7 = 367, then length symbol 1, then 102 - 96 = 6 in 5
  // bits.
  std::vector<std::uint32_t> mainFreq(kMainElements, 0), lengthFreq(kLengthElements, 0);
  for (const Token& t : tokens) {
    if (t.length == 0) {
      ++mainFreq[t.literal];
      continue;
    }
    // Headers 0 to 6 mean lengths 2 to 8; 7 means that a length symbol follows, at most 257 - 9 =
    // 248.
    const int header = std::min(t.length - 2, 7);
    ++mainFreq[256 + SlotOf(t.distance + 2) * 8 + header];
    if (header == 7) ++lengthFreq[t.length - 9];
  }
  const Tree mainTree(mainFreq, kMaxCodeLength);
  const Tree lengthTree(lengthFreq, kMaxCodeLength);
  std::string out;
  BitWriter bits(out);
  if (reset) bits.Put(0, 1);  // no call translation
  bits.Put(1, 3);             // verbatim
  bits.Put(LzxEncoder::kFrameSize, 24);
  PutLengths(bits, mainTree.lengths, state.main, 0, 256);
  PutLengths(bits, mainTree.lengths, state.main, 256, kMainElements);
  PutLengths(bits, lengthTree.lengths, state.length, 0, kLengthElements);
  for (const Token& t : tokens) {
    if (t.length == 0) {
      mainTree.Put(bits, t.literal);
      continue;
    }
    const std::uint32_t formatted = t.distance + 2;
    const int slot = SlotOf(formatted);
    const int header = std::min(t.length - 2, 7);
    mainTree.Put(bits, 256 + slot * 8 + header);
    if (header == 7) lengthTree.Put(bits, t.length - 9);
    if (slot > 3) bits.Put(formatted - kSlots.base[slot], kSlots.extra[slot]);
  }
  bits.Align();
  state.main = mainTree.lengths;
  state.length = lengthTree.lengths;
  return out;
}

// One frame stored as it is. After the header the decoder skips to the
// next 16-bit word, and a whole one when already there; the header is
// never a whole number of words, so zero bits up to the next word do.
std::string UncompressedFrame(std::string_view frame, bool reset) {
  std::string out;
  BitWriter bits(out);
  if (reset) bits.Put(0, 1);
  bits.Put(3, 3);
  bits.Put(LzxEncoder::kFrameSize, 24);
  bits.Align();
  // The three repeated distances as 32-bit little-endian numbers, each 1.
  for (int r = 0; r < 3; ++r) {
    out += '\x01';
    out += std::string(3, '\0');
  }
  out += frame;
  return out;
}

}  // namespace

// Empty data gives no frames. frames_per_reset has to be at least 1, since start moves on by
// group.
LzxFrames LzxEncoder::Compress(std::string_view data, std::size_t frames_per_reset) {
  LzxFrames out;
  const std::size_t group = kFrameSize * frames_per_reset;
  for (std::size_t start = 0; start < data.size(); start += group) {
    const std::string_view part = data.substr(start, group);
    MatchFinder finder(part);
    State state;
    for (std::size_t begin = 0; begin < part.size(); begin += kFrameSize) {
      const bool reset = begin == 0;
      const std::size_t end = std::min(part.size(), begin + kFrameSize);
      out.frame_offsets.push_back(out.content.size());
      // VerbatimFrame changes the state it is given. It works on a copy so that, when the frame is
      // stored instead, the next one is still coded against the lengths the decoder last read.
      State tried = state;
      std::string frame = VerbatimFrame(finder.Frame(begin, end), tried, reset);
      if (frame.size() < kFrameSize) {
        state = std::move(tried);
      } else {
        frame = UncompressedFrame(part.substr(begin, end - begin), reset);
      }
      out.content += frame;
    }
  }
  return out;
}

}  // namespace sorvane::platform
