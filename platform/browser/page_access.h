// The live page as the library reads it: a tab's document snapshot, the
// writes the savers make, the resources its frames show and a picture of
// what its view shows (the saved item's thumbnail). zqweb exports
// it as the C function named below; the library looks it up in the running
// program (dlsym of the default scope), so that a host without pages (a
// test host) simply has none. Qt-free, so both sides and headless tests
// include it. Called on the browser's main thread; every call ends within
// its deadline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/browser/document_model.h"

namespace sorvane::platform::browser {

// A picture of a tab's view as drawn on screen: rows top-down, four bytes
// a pixel (blue, green, red, then 255).
struct TViewPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::string pixels;  // width * height * 4 bytes
};

class TPageAccess {
 public:
  virtual ~TPageAccess() = default;
  // The tab's documents as the JSON TPageSnapshot::Parse reads; nullopt
  // (with error set) for an unknown tab or one that could not be read.
  virtual std::optional<std::string> Snapshot(TabId tab, std::string* error) = 0;
  // Runs a write script (document_model.h) in the document of frame_id of
  // the tab's last snapshot; the script's value as JSON text.
  virtual std::optional<std::string> RunScript(TabId tab, const std::string& frame_id,
                                               const std::string& script, std::string* error) = 0;
  // A resource that one of the tab's frames shows, with its MIME type;
  // none for one that failed to load. A text the engine decoded comes as
  // UTF-8 with "; charset=utf-8" after its type: its characters, not the
  // site's bytes.
  virtual bool ResourceContent(TabId tab, const std::string& url, std::string& mime,
                               std::string& bytes) = 0;
  // What the tab's view shows, at the view's size; nullopt (with error
  // set) for an unknown tab or one that is not on screen, whose picture
  // would be stale or blank. A host that can't draw its pages has none.
  virtual std::optional<TViewPicture> ViewPicture(TabId /*tab*/, std::string* error) {
    if (error) *error = "the host draws no pictures of its pages";
    return std::nullopt;
  }
};

// extern "C" sorvane::platform::browser::TPageAccess* SorvanePageAccess();
inline constexpr char kPageAccessSymbol[] = "SorvanePageAccess";

}  // namespace sorvane::platform::browser
