// Damage to a base's files as the real zqserv meets it: archives no record
// names, records overwritten or cut off, records without file names and
// archives that can't be read. Opening, restarting and the check delete no
// archive, keep every record they can read and the copies loading kept
// aside; the check adopts every archive no record names and moves the ones
// it can't read aside, naming them in its result.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/server_process.h"
#include "support/stored_items.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ExchangeTcp;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::set<std::string> NamesIn(const std::string& folder, const std::string& ext) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) {
      names.insert(name);
    }
  }
  return names;
}

// The position of the n-th (from 0) page record of an item file.
size_t PageRecordAt(const std::string& text, int n) {
  size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = text.find("[Object]\r\nType=1\r\n", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return at;
  }
  return at;
}

class BaseDamageE2E : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(StartServer());
    TJSONData params;
    params.AddStr(u"clientId", clientId);
    params.AddStr(u"path", home.root() + "/Damaged base");
    auto data = Data("newbase", params);
    ASSERT_TRUE(data);
    basePath = data->GetStr(u"path");
    if (!basePath.empty() && basePath.back() != '/') basePath += '/';
  }

  bool StartServer() {
    if (!server.Start()) return false;
    TJSONData params;
    auto reply = Request("addclient", params);
    TJSONData* data =
        reply && reply->GetStr(u"result") == "ok" ? reply->GetObject(u"data") : nullptr;
    clientId = data ? data->GetStr(u"clientId") : std::string();
    return !clientId.empty();
  }

  void Restart() {
    ASSERT_EQ(server.Stop(SIGTERM), 0);
    ASSERT_TRUE(StartServer());
  }

  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    return ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", name, params.stringify())));
  }

  std::unique_ptr<TJSONData> Data(std::string_view name, TJSONData& params) {
    if (!params.IsName(u"clientId")) params.AddStr(u"clientId", clientId);
    auto reply = Request(name, params);
    if (!reply || reply->GetStr(u"result") != "ok") return nullptr;
    TJSONData* data = reply->GetObject(u"data");
    return data ? data->clone() : std::make_unique<TJSONData>();
  }

  int32_t AddCat(const std::string& name) {
    TJSONData params;
    params.AddInteger(u"parentId", 0);
    params.AddStr(u"name", name);
    auto data = Data("addcat", params);
    return data ? data->GetInteger(u"catId", 0) : 0;
  }

  // Saves a page titled title; the folder of its category.
  std::string SavePage(int32_t catId, const std::string& title) {
    const TItemData item = testing::PageItem("http://example.com/" + title + ".html",
                                             "<p>" + title + "</p>", Utf8ToWide(title));
    TJSONData params;
    params.AddInteger(u"catId", catId);
    params.AddObject(u"itemData", item.ToJSON());
    if (!Data("savepage", params)) return {};
    // The item file that heads with the category's record (item ids stay
    // far below category ids here).
    const std::string id_line = "\r\nId=" + std::to_string(catId) + "\r\n";
    for (const auto& entry : fs::recursive_directory_iterator(basePath)) {
      if (entry.path().filename() == "pages.dat" &&
          ReadFile(entry.path().string()).find(id_line) != std::string::npos) {
        return entry.path().parent_path().string() + "/";
      }
    }
    return {};
  }

  std::multiset<std::string> Titles(int32_t catId) {
    std::multiset<std::string> titles;
    TJSONData params;
    params.AddInteger(u"catId", catId);
    auto data = Data("getitems", params);
    TJSONData* items = data ? data->GetObject(u"items") : nullptr;
    for (int32_t i = 0; items != nullptr && i < items->count(); ++i) {
      titles.insert(items->GetObject(i)->GetStr(u"title"));
    }
    return titles;
  }

  // Runs the check to its end; the files its last poll named.
  std::vector<std::string> Check() {
    std::vector<std::string> files;
    TJSONData start;
    auto started = Data("checkbase", start);
    EXPECT_TRUE(started);
    if (!started) return files;
    const int32_t taskId = started->GetInteger(u"taskId", 0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      TJSONData params;
      params.AddInteger(u"taskId", taskId);
      auto data = Data("nextcheck", params);
      EXPECT_TRUE(data && data->GetBoolean(u"foundTask"));
      if (!data || !data->GetBoolean(u"foundTask")) return files;
      if (data->GetBoolean(u"ended")) {
        const TJSONData* list = data->GetObject(u"files");
        for (int32_t i = 0; list != nullptr && i < list->count(); ++i) {
          files.push_back(list->GetStr(i));
        }
        return files;
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the check did not end";
    return files;
  }

  platform::testing::TempHome home;
  ServerProcess server;
  std::string clientId, basePath;
};

TEST_F(BaseDamageE2E, NoArchiveIsLostAndTheCheckAdoptsOrSetsAsideWhatNoRecordNames) {
  struct Case {
    const char* what;
    // Damages the category's folder while the server is stopped.
    std::function<void(const std::string& folder)> damage;
    // Opens and restarts as the case needs after the first open.
    std::function<void(BaseDamageE2E& test, int32_t cat, const std::string& folder)> after;
    // Items at the first open after the damage.
    size_t items_first_open;
    bool kept_aside;
  };
  const std::string hand_copied = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1.zqa";
  const std::vector<Case> cases = {
      {"an archive copied by hand",
       [&](const std::string& folder) {
         const std::string any = *NamesIn(folder, ".zqa").begin();
         fs::copy_file(folder + any, folder + hand_copied);
       },
       nullptr, 3, false},
      {"64 bytes of garbage over the second record",
       [](const std::string& folder) {
         std::string text = ReadFile(folder + "pages.dat");
         const size_t at = PageRecordAt(text, 1);
         ASSERT_NE(at, std::string::npos);
         std::mt19937 random(64);
         for (size_t i = 0; i < 64; ++i) text[at + i] = static_cast<char>(random() & 0xFF);
         WriteFile(folder + "pages.dat", text);
       },
       nullptr, 2, true},
      {"the file cut off before its first item, then a save and a restart",
       [](const std::string& folder) {
         std::string text = ReadFile(folder + "pages.dat");
         const size_t at = PageRecordAt(text, 0);
         ASSERT_NE(at, std::string::npos);
         WriteFile(folder + "pages.dat", text.substr(0, at - 3));
       },
       [](BaseDamageE2E& test, int32_t cat, const std::string& folder) {
         // The next save writes the readable records whole; the next open
         // reads that file as whole.
         ASSERT_EQ(test.SavePage(cat, "D"), folder);
         test.Restart();
         EXPECT_EQ(test.Titles(cat).count("D"), 1u);
       },
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t cat = AddCat(c.what);
    ASSERT_NE(cat, 0);
    std::string folder;
    for (const char* title : {"A", "B", "C"}) folder = SavePage(cat, title);
    ASSERT_FALSE(folder.empty());
    ASSERT_EQ(Titles(cat).size(), 3u);
    ASSERT_EQ(server.Stop(SIGTERM), 0);
    c.damage(folder);
    const std::set<std::string> archives = NamesIn(folder, ".zqa");
    ASSERT_TRUE(StartServer());
    const size_t first = Titles(cat).size();
    if (c.after) c.after(*this, cat, folder);
    Restart();
    const std::multiset<std::string> before_check = Titles(cat);
    EXPECT_EQ(first, c.items_first_open);
    for (const std::string& name : archives) {
      EXPECT_TRUE(fs::exists(folder + name)) << name << " was deleted";
    }
    EXPECT_EQ(fs::exists(folder + "pages.dat.partial"), c.kept_aside);
    EXPECT_TRUE(Check().empty());
    const std::multiset<std::string> after_check = Titles(cat);
    for (const char* title : {"A", "B", "C"}) {
      EXPECT_GE(after_check.count(title), 1u) << title << " in " << after_check.size();
    }
    // Every archive belongs to an item now: one item per archive.
    EXPECT_EQ(after_check.size(), NamesIn(folder, ".zqa").size());
    EXPECT_GE(after_check.size(), before_check.size());
    for (const std::string& name : archives) EXPECT_TRUE(fs::exists(folder + name)) << name;
    EXPECT_EQ(fs::exists(folder + "pages.dat.partial"), c.kept_aside);
  }
}

// A record without a file name is kept by the check (its data has no other
// copy); an archive the check can't read goes aside, named in its result.
TEST_F(BaseDamageE2E, TheCheckKeepsRecordsWithoutFileNameAndSetsAsideUnreadableArchives) {
  const int32_t cat = AddCat("Nameless");
  ASSERT_NE(cat, 0);
  std::string folder;
  for (const char* title : {"A", "B"}) folder = SavePage(cat, title);
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(server.Stop(SIGTERM), 0);
  // The records lose their file names; the archives stay (and are adopted).
  std::string text = ReadFile(folder + "pages.dat");
  for (size_t at = text.find("\r\nFileName="); at != std::string::npos;
       at = text.find("\r\nFileName=", at + 2)) {
    const size_t end = text.find("\r\n", at + 2);
    text.erase(at + 11, end - (at + 11));
  }
  WriteFile(folder + "pages.dat", text);
  const std::string broken = "1A2B3C4D-0000-4000-8000-00000000000B";
  WriteFile(folder + broken + ".zqa", "not an archive");
  WriteFile(folder + broken + ".jpg", "its thumbnail");
  ASSERT_TRUE(StartServer());
  EXPECT_EQ(Titles(cat).size(), 2u);
  const std::vector<std::string> aside = Check();
  const std::multiset<std::string> titles = Titles(cat);
  EXPECT_EQ(titles, (std::multiset<std::string>{"A", "A", "B", "B"}));
  ASSERT_EQ(aside.size(), 2u);
  const std::string within = folder.substr(basePath.size());
  EXPECT_EQ(aside[0], basePath + "Set aside/" + within + broken + ".zqa");
  EXPECT_EQ(aside[1], basePath + "Set aside/" + within + broken + ".jpg");
  for (const std::string& path : aside) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(ReadFile(aside[0]), "not an archive");
  EXPECT_FALSE(fs::exists(folder + broken + ".zqa"));
  // Nothing of the set-aside folder became a category.
  TJSONData params;
  auto cats = Data("getcats", params);
  ASSERT_TRUE(cats);
  EXPECT_EQ(cats->stringify().find("Set aside"), std::string::npos);
}

}  // namespace
}  // namespace sorvane
