// The version reader over a version block and the About box's texts: the
// translation table's defaults, the label's three parts, the mail link's
// subject percent-encoded.
#include "client/dialogs/version_info.h"

#include <gtest/gtest.h>

namespace sorvane::client {
namespace {

// The keys join a translation id and a string name. The product name exists under two ids, so a
// test can tell which translation was used.
TVersionBlock Block(std::vector<std::pair<uint16_t, uint16_t>> translations) {
  TVersionBlock block;
  ParseVersionNumbers(u"4.2.0.317", block.FileVersionMS, block.FileVersionLS);
  block.Translations = std::move(translations);
  block.Strings[u"040904E4\\ProductName"] = u"Varnholt Sorvane";
  block.Strings[u"040904E4\\Comments"] = u"beta";
  block.Strings[u"04070000\\ProductName"] = u"Sorvane (de)";
  block.FileFlags = ffDebug | ffPreRelease;
  return block;
}

TEST(VersionInfoTest, TranslationsDefaultAndLookUpTheirStrings) {
  const struct {
    std::vector<std::pair<uint16_t, uint16_t>> table;
    std::vector<std::u16string> ids;
    std::u16string product;
  } cases[] = {
      {{}, {}, u"Varnholt Sorvane"},  // no table: "040904E4"
      {{{0, 0}}, {u"040904e4"}, u"Varnholt Sorvane"},
      {{{0x0407, 0}, {0, 0}}, {u"040704e4", u"040904e4"}, u""},
  };
  // A zero language becomes 0409 and a zero code page 04e4. In the last case the first id is
  // therefore 040704e4, which misses the strings stored under 04070000 and gives an empty name.
  // Lower-case ids still find the upper-case keys.
  for (const auto& c : cases) {
    TVersionInfoResource info(Block(c.table));
    EXPECT_EQ(info.TranslationIDs(), c.ids);
    EXPECT_EQ(info.GetByIndex(pdProductName), c.product);
  }
  TVersionInfoResource two(Block({{0x0407, 0}, {0, 0}}));
  two.SetTranslationIDIndex(1);
  EXPECT_EQ(two.GetResourceStr(u"ProductName"), u"Varnholt Sorvane");
  // An index beyond the two translations is ignored, so the earlier choice of 1 stays.
  two.SetTranslationIDIndex(5);
  EXPECT_EQ(two.TranslationIDIndex(), 1);
  EXPECT_EQ(two.GetByIndex(11), u"");
  EXPECT_EQ(two.BuildFlagsText(), u"Debug, Pre-Release");
}

TEST(VersionInfoTest, TheLabelShowsThreePartsAndTheComments) {
  TVersionInfoResource info(Block({}));
  EXPECT_EQ(info.FileVersion().AsString(), u"4.2.0.317");
  EXPECT_EQ(AboutVersionLabel(info), u"Varnholt Sorvane 4.2.317 beta");
  // With no version block at all, the version and the strings read as empty instead of failing.
  TVersionInfoResource none(std::nullopt);
  EXPECT_EQ(none.FileVersion().AsString(), u"");
  EXPECT_EQ(none.GetByIndex(pdProductName), u"");
  // Any other file has no block here.
  TVersionInfoResource library;
  EXPECT_TRUE(library.FileVersion().Valid());
  library.SetFilename(u"/bin/ls");
  EXPECT_FALSE(library.FileVersion().Valid());
}

TEST(VersionInfoTest, TheMailSubjectIsPercentEncoded) {
  EXPECT_EQ(MailToLink("a@b.example", u"Varnholt Sorvane 1.0.1 & more?=#\u00e9"),
            "mailto:a@b.example?subject=Varnholt%20Sorvane%201.0.1%20%26%20more%3F%3D%23%C3%A9");
  EXPECT_EQ(FillProductName(u"<h3>%ProductName%</h3>%ProductName%", u"VS"), u"<h3>VS</h3>VS");
}

}  // namespace
}  // namespace sorvane::client
