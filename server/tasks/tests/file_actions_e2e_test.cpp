// The file, shell and clipboard requests and the browser extension's actions
// against the real zqserv: a program of the program folder gets exactly its
// arguments and no shell runs, the clipboard round trip works headless, the
// export-name check answers its texts, a page saved by the extension is
// stored with its thumbnail, and one saved to disk is written as an MHT.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/app_settings.h"
#include "common/base64.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/argv_dump.h"
#include "platform/tests/support/temp_home.h"
#include "support/server_process.h"
#include "support/test_files.h"

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using platform::testing::ArgvDump;
using platform::testing::TempHome;
using testing::Command;
using testing::ExchangeTcp;
using testing::ReplyBody;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;
using testing::TwoColourPng;

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Width, height and the colour of the bottom centre pixel of a JPEG.
struct TJpegFacts {
  int width = 0;
  int height = 0;
  uint8_t bottom[3] = {0, 0, 0};
};

TJpegFacts ReadJpeg(const std::string& jpeg) {
  TJpegFacts facts;
  if (jpeg.size() < 3 || static_cast<unsigned char>(jpeg[0]) != 0xFF) return facts;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  facts.width = info.output_width;
  facts.height = info.output_height;
  std::vector<uint8_t> row(static_cast<size_t>(facts.width) * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
  }
  for (int c = 0; c < 3; ++c) facts.bottom[c] = row[static_cast<size_t>(facts.width / 2) * 3 + c];
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return facts;
}

class FileActionsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A program folder of our own: a copy of the server with the helper
    // program beside it, so the test's program is one of "ours".
    programs = home.root() + "/programs";
    ASSERT_EQ(mkdir(programs.c_str(), 0700), 0);
    const std::string bin = SORVANE_BINARY_DIR "/bin";
    // A hard link where the file system allows it (it is large), else a copy.
    std::error_code linkError;
    std::filesystem::create_hard_link(bin + "/zqserv", programs + "/zqserv", linkError);
    if (linkError) std::filesystem::copy_file(bin + "/zqserv", programs + "/zqserv");
    for (const char* folder : {"langs", "html", "Docs"}) {
      if (Exists(bin + "/" + folder)) {
        symlink((bin + "/" + folder).c_str(), (programs + "/" + folder).c_str());
      }
    }
    ASSERT_EQ(
        symlink(platform::testing::ArgvDumpProgram().c_str(), (programs + "/argtool").c_str()), 0);
    // The product's own browser, as the extension's "startzqbrowser" starts it.
    ASSERT_EQ(
        symlink(platform::testing::ArgvDumpProgram().c_str(), (programs + "/sorvane").c_str()), 0);
    // The desktop's opener is the helper too, under its name.
    const std::string fakeBin = platform::testing::MakeFakeBin(home.root(), {"xdg-open"});
    const char* path = getenv("PATH");
    TempHome::Set("PATH", fakeBin + ":" + (path ? path : "/usr/bin:/bin"));
    dumpFile = home.root() + "/argv.dump";
    TempHome::Set("ARGV_DUMP_FILE", dumpFile);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    testing::SetServerBinary(programs + "/zqserv");
    ASSERT_TRUE(server.Start()) << "zqserv did not come up";
    clientId = AddClient();
    ASSERT_FALSE(clientId.empty());
  }
  void TearDown() override { testing::SetServerBinary({}); }

  std::string AddClient() {
    auto reply =
        ReplyJSON(ExchangeTcp(server.port(), RequestMessage("request", "addclient", "{}")));
    if (!reply) return {};
    TJSONData* data = reply->GetObject(u"data");
    return data ? data->GetStr(u"clientId") : std::string();
  }

  // The reply object of a request as our client.
  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    params.AddStr(u"clientId", clientId);
    return ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", name, params.stringify())));
  }

  // The reply object of an action, as the extension sends it.
  std::unique_ptr<TJSONData> Action(std::string_view name, const std::string& json) {
    return ReplyJSON(ExchangeTcp(
        server.port(),
        RequestMessage("doaction", name, json, "Origin: chrome-extension://abcdefghijklmnop\r\n")));
  }

  static TJSONData* Data(const std::unique_ptr<TJSONData>& reply) {
    return reply ? reply->GetObject(u"data") : nullptr;
  }

  TempHome home;
  std::string programs;
  std::string dumpFile;
  ServerProcess server;
  std::string clientId;
};

TEST_F(FileActionsE2E, ShellExecuteGivesOurProgramItsArgumentsAndRunsNoShell) {
  const std::string work = home.root() + "/work";
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  TempHome::WriteFile(work + "/x", "keep me");

  // A program outside the program folder is refused: nothing starts.
  TJSONData refused;
  refused.AddStr(u"operation", "open");
  refused.AddStr(u"fileName", "/bin/sh");
  refused.AddStr(u"parameters", "-c \"touch " + work + "/ran\"");
  auto reply = Request("shellexecute", refused);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->GetStr(u"result"), "error");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(Exists(work + "/ran"));
  EXPECT_FALSE(Exists(dumpFile));

  // A document goes to the opener, alone.
  const std::string document = work + "/notes; rm -rf x.txt";
  TempHome::WriteFile(document, "text");
  TJSONData open;
  open.AddStr(u"operation", "open");
  open.AddStr(u"fileName", document);
  open.AddStr(u"parameters", "--extra");
  ASSERT_TRUE(Request("shellexecute", open));
  ArgvDump opened = platform::testing::WaitForArgvDump(dumpFile);
  ASSERT_TRUE(opened.written);
  EXPECT_EQ(opened.arguments, std::vector<std::string>{document});
  unlink(dumpFile.c_str());

  TJSONData run;
  run.AddStr(u"operation", "open");
  run.AddStr(u"fileName", "argtool");
  run.AddStr(u"parameters", "a \"b c\" ;rm -rf x");
  run.AddStr(u"folder", work);
  run.AddInteger(u"showCmd", 1);
  reply = Request("shellexecute", run);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->GetStr(u"result"), "ok");
  const ArgvDump dump = platform::testing::WaitForArgvDump(dumpFile);
  ASSERT_TRUE(dump.written) << "the program did not run";
  EXPECT_EQ(dump.arguments, (std::vector<std::string>{"a", "b c", ";rm", "-rf", "x"}));
  EXPECT_EQ(dump.folder, work);
  EXPECT_EQ(TempHome::ReadFile(work + "/x"), "keep me");
}

TEST_F(FileActionsE2E, ClipboardRoundTripWithoutADisplay) {
  TJSONData put;
  put.AddStr(u"text",
             "Gr\xc3\xbc\xc3\x9f"
             "e\r\nline two");
  ASSERT_TRUE(Request("toclipboard", put));
  TJSONData asText;
  asText.AddInteger(u"format", 0);
  TJSONData* data = nullptr;
  auto text = Request("fromclipboard", asText);
  ASSERT_TRUE(data = Data(text));
  EXPECT_EQ(data->GetStr(u"text"),
            "Gr\xc3\xbc\xc3\x9f"
            "e\r\nline two");
  // Only text is there: no HTML.
  TJSONData asHtml;
  asHtml.AddInteger(u"format", 1);
  auto html = Request("fromclipboard", asHtml);
  ASSERT_TRUE(data = Data(html));
  EXPECT_EQ(data->GetStr(u"text"), "");
  for (const auto& [format, present] : {std::pair{0, true}, {1, false}, {2, true}, {7, false}}) {
    TJSONData test;
    test.AddInteger(u"format", format);
    auto is = Request("isclipboardformat", test);
    ASSERT_TRUE(data = Data(is));
    EXPECT_EQ(data->GetBoolean(u"result"), present) << format;
  }
}

TEST_F(FileActionsE2E, FileRequestsAndTheExtensionsFileActions) {
  const std::string work = home.root() + "/work/";
  mkdir(work.c_str(), 0700);
  TempHome::WriteFile(work + "exists.mht", "x");
  TempHome::WriteFile(home.root() + "/afile", "x");
  struct Case {
    std::string name;
    int arcType;
    bool nameChecked;
    std::string result;
    std::string checked;
  } cases[] = {
      {"", 0, false, "noFname", ""},
      {"C:", 0, false, "wrongFname", "C:"},
      {work + "a#b%.chm", 1, false, "ok", work + "ab.chm"},
      {work + "page.txt", 0, false, "ok", work + "page.txt.mht"},
      {work + "exists.mht", 0, false, "fileExists", work + "exists.mht"},
      {work + "exists.mht", 0, true, "ok", work + "exists.mht"},
      {work + std::string(250, 'n') + ".mht", 0, true, "longPath", ""},
      {home.root() + "/afile/x.mht", 0, false, "folderForbidden", home.root() + "/afile/x.mht"},
  };
  for (const Case& c : cases) {
    TJSONData params;
    params.AddStr(u"fileName", c.name);
    params.AddInteger(u"arcType", c.arcType);
    params.AddBoolean(u"nameChecked", c.nameChecked);
    auto reply = Action("checkfname", params.stringify());
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->GetStr(u"result"), c.result) << c.name;
    if (!c.checked.empty()) {
      TJSONData* data = Data(reply);
      ASSERT_TRUE(data) << c.name;
      EXPECT_EQ(data->GetStr(u"fileName"), c.checked);
      EXPECT_EQ(data->GetStr(u"filename"), c.checked);
    }
  }

  // writefile and readfile, and a name the folder requests refuse.
  TJSONData write;
  write.AddStr(u"fileName", work + "sub/data.bin");
  write.AddStr(u"data", Base64Encode(std::string("\x00\x01zz", 4)));
  auto written = Request("writefile", write);
  ASSERT_TRUE(Data(written));
  EXPECT_EQ(Data(written)->GetInteger(u"result", -1), 0);
  TJSONData read;
  read.AddStr(u"fileName", work + "sub/data.bin");
  auto readBack = Request("readfile", read);
  ASSERT_TRUE(Data(readBack));
  EXPECT_EQ(Base64Decode(Data(readBack)->GetStr(u"data")), std::string("\x00\x01zz", 4));

  TJSONData climb;
  climb.AddStr(u"path", work);
  climb.AddStr(u"fileName", "../escaped");
  auto refused = Request("createfolder", climb);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->GetStr(u"result"), "error");
  EXPECT_FALSE(Exists(home.root() + "/escaped"));
  auto folder = Action("createfolder", "{\"fileName\":\"" + work + "\",\"title\":\" New \"}");
  ASSERT_TRUE(Data(folder));
  EXPECT_EQ(Data(folder)->GetStr(u"filename"), "New");
  EXPECT_TRUE(Exists(work + "New"));

  // The pickers of the extension answer the list itself as "data".
  auto folders = Action("getfolders", "{\"fileName\":\"" + work + "\"}");
  ASSERT_TRUE(Data(folders));
  EXPECT_EQ(Data(folders)->DataType(), jsArray);
  ASSERT_EQ(Data(folders)->count(), 2);
  EXPECT_EQ(Data(folders)->GetObject(0)->GetStr(u"title"), "New");
  auto files = Action("getfiles", "{\"fileName\":\"" + work + "\",\"arcType\":0}");
  ASSERT_TRUE(Data(files));
  ASSERT_EQ(Data(files)->count(), 1);
  EXPECT_EQ(Data(files)->GetObject(0)->GetStr(u"key"), "exists.mht");
  auto exists = Action("fileexists", "{\"fileName\":\"" + work + "exists.mht\"}");
  ASSERT_TRUE(exists);
  EXPECT_EQ(exists->GetStr(u"result"), "exist");
}

TEST_F(FileActionsE2E, ExtensionSavesAPageWithItsThumbnail) {
  auto check = Action("checkserver", "{}");
  ASSERT_TRUE(Data(check));
  EXPECT_TRUE(Data(check)->GetBoolean(u"isZQBrowser"));
  EXPECT_FALSE(Data(check)->GetStr(u"version").empty());

  auto options = Action("getoptions", "{}");
  ASSERT_TRUE(options);
  ASSERT_EQ(options->GetStr(u"result"), "ok");
  const std::string baseId = Data(options)->GetStr(u"baseId");
  const int32_t catId = Data(options)->GetInteger(u"catId", 0);
  ASSERT_FALSE(baseId.empty());
  ASSERT_GT(catId, 0);
  ASSERT_NE(Data(options)->GetObject(u"cats"), nullptr);

  const std::string page =
      "<html><head><title>Saved</title></head><body qdzq_id=\"7\"><p>From the extension</p>"
      "<img src=\"pic.png\"></body></html>";
  const std::string record =
      "{\"main\":{\"data\":\"" + Base64Encode(page) +
      "\",\"url\":\"http://example.com/saved.html\",\"mime\":\"text/html\",\"chset\":\"utf-8\","
      "\"title\":\"Saved &amp; stored\",\"catId\":" +
      std::to_string(catId) + "},\"files\":[{\"data\":\"" + Base64Encode(TwoColourPng(20, 20, 10)) +
      "\",\"url\":\"http://example.com/pic.png\",\"mime\":\"image/png\"}],"
      "\"screenShot\":\"data:image/png;base64," +
      Base64Encode(TwoColourPng(1000, 3000, 1000)) + "\"}";
  auto saved = Action("save", record);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->GetStr(u"result"), "ok");

  TJSONData list;
  list.AddInteger(u"catId", catId);
  auto items = Request("getitems", list);
  ASSERT_TRUE(Data(items));
  TJSONData* array = Data(items)->GetObject(u"items");
  ASSERT_TRUE(array);
  ASSERT_EQ(array->count(), 1);
  TJSONData* item = array->GetObject(0);
  EXPECT_EQ(item->GetStr(u"title"), "Saved & stored");
  const TJSONData* pair = item->GetObject(u"itemId");
  ASSERT_TRUE(pair);
  const int32_t itemId = pair->GetInteger(1);
  ASSERT_GT(itemId, 0);

  TJSONData thumbParams;
  auto itemIdArray = std::make_unique<TJSONData>(jsArray);
  itemIdArray->AddInteger(u"", catId);
  itemIdArray->AddInteger(u"", itemId);
  thumbParams.AddArray(u"itemId", std::move(itemIdArray));
  auto thumb = Request("getitemthumbnail", thumbParams);
  ASSERT_TRUE(Data(thumb));
  const TJpegFacts facts = ReadJpeg(Base64Decode(Data(thumb)->GetStr(u"data")));
  EXPECT_EQ(facts.width, 150);
  EXPECT_EQ(facts.height, 150);
  // The top square of the red-over-blue picture is red to its bottom.
  EXPECT_GT(facts.bottom[0], 200);
  EXPECT_LT(facts.bottom[2], 60);

  const std::string shown =
      ExchangeTcp(server.port(), "GET /show/item/" + baseId + "/" + std::to_string(catId) + "/" +
                                     std::to_string(itemId) + "/ HTTP/1.1\r\n\r\n");
  EXPECT_NE(shown.find("From the extension"), std::string::npos);
  EXPECT_EQ(shown.find("qdzq_id"), std::string::npos);

  // presave finds the saved address only when ReSaveDlg is on.
  auto presave =
      Action("presave",
             "{\"url\":\"http://example.com/saved.html\",\"catId\":" + std::to_string(catId) + "}");
  ASSERT_TRUE(presave);
  EXPECT_EQ(presave->GetStr(u"result"), "isUrlInFolder");
  ASSERT_TRUE(Data(presave));
  EXPECT_EQ(Data(presave)->GetStr(u"url"), "http://example.com/saved.html");
  SetAppSetBool(TAppSets::kReSaveDlg, false);
  presave =
      Action("presave",
             "{\"url\":\"http://example.com/saved.html\",\"catId\":" + std::to_string(catId) + "}");
  ASSERT_TRUE(presave);
  EXPECT_EQ(presave->GetStr(u"result"), "ok");
  EXPECT_EQ(Data(presave), nullptr);
  auto empty = Action("presave", "{\"url\":\"\"}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetStr(u"result"), "error");

  // A save the base could not write is not answered "ok": the category's
  // folder is taken away and a file put in its place.
  std::string catFolder;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(Data(options)->GetStr(u"openCollection"))) {
    if (entry.path().extension() == ".zqa") catFolder = entry.path().parent_path().string();
  }
  ASSERT_FALSE(catFolder.empty());
  ASSERT_EQ(rename(catFolder.c_str(), (catFolder + ".away").c_str()), 0);
  TempHome::WriteFile(catFolder, "in the way");
  auto unwritten = Action("save", "{\"main\":{\"data\":\"" + Base64Encode(page) +
                                      "\",\"url\":\"http://example.com/third.html\","
                                      "\"mime\":\"text/html\",\"catId\":" +
                                      std::to_string(catId) + "}}");
  ASSERT_TRUE(unwritten);
  EXPECT_EQ(unwritten->GetStr(u"result"), "error");
  unlink(catFolder.c_str());
  rename((catFolder + ".away").c_str(), catFolder.c_str());

  // A save into a category that does not exist is refused too.
  auto lost = Action("save", "{\"main\":{\"data\":\"" + Base64Encode(page) +
                                 "\",\"url\":\"http://example.com/other.html\","
                                 "\"mime\":\"text/html\",\"catId\":9999}}");
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->GetStr(u"result"), "error");
}

TEST_F(FileActionsE2E, OpenBaseShowInFileManagerAndExtensionClients) {
  auto options = Action("getoptions", "{}");
  ASSERT_TRUE(Data(options));
  const std::string baseId = Data(options)->GetStr(u"baseId");
  const std::string current = Data(options)->GetStr(u"openCollection");
  ASSERT_FALSE(current.empty());
  // The current base's folder: the option block, no switch.
  auto opened = Action("openbase", "{\"path\":\"" + current + "\"}");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->GetStr(u"result"), "ok");
  ASSERT_TRUE(Data(opened));
  EXPECT_EQ(Data(opened)->GetStr(u"baseId"), baseId);
  EXPECT_NE(Data(opened)->GetObject(u"cats"), nullptr);

  // Without a file manager on D-Bus the file's folder goes to the opener.
  const std::string file = home.root() + "/shown.txt";
  TempHome::WriteFile(file, "x");
  TJSONData show;
  show.AddStr(u"folder", file);
  ASSERT_TRUE(Request("showexplorerroot", show));
  const ArgvDump dump = platform::testing::WaitForArgvDump(dumpFile);
  ASSERT_TRUE(dump.written);
  EXPECT_EQ(dump.arguments, std::vector<std::string>{home.root()});

  // The extension's client registration answers nothing but "ok".
  auto add = Action("addclient", "{\"clientWnd\":12345,\"clientId\":\"ext-1\"}");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->GetStr(u"result"), "ok");
  EXPECT_EQ(Data(add), nullptr);
  auto del = Action("delclient", "{\"clientWnd\":12345}");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->GetStr(u"result"), "ok");
}

// What a web page in a browser can make the browser send to the port (an
// image, a link, a form, a fetch in no-cors mode, from any origin) starts
// nothing and changes nothing; the extension's request and our own
// clients' still do.
TEST_F(FileActionsE2E, WebPagesStartNothingAndChangeNothing) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  const std::string browser =
      host +
      "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/102.0.5005.177 Safari/537.36\r\nAccept-Encoding: gzip, deflate, br\r\n"
      "Accept-Language: en-US,en;q=0.9\r\nConnection: keep-alive\r\n";
  const std::string other = "http://127.0.0.1:" + std::to_string(server.port() + 1);
  struct Form {
    const char* what;
    std::string method;
    std::string headers;
    std::string body;
  };
  const Form forms[] = {
      {"an image", "GET",
       browser +
           "Accept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8\r\n"
           "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n"
           "Referer: http://pages.example/\r\n",
       ""},
      {"a link of a browser without fetch metadata", "GET",
       browser + "Accept: text/html,application/xhtml+xml,*/*;q=0.8\r\n"
                 "Upgrade-Insecure-Requests: 1\r\n",
       ""},
      {"a no-cors fetch with a JSON type it drops", "GET",
       browser + "Sec-Fetch-Mode: no-cors\r\nSec-Fetch-Site: same-origin\r\n"
                 "Content-Type: application/json\r\n",
       ""},
      {"a form", "POST",
       browser + "Origin: http://pages.example\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\n",
       "parentId=2&name=Web+page"},
      {"a text form of a sandboxed page", "POST",
       browser + "Origin: null\r\nContent-Type: text/plain\r\n",
       "{\"clientId\":\"" + clientId + "\",\"parentId\":2,\"name\":\"Web page\"}"},
      {"a no-cors fetch from another local port", "POST",
       browser + "Origin: " + other +
           "\r\nContent-Type: text/plain;charset=UTF-8\r\nSec-Fetch-Mode: no-cors\r\n",
       "{\"clientId\":\"" + clientId + "\",\"parentId\":2,\"name\":\"Web page\"}"},
      {"a form of a browser that names no origin", "POST",
       browser + "Content-Type: text/plain; application/json\r\n",
       "{\"clientId\":\"" + clientId + "\",\"parentId\":2,\"name\":\"Web page\"}"},
      {"a POST with no type", "POST", browser,
       "{\"clientId\":\"" + clientId + "\",\"parentId\":2,\"name\":\"Web page\"}"},
  };
  const char* paths[] = {"/doaction/startzqbrowser", "/doaction/newcat", "/request/1.2/addcat",
                         "/asyncrequest/1.2/addcat"};
  for (const Form& form : forms) {
    for (const char* path : paths) {
      std::string message = form.method + " " + path + " HTTP/1.1\r\n" + form.headers;
      if (form.method == "POST")
        message += "Content-Length: " + std::to_string(form.body.size()) + "\r\n";
      message += "\r\n" + form.body;
      const std::string reply = ExchangeTcp(server.port(), message);
      if (std::string(path).rfind("/asyncrequest/", 0) == 0) continue;
      auto json = ReplyJSON(reply);
      ASSERT_TRUE(json) << form.what << " " << path << "\n" << reply;
      EXPECT_EQ(json->GetStr(u"result"), "forbidden") << form.what << " " << path;
    }
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(Exists(dumpFile)) << "a web page started the browser";
  TJSONData cats;
  auto tree = Request("getcats", cats);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->stringify().find("Web page"), std::string::npos) << tree->stringify();

  // The extension's request starts the product's browser...
  auto started = Action("startzqbrowser", "{}");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->GetStr(u"result"), "ok");
  EXPECT_TRUE(platform::testing::WaitForArgvDump(dumpFile).written);
  // ...and our own clients' POST of JSON changes the base.
  TJSONData cat;
  cat.AddInteger(u"parentId", 2);
  cat.AddStr(u"name", "Web page");
  auto added = Request("addcat", cat);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->GetStr(u"result"), "ok");
}

TEST_F(FileActionsE2E, SaveToDiskWritesAnMhtOrAnswersTheExportFailure) {
  const std::string out = home.root() + "/out";
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  const std::string picture = TwoColourPng(4, 4, 2);
  auto record = [&](const std::string& target) {
    return "{\"saveAs\":\"todisk\",\"main\":{\"data\":\"" +
           Base64Encode("<html><body qdzq_id=\"7\"><img src=\"dot.png\">x</body></html>") +
           "\",\"url\":\"http://example.com/page.html\",\"mime\":\"text/html\","
           "\"title\":\"Saved to disk\",\"fileName\":\"" +
           target + "\",\"arcType\":\"0\"},\"files\":[{\"data\":\"" + Base64Encode(picture) +
           "\",\"url\":\"http://example.com/dot.png\",\"mime\":\"image/png\"}]}";
  };
  auto saved = Action("save", record(out + "/page.mht"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->GetStr(u"result"), "ok");

  int status = 0;
  const std::string script = SORVANE_SOURCE_DIR "/server/tasks/tests/scripts/check_mht.py";
  const std::string json = Command("python3 " + script + " '" + out + "/page.mht'", status);
  ASSERT_EQ(status, 0) << json;
  auto mht = ParseJSON(json);
  ASSERT_TRUE(mht) << json;
  EXPECT_EQ(mht->GetStr(u"subject"), "Saved to disk");
  EXPECT_EQ(mht->GetStr(u"contentType"), "multipart/related");
  EXPECT_EQ(mht->GetInteger(u"defects", -1), 0);
  TJSONData* parts = mht->GetObject(u"parts");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->count(), 2);
  EXPECT_EQ(parts->GetObject(0)->GetStr(u"location"), "http://example.com/page.html");
  const std::string page = Base64Decode(parts->GetObject(0)->GetStr(u"data"));
  EXPECT_EQ(page.find("qdzq_id"), std::string::npos) << page;
  EXPECT_EQ(parts->GetObject(1)->GetStr(u"location"), "http://example.com/dot.png");
  EXPECT_TRUE(Base64Decode(parts->GetObject(1)->GetStr(u"data")) == picture);

  // A folder that does not exist: the write fails with room on the disk,
  // and nothing is left behind.
  auto failed = Action("save", record(out + "/no/such/page.mht"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->GetStr(u"result"), "Fail");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace sorvane
