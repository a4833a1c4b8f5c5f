/*
 * Prints each benchmark figure to stdout as one line of fixed-width columns. Rows with a reference
 * share a helper that leaves the line open, so its caller must end it.
 */
#include "bench/figure_rows.h"

#include <cstdio>

namespace sorvane::bench {

namespace {

void PrintValues(const std::string& what, double value, double reference, const char* unit) {
  // A reference of zero or less gives 0, shown as x0.00, instead of a division by zero.
  const double ratio = reference > 0 ? value / reference : 0;
  std::printf("%-62s %10.2f %-5s reference %10.2f %-5s x%.2f", what.c_str(), value, unit, reference,
              unit, ratio);
}

}  // namespace

bool PrintRow(const std::string& what, double value, double reference, const char* unit,
              double limit, bool atLeast) {
  PrintValues(what, value, reference, unit);
  // 30 against 10 is ratio 3, which meets a limit of 3.0 either way, since both comparisons
  // include it.
  const double ratio = reference > 0 ? value / reference : 0;
  // No reference measured is no ratio: the aim is not met.
  const bool met = reference > 0 && (atLeast ? ratio >= limit : ratio <= limit);
  std::printf("  aim %s %.2f %s\n", atLeast ? ">=" : "<=", limit, met ? "met" : "MISSED");
  std::fflush(stdout);
  return met;
}

bool PrintLimit(const std::string& what, double value, const char* unit, double limit) {
  const bool met = value <= limit;
  // The empty string padded to 30 fills the columns where other rows show their reference.
  std::printf("%-62s %10.2f %-5s %30s  aim <= %.2f %s %s\n", what.c_str(), value, unit, "", limit,
              unit, met ? "met" : "MISSED");
  std::fflush(stdout);
  return met;
}

void PrintFigure(const std::string& what, double value, double reference, const char* unit) {
  PrintValues(what, value, reference, unit);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace sorvane::bench
