// The save front-ends' own decisions that need no browser: which
// addresses auto-save may store, the saved-in notice's text, and which
// frame a click falls in.
#include "client/capture/save_front_ends.h"

#include <gtest/gtest.h>

#include "client/capture/browser_document.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::capture {
namespace {

TEST(IsAutoSaveCandidate, OnlyWebPagesOfOtherMachines) {
  const struct {
    const char16_t* address;
    bool candidate;
  } cases[] = {
      {u"http://example.com/page.html", true},
      {u"https://example.com/", true},
      {u"http://127.0.0.1:8080/page.html", false},
      {u"http://localhost/page.html", false},
      {u"https://user@localhost:8443/", false},
      {u"http://localhost.example.com/", true},
      {u"http://127.0.0.10/", true},
      {u"file:///home/user/page.html", false},
      {u"ftp://example.com/file", false},
      {u"qdzq://show/page/x/1/2/", false},
      {u"about:blank", false},
      {u"", false},
  };
  for (const auto& test : cases)
    EXPECT_EQ(IsAutoSaveCandidate(test.address, nullptr), test.candidate)
        << WideToUtf8(test.address);
}

TEST(SavedInText, NamesTheFolderAndCutsALongPageName) {
  SetLanguage(u"en");
  EXPECT_EQ(SavedInText(u"Reading", u"  A page  "),
            u"The following page was saved in the 'Reading' folder:\n\nA page");
  // A picture is said to be one.
  EXPECT_EQ(SavedPictureText(u"Reading", u"A dot"),
            u"The following picture was saved in the 'Reading' folder:\n\nA dot");
  EXPECT_TRUE(SavedPictureText(u"F", std::u16string(200, u'x'))
                  .ends_with(std::u16string(150, u'x') + u"..."));
  const std::u16string text = SavedInText(u"F", std::u16string(200, u'x'));
  EXPECT_TRUE(text.ends_with(std::u16string(150, u'x') + u"..."));
  EXPECT_FALSE(text.ends_with(std::u16string(151, u'x') + u"..."));
}

// A top document with a frame, and a frame inside that frame.
platform::browser::TPageSnapshot NestedFrames() {
  platform::browser::TPageSnapshot page;
  page.documents.resize(3);
  platform::browser::TElement outer;
  outer.id = 0;
  outer.tag = "IFRAME";
  outer.rect = {100, 50, 200, 150};
  outer.client = {2, 2, 196, 146};
  outer.frame = 1;
  page.documents[0].elements.push_back(outer);
  platform::browser::TElement inner = outer;
  inner.rect = {10, 10, 50, 40};
  inner.client = {1, 1, 48, 38};
  inner.frame = 2;
  page.documents[1].elements.push_back(inner);
  return page;
}

TEST(DocumentAtPoint, TheInnermostFrameUnderThePoint) {
  const platform::browser::TPageSnapshot page = NestedFrames();
  const struct {
    double x, y;
    int document;
  } cases[] = {
      {5, 5, 0},      // the top document
      {299, 199, 1},  // the outer frame's last pixel
      {300, 120, 0},  // just right of it
      {250, 150, 1},  // the outer frame, beside the inner one
      {113, 63, 2},   // the inner frame's first pixel
      {161, 101, 2},  // its last
      {162, 102, 1},
  };
  for (const auto& test : cases)
    EXPECT_EQ(DocumentAtPoint(page, test.x, test.y), test.document) << test.x << "," << test.y;
  EXPECT_EQ(DocumentAtPoint(platform::browser::TPageSnapshot{}, 1, 1), 0);
}

}  // namespace
}  // namespace sorvane::capture
