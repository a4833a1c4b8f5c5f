// The index page the viewer generates for a category: a banner with the
// trail of its ancestors, a card per sub-category and a card per page with
// its thumbnail, web address, date and title.
#pragma once

#include <string>
#include <string_view>

#include "viewer/archive_data.h"
#include "viewer/viewer_archive.h"

namespace sorvane::viewer {

// Where the logo of the index pages links to.
inline constexpr char16_t kProductHomePage[] = u"https://www.sorvane.example/";

// A card's title: runs of 40 or more non-blank characters cut to 36 and
// "...", then anything over 250 characters cut to 250 and "...".
std::u16string ShortTitle(std::u16string_view title);
// "&quot;", "&lt;" and "&gt;" for the three characters.
std::u16string EscapeTitle(std::u16string_view title);

// The page for cat (its pages loaded), lines joined by CR LF; the
// thumbnails are entered in table (whose root is the category's).
std::u16string MakeIndexPage(const TCatC& cat, TViewTable& table);

// Makes cat the shown content: loads its pages, fills the view table with
// the two pictures and the thumbnails and stores the index page as UTF-8.
void ShowCategoryIn(const TViewerArchive& archive, TCatC& cat, TViewTable& table);

}  // namespace sorvane::viewer
