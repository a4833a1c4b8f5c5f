// Exports through the real zqserv: startexport and nextexport over the
// port, the MHT read back by Python's email package, compiled help read
// back by chmlib and 7-Zip with its full-text index searched, an HTML tree
// checked for offline links, XML and XBEL checked by xmllint, cancelling, a
// full disk, and the gallery page by request and on the show route.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "common/base64.h"
#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/item_id.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/child_process.h"
#include "platform/tests/support/temp_home.h"
#include "server/export/tests/support/chm_tools.h"
#include "server/export/tests/support/fts_reader.h"
#include "support/server_process.h"
#include "support/stored_items.h"
#include "support/test_files.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Command;
using testing::ContentFile;
using testing::ExchangeTcp;
using testing::ReplyBody;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;

// Ends with a slash, as callers append the script's name directly.
const std::string kScripts = std::string(SORVANE_SOURCE_DIR) + "/server/tasks/tests/scripts/";

// Runs find inside the folder itself, so the names come out relative, as "./page.mht" or
// "./a/b.css", and folders are listed as well as files. -mindepth 1 keeps the folder's own "."
// out. One name is read from each line of the output, and the names are added to what the set
// already holds.
void ListFiles(const std::string& folder, const std::string& prefix, std::set<std::string>& out) {
  std::istringstream names(
      platform::testing::RunChild(
          {.argv = {"/usr/bin/env", "find", ".", "-mindepth", "1"}, .folder = folder})
          .output);
  for (std::string name; std::getline(names, name);) out.insert(prefix + name);
}

// A folder's whole tree as a set. Tests take it before and after an export and compare the two, so
// a file left behind, a file lost and a stray folder all show up. An empty folder gives an empty
// set.
std::set<std::string> Files(const std::string& folder) {
  std::set<std::string> out;
  ListFiles(folder, "", out);
  return out;
}

std::string Read(const std::string& path) {
  return LoadFileToAnsiStr(Utf8ToWide(path));
}

// Every test gets a home, a running server and a new base of its own, filled with a small tree:
// "Articles" holds two pages and a bookmark, and its subcategory "Deeper" holds one page. The
// counts expected further down, such as six help topics or two galleries, follow from this tree,
// so another item saved here changes them.
class ExportE2E : public ::testing::Test {
 protected:
  // The order matters: Request adds the client and base ids once they are known, so the client has
  // to be registered before the base is made, and the base made before anything is saved in it.
  void SetUp() override {
    ASSERT_TRUE(server.Start()) << "zqserv did not come up";
    clientId = AddClient();
    ASSERT_FALSE(clientId.empty());
    baseId = NewBase();
    ASSERT_FALSE(baseId.empty());
    catId = AddCat(0, "Articles");
    subId = AddCat(catId, "Deeper");
    // AddCat gives 0 for a refused request, so this catches a failure to make the category too.
    ASSERT_GT(catId, 10);
    ASSERT_GT(subId, 10);
    // The last argument picks the picture's bytes. The first two pages lie in the same folder, so
    // both bring a photo.png with the same address but different bytes. The tests expect
    // Picture(1) under that address, the one saved first, and Picture(3) for the page under /b/.
    Save(catId, Page("http://example.com/a/page.html", kTitle, 1));
    Save(catId, Page("http://example.com/a/other.html", u"Other page", 2));
    Save(subId, Page("http://example.com/b/deep.html", u"Deep page", 3));
    TJSONData mark;
    mark.AddInteger(u"catId", catId);
    TItemData bookmark;
    bookmark.ItemType = itBookmark;
    bookmark.MetaData.url = u"http://example.com/bookmarked";
    bookmark.MetaData.title = u"Bookmarked";
    mark.AddObject(u"itemData", bookmark.ToJSON());
    auto saved = Request("savebookmark", mark);
    ASSERT_TRUE(saved && saved->GetStr(u"result") == "ok");
    // Save only tells whether it worked, so the page's id is looked up by its address afterwards.
    pageId = ItemIdOf(catId, "http://example.com/a/page.html");
    ASSERT_GT(pageId, 0);
  }

  // The id of the category's item with that address; 0 when none.
  int32_t ItemIdOf(int32_t cat, const std::string& url) {
    TJSONData params;
    params.AddInteger(u"catId", cat);
    auto reply = Request("getitems", params);
    if (!reply) return 0;
    TJSONData* items = reply->GetObject(u"data")->GetObject(u"items");
    // The test of items covers a reply that carries no list.
    for (int32_t i = 0; items && i < items->count(); ++i) {
      TJSONData* item = items->GetObject(i);
      // An item's id is a pair, and element 1 is its number within the category, the same value
      // that goes second in TItemId{catId, pageId}.
      if (item->GetStr(u"url") == url) return item->GetObject(u"itemId")->GetInteger(1);
    }
    return 0;
  }

  // Writes the ids into the caller's params, so a params object used again already holds them. An
  // id that is still empty is left out, which is how addclient and newbase can go through here
  // before those ids exist. Each call is one exchange with the server over TCP.
  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    if (!clientId.empty()) params.AddStr(u"clientId", clientId);
    if (!baseId.empty()) params.AddStr(u"baseId", baseId);
    return ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", name, params.stringify())));
  }

  // An empty string stands for both no reply and a refusal; callers assert on it.
  std::string AddClient() {
    TJSONData params;
    auto reply = Request("addclient", params);
    if (!reply || reply->GetStr(u"result") != "ok") return {};
    return reply->GetObject(u"data")->GetStr(u"clientId");
  }

  std::string NewBase() {
    TJSONData params;
    params.AddStr(u"path", home.root() + "/Base");
    auto reply = Request("newbase", params);
    if (!reply || reply->GetStr(u"result") != "ok") return {};
    return reply->GetObject(u"data")->GetStr(u"baseId");
  }

  // Parent 0 puts the category at the top. 0 is also what comes back on failure.
  int32_t AddCat(int32_t parent, const std::string& name) {
    TJSONData params;
    params.AddInteger(u"parentId", parent);
    params.AddStr(u"name", name);
    auto reply = Request("addcat", params);
    if (!reply || reply->GetStr(u"result") != "ok") return 0;
    return reply->GetObject(u"data")->GetInteger(u"catId", 0);
  }

  TItemData Page(const std::string& url, const std::u16string& title, int n) {
    const std::string folder = url.substr(0, url.rfind('/') + 1);
    TItemData item;
    item.ItemType = itPage;
    item.content.MainFile =
        ContentFile(url, "text/html",
                    "<html><head><title>page</title><link rel=stylesheet href=\"style.css\"></head>"
                    "<body><img src=\"photo.png\"><a href=\"other.html\">other</a><a "
                    "href=\"page.html\">page</a></body></html>");
    item.content.MainFile.chset = u"utf-8";
    item.content.files.push_back(
        ContentFile(folder + "style.css", "text/css", "body { background: url(photo.png) }"));
    item.content.files.push_back(ContentFile(folder + "photo.png", "image/png", Picture(n)));
    item.MetaData.title = title;
    item.MetaData.url = Utf8ToWide(url);
    item.MetaData.IconMark = mkStandard;
    return item;
  }

  // The PNG signature and 3000 patterned bytes, 3008 in all; it is compared byte for byte, never
  // drawn. The pattern starts at n and steps by 7 modulo 256, so n = 1 gives 1, 8, 15 and n = 3
  // gives 3, 10, 17. Two values of n give the same picture only when they differ by a multiple of
  // 256.
  static std::string Picture(int n) {
    std::string png = "\x89PNG\r\n\x1a\n";
    for (int i = 0; i < 3000; ++i) png.push_back(static_cast<char>((i * 7 + n) & 0xFF));
    return png;
  }

  bool Save(int32_t cat, const TItemData& item) {
    TJSONData params;
    params.AddInteger(u"catId", cat);
    params.AddObject(u"itemData", item.ToJSON());
    auto reply = Request("savepage", params);
    return reply && reply->GetStr(u"result") == "ok";
  }

  // Starts an export and polls it to its end; the last poll's data.
  std::unique_ptr<TJSONData> Export(TJSONData& params, bool cancel = false) {
    // Returns nullptr when the export is refused, a reply is missing or the polls run out: 600 of
    // them with 20 ms between make at least 12 seconds. With cancel set, each poll asks for the
    // cancel, the first one included.
    auto started = Request("startexport", params);
    if (!started || started->GetStr(u"result") != "ok") return nullptr;
    const int32_t taskId = started->GetObject(u"data")->GetInteger(u"taskId", 0);
    for (int i = 0; i < 600; ++i) {
      TJSONData poll;
      poll.AddInteger(u"taskId", taskId);
      if (cancel) poll.AddBoolean(u"cancel", true);
      auto reply = Request("nextexport", poll);
      if (!reply) return nullptr;
      TJSONData* data = reply->GetObject(u"data");
      // A task the server no longer knows counts as ended too. The data belongs to the reply,
      // which goes away with this pass of the loop, so a copy is handed out.
      if (!data->GetBoolean(u"foundTask")) return data->clone();
      if (data->GetBoolean(u"ended")) return data->clone();
      std::this_thread::sleep_for(20ms);
    }
    return nullptr;
  }

  // The result of mkdir is not looked at, so a folder that already exists is simply used.
  std::string Out(const std::string& name) {
    const std::string path = home.root() + "/" + name;
    mkdir(path.c_str(), 0755);
    return path;
  }

  // Holds a Latin letter with an umlaut, a long dash and two Chinese characters, so the MHT
  // subject cannot be written as plain ASCII and has to survive its encoding.
  const std::u16string kTitle = u"\u00DCberblick \u2014 \u7814\u7A76 notes";
  // Declared before the server, so it is built first and destroyed after it: the server object is
  // gone before its home is.
  platform::testing::TempHome home;
  ServerProcess server;
  std::string clientId;
  std::string baseId;
  int32_t catId = 0;
  int32_t subId = 0;
  int32_t pageId = 0;
};

TEST_F(ExportE2E, ItemMhtReadsBackAsMultipartRelatedWithEveryResource) {
  const std::string out = Out("mht");
  TJSONData params;
  // In these tests exportType 0 exports the one item named by itemId, and 1 exports the category
  // named by catId with what is under it.
  params.AddInteger(u"exportType", 0);
  params.AddBoolean(u"singleFile", true);
  JSONAddItemId(params, u"itemId", TItemId{catId, pageId});
  params.AddStr(u"exportFName", out + "/page.mht");
  // The values used here are 0 for MHT, 1 for compiled help, 3 for a folder of HTML, 4 for the XML
  // list and 5 for XBEL.
  params.AddInteger(u"arcType", 0);
  auto done = Export(params);
  ASSERT_TRUE(done);
  // The default of -1 makes a missing field fail, where a default of 0 would pass for success.
  EXPECT_EQ(done->GetInteger(u"result", -1), 0);
  EXPECT_TRUE(done->GetBoolean(u"isSomethingExported"));
  EXPECT_EQ(done->GetInteger(u"progress", -1), 100);
  // The target must be the only file: a temporary one left beside it fails here.
  EXPECT_EQ(Files(out), std::set<std::string>{"./page.mht"});

  int status = 0;
  const std::string json =
      Command("python3 " + kScripts + "check_mht.py '" + out + "/page.mht'", status);
  ASSERT_EQ(status, 0) << json;
  auto mht = ParseJSON(json);
  ASSERT_TRUE(mht) << json;
  EXPECT_EQ(mht->GetWideStr(u"subject"), kTitle);
  EXPECT_EQ(mht->GetStr(u"contentType"), "multipart/related");
  EXPECT_EQ(mht->GetStr(u"rootType"), "text/html");
  EXPECT_EQ(mht->GetInteger(u"defects", -1), 0);
  TJSONData* parts = mht->GetObject(u"parts");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->count(), 3);
  std::set<std::string> locations;
  for (int32_t i = 0; i < parts->count(); ++i) {
    TJSONData* part = parts->GetObject(i);
    locations.insert(part->GetStr(u"location"));
    EXPECT_EQ(part->GetStr(u"encoding"), "base64");
    TJSONData* lengths = part->GetObject(u"lineLengths");
    // The script lists the lengths of the lines before the last one. A body that fits on one line
    // has none; otherwise 76 must be the only length. The picture's 3008 bytes become 4012 base64
    // characters: 52 lines of 76 and a last one of 60.
    if (lengths->count() > 0) {
      EXPECT_EQ(lengths->count(), 1);
      EXPECT_EQ(lengths->GetInteger(0), 76);
    }
    EXPECT_LE(part->GetInteger(u"lastLine"), 76);
    if (part->GetStr(u"location") == "http://example.com/a/photo.png") {
      EXPECT_TRUE(Base64Decode(part->GetStr(u"data")) == Picture(1));
      EXPECT_EQ(part->GetStr(u"type"), "image/png");
    }
    // The first part is the page itself. Its relative src must have become the full address, the
    // same one the picture's part gives as its location, or a reader could not join the two.
    if (i == 0) {
      const std::string page = Base64Decode(part->GetStr(u"data"));
      EXPECT_NE(page.find("src=\"http://example.com/a/photo.png\""), std::string::npos) << page;
    }
  }
  // With the count of three above, equal sets also mean that no location appears twice.
  EXPECT_EQ(locations, (std::set<std::string>{"http://example.com/a/page.html",
                                              "http://example.com/a/style.css",
                                              "http://example.com/a/photo.png"}));
}

// Reads four bytes as a little-endian number, from the highest byte down: 01 02 00 00 gives
// 0x0201, which is 513. The cast keeps bytes above 0x7F from being extended as negative numbers,
// and at() throws when the offset lies past the end.
uint32_t DwordAt(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

// The file name of every topic, through #TOPICS, #URLTBL and #URLSTR.
std::vector<std::string> TopicFiles(const std::string& folder) {
  const std::string topics = Read(folder + "/#TOPICS");
  const std::string urltbl = Read(folder + "/#URLTBL");
  const std::string urlstr = Read(folder + "/#URLSTR");
  std::vector<std::string> files;
  // Follows the three tables for each 16-byte topic record. The number at offset 8 of the record
  // is a place in #URLTBL, the number 8 bytes past that is a place in #URLSTR, and the name starts
  // 8 bytes further on and ends at its zero byte. Topic 2, for one, starts at 32, and its #URLTBL
  // offset is read at 40. The result keeps the order of the records, so an index in it is a topic
  // number.
  for (size_t at = 0; at + 16 <= topics.size(); at += 16) {
    const uint32_t entry = DwordAt(topics, at + 8);
    files.emplace_back(urlstr.c_str() + DwordAt(urltbl, entry + 8) + 8);
  }
  return files;
}

// Relative links of the HTML streams that name no stream of the file.
std::vector<std::string> DanglingLinks(const std::string& folder,
                                       const std::map<std::string, int>& listed) {
  std::vector<std::string> dangling;
  const std::regex link("(?:href|src)=\"([^\"#:]+)\"", std::regex::icase);
  for (const auto& [name, section] : listed) {
    // The length test comes first because size() - 5 would wrap round for a shorter name and
    // substr would throw.
    if (name.size() < 5 ||
        (name.substr(name.size() - 5) != ".html" && name.substr(name.size() - 4) != ".htm"))
      continue;
    // Names in the listing start with a slash, so none is put between.
    const std::string page = Read(folder + name);
    const std::string base = name.substr(0, name.rfind('/') + 1);
    for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
      std::string target = base + (*it)[1].str();
      // Fold "x/../" away.
      for (size_t up; (up = target.find("/../")) != std::string::npos;) {
        // Removes the folder before the "..". In "/example.com/a/../b/x.png" the match is at 14
        // and the slash before it at 12, so 5 characters, "/a/..", go and "/example.com/b/x.png"
        // stays. The loop goes on until no such step is left, as the listing holds only plain
        // paths.
        const size_t from = target.rfind('/', up - 1);
        target.erase(from, up + 3 - from);
      }
      if (!listed.count(target)) dangling.push_back(name + " -> " + target);
    }
  }
  return dangling;
}

TEST_F(ExportE2E, CategoryTreeAsChmReadsBackThroughChmlibAnd7Zip) {
  for (const char* tool : {"enum_chmLib", "extract_chmLib", "test_chmLib", "7z"}) {
    int found = 0;
    // Despite its name, found takes the exit status, so 0 means the tool is there.
    Command(std::string("command -v ") + tool, found);
    ASSERT_EQ(found, 0) << tool << " missing: run scripts/install-deps";
  }
  const std::string out = Out("chm");
  const std::string file = out + "/tree.chm";
  TJSONData params;
  params.AddInteger(u"exportType", 1);
  params.AddBoolean(u"singleFile", true);
  params.AddInteger(u"catId", catId);
  params.AddStr(u"exportFName", file);
  params.AddInteger(u"arcType", 1);
  auto done = Export(params);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->GetInteger(u"result", -1), 0);
  EXPECT_TRUE(done->GetBoolean(u"isSomethingExported"));
  EXPECT_EQ(Files(out), std::set<std::string>{"./tree.chm"});

  // Each category has its gallery page in a folder named by the category's id.
  const std::string top = "/QDSorvane/" + std::to_string(catId) + "/index.html";
  const std::string sub = "/QDSorvane/" + std::to_string(subId) + "/index.html";
  // Maps each name to the number of the section that holds it.
  const auto listed = testing::ChmlibListing(file);
  for (const std::string& name : std::vector<std::string>{"/#ITBITS",
                                                          "/#IDXHDR",
                                                          "/#SYSTEM",
                                                          "/#WINDOWS",
                                                          "/#URLSTR",
                                                          "/#URLTBL",
                                                          "/#TOPICS",
                                                          "/#STRINGS",
                                                          "/$FIftiMain",
                                                          "/$OBJINST",
                                                          "/$WWAssociativeLinks/Property",
                                                          "/$WWKeywordLinks/Property",
                                                          "/toc.hhc",
                                                          top,
                                                          sub,
                                                          "/QDSorvane/zq-logo.gif",
                                                          "/QDSorvane/folder.gif",
                                                          "/example.com/a/page.html",
                                                          "/example.com/a/other.html",
                                                          "/example.com/a/style.css",
                                                          "/example.com/a/photo.png",
                                                          "/example.com/b/deep.html",
                                                          "/example.com/b/photo.png"})
    EXPECT_TRUE(listed.count(name)) << name;
  EXPECT_FALSE(listed.count("/index.hhk"));

  // Both readers give back the same bytes for every file, and the ones we
  // know are exactly ours.
  const std::string chmlib = home.root() + "/chmlib";
  const std::string sevenzip = home.root() + "/7z";
  testing::RunTool("extract_chmLib '" + file + "' '" + chmlib + "'");
  const std::string tested = testing::RunTool("7z t '" + file + "'");
  EXPECT_NE(tested.find("Everything is Ok"), std::string::npos) << tested;
  testing::RunTool("7z x -y -o'" + sevenzip + "' '" + file + "'");
  const std::set<std::string> sevenNames = testing::SevenZipListing(file);
  for (const auto& [name, section] : listed) {
    // Folder entries end with a slash, and names starting with "::" are the container's own;
    // neither is a file to compare.
    if (name.back() == '/' || name.rfind("::", 0) == 0) continue;
    EXPECT_TRUE(sevenNames.count(name)) << name;
    // Compared inside EXPECT_TRUE so that a failure names the file instead of printing two binary
    // contents.
    EXPECT_TRUE(Read(chmlib + name) == Read(sevenzip + name)) << name;
  }
  // The other direction: a file that only 7-Zip sees would be missed by the loop above.
  for (const std::string& name : sevenNames) {
    // Files finds entries only below a folder that holds something, so an empty answer marks a
    // file.
    if (!Files(sevenzip + name).empty()) continue;  // a folder
    EXPECT_TRUE(listed.count(name)) << name;
  }
  EXPECT_TRUE(Read(chmlib + "/example.com/a/photo.png") == Picture(1));
  EXPECT_TRUE(Read(chmlib + "/example.com/b/photo.png") == Picture(3));
  // Section 0 is stored as it is and section 1 is compressed. The system file has to be in the
  // first, while the pages belong in the second.
  EXPECT_EQ(listed.at("/#SYSTEM"), 0);
  EXPECT_EQ(listed.at("/example.com/a/page.html"), 1);

  const std::string toc = Read(chmlib + "/toc.hhc");
  // The contents write names without the leading slash that the listing has.
  EXPECT_NE(toc.find("<param name=\"Local\" value=\"" + top.substr(1) + "\">"), std::string::npos)
      << toc;
  // A subcategory missing from the contents gives npos, the greatest value, so this fails then as
  // well.
  EXPECT_LT(toc.find(sub.substr(1)), toc.find("example.com/a/page.html")) << "subcategories first";
  EXPECT_EQ(DanglingLinks(chmlib, listed), std::vector<std::string>{});

  const std::vector<std::string> topics = TopicFiles(chmlib);
  ASSERT_EQ(topics.size(), 6u) << "two galleries, three pages and the contents";
  EXPECT_EQ(topics.back(), "toc.hhc");
  testing::FtsReader index(Read(chmlib + "/$FIftiMain"));
  ASSERT_TRUE(index.valid());
  EXPECT_EQ(index.topics(), 6u);
  std::set<std::string> withOther;
  for (const testing::FtsHit& hit : index.Find("other")) {
    // The index knows topics by number only, and the numbers must agree with the order of #TOPICS.
    // A number past the end makes at() throw.
    for (const auto& [topic, positions] : hit.documents) withOther.insert(topics.at(topic));
  }
  EXPECT_TRUE(withOther.count("example.com/a/page.html"));
  EXPECT_TRUE(withOther.count("example.com/b/deep.html"));
  // No page holds this word, so a reader or index that matches everything is caught.
  EXPECT_TRUE(index.Find("zebra").empty());
}

// The server's temporary folder is the test's own, to see what is left there.
class ChmExportE2E : public ExportE2E {
 protected:
  void SetUp() override {
    // TMPDIR has to be set before the base SetUp, because that starts the server, which takes its
    // environment at the start.
    temp = home.root() + "/tmp";
    mkdir(temp.c_str(), 0700);
    setenv("TMPDIR", temp.c_str(), 1);
    ExportE2E::SetUp();
  }
  // Keeps the variable from leading later tests in this process to a folder that is gone.
  void TearDown() override { unsetenv("TMPDIR"); }
  std::string temp;
};

TEST_F(ChmExportE2E, AMissingFolderGoesThroughTheTemporaryFileAndLeavesNothing) {
  const std::string out = Out("chm");
  // Takes the name zq.chm in the temporary folder beforehand. The export has to work under some
  // other name, and neither overwrite this file nor remove it when it tidies up.
  ASSERT_EQ(SaveBufToFile(Utf8ToWide(temp + "/zq.chm"), "theirs", 6), 0);
  TJSONData params;
  params.AddInteger(u"exportType", 0);
  params.AddBoolean(u"singleFile", true);
  JSONAddItemId(params, u"itemId", TItemId{catId, pageId});
  params.AddStr(u"exportFName", out + "/missing/page.chm");
  params.AddInteger(u"arcType", 1);
  auto done = Export(params);
  ASSERT_TRUE(done);
  // It cannot be put into the missing folder: the free-space verdict there.
  const int32_t result = done->GetInteger(u"result", -1);
  EXPECT_TRUE(result == 3 || result == 4) << result;
  EXPECT_FALSE(done->GetBoolean(u"isSomethingExported"));
  EXPECT_EQ(Files(out), std::set<std::string>{});
  EXPECT_EQ(Files(temp), std::set<std::string>{"./zq.chm"}) << "only the file that was there";
  EXPECT_EQ(Read(temp + "/zq.chm"), "theirs");

  // The same item into a folder that exists is one topic, no contents.
  params.AddStr(u"exportFName", out + "/page.chm");
  // Goes out with the same params as before, only the target name set anew.
  done = Export(params);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->GetInteger(u"result", -1), 0);
  EXPECT_EQ(Files(out), std::set<std::string>{"./page.chm"});
  const std::string chmlib = home.root() + "/chmlib";
  testing::RunTool("extract_chmLib '" + out + "/page.chm' '" + chmlib + "'");
  // A single item gets no contents file, so its page is the only topic, where the category export
  // ends its list with toc.hhc.
  EXPECT_EQ(TopicFiles(chmlib), std::vector<std::string>{"example.com/a/page.html"});
  EXPECT_TRUE(Read(chmlib + "/example.com/a/photo.png") == Picture(1));
  EXPECT_EQ(Read(chmlib + "/$FIftiMain"), "");
}

TEST_F(ExportE2E, CategoryTreeAsHtmlOpensOfflineAndXmlFormatsAreWellFormed) {
  const std::string out = Out("html");
  TJSONData params;
  params.AddInteger(u"exportType", 1);
  params.AddBoolean(u"singleFile", true);
  params.AddInteger(u"catId", catId);
  // This format fills a folder, so it takes exportDir; the formats that write one file take
  // exportFName.
  params.AddStr(u"exportDir", out);
  params.AddInteger(u"arcType", 3);
  auto done = Export(params);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->GetInteger(u"result", -1), 0);
  const auto files = Files(out);
  EXPECT_TRUE(files.count("./index.html"));
  EXPECT_TRUE(files.count("./zq-logo.gif"));
  EXPECT_TRUE(files.count("./folder.gif"));
  int galleries = 0;
  // "/index.html" has 11 characters, and the length test keeps size() - 11 from wrapping.
  // "./index.html" has 12 and ends that way too, so the top page is counted, and exactly one more
  // index.html must lie below it.
  for (const std::string& f : files)
    galleries += f.size() > 10 && f.substr(f.size() - 11) == "/index.html";
  EXPECT_EQ(galleries, 2);
  int status = 0;
  const std::string checked =
      Command("python3 " + kScripts + "check_html_links.py '" + out + "'", status);
  EXPECT_EQ(status, 0) << checked;
  // The script's output opens with a count; 5 fits two galleries and three pages. The space after
  // it keeps 50 or more from passing.
  EXPECT_EQ(checked.substr(0, 2), "5 ") << checked;

  for (int32_t arc : {4, 5}) {
    TJSONData xml;
    xml.AddInteger(u"exportType", 1);
    xml.AddBoolean(u"singleFile", true);
    xml.AddInteger(u"catId", catId);
    const std::string name = out + (arc == 4 ? "/list.xml" : "/marks.xbel");
    xml.AddStr(u"exportFName", name);
    xml.AddInteger(u"arcType", arc);
    auto written = Export(xml);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->GetInteger(u"result", -1), 0);
    // --nonet keeps xmllint from fetching anything over the network, and 2>&1 brings its
    // complaints into the failure message.
    const std::string lint = Command("xmllint --noout --nonet '" + name + "' 2>&1", status);
    EXPECT_EQ(status, 0) << lint;
    EXPECT_NE(Read(name).find("Bookmarked"), std::string::npos) << "bookmarks are kept";
  }
}

TEST_F(ExportE2E, CancelledExportLeavesTheFolderAsItWas) {
  // Forty more pages make the export long enough for the cancel to arrive while it is still
  // running.
  for (int i = 0; i < 40; ++i) {
    Save(catId, Page("http://example.com/c/p" + std::to_string(i) + ".html",
                     u"Filler " + Utf8ToWide(std::to_string(i)), i));
  }
  const std::string out = Out("cancel");
  // The user's own file sits just where the export would put its top page, so a cancel that comes
  // after some files were placed must still leave this one with its text.
  ASSERT_EQ(SaveBufToFile(Utf8ToWide(out + "/index.html"), "mine", 4), 0);
  const auto before = Files(out);
  TJSONData params;
  params.AddInteger(u"exportType", 1);
  params.AddBoolean(u"singleFile", true);
  params.AddInteger(u"catId", catId);
  params.AddStr(u"exportDir", out);
  params.AddInteger(u"arcType", 3);
  auto done = Export(params, true);
  ASSERT_TRUE(done);
  // The cancel races with the export. When the export wins there is nothing to check, so the test
  // is skipped, not failed.
  if (done->GetBoolean(u"isSomethingExported"))
    GTEST_SKIP() << "the export ended before the cancel";
  EXPECT_EQ(Files(out), before);
  EXPECT_EQ(Read(out + "/index.html"), "mine");
}

// A pid that no process has now: a child that has ended and been reaped.
pid_t EndedPid() {
  // The child leaves by _exit, which skips the exit handlers and buffered output it inherited from
  // the test. It must be reaped with waitpid, since an ended child that nobody has waited for
  // still keeps its pid.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(ExportE2E, AKilledExportsTemporaryFileGoesAtTheNextExportAndTheUsersFilesStay) {
  // Big enough that the MHT takes a while to write.
  for (int i = 0; i < 24; ++i) {
    TItemData big = Page("http://example.com/big/p" + std::to_string(i) + ".html",
                         u"Big " + Utf8ToWide(std::to_string(i)), i);
    // One MiB for each of the 24 pages, with i making the bytes differ from page to page.
    std::string noise(1 << 20, '\0');
    for (size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<char>((k * 131 + i) >> 3);
    big.content.files.push_back(
        ContentFile("http://example.com/big/noise.bin", "image/png", noise));
    ASSERT_TRUE(Save(catId, big));
  }
  const std::string out = Out("killed");
  // The export's own names are made of the target's name, ".zqtmp" or ".zqold", a pid, "-", a
  // number and "~". The near misses below each break one piece: no pid, no closing "~", a letter
  // for the number, no "-", or no name in front. A matching name is still kept when its process is
  // running, for which the test's own pid serves.
  const std::string dead = std::to_string(EndedPid());
  const std::string alive = std::to_string(getpid());
  // The user's files, some with names close to the export's own.
  const std::map<std::string, std::string> users = {
      {"tree.mht", "older tree"},
      {"tree.mht.zqtmp~", "mine"},
      {"tree.zqtmp" + dead + "-1.mht", "mine"},
      {"tree.mht.zqtmp" + dead + "-x~", "mine"},
      {"tree.mht.zqtmp" + dead + "1~", "mine"},
      {".zqtmp" + dead + "-1~", "mine"},
      {"notes.txt", "mine"},
      // A running process's: it may still be writing it.
      {"tree.mht.zqtmp" + alive + "-1~", "theirs"},
      // Moved aside by an export that ended, with its name taken since.
      {"both.mht", "newer"},
      {"both.mht.zqold" + dead + "-2~", "older"},
  };
  for (const auto& [name, text] : users)
    ASSERT_EQ(SaveBufToFile(Utf8ToWide(out + "/" + name), text.data(), text.size()), 0) << name;
  // A folder whose name fits the pattern in full: only files may be cleared away.
  ASSERT_EQ(mkdir((out + "/dir.zqtmp" + dead + "-3~").c_str(), 0755), 0);
  // Moved aside by an export that ended before it put its own in place.
  ASSERT_EQ(SaveBufToFile(Utf8ToWide(out + "/alone.mht.zqold" + dead + "-4~"), "aside", 5), 0);

  TJSONData params;
  params.AddInteger(u"exportType", 1);
  params.AddBoolean(u"singleFile", true);
  params.AddInteger(u"catId", catId);
  params.AddStr(u"exportFName", out + "/tree.mht");
  params.AddInteger(u"arcType", 0);
  auto started = Request("startexport", params);
  ASSERT_TRUE(started && started->GetStr(u"result") == "ok");
  // The pid in the name ties the file to this server, so none of the files prepared above can be
  // taken for it.
  const std::string ownTemp = "tree.mht.zqtmp" + std::to_string(server.pid()) + "-";
  auto tempOf = [&] {
    for (const std::string& name : Files(out))
      if (name.rfind("./" + ownTemp, 0) == 0) return name.substr(2);
    return std::string();
  };
  std::string temp;
  // Looks about every millisecond, up to 20000 times, because the file exists only while the
  // export is writing.
  for (int i = 0; i < 20000 && temp.empty(); ++i) {
    temp = tempOf();
    if (temp.empty()) std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(temp.empty()) << "no temporary file seen";
  // SIGKILL cannot be caught, so the server gets no chance to remove its temporary file, and the
  // next export has to.
  ASSERT_EQ(kill(server.pid(), SIGKILL), 0);
  // The old process must be over before the next export, since files of a running one are left
  // alone.
  server.WaitExit(10s);
  if (!fs::exists(out + "/" + temp)) GTEST_SKIP() << "the export ended before the kill";
  // The new tree was going to the temporary file, so the older one under the target name must be
  // whole.
  EXPECT_EQ(Read(out + "/tree.mht"), "older tree");

  ASSERT_TRUE(server.Start());
  // The restarted server needs the client registered again, while the base and item ids from
  // before the kill are used on.
  clientId = AddClient();
  ASSERT_FALSE(clientId.empty());
  TJSONData again;
  again.AddInteger(u"exportType", 0);
  again.AddBoolean(u"singleFile", true);
  JSONAddItemId(again, u"itemId", TItemId{catId, pageId});
  // Another target name in the same folder: the clearing must cover leftovers of other targets,
  // not only of its own.
  again.AddStr(u"exportFName", out + "/page.mht");
  again.AddInteger(u"arcType", 0);
  auto done = Export(again);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->GetInteger(u"result", -1), 0);

  EXPECT_FALSE(fs::exists(out + "/" + temp)) << "the killed export's temporary file is left";
  for (const auto& [name, text] : users) EXPECT_EQ(Read(out + "/" + name), text) << name;
  EXPECT_TRUE(fs::is_directory(out + "/dir.zqtmp" + dead + "-3~"));
  // The name alone.mht was free, so the file moved aside is put back under it. For both.mht the
  // name was taken, so there both files stay as they were.
  EXPECT_EQ(Read(out + "/alone.mht"), "aside");
  std::set<std::string> expected = {"./page.mht", "./alone.mht", "./dir.zqtmp" + dead + "-3~"};
  for (const auto& entry : users) expected.insert("./" + entry.first);
  // Comparing the full set also shows that the set-aside copy of alone.mht is gone under its old
  // name and that nothing new was left.
  EXPECT_EQ(Files(out), expected);
}

TEST_F(ExportE2E, FullDiskGivesTheDiskResultAndNoPartialFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const std::string out = Out("small");
  // The mount covers the folder just made, so whatever the export writes there has 16 KiB to fit
  // in, less what keep.txt takes. Where mounting is refused the test is skipped.
  if (mount("tmpfs", out.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  }
  // Unmounts on every way out, a failed ASSERT included, and before the fixture's home is
  // destroyed. MNT_DETACH takes the mount out of the tree even while something still has it open.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{out};
  ASSERT_EQ(SaveBufToFile(Utf8ToWide(out + "/keep.txt"), "mine", 4), 0);
  const auto before = Files(out);
  // Both target fields are filled in so that one set of params serves the formats that write one
  // file and the one that fills a folder.
  for (int32_t arc : {0, 1, 3}) {
    TJSONData params;
    params.AddInteger(u"exportType", 1);
    params.AddBoolean(u"singleFile", true);
    params.AddInteger(u"catId", catId);
    params.AddStr(u"exportDir", out);
    params.AddStr(u"exportFName", out + "/tree.mht");
    params.AddInteger(u"arcType", arc);
    auto done = Export(params);
    ASSERT_TRUE(done);
    const int32_t result = done->GetInteger(u"result", -1);
    EXPECT_TRUE(result == 5 || result == 4) << arc << ": " << result;
    EXPECT_FALSE(done->GetBoolean(u"isSomethingExported"));
    // Checked after each format, so a leftover is laid to the one that made it and cannot take up
    // room in the next run.
    EXPECT_EQ(Files(out), before) << arc;
  }
}

TEST_F(ExportE2E, GalleryByRequestAndOnTheShowRoute) {
  TJSONData params;
  params.AddInteger(u"catId", catId);
  auto reply = Request("getcatgallery", params);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->GetStr(u"result"), "ok");
  const std::string page = reply->GetObject(u"data")->GetStr(u"data");
  // Position 0: nothing may come before the document type.
  EXPECT_EQ(page.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\""), 0u);
  EXPECT_NE(page.find("href=\"qdzq://show/cat/" + baseId + "/" + std::to_string(subId) +
                      "/index.html\" class=\"zqlink\" data-type=\"cat\" data-catid=\"" +
                      std::to_string(subId) + "\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("class=\"zqlink\" data-type=\"page\" data-catid=\"" + std::to_string(catId) +
                      "\" data-itemid=\"" + std::to_string(pageId) + "\""),
            std::string::npos);
  EXPECT_NE(page.find("data-type=\"bookmark\""), std::string::npos);
  EXPECT_NE(page.find("<div class=\"card bookmark\">"), std::string::npos);

  const std::string shown =
      ExchangeTcp(server.port(), "GET /show/cat/" + baseId + "/" + std::to_string(catId) +
                                     "/index.html HTTP/1.1\r\n\r\n");
  EXPECT_EQ(shown.substr(0, shown.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_NE(shown.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  // The show route must give the very page the request gives, byte for byte.
  EXPECT_EQ(ReplyBody(shown), page);

  // A gallery of search results: the items are listed by id, and the key words come back in the
  // page's search field.
  TJSONData search;
  search.AddInteger(u"catId", 5);
  search.AddStr(u"keyWords", "notes");
  TItemIdsList ids;
  ids.push_back(TItemId{catId, pageId});
  search.AddArray(u"itemIds", ids.ToJSON());
  auto found = Request("getcatgallery", search);
  ASSERT_TRUE(found);
  const std::string results = found->GetObject(u"data")->GetStr(u"data");
  EXPECT_NE(results.find(" data-find=\"true\""), std::string::npos) << results;
  EXPECT_NE(results.find("value=\"notes\""), std::string::npos);

  TJSONData missing;
  missing.AddInteger(u"catId", 9999);
  auto none = Request("getcatgallery", missing);
  ASSERT_TRUE(none);
  // The same missing category is "notFound" by request and 404 on the show route.
  EXPECT_EQ(none->GetStr(u"result"), "notFound");
  const std::string absent =
      ExchangeTcp(server.port(), "GET /show/cat/" + baseId + "/9999/index.html HTTP/1.1\r\n\r\n");
  EXPECT_EQ(absent.substr(0, absent.find("\r\n")), "HTTP/1.1 404 Not Found");

  // The folder ids of this base under the address of another base.
  for (const std::string& other :
       {std::string("A1B2C3D4-0000-4000-8000-000000000001"), baseId + "0", std::string("x")}) {
    // The ids are real ones in this base, so only the base part of the address can be the ground
    // for a 404. The other bases are a well-formed id, this base's id with one character more,
    // which a comparison of beginnings would let through, and a single letter.
    for (const int32_t id : {catId, subId, 2}) {
      const std::string shownElsewhere =
          ExchangeTcp(server.port(), "GET /show/cat/" + other + "/" + std::to_string(id) +
                                         "/index.html HTTP/1.1\r\n\r\n");
      EXPECT_EQ(shownElsewhere.substr(0, shownElsewhere.find("\r\n")), "HTTP/1.1 404 Not Found")
          << other << " " << id;
    }
    // Put together by hand because Request would write this base's id into the params.
    TJSONData elsewhere;
    elsewhere.AddStr(u"clientId", clientId);
    elsewhere.AddStr(u"baseId", other);
    elsewhere.AddInteger(u"catId", catId);
    auto refused = ReplyJSON(ExchangeTcp(
        server.port(), RequestMessage("request", "getcatgallery", elsewhere.stringify())));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetStr(u"result"), "otherBase") << other;
  }
}

}  // namespace
}  // namespace sorvane
