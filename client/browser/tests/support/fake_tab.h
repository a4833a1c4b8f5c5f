// A tab of a host for the library's objects in tests: its id, address,
// own back/forward list, the sink it was advised and the bars asked for.
#pragma once

#include <map>
#include <string>

#include "platform/browser/browser_tab.h"
#include "platform/browser/travel_list.h"

namespace sorvane::client::testing {

class FakeTab : public platform::browser::TBrowserTab {
 public:
  explicit FakeTab(platform::browser::TabId id) : id_(id) {}
  platform::browser::TabId Id() const override { return id_; }
  std::string LocationURL() override { return url; }
  std::string Title() override { return {}; }
  void Navigate(const std::string&, int32_t) override {}
  platform::browser::TTravelLogStg& TravelLog() override { return list; }
  void Advise(platform::browser::TBrowserEvents* s) override { sink = s; }
  void Hook(const platform::browser::TFrameRef&, platform::browser::TDomEventKind,
            platform::browser::TDomHandler) override {}
  bool HasFocus() override { return false; }
  void ShowBrowserBar(const std::string& clsid, bool show) override { bars[clsid] = show; }

  std::string url = "http://example.com/";
  platform::browser::TTravelList list{[](const std::string&) {}};
  platform::browser::TBrowserEvents* sink = nullptr;
  std::map<std::string, bool> bars;

 private:
  platform::browser::TabId id_;
};

}  // namespace sorvane::client::testing
