/*
 * Publishes a tray icon and its menu as two D-Bus objects on a private session bus connection, and
 * keeps both in one State whose address sd-bus hands to the callbacks. The setters store new
 * values and send change signals; the area then reads the values back through the property getters
 * and the menu methods. Clicks and failed registrations go the other way: callbacks append them to
 * a queue, and Process runs the user's handlers once the bus's own dispatch is over. Show has to
 * publish the objects before it asks the watcher to register the item, and Hide undoes all of it.
 * Nothing locks State, so one thread must own the item.
 */
#include "platform/status_notifier.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <deque>
#include <utility>

namespace sorvane::platform {

namespace {

// Show publishes the objects under these paths and interfaces and the setters send their signals
// from the same ones, so both sides have to use the same constants.
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
// Serves as the bus name, as the interface of the registration call and as the name looked for in
// OnNameOwnerChanged.
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// Shared by all items of the process, so that two items, or one item shown twice, ask for
// different bus names.
std::atomic<int> item_count{0};

// Something to report to the owner, kept until Process can call a handler outside the bus's
// dispatch.
struct Pending {
  enum Kind { kActivate, kSecondary, kContextMenu, kMenu, kUnavailable } kind;
  // The click position; for kMenu, x carries the id of the chosen entry instead and y stays 0.
  int32_t x = 0;
  int32_t y = 0;
  // The reason, filled for kUnavailable only.
  std::string text;
};

}  // namespace

// sd-bus holds this object's address as userdata for as long as the slots live, so it sits on the
// heap at a fixed address and the slots must be released before it is destroyed.
struct StatusNotifierItem::State {
  std::string id;
  std::string service;
  // Non-null exactly while the item counts as shown; the setters, the poll helpers and Hide all
  // test it.
  sd_bus* bus = nullptr;
  sd_bus_slot* item_slot = nullptr;
  sd_bus_slot* menu_slot = nullptr;
  sd_bus_slot* watch_slot = nullptr;
  // The registration call still waiting for its answer; null when none is under way. Releasing the
  // slot cancels the callback.
  sd_bus_slot* register_slot = nullptr;
  std::vector<TrayPixmap> pixmaps;
  std::string tip;
  std::vector<TrayMenuEntry> menu;
  // The number of the menu's present layout: sent with LayoutUpdated and returned by GetLayout, so
  // that a reader can tell an old layout from a new one.
  uint32_t revision = 1;
  TrayEvents events;
  std::deque<Pending> pending;

  // Asks the watcher to take the item; the outcome comes later, through OnRegistered.
  void Register();
  // Only queues: it is called from bus callbacks, where a handler that hides the item would close
  // the connection being dispatched.
  void Tell(Pending event) { pending.push_back(std::move(event)); }
  // Null for an unknown id, and for 0 as well, since entry ids start at 1 and 0 means the root.
  // The pointer holds only until SetMenu replaces the menu.
  const TrayMenuEntry* Entry(int32_t entry_id) const {
    for (const TrayMenuEntry& entry : menu)
      if (entry.id == entry_id) return &entry;
    return nullptr;
  }
};

namespace {

using State = StatusNotifierItem::State;

// Valid for these callbacks because Show and Register pass the State itself and the vtables add an
// offset of 0.
State& Of(void* userdata) {
  return *static_cast<State*>(userdata);
}

// --- the item's properties ---

int AppendPixmaps(sd_bus_message* reply, const std::vector<TrayPixmap>& pixmaps) {
  // Writes an array of (width, height, bytes) structs; no pictures give an empty array. On an
  // error the container is left open, so the caller has to stop and return the error instead of
  // appending more.
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  for (const TrayPixmap& pixmap : pixmaps) {
    if (r < 0) return r;
    r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", pixmap.width, pixmap.height);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(), pixmap.argb.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

// One getter for the string properties of the item, told apart by name. A string property added to
// the table without a line here reads as empty text.
int GetText(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
            void* userdata, sd_bus_error*) {
  const State& state = Of(userdata);
  const std::string name(property);
  std::string value;
  if (name == "Category") value = "ApplicationStatus";
  if (name == "Id") value = state.id;
  if (name == "Title") value = state.tip;
  if (name == "Status") value = "Active";
  // Names of themed icons and a movie: none, the pictures are given.
  return sd_bus_message_append(reply, "s", value.c_str());
}

int GetWindowId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "i", 0);
}

int GetPixmaps(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
               void* userdata, sd_bus_error*) {
  // The overlay and attention pictures share this getter and are answered with an empty array;
  // only IconPixmap has content.
  static const std::vector<TrayPixmap> none;
  const bool icon = std::string(property) == "IconPixmap";
  return AppendPixmaps(reply, icon ? Of(userdata).pixmaps : none);
}

int GetToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
               void* userdata, sd_bus_error*) {
  const State& state = Of(userdata);
  // The four fields must come in the order of the signature: icon name, pictures, title, text.
  // Only the title is filled, with the same text that Title returns.
  int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
  if (r >= 0) r = sd_bus_message_append(reply, "s", "");
  if (r >= 0) r = AppendPixmaps(reply, {});
  if (r >= 0) r = sd_bus_message_append(reply, "ss", state.tip.c_str(), "");
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

int GetFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
             sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 0);
}

int GetMenuPath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                sd_bus_error*) {
  return sd_bus_message_append(reply, "o", kMenuPath);
}

// --- the item's methods ---

int OnClick(sd_bus_message* m, void* userdata, sd_bus_error*) {
  int32_t x = 0, y = 0;
  const int r = sd_bus_message_read(m, "ii", &x, &y);
  if (r < 0) return r;
  // The three click methods have the same arguments and share this handler; the member name picks
  // the kind, and Activate is what remains when neither test below matches.
  const std::string member(sd_bus_message_get_member(m));
  Pending event{Pending::kActivate, x, y, {}};
  if (member == "SecondaryActivate") event.kind = Pending::kSecondary;
  if (member == "ContextMenu") event.kind = Pending::kContextMenu;
  Of(userdata).Tell(std::move(event));
  // The caller gets its answer now, before the owner's handler has run, so a slow handler does not
  // hold up this reply.
  return sd_bus_reply_method_return(m, "");
}

// Answers without reading the arguments: scrolling over the icon is accepted and has no effect.
int OnScroll(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "");
}

// sd-bus refers to this table while the slot exists, hence the static lifetime. The CONST flag
// promises readers that a value stays the same while the object is published, so it must not be
// put on a property that a setter can change.
const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", GetText, 0, 0),
    SD_BUS_PROPERTY("Status", "s", GetText, 0, 0),
    SD_BUS_PROPERTY("WindowId", "i", GetWindowId, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", GetText, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", GetPixmaps, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", GetText, 0, 0),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", GetPixmaps, 0, 0),
    SD_BUS_PROPERTY("AttentionIconName", "s", GetText, 0, 0),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", GetPixmaps, 0, 0),
    SD_BUS_PROPERTY("AttentionMovieName", "s", GetText, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", GetToolTip, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", GetFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", GetMenuPath, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("ContextMenu", "ii", "", OnClick, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", OnClick, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", OnClick, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", OnScroll, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END};

// --- the menu ---

// The properties of one entry (0: the root) as a{sv}.
int AppendEntryProperties(sd_bus_message* reply, const TrayMenuEntry* entry) {
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (r < 0) return r;
  // A null entry stands for the root, which has no label and only says that it has children.
  // Callers must sort out unknown ids first, or those would be described as the root.
  if (entry == nullptr) {
    r = sd_bus_message_append(reply, "{sv}", "children-display", "s", "submenu");
  } else {
    r = sd_bus_message_append(reply, "{sv}", "label", "s", entry->label.c_str());
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "enabled", "b", entry->enabled ? 1 : 0);
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "visible", "b", 1);
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

// One node (ia{sv}av): an entry without children, or the root with all.
int AppendNode(sd_bus_message* reply, const State& state, const TrayMenuEntry* entry,
               bool children) {
  // With entries 1 and 2, the root becomes id 0, its properties and an array of two variants, each
  // holding a node with an empty child array. Children are asked for with false, so the recursion
  // stops after one level.
  int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(reply, "i", entry ? entry->id : 0);
  if (r >= 0) r = AppendEntryProperties(reply, entry);
  // Opened for an entry without children too: the signature demands the array even when it is
  // empty.
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
  if (children) {
    for (const TrayMenuEntry& child : state.menu) {
      if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
      if (r >= 0) r = AppendNode(reply, state, &child, false);
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

int OnGetLayout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  const State& state = Of(userdata);
  int32_t parent = 0, depth = 0;
  int r = sd_bus_message_read(m, "ii", &parent, &depth);
  if (r < 0) return r;
  // Parent 0 is the root and gives null on purpose; null for another parent means the id is
  // unknown and is answered with an error.
  const TrayMenuEntry* entry = parent == 0 ? nullptr : state.Entry(parent);
  if (parent != 0 && entry == nullptr)
    return sd_bus_error_set(error, "com.canonical.dbusmenu.Error.UnknownId", "no such entry");
  // The reply is built by hand because its nested content does not fit one format string. It
  // starts as null so that the unref below also works when creating it fails.
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_append(reply, "u", state.revision);
  // The menu has one level, so depth 1 and depth -1 (no limit) give the same answer; depth 0 gives
  // the root without its entries. The list of wanted property names is not read: the reply carries
  // them all.
  if (r >= 0) r = AppendNode(reply, state, entry, entry == nullptr && depth != 0);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int OnGetGroupProperties(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const State& state = Of(userdata);
  const int32_t* ids = nullptr;
  size_t size = 0;
  int r = sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &size);
  if (r < 0) return r;
  // The size counts bytes, not ids: 12 bytes are 3 ids. The array read above belongs to the
  // message, and the ids are copied out of it.
  std::vector<int32_t> wanted(ids, ids + size / sizeof(int32_t));
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
  for (int32_t id : wanted) {
    const TrayMenuEntry* entry = state.Entry(id);
    // Unknown ids are left out of the reply instead of failing the whole call. Id 0 passes with a
    // null entry and gets the root's properties.
    if (id != 0 && entry == nullptr) continue;
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "i", id);
    if (r >= 0) r = AppendEntryProperties(reply, entry);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int OnGetProperty(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  const State& state = Of(userdata);
  int32_t id = 0;
  const char* name = nullptr;
  const int r = sd_bus_message_read(m, "is", &id, &name);
  if (r < 0) return r;
  // Null for the root and for unknown ids; both then skip the entry tests, and only id 0 can still
  // match children-display.
  const TrayMenuEntry* entry = state.Entry(id);
  const std::string property(name);
  if (entry && property == "label")
    return sd_bus_reply_method_return(m, "v", "s", entry->label.c_str());
  if (entry && property == "enabled")
    return sd_bus_reply_method_return(m, "v", "b", entry->enabled ? 1 : 0);
  if (entry && property == "visible") return sd_bus_reply_method_return(m, "v", "b", 1);
  if (id == 0 && property == "children-display")
    return sd_bus_reply_method_return(m, "v", "s", "submenu");
  return sd_bus_error_set(error, "com.canonical.dbusmenu.Error.UnknownProperty",
                          "no such property");
}

// A click on an enabled entry is handed on; other events change nothing.
void TakeEvent(State& state, int32_t id, const std::string& event) {
  // Looked up when the event arrives, so a click on an entry that SetMenu has meanwhile removed or
  // disabled is dropped.
  const TrayMenuEntry* entry = state.Entry(id);
  if (event == "clicked" && entry && entry->enabled) state.Tell(Pending{Pending::kMenu, id, 0, {}});
}

int OnEvent(sd_bus_message* m, void* userdata, sd_bus_error*) {
  int32_t id = 0;
  const char* event = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &event);
  if (r < 0) return r;
  const std::string what(event);
  // The event's data and its time stamp are not used.
  r = sd_bus_message_skip(m, "vu");
  if (r < 0) return r;
  TakeEvent(Of(userdata), id, what);
  return sd_bus_reply_method_return(m, "");
}

int OnEventGroup(sd_bus_message* m, void* userdata, sd_bus_error*) {
  int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
  if (r < 0) return r;
  // Positive for each struct entered, 0 at the end of the array, negative on an error; the test
  // after the loop tells the last two apart.
  while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
    int32_t id = 0;
    const char* event = nullptr;
    r = sd_bus_message_read(m, "is", &id, &event);
    if (r < 0) return r;
    const std::string what(event);
    // The rest of the struct has to be consumed, since sd-bus refuses to leave a container that
    // still has unread content.
    r = sd_bus_message_skip(m, "vu");
    if (r < 0) return r;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    TakeEvent(Of(userdata), id, what);
  }
  if (r < 0) return r;
  r = sd_bus_message_exit_container(m);
  if (r < 0) return r;
  return sd_bus_reply_method_return(m, "ai", 0);
}

// False says that the menu needs no update before it opens: SetMenu has already announced each
// change with LayoutUpdated.
int OnAboutToShow(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "b", 0);
}

int OnAboutToShowGroup(sd_bus_message* m, void*, sd_bus_error*) {
  // Each 0 is the element count of one array, so the answer is two empty lists.
  return sd_bus_reply_method_return(m, "aiai", 0, 0);
}

int GetMenuVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                   sd_bus_error*) {
  return sd_bus_message_append(reply, "u", 3u);
}

// Shared by TextDirection and Status; whatever is not TextDirection answers "normal".
int GetMenuText(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s",
                               std::string(property) == "TextDirection" ? "ltr" : "normal");
}

int GetIconThemePath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                     sd_bus_error*) {
  return sd_bus_message_append(reply, "as", 0);
}

// Published with the same State as the item's table, so the menu methods see the entries that
// SetMenu stored.
const sd_bus_vtable kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", GetMenuVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", GetMenuText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", GetMenuText, 0, 0),
    SD_BUS_PROPERTY("IconThemePath", "as", GetIconThemePath, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", OnGetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", OnGetGroupProperties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", OnGetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", OnEvent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", OnEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", OnAboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", OnAboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

// --- the watcher ---

int OnRegistered(sd_bus_message* m, void* userdata, sd_bus_error*) {
  State& state = Of(userdata);
  // The call is over, so its slot is released and cleared before anything else; Hide and Register
  // would otherwise release it a second time.
  sd_bus_slot_unref(state.register_slot);
  state.register_slot = nullptr;
  // A missing watcher and a call that timed out also arrive here as error messages. The item stays
  // published and the name watch stays active, so a watcher that starts later still gets it.
  if (sd_bus_message_is_method_error(m, nullptr)) {
    const sd_bus_error* error = sd_bus_message_get_error(m);
    state.Tell(Pending{Pending::kUnavailable, 0, 0,
                       std::string("no notification area on the session bus (") +
                           (error && error->name ? error->name : "no answer") + ")"});
  }
  return 0;
}

// A watcher that appears (the area's program started or restarted) is
// told about the item again.
int OnNameOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  // The match covers every name on the bus, so others are filtered out here. An empty new owner
  // means that the watcher left, and there is nobody to tell.
  if (std::string(name) == kWatcherName && new_owner && *new_owner) Of(userdata).Register();
  return 0;
}

}  // namespace

void StatusNotifierItem::State::Register() {
  if (!bus) return;
  // Drops an earlier call that is still unanswered, so that only the newest registration reports a
  // result.
  sd_bus_slot_unref(register_slot);
  register_slot = nullptr;
  // Asynchronous, so that a slow or hanging watcher does not block the owner's thread.
  const int r = sd_bus_call_method_async(bus, &register_slot, kWatcherName, kWatcherPath,
                                         kWatcherName, "RegisterStatusNotifierItem", OnRegistered,
                                         this, "s", service.c_str());
  // Queued even when called from Show: the owner hears of it from the next Process, which
  // timeout_ms makes due at once.
  if (r < 0) Tell(Pending{Pending::kUnavailable, 0, 0, "the notification area could not be asked"});
}

StatusNotifierItem::StatusNotifierItem(std::string id) : state_(std::make_unique<State>()) {
  state_->id = std::move(id);
}

StatusNotifierItem::~StatusNotifierItem() {
  // Has to come before state_ is destroyed, because the slots still point to it.
  Hide();
}

void StatusNotifierItem::SetEvents(TrayEvents events) {
  state_->events = std::move(events);
}

void StatusNotifierItem::SetPixmaps(std::vector<TrayPixmap> pixmaps) {
  state_->pixmaps = std::move(pixmaps);
  // The signal carries no picture; the area answers it by reading IconPixmap, so the new pictures
  // must be stored first.
  if (state_->bus) sd_bus_emit_signal(state_->bus, kItemPath, kItemInterface, "NewIcon", "");
}

void StatusNotifierItem::SetToolTip(const std::string& title) {
  // An unchanged text sends nothing, so callers may set it as often as they like without causing
  // bus traffic.
  if (title == state_->tip) return;
  state_->tip = title;
  if (!state_->bus) return;
  // The one text is served as Title and within ToolTip, and each has its own signal.
  sd_bus_emit_signal(state_->bus, kItemPath, kItemInterface, "NewTitle", "");
  sd_bus_emit_signal(state_->bus, kItemPath, kItemInterface, "NewToolTip", "");
}

void StatusNotifierItem::SetMenu(std::vector<TrayMenuEntry> entries) {
  state_->menu = std::move(entries);
  // Counts while hidden too. It starts at 1, so the first menu set is revision 2.
  ++state_->revision;
  // The 0 names the root as the parent whose layout changed, which makes the area fetch the whole
  // menu again.
  if (state_->bus)
    sd_bus_emit_signal(state_->bus, kMenuPath, kMenuInterface, "LayoutUpdated", "ui",
                       state_->revision, 0);
}

bool StatusNotifierItem::Show() {
  if (state_->bus) return true;
  State& state = *state_;
  sd_bus* bus = nullptr;
  int r = sd_bus_open_user(&bus);
  if (r < 0) {
    problem_ = "no session bus";
    return false;
  }
  // For process 4242 the first item is named org.kde.StatusNotifierItem-4242-1. Hiding and showing
  // it again takes the next number.
  state.service =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++item_count);
  r = sd_bus_request_name(bus, state.service.c_str(), 0);
  // Each step runs only if the one before succeeded. The objects must exist before Register is
  // called, since the area reads the properties of an item it is told about.
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus, &state.item_slot, kItemPath, kItemInterface, kItemVtable,
                                 &state);
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus, &state.menu_slot, kMenuPath, kMenuInterface, kMenuVtable,
                                 &state);
  // Watching starts before the first registration, so a watcher that appears in between is not
  // missed.
  if (r >= 0)
    r = sd_bus_match_signal(bus, &state.watch_slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus", "NameOwnerChanged", OnNameOwnerChanged, &state);
  if (r < 0) {
    problem_ = "the session bus refused the item";
    // Hide does nothing without a bus, so the connection is stored first; Hide then releases
    // whatever slots were made and closes it.
    state.bus = bus;
    Hide();
    return false;
  }
  state.bus = bus;
  problem_.clear();
  // True only means that the item is on the bus. Whether an area takes it is known later and
  // reported through the unavailable event.
  state.Register();
  return true;
}

void StatusNotifierItem::Hide() {
  State& state = *state_;
  if (!state.bus) return;
  // Released while the connection is still open. The registration slot goes too, so a late answer
  // cannot reach OnRegistered.
  for (sd_bus_slot** slot :
       {&state.register_slot, &state.watch_slot, &state.menu_slot, &state.item_slot}) {
    sd_bus_slot_unref(*slot);
    *slot = nullptr;
  }
  // The name goes with the connection: the area drops the item then.
  sd_bus_flush_close_unref(state.bus);
  state.bus = nullptr;
  // Events not yet delivered are dropped, so a later Show does not start with old clicks.
  state.pending.clear();
}

bool StatusNotifierItem::shown() const {
  return state_->bus != nullptr;
}

int StatusNotifierItem::fd() const {
  return state_->bus ? sd_bus_get_fd(state_->bus) : -1;
}

short StatusNotifierItem::events() const {
  if (!state_->bus) return 0;
  // A failed query falls back to waiting for input, so the owner's poll still wakes up and Process
  // can find the error.
  const int wanted = sd_bus_get_events(state_->bus);
  return static_cast<short>(wanted < 0 ? POLLIN : wanted);
}

int StatusNotifierItem::timeout_ms() const {
  if (!state_->bus) return -1;
  // Queued events need no bus traffic to be due; without this the owner could sleep in poll with a
  // report waiting.
  if (!state_->pending.empty()) return 0;
  uint64_t until = 0;
  // sd-bus gives an absolute time on the monotonic clock, with UINT64_MAX for no deadline, so the
  // same clock is read below to turn it into a wait.
  if (sd_bus_get_timeout(state_->bus, &until) < 0 || until == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t now_us =
      static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
  if (until <= now_us) return 0;
  // Rounded up: 1500 microseconds left give 2 ms. Rounding down would turn the last part of a
  // millisecond into 0 and make the owner's loop spin until the deadline.
  const uint64_t left = (until - now_us + 999) / 1000;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

void StatusNotifierItem::Process() {
  State& state = *state_;
  if (!state.bus) return;
  // Each round handles a limited piece of work and returns 0 when nothing is left. The cap of 64
  // lets a busy bus not keep the owner's loop here; what remains waits for the next call.
  for (int i = 0; i < 64; ++i) {
    const int r = sd_bus_process(state.bus, nullptr);
    if (r <= 0) {
      if (r < 0) {
        // The bus went away: the item is gone with it.
        Hide();
        // Called directly, not queued: Hide has just emptied the queue, and clicks taken in
        // earlier rounds of this loop went with it.
        if (state.events.unavailable) state.events.unavailable("the session bus went away");
        return;
      }
      break;
    }
  }
  // The events run outside the bus's dispatch: a handler may hide the item.
  std::deque<Pending> events;
  // The loop below works on these two local copies only, so a handler may call SetEvents, Hide or
  // Show. Events already taken are still delivered after a Hide, and anything queued by a handler
  // waits for the next Process.
  events.swap(state.pending);
  const TrayEvents handlers = state.events;
  for (const Pending& event : events) {
    switch (event.kind) {
      case Pending::kActivate:
        if (handlers.activate) handlers.activate(event.x, event.y);
        break;
      case Pending::kSecondary:
        if (handlers.secondary_activate) handlers.secondary_activate(event.x, event.y);
        break;
      case Pending::kContextMenu:
        if (handlers.context_menu) handlers.context_menu(event.x, event.y);
        break;
      case Pending::kMenu:
        if (handlers.menu_clicked) handlers.menu_clicked(event.x);
        break;
      case Pending::kUnavailable:
        if (handlers.unavailable) handlers.unavailable(event.text);
        break;
    }
  }
}

}  // namespace sorvane::platform
