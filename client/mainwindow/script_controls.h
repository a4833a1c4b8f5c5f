// The form of a button run and the controls a script adds to it: Qt
// widgets behind the bridge's objects. A windowed control (the form, a
// panel) has "CONTROLS", "COUNT", "ADD" and enumerates its child controls;
// a list view's items are a collection ("COUNT", "ADD", an item by index
// or caption). "ADD" with events binds the control's OnClick, OnChange,
// OnEnter and OnExit to the script's procedures "<name>_On...". The
// classes "ADD" makes: TButton, TPanel, TEdit, TLabel, TRadioButton,
// TListView.
#pragma once

#include <memory>

#include "client/mainwindow/script_bridge.h"

class QDialog;

namespace sorvane::client::scripts {

// The form of one run; it and its controls go when the run ends. None in a
// process without widgets.
class TScriptForm {
 public:
  static std::unique_ptr<TScriptForm> Make();
  ~TScriptForm();
  TScriptForm(const TScriptForm&) = delete;
  TScriptForm& operator=(const TScriptForm&) = delete;
  QJSValue Proxy(TScriptControl& control);

 private:
  TScriptForm();
  std::unique_ptr<QDialog> dialog_;
};

}  // namespace sorvane::client::scripts
