// The Save dialog's rules apart from its window: names cut to Linux's
// limits by UTF-8 bytes, the OK rules, the icon marks, the order of the
// page's elements, and which browser a save reads after the editor; and
// the editor's commands as the scripts they run in the page.
#include "client/capture/save_dlg_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/capture/html_editor.h"
#include "common/string_functions.h"

namespace sorvane::capture {
namespace {

TEST(SaveDlgRules, NamesAreCutByUtf8BytesAtACharacterBoundary) {
  struct Case {
    std::u16string text;
    size_t max;
    std::u16string cut;
  } cases[] = {
      {u"abcdef", 4, u"abcd"},
      {u"ab\u00e9", 3, u"ab"},  // é is 2 bytes: not split
      {u"ab\u00e9", 4, u"ab\u00e9"},
      {u"a\u20ac", 3, u"a"},       // € is 3 bytes
      {u"a\U0001F600b", 4, u"a"},  // the pair is 4 bytes: never halved
      {u"a\U0001F600b", 5, u"a\U0001F600"},
      {u"", 10, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutToUtf8Bytes(c.text, c.max), c.cut) << WideToUtf8(c.text) << " " << c.max;
    EXPECT_LE(Utf8Bytes(CutToUtf8Bytes(c.text, c.max)), c.max);
  }
}

TEST(SaveDlgRules, AProposedExportNameStaysALinuxName) {
  const std::u16string ascii(300, u'x');
  std::u16string wide;
  for (int i = 0; i < 300; ++i) wide += u'\u00e9';
  for (ArchType atype : {atMHT, atCHM, atEXE, atHTML})
    for (const std::u16string& title : {ascii, wide}) {
      const std::u16string name = ExportNameOfTitle(title, atype);
      // With the counter of a free name and the extension (for HTML its
      // files folder) it is still at most 255 bytes.
      EXPECT_LE(Utf8Bytes(name) + kCounterBytes + (atype == atHTML ? 6 : 4), kMaxNameBytes)
          << atype;
      EXPECT_GT(Utf8Bytes(name), 200u) << "cut no shorter than needed";
      EXPECT_EQ(Utf8ToWide(WideToUtf8(name)), name) << "no character split";
    }
  EXPECT_EQ(ExportNameOfTitle(u"  A #1 page 100% / done ", atMHT), u"A 1 page 100  done");
}

TEST(SaveDlgRules, LocationsAndOkRules) {
  EXPECT_EQ(CleanLocation(u" \"/home/u /a.mht\" "), u"/home/u/a.mht");
  EXPECT_TRUE(DiskLocationUsable(u"/tmp/a.mht", u"Title"));
  EXPECT_FALSE(DiskLocationUsable(u"/tmp/a.mht", u"   ")) << "a title is needed";
  EXPECT_FALSE(DiskLocationUsable(u"/tmp/", u"Title")) << "a file part is needed";
  EXPECT_FALSE(DiskLocationUsable(u"a.mht", u"Title")) << "a folder part is needed";
  EXPECT_FALSE(DiskLocationUsable(u"/a", u"Title")) << "3 characters at least";
  EXPECT_TRUE(ElementsTargetUsable(u"/tm", 1));
  EXPECT_FALSE(ElementsTargetUsable(u"/t", 1));
  EXPECT_FALSE(ElementsTargetUsable(u"/tmp", 0));
  EXPECT_FALSE(PathTooLong(u"/tmp/" + std::u16string(255, u'a')));
  EXPECT_TRUE(PathTooLong(u"/tmp/" + std::u16string(256, u'a')));
  std::u16string deep;
  for (int i = 0; i < 21; ++i) deep += u"/" + std::u16string(200, u'd');
  EXPECT_TRUE(PathTooLong(deep)) << "4096 bytes or more";
}

TEST(SaveDlgRules, IconMarksOfTheListEntries) {
  EXPECT_EQ(MarkOfEntry(0), mkStandard);
  EXPECT_EQ(MarkOfEntry(1), mkMark1);
  EXPECT_EQ(MarkOfEntry(18), mkMark18);
  EXPECT_EQ(MarkOfEntry(19), mkJanuary);
  EXPECT_EQ(MarkOfEntry(30), static_cast<TIconMark>(31));
  EXPECT_EQ(MarkOfEntry(kCustomMarkEntry), mkCustom);
}

TEST(SaveDlgRules, ElementsOrderVideosFlashImagesEachByArea) {
  auto element = [](const char16_t* url, ContType kind, int w, int h, bool dims = true) {
    auto made = std::make_shared<TImgObj>();
    made->url = url;
    made->ctype = kind;
    made->width = w;
    made->height = h;
    made->isdims = dims;
    return made;
  };
  const TElements found = {
      element(u"small", ctImage, 10, 10),      element(u"unknown", ctImage, 0, 0, false),
      element(u"big", ctImage, 300, 200),      element(u"flash", ctFlash, 50, 50),
      element(u"none", ctNoDefined, 900, 900), element(u"same1", ctImage, 10, 10),
      element(u"video", ctVideo, 1, 1)};
  std::vector<std::u16string> order;
  for (const auto& e : OrderElements(found)) order.push_back(e->url);
  EXPECT_EQ(order, (std::vector<std::u16string>{u"video", u"flash", u"big", u"small", u"same1",
                                                u"unknown"}));
}

TEST(SaveDlgRules, TheElementFilterChoosesByKindAddressAndSize) {
  std::vector<std::unique_ptr<TImgObj>> made;
  auto element = [&made](ContType kind, int w, int h, bool dims = true) -> const TImgObj& {
    made.push_back(std::make_unique<TImgObj>());
    TImgObj& one = *made.back();
    one.url = u"http://127.0.0.1/pics/a.png";
    one.ctype = kind;
    one.width = w;
    one.height = h;
    one.isdims = dims;
    return one;
  };
  TElementFilter filter;
  filter.flt = ftSel;
  filter.FltBySizes = true;
  filter.FltWidthType = stLess;
  filter.FltWidth = 100;
  // Width under 100 only: the small pictures.
  EXPECT_TRUE(FilteredChoice(filter, element(ctImage, 50, 500), false));
  EXPECT_FALSE(FilteredChoice(filter, element(ctImage, 150, 50), true));
  // Both "is less than": either dimension suffices.
  filter.FltHeightType = stLess;
  filter.FltHeight = 100;
  EXPECT_TRUE(FilteredChoice(filter, element(ctImage, 150, 50), false));
  // "is less than" and "equals": both are needed.
  filter.FltHeightType = stEqual;
  filter.FltHeight = 500;
  EXPECT_TRUE(FilteredChoice(filter, element(ctImage, 50, 500), false));
  EXPECT_FALSE(FilteredChoice(filter, element(ctImage, 50, 400), true));
  // "is greater than" takes an equal size.
  filter.FltWidthType = stGreater;
  filter.FltWidth = 200;
  filter.FltHeightType = stAny;
  EXPECT_TRUE(FilteredChoice(filter, element(ctImage, 200, 1), false));
  // An unknown size passes only when asked.
  EXPECT_FALSE(FilteredChoice(filter, element(ctImage, 0, 0, false), true));
  filter.FltUndef = true;
  EXPECT_TRUE(FilteredChoice(filter, element(ctImage, 0, 0, false), false));
  // Kind: "only" with images un-chooses the rest; "add" leaves them.
  filter.FltApplyTo = afImage;
  EXPECT_FALSE(FilteredChoice(filter, element(ctVideo, 300, 300), true));
  filter.flt = ftAdd;
  EXPECT_TRUE(FilteredChoice(filter, element(ctFlash, 300, 300), true));
  // Address mask; removal un-chooses a match only.
  filter = TElementFilter();
  filter.flt = ftRem;
  filter.FltByUrl = true;
  filter.FltUrl = u"*.png$";
  EXPECT_FALSE(FilteredChoice(filter, element(ctImage, 1, 1), true));
  filter.FltUrl = u"^https:";
  EXPECT_TRUE(FilteredChoice(filter, element(ctImage, 1, 1), true));
}

TEST(SaveDlgRules, AFailedCaptureSavesThePageNotTheEmptyEditor) {
  EXPECT_TRUE(SaveFromEditor(true, true));
  EXPECT_FALSE(SaveFromEditor(true, false));
  EXPECT_FALSE(SaveFromEditor(false, false));
}

TEST(HTMLEditor, CommandsRunAsScriptsInThePage) {
  std::vector<std::string> scripts;
  {
    THTMLEditor editor([&](const std::string& script,
                           std::function<void(const std::string&)>) { scripts.push_back(script); },
                       nullptr);
    editor.SetBold(true);
    editor.DoUndo();
    editor.CurFC = 0x0000FF;  // red, as blue-green-red
    editor.ForeColorIt();
    editor.InsertText("a\"</script><b>x</b>");
    editor.SetFontSize(9);  // outside 1..7: nothing
    editor.SetTextAlignment(taNone);
  }
  ASSERT_EQ(scripts.size(), 4u);
  // Bold is sent only when the state differs.
  EXPECT_NE(scripts[0].find("queryCommandState(\"bold\")!==true"), std::string::npos) << scripts[0];
  EXPECT_NE(scripts[1].find("execCommand(\"undo\""), std::string::npos);
  EXPECT_NE(scripts[2].find("\"#FF0000\""), std::string::npos) << scripts[2];
  // The text can't end the literal nor the script.
  EXPECT_EQ(scripts[3].find("</script>"), std::string::npos) << scripts[3];
  EXPECT_NE(scripts[3].find("a\\\"\\x3c/script\\x3e"), std::string::npos) << scripts[3];
}

TEST(HTMLEditor, TheToolbarStateIsReadBack) {
  const TEditorState state = ParseEditorState(
      "bold=1\nitalic=0\nul=1\nalign=center\nundo=1\npaste=0\n"
      "font=Arial\nsize=5\nblock=h2\npen=1\n");
  EXPECT_TRUE(state.Bold);
  EXPECT_FALSE(state.Italic);
  EXPECT_TRUE(state.BulletList);
  EXPECT_EQ(state.TextAlignment, taCenter);
  EXPECT_TRUE(state.CanUndo);
  EXPECT_FALSE(state.CanPaste);
  EXPECT_TRUE(state.CanCopy) << "unknown keeps enabled";
  EXPECT_EQ(state.FontName, "Arial");
  EXPECT_EQ(state.FontSize, 5);
  EXPECT_EQ(state.FontStyle, "Heading 2");
  EXPECT_TRUE(state.HighlightPen);
  EXPECT_FALSE(ParseEditorState("bold=1").HighlightPen);
  EXPECT_EQ(ParseEditorState("garbage").TextAlignment, taNone);
  EXPECT_EQ(Color2HTML(0x123456), "#563412");
}

}  // namespace
}  // namespace sorvane::capture
