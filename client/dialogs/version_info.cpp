/*
 * Turns a version block into the numbers, strings and rows an About box shows, and builds the mail
 * link and release-note text that go with it. The built-in block is made once and copied into a
 * reader, which derives its translation list and version numbers from its copy. Those derived
 * fields hold good just for the block they came from, so a change of block must be followed by
 * ReadResource. String lookups go through the current translation, while the build flags are
 * worded from bits.
 */
#include "client/dialogs/version_info.h"

#include <cstdio>

#include "common/string_functions.h"

#ifndef SORVANE_FILE_VERSION
// Used when the build passes no version. It must stay four dotted numbers, or ParseVersionNumbers
// refuses it and the block keeps zeros.
#define SORVANE_FILE_VERSION "0.0.0.0"
#endif

namespace sorvane::client {
namespace {

// Indexed by TPreDef, so the order here must follow the enum exactly.
constexpr std::u16string_view kPreDefNames[pdCount] = {
    u"CompanyName",    u"FileDescription", u"FileVersion",      u"InternalName",
    u"LegalCopyright", u"LegalTrademarks", u"OriginalFilename", u"ProductName",
    u"ProductVersion", u"Comments",        u"BuildFlags"};

// Stands in when the translation list has no entry at the current index, as with a block that has
// strings but no translation table.
constexpr char16_t kDefaultTranslation[] = u"040904E4";

// Both numbers are padded to four hex digits: 1033 and 1252 give "040904e4". The letters come out
// in lower case.
std::u16string TranslationText(uint16_t language, uint16_t code_page) {
  char text[16];
  std::snprintf(text, sizeof(text), "%.4x%.4x", language, code_page);
  return Utf8ToWide(text);
}

}  // namespace

std::u16string_view PreDefName(TPreDef index) {
  if (index < 0 || index >= pdCount) return {};
  return kPreDefNames[index];
}

// With the halves 0x00020005 and 0x0001000A the parts are 2, 5, 1 and 10. An index outside 0 to 3
// gives 0, which looks the same as a real zero part.
uint16_t TVersionNumberInformation::Part(int32_t index) const {
  switch (index) {
    case 0:
      return static_cast<uint16_t>(FMostSignificant >> 16);
    case 1:
      return static_cast<uint16_t>(FMostSignificant & 0xFFFF);
    case 2:
      return static_cast<uint16_t>(FLeastSignificant >> 16);
    case 3:
      return static_cast<uint16_t>(FLeastSignificant & 0xFFFF);
    default:
      return 0;
  }
}

std::u16string TVersionNumberInformation::AsString() const {
  if (!FValid) return {};
  char text[48];
  std::snprintf(text, sizeof(text), "%d.%d.%d.%d", Part(0), Part(1), Part(2), Part(3));
  return Utf8ToWide(text);
}

bool ParseVersionNumbers(std::u16string_view text, uint32_t& most, uint32_t& least) {
  uint32_t parts[4] = {};
  int32_t count = 0;
  uint32_t value = 0;
  bool digits = false;
  // Runs one step past the last character, so that the end of the text closes the fourth number
  // just as a dot closes the others.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      value = value * 10 + (text[i] - u'0');
      // Checked at each digit, so value cannot overflow however long the number is, and each part
      // fits its 16 bits.
      if (value > 0xFFFF) return false;
      digits = true;
      continue;
    }
    // The count test also keeps a fifth number from being written past the end of parts.
    if (!digits || count == 4 || (i < text.size() && text[i] != u'.')) return false;
    parts[count++] = value;
    value = 0;
    digits = false;
  }
  if (count != 4) return false;
  most = parts[0] << 16 | parts[1];
  least = parts[2] << 16 | parts[3];
  return true;
}

// The block is built on the first call and lives until the program ends, so the reference stays
// good. There is no BuildFlags string, because that text is made from FileFlags.
const TVersionBlock& BuildVersionBlock() {
  static const TVersionBlock block = [] {
    TVersionBlock b;
    const std::u16string version = Utf8ToWide(SORVANE_FILE_VERSION);
    ParseVersionNumbers(version, b.FileVersionMS, b.FileVersionLS);
    b.ProductVersionMS = b.FileVersionMS;
    b.ProductVersionLS = b.FileVersionLS;
#ifndef NDEBUG
    b.FileFlags = ffDebug;
#endif
    b.Translations.push_back({0x0409, 0x04E4});
    const std::u16string at = u"040904e4\\";
    b.Strings[at + u"CompanyName"] = u"Varnholt";
    b.Strings[at + u"FileDescription"] = u"Varnholt Sorvane browser library";
    b.Strings[at + u"FileVersion"] = version;
    b.Strings[at + u"InternalName"] = u"sorvane";
    b.Strings[at + u"LegalCopyright"] = u"Copyright (C) Varnholt";
    b.Strings[at + u"OriginalFilename"] = u"libsorvane.so";
    b.Strings[at + u"ProductName"] = u"Varnholt Sorvane";
    b.Strings[at + u"ProductVersion"] = version;
    b.Strings[at + u"Comments"] = u"for Linux";
    return b;
  }();
  return block;
}

TVersionInfoResource::TVersionInfoResource() : TVersionInfoResource(BuildVersionBlock()) {}

TVersionInfoResource::TVersionInfoResource(std::optional<TVersionBlock> block)
    : block_(std::move(block)) {
  ReadResource();
}

// The block must be replaced before ReadResource, which derives its results from whatever block_
// holds by then.
void TVersionInfoResource::SetFilename(std::u16string_view file) {
  FFilename = std::u16string(file);
  if (FFilename.empty()) {
    block_ = BuildVersionBlock();
  } else {
    block_.reset();
  }
  ReadResource();
}

// Clears the old results first, so that without a block the numbers are invalid and the list is
// empty. With a block the numbers count as valid even when they are all zero.
void TVersionInfoResource::ReadResource() {
  FTranslationIDs.clear();
  FFileVersion = {};
  FProductVersion = {};
  if (block_) {
    // A zero language or code page is read as 1033 or 1252, so the pair {0, 0} also gives
    // "040904e4".
    for (auto [language, code_page] : block_->Translations) {
      FTranslationIDs.push_back(
          TranslationText(language == 0 ? 1033 : language, code_page == 0 ? 1252 : code_page));
    }
    FFileVersion = {block_->FileVersionMS, block_->FileVersionLS};
    FProductVersion = {block_->ProductVersionMS, block_->ProductVersionLS};
  }
  // The index survives a change of block while it still fits the new list.
  if (FTranslationIDIndex >= static_cast<int32_t>(FTranslationIDs.size())) FTranslationIDIndex = 0;
}

void TVersionInfoResource::SetTranslationIDIndex(int32_t index) {
  if (index > 0 && index < static_cast<int32_t>(FTranslationIDs.size()))
    FTranslationIDIndex = index;
}

std::u16string TVersionInfoResource::GetResourceStr(std::u16string_view name) const {
  if (!block_) return {};
  const std::u16string translation =
      FTranslationIDIndex < static_cast<int32_t>(FTranslationIDs.size())
          ? FTranslationIDs[FTranslationIDIndex]
          : std::u16string(kDefaultTranslation);
  // Version queries do not mind the case of the hexadecimal digits.
  const std::u16string key = AsciiLower(translation) + u"\\" + std::u16string(name);
  // Searched one by one rather than by key, because the stored translation may be in either case.
  // Just the part before the backslash is lowered; the name must match exactly.
  for (const auto& [stored, value] : block_->Strings) {
    const size_t slash = stored.find(u'\\');
    if (slash == std::u16string::npos) continue;
    if (AsciiLower(stored.substr(0, slash)) + stored.substr(slash) == key) return value;
  }
  return {};
}

std::u16string TVersionInfoResource::GetByIndex(int32_t index) const {
  if (index < 0 || index >= pdCount) return {};
  if (index == pdBuildFlags) return BuildFlagsText();
  return GetResourceStr(kPreDefNames[index]);
}

std::u16string TVersionInfoResource::BuildFlagsText() const {
  constexpr std::pair<uint32_t, std::u16string_view> kFlags[] = {
      {ffDebug, u"Debug"},          {ffInfoInferred, u"Info Inferred"},
      {ffPatched, u"Patched"},      {ffPreRelease, u"Pre-Release"},
      {ffPrivateBuild, u"Private"}, {ffSpecialBuild, u"Special"}};
  std::u16string text;
  for (auto [flag, name] : kFlags) {
    if ((FileFlags() & flag) == 0) continue;
    if (!text.empty()) text += u", ";
    text += name;
  }
  return text;
}

// Bit n of the mask stands for the TPreDef of value n, while the row order comes from kOrder. A
// mask of 0x81 gives ProductName (bit 7) and then CompanyName (bit 0).
std::vector<std::pair<std::u16string, std::u16string>> TVersionInfoResource::ListRows(
    uint32_t show_mask) const {
  constexpr TPreDef kOrder[] = {pdProductName,    pdProductVersion,  pdCompanyName,
                                pdLegalCopyright, pdLegalTrademarks, pdFileDescription,
                                pdFileVersion,    pdInternalName,    pdOriginalFilename,
                                pdBuildFlags,     pdComments};
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  for (TPreDef entry : kOrder) {
    if ((show_mask & (1u << entry)) == 0) continue;
    std::u16string value = GetByIndex(entry);
    if (!value.empty()) rows.emplace_back(std::u16string(kPreDefNames[entry]), std::move(value));
  }
  return rows;
}

std::u16string AboutVersionLabel(const TVersionInfoResource& info) {
  const TVersionNumberInformation& v = info.FileVersion();
  std::u16string label = u"Varnholt Sorvane ";
  if (v.Valid()) {
    label += IntToStr(v.Part(0)) + u"." + IntToStr(v.Part(1)) + u"." + IntToStr(v.Part(3));
  }
  const std::u16string comments = info.GetResourceStr(u"Comments");
  if (!comments.empty()) label += u" " + comments;
  return label;
}

std::string PercentEncode(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: a negative char would give a negative index into kHex. A space
  // becomes %20, and é, two bytes in UTF-8, becomes %C3%A9.
  for (unsigned char byte : WideToUtf8(text)) {
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out += static_cast<char>(byte);
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// An & or # in the subject is written as %26 or %23, so it cannot end the subject field early.
std::string MailToLink(std::string_view address, std::u16string_view subject) {
  return "mailto:" + std::string(address) + "?subject=" + PercentEncode(subject);
}

std::u16string FillProductName(std::u16string_view notes, std::u16string_view product) {
  return ReplaceAll(notes, u"%ProductName%", product);
}

}  // namespace sorvane::client
