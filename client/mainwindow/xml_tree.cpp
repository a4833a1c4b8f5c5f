/*
 * Feeds the bytes to expat and builds the tree from its callbacks, which share one Builder passed
 * as the user data. The stack of open elements tells the callbacks where they are: a start tag
 * hangs a new element under the top one and pushes it, an end tag pops it, and text goes to the
 * top one. Input that fails in its own encoding may be parsed a second time from the start, as
 * 8-bit text.
 */
#include "client/mainwindow/xml_tree.h"

#include <expat.h>

#include <algorithm>
#include <type_traits>

#include "platform/code_pages.h"

namespace sorvane::mainwindow {
namespace {

// Deeper documents are refused: the readers walk the tree recursively.
constexpr size_t kMaxDepth = 512;

struct Builder {
  XML_Parser parser = nullptr;
  TXmlDocument document;
  // Points into the tree that document owns, from the root to the innermost open element. The
  // pointers survive growing children vectors because each element has its own allocation.
  std::vector<TXmlElement*> open;
  bool failed = false;
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* builder = static_cast<Builder*>(data);
  // 512 nested elements pass; a start tag inside the 512th stops the parse, and the flag makes
  // Parse return nothing.
  if (builder->open.size() >= kMaxDepth) {
    builder->failed = true;
    XML_StopParser(builder->parser, XML_FALSE);
    return;
  }
  auto element = std::make_unique<TXmlElement>();
  element->name = name;
  for (int i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    element->attributes.emplace_back(attributes[i], attributes[i + 1]);
  TXmlElement* raw = element.get();
  if (builder->open.empty()) {
    builder->document.root = std::move(element);
  } else {
    builder->open.back()->children.push_back(std::move(element));
  }
  builder->open.push_back(raw);
}

void OnEnd(void* data, const XML_Char*) {
  auto* builder = static_cast<Builder*>(data);
  if (!builder->open.empty()) builder->open.pop_back();
}

void OnText(void* data, const XML_Char* text, int length) {
  auto* builder = static_cast<Builder*>(data);
  // Expat may hand over one run of text in several calls, so each piece is appended.
  if (!builder->open.empty()) builder->open.back()->text.append(text, static_cast<size_t>(length));
}

void OnXmlDecl(void* data, const XML_Char*, const XML_Char* encoding, int) {
  auto* builder = static_cast<Builder*>(data);
  if (encoding != nullptr) builder->document.encoding = encoding;
}

// An external entity reference is taken as handled without reading it:
// nothing outside the document is ever opened.
int OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                     const XML_Char*) {
  return XML_STATUS_OK;
}

// Single-byte character sets expat does not know ("windows-1252", ...): one
// character per byte, as the platform's converter reads it.
int OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  for (int byte = 0; byte < 256; ++byte) {
    std::u16string text;
    const char one = static_cast<char>(byte);
    // The map has room for one character per byte value. A byte that gives no character, several
    // units or half of a surrogate pair makes the whole encoding refused, and with it the
    // document.
    if (!platform::CharsetToUtf16(name, std::string_view(&one, 1), text) || text.size() != 1 ||
        (text[0] >= 0xD800 && text[0] <= 0xDFFF))
      return XML_STATUS_ERROR;
    info->map[byte] = text[0];
  }
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

std::string TXmlElement::Attribute(std::string_view attribute) const {
  for (const auto& [key, value] : attributes)
    if (key == attribute) return value;
  return "";
}

bool TXmlElement::HasAttribute(std::string_view attribute) const {
  for (const auto& entry : attributes)
    if (entry.first == attribute) return true;
  return false;
}

std::string TXmlElement::AllText() const {
  std::string out = text;
  for (const auto& child : children) out += child->AllText();
  return out;
}

namespace {

std::optional<TXmlDocument> Parse(std::string_view bytes, const char* encoding) {
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(XML_ParserCreate(encoding));
  if (!parser) return std::nullopt;
  Builder builder;
  builder.parser = parser.get();
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetXmlDeclHandler(parser.get(), OnXmlDecl);
  XML_SetUnknownEncodingHandler(parser.get(), OnUnknownEncoding, nullptr);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetExternalEntityRefHandler(parser.get(), OnExternalEntity);
  // Parsed in pieces: one call takes an int length.
  constexpr size_t kChunk = 1 << 20;
  size_t pos = 0;
  do {
    // An input of 2.5 MiB goes in as 1, 1 and 0.5 MiB, with last set on the third piece. Empty
    // input still gets one final call, in which expat reports the missing root.
    size_t n = std::min(kChunk, bytes.size() - pos);
    bool last = pos + n == bytes.size();
    if (XML_Parse(parser.get(), bytes.data() + pos, static_cast<int>(n),
                  last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK ||
        builder.failed)
      return std::nullopt;
    pos += n;
  } while (pos < bytes.size());
  if (!builder.document.root) return std::nullopt;
  return std::move(builder.document);
}

}  // namespace

std::optional<TXmlDocument> ParseXmlDocument(std::string_view bytes) {
  // With no encoding given, expat goes by the byte order mark or the declaration and otherwise
  // assumes UTF-8. Valid UTF-8 that fails here is malformed in some other way, so another encoding
  // is not tried for it.
  std::optional<TXmlDocument> document = Parse(bytes, nullptr);
  // A file that names no encoding and is not UTF-8 was written in the
  // system's 8-bit code page.
  if (!document && !platform::IsValidUtf8(bytes) &&
      bytes.substr(0, 200).find("encoding=") == std::string_view::npos)
    document = Parse(bytes, "windows-1252");
  return document;
}

}  // namespace sorvane::mainwindow
