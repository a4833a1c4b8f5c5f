/*
 * Builds the three tabs of the citation panel, shows a record in them and writes the user's edits
 * back into the panel's own copy, Data, which the owner reads through GetData. AfterCreate must
 * follow the constructor, as it brings the connection, the style list and the date order. SetData
 * then copies a record, lets SetMode fit the tabs to an item, a folder or nothing, and fills the
 * controls. Their change signals lead to EditChanged, and DataLocked tells it that the program,
 * not the user, made the change. The Reference tab sends Data to the server and shows the citation
 * that comes back.
 */
#include "client/browser/hband_frame.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "client/browser/calendar_dlg.h"
#include "client/browser/hband_data.h"
#include "client/browser/ole_drop_ed.h"
#include "client/core/conn.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/form_localizer.h"
#include "client/dialogs/intf_text.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/item_id.h"
#include "common/json_data.h"
#include "common/logger.h"

namespace sorvane::client {

namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

// The reference type list takes its two entries from this text number and the next one.
constexpr int32_t kHomePageString = 89;
constexpr int kHtmlCitation = 1;

// The panel's colours: a light blue gradient behind, the selected tab
// darker.
constexpr char kPanelStyle[] =
    "#HBandFrame { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #C0D4F8, "
    "stop:1 #98B2E0); }"
    "QTabBar::tab { background: #C0D4F8; height: 22px; padding: 0 10px; }"
    "QTabBar::tab:selected { background: #98B2E0; }";

}  // namespace

THBandFrame::THBandFrame(QWidget* parent) : QWidget(parent) {
  // kPanelStyle finds the frame by this name, and a QWidget subclass paints a style sheet
  // background only with the attribute set below.
  setObjectName("HBandFrame");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(kPanelStyle);
  BuildControls();
}

// The order of the calls is the order of Elements, and so both the row on the tab and the path of
// the arrow keys. The edit and its label have no parent until the grid takes them.
QLineEdit* THBandFrame::AddElement(const char* name, const QString& label) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  auto* caption = new QLabel(label);
  caption->setBuddy(edit);
  Elements.push_back({edit, caption});
  return edit;
}

void THBandFrame::BuildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(4, 4, 4, 0);
  root->setSpacing(4);
  pages = new QStackedWidget(this);
  root->addWidget(pages, 1);
  // The tab bar and the page stack are tied by equal indexes alone, so tabs and pages must be
  // added in the same order. SetMode removes tabs from the end for the same reason.
  TabSetHBand = new QTabBar(this);
  TabSetHBand->setObjectName("TabSetHBand");
  TabSetHBand->setShape(QTabBar::RoundedSouth);
  TabSetHBand->setDrawBase(false);
  TabSetHBand->addTab("General");
  TabSetHBand->addTab("Elements");
  TabSetHBand->addTab("Reference");
  root->addWidget(TabSetHBand, 0, Qt::AlignLeft);

  // General.
  auto* general = new QWidget;
  auto* grid = new QGridLayout(general);
  grid->setContentsMargins(0, 0, 0, 0);
  lblTitle = new QLabel("Title:", general);
  lblTitle->setObjectName("lblTitle");
  editTitle = new QLineEdit(general);
  editTitle->setObjectName("editTitle");
  lblComment = new QLabel("Comment:", general);
  lblComment->setObjectName("lblComment");
  memComment = new QPlainTextEdit(general);
  memComment->setObjectName("memComment");
  memComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  lblURL = new QLabel("Address:", general);
  lblURL->setObjectName("lblURL");
  editURL = new QLabel(general);
  editURL->setObjectName("editURL");
  editURL->setStyleSheet("color: blue; text-decoration: underline;");
  editURL->setCursor(Qt::PointingHandCursor);
  editURL->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(lblTitle, 0, 0);
  grid->addWidget(editTitle, 0, 1);
  grid->addWidget(lblComment, 1, 0, Qt::AlignTop);
  grid->addWidget(memComment, 1, 1);
  grid->addWidget(lblURL, 2, 0);
  grid->addWidget(editURL, 2, 1);
  grid->setColumnStretch(1, 1);
  pages->addWidget(general);

  // Elements.
  sbElements = new QScrollArea;
  sbElements->setObjectName("sbElements");
  sbElements->setFrameShape(QFrame::NoFrame);
  sbElements->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sbElements->setWidgetResizable(true);
  auto* box = new QWidget;
  box->setObjectName("ElementsBox");
  box->setAutoFillBackground(false);
  sbElements->viewport()->setAutoFillBackground(false);
  auto* elements = new QGridLayout(box);
  elements->setContentsMargins(0, 0, 4, 0);
  elements->setVerticalSpacing(1);
  cbAddF7 = new QComboBox;
  cbAddF7->setObjectName("cbAddF7");
  cbAddF7->addItem(IntfText(kHomePageString));
  cbAddF7->addItem(IntfText(kHomePageString + 1));
  auto* type_label = new QLabel("Reference Type:");
  type_label->setBuddy(cbAddF7);
  // The combo box is no line edit, so it is entered by hand; being first, it gets row 0.
  Elements.push_back({cbAddF7, type_label});
  editAddF1 = AddElement("editAddF1", "Author:");
  editTitle2 = AddElement("editTitle2", "Title:");
  editAddF4 = AddElement("editAddF4", "Title of Complete Work:");
  editPd = AddElement("editPd", "Publication/Posting Date:");
  // In a monospaced font a blank is as wide as a digit, so the date keeps its shape when places
  // are blanked.
  QFont mono("Courier New");
  mono.setStyleHint(QFont::Monospace);
  editPd->setFont(mono);
  editAddF5 = AddElement("editAddF5", "Editor:");
  editAddF6 = AddElement("editAddF6", "Translator:");
  editAddF8 = AddElement("editAddF8", "Name of the Forum:");
  editAddF9 = AddElement("editAddF9", "City published:");
  editAddF11 = AddElement("editAddF11", "Institution/Organization:");
  editAddC1 = AddElement("editAddC1", "Custom 1:");
  editAddC2 = AddElement("editAddC2", "Custom 2:");
  editAddC3 = AddElement("editAddC3", "Custom 3:");
  btnPd = new QToolButton;
  btnPd->setObjectName("btnPd");
  btnPd->setText("...");
  for (size_t i = 0; i < Elements.size(); ++i) {
    const int row = static_cast<int>(i);
    elements->addWidget(Elements[i].labelElement, row, 0);
    // The date edit shares its cell with the calendar button. The button is not in Elements, so
    // the arrow keys pass it by.
    if (Elements[i].element == editPd) {
      auto* date = new QHBoxLayout;
      date->setSpacing(2);
      date->addWidget(editPd, 1);
      date->addWidget(btnPd);
      elements->addLayout(date, row, 1);
    } else {
      elements->addWidget(Elements[i].element, row, 1);
    }
  }
  elements->setColumnStretch(1, 1);
  // The empty row after the last element takes the spare height and keeps the others together at
  // the top.
  elements->setRowStretch(static_cast<int>(Elements.size()), 1);
  sbElements->setWidget(box);
  pages->addWidget(sbElements);

  // Reference.
  auto* reference = new QWidget;
  auto* ref = new QVBoxLayout(reference);
  ref->setContentsMargins(0, 0, 0, 0);
  auto* style_line = new QHBoxLayout;
  lblCit = new QLabel("Citation Style:", reference);
  lblCit->setObjectName("lblCit");
  cbCit = new QComboBox(reference);
  cbCit->setObjectName("cbCit");
  lblCit->setBuddy(cbCit);
  style_line->addWidget(lblCit);
  style_line->addWidget(cbCit, 1);
  ref->addLayout(style_line);
  reCit = new QTextBrowser(reference);
  reCit->setObjectName("reCit");
  reCit->setFrameShape(QFrame::Box);
  reCit->setReadOnly(true);
  ref->addWidget(reCit, 1);
  pages->addWidget(reference);

  // The signals are connected after everything is built: adding the first tab already changes the
  // current index, and TabChanged needs the pages and labels to exist.
  connect(TabSetHBand, &QTabBar::currentChanged, this, [this](int index) { TabChanged(index); });
  connect(editTitle, &QLineEdit::textEdited, this, [this] { EditChanged(editTitle); });
  connect(memComment, &QPlainTextEdit::textChanged, this, [this] { EditChanged(memComment); });
  // Unlike textEdited above, textChanged also fires when the program sets the text, so code that
  // fills these edits must hold DataLocked or its text counts as an edit.
  for (QLineEdit* edit : {editAddF1, editTitle2, editAddF4, editPd, editAddF5, editAddF6, editAddF8,
                          editAddF9, editAddF11, editAddC1, editAddC2, editAddC3})
    connect(edit, &QLineEdit::textChanged, this, [this, edit] { EditChanged(edit); });
  connect(cbAddF7, &QComboBox::currentIndexChanged, this, [this] { EditChanged(cbAddF7); });
  connect(btnPd, &QToolButton::clicked, this, [this] { PickDate(); });
  for (const TElement& element : Elements) element.element->installEventFilter(this);
  // Each tab remembers the control that last had the focus on it.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // Only the page that holds the new focus gets a new entry. When the focus leaves the
    // application, now is null and the entries stay as they are.
    for (int tab = 0; tab < 3; ++tab)
      if (now && pages->widget(tab) && pages->widget(tab)->isAncestorOf(now))
        pageControl[tab] = now;
  });
  // The activated signal comes from the user's choice, not from setCurrentIndex, so LoadStyles can
  // refill the list without storing a setting or asking for a citation.
  connect(cbCit, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(StylesIds.size())) return;
    if (sets) sets->SetInt(TAppSets::kCit, StylesIds[index]);
    GenerateCitation();
  });
}

void THBandFrame::AttachDrop(QWidget* control, bool check_read_only) {
  auto* drop = new TOleDropEd(control);
  // The read-only state is looked up at each drag, not once here, because SetData changes it from
  // record to record.
  drop->OnDragEnter = [control, check_read_only](bool& accept) {
    const auto* line = qobject_cast<QLineEdit*>(control);
    const auto* memo = qobject_cast<QPlainTextEdit*>(control);
    const bool read_only = (line && line->isReadOnly()) || (memo && memo->isReadOnly());
    accept = !(check_read_only && read_only);
  };
  drop->OnDragOver = [](QWidget* target, QPoint pt, bool& accept) {
    // With both coordinates negative, the caret and the accept flag are left as they were.
    if (pt.x() < 0 && pt.y() < 0) return;
    const QPoint local = target->mapFromGlobal(pt);
    accept = target->rect().contains(local);
    if (!accept) return;
    // The caret follows the mouse, so the drop lands where it points.
    target->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(target))
      line->setCursorPosition(line->cursorPositionAt(local));
    // cursorForPosition counts from the viewport, which lies inside the memo's frame, so the point
    // is converted once more.
    if (auto* memo = qobject_cast<QPlainTextEdit*>(target))
      memo->setTextCursor(memo->cursorForPosition(memo->viewport()->mapFrom(target, local)));
  };
  drop->OnDrop = [](QWidget* target, QPoint, const std::u16string& data) {
    const QString text = Q(DroppedFieldText(data));
    // Inserting deletes the selected text even when there is nothing to put in, so an empty drop
    // must end here.
    if (text.isEmpty()) return;
    if (auto* line = qobject_cast<QLineEdit*>(target)) line->insert(text);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(target)) memo->insertPlainText(text);
  };
}

void THBandFrame::AfterCreate(TConn* connection) {
  ShowCat = false;
  // SetMode(false, false) below strips the tabs only on a change from true to false, so ShowData
  // has to start as true.
  ShowData = true;
  CurTab = 0;
  conn = connection;
  if (conn) {
    // Both pointers must be set before LoadStyles, which takes the names from one and the
    // remembered style from the other.
    ZQSrv = conn->ZQSrv;
    sets = conn->sets;
  }
  ChangeLang();
  LoadStyles();
  AttachDrop(editTitle, true);
  AttachDrop(memComment, true);
  for (const TElement& element : Elements)
    if (qobject_cast<QLineEdit*>(element.element)) AttachDrop(element.element, false);
  DateOrder = DateOrderOfFormat(QLocale::system().dateFormat(QLocale::LongFormat).toStdU16String());
  // A 0 in the mask is a digit that may be missing, and the blank after the semicolon is what
  // displayText then shows in its place. EditChanged and eventFilter count on those fixed places.
  editPd->setInputMask(DateOrder == 2 ? "0000/00/00; " : "00/00/0000; ");
  // Nothing is shown until the owner hands the panel its data.
  SetMode(false, false);
  ClearControls();
}

void THBandFrame::BeforeDestroy() {
  // The objects are borrowed, so they are forgotten, not deleted. From here on LoadStyles and
  // GenerateCitation find no server and return early.
  conn = nullptr;
  ZQSrv = nullptr;
  sets = nullptr;
}

void THBandFrame::LoadStyles() {
  int32_t remembered = 0;
  // The choice is kept by id, since its place in the new list may differ: with ids 4, 7, 9 and 7
  // chosen, a new list 7, 9 selects index 0. The stored setting counts only while nothing is
  // selected, and an id that is gone falls back to the first entry.
  const int index = cbCit->currentIndex();
  if (index >= 0 && index < static_cast<int>(StylesIds.size()))
    remembered = StylesIds[index];
  else if (sets)
    remembered = sets->GetInt(TAppSets::kCit, 1);
  std::unique_ptr<TJSONData> names = ZQSrv ? ZQSrv->GetCitStyleNames() : nullptr;
  // Without an answer the old list stays usable, as nothing has been cleared yet.
  if (!names) return;
  StylesIds.clear();
  cbCit->clear();
  int chosen = 0;
  for (int32_t i = 0; i < names->count(); ++i) {
    const TJSONData* entry = names->GetObject(i);
    if (!entry) continue;
    const int32_t id = entry->GetInteger(u"id");
    // The index is taken from StylesIds, not from i: skipped entries would otherwise shift it.
    // StylesIds and the combo box must stay in step, because the box's index is used to look up
    // the id.
    if (id == remembered) chosen = static_cast<int>(StylesIds.size());
    StylesIds.push_back(id);
    cbCit->addItem(Q(entry->GetWideStr(u"name")));
  }
  cbCit->setCurrentIndex(StylesIds.empty() ? -1 : chosen);
}

void THBandFrame::StylesChanged() {
  LoadStyles();
  // On the other tabs nothing needs redoing, as TabChanged makes the citation whenever the
  // Reference tab is entered.
  if (CurTab == 2) GenerateCitation();
}

void THBandFrame::GenerateCitation() {
  if (!reCit->isEnabled()) return;
  // Clearing comes before the checks, so a folder or a missing style leaves an empty view and not
  // the previous record's citation.
  reCit->clear();
  cit_html_.clear();
  const int index = cbCit->currentIndex();
  if (!ZQSrv || Data.IsCat || !ShowData || index < 0 || index >= static_cast<int>(StylesIds.size()))
    return;
  // The request is built from Data, so the citation includes edits the owner has not read back
  // yet.
  auto request = std::make_unique<TJSONData>(jsObject);
  request->AddObject(u"metaData", Data.MetaData.ToJSON());
  request->AddObject(u"citation", Data.citation.ToJSON());
  JSONAddItemId(*request, u"itemId", Data.ItemId);
  request->AddInteger(u"citStyle", StylesIds[index]);
  cit_html_ = QString::fromStdString(ZQSrv->GenCit(kHtmlCitation, std::move(request)));
  QString shown = cit_html_;
  // The address is escaped as in HTML, so it is found where the citation holds it in that form. An
  // empty one must be skipped, since replace would match it between all characters.
  const QString url = Q(Data.MetaData.url).toHtmlEscaped();
  if (!url.isEmpty()) shown.replace(url, "<span style=\"color:#0000ff\">" + url + "</span>");
  reCit->setHtml(shown);
  reCit->moveCursor(QTextCursor::Start);
}

void THBandFrame::SelectTab(int32_t tab) {
  // A tab that is absent at the moment is ignored; while a folder is shown, that goes for 1 and 2.
  if (tab >= 0 && tab < TabSetHBand->count()) TabSetHBand->setCurrentIndex(tab);
}

void THBandFrame::TabChanged(int index) {
  // The tab bar reports -1 when it has no current tab, and pageControl must not be indexed with
  // that.
  if (index < 0) return;
  CurTab = index;
  pages->setCurrentIndex(index);
  const bool item = ShowData && !ShowCat;
  lblURL->setVisible(index == 0 && item);
  editURL->setVisible(index == 0 && item);
  if (index == 2) GenerateCitation();
  // During SetData the lock is on, so showing another record does not pull the focus away from
  // where the user is working. A folder never takes it here either.
  if (ShowCat || DataLocked) return;
  QWidget* fallback = index == 0   ? static_cast<QWidget*>(editTitle)
                      : index == 1 ? static_cast<QWidget*>(editAddF1)
                                   : static_cast<QWidget*>(reCit);
  // The QPointer is null when nothing on this tab has had the focus yet or the control is gone;
  // then the tab's default control is used.
  QWidget* target = pageControl[index] ? pageControl[index].data() : fallback;
  if (isVisible()) target->setFocus();
}

void THBandFrame::SetMode(bool has_data, bool is_cat) {
  // The caller's lock is put back at the end, not simply released, because SetData is still
  // filling controls when this returns.
  const bool locked = DataLocked;
  DataLocked = true;
  if (has_data) {
    // Coming from the empty state the bar holds one tab, so the other two are added first, even if
    // the folder branch below removes them again.
    if (!ShowData) {
      ShowData = true;
      for (QWidget* w : {static_cast<QWidget*>(editTitle), static_cast<QWidget*>(memComment),
                         static_cast<QWidget*>(lblTitle), static_cast<QWidget*>(lblComment)})
        w->setEnabled(true);
      TabSetHBand->setEnabled(true);
      TabSetHBand->addTab("Elements");
      TabSetHBand->addTab("Reference");
      TabSetHBand->setCurrentIndex(0);
      LoadStyles();
    }
    if (is_cat && !ShowCat) {
      // CurTab must be read before the tab is switched, since TabChanged overwrites it. Going from
      // an item on tab 2 to a folder sets TabNum to 2 and the bar to 0; the next item adds the
      // tabs back and selects 2 again.
      TabNum = CurTab;
      ShowCat = true;
      TabSetHBand->setCurrentIndex(0);
      TabSetHBand->setEnabled(false);
      while (TabSetHBand->count() > 1) TabSetHBand->removeTab(TabSetHBand->count() - 1);
    } else if (!is_cat && ShowCat) {
      ShowCat = false;
      // The tabs have to be back before TabNum is selected, or its index would not exist.
      TabSetHBand->addTab("Elements");
      TabSetHBand->addTab("Reference");
      TabSetHBand->setEnabled(true);
      TabSetHBand->setCurrentIndex(TabNum);
    }
  } else if (ShowData) {
    ShowData = false;
    ShowCat = false;
    // After an empty panel the next item opens on the first tab.
    TabNum = 0;
    for (QWidget* w : {static_cast<QWidget*>(editTitle), static_cast<QWidget*>(memComment),
                       static_cast<QWidget*>(lblTitle), static_cast<QWidget*>(lblComment)})
      w->setEnabled(false);
    TabSetHBand->setCurrentIndex(0);
    TabSetHBand->setEnabled(false);
    while (TabSetHBand->count() > 1) TabSetHBand->removeTab(TabSetHBand->count() - 1);
  }
  // The tabs added above carry fixed English captions, so the texts are localized again.
  ChangeLang();
  DataLocked = locked;
  // The bar sends no signal when its index stays the same, yet the address line also depends on
  // the mode, so the update is called directly.
  TabChanged(TabSetHBand->currentIndex());
}

// Only the controls are emptied. With DataLocked off the clearing would reach Data through
// EditChanged, so SetData sets the lock first.
void THBandFrame::ClearControls() {
  editURL->clear();
  editTitle->clear();
  memComment->clear();
  for (const TElement& element : Elements)
    if (auto* edit = qobject_cast<QLineEdit*>(element.element)) edit->clear();
  reCit->clear();
  cbAddF7->setCurrentIndex(0);
  FillDateEdit(u"        ");
}

void THBandFrame::FillDateEdit(const std::u16string& packed) {
  // The slashes must stand where the mask from AfterCreate has them: "20240315" is shown as
  // "15/03/2024" with order 1 and "2024/03/15" with order 2.
  const QString e = Q(PackedToDateEdit(packed, DateOrder));
  editPd->setText(DateOrder == 2 ? e.mid(0, 4) + "/" + e.mid(4, 2) + "/" + e.mid(6, 2)
                                 : e.mid(0, 2) + "/" + e.mid(2, 2) + "/" + e.mid(4, 4));
}

void THBandFrame::SetData(const TCitStyleForEditor* AData, bool IsBase) {
  // A null record with IsBase set leaves the panel and its edits as they are; without IsBase it
  // empties the panel.
  if (!AData && IsBase) return;
  DataLocked = true;
  if (AData) {
    // Data is replaced before SetMode, which can already make a citation from it through
    // TabChanged.
    Data = *AData;
    SetMode(true, AData->IsCat);
    ClearControls();
    editTitle->setText(Q(Data.MetaData.title));
    memComment->setPlainText(Q(Data.MetaData.comment));
    if (Data.IsCat) {
      editTitle->setReadOnly(Data.TitleReadOnly);
      memComment->setReadOnly(Data.CommentReadOnly);
    } else {
      // The flags may still be set from the last folder, so an item has to reset them.
      editTitle->setReadOnly(false);
      memComment->setReadOnly(false);
      editURL->setText(Q(Data.MetaData.url));
      const TItemCitation& c = Data.citation;
      cbAddF7->setCurrentIndex(c.TitleType == cstOnline ? 1 : 0);
      editAddF1->setText(Q(c.Author));
      editTitle2->setText(Q(Data.MetaData.title));
      editAddF4->setText(Q(c.BookTitle));
      editAddF5->setText(Q(c.Editor));
      editAddF6->setText(Q(c.Translator));
      editAddF8->setText(Q(c.NameOfTheForum));
      editAddF9->setText(Q(c.CityPublished));
      editAddF11->setText(Q(c.Publisher));
      editAddC1->setText(Q(c.Custom1));
      editAddC2->setText(Q(c.Custom2));
      editAddC3->setText(Q(c.Custom3));
      FillDateEdit(c.PostingDate);
      // ClearControls has emptied the citation view, so an open Reference tab needs its text
      // again.
      if (CurTab == 2) GenerateCitation();
    }
  } else {
    SetMode(false, false);
    ClearControls();
    // GetData hands out a pointer to Data in this state too, so the old record must not remain in
    // it.
    Data = TCitStyleForEditor();
  }
  DataLocked = false;
}

void THBandFrame::EditChanged(QObject* control) {
  if (DataLocked) return;
  auto text = [](QLineEdit* edit) { return edit->text().toStdU16String(); };
  TItemCitation& c = Data.citation;
  if (control == editTitle || control == editTitle2) {
    // Both title edits write the title and show it in the other.
    QLineEdit* source = static_cast<QLineEdit*>(control);
    Data.MetaData.title = text(source);
    // Setting editTitle2 fires textChanged, which would lead back here; the lock stops that.
    DataLocked = true;
    (control == editTitle ? editTitle2 : editTitle)->setText(source->text());
    DataLocked = false;
  } else if (control == memComment) {
    Data.MetaData.comment = memComment->toPlainText().toStdU16String();
  } else if (control == cbAddF7) {
    c.TitleType = cbAddF7->currentIndex() == 1 ? cstOnline : cstHome;
  } else if (control == editPd) {
    // displayText keeps the blank places that text() would drop. With order 1, "  /03/2024"
    // becomes "  032024" and is stored as "202403  ", so a missing day does not shift the month.
    QString shown = editPd->displayText();
    shown.remove('/');
    c.PostingDate = DateEditToPacked(shown.toStdU16String(), DateOrder);
  } else if (control == editAddF1) {
    c.Author = text(editAddF1);
  } else if (control == editAddF4) {
    c.BookTitle = text(editAddF4);
  } else if (control == editAddF5) {
    c.Editor = text(editAddF5);
  } else if (control == editAddF6) {
    c.Translator = text(editAddF6);
  } else if (control == editAddF8) {
    c.NameOfTheForum = text(editAddF8);
  } else if (control == editAddF9) {
    c.CityPublished = text(editAddF9);
  } else if (control == editAddF11) {
    c.Publisher = text(editAddF11);
  } else if (control == editAddC1) {
    c.Custom1 = text(editAddC1);
  } else if (control == editAddC2) {
    c.Custom2 = text(editAddC2);
  } else if (control == editAddC3) {
    c.Custom3 = text(editAddC3);
  }
}

void THBandFrame::PickDate() {
  TCalendarDlg picker(this);
  const QDate today = QDate::currentDate();
  int32_t year = 0, month = 0, day = 0;
  CalendarStartDate(Data.citation.PostingDate, today.year(), today.month(), today.day(), year,
                    month, day);
  // The first of the month is a valid date and gives the month's length. A stored "20230231" then
  // starts on 28 February, where QDate(2023, 2, 31) would be invalid.
  QDate start(year, month, 1);
  start = QDate(year, month, std::min<int>(day, start.daysInMonth()));
  picker.Calendar()->setSelectedDate(start);
  picker.adjustSize();
  const QPoint corner = btnPd->mapToGlobal(QPoint(btnPd->width(), btnPd->height()));
  // The dialog's lower right corner is put on that of the button, which needs the width and height
  // settled by adjustSize.
  picker.NewLeft = corner.x() - picker.width();
  picker.NewTop = corner.y() - picker.height();
  picker.exec();
  if (picker.esc) return;
  const QDate chosen = picker.Calendar()->selectedDate();
  FillDateEdit(PackedDate(chosen.year(), chosen.month(), chosen.day()));
  EditChanged(editPd);
}

bool THBandFrame::StepElement(QWidget* from, bool forward) {
  for (size_t i = 0; i < Elements.size(); ++i) {
    if (Elements[i].element != from) continue;
    // There is no wrapping: at either end the focus stays and the caller is told so.
    if (forward ? i + 1 >= Elements.size() : i == 0) return false;
    Elements[forward ? i + 1 : i - 1].element->setFocus();
    return true;
  }
  return false;
}

bool THBandFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // The reference type's list keeps its arrows for its entries.
  if (widget == cbAddF7) return false;
  // Enter is swallowed even on the last element, while Down is then passed on to the edit itself.
  if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter)
    return StepElement(widget, true) || key != Qt::Key_Down;
  // The step runs first for its effect; Up is swallowed whether or not there was an element above.
  if (key == Qt::Key_Up) return StepElement(widget, false) || true;
  if (widget == editPd && key == Qt::Key_Space) {
    // A blank over a digit makes that place of the date blank.
    const int at = editPd->cursorPosition();
    // The cursor position counts the slashes, as displayText does. In "15/03/2024" with the cursor
    // at 1, the 5 becomes a blank, the slash at 2 is skipped and the 0 at 3 is selected, ready to
    // be overtyped.
    QString text = editPd->displayText();
    if (at < text.size() && text[at] != '/') {
      text[at] = ' ';
      editPd->setText(text);
      int next = at + 1;
      if (next < text.size() && text[next] == '/') ++next;
      editPd->setCursorPosition(next);
      editPd->setSelection(next, 1);
    }
    return true;
  }
  return false;
}

void THBandFrame::ChangeLang() {
  ApplyIntl(this);
}

void THBandFrame::StartEditComment() {
  // The first tab must be in front before the memo can take the focus.
  SelectTab(0);
  memComment->setFocus();
}

bool THBandFrame::TakeFocus(bool) {
  // The direction of the step is not used: the tab number alone picks a fixed control, and the
  // ones remembered in pageControl play no part.
  if (CurTab == 0) memComment->setFocus();
  if (CurTab == 1) editAddC3->setFocus();
  if (CurTab == 2) reCit->setFocus();
  return true;
}

bool THBandFrame::IsFocus() const {
  const QWidget* focused = focusWidget();
  // focusWidget also names a child that had the focus earlier, so hasFocus must confirm it. The
  // focus on the tab bar does not count, as the bar lies outside the pages.
  if (!focused || !focused->hasFocus()) return false;
  return pages->currentWidget() && pages->currentWidget()->isAncestorOf(focused);
}

}  // namespace sorvane::client
