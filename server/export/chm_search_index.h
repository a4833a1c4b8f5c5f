// The full-text search index of a compiled help file ("$FIftiMain"): the
// pages' text decoded into the help file's code page, broken into words
// with their topic and position, and written as a B-tree of 4096-byte nodes
// over the sorted words with bit-packed occurrence lists.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// A byte buffer written bit by bit, from the most significant bit down.
class TBitsWriter {
 public:
  void WriteBit(bool bit);
  // The low len bits of bits, most significant first.
  void WriteBits(uint32_t bits, int len);
  // Writes a partly filled byte (its unused low bits 0).
  void EndWrite();
  // The scale-and-root code with scale 2.
  void WriteSR(int root, uint32_t value);

  const std::string& bytes() const { return bytes_; }
  // Cuts the written bytes back to size, dropping any pending bits.
  void Truncate(size_t size);

 private:
  std::string bytes_;
  int bitpos_ = 0;
  uint8_t cur_ = 0;
};

// An unsigned integer in 7-bit groups, least significant first, 0x80 set in
// every byte but the last.
void WriteEncInt(std::string& out, uint32_t value);

// Decodes page bytes into the code page: by the character set named, else a
// UTF-8 or UTF-16 byte-order mark, else the page's meta charset; the bytes
// stay as they are when none of these applies or converts.
std::string DecodeToCodePage(std::string_view bytes, std::string_view charset, int code_page);

// Splits the page's title text off when a "<title" comes before the
// "<body" or "<frameset"; rest is the page without the title text.
void SplitTitle(const std::string& page, std::string& title, std::string& rest);

// The words of one help file.
class TChmWords {
 public:
  // Words of this many bytes or more are cut.
  static constexpr size_t kMaxWord = 99;
  static constexpr size_t kNodeSize = 4096;

  // A new topic: positions count from 0 again.
  void NewTopic() { WordInTopic = 0; }
  // Breaks the text (in the help file's code page) into words.
  void IndexText(std::string_view text, bool title, int32_t topic);
  void AddWord(std::string word, bool title, int32_t topic);
  // A decoded page: its title words with the title mark, then its body.
  void IndexPage(const std::string& page, int32_t topic);

  bool empty() const { return words_.empty(); }
  // "$FIftiMain"; empty when there are no words.
  std::string Build(int32_t topics, int32_t code_page, int32_t lang_id) const;

  // key: the word, with " t" for a title word; value: (topic, position) pairs.
  const std::map<std::string, std::vector<int32_t>>& Words() const { return words_; }

  int32_t WordInTopic = 0;
  uint32_t WordCount = 0;
  uint32_t UnWordCount = 0;
  uint32_t MaxLenOfWord = 0;
  uint32_t WordsLen = 0;
  uint32_t UnWordsLen = 0;

 private:
  std::map<std::string, std::vector<int32_t>> words_;
};

}  // namespace sorvane
