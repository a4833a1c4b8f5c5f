// A small reader of a compiled help file's full-text index ("$FIftiMain"),
// written from the format's description and independent of the writer: it
// walks the tree from the root the header names down to a leaf, then the
// linked leaves, and decodes the occurrence lists of a word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane::testing {

struct FtsHit {
  bool title = false;
  // (topic, positions) per document.
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> documents;
};

class FtsReader {
 public:
  explicit FtsReader(std::string file) : file_(std::move(file)) {}

  bool valid() const { return file_.size() >= 1024 && Dword(0) == 0x00280000; }
  uint32_t topics() const { return Dword(4); }
  uint32_t root() const { return Dword(8); }
  uint32_t leaves() const { return Dword(0x10); }
  uint16_t depth() const { return Word(0x18); }

  // Every entry of word (title and body), empty when absent.
  std::vector<FtsHit> Find(const std::string& word) const {
    std::vector<FtsHit> hits;
    if (!valid()) return hits;
    uint32_t node = root();
    for (int level = depth(); level > 1; --level) node = Child(node, word);
    // Equal words may run on into the next leaves.
    for (; node != 0; node = Dword(node)) {
      if (node + 4096 > file_.size()) break;
      const size_t end = node + 4096 - Word(node + 6);
      std::string previous;
      bool beyond = false;
      for (size_t at = node + 8; at < end;) {
        const std::string current = Key(at, previous);
        previous = current;
        FtsHit hit;
        hit.title = file_[at++] != 0;
        const uint32_t documents = EncInt(at);
        const uint32_t offset = Dword(at);
        at += 6;
        EncInt(at);
        if (current == word) {
          Decode(offset, documents, hit);
          hits.push_back(hit);
        } else if (current > word) {
          beyond = true;
          break;
        }
      }
      if (beyond) break;
    }
    return hits;
  }

 private:
  uint32_t Dword(size_t at) const {
    if (at + 4 > file_.size()) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(file_[at + i]);
    return v;
  }
  uint16_t Word(size_t at) const {
    if (at + 2 > file_.size()) return 0;
    return static_cast<uint16_t>(static_cast<unsigned char>(file_[at]) |
                                 static_cast<unsigned char>(file_[at + 1]) << 8);
  }
  // A prefix-compressed key; at moves past it.
  std::string Key(size_t& at, const std::string& previous) const {
    const size_t fresh = static_cast<unsigned char>(file_[at]) - 1;
    const size_t shared = static_cast<unsigned char>(file_[at + 1]);
    std::string key = previous.substr(0, shared) + file_.substr(at + 2, fresh);
    at += 2 + fresh;
    return key;
  }
  uint32_t EncInt(size_t& at) const {
    uint32_t value = 0;
    for (int shift = 0; at < file_.size(); shift += 7) {
      const unsigned char b = static_cast<unsigned char>(file_[at++]);
      value |= static_cast<uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    return value;
  }
  // The child whose last word is the first not below word.
  uint32_t Child(uint32_t node, const std::string& word) const {
    const size_t end = node + 4096 - Word(node);
    std::string previous;
    uint32_t child = 0;
    for (size_t at = node + 2; at < end;) {
      previous = Key(at, previous);
      child = Dword(at);
      at += 6;
      if (previous >= word) break;
    }
    return child;
  }

  struct Bits {
    const std::string& data;
    size_t byte;
    int bit = 0;
    bool Next() {
      if (byte >= data.size()) return false;
      const bool one = (static_cast<unsigned char>(data[byte]) >> (7 - bit)) & 1;
      if (++bit == 8) {
        bit = 0;
        ++byte;
      }
      return one;
    }
    uint32_t Take(int n) {
      uint32_t v = 0;
      for (int i = 0; i < n; ++i) v = v << 1 | (Next() ? 1 : 0);
      return v;
    }
    uint32_t SR(int root) {
      int ones = 0;
      while (Next()) ++ones;
      if (ones == 0) return Take(root);
      const int p = ones + root - 1;
      return (1u << p) | Take(p);
    }
    void Align() {
      if (bit != 0) {
        bit = 0;
        ++byte;
      }
    }
  };

  void Decode(uint32_t offset, uint32_t documents, FtsHit& hit) const {
    Bits bits{file_, offset};
    uint32_t topic = 0;
    for (uint32_t d = 0; d < documents && bits.byte < file_.size(); ++d) {
      topic += bits.SR(4);
      const uint32_t count = bits.SR(1);
      std::vector<uint32_t> positions;
      uint32_t position = 0;
      for (uint32_t i = 0; i < count; ++i) {
        position += bits.SR(5);
        positions.push_back(position);
      }
      bits.Align();
      hit.documents.emplace_back(topic, positions);
    }
  }

  std::string file_;
};

}  // namespace sorvane::testing
