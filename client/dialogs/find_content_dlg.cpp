/*
 * Lays out the search form, fills it from the stored settings and runs one search as a chain of
 * timer polls. FormShow loads the word history, the mark list and the starting folder; Options
 * reads the controls into a TFindOptions, which decides whether Find is enabled and later becomes
 * the query. btnFindClick starts the server task, and each tick of tmrProcessTimer collects one
 * reply, then either arms the timer again or closes the dialog with result 1 or 2. FindProcess
 * marks a running search; during it Stop, Escape and the close box only raise flags that the next
 * tick acts on.
 */
#include "client/dialogs/find_content_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "client/core/base_keeper.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/browse_cat_dlg.h"
#include "client/dialogs/data_dlg_parts.h"
#include "client/dialogs/icon_images.h"
#include "client/dialogs/message_form.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& text) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  return box;
}

// Gives the first or the last millisecond of the day: 00:00:00.000, or 23:59:59.999 with end set,
// so an upper bound covers the chosen day to its end.
TDateTime DayOf(const QDate& date, bool end) {
  TDateTime value = 0;
  TryEncodeDateTime(date.year(), date.month(), date.day(), end ? 23 : 0, end ? 59 : 0, end ? 59 : 0,
                    end ? 999 : 0, value);
  return value;
}

}  // namespace

// Only builds the controls; their values come in FormShow. The signals are connected last, so the
// setChecked and setEnabled calls made while building run no handler that would read a control not
// yet created.
TFindContentDlg::TFindContentDlg(TConn& c, TCatList* cats, TCat* FromCat, bool FindAll,
                                 QWidget* parent)
    : TDlgForm(parent), conn(c), fCats(cats), fFromCat(FromCat), fFindAll(FindAll) {
  // Language file sections are matched by form name and their lines by objectName (see
  // form_intl.h), so the names set here have to agree with those files.
  setObjectName("FindContentDlg");
  setWindowTitle("Varnholt Sorvane");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* all = new QVBoxLayout(this);
  auto* lblKeyWords = new QLabel("&Search for keywords:", this);
  lblKeyWords->setObjectName("lblKeyWords");
  editWords = new TAcComboBox(this);
  editWords->setObjectName("editWords");
  editWords->setMinimumWidth(380);
  lblKeyWords->setBuddy(editWords);
  all->addWidget(lblKeyWords);
  all->addWidget(editWords);
  auto* flags = new QHBoxLayout;
  cbAll = Check(this, "cbAll", "&All keywords");
  cbSensitive = Check(this, "cbSensitive", "&Case sensitive");
  cbWholeWords = Check(this, "cbWholeWords", "Match &whole words only");
  flags->addWidget(cbAll);
  flags->addWidget(cbSensitive);
  flags->addWidget(cbWholeWords);
  flags->addStretch();
  all->addLayout(flags);

  all->addWidget(SectionTitle(this, "lblSearchIn", "Search in"));
  cbItemContents = Check(this, "cbItemContents", "&Page contents");
  cbHTML = Check(this, "cbHTML", "Search inside &HTML tags");
  cbURL = Check(this, "cbURL", "Page &URLs");
  cbCaption = Check(this, "cbCaption", "Capt&ions in the folders tree");
  cbComments = Check(this, "cbComments", "&Other fields");
  auto* places = new QGridLayout;
  places->addWidget(cbItemContents, 0, 0);
  // Inside HTML tags belongs to the page contents: indented under it.
  auto* html = new QHBoxLayout;
  html->addSpacing(20);
  html->addWidget(cbHTML);
  places->addLayout(html, 1, 0);
  places->addWidget(cbURL, 0, 1);
  places->addWidget(cbCaption, 1, 1);
  places->addWidget(cbComments, 2, 1);
  cbIcon = Check(this, "cbIcon", "Onl&y with icon");
  cbMarks = new QComboBox(this);
  cbMarks->setObjectName("cbMarks");
  places->addWidget(cbIcon, 3, 0);
  places->addWidget(cbMarks, 3, 1);
  auto* lblFrom = new QLabel("Saved af&ter:", this);
  lblFrom->setObjectName("lblFrom");
  auto* lblTo = new QLabel("Saved befo&re:", this);
  lblTo->setObjectName("lblTo");
  cbFrom = Check(this, "cbFrom", "");
  cbTo = Check(this, "cbTo", "");
  dtmFrom = new QDateEdit(this);
  dtmFrom->setObjectName("dtmFrom");
  dtmTo = new QDateEdit(this);
  dtmTo->setObjectName("dtmTo");
  for (QDateEdit* d : {dtmFrom, dtmTo}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat("yyyy-MM-dd");
  }
  // The label's shortcut leads to the tick box and not to the date editor, which stays disabled
  // until the box is ticked.
  lblFrom->setBuddy(cbFrom);
  lblTo->setBuddy(cbTo);
  // Adds one date row: the label in column 0, the tick box and its editor together in column 1.
  // Capturing by reference works because the lambda is called only inside this constructor.
  auto dates = [&](int row, QLabel* label, QCheckBox* box, QDateEdit* edit) {
    auto* line = new QHBoxLayout;
    line->addWidget(box);
    line->addWidget(edit, 1);
    places->addWidget(label, row, 0);
    places->addLayout(line, row, 1);
  };
  dates(4, lblFrom, cbFrom, dtmFrom);
  dates(5, lblTo, cbTo, dtmTo);
  all->addLayout(places);

  all->addWidget(SectionTitle(this, "lblLocation", "Search location"));
  rbAllFolders = new QRadioButton("A&ll folders", this);
  rbAllFolders->setObjectName("rbAllFolders");
  rbSelectedCat = new QRadioButton("S&elected folder", this);
  rbSelectedCat->setObjectName("rbSelectedCat");
  rbSelectedCat->setChecked(true);
  btnBrowseCat = new QPushButton("&Browse...", this);
  btnBrowseCat->setObjectName("btnBrowseCat");
  lblCat = new QLabel(this);
  lblCat->setObjectName("lblCat");
  lblCat->setMinimumWidth(200);
  auto* where = new QGridLayout;
  where->addWidget(rbAllFolders, 0, 0);
  where->addWidget(rbSelectedCat, 1, 0);
  where->addWidget(lblCat, 1, 1);
  where->addWidget(btnBrowseCat, 1, 2);
  where->setColumnStretch(1, 1);
  all->addLayout(where);

  auto* found = new QHBoxLayout;
  lblFound = new QLabel("Found pages:", this);
  lblFound->setObjectName("lblFound");
  lblFound->setEnabled(false);
  lblCount = new QLabel(this);
  lblCount->setObjectName("lblCount");
  ProgBar = new QProgressBar(this);
  ProgBar->setObjectName("ProgBar");
  ProgBar->setTextVisible(false);
  found->addWidget(lblFound);
  found->addWidget(lblCount);
  found->addWidget(ProgBar, 1);
  all->addLayout(found);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnFind = new QPushButton("&Find", this);
  btnFind->setObjectName("btnFind");
  btnFind->setDefault(true);
  // Stays disabled until editWordsChange, called at the end of FormShow, has looked at the
  // restored options.
  btnFind->setEnabled(false);
  btnStop = new QPushButton("S&top", this);
  btnStop->setObjectName("btnStop");
  btnStop->hide();
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  for (QPushButton* b : {btnFind, btnStop, btnCancel}) {
    b->setMinimumWidth(84);
    buttons->addWidget(b);
  }
  all->addLayout(buttons);

  connect(&tmrProcess, &QTimer::timeout, this, [this] { tmrProcessTimer(); });
  connect(editWords, &QComboBox::editTextChanged, this, [this] { editWordsChange(); });
  // cbAll, cbSensitive and cbWholeWords are not connected because neither FindEnabled nor
  // FindHTMLEnabled looks at them.
  for (QCheckBox* box : {cbItemContents, cbHTML, cbURL, cbCaption, cbComments})
    connect(box, &QCheckBox::toggled, this, [this] { editWordsChange(); });
  connect(cbIcon, &QCheckBox::toggled, this, [this](bool on) {
    cbMarks->setEnabled(on);
    editWordsChange();
  });
  connect(cbFrom, &QCheckBox::toggled, dtmFrom, &QWidget::setEnabled);
  connect(cbTo, &QCheckBox::toggled, dtmTo, &QWidget::setEnabled);
  // The two radio buttons share a parent and so exclude each other; listening to one of them
  // catches the change in both directions.
  connect(rbSelectedCat, &QRadioButton::toggled, this, [this] { ShowCat(); });
  connect(btnBrowseCat, &QPushButton::clicked, this, [this] { btnBrowseCatClick(); });
  connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
  connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  // The inner line edit handles the paste keys itself, so the filter has to sit on it for
  // eventFilter to see them first.
  if (editWords->lineEdit()) editWords->lineEdit()->installEventFilter(this);
}

// Defined here and not in the header because the header only declares TStrHistoryList, and
// destroying the unique_ptr to it needs the complete type.
TFindContentDlg::~TFindContentDlg() = default;

// Restores the options of the last started search, but not its words or dates: the edit line is
// emptied, with earlier words in the drop-down, and both dates begin at today. The flags are
// cleared first because setting the controls fires editWordsChange, which returns at once while
// FindProcess is set.
void TFindContentDlg::FormShow() {
  FindProcess = CancelProcess = StopFind = false;
  SearchWordsHistory = std::make_unique<TStrHistoryList>(hlSearchWords, conn.ZQSrv);
  SearchWordsHistory->ReadData();
  editWords->SetAcHistory(*SearchWordsHistory);
  for (const std::u16string& entry : *SearchWordsHistory) editWords->addItem(Q(entry));
  editWords->setEditText("");
  const TSettings& sets = *conn.sets;
  cbAll->setChecked(sets.GetBool(TAppSets::kFindAll));
  cbSensitive->setChecked(sets.GetBool(TAppSets::kFindCase));
  cbWholeWords->setChecked(sets.GetBool(TAppSets::kFindWhole));
  cbItemContents->setChecked(sets.GetBool(TAppSets::kFindContents));
  cbHTML->setChecked(sets.GetBool(TAppSets::kFindHTML));
  cbURL->setChecked(sets.GetBool(TAppSets::kFindURLs));
  cbCaption->setChecked(sets.GetBool(TAppSets::kFindCaptions));
  cbComments->setChecked(sets.GetBool(TAppSets::kFindComments));
  cbIcon->setChecked(sets.GetBool(TAppSets::kFindIcon));
  // The standard mark, the base's mark labels, the months.
  std::vector<std::u16string> marks{InterfaceString(imMark0)};
  TIconsHolder* icons = conn.BaseKeeper ? conn.BaseKeeper->icons() : nullptr;
  // One standard mark, 18 labels and the 12 strings 238 to 249 make the 31 entries of
  // kFindMarkEntries. Without an icon holder the 18 labels are added empty, so the entries after
  // them keep their positions, on which MarkOfEntry and EntryOfMark depend.
  for (int32_t i = 0; i < 18; ++i) marks.push_back(icons ? icons->GetLabel(i) : u"");
  for (int32_t i = 238; i <= 249; ++i) marks.push_back(InterfaceString(i));
  std::unique_ptr<TIconImages> images;
  if (icons) images = std::make_unique<TIconImages>(*icons);
  for (size_t i = 0; i < marks.size(); ++i) {
    const QString text = Q(DeleteAmpersands(marks[i]));
    // An entry without a picture is still added as text, since leaving it out would shift every
    // mark after it.
    const QPixmap picture = images ? images->Icon(static_cast<int>(i) + 77) : QPixmap();
    if (picture.isNull())
      cbMarks->addItem(text);
    else
      cbMarks->addItem(QIcon(picture), text);
  }
  cbMarks->setEnabled(cbIcon->isChecked());
  // A stored mark 5 selects entry 4; a stored value outside 1 to 31 selects entry 0.
  cbMarks->setCurrentIndex(cbIcon->isChecked() ? EntryOfMark(sets.GetInt(TAppSets::kFindMarks))
                                               : 0);
  for (QDateEdit* d : {dtmFrom, dtmTo}) {
    // The editors are enabled by the toggled signals of cbFrom and cbTo; until a box is ticked,
    // Options leaves its bound out.
    d->setDate(QDate::currentDate());
    d->setEnabled(false);
  }
  // A folder given by the caller wins over both fFindAll and the stored choice.
  if (fFromCat) {
    rbSelectedCat->setChecked(true);
  } else {
    const bool every = fFindAll || sets.GetBool(TAppSets::kFindAllFolds);
    (every ? rbAllFolders : rbSelectedCat)->setChecked(true);
    // The stored folder is looked up even when all folders are searched, so that switching to
    // "Selected folder" has one to offer. FindCat writes its result to fFromCat; when it returns
    // false, the folder with kDataCatId is tried instead.
    if (fCats && !fCats->FindCat(sets.GetInt(TAppSets::kFindCatId), fFromCat))
      fCats->FindCat(kDataCatId, fFromCat);
  }
  // Both updates are called directly because setting a control to the value it already has emits
  // no signal.
  ShowCat();
  editWordsChange();
  editWords->setFocus();
}

// Shortens the path in its middle to the label's present width and keeps the full path in the tool
// tip. Without a folder both are empty. The label is greyed while all folders are searched.
void TFindContentDlg::ShowCat() {
  const QString path = fFromCat ? Q(fFromCat->FullCategory(u"\\")) : QString();
  lblCat->setText(lblCat->fontMetrics().elidedText(path, Qt::ElideMiddle, lblCat->width()));
  lblCat->setToolTip(path);
  lblCat->setEnabled(rbSelectedCat->isChecked());
}

// The single place where controls become options, used both for enabling the buttons and for the
// search itself, so the two cannot disagree.
TFindOptions TFindContentDlg::Options() const {
  TFindOptions o;
  // TrimView gives a view into a temporary string; it has to be copied within this same statement,
  // before the temporary is destroyed.
  o.KeyWords = std::u16string(TrimView(editWords->currentText().toStdU16String()));
  o.AllKeys = cbAll->isChecked();
  o.CaseSens = cbSensitive->isChecked();
  o.WholeWords = cbWholeWords->isChecked();
  o.InContent = cbItemContents->isChecked();
  o.InHTML = cbHTML->isChecked();
  o.InURLs = cbURL->isChecked();
  o.InCaptions = cbCaption->isChecked();
  o.InComments = cbComments->isChecked();
  o.OnlyIcon = cbIcon->isChecked();
  // Without the icon restriction the mark falls back to 1, whatever the disabled list shows, and
  // btnFindClick stores that 1 as well.
  o.IconMark = o.OnlyIcon ? MarkOfEntry(cbMarks->currentIndex()) : 1;
  // 0 stands for all folders, so "Selected folder" with no folder known also searches everywhere.
  o.CatId = rbSelectedCat->isChecked() && fFromCat ? fFromCat->id : 0;
  if (cbFrom->isChecked()) o.DateFrom = DayOf(dtmFrom->date(), false);
  if (cbTo->isChecked()) o.DateTo = DayOf(dtmTo->date(), true);
  return o;
}

// Returns at once during a search: btnFindClick has disabled these controls, and a late signal
// must not enable Find again.
void TFindContentDlg::editWordsChange() {
  if (FindProcess) return;
  const TFindOptions o = Options();
  btnFind->setEnabled(FindEnabled(o));
  cbHTML->setEnabled(FindHTMLEnabled(o));
}

// Cancelling the picker leaves the folder and the radio buttons as they were.
void TFindContentDlg::btnBrowseCatClick() {
  TBrowseCatDlg picker(conn, fFromCat, false, this);
  if (picker.exec() != QDialog::Accepted || !picker.cat()) return;
  fFromCat = picker.cat();
  rbSelectedCat->setChecked(true);
  // Needed even after setChecked: when the button was already checked, toggled is not emitted and
  // the label would keep the old path.
  ShowCat();
  rbSelectedCat->setFocus();
}

// Stores the options, locks the form and starts the server task. The options are read once at the
// top, so the saved settings and the query come from the same state even though the controls are
// disabled in between.
void TFindContentDlg::btnFindClick() {
  const TFindOptions o = Options();
  FSearchWords = o.KeyWords;
  if (!FindEnabled(o)) return;
  // Set before processEvents below, so that Escape or the close box handled there counts as Stop
  // and does not close the window.
  FindProcess = true;
  lblFound->setEnabled(true);
  lblCount->setText("0");
  ProgBar->setValue(0);
  // The history takes the text as typed, while the query uses the trimmed words. A search by icon
  // alone may have no text, and then nothing is added.
  if (!editWords->currentText().isEmpty())
    SearchWordsHistory->AddItem(editWords->currentText().toStdU16String());
  TSettings& sets = *conn.sets;
  // The options are saved before the search starts, so they are kept even when it fails or is
  // stopped. The date bounds are not saved.
  sets.PauseSets();
  sets.SetBool(TAppSets::kFindAll, o.AllKeys);
  sets.SetBool(TAppSets::kFindCase, o.CaseSens);
  sets.SetBool(TAppSets::kFindWhole, o.WholeWords);
  sets.SetBool(TAppSets::kFindContents, o.InContent);
  sets.SetBool(TAppSets::kFindHTML, o.InHTML);
  sets.SetBool(TAppSets::kFindURLs, o.InURLs);
  sets.SetBool(TAppSets::kFindCaptions, o.InCaptions);
  sets.SetBool(TAppSets::kFindComments, o.InComments);
  sets.SetBool(TAppSets::kFindIcon, o.OnlyIcon);
  sets.SetInt(TAppSets::kFindMarks, o.IconMark);
  sets.SetBool(TAppSets::kFindAllFolds, o.CatId == 0);
  sets.SetInt(TAppSets::kFindCatId, o.CatId);
  sets.UnpauseSets();
  // findChildren also returns nested widgets; the parent test keeps to direct children, whose own
  // children are disabled with them. Labels and frames keep their look, and the widgets that
  // report or stop the search stay usable.
  for (QWidget* w : findChildren<QWidget*>())
    if (w != btnStop && w != btnCancel && w != lblFound && w != lblCount && w != ProgBar &&
        !qobject_cast<QLabel*>(w) && !qobject_cast<QFrame*>(w) && w->parentWidget() == this)
      w->setEnabled(false);
  btnCancel->hide();
  btnStop->show();
  btnStop->setDefault(true);
  // Lets the swapped buttons and the cleared count be painted before the server call. A Stop
  // clicked here is only noted and goes out with the first poll.
  QApplication::processEvents();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Created before the first poll, which appends to it; a search without hits therefore ends with
  // an empty list and not with null.
  items = std::make_unique<TItemIdsList>();
  TaskId = conn.ZQSrv->StartFind(FindQuery(o));
  // An id below 1 means that no task was started. FailSearch also takes back the wait cursor set
  // above.
  if (TaskId < 1) {
    FailSearch();
    return;
  }
  tmrProcess.start(kFirstPollMs);
}

// Doubles the last interval, which QTimer keeps after stop(). With nothing found the waits run 20,
// 40, 80, 100, 100; if pages then appear, they go on with 200, 400, 500 and stay at 500.
int TFindContentDlg::NextPollMs(int32_t count) const {
  // Found pages show a poll after the server has them: asked soon and
  // often until the first come, then less often as the search goes on.
  const int limit = count > 0 ? kSlowestPollMs : kSlowestFirstPollMs;
  return std::min(limit, tmrProcess.interval() * 2);
}

// Handles one poll: fetches a reply, adds its ids, then ends the search or plans the next poll.
void TFindContentDlg::tmrProcessTimer() {
  if (!tmrProcess.isActive()) return;
  // The timer is stopped for the length of the call and started again only on the last line, so
  // polls do not overlap and the paths that end the search leave it stopped.
  tmrProcess.stop();
  std::unique_ptr<TJSONData> found;
  bool ended = false;
  // Every reply sets the count: one still below 0 means the poll was refused.
  int32_t count = -1;
  int32_t progress = 0;
  // The cancel flag travels with the poll, which is how the server learns of Stop.
  conn.ZQSrv->NextFind(TaskId, CancelProcess, found, ended, count, progress);
  if (count < 0) {
    FailSearch();
    return;
  }
  if (found) {
    TItemIdsList ids;
    ids.FromJSON(*found);
    for (const TItemId& id : ids) {
      TCat* cat = nullptr;
      // An id whose folder is not found in fCats skips the filling but is still added to the
      // results.
      if (fCats && fCats->FindCat(id.CatId, cat) && conn.BaseKeeper) conn.BaseKeeper->FillCat(cat);
      items->push_back(id);
    }
  }
  // Tested after the ids were added, so pages that arrive with the last reply are kept when the
  // user stops. Result 2 is left for a cancel without Stop; everything else ends with 1.
  if (ended || CancelProcess) {
    EndSearch(CancelProcess && !StopFind ? 2 : 1);
    return;
  }
  if (progress != ProgressPosition) {
    ProgressPosition = progress;
    ProgBar->setValue(progress);
  }
  const QString text = QString::number(count);
  // Setting the text only when it changed spares the label needless updates on frequent polls.
  if (lblCount->text() != text) lblCount->setText(text);
  tmrProcess.start(NextPollMs(count));
}

// Takes back what btnFindClick set up. Qt keeps override cursors on a stack, so the one set there
// needs exactly one restore, made either here or in FailSearch.
void TFindContentDlg::EndSearch(int result) {
  QApplication::restoreOverrideCursor();
  tmrProcess.stop();
  FindProcess = false;
  done(result);
}

// Also reached before the timer was started, where stop() has no effect. The cursor is restored
// ahead of the message, so the message box does not show the wait cursor.
void TFindContentDlg::FailSearch() {
  QApplication::restoreOverrideCursor();
  tmrProcess.stop();
  FindProcess = false;
  items.reset();
  // Closing without a word would look like a search that found nothing.
  ShowMessageDlgDefault(TMessageText(InterfaceString(ierZQServ)), TMsgDlgType::mtWarning,
                        MsgButtons({mbOK}), 0, 0, 0);
  done(2);
}

// Only asks for the end: the dialog stays open until the next poll has fetched its reply. StopFind
// is what separates this from a cancel and makes the result 1, so the ids survive.
void TFindContentDlg::btnStopClick() {
  if (!FindProcess) return;
  CancelProcess = true;
  StopFind = true;
  btnStop->setEnabled(false);
}

// During a search this sets CancelProcess alone, so the next poll closes with 2 and the ids are
// dropped, unless Stop was pressed too.
void TFindContentDlg::btnCancelClick() {
  if (FindProcess) {
    CancelProcess = true;
    return;
  }
  done(2);
}

void TFindContentDlg::reject() {
  // Escape and the close box: Stop while searching, Cancel before.
  if (FindProcess)
    btnStopClick();
  else
    done(2);
}

// Ignoring the event keeps the window open; the poll that sees the flag closes it through done.
void TFindContentDlg::closeEvent(QCloseEvent* event) {
  if (FindProcess) {
    event->ignore();
    btnStopClick();
    return;
  }
  TDlgForm::closeEvent(event);
}

bool TFindContentDlg::eventFilter(QObject* watched, QEvent* event) {
  // Pasting goes through the server's clipboard, as text.
  if (event->type() == QEvent::KeyPress && watched == editWords->lineEdit() &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
    const std::u16string text = conn.ZQSrv->FromClipboard(0);
    editWords->lineEdit()->insert(Q(std::u16string(TrimView(text))));
    // Reports the key as handled, so the line edit does not paste a second time by itself.
    return true;
  }
  return TDlgForm::eventFilter(watched, event);
}

// Returns false without showing a window when there is no base. The words and items of the caller
// are changed only on result 1, so after a cancel or a failure they keep their former values.
bool ExecFindContentDlg(TConn& conn, TCat* FromCat, bool FindAll, std::u16string& words,
                        std::unique_ptr<TItemIdsList>& items) {
  TCatList* cats = nullptr;
  if (!conn.BaseKeeper || !conn.BaseKeeper->GetBase(cats)) return false;
  TXPThemeOn theme;
  const platform::WindowHandle wnd = conn.ConnIE ? conn.ConnIE->phwnd() : 0;
  TShowModalOn owner(wnd);
  TFindContentDlg dialog(conn, cats, FromCat, FindAll);
  const int result = ShowModalOverWindow(dialog, wnd);
  if (result != 1) return false;
  words = dialog.SearchWords();
  // The dialog is a local object, so the ids have to be moved out before it is destroyed; the
  // check after this gives the caller a list in any case.
  items = std::move(dialog.items);
  if (!items) items = std::make_unique<TItemIdsList>();
  return true;
}

}  // namespace sorvane::client
