// Steps of the zqweb tests that open dialogs from the side bar's menus:
// find a row of the tree, choose an entry of its menu, and check, keep the
// picture of and cancel the modal window that opens. Header-only: each
// test program drives its own zqweb.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "support/zqweb_process.h"

namespace sorvane::client::testing {

using platform::browser::testing::ZqwebProcess;

// The line of the output that starts with text once the line was sent;
// "" when it does not come.
inline std::string ZqwebCommand(ZqwebProcess& zqweb, const std::string& line,
                                const std::string& text,
                                std::chrono::seconds wait = std::chrono::seconds(30)) {
  const size_t from = zqweb.Output().size();
  if (!zqweb.Send(line) || !zqweb.WaitForOutput(text, wait, from)) return "";
  const std::string out = zqweb.Output();
  const size_t at = out.find(text, from);
  return out.substr(at, out.find('\n', at) - at);
}

// Everything printed for the line up to its end marker.
inline std::string ZqwebBlock(ZqwebProcess& zqweb, const std::string& line,
                              const std::string& end) {
  const size_t from = zqweb.Output().size();
  if (!zqweb.Send(line) || !zqweb.WaitForOutput(end, std::chrono::seconds(30), from)) return "";
  return zqweb.Output().substr(from);
}

// Waits up to 10 s for the modal window of that name ("none": no modal
// window).
inline bool ZqwebModalIs(ZqwebProcess& zqweb, const std::string& name) {
  for (int i = 0; i < 100; ++i) {
    if (ZqwebBlock(zqweb, "modal", "zqweb: modal end").find("zqweb: modal " + name) !=
        std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The side bar's row of a title (an item's title may be followed by its
// date), asking up to tries times, 100 ms apart; -1 when it does not show.
inline int SideBarRow(ZqwebProcess& zqweb, const std::string& title, int tries = 50) {
  for (int i = 0; i < tries; ++i) {
    std::istringstream lines(ZqwebBlock(zqweb, "side-bar", "zqweb: side-bar end"));
    std::string line;
    int row = 0;
    while (std::getline(lines, line)) {
      if (line.rfind("zqweb: row ", 0) != 0) continue;
      std::istringstream fields(line.substr(11));
      std::string depth, kind, shown;
      std::getline(fields, depth, '\t');
      std::getline(fields, kind, '\t');
      std::getline(fields, shown, '\t');
      if (shown == title || shown.rfind(title + "  -  ", 0) == 0) return row;
      ++row;
    }
    if (i + 1 < tries) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

// Use with ASSERT_NO_FATAL_FAILURE, as the ones below.
inline void ShowSideBar(ZqwebProcess& zqweb) {
  if (ZqwebCommand(zqweb, "side-bar", "zqweb: side-bar ").find("hidden") != std::string::npos) {
    ASSERT_FALSE(ZqwebCommand(zqweb, "side-bar-toggle", "zqweb: side-bar-toggle ok").empty());
  }
}

// Expands the row of the title.
inline void ExpandRow(ZqwebProcess& zqweb, const std::string& title) {
  const int row = SideBarRow(zqweb, title);
  ASSERT_GE(row, 0) << title << "\n" << zqweb.Output();
  ASSERT_FALSE(
      ZqwebCommand(zqweb, "side-bar-expand " + std::to_string(row), "zqweb: side-bar-expand ok")
          .empty());
}

// Right-clicks the row of the title and chooses the entry ("Tools|...")
// of the menu that opens.
inline void ChooseFromMenu(ZqwebProcess& zqweb, const std::string& title,
                           const std::string& entry) {
  const int row = SideBarRow(zqweb, title);
  ASSERT_GE(row, 0) << title << "\n" << zqweb.Output();
  ASSERT_FALSE(
      ZqwebCommand(zqweb, "side-bar-menu " + std::to_string(row), "zqweb: side-bar-menu ok")
          .empty());
  bool open = false;
  for (int i = 0; i < 100 && !open; ++i) {
    open = ZqwebBlock(zqweb, "popup", "zqweb: popup end").find("zqweb: popup open") !=
           std::string::npos;
    if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(open) << zqweb.Output();
  ASSERT_EQ(ZqwebCommand(zqweb, "popup-pick " + entry, "zqweb: popup-pick "),
            "zqweb: popup-pick ok")
      << entry;
}

// Waits for the modal window, keeps its picture (a .png path) and closes
// it with Cancel.
inline void ShotAndCancel(ZqwebProcess& zqweb, const std::string& window,
                          const std::string& picture) {
  ASSERT_TRUE(ZqwebModalIs(zqweb, window)) << window << "\n" << zqweb.Output();
  EXPECT_FALSE(ZqwebCommand(zqweb, "modal-shot " + picture, "zqweb: modal-shot ok").empty());
  EXPECT_FALSE(ZqwebCommand(zqweb, "modal-press Cancel", "zqweb: modal-press ok").empty())
      << window;
  EXPECT_TRUE(ZqwebModalIs(zqweb, "none")) << window << " stayed open";
}

}  // namespace sorvane::client::testing
