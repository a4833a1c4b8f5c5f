// The message form's decisions: line breaks only in the fixed text, the
// buttons Enter and Escape press, the title, the sizes of the form and the
// button widths measured anew after a change of language.
#include "client/dialogs/message_text.h"

#include <gtest/gtest.h>

#include "common/interface_language.h"

namespace sorvane::client {
namespace {

// The order matters: if the arguments were put in before the breaks were expanded, C:\new would be
// split after the colon. A placeholder without an argument stays as %s, and a lone backslash at
// the end is kept.
TEST(MessageTextTest, OnlyTheFixedTextHasItsLineBreaksExpanded) {
  struct Case {
    TMessageText message;
    std::u16string shown;
  } cases[] = {
      {{u"First\\n\\nSecond"}, u"First\n\nSecond"},
      // A folder or title put in keeps its backslash and "n".
      {{u"Saved in '%s':\\n%s", {u"C:\\new", u"a\\nb"}}, u"Saved in 'C:\\new':\na\\nb"},
      {{u"%s and %s", {u"one"}}, u"one and %s"},
      {{u"ends in a backslash \\"}, u"ends in a backslash \\"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBody(c.message), c.shown);
}

// In these sets Escape takes Cancel if there is one, else No, else OK. Retry with Abort has none
// of them, so the button is mbCount, meaning no button, yet the result is still mrCancel.
TEST(MessageTextTest, EnterAndEscapeChooseTheDesignedButtons) {
  struct Case {
    TMsgDlgButtons buttons;
    TMsgDlgBtn enter, escape;
    int32_t escape_result;
  } cases[] = {
      {MsgButtons({mbYes, mbNo}), mbYes, mbNo, mrNo},
      {MsgButtons({mbYes, mbNo, mbCancel}), mbYes, mbCancel, mrCancel},
      {MsgButtons({mbOK, mbCancel}), mbOK, mbCancel, mrCancel},
      {MsgButtons({mbOK}), mbOK, mbOK, mrOk},
      {MsgButtons({mbRetry, mbAbort}), mbRetry, mbCount, mrCancel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultButton(c.buttons), c.enter);
    EXPECT_EQ(CancelButton(c.buttons), c.escape);
    EXPECT_EQ(EscapeResult(c.buttons), c.escape_result);
  }
  EXPECT_STREQ(MessButtonName(mbNoToAll), "NoToAll");
  EXPECT_EQ(MessButtonResult(mbYesToAll), 14);
  EXPECT_EQ(MessButtonResult(mbHelp), 0);
}

TEST(MessageTextTest, TitleFallsBackToTheKindOrTheApplication) {
  // The fallback titles are language strings, so the language is fixed before they are compared.
  SetLanguage(u"en");
  EXPECT_EQ(MessageTitle(u"Given", TMsgDlgType::mtError, u"zqweb"), u"Given");
  EXPECT_EQ(MessageTitle(u"", TMsgDlgType::mtError, u"zqweb"), u"Varnholt Sorvane Error");
  EXPECT_EQ(MessageTitle(u"", TMsgDlgType::mtConfirmation, u"zqweb"),
            u"Varnholt Sorvane Confirmation");
  EXPECT_EQ(MessageTitle(u"", TMsgDlgType::mtCustom, u"zqweb"), u"zqweb");
}

TEST(MessageTextTest, FormIsAtLeastTheCaptionWideAndHoldsItsRows) {
  const TMessMetrics m = MessMetrics(6, 13);
  EXPECT_EQ(m.HorzMargin, 12);
  EXPECT_EQ(m.ButtonWidth, 75);
  TMessMeasures in;
  in.TextWidth = 100;
  in.TextHeight = 13;
  in.HasIcon = true;
  in.ButtonCount = 2;
  in.ButtonWidth = 75;
  in.CaptionWidth = 400;
  TMessLayout layout = LayoutMessForm(m, in);
  // The caption decides the width here: 400 * 13 / 10 is 520, and two margins of 12 make 544, far
  // more than the text of 100 needs.
  EXPECT_GE(layout.ClientWidth, 400 * 13 / 10 + 2 * m.HorzMargin);
  // The text block is as high as the icon at least; the buttons come below.
  EXPECT_GE(layout.ButtonTop, m.VertMargin + kMessIconSize);
  // The row is centred: the left margin counted twice, two buttons and one gap fill the width
  // exactly, which holds only while the space left over is even.
  EXPECT_EQ(layout.FirstButtonLeft * 2 + 2 * 75 + m.ButtonSpacing, layout.ClientWidth);

  // The same measures are laid out again with a check box, whose text of 500 is wider than the
  // message. The form must reach its right edge, and the buttons must stay below its top.
  in.HasCheck = true;
  in.CheckHeight = 16;
  in.CheckTextWidth = 500;
  layout = LayoutMessForm(m, in);
  EXPECT_GE(layout.ClientWidth, layout.Check.right());
  EXPECT_GT(layout.ButtonTop, layout.Check.top);
  EXPECT_EQ(layout.Check.left, layout.Text.left);
}

TEST(MessageTextTest, ButtonWidthsAreMeasuredAgainAfterALanguageChange) {
  TButtonWidthCache cache;
  int measured = 0;
  const auto measure = [&](const std::u16string& caption) {
    ++measured;
    return static_cast<int32_t>(caption.size() * 10);
  };
  // The caption has 10 characters, so it measures 100, and 8 are added; the minimum of 20 plays no
  // part.
  EXPECT_EQ(cache.Width(mbNoToAll, 1, 20, measure), 10 * 10 + 8);
  EXPECT_EQ(cache.Width(mbNoToAll, 1, 20, measure), 108);
  EXPECT_EQ(measured, 1);
  EXPECT_EQ(cache.Width(mbOK, 1, 75, measure), 75) << "widened to the minimum";
  // The second argument changes from 1 to 2, which makes the stored width stale. The count reaches
  // 3: NoToAll, OK, and NoToAll once more.
  cache.Width(mbNoToAll, 2, 20, measure);
  EXPECT_EQ(measured, 3);
}

}  // namespace
}  // namespace sorvane::client
