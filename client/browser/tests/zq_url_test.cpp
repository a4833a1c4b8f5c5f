#include "client/browser/zq_url.h"

#include <gtest/gtest.h>

namespace sorvane::client {
namespace {

// The cases fill this by position, so a change in field order must be carried through the whole
// table.
struct TCase {
  const char16_t* url;
  TQDZQType type;
  const char16_t* base;
  int32_t cat;
  TItemId item;
  int32_t container;
  const char16_t* param;
};

TEST(ParseZQURL, ReadsEveryFormAndStopsAtTheFirstPartThatDoesNotFit) {
  using enum TQDZQType;
  // Upper case is accepted and the base comes back in lower case. A number too big for int32_t,
  // such as 99999999999, counts as a misfit and leaves 0. A fragment never adds path parts, even
  // with a slash in it, as in index.html#a/b. After doc/ the rest is kept whole in param, slashes
  // included.
  const TCase cases[] = {
      {u"QDZQ://SHOW/CAT/B1/12", mtCat, u"b1", 12, {}, 0, u""},
      {u"qdzq://show/cat/b1/12/index.html", mtCat, u"b1", 12, {}, 0, u""},
      {u"qdzq://show/cat/b1/12/other.html", mtNone, u"b1", 12, {}, 0, u""},
      {u"qdzq://show/cat/b1/x", mtNone, u"b1", 0, {}, 0, u""},
      {u"qdzq://show/page/b1/container/7/12/34/thumbnail.jpg",
       mtThumbnail,
       u"b1",
       12,
       {12, 34},
       7,
       u""},
      {u"qdzq://show/page/b1/container/x/12/34", mtNone, u"b1", 0, {}, 0, u""},
      {u"qdzq://show/page/b1/12/34", mtPage, u"b1", 12, {12, 34}, 0, u""},
      {u"qdzq://show/page/b1/12/34/index.html", mtPage, u"b1", 12, {12, 34}, 0, u""},
      {u"qdzq://show/page/b1/12/34/file.css", mtNone, u"b1", 12, {12, 34}, 0, u""},
      // A link's fragment, kept for the page it opens.
      {u"qdzq://show/page/b1/12/34/#end", mtPage, u"b1", 12, {12, 34}, 0, u""},
      {u"qdzq://show/page/b1/12/34/index.html#a/b", mtPage, u"b1", 12, {12, 34}, 0, u""},
      {u"qdzq://show/cat/b1/12#x", mtCat, u"b1", 12, {}, 0, u""},
      {u"qdzq://show/page/b1/12", mtNone, u"b1", 12, {}, 0, u""},
      {u"qdzq://show/bookmark/b1/12/34", mtBookmark, u"b1", 12, {12, 34}, 0, u""},
      {u"qdzq://show/itemthumbnail/b1/12/34/index.html", mtBookmark, u"b1", 12, {12, 34}, 0, u""},
      {u"qdzq://show/page/b1/99999999999/34", mtNone, u"b1", 0, {}, 0, u""},
      {u"qdzq://show/doc/index.html", mtZQ, u"", 0, {}, 0, u"index.html"},
      {u"qdzq://show/doc/sub/a.gif", mtZQ, u"", 0, {}, 0, u"sub/a.gif"},
      {u"qdzq://show/doc", mtZQ, u"", 0, {}, 0, u""},
      {u"qdzq://show/appproblem.html", mtAPPProblem, u"", 0, {}, 0, u""},
      {u"qdzq://show/other/b1/12", mtNone, u"", 0, {}, 0, u""},
      {u"qdzq://show/", mtNone, u"", 0, {}, 0, u""},
      {u"qdzq:probe", mtNone, u"", 0, {}, 0, u""},
      {u"http://show/cat/b1/12", mtNone, u"", 0, {}, 0, u""},
  };
  for (const TCase& c : cases) {
    const TZQURLParams p = ParseZQURL(c.url);
    const std::u16string url = c.url;
    // Narrowing each char16_t to char loses nothing here, as the addresses are plain ASCII.
    SCOPED_TRACE(std::string(url.begin(), url.end()));
    EXPECT_EQ(p.mtype, c.type);
    EXPECT_EQ(p.BaseId, c.base);
    EXPECT_EQ(p.CatId, c.cat);
    EXPECT_EQ(p.ItemId, c.item);
    EXPECT_EQ(p.ContainerCatId, c.container);
    EXPECT_EQ(p.param, c.param);
  }
}

}  // namespace
}  // namespace sorvane::client
