// The icon holder's indexes without a server: the built-in strips come
// first, the same bytes give one index, bytes that are no picture get the
// caller's default, and a mark's label falls back to its interface string.
#include <gtest/gtest.h>

#include "client/core/client_model.h"
#include "common/interface_language.h"

namespace sorvane::client {
namespace {

// The start of a PNG file of that width: signature and IHDR.
std::string PngHead(uint32_t width) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (int shift : {24, 16, 8, 0}) png += static_cast<char>((width >> shift) & 0xFF);
  png += std::string("\0\0\0\x10", 4);
  return png;
}

TEST(IconsHolderTest, IndexesFollowTheFixedPartAndRepeatForTheSameBytes) {
  EXPECT_EQ(TIconsHolder::StripIconCount(PngHead(288)), 18);
  EXPECT_EQ(TIconsHolder::StripIconCount(PngHead(15)), 0);
  EXPECT_EQ(TIconsHolder::StripIconCount("GIF89a"), 0);
  TIconsHolder icons(nullptr);
  EXPECT_EQ(icons.FixedCount(), TIconsHolder::kBuiltInCount);
  const std::string ico("\0\0\1\0\1\0\x10\x10", 8);
  const std::string png = PngHead(16);
  EXPECT_EQ(icons.Add(ico, 0), 78);
  EXPECT_EQ(icons.Add(png, 0), 79);
  EXPECT_EQ(icons.Add(ico, 0), 78);
  EXPECT_EQ(icons.Add("", 73), 73);
  EXPECT_EQ(icons.Add("plain text", 73), 73);
  EXPECT_EQ(icons.count(), 80);
  EXPECT_EQ(icons.IconBytes(79), png);
  icons.DeleteAllIcons();
  EXPECT_EQ(icons.count(), 78);
  EXPECT_EQ(icons.IconBytes(79), "");
}

TEST(IconsHolderTest, LabelsFallBackToTheInterfaceStrings) {
  SetLanguage(u"en");
  TIconsHolder icons(nullptr);
  EXPECT_EQ(icons.GetLabel(0), u"Important");
  EXPECT_EQ(icons.GetLabel(17), u"Questionable");
  EXPECT_EQ(icons.GetLabel(18), u"");
  EXPECT_EQ(icons.GetLabels()->count(), 0);
}

}  // namespace
}  // namespace sorvane::client
