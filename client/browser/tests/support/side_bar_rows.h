// The side bar's rows as zqweb lists them for the tests ("side-bar"), for
// the e2e tests that drive the side bar.
#pragma once

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "client/capture/tests/support/zqweb_session.h"

namespace sorvane::client::testing {

struct TSideBarRow {
  int depth = 0;
  std::string kind, title, count;
  bool selected = false, expanded = false;
};

// The rows now; none when zqweb does not list them within a minute.
inline std::vector<TSideBarRow> SideBarRows(capture::testing::TZqwebSession& session) {
  using namespace std::chrono_literals;
  const size_t from = session.zqweb.Output().size();
  std::vector<TSideBarRow> rows;
  if (!session.zqweb.Send("side-bar") ||
      !session.zqweb.WaitForOutput("zqweb: side-bar end", 60s, from))
    return rows;
  std::istringstream lines(session.zqweb.Output().substr(from));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("zqweb: row ", 0) != 0) continue;
    std::istringstream fields(line.substr(11));
    TSideBarRow row;
    std::string depth, selected, expanded;
    std::getline(fields, depth, '\t');
    std::getline(fields, row.kind, '\t');
    std::getline(fields, row.title, '\t');
    std::getline(fields, row.count, '\t');
    std::getline(fields, selected, '\t');
    std::getline(fields, expanded, '\t');
    row.depth = std::atoi(depth.c_str());
    row.selected = selected == "1";
    row.expanded = expanded == "1";
    rows.push_back(row);
  }
  return rows;
}

// The row of a title (an item's title may be followed by its date); -1 none.
inline int RowOfTitle(const std::vector<TSideBarRow>& rows, const std::string& title) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].title == title || rows[i].title.rfind(title + "  -  ", 0) == 0)
      return static_cast<int>(i);
  return -1;
}

}  // namespace sorvane::client::testing
