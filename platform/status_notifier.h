// An icon in the desktop's notification area over the StatusNotifierItem
// protocol on the D-Bus session bus: the item (org.kde.StatusNotifierItem)
// with its pictures, tool tip and status, its menu (com.canonical.dbusmenu),
// registered with the area's org.kde.StatusNotifierWatcher. Everything runs
// on the thread that owns the item: its loop polls fd() and calls Process,
// from which the user's clicks arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorvane::platform {

// One picture of the icon: width x height pixels of ARGB32, each pixel's
// bytes in network order (A, R, G, B), rows from the top.
struct TrayPixmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> argb;
};

// One entry of the icon's menu; its id is what a click reports (ids from 1).
struct TrayMenuEntry {
  int32_t id = 0;
  std::string label;  // UTF-8; "_" marks the access key
  bool enabled = true;
};

struct TrayEvents {
  // A left click (activate), a middle click (secondary activate) and the
  // request for a menu from an area that draws none itself, at the screen
  // position the area gives.
  std::function<void(int32_t x, int32_t y)> activate;
  std::function<void(int32_t x, int32_t y)> secondary_activate;
  std::function<void(int32_t x, int32_t y)> context_menu;
  // A menu entry chosen.
  std::function<void(int32_t id)> menu_clicked;
  // Once per item: the area could not take it (the text says why).
  std::function<void(const std::string& problem)> unavailable;
};

class StatusNotifierItem {
 public:
  // id: the program's name for the item ("zqserv").
  explicit StatusNotifierItem(std::string id);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void SetEvents(TrayEvents events);
  // Each change is announced to the area while the item is shown.
  void SetPixmaps(std::vector<TrayPixmap> pixmaps);
  void SetToolTip(const std::string& title);
  void SetMenu(std::vector<TrayMenuEntry> entries);

  // Publishes the item on the session bus and asks the watcher to show it;
  // shown again whenever a watcher appears later. False, with problem(),
  // when there is no session bus.
  bool Show();
  // Takes the item off the bus.
  void Hide();
  bool shown() const;
  const std::string& problem() const { return problem_; }

  // For the owner's poll: the bus connection's descriptor (-1 while not
  // shown), the poll events it waits for and the time-out in milliseconds
  // (-1: none).
  int fd() const;
  short events() const;
  int timeout_ms() const;
  // Handles what arrived on the bus; the events run from here.
  void Process();

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string problem_;
};

}  // namespace sorvane::platform
