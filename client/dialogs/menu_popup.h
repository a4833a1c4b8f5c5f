// The connection's menus on screen: each menu_model menu becomes a QMenu
// (its entries' arguments in the actions' data, the greyed look in a
// property of its own) shown at a screen point; the chosen entry is handed
// back only once the menu has closed, so that its command never runs inside
// the menu it frees. Also the folder picker and About box the commands use.
#pragma once

namespace sorvane::client {

// Installs the presenter of conn_menu and the windows of actions.
void RegisterMenuWindows();

}  // namespace sorvane::client
