// The icon requests of the real zqserv: a site's icon out of the pages
// stored from it, and a file type's small icon out of the desktop's MIME
// database and icon theme. The server's data folders are the test's own: a
// small MIME database and hicolor theme whose pictures tell the icons apart.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/base64.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"
#include "support/server_process.h"
#include "support/stored_items.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using testing::ExchangeTcp;
using testing::ReplyJSON;
using testing::RequestMessage;
using testing::ServerProcess;

// Most significant byte first, as PNG stores its numbers: 16 becomes 00 00 00 10. The cast keeps
// the low eight bits of each shifted value.
void PutBe32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, but the
// CRC covers the type as well, so the two are joined first. IEND with no data thus has length 0
// and a CRC over its four letters.
void PutChunk(std::string& png, const char* type, const std::string& data) {
  PutBe32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  PutBe32(png, static_cast<uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A side x side PNG of one opaque colour.
std::string SolidPng(int side, uint8_t red, uint8_t green, uint8_t blue) {
  std::string header;
  PutBe32(header, static_cast<uint32_t>(side));
  PutBe32(header, static_cast<uint32_t>(side));
  // The explicit length keeps the zero bytes. After depth 8 and colour type 6 they mean deflate,
  // the standard filter method and no interlacing, which completes the 13 bytes of IHDR.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  std::string raw;
  for (int y = 0; y < side; ++y) {
    // Each row starts with its filter type; 0 means the pixels follow unfiltered. At side 16 a row
    // takes 1 + 16 * 4 = 65 bytes.
    raw.push_back('\0');
    for (int x = 0; x < side; ++x) raw += std::string{char(red), char(green), char(blue), '\xff'};
  }
  // `size` goes into compress as the room available and comes out as the bytes written, so the
  // buffer is cut to it before it becomes the IDAT data.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  packed.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  return png;
}

// Makes the missing parent folders first. The stream is a temporary, so the file is flushed and
// closed by the end of the statement, before a server could look for it.
void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Low byte first: 34 12 gives 0x1234. The casts to uint8_t stop bytes from 0x80 up being widened
// as negative numbers. The caller checks that both bytes exist.
uint32_t Le16(const std::string& b, size_t at) {
  return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t Le32(const std::string& b, size_t at) {
  return Le16(b, at) | Le16(b, at + 2) << 16;
}

// The colour (0xRRGGBB) in the middle of a one-image 16 x 16 icon file with
// a 32-bit bitmap; -1 when the bytes are no such icon.
int64_t IconMiddleColour(const std::string& ico) {
  // 22 bytes are the 6-byte header and one 16-byte directory entry. The header must hold 0, type 1
  // for an icon, and an image count of 1.
  if (ico.size() < 22 || Le16(ico, 0) != 0 || Le16(ico, 2) != 1 || Le16(ico, 4) != 1) return -1;
  if (uint8_t(ico[6]) != 16 || uint8_t(ico[7]) != 16) return -1;
  const size_t offset = Le32(ico, 18);
  // The size is tested first, so the reads after it stay inside the string: a 40-byte bitmap
  // header and 1024 bytes of pixels. The height field is 32 for a 16-pixel icon because it counts
  // the colour rows and the mask rows together.
  if (offset + 40 + 16 * 16 * 4 > ico.size() || Le32(ico, offset + 4) != 16 ||
      Le32(ico, offset + 8) != 32 || Le16(ico, offset + 14) != 32)
    return -1;
  // Row 8, column 8 at 4 bytes a pixel: 544 bytes past the bitmap header. Bytes are stored blue,
  // green, red, so red is read from offset 2.
  const size_t pixel = offset + 40 + (8 * 16 + 8) * 4;
  return int64_t(uint8_t(ico[pixel + 2])) << 16 | uint8_t(ico[pixel + 1]) << 8 |
         uint8_t(ico[pixel]);
}

// The same for a 16 x 16 24-bit BMP file.
int64_t BmpMiddleColour(const std::string& bmp) {
  // 54 bytes are the 14-byte file header and the 40-byte bitmap header; width, height and bit
  // depth are read only once those are known to be there.
  if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0 || Le32(bmp, 18) != 16 ||
      Le32(bmp, 22) != 16 || Le16(bmp, 28) != 24)
    return -1;
  // The field at 10 says where the pixels start. A row is 16 * 3 = 48 bytes, already a multiple of
  // four, so it has no padding; the middle pixel is 8 * 48 + 8 * 3 = 408 bytes in.
  const size_t pixel = Le32(bmp, 10) + 8 * 48 + 8 * 3;
  if (pixel + 3 > bmp.size()) return -1;
  return int64_t(uint8_t(bmp[pixel + 2])) << 16 | uint8_t(bmp[pixel + 1]) << 8 |
         uint8_t(bmp[pixel]);
}

// These match the pictures SetUp draws. The 32-pixel PDF icon is blue and has no constant here, so
// taking the wrong size shows up as a mismatch.
constexpr int64_t kPdfRed = 0xC00000;
constexpr int64_t kTextGreen = 0x00A000;
constexpr int64_t kGenericGrey = 0x808080;

// Runs a server against a MIME database and theme written for the test. SetUp prepares the files
// and registers a client; Request then adds the client and base ids to what the helpers send, and
// IconData reduces a reply to its icon bytes or a marker in angle brackets.
class IconsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dirs = getenv("XDG_DATA_DIRS");
    if (dirs != nullptr) savedDataDirs = dirs;
    // Tells an unset variable from an empty one, so that TearDown can restore either state.
    hadDataDirs = dirs != nullptr;
    // Only the test's folders: the machine's own theme would decide otherwise.
    const std::string data = home.root() + "/data";
    // Set before the server is started, so that the new process can inherit it. The folder named
    // here is never filled: the test's files go under "data".
    setenv("XDG_DATA_DIRS", (home.root() + "/system").c_str(), 1);
    // The "cs" flag makes Makefile.ZQ a case-sensitive pattern; the other two lack it, so
    // "Report.PDF" still matches "*.pdf".
    WriteFile(data + "/mime/globs2",
              "# weight:type:glob\n50:application/pdf:*.pdf\n50:text/x-zqnotes:*.zqn\n"
              "60:application/x-zqcase:Makefile.ZQ:cs\n");
    // The theme has no icon named after text/x-zqnotes itself, so this line leads to the
    // text-x-generic picture.
    WriteFile(data + "/mime/generic-icons", "text/x-zqnotes:text-x-generic\n");
    const std::string theme = data + "/icons/hicolor";
    // The 32-pixel folder is listed first, so simply taking the first folder that has the icon
    // would give the blue PDF picture.
    WriteFile(theme + "/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=32x32/mimetypes,16x16/mimetypes\n\n"
              "[32x32/mimetypes]\nContext=MimeTypes\nSize=32\nType=Fixed\n\n"
              "[16x16/mimetypes]\nContext=MimeTypes\nSize=16\nType=Fixed\n");
    // The PDF icon also at 32 in another colour: the 16-pixel one is taken.
    WriteFile(theme + "/16x16/mimetypes/application-pdf.png", SolidPng(16, 0xC0, 0, 0));
    WriteFile(theme + "/32x32/mimetypes/application-pdf.png", SolidPng(32, 0, 0, 0xFF));
    // Only at 32: scaled down to 16.
    WriteFile(theme + "/32x32/mimetypes/text-x-generic.png", SolidPng(32, 0, 0xA0, 0));
    WriteFile(theme + "/16x16/mimetypes/application-x-generic.png", SolidPng(16, 0x80, 0x80, 0x80));

    ASSERT_TRUE(server.Start()) << "zqserv did not come up";
    // clientId is still empty during this call, so Request sends none; from here on it goes with
    // each request.
    clientId = AddClient();
    ASSERT_FALSE(clientId.empty());
  }

  // gtest runs this even when an ASSERT in SetUp failed, so the variable is restored for later
  // tests in that case too.
  void TearDown() override {
    if (hadDataDirs) {
      setenv("XDG_DATA_DIRS", savedDataDirs.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_DIRS");
    }
  }

  // Adds the ids to the caller's own object, so a fresh `params` is built for each request; a
  // reused one would get them twice.
  std::unique_ptr<TJSONData> Request(std::string_view name, TJSONData& params) {
    if (!clientId.empty()) params.AddStr(u"clientId", clientId);
    if (!baseId.empty()) params.AddStr(u"baseId", baseId);
    return ReplyJSON(
        ExchangeTcp(server.port(), RequestMessage("request", name, params.stringify())));
  }

  // The reply's "data" decoded; "<result>" when the result was not "ok".
  std::string IconData(std::string_view name, TJSONData& params) {
    auto reply = Request(name, params);
    if (!reply) return "<no reply>";
    if (reply->GetStr(u"result") != "ok") return "<" + reply->GetStr(u"result") + ">";
    TJSONData* data = reply->GetObject(u"data");
    // An "ok" reply without data gives an empty string, which the tests read as "no icon",
    // distinct from the bracketed failures.
    return data ? data->GetStrFromBase64(u"data") : std::string();
  }

  std::string FileIcon(const std::string& name, int index = 0) {
    TJSONData params;
    params.AddStr(u"fileName", name);
    params.AddInteger(u"iconIndex", index);
    return IconData("getfileicon", params);
  }

  std::string SiteIcon(const std::string& url) {
    TJSONData params;
    params.AddStr(u"url", url);
    return IconData("getsiteicon", params);
  }

  std::string AddClient() {
    TJSONData params;
    auto reply = Request("addclient", params);
    if (!reply || reply->GetStr(u"result") != "ok") return {};
    TJSONData* data = reply->GetObject(u"data");
    return data ? data->GetStr(u"clientId") : std::string();
  }

  bool NewBase() {
    TJSONData params;
    params.AddStr(u"path", home.root() + "/Research");
    auto reply = Request("newbase", params);
    TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    // The outcome is taken from the result inside "data"; the default of -1 makes a missing one
    // count as failure.
    if (!data || data->GetInteger(u"result", -1) != 0) return false;
    baseId = data->GetStr(u"baseId");
    return !baseId.empty();
  }

  // Returns 0 on failure, which is why the callers ask for an id above 0. As parentId, 0 puts the
  // category at the top.
  int32_t AddCat(const std::string& name, int32_t parentId) {
    TJSONData params;
    params.AddInteger(u"parentId", parentId);
    params.AddStr(u"name", name);
    auto reply = Request("addcat", params);
    TJSONData* data = reply ? reply->GetObject(u"data") : nullptr;
    return data ? data->GetInteger(u"catId", 0) : 0;
  }

  bool SavePage(int32_t catId, const std::string& url, const std::string& icon) {
    TItemData item = testing::PageItem(url, "<html><body>page</body></html>", u"Page");
    // The mark and the bytes are set together; with an empty `icon` the page is stored with
    // neither.
    if (!icon.empty()) {
      item.MetaData.IconMark = mkCustom;
      item.icon = icon;
    }
    TJSONData params;
    params.AddInteger(u"catId", catId);
    params.AddObject(u"itemData", item.ToJSON());
    auto reply = Request("savepage", params);
    return reply && reply->GetStr(u"result") == "ok";
  }

  // Declared before `server`, so it is destroyed after it and the folder outlives the server
  // object that uses it.
  platform::testing::TempHome home;
  ServerProcess server;
  std::string clientId;
  std::string baseId;
  std::string savedDataDirs;
  bool hadDataDirs = false;
};

TEST_F(IconsE2E, SiteIconIsTheOneStoredWithAPageOfTheSite) {
  ASSERT_TRUE(NewBase());
  const int32_t top = AddCat("Sites", 0);
  ASSERT_GT(top, 0);
  const int32_t nested = AddCat("Nested", top);
  ASSERT_GT(nested, 0);
  // The first four bytes are how an icon file begins; the length 4 keeps its zeros. The rest is
  // plain text, enough to tell the two icons apart, as the bytes are expected back unchanged.
  const std::string alpha = std::string("\0\0\1\0", 4) + "alpha-icon";
  const std::string beta = std::string("\0\0\1\0", 4) + "beta-icon";
  ASSERT_TRUE(SavePage(top, "http://alpha.test:8080/a.html", alpha));
  // A page of the same site without an icon, in another category: it must not hide the icon stored
  // with the first page.
  ASSERT_TRUE(SavePage(nested, "http://alpha.test:8080/b.html", std::string()));
  ASSERT_TRUE(SavePage(nested, "https://beta.test/deep/page.html", beta));

  struct Case {
    const char* url;
    std::string icon;
  } cases[] = {
      {"http://alpha.test:8080/a.html", alpha},
      {"http://alpha.test:8080/favicon.ico", alpha},
      {"HTTP://Alpha.Test:8080/other.html", alpha},
      {"https://beta.test/deep/page.html", beta},
      {"https://beta.test/favicon.ico", beta},
      // Another port or scheme is another site.
      {"http://alpha.test/favicon.ico", ""},
      {"http://beta.test/favicon.ico", ""},
      {"http://gamma.test/favicon.ico", ""},
      {"not an address", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SiteIcon(c.url), c.icon) << c.url;

  // The stored icon survives the server's restart (it is read from the base).
  ASSERT_EQ(server.Stop(SIGTERM), 0);
  ASSERT_TRUE(server.Start());
  // The restarted server needs a new client. baseId is kept, so the next request names the base by
  // its old id without another newbase.
  clientId = AddClient();
  EXPECT_EQ(SiteIcon("http://alpha.test:8080/favicon.ico"), alpha);
}

TEST_F(IconsE2E, FileIconIsTheThemesIconOfTheType) {
  // The type comes from the name alone: a bare ".pdf", capitals and a full path give the same
  // icon, and none of these files is created. Names with no icon of their own or generic one in
  // the theme end at the grey application-x-generic.
  struct Case {
    const char* name;
    int64_t colour;
  } cases[] = {
      {".pdf", kPdfRed},
      {"Report.PDF", kPdfRed},
      {"/home/someone/papers/x.pdf", kPdfRed},
      // The type's generic icon, found only at 32 pixels.
      {"todo.zqn", kTextGreen},
      // A case-sensitive pattern matches only its own spelling.
      {"Makefile.ZQ", kGenericGrey},
      {"makefile.zq", kGenericGrey},
      {".zz-unknown", kGenericGrey},
      {"no-extension", kGenericGrey},
  };
  for (const Case& c : cases) EXPECT_EQ(IconMiddleColour(FileIcon(c.name)), c.colour) << c.name;

  TJSONData strip;
  strip.AddStr(u"fileName", ".pdf");
  // getfileicons answers with a BMP rather than an icon file; for one name it is a single 16 x 16
  // picture.
  EXPECT_EQ(BmpMiddleColour(IconData("getfileicons", strip)), kPdfRed);
  // A file has its type's icon only.
  EXPECT_EQ(FileIcon(".pdf", 1), "");
}

TEST_F(IconsE2E, IconRequestsRefuseMissingParameters) {
  TJSONData noName;
  noName.AddInteger(u"iconIndex", 0);
  EXPECT_EQ(IconData("getfileicon", noName), "<errorInputData>");
  TJSONData noStripName;
  EXPECT_EQ(IconData("getfileicons", noStripName), "<errorInputData>");
  // A negative index is refused as bad input, whereas index 1 in the test above is valid and
  // merely yields no icon.
  EXPECT_EQ(FileIcon(".pdf", -1), "<errorInputData>");
  TJSONData noUrl;
  EXPECT_EQ(IconData("getsiteicon", noUrl), "<errorInputData>");
}

TEST_F(IconsE2E, WithoutAnyThemeNoIconIsMade) {
  // Removed with the server already running but before this test's first icon request. The MIME
  // database stays, so the type is still known and only the pictures are gone.
  fs::remove_all(home.root() + "/data/icons");
  EXPECT_EQ(FileIcon(".pdf"), "");
  TJSONData strip;
  strip.AddStr(u"fileName", ".pdf");
  // Empty rather than a bracketed result: having no icon to give still counts as "ok".
  EXPECT_EQ(IconData("getfileicons", strip), "");
}

}  // namespace
}  // namespace sorvane
