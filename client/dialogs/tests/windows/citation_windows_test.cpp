// The citation formatter, the style editor and the citation styles page
// offscreen against the real zqserv in a temporary HOME: the formatter's
// citation of every built-in style is the server's, byte for byte; the
// editor edits, moves and removes the right fields of a style holding a
// field it does not offer; the page's changes read back from the server.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <functional>
#include <thread>

#include "client/browser/calendar_dlg.h"
#include "client/browser/ole_drop_ed.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/citation_format.h"
#include "client/dialogs/options_cit_styles.h"
#include "client/dialogs/style_edit.h"
#include "client/dialogs/window_launchers.h"
#include "common/app_settings.h"
#include "common/date_helpers.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "support/connected_base.h"
#include "support/when_shown.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;

std::string OutputDir() {
  return TEST_OUTPUT_DIR;
}

// The folder is made first because saving a picture does not create missing directories.
void Shot(QWidget* widget, const std::string& name) {
  QDir().mkpath(QString::fromStdString(OutputDir()));
  EXPECT_TRUE(widget->grab().save(QString::fromStdString(OutputDir() + "/" + name + ".png")));
}

// The time of day is fixed at 10:20:30. Parts that form no date leave the result at 0, as the
// outcome of the encoding is not checked.
TDateTime Date(int year, int month, int day) {
  TDateTime value = 0;
  TryEncodeDateTime(year, month, day, 10, 20, 30, 0, value);
  return value;
}

std::unique_ptr<TCitateStyleStaticField> DataField(std::u16string code, std::u16string bef = {}) {
  auto field = std::make_unique<TCitateStyleField>();
  field->field = std::move(code);
  field->bef = std::move(bef);
  return field;
}

std::string Codes(const TCitateStyleFieldsList& list) {
  std::string codes;
  for (int32_t i = 0; i < list.count(); ++i) codes += (i ? "|" : "") + WideToUtf8(list[i].field);
  return codes;
}

// An item with every citation value set: several names, a full stop at
// the end of the title, a posting date with a blank day.
TCitStyleData FullItem() {
  TCitStyleData data;
  data.MetaData.title = u"Notes on Rivers.";
  data.MetaData.url = u"http://127.0.0.1:57011/rivers.html";
  data.MetaData.date = Date(2011, 3, 4);
  data.citation.Author = u"Walker, Anna, Brandt, Peter";
  data.citation.BookTitle = u"The Book";
  data.citation.Editor = u"Hale, Martin; Ross, Julia";
  data.citation.Translator = u"Berg, Otto";
  data.citation.NameOfTheForum = u"comp.rivers";
  data.citation.CityPublished = u"Ohio";
  data.citation.Publisher = u"The Company \u00e9\u4e2d";
  // Year, month and day in fixed columns: the two trailing blanks hold the place of the day and
  // must stay.
  data.citation.PostingDate = u"201201  ";
  return data;
}

// One server and one connection serve the whole suite, so what a test saves there is seen by those
// that run after it. A test that counts the server's styles has to allow for that.
class CitationWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new testing::TConnectedBase;
    ASSERT_NO_FATAL_FAILURE(base_->Start(u"Reading", u"http://127.0.0.1:57011/page.html"));
  }
  static void TearDownTestSuite() {
    base_->Stop();
    delete base_;
    base_ = nullptr;
  }
  void SetUp() override {
    // Texts loaded earlier are dropped before English is chosen; the tests compare against English
    // names such as "Title" and "January".
    ClearInterfaceStrings();
    SetLanguage(u"en");
  }
  static TSrvConn& srv() { return *base_->conn->ZQSrv; }
  // Reads the styles afresh from the server on each call. A missing reply or a reply without
  // "styles" gives an empty vector, which the callers' size checks then report.
  static std::vector<std::unique_ptr<TCitateStyleDefinition>> ServerStyles() {
    std::vector<std::unique_ptr<TCitateStyleDefinition>> styles;
    std::unique_ptr<TJSONData> reply = srv().GetCitStyles();
    const TJSONData* list = reply ? reply->GetObject(u"styles") : nullptr;
    for (int32_t i = 0; list && i < list->count(); ++i) {
      styles.push_back(std::make_unique<TCitateStyleDefinition>());
      styles.back()->FromJSON(*list->GetObject(i));
    }
    return styles;
  }
  // Has the server format the same item. The request names the style by id and carries no field
  // list, so the citation's TitleType is what tells the home-page form from the online one.
  static std::string ServerRtf(const TCitStyleData& data, int32_t style) {
    auto request = std::make_unique<TJSONData>(jsObject);
    request->AddObject(u"metaData", data.MetaData.ToJSON());
    request->AddObject(u"citation", data.citation.ToJSON());
    request->AddInteger(u"citStyle", style);
    return srv().GenCit(0, std::move(request));
  }

  // Static because the fixture object is made anew for each test while the connection outlives
  // them.
  static testing::TConnectedBase* base_;
};
testing::TConnectedBase* CitationWindowsTest::base_ = nullptr;

TEST_F(CitationWindowsTest, TheFormattedCitationIsTheServersForEveryBuiltInStyleAndKind) {
  const auto styles = ServerStyles();
  ASSERT_GE(styles.size(), 4u);
  int compared = 0;
  for (const auto& style : styles) {
    // The built-in styles have the ids 1 to 4. The list may be longer, since the styles page test
    // saves one more into the same base.
    if (style->id < 1 || style->id > 4) continue;
    for (CitStyleType kind : {cstHome, cstOnline}) {
      TCitStyleData data = FullItem();
      data.citation.TitleType = kind;
      // The client is handed the field list directly, so the choice made here must agree with the
      // TitleType set above, or the two sides would format different forms.
      const std::string mine = FormatCitationRtf(
          data.MetaData, data.citation, kind == cstOnline ? style->curOnline : style->curHomePage);
      EXPECT_EQ(mine, ServerRtf(data, style->id)) << WideToUtf8(style->name) << " " << kind;
      // Searching backwards from position 0 can match at the start alone, so this is a prefix
      // test.
      EXPECT_EQ(mine.rfind("{\\rtf1\\ansi\\ansicpg1252\\uc1 \\fs16 ", 0), 0u);
      ++compared;
    }
  }
  // Four styles in two kinds make 8 comparisons; the count shows that the filter did not skip a
  // style unnoticed.
  EXPECT_EQ(compared, 8);
}

TEST_F(CitationWindowsTest, ATitleMadeOfRtfControlWordsStaysText) {
  TCitStyleData data = FullItem();
  data.MetaData.title = u"}{\\rtf1 {\\b bold}\\par\\'41";
  TCitateStyleFieldsList fields;
  // With the title as the single field, whatever stands between the fixed header and the fixed
  // tail comes from the title.
  fields.Add(DataField(u"title"));
  const std::string rtf = FormatCitationRtf(data.MetaData, data.citation, fields);
  // Nothing of the title opens or closes a group or starts a control word.
  const std::string body =
      rtf.substr(std::string("{\\rtf1\\ansi\\ansicpg1252\\uc1 \\fs16 ").size());
  // The tail has braces and control words of its own, so it is cut off before the searches below.
  const std::string title_part = body.substr(0, body.find("\\line{\\par }}"));
  EXPECT_EQ(title_part.find('{'), std::string::npos) << rtf;
  EXPECT_EQ(title_part.find('}'), std::string::npos) << rtf;
  EXPECT_EQ(title_part.find("\\b "), std::string::npos) << rtf;
  EXPECT_EQ(title_part.find("\\rtf"), std::string::npos) << rtf;
  // The title begins with }, { and \, which must come out as the hex escapes 7D, 7B and 5C in that
  // order.
  EXPECT_EQ(title_part.rfind("\\'7D\\'7B\\'5C", 0), 0u) << rtf;
  // The server's citation of the same title is the same text.
  EXPECT_EQ(FormatCitationRtf(data.MetaData, data.citation, ServerStyles()[0]->curHomePage),
            ServerRtf(data, ServerStyles()[0]->id));
}

TEST_F(CitationWindowsTest, TheDateRenderingsAndTheStyleTexts) {
  TCitateStyleDateField field;
  // Month 1 is the full name, day 1 the plain number and year 2 the four-digit form. With mn 1 and
  // yn 3 the order is month, day, year, so sp1 falls after the month and sp2 after the day.
  field.month = 1;
  field.day = 1;
  field.year = 2;
  field.mn = 1;
  field.yn = 3;
  field.sp1 = u" ";
  field.sp2 = u", ";
  // The month's columns are blank, so the month disappears together with the separator after it,
  // while the one between day and year stays: "27, 2012".
  EXPECT_EQ(FormatTextDate(field, u"2012  27"), u"27, 2012");
  EXPECT_EQ(FormatDateValue(field, Date(2012, 1, 27)), u"January 27, 2012");
  EXPECT_EQ(EscapeStyleText(u"a\\b"), u"a\\\\b");
  EXPECT_EQ(UnescapeStyleText(u"a\\\\b"), u"a\\b");
  // Without fields the result is still a complete RTF document, header and closing group included.
  TCitateStyleFieldsList empty;
  EXPECT_EQ(FormatCitationRtf(TItemMetaData(), TItemCitation(), empty),
            "{\\rtf1\\ansi\\ansicpg1252\\uc1 \\fs16 \\line{\\par }}");
}

TEST_F(CitationWindowsTest, TheEditorEditsMovesAndRemovesTheRightFieldsBesideAnUnknownOne) {
  TStyleEdit editor;
  editor.StyleName = u"Mine";
  editor.ctype = cstHome;
  // Rows 0, 1 and 2 show the fields at indexes 0, 2 and 3. The text "kept" on the unknown field
  // reveals an edit that lands one field too early.
  editor.curStyle.Add(DataField(u"f1"));
  editor.curStyle.Add(DataField(u"zz", u"kept"));
  editor.curStyle.Add(DataField(u"title"));
  editor.curStyle.Add(DataField(u"f5"));
  // The default style differs from the edited one so that the reset at the end can be recognised.
  editor.defStyle.Add(DataField(u"url"));
  editor.show();
  QApplication::processEvents();
  auto* fields = editor.findChild<QListWidget*>("lbFields");
  ASSERT_NE(fields, nullptr);
  ASSERT_EQ(fields->count(), 3);
  EXPECT_EQ(fields->item(1)->text(), "Title");
  // Typing "a b\" as the text before the title stores it there.
  editor.SelectRow(1);
  auto* before = editor.findChild<QLineEdit*>("edtBeforeText");
  before->setFocus();
  // Real key events are sent so that the editor's own handling runs: the blank is shown as a
  // bullet but stored as a blank, and the single backslash is stored doubled.
  QTest::keyClicks(before, "a b\\");
  EXPECT_EQ(before->text(), QString::fromUtf8("a\u2022b\\"));
  auto& title = static_cast<TCitateStyleField&>(editor.curStyle[2]);
  EXPECT_EQ(title.field, u"title");
  EXPECT_EQ(title.bef, u"a b\\\\");
  EXPECT_EQ(static_cast<TCitateStyleField&>(editor.curStyle[1]).bef, u"kept");
  // The plural texts are for several names only.
  EXPECT_FALSE(editor.findChild<QLineEdit*>("edtBeforeText2")->isEnabled());
  // Row 2 is f5, one of the codes that has plural texts, so the second text field opens for it.
  editor.SelectRow(2);
  EXPECT_TRUE(editor.findChild<QLineEdit*>("edtBeforeText2")->isEnabled());
  // Moving the editor row up swaps it with the title; the unknown field
  // stays where it was.
  editor.findChild<QToolButton*>("btnUp")->click();
  EXPECT_EQ(Codes(editor.curStyle), "f1|zz|f5|title");
  EXPECT_EQ(editor.SelectedRow(), 1);
  EXPECT_EQ(fields->item(1)->text(), "Editor");
  // Ctrl+Up does the same as the button. Row 1 (index 2) changes places with row 0 (index 0),
  // passing over zz at index 1.
  QTest::keyClick(fields, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(Codes(editor.curStyle), "f5|zz|f1|title");
  EXPECT_EQ(editor.SelectedRow(), 0);
  // Removing the last row takes the title.
  editor.SelectRow(2);
  // The removed row was the last, so the selection falls back to row 1, now the last.
  editor.findChild<QToolButton*>("btnFrom")->click();
  EXPECT_EQ(Codes(editor.curStyle), "f5|zz|f1");
  EXPECT_EQ(editor.SelectedRow(), 1);
  // A new date field and the preview of the sample item.
  editor.findChild<QListWidget*>("lbAllFields")->setCurrentRow(5);
  editor.findChild<QToolButton*>("btnTo")->click();
  EXPECT_EQ(Codes(editor.curStyle), "f5|zz|f1|pd");
  // The order box is enabled because the date field just added is the selected one.
  EXPECT_TRUE(editor.findChild<QWidget*>("cbDateOrder")->isEnabled());
  const QString preview = editor.findChild<QTextBrowser*>("rtfExample")->toPlainText();
  EXPECT_TRUE(preview.contains("Walker, Anna, Brandt, Peter")) << preview.toStdString();
  // A new date field has no separators yet.
  EXPECT_TRUE(preview.contains("January2712")) << preview.toStdString();
  Shot(&editor, "style_editor");
  // Remove All leaves nothing to confirm.
  editor.findChild<QToolButton*>("btnFromAll")->click();
  EXPECT_EQ(editor.curStyle.count(), 0);
  EXPECT_FALSE(editor.findChild<QPushButton*>("btnOk")->isEnabled());
  // Reset brings back the default style, and with one field in it the style can be confirmed
  // again.
  editor.findChild<QPushButton*>("btnReset")->click();
  EXPECT_EQ(Codes(editor.curStyle), "url");
  EXPECT_TRUE(editor.findChild<QPushButton*>("btnOk")->isEnabled());
}

TEST_F(CitationWindowsTest, TheStylesPageSendsOrderNamesAndFieldsThatReadBack) {
  // The tab widget is declared first and so destroyed last: the page keeps pointers to it and to
  // the common options, and both must outlive the page.
  QTabWidget sheets;
  sheets.setObjectName("OptionsForm");
  auto* sheet = new QWidget;
  sheets.addTab(sheet, "Citation Styles");
  TOptionsCommon common(&sheets);
  common.conn = base_->conn;
  common.sets = base_->conn->sets;
  common.ZQSrv = base_->conn->ZQSrv;
  common.IsBase = true;
  std::unique_ptr<TOptionsTab> made = NewOptionsCitStyles(sheet);
  auto* page = static_cast<TOptionsCitStyles*>(made.get());
  // The page gets its pointers before AfterCreate and Show run, so the connection and the server
  // are within its reach from the start.
  page->OptionsCommon = &common;
  page->form = &sheets;
  page->AfterCreate();
  page->Show();
  sheets.resize(520, 440);
  sheets.show();
  QApplication::processEvents();
  auto* list = sheet->findChild<QTreeWidget*>("lvStyles");
  // Expects the built-in styles alone, so this test has to come before anything else saves a style
  // to the shared server.
  ASSERT_EQ(list->topLevelItemCount(), 4);
  // A built-in style is not deleted.
  EXPECT_FALSE(sheet->findChild<QPushButton*>("btnDelete")->isEnabled());
  // The key must be refused as well as the button, since it reaches the list without passing
  // through the disabled button.
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(page->Styles().size(), 4u);
  // A new style, named in the input dialog.
  WhenShown("EditStringDlg", [](QWidget* input) {
    auto* edit = input->findChild<QLineEdit*>("editData");
    edit->setText("Field Notes");
    input->findChild<QPushButton*>("btnOK")->click();
  });
  sheet->findChild<QPushButton*>("btnNew")->click();
  ASSERT_EQ(page->Styles().size(), 5u);
  EXPECT_TRUE(sheet->findChild<QPushButton*>("btnDelete")->isEnabled());
  // Its home-page form edited: the author goes in front.
  WhenShown("StyleEdit", [](QWidget* form) {
    // Row 3 of the offered fields is "f1".
    form->findChild<QListWidget*>("lbAllFields")->setCurrentRow(3);
    form->findChild<QToolButton*>("btnTo")->click();
    // The added field becomes the current row, so pressing Up until row 0 is reached brings it to
    // the front however many fields the style has.
    auto* fields = form->findChild<QListWidget*>("lbFields");
    while (fields->currentRow() > 0) form->findChild<QToolButton*>("btnUp")->click();
    form->findChild<QPushButton*>("btnOk")->click();
  });
  sheet->findChild<QPushButton*>("btnEditRefTypes")->click();
  // The new style is still the last one here. Its codes are kept now for the comparison with the
  // server's copy after the move and the save.
  const std::string edited = Codes(page->Styles().back()->curHomePage);
  EXPECT_EQ(edited.rfind("f1|", 0), 0u) << edited;
  // Moved up two places, before the third and second built-in styles.
  page->MoveUpClick();
  page->MoveUpClick();
  Shot(&sheets, "citation_styles_page");
  page->Save();
  // The server has the list in the page's order, the new style with an id
  // of its own.
  std::vector<std::unique_ptr<TCitateStyleDefinition>> back;
  // The saved list may not be visible at once, so it is polled up to 50 times, 50 ms apart, about
  // 2.5 seconds. If the fifth style never appears, the size check after the loop fails.
  for (int i = 0; i < 50; ++i) {
    back = ServerStyles();
    if (back.size() == 5) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(back.size(), 5u);
  // Comparing by position checks the order along with the contents.
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i]->name, page->Styles()[i]->name) << i;
    EXPECT_EQ(Codes(back[i]->curHomePage), Codes(page->Styles()[i]->curHomePage)) << i;
    EXPECT_EQ(Codes(back[i]->curOnline), Codes(page->Styles()[i]->curOnline)) << i;
  }
  EXPECT_EQ(back[2]->name, u"Field Notes");
  // A style added by the user gets an id above 1000, clear of the built-in ones.
  EXPECT_GT(back[2]->id, 1000);
  EXPECT_EQ(Codes(back[2]->curHomePage), edited);
  // The third built-in style was pushed from position 2 to 3 and keeps its id.
  EXPECT_EQ(back[3]->id, 3);
}

TEST_F(CitationWindowsTest, TheDatePickerClosesWithTheDateOrCancelled) {
  const struct {
    Qt::Key key;
    bool cancelled;
  } cases[] = {{Qt::Key_Return, false}, {Qt::Key_Escape, true}};
  for (const auto& c : cases) {
    TCalendarDlg picker;
    picker.Calendar()->setSelectedDate(QDate(2012, 1, 27));
    // Arranged before exec, which blocks until the picker closes; the captured references
    // therefore stay valid while the keys are sent.
    WhenShown("CalendarDlg", [&](QWidget* form) {
      Shot(form, "date_picker");
      QWidget* days = picker.Calendar()->findChild<QAbstractItemView*>();
      // Escape goes to the form and Return to the grid of days, the view that handles the choice
      // of a day.
      QWidget* target = c.key == Qt::Key_Escape ? form : days;
      ASSERT_NE(target, nullptr);
      // One step right moves from the 27th to the 28th, which shows that Return takes the current
      // day and not the one set at the start.
      QTest::keyClick(days, Qt::Key_Right);
      QTest::keyClick(target, c.key);
    });
    picker.exec();
    EXPECT_EQ(picker.esc, c.cancelled) << c.key;
    if (!c.cancelled) {
      EXPECT_EQ(picker.Calendar()->selectedDate(), QDate(2012, 1, 28));
    }
  }
}

TEST_F(CitationWindowsTest, ADropGivesTheSelectionsTextAndARefusedDragNeverDrops) {
  QLineEdit edit;
  edit.resize(200, 24);
  edit.show();
  TOleDropEd drop(&edit);
  bool accept_enter = true;
  std::u16string dropped;
  // The handler answers through its reference argument, so changing accept_enter later alters the
  // outcome without a new handler.
  drop.OnDragEnter = [&](bool& accept) { accept = accept_enter; };
  drop.OnDrop = [&](QWidget*, QPoint, const std::u16string& text) { dropped = text; };
  // Sends the drop even when the entry was refused, so a refused drag also proves that the drop
  // itself is ignored. The answer is whether the entry was accepted.
  auto drag = [&](QMimeData& data) {
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &enter);
    QDropEvent dropped_here(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&edit, &dropped_here);
    return enter.isAccepted();
  };
  // Both formats are offered with different texts to show which one wins: the HTML, with its tags
  // removed and &amp; turned into a plain ampersand.
  QMimeData both;
  both.setHtml("<b>Bold</b> words &amp; more");
  both.setText("8-bit text");
  EXPECT_TRUE(drag(both));
  EXPECT_EQ(dropped, u"Bold words & more");
  // Files alone offer nothing a field can take.
  dropped.clear();
  QMimeData files;
  files.setUrls({QUrl("file:///tmp/a.txt")});
  files.removeFormat("text/plain");
  EXPECT_FALSE(drag(files));
  EXPECT_TRUE(dropped.empty());
  // A drag the panel refuses on entry never drops.
  dropped.clear();
  // The data is the same that dropped well before, so the refusal alone explains the empty result.
  accept_enter = false;
  EXPECT_FALSE(drag(both));
  EXPECT_TRUE(dropped.empty());
}

}  // namespace
}  // namespace sorvane::client

int main(int argc, char** argv) {
  // Qt needs the application object before any widget is made, and it must live until the tests
  // have ended.
  QApplication app(argc, argv);
  // The launchers are registered before the tests run, so that dialogs opened by a click inside a
  // page can be found.
  sorvane::client::RegisterDialogWindowLaunchers();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
