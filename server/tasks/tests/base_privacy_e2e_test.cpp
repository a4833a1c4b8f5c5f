// Who may read a base: the real zqserv, started under a umask that lets
// others read (022) or write (000), makes every folder of a base 0700 and
// every file 0600 (the default base, a new base, a moved base), and a base
// written wider before is tightened when it opens, with nothing removed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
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

unsigned ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 01000000;
}

// Every folder (the base's own included) and file under root whose mode is
// not 0700 or 0600, as "<mode> <path>" lines.
std::vector<std::string> WiderThanOwner(const std::string& root) {
  std::vector<std::string> wrong;
  auto check = [&wrong](const fs::path& path) {
    std::error_code ec;
    const bool folder = fs::is_directory(fs::symlink_status(path, ec));
    const unsigned mode = ModeOf(path.string());
    if (mode != (folder ? 0700u : 0600u)) {
      char octal[16];
      std::snprintf(octal, sizeof octal, "%o", mode);
      wrong.push_back(std::string(octal) + " " + path.string());
    }
  };
  check(root);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec))
    check(it->path());
  return wrong;
}

// The entries under root but the lock, which is there while the base is open.
size_t EntriesUnder(const std::string& root) {
  size_t count = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->path().filename() != "base.lock") ++count;
  return count;
}

// The server inherits the umask of the test when it starts.
class BasePrivacyE2E : public ::testing::TestWithParam<mode_t> {
 protected:
  void SetUp() override {
    const mode_t before = umask(GetParam());
    const bool started = server.Start();
    umask(before);
    ASSERT_TRUE(started) << "zqserv did not come up";
    clientId = AddClient();
    ASSERT_FALSE(clientId.empty());
  }

  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    params.AddStr(u"clientId", clientId);
    return ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", name, params.stringify())));
  }

  std::unique_ptr<TJSONData> Data(std::string_view name, TJSONData& params) {
    auto reply = Request(name, params);
    if (!reply || reply->GetStr(u"result") != "ok") return nullptr;
    TJSONData* data = reply->GetObject(u"data");
    return data ? data->clone() : std::make_unique<TJSONData>();
  }

  std::string AddClient() {
    TJSONData params;
    auto reply = ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", "addclient", params.stringify())));
    TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    return data ? data->GetStr(u"clientId") : std::string();
  }

  // newbase or openbase on path: the base's folder, empty on failure.
  std::string SwitchBase(std::string_view request, const std::string& path) {
    TJSONData params;
    params.AddStr(u"path", path);
    auto data = Data(request, params);
    if (!data || data->GetInteger(u"result", -1) != 0) return {};
    return request == "newbase" ? data->GetStr(u"path") : path;
  }

  // A category with one saved page (a picture with it) in the current base.
  bool SaveSomething(const std::string& title) {
    TJSONData cat;
    cat.AddInteger(u"parentId", 2);
    cat.AddStr(u"name", title);
    auto added = Data("addcat", cat);
    if (!added) return false;
    TItemData item = testing::PageItem("http://example.com/" + title + ".html",
                                       "<html><body><p>private notes</p><img src=\"dot.png\">",
                                       Utf8ToWide(title));
    item.content.files.push_back(
        testing::ContentFile("http://example.com/dot.png", "image/png", "PNGDATA"));
    TJSONData save;
    save.AddInteger(u"catId", added->GetInteger(u"catId", 0));
    save.AddObject(u"itemData", item.ToJSON());
    return Data("savepage", save) != nullptr;
  }

  int MoveBase(const std::string& path) {
    TJSONData params;
    params.AddStr(u"path", path);
    auto started = Data("movebase", params);
    const int32_t task = started ? started->GetInteger(u"taskId", 0) : 0;
    for (int i = 0; i < 600 && task > 0; ++i) {
      TJSONData poll;
      poll.AddInteger(u"taskId", task);
      auto data = Data("nextmovebase", poll);
      if (!data || !data->GetBoolean(u"foundTask")) return -1;
      if (data->GetBoolean(u"ended")) return data->GetInteger(u"result", -1);
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

  std::string DefaultBase() const { return home.root() + "/data/Varnholt/Sorvane"; }

  platform::testing::TempHome home;
  ServerProcess server;
  std::string clientId;
};

TEST_P(BasePrivacyE2E, EveryFolderAndFileOfABaseIsTheOwnersOnly) {
  // The default base, with a page saved into it.
  ASSERT_TRUE(SaveSomething("Default"));
  EXPECT_EQ(WiderThanOwner(DefaultBase()), std::vector<std::string>{});

  // A new base, in a folder the server makes for it.
  const std::string made = SwitchBase("newbase", home.root() + "/Research");
  ASSERT_FALSE(made.empty());
  ASSERT_TRUE(SaveSomething("Fresh"));
  EXPECT_TRUE(fs::exists(made + "/Data"));
  EXPECT_EQ(WiderThanOwner(made), std::vector<std::string>{});

  // Moved into a new folder: still the owner's only there.
  const std::string moved = home.root() + "/Moved/base";
  ASSERT_EQ(MoveBase(moved), 0);
  ASSERT_TRUE(SaveSomething("After the move"));
  EXPECT_TRUE(fs::exists(moved + "/cats.dat"));
  EXPECT_EQ(WiderThanOwner(moved), std::vector<std::string>{});
}

TEST_P(BasePrivacyE2E, ABaseWrittenWiderIsTightenedWhenItOpensWithNothingRemoved) {
  const std::string made = SwitchBase("newbase", home.root() + "/Older");
  ASSERT_FALSE(made.empty());
  ASSERT_TRUE(SaveSomething("Old page"));
  ASSERT_FALSE(SwitchBase("openbase", DefaultBase() + "/").empty());
  // As an older version left it: everything readable by everyone, and a
  // file of the user's beside the base's own.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(made, ec); !ec && it != fs::end(it);
       it.increment(ec))
    chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
  chmod(made.c_str(), 0755);
  std::ofstream(made + "/notes.txt") << "the user's";
  chmod((made + "/notes.txt").c_str(), 0644);
  const size_t entries = EntriesUnder(made);

  ASSERT_EQ(SwitchBase("openbase", made), made);
  EXPECT_EQ(ModeOf(made), 0700u);
  EXPECT_EQ(ModeOf(made + "Data"), 0700u);
  EXPECT_EQ(ModeOf(made + "Auto"), 0700u);
  EXPECT_EQ(ModeOf(made + "cats.dat"), 0600u);
  EXPECT_EQ(ModeOf(made + "Desktop.ini"), 0600u);
  EXPECT_EQ(ModeOf(made + "notes.txt"), 0644u);  // not the base's: left as it was
  EXPECT_EQ(EntriesUnder(made), entries);
}

INSTANTIATE_TEST_SUITE_P(Umask, BasePrivacyE2E, ::testing::Values(mode_t{022}, mode_t{0}),
                         [](const ::testing::TestParamInfo<mode_t>& info) {
                           return info.param == 0 ? std::string("Umask000")
                                                  : std::string("Umask022");
                         });

}  // namespace
}  // namespace sorvane
