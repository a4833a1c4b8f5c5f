/*
 * Pure calculations on the values passed in, with no state kept between calls. Addresses are
 * completed or put into a list the caller owns, zoom steps are worked out apart from their limits,
 * and a stored rectangle is fitted to the current screens. A zoom step can leave the browser's
 * range, so its result needs ClampZoom afterwards.
 */
#include "client/mainwindow/main_window_rules.h"

#include <algorithm>
#include <array>

namespace sorvane::client::mainwindow {
namespace {

char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
}

// Only the text is lowered, so the ending must be given in lower case. The size check comes first
// because the subtraction would otherwise wrap around.
bool EndsWithNoCase(std::u16string_view text, std::u16string_view end) {
  if (end.size() > text.size()) return false;
  const auto tail = text.substr(text.size() - end.size());
  return std::equal(tail.begin(), tail.end(), end.begin(),
                    [](char16_t a, char16_t b) { return Lower(a) == b; });
}

// The right and bottom edges are excluded, so a point on the border of two adjoining screens
// belongs to one.
bool Contains(const TRect& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

}  // namespace

void PushTypedAddress(std::vector<std::u16string>& list, std::u16string_view address) {
  if (address.empty()) return;
  // Erasing before inserting moves a repeated address to the front; the comparison is
  // case-sensitive.
  std::erase(list, address);
  list.insert(list.begin(), std::u16string(address));
  if (list.size() > kTypedAddresses) list.resize(kTypedAddresses);
}

std::u16string CompleteAddress(std::u16string_view text) {
  static constexpr std::array<std::u16string_view, 9> kEndings = {
      u".com", u".org", u".net", u".biz", u".de", u".ru", u".us", u".au", u".info"};
  std::u16string address(text);
  const bool known = std::any_of(kEndings.begin(), kEndings.end(), [&](std::u16string_view end) {
    return EndsWithNoCase(text, end);
  });
  if (!known) address += u".com";
  return u"http://www." + address;
}

// Integer division toward zero, as the steps are designed.
int KeyZoom(int current, int direction) {
  // 110 goes in to 125 (135 / 25 = 5) and out to 75 (85 / 25 = 3).
  return (current + 25 * direction) / 25 * 25;
}

int WheelZoom(int current, int direction) {
  return (current + 5 * direction) / 5 * 5;
}

int ClampZoom(int zoom, int low, int high) {
  // std::clamp needs low <= high; with a reversed range the result is low.
  return std::clamp(zoom, low, std::max(low, high));
}

std::u16string MainCaption(std::u16string_view title, std::u16string_view suffix) {
  return std::u16string(title.substr(0, 95)) + u" - Varnholt Sorvane " + std::u16string(suffix);
}

TRect PlaceWindow(TRect stored, const std::vector<TRect>& screens) {
  if (screens.empty()) return stored;
  // The title bar's corner must be on a screen the user can reach.
  const int probe_x = stored.x + std::min(stored.width, 100) / 2;
  // For a large window this probes 50 pixels right and 10 down from its corner.
  const int probe_y = stored.y + std::min(stored.height, 20) / 2;
  auto on = std::find_if(screens.begin(), screens.end(),
                         [&](const TRect& s) { return Contains(s, probe_x, probe_y); });
  const TRect& screen = on != screens.end() ? *on : screens.front();
  TRect placed = stored;
  // The size is cut before the position, which is clamped using it: 800 wide at x 1500 on a 1920
  // screen at 0 moves to 1120.
  placed.width = std::clamp(stored.width, 1, screen.width);
  placed.height = std::clamp(stored.height, 1, screen.height);
  if (on == screens.end()) {
    placed.x = screen.x;
    placed.y = screen.y;
  }
  // What is cut to the screen's size lies on it whole.
  placed.x = std::clamp(placed.x, screen.x, screen.x + screen.width - placed.width);
  placed.y = std::clamp(placed.y, screen.y, screen.y + screen.height - placed.height);
  return placed;
}

TNewWindowGoes NewWindowGoes(int choice) {
  // Unknown choices also go to the desktop.
  return choice == 2 ? TNewWindowGoes::kOwnBrowser : TNewWindowGoes::kDesktop;
}

int TitleIconSide(int icon_index) {
  return icon_index <= 75 ? 24 : 16;
}

}  // namespace sorvane::client::mainwindow
