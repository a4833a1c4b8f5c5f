// The recorded pages of the capture fixtures, and a host whose tabs show
// them: tab 1 the two-frame page (fixtures/snapshots/frames.json), tab 2
// a PDF in the engine's viewer. Header-only: tests of other folders use it.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/browser/page_access.h"

namespace sorvane::capture::testing {

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(SORVANE_SOURCE_DIR) + "/client/capture/tests/fixtures/" + name,
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An icon file holding the fixture pages' 2 x 2 PNG.
inline std::string IconFile() {
  const std::string png = Fixture("pages/dot.png");
  std::string icon("\0\0\1\0\1\0", 6);
  const uint32_t size = static_cast<uint32_t>(png.size());
  const char entry[16] = {
      2, 2, 0,  0, 1, 0, 32, 0, static_cast<char>(size & 0xff), static_cast<char>(size >> 8),
      0, 0, 22, 0, 0, 0};
  return icon + std::string(entry, 16) + png;
}

// Every occurrence of what replaced by with.
inline std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

class TRecordedAccess : public platform::browser::TPageAccess {
 public:
  std::optional<std::string> Snapshot(platform::browser::TabId tab, std::string* error) override {
    if (tab == 1) return Fixture("snapshots/frames.json");
    if (tab == 2)
      return R"({"tab": 2, "documents": [{"parent": -1, "url": "http://docs.test/paper.pdf",)"
             R"( "contentType": "application/pdf", "title": "paper.pdf"}]})";
    if (error) *error = "no such tab";
    return std::nullopt;
  }
  std::optional<std::string> RunScript(platform::browser::TabId, const std::string&,
                                       const std::string&, std::string*) override {
    return std::nullopt;
  }
  bool ResourceContent(platform::browser::TabId, const std::string&, std::string&,
                       std::string&) override {
    return false;
  }
};

}  // namespace sorvane::capture::testing
