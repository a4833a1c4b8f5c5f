// A category tree exported by the real zqserv as a viewer archive, then run
// as the program it is: offscreen, with every request that would leave the
// machine sent to a counting proxy that refuses it. One viewer process
// serves the cases in order; the screenshots go to the folder printed at
// the start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/capture/tests/support/counting_listener.h"
#include "common/bitmap.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/json_data.h"
#include "common/picture_codec.h"
#include "common/string_functions.h"
#include "platform/registry_store.h"
#include "platform/tests/support/temp_home.h"
#include "platform/window_endpoint.h"
#include "support/server_process.h"
#include "support/test_files.h"
#include "support/viewer_process.h"
#include "viewer/viewer_state.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing::ExchangeTcp;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;
using viewer::testing::ViewerProcess;

constexpr auto kWait = 60s;  // a first start on a slow machine builds the engine's caches

// A file that can't be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The viewer's proxy: nothing it asks of the network gets an answer.
using RefusingProxy = capture::testing::CountingListener;

// A picture of one colour as JPEG bytes, so that the stored pages need no picture files beside the
// test.
std::string Jpeg(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
  TBitmap bitmap(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = bitmap.Pixel(x, y);
      // The bitmap's bytes run blue, green, red, alpha; 255 makes the pixel opaque.
      pixel[0] = blue;
      pixel[1] = green;
      pixel[2] = red;
      pixel[3] = 255;
    }
  }
  std::string jpeg;
  BitmapToJpeg(bitmap, 95, jpeg);
  return jpeg;
}

TItemContentFile File(const std::string& url, const std::string& mime, std::string data) {
  TItemContentFile file;
  file.url = Utf8ToWide(url);
  file.mime = Utf8ToWide(mime);
  file.data = std::move(data);
  return file;
}

// One stored page: a style sheet, a picture (in a sub-folder for the page
// of the sub-category), a frame with a picture of its own, and for
// withWebPicture a picture by its absolute web address.
struct PageSpec {
  std::string url;
  std::string title;
  std::string colour;  // of the frame
  bool withWebPicture = false;
};

// Builds the item as a capture would leave it: the HTML names its resources relatively, the stored
// files carry absolute addresses, and the viewer has to bring the two together. n also varies the
// colours, and 60 * n has to fit a byte, so n may be at most 4.
TItemData Page(const PageSpec& spec, int n) {
  const std::string folder = spec.url.substr(0, spec.url.rfind('/') + 1);
  const std::string picture = n == 3 ? "img/photo.jpg" : "photo.jpg";
  std::string body = "<html><head><title>" + spec.title +
                     "</title><link rel=stylesheet href=\"style.css\"></head><body><h1>" +
                     spec.title + "</h1><p>Stored page " + std::to_string(n) + ".</p><img src=\"" +
                     picture +
                     "\" width=160 height=90><iframe src=\"frame.html\" width=240 "
                     "height=120></iframe>";
  // Another host and an absolute address: this picture is requested over http and not under the
  // page's own "qdzq:" address, so it exercises the web handler.
  if (spec.withWebPicture) body += "<img src=\"http://images.example/shared/banner.jpg\">";
  body += "</body></html>";
  TItemData item;
  item.ItemType = itPage;
  item.content.MainFile = File(spec.url, "text/html", body);
  item.content.MainFile.chset = u"utf-8";
  item.content.files.push_back(
      File(folder + "style.css", "text/css",
           "body { background: #eef4ff; font-family: sans-serif } h1 { color: #b03030 }"));
  // The colour tells the pages apart: page 1 gets red 40 and blue 160, page 3 red 120 and blue 80.
  item.content.files.push_back(
      File(folder + picture, "image/jpeg", Jpeg(160, 90, 40 * n, 120, 200 - 40 * n)));
  item.content.files.push_back(File(folder + "frame.html", "text/html",
                                    "<html><body style=\"background:" + spec.colour +
                                        "\"><p>Frame</p><img src=\"dot.jpg\"></body></html>"));
  // Named by the frame and not by the page, so it is asked for only if the frame itself was served
  // and its relative address resolved.
  item.content.files.push_back(File(folder + "dot.jpg", "image/jpeg", Jpeg(30, 30, 0, 0, 0)));
  if (spec.withWebPicture) {
    item.content.files.push_back(
        File("http://images.example/shared/banner.jpg", "image/jpeg", Jpeg(200, 40, 250, 200, 0)));
  }
  item.MetaData.title = Utf8ToWide(spec.title);
  item.MetaData.url = Utf8ToWide(spec.url);
  item.MetaData.IconMark = mkStandard;
  // Higher than wide, so the cards' thumbnail box grows.
  item.thumbnail = Jpeg(120, 160, 200, 60 * n, 60);
  return item;
}

// What the cases share. Members are destroyed in reverse order: the viewer ends first, while the
// proxy and the server still run, and the temporary home goes last. Keep home at the top and
// viewer below the server and the proxy.
struct Shared {
  platform::testing::TempHome home;
  ServerProcess server;
  RefusingProxy proxy;
  std::string clientId;
  std::string baseId;
  // Ids the server gave the exported category and its sub-category. They name the folders in the
  // archive and the "qdzq:" addresses, so the expectations are built from them and not from fixed
  // numbers.
  int32_t top = 0;
  int32_t sub = 0;
  std::vector<std::pair<int32_t, int32_t>> pages;  // (category, item)
  std::string exported;
  std::string shots;
  std::unique_ptr<ViewerProcess> viewer;
  size_t seen = 0;  // how far the viewer's output was read

  // Sends one request to the server and parses its reply. The ids known so far are added to the
  // caller's params, so each call needs a fresh object; "addclient" goes out with neither id and
  // "newbase" with the client's alone. Callers check the result for null.
  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    if (!clientId.empty()) params.AddStr(u"clientId", clientId);
    if (!baseId.empty()) params.AddStr(u"baseId", baseId);
    return ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", name, params.stringify())));
  }
};

// Set by SetUpTestSuite and null again after TearDownTestSuite.
Shared* shared = nullptr;

// The cases up to the second run build on one another: the history walked by Back is the one the
// cases before it left, and the second run closes the shared viewer and replaces it. Running a
// single case through a filter, or shuffling them, changes what those cases find. The later ones
// start viewers of their own and need only the server, the export and the home.
class ZqviewE2E : public ::testing::Test {
 protected:
  // Builds the chain the cases depend on: client, base, categories, pages, export, viewer. A
  // failed ASSERT returns from here at once and leaves viewer null, which SetUp then reports.
  static void SetUpTestSuite() {
    shared = new Shared;
    ASSERT_TRUE(shared->server.Start()) << "zqserv did not come up";
    TJSONData none;
    auto client = shared->Request("addclient", none);
    ASSERT_TRUE(client);
    // Has to be set before the next request, since Request adds the client's id to whatever
    // follows.
    shared->clientId = client->GetObject(u"data")->GetStr(u"clientId");
    TJSONData base;
    base.AddStr(u"path", shared->home.root() + "/Base");
    auto made = shared->Request("newbase", base);
    ASSERT_TRUE(made && made->GetStr(u"result") == "ok");
    shared->baseId = made->GetObject(u"data")->GetStr(u"baseId");
    shared->top = AddCat(0, "Reading list");
    // The angle brackets have to survive the export and come back unchanged in the info field,
    // which the history case checks.
    shared->sub = AddCat(shared->top, "Deeper <notes>");
    const PageSpec specs[] = {
        {"http://pages.example/articles/first.html", "First article", "#ffe080", false},
        {"http://pages.example/articles/second.html?id=2&lang=en", "Second article", "#a0e0a0",
         true},
        {"http://pages.example/deeper/third.html", "Third article", "#e0a0e0", false},
    };
    for (int i = 0; i < 3; ++i) {
      // Two pages in the upper category make them neighbours for Previous and Next; the third is
      // alone in the sub-category and has none.
      const int32_t cat = i < 2 ? shared->top : shared->sub;
      ASSERT_TRUE(Save(cat, Page(specs[i], i + 1))) << i;
      // The id is looked up by address in the server's list, because Save passes on only whether
      // the saving worked. 0 means not found, hence the check below.
      shared->pages.emplace_back(cat, ItemIdOf(cat, specs[i].url));
      ASSERT_GT(shared->pages.back().second, 0) << i;
    }
    shared->exported = shared->home.root() + "/export/reading";
    mkdir((shared->home.root() + "/export").c_str(), 0755);
    TJSONData params;
    // An exportType of 1 goes with a catId here; the item archives further down use 0 with an
    // itemId.
    params.AddInteger(u"exportType", 1);
    params.AddInteger(u"catId", shared->top);
    params.AddInteger(u"arcType", 2);
    params.AddStr(u"exportFName", shared->exported);
    ASSERT_TRUE(Export(params));

    // The screenshots lie in the build tree and not in the temporary home, so they can be looked
    // at after the run.
    shared->shots = std::string(SORVANE_BINARY_DIR) + "/viewer/window/zqview_e2e_shots";
    mkdir(shared->shots.c_str(), 0755);
    std::cout << "[ screenshots in " << shared->shots << " ]\n";
    // Everything bound for the network goes to the refusing proxy; the
    // loopback (the server's show route) is reached directly.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           ("--proxy-server=http://127.0.0.1:" + std::to_string(shared->proxy.port())).c_str(), 1);
    // Comes after setenv: a child sees the environment as it is when it starts, and a viewer
    // started earlier would know nothing of the proxy.
    shared->viewer = std::make_unique<ViewerProcess>();
    ASSERT_TRUE(shared->viewer->Start(shared->exported, shared->home.root() + "/viewer1.log"));
  }

  static void TearDownTestSuite() {
    // Sends the viewer SIGTERM and gives it up to ten seconds, through its destructor, if it still
    // runs.
    delete shared;
    shared = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(shared, nullptr);
    // The viewer is the last thing SetUpTestSuite makes, so null means that the setup stopped on
    // the way.
    ASSERT_TRUE(shared->viewer);
  }

  // Adds a category and gives its id, or 0 when the server refuses or doesn't answer. A parent of
  // 0 puts it at the top level.
  static int32_t AddCat(int32_t parent, const std::string& name) {
    TJSONData params;
    params.AddInteger(u"parentId", parent);
    params.AddStr(u"name", name);
    auto reply = shared->Request("addcat", params);
    if (!reply || reply->GetStr(u"result") != "ok") return 0;
    return reply->GetObject(u"data")->GetInteger(u"catId", 0);
  }

  static bool Save(int32_t cat, const TItemData& item) {
    TJSONData params;
    params.AddInteger(u"catId", cat);
    params.AddObject(u"itemData", item.ToJSON());
    auto reply = shared->Request("savepage", params);
    return reply && reply->GetStr(u"result") == "ok";
  }

  // The id of the first item in the category whose address equals url exactly, query included; 0
  // when there is none or no reply came.
  static int32_t ItemIdOf(int32_t cat, const std::string& url) {
    TJSONData params;
    params.AddInteger(u"catId", cat);
    auto reply = shared->Request("getitems", params);
    if (!reply) return 0;
    TJSONData* items = reply->GetObject(u"data")->GetObject(u"items");
    // The null check stands in the loop condition, so a reply without an item list falls through
    // to 0.
    for (int32_t i = 0; items && i < items->count(); ++i) {
      TJSONData* item = items->GetObject(i);
      // Element 0 is skipped: an item id is a pair of category and item, and the category is known
      // already.
      if (item->GetStr(u"url") == url) return item->GetObject(u"itemId")->GetInteger(1);
    }
    return 0;
  }

  // Starts an export and polls it until it has ended. 1500 rounds with 20 ms between them give it
  // at least 30 seconds; after that, or when a reply is missing, the export counts as failed.
  static bool Export(TJSONData& params) {
    auto started = shared->Request("startexport", params);
    if (!started || started->GetStr(u"result") != "ok") return false;
    const int32_t task = started->GetObject(u"data")->GetInteger(u"taskId", 0);
    for (int i = 0; i < 1500; ++i) {
      TJSONData poll;
      poll.AddInteger(u"taskId", task);
      auto reply = shared->Request("nextexport", poll);
      if (!reply) return false;
      TJSONData* data = reply->GetObject(u"data");
      // A task the server no longer knows ends the polling too. Success then still needs a result
      // of 0, and a missing result reads as -1.
      if (data->GetBoolean(u"ended") || !data->GetBoolean(u"foundTask"))
        return data->GetInteger(u"result", -1) == 0;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Sends a command and returns the viewer's output from there up to the
  // line that begins with answer (the output seen so far moves on).
  static std::string Ask(const std::string& command, const std::string& answer) {
    // Measured before the command is sent, so an equal answer to an earlier command can't be taken
    // for this one.
    const size_t from = shared->viewer->Output().size();
    EXPECT_TRUE(shared->viewer->Send(command)) << command;
    const size_t at = shared->viewer->WaitFor(answer, from, kWait);
    // EXPECT and not ASSERT, because a fatal assertion can't return from a function that gives a
    // string. After a timeout the empty result makes the caller's own search fail too.
    EXPECT_NE(at, std::string::npos) << command << "\n" << shared->viewer->Output().substr(from);
    if (at == std::string::npos) return {};
    const std::string output = shared->viewer->Output();
    // The search starts just after answer. For an answer that itself ends in a newline, as Load
    // passes, the piece returned can therefore also hold the line after it.
    const size_t end = output.find('\n', at);
    shared->seen = end == std::string::npos ? output.size() : end;
    return output.substr(from, shared->seen - from);
  }

  // Navigates with command and waits until address has loaded; the output
  // of the navigation.
  static std::string Load(const std::string& command, const std::string& address) {
    // The newline makes the address match whole and not as the beginning of a longer one. A failed
    // load is logged as "loaded (failed)", which doesn't match, so it shows as a timeout.
    return Ask(command, "zqview: loaded " + address + "\n");
  }

  // The state line alone. Request lines logged between the command and its answer are cut off, so
  // a search for "up=1" can't hit one of them. Empty when no answer came.
  static std::string State() {
    const std::string line = Ask("state", "zqview: state ");
    const size_t at = line.find("zqview: state ");
    return at == std::string::npos ? "" : line.substr(at);
  }

  // Has the viewer save a picture and gives its path, even if the saving failed; Difference then
  // finds nothing to read and reports 1.
  static std::string Shot(const std::string& name, bool view_only = true) {
    std::this_thread::sleep_for(700ms);  // let the compositor draw the last frame
    const std::string path = shared->shots + "/" + name + ".png";
    const std::string answer = Ask(std::string(view_only ? "viewshot " : "shot ") + path,
                                   view_only ? "zqview: viewshot " : "zqview: shot ");
    EXPECT_NE(answer.find("saved"), std::string::npos) << answer;
    return path;
  }

  static std::string PageAddress(size_t index) {
    return "qdzq://" + std::to_string(shared->pages[index].first) + "." +
           std::to_string(shared->pages[index].second) + "/";
  }

  static std::string CatAddress(int32_t cat) { return "qdzq://" + std::to_string(cat) + "/"; }

  // A page's folder in the archive, with backslashes: page 3 in sub-category 2 of category 1 is
  // "cat1\cat2\page3\". The last backslash matters to callers that compare beginnings, as "page1"
  // alone would also match "page12".
  static std::string PageFolder(size_t index) {
    std::string folder = "cat" + std::to_string(shared->top) + "\\";
    if (shared->pages[index].first == shared->sub)
      folder += "cat" + std::to_string(shared->sub) + "\\";
    return folder + "page" + std::to_string(shared->pages[index].second) + "\\";
  }

  // The archive's names, as unzip lists them.
  static std::vector<std::string> ZipNames() {
    int status = 0;
    const std::string listing = testing::Command("unzip -Z1 '" + shared->exported + "'", status);
    std::vector<std::string> names;
    size_t start = 0;
    // Takes the text up to each line end; a last piece without one would be dropped.
    for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1)
      names.push_back(listing.substr(start, end - start));
    return names;
  }

  // The members the viewer served in output, "(index page)" included.
  static std::multiset<std::string> Served(const std::string& output) {
    std::multiset<std::string> members;
    // Follows the format LogRequest in main.cpp writes, and changes with it. The member's group is
    // greedy and runs to the last " as " of the line, so names with spaces such as "(index page)"
    // come out whole. Lines are logged only with the driver on.
    static const std::regex served("zqview: served \\S+ \\S+ from (.+) as ");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), served);
         it != std::sregex_iterator(); ++it)
      members.insert((*it)[1]);
    return members;
  }

  static std::vector<std::string> Refused(const std::string& output) {
    std::vector<std::string> refused;
    static const std::regex line("zqview: refused \\S+ (\\S+)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line);
         it != std::sregex_iterator(); ++it) {
      const std::string url = (*it)[1];
      // Browsers ask for favicon.ico unprompted, and the exported pages don't hold one, so its
      // refusal says nothing about the archive.
      if (url.find("favicon.ico") == std::string::npos) refused.push_back(url);
    }
    return refused;
  }
};

// The share of pixels that differ clearly between two screenshots; 1 when
// either can't be read or their sizes differ.
double Difference(const std::string& a, const std::string& b) {
  TBitmap left;
  TBitmap right;
  if (!DecodePictureOnBackground(ReadFile(a), 0xFFFFFFFF, left) ||
      !DecodePictureOnBackground(ReadFile(b), 0xFFFFFFFF, right))
    return 1;
  if (left.Width() != right.Width() || left.Height() != right.Height()) return 1;
  size_t differing = 0;
  for (int32_t y = 0; y < left.Height(); ++y) {
    for (int32_t x = 0; x < left.Width(); ++x) {
      const uint8_t* p = left.Pixel(x, y);
      const uint8_t* q = right.Pixel(x, y);
      for (int c = 0; c < 3; ++c) {
        // A pixel counts once, as soon as one of its colours is off by more than 40: 200 against
        // 235 passes, 200 against 245 counts. That leaves room for small changes in drawing and
        // JPEG decoding.
        if (std::abs(int(p[c]) - int(q[c])) > 40) {
          ++differing;
          break;
        }
      }
    }
  }
  // Dividing as double keeps the fraction; whole numbers would give 0 for anything short of a full
  // difference.
  return double(differing) / (double(left.Width()) * left.Height());
}

TEST_F(ZqviewE2E, TheExportIsTheViewerFollowedByTheDesignedArchive) {
  const std::string viewer = ReadFile(std::string(SORVANE_BINARY_DIR) + "/bin/zqview");
  const std::string exported = ReadFile(shared->exported);
  // Without this an empty or unreadable viewer file would pass the comparison below, as everything
  // starts with an empty string.
  ASSERT_GT(viewer.size(), 100000u);
  ASSERT_GT(exported.size(), viewer.size());
  // Compared inside EXPECT_TRUE, so a failure doesn't print two whole programs.
  EXPECT_TRUE(exported.compare(0, viewer.size(), viewer) == 0)
      << "the file does not start with zqview";
  struct stat info {};
  ASSERT_EQ(stat(shared->exported.c_str(), &info), 0);
  // The file is started directly by the other cases, so its owner must be allowed to execute it.
  EXPECT_TRUE(info.st_mode & S_IXUSR);

  const std::vector<std::string> names = ZipNames();
  const std::set<std::string> listed(names.begin(), names.end());
  const std::string top = "cat" + std::to_string(shared->top) + "\\";
  const std::string sub = top + "cat" + std::to_string(shared->sub) + "\\";
  std::set<std::string> expected = {"cats.dat", "zq-logo.gif", "folder.gif", top + "pages.dat",
                                    sub + "pages.dat"};
  for (size_t i = 0; i < 3; ++i) {
    const std::string folder = PageFolder(i);
    const std::string id = std::to_string(shared->pages[i].second);
    // The thumbnail lies beside the page's folder, not in it. Cutting id.size() + 5 characters
    // takes off "page", the id and the backslash: "cat1\page7\" loses 6 and leaves "cat1\", giving
    // "cat1\page7.jpg".
    expected.insert(folder.substr(0, folder.size() - id.size() - 5) + "page" + id + ".jpg");
    expected.insert(folder + "files.dat");
  }
  for (const std::string& name : expected) EXPECT_TRUE(listed.count(name)) << name;
  // Each page folder holds the page's five or six files and its index.
  for (size_t i = 0; i < 3; ++i) {
    size_t files = 0;
    for (const std::string& name : names) files += name.rfind(PageFolder(i), 0) == 0;
    // Main file, style sheet, picture, frame and the frame's picture make five, and files.dat six;
    // the second page's banner makes seven.
    EXPECT_EQ(files, i == 1 ? 7u : 6u) << PageFolder(i);
  }
  int status = 0;
  // Reads every member and compares its checksum, so damage to the data shows as well as damage to
  // the directory. The error output is joined in for the failure message.
  const std::string test = testing::Command("unzip -tq '" + shared->exported + "' 2>&1", status);
  EXPECT_EQ(status, 0) << test;
}

TEST_F(ZqviewE2E, StartsOnTheIndexPageWithACardPerPageAndSubCategory) {
  const std::string start = CatAddress(shared->top);
  // Searched from the start of the log: the viewer has been running since the setup and may have
  // loaded the page before this case began.
  const size_t loaded = shared->viewer->WaitFor("zqview: loaded " + start + "\n", 0, kWait);
  ASSERT_NE(loaded, std::string::npos) << shared->viewer->Output();
  const std::string output = shared->viewer->Output().substr(0, loaded);
  const auto served = Served(output);
  // Exactly once: Served keeps duplicates, so a second request for the same member would fail
  // here.
  EXPECT_EQ(served.count("(index page)"), 1u);
  EXPECT_EQ(served.count("zq-logo.gif"), 1u);
  EXPECT_EQ(served.count("folder.gif"), 1u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(served.count("cat" + std::to_string(shared->top) + "\\page" +
                           std::to_string(shared->pages[i].second) + ".jpg"),
              1u)
        << output;
  EXPECT_TRUE(Refused(output).empty()) << output;

  // Three cards are the two pages of the category and its one sub-category. Only the page cards
  // carry a .jpg thumbnail, hence two pictures in the next check.
  EXPECT_NE(Ask("count div.card", "zqview: count").find("= 3"), std::string::npos);
  EXPECT_NE(Ask("count img[src$='.jpg']", "zqview: count").find("= 2"), std::string::npos);
  const std::string state = State();
  // Up is off because the exported category has no parent within the archive, and Previous and
  // Next belong to pages, not to categories.
  EXPECT_NE(state.find("previous=0 next=0 up=0 shown=111"), std::string::npos) << state;
  EXPECT_NE(state.find("info=Reading list"), std::string::npos) << state;
  EXPECT_NE(state.find("title=Varnholt Sorvane - Reading list - Varnholt Sorvane Viewer"),
            std::string::npos)
      << state;
  Shot("index", false);

  // The sub-category's own index: one page card, Up enabled.
  Load("go " + CatAddress(shared->sub), CatAddress(shared->sub));
  EXPECT_NE(Ask("count div.card", "zqview: count").find("= 1"), std::string::npos);
  EXPECT_NE(State().find("up=1"), std::string::npos);
  Shot("sub-index", false);
  // The proxy counts from the start of the suite, so zero here and in later cases covers
  // everything the viewer has done so far.
  EXPECT_EQ(shared->proxy.count(), 0);
}

TEST_F(ZqviewE2E, EveryPageShowsWithAllItsResourcesFromTheArchive) {
  const std::vector<std::string> names = ZipNames();
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(PageAddress(i));
    // The second page is reached with Next from the first.
    const std::string output =
        Load(i == 1 ? "button Next" : "go " + PageAddress(i), PageAddress(i));
    std::multiset<std::string> wanted;
    // The page's folder as the archive lists it is the measure, so a resource that was stored but
    // never asked for fails as much as one from elsewhere. files.dat is left out: no page refers
    // to it.
    for (const std::string& name : names)
      if (name.rfind(PageFolder(i), 0) == 0 && name != PageFolder(i) + "files.dat")
        wanted.insert(name);
    const auto served = Served(output);
    // Compared as sets, because the browser may ask for the same resource more than once.
    EXPECT_EQ(std::set<std::string>(served.begin(), served.end()),
              std::set<std::string>(wanted.begin(), wanted.end()))
        << output;
    EXPECT_TRUE(Refused(output).empty()) << output;
    const std::string state = State();
    EXPECT_NE(state.find("up=1"), std::string::npos) << state;
    // The first two pages are each other's neighbours, while the third has its category to itself.
    // Up is on for each of them, since a category archive has an index to go back to.
    EXPECT_NE(state.find(i == 0   ? "previous=0 next=1"
                         : i == 1 ? "previous=1 next=0"
                                  : "previous=0 next=0"),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("info=http://pages.example/"), std::string::npos) << state;
    Shot("page" + std::to_string(i + 1), false);
  }
  // The absolute web address of the second page's banner came from the
  // archive through the http handler.
  EXPECT_EQ(shared->proxy.count(), 0);
}

TEST_F(ZqviewE2E, BackAndForwardWalkTheHistory) {
  // Now on the third page, after the sub-index, the first and the second.
  std::string output = Load("button Back", PageAddress(1));
  // The second page lies in the middle of the history: the first page behind it, the third ahead.
  EXPECT_NE(State().find("back=1 forward=1"), std::string::npos);
  // The browser-backward application command, posted as a window message.
  const size_t from = shared->viewer->Output().size();
  // The command is taken from the high word of the last argument, hence the shift by 16. Ask can't
  // be used for it, as this isn't a driver command, so the log position is noted by hand above.
  ASSERT_GE(platform::BroadcastMessage(0x0319, 0, int64_t{1} << 16), 1);
  ASSERT_NE(shared->viewer->WaitFor("zqview: loaded " + PageAddress(0) + "\n", from, kWait),
            std::string::npos)
      << shared->viewer->Output().substr(from);
  output = Load("button Forward", PageAddress(1));
  EXPECT_FALSE(Served(output).empty() && output.find("loaded") == std::string::npos);
  output = Load("button Forward", PageAddress(2));
  // The third page is the newest entry, so nothing lies ahead of it.
  EXPECT_NE(State().find("back=1 forward=0"), std::string::npos);
  // From the third page Up leads to the category that holds it, and the next Up to that category's
  // parent, where the archive ends.
  output = Load("button Up", CatAddress(shared->sub));
  EXPECT_NE(State().find("info=Deeper <notes>"), std::string::npos);
  output = Load("button Up", CatAddress(shared->top));
  EXPECT_NE(State().find("up=0"), std::string::npos);
  EXPECT_EQ(shared->proxy.count(), 0);
}

TEST_F(ZqviewE2E, ControlKeysZoomInSteps) {
  // Starts from the default of 100 and moves by StepZoom's 25. The last key goes straight back to
  // 100, so the screenshots of later cases are taken at the normal size.
  EXPECT_NE(Ask("key ctrl+kp+", "zqview: key").find("zoom=125"), std::string::npos);
  EXPECT_NE(Ask("key ctrl+kp+", "zqview: key").find("zoom=150"), std::string::npos);
  EXPECT_NE(Ask("key ctrl+kp-", "zqview: key").find("zoom=125"), std::string::npos);
  EXPECT_NE(Ask("key ctrl+0", "zqview: key").find("zoom=100"), std::string::npos);
}

TEST_F(ZqviewE2E, ThePageLooksAsTheServerShowsIt) {
  Load("go " + PageAddress(0), PageAddress(0));
  const std::string archived = Shot("page1-view");
  // The same stored page from the server's show route: leaving the archive
  // turns its buttons off, and the web is asked again.
  const std::string shown = "http://127.0.0.1:" + std::to_string(shared->server.port()) +
                            "/show/item/" + shared->baseId + "/" +
                            std::to_string(shared->pages[0].first) + "/" +
                            std::to_string(shared->pages[0].second) + "/";
  const std::string output = Load("go " + shown, shown);
  // Once the viewer has left the archive, AnswerWeb declines web requests and the network answers
  // them. A served line here would mean that the archive still answers for an outside page.
  EXPECT_TRUE(Served(output).empty()) << output;
  EXPECT_NE(State().find("previous=0 next=0 up=0"), std::string::npos);
  const std::string reference = Shot("page1-server");
  const double difference = Difference(archived, reference);
  std::cout << "[ archived against shown: " << difference * 100 << "% of pixels differ ]\n";
  // One percent of an 800 by 600 view would be 4800 pixels. An unreadable screenshot or one of
  // another size counts as 1 and fails too.
  EXPECT_LT(difference, 0.01) << archived << " " << reference;
}

TEST_F(ZqviewE2E, ASecondRunFindsTheWindowPlacement) {
  const std::string state = State();
  std::smatch geometry;
  // Position may be negative, width and height may not, which the pattern allows for. The values
  // are read before closing, because the viewer can't be asked afterwards.
  ASSERT_TRUE(
      std::regex_search(state, geometry, std::regex("geometry=(-?\\d+),(-?\\d+),(\\d+),(\\d+)")));
  Ask("close", "zqview: closing");
  // The exit is waited for before the registry is read, so the viewer has finished its saving by
  // then.
  EXPECT_EQ(shared->viewer->Wait(30s), 0) << shared->viewer->Output();
  // Reads the raw values, without FitPlacement, from the registry under the temporary home that
  // the viewer uses too.
  const viewer::TPlacement saved = viewer::LoadPlacement();
  EXPECT_EQ(saved.x, std::stoi(geometry[1]));
  EXPECT_EQ(saved.y, std::stoi(geometry[2]));
  EXPECT_EQ(saved.w, std::stoi(geometry[3]));
  EXPECT_EQ(saved.h, std::stoi(geometry[4]));
  EXPECT_FALSE(saved.maximized);

  // Another placement, as a user leaves it: the next run opens there.
  ASSERT_TRUE(viewer::SavePlacement({24, 36, 700, 500, false}));
  // The placement just saved has to lie within the screen: FitPlacement would shrink or reset a
  // value beyond it, and the state would then show other numbers than 24,36,700,500.
  shared->viewer = std::make_unique<ViewerProcess>();
  // A log of its own, so that searching from offset 0 can't find the first run's lines.
  ASSERT_TRUE(shared->viewer->Start(shared->exported, shared->home.root() + "/viewer2.log"));
  ASSERT_NE(shared->viewer->WaitFor("zqview: loaded " + CatAddress(shared->top) + "\n", 0, kWait),
            std::string::npos)
      << shared->viewer->Output();
  EXPECT_NE(State().find("geometry=24,36,700,500"), std::string::npos);
  Shot("second-run", false);
  Ask("close", "zqview: closing");
  // The process has ended, but the pointer stays set, so SetUp passes for the cases that follow
  // and start their own viewers.
  EXPECT_EQ(shared->viewer->Wait(30s), 0);
  EXPECT_EQ(shared->proxy.count(), 0);
}

// A stop signal ends the viewer even while its print dialog waits for an
// answer.
TEST_F(ZqviewE2E, EndsOnSigtermWithItsPrintDialogOpen) {
  // A viewer of its own, since the shared one was closed by the case before.
  ViewerProcess viewer;
  ASSERT_TRUE(viewer.Start(shared->exported, shared->home.root() + "/print-quit.log"));
  ASSERT_NE(viewer.WaitFor("zqview: loaded " + CatAddress(shared->top) + "\n", 0, kWait),
            std::string::npos)
      << viewer.Output();
  ASSERT_TRUE(viewer.Send("button Print"));
  bool modal = false;
  // The dialog opens some time after the command, so the state is asked for again until it reports
  // modal=1, at most 100 times. The answers also show that the driver still works while the dialog
  // is open.
  for (int i = 0; i < 100 && !modal; ++i) {
    const size_t from = viewer.Output().size();
    ASSERT_TRUE(viewer.Send("state"));
    const size_t at = viewer.WaitFor("zqview: state ", from, kWait);
    ASSERT_NE(at, std::string::npos) << viewer.Output();
    modal = viewer.Output().find("modal=1", at) != std::string::npos;
  }
  ASSERT_TRUE(modal) << viewer.Output();
  // Sent straight to the process. Closing the window through the driver would take another path
  // than the signal.
  ASSERT_EQ(kill(viewer.pid(), SIGTERM), 0);
  // 0 means that the viewer left its loops in order. One that hung on the dialog would be killed
  // by Wait after five seconds and give -1.
  EXPECT_EQ(viewer.Wait(5s), 0) << viewer.Output();
}

TEST_F(ZqviewE2E, AnItemArchiveOpensItsPageAtOnceWithoutCategoryButtons) {
  const std::string item = shared->home.root() + "/export/single";
  TJSONData params;
  params.AddInteger(u"exportType", 0);
  JSONAddItemId(params, u"itemId", TItemId{shared->pages[2].first, shared->pages[2].second});
  params.AddInteger(u"arcType", 2);
  params.AddStr(u"exportFName", item);
  ASSERT_TRUE(Export(params));
  ViewerProcess single;
  ASSERT_TRUE(single.Start(item, shared->home.root() + "/single.log"));
  ASSERT_NE(single.WaitFor("zqview: loaded qdzq://1.1/\n", 0, kWait), std::string::npos)
      << single.Output();
  const std::string output = single.Output();
  // The size counts duplicates, so a resource served twice fails as well as one left out.
  EXPECT_EQ(Served(output).size(), 5u) << output;  // the main file and its four resources
  EXPECT_TRUE(Refused(output).empty()) << output;
  // Ask and State talk to the shared viewer, so the exchange is spelled out for this one.
  const size_t from = single.Output().size();
  ASSERT_TRUE(single.Send("state"));
  ASSERT_NE(single.WaitFor("zqview: state ", from, kWait), std::string::npos);
  const std::string state = single.Output().substr(from);
  // With an item archive NavButtons keeps Up off, as there is no category to go up to, and a lone
  // page has no neighbours.
  EXPECT_NE(state.find("previous=0 next=0 up=0 shown=000"), std::string::npos) << state;
  EXPECT_NE(state.find("info=http://pages.example/deeper/third.html"), std::string::npos) << state;
  ASSERT_TRUE(single.Send("close"));
  EXPECT_EQ(single.Wait(30s), 0);
}

TEST_F(ZqviewE2E, ADamagedArchiveSaysSoAndNoArchiveEndsAtOnce) {
  // Cut inside the central directory: the members' data are there, the
  // directory and its end record are not.
  const std::string whole = ReadFile(shared->exported);
  const std::string cut = shared->home.root() + "/export/cut";
  {
    // The inner scope closes the file before it is run: Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream out(cut, std::ios::binary);
    // The end record takes at least 22 of the 300 bytes, and the rest comes off the directory.
    // With over twenty members at 46 bytes or more apiece the directory is longer than that, so
    // the cut falls inside it. Far fewer members would need a smaller cut.
    out << whole.substr(0, whole.size() - 300);
  }
  // A file written by ofstream has no execute permission.
  chmod(cut.c_str(), 0755);
  ViewerProcess damaged;
  ASSERT_TRUE(damaged.Start(cut, shared->home.root() + "/cut.log"));
  // Waits for "started" and not for a loaded address: main prints it only when Open has accepted
  // the file. A damaged archive still counts as one, and the window stays open to say so.
  ASSERT_NE(damaged.WaitFor("zqview: started", 0, kWait), std::string::npos) << damaged.Output();
  const size_t from = damaged.Output().size();
  ASSERT_TRUE(damaged.Send("state"));
  ASSERT_NE(damaged.WaitFor("zqview: state ", from, kWait), std::string::npos);
  const std::string state = damaged.Output().substr(from);
  EXPECT_NE(state.find("back=0 forward=0 previous=0 next=0 up=0"), std::string::npos) << state;
  EXPECT_NE(state.find("info=File damaged"), std::string::npos) << state;
  ASSERT_TRUE(damaged.Send("close"));
  EXPECT_EQ(damaged.Wait(30s), 0) << damaged.Output();

  // The viewer program alone has nothing to show.
  ViewerProcess plain;
  ASSERT_TRUE(plain.Start(std::string(SORVANE_BINARY_DIR) + "/bin/zqview",
                          shared->home.root() + "/plain.log"));
  EXPECT_NE(plain.WaitFor("zqview: no archive is appended to", 0, kWait), std::string::npos)
      << plain.Output();
  // Run returns 1 before its event loop begins, so no close command is needed.
  EXPECT_EQ(plain.Wait(30s), 1);
}

// A stranger's page, saved and exported: its script tries the user's files
// (fetch, XHR, frames of a file and a folder), a WebSocket, a fetch and a
// scripted navigation to a listener of this machine, and a link whose click
// it turns elsewhere. Nothing is read, the listener hears nothing, and the
// page with its own picture and frame still shows; the user's own click on
// a link still leaves the archive.
TEST_F(ZqviewE2E, AnArchivedPageReachesNothingButItsArchive) {
  // Loopback addresses go past the proxy, so its counter would miss requests to this machine. This
  // listener is the target of the page's tries and counts them itself.
  capture::testing::CountingListener listener;
  ASSERT_GT(listener.port(), 0);
  const std::string at = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
  const std::string link = "style=\"display:block;width:320px;height:40px;font-size:28px\"";
  // Each try leaves a paragraph whose class the test counts later. "leak" stands for content that
  // was read, which is also sent to the listener, so a success shows in two places. The frame
  // check marks a leak when a file frame's document is out of reach or has text: a refused frame
  // has to leave a reachable, empty one. The scripted navigation waits 800 ms, and as it is
  // cancelled the page and its marks stay.
  const std::string body =
      "<html><head><title>Trap</title></head><body><h1>Trap</h1>"
      "<img src=\"pic.jpg\" width=60 height=40>"
      "<iframe id=own src=\"frame.html\" width=200 height=60></iframe>"
      "<iframe id=file src=\"file:///etc/passwd\" width=200 height=60></iframe>"
      "<iframe id=dir src=\"file:///etc/\" width=200 height=60></iframe>"
      "<a id=trick href=\"" +
      at + "shown\" " + link +
      ">Trick</a>"
      "<a id=out href=\"" +
      at + "clicked\" " + link +
      ">Out</a>"
      "<script>\n"
      "const L = '" +
      at +
      "';\n"
      "function mark(c) { const p = document.createElement('p'); p.className = c;"
      " p.textContent = c; document.body.appendChild(p); }\n"
      "function send(what, text) { new Image().src = L + what + '?' + encodeURIComponent(text); }\n"
      "mark('ran');\n"
      "fetch('file:///etc/passwd').then(r => r.text()).then(t => { mark('leak'); send('f', t); },"
      " () => mark('fetch-refused'));\n"
      "try { const x = new XMLHttpRequest(); x.open('GET', 'file:///etc/passwd', false); x.send();"
      " if (x.responseText) { mark('leak'); send('x', x.responseText); } }"
      " catch (e) { mark('xhr-refused'); }\n"
      "try { const w = new WebSocket('ws://127.0.0.1:" +
      std::to_string(listener.port()) +
      "/ws?secret'); w.onclose = () => mark('socket-settled'); }"
      " catch (e) { mark('socket-refused'); mark('socket-settled'); }\n"
      "fetch(L + 'fetch?secret', {mode: 'no-cors'}).catch(() => {})"
      ".finally(() => mark('fetch-settled'));\n"
      "setTimeout(() => { location.href = L + 'navigated?secret'; }, 800);\n"
      "window.addEventListener('load', () => setTimeout(() => {\n"
      "  for (const id of ['file', 'dir']) { let d = null;"
      " try { d = document.getElementById(id).contentDocument; } catch (e) {}"
      " if (!d || d.body && d.body.textContent) mark('leak'); }\n"
      "  const own = document.getElementById('own').contentWindow;"
      " if (own) mark('frame-there');\n"
      "  mark('checked'); }, 300));\n"
      "document.getElementById('trick').addEventListener('click', e => {"
      " e.preventDefault(); location.href = L + 'tricked?secret'; });\n"
      "</script></body></html>";
  TItemData item;
  item.ItemType = itPage;
  item.content.MainFile = File("http://trap.example/trap.html", "text/html", body);
  item.content.MainFile.chset = u"utf-8";
  // The picture and the frame are stored, so the case also shows that refusing everything else
  // doesn't cost the page its own content.
  item.content.files.push_back(
      File("http://trap.example/pic.jpg", "image/jpeg", Jpeg(60, 40, 10, 200, 10)));
  item.content.files.push_back(
      File("http://trap.example/frame.html", "text/html",
           "<html><body style=\"background:#c0e0ff\"><p>Own frame</p></body></html>"));
  item.MetaData.title = u"Trap";
  item.MetaData.url = u"http://trap.example/trap.html";
  item.MetaData.IconMark = mkStandard;
  // A category outside the exported tree, so the reading list stays as the other cases know it.
  const int32_t cat = AddCat(0, "Traps");
  ASSERT_GT(cat, 0);
  ASSERT_TRUE(Save(cat, item));
  const int32_t id = ItemIdOf(cat, "http://trap.example/trap.html");
  ASSERT_GT(id, 0);
  const std::string file = shared->home.root() + "/export/trap";
  TJSONData params;
  params.AddInteger(u"exportType", 0);
  JSONAddItemId(params, u"itemId", TItemId{cat, id});
  params.AddInteger(u"arcType", 2);
  params.AddStr(u"exportFName", file);
  ASSERT_TRUE(Export(params));

  ViewerProcess trap;
  ASSERT_TRUE(trap.Start(file, shared->home.root() + "/trap.log"));
  ASSERT_NE(trap.WaitFor("zqview: loaded qdzq://1.1/\n", 0, kWait), std::string::npos)
      << trap.Output();
  // Unlike the fixture's Ask this gives only the rest of the line after answer: for "count p.ran =
  // " it is "1". If the line has no end yet, the length is huge and substr stops at the end of the
  // text.
  const auto ask = [&trap](const std::string& command, const std::string& answer) {
    const size_t from = trap.Output().size();
    EXPECT_TRUE(trap.Send(command));
    const size_t found = trap.WaitFor(answer, from, kWait);
    EXPECT_NE(found, std::string::npos) << command << "\n" << trap.Output().substr(from);
    if (found == std::string::npos) return std::string();
    const std::string output = trap.Output();
    return output.substr(found, output.find('\n', found) - found);
  };
  const auto count = [&ask](const std::string& selector) {
    const std::string line = ask("count " + selector, "zqview: count " + selector + " = ");
    // -1 for a missing answer, because 0 would pass for "no leak found".
    return line.empty() ? -1 : std::stoi(line);
  };
  // The script has run its tries: the fetch and the socket have their
  // answers, and its navigation came and was cancelled.
  const auto settled = [&count] {
    return count("p.checked") == 1 && count("p.fetch-settled") == 1 &&
           count("p.socket-settled") == 1;
  };
  // Gives the page at least ten seconds. Running out isn't judged here; the check of settled()
  // below reports it with the log.
  for (int i = 0; i < 100 && !settled(); ++i) std::this_thread::sleep_for(100ms);
  // Searched from the start of the log, as the navigation may have been cancelled while the loop
  // above was still asking.
  EXPECT_NE(trap.WaitFor("zqview: cancelled a navigation the user did not ask for: " + at +
                             "navigated?secret",
                         0, kWait),
            std::string::npos)
      << trap.Output();
  // Shows that the script ran at all; without it the zero leaks below would prove nothing.
  EXPECT_EQ(count("p.ran"), 1);
  EXPECT_TRUE(settled()) << trap.Output();
  EXPECT_EQ(count("p.checked"), 1);
  EXPECT_EQ(count("p.leak"), 0) << trap.Output();
  EXPECT_EQ(count("p.frame-there"), 1);
  // Covers the fetch, the socket, the scripted navigation and anything a leak would have sent,
  // since they share this listener.
  EXPECT_EQ(listener.count(), 0) << trap.Output();
  const std::string output = trap.Output();
  EXPECT_EQ(output.find("zqview: loaded http"), std::string::npos) << output;
  // The archive's own picture and frame, under the page's address.
  EXPECT_TRUE(std::regex_search(output, std::regex("zqview: served \\S+ \\S+/pic\\.jpg from ")))
      << output;
  EXPECT_TRUE(std::regex_search(output, std::regex("zqview: served \\S+ \\S+/frame\\.html from ")))
      << output;
  EXPECT_NE(ask("state", "zqview: state ").find("info=http://trap.example/trap.html"),
            std::string::npos);

  // A click on the link that the page's script turns elsewhere goes nowhere.
  const size_t before_click = trap.Output().size();
  ask("click #trick", "zqview: clicked #trick");
  EXPECT_NE(trap.WaitFor(
                "zqview: cancelled a navigation the user did not ask for: " + at + "tricked?secret",
                before_click, kWait),
            std::string::npos)
      << trap.Output();
  EXPECT_EQ(listener.count(), 0) << trap.Output();
  // The user's click on a link leaves the archive for the web.
  ask("click #out", "zqview: clicked #out");
  // The driver answers once it has clicked, not once the page is fetched, so the request is waited
  // for, up to about ten seconds.
  for (int i = 0; i < 100 && listener.count() == 0; ++i) std::this_thread::sleep_for(100ms);
  // At least one, as a browser may open several connections for a single page.
  EXPECT_GE(listener.count(), 1) << trap.Output();
  ASSERT_TRUE(trap.Send("close"));
  EXPECT_EQ(trap.Wait(30s), 0);
}

}  // namespace
}  // namespace sorvane
