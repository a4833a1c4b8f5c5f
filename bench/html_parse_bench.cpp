// The HTML parser alone over sample pages: the parse that keeps every tag's
// parts (the item list) and the one-scan text, whose tag scan keeps only a
// tag's name. Both share one tag scanner, so a change to it shows in both.
// After the benchmarks, rows from rounds that take turns: the one-scan text
// against the parse and FormatText it stands for (their texts checked
// equal), and the parse beside the one-scan text.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/figure_rows.h"
#include "common/html_parser.h"

namespace sorvane {
namespace {

constexpr int kPages = 40;
constexpr size_t kPageSize = 64 * 1024;

// Picks one of the words, the same for the same generator state.
std::string_view Pick(std::mt19937& gen, const std::vector<std::string_view>& words) {
  return words[gen() % words.size()];
}

// A page as a stored page looks: a head of links, meta tags, a style sheet
// and scripts; a body of navigation, paragraphs with inline markup and
// entities, pictures, tables and forms, with attributes quoted every way and
// not at all, comments between.
std::string SamplePage(int page, std::mt19937& gen) {
  static const std::vector<std::string_view> words = {
      "the",   "archive",   "of",          "research", "notes",       "and",
      "pages", "collected", "from",        "many",     "sources",     "with",
      "their", "links",     "kept",        "for",      "reading",     "later",
      "a",     "study",     "caf\xc3\xa9", "&amp;",    "&lt;tag&gt;", "&nbsp;"};
  static const std::vector<std::string_view> classes = {"nav", "item", "lead",        "col-md-4",
                                                        "btn", "card", "footer-link", "hidden-xs"};
  const std::string n = std::to_string(page);
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\" class=no-js>\n<head>\n";
  html += "<meta charset=\"utf-8\">\n<meta name=viewport content='width=device-width'>\n";
  html += "<title>Page " + n + " of the sample</title>\n";
  html += "<base href=\"http://example.org/site" + n + "/\">\n";
  for (int k = 0; k < 8; ++k)
    html += "<link rel=\"stylesheet\" type=\"text/css\" href=\"css/s" + std::to_string(k) +
            ".css?v=" + n + "\" media=all>\n";
  html +=
      "<style type=\"text/css\">\nbody { background: url('bg.png') }\n"
      "@import url(extra.css);\n.a > .b { color: #333 }\n</style>\n";
  html += "<script type=\"text/javascript\" src=\"js/app.js\" async></script>\n";
  html +=
      "<script>\nvar n = 0; if (n < 10 && n > -1) { document.write('<p>' + n + '</p>'); }\n"
      "<!-- </script> -->\n</script>\n</head>\n";
  html += "<body class=\"page page-" + n + "\" onload='init()' data-id=" + n + ">\n";
  html += "<!-- navigation -->\n<ul id=nav class=\"menu\">\n";
  for (int k = 0; k < 20; ++k)
    html += "  <li class=\"" + std::string(Pick(gen, classes)) + "\"><a href=\"/section/" +
            std::to_string(k) + ".html\" title='Section " + std::to_string(k) + "'>Section " +
            std::to_string(k) + "</a></li>\n";
  html += "</ul>\n";
  for (int block = 0; html.size() < kPageSize; ++block) {
    const std::string b = std::to_string(block);
    switch (block % 5) {
      case 0:
      case 1: {
        html += "<div class=\"" + std::string(Pick(gen, classes)) + " " +
                std::string(Pick(gen, classes)) + "\" id=\"b" + b + "\">\n<p>";
        for (int w = 0; w < 60; ++w) {
          html += Pick(gen, words);
          html += w % 13 == 5   ? "<b>bold</b> "
                  : w % 17 == 3 ? " <a href=\"http://example.com/a" + b + "\" rel=nofollow>x</a> "
                  : w % 23 == 7 ? "<br/>\n"
                                : " ";
        }
        html += "</p>\n</div>\n";
        break;
      }
      case 2:
        html += "<p><img src=\"img/p" + b + ".jpg\" alt=\"Picture " + b +
                "\" width=640 height=480 srcset=\"img/p" + b +
                "@2x.jpg 2x\" loading=lazy />"
                "<span style=\"color:red; background:url(&quot;q" +
                b + ".png&quot;)\">caption</span></p>\n";
        break;
      case 3:
        html += "<table border=0 cellpadding=\"2\">\n";
        for (int r = 0; r < 4; ++r)
          html += "<tr><td class=c>" + std::string(Pick(gen, words)) + "</td><td align=right>" +
                  std::to_string(r * block) + "</td></tr>\n";
        html += "</table>\n<!-- block " + b + " -->\n";
        break;
      default:
        html +=
            "<form action=\"/find\" method=get><input type=text name=q value=\"\" disabled>"
            "<input type='submit' value='Find'><select name=s><option selected>one</option>"
            "<option>two</option></select></form>\n";
        break;
    }
  }
  html += "<p>a < b and c > d, <! not markup\n</body>\n</html>\n";
  return html;
}

const std::vector<std::string>& SamplePages() {
  static const std::vector<std::string> pages = [] {
    std::mt19937 gen(20141);
    std::vector<std::string> made;
    for (int page = 0; page < kPages; ++page) made.push_back(SamplePage(page, gen));
    return made;
  }();
  return pages;
}

size_t SampleBytes() {
  size_t bytes = 0;
  for (const std::string& page : SamplePages()) bytes += page.size();
  return bytes;
}

// The parse keeping every tag's parts; gives the number of items.
size_t ParsePages() {
  size_t items = 0;
  for (const std::string& page : SamplePages())
    items += static_cast<size_t>(ParseHTML(page, "http://example.org/", true)->Count());
  return items;
}

void BM_ParseKeepingTagParts(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParsePages());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SampleBytes()));
}
BENCHMARK(BM_ParseKeepingTagParts)->Unit(benchmark::kMillisecond);

void BM_TextInOneScan(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& page : SamplePages()) benchmark::DoNotOptimize(HTMLToText(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SampleBytes()));
}
BENCHMARK(BM_TextInOneScan)->Unit(benchmark::kMillisecond);

void BM_ParseAndFormatText(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& page : SamplePages())
      benchmark::DoNotOptimize(ParseHTML(page, "http://example.org/", true)->FormatText(true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SampleBytes()));
}
BENCHMARK(BM_ParseAndFormatText)->Unit(benchmark::kMillisecond);

// The parse, the parse with FormatText and the one-scan text in rounds, in
// an order that moves on each round, so that a busy moment of the machine
// falls on all alike. Returns false when the one-scan text differs from
// FormatText's.
bool CompareInRounds() {
  using Clock = std::chrono::steady_clock;
  const std::vector<std::string>& pages = SamplePages();
  std::vector<std::string> formatted(pages.size());
  std::vector<std::string> scanned(pages.size());
  size_t items = 0;
  const std::array<std::function<void()>, 3> turns = {
      [&] { items += ParsePages(); },
      [&] {
        for (size_t p = 0; p < pages.size(); ++p)
          formatted[p] = ParseHTML(pages[p], "http://example.org/", true)->FormatText(true);
      },
      [&] {
        for (size_t p = 0; p < pages.size(); ++p) scanned[p] = HTMLToText(pages[p]);
      },
  };
  std::array<Clock::duration, 3> spent{};
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t turn = 0; turn < turns.size(); ++turn) {
      const size_t which = (turn + static_cast<size_t>(round)) % turns.size();
      const auto start = Clock::now();
      turns[which]();
      spent[which] += Clock::now() - start;
    }
  }
  const auto speed = [&](size_t which) {
    const double seconds = std::chrono::duration<double>(spent[which]).count();
    return seconds > 0 ? static_cast<double>(SampleBytes()) * kRounds / seconds / 1e6 : 0.0;
  };
  bench::PrintRow("HTML text in one scan (ref: parse + FormatText)", speed(2), speed(1), "MB/s",
                  4.0, true);
  bench::PrintFigure("HTML parse keeping tag parts (ref: text in one scan)", speed(0), speed(2),
                     "MB/s");
  return items > 0 && scanned == formatted;
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!sorvane::CompareInRounds()) {
    std::printf("the text in one scan differs from the parsed document's\n");
    return 2;
  }
  return 0;
}
