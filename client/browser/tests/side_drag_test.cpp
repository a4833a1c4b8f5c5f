// The side bar's drag data and drop targets, headless over a small mirror:
// records round trip, every announced length bounded by the data, top
// folders never carried, folders never dropped into themselves; the links a
// dropped selection gives and the drop menu of each kind of target.
#include "client/browser/side_drag.h"

#include <gtest/gtest.h>

#include "client/core/client_model.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

// Root 1 with the saved items 2 (A 10 > B 11) and the automatic folder 3.
class SideDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto add = [&](int32_t id, int32_t parent, int32_t type, const char16_t* title) {
      TJSONData cat;
      cat.AddInteger(u"catId", id);
      cat.AddInteger(u"parentId", parent);
      cat.AddInteger(u"cType", type);
      cat.AddWideStr(u"title", title);
      return list.Add(cat);
    };
    add(kRootCatId, 0, ctTopCat, u"Root");
    data = add(kDataCatId, kRootCatId, ctTopCat, u"Saved Items");
    add(kAutoCatId, kRootCatId, ctTopCat, u"Auto");
    a = add(10, kDataCatId, ctNormal, u"A");
    b = add(11, 10, ctNormal, u"B");
    TJSONData item;
    JSONAddItemId(item, u"itemId", TItemId{10, 7});
    item.AddWideStr(u"title", u"Page");
    page = a->items().Add(item);
  }

  TCatList list{nullptr, nullptr, nullptr};
  TCat* data = nullptr;
  TCat* a = nullptr;
  TCat* b = nullptr;
  TItem* page = nullptr;
};

TEST_F(SideDragTest, RecordsRoundTripWithoutTopFolders) {
  const std::string stream = EncodeTreeDragData({{data, nullptr}, {b, nullptr}, {a, page}});
  std::vector<TCat*> folders;
  std::vector<TItem*> items;
  ASSERT_TRUE(DecodeTreeDragData(stream, false, list, folders, items));
  EXPECT_EQ(folders, std::vector<TCat*>{b});
  EXPECT_EQ(items, std::vector<TItem*>{page});
  // The same stream behind its 4-byte length.
  std::string framed(4, '\0');
  framed[0] = static_cast<char>(stream.size());
  framed += stream;
  ASSERT_TRUE(DecodeTreeDragData(framed, true, list, folders, items));
  EXPECT_EQ(folders.size(), 1u);
}

TEST_F(SideDragTest, LengthsBeyondTheDataAreRefused) {
  const std::string good = EncodeTreeDragData({{b, nullptr}});
  std::vector<TCat*> folders;
  std::vector<TItem*> items;
  struct TCase {
    const char* what;
    size_t at;
    char value;
  };
  // Byte 4 is the node's size, byte 12 the record's; byte 0 the type.
  for (const TCase& c : {TCase{"node size", 4, '\x7f'}, TCase{"record size", 12, '\x40'},
                         TCase{"negative size", 7, '\x80'}, TCase{"chunk type", 0, '\x02'}}) {
    std::string bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(DecodeTreeDragData(bad, false, list, folders, items)) << c.what;
  }
  EXPECT_FALSE(DecodeTreeDragData(good.substr(0, good.size() - 1), false, list, folders, items));
  std::string framed = "\xff\xff\xff\x7f" + good;
  EXPECT_FALSE(DecodeTreeDragData(framed, true, list, folders, items));
}

TEST_F(SideDragTest, FoldersNeverGoIntoThemselvesAndFixedFoldersTakeNothing) {
  TTreeNode node_a, node_b, node_data, node_root, node_page;
  node_a.cat = a;
  node_b.cat = b;
  node_data.cat = data;
  node_root.cat = list.FindCat(kRootCatId);
  node_page.item = page;
  TDragState drag;
  drag.Take({a}, {});
  EXPECT_FALSE(CheckDropTarget(drag, &node_a));
  EXPECT_FALSE(CheckDropTarget(drag, &node_b));
  EXPECT_FALSE(CheckDropTarget(drag, &node_page));
  EXPECT_TRUE(CheckDropTarget(drag, &node_data));
  EXPECT_FALSE(CheckDropTarget(drag, &node_root));
  drag.Take({}, {page});
  EXPECT_FALSE(CheckDropTarget(drag, &node_page));
  EXPECT_TRUE(CheckDropTarget(drag, &node_b));
  EXPECT_FALSE(CanDragNode(data, nullptr));
  EXPECT_TRUE(CanDragNode(a, nullptr));
}

// The links a dropped selection hands on: absolute, each once, in order;
// neither anchors nor pictures, nor the line breaks an attribute may hold.
TEST(SideDropLinks, AreAbsoluteAndEachOnce) {
  const std::string fragment =
      "<p><a href=\"http://127.0.0.1:9/one.html\">one</a> <a href=\"two.html\">two</a> "
      "<a href=\"#top\">top</a> <img src=\"pic.png\"> <a href=\"http://127.0.0.1:9/one.html\">"
      "again</a> <a href=\"/th\nree.html\">three</a></p>";
  EXPECT_EQ(DroppedLinks(fragment, u"http://127.0.0.1:9/dir/page.html"),
            (std::vector<std::u16string>{u"http://127.0.0.1:9/one.html",
                                         u"http://127.0.0.1:9/dir/two.html",
                                         u"http://127.0.0.1:9/three.html"}));
  EXPECT_TRUE(DroppedLinks("<p>no <b>links</b> here</p>", u"http://127.0.0.1:9/").empty());
}

// A picture file's address and title from the tag that came with it.
TEST(SideDropPicture, TakesAddressAndTitleFromItsTag) {
  struct Case {
    std::string html;
    std::u16string src, title;
  } cases[] = {
      {"<img src=\"http://127.0.0.1:9/p/cat.photo.png\" alt=\"A cat\" title=\"t\">",
       u"http://127.0.0.1:9/p/cat.photo.png", u"A cat"},
      {"<IMG SRC='http://127.0.0.1:9/a.png' TITLE='Titled'>", u"http://127.0.0.1:9/a.png",
       u"Titled"},
      // No alt or title: the file name up to its first ".".
      {"<img src=\"http://127.0.0.1:9/p/cat.photo.png?x=1\">",
       u"http://127.0.0.1:9/p/cat.photo.png?x=1", u"cat"},
      // Without a host the address is the fragment's page's.
      {"Version:0.9\r\nSourceURL:http://127.0.0.1:9/dir/page.html\r\n"
       "<html><body><!--StartFragment--><img src=\"pics/dog.gif\" alt=\"\"><!--EndFragment-->",
       u"http://127.0.0.1:9/dir/pics/dog.gif", u"dog"},
      {"<p>no picture</p>", u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string src, title;
    DroppedPictureOf(c.html, src, title);
    EXPECT_EQ(src, c.src) << c.html;
    EXPECT_EQ(title, c.title) << c.html;
  }
}

// Only a fragment that is one IMG tag gives the new item its title.
TEST(SideDropPicture, ALoneImageTagGivesTheTitle) {
  EXPECT_EQ(LoneImageTitle(" <img src=\"a.png\" alt=\"Alone\">\r\n"), u"Alone");
  EXPECT_EQ(LoneImageTitle("<img src=\"a.png\" title=\"By title\"/>"), u"By title");
  EXPECT_EQ(LoneImageTitle("<img src=\"a.png\" alt=\"Alone\"> and words"), u"");
  EXPECT_EQ(LoneImageTitle("<p><img src=\"a.png\" alt=\"Inside\"></p>"), u"");
  EXPECT_EQ(LoneImageTitle("<image alt=\"Other tag\">"), u"");
  EXPECT_EQ(LoneImageTitle(""), u"");
}

// The drop menu by the target: on a folder the selection or its links; on
// an item with content also the append; links a selection doesn't hold
// are shown greyed and choose nothing. Each entry's choice is its argument.
TEST(SideDropMenu, HoldsTheEntriesOfItsKind) {
  SetLanguage(u"en");
  auto lines = [](const TMenu& menu) {
    std::vector<std::string> out;
    for (const TMenuEntry& e : menu.entries) {
      if (e.separator) {
        out.push_back("|");
        continue;
      }
      out.push_back(std::string(e.greyed    ? "~"
                                : e.enabled ? "+"
                                            : "-") +
                    WideToUtf8(PlainCaption(e.caption)) +
                    (e.shortcut.empty() ? "" : " " + WideToUtf8(e.shortcut)) + " " +
                    std::to_string(e.arg.tag));
    }
    return out;
  };
  TWaitingDrop folder;
  folder.links = {u"http://127.0.0.1:9/one.html"};
  EXPECT_EQ(lines(DropMenu(3, folder)),
            (std::vector<std::string>{"+Save Selection <Ctrl> 1", "+Save Links From Selection 3",
                                      "|", "+Cancel 0"}));
  TWaitingDrop item;
  item.HasContent = true;
  EXPECT_EQ(lines(DropMenu(2, item)),
            (std::vector<std::string>{"+Save Selection <Ctrl> 1", "+Append Selection <Alt> 2",
                                      "~Save Links From Selection 0", "|", "+Cancel 0"}));
  // A picture file on an item: no links entry whatever the file holds.
  EXPECT_EQ(lines(DropMenu(1, item)),
            (std::vector<std::string>{"+Save Selection <Ctrl> 1", "+Append Selection <Alt> 2", "|",
                                      "+Cancel 0"}));
  item.HasContent = false;
  item.links = folder.links;
  EXPECT_EQ(lines(DropMenu(2, item)),
            (std::vector<std::string>{"+Save Selection <Ctrl> 1", "+Save Links From Selection 3",
                                      "|", "+Cancel 0"}));
}

}  // namespace
}  // namespace sorvane::client
