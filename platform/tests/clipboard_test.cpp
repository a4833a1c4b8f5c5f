// The clipboard kept in the process when no display is present, and the
// "HTML Format" form of HTML.
#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace sorvane::platform {
namespace {

// The number after "name:" in the header.
size_t Offset(const std::string& format, const std::string& name) {
  const size_t at = format.find(name + ":");
  return at == std::string::npos ? 0 : std::stoul(format.substr(at + name.size() + 1, 10));
}

TEST(ClipboardTest, HeadlessRoundTrip) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  ASSERT_EQ(Clipboard::CurrentBackend(), Clipboard::Backend::kInProcess);
  Clipboard clipboard;
  EXPECT_FALSE(clipboard.HasText());
  EXPECT_EQ(clipboard.GetText(), "");
  clipboard.SetText("h\xc3\xa9llo\r\nworld");
  EXPECT_TRUE(clipboard.HasText());
  EXPECT_FALSE(clipboard.HasHtml());
  EXPECT_EQ(clipboard.GetText(), "h\xc3\xa9llo\r\nworld");
  EXPECT_EQ(clipboard.GetHtmlFormat(), "");

  clipboard.SetHtml("<b>bold</b>", "bold");
  EXPECT_TRUE(clipboard.HasHtml());
  EXPECT_EQ(clipboard.GetText(), "bold");
  const std::string format = clipboard.GetHtmlFormat();
  EXPECT_EQ(format.substr(0, 12), "Version:0.9\r");
  // Text replaces HTML, as a new clipboard owner does.
  clipboard.SetText("plain");
  EXPECT_FALSE(clipboard.HasHtml());
}

TEST(ClipboardTest, HtmlFormatOffsetsPointAtThePageAndFragment) {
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
    ASSERT_LE(fragmentStart, fragmentEnd);
    const std::string fragment = format.substr(fragmentStart, fragmentEnd - fragmentStart);
    if (html[1] == 'b') {
      EXPECT_EQ(fragment, html);
      EXPECT_NE(format.find("<!--StartFragment-->" + html + "<!--EndFragment-->"),
                std::string::npos);
    } else {
      EXPECT_EQ(fragment, "<p>page</p>");
      EXPECT_EQ(format.substr(start), html);
    }
  }
}

}  // namespace
}  // namespace sorvane::platform
