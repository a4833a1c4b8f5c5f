/*
 * Shows one stored item in a tabbed dialog, collects the user's edits in memory and sends them as
 * one request on OK. The constructor builds and connects the widgets without data; FormShow
 * fetches the item, sets up the chain that reads its stored files and fills the tabs. Row i of the
 * elements list stands for entries_[i], and the list is rebuilt after each deletion to keep that
 * so. Deleted elements, a new icon and a new thumbnail are only remembered with their flags until
 * OKClick puts them into a copy of the record, so Cancel sends nothing.
 */
#include "client/dialogs/item_prop_dlg.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "client/capture/live_page.h"
#include "client/capture/resource_taker.h"
#include "client/capture/thumbnails.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/host_info.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/icon_images.h"
#include "client/dialogs/image_helpers.h"
#include "client/dialogs/interface_text.h"
#include "client/dialogs/item_taker.h"
#include "client/dialogs/message_form.h"
#include "client/dialogs/show_man.h"
#include "client/protocol/protocol_binding.h"
#include "common/app_settings.h"
#include "common/json_data.h"
#include "common/mime_types.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

// Added to an icon list entry to get its image index: entry 0 shows image 77, entry 30 image 107.
constexpr int kMarkImageBase = 77;

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

// The keywords are one line of words: Enter does not start a line.
class TOneLineMemo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  // Ignoring the event lets it travel up to the parent widgets, where a QDialog can use Enter for
  // its default button. Modifiers are not looked at, so Shift+Enter starts no line either.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      event->ignore();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
};

// The elements list: Delete and Ctrl+C, as the menu has them.
class TElementsList : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  // Set by the dialog's constructor. Without a callback the key is still consumed and does
  // nothing.
  std::function<void()> OnDelete, OnCopy;

 protected:
  // Only Alt, Shift and Ctrl are compared, so the keypad flag that Qt adds does not stop the
  // keypad's Delete. Ctrl+Insert copies as Ctrl+C does. Combinations with Alt or Shift go to the
  // tree's own handling.
  void keyPressEvent(QKeyEvent* event) override {
    const auto mods =
        event->modifiers() & (Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier);
    if (!(mods & (Qt::AltModifier | Qt::ShiftModifier))) {
      if (mods == Qt::ControlModifier &&
          (event->key() == Qt::Key_C || event->key() == Qt::Key_Insert)) {
        if (OnCopy) OnCopy();
        return;
      }
      if (mods == Qt::NoModifier && event->key() == Qt::Key_Delete) {
        if (OnDelete) OnDelete();
        return;
      }
    }
    QTreeWidget::keyPressEvent(event);
  }
};

// Keeps the proportions, so a 32 by 16 image becomes 16 by 8. A null image is returned as it is,
// which lets callers test the result with isNull.
QImage Icon16(const QImage& image) {
  return image.isNull() ? image
                        : image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The folder keeps its final slash: "/a/b.txt" gives "/a/". A path without a slash gives an empty
// string.
std::u16string FolderOfFile(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace

// Creates the three tabs and the buttons and connects them. No item data is read here, so until
// FormShow has run the handlers can meet a null ItemData and an empty entries_.
TItemPropDlg::TItemPropDlg(TConn* c, const TItemId& id) : conn(c), item(id) {
  setObjectName("ItemPropDlg");
  setWindowTitle("Page Properties");
  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  layout->addWidget(PageControl1);

  tsGeneral = new QWidget;
  tsGeneral->setObjectName("tsGeneral");
  auto* general = new QGridLayout(tsGeneral);
  const auto label = [&](const char* name, const char* text, int row) {
    auto* l = new QLabel(text, tsGeneral);
    l->setObjectName(name);
    general->addWidget(l, row, 0, Qt::AlignTop);
    return l;
  };
  label("lblURL", "URL:", 0);
  editURL = new QLabel(tsGeneral);
  editURL->setObjectName("editURL");
  editURL->setTextInteractionFlags(Qt::TextSelectableByMouse);
  editURL->setStyleSheet("color: blue; text-decoration: underline;");
  editURL->setMinimumWidth(300);
  general->addWidget(editURL, 0, 1);
  label("lblFolder", "Folder:", 1);
  lblFolder2 = new QLabel(tsGeneral);
  lblFolder2->setObjectName("lblFolder2");
  general->addWidget(lblFolder2, 1, 1);
  label("lblDate", "Access Date:", 2);
  lblDate2 = new QLabel(tsGeneral);
  lblDate2->setObjectName("lblDate2");
  general->addWidget(lblDate2, 2, 1);
  QLabel* title = label("lblTitle", "&Title:", 3);
  editTitle = new QLineEdit(tsGeneral);
  editTitle->setObjectName("editTitle");
  title->setBuddy(editTitle);
  general->addWidget(editTitle, 3, 1);
  QLabel* comment = label("lblComment", "&Comment:", 4);
  memComment = new QPlainTextEdit(tsGeneral);
  memComment->setObjectName("memComment");
  memComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  comment->setBuddy(memComment);
  general->addWidget(memComment, 4, 1);
  QLabel* keywords = label("lblKeyWords", "&Keywords:", 5);
  memKeyWords = new TOneLineMemo(tsGeneral);
  memKeyWords->setObjectName("memKeyWords");
  memKeyWords->setMaximumHeight(54);
  keywords->setBuddy(memKeyWords);
  general->addWidget(memKeyWords, 5, 1);
  QLabel* mark = label("lblMark", "Page &Icon:", 6);
  cbMarks = new QComboBox(tsGeneral);
  cbMarks->setObjectName("cbMarks");
  cbMarks->setMaxVisibleItems(16);
  mark->setBuddy(cbMarks);
  general->addWidget(cbMarks, 6, 1);
  general->setRowStretch(4, 1);
  PageControl1->addTab(tsGeneral, "General");

  tsElements = new QWidget;
  tsElements->setObjectName("tsElements");
  auto* elements = new QGridLayout(tsElements);
  auto* list = new TElementsList(tsElements);
  lvElements = list;
  lvElements->setObjectName("lvElements");
  lvElements->setHeaderHidden(true);
  lvElements->setRootIsDecorated(false);
  lvElements->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvElements->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvElements->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvElements->setColumnWidth(0, 368);
  lvElements->setContextMenuPolicy(Qt::CustomContextMenu);
  // The keys end in the same methods as the button and the menu. The key does not know whether the
  // button is enabled, so DeleteClick tests that itself.
  list->OnDelete = [this] { DeleteClick(); };
  list->OnCopy = [this] { CopyURLClick(); };
  elements->addWidget(lvElements, 0, 0, 1, 3);
  lblInfo1 = new QLabel(tsElements);
  lblInfo1->setObjectName("lblInfo1");
  lblInfo2 = new QLabel(tsElements);
  lblInfo2->setObjectName("lblInfo2");
  btnDelete = new QPushButton("&Delete", tsElements);
  btnDelete->setObjectName("btnDelete");
  btnSave = new QPushButton("&Save As...", tsElements);
  btnSave->setObjectName("btnSave");
  elements->addWidget(lblInfo1, 1, 0);
  elements->addWidget(btnDelete, 1, 1);
  elements->addWidget(btnSave, 1, 2);
  elements->addWidget(lblInfo2, 2, 0, 1, 3);
  pnlPreview = new QWidget(tsElements);
  pnlPreview->setObjectName("pnlPreview");
  pnlPreview->setAutoFillBackground(true);
  QPalette white = pnlPreview->palette();
  white.setColor(QPalette::Window, Qt::white);
  pnlPreview->setPalette(white);
  pnlPreview->setMinimumSize(385, 180);
  auto* preview = new QVBoxLayout(pnlPreview);
  preview->setContentsMargins(0, 0, 0, 0);
  imgExample = new QLabel(pnlPreview);
  imgExample->setObjectName("imgExample");
  imgExample->setAlignment(Qt::AlignCenter);
  imgExample->setMinimumSize(385, 180);
  preview->addWidget(imgExample);
  elements->addWidget(pnlPreview, 3, 0, 1, 3);
  elements->setRowStretch(3, 1);
  PageControl1->addTab(tsElements, "Elements");

  tsThumbnail = new QWidget;
  tsThumbnail->setObjectName("tsThumbnail");
  auto* thumbnail = new QGridLayout(tsThumbnail);
  imgThumbnail = new QLabel(tsThumbnail);
  imgThumbnail->setObjectName("imgThumbnail");
  imgThumbnail->setFixedSize(385, 263);
  imgThumbnail->setAlignment(Qt::AlignCenter);
  thumbnail->addWidget(imgThumbnail, 0, 0, 1, 3, Qt::AlignCenter);
  btnCapture = new QPushButton("&Capture", tsThumbnail);
  btnCapture->setObjectName("btnCapture");
  btnLoad = new QPushButton("&Load...", tsThumbnail);
  btnLoad->setObjectName("btnLoad");
  thumbnail->addWidget(btnCapture, 1, 1);
  thumbnail->addWidget(btnLoad, 1, 2);
  thumbnail->setColumnStretch(0, 1);
  PageControl1->addTab(tsThumbnail, "Thumbnail");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  connect(btnOK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Qt also sends this signal when the code fills the box or sets its index; filling_ tells those
  // cases from a user's choice.
  connect(cbMarks, &QComboBox::currentIndexChanged, this,
          [this](int entry) { MarksChanged(entry); });
  // Both signals are needed because ElementsChanged reads both the selection and the focused row,
  // and either can change without the other. When one click sends both, the second call finds the
  // preview already in place.
  connect(lvElements, &QTreeWidget::itemSelectionChanged, this, [this] { ElementsChanged(); });
  connect(lvElements, &QTreeWidget::currentItemChanged, this, [this] { ElementsChanged(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(btnCapture, &QPushButton::clicked, this, [this] { CaptureClick(); });
  connect(btnLoad, &QPushButton::clicked, this, [this] { LoadClick(); });
  // A click below the rows counts as one on the last row, and an empty list gets no menu. A row
  // outside the selection is made current first; a click inside a multiple selection leaves it
  // whole, so Delete and Save As act on all of it.
  connect(lvElements, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* row = lvElements->itemAt(at);
    if (!row && lvElements->topLevelItemCount())
      row = lvElements->topLevelItem(lvElements->topLevelItemCount() - 1);
    if (!row) return;
    if (!row->isSelected()) lvElements->setCurrentItem(row);
    QMenu menu(this);
    menu.setObjectName("pmElements");
    QAction* remove = menu.addAction("&Delete", this, [this] { DeleteClick(); });
    // This action lives only as long as the menu; at other times the list's keyPressEvent handles
    // the key.
    remove->setShortcut(QKeySequence::Delete);
    remove->setEnabled(btnDelete->isEnabled());
    menu.addAction("&Save As...", this, [this] { SaveClick(); });
    menu.addSeparator();
    menu.addAction("Copy &URL", this, [this] { CopyURLClick(); })->setShortcut(QKeySequence::Copy);
    menu.exec(lvElements->viewport()->mapToGlobal(at));
  });
  resize(470, 520);
}

// Users go before what they use: ShowMan was given taker's raw pointer, taker was given
// ItemTaker's, and ItemTaker was given ItemData's. The members are declared in the matching order,
// so keep both in step when adding one.
TItemPropDlg::~TItemPropDlg() {
  ShowMan.reset();
  taker.reset();
  ItemTaker.reset();
}

// Leaves Cancel usable, for an item whose data or main file could not be read.
void TItemPropDlg::Disable() {
  btnOK->setEnabled(false);
  PageControl1->setEnabled(false);
}

// Loads the item and fills the tabs. The order matters: images_, CustomIcon, IsCustomIcon and
// MarksIndex must be set before ChangeLang, because it calls FillMarks, which reads them all. A
// failed fetch disables the dialog and leaves the fields blank.
void TItemPropDlg::FormShow() {
  TSrvConn* server = conn ? conn->ZQSrv : nullptr;
  if (TIconsHolder* icons = conn && conn->BaseKeeper ? conn->BaseKeeper->icons() : nullptr)
    images_ = std::make_unique<TIconImages>(*icons);
  ItemData = server ? server->GetItemData(item) : nullptr;
  if (!ItemData) {
    Disable();
    return;
  }
  const bool content = ItemData->ItemType == sorvane::itPage;
  // Only a page gets the readers for its stored files. For a bookmark taker and ShowMan stay null,
  // and its Elements tab, whose handlers need them, is taken away below.
  if (content) {
    ItemTaker = std::make_unique<TItemTaker>(ItemData.get());
    taker = std::make_unique<capture::TTakeURLFile>(protocol::APPRec(), std::u16string(),
                                                    ItemTaker.get());
    // The main file has to be readable before anything is shown; ElementsChanged later counts on
    // row 0 being that file.
    if (!taker->Take(ItemData->content.MainFile.url)) {
      Disable();
      return;
    }
  }
  if (!ItemData->icon.empty()) {
    const std::vector<QImage> icons = ReadIconImages(ItemData->icon);
    if (!icons.empty()) CustomIcon = Icon16(icons.front());
  }
  // Icon data that yields no image counts as no custom icon, and MarkToEntry then shows a custom
  // mark as the standard entry.
  IsCustomIcon = !CustomIcon.isNull();
  const TItemMetaData& meta = ItemData->MetaData;
  editURL->setText(Q(meta.url));
  lblDate2->setText(meta.date ? Q(SafeDateTimeToStr(meta.date)) : QString());
  editTitle->setText(Q(meta.title));
  memComment->setPlainText(Q(meta.comment));
  memKeyWords->setPlainText(Q(meta.KeyWords));
  // MarksIndex follows the user's choice, while FetchedMarksIndex keeps the first one for the
  // comparison in OKClick. Mark 5, for example, sets both to entry 4.
  MarksIndex = FetchedMarksIndex = MarkToEntry(meta.IconMark, IsCustomIcon);
  ChangeLang();
  if (content) {
    FillElements();
  } else {
    // removeTab does not delete the page widget, so the pointers to the list and its buttons stay
    // valid.
    PageControl1->removeTab(PageControl1->indexOf(tsElements));
  }
  ShowThumbnail(ItemData->thumbnail);
  editTitle->setFocus();
}

// The icon list is rebuilt because its entries hold translated names; MarksIndex brings the chosen
// entry back. The folder label keeps its text when the base or the folder is not found.
void TItemPropDlg::ChangeLang() {
  TDlgForm::ChangeLang();
  TCatList* base = nullptr;
  if (conn && conn->BaseKeeper && conn->BaseKeeper->GetBase(base) && base)
    if (TCat* folder = base->FindCat(item.CatId)) lblFolder2->setText(Q(folder->title));
  FillMarks();
}

// The position of a name is its entry number: the standard mark, then kMarkCount labels, then the
// twelve texts 238 to 249, then the custom icon. The last one must land on kCustomMarkEntry, so
// kMarkCount has to be 18: 1 + 18 + 12 = 31. A name added or dropped here shifts the marks that
// EntryToMark stores.
void TItemPropDlg::FillMarks() {
  // Clearing and refilling the box changes its current index. Without the flag MarksChanged would
  // overwrite MarksIndex before it is restored below, or open the icon picker when the custom
  // entry is set.
  filling_ = true;
  cbMarks->clear();
  TIconsHolder* icons = conn && conn->BaseKeeper ? conn->BaseKeeper->icons() : nullptr;
  std::vector<std::u16string> names{DeleteAmpersands(InterfaceText(277))};
  for (int i = 0; i < TIconsHolder::kMarkCount; ++i)
    names.push_back(icons ? icons->GetLabel(i) : InterfaceText(70 + i));
  for (int month = 238; month <= 249; ++month)
    names.push_back(DeleteAmpersands(InterfaceText(month)));
  names.push_back(InterfaceText(88) + u"...");
  for (size_t i = 0; i < names.size(); ++i) {
    QIcon icon;
    // The custom entry shows the item's own icon and the others a numbered image. Without an icon
    // holder images_ is null, and those entries have text only.
    if (static_cast<int>(i) == kCustomMarkEntry) {
      if (IsCustomIcon) icon = QIcon(QPixmap::fromImage(CustomIcon));
    } else if (images_) {
      icon = QIcon(images_->Icon(static_cast<int>(i) + kMarkImageBase));
    }
    cbMarks->addItem(icon, Q(names[i]));
  }
  cbMarks->setCurrentIndex(MarksIndex);
  filling_ = false;
}

// Choosing the custom entry opens the icon picker. A picked icon replaces the old one; after a
// cancelled pick the entry stays chosen if there is already a custom icon, and otherwise the box
// goes back to the entry in MarksIndex.
void TItemPropDlg::MarksChanged(int entry) {
  if (filling_) return;
  if (entry == kCustomMarkEntry) {
    QImage icon;
    bool restore = false;
    if (PickIcon(conn, 0, false, u"", icon, restore) && !icon.isNull()) {
      CustomIcon = Icon16(icon);
      IsCustomIcon = true;
      IconChanged = true;
      cbMarks->setItemIcon(kCustomMarkEntry, QIcon(QPixmap::fromImage(CustomIcon)));
    } else if (!IsCustomIcon) {
      // Setting the index sends the signal again, and going back to the previous entry must not
      // count as a new choice.
      filling_ = true;
      cbMarks->setCurrentIndex(MarksIndex);
      filling_ = false;
      return;
    }
  }
  MarksIndex = cbMarks->currentIndex();
}

// ShowMan has to exist before ShowElements, which ends in a preview. Every address is tried with
// Take here, so taker is left on the last one tried and later users must take their own address
// again.
void TItemPropDlg::FillElements() {
  ShowMan = std::make_unique<TShowMan>(taker.get(), Qt::white, false, pnlPreview, imgExample);
  entries_ =
      ListElements(*ItemData, [this](const std::u16string& url) { return taker->Take(url); });
  ShowElements();
}

// Rebuilds the rows from entries_ and puts the focus on the first one.
void TItemPropDlg::ShowElements() {
  // Keeps ElementsChanged from running while rows and entries_ do not match.
  lvElements->blockSignals(true);
  lvElements->clear();
  for (const TElementEntry& entry : entries_) {
    auto* row = new QTreeWidgetItem(lvElements);
    row->setText(0, Q(entry.caption));
  }
  // After a deletion the same row number can stand for another element, so the remembered row is
  // dropped to force a new preview.
  ShowedItemInd = -1;
  lvElements->blockSignals(false);
  if (lvElements->topLevelItemCount()) lvElements->setCurrentItem(lvElements->topLevelItem(0));
  // An emptied list sends no signal for a new current row, so the buttons and labels are brought
  // up to date by this call.
  ElementsChanged();
}

// Nothing is promised about the order of the rows; DeleteElements sorts them itself.
std::vector<int> TItemPropDlg::SelectedRows() const {
  std::vector<int> rows;
  for (QTreeWidgetItem* row : lvElements->selectedItems())
    rows.push_back(lvElements->indexOfTopLevelItem(row));
  return rows;
}

// Two rules meet here: the preview follows the focused row, while Delete depends on the whole
// selection. Without a valid focused row both buttons are off and the labels are empty.
void TItemPropDlg::ElementsChanged() {
  QTreeWidgetItem* focused = lvElements->currentItem();
  const int index = focused ? lvElements->indexOfTopLevelItem(focused) : -1;
  if (index < 0 || index >= static_cast<int>(entries_.size())) {
    btnDelete->setEnabled(false);
    btnSave->setEnabled(false);
    ShowedItemInd = -1;
    lblInfo1->clear();
    lblInfo2->clear();
    return;
  }
  const std::vector<int> rows = SelectedRows();
  // Row 0 is the main file, and having it anywhere in the selection turns Delete off.
  const bool main = std::find(rows.begin(), rows.end(), 0) != rows.end();
  btnDelete->setEnabled(!rows.empty() && !main);
  btnSave->setEnabled(true);
  // Only the selection changed, so the buttons are updated and the preview is not built again.
  if (index == ShowedItemInd) return;
  ShowedItemInd = index;
  const TElementEntry& entry = entries_[index];
  if (!taker->Take(entry.url)) return;
  // ShowMan was given the same taker, so the type and size are read before it runs.
  const std::u16string mime = taker->Mime();
  const int64_t size = taker->Size();
  ShowMan->Clear();
  ShowMan->ShowPreview(entry.url, mime);
  lblInfo1->setText(Q(InterfaceText(172) + u": " + mime));
  lblInfo2->setText(Q(InterfaceText(177) + u": " + IntToStr(size) + u" " + InterfaceText(178)));
}

// Changes only the dialog's ItemData. IsDeleted records it for OKClick, since NothingChanged
// cannot see a missing file by comparing texts.
void TItemPropDlg::DeleteClick() {
  if (!btnDelete->isEnabled()) return;
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  if (DeleteElements(*ItemData, entries_, rows)) IsDeleted = true;
  ShowElements();
}

// Several selected rows are extracted together into a chosen folder; a single one goes through a
// file dialog with a suggested name. Both start from the folder stored under kExtractDir and store
// the new one after it has passed its checks.
void TItemPropDlg::SaveClick() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty() || !conn || !conn->ZQSrv || !conn->sets) return;
  TSrvConn& server = *conn->ZQSrv;
  if (rows.size() > 1) {
    std::u16string folder = conn->sets->GetStr(TAppSets::kExtractDir);
    if (!BrowseFolder(this, 0, conn, folder)) return;
    // A path of 247 characters passes and one of 248 is refused, before the write test.
    if (folder.size() >= 248) {
      ShowMessageDlgDefault(TMessageText(InterfaceText(110)), TMsgDlgType::mtWarning,
                            MsgButtons({mbOK}), 0, 0, 0);
      return;
    }
    if (!server.CheckFolderWriteble(folder)) {
      ShowMessageDlgDefault(TMessageText(InterfaceText(365)), TMsgDlgType::mtWarning,
                            MsgButtons({mbOK}), 0, 0, 0);
      return;
    }
    conn->sets->SetStr(TAppSets::kExtractDir, folder);
    std::vector<std::u16string> urls;
    for (int row : rows) urls.push_back(entries_[row].url);
    if (conn->SaveFace) conn->SaveFace->ExtractItems(urls, folder, 0, taker.get());
    return;
  }
  const TElementEntry& entry = entries_[rows.front()];
  if (!taker->Take(entry.url)) return;
  // The bytes are copied before the file dialog runs, so the write at the end does not depend on
  // what taker holds by then.
  const std::string data = taker->CopyData(true);
  // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole address is used.
  // "img/pic.png?x=1" gives "pic.png?x=1" here and "pic.png" after the next line.
  std::u16string name = entry.url.substr(entry.url.find_last_of(u'/') + 1);
  name = name.substr(0, name.find_first_of(u"?#"));
  // An address ending in a slash leaves no name, and "." and ".." mean folders, so these get a
  // fixed name.
  if (name.empty() || name == u"." || name == u"..") name = u"element";
  name = FixExtForMime(taker->Mime(), name);
  const std::u16string folder = conn->sets->GetStr(TAppSets::kExtractDir);
  std::u16string target = server.NotBusyFName(JoinPickerPath(folder.empty() ? u"/" : folder, name));
  // Turns a filter of the form "Pictures|*.jpg" into Qt's form "Pictures (*.jpg)".
  QFileDialog dialog(this, "Save As", Q(target), Q(InterfaceText(350)).replace('|', " (") + ")");
  dialog.setObjectName("dlgSaveElement");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  PassClicksPastSuggestions(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  target = dialog.selectedFiles().front().toStdU16String();
  // The user may have moved to another folder in the dialog, so the folder tested and remembered
  // is that of the final path.
  const std::u16string target_folder = FolderOfFile(target);
  if (!server.CheckFolderWriteble(target_folder)) {
    ShowMessageDlgDefault(TMessageText(InterfaceText(365)), TMsgDlgType::mtWarning,
                          MsgButtons({mbOK}), 0, 0, 0);
    return;
  }
  conn->sets->SetStr(TAppSets::kExtractDir, target_folder);
  server.WriteFile(target, data);
}

// Copies the focused row's address, not its caption and not the other selected rows.
void TItemPropDlg::CopyURLClick() {
  QTreeWidgetItem* focused = lvElements->currentItem();
  const int index = focused ? lvElements->indexOfTopLevelItem(focused) : -1;
  if (index < 0 || index >= static_cast<int>(entries_.size()) || !conn || !conn->ZQSrv) return;
  conn->ZQSrv->ToClipboard(entries_[index].url);
}

// Takes the picture from the browser's current tab. An empty result leaves the thumbnail as it
// was; a good one is shown and kept in NewThumbnail until OK.
void TItemPropDlg::CaptureClick() {
  if (!conn || !conn->ConnIE || !conn->ConnIE->ie()) return;
  platform::browser::TBrowserTab* tab = conn->ConnIE->ie()->Tab();
  if (!tab) return;
  capture::TLivePage page(tab->Id());
  const capture::TThumbnailSize size = capture::ConnThumbnailSize(conn);
  const std::string jpeg =
      capture::CaptureBrowserThumbnail(&page, size.quality, size.height, size.width);
  if (jpeg.empty()) return;
  NewThumbnail = jpeg;
  ShowThumbnail(jpeg);
}

// The variable file goes in as the last import folder and comes back as the chosen path. That
// folder is remembered even if no thumbnail can be made from the file, and the old thumbnail then
// stays.
void TItemPropDlg::LoadClick() {
  if (!conn || !conn->ZQSrv || !conn->sets) return;
  std::u16string file = conn->sets->GetStr(TAppSets::kImportDir);
  if (!file.empty() && file.back() != u'/') file += u'/';
  if (!SelectFile(this, 0, conn, nullptr, file, false,
                  InterfaceText(349) + u"|" + InterfaceText(350), u""))
    return;
  conn->sets->SetStr(TAppSets::kImportDir, FolderOfFile(file));
  const capture::TThumbnailSize size = capture::ConnThumbnailSize(conn);
  const std::string jpeg = capture::MakeThumbnailFromData(conn->ZQSrv->ReadFile(file), size.width,
                                                          size.height, size.quality);
  if (jpeg.empty()) return;
  NewThumbnail = jpeg;
  ShowThumbnail(jpeg);
}

// Shows the picture fitted to the label's fixed 385 by 263 area; empty data clears the label.
void TItemPropDlg::ShowThumbnail(const std::string& jpeg) {
  if (jpeg.empty()) {
    imgThumbnail->clear();
    return;
  }
  imgThumbnail->setPixmap(QPixmap::fromImage(
      ImageStreamToFitBitmap(jpeg, imgThumbnail->width(), imgThumbnail->height(), false)));
}

// Gathers the fields and flags, closes with 1 and no request if nothing differs, and otherwise
// sends a changed copy. Only the answer "ok" closes the dialog after sending.
void TItemPropDlg::OKClick() {
  if (!ItemData || !conn || !conn->ZQSrv) return;
  TItemPropEdits edits;
  edits.title = editTitle->text().toStdU16String();
  edits.comment = memComment->toPlainText().toStdU16String();
  edits.KeyWords = memKeyWords->toPlainText().toStdU16String();
  edits.MarkEntry = cbMarks->currentIndex();
  edits.IconChanged = IconChanged;
  edits.IsDeleted = IsDeleted;
  edits.NewThumbnail = !NewThumbnail.empty();
  if (NothingChanged(ItemData->MetaData, FetchedMarksIndex, edits)) {
    done(1);
    return;
  }
  // The edits go into a clone, so after a refusal ItemData still holds the fetched texts and the
  // next OK compares with them. Deleted files are already gone from ItemData, so the clone lacks
  // them too.
  std::unique_ptr<TItemData> record = ItemData->clone();
  ApplyEdits(record->MetaData, edits);
  // An icon that could not be written keeps the item's own: an empty one
  // would erase it.
  if (IconChanged)
    if (std::string bytes = IconFileBytes(CustomIcon); !bytes.empty()) record->icon = bytes;
  // Without a new thumbnail the clone keeps the one that was fetched.
  if (!NewThumbnail.empty()) record->thumbnail = NewThumbnail;
  // Waits for the answer: a refused change is told, and the dialog stays.
  auto params = std::make_unique<TJSONData>();
  JSONAddItemId(*params, u"itemId", item);
  params->AddObject(u"itemData", record->ToJSON());
  params->AddBoolean(u"fromPlugin", false);
  std::string result;
  std::unique_ptr<TJSONData> data;
  // The item's type picks the request. result is read right after the call, so the call must have
  // filled it by the time it returns.
  conn->ZQSrv->SendRequest(
      record->ItemType == sorvane::itPage ? TRequestId::refreshpage : TRequestId::refreshbookmark,
      std::move(params), result, data);
  // Set before the answer is examined, so Sent() is true after a refused request as well.
  sent_ = true;
  if (result != "ok") {
    ShowMessageDlgDefault(TMessageText(RefreshRefusedText(result.empty() ? "no answer" : result)),
                          TMsgDlgType::mtWarning, MsgButtons({mbOK}), 0, 0, 0);
    return;
  }
  done(1);
}

// themes and owner are declared before the dialog and so are destroyed after it, which keeps them
// in force for its whole life. Without a connected browser the window handle is 0. Every result
// other than 1, such as that of Cancel, becomes 0.
int ExecItemPropDlg(TConn* conn, const TItemId& item) {
  TXPThemeOn themes;
  const platform::WindowHandle browser = conn && conn->ConnIE ? conn->ConnIE->phwnd() : 0;
  TShowModalOn owner(GetDialogOwnerWnd(browser, Host().flags.IsOtherBrowserHost, nullptr));
  TItemPropDlg dialog(conn, item);
  return ShowModalOverWindow(dialog, browser) == 1 ? 1 : 0;
}

}  // namespace sorvane::client
