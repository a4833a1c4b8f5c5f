// The save request's cleaning rules and targets, and the item to save over
// the recorded snapshot of the two-frame page: its document, address and
// default title.
#include "client/capture/item_to_save.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "client/capture/browser_document.h"
#include "client/capture/tests/support/recorded_page.h"
#include "client/core/client_model.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::capture {
namespace {

using testing::Fixture;
using testing::IconFile;
using testing::TRecordedAccess;

// Each case sets a raw title and reads back the cleaned one. Together they fix the limit of 200
// characters, the trimming of trailing marks, the decoding of character references and the folding
// of line breaks, tabs and repeated blanks into one blank.
TEST(SaveRequest, TitlesAreCleanedAndCut) {
  // The only blank is at index 150, so the 250 characters are cut there and 150 letters remain,
  // without the blank.
  std::u16string long_title(250, u'a');
  long_title[150] = u' ';
  // Here the only blank is at index 10, too early to cut at: that would leave just ten letters.
  // The title is cut at exactly 200 characters instead, in the middle of the run.
  std::u16string unbroken(250, u'b');
  unbroken[10] = u' ';
  const struct {
    const char* name;
    std::u16string in, out;
  } cases[] = {
      {"cut before the last blank within 200", long_title, std::u16string(150, u'a')},
      {"cut hard without a blank after 25", unbroken, unbroken.substr(0, 200)},
      {"trailing dots go", u"A title of a page...", u"A title of a page"},
      {"trailing marks go one by one", u"Some heading -|", u"Some heading"},
      {"references decoded", u"Fish &amp; Chips &#38; &#x26; more", u"Fish & Chips & & more"},
      {"one line, single blanks", u"  Two\r\nlines   and\tblanks ", u"Two lines and blanks"},
  };
  // One request serves all cases, so set_title must replace the former title completely.
  TVoduvirSave request(nullptr);
  for (const auto& c : cases) {
    request.set_title(c.in);
    EXPECT_EQ(request.title(), c.out) << c.name;
  }
}

TEST(SaveRequest, TextFieldsKeepWhatTheirRulesKeep) {
  TVoduvirSave request(nullptr);
  request.set_comment(u"First &lt;line&gt;\nsecond\x01 line\rthird");
  EXPECT_EQ(request.comment(), u"First <line>\r\nsecond line\r\nthird");
  request.set_KeyWords(u"one,\ttwo   three");
  EXPECT_EQ(request.KeyWords(), u"one, two three");
  request.set_Author(u"Ann\r\nLee\x02");
  EXPECT_EQ(request.Author(), u"Ann  Lee");
  request.set_Copyright(u"&copy; 2020");
  EXPECT_EQ(request.Copyright(), u"\u00a9 2020");
  // Setting a target item also sets the target category, taken from the first part of the id:
  // Create(7, 12) gives category 7.
  request.set_TargetItemId(TItemId::Create(7, 12));
  EXPECT_EQ(request.TargetCatId(), 7);
  // The cleaned values, not the raw input, must reach the JSON, with keywords under metaData and
  // the author under citationData.
  const std::unique_ptr<TJSONData> json = request.ItemData().ToJSON();
  EXPECT_EQ(json->GetObject(u"metaData")->GetWideStr(u"keyWords"), u"one, two three");
  EXPECT_EQ(json->GetObject(u"citationData")->GetWideStr(u"author"), u"Ann  Lee");
}

// Fixes the order in which title sources are tried. A given title wins, then the first line of the
// selected text, then the document's title without its stored prefix, then the file name in the
// address, and last the word "page". Saves of HTML text, images and selections leave out the
// sources that do not belong to them.
TEST(ItemToSave, SaveTitles) {
  TDocument titled;
  titled.url = "http://site.test/a/report.final.html";
  titled.title = "zq: Stored once";
  TDocument untitled;
  untitled.url = "http://site.test/a/report.final.html";
  TDocument folder;
  folder.url = "http://site.test/a/";
  TDocument selected;
  selected.selection.type = "Range";
  selected.selection.text = "First line\nsecond line";
  TDocument upper;
  upper.title = "ZQ: kept as it is";
  // The given, address and html columns feed the matching arguments of GetSaveTitle. Two rows show
  // a source being skipped on purpose: a selection save without text gives "page" although the
  // address would give "report", and HTML text passes over its empty first title to take the
  // second. An address ending in a slash has no file name, so it is used whole.
  const struct {
    const char* name;
    SaveType kind;
    const TDocument* document;
    const TDocument* selection;
    std::string html;
    std::u16string given, address, out;
  } cases[] = {
      {"given", stAll, &titled, &selected, "", u" Given\ntitle", u"", u"Given"},
      {"stored prefix removed", stAll, &titled, nullptr, "", u"", u"", u"Stored once"},
      {"prefix is case-sensitive", stAll, &upper, nullptr, "", u"", u"", u"ZQ: kept as it is"},
      {"file name up to its first dot", stAll, &untitled, nullptr, "", u"", u"", u"report"},
      {"an address ending in / is whole", stFrame, &folder, nullptr, "", u"", u"",
       u"http://site.test/a/"},
      {"selection's first line", stSel, &titled, &selected, "", u"", u"", u"First line"},
      {"whole page while text is selected", stAll, &titled, &selected, "", u"", u"", u"First line"},
      {"selection save without text", stSel, &untitled, nullptr, "", u"", u"", u"page"},
      {"HTML text's head title", stHTML, &untitled, nullptr,
       "<html><head><title></title><title>zq: From HTML</title></head><body>x</body></html>", u"",
       u"", u"From HTML"},
      {"HTML text without one", stHTML, &untitled, nullptr, "<p>x</p>", u"", u"", u"page"},
      {"an image by its address", stImage, nullptr, nullptr, "", u"",
       u"http://img.test/pics/photo.large.jpg", u"photo"},
      {"nothing at all", stAll, nullptr, nullptr, "", u"", u"", u"page"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetSaveTitle(c.kind, c.document, c.selection, c.html, c.given, c.address), c.out)
        << c.name;
}

// Runs the item over the recorded two-frame page in three ways: a whole-page save, a frame save
// and an automatic save. The same snapshot gives three different titles, because the kind of save
// decides whether the selection, the frame's document or the top document supplies it.
TEST(ItemToSave, ReadsTheRecordedPage) {
  TRecordedAccess access;
  // The live page keeps using the access object through the pointer, so access is declared first
  // and destroyed last.
  TLivePage page(1, &access);
  TVoduvirItem item(nullptr);
  item.SetParameters(stAll, &page, u"", u"", u"", TItemId(), 9, "");
  item.PreSave();
  const TPageSnapshot& snapshot = *page.Snapshot();
  EXPECT_EQ(item.HTMLDoc(), snapshot.Top());
  EXPECT_EQ(item.DocumentURL(), Utf8ToWide(snapshot.Top()->url));
  // The selection lies in the cross-origin frame.
  EXPECT_EQ(item.title(), u"Selected words here");
  EXPECT_EQ(item.TargetCatId(), 9);
  EXPECT_EQ(item.IconMark(), mkStandard);
  EXPECT_EQ(GetMetaDescription(*item.HTMLDoc()), u"A page with\r\ntwo frames.");

  // A frame save takes the frame's document.
  TVoduvirItem frame(nullptr);
  frame.SetParameters(stFrame, &page, u"", u"", u"", TItemId(), 9, "");
  // IEFrame indexes the snapshot's documents, where 0 is the top one, so 1 makes HTMLDoc return
  // the frame's document and the title follow it.
  frame.IEFrame = 1;
  EXPECT_EQ(frame.HTMLDoc(), &snapshot.documents[1]);
  EXPECT_EQ(frame.title(), u"Inner frame");

  // Automatic saving looks at no selection.
  TVoduvirItem automatic(nullptr);
  // The top document's title is expected even though the same page gave "Selected words here" to
  // the whole-page save above.
  automatic.SetAutoSavingParameters(nullptr, &page);
  EXPECT_EQ(automatic.title(), u"Two frames");
}

// A tab showing a PDF has an address but no HTML document. A page save then becomes a PDF save
// whose source is that address, and its title is the file name up to the dot, so paper.pdf gives
// "paper".
TEST(ItemToSave, APdfShownTurnsAPageSaveIntoAPdfSave) {
  TRecordedAccess access;
  TLivePage page(2, &access);
  TVoduvirItem item(nullptr);
  item.SetParameters(stAll, &page, u"", u"", u"", TItemId(), 9, "");
  EXPECT_EQ(item.HTMLDoc(), nullptr);
  EXPECT_EQ(item.DocumentURL(), u"http://docs.test/paper.pdf");
  EXPECT_EQ(item.stype, stPDF);
  EXPECT_EQ(item.ImgSrc, u"http://docs.test/paper.pdf");
  EXPECT_EQ(item.title(), u"paper");
  TVoduvirItem note(nullptr);
  // The target is set before SetParameters. With a new note as target the save keeps its type
  // stAll, although the address is still the PDF's.
  note.SaveTarget = svNewNote;
  note.SetParameters(stAll, &page, u"", u"", u"", TItemId(), 9, "");
  EXPECT_EQ(note.DocumentURL(), u"http://docs.test/paper.pdf");
  EXPECT_EQ(note.stype, stAll);
}

// Serves icon files from a map by exact address and notes each request before looking it up, so
// failed requests are recorded as well and their order can be checked.
class TIconSource : public TLivePageSource {
 public:
  bool GetResource(const std::u16string& url, std::u16string& mime, std::string& data) override {
    asked.push_back(url);
    const auto it = files.find(url);
    if (it == files.end()) return false;
    mime = u"image/x-icon";
    data = it->second;
    return true;
  }
  std::map<std::u16string, std::string> files;
  std::vector<std::u16string> asked;
};

// Goes through the fallback in three steps: a usable linked icon, a linked file that is no icon,
// and a site that serves nothing. The source is changed between calls, so the order of the steps
// matters.
TEST(ItemToSave, ThePageIconIsTheLinkedOneElseTheSitesFavicon) {
  TRecordedAccess access;
  TLivePage page(1, &access);
  const TDocument& top = *page.Snapshot()->Top();
  const std::u16string base = GetDocumentBaseUrl(top);  // http://127.0.0.1:<port>/pages/
  // Cutting the base address at "/pages/" leaves the scheme, host and port, so the test does not
  // depend on the port that was recorded.
  const std::u16string site = base.substr(0, base.find(u"/pages/"));
  ASSERT_TRUE(IsLoadableIcon(IconFile()));
  EXPECT_FALSE(IsLoadableIcon("GIF89a not an icon"));

  TIconSource source;
  // Both files hold the same icon followed by a different word. The extra bytes do not stop the
  // icon from being accepted, and they show which of the two addresses was used.
  source.files[site + u"/favicon.ico"] = IconFile() + "favicon";
  source.files[site + u"/icons/site.ico"] = IconFile() + "linked";
  EXPECT_EQ(TakePageIcon(top, protocol::InProcessAPPRec(), &source, nullptr),
            IconFile() + "linked");
  // The linked address still answers, but its bytes fail the icon check, so a successful request
  // alone is not enough and the favicon is taken.
  source.files[site + u"/icons/site.ico"] = "not an icon";
  EXPECT_EQ(TakePageIcon(top, protocol::InProcessAPPRec(), &source, nullptr),
            IconFile() + "favicon");
  source.files.clear();
  // The earlier calls have filled the list, so it is emptied to show just the requests of the last
  // call: the linked icon first, then the favicon, once each.
  source.asked.clear();
  EXPECT_EQ(TakePageIcon(top, protocol::InProcessAPPRec(), &source, nullptr), "");
  EXPECT_EQ(source.asked,
            (std::vector<std::u16string>{site + u"/icons/site.ico", site + u"/favicon.ico"}));
}

// The category's type drives the save target. The cType 3 category switches the item to
// svAutoData, and the cType 1 category switches it back to svData, so the change can be undone as
// long as the user has made no choice.
TEST(ItemToSave, AScriptsDayCategoryMakesTheSaveAutomatic) {
  client::TCatList list(nullptr, nullptr, nullptr);
  bool added = false;
  const auto day = ParseJSON(R"({"catId": 50, "cType": 3, "parentId": 0})");
  const auto normal = ParseJSON(R"({"catId": 60, "cType": 1, "parentId": 0})");
  client::TCat* day_cat = list.AddCatIfNotExist(*day, added);
  client::TCat* normal_cat = list.AddCatIfNotExist(*normal, added);
  ASSERT_NE(day_cat, nullptr);
  ASSERT_NE(normal_cat, nullptr);

  TVoduvirItem item(nullptr);
  item.SetTargetFolderFromPlugin(*day_cat);
  EXPECT_EQ(item.TargetCatId(), 50);
  EXPECT_EQ(item.SaveTarget, svAutoData);
  item.SetTargetFolderFromPlugin(*normal_cat);
  EXPECT_EQ(item.SaveTarget, svData);
  // Once the user picked the category the script's choice is ignored.
  item.IsUserFolder = true;
  item.SetTargetFolderFromPlugin(*day_cat);
  EXPECT_EQ(item.TargetCatId(), 60);
  EXPECT_EQ(item.SaveTarget, svData);
  TVoduvirItem exported(nullptr);
  // An export takes no category from a script, so its category stays at 0.
  exported.SaveTarget = svExport;
  exported.SetTargetFolderFromPlugin(*day_cat);
  EXPECT_EQ(exported.TargetCatId(), 0);
}

}  // namespace
}  // namespace sorvane::capture
