// The clipboard kept in the process when no display is present, and the
// "HTML Format" form of HTML.
#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_home.h"

namespace sorvane::platform {
namespace {

// The number after "name:" in the header.
size_t Offset(const std::string& format, const std::string& name) {
  // The header comes before the page, so the first match of the name with its colon is the
  // header's own field. At most ten characters go to stoul, which stops at the first one that is
  // not a digit. A missing name gives 0, which the comparison of EndHTML with the size then
  // catches.
  const size_t at = format.find(name + ":");
  return at == std::string::npos ? 0 : std::stoul(format.substr(at + name.size() + 1, 10));
}

TEST(ClipboardTest, HeadlessRoundTrip) {
  // With neither variable set the in-process clipboard is chosen. The ASSERT below ends the test
  // before SetText could overwrite the clipboard of a real desktop.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_EQ(Clipboard::CurrentBackend(), Clipboard::Backend::kInProcess);
  Clipboard clipboard;
  EXPECT_FALSE(clipboard.HasText());
  EXPECT_EQ(clipboard.GetText(), "");
  // C3 A9 is one character in UTF-8, and the CR LF has to come back as it went in, without line
  // end conversion.
  clipboard.SetText("h\xc3\xa9llo\r\nworld");
  EXPECT_TRUE(clipboard.HasText());
  EXPECT_FALSE(clipboard.HasHtml());
  EXPECT_EQ(clipboard.GetText(), "h\xc3\xa9llo\r\nworld");
  EXPECT_EQ(clipboard.GetHtmlFormat(), "");

  // The second argument is the plain text form: GetText returns it as given, without the tags.
  clipboard.SetHtml("<b>bold</b>", "bold");
  EXPECT_TRUE(clipboard.HasHtml());
  EXPECT_EQ(clipboard.GetText(), "bold");
  const std::string format = clipboard.GetHtmlFormat();
  // "Version:0.9" is 11 characters, so the twelfth shows that the header line ends in a carriage
  // return.
  EXPECT_EQ(format.substr(0, 12), "Version:0.9\r");
  // Text replaces HTML, as a new clipboard owner does.
  clipboard.SetText("plain");
  EXPECT_FALSE(clipboard.HasHtml());
}

TEST(ClipboardTest, HtmlFormatOffsetsPointAtThePageAndFragment) {
  // One input is a bare fragment, the other a whole page. The two-byte character in the first
  // makes offsets counted in characters come out one short of those counted in bytes.
  for (const std::string& html :
       {std::string("<b>fr\xc3\xa4gment</b>"),
        std::string(
            "<html><head><title>t</title></head><BODY class=x><p>page</p></body></html>")}) {
    const std::string format = MakeHtmlFormat(html);
    const size_t start = Offset(format, "StartHTML");
    const size_t end = Offset(format, "EndHTML");
    const size_t fragmentStart = Offset(format, "StartFragment");
    const size_t fragmentEnd = Offset(format, "EndFragment");
    EXPECT_EQ(end, format.size());
    EXPECT_EQ(format.substr(start, 6), "<html>");
    // Both are unsigned: with the order reversed, the subtraction below would wrap to a huge
    // length.
    ASSERT_LE(fragmentStart, fragmentEnd);
    const std::string fragment = format.substr(fragmentStart, fragmentEnd - fragmentStart);
    // The second character tells the inputs apart: 'b' in "<b>", 'h' in "<html>".
    if (html[1] == 'b') {
      EXPECT_EQ(fragment, html);
      EXPECT_NE(format.find("<!--StartFragment-->" + html + "<!--EndFragment-->"),
                std::string::npos);
    } else {
      // The fragment is what lies between the body tags, found although the opening one is in
      // capitals and has an attribute. The page itself is passed on unchanged, with no markers put
      // in.
      EXPECT_EQ(fragment, "<p>page</p>");
      EXPECT_EQ(format.substr(start), html);
    }
  }
}

// A stand-in for xclip that keeps one selection of one type in a folder:
// "-i -t TYPE" stores standard input, "-o -t TARGETS" lists the type, "-o -t
// TYPE" prints what was stored under it (and fails for another type).
constexpr char kFakeXclip[] = R"sh(#!/bin/sh
store="$FAKE_CLIPBOARD"
mode=""; type=""
while [ $# -gt 0 ]; do
  case "$1" in
    -i) mode=in ;;
    -o) mode=out ;;
    -t) shift; type="$1" ;;
  esac
  shift
done
if [ "$mode" = in ]; then
  cat > "$store/data"; printf '%s' "$type" > "$store/type"; exit 0
fi
[ -f "$store/type" ] || exit 1
if [ "$type" = TARGETS ]; then printf 'TARGETS\n%s\n' "$(cat "$store/type")"; exit 0; fi
[ "$type" = "$(cat "$store/type")" ] || exit 1
cat "$store/data"
)sh";

TEST(ClipboardTest, DesktopClipboardThroughXclip) {
  testing::TempHome home;
  const std::string bin = home.root() + "/bin";
  mkdir(bin.c_str(), 0700);
  testing::TempHome::WriteFile(bin + "/xclip", kFakeXclip);
  // Without the execute bit the script could not be started through PATH.
  chmod((bin + "/xclip").c_str(), 0700);
  const char* path = getenv("PATH");
  // Copied, because the pointer getenv returned may not outlive the change to PATH.
  const std::string saved = path ? path : "";
  testing::TempHome::Set("PATH", bin + ":" + saved);
  testing::TempHome::Set("FAKE_CLIPBOARD", home.root());
  // The value only selects the X11 backend; the script never connects to a display.
  testing::TempHome::Set("DISPLAY", ":99");
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_EQ(Clipboard::CurrentBackend(), Clipboard::Backend::kX11);

  Clipboard clipboard;
  // Nothing is stored yet, so the script exits with 1 even for TARGETS, and that has to read as no
  // text.
  EXPECT_FALSE(clipboard.HasText());
  clipboard.SetText("from the desktop \xe2\x9c\x93");
  // The script writes its -t argument here, so this checks the type the clipboard offered its text
  // under.
  EXPECT_EQ(testing::TempHome::ReadFile(home.root() + "/type"), "UTF8_STRING");
  EXPECT_TRUE(clipboard.HasText());
  EXPECT_FALSE(clipboard.HasHtml());
  EXPECT_EQ(clipboard.GetText(), "from the desktop \xe2\x9c\x93");
  EXPECT_EQ(clipboard.GetHtmlFormat(), "");

  clipboard.SetHtml("<i>it</i>", "it");
  EXPECT_TRUE(clipboard.HasHtml());
  const std::string format = clipboard.GetHtmlFormat();
  EXPECT_EQ(format, MakeHtmlFormat("<i>it</i>"));

  // The tests share one environment, so a later one would otherwise still look for xclip in this
  // folder.
  testing::TempHome::Set("PATH", saved);
  unsetenv("DISPLAY");
}

}  // namespace
}  // namespace sorvane::platform
