/*
 * Builds the controls for saving a page or bookmark into a folder, fills them from the shared
 * TSaveDlgData and writes the user's choices back to it. The constructor makes and wires the
 * controls; FillMarks must run before Fill, because Fill may select the custom icon entry that
 * FillMarks adds. After that, signals drive the quick folders, the tree's menu and the icon
 * choice, while Confirm reads the controls once. Not everything waits for Confirm: Fill and
 * MarkChosen already store icon bytes in the data, and Fill may switch its scripts flag on.
 */
#include "client/capture/forms/save_dlg_page_tab.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "client/capture/forms/save_dlg_text.h"
#include "client/capture/item_to_save.h"
#include "client/capture/save_dlg_rules.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/edit_string_dlg.h"
#include "client/dialogs/icon_images.h"
#include "client/dialogs/intf_text.h"
#include "client/dialogs/node_tree_model.h"
#include "client/protocol/protocol_interface.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::capture::forms {

using client::IntfText;

// Keeps references to data and to the connection behind data.ExtConn, so ExtConn must not be null
// and both must outlive the tab.
TSavePageTab::TSavePageTab(TSaveDlgData& data, std::function<void()> changed)
    : data_(data),
      conn_(*data.ExtConn),
      sets_(data.ExtConn->sets),
      srv_(data.ExtConn->ZQSrv),
      changed_(std::move(changed)) {
  setObjectName(QStringLiteral("tsPage"));
  editTitle = new client::TAcEdit;
  editTitle->setObjectName(QStringLiteral("editTitle"));
  memComment = new QPlainTextEdit;
  memComment->setObjectName(QStringLiteral("memComment"));
  memComment->setTabChangesFocus(true);
  cbMarks = new QComboBox;
  cbMarks->setObjectName(QStringLiteral("cbMarks"));
  cbMarks->setIconSize(QSize(16, 16));
  rbPage = new QRadioButton(tr("Save Page"));
  rbPage->setObjectName(QStringLiteral("rbPage"));
  rbPage->setChecked(true);
  rbBookmark = new QRadioButton(tr("Save Bookmark"));
  rbBookmark->setObjectName(QStringLiteral("rbBookmark"));
  // Radio buttons under one parent exclude each other by default. The two groups keep page or
  // bookmark apart from the kind of page, so one button of each can be checked.
  auto* what = new QButtonGroup(this);
  what->addButton(rbPage);
  what->addButton(rbBookmark);
  rbSavePage = new QRadioButton(tr("Entire &Page"));
  rbSavePage->setObjectName(QStringLiteral("rbSavePage"));
  rbSavePage->setChecked(true);
  rbSaveSelected = new QRadioButton(tr("&Selection Only"));
  rbSaveSelected->setObjectName(QStringLiteral("rbSaveSelected"));
  rbSaveFrame = new QRadioButton(tr("C&urrent Frame"));
  rbSaveFrame->setObjectName(QStringLiteral("rbSaveFrame"));
  rbSaveFrame->setEnabled(false);
  rbSaveImage = new QRadioButton(tr("Current Im&age"));
  rbSaveImage->setObjectName(QStringLiteral("rbSaveImage"));
  rbSaveImage->setEnabled(false);
  auto* kind = new QButtonGroup(this);
  for (QRadioButton* button : {rbSavePage, rbSaveSelected, rbSaveFrame, rbSaveImage})
    kind->addButton(button);
  cbWOScripts = new QCheckBox(tr("Rem&ove scripts"));
  cbWOScripts->setObjectName(QStringLiteral("cbWOScripts"));
  cbUnicode = new QCheckBox(tr("Con&vert into Unicode"));
  cbUnicode->setObjectName(QStringLiteral("cbUnicode"));
  tvCats = new QTreeView;
  tvCats->setObjectName(QStringLiteral("tvCats"));
  tvCats->setHeaderHidden(true);
  tvCats->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvCats->setItemDelegate(new client::TNodeTreeDelegate(tvCats));
  cbFavs = new QComboBox;
  cbFavs->setObjectName(QStringLiteral("cbFavs"));
  btnAdd = new QPushButton(tr("&New folder"));
  btnAdd->setObjectName(QStringLiteral("btnAdd"));
  Lay();
  Connect();
  model_ = std::make_unique<client::TNodeTreeModel>(tree_, *tvCats);
  // Looks images_ up at each call, since it is still null here and FillMarks or Fill sets it
  // later. Until then, or when a picture is missing, the style's folder icons stand in.
  model_->IconOf = [this](int32_t index, const client::TTreeNode&) {
    const QPixmap picture = images_ ? images_->Icon(index) : QPixmap();
    if (!picture.isNull()) return QIcon(picture);
    return style()->standardIcon(index == 76 ? QStyle::SP_DirOpenIcon : QStyle::SP_DirIcon);
  };
  // Has to follow the model's creation: a Qt view has no selection model until it is given a
  // model.
  connect(tvCats->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { changed_(); });
}

TSavePageTab::~TSavePageTab() {
  // The tree leaves the base's clients first, so no change reaches it while it is being taken
  // down. It is then cleared while the model built on it still exists.
  if (conn_.ConnClients != nullptr) conn_.ConnClients->RemoveClient(&tree_);
  tree_.Clear();
  model_.reset();
}

void TSavePageTab::Lay() {
  auto* left = new QFormLayout;
  left->addRow(tr("Tit&le:"), editTitle);
  left->addRow(tr("&Comment:"), memComment);
  left->addRow(tr("Page &Icon:"), cbMarks);
  auto* what_box = new QHBoxLayout;
  what_box->addWidget(rbPage);
  what_box->addWidget(rbBookmark);
  what_box->addStretch();
  left->addRow(tr("Save:"), what_box);
  auto* kinds = new QGridLayout;
  kinds->addWidget(rbSavePage, 0, 0);
  kinds->addWidget(rbSaveSelected, 0, 1);
  kinds->addWidget(rbSaveFrame, 1, 0);
  kinds->addWidget(rbSaveImage, 1, 1);
  kinds->addWidget(cbWOScripts, 2, 0);
  kinds->addWidget(cbUnicode, 2, 1);
  left->addRow(tr("Save as:"), kinds);
  auto* right = new QVBoxLayout;
  auto* lblSaveTo = new QLabel(tr("Select Sorvane Folder &to Save"));
  lblSaveTo->setBuddy(tvCats);
  right->addWidget(lblSaveTo);
  right->addWidget(cbFavs);
  right->addWidget(tvCats, 1);
  auto* add_row = new QHBoxLayout;
  add_row->addStretch();
  add_row->addWidget(btnAdd);
  right->addLayout(add_row);
  // The controls were created without a parent; installing the layout on the tab makes them its
  // children, which also gets them deleted with it.
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(right, 1);
}

void TSavePageTab::Connect() {
  // Uses activated, which Qt emits only for a user's choice. The setCurrentIndex calls in Fill and
  // MarkChosen therefore never open the icon file dialog.
  connect(cbMarks, qOverload<int>(&QComboBox::activated), this, &TSavePageTab::MarkChosen);
  connect(rbBookmark, &QRadioButton::toggled, this, &TSavePageTab::BookmarkToggled);
  connect(btnAdd, &QPushButton::clicked, this, &TSavePageTab::NewFolder);
  tvCats->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tvCats, &QTreeView::customContextMenuRequested, this, &TSavePageTab::TreeMenu);
  connect(cbFavs, qOverload<int>(&QComboBox::activated), this, [this](int at) {
    // Entry numbers index quick_ids_. When that is empty the box still holds its help text as
    // entry 0, and 0 >= 0 returns here.
    if (at < 0 || at >= static_cast<int>(quick_ids_.size())) return;
    client::TCatList* list = tree_.Cats();
    // Looked up anew by id, because the folder may have gone since the box was filled.
    client::TCat* cat = list ? list->FindCat(quick_ids_[at]) : nullptr;
    if (cat) tree_.Start(list, cat, true);
    tvCats->setFocus();
  });
}

// The tree's popup: a new folder, and the folder in or out of the quick
// folders.
void TSavePageTab::TreeMenu(const QPoint& at) {
  // The menu acts on the focused folder; the point only places the popup.
  client::TCat* cat = tree_.FocusedCat();
  client::TCatList* list = tree_.Cats();
  if (!cat || !list) return;
  client::TFavCats favourites(list, u"", srv_);
  favourites.ReadData();
  const bool known = std::find(favourites.begin(), favourites.end(), cat->id) != favourites.end();
  QMenu menu(this);
  QAction* add = menu.addAction(IntfText(iNewFolderCapt).remove('&'));
  add->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
  QAction* change = menu.addAction(IntfText(known ? 367 : 366));
  QAction* chosen = menu.exec(tvCats->viewport()->mapToGlobal(at));
  if (chosen == add) {
    NewFolder();
  } else if (chosen == change) {
    if (known)
      favourites.DeleteItem(cat->id);
    else
      favourites.AddItem(cat->id);
    // Written before the refill, because FillQuickFolders reads the favourites afresh through an
    // object of its own.
    favourites.WriteData();
    FillQuickFolders();
  }
}

void TSavePageTab::Attach() {
  if (conn_.ConnClients != nullptr) conn_.ConnClients->AddClient(&tree_);
}

void TSavePageTab::Fill() {
  editTitle->setText(Q(data_.title));
  std::u16string comment = data_.comment;
  // The page's own description only fills a gap: a comment already in the data wins, and the
  // setting must allow it.
  if (comment.empty() && data_.iDoc && sets_ && sets_->GetBool(TAppSets::kMeta2Comm))
    comment = GetMetaDescription(*data_.iDoc);
  memComment->setPlainText(Q(comment));
  cbMarks->setCurrentIndex(0);
  // When loading, the requested kind is ignored and Entire Page stays checked. Otherwise the frame
  // and image buttons, disabled since construction, come alive only if the dialog was opened for
  // that kind.
  if (data_.sd == client::sdLoad) {
    rbBookmark->setEnabled(false);
    rbSaveSelected->setEnabled(false);
    if (!data_.LoadOne)
      for (QWidget* control : std::initializer_list<QWidget*>{editTitle, memComment, cbMarks})
        control->setEnabled(false);
  } else if (data_.stype == stSel) {
    rbSaveSelected->setChecked(true);
  } else {
    rbSaveSelected->setEnabled(data_.HasSelection);
    if (data_.stype == stFrame) {
      rbSaveFrame->setEnabled(true);
      rbSaveFrame->setChecked(true);
    } else if (data_.stype == stImage) {
      rbSaveImage->setEnabled(true);
      rbSaveImage->setChecked(true);
    }
  }
  // The page's own icon, when it has one, is the custom mark.
  if (data_.iDoc && (data_.sd != client::sdLoad || data_.LoadOne)) {
    const std::string icon =
        TakePageIcon(*data_.iDoc, protocol::InProcessAPPRec(), data_.page, srv_);
    QPixmap picture;
    // Only bytes that decode as a picture are taken. The data keeps them unscaled; the 16 by 16
    // copy is just for the list.
    if (!icon.empty() && picture.loadFromData(reinterpret_cast<const uchar*>(icon.data()),
                                              static_cast<uint>(icon.size()))) {
      data_.IcoStream = icon;
      cbMarks->setItemIcon(kCustomMarkEntry, QIcon(picture.scaled(16, 16)));
      cbMarks->setCurrentIndex(kCustomMarkEntry);
    }
  }
  // The entry to fall back on when the user picks the custom icon but supplies none.
  MarksIndex = cbMarks->currentIndex();
  // For an address that ConnUtils marks as saved without scripts, the box is forced on and locked,
  // whatever the data said.
  if (data_.iDoc && conn_.ConnUtils &&
      conn_.ConnUtils->IsSaveWithoutScripts(Utf8ToWide(data_.iDoc->url))) {
    data_.WithoutScripts = true;
    cbWOScripts->setEnabled(false);
  }
  cbWOScripts->setChecked(data_.WithoutScripts);
  cbUnicode->setChecked(data_.ToUTF);
  // The folder tree, on the folder asked for (its ancestors open).
  client::TCatList* list = nullptr;
  if (conn_.BaseKeeper != nullptr && conn_.BaseKeeper->GetBase(list) && list) {
    images_ = std::make_unique<client::TIconImages>(*conn_.BaseKeeper->icons());
    // Id 2 is not looked up, so Start gets a null folder, just as when FindCat finds nothing.
    client::TCat* cat = data_.CurCatId != 2 ? list->FindCat(data_.CurCatId) : nullptr;
    tree_.Start(list, cat, true);
  }
  // Comes after Start, since it takes its folder list from the tree.
  FillQuickFolders();
}

void TSavePageTab::FillMarks() {
  cbMarks->clear();
  client::TIconsHolder* holder = conn_.BaseKeeper ? conn_.BaseKeeper->icons() : nullptr;
  if (holder && !images_) images_ = std::make_unique<client::TIconImages>(*holder);
  // An entry's position is its meaning: Fill, MarkChosen and Confirm all work from the index, so
  // the order must stay. Entries 1 to 18 take the holder's labels, or their bare number without a
  // holder. From 19 up to the custom entry they take interface texts, 19 giving text 238 and 20
  // giving 239.
  for (int entry = 0; entry < kMarkEntries; ++entry) {
    QString text;
    if (entry == 0)
      text = IntfText(imMark0);
    else if (entry <= 18)
      text = holder ? Q(holder->GetLabel(entry)) : QString::number(entry);
    else if (entry < kCustomMarkEntry)
      text = IntfText(238 + entry - 19);
    else
      text = IntfText(iCustomIcon) + QStringLiteral("...");
    // Pictures run parallel to the entries from 77 on, so entry 0 shows picture 77 and entry 18
    // picture 95.
    const QPixmap icon = images_ ? images_->Icon(entry + 77) : QPixmap();
    cbMarks->addItem(icon.isNull() ? QIcon() : QIcon(icon), text.remove('&'));
  }
}

void TSavePageTab::FillQuickFolders() {
  cbFavs->clear();
  quick_ids_.clear();
  client::TCatList* list = tree_.Cats();
  if (list != nullptr) {
    client::TCatsHistoryList recent(list, u"", srv_);
    recent.ReadData();
    client::TFavCats favourites(list, u"", srv_);
    favourites.ReadData();
    // Recent folders come first, then favourites; a folder in both gets an entry from each. The
    // casts give both lists the one pointer type the loop needs.
    for (const std::vector<int32_t>* ids : {static_cast<const std::vector<int32_t>*>(&recent),
                                            static_cast<const std::vector<int32_t>*>(&favourites)})
      for (int32_t id : *ids) {
        client::TCat* cat = list->FindCat(id);
        // Skips ids whose folder no longer exists and folders outside DataCat's branch; DataCat
        // itself is allowed. Without a DataCat nothing is listed.
        if (!cat || !list->DataCat || !(cat == list->DataCat || cat->InParents(list->DataCat)))
          continue;
        // The id and its entry are added together, keeping positions equal for the handler in
        // Connect.
        quick_ids_.push_back(id);
        cbFavs->addItem(Q(cat->FullCategoryWithoutTopCat(u" > ")));
      }
  }
  cbFavs->setEnabled(!quick_ids_.empty());
  if (quick_ids_.empty()) cbFavs->addItem(IntfText(iQFHelpStr));
  cbFavs->setCurrentIndex(0);
}

void TSavePageTab::MarkChosen(int entry) {
  if (entry == kCustomMarkEntry) {
    const QString file = QFileDialog::getOpenFileName(window(), IntfText(iCustomIcon), QString(),
                                                      tr("Icons (*.ico *.png)"));
    QFile icon(file);
    if (!file.isEmpty() && icon.open(QIODevice::ReadOnly)) {
      data_.IcoStream = icon.readAll().toStdString();
      const QPixmap picture(file);
      if (!picture.isNull()) cbMarks->setItemIcon(kCustomMarkEntry, QIcon(picture.scaled(16, 16)));
    }
    // Cancelling returns to the previous entry only if no icon is held. With entry 3 selected and
    // no icon yet, a cancel goes back to 3; with an icon from the page or an earlier pick, the
    // custom entry stays and keeps it.
    if (data_.IcoStream.empty()) cbMarks->setCurrentIndex(MarksIndex);
  }
  MarksIndex = cbMarks->currentIndex();
}

void TSavePageTab::BookmarkToggled(bool bookmark) {
  for (QWidget* control : std::initializer_list<QWidget*>{rbSavePage, rbSaveSelected, rbSaveFrame,
                                                          rbSaveImage, cbWOScripts, cbUnicode}) {
    // Remember which were enabled, and give back exactly those.
    if (bookmark) {
      // Stored per control, so a box that Fill locked is still locked after switching to bookmark
      // and back. The buttons stay checked while disabled.
      control->setProperty("wasEnabled", control->isEnabled());
      control->setEnabled(false);
    } else {
      control->setEnabled(control->property("wasEnabled").toBool());
    }
  }
}

void TSavePageTab::NewFolder() {
  tree_.CatTreeNewCat(conn_, [this](std::u16string& name) {
    // Drops any name passed in, so the dialog starts empty; the callback answers true only for a
    // confirmed, non-empty name.
    name.clear();
    const bool ok = client::ShowEditStringDlg(window(), 0, InterfaceString(iNewFolderCapt), name,
                                              InterfaceString(iFolderName));
    return ok && !name.empty();
  });
  tvCats->setFocus();
}

void TSavePageTab::WholePageOnly() {
  // Must precede the disabling: if a bookmark was chosen, this fires BookmarkToggled, which would
  // enable the buttons again.
  rbPage->setChecked(true);
  rbSavePage->setChecked(true);
  for (QWidget* control : std::initializer_list<QWidget*>{rbSaveSelected, rbSaveFrame, rbSaveImage})
    control->setEnabled(false);
}

bool TSavePageTab::SelectionChosen() const {
  // Reads the button alone, so it can be true while a bookmark is chosen, though Confirm would
  // then store stBookmark.
  return rbSaveSelected->isChecked();
}

bool TSavePageTab::Usable() const {
  // A title of blanks alone counts as empty. Loading needs no title, as Fill may have disabled
  // that field.
  return data_.sd == client::sdLoad || !TrimView(U(editTitle->text())).empty();
}

void TSavePageTab::Confirm() {
  data_.title = U(editTitle->text());
  data_.comment = U(memComment->toPlainText());
  // Bookmark is tested first because one of the kind buttons remains checked beneath it.
  if (rbBookmark->isChecked())
    data_.stype = stBookmark;
  else if (rbSaveSelected->isChecked())
    data_.stype = stSel;
  else if (rbSaveFrame->isChecked())
    data_.stype = stFrame;
  else if (rbSaveImage->isChecked())
    data_.stype = stImage;
  else
    data_.stype = stAll;
  data_.sdd = sddItem;
  data_.IconMark = MarkOfEntry(cbMarks->currentIndex());
  // Fill or MarkChosen may have stored an icon before the user settled on another mark; those
  // bytes must not go along with it.
  if (data_.IconMark != mkCustom) data_.IcoStream.clear();
  // With no folder focused, CatId keeps the value it had.
  if (client::TCat* cat = tree_.FocusedCat()) data_.CatId = cat->id;
  data_.ExportItem = data_.ExtractItems = false;
}

}  // namespace sorvane::capture::forms
