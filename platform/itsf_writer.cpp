/*
 * Builds a compiled HTML help (ITSF) file in memory. AddFile collects files under a lower-case
 * key; Build joins their data into a stored and a compressed section, runs the latter through the
 * LZX encoder and adds the result, with the tables needed to decode it, to the stored section as
 * further entries. The sorted entries then become a directory of fixed-size chunks. Headers come
 * last in the work but first in the output, since they hold the directory length and content
 * offset.
 */
#include "platform/itsf_writer.h"

#include <ctime>
#include <vector>

#include "platform/lzx_encoder.h"

namespace sorvane::platform {
namespace {

constexpr std::string_view kLzxGuid = "{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}";
constexpr std::string_view kStorage = "::DataSpace/Storage/MSCompressed/";
// These lengths must equal the bytes the matching code writes, because the offsets in the file are
// computed from them. A field added to a header needs its constant changed as well.
constexpr std::size_t kItsfHeaderLength = 0x60;
constexpr std::size_t kHeaderSection0Length = 0x18;
constexpr std::size_t kItspLength = 0x54;
constexpr std::size_t kPmglHeaderLength = 0x14;
constexpr std::size_t kPmgiHeaderLength = 0x08;
constexpr std::size_t kQuickRefEvery = 5;  // 1 + (1 << density 2)
// Frames between resets of the LZX state: reset interval and window size of
// two frames each (64 KiB), one window per reset.
constexpr std::size_t kFramesPerReset = 2;

// The integer writers put the low byte first: 0x01FE goes out as FE 01.
void PutU16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutU32(std::string& out, std::uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

void PutU64(std::string& out, std::uint64_t value) {
  PutU32(out, static_cast<std::uint32_t>(value));
  PutU32(out, static_cast<std::uint32_t>(value >> 32));
}

// The first three parts go out low byte first, but the last eight bytes in the order they are
// read, so d is written from its top byte down.
void PutGuid(std::string& out, std::uint32_t a, std::uint16_t b, std::uint16_t c, std::uint64_t d) {
  PutU32(out, a);
  PutU16(out, b);
  PutU16(out, c);
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(d >> shift));
}

// Variable-length integer: 7 bits a byte, most significant first, the high
// bit set on every byte but the last.
std::string EncInt(std::uint64_t value) {
  // The last byte is made first and the higher groups are put in front of it. 300 gives 0x2C, then
  // 300 >> 7 = 2 gives 0x82, so the result is 82 2C. Zero still yields one byte.
  std::string bytes(1, static_cast<char>(value & 0x7F));
  for (value >>= 7; value != 0; value >>= 7)
    bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  return bytes;
}

void PutUtf16(std::string& out, std::string_view ascii) {
  for (char c : ascii) PutU16(out, static_cast<unsigned char>(c));
}

// Offset and length count bytes within the section; for the compressed section that means
// positions in the data before compression.
struct DirEntry {
  std::string name;
  std::uint64_t section = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

std::string EncodeEntry(const DirEntry& entry) {
  return EncInt(entry.name.size()) + entry.name + EncInt(entry.section) + EncInt(entry.offset) +
         EncInt(entry.length);
}

// Two bytes for the entry count, plus two for each fifth entry after the first: 5 entries need 2
// bytes, 6 need 4 and 11 need 6. This must match the loop in FinishChunk, or references would run
// into the entries.
std::size_t QuickRefSize(std::size_t entries) {
  return 2 + 2 * (entries == 0 ? 0 : (entries - 1) / kQuickRefEvery);
}

// Fills one chunk: header, entries, free space, quick references written
// backwards from the end, the entry count in the last two bytes.
std::string FinishChunk(std::string chunk, std::size_t header_length,
                        const std::vector<std::size_t>& entry_offsets) {
  std::size_t entries_end = chunk.size();
  // The free space is counted up to the end of the chunk, so it includes the quick references and
  // the entry count. It replaces the zero that both chunk types leave right after their
  // four-letter tag.
  std::uint32_t free_space = static_cast<std::uint32_t>(ItsfWriter::kChunkSize - entries_end);
  for (int i = 0; i < 4; ++i) chunk[4 + i] = static_cast<char>((free_space >> (8 * i)) & 0xFF);
  chunk.resize(ItsfWriter::kChunkSize, '\0');
  std::size_t at = ItsfWriter::kChunkSize - 2;
  auto put_at = [&chunk](std::size_t pos, std::size_t value) {
    chunk[pos] = static_cast<char>(value & 0xFF);
    chunk[pos + 1] = static_cast<char>((value >> 8) & 0xFF);
  };
  put_at(at, entry_offsets.size());
  // Entries 5, 10, 15 and so on get a reference; entry 0 needs none, as it starts right after the
  // header. Offsets are therefore stored relative to the end of the header.
  for (std::size_t i = kQuickRefEvery; i < entry_offsets.size(); i += kQuickRefEvery) {
    at -= 2;
    put_at(at, entry_offsets[i] - header_length);
  }
  return chunk;
}

// Splits encoded entries into chunks; returns for each chunk the index of
// its first entry.
std::vector<std::size_t> SplitIntoChunks(const std::vector<std::string>& encoded,
                                         std::size_t header_length) {
  std::vector<std::size_t> starts;
  std::size_t used = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // Sized as if this entry were already in, so the reference it may bring along is paid for
    // before the entry is accepted.
    bool fits = header_length + used + encoded[i].size() + QuickRefSize(count + 1) <=
                ItsfWriter::kChunkSize;
    // The first entry opens a chunk without regard to fits, and so does one that found the
    // previous chunk full. Each entry must therefore fit into an empty chunk by itself.
    if (starts.empty() || !fits) {
      starts.push_back(i);
      used = 0;
      count = 0;
    }
    used += encoded[i].size();
    ++count;
  }
  return starts;
}

std::string ListingChunk(const std::vector<std::string>& encoded, std::size_t from, std::size_t to,
                         std::int32_t number, std::int32_t last) {
  std::string chunk = "PMGL";
  PutU32(chunk, 0);  // free space, filled in later
  PutU32(chunk, 0);
  // Listing chunks form a chain in both directions, with -1 at either end. A single chunk has -1
  // in both fields.
  PutU32(chunk, static_cast<std::uint32_t>(number == 0 ? -1 : number - 1));
  PutU32(chunk, static_cast<std::uint32_t>(number == last ? -1 : number + 1));
  std::vector<std::size_t> offsets;
  for (std::size_t i = from; i < to; ++i) {
    offsets.push_back(chunk.size());
    chunk += encoded[i];
  }
  return FinishChunk(std::move(chunk), kPmglHeaderLength, offsets);
}

// A chunk's number is its position in chunks. While one listing chunk holds everything there is no
// index: depth stays 1 and root stays -1.
struct Directory {
  std::vector<std::string> chunks;
  std::int32_t depth = 1;
  std::int32_t root = -1;
  std::int32_t last_listing = 0;
};

// Listing chunks first, then levels of index chunks until one chunk indexes
// the level below it.
Directory BuildDirectory(const std::vector<DirEntry>& entries) {
  Directory dir;
  std::vector<std::string> encoded;
  for (const DirEntry& e : entries) encoded.push_back(EncodeEntry(e));
  std::vector<std::size_t> starts = SplitIntoChunks(encoded, kPmglHeaderLength);
  auto last = static_cast<std::int32_t>(starts.size()) - 1;
  dir.last_listing = last;
  // Listing chunks take the numbers 0 to last, which the links between them and last_listing rely
  // on, so they must be added before any index chunk.
  for (std::size_t c = 0; c < starts.size(); ++c) {
    std::size_t to = c + 1 < starts.size() ? starts[c + 1] : encoded.size();
    dir.chunks.push_back(ListingChunk(encoded, starts[c], to, static_cast<std::int32_t>(c), last));
  }
  // Each level: (first name of the chunk below, its number).
  std::vector<std::pair<std::string, std::size_t>> level;
  for (std::size_t c = 0; c < starts.size(); ++c) level.push_back({entries[starts[c]].name, c});
  // Example: three listing chunks 0 to 2 whose names fit into one index chunk give index chunk 3,
  // so depth is 2 and root is 3. A level that needs several index chunks is indexed again.
  while (level.size() > 1) {
    std::vector<std::string> index;
    for (const auto& [name, number] : level)
      index.push_back(EncInt(name.size()) + name + EncInt(number));
    std::vector<std::size_t> index_starts = SplitIntoChunks(index, kPmgiHeaderLength);
    std::vector<std::pair<std::string, std::size_t>> next;
    for (std::size_t c = 0; c < index_starts.size(); ++c) {
      std::size_t to = c + 1 < index_starts.size() ? index_starts[c + 1] : index.size();
      std::string chunk = "PMGI";
      PutU32(chunk, 0);
      std::vector<std::size_t> offsets;
      for (std::size_t i = index_starts[c]; i < to; ++i) {
        offsets.push_back(chunk.size());
        chunk += index[i];
      }
      // Must run before the push below: the size of dir.chunks is at this moment the number the
      // new chunk will get.
      next.push_back({level[index_starts[c]].first, dir.chunks.size()});
      dir.chunks.push_back(FinishChunk(std::move(chunk), kPmgiHeaderLength, offsets));
    }
    ++dir.depth;
    level = std::move(next);
  }
  if (dir.depth > 1) dir.root = static_cast<std::int32_t>(level.front().second);
  return dir;
}

// The compressed section as LZX frames, each frame starting on a reset
// table entry; the data is padded to whole frames as readers decode every
// frame to its full size.
struct LzxStream {
  std::string content;
  std::vector<std::uint64_t> frame_offsets;
  std::uint64_t uncompressed_length = 0;
};

LzxStream EncodeLzx(std::string data) {
  LzxStream out;
  // Taken before padding, so that readers learn the true length and can ignore the zeros added
  // below.
  out.uncompressed_length = data.size();
  // With frames of 32 KiB, 40000 bytes leave a rest of 7232 and grow by 25536 to 65536. Data that
  // already ends on a frame border is left alone.
  if (data.size() % ItsfWriter::kFrameSize != 0)
    data.resize(data.size() + ItsfWriter::kFrameSize - data.size() % ItsfWriter::kFrameSize, '\0');
  LzxFrames frames = LzxEncoder::Compress(data, kFramesPerReset);
  out.content = std::move(frames.content);
  out.frame_offsets = std::move(frames.frame_offsets);
  return out;
}

std::string ResetTable(const LzxStream& lzx) {
  std::vector<std::uint64_t> offsets = lzx.frame_offsets;
  // Some readers count one frame more than there are when the length is a
  // whole number of frames (or one byte short); they accept a closing entry
  // at the end of the compressed data, which the others read as such.
  if ((lzx.uncompressed_length + ItsfWriter::kFrameSize + 1) / ItsfWriter::kFrameSize ==
      offsets.size() + 1)
    offsets.push_back(lzx.content.size());
  // Header fields: version, number of entries, bytes per entry (8), and the header's own length
  // 0x28, which is where the offsets begin.
  std::string table;
  PutU32(table, 2);
  PutU32(table, static_cast<std::uint32_t>(offsets.size()));
  PutU32(table, 8);
  PutU32(table, 0x28);
  PutU64(table, lzx.uncompressed_length);
  PutU64(table, lzx.content.size());
  PutU64(table, ItsfWriter::kFrameSize);
  for (std::uint64_t offset : offsets) PutU64(table, offset);
  return table;
}

std::string ControlData() {
  std::string data;
  // Counts the 32-bit words that follow, the "LZXC" tag included.
  PutU32(data, 6);
  data += "LZXC";
  PutU32(data, 2);                // version: sizes in frames
  // Must be the interval that was passed to LzxEncoder::Compress, or a reader would reset its
  // state at the wrong frames.
  PutU32(data, kFramesPerReset);  // reset interval
  PutU32(data, kFramesPerReset);  // window size
  PutU32(data, 1);                // windows per reset
  PutU32(data, 0);
  return data;
}

std::string NameList() {
  std::string list;
  // Two words of header, then for each name its length, 12 characters and a closing zero: 30 words
  // in all. A changed name needs a new sum here.
  PutU16(list, 2 + (2 + 12) + (2 + 12));  // length in 16-bit words
  PutU16(list, 2);
  // The order matters: an entry's section number is an index into this list, so 0 means stored and
  // 1 means LZX.
  for (std::string_view name :
       {std::string_view("Uncompressed"), std::string_view("MSCompressed")}) {
    PutU16(list, static_cast<std::uint32_t>(name.size()));
    PutUtf16(list, name);
    PutU16(list, 0);
  }
  return list;
}

// The transforms of the section, as binary class ids: only LZX.
std::string TransformList() {
  std::string list;
  // The same id as kLzxGuid, there as text within a path and here as bytes; the two must stay
  // equal.
  PutGuid(list, 0x7FC28940, 0x9D31, 0x11D0, 0x9B2700A0C91E9C7Cull);
  return list;
}

std::string ItsfHeader(std::uint32_t language_id, std::uint64_t directory_length,
                       std::uint64_t content_offset) {
  std::string header = "ITSF";
  PutU32(header, 3);
  PutU32(header, kItsfHeaderLength);
  PutU32(header, 1);
  // The build time goes into the file, high byte first unlike the other numbers. Two builds of the
  // same files can therefore differ in these four bytes.
  auto now = static_cast<std::uint32_t>(std::time(nullptr));
  for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>(now >> shift));
  PutU32(header, language_id);
  PutGuid(header, 0x7C01FD10, 0x7BAA, 0x11D0, 0x9E0C00A0C922E6ECull);
  PutGuid(header, 0x7C01FD11, 0x7BAA, 0x11D0, 0x9E0C00A0C922E6ECull);
  // Two pairs of offset and length: the 0x18 bytes of header section 0 right after this header,
  // then the directory at 0x78.
  PutU64(header, kItsfHeaderLength);
  PutU64(header, kHeaderSection0Length);
  PutU64(header, kItsfHeaderLength + kHeaderSection0Length);
  PutU64(header, directory_length);
  PutU64(header, content_offset);
  return header;
}

std::string ItspHeader(std::uint32_t language_id, const Directory& dir) {
  std::string header = "ITSP";
  PutU32(header, 1);
  PutU32(header, kItspLength);
  PutU32(header, 0x0A);
  PutU32(header, ItsfWriter::kChunkSize);
  PutU32(header, 2);  // quick reference density
  PutU32(header, static_cast<std::uint32_t>(dir.depth));
  // A root of -1 goes out as 0xFFFFFFFF, telling readers to start with the listing chunks.
  PutU32(header, static_cast<std::uint32_t>(dir.root));
  PutU32(header, 0);
  PutU32(header, static_cast<std::uint32_t>(dir.last_listing));
  PutU32(header, 0xFFFFFFFF);
  PutU32(header, static_cast<std::uint32_t>(dir.chunks.size()));
  PutU32(header, language_id);
  PutGuid(header, 0x5D02926A, 0x212E, 0x11D0, 0x9DF900A0C922E6ECull);
  PutU32(header, kItspLength);
  for (int i = 0; i < 3; ++i) PutU32(header, 0xFFFFFFFF);
  return header;
}

}  // namespace

// Folds only A to Z and leaves other bytes as they are, UTF-8 included. The key serves both for
// finding duplicates and for the directory order, so names that differ only in ASCII case are the
// same file.
std::string ItsfWriter::SortKey(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

bool ItsfWriter::AddFile(const std::string& name, std::string data, ItsfSection section) {
  // The leading slash keeps added files apart from the "::DataSpace" entries Build makes, and
  // refusing a trailing one keeps them apart from folder entries.
  if (name.size() < 2 || name.size() > kMaxNameLength || name.front() != '/' || name.back() == '/')
    return false;
  if (name.find('\0') != std::string::npos) return false;
  // try_emplace keeps the first file: adding "/A.htm" after "/a.htm" returns false and changes
  // nothing.
  auto [it, added] = files_.try_emplace(SortKey(name), File{name, std::move(data), section});
  return added;
}

bool ItsfWriter::Has(const std::string& name) const {
  return files_.count(SortKey(name)) != 0;
}

std::string ItsfWriter::Build() const {
  std::map<std::string, DirEntry> entries;  // by sort key
  std::string compressed;
  std::string stored;
  auto add_folders = [&entries](const std::string& name) {
    // "/docs/a.htm" yields "/" and "/docs/". Folders shared by several files are entered once,
    // because try_emplace skips a key that exists.
    for (std::size_t slash = name.find('/'); slash != std::string::npos && slash + 1 < name.size();
         slash = name.find('/', slash + 1)) {
      std::string folder = name.substr(0, slash + 1);
      entries.try_emplace(SortKey(folder), DirEntry{folder, 0, 0, 0});
    }
  };
  for (const auto& [key, file] : files_) {
    add_folders(file.name);
    std::string& section = file.section == ItsfSection::Compressed ? compressed : stored;
    // The section's size before the append is the file's offset, so the entry has to be made
    // before the data is added.
    entries[key] = DirEntry{file.name, static_cast<std::uint64_t>(file.section), section.size(),
                            file.data.size()};
    section += file.data;
  }
  LzxStream lzx = EncodeLzx(compressed);
  // These entries follow the stored files in the same section, and their offsets likewise come
  // from its size before the append.
  auto store = [&](const std::string& name, const std::string& data) {
    entries[SortKey(name)] = DirEntry{name, 0, stored.size(), data.size()};
    stored += data;
  };
  std::string span;
  // The length without padding, the same value the reset table carries.
  PutU64(span, lzx.uncompressed_length);
  store("::DataSpace/NameList", NameList());
  store(std::string(kStorage) + "Content", lzx.content);
  store(std::string(kStorage) + "ControlData", ControlData());
  store(std::string(kStorage) + "SpanInfo", span);
  store(std::string(kStorage) + "Transform/List", TransformList());
  store(std::string(kStorage) + "Transform/" + std::string(kLzxGuid) + "/InstanceData/ResetTable",
        ResetTable(lzx));

  // The map iterates in key order, and the chunks need that order because lookups compare names
  // with the first name of each chunk.
  std::vector<DirEntry> sorted;
  for (auto& [key, entry] : entries) sorted.push_back(std::move(entry));
  Directory dir = BuildDirectory(sorted);
  std::uint64_t directory_length = kItspLength + dir.chunks.size() * kChunkSize;
  std::uint64_t content_offset = kItsfHeaderLength + kHeaderSection0Length + directory_length;

  std::string out = ItsfHeader(language_id_, directory_length, content_offset);
  // Header section 0, 0x18 bytes as ItsfHeader announced; its 64-bit field is the size of the
  // whole file.
  PutU32(out, 0x01FE);
  PutU32(out, 0);
  PutU64(out, content_offset + stored.size());
  PutU32(out, 0);
  PutU32(out, 0);
  // The order has to match content_offset: directory header, chunks, then the stored section,
  // whose first byte is offset 0 for section 0 entries.
  out += ItspHeader(language_id_, dir);
  for (const std::string& chunk : dir.chunks) out += chunk;
  out += stored;
  return out;
}

}  // namespace sorvane::platform
