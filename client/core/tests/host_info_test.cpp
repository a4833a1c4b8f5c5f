/*
 * Passes fixed program names and browser version strings to the host detection and compares the
 * flags that come back, then has the running process find its own path and name. The request name
 * test stands apart: it checks that ids lead to the expected entries of one shared table. No test
 * depends on another.
 */
#include "client/core/host_info.h"

#include <gtest/gtest.h>

#include "client/core/request_names.h"

namespace sorvane::client {
namespace {

TEST(HostInfo, HostProgramsByName) {
  struct Case {
    const char* name;
    bool ie, main, loader, editor, other;
  } cases[] = {
      {"zqweb", true, false, false, false, false},
      {"sorvane", false, true, false, false, false},
      {"zqls", false, false, true, false, false},
      {"zqed", false, false, false, true, false},
      {"ybrowser", false, false, false, false, true},
      {"zqserv", false, false, false, false, false},
      {"zqweb.exe", false, false, false, false, false},
  };
  // The whole name has to match: "zqweb" sets the IE flag, while "zqweb.exe" sets none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const THostFlags flags = DetectHostFlags(c.name);
    EXPECT_EQ(flags.IsIEHost, c.ie);
    EXPECT_EQ(flags.IsMainProgramHost, c.main);
    EXPECT_EQ(flags.IsLoaderHost, c.loader);
    EXPECT_EQ(flags.IsEditorHost, c.editor);
    EXPECT_EQ(flags.IsOtherBrowserHost, c.other);
    // A host is known exactly when one of the five kinds is set, so "zqserv" must come back
    // unknown.
    EXPECT_EQ(flags.IsKnownHost, c.ie || c.main || c.loader || c.editor || c.other);
  }
}

// Both flags carry over between calls, so only an expected false proves that a call wrote one: ie9
// at "8.0.7601.17514", ie7 at "9.".
TEST(HostInfo, BrowserVersion) {
  bool ie7 = true;
  bool ie9 = true;
  IEVersionFlags(u"9.11.9600.17843", ie7, ie9);
  EXPECT_TRUE(ie7);
  EXPECT_TRUE(ie9);
  IEVersionFlags(u"8.0.7601.17514", ie7, ie9);
  EXPECT_TRUE(ie7);
  EXPECT_FALSE(ie9);
  IEVersionFlags(u"9.", ie7, ie9);
  EXPECT_FALSE(ie7);
  EXPECT_FALSE(ie9);
}

TEST(HostInfo, TheHostProgramIsThisTest) {
  std::string path;
  std::string name;
  FindHostProgram(path, name);
  EXPECT_EQ(name, "host_info_test");
  // The directory depends on the build, so the path need only contain the name.
  EXPECT_NE(path.find("host_info_test"), std::string::npos);
}

// The ids name the places of the shared table (the server's routing is
// checked against the same table).
TEST(RequestNames, IdsNameTheirPlacesInTheSharedTable) {
  // Compares addresses: a copy with equal entries would fail.
  EXPECT_EQ(&RequestNames, &SharedRequestNames);
  const struct {
    TRequestId id;
    const char* name;
  } cases[] = {{TRequestId::addclient, "addclient"}, {TRequestId::getcats, "getcats"},
               {TRequestId::saveedit, "saveedit"},   {TRequestId::getcollections, "getcollections"},
               {TRequestId::unused112, ""},          {TRequestId::getlanguages, "getlanguages"}};
  for (const auto& c : cases) EXPECT_EQ(RequestName(c.id), c.name) << c.name;
  // An id equal to the count must give an empty name.
  EXPECT_EQ(RequestName(static_cast<TRequestId>(kRequestCount)), "");
}

}  // namespace
}  // namespace sorvane::client
