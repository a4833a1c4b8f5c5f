#include "common/base64.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define SORVANE_BASE64_AVX2 1
#endif

namespace sorvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kBad = 0x80000000u;

// Two output characters for every 12-bit value, so each 3-byte group is
// encoded with two look-ups.
struct PairTable {
  std::array<char, 8192> chars{};
  constexpr PairTable() {
    for (int i = 0; i < 4096; ++i) {
      chars[2 * i] = kAlphabet[i >> 6];
      chars[2 * i + 1] = kAlphabet[i & 63];
    }
  }
};
constexpr PairTable kPairs;

// For each character its six bits already shifted into place for the
// position in a group of four; kBad for characters outside the alphabet.
struct DecodeTables {
  std::array<uint32_t, 256> d[4]{};
  std::array<int8_t, 256> value{};
  constexpr DecodeTables() {
    for (int c = 0; c < 256; ++c) {
      value[c] = -1;
      for (auto& t : d) t[c] = kBad;
    }
    for (int i = 0; i < 64; ++i) {
      const auto c = static_cast<unsigned char>(kAlphabet[i]);
      value[c] = static_cast<int8_t>(i);
      d[0][c] = static_cast<uint32_t>(i) << 18;
      d[1][c] = static_cast<uint32_t>(i) << 12;
      d[2][c] = static_cast<uint32_t>(i) << 6;
      d[3][c] = static_cast<uint32_t>(i);
    }
  }
};
constexpr DecodeTables kDecode;

inline void Put3(char* out, uint32_t v) {
  out[0] = static_cast<char>(v >> 16);
  out[1] = static_cast<char>(v >> 8);
  out[2] = static_cast<char>(v);
}

#if SORVANE_BASE64_AVX2

bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}

// The six-bit values of 32 characters, by their nibbles: lo & hi is not
// zero for a character outside the alphabet; roll turns a valid character
// into its value.
struct TAvx2Classes {
  __m256i values;
  bool valid;
};

__attribute__((target("avx2"))) inline TAvx2Classes Classify32(__m256i text) {
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
  const __m256i lo_nibbles = _mm256_and_si256(text, nibble);
  const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
  const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
  // "/" shares its high nibble with "+" but not its offset.
  const __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
  const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(slash, hi_nibbles));
  return {_mm256_add_epi8(text, roll), _mm256_testz_si256(lo, hi) != 0};
}

// Decodes whole blocks of 32 alphabet characters while at least 48 are
// left (each store writes 32 bytes, 24 of them the block's); stops at a
// block holding anything else. Returns the characters taken; *out moves on.
__attribute__((target("avx2"))) size_t DecodeBlocksAvx2(const unsigned char* in, size_t len,
                                                        char** out) {
  const __m256i merge_pairs = _mm256_set1_epi32(0x01400140);
  const __m256i merge_words = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                         1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  char* o = *out;
  size_t i = 0;
  for (; i + 48 <= len; i += 32) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const TAvx2Classes classes = Classify32(text);
    if (!classes.valid) break;
    const __m256i pairs = _mm256_maddubs_epi16(classes.values, merge_pairs);
    const __m256i groups = _mm256_madd_epi16(pairs, merge_words);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), gather);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
    o += 24;
  }
  *out = o;
  return i;
}

// Encodes whole blocks of 24 bytes while 28 are left (each block is read
// as two 16-byte halves); returns the bytes taken, *out moved on by 32
// characters for each block.
__attribute__((target("avx2"))) int64_t EncodeBlocksAvx2(const unsigned char* in, int64_t count,
                                                         char** out) {
  // Each 32-bit lane gets bytes 1, 0, 2, 1 of its three, so that two
  // multiplications put the four six-bit values into its four bytes.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0,
                                          2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // The offset from a value to its character, by the value's range.
  const __m256i offsets =
      _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                       'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  char* o = *out;
  int64_t i = 0;
  for (; i + 28 <= count; i += 24) {
    const __m256i halves =
        _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    const __m256i bytes = _mm256_shuffle_epi8(halves, spread);
    const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x0fc0fc00)),
                                          _mm256_set1_epi32(0x04000040));
    const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x003f03f0)),
                                          _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(ac, bd);
    // 0 for letters, 1..12 for digits, "+" and "/", then 13 for capitals.
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    const __m256i capital = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
    range = _mm256_or_si256(range, _mm256_and_si256(capital, _mm256_set1_epi8(13)));
    const __m256i text = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), text);
    o += 32;
  }
  *out = o;
  return i;
}

// The length of the run of alphabet characters at the start of text, in
// whole blocks of 32: the rest is left to the byte-wise check.
__attribute__((target("avx2"))) size_t SymbolBlocksAvx2(const unsigned char* in, size_t len) {
  size_t i = 0;
  for (; i + 32 <= len; i += 32) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    if (!Classify32(text).valid) break;
  }
  return i;
}

#endif

}  // namespace

void Base64EncodeBuf(const void* source, char* target, int64_t count) {
  if (count <= 0) return;
  const auto* in = static_cast<const unsigned char*>(source);
  int64_t i = 0;
#if SORVANE_BASE64_AVX2
  if (HasAvx2()) i = EncodeBlocksAvx2(in, count, &target);
#endif
  for (; i + 3 <= count; i += 3) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(target, &kPairs.chars[2 * (v >> 12)], 2);
    std::memcpy(target + 2, &kPairs.chars[2 * (v & 4095)], 2);
    target += 4;
  }
  const int64_t rest = count - i;
  if (rest == 0) return;
  const uint32_t v = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0u);
  target[0] = kAlphabet[(v >> 18) & 63];
  target[1] = kAlphabet[(v >> 12) & 63];
  target[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  target[3] = '=';
}

std::string Base64Encode(std::string_view bytes) {
  std::string out(static_cast<size_t>(Base64EncodedLength(static_cast<int64_t>(bytes.size()))),
                  '\0');
  Base64EncodeBuf(bytes.data(), out.data(), static_cast<int64_t>(bytes.size()));
  return out;
}

bool Base64EncodeStream(std::istream& source, std::ostream& target) {
  constexpr size_t kLine = 57;
  constexpr size_t kBlock = 48 * kLine;
  char in[kBlock];
  // 76 characters and CR LF for each line.
  char out[48 * 78];
  for (;;) {
    source.read(in, kBlock);
    const auto got = static_cast<size_t>(source.gcount());
    if (got == 0) break;
    // Every line of a full block ends with CR LF; in the last, shorter
    // block the line break after its last line is left out.
    const bool full = got == kBlock;
    char* o = out;
    for (size_t pos = 0; pos < got; pos += kLine) {
      const size_t n = got - pos < kLine ? got - pos : kLine;
      Base64EncodeBuf(in + pos, o, static_cast<int64_t>(n));
      o += Base64EncodedLength(static_cast<int64_t>(n));
      if (full || pos + n < got) {
        *o++ = '\r';
        *o++ = '\n';
      }
    }
    target.write(out, o - out);
    if (!target) return false;
    if (!full) break;
  }
  target.flush();
  return static_cast<bool>(target);
}

std::string Base64Decode(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t len = text.size();
  // Room for a 4-byte store at the last group.
  std::string out(len / 4 * 3 + 4, '\0');
  char* o = out.data();
  uint32_t acc = 0;
  int accCount = 0;
  size_t i = 0;
  while (i < len) {
    if (accCount == 0) {
#if SORVANE_BASE64_AVX2
      // The output never runs ahead of three quarters of the input, so a
      // block's 32-byte store stays inside the buffer.
      if (HasAvx2()) i += DecodeBlocksAvx2(s + i, len - i, &o);
#endif
      // Whole groups of four alphabet characters: the common case.
      while (i + 4 <= len) {
        const uint32_t v = kDecode.d[0][s[i]] | kDecode.d[1][s[i + 1]] | kDecode.d[2][s[i + 2]] |
                           kDecode.d[3][s[i + 3]];
        if (v & kBad) break;
        Put3(o, v);
        o += 3;
        i += 4;
      }
      if (i >= len) break;
    }
    // One character at a time around line breaks, padding and other bytes.
    const int v = kDecode.value[s[i++]];
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++accCount == 4) {
      Put3(o, acc);
      o += 3;
      acc = 0;
      accCount = 0;
    }
  }
  if (accCount == 3) {
    acc <<= 6;
    *o++ = static_cast<char>(acc >> 16);
    *o++ = static_cast<char>(acc >> 8);
  } else if (accCount == 2) {
    acc <<= 12;
    *o++ = static_cast<char>(acc >> 16);
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

namespace {

// How IsValidBase64 sees each byte.
enum TBase64Class : uint8_t { kOther = 0, kSymbol, kBlank, kPad };

constexpr std::array<uint8_t, 256> MakeBase64Classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kSymbol;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kSymbol;
  for (int c = '0'; c <= '9'; ++c) t[c] = kSymbol;
  t['+'] = kSymbol;
  t['/'] = kSymbol;
  for (int c : {'\r', '\n', ' ', '\t'}) t[c] = kBlank;
  t['='] = kPad;
  return t;
}
constexpr std::array<uint8_t, 256> kBase64Classes = MakeBase64Classes();

}  // namespace

bool IsValidBase64(std::string_view text) {
  size_t symbols = 0;
  size_t padding = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Runs of symbols are most of the text: counted in one tight loop.
    const auto* run = p;
#if SORVANE_BASE64_AVX2
    if (HasAvx2()) p += SymbolBlocksAvx2(p, static_cast<size_t>(end - p));
#endif
    while (p < end && kBase64Classes[*p] == kSymbol) ++p;
    if (p > run) {
      if (padding > 0) return false;
      symbols += static_cast<size_t>(p - run);
    }
    if (p == end) break;
    const uint8_t kind = kBase64Classes[*p++];
    if (kind == kPad) {
      ++padding;
    } else if (kind != kBlank) {
      return false;
    }
  }
  if (padding > 2 || symbols % 4 == 1) return false;
  return padding == 0 || (symbols + padding) % 4 == 0;
}

}  // namespace sorvane
