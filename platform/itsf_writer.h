// Writes compiled help containers (ITSF version 3): named files in a
// directory of 4096-byte listing chunks, either stored as they are or in the
// LZX-framed compressed section that help readers expect the pages in.
// Linux has no storage component for these files, so we lay them out here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace sorvane::platform {

enum class ItsfSection { Uncompressed = 0, Compressed = 1 };

class ItsfWriter {
 public:
  explicit ItsfWriter(std::uint32_t language_id = 0x409) : language_id_(language_id) {}

  // Adds a file under name ("/page.htm", "/#SYSTEM", "/$FIftiMain"). False
  // when the name is empty, too long, does not start with '/', ends with
  // '/', or is already taken; names are compared without regard to ASCII
  // case, as the readers look them up that way.
  bool AddFile(const std::string& name, std::string data,
               ItsfSection section = ItsfSection::Compressed);
  bool Has(const std::string& name) const;
  void SetLanguageId(std::uint32_t language_id) { language_id_ = language_id; }

  // The whole container.
  std::string Build() const;

  // Key by which directory entries are ordered and looked up.
  static std::string SortKey(std::string_view name);

  static constexpr std::size_t kChunkSize = 0x1000;
  static constexpr std::size_t kFrameSize = 0x8000;
  static constexpr std::size_t kMaxNameLength = 1024;

 private:
  struct File {
    std::string name;
    std::string data;
    ItsfSection section;
  };
  std::uint32_t language_id_;
  std::map<std::string, File> files_;  // by SortKey
};

}  // namespace sorvane::platform
