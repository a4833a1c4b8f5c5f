// A category's item file written whole with many bookmarks, so that the
// benchmarks measure saves into large categories without saving each of
// their items first.
#pragma once

#include <cstdint>
#include <string>

namespace sorvane::bench {

// Rewrites the item file (pages.dat) of category catId under the base folder
// with count bookmarks, numbered from 1; the category must have been saved
// into once, and its base must not be open while this runs. False when its
// file is not found or not written.
bool FillCategoryFile(const std::string& base, int32_t catId, int count);

}  // namespace sorvane::bench
