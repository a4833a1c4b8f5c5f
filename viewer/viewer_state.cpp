/*
 * Turns what is shown into button states, tool bar pictures, zoom levels and a caption, and keeps
 * the window placement as five per-user registry values. LoadPlacement gives the stored numbers
 * unchecked, with -1 for a missing position or size; FitPlacement takes four of those as never
 * saved and moves or shrinks other placements to the screens. Apart from the registry, nothing is
 * kept between calls.
 */
#include "viewer/viewer_state.h"

#include <cstdint>

#include "platform/registry_store.h"

namespace sorvane::viewer {

namespace {

using platform::RegistryHive;
using platform::RegistryStore;

int ReadInt(const char16_t* name, int fallback) {
  uint32_t value = 0;
  if (!RegistryStore::Default().ReadDword(RegistryHive::kCurrentUser, kPlacementKey, name, &value))
    return fallback;
  // Negative coordinates are stored as their unsigned bit pattern; the cast brings -1 back from
  // 0xFFFFFFFF.
  return static_cast<int32_t>(value);
}

bool WriteInt(const char16_t* name, int value) {
  return RegistryStore::Default().WriteDword(RegistryHive::kCurrentUser, kPlacementKey, name,
                                             static_cast<uint32_t>(value));
}

}  // namespace

TNavButtons NavButtons(TShown shown, const TCatC* cat, const TPageC* page, bool item_archive) {
  // Nothing shown, or a null cat or page, leaves these defaults with set_info false.
  TNavButtons buttons;
  if (shown == TShown::Category && cat) {
    buttons.info = cat->title;
    buttons.set_info = true;
    buttons.up = cat->parent != nullptr;
  } else if (shown == TShown::Page && page) {
    buttons.info = page->url;
    buttons.set_info = true;
    buttons.up = !item_archive;
    buttons.previous = page->prev != nullptr;
    buttons.next = page->next != nullptr;
  }
  return buttons;
}

int ButtonImage(TButton button, bool enabled) {
  switch (button) {
    case TButton::Back:
      return enabled ? 9 : 0;
    case TButton::Forward:
      return enabled ? 10 : 1;
    case TButton::Previous:
      return enabled ? 11 : 2;
    case TButton::Next:
      return enabled ? 12 : 3;
    case TButton::Up:
      return enabled ? 13 : 4;
    case TButton::Stop:
      return 5;
    case TButton::Refresh:
      return 6;
    case TButton::Home:
      return 7;
    case TButton::Print:
      return 8;
  }
  return 0;
}

int StepZoom(int level, bool up) {
  // Whole division snaps an odd level to a multiple of 25: 110 up is 135 / 25 = 5, so 125.
  return ((level + (up ? 25 : -25)) / 25) * 25;
}

std::u16string Caption(std::u16string_view title) {
  if (title.substr(0, 3) == u"zq:") title.remove_prefix(3);
  while (!title.empty() && title.front() <= u' ') title.remove_prefix(1);
  while (!title.empty() && title.back() <= u' ') title.remove_suffix(1);
  return std::u16string(title) + u" - Varnholt Sorvane Viewer";
}

std::optional<TPlacement> FitPlacement(TPlacement p, int virtual_width, int virtual_height,
                                       int primary_width) {
  // A single -1 is an ordinary position and becomes 0 below.
  if (p.x == -1 && p.y == -1 && p.w == -1 && p.h == -1) return std::nullopt;
  if (p.w <= 0 || p.h <= 0) return std::nullopt;
  while (primary_width > 0 && p.x > virtual_width) p.x -= primary_width;
  if (p.x < 0) p.x = 0;
  if (p.w > virtual_width) p.w = virtual_width;
  if (p.y > virtual_height || p.y < 0) p.y = 0;
  if (p.h > virtual_height) p.h = virtual_height;
  return p;
}

TPlacement LoadPlacement() {
  TPlacement p;
  p.x = ReadInt(u"x", -1);
  p.y = ReadInt(u"y", -1);
  p.w = ReadInt(u"w", -1);
  p.h = ReadInt(u"h", -1);
  p.maximized = ReadInt(u"m", 0) != 0;
  return p;
}

bool SavePlacement(const TPlacement& p) {
  // Stops at the first value that can't be written; those before it stay written.
  return WriteInt(u"x", p.x) && WriteInt(u"y", p.y) && WriteInt(u"w", p.w) && WriteInt(u"h", p.h) &&
         WriteInt(u"m", p.maximized ? 1 : 0);
}

}  // namespace sorvane::viewer
