// zqweb driven from its standard input, for the end-to-end tests and for
// scripting: started with "--control", it reads one command a line and
// answers each on its output with lines starting "zqweb: ".
//   back | forward            the current tab's own back/forward list
//   load <address>            loads an address in the current tab
//   click-link <n | selector> clicks the n-th link of the current page (or
//                             the element the CSS selector finds) with the
//                             mouse, as the user does
//   address <text>            types the text into the address field and
//                             presses Enter
//   history                   the current tab's list, one entry a line
//   highlight <word>          marks the word in the current page
//   title                     the current page's title
//   band                      whether the band is shown, and its buttons
//   band-click <id>           clicks a button of the band (as the user would)
//   select <text>             selects the text's first occurrence in the page
//                             and answers where it is ("x y" in the view)
//   where <css selector>      where the element's middle is in the view
//   images                    "<loaded> <all>" pictures of the top document
//   settled                   answered once the events before it have run
//                             and no local loop (modal form, menu, script
//                             wait) is open: their work on the GUI thread
//                             has ended
//   modal                     the modal window shown now: name, title, text,
//                             its buttons one a line, and the window that
//                             owns it
//   key <Tab|F8> [shift]      a key pressed and released in the focused
//                             control
//   focus                     the focused control's name and the names of
//                             the widgets it sits in, innermost first
//   modal-press <text>        clicks (or ticks) a button of the modal window
//   modal-shot <file>         the modal window as a PNG picture
//   modal-key <key>           presses Escape or Return in the modal window
//   modal-tab <caption>       shows the page of that caption in the modal window's tabs
//   next-form shot <file>     a picture of the next progress form once shown
//   next-form cancel          presses that form's Cancel once it is shown
//   dialog <name> [<args>]    opens the library's dialog of that name on the
//                             current tab's connection (args: a JSON array of
//                             strings); answers "opened", and "result <n>"
//                             once it has closed (-1: no such dialog)
//   controls [<objectName>]   the open windows' controls, the active modal
//                             window first (or only the named top-level
//                             window): a "window" line, then one "control"
//                             line each (see control_listing.h)
//   context-menu <x> <y>      right-clicks the current page there; the
//                             menu's entries follow, one a line
//   menu-choose <text>        chooses the entry of the open menu
//   screenshot <file>         the window as a PNG picture
//   viewshot <file>           the current page alone (no bars, no tabs)
//   command-button <n>        presses the n-th command button (from 0) of
//                             the navigation tool bar; answers its text
//   inject <file> | none      runs the file's script in the page's world of
//                             every frame of the loads that follow, once
//                             their documents are parsed; none ends it
//   resize <width> <height>   resizes the window
//   side-bar ...              the side bar in the left dock (see
//                             SideBarCommand)
//   hband ...                 the horizontal band in the bottom dock (see
//                             HBandCommand)
// Off unless asked for: nothing but the parent that started zqweb writes
// to its standard input.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <string>

#include "platform/browser/input_lines.h"

namespace sorvane::platform::browser {

class TBrowserView;
class TBrowserWindow;
class THostLibrary;

class TRemoteControl : public QObject {
  Q_OBJECT

 public:
  // library: the loaded library, null without one.
  TRemoteControl(TBrowserWindow& window, THostLibrary* library, QObject* parent = nullptr);
  // Runs one command line; what it answered.
  void Run(const std::string& line);

 protected:
  // Watches for the next progress form while one is awaited.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void FormProgressed();

 private:
  void OpenContextMenu(TBrowserView& view, const std::string& argument);
  void ClickLink(TBrowserView& view, const std::string& argument);
  void TypeAddress(const std::string& text);
  void ChooseMenuEntry(const std::string& text);
  void ClickBand(const std::string& argument);
  void SelectText(TBrowserView& view, const std::string& text);
  void Locate(TBrowserView& view, const std::string& selector);
  void CountImages(TBrowserView& view);
  void InjectScript(TBrowserView& view, const std::string& path);
  void DescribeModal();
  void PressInModal(const std::string& text);
  void PressKeyInModal(const std::string& name);
  void ArmNextForm(const std::string& argument);
  void FormShown(QWidget& form);
  void LaunchDialog(const std::string& argument);
  void ListControls(const std::string& name);
  // The library's command buttons.
  void PressCommandButton(const std::string& argument);
  // The side bar in the left dock and the trees of modal windows.
  void SideBarCommand(const std::string& command, const std::string& argument);
  void HBandCommand(const std::string& command, const std::string& argument);
  // Keys to the focused control, and where the focus is.
  void FocusCommand(const std::string& command, const std::string& argument);
  void ModalCommand(const std::string& command, const std::string& argument);

  TBrowserWindow& window_;
  THostLibrary* library_;
  TInputLines input_;
  // What to do with the next progress form at its first progress: "cancel"
  // or "shot <file>"; empty when none is awaited.
  std::string next_form_;
  QPointer<QWidget> shown_form_;
  QPointer<QMenu> menu_;
};

}  // namespace sorvane::platform::browser
