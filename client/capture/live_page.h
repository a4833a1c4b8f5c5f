// The live page of a tab: its document snapshot, the writes the savers
// make to it, the resources its frames show and a picture of its view,
// through the page access the host browser exports
// (platform/browser/page_access.h). It is the resource taker's stand-in
// for a browser cache: what a shown frame holds is read from the engine
// with Page.getResourceContent.
#pragma once

#include <optional>
#include <string>

#include "client/capture/resource_taker.h"
#include "platform/browser/page_access.h"

namespace sorvane::capture {

using platform::browser::TabId;
using platform::browser::TPageAccess;
using platform::browser::TPageSnapshot;
using platform::browser::TViewPicture;

// The running host's page access; null in a process without one.
TPageAccess* HostPageAccess();

class TLivePage : public TLivePageSource, public platform::browser::TDocumentWriter {
 public:
  // access: the host's when null.
  explicit TLivePage(TabId tab, TPageAccess* access = nullptr);

  TabId tab() const { return tab_; }
  // Reads the tab's documents again; null (with error set) when they can't
  // be read. The snapshot stays until the next refresh.
  const TPageSnapshot* Refresh(std::string* error = nullptr);
  // The last snapshot, read first when there is none.
  const TPageSnapshot* Snapshot();

  bool GetResource(const std::u16string& url, std::u16string& mime, std::string& data) override;
  std::optional<std::string> RunScript(const std::string& frame_id, const std::string& script,
                                       std::string* error) override;
  // What the tab's view shows now; nullopt (with error set) when the host
  // can't draw it.
  std::optional<TViewPicture> ViewPicture(std::string* error = nullptr);

 private:
  TabId tab_;
  TPageAccess* access_;
  std::optional<TPageSnapshot> snapshot_;
};

// The top document of a tab: GetBrowserDocument of the design.
const platform::browser::TDocument* GetBrowserDocument(TLivePage& page);

}  // namespace sorvane::capture
