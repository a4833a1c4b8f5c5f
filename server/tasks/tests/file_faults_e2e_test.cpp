// Every change request and long task of the real zqserv with its file calls
// failed one at a time, and with the power cut before each of them (every
// byte no fsync covered dropped, every unsynced create and rename undone):
// the request answers a failure or is done, and after a restart the base is
// as before or as after it, never between; what was answered done is there.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/file_faults.h"
#include "platform/tests/support/temp_home.h"
#include "support/server_process.h"
#include "support/stored_items.h"
#include "support/test_files.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;

// Failure points tried per request: all of them up to this many, else this
// many spread evenly from the first call to the last.
constexpr int64_t kPointsPerRequest = 5;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A JSON text without its line ends, and a line of its own for every
// category and item, so that a difference names the record.
std::string OneLine(std::string json) {
  json = std::regex_replace(json, std::regex("\r\n"), "");
  return std::regex_replace(json, std::regex("\\{\"(catId|itemId)\""), "\n    {\"$1\"");
}

int64_t LineCount(const std::string& path) {
  const std::string text = ReadFile(path);
  return std::count(text.begin(), text.end(), '\n');
}

// The lines of one text that the other lacks, and the other way round.
std::string Difference(const std::string& one, const std::string& other) {
  auto lines = [](const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      result.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return result;
  };
  const std::vector<std::string> a = lines(one), b = lines(other);
  std::string text;
  for (const std::string& line : a) {
    if (std::find(b.begin(), b.end(), line) == b.end()) text += "  - " + line + "\n";
  }
  for (const std::string& line : b) {
    if (std::find(a.begin(), a.end(), line) == a.end()) text += "  + " + line + "\n";
  }
  return text;
}

// The ids of the fixture the requests work on.
struct Ids {
  int32_t a = 0, a1 = 0, b = 0;
  std::unique_ptr<TJSONData> p1, p2;  // items of a, as [catId, itemId]
  std::unique_ptr<TJSONData> mark;    // the bookmark of b
  std::string backup;                 // a backup of a, for the restore
  std::string out;                    // a folder outside the base
};

// One request, or the start of a long task with the poll that follows it to
// its end.
struct Case {
  const char* name;
  const char* request;
  const char* poll;  // null: a request answered at once
  std::function<void(TJSONData&, const Ids&)> fill;
  bool writes_outside = false;  // counts the calls under Ids::out, not the base
  // A move stores its copy before the original goes: when it fails between
  // the two, the base holds what this case (its copy) leaves, and nothing is
  // lost.
  const char* or_as = nullptr;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"addcat", "addcat", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddInteger(u"parentId", ids.a);
         p.AddStr(u"name", "New");
       }},
      {"changecat", "changecat", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddInteger(u"catId", ids.a);
         TJSONData* cat = p.NewObject(u"cat");
         cat->AddStr(u"title", "Renamed");
         cat->AddStr(u"comment", "A comment");
       }},
      {"savepage", "savepage", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddInteger(u"catId", ids.b);
         TItemData page = testing::PageItem("http://example.com/new.html", "<p>new</p>", u"New");
         page.content.files.push_back(
             testing::ContentFile("http://example.com/new.css", "text/css", "p{}"));
         p.AddObject(u"itemData", page.ToJSON());
       }},
      {"savebookmark", "savebookmark", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddInteger(u"catId", ids.b);
         p.AddObject(u"itemData",
                     testing::BookmarkItem("http://example.com/m.html", u"Mark").ToJSON());
       }},
      {"changeitemmetadata", "changeitemmetadata", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddArray(u"itemId", ids.p1->clone());
         TJSONData* meta = p.NewObject(u"metaData");
         meta->AddStr(u"title", "Retitled");
         meta->AddStr(u"comment", "Commented");
         p.NewObject(u"citationData");
       }},
      {"saveedit", "saveedit", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddArray(u"itemId", ids.p1->clone());
         p.AddObject(
             u"itemData",
             testing::PageItem("http://example.com/one.html", "<p>edited</p>", u"one").ToJSON());
       }},
      {"refreshpage", "refreshpage", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddArray(u"itemId", ids.p1->clone());
         p.AddObject(
             u"itemData",
             testing::PageItem("http://example.com/one.html", "<p>refreshed</p>", u"one").ToJSON());
       }},
      {"saveappend", "saveappend", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddArray(u"itemId", ids.p1->clone());
         p.AddObject(u"itemData", testing::PageItem("http://example.com/one.html",
                                                    "<p>one</p><p>appended</p>", u"one")
                                      .ToJSON());
       }},
      {"refreshbookmark", "refreshbookmark", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddArray(u"itemId", ids.mark->clone());
         p.AddObject(u"itemData",
                     testing::BookmarkItem("http://example.com/b", u"Refreshed").ToJSON());
       }},
      {"changeitem", "changeitem", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddArray(u"itemId", ids.mark->clone());
         TJSONData* item = p.NewObject(u"item");
         item->AddStr(u"title", "Renamed");
         item->AddStr(u"url", "http://example.com/b2");
         item->AddInteger(u"iconMark", 1);
       }},
      {"changeitemicon", "changeitemicon", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddArray(u"itemId", ids.p1->clone());
         p.AddStr(u"icon", "data:image/png;base64,iVBORw0KGgo=");
       }},
      {"savecatsort", "savecatsort", nullptr,
       [](TJSONData& p, const Ids& ids) { p.AddInteger(u"catId", ids.a); }},
      {"setmarkicons", "setmarkicons", nullptr,
       [](TJSONData& p, const Ids&) { p.NewObject(u"labels")->AddStr(u"mark1", "Urgent"); }},
      {"saveautopage", "saveautopage", nullptr,
       [](TJSONData& p, const Ids&) {
         p.AddObject(
             u"itemData",
             testing::PageItem("http://example.com/auto.html", "<p>auto</p>", u"Auto").ToJSON());
         p.AddStr(u"crcs", "12,34");
       }},
      {"createcurrentautocat", "createcurrentautocat", nullptr, [](TJSONData&, const Ids&) {}},
      {"copyitem", "copyitem", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddArray(u"itemId", ids.p1->clone());
         p.AddInteger(u"newCatId", ids.b);
       }},
      {"moveitem", "moveitem", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddArray(u"itemId", ids.p1->clone());
         p.AddInteger(u"newCatId", ids.b);
       },
       false, "copyitem"},
      {"copycat", "copycat", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddInteger(u"catId", ids.a1);
         p.AddInteger(u"newParentId", ids.b);
       }},
      {"movecat", "movecat", nullptr,
       [](TJSONData& p, const Ids& ids) {
         p.AddInteger(u"catId", ids.a1);
         p.AddInteger(u"newParentId", ids.b);
       }},
      {"savefavcats", "savefavcats", nullptr,
       [](TJSONData& p, const Ids& ids) {
         TJSONData* cats = p.NewArray(u"cats");
         cats->AddInteger(u"", ids.b);
         cats->AddInteger(u"", ids.a);
       }},
      // The long tasks over lists go item by item: one item (or category)
      // each, whose before and after are the task's.
      {"startcopy", "startcopy", "nextcopy",
       [](TJSONData& p, const Ids& ids) {
         p.NewArray(u"itemIds")->AddArray(u"", ids.p1->clone());
         p.AddInteger(u"newParentId", ids.b);
       }},
      {"startcopy of a category", "startcopy", "nextcopy",
       [](TJSONData& p, const Ids& ids) {
         p.NewArray(u"catIds")->AddInteger(u"", ids.a1);
         p.AddInteger(u"newParentId", ids.b);
       }},
      {"startmove", "startmove", "nextmove",
       [](TJSONData& p, const Ids& ids) {
         p.NewArray(u"itemIds")->AddArray(u"", ids.p1->clone());
         p.AddInteger(u"newParentId", ids.b);
       },
       false, "startcopy"},
      {"startdelete", "startdelete", "nextdelete",
       [](TJSONData& p, const Ids& ids) {
         p.NewArray(u"itemIds")->AddArray(u"", ids.p2->clone());
       }},
      {"startdelete of a category", "startdelete", "nextdelete",
       [](TJSONData& p, const Ids& ids) { p.NewArray(u"catIds")->AddInteger(u"", ids.a1); }},
      {"startbackup", "startbackup", "nextbackup",
       [](TJSONData& p, const Ids& ids) {
         p.AddInteger(u"catId", ids.a);
         p.NewArray(u"catIds")->AddInteger(u"", ids.a);
         p.AddBoolean(u"withSubCats", true);
         p.AddStr(u"fileName", ids.out + "/a.zqb");
       },
       true},
      {"restore", "restore", "nextrestore",
       [](TJSONData& p, const Ids& ids) {
         p.AddStr(u"fileName", ids.backup);
         p.AddInteger(u"catId", ids.b);
       }},
      {"checkbase", "checkbase", "nextcheck", [](TJSONData&, const Ids&) {}},
  };
  return cases;
}

class FileFaultsE2E : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    root = home.root() + "/run-home";
    snapshot = home.root() + "/snapshot";
    logs = home.root() + "/logs";
    ids.out = home.root() + "/out";
    for (const std::string& folder : {root, logs, ids.out}) fs::create_directories(folder);
    // The server's HOME is a folder of its own, so that it can be set back
    // whole between runs.
    ASSERT_NO_FATAL_FAILURE(UseHome(root));
    ASSERT_NO_FATAL_FAILURE(MakeFixture());
    ASSERT_NO_FATAL_FAILURE(CopyTree(root, snapshot));
  }

  void TearDown() override {
    if (server.running()) server.Stop(SIGKILL);
    unsetenv("SORVANE_FILE_FAULTS");
    unsetenv("SORVANE_FILE_FAULTS_LOG");
  }

  // The runtime folder (the server's socket) stays the test's own.
  void UseHome(const std::string& folder) {
    setenv("HOME", folder.c_str(), 1);
    for (const auto& [name, sub] : {std::pair{"XDG_DATA_HOME", "data"},
                                    {"XDG_CONFIG_HOME", "config"},
                                    {"XDG_STATE_HOME", "state"},
                                    {"XDG_CACHE_HOME", "cache"}}) {
      const std::string path = folder + "/" + sub;
      fs::create_directories(path);
      fs::permissions(path, fs::perms::owner_all);
      setenv(name, path.c_str(), 1);
    }
  }

  // The fixture: a (sorted by a rule), with its subcategory a1 and two
  // pages; b with a bookmark; a backup of a; an archive no record names.
  void MakeFixture() {
    ASSERT_NO_FATAL_FAILURE(Start(""));
    TJSONData params;
    params.AddStr(u"path", root + "/Base");
    auto made = Data("newbase", params);
    ASSERT_TRUE(made && made->GetInteger(u"result", -1) == 0);
    baseFolder = made->GetStr(u"path");
    if (baseFolder.empty()) baseFolder = root + "/Base";
    while (baseFolder.size() > 1 && baseFolder.back() == '/') baseFolder.pop_back();
    ids.a = AddCat(0, "A");
    ids.a1 = AddCat(ids.a, "A1");
    ids.b = AddCat(0, "B");
    ASSERT_TRUE(ids.a && ids.a1 && ids.b);
    ASSERT_TRUE(SavePage(ids.a, "one"));
    ASSERT_TRUE(SavePage(ids.a, "two"));
    ASSERT_TRUE(SavePage(ids.a1, "three"));
    TJSONData mark;
    mark.AddInteger(u"catId", ids.b);
    mark.AddObject(u"itemData", testing::BookmarkItem("http://example.com/b", u"b").ToJSON());
    ASSERT_TRUE(Data("savebookmark", mark));
    TJSONData list;
    list.AddInteger(u"catId", ids.a);
    auto items = Data("getitems", list);
    TJSONData* array = items ? items->GetObject(u"items") : nullptr;
    ASSERT_TRUE(array && array->count() == 2);
    ids.p1 = array->GetObject(0)->GetObject(u"itemId")->clone();
    ids.p2 = array->GetObject(1)->GetObject(u"itemId")->clone();
    // A sort order that savecatsort can freeze.
    TJSONData sorted;
    sorted.AddInteger(u"catId", ids.a);
    sorted.NewObject(u"cat")->AddInteger(u"sortBy", 1);
    ASSERT_TRUE(Data("changecat", sorted));
    TJSONData marks;
    marks.AddInteger(u"catId", ids.b);
    auto in_b = Data("getitems", marks);
    TJSONData* b_items = in_b ? in_b->GetObject(u"items") : nullptr;
    ASSERT_TRUE(b_items && b_items->count() == 1);
    ids.mark = b_items->GetObject(0)->GetObject(u"itemId")->clone();
    ids.backup = home.root() + "/a.zqb";
    TJSONData backup;
    backup.AddInteger(u"catId", ids.a);
    backup.NewArray(u"catIds")->AddInteger(u"", ids.a);
    backup.AddBoolean(u"withSubCats", true);
    backup.AddStr(u"fileName", ids.backup);
    auto ended = Run("startbackup", "nextbackup", backup);
    ASSERT_TRUE(ended && ended->GetInteger(u"result", -1) == 0);
    ASSERT_EQ(server.Stop(SIGTERM), 0);
    // An archive copied in by hand, which only the check takes in.
    for (const auto& entry : fs::recursive_directory_iterator(baseFolder)) {
      if (entry.path().extension() == ".zqa") {
        fs::copy_file(entry.path(),
                      entry.path().parent_path() / "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1.zqa");
        break;
      }
    }
  }

  // Starts the server with the plan (empty: none).
  void Start(const std::string& plan) {
    if (plan.empty()) {
      unsetenv("SORVANE_FILE_FAULTS");
    } else {
      setenv("SORVANE_FILE_FAULTS", plan.c_str(), 1);
      setenv("SORVANE_FILE_FAULTS_LOG", log.c_str(), 1);
    }
    ASSERT_TRUE(server.Start()) << "zqserv did not come up with plan " << plan << "\n"
                                << ReadFile(log);
    unsetenv("SORVANE_FILE_FAULTS");
    TJSONData params;
    auto reply = Request("addclient", params);
    TJSONData* data =
        reply && reply->GetStr(u"result") == "ok" ? reply->GetObject(u"data") : nullptr;
    clientId = data ? data->GetStr(u"clientId") : std::string();
    ASSERT_FALSE(clientId.empty());
  }

  // The server's home as the fixture left it, with the files' times: which
  // of two files was written last is part of what the base stores.
  void Reset() {
    fs::remove_all(root);
    CopyTree(snapshot, root);
    fs::remove_all(ids.out);
    fs::create_directories(ids.out);
    fs::remove(log);
  }

  static void CopyTree(const std::string& from, const std::string& to) {
    int status = 0;
    testing::Command("cp -a '" + from + "' '" + to + "'", status);
    ASSERT_EQ(status, 0) << from;
  }

  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    if (!clientId.empty() && !params.IsName(u"clientId")) params.AddStr(u"clientId", clientId);
    // The local socket is in this test's own folder: once the server ends at
    // a cut, nothing else can answer there (a loopback port can be another
    // test's server by then).
    return ReplyJSON(testing::ExchangePipe(RequestMessage("request", name, params.stringify())));
  }

  std::unique_ptr<TJSONData> Data(std::string_view name, TJSONData& params) {
    auto reply = Request(name, params);
    if (!reply || reply->GetStr(u"result") != "ok") return nullptr;
    TJSONData* data = reply->GetObject(u"data");
    return data ? data->clone() : std::make_unique<TJSONData>();
  }

  int32_t AddCat(int32_t parent, const std::string& name) {
    TJSONData params;
    params.AddInteger(u"parentId", parent);
    params.AddStr(u"name", name);
    auto data = Data("addcat", params);
    return data ? data->GetInteger(u"catId", 0) : 0;
  }

  bool SavePage(int32_t cat, const std::string& title) {
    TJSONData params;
    params.AddInteger(u"catId", cat);
    params.AddObject(u"itemData", testing::PageItem("http://example.com/" + title + ".html",
                                                    "<p>" + title + "</p>", Utf8ToWide(title))
                                      .ToJSON());
    return Data("savepage", params) != nullptr;
  }

  // Starts a long task and polls it to its end: the last poll's data, with
  // "gone" when the task was removed at its end; null when the server
  // stopped answering or the start failed.
  std::unique_ptr<TJSONData> Run(const char* request, const char* poll, TJSONData& params) {
    auto started = Data(request, params);
    const int32_t taskId = started ? started->GetInteger(u"taskId", 0) : 0;
    if (taskId <= 0) return nullptr;
    auto last = std::make_unique<TJSONData>();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      TJSONData next;
      next.AddInteger(u"taskId", taskId);
      auto data = Data(poll, next);
      if (!data) return nullptr;
      if (!data->GetBoolean(u"foundTask")) {
        last->AddBoolean(u"gone", true);
        return last;
      }
      if (data->GetBoolean(u"ended")) return data;
      last = std::move(data);
      std::this_thread::sleep_for(10ms);
    }
    return nullptr;
  }

  // Sends the case's request (and polls its task): whether it was answered
  // as done.
  bool Send(const Case& c) {
    TJSONData params;
    c.fill(params, ids);
    if (c.poll == nullptr) return Data(c.request, params) != nullptr;
    auto ended = Run(c.request, c.poll, params);
    if (!ended) return false;
    if (ended->GetBoolean(u"gone") || !ended->IsName(u"result")) return true;
    return ended->GetInteger(u"result", -1) == 0;
  }

  // A request that writes where the case's calls are counted.
  void Probe(const Case& c) {
    if (c.writes_outside) {
      Send(c);
      return;
    }
    AddCat(ids.b, "Probe");
  }

  // What a reader sees of the base: the tree, every category's items with
  // their content, the favourites; and a backup the case wrote. Dates of the
  // top categories that are not stored change with every start: dates are
  // left out.
  std::string State() {
    TJSONData none;
    auto cats = Data("getcats", none);
    if (!cats) return "(no tree)";
    const std::string tree = OneLine(cats->stringify());
    std::string text = tree + "\n";
    std::vector<int32_t> seen;
    const std::regex cat_id("\"catId\":([0-9]+)");
    for (std::sregex_iterator it(tree.begin(), tree.end(), cat_id), end; it != end; ++it) {
      const int32_t id = std::stoi((*it)[1]);
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
      seen.push_back(id);
      TJSONData list;
      list.AddInteger(u"catId", id);
      auto items = Data("getitems", list);
      TJSONData* array = items ? items->GetObject(u"items") : nullptr;
      text += std::to_string(id) + ": " + (items ? OneLine(items->stringify()) : "(none)") + "\n";
      for (int32_t i = 0; array != nullptr && i < array->count(); ++i) {
        TJSONData item;
        item.AddArray(u"itemId", array->GetObject(i)->GetObject(u"itemId")->clone());
        auto content = Data("getitemcontent", item);
        text += "  " + (content ? OneLine(content->stringify()) : "(no content)") + "\n";
      }
    }
    TJSONData none_marks;
    auto marks = Data("getmarkicons", none_marks);
    const TJSONData* labels = marks ? marks->GetObject(u"labels") : nullptr;
    text += (labels ? OneLine(labels->stringify()) : "(no labels)") + "\n";
    TJSONData favs;
    auto fav = Data("getfavcats", favs);
    text += fav ? OneLine(fav->stringify()) : "(no favourites)";
    return std::regex_replace(
        text, std::regex("\"[a-zA-Z]*([dD]ate|Changed)[a-zA-Z]*\":\"[^\"]*\""), "\"date\"");
  }

  // A file the case wrote outside the base: none, or one that reads whole
  // (a hidden temporary file a cut left is only a leftover).
  std::string OutsideState() {
    std::string text;
    for (const auto& entry : fs::directory_iterator(ids.out)) {
      const std::string path = entry.path().string();
      if (entry.path().filename().string()[0] == '.') continue;
      int status = 0;
      testing::Command("unzip -tqq '" + path + "' >/dev/null 2>&1", status);
      text += entry.path().filename().string() + (status == 0 ? " whole" : " damaged") + "\n";
    }
    return text;
  }

  std::string Plan(const char* kind, int64_t at, const Case& c) const {
    return std::string(kind) + ":" + std::to_string(at) + ":" +
           (c.writes_outside ? ids.out : baseFolder);
  }

  platform::testing::TempHome home;
  ServerProcess server;
  std::string root, snapshot, logs, baseFolder, clientId;
  std::string log = home.root() + "/logs/calls.txt";
  Ids ids;
};

TEST_P(FileFaultsE2E, AFailedOrCutCallLeavesTheBaseAsBeforeOrAsAfter) {
  const Case& c = Cases()[GetParam()];
  // A run that only counts: how many calls come before the request (the
  // start and the reading of the state) and how many it makes.
  ASSERT_NO_FATAL_FAILURE(Reset());
  ASSERT_NO_FATAL_FAILURE(Start(Plan("count", 0, c)));
  const std::string before = State();
  const std::string outside_before = OutsideState();
  const int64_t first = LineCount(log) + 1;
  ASSERT_TRUE(Send(c)) << c.name << " failed without a fault";
  const int64_t calls = LineCount(log) + 1 - first;
  ASSERT_EQ(server.Stop(SIGTERM), 0);
  ASSERT_GT(calls, 0) << c.name << " wrote nothing: " << ReadFile(log);
  ASSERT_NO_FATAL_FAILURE(Start(""));
  const std::string after = State();
  const std::string outside_after = OutsideState();
  ASSERT_EQ(server.Stop(SIGTERM), 0);
  if (!c.writes_outside && c.request != std::string("checkbase")) {
    ASSERT_NE(before, after) << c.name << " changed nothing";
  }

  std::string copied;
  if (c.or_as != nullptr) {
    const auto copy = std::find_if(Cases().begin(), Cases().end(), [&](const Case& other) {
      return other.name == std::string(c.or_as);
    });
    ASSERT_NE(copy, Cases().end());
    ASSERT_NO_FATAL_FAILURE(Reset());
    ASSERT_NO_FATAL_FAILURE(Start(""));
    ASSERT_TRUE(Send(*copy));
    ASSERT_EQ(server.Stop(SIGTERM), 0);
    ASSERT_NO_FATAL_FAILURE(Start(""));
    copied = State();
    ASSERT_EQ(server.Stop(SIGTERM), 0);
  }

  std::vector<int64_t> points;
  const int64_t count = std::min(calls, kPointsPerRequest);
  for (int64_t i = 0; i < count; ++i) {
    points.push_back(1 + (count == 1 ? 0 : i * (calls - 1) / (count - 1)));
  }

  for (const char* kind : {"fail", "cut"}) {
    const bool cut = kind == std::string("cut");
    std::vector<int64_t> at = points;
    // The cut after the last call (at the next request's first): what was
    // answered done must have been on the disk.
    if (cut) at.push_back(calls + 1);
    for (const int64_t point : at) {
      SCOPED_TRACE(std::string(c.name) + ": " + kind + " at call " + std::to_string(point) +
                   " of " + std::to_string(calls));
      ASSERT_NO_FATAL_FAILURE(Reset());
      ASSERT_NO_FATAL_FAILURE(Start(Plan(kind, first - 1 + point, c)));
      ASSERT_EQ(State(), before);
      const bool done = Send(c);
      if (cut) {
        if (point > calls) {
          EXPECT_TRUE(done);
          Probe(c);  // its first call cuts the power
        }
        EXPECT_EQ(server.WaitExit(10s), platform::kCutExitStatus) << ReadFile(log);
      } else {
        server.Stop(SIGTERM);
      }
      const std::string calls_made = ReadFile(log);
      EXPECT_GE(LineCount(log), first - 1 + point) << calls_made;
      ASSERT_NO_FATAL_FAILURE(Start(""));
      const std::string now = State();
      const std::string outside = OutsideState();
      ASSERT_EQ(server.Stop(SIGTERM), 0);
      if (done) {
        EXPECT_TRUE(now == after) << "answered done, but not all there:\n"
                                  << Difference(after, now) << calls_made;
        EXPECT_EQ(outside, outside_after) << calls_made;
      } else {
        EXPECT_TRUE(now == before || now == after || (!copied.empty() && now == copied))
            << "between before and after; from before:\n"
            << Difference(before, now) << "from after:\n"
            << Difference(after, now) << calls_made;
        EXPECT_TRUE(outside == outside_before || outside == outside_after) << outside << calls_made;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, FileFaultsE2E, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = Cases()[info.param].name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
}  // namespace sorvane
