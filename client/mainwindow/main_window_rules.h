// The main window's decisions, free of the window: the typed-address list,
// the completion of Ctrl+Enter, the zoom steps, the caption and where the
// stored window rectangle may go.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvane::client::mainwindow {

// The typed addresses kept.
inline constexpr size_t kTypedAddresses = 25;

// The address goes first; its copies further down go, and the list keeps
// kTypedAddresses entries. An empty address changes nothing.
void PushTypedAddress(std::vector<std::u16string>& list, std::u16string_view address);

// Ctrl+Enter: ".com" unless the text (letter case ignored) ends in one of
// the known endings, then "http://www." in front, always.
std::u16string CompleteAddress(std::u16string_view text);

// Zoom in (+1) or out (-1) from the menu and the keys: to the next step of
// 25; by the wheel: of 5. The browser's range is low..high.
int KeyZoom(int current, int direction);
int WheelZoom(int current, int direction);
int ClampZoom(int zoom, int low, int high);

// The window's caption: the first 95 characters of the page's title.
std::u16string MainCaption(std::u16string_view title, std::u16string_view suffix);

struct TRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TRect&) const = default;
};

// The stored normal rectangle placed on the screens there are: a
// rectangle whose top-left part lies on no screen goes to the first
// screen's corner; its size is cut to the screen it lands on.
TRect PlaceWindow(TRect stored, const std::vector<TRect>& screens);

// Where a page's request for a new window goes, by the stored choice (0 an
// outside browser, 1 the default browser, 2 this window's browser). There
// is no other browser to name here, so both outside choices open the
// address with the desktop's default handler through the server.
enum class TNewWindowGoes { kDesktop, kOwnBrowser };
TNewWindowGoes NewWindowGoes(int choice);

// The side of the folder's picture in the title panel: the fixed folders'
// icons (up to 75) are shown large, the others at their own 16 pixels.
int TitleIconSide(int icon_index);

}  // namespace sorvane::client::mainwindow
