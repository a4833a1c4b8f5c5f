// The decisions of the pickers, the item and folder properties and the
// media preview, without a window: the server's listings and paths, the
// filter, the folder a folder picker opens at, the icon list, the elements
// list and its deletion, what OK sends, the size texts and the size task's
// one cancel, the preview's viewers, texts and fitting, the item taker and
// the folder tests.
#include <gtest/gtest.h>

#include "client/core/base_keeper.h"
#include "client/core/client_model.h"
#include "client/dialogs/cat_prop_data.h"
#include "client/dialogs/folder_tests.h"
#include "client/dialogs/item_prop_data.h"
#include "client/dialogs/item_taker.h"
#include "client/dialogs/preview_data.h"
#include "client/dialogs/select_on_disk_data.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

std::string U8(const std::u16string& text) {
  return WideToUtf8(text);
}

TEST(SelectOnDiskData, TheRootsWalkToTheDeepestFolderGivenAndStop) {
  // As the server answers "getfileroots" for /home/user/docs/.
  const auto roots = ParseJSON(
      R"([{"title":"/","isChild":true,"children":[{"title":"home","isChild":true,)"
      R"("children":[{"title":"user","isChild":true}]},{"title":"tmp","isChild":false}]}])");
  TFolders top;
  top.Fill(roots.get());
  ASSERT_EQ(top.count(), 1u);
  EXPECT_EQ(U8(top[0]->FullFname()), "/");
  ASSERT_EQ(top[0]->ChildFolders.count(), 2u);
  TFolderData* user = top[0]->ChildFolders[0]->ChildFolders[0];
  EXPECT_EQ(U8(user->FullFname()), "/home/user");
  user->ChildFiles.NewFile(u"a.txt");
  EXPECT_EQ(U8(user->ChildFiles[0]->FullFname()), "/home/user/a.txt");

  const std::vector<TFolderData*> walked = WalkPickerPath(top, u"/home/user/docs/");
  ASSERT_EQ(walked.size(), 3u);
  EXPECT_EQ(walked.back(), user);
  // Only the root exists: it is selected and the walk stops there.
  EXPECT_EQ(WalkPickerPath(top, u"/nothere/deeper").size(), 1u);
  // A path that is not absolute is not walked.
  EXPECT_TRUE(WalkPickerPath(top, u"home/user").empty());
  EXPECT_EQ(SplitPickerPath(u"/a//b/"), (std::vector<std::u16string>{u"/", u"a", u"b"}));
}

TEST(SelectOnDiskData, AListDiffersByCountNameOrChildrenMark) {
  TFolders held;
  held.Fill(ParseJSON(R"([{"title":"a","isChild":true},{"title":"b","isChild":false}])").get());
  EXPECT_FALSE(held.Differs(
      ParseJSON(R"([{"title":"a","isChild":true},{"title":"b","isChild":false}])").get()));
  EXPECT_TRUE(held.Differs(ParseJSON(R"([{"title":"a","isChild":true}])").get()));
  EXPECT_TRUE(held.Differs(
      ParseJSON(R"([{"title":"a","isChild":true},{"title":"c","isChild":false}])").get()));
  EXPECT_TRUE(held.Differs(
      ParseJSON(R"([{"title":"a","isChild":true},{"title":"b","isChild":true}])").get()));
  EXPECT_TRUE(held.Differs(nullptr));
}

TEST(SelectOnDiskData, AFilterOfTwoPairsGivesTwoEntriesAndTheServersExtensions) {
  const std::vector<TFilterEntry> entries = ParseFileFilter(u"Text|*.txt|All files|*.*");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(U8(entries[0].Caption()), "Text (*.txt)");
  EXPECT_EQ(U8(entries[1].Caption()), "All files (*.*)");
  EXPECT_EQ(U8(MaskToFileExts(entries[0].mask)), ".txt");
  EXPECT_EQ(U8(MaskToFileExts(u"*.ico;*.png")), ".ico;.png");
  EXPECT_EQ(U8(MaskToFileExts(u"*.*")), ".*");
  // A description without its mask is no entry.
  EXPECT_EQ(ParseFileFilter(u"Text|*.txt|Broken").size(), 1u);
  EXPECT_EQ(StripIconCount(40), 2);
  EXPECT_EQ(StripIconCount(15), 0);
}

TEST(SelectOnDiskData, AFolderPickerOpensAtTheNearestFolderThatExists) {
  const auto exists = [](std::u16string_view folder) {
    return folder == u"/" || folder == u"/home" || folder == u"/home/user";
  };
  const struct {
    const char16_t* path;
    const char* opened;
  } cases[] = {{u"/home/user/", "/home/user"},
               {u"/home/user/typo/deeper", "/home/user"},
               {u"/elsewhere/new", "/"},
               {u"relative/path", ""},
               {u"", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(U8(NearestExistingFolder(c.path, exists)), c.opened) << U8(c.path);
}

TEST(ItemPropData, TheIconListMapsMarksBothWays) {
  EXPECT_EQ(MarkToEntry(mkStandard, false), 0);
  EXPECT_EQ(MarkToEntry(mkMark1, false), 1);
  EXPECT_EQ(MarkToEntry(mkDecember, false), 30);
  EXPECT_EQ(MarkToEntry(mkCustom, true), kCustomMarkEntry);
  // A custom mark whose icon does not load shows the standard one.
  EXPECT_EQ(MarkToEntry(mkCustom, false), 0);
  for (int entry = 0; entry < kMarkEntryCount; ++entry)
    EXPECT_EQ(MarkToEntry(EntryToMark(entry), true), entry) << entry;
}

TItemData PageWithFiles(int files) {
  TItemData data;
  data.content.MainFile.url = u"http://site.example/page.html";
  data.content.MainFile.data = "<html></html>";
  for (int i = 0; i < files; ++i) {
    TItemContentFile file;
    file.url = u"http://site.example/f" + Utf8ToWide(std::to_string(i));
    file.data = "bytes " + std::to_string(i);
    data.content.files.push_back(file);
  }
  return data;
}

TEST(ItemPropData, DeletingEntriesListedAfterOneLeftOutRemovesExactlyTheirFiles) {
  TItemData data = PageWithFiles(4);
  // f1 could not be taken: the list shows the main file, f0, f2, f3.
  std::vector<TElementEntry> entries =
      ListElements(data, [](const std::u16string& url) { return !url.ends_with(u"f1"); });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2].file, 2);
  // f2 and f3 selected (rows 2 and 3).
  ASSERT_TRUE(DeleteElements(data, entries, {3, 2}));
  ASSERT_EQ(data.content.files.size(), 2u);
  EXPECT_EQ(U8(data.content.files[0].url), "http://site.example/f0");
  EXPECT_EQ(U8(data.content.files[1].url), "http://site.example/f1");
  ASSERT_EQ(entries.size(), 2u);
  // f0 still stands for its own file; deleting it now removes f0 only.
  ASSERT_TRUE(DeleteElements(data, entries, {1}));
  ASSERT_EQ(data.content.files.size(), 1u);
  EXPECT_EQ(U8(data.content.files[0].url), "http://site.example/f1");
  // The main file is never deleted.
  EXPECT_FALSE(DeleteElements(data, entries, {0}));
  EXPECT_EQ(entries.size(), 1u);
}

TEST(ItemPropData, DeletingAroundARemovedFileKeepsTheLaterEntriesTrue) {
  TItemData data = PageWithFiles(3);
  std::vector<TElementEntry> entries =
      ListElements(data, [](const std::u16string&) { return true; });
  ASSERT_TRUE(DeleteElements(data, entries, {1}));  // f0
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].file, 1);  // f2 moved down one place
  ASSERT_TRUE(DeleteElements(data, entries, {2}));
  ASSERT_EQ(data.content.files.size(), 1u);
  EXPECT_EQ(U8(data.content.files[0].url), "http://site.example/f1");
  // A local file shows its path.
  data.content.files[0].url = u"file:///home/user/a.png";
  EXPECT_EQ(U8(ListElements(data, [](const std::u16string&) { return true; })[1].caption),
            "/home/user/a.png");
}

TEST(ItemPropData, NothingIsSentWithoutAChangeAndTitlesLoseTheirLineBreaks) {
  TItemMetaData fetched;
  fetched.title = u"A title";
  fetched.comment = u"c";
  fetched.KeyWords = u"k";
  fetched.IconMark = mkMark2;
  TItemPropEdits edits{u"A title", u"c", u"k", MarkToEntry(mkMark2, false)};
  const int shown = edits.MarkEntry;
  EXPECT_TRUE(NothingChanged(fetched, shown, edits));
  for (auto change :
       {&TItemPropEdits::IconChanged, &TItemPropEdits::IsDeleted, &TItemPropEdits::NewThumbnail}) {
    TItemPropEdits changed = edits;
    changed.*change = true;
    EXPECT_FALSE(NothingChanged(fetched, shown, changed));
  }
  edits.title = u"Two\nlines";
  EXPECT_FALSE(NothingChanged(fetched, shown, edits));
  TItemMetaData meta = fetched;
  ApplyEdits(meta, edits);
  EXPECT_EQ(U8(meta.title), "Two lines");
  // A custom mark without an icon shows as entry 0: untouched, it stays.
  fetched.IconMark = mkCustom;
  fetched.title = u"Two lines";
  EXPECT_TRUE(NothingChanged(fetched, 0, TItemPropEdits{u"Two lines", u"c", u"k", 0}));
}

TEST(CatPropData, SizesReadAsBytesUpTo1024AndInUnitsAbove) {
  SetLanguage(u"en");
  EXPECT_EQ(U8(CatSizeText(1024)), "1 024 bytes");
  EXPECT_EQ(U8(CatSizeText(0)), "0 bytes");
  const std::string above = U8(CatSizeText(1025));
  EXPECT_NE(above.find("1.00"), std::string::npos) << above;
  EXPECT_NE(above.find("(1 025 bytes)"), std::string::npos) << above;
  EXPECT_EQ(U8(CatContainsText(1234, 5)), "1 234 Pages, 5 Folders");
}

TEST(CatPropData, TheSizeTaskIsCancelledOnceAndNotAfterItEnded) {
  TCatSizeTask task;
  EXPECT_FALSE(task.TakeCancel());  // never started
  task.Started(7);
  EXPECT_TRUE(task.Running());
  EXPECT_TRUE(task.TakeCancel());
  EXPECT_FALSE(task.TakeCancel());
  TCatSizeTask ended;
  ended.Started(8);
  ended.Polled(false);
  ended.Polled(true);
  EXPECT_FALSE(ended.TakeCancel());
  TCatSizeTask refused;
  refused.Started(0);
  EXPECT_FALSE(refused.TakeCancel());
}

TEST(CatPropData, OKSendsTheTitleFirstAndOnlyWhatChanged) {
  const TCatPropRights open{false, false};
  TCatPropEdits edits{u"Same", u"old"};
  EXPECT_TRUE(CatChanges(open, u"Same", u"old", edits).empty());
  edits.title = u"New\nname";
  edits.comment = u"new";
  edits.NewIcon = true;
  edits.IconDataUrl = u"data:image/x-icon;base64,AAA=";
  const std::vector<TCatChange> all = CatChanges(open, u"Same", u"old", edits);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].kind, TCatChange::Title);
  EXPECT_EQ(U8(all[0].value), "New name");
  EXPECT_EQ(all[1].kind, TCatChange::Icon);
  EXPECT_EQ(all[2].kind, TCatChange::Comment);
  // Chosen, then restored: only the removal goes.
  edits.DeleteIcon = true;
  edits.NewIcon = false;
  const std::vector<TCatChange> removal = CatChanges({true, false}, u"Same", u"new", edits);
  ASSERT_EQ(removal.size(), 1u);
  EXPECT_EQ(removal[0].kind, TCatChange::Icon);
  EXPECT_TRUE(removal[0].value.empty());
  // The special folders keep icon and comment; the top folder its title.
  EXPECT_TRUE(CatChanges({true, true}, u"Same", u"old", edits).empty());
  // An icon that could not be saved sends nothing.
  TCatPropEdits unsaved{u"Same", u"old", true, false, u""};
  EXPECT_TRUE(CatChanges(open, u"Same", u"old", unsaved).empty());
}

TEST(PreviewData, EachTypeGetsItsViewer) {
  EXPECT_EQ(PreviewKindOfMime(u"image/png"), TPreviewKind::Image);
  EXPECT_EQ(PreviewKindOfMime(u"image/gif"), TPreviewKind::Image);
  EXPECT_EQ(PreviewKindOfMime(u"application/x-shockwave-flash"), TPreviewKind::Flash);
  EXPECT_EQ(PreviewKindOfMime(u"video/mp4"), TPreviewKind::Video);
  EXPECT_EQ(PreviewKindOfMime(u"video/x-ms-asf"), TPreviewKind::Text);
  EXPECT_EQ(PreviewKindOfMime(u"text/plain"), TPreviewKind::Text);
}

// The engine plays MP4 and WebM; Flash and QuickTime videos have no
// player here.
TEST(PreviewData, OnlyMp4AndWebmPlayInTheEngine) {
  const struct {
    std::u16string_view mime;
    bool plays;
  } cases[] = {
      {u"video/mp4", true},        {u"VIDEO/WebM; codecs=vp8", true},
      {u"video/x-flv", false},     {u"video/flv", false},
      {u"video/quicktime", false}, {u"application/x-shockwave-flash", false},
      {u"video/mp4x", false},
  };
  for (const auto& test : cases)
    EXPECT_EQ(PlaysInEngine(test.mime), test.plays) << WideToUtf8(test.mime);
}

// The player page asks the engine about the video's own type, MP4 as
// H.264, so that its notice names the missing decoder only when it is
// missing; the address stays inside its attribute.
TEST(PreviewData, ThePlayerPageAsksAboutTheVideosTypeAndKeepsItsAddressQuoted) {
  const std::string mp4 = VideoPreviewPage("qdzq://preview/a\"b&c", u"video/mp4");
  EXPECT_NE(mp4.find("src=\"qdzq://preview/a&quot;b&amp;c\""), std::string::npos) << mp4;
  EXPECT_NE(mp4.find("canPlayType(\"video/mp4; codecs=\\\"avc1.42E01E\\\"\")"), std::string::npos)
      << mp4;
  EXPECT_NE(VideoPreviewPage("x", u"video/webm").find("canPlayType(\"video/webm\")"),
            std::string::npos);
  EXPECT_NE(NotPlayedNotice(u"video/mp4", false), NotPlayedNotice(u"video/mp4", true));
  EXPECT_NE(NotPlayedNotice(u"video/mp4", false).find(u"H.264"), std::u16string::npos);
  EXPECT_EQ(NotPlayedNotice(u"video/webm", false).find(u"H.264"), std::u16string::npos);
}

TEST(PreviewData, TextLinesSplitAtEveryBreakAndKeepTheLastOne) {
  EXPECT_EQ(PreviewTextLines("a  \r\nb\n\rc\rd\ne"),
            (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"e"}));
  EXPECT_EQ(PreviewTextLines("one\n\nx"), (std::vector<std::u16string>{u"one", u"", u"x"}));
}

TEST(PreviewData, PicturesFitTheBoxWithTheirProportions) {
  const TFitted wide = FitIntoBox(800, 200, 400, 300, false);
  EXPECT_EQ(wide.width, 400);
  EXPECT_EQ(wide.height, 100);
  EXPECT_EQ(wide.top, 100);
  const TFitted small = FitIntoBox(40, 30, 400, 300, false);
  EXPECT_EQ(small.width, 40);
  EXPECT_EQ(small.left, 180);
  EXPECT_EQ(FitIntoBox(40, 30, 400, 300, true).height, 300);
  EXPECT_EQ(FitIntoBox(10000, 1, 100, 100, false).height, 1);
}

TEST(ItemTaker, AnswersFromItsOwnCopyOfTheItem) {
  TItemTaker none(nullptr);
  std::u16string mime;
  std::string data;
  EXPECT_FALSE(none.IsData());
  EXPECT_FALSE(none.GetFile(u"http://site.example/page.html", mime, data));

  TItemData item = PageWithFiles(2);
  item.content.MainFile.mime = u"text/html";
  TItemTaker taker(&item);
  item.content.files.clear();  // the caller's record changes; the taker's not
  TContentItem found;
  // The main file: case and a lone fragment don't matter.
  ASSERT_TRUE(taker.GetFile(u"HTTP://SITE.EXAMPLE/page.html#top", found));
  EXPECT_EQ(U8(found.mime), "text/html");
  EXPECT_EQ(found.data, "<html></html>");
  // The other files need the exact address.
  ASSERT_TRUE(taker.GetFile(u"http://site.example/f1", mime, data));
  EXPECT_EQ(data, "bytes 1");
  EXPECT_FALSE(taker.GetFile(u"http://SITE.example/f1", mime, data));
  EXPECT_TRUE(data.empty());
}

TEST(FolderTests, SpecialTopAndAutomaticFoldersAreToldApart) {
  TCatList list(nullptr, nullptr, nullptr);
  const auto add = [&](int id, int type, int parent) {
    auto json = std::make_unique<TJSONData>();
    json->AddInteger(u"catId", id);
    json->AddInteger(u"cType", type);
    json->AddInteger(u"parentId", parent);
    return list.Add(*json);
  };
  TCat* root = add(kRootCatId, ctTopCat, 0);
  TCat* data = add(kDataCatId, ctTopCat, 0);
  TCat* autos = add(kAutoCatId, ctTopCat, 0);
  TCat* finds = add(kFindCatId, ctTopCat, 0);
  TCat* month = add(10, ctAutoYM, kAutoCatId);
  TCat* day = add(11, ctAutoDay, 10);
  TCat* plain = add(12, ctNormal, kDataCatId);
  const struct {
    TCat* cat;
    bool ordinary, not_special, top_or_auto, drag, changeable;
  } cases[] = {
      {nullptr, false, false, false, false, false}, {root, false, false, true, false, false},
      {data, true, true, true, false, true},        {autos, false, false, true, false, false},
      {finds, false, false, false, true, true},     {month, false, true, true, false, false},
      {day, false, true, true, true, false},        {plain, true, true, false, true, true},
  };
  for (const auto& c : cases) {
    const int id = c.cat ? c.cat->id : 0;
    EXPECT_EQ(IsOrdinaryCat(c.cat), c.ordinary) << id;
    EXPECT_EQ(IsNotSpecialCat(c.cat), c.not_special) << id;
    EXPECT_EQ(IsTopOrAutoCat(c.cat), c.top_or_auto) << id;
    EXPECT_EQ(CanDragCat(c.cat), c.drag) << id;
    EXPECT_EQ(CanMoveCat(c.cat), c.drag) << id;
    EXPECT_EQ(IsChangeableNode(c.cat, nullptr), c.changeable) << id;
  }
  EXPECT_EQ(NewSortByJSON(3)->GetInteger(u"sortBy"), 3);
  EXPECT_EQ(U8(NewJSONStr(u"title", u"x")->GetWideStr(u"title")), "x");
  EXPECT_EQ(NewJSONAnsiStr(u"data", "y")->GetStr(u"data"), "y");
  TItemId id;
  JSONGetItemId(*NewJSONItemId(u"itemId", {4, 9}), u"itemId", id);
  EXPECT_EQ(id, (TItemId{4, 9}));
}

}  // namespace
}  // namespace sorvane::client
