// What the viewer window shows, apart from the window itself: the state of
// its buttons and info field for what is shown, zoom steps, the caption,
// and the window placement kept in the registry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "viewer/archive_data.h"

namespace sorvane::viewer {

enum class TShown { Nothing, Category, Page };

// The navigation buttons whose state follows what is shown.
struct TNavButtons {
  bool previous = false;
  bool next = false;
  bool up = false;
  std::u16string info;  // the info field; unchanged when nothing is shown
  bool set_info = false;
};

// The buttons for what is shown (cat and page as current).
TNavButtons NavButtons(TShown shown, const TCatC* cat, const TPageC* page, bool item_archive);

enum class TButton { Back, Forward, Previous, Next, Up, Stop, Refresh, Home, Print };
// The picture of a button in the tool bar strip, by its state.
int ButtonImage(TButton button, bool enabled);

inline constexpr int kDefaultZoom = 100;
// One zoom step up or down: ((level +- 25) / 25) * 25.
int StepZoom(int level, bool up);

// The window caption for a document title.
std::u16string Caption(std::u16string_view title);

// The registry key of the placement and its values.
inline constexpr char16_t kPlacementKey[] = u"SOFTWARE\\Varnholt\\Sorvane\\ZQView";
struct TPlacement {
  int x = -1;
  int y = -1;
  int w = -1;
  int h = -1;
  bool maximized = false;
};
// The placement fitted onto the screens; nullopt when nothing is to be
// restored (never saved, or no size).
std::optional<TPlacement> FitPlacement(TPlacement saved, int virtual_width, int virtual_height,
                                       int primary_width);
TPlacement LoadPlacement();
bool SavePlacement(const TPlacement& placement);

}  // namespace sorvane::viewer
