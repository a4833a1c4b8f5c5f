// The clipboard. With a desktop session it is the desktop's own clipboard
// (Wayland through wl-copy and wl-paste, X11 through xclip); without a
// display, or without those programs, it is one kept inside this process,
// so that a round trip still works on a headless machine. Text is UTF-8.
// Safe to call from any thread; no call throws.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace sorvane::platform {

class Clipboard {
 public:
  enum class Backend { kInProcess, kX11, kWayland };

  // The process-wide clipboard.
  static Clipboard& Default();

  // The backend the environment gives now: $WAYLAND_DISPLAY with wl-copy
  // and wl-paste, else $DISPLAY with xclip, else in-process.
  static Backend CurrentBackend();

  // Puts the text on the clipboard as plain text (replacing what was there).
  void SetText(std::string_view text);
  // Puts an HTML page or fragment on the clipboard as HTML, with the text
  // form beside it.
  void SetHtml(std::string_view html, std::string_view text);
  // The plain text; empty when the clipboard holds none.
  std::string GetText();
  // The HTML in the "HTML Format" form (a header of byte offsets, then the
  // page with the fragment between its markers); empty when there is none.
  std::string GetHtmlFormat();
  bool HasText();
  bool HasHtml();

 private:
  std::mutex lock_;
  std::string text_;
  std::string html_;
  bool has_text_ = false;
  bool has_html_ = false;
};

// The "HTML Format" bytes of an HTML page or fragment: "Version:0.9" and the
// StartHTML, EndHTML, StartFragment and EndFragment offsets (ten digits each),
// then the page. A fragment is put into a page between the markers
// "<!--StartFragment-->" and "<!--EndFragment-->"; a page that has a BODY
// keeps its own text, the fragment being what the BODY holds.
std::string MakeHtmlFormat(std::string_view html);

}  // namespace sorvane::platform
