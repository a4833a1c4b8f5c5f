// Parsing and writing a saved page's request body, and Base64 both ways;
// the parse of many small objects against RapidJSON's DOM and simdjson's
// DOM, whose rows are printed after the benchmarks from rounds that take
// turns.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>

#include "bench/figure_rows.h"
#include "common/base64.h"
#include "common/json_data.h"

namespace sorvane {
namespace {

// The generator is seeded by the caller and its sequence is fixed by the C++ standard, so a seed
// gives the same bytes in every run. Each draw fills one char with its low 8 bits.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// About 10 MB shaped like a "savepage" body: a few large pictures as data
// URLs and many small members describing the page's resources.
const std::string& SavePageBody() {
  // Built once, on the first call, and kept to the end of the program. The benchmarks ask for it
  // before their loops, so the building is not timed.
  static const std::string body = [] {
    TJSONData root;
    root.AddStr(u"action", "savepage");
    root.AddStr(u"clientId", "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    TJSONData* data = root.NewObject(u"data");
    data->AddStr(u"url", "https://example.org/articles/2014/03/a-long-article.html?id=42");
    data->AddWideStr(u"title", u"A long article \u2014 with \"quotes\" and caf\u00e9");
    data->AddStr(u"html", std::string(200000, 'h'));
    TJSONData* files = data->NewArray(u"files");
    for (int i = 0; i < 4; ++i) {
      // The objects of an array have no name, so an empty key is passed.
      TJSONData* f = files->NewObject({});
      f->AddStr(u"url", "https://example.org/img/picture" + std::to_string(i) + ".png");
      // 1,500,000 bytes become 2,000,000 Base64 characters, so the four pictures make about 8 MB
      // of the body. The index is the seed, which gives each picture its own bytes.
      f->AddStrAsBase64(u"data", RandomBytes(1500000, static_cast<unsigned>(i)), u"image/png");
    }
    for (int i = 0; i < 18000; ++i) {
      TJSONData* f = files->NewObject({});
      f->AddStr(u"url", "https://example.org/static/res/" + std::to_string(i) + ".css");
      f->AddStr(u"mime", "text/css");
      f->AddInteger(u"size", 1000 + i);
      // Sevenths rarely end as decimals: i = 1 gives 0.142857..., while i = 7 gives 1. So most of
      // these numbers have a long fraction to write and to read.
      f->AddNum(u"ratio", i / 7.0);
      f->AddBoolean(u"main", false);
      // The tab, the line end and the quotes must be escaped in JSON, so each of these objects
      // takes the writer and the parser through their escape handling.
      f->AddStr(u"text", "line\tone\r\nline \"two\"");
    }
    return root.stringify();
  }();
  return body;
}

void BM_ParseSavePage(benchmark::State& state) {
  const std::string& body = SavePageBody();
  for (auto _ : state) {
    auto tree = ParseJSON(body);
    benchmark::DoNotOptimize(tree);
  }
  // The body's size times the passes gives the total, from which the library works out bytes per
  // second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseSavePage)->Unit(benchmark::kMillisecond);

void BM_WriteSavePage(benchmark::State& state) {
  const std::string& body = SavePageBody();
  // Parsed once before the loop, so that only the writing is timed. The body was itself written by
  // stringify, so its size serves as the measure of the text written.
  const auto tree = ParseJSON(body);
  for (auto _ : state) {
    std::string text = tree->stringify();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_WriteSavePage)->Unit(benchmark::kMillisecond);

// About 2.8 MB shaped like a "getitems" reply: many small objects.
const std::string& SmallObjectsBody() {
  static const std::string body = [] {
    TJSONData root;
    root.AddStr(u"result", "ok");
    TJSONData* items = root.NewObject(u"data")->NewArray(u"items");
    for (int i = 0; i < 12000; ++i) {
      TJSONData* item = items->NewObject({});
      // An array of two integers: for i = 4 it holds 12 and 5.
      TJSONData* id = item->NewArray(u"itemId");
      id->AddInteger({}, 12);
      id->AddInteger({}, i + 1);
      item->AddStr(u"type", "bookmark");
      // The last digit of i goes into the title, so i = 27 gives "Bookmark 7" and the accented
      // word. That word keeps a non-ASCII character in every title.
      item->AddWideStr(u"title", u"Bookmark " + std::u16string(1, u'0' + i % 10) + u" caf\u00e9");
      item->AddStr(u"url", "http://example.com/bookmarks/" + std::to_string(i));
      // Grows by 1/86400 with each item: i = 0 gives 45000.5 and i = 10800 gives 45000.625. Most
      // values between have long fractions.
      item->AddNum(u"date", 45000.5 + i / 86400.0);
      item->AddInteger(u"mark", i % 5);
      item->AddBoolean(u"hasContent", false);
      item->AddStr(u"comment", "");
    }
    return root.stringify();
  }();
  return body;
}

void BM_ParseSmallObjects(benchmark::State& state) {
  const std::string& body = SmallObjectsBody();
  for (auto _ : state) {
    auto tree = ParseJSON(body);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseSmallObjects)->Unit(benchmark::kMillisecond);

// The references: RapidJSON's DOM and simdjson's over the same text, each
// with its parser kept from one parse to the next, as they are used.
bool ParseRapidJSON(const std::string& body) {
  // The document is made anew in each call, so setting up and releasing its memory counts in the
  // time measured by the callers.
  rapidjson::Document document;
  document.Parse(body.data(), body.size());
  return !document.HasParseError() && document.IsObject();
}

const simdjson::padded_string& SmallObjectsPadded() {
  // simdjson may read some bytes past the end of its input, so it wants a string with spare room
  // behind the text. The copy is made once here, for the benchmark and the rounds alike.
  static const simdjson::padded_string padded(SmallObjectsBody());
  return padded;
}

bool ParseSimdjson(const simdjson::padded_string& body) {
  // Static, so the buffers grown by one parse serve the next. The parsed elements point into the
  // parser's memory and hold only until its next parse, which is why just a bool leaves this
  // function. It must not be called from two threads at once.
  static simdjson::dom::parser parser;
  simdjson::dom::element root;
  // root is looked at only after a successful parse, since && stops at the first false.
  return parser.parse(body).get(root) == simdjson::SUCCESS && root.is_object();
}

void BM_ParseSmallObjectsRapidJSON(benchmark::State& state) {
  const std::string& body = SmallObjectsBody();
  for (auto _ : state) benchmark::DoNotOptimize(ParseRapidJSON(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseSmallObjectsRapidJSON)->Unit(benchmark::kMillisecond);

void BM_ParseSmallObjectsSimdjson(benchmark::State& state) {
  // Taken before the loop, so that the padded copy is not made inside the timing.
  const simdjson::padded_string& body = SmallObjectsPadded();
  for (auto _ : state) benchmark::DoNotOptimize(ParseSimdjson(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseSmallObjectsSimdjson)->Unit(benchmark::kMillisecond);

// The three parsers over the small objects in rounds, in an order that moves
// on each round, so that a busy moment of the machine falls on all alike;
// the speed of ours beside each reference's. Returns false when a parser
// does not read the text whole.
bool CompareSmallObjectParses() {
  using Clock = std::chrono::steady_clock;
  const std::string& body = SmallObjectsBody();
  const simdjson::padded_string& padded = SmallObjectsPadded();
  bool ok = true;
  const std::array<std::function<void()>, 3> parsers = {
      [&] {
        auto tree = ParseJSON(body);
        // The parse has already run when ok is tested. The two entries below call their parser to
        // the left of && for the same reason: with ok first, one failure would skip the later
        // parses and make that parser look fast.
        ok = ok && tree != nullptr;
      },
      [&] { ok = ParseRapidJSON(body) && ok; },
      [&] { ok = ParseSimdjson(padded) && ok; },
  };
  std::array<Clock::duration, 3> spent{};
  constexpr int kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t turn = 0; turn < parsers.size(); ++turn) {
      // Round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1. Over 60 rounds each
      // parser has each place 20 times; keep kRounds a multiple of three for that to hold.
      const size_t which = (turn + static_cast<size_t>(round)) % parsers.size();
      const auto start = Clock::now();
      parsers[which]();
      spent[which] += Clock::now() - start;
    }
  }
  const auto speed = [&](size_t which) {
    const double seconds = std::chrono::duration<double>(spent[which]).count();
    // All rounds' bytes over all rounds' time, in millions of bytes: 2.8 MB in 60 rounds taking
    // 0.5 s gives 336 MB/s. A clock that showed no time gives 0 instead of a division by zero.
    return seconds > 0 ? static_cast<double>(body.size()) * kRounds / seconds / 1e6 : 0.0;
  };
  // The numbers given to speed are places in the parsers array: 0 is ParseJSON, 1 RapidJSON, 2
  // simdjson. Reordering the array means changing them here too.
  bench::PrintRow("small-object JSON parse speed (ref: RapidJSON DOM)", speed(0), speed(1), "MB/s",
                  0.7, true);
  bench::PrintRow("small-object JSON parse speed (ref: simdjson DOM)", speed(0), speed(2), "MB/s",
                  0.5, true);
  return ok;
}

void BM_ParseSavePageRapidJSON(benchmark::State& state) {
  const std::string& body = SavePageBody();
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(body.data(), body.size());
    benchmark::DoNotOptimize(document.HasParseError());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseSavePageRapidJSON)->Unit(benchmark::kMillisecond);

void BM_WriteSmallObjects(benchmark::State& state) {
  const auto tree = ParseJSON(SmallObjectsBody());
  for (auto _ : state) {
    std::string text = tree->stringify();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SmallObjectsBody().size()));
}
BENCHMARK(BM_WriteSmallObjects)->Unit(benchmark::kMillisecond);

// 8,388,608 bytes, which standard Base64 turns into 11,184,812 characters, the last one a padding
// sign.
constexpr size_t kBase64Bytes = 8 << 20;

void BM_Base64Encode(benchmark::State& state) {
  const std::string bytes = RandomBytes(kBase64Bytes, 1);
  for (auto _ : state) {
    std::string text = Base64Encode(bytes);
    benchmark::DoNotOptimize(text);
  }
  // Counts the raw bytes, not the text made from them, so this rate and the decoder's are on
  // different scales: the text is a third longer.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond);

// Bytes processed count the encoded text that is read.
void BM_Base64Decode(benchmark::State& state) {
  const std::string text = Base64Encode(RandomBytes(kBase64Bytes, 2));
  for (auto _ : state) {
    std::string bytes = Base64Decode(text);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);

void BM_Base64DecodeMimeLines(benchmark::State& state) {
  std::istringstream in(RandomBytes(kBase64Bytes, 3));
  std::ostringstream out;
  Base64EncodeStream(in, out);
  // The stream encoder's output is collected before the loop. Any line breaks it holds count in
  // the bytes processed.
  const std::string text = out.str();
  for (auto _ : state) {
    std::string bytes = Base64Decode(text);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64DecodeMimeLines)->Unit(benchmark::kMillisecond);

// Counts what is written and keeps nothing, so that the stream's own
// growth is not measured.
class CountingBuf : public std::streambuf {
 public:
  int64_t written = 0;

 protected:
  // Returning n tells the stream that everything was taken; a smaller number would put it in a
  // failed state.
  std::streamsize xsputn(const char*, std::streamsize n) override {
    written += n;
    return n;
  }
  // No buffer is ever set, so characters put singly come here one by one. not_eof keeps the result
  // from being the end-of-file value, which would mean failure.
  int_type overflow(int_type c) override {
    ++written;
    return traits_type::not_eof(c);
  }
};

void BM_Base64EncodeMimeLines(benchmark::State& state) {
  const std::string bytes = RandomBytes(kBase64Bytes, 4);
  for (auto _ : state) {
    // Both streams are made anew in each pass, because the encoder uses up the input and the count
    // must start at zero. Filling the input stream is part of the time.
    std::istringstream in(bytes);
    CountingBuf sink;
    std::ostream out(&sink);
    Base64EncodeStream(in, out);
    benchmark::DoNotOptimize(sink.written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64EncodeMimeLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so what remains after it is unknown and ends the
  // program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the benchmarks whichever of them a filter chose, and decides between exit codes 0
  // and 2.
  if (!sorvane::CompareSmallObjectParses()) {
    std::printf("a parser did not read the small objects whole\n");
    return 2;
  }
  return 0;
}
