/*
 * Edits a citation style field by field and shows a sample citation formatted with it. rows_ ties
 * the rows of the right-hand list to the fields in curStyle, and csf points at the field of the
 * selected row. SelectField loads that field into the controls; ControlChanged and DateChanged
 * write edits straight back into it and refresh the preview. DataLocked is set while code fills
 * the controls, so that their signals are not taken for user edits. Whatever adds, removes or
 * moves fields must end in SelectField, because csf has to be looked up anew.
 */
#include "client/dialogs/style_edit.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/dialogs/citation_format.h"
#include "client/dialogs/intf_text.h"
#include "common/date_helpers.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

constexpr int32_t kNoneString = 93;
// FormShow adds 1 to this for cstOnline, giving string 90, so the two captions must stay next to
// each other.
constexpr int32_t kHomePageString = 89;
constexpr int32_t kJanuaryString = 238;
constexpr int32_t kJanString = 250;
constexpr char16_t kSampleUrl[] = u"http://www.example.org/books/chapter-one.html";

// The letter is both caption and switch: the button shows its "B", "I" or "U" in the very style it
// stands for.
QToolButton* MarkButton(QWidget* parent, const char* name, const QString& letter) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setCheckable(true);
  button->setText(letter);
  QFont font = button->font();
  if (letter == "B") font.setBold(true);
  if (letter == "I") font.setItalic(true);
  if (letter == "U") font.setUnderline(true);
  button->setFont(font);
  button->setFixedSize(24, 24);
  return button;
}

QToolButton* ListButton(QWidget* parent, const char* name, const QString& hint,
                        const QString& glyph) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(hint);
  button->setText(glyph);
  button->setFixedSize(32, 28);
  return button;
}

// The position of an entry is what the date layout stores: FillDateLists selects by it and
// DateChanged reads it back. Month choice 3, for example, is "01". Reordering the entries would
// change the meaning of a layout. Refilling the box emits index changes, so callers hold
// DataLocked.
void SetChoices(QComboBox* box, TDatePartKind part) {
  box->clear();
  if (part == TDatePartKind::Day) {
    box->addItems({"4", "04"});
  } else if (part == TDatePartKind::Month) {
    box->addItems(
        {IntfText(kJanuaryString), IntfText(kJanString), "1", "01", IntfText(kNoneString)});
  } else {
    box->addItems({"09", "2009", IntfText(kNoneString)});
  }
}

}  // namespace

// The kinds are added in order from 0, so a row number in this list is the kind that AddClick
// hands to rows_.Add. The first row is selected at once, so adding works without a prior click.
TStyleEdit::TStyleEdit(QWidget* parent) : TDlgForm(parent) {
  setObjectName("StyleEdit");
  setWindowTitle("Style Editor");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  BuildControls();
  for (int32_t kind = 0; kind < kFieldKinds; ++kind)
    lbAllFields->addItem(IntfText(FieldKindStringId(kind)));
  lbAllFields->setCurrentRow(0);
}

// Creates the controls, lays them out and connects their signals last, so filling the order list
// on the way does not reach DateChanged.
void TStyleEdit::BuildControls() {
  auto* top = new QGridLayout(this);
  // The two lists with the buttons between them.
  auto* lblAll = new QLabel("Availa&ble Fields:", this);
  lbAllFields = new QListWidget(this);
  lbAllFields->setObjectName("lbAllFields");
  lblAll->setBuddy(lbAllFields);
  auto* lblFields = new QLabel("&Fields:", this);
  lbFields = new QListWidget(this);
  lbFields->setObjectName("lbFields");
  lblFields->setBuddy(lbFields);
  for (QListWidget* list : {lbAllFields, lbFields}) {
    list->setMinimumSize(190, 250);
    // Both lists pass their key presses to eventFilter, which gives them the Insert, Delete and
    // Ctrl+arrow commands.
    list->installEventFilter(this);
  }
  btnTo = ListButton(this, "btnTo", "Add Selected Field", QString::fromUtf8("\u25b6"));
  btnFrom = ListButton(this, "btnFrom", "Remove", QString::fromUtf8("\u25c0"));
  btnFromAll = ListButton(this, "btnFromAll", "Remove All", QString::fromUtf8("\u2716"));
  btnUp = ListButton(this, "btnUp", "Move Up", QString::fromUtf8("\u25b2"));
  btnDown = ListButton(this, "btnDown", "Move Down", QString::fromUtf8("\u25bc"));
  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  for (QToolButton* b : {btnTo, btnFrom, btnFromAll, btnUp, btnDown}) buttons->addWidget(b);
  buttons->addStretch();
  top->addWidget(lblAll, 0, 0);
  top->addWidget(lblFields, 0, 2);
  top->addWidget(lbAllFields, 1, 0);
  top->addLayout(buttons, 1, 1);
  top->addWidget(lbFields, 1, 2);

  // The field's properties.
  gbProps = new QGroupBox("Field Properties", this);
  auto* props = new QGridLayout(gbProps);
  edtStaticText = new QLineEdit(gbProps);
  edtStaticText->setObjectName("edtStaticText");
  auto* lblStatic = new QLabel("Field &Contents:", gbProps);
  lblStatic->setBuddy(edtStaticText);
  cbFieldB = MarkButton(gbProps, "cbFieldB", "B");
  cbFieldI = MarkButton(gbProps, "cbFieldI", "I");
  cbFieldU = MarkButton(gbProps, "cbFieldU", "U");
  props->addWidget(lblStatic, 0, 0);
  props->addWidget(edtStaticText, 0, 1, 1, 2);
  auto* field_marks = new QHBoxLayout;
  for (QToolButton* b : {cbFieldB, cbFieldI, cbFieldU}) field_marks->addWidget(b);
  props->addLayout(field_marks, 0, 3);
  props->addWidget(new QLabel("Text:", gbProps), 1, 1);
  props->addWidget(new QLabel("Plural Text:", gbProps), 1, 2);
  edtBeforeText = new QLineEdit(gbProps);
  edtBeforeText->setObjectName("edtBeforeText");
  edtBeforeText2 = new QLineEdit(gbProps);
  edtBeforeText2->setObjectName("edtBeforeText2");
  edtAfterText = new QLineEdit(gbProps);
  edtAfterText->setObjectName("edtAfterText");
  edtAfterText2 = new QLineEdit(gbProps);
  edtAfterText2->setObjectName("edtAfterText2");
  cbBeforeB = MarkButton(gbProps, "cbBeforeB", "B");
  cbBeforeI = MarkButton(gbProps, "cbBeforeI", "I");
  cbBeforeU = MarkButton(gbProps, "cbBeforeU", "U");
  cbAfterB = MarkButton(gbProps, "cbAfterB", "B");
  cbAfterI = MarkButton(gbProps, "cbAfterI", "I");
  cbAfterU = MarkButton(gbProps, "cbAfterU", "U");
  auto* lblBefore = new QLabel("&Before:", gbProps);
  lblBefore->setBuddy(edtBeforeText);
  auto* lblAfter = new QLabel("&After:", gbProps);
  lblAfter->setBuddy(edtAfterText);
  props->addWidget(lblBefore, 2, 0);
  props->addWidget(edtBeforeText, 2, 1);
  props->addWidget(edtBeforeText2, 2, 2);
  auto* before_marks = new QHBoxLayout;
  for (QToolButton* b : {cbBeforeB, cbBeforeI, cbBeforeU}) before_marks->addWidget(b);
  props->addLayout(before_marks, 2, 3);
  props->addWidget(lblAfter, 3, 0);
  props->addWidget(edtAfterText, 3, 1);
  props->addWidget(edtAfterText2, 3, 2);
  auto* after_marks = new QHBoxLayout;
  for (QToolButton* b : {cbAfterB, cbAfterI, cbAfterU}) after_marks->addWidget(b);
  props->addLayout(after_marks, 3, 3);
  top->addWidget(gbProps, 2, 0, 1, 3);

  // The date layout.
  gbDate = new QGroupBox("Date", this);
  auto* date = new QHBoxLayout(gbDate);
  cbDateOrder = new QComboBox(gbDate);
  cbDateOrder->setObjectName("cbDateOrder");
  cbDateOrder->addItems({"Month Day Year", "Day Month Year", "Year Month Day"});
  cbDate1 = new QComboBox(gbDate);
  cbDate1->setObjectName("cbDate1");
  cbDate2 = new QComboBox(gbDate);
  cbDate2->setObjectName("cbDate2");
  cbDate3 = new QComboBox(gbDate);
  cbDate3->setObjectName("cbDate3");
  edtDate1 = new QLineEdit(gbDate);
  edtDate1->setObjectName("edtDate1");
  edtDate2 = new QLineEdit(gbDate);
  edtDate2->setObjectName("edtDate2");
  for (QLineEdit* e : {edtDate1, edtDate2}) e->setFixedWidth(40);
  date->addWidget(new QLabel("Order:", gbDate));
  date->addWidget(cbDateOrder);
  date->addWidget(cbDate1);
  date->addWidget(edtDate1);
  date->addWidget(cbDate2);
  date->addWidget(edtDate2);
  date->addWidget(cbDate3);
  date->addStretch();
  top->addWidget(gbDate, 3, 0, 1, 3);

  // The preview and the buttons.
  top->addWidget(new QLabel("Citation Preview:", this), 4, 0, 1, 3);
  rtfExample = new QTextBrowser(this);
  rtfExample->setObjectName("rtfExample");
  rtfExample->setMinimumHeight(70);
  rtfExample->setFrameShape(QFrame::Box);
  top->addWidget(rtfExample, 5, 0, 1, 3);
  btnReset = new QPushButton("&Reset", this);
  btnReset->setObjectName("btnReset");
  btnOk = new QPushButton("OK", this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(btnReset);
  bottom->addStretch();
  bottom->addWidget(btnOk);
  bottom->addWidget(btnCancel);
  top->addLayout(bottom, 6, 0, 1, 3);

  // OK ends with 1 and Cancel with 2, not with QDialog::Rejected, which is 0. Edits go into
  // curStyle as they are made, so the result is what tells the caller whether to keep them.
  connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(btnReset, &QPushButton::clicked, this, [this] { ResetClick(); });
  connect(btnTo, &QToolButton::clicked, this, [this] { AddClick(); });
  connect(btnFrom, &QToolButton::clicked, this, [this] { RemoveClick(); });
  connect(btnFromAll, &QToolButton::clicked, this, [this] { RemoveAllClick(); });
  connect(btnUp, &QToolButton::clicked, this, [this] { MoveUpClick(); });
  connect(btnDown, &QToolButton::clicked, this, [this] { MoveDownClick(); });
  connect(lbAllFields, &QListWidget::itemDoubleClicked, this, [this] { AddClick(); });
  connect(lbFields, &QListWidget::itemDoubleClicked, this, [this] { RemoveClick(); });
  connect(lbFields, &QListWidget::currentRowChanged, this, [this] { SelectField(); });

  // The list's popup menu.
  lbFields->setContextMenuPolicy(Qt::ActionsContextMenu);
  const struct {
    const char* text;
    void (TStyleEdit::*command)();
  } entries[] = {{"&Add Selected Field", &TStyleEdit::AddClick},
                 {"&Remove", &TStyleEdit::RemoveClick},
                 {"Move &Up", &TStyleEdit::MoveUpClick},
                 {"Move &Down", &TStyleEdit::MoveDownClick}};
  for (const auto& entry : entries) {
    auto* action = new QAction(entry.text, lbFields);
    // The command is copied into the lambda because the table is a local that is gone when the
    // menu is used.
    connect(action, &QAction::triggered, this, [this, c = entry.command] { (this->*c)(); });
    lbFields->addAction(action);
  }

  for (QLineEdit* e : {edtStaticText, edtBeforeText, edtBeforeText2, edtAfterText, edtAfterText2,
                       edtDate1, edtDate2}) {
    // textEdited comes from the user's typing and not from setText, so neither the replacement
    // below nor SelectField's filling triggers it again.
    connect(e, &QLineEdit::textEdited, this, [this, e](const QString& text) {
      // A blank shows as a bullet, so the user sees where blanks stand.
      if (text.contains(' ')) {
        // setText moves the cursor to the end. One bullet replaces one blank, so the old position
        // still fits: typing a blank after "ab" leaves the cursor at 3.
        const int at = e->cursorPosition();
        e->setText(QString(text).replace(' ', QChar(0x2022)));
        e->setCursorPosition(at);
      }
      ControlChanged(e);
    });
  }
  // Unlike textEdited, toggled also fires when code calls setChecked, which is why ControlChanged
  // has to look at DataLocked.
  for (QToolButton* b : {cbBeforeB, cbBeforeI, cbBeforeU, cbFieldB, cbFieldI, cbFieldU, cbAfterB,
                         cbAfterI, cbAfterU})
    connect(b, &QToolButton::toggled, this, [this, b] { ControlChanged(b); });
  connect(cbDateOrder, &QComboBox::currentIndexChanged, this, [this] { DateChanged(true); });
  for (QComboBox* c : {cbDate1, cbDate2, cbDate3})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { DateChanged(false); });
}

// StyleName, ctype and curStyle must be set before this runs, as the title, the sample and the
// field list are built from them. The sample item exists for the preview alone.
void TStyleEdit::FormShow() {
  setWindowTitle(windowTitle() + " - " + Q(StyleName) + " - " +
                 IntfText(kHomePageString + (ctype == cstOnline ? 1 : 0)));
  // The sample item: the author holds more than one comma, so it reads as
  // several names.
  Data.MetaData.date = NowLocal();
  Data.MetaData.title = u"Chapter One";
  sample_url_ = kSampleUrl;
  Data.MetaData.url = sample_url_;
  Data.citation.PostingDate = u"20120127";
  Data.citation.Author = u"Walker, Anna, Brandt, Peter";
  Data.citation.BookTitle = u"The Book Title";
  Data.citation.Editor = u"Hale, Martin; Ross, Julia";
  Data.citation.Translator = u"Berg, Otto; Lind, Clara";
  Data.citation.NameOfTheForum = u"Usenet group";
  Data.citation.CityPublished = u"Ohio";
  Data.citation.Publisher = u"The Company";
  Data.citation.Custom1 = u"Custom 1";
  Data.citation.Custom2 = u"Custom 2";
  Data.citation.Custom3 = u"Custom 3";
  // The sample takes the title type being edited, so the preview is formatted as that kind of
  // citation.
  Data.citation.TitleType = ctype;
  FillFieldList();
}

// Goes from the row to the field's index in curStyle and from its kind to the interface text. The
// row must be one that rows_ holds, since the index is used unchecked.
QString TStyleEdit::RowText(int32_t row) const {
  const int32_t index = rows_.FieldIndex(row);
  return IntfText(FieldKindStringId(FieldKindOf(curStyle[index].field)));
}

// Rebuilds the list from curStyle, both at the start and after a reset. The lock covers the time
// in which the list and rows_ disagree or csf still belongs to the former fields.
void TStyleEdit::FillFieldList() {
  DataLocked = true;
  rows_.Fill(curStyle);
  lbFields->clear();
  for (int32_t row = 0; row < rows_.count(); ++row) lbFields->addItem(RowText(row));
  cbDateOrder->setCurrentIndex(0);
  FillDateLists(TDateLayout{});
  DataLocked = false;
  SelectRow(rows_.count() > 0 ? 0 : -1);
  // Called explicitly because SelectRow emits nothing when the row stays the same: an empty style
  // keeps row -1, yet its controls must be emptied and disabled.
  SelectField();
  RefreshPreview();
}

int32_t TStyleEdit::SelectedRow() const {
  return lbFields->currentRow();
}

void TStyleEdit::SelectRow(int32_t row) {
  lbFields->setCurrentRow(row);
}

// SelectField calls this with DataLocked set; otherwise changing the lists would run DateChanged.
void TStyleEdit::ResetDateGroup(bool enabled) {
  cbDateOrder->setCurrentIndex(0);
  FillDateLists(TDateLayout{});
  edtDate1->clear();
  edtDate2->clear();
  gbDate->setEnabled(enabled);
}

// Each list is refilled before its index is set, because the parts have different numbers of
// choices: two for a day, five for a month, three for a year. Callers hold DataLocked.
void TStyleEdit::FillDateLists(const TDateLayout& layout) {
  const auto parts = DatePartsOfOrder(layout.order);
  QComboBox* lists[] = {cbDate1, cbDate2, cbDate3};
  for (int i = 0; i < 3; ++i) {
    SetChoices(lists[i], parts[i]);
    lists[i]->setCurrentIndex(layout.choice[i]);
  }
}

// Null stands for no field or a static one, and empties and disables the whole group. The plural
// boxes are open just for kinds that have plural texts. setChecked emits toggled, so the caller
// must hold DataLocked.
void TStyleEdit::FillSideTexts(const TCitateStyleField* field) {
  const bool plural = field && HasPluralTexts(field->field);
  edtBeforeText->setText(field ? Q(ShownStyleText(field->bef)) : QString());
  edtAfterText->setText(field ? Q(ShownStyleText(field->aft)) : QString());
  edtBeforeText2->setText(plural ? Q(ShownStyleText(field->befs)) : QString());
  edtAfterText2->setText(plural ? Q(ShownStyleText(field->afts)) : QString());
  for (QWidget* w : {static_cast<QWidget*>(edtBeforeText), static_cast<QWidget*>(edtAfterText),
                     static_cast<QWidget*>(cbBeforeB), static_cast<QWidget*>(cbBeforeI),
                     static_cast<QWidget*>(cbBeforeU), static_cast<QWidget*>(cbAfterB),
                     static_cast<QWidget*>(cbAfterI), static_cast<QWidget*>(cbAfterU)})
    w->setEnabled(field != nullptr);
  edtBeforeText2->setEnabled(plural);
  edtAfterText2->setEnabled(plural);
  cbBeforeB->setChecked(field && field->bbold);
  cbBeforeI->setChecked(field && field->bitalic);
  cbBeforeU->setChecked(field && field->bunderline);
  cbAfterB->setChecked(field && field->abold);
  cbAfterI->setChecked(field && field->aitalic);
  cbAfterU->setChecked(field && field->aunderline);
}

// Loads the selected row's field into the controls, or empties them when there is none. csf
// already points at the new field while the controls still hold the old one's values, so without
// the lock a signal could write a half-loaded date layout into it.
void TStyleEdit::SelectField() {
  if (DataLocked) return;
  DataLocked = true;
  csf = rows_.Field(curStyle, SelectedRow());
  const bool any = csf != nullptr;
  const bool is_static = any && csf->FieldType() == cftStatic;
  edtStaticText->setText(is_static ? Q(ShownStyleText(csf->text)) : QString());
  edtStaticText->setEnabled(is_static);
  for (QToolButton* b : {cbFieldB, cbFieldI, cbFieldU}) b->setEnabled(any);
  cbFieldB->setChecked(any && csf->fbold);
  cbFieldI->setChecked(any && csf->fitalic);
  cbFieldU->setChecked(any && csf->funderline);
  // A static field has no texts before and after it, so the cast is made for the other types
  // alone.
  FillSideTexts(any && !is_static ? static_cast<TCitateStyleField*>(csf) : nullptr);
  if (any && csf->FieldType() == cftDate) {
    const auto* date = static_cast<const TCitateStyleDateField*>(csf);
    const TDateLayout layout = DateLayoutOf(*date);
    DateOrder = layout.order;
    cbDateOrder->setCurrentIndex(layout.order);
    FillDateLists(layout);
    edtDate1->setText(Q(ShownStyleText(date->sp1)));
    edtDate2->setText(Q(ShownStyleText(date->sp2)));
    gbDate->setEnabled(true);
  } else {
    ResetDateGroup(false);
  }
  UpdateButtons();
  DataLocked = false;
}

// Works from csf and the current row, so SelectField calls it after setting csf. With three rows,
// row 2 cannot move down, as 2 + 1 is not below 3. OK needs a selected field too, so an emptied
// style cannot be confirmed.
void TStyleEdit::UpdateButtons() {
  const int32_t row = SelectedRow();
  const bool any = csf != nullptr;
  btnFrom->setEnabled(any);
  btnFromAll->setEnabled(any);
  btnUp->setEnabled(any && row > 0);
  btnDown->setEnabled(any && row + 1 < rows_.count());
  btnOk->setEnabled(any);
}

// Writes the one control that changed into the selected field; the pointer tells which member it
// belongs to. Changes made by code, or with no field selected, are dropped at the top.
void TStyleEdit::ControlChanged(QObject* control) {
  if (DataLocked || !csf) return;
  auto text = [](QObject* edit) {
    return StoredStyleText(static_cast<QLineEdit*>(edit)->text().toStdU16String());
  };
  // The casts are unchecked, so the field type decides them: a static field gets neither pointer,
  // a date field gets both, and other fields get just the side texts.
  auto* data = csf->FieldType() != cftStatic ? static_cast<TCitateStyleField*>(csf) : nullptr;
  auto* date = csf->FieldType() == cftDate ? static_cast<TCitateStyleDateField*>(csf) : nullptr;
  if (control == edtStaticText) csf->text = text(control);
  if (control == cbFieldB) csf->fbold = cbFieldB->isChecked();
  if (control == cbFieldI) csf->fitalic = cbFieldI->isChecked();
  if (control == cbFieldU) csf->funderline = cbFieldU->isChecked();
  if (data) {
    if (control == edtBeforeText) data->bef = text(control);
    if (control == edtBeforeText2) data->befs = text(control);
    if (control == edtAfterText) data->aft = text(control);
    if (control == edtAfterText2) data->afts = text(control);
    if (control == cbBeforeB) data->bbold = cbBeforeB->isChecked();
    if (control == cbBeforeI) data->bitalic = cbBeforeI->isChecked();
    if (control == cbBeforeU) data->bunderline = cbBeforeU->isChecked();
    if (control == cbAfterB) data->abold = cbAfterB->isChecked();
    if (control == cbAfterI) data->aitalic = cbAfterI->isChecked();
    if (control == cbAfterU) data->aunderline = cbAfterU->isChecked();
  }
  if (date) {
    if (control == edtDate1) date->sp1 = text(control);
    if (control == edtDate2) date->sp2 = text(control);
  }
  RefreshPreview();
}

// Runs for the order box and for the three part lists. A new order starts from the layout stored
// in the field, since the lists still show the parts in their old places; a new part choice is
// read directly from the lists.
void TStyleEdit::DateChanged(bool order_changed) {
  if (DataLocked || !csf || csf->FieldType() != cftDate) return;
  auto* date = static_cast<TCitateStyleDateField*>(csf);
  TDateLayout layout;
  if (order_changed) {
    // The chosen month, day and year styles move to their new places.
    layout = ReorderDateLayout(DateLayoutOf(*date), cbDateOrder->currentIndex());
    // Refilling the lists emits index changes; unlocked, they would store a layout read from lists
    // that are only partly refilled.
    DataLocked = true;
    FillDateLists(layout);
    DataLocked = false;
  } else {
    layout.order = cbDateOrder->currentIndex();
    layout.choice = {cbDate1->currentIndex(), cbDate2->currentIndex(), cbDate3->currentIndex()};
  }
  DateOrder = layout.order;
  StoreDateLayout(layout, *date);
  RefreshPreview();
}

// Formats the whole sample anew after each change. The address is looked up in its escaped form,
// as it stands in HTML, and wrapped in blue; if the style does not print it, nothing is replaced.
// The cursor goes to the start so a long citation shows its beginning.
void TStyleEdit::RefreshPreview() {
  QString html =
      QString::fromStdU16String(FormatCitationHtml(Data.MetaData, Data.citation, curStyle));
  const QString url = Q(sample_url_).toHtmlEscaped();
  html.replace(url, "<span style=\"color:#0000ff\">" + url + "</span>");
  rtfExample->setHtml(html);
  rtfExample->moveCursor(QTextCursor::Start);
}

// A negative row means that nothing was added. addItem appends, so the list stays in step with
// rows_ as long as Add returns the last row. SelectField is called directly, so csf is renewed
// even if the row change emits no signal.
void TStyleEdit::AddClick() {
  const int32_t row = rows_.Add(curStyle, lbAllFields->currentRow());
  if (row < 0) return;
  lbFields->addItem(RowText(row));
  SelectRow(row);
  SelectField();
  RefreshPreview();
}

// The field goes first, then its list item, and csf is renewed at the end by SelectField. Remove
// also names the row to select next.
void TStyleEdit::RemoveClick() {
  const int32_t row = SelectedRow();
  if (rows_.Field(curStyle, row) == nullptr) return;
  const int32_t next = rows_.Remove(curStyle, row);
  // Taking the item out can change the current row; the lock keeps that from running SelectField
  // before the chosen row is set.
  DataLocked = true;
  delete lbFields->takeItem(row);
  DataLocked = false;
  SelectRow(next);
  SelectField();
  RefreshPreview();
}

void TStyleEdit::RemoveAllClick() {
  if (rows_.count() == 0) return;
  rows_.RemoveAll(curStyle);
  DataLocked = true;
  lbFields->clear();
  DataLocked = false;
  // The cleared list has no current row, so this sets csf to null, empties the controls and
  // disables OK along with the row buttons.
  SelectField();
  RefreshPreview();
}

void TStyleEdit::MoveUpClick() {
  const int32_t row = SelectedRow();
  // The row is read before the move, so ShowMove gets both the old place and the new one.
  ShowMove(row, rows_.MoveUp(curStyle, row));
}

void TStyleEdit::MoveDownClick() {
  const int32_t row = SelectedRow();
  ShowMove(row, rows_.MoveDown(curStyle, row));
}

// An equal row means that the field did not move, and nothing is redrawn. Otherwise the fields
// have already changed places in curStyle, so both captions are read again through RowText and the
// selection follows the moved field.
void TStyleEdit::ShowMove(int32_t row, int32_t moved) {
  if (moved == row) return;
  DataLocked = true;
  lbFields->item(row)->setText(RowText(row));
  lbFields->item(moved)->setText(RowText(moved));
  DataLocked = false;
  SelectRow(moved);
  SelectField();
  RefreshPreview();
}

void TStyleEdit::ResetClick() {
  // This replaces the fields that csf may point into, so FillFieldList has to follow at once: it
  // locks the handlers and ends up selecting a field of the new style.
  curStyle = defStyle;
  FillFieldList();
}

// Returning true consumes the key. Insert adds a field from either list, while the keys after it
// act on the style's own list alone.
bool TStyleEdit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return TDlgForm::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool ctrl = key->modifiers() & Qt::ControlModifier;
  if (key->key() == Qt::Key_Insert) {
    AddClick();
    return true;
  }
  if (watched != lbFields) return false;
  if (key->key() == Qt::Key_Delete) {
    RemoveClick();
    return true;
  }
  // Consumed here, since the list's own handling of the arrow keys would shift the current row on
  // top of the move.
  if (ctrl && key->key() == Qt::Key_Up) {
    MoveUpClick();
    return true;
  }
  if (ctrl && key->key() == Qt::Key_Down) {
    MoveDownClick();
    return true;
  }
  return false;
}

}  // namespace sorvane::client
