// Parsing and writing a saved page's request body, and Base64 both ways.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>

#if __has_include(<rapidjson/document.h>)
#include <rapidjson/document.h>
#define SORVANE_HAVE_RAPIDJSON 1
#endif

#include "common/base64.h"
#include "common/json_data.h"

namespace sorvane {
namespace {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// About 10 MB shaped like a "savepage" body: a few large pictures as data
// URLs and many small members describing the page's resources.
const std::string& SavePageBody() {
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
      TJSONData* f = files->NewObject({});
      f->AddStr(u"url", "https://example.org/img/picture" + std::to_string(i) + ".png");
      f->AddStrAsBase64(u"data", RandomBytes(1500000, static_cast<unsigned>(i)), u"image/png");
    }
    for (int i = 0; i < 18000; ++i) {
      TJSONData* f = files->NewObject({});
      f->AddStr(u"url", "https://example.org/static/res/" + std::to_string(i) + ".css");
      f->AddStr(u"mime", "text/css");
      f->AddInteger(u"size", 1000 + i);
      f->AddNum(u"ratio", i / 7.0);
      f->AddBoolean(u"main", false);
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseSavePage)->Unit(benchmark::kMillisecond);

void BM_WriteSavePage(benchmark::State& state) {
  const std::string& body = SavePageBody();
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
      TJSONData* id = item->NewArray(u"itemId");
      id->AddInteger({}, 12);
      id->AddInteger({}, i + 1);
      item->AddStr(u"type", "bookmark");
      item->AddWideStr(u"title", u"Bookmark " + std::u16string(1, u'0' + i % 10) + u" caf\u00e9");
      item->AddStr(u"url", "http://example.com/bookmarks/" + std::to_string(i));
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

#ifdef SORVANE_HAVE_RAPIDJSON
// The reference: RapidJSON's DOM over the same text (bench/setup installs it).
void BM_ParseSmallObjectsRapidJSON(benchmark::State& state) {
  const std::string& body = SmallObjectsBody();
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(body.data(), body.size());
    benchmark::DoNotOptimize(document.HasParseError());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseSmallObjectsRapidJSON)->Unit(benchmark::kMillisecond);

// Both parsers over the same text in turn, so that a busy moment of the
// machine falls on both alike: the speed of ours as a share of RapidJSON's
// (aim: at least 0.7).
void BM_ParseSmallObjectsShareOfRapidJSON(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& body = SmallObjectsBody();
  Clock::duration ours{};
  Clock::duration theirs{};
  for (auto _ : state) {
    const auto start = Clock::now();
    auto tree = ParseJSON(body);
    benchmark::DoNotOptimize(tree);
    tree.reset();
    const auto middle = Clock::now();
    rapidjson::Document document;
    document.Parse(body.data(), body.size());
    benchmark::DoNotOptimize(document.HasParseError());
    ours += middle - start;
    theirs += Clock::now() - middle;
  }
  const double share = ours.count() > 0
                           ? static_cast<double>(theirs.count()) / static_cast<double>(ours.count())
                           : 0;
  state.counters["share"] = share;
  state.counters["aim"] = 0.7;
  state.SetLabel(share >= 0.7 ? "aim met" : "aim MISSED");
}
BENCHMARK(BM_ParseSmallObjectsShareOfRapidJSON)->Unit(benchmark::kMillisecond);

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
#endif

void BM_WriteSmallObjects(benchmark::State& state) {
  const auto tree = ParseJSON(SmallObjectsBody());
  for (auto _ : state) {
    std::string text = tree->stringify();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SmallObjectsBody().size()));
}
BENCHMARK(BM_WriteSmallObjects)->Unit(benchmark::kMillisecond);

constexpr size_t kBase64Bytes = 8 << 20;

void BM_Base64Encode(benchmark::State& state) {
  const std::string bytes = RandomBytes(kBase64Bytes, 1);
  for (auto _ : state) {
    std::string text = Base64Encode(bytes);
    benchmark::DoNotOptimize(text);
  }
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
  std::streamsize xsputn(const char*, std::streamsize n) override {
    written += n;
    return n;
  }
  int_type overflow(int_type c) override {
    ++written;
    return traits_type::not_eof(c);
  }
};

void BM_Base64EncodeMimeLines(benchmark::State& state) {
  const std::string bytes = RandomBytes(kBase64Bytes, 4);
  for (auto _ : state) {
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
