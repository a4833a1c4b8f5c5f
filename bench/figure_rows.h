// The rows of figures the benchmarks print and `make bench` sums up at its
// end (bench/run picks every line that states an aim): a figure beside its
// reference, their ratio and the aim for that ratio.
#pragma once

#include <string>

namespace sorvane::bench {

// value against reference; the aim is at most limit, or at least it when
// atLeast. Returns whether the aim was met.
bool PrintRow(const std::string& what, double value, double reference, const char* unit,
              double limit, bool atLeast = false);
// A figure with no reference, and the most it may be.
bool PrintLimit(const std::string& what, double value, const char* unit, double limit);
// A figure beside its reference, with no aim of its own.
void PrintFigure(const std::string& what, double value, double reference, const char* unit);

}  // namespace sorvane::bench
