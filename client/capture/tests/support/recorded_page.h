// The recorded pages of the capture fixtures, and a host whose tabs show
// them: tab 1 the two-frame page (fixtures/snapshots/frames.json), tab 2
// a PDF in the engine's viewer. Header-only: tests of other folders use it.
#pragma once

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
