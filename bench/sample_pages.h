// The pages the server benchmarks save: a main file linking pictures and
// style sheets in turn, each about 10 KiB, so that every run and every
// benchmark stores the same kind of archive.
#pragma once

#include <cstddef>
#include <random>
#include <string>

#include "common/item_data.h"

namespace sorvane::bench {

inline constexpr size_t kResourceSize = 10 * 1024;

std::string RandomBytes(size_t n, std::mt19937& gen);
// Text that compresses as style sheets and scripts do.
std::string StyleText(size_t n, int page, int k);
// Page number page with that many resources.
TItemData MakePage(int page, int resources, std::mt19937& gen);

}  // namespace sorvane::bench
