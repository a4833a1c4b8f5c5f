// The helper object and the toolbar band against the real zqserv in a
// temporary HOME: sited on a tab they share its connection and make its
// browser data the sink of the tab's events; unsited they let it go.
#include "client/browser/browser_helper.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "client/browser/browser_list.h"
#include "client/browser/tests/support/fake_tab.h"
#include "client/browser/tests/support/served_host_test.h"
#include "client/browser/toolbar_band.h"
#include "client/core/client_model.h"
#include "client/core/conn_impl.h"
#include "client/core/host_info.h"
#include "client/core/srv_conn.h"
#include "common/string_functions.h"
#include "platform/browser/travel_list.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::client {
namespace {

using platform::browser::TDomEventKind;
using platform::browser::TDomHandler;
using platform::browser::TFrameRef;

using testing::FakeTab;

class BrowserHelperE2E : public testing::TServedHostTest {};

TEST_F(BrowserHelperE2E, AHelperAndABandShareTheirTabsConnectionAndLeaveWithIt) {
  const int before = ConnCount();
  FakeTab tab(1);
  auto helper = std::make_unique<TIEBrowHelp>();
  helper->SetSite(nullptr);  // never sited: nothing happens
  EXPECT_EQ(ConnCount(), before);

  helper->SetSite(&tab);
  ASSERT_TRUE(helper->conn());
  EXPECT_EQ(ConnCount(), before + 1);
  TBrowserData* data = Browsers().Find(BrowserOfTab(tab).get());
  ASSERT_TRUE(data);
  platform::browser::TBrowserEvents* sink = dynamic_cast<TBrowserDataImpl*>(data);
  EXPECT_EQ(tab.sink, sink) << "the tab's browser data hears its events";
  EXPECT_EQ(HelperThreadRecords(), 1u);

  // Sited again, it keeps its connection.
  TConn* conn = helper->conn();
  helper->SetSite(&tab);
  EXPECT_EQ(helper->conn(), conn);
  EXPECT_EQ(ConnCount(), before + 1);

  // The band of the same tab finds that connection and shows its buttons.
  auto band = std::make_unique<TBar>();
  band->SetSite(&tab);
  ASSERT_TRUE(band->BandForm());
  EXPECT_EQ(band->BandForm()->conn, conn);
  EXPECT_EQ(ConnCount(), before + 1);
  const auto buttons = band->PlacedButtons();
  ASSERT_FALSE(buttons.empty());
  EXPECT_EQ(buttons[0].id, 381u);
  EXPECT_EQ(band->Caption(), u"Sorvane");

  // A second tab gets a connection of its own.
  FakeTab other(2);
  TIEBrowHelp second;
  second.SetSite(&other);
  EXPECT_NE(second.conn(), conn);
  EXPECT_EQ(ConnCount(), before + 2);
  EXPECT_EQ(HelperThreadRecords(), 1u) << "one record for the thread";
  {
    const std::vector<TIEData> records = HelperThreadRecordList();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ie, tab.Id()) << "the first tab of the thread";
    EXPECT_EQ(records[0].tid, CurrentThreadId());
    EXPECT_EQ(records[0].count, 2);
    EXPECT_TRUE(records[0].visible);
    // A tab in no window gives the thread no top window.
    EXPECT_EQ(records[0].TopHwnd, 0u);
    EXPECT_EQ(records[0].AppHwnd, 0u);
  }
  // The record follows its tab being hidden and shown; another tab's
  // state leaves it.
  sink->WindowStateChanged(0, 1);
  EXPECT_FALSE(HelperThreadRecordList().at(0).visible);
  other.sink->WindowStateChanged(1, 1);
  EXPECT_FALSE(HelperThreadRecordList().at(0).visible);
  sink->WindowStateChanged(1, 0);
  EXPECT_FALSE(HelperThreadRecordList().at(0).visible) << "not a valid state bit";
  sink->WindowStateChanged(1, 1);
  EXPECT_TRUE(HelperThreadRecordList().at(0).visible);
  second.SetSite(nullptr);
  EXPECT_EQ(HelperThreadRecordList().at(0).count, 1);

  // The connection goes with the tab's last object.
  band->SetSite(nullptr);
  EXPECT_EQ(ConnCount(), before + 1);
  helper->SetSite(nullptr);
  EXPECT_EQ(ConnCount(), before);
  EXPECT_FALSE(Browsers().Find(BrowserOfTab(tab).get()));
  EXPECT_EQ(tab.sink, nullptr);
  EXPECT_EQ(HelperThreadRecords(), 0u);
}

}  // namespace
}  // namespace sorvane::client
