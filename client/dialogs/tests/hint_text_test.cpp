// Fitting a hint's text: words too long to wrap are cut into pieces, a text
// too high is cut with "...", and the shortening always ends.
#include "client/dialogs/hint_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sorvane::client {
namespace {

// A label of 7-pixel characters and 15-pixel lines, wrapped at blanks and
// line breaks to the maximum width; a word longer than that keeps its width.
THintMeasure Label(int32_t max_width) {
  return [max_width](const std::u16string& text) {
    const int32_t per_line = std::max(max_width / 7, 1);
    int32_t lines = 1, column = 0, widest = 0;
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] == u'\n') {
        ++lines;
        column = 0;
        ++i;
        continue;
      }
      size_t end = i;
      while (end < text.size() && text[end] != u' ' && text[end] != u'\n') ++end;
      const int32_t word = static_cast<int32_t>(end - i);
      if (column > 0 && column + 1 + word > per_line) {
        ++lines;
        column = 0;
      } else if (column > 0) {
        ++column;
      }
      column += word;
      widest = std::max(widest, column * 7);
      i = end < text.size() && text[end] == u' ' ? end + 1 : end;
    }
    return THintSize{widest, lines * 15};
  };
}

TEST(HintTextTest, AWordTooLongToWrapIsCutIntoPieces) {
  const THintBounds bounds = HintBounds(1200, 800);  // 400 x 120
  const std::u16string url = u"http://" + std::u16string(293, u'x');
  const std::u16string fitted = FitHintText(url, bounds, Label(bounds.swMax));
  EXPECT_NE(fitted.find(u' '), std::u16string::npos);
  EXPECT_LE(Label(bounds.swMax)(fitted).width, bounds.swMax + 30);
}

TEST(HintTextTest, ATextTooHighEndsInDots) {
  const THintBounds bounds = HintBounds(1200, 800);
  std::u16string comment;
  for (int i = 0; i < 300; ++i) comment += u"word ";
  const std::u16string fitted = FitHintText(comment, bounds, Label(bounds.swMax));
  EXPECT_LE(Label(bounds.swMax)(fitted).height, bounds.shMax);
  EXPECT_EQ(fitted.substr(fitted.size() - 3), u"...");
}

TEST(HintTextTest, ShorteningEndsWhenNothingWouldFit) {
  // Many empty lines, and a screen too small for even one line: the
  // proportional cut keeps nothing, so the text stays as it is.
  const struct {
    std::u16string text;
    THintBounds bounds;
  } cases[] = {
      {std::u16string(200, u'\n'), {400, 120}},
      {u"a few words here", {400, 5}},
      {std::u16string(2000, u'y'), {0, 0}},
  };
  for (const auto& c : cases) {
    int calls = 0;
    const THintMeasure measure = [&](const std::u16string& text) {
      ++calls;
      return Label(std::max(c.bounds.swMax, 7))(text);
    };
    const std::u16string fitted = FitHintText(c.text, c.bounds, measure);
    EXPECT_LT(calls, 1000);
    EXPECT_FALSE(fitted.empty());
  }
}

TEST(HintTextTest, TheHintClosesOnLeavingOrAfterItsTimeOut) {
  EXPECT_EQ(HintTimeoutMs(15), 15000);
  EXPECT_EQ(HintTimeoutMs(0), 0);
  EXPECT_TRUE(HintShouldClose(false, 0, 10));
  EXPECT_FALSE(HintShouldClose(true, 0, 1000000)) << "HideHint 0: until the mouse leaves";
  EXPECT_FALSE(HintShouldClose(true, 15000, 14000));
  EXPECT_TRUE(HintShouldClose(true, 15000, 15001));
}

}  // namespace
}  // namespace sorvane::client
