// The host's tab as the library's objects see it: what the designed browser
// gave its helper objects and bands (the browser object, its events, its
// back/forward list, the document's event properties). The host hands each
// object it made for a tab this face through THostObject::SetSite and
// delivers the tab's events to the one sink advised on it. Qt-free, so both
// sides and headless tests include it. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvane::platform::browser {

// A tab's identity across the Qt-free seams, assigned by the host.
using TabId = uint64_t;

// One document of a tab: the top-level one (empty frame) or a frame's.
struct TFrameRef {
  TabId tab = 0;
  std::string frame;
  bool IsTop() const { return frame.empty(); }
  bool operator==(const TFrameRef& other) const { return tab == other.tab && frame == other.frame; }
};

// Navigation flags, with the values of the browser the library was made for.
inline constexpr int32_t kNavNoHistory = 2;
inline constexpr int32_t kNavNoReadFromCache = 4;
inline constexpr int32_t kNavNoWriteToCache = 8;
// Where the address opens: a new window, a new tab made current, or a new
// tab behind the current one. A host without tabs loads it in the tab.
inline constexpr int32_t kNavOpenInNewWindow = 1;
inline constexpr int32_t kNavOpenInNewTab = 2048;
inline constexpr int32_t kNavOpenInBackgroundTab = 4096;

// Command-state commands of CommandStateChange.
inline constexpr int32_t kCommandUpdate = -1;
inline constexpr int32_t kCommandForward = 1;
inline constexpr int32_t kCommandBack = 2;

// The tab's events, in the order the designed browser fired them:
// BeforeNavigate for every navigation a document starts (the host's own
// reloads and redirects excepted), NavigateComplete once the new document
// is committed, DownloadComplete and DocumentComplete when it has loaded,
// CommandStateChange whenever back or forward may have changed.
class TBrowserEvents {
 public:
  virtual ~TBrowserEvents() = default;
  virtual void BeforeNavigate(const TFrameRef& frame, const std::string& url) = 0;
  virtual void NavigateComplete(const TFrameRef& frame, const std::string& url) = 0;
  virtual void DocumentComplete(const TFrameRef& frame, const std::string& url) = 0;
  virtual void DownloadComplete() = 0;
  virtual void CommandStateChange(int32_t command, bool enabled) = 0;
  virtual void TitleChange(const std::string& title) = 0;
  // flags and valid: bit 0 is "the tab is shown".
  virtual void WindowStateChanged(uint32_t flags, uint32_t valid) = 0;
  // The tab closes; no event follows.
  virtual void Quit() = 0;
};

// The document events the library can handle (the designed document's
// onclick, oncontextmenu and the window's onunload).
enum class TDomEventKind { Click, ContextMenu, Unload };

struct TDomEvent {
  TDomEventKind kind = TDomEventKind::Click;
  TFrameRef frame;
  // Click: the href of the A or AREA element around the clicked element,
  // empty when the click was outside any link.
  std::string link;
  // ContextMenu, on an own-scheme page's link of the class "zqlink" (the
  // browser's own menu is left out then): its "data-type", the numbers of
  // its "data-catid" and "data-itemid" (0 when not numbers), and the
  // screen point of the click.
  std::string data_type;
  int32_t cat_id = 0, item_id = 0;
  int32_t screen_x = 0, screen_y = 0;
};
using TDomHandler = std::function<void(const TDomEvent&)>;

// A word to mark in a document, and the background colour ("RRGGBB") of
// its marks.
struct THighlightWord {
  std::string word;
  std::string colour;
};

// One entry of the host's back/forward list. Ids stay the same while the
// entry lives.
struct TTravelEntry {
  uint64_t id = 0;
  std::string url;
  std::string title;
};

// Which entries an enumeration gives (the designed travel log's flags).
inline constexpr uint32_t kTravelCurrent = 1;
inline constexpr uint32_t kTravelBack = 16;
inline constexpr uint32_t kTravelForward = 32;
inline constexpr uint32_t kTravelAll = kTravelCurrent | kTravelBack | kTravelForward;

// The host's back/forward list of a tab. The engine's own history can be
// read but not edited, so the host keeps this list and its Back and
// Forward go by it.
class TTravelLogStg {
 public:
  virtual ~TTravelLogStg() = default;
  // The current entry first, then the entries back (nearest first), then
  // the entries ahead (nearest first), as far as flags ask.
  virtual std::vector<TTravelEntry> EnumEntries(uint32_t flags) = 0;
  // The entry offset steps from the current one (negative: back).
  virtual std::optional<TTravelEntry> GetRelativeEntry(int offset) = 0;
  // A new entry right before (prepend) or after the entry relative_to;
  // its id, 0 when relative_to is not in the list.
  virtual uint64_t CreateEntry(const std::string& url, const std::string& title,
                               uint64_t relative_to, bool prepend) = 0;
  // Goes to the entry (its address is loaded). False when it is not in the
  // list.
  virtual bool TravelTo(uint64_t id) = 0;
  // Removes the entry; the current entry can't be removed.
  virtual bool RemoveEntry(uint64_t id) = 0;
  virtual size_t GetCount(uint32_t flags) = 0;
};

// The tab. Everything runs on the host's main thread.
class TBrowserTab {
 public:
  virtual ~TBrowserTab() = default;
  virtual TabId Id() const = 0;
  // The address and title of the top-level document.
  virtual std::string LocationURL() = 0;
  virtual std::string Title() = 0;
  // Loads an address in the tab; flags: kNav* (kNavNoHistory: the new
  // document takes the place of the current entry of the back/forward
  // list; kNavOpenIn*: in a new tab or window where the host has them).
  virtual void Navigate(const std::string& url, int32_t flags) = 0;
  virtual TTravelLogStg& TravelLog() = 0;
  // The one sink of the tab's events; null ends the advice.
  virtual void Advise(TBrowserEvents* sink) = 0;
  // Handles an event of the document the frame shows now; the handler
  // goes with that document. A null handler removes it.
  virtual void Hook(const TFrameRef& frame, TDomEventKind kind, TDomHandler handler) = 0;
  // Marks every occurrence of each word (letter case ignored) in the body
  // of the document the frame shows: wrapped in a B element in black on
  // the word's colour.
  virtual void HighlightWords(const TFrameRef& frame, const std::vector<THighlightWord>& words) {
    (void)frame;
    (void)words;
  }
  // The tab's view has the keyboard focus.
  virtual bool HasFocus() = 0;
  // Shows or hides a bar or band of that class id.
  virtual void ShowBrowserBar(const std::string& clsid, bool show) = 0;
  // The size of the tab's page area; 0 x 0 when unknown.
  virtual void ViewSize(int32_t& width, int32_t& height) { width = height = 0; }
};

}  // namespace sorvane::platform::browser
