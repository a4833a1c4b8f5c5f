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
//   modal                     the modal window shown now: name, title, text,
//                             and its buttons one a line
//   modal-press <text>        clicks (or ticks) a button of the modal window
//   modal-shot <file>         the modal window as a PNG picture
//   next-form shot <file>     a picture of the next progress form once shown
//   next-form cancel          presses that form's Cancel once it is shown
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
// Off unless asked for: nothing but the parent that started zqweb writes
// to its standard input.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <string>

namespace sorvane::platform::browser {

class TBrowserView;
class TBrowserWindow;

class TRemoteControl : public QObject {
  Q_OBJECT

 public:
  explicit TRemoteControl(TBrowserWindow& window, QObject* parent = nullptr);
  // Runs one command line; what it answered.
  void Run(const std::string& line);

 private:
  void ReadInput();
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
  void ArmNextForm(const std::string& argument);
  // The library's command buttons.
  void PressCommandButton(const std::string& argument);

  TBrowserWindow& window_;
  QSocketNotifier notifier_;
  std::string buffer_;
  QPointer<QMenu> menu_;
};

}  // namespace sorvane::platform::browser
