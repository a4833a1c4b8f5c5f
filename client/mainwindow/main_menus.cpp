/*
 * Draws the menu model as Qt menus and keeps the two in step. The constructor creates the menus
 * and actions and records them by control name; Sync later rebuilds the list menus whose entries
 * changed and then copies texts and states onto the recorded actions. Opening a menu of the bar
 * first reads fresh lists and then calls the opening callback. A chosen entry goes to the runner:
 * named ones are looked up in the model at that moment, nameless ones travel as a copy.
 */
#include "client/mainwindow/main_menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "client/core/conn_menu.h"
#include "client/core/item_menus.h"

namespace sorvane::client {
namespace {

using mainwindow::TMainEntry;
using mainwindow::TMainMenu;

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

}  // namespace

mainwindow::TMainLists ReadMainLists(TConn* conn) {
  mainwindow::TMainLists lists;
  auto* menu = conn ? dynamic_cast<TConnMenuImpl*>(conn->ConnMenu) : nullptr;
  // Without a connection, or with a menu object of another type, the lists come back empty, which
  // is also the state for no open base.
  if (!menu) return lists;
  const TMenuFacts facts = menu->Facts(nullptr, nullptr);
  lists.has_base = facts.has_base;
  lists.script_host = facts.script_host;
  lists.scripts = facts.scripts;
  // The scripts are taken over before this return because they do not depend on a base; folders
  // and collections do.
  if (!facts.has_base) return lists;
  lists.default_folder = {facts.default_folder.id, facts.default_folder.path};
  for (const TMenuFolder& folder : facts.recent) lists.recent.push_back({folder.id, folder.path});
  for (const TMenuFolder& folder : facts.favourites)
    lists.favourites.push_back({folder.id, folder.path});
  lists.base_folder = facts.base_folder;
  lists.collections = OtherCollections(facts, false);
  // Moving and copying compare the folders by their ASCII letters only.
  lists.move_targets = OtherCollections(facts, true);
  return lists;
}

// The bar is the parent and so deletes this object with itself. The loop walks model_ and not the
// parameter, which has been moved from by then.
TMainMenus::TMainMenus(QMenuBar& bar, TMainMenu model, TRunner run, std::function<void()> opening)
    : QObject(&bar), model_(std::move(model)), run_(std::move(run)), opening_(std::move(opening)) {
  for (const TMainEntry& top : model_) {
    QMenu* menu = bar.addMenu(Q(top.caption));
    menu->setObjectName(QString::fromStdString(top.name));
    menus_[top.name] = menu;
    actions_[top.name] = menu->menuAction();
    // The lists are read before the states are worked out.
    connect(menu, &QMenu::aboutToShow, this, [this] {
      // Qt calls slots in the order they were connected. This one is connected before Fill adds
      // its own to the same menu, so opening_ finds the new lists.
      if (read_lists_) lists_ = read_lists_();
    });
    Fill(*menu, top.sub);
  }
  // Records what has just been drawn, so that the Sync below does not rebuild every list menu at
  // once.
  for (const std::string& name : mainwindow::ListMenuNames())
    if (const TMainEntry* entry = mainwindow::FindMainEntry(model_, name))
      built_[name] = entry->sub;
  Sync();
}

void TMainMenus::SetListsReader(std::function<mainwindow::TMainLists()> reader) {
  read_lists_ = std::move(reader);
}

// Takes the names out of both maps before their actions are deleted, so that Action and Menu
// cannot hand out dangling pointers.
void TMainMenus::Forget(const TMainMenu& entries) {
  for (const TMainEntry& entry : entries) {
    if (!entry.name.empty()) {
      actions_.erase(entry.name);
      menus_.erase(entry.name);
    }
    Forget(entry.sub);
  }
}

void TMainMenus::Rebuild(QMenu& menu, const TMainEntry& entry) {
  TMainMenu& built = built_[entry.name];
  // Must work on the entries drawn last time, not on the new ones, since it is the old names that
  // point at objects about to go.
  Forget(built);
  // Its sub-menus go with their entries, once nothing of theirs runs.
  for (QMenu* sub : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
    menu.removeAction(sub->menuAction());
    sub->deleteLater();
  }
  menu.clear();
  // The entries are added here and not through Fill, which would connect aboutToShow once more and
  // call opening_ twice at each opening.
  for (const TMainEntry& child : entry.sub) {
    if (child.separator_before) menu.addSeparator();
    AddEntry(menu, child);
  }
  built = entry.sub;
}

// Connects the menu each time it is called, so it may run only once for a given QMenu.
void TMainMenus::Fill(QMenu& menu, const TMainMenu& entries) {
  // Every menu asks for fresh states as it opens.
  connect(&menu, &QMenu::aboutToShow, this, [this] {
    if (opening_) opening_();
  });
  for (const TMainEntry& entry : entries) {
    if (entry.separator_before) menu.addSeparator();
    AddEntry(menu, entry);
  }
}

QAction* TMainMenus::AddEntry(QMenu& menu, const TMainEntry& entry) {
  // An entry without a command becomes a menu even when it has no entries yet, so that Rebuild has
  // a QMenu to fill later.
  if (!entry.sub.empty() || entry.command.empty()) {
    QMenu* sub = menu.addMenu(Q(entry.caption));
    sub->setObjectName(QString::fromStdString(entry.name));
    if (!entry.name.empty()) {
      menus_[entry.name] = sub;
      actions_[entry.name] = sub->menuAction();
    }
    Fill(*sub, entry.sub);
    return sub->menuAction();
  }
  QAction* action = menu.addAction(Q(entry.caption));
  action->setObjectName(QString::fromStdString(entry.name));
  if (!entry.shortcut.empty()) action->setShortcut(QKeySequence(Q(entry.shortcut)));
  action->setCheckable(entry.checkable);
  // The entries of a list have no name to be found by: their states are
  // put on here.
  action->setEnabled(entry.enabled);
  action->setVisible(entry.visible);
  if (entry.checkable) action->setChecked(entry.checked);
  // The entry is looked up again on a click: the model may have changed.
  const std::string name = entry.name;
  // A list entry cannot be looked up again, so the click carries a copy of it. When the list
  // changes, Rebuild replaces the action together with its copy.
  if (name.empty()) {
    const TMainEntry copy = entry;
    connect(action, &QAction::triggered, this, [this, copy] { run_(copy); });
  } else {
    actions_[name] = action;
    connect(action, &QAction::triggered, this, [this, name] {
      if (const TMainEntry* current = mainwindow::FindMainEntry(model_, name)) run_(*current);
    });
  }
  return action;
}

void TMainMenus::Put(const TMainEntry& entry) {
  QAction* action = Action(entry.name);
  // Nameless list entries are not recorded and end here; they got their states in AddEntry.
  if (!action) return;
  action->setText(Q(entry.caption));
  action->setStatusTip(Q(entry.hint));
  action->setToolTip(Q(entry.hint.empty() ? mainwindow::HintOf(entry.caption) : entry.hint));
  action->setEnabled(entry.enabled);
  action->setVisible(entry.visible);
  // Setting the check emits toggled but not triggered, so it does not run the entry's command. It
  // also puts back the model's state after a click has flipped the check by itself.
  if (action->isCheckable()) action->setChecked(entry.checked);
}

// The rebuild comes first so that Put reaches the new actions. The comparison covers every field
// of the entries, so a changed tag or folder leads to a rebuild as well as a changed caption.
void TMainMenus::Sync() {
  for (const std::string& name : mainwindow::ListMenuNames()) {
    const TMainEntry* entry = mainwindow::FindMainEntry(model_, name);
    QMenu* menu = Menu(name);
    if (entry && menu && built_[name] != entry->sub) Rebuild(*menu, *entry);
  }
  mainwindow::WalkMainMenu(model_, [this](const TMainEntry& entry, int) { Put(entry); });
}

QAction* TMainMenus::Action(const std::string& name) const {
  const auto found = actions_.find(name);
  return found == actions_.end() ? nullptr : found->second;
}

QMenu* TMainMenus::Menu(const std::string& name) const {
  const auto found = menus_.find(name);
  return found == menus_.end() ? nullptr : found->second;
}

void TMainMenus::InsertBookmarks(TMainMenu menus) {
  QMenu* home = Menu("submBrHomePage");
  // The bookmarks go in once. An empty tree does not set the flag, so a later call that brings
  // entries still works.
  if (bookmarks_in_ || !home || menus.empty()) return;
  bookmarks_in_ = true;
  // Inserting each menu before the same action keeps the given order. In an empty menu this is
  // null, and Qt then appends.
  QAction* before = home->actions().value(0);
  int number = 0;
  for (TMainEntry& top : menus) {
    auto* sub = new QMenu(Q(top.caption), home);
    sub->setObjectName(QStringLiteral("bookmarks%1").arg(number++));
    sub->menuAction()->setObjectName(sub->objectName());
    home->insertMenu(before, sub);
    // Filled when it first opens: a tree from outside may be big.
    LazyBookmarks(*sub, std::make_shared<TMainMenu>(std::move(top.sub)));
  }
  home->insertSeparator(before);
}

void TMainMenus::LazyBookmarks(QMenu& menu, std::shared_ptr<const TMainMenu> entries) {
  // The lambda has to know its own connection to end it, and that exists only after connect
  // returns; the shared holder is filled by then.
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = connect(&menu, &QMenu::aboutToShow, this, [this, &menu, entries, once] {
    // Cut before anything is added, so that opening the menu again does not list the entries
    // twice.
    QObject::disconnect(*once);
    for (const TMainEntry& entry : *entries) {
      if (entry.separator_before) menu.addSeparator();
      // An empty folder does not pass this test and becomes a disabled action below instead of a
      // menu that opens on nothing.
      if (!entry.sub.empty()) {
        auto* sub = new QMenu(Q(entry.caption), &menu);
        sub->setToolTip(Q(entry.hint));
        menu.addMenu(sub);
        // Each level waits for its own first opening, so only the folders the user looks into are
        // built.
        LazyBookmarks(*sub, std::make_shared<const TMainMenu>(entry.sub));
        continue;
      }
      QAction* action = menu.addAction(Q(entry.caption));
      action->setStatusTip(Q(entry.hint));
      action->setEnabled(entry.enabled);
      connect(action, &QAction::triggered, this, [this, entry] { run_(entry); });
    }
  });
}

// Runs an entry by name under the model's own states; flags of the menus above it are not looked
// at. Sub-menus are refused for want of a command, and true means the runner was called, not that
// the command succeeded.
bool TMainMenus::Choose(const std::string& name) {
  const TMainEntry* entry = mainwindow::FindMainEntry(model_, name);
  if (!entry || !entry->enabled || !entry->visible || entry->command.empty()) return false;
  run_(*entry);
  return true;
}

}  // namespace sorvane::client
