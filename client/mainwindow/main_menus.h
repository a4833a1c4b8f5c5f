// The main window's menu bar drawn from the menu model (main_menu_model):
// one QMenu per sub-menu and one QAction per entry, each named by its
// control name; the model's states are put on them whenever they change.
// A chosen entry is handed to the window's runner. Bookmark sub-menus are
// filled when they first open.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/mainwindow/main_menu_model.h"

class QAction;
class QMenu;
class QMenuBar;

namespace sorvane::client {

class TConn;
// The lists of the menus built on opening, as the connection has them now;
// empty without a connection or a base.
mainwindow::TMainLists ReadMainLists(TConn* conn);

class TMainMenus : public QObject {
  Q_OBJECT

 public:
  using TRunner = std::function<void(const mainwindow::TMainEntry&)>;
  // opening: called before a menu opens, to refresh the model's states.
  TMainMenus(QMenuBar& bar, mainwindow::TMainMenu model, TRunner run,
             std::function<void()> opening);

  mainwindow::TMainMenu& model() { return model_; }
  // Puts the model's captions, hints and states on the actions.
  void Sync();
  QAction* Action(const std::string& name) const;
  QMenu* Menu(const std::string& name) const;
  // The bookmark sub-menus go at the top of the home page menu, once.
  void InsertBookmarks(mainwindow::TMainMenu menus);
  // Runs the entry of that name when it is shown and enabled; false
  // otherwise.
  bool Choose(const std::string& name);
  // What the menus built on opening list: read when a menu of the bar
  // opens, kept until the next opening.
  void SetListsReader(std::function<mainwindow::TMainLists()> reader);
  const mainwindow::TMainLists& lists() const { return lists_; }

 private:
  // A menu built on opening whose entries changed is filled anew.
  void Rebuild(QMenu& menu, const mainwindow::TMainEntry& entry);
  void Forget(const mainwindow::TMainMenu& entries);
  void Fill(QMenu& menu, const mainwindow::TMainMenu& entries);
  QAction* AddEntry(QMenu& menu, const mainwindow::TMainEntry& entry);
  void Put(const mainwindow::TMainEntry& entry);
  void LazyBookmarks(QMenu& menu, std::shared_ptr<const mainwindow::TMainMenu> entries);

  mainwindow::TMainMenu model_;
  TRunner run_;
  std::function<void()> opening_;
  std::map<std::string, QAction*> actions_;
  std::map<std::string, QMenu*> menus_;
  bool bookmarks_in_ = false;
  std::function<mainwindow::TMainLists()> read_lists_;
  mainwindow::TMainLists lists_;
  // The entries each menu built on opening holds now.
  std::map<std::string, mainwindow::TMainMenu> built_;
};

}  // namespace sorvane::client
