/*
 * Gives the savers one tab's documents, resources, scripts and view picture by passing each
 * request, with the tab's id, to the host's page access. Only the document snapshot is kept here;
 * without an access each request fails.
 */
#include "client/capture/live_page.h"

#include <dlfcn.h>

#include "common/string_functions.h"

namespace sorvane::capture {

TPageAccess* HostPageAccess() {
  using TGetter = TPageAccess* (*)();
  // The symbol is looked up in the running process, so a process that doesn't export it gets null
  // here and not a link error.
  auto getter =
      reinterpret_cast<TGetter>(dlsym(RTLD_DEFAULT, platform::browser::kPageAccessSymbol));
  return getter ? getter() : nullptr;
}

TLivePage::TLivePage(TabId tab, TPageAccess* access)
    : tab_(tab), access_(access ? access : HostPageAccess()) {}

const TPageSnapshot* TLivePage::Refresh(std::string* error) {
  // Dropped before the read, so a failed refresh leaves no old snapshot behind. Document pointers
  // taken from the old one end here.
  snapshot_.reset();
  if (access_ == nullptr) {
    if (error) *error = "the host has no pages";
    return nullptr;
  }
  std::optional<std::string> json = access_->Snapshot(tab_, error);
  if (!json) return nullptr;
  snapshot_ = TPageSnapshot::Parse(*json, error);
  return snapshot_ ? &*snapshot_ : nullptr;
}

const TPageSnapshot* TLivePage::Snapshot() {
  // A failed read isn't remembered; the next call tries again.
  return snapshot_ ? &*snapshot_ : Refresh();
}

bool TLivePage::GetResource(const std::u16string& url, std::u16string& mime, std::string& data) {
  if (access_ == nullptr || url.empty()) return false;
  std::string type;
  if (!access_->ResourceContent(tab_, WideToUtf8(url), type, data)) return false;
  mime = Utf8ToWide(type);
  return true;
}

std::optional<std::string> TLivePage::RunScript(const std::string& frame_id,
                                                const std::string& script, std::string* error) {
  if (access_ == nullptr) {
    if (error) *error = "the host has no pages";
    return std::nullopt;
  }
  return access_->RunScript(tab_, frame_id, script, error);
}

std::optional<TViewPicture> TLivePage::ViewPicture(std::string* error) {
  if (access_ == nullptr) {
    if (error) *error = "the host has no pages";
    return std::nullopt;
  }
  return access_->ViewPicture(tab_, error);
}

const platform::browser::TDocument* GetBrowserDocument(TLivePage& page) {
  const TPageSnapshot* snapshot = page.Snapshot();
  return snapshot ? snapshot->Top() : nullptr;
}

}  // namespace sorvane::capture
