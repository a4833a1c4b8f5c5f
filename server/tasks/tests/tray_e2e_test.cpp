// zqserv's icon in the notification area: the real zqserv in a temporary
// HOME, under a private session bus of the test's own (dbus-daemon with a
// configuration in the test's folder) on which the test stands in for the
// area: its watcher records the item's registration, and its host reads
// the item and chooses from its menu. Without a bus, or without an area on
// it, the server runs and says so once in its log.
#include <gtest/gtest.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/string_functions.h"
#include "platform/registry_store.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/temp_home.h"
#include "server/base/recent_cats.h"
#include "support/server_process.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using platform::testing::TempHome;
using testing::ServerProcess;

// dbus-daemon on a socket in the folder, for this test alone.
class PrivateBus {
 public:
  // The folder takes the configuration, the socket and the daemon's error log. A failed start does
  // not throw: it leaves address() empty, which is what a test has to check before it uses the
  // bus.
  explicit PrivateBus(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const std::string config = folder + "/session.conf";
    TempHome::WriteFile(config,
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                        "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                        "busconfig.dtd\">\n<busconfig><type>session</type><listen>unix:path=" +
                            folder +
                            "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                            "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // env finds it on the PATH.
    if (!daemon_.Start({.argv = {"/usr/bin/env", "dbus-daemon", "--config-file=" + config,
                                 "--nofork", "--nopidfile", "--print-address"},
                        .output = platform::testing::TChildStream::Pipe,
                        .errors = platform::testing::TChildStream::Log,
                        .log = folder + "/dbus.err"}))
      return;
    // The address comes once the bus listens.
    std::string said;
    // One read may bring just part of the line, so reading goes on until the newline is there or
    // ReadOutput gives up; the check after the loop tells these two ends apart.
    while (said.find('\n') == std::string::npos && daemon_.ReadOutput(said, 30s)) {
    }
    if (said.find('\n') != std::string::npos) address_ = said.substr(0, said.find('\n'));
  }
  // A test declares the bus after its TempHome and before the watcher and the server, so the
  // daemon ends after its clients and before the folder it works in goes.
  ~PrivateBus() {
    daemon_.Signal(SIGTERM);
    daemon_.Wait(10s);
  }
  const std::string& address() const { return address_; }

 private:
  platform::testing::TChildProcess daemon_;
  std::string address_;
};

// Opens a connection of its own to the given address instead of sharing the process's default one.
// The caller owns the result and releases it; null means that a step of the setup failed.
sd_bus* Connect(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  // Being a bus client makes sd-bus say hello to the daemon and get a unique name; without it the
  // connection would be treated as a direct link to one peer, where names cannot be requested.
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

// The area's watcher: takes the name, records every item registered.
class StandInWatcher {
 public:
  // Name and object are both in place before the thread starts, because an sd_bus connection must
  // not be used from two threads at once. A registration that comes in between stays queued until
  // the thread processes it. The object is registered with this as its user data, so the watcher
  // has to stay at its address.
  explicit StandInWatcher(const std::string& address) : bus_(Connect(address)) {
    if (!bus_) return;
    if (sd_bus_request_name(bus_, "org.kde.StatusNotifierWatcher", 0) < 0 ||
        sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", kVtable, this) < 0)
      return;
    ready_ = true;
    thread_ = std::thread([this] {
      while (!stop_) {
        // A positive result means something was handled and more may be queued already, so it goes
        // round again before waiting. The wait is 100000 microseconds, so a stop is noticed after
        // about 100 ms at the latest on a quiet bus.
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 100000);
      }
    });
  }
  // The thread must be joined before the connection is released, as it uses bus_ until it sees
  // stop_. After a failed setup there is no thread to join, and possibly no connection either.
  ~StandInWatcher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (bus_) sd_bus_flush_close_unref(bus_);
  }
  bool ready() const { return ready_; }

  // The items registered so far (the name each gave).
  std::vector<std::string> Items() {
    // Returns a copy, since the bus thread may append to the list while the test looks at it.
    std::lock_guard<std::mutex> guard(lock_);
    return items_;
  }
  bool WaitForItem(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      if (!Items().empty()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  // Runs on the watcher's thread, from sd_bus_process. The string read belongs to the message, so
  // the list keeps its own copy. A negative return is sent back to the caller as an error by
  // sd-bus.
  static int Register(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StandInWatcher*>(userdata);
    const char* service = nullptr;
    const int r = sd_bus_message_read(m, "s", &service);
    if (r < 0) return r;
    {
      std::lock_guard<std::mutex> guard(self->lock_);
      self->items_.push_back(service);
    }
    return sd_bus_reply_method_return(m, "");
  }
  // Tells an item that a host is there to show it. The value for "b" is passed as an int, which is
  // what sd-bus expects for a boolean.
  static int HostRegistered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                            void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
  }
  // Static because sd-bus keeps using the table for as long as the object is registered. The
  // unprivileged flag lets a caller register without sd-bus checking its privileges first.
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", Register, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", HostRegistered, 0,
                      SD_BUS_VTABLE_PROPERTY_CONST),
      SD_BUS_VTABLE_END};

  sd_bus* bus_;
  // Written before the thread starts and not changed afterwards, so it needs no lock.
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards items_, which the bus thread fills and the test's thread reads.
  std::mutex lock_;
  std::vector<std::string> items_;
};

// One menu entry as the area's host reads it.
struct MenuEntry {
  // The number the menu gave the entry; the test sends it back in the Event call to choose that
  // entry.
  int32_t id = 0;
  std::string label;
  // Stays true when the reply does not mention it: a dbusmenu reply may leave out properties that
  // have their default value.
  bool enabled = true;
};

// Reads a{sv} of an entry into it.
int ReadEntryProperties(sd_bus_message* m, MenuEntry& entry) {
  // On success the read position is just behind the array, so the caller can go on with the
  // entry's children. Entering a container gives 0 at the end of the array and a negative number
  // on an error, which is why the loop asks for more than 0.
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    if ((r = sd_bus_message_read(m, "s", &name)) < 0) return r;
    const std::string key(name);
    if (key == "label") {
      const char* label = nullptr;
      r = sd_bus_message_read(m, "v", "s", &label);
      if (r >= 0) entry.label = label;
    } else if (key == "enabled") {
      // sd-bus stores a boolean as an int, so a bool here would be too small for what it writes.
      int enabled = 1;
      r = sd_bus_message_read(m, "v", "b", &enabled);
      entry.enabled = enabled != 0;
    } else {
      // Even a property of no interest has to be consumed: the dictionary entry cannot be left
      // while part of it is unread.
      r = sd_bus_message_skip(m, "v");
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  return r < 0 ? r : sd_bus_message_exit_container(m);
}

// The top level of the item's menu.
std::vector<MenuEntry> ReadMenu(sd_bus* bus, const std::string& service, const std::string& path) {
  std::vector<MenuEntry> entries;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // Asks for the layout below entry 0, the root, to unlimited depth (-1); the last 0 is the length
  // of the list of property names, and an empty list asks for them all.
  int r = sd_bus_call_method(bus, service.c_str(), path.c_str(), "com.canonical.dbusmenu",
                             "GetLayout", &error, &reply, "iias", 0, -1, 0);
  sd_bus_error_free(&error);
  if (r < 0) return entries;
  uint32_t revision = 0;
  int32_t root = -1;
  // The root's own properties are read just to move past them to its children.
  MenuEntry root_entry;
  r = sd_bus_message_read(reply, "u", &revision);
  // From here a negative r makes the remaining steps fall through to the unref, so a malformed
  // reply gives the entries read up to then.
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_read(reply, "i", &root);
  if (r >= 0) r = ReadEntryProperties(reply, root_entry);
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "v");
  // Each child comes wrapped in a variant, hence two containers to enter and, after the child's
  // own submenu is skipped, two to leave.
  while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)")) > 0) {
    MenuEntry entry;
    r = sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_read(reply, "i", &entry.id);
    if (r >= 0) r = ReadEntryProperties(reply, entry);
    if (r >= 0) r = sd_bus_message_skip(reply, "av");
    if (r >= 0) r = sd_bus_message_exit_container(reply);
    if (r >= 0) r = sd_bus_message_exit_container(reply);
    if (r >= 0) entries.push_back(entry);
  }
  sd_bus_message_unref(reply);
  return entries;
}

struct ToolTip {
  std::string title;
  std::string description;
};

// Gives an empty tip when the property cannot be read. The icon name and pictures come first in
// the structure and are skipped; the two texts are copied into the result before the reply that
// holds them is released.
ToolTip ReadToolTip(sd_bus* bus, const std::string& service) {
  ToolTip tip;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r =
      sd_bus_get_property(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                          "ToolTip", &error, &reply, "(sa(iiay)ss)");
  sd_bus_error_free(&error);
  if (r < 0) return tip;
  const char* title = nullptr;
  const char* description = nullptr;
  r = sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss");
  if (r >= 0) r = sd_bus_message_skip(reply, "sa(iiay)");
  if (r >= 0) r = sd_bus_message_read(reply, "ss", &title, &description);
  if (r >= 0) tip = {title, description};
  sd_bus_message_unref(reply);
  return tip;
}

// Width, height and byte count of each picture of the icon.
std::vector<std::vector<size_t>> ReadPixmaps(sd_bus* bus, const std::string& service) {
  std::vector<std::vector<size_t>> pictures;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r =
      sd_bus_get_property(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                          "IconPixmap", &error, &reply, "a(iiay)");
  sd_bus_error_free(&error);
  if (r < 0) return pictures;
  r = sd_bus_message_enter_container(reply, 'a', "(iiay)");
  while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'r', "iiay")) > 0) {
    int32_t width = 0, height = 0;
    const void* data = nullptr;
    size_t size = 0;
    r = sd_bus_message_read(reply, "ii", &width, &height);
    // The pointer to the bytes is valid just as long as the reply, so the size alone is kept.
    if (r >= 0) r = sd_bus_message_read_array(reply, 'y', &data, &size);
    if (r >= 0) r = sd_bus_message_exit_container(reply);
    if (r >= 0) pictures.push_back({static_cast<size_t>(width), static_cast<size_t>(height), size});
  }
  sd_bus_message_unref(reply);
  return pictures;
}

// A failed read and an empty property both give an empty string. sd-bus allocates the value and
// leaves freeing it to the caller; after a failure it is still null, which free accepts.
std::string ReadString(sd_bus* bus, const std::string& service, const char* property) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  char* value = nullptr;
  const int r = sd_bus_get_property_string(bus, service.c_str(), "/StatusNotifierItem",
                                           "org.kde.StatusNotifierItem", property, &error, &value);
  sd_bus_error_free(&error);
  std::string text = r >= 0 && value ? value : "";
  free(value);
  return text;
}

// The menu lives at an object path of the item's choosing, so it has to be asked for before
// ReadMenu or an Event call. Empty when it cannot be read.
std::string ReadMenuPath(sd_bus* bus, const std::string& service) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_get_property(bus, service.c_str(), "/StatusNotifierItem",
                              "org.kde.StatusNotifierItem", "Menu", &error, &reply, "o");
  sd_bus_error_free(&error);
  if (r < 0) return "";
  const char* path = nullptr;
  r = sd_bus_message_read(reply, "o", &path);
  std::string text = r >= 0 ? path : "";
  sd_bus_message_unref(reply);
  return text;
}

// Everything the server logged into the files of its log folder.
std::string ServerLogs(const std::string& root) {
  std::string text;
  // Files of a running server come and go meanwhile: a vanished one is skipped.
  std::error_code error;
  // With the error code, a missing folder or a failed step ends the walk instead of throwing. The
  // files come in no particular order, so the text is good for searching, not for comparing times.
  // The daemon's dbus.err has another extension and stays out of it.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file(error) && it->path().extension() == ".log")
      text += TempHome::ReadFile(it->path().string());
  return text;
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Has to run before the server starts, since both tests judge it by its log files. A failed
// assertion in here ends this function, not the test that called it.
void LogOn() {
  ASSERT_TRUE(platform::RegistryStore::Default().WriteDword(
      platform::RegistryHive::kCurrentUser, u"Software\\Varnholt\\Sorvane\\Parameters", u"LogOn",
      1));
}

// The session bus of the programs the test starts (the temporary HOME
// sets the variable back).
void UseBus(const std::string& address) {
  TempHome::Set("DBUS_SESSION_BUS_ADDRESS", address);
}

TEST(TrayE2E, TheServersItemShowsItsToolTipAndMenuAndClosesTheServerFromIt) {
  TempHome home;
  LogOn();
  PrivateBus bus(home.root() + "/dbus");
  ASSERT_FALSE(bus.address().empty());
  UseBus(bus.address());
  // The watcher is up before the server starts, so the server finds an area at its first try; the
  // check at the end that no "Tray icon not shown" was logged depends on this.
  StandInWatcher watcher(bus.address());
  ASSERT_TRUE(watcher.ready());

  ServerProcess server;
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(watcher.WaitForItem(10s));
  ASSERT_EQ(watcher.Items().size(), 1u);
  const std::string service = watcher.Items()[0];
  // rfind from position 0 matches at the start alone, so this is a prefix check: the name must
  // carry the server's process id, followed by a dash and a part left open here.
  EXPECT_EQ(service.rfind("org.kde.StatusNotifierItem-" + std::to_string(server.pid()) + "-", 0),
            0u)
      << service;

  // The host gets a connection of its own, because the watcher's is in use by its thread.
  sd_bus* host = Connect(bus.address());
  ASSERT_NE(host, nullptr);
  const std::string caption = "Sorvane server " + WideToUtf8(VersionText());
  const ToolTip tip = ReadToolTip(host, service);
  EXPECT_EQ(tip.title, caption);
  EXPECT_EQ(ReadString(host, service, "Title"), caption);
  EXPECT_EQ(ReadString(host, service, "Status"), "Active");
  EXPECT_EQ(ReadString(host, service, "Id"), "zqserv");
  const std::vector<std::vector<size_t>> pictures = ReadPixmaps(host, service);
  ASSERT_EQ(pictures.size(), 1u);
  // One picture of 32 by 32 pixels at 4 bytes each, 4096 bytes in all.
  EXPECT_EQ(pictures[0], (std::vector<size_t>{32, 32, 32 * 32 * 4}));

  const std::string menu_path = ReadMenuPath(host, service);
  ASSERT_FALSE(menu_path.empty());
  const std::vector<MenuEntry> menu = ReadMenu(host, service, menu_path);
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].label, caption);
  EXPECT_FALSE(menu[0].enabled);
  EXPECT_EQ(menu[1].label, "_Close");
  EXPECT_TRUE(menu[1].enabled);

  // The user chooses an entry: the server's name does nothing, Close
  // closes the server as any close does.
  for (const MenuEntry& entry : menu) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The signature "isvu" takes the entry's id, the event's name, a variant (here "i" with 0) and
    // a timestamp of 0. The reply is awaited for Close as well, so the server has to answer the
    // click before it goes.
    const int r =
        sd_bus_call_method(host, service.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                           "Event", &error, nullptr, "isvu", entry.id, "clicked", "i", 0, 0u);
    EXPECT_GE(r, 0) << entry.label << ": " << (error.message ? error.message : "");
    sd_bus_error_free(&error);
    // The disabled caption comes first in the menu and gets the checks below; after Close there is
    // no server to ask, and its exit is checked behind the loop.
    if (entry.enabled) continue;
    // The click was handled before its call returned; a request answered
    // after it shows the server still serving.
    const std::string reply =
        testing::ExchangePipe(testing::RequestMessage("request", "getlangs", "{}"));
    EXPECT_NE(reply.find("200 OK"), std::string::npos) << "after " << entry.label << ": " << reply;
    // A wait of no time just looks: -1 means that the process has not ended.
    EXPECT_EQ(server.WaitExit(0ms), -1) << "still running after " << entry.label;
  }
  sd_bus_flush_close_unref(host);
  EXPECT_EQ(server.WaitExit(15s), 0);

  // Read after the exit, so that the last lines of the shutdown are in the files.
  const std::string logs = ServerLogs(home.root());
  EXPECT_NE(logs.find("StopAll"), std::string::npos) << logs;
  EXPECT_NE(logs.find("zqserver - finish"), std::string::npos) << logs;
  EXPECT_EQ(logs.find("Tray icon not shown"), std::string::npos) << logs;
}

// Without a session bus, or on one where no area watches for items, the
// server serves as always and logs one line of why it shows no icon, also
// when a balloon shows the icon again. An area that starts later on the
// bus gets the item.
TEST(TrayE2E, WithoutANotificationAreaTheServerRunsAndSaysSoOnce) {
  struct Case {
    const char* name;
    bool bus;
    const char* reason;
  };
  for (const Case& c : {Case{"no bus", false, "Tray icon not shown: no session bus"},
                        Case{"no area", true,
                             "Tray icon not shown: no notification area on the session bus "
                             "(org.freedesktop.DBus.Error.ServiceUnknown)"}}) {
    SCOPED_TRACE(c.name);
    TempHome home;
    LogOn();
    // Declared before the server, so that the daemon is still there while the server shuts down,
    // also when an assertion leaves the loop early.
    std::unique_ptr<PrivateBus> bus;
    if (c.bus) bus = std::make_unique<PrivateBus>(home.root() + "/dbus");
    // Without a bus the variable names a socket that does not exist, so the server cannot reach
    // the session bus of whoever runs the test.
    UseBus(bus ? bus->address() : "unix:path=" + home.root() + "/no-bus");
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    // It answers as it does with an icon.
    const std::string reply =
        testing::ExchangePipe(testing::RequestMessage("request", "getlangs", "{}"));
    EXPECT_NE(reply.find("200 OK"), std::string::npos) << reply;
    const std::string balloon = testing::ExchangePipe(testing::RequestMessage(
        "doaction", "showballon", "{\"title\":\"Saved\",\"message\":\"a page\"}"));
    EXPECT_NE(balloon.find("\"ok\""), std::string::npos) << balloon;
    if (bus) {
      // This watcher starts after the server and the balloon, so an item reaching it shows that
      // the server still offers its icon after having found no area. It is gone again before the
      // server is stopped.
      StandInWatcher watcher(bus->address());
      ASSERT_TRUE(watcher.ready());
      EXPECT_TRUE(watcher.WaitForItem(10s));
    } else {
      // Up to 200 rounds of 50 ms, about 10 s, for the line to appear before the server is
      // stopped. Running out is not reported here; the checks on the log below fail then.
      for (int i = 0; i < 200 && ServerLogs(home.root()).find(c.reason) == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    const std::string logs = ServerLogs(home.root());
    // Counts the part both reasons share, so a second line with a different reason would fail as
    // well; the next check settles which reason it was.
    EXPECT_EQ(Count(logs, "Tray icon not shown"), 1u) << logs;
    EXPECT_NE(logs.find(c.reason), std::string::npos) << logs;
    EXPECT_NE(logs.find("zqserver - finish"), std::string::npos) << logs;
  }
}

}  // namespace
}  // namespace sorvane
