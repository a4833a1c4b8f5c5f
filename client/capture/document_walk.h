// The parts of the page saver's walk over a document that need no saver:
// the references a CSS text holds, the address of a local picture
// inserted into a page, and the source of a frame written by script. The
// walk itself (TSaver::SaveDocument and its steps) is in document_walk.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvane::capture {

struct TCssReference {
  std::string value;
  bool import = false;
};
// A CSS text's references in order: url() values, src= values inside
// other parentheses (filters), and @import values.
std::vector<TCssReference> ScanCss(std::string_view text);

// One candidate of a srcset attribute: its address and descriptor
// ("2x", "640w"; empty when none).
struct TSrcsetCandidate {
  std::string url;
  std::string descriptor;
};
std::vector<TSrcsetCandidate> ParseSrcset(std::string_view srcset);
std::string JoinSrcset(const std::vector<TSrcsetCandidate>& candidates);

// The fixed address a local picture inserted into a page is stored under:
// the same for the same file address in every save.
std::u16string InsertedImageUrl(const std::string& src);

// The source of an inline frame written by script: the frame's HTML as a
// single-quoted script string, ready to stand in a double-quoted
// attribute value; the frame's document is closed after it.
std::string InlineFrameSource(std::string_view html);

// The frame sources starting this way are written by script.
inline constexpr std::string_view kDocumentWriteFrame = "javascript:void(document.write(";

}  // namespace sorvane::capture
