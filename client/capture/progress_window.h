// The progress form as the library's works see it: the work runs while the
// form is on screen, and asks its questions over it. Qt-free, so that the
// works and their headless tests need no window; the library's own forms
// (client/capture/forms) are the windows behind it. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorvane::client {
class TItem;
}

namespace sorvane::capture {

// The shown form, as the running work sees it.
class TProgressWindow {
 public:
  virtual ~TProgressWindow() = default;
  virtual void SetCaption(const std::u16string& caption) = 0;
  virtual void SetMaximum(int32_t maximum) = 0;
  virtual void SetProgress(int32_t position) = 0;
  // Lets the window's events run, so that Cancel can be pressed.
  virtual void ProcessEvents() = 0;
  // A warning box with OK, over the form.
  virtual void Warning(const std::u16string& text) = 0;
  // A question over the form: the index of the button pressed, -1 when
  // the box was closed without one.
  virtual int Question(const std::u16string& text, const std::vector<std::u16string>& buttons) = 0;
  // The re-save question over the form for the stored item with the same
  // address (thumbnail: its picture's bytes, empty when none): the
  // ReSaveType answered, or -1 when this window has no such question (the
  // caller then asks with Question).
  virtual int ReSaveQuestion(const client::TItem& item, const std::string& thumbnail,
                             bool many_links, bool from_browser) {
    (void)item, (void)thumbnail, (void)many_links, (void)from_browser;
    return -1;
  }
};

// What one showing of the form does. work runs once the form is on
// screen; the form closes itself when it returns. cancel is called when
// the user presses Cancel, Escape or the title bar's close while the work
// runs (the form stays until the work returns).
struct TProgressJob {
  std::string name;  // the form's objectName, e.g. "SaveItemForm"
  std::function<void(TProgressWindow& window)> work;
  std::function<void()> cancel;
};

class TProgressWindows {
 public:
  virtual ~TProgressWindows() = default;
  // Shows the form modally over the active window and returns when it has
  // closed.
  virtual void Run(const TProgressJob& job) = 0;
  // An information box with OK over the active window, for what ends a
  // save before its form is shown.
  virtual void Information(const std::u16string& text) = 0;
  // An information box with OK and a box that stops the message; ticked:
  // the box was checked.
  virtual void InformationAsk(const std::u16string& text, bool& ticked) = 0;
  // The question whether the selection or the whole page is saved.
  // whole_page: the answer shown first, and the answer; stop_asking: the
  // "don't show again" box was checked. False: cancelled.
  virtual bool SelectionQuestion(bool& whole_page, bool& stop_asking) = 0;
  // Whether the Ctrl key is held down now.
  virtual bool ControlKeyDown() = 0;
};

}  // namespace sorvane::capture
