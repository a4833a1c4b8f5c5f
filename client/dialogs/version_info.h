// The version of the library as the About box shows it. Linux files carry
// no version resource, so the build writes the library's version block
// (its fixed version numbers and its named strings) into the library; the
// reader answers from that block the way it would from a resource, and a
// file of no block (any other file) gives empty strings and invalid numbers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::client {

// The names of the predefined strings, also their indexes 0 to 10.
enum TPreDef : int32_t {
  pdCompanyName,
  pdFileDescription,
  pdFileVersion,
  pdInternalName,
  pdLegalCopyright,
  pdLegalTrademarks,
  pdOriginalFilename,
  pdProductName,
  pdProductVersion,
  pdComments,
  pdBuildFlags,
  pdCount
};
std::u16string_view PreDefName(TPreDef index);

class TVersionNumberInformation {
 public:
  TVersionNumberInformation() = default;
  TVersionNumberInformation(uint32_t most, uint32_t least)
      : FValid(true), FMostSignificant(most), FLeastSignificant(least) {}
  bool Valid() const { return FValid; }
  // Parts 0 to 3: the high and low words of each half.
  uint16_t Part(int32_t index) const;
  // "%d.%d.%d.%d"; empty when not valid.
  std::u16string AsString() const;

 private:
  bool FValid = false;
  uint32_t FMostSignificant = 0;
  uint32_t FLeastSignificant = 0;
};

enum TFixedFileInfoFlag : uint32_t {
  ffDebug = 0x01,
  ffPreRelease = 0x02,
  ffPatched = 0x04,
  ffPrivateBuild = 0x08,
  ffInfoInferred = 0x10,
  ffSpecialBuild = 0x20,
};

// A version block: what a version resource holds.
struct TVersionBlock {
  uint32_t FileVersionMS = 0, FileVersionLS = 0;
  uint32_t ProductVersionMS = 0, ProductVersionLS = 0;
  uint32_t FileFlags = 0;
  // Language and code-page pairs; none when the block has no table.
  std::vector<std::pair<uint16_t, uint16_t>> Translations;
  // "<translation>\<name>" -> text, the translation as eight hex digits.
  std::map<std::u16string, std::u16string> Strings;
};
// The library's own block, from the build.
const TVersionBlock& BuildVersionBlock();
// "a.b.c.d" into the two halves; false when it is not four numbers.
bool ParseVersionNumbers(std::u16string_view text, uint32_t& most, uint32_t& least);

class TVersionInfoResource {
 public:
  // Reads the library's own block.
  TVersionInfoResource();
  // Reads the given block (none: a file without a version).
  explicit TVersionInfoResource(std::optional<TVersionBlock> block);

  // Empty: this library. Any other file has no block on this system.
  void SetFilename(std::u16string_view file);
  const std::u16string& Filename() const { return FFilename; }

  const std::vector<std::u16string>& TranslationIDs() const { return FTranslationIDs; }
  int32_t TranslationIDIndex() const { return FTranslationIDIndex; }
  // Taken only when above 0 and below the count.
  void SetTranslationIDIndex(int32_t index);

  const TVersionNumberInformation& FileVersion() const { return FFileVersion; }
  const TVersionNumberInformation& ProductVersion() const { return FProductVersion; }
  uint32_t FileFlags() const { return block_ ? block_->FileFlags : 0; }

  // Index 0 to 10 as TPreDef; empty outside.
  std::u16string GetByIndex(int32_t index) const;
  // The named string under the current translation ("040904E4" when the
  // list is shorter); empty when missing.
  std::u16string GetResourceStr(std::u16string_view name) const;
  // The names of the set flags: "Debug", "Info Inferred", "Patched",
  // "Pre-Release", "Private", "Special", joined by ", ".
  std::u16string BuildFlagsText() const;
  // The rows of the list view: (name, value) in the list's order, those of
  // ShowResource with a value.
  std::vector<std::pair<std::u16string, std::u16string>> ListRows(uint32_t show_mask) const;

 private:
  void ReadResource();

  std::optional<TVersionBlock> block_;
  std::u16string FFilename;
  std::vector<std::u16string> FTranslationIDs;
  int32_t FTranslationIDIndex = 0;
  TVersionNumberInformation FFileVersion, FProductVersion;
};

// "Varnholt Sorvane " + file-version parts 0, 1 and 3 + " " + Comments.
std::u16string AboutVersionLabel(const TVersionInfoResource& info);
// A mailto address with the subject percent-encoded (RFC 3986 unreserved
// characters stay, every other UTF-8 byte is written %XX).
std::string MailToLink(std::string_view address, std::u16string_view subject);
std::string PercentEncode(std::u16string_view text);
// Every "%ProductName%" of the release notes replaced by the product name.
std::u16string FillProductName(std::u16string_view notes, std::u16string_view product);

// The maker's addresses (settings of the build).
inline constexpr char kMakerWebSite[] = "https://www.varnholt.example/sorvane/";
inline constexpr char kMakerMail[] = "sorvane@varnholt.example";

}  // namespace sorvane::client
