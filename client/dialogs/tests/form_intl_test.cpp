// What a language file gives a form: its sections by the form's name cut
// at "_", the captions and items in order, and the strings section's
// numbering; the loader keeps the file's lines for the forms.
#include "client/dialogs/form_intl.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/interface_language.h"
#include "common/string_functions.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::client {
namespace {

// The form's name is cut at its "_", so OptionsDlg_2 is served by [OptionsDlg], while OptionsDlgX
// and Options are not. An empty form name matches nothing, not even an empty section.
TEST(FormIntlTest, ASectionServesTheFormsNamedAfterIt) {
  const struct {
    std::u16string form, section;
    bool belongs;
  } cases[] = {
      {u"OptionsDlg", u"OptionsDlg", true},
      {u"OptionsDlg_2", u"OptionsDlg", true},
      {u"OptionsDlgX", u"OptionsDlg", false},
      {u"Options", u"OptionsDlg", false},
      {u"", u"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IntlSectionBelongs(c.form, c.section), c.belongs) << c.form.size();
}

TEST(FormIntlTest, TheFormsLinesComeInOrder) {
  const std::vector<std::u16string> lines = {u"[Intl File]",
                                             u"Caption=not a form line",
                                             u"Font=Arial",
                                             u"[dlgAbout]",
                                             u"  Caption=Über",
                                             u"; a comment",
                                             u"btnOK.Caption=Gut",
                                             u"cbKind.2=Drei",
                                             u"=ignored",
                                             u"[Strings]",
                                             u"5=five",
                                             u"[dlgAbout_1]",
                                             u"btnOK.Caption=Other",
                                             u"[dlgAbout]",
                                             u"btnOK.Hint=Tipp",
                                             u"[dlgAboutX]",
                                             u"btnOK.Caption=Wrong"};
  // Four lines survive: three from the first [dlgAbout] and btnOK.Hint from the second, since a
  // section that comes again adds to the same list. The comment and the line without a name are
  // dropped. [dlgAbout_1] gives nothing because only the form's name is cut, not the section's.
  const std::vector<TIntlOp> ops = FormIntlOps(lines, u"dlgAbout");
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].Component, u"");
  EXPECT_EQ(ops[0].Value, u"Über");
  EXPECT_EQ(ops[1].Value, u"Gut");
  // A property that is a number selects an item, here 2; any other text, such as Caption below,
  // must give -1.
  EXPECT_EQ(IntlItemNumber(ops[2].Property), 2);
  EXPECT_EQ(ops[3].Property, u"Hint");
  EXPECT_EQ(IntlItemNumber(u"Caption"), -1);
  // Only one of the two leading blanks goes, and the blank at the end stays.
  EXPECT_EQ(IntlPageCaption(u"  Notes "), u" Notes ");
  EXPECT_EQ(IntlBarItemHint(u"&Open..."), u"Open");
}

TEST(FormIntlTest, TheLoaderKeepsTheLinesAndNumbersTheStrings) {
  platform::testing::TempHome home;
  const std::string file = home.root() + "/zq_xx.int";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // loader reads it.
  std::ofstream(file) << "[Strings]\r\n5=five\r\nsix\r\n[EditStringDlg]\r\nCaption=Eingabe\r\n";
  ClearInterfaceStrings();
  const uint64_t loads = InterfaceLanguageLoads();
  ASSERT_TRUE(ReadLanguageFile(Utf8ToWide(file)));
  EXPECT_GT(InterfaceLanguageLoads(), loads);
  EXPECT_EQ(InterfaceString(iDelProblem), u"five");
  // The line without a number counts on from the numbered one before it, and the carriage return
  // is not part of the text.
  EXPECT_EQ(InterfaceString(iDelAsk), u"six");
  const auto ops = FormIntlOps(TranslationLines(), u"EditStringDlg");
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].Value, u"Eingabe");
  // Clearing must drop the kept lines along with the strings, or forms would still find the old
  // translation.
  ClearInterfaceStrings();
  EXPECT_TRUE(TranslationLines().empty());
}

}  // namespace
}  // namespace sorvane::client
