#include "client/capture/forms/save_dlg.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "client/capture/forms/filter_dlg.h"
#include "client/capture/item_to_save.h"
#include "client/capture/live_page.h"
#include "client/capture/save_dlg_rules.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/edit_string_dlg.h"
#include "client/dialogs/export_target.h"
#include "client/dialogs/icon_images.h"
#include "client/dialogs/intf_text.h"
#include "client/dialogs/node_tree_model.h"
#include "client/dialogs/show_man.h"
#include "client/protocol/protocol_interface.h"
#include "common/app_settings.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "platform/browser/engine_profile.h"
#include "platform/browser/web_view.h"

namespace sorvane::capture::forms {

using client::IntfText;

namespace {

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}
std::u16string U(const QString& text) {
  return text.toStdU16String();
}
// A toolbar caption or hint: the string without "&" and "...".
QString Plain(int32_t id) {
  return IntfText(id).remove('&').remove(QStringLiteral("..."));
}

QColor ToQColor(TColor color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}
TColor FromQColor(const QColor& color) {
  return static_cast<TColor>(color.red()) | static_cast<TColor>(color.green()) << 8 |
         static_cast<TColor>(color.blue()) << 16;
}
QIcon Swatch(TColor color) {
  QPixmap swatch(16, 16);
  swatch.fill(ToQColor(color));
  return QIcon(swatch);
}

constexpr int kPnlDataMinHeight = 296;
constexpr int kDlgMinHeight = 500;
constexpr int kMinEditor = 131;

// Lays its items out left to right in rows as wide as it is.
class TFlowLayout : public QLayout {
 public:
  explicit TFlowLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(2, 1, 2, 1);
    setSpacing(1);
  }
  ~TFlowLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.push_back(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override {
    return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
  }
  QLayoutItem* takeAt(int index) override {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
  }
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSize() const override {
    QSize size;
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  }

 private:
  // Places the items (when apply) and answers the height they take.
  int Arrange(const QRect& rect, bool apply) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    int x = area.x(), y = area.y(), line = 0;
    for (QLayoutItem* item : items_) {
      const QSize hint = item->sizeHint();
      if (x > area.x() && x + hint.width() > area.right() + 1) {
        x = area.x();
        y += line + spacing();
        line = 0;
      }
      if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
      x += hint.width() + spacing();
      line = std::max(line, hint.height());
    }
    return y + line - rect.y() + margins.bottom();
  }

  std::vector<QLayoutItem*> items_;
};

}  // namespace

// A row of the editor's tool buttons that wraps when the dialog is narrow,
// so that no command hides behind an overflow arrow.
class TToolRow : public QWidget {
 public:
  explicit TToolRow(QWidget* parent) : QWidget(parent), flow_(new TFlowLayout(this)) {}

  QAction* addAction(const QString& text) {
    auto* action = new QAction(text, this);
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    flow_->addWidget(button);
    return action;
  }
  void addSeparator() {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedSize(6, 22);
    flow_->addWidget(line);
  }
  void addWidget(QWidget* widget) {
    widget->setParent(this);
    flow_->addWidget(widget);
  }
  // The button of an action with a menu opens the menu from its arrow.
  void ShowMenuArrow(QAction* action) {
    for (QToolButton* button : findChildren<QToolButton*>())
      if (button->defaultAction() == action) button->setPopupMode(QToolButton::MenuButtonPopup);
  }

 private:
  TFlowLayout* flow_;
};

TSaveDlg::TSaveDlg(TSaveDlgData& data, QWidget* parent)
    : TDlgForm(parent),
      data_(data),
      conn_(*data.ExtConn),
      sets_(data.ExtConn->sets),
      srv_(data.ExtConn->ZQSrv) {
  setObjectName(QStringLiteral("SaveDlg"));
  setWindowTitle(tr("Save Page"));
  setSizeGripEnabled(true);
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

  pnlEditor = BuildEditor();
  pnlData = new QWidget;
  pnlData->setObjectName(QStringLiteral("pnlData"));
  pnlData->setMinimumHeight(kPnlDataMinHeight);
  PageControl1 = new QTabWidget(pnlData);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  tsPage = BuildPageTab();
  tsDisk = BuildDiskTab();
  tsElements = BuildElementsTab();
  PageControl1->addTab(tsPage, tr("To Sorvane"));
  PageControl1->addTab(tsDisk, tr("To Disk"));
  PageControl1->addTab(tsElements, tr("Save page Elements"));

  btnEditor = new QPushButton(IntfText(iShowEditor));
  btnEditor->setObjectName(QStringLiteral("btnEditor"));
  btnOK = new QPushButton(tr("OK"));
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnOK->setEnabled(false);  // until the tabs are filled
  btnCancel = new QPushButton(tr("Cancel"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnEditor);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* data_layout = new QVBoxLayout(pnlData);
  data_layout->setContentsMargins(0, 0, 0, 0);
  data_layout->addWidget(PageControl1, 1);
  data_layout->addLayout(buttons);

  splitter_ = new QSplitter(Qt::Vertical, this);
  splitter_->setObjectName(QStringLiteral("Splitter1"));
  splitter_->addWidget(pnlEditor);
  splitter_->addWidget(pnlData);
  splitter_->setChildrenCollapsible(false);
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  pnlEditor->setMinimumHeight(kMinEditor);
  pnlEditor->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter_);
  setMinimumSize(800, kDlgMinHeight - kMinEditor);
  resize(800, kDlgMinHeight - kMinEditor);

  connect(btnOK, &QPushButton::clicked, this, &TSaveDlg::OkClicked);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnEditor, &QPushButton::clicked, this, &TSaveDlg::ToggleEditor);
  connect(PageControl1, &QTabWidget::currentChanged, this, &TSaveDlg::TabChanged);

  model_ = std::make_unique<client::TNodeTreeModel>(tree_, *tvCats);
  model_->IconOf = [this](int32_t index, const client::TTreeNode&) {
    const QPixmap picture = images_ ? images_->Icon(index) : QPixmap();
    if (!picture.isNull()) return QIcon(picture);
    return style()->standardIcon(index == 76 ? QStyle::SP_DirOpenIcon : QStyle::SP_DirIcon);
  };
  connect(tvCats->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { UpdateOkButton(); });
}

TSaveDlg::~TSaveDlg() {
  // The editor's page goes before its profile.
  EdObj.reset();
  delete wb.data();
  if (conn_.ConnClients != nullptr) conn_.ConnClients->RemoveClient(&tree_);
  tree_.Clear();
  model_.reset();
}

QWidget* TSaveDlg::BuildPageTab() {
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("tsPage"));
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
  auto* what = new QButtonGroup(tab);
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
  auto* kind = new QButtonGroup(tab);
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
  auto* layout = new QHBoxLayout(tab);
  layout->addLayout(left, 1);
  layout->addLayout(right, 1);

  connect(editTitle, &QLineEdit::textChanged, this,
          [this] { TitleChanged(editTitle, editTitle4); });
  connect(cbMarks, qOverload<int>(&QComboBox::activated), this, &TSaveDlg::MarkChosen);
  connect(rbBookmark, &QRadioButton::toggled, this, &TSaveDlg::BookmarkToggled);
  connect(btnAdd, &QPushButton::clicked, this, &TSaveDlg::NewFolder);
  // The tree's popup: a new folder, and the folder in or out of the quick
  // folders.
  tvCats->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tvCats, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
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
      favourites.WriteData();
      FillQuickFolders();
    }
  });
  connect(cbFavs, qOverload<int>(&QComboBox::activated), this, [this](int at) {
    if (at < 0 || at >= static_cast<int>(quick_ids_.size())) return;
    client::TCatList* list = tree_.Cats();
    client::TCat* cat = list ? list->FindCat(quick_ids_[at]) : nullptr;
    if (cat) tree_.Start(list, cat, true);
    tvCats->setFocus();
  });
  connect(cbWOScripts, &QCheckBox::clicked, this, [this](bool on) {
    data_.WithoutScripts = on;
    cbWOScripts4->setChecked(on);
  });
  connect(cbUnicode, &QCheckBox::clicked, this, [this](bool on) {
    data_.ToUTF = on;
    cbUnicode4->setChecked(on);
  });
  return tab;
}

QWidget* TSaveDlg::BuildDiskTab() {
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("tsDisk"));
  editTitle4 = new client::TAcEdit;
  editTitle4->setObjectName(QStringLiteral("editTitle4"));
  rbSavePage4 = new QRadioButton(tr("Entire &Page"));
  rbSavePage4->setObjectName(QStringLiteral("rbSavePage4"));
  rbSavePage4->setChecked(true);
  rbSaveSelected4 = new QRadioButton(tr("&Selection Only"));
  rbSaveSelected4->setObjectName(QStringLiteral("rbSaveSelected4"));
  rbSaveFrame4 = new QRadioButton(tr("C&urrent Frame"));
  rbSaveFrame4->setObjectName(QStringLiteral("rbSaveFrame4"));
  rbSaveFrame4->setEnabled(false);
  auto* kind = new QButtonGroup(tab);
  for (QRadioButton* button : {rbSavePage4, rbSaveSelected4, rbSaveFrame4}) kind->addButton(button);
  cbWOScripts4 = new QCheckBox(tr("Rem&ove scripts"));
  cbWOScripts4->setObjectName(QStringLiteral("cbWOScripts4"));
  cbUnicode4 = new QCheckBox(tr("Con&vert into Unicode"));
  cbUnicode4->setObjectName(QStringLiteral("cbUnicode4"));
  editLocation4 = new client::TAcEdit;
  editLocation4->setObjectName(QStringLiteral("editLocation4"));
  btnBrowse4 = new QPushButton(tr("&Browse..."));
  btnBrowse4->setObjectName(QStringLiteral("btnBrowse4"));
  rbToCHM = new QRadioButton(tr("HTML Help File (.&CHM)"));
  rbToCHM->setObjectName(QStringLiteral("rbToCHM"));
  rbToCHM->setChecked(true);
  rbToMHT = new QRadioButton(tr("&MHT Archive"));
  rbToMHT->setObjectName(QStringLiteral("rbToMHT"));
  rbToEXE = new QRadioButton(tr("Compressed viewer program (.&run)"));
  rbToEXE->setObjectName(QStringLiteral("rbToEXE"));
  rbToHTML = new QRadioButton(tr("&HTML Files"));
  rbToHTML->setObjectName(QStringLiteral("rbToHTML"));
  auto* formats = new QButtonGroup(tab);
  for (QRadioButton* button : {rbToCHM, rbToMHT, rbToEXE, rbToHTML}) formats->addButton(button);
  lblChmLangs = new QLabel(tr("Lan&guage:"));
  cbChmLangs = new QComboBox;
  cbChmLangs->setObjectName(QStringLiteral("cbChmLangs"));
  lblChmLangs->setBuddy(cbChmLangs);

  auto* layout = new QFormLayout(tab);
  layout->addRow(tr("Tit&le:"), editTitle4);
  auto* kinds = new QHBoxLayout;
  kinds->addWidget(rbSavePage4);
  kinds->addWidget(rbSaveSelected4);
  kinds->addWidget(rbSaveFrame4);
  kinds->addStretch();
  layout->addRow(tr("Save:"), kinds);
  auto* options = new QHBoxLayout;
  options->addWidget(cbWOScripts4);
  options->addWidget(cbUnicode4);
  options->addStretch();
  layout->addRow(QString(), options);
  auto* location = new QHBoxLayout;
  location->addWidget(editLocation4, 1);
  location->addWidget(btnBrowse4);
  auto* lblSaveTo4 = new QLabel(tr("Save &to"));
  lblSaveTo4->setBuddy(editLocation4);
  layout->addRow(lblSaveTo4, location);
  auto* format_box = new QGridLayout;
  format_box->addWidget(rbToCHM, 0, 0);
  format_box->addWidget(rbToMHT, 0, 1);
  format_box->addWidget(rbToEXE, 1, 0);
  format_box->addWidget(rbToHTML, 1, 1);
  layout->addRow(tr("Save as:"), format_box);
  layout->addRow(lblChmLangs, cbChmLangs);

  connect(editTitle4, &QLineEdit::textChanged, this,
          [this] { TitleChanged(editTitle4, editTitle); });
  for (QRadioButton* button : {rbToCHM, rbToMHT, rbToEXE, rbToHTML})
    connect(button, &QRadioButton::clicked, this, &TSaveDlg::FormatChanged);
  connect(editLocation4, &QLineEdit::textEdited, this, [this](const QString& text) {
    // The user's own name: from now on only the extension follows.
    if (FileNameOf(CleanLocation(U(text))) != NameOrigVal) NameOrig = false;
  });
  connect(editLocation4, &QLineEdit::textChanged, this, [this] {
    NameChecked = false;
    UpdateOkButton();
  });
  connect(btnBrowse4, &QPushButton::clicked, this, &TSaveDlg::BrowseDisk);
  connect(cbWOScripts4, &QCheckBox::clicked, this, [this](bool on) {
    data_.WithoutScripts = on;
    cbWOScripts->setChecked(on);
  });
  connect(cbUnicode4, &QCheckBox::clicked, this, [this](bool on) {
    data_.ToUTF = on;
    cbUnicode->setChecked(on);
  });
  return tab;
}

QWidget* TSaveDlg::BuildElementsTab() {
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("tsElements"));
  MediaList = new QListWidget;
  MediaList->setObjectName(QStringLiteral("MediaList"));
  MediaList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  MediaList->setEnabled(false);
  btnSelectAll3 = new QPushButton(tr("Select &All"));
  btnSelectAll3->setObjectName(QStringLiteral("btnSelectAll3"));
  btnClearAll3 = new QPushButton(tr("&Clear All"));
  btnClearAll3->setObjectName(QStringLiteral("btnClearAll3"));
  btnFilter = new QPushButton(tr("&Filter..."));
  btnFilter->setObjectName(QStringLiteral("btnFilter"));
  editLocation3 = new client::TAcEdit;
  editLocation3->setObjectName(QStringLiteral("editLocation3"));
  btnBrowse3 = new QPushButton(tr("&Browse..."));
  btnBrowse3->setObjectName(QStringLiteral("btnBrowse3"));
  for (QWidget* control : std::initializer_list<QWidget*>{btnSelectAll3, btnClearAll3, btnFilter,
                                                          editLocation3, btnBrowse3})
    control->setEnabled(false);
  // The focused element's preview: a picture fitted into imgExample, or
  // the preview manager's notice in its place.
  pnlPreview = new QWidget;
  pnlPreview->setObjectName(QStringLiteral("pnlPreview"));
  pnlPreview->setAutoFillBackground(true);
  QPalette white = pnlPreview->palette();
  white.setColor(QPalette::Window, Qt::white);
  pnlPreview->setPalette(white);
  pnlPreview->setMinimumWidth(200);
  imgExample = new QLabel(pnlPreview);
  imgExample->setObjectName(QStringLiteral("imgExample"));
  imgExample->setAlignment(Qt::AlignCenter);
  imgExample->setMinimumSize(1, 1);
  imgExample->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto* preview_layout = new QVBoxLayout(pnlPreview);
  preview_layout->setContentsMargins(4, 4, 4, 4);
  preview_layout->addWidget(imgExample);
  pnlPreview->installEventFilter(this);
  lblNoElements = new QLabel(tr("No pictures, Flash objects or videos were found on this page."));
  lblNoElements->setObjectName(QStringLiteral("lblNoElements"));
  lblNoElements->setWordWrap(true);

  auto* list_buttons = new QHBoxLayout;
  list_buttons->addWidget(btnSelectAll3);
  list_buttons->addWidget(btnClearAll3);
  list_buttons->addWidget(btnFilter);
  list_buttons->addStretch();
  auto* left = new QVBoxLayout;
  left->addWidget(lblNoElements);
  left->addWidget(MediaList, 1);
  left->addLayout(list_buttons);
  auto* location = new QHBoxLayout;
  auto* lblSaveTo3 = new QLabel(tr("Save &to Folder"));
  lblSaveTo3->setBuddy(editLocation3);
  location->addWidget(lblSaveTo3);
  location->addWidget(editLocation3, 1);
  location->addWidget(btnBrowse3);
  left->addLayout(location);
  auto* layout = new QHBoxLayout(tab);
  layout->addLayout(left, 2);
  layout->addWidget(pnlPreview, 1);

  auto choose_all = [this](bool on) {
    for (int row = 0; row < MediaList->count(); ++row)
      MediaList->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    UpdateOkButton();
  };
  connect(btnSelectAll3, &QPushButton::clicked, this, [choose_all] { choose_all(true); });
  connect(btnClearAll3, &QPushButton::clicked, this, [choose_all] { choose_all(false); });
  connect(MediaList, &QListWidget::itemChanged, this, [this] { UpdateOkButton(); });
  connect(editLocation3, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
  connect(btnBrowse3, &QPushButton::clicked, this, &TSaveDlg::BrowseFolder);
  connect(btnFilter, &QPushButton::clicked, this, &TSaveDlg::OpenFilter);
  MediaList->installEventFilter(this);
  MediaList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(MediaList, &QListWidget::customContextMenuRequested, this, &TSaveDlg::ElementsMenu);
  connect(MediaList, &QListWidget::currentRowChanged, this, &TSaveDlg::PreviewRow);
  // A double-click leaves only that row chosen.
  connect(MediaList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    for (int row = 0; row < MediaList->count(); ++row) SetChosen(row, MediaList->item(row) == item);
  });
  return tab;
}

QWidget* TSaveDlg::BuildEditor() {
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("pnlEditor"));
  ToolBarStandard = new TToolRow(panel);
  ToolBarStandard->setObjectName(QStringLiteral("ToolBarStandard"));
  ToolBarFormatting = new TToolRow(panel);
  ToolBarFormatting->setObjectName(QStringLiteral("ToolBarFormatting"));
  // Every command but the highlight button ends the highlight pen first.
  auto add = [this](TToolRow* bar, const char* name, int32_t text, auto run, bool checkable = false,
                    bool keeps_pen = false) {
    QAction* action = bar->addAction(Plain(text));
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(Plain(text));
    action->setCheckable(checkable);
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, run, keeps_pen](bool checked) {
      if (!EdObj) return;
      if (!keeps_pen) LeaveHighlightPen();
      run(*EdObj, checked);
    });
    toolbar_actions_.push_back(action);
    return action;
  };
  using E = THTMLEditor;
  add(ToolBarStandard, "tbCut", 376, [](E& e, bool) { e.DoCut(); });
  add(ToolBarStandard, "tbCopy", 377, [](E& e, bool) { e.DoCopy(); });
  add(ToolBarStandard, "tbPaste", 378, [](E& e, bool) { e.DoPaste(); });
  ToolBarStandard->addSeparator();
  add(ToolBarStandard, "tbUndo", 374, [](E& e, bool) { e.DoUndo(); });
  add(ToolBarStandard, "tbRedo", 375, [](E& e, bool) { e.DoRedo(); });
  ToolBarStandard->addSeparator();
  add(ToolBarStandard, "tbHyperlink", 379, [this](E& e, bool) {
    std::u16string url;
    if (client::ShowEditStringDlg(this, 0, Plain(ieHyperlink).toStdU16String(), url, u"URL:") &&
        !url.empty())
      e.DoHyperLink(WideToUtf8(url));
  });
  add(ToolBarStandard, "tbPicture", 380, [this](E& e, bool) {
    std::u16string url;
    if (client::ShowEditStringDlg(this, 0, Plain(iePicture).toStdU16String(), url, u"URL:") &&
        !url.empty())
      e.DoInsertImage(WideToUtf8(url));
  });
  add(ToolBarStandard, "tbHLine", 381, [](E& e, bool) { e.DoInsertHR(); });
  add(ToolBarStandard, "tbDate", 407, [](E& e, bool) {
    e.InsertText(QLocale()
                     .toString(QDate::currentDate(), QLocale::ShortFormat)
                     .toHtmlEscaped()
                     .toStdString());
  });
  add(ToolBarStandard, "tbTime", 408, [](E& e, bool) {
    e.InsertText(QLocale()
                     .toString(QTime::currentTime(), QLocale::LongFormat)
                     .toHtmlEscaped()
                     .toStdString());
  });
  add(ToolBarStandard, "tbAddress", 440, [this](E& e, bool) {
    // Inserted as text: the address's own characters never become markup.
    if (data_.iDoc)
      e.InsertText(QString::fromStdString(data_.iDoc->url).toHtmlEscaped().toStdString());
  });
  ToolBarStandard->addSeparator();
  add(ToolBarStandard, "tbFind", 382, [this](E& e, bool) {
    std::u16string text;
    if (client::ShowEditStringDlg(this, 0, Plain(ieFind).toStdU16String(), text, u"") &&
        !text.empty())
      e.DoFind(WideToUtf8(text));
  });
  tbShowMarks = add(
      ToolBarStandard, "tbShowMarks", 406,
      [this](E& e, bool) {
        e.DoShowAllTags();
        tbShowMarks->setChecked(e.ShowGlyphs);
      },
      true);

  tbFontStyle = new QComboBox;
  tbFontStyle->setObjectName(QStringLiteral("tbFontStyle"));
  tbFontStyle->setFixedWidth(125);
  tbFontName = new QComboBox;
  tbFontName->setObjectName(QStringLiteral("tbFontName"));
  tbFontName->setFixedWidth(160);
  tbFontSize = new QComboBox;
  tbFontSize->setObjectName(QStringLiteral("tbFontSize"));
  tbFontSize->setFixedWidth(48);
  for (int size = 1; size <= 7; ++size) tbFontSize->addItem(QString::number(size));
  for (QComboBox* combo : {tbFontStyle, tbFontName, tbFontSize}) {
    combo->setEnabled(false);
    ToolBarFormatting->addWidget(combo);
  }
  connect(tbFontStyle, &QComboBox::textActivated, this, [this](const QString& text) {
    if (EdObj) EdObj->SetFontStyle(text.toStdString());
  });
  connect(tbFontName, &QComboBox::textActivated, this, [this](const QString& text) {
    if (EdObj) EdObj->SetFontName(text.toStdString());
  });
  connect(tbFontSize, &QComboBox::textActivated, this, [this](const QString& text) {
    if (EdObj) EdObj->SetFontSize(text.toInt());
  });
  ToolBarFormatting->addSeparator();
  tbBold = add(
      ToolBarFormatting, "tbBold", 384, [](E& e, bool on) { e.SetBold(on); }, true);
  tbItalic = add(
      ToolBarFormatting, "tbItalic", 385, [](E& e, bool on) { e.SetItalic(on); }, true);
  tbUnderline = add(
      ToolBarFormatting, "tbUnderline", 386, [](E& e, bool on) { e.SetUnderline(on); }, true);
  ToolBarFormatting->addSeparator();
  add(ToolBarFormatting, "tbAlignLeft", 387, [](E& e, bool) { e.SetTextAlignment(taLeftJustify); });
  add(ToolBarFormatting, "tbCenter", 388, [](E& e, bool) { e.SetTextAlignment(taCenter); });
  add(ToolBarFormatting, "tbAlignRight", 389,
      [](E& e, bool) { e.SetTextAlignment(taRightJustify); });
  add(ToolBarFormatting, "tbJustify", 390, [](E& e, bool) { e.SetTextAlignment(taJustify); });
  ToolBarFormatting->addSeparator();
  add(ToolBarFormatting, "tbNumbering", 391, [](E& e, bool) { e.ToggleNumberedList(); });
  add(ToolBarFormatting, "tbBullets", 392, [](E& e, bool) { e.ToggleBulletList(); });
  add(ToolBarFormatting, "tbDecIndent", 393, [](E& e, bool) { e.DoDecreaseIndent(); });
  add(ToolBarFormatting, "tbIncIndent", 394, [](E& e, bool) { e.DoIncreaseIndent(); });
  ToolBarFormatting->addSeparator();
  // The highlight pen: a press turns it on and highlights the selection,
  // the next press turns it off.
  tbHighlight = add(
      ToolBarFormatting, "tbHighlight", 409,
      [this](E& e, bool) {
        const bool on = !e.InBackColor;
        e.SetHighlightPen(on);
        tbHighlight->setChecked(on);
        if (on) e.BackColorIt();
      },
      true, true);
  QAction* font_color =
      add(ToolBarFormatting, "tbFontColor", 410, [](E& e, bool) { e.ForeColorIt(); });
  // The colour menus: the custom colour, the 16 standard colours, and any
  // other colour from the colour dialog, which becomes the custom one.
  for (QAction* button : {tbHighlight, font_color}) {
    auto* menu = new QMenu(this);
    const bool is_highlight = button == tbHighlight;
    const auto choose = [this, is_highlight](TColor color) {
      if (!EdObj) return;
      if (is_highlight) {
        EdObj->CurHL = color;
        EdObj->SetHighlightPen(true);
        tbHighlight->setChecked(true);
        EdObj->BackColorIt();
      } else {
        LeaveHighlightPen();
        EdObj->CurFC = color;
        EdObj->ForeColorIt();
      }
    };
    const auto custom_color = [this, is_highlight]() -> TColor& {
      return is_highlight ? EdObj->CustomHL : EdObj->CustomFC;
    };
    QAction* custom = menu->addAction(IntfText(iCustom));
    custom->setObjectName(is_highlight ? QStringLiteral("miCustomHL")
                                       : QStringLiteral("miCustomFC"));
    connect(custom, &QAction::triggered, this, [this, choose, custom_color] {
      if (EdObj) choose(custom_color());
    });
    menu->addSeparator();
    for (size_t i = 0; i < StandardColors().size(); ++i) {
      const TColor color = StandardColors()[i];
      QAction* item =
          menu->addAction(Swatch(color), IntfText(218 + static_cast<int32_t>(i)).remove('&'));
      connect(item, &QAction::triggered, this, [choose, color] { choose(color); });
    }
    menu->addSeparator();
    QString other_caption = IntfText(iOther);
    if (!other_caption.endsWith(QStringLiteral("..."))) other_caption += QStringLiteral("...");
    QAction* other = menu->addAction(other_caption);
    other->setObjectName(is_highlight ? QStringLiteral("miOtherHL") : QStringLiteral("miOtherFC"));
    connect(other, &QAction::triggered, this, [this, is_highlight, choose, custom_color, custom] {
      if (!EdObj) return;
      if (is_highlight) {
        EdObj->SetHighlightPen(true);
        tbHighlight->setChecked(true);
      }
      QColorDialog picker(ToQColor(custom_color()), this);
      picker.setObjectName(QStringLiteral("ColorDlg"));
      picker.setWindowTitle(IntfText(iOther).remove('&'));
      if (picker.exec() != QDialog::Accepted || !EdObj) return;
      custom_color() = FromQColor(picker.currentColor());
      custom->setIcon(Swatch(custom_color()));
      choose(custom_color());
      if (wb) wb->setFocus();
    });
    // The custom entry shows the editor's custom colour, known once the
    // editor is open.
    connect(menu, &QMenu::aboutToShow, this, [this, custom, custom_color] {
      if (EdObj) custom->setIcon(Swatch(custom_color()));
    });
    button->setMenu(menu);
    ToolBarFormatting->ShowMenuArrow(button);
  }
  ToolBarFormatting->addSeparator();
  add(ToolBarFormatting, "tbSuperscript", 395, [](E& e, bool) { e.DoSuperScript(); });
  add(ToolBarFormatting, "tbSubscript", 396, [](E& e, bool) { e.DoSubScript(); });

  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ToolBarStandard);
  layout->addWidget(ToolBarFormatting);
  layout->addStretch();
  return panel;
}

// --- showing ------------------------------------------------------------------------------

void TSaveDlg::FormShow() {
  if (conn_.ConnClients != nullptr) conn_.ConnClients->AddClient(&tree_);
  titles_ = std::make_unique<client::TStrHistoryList>(client::hlItemTitle, srv_);
  titles_->ReadData();
  export_paths_ = std::make_unique<client::TStrHistoryList>(client::hlExportPath, srv_);
  export_paths_->ReadData();
  // The titles complete in place, without a drop-down; the locations offer
  // the earlier export paths and the folders and files of the typed path.
  for (client::TAcEdit* title : {editTitle, editTitle4}) {
    title->binding().SetOptions(false, true);
    title->SetAcHistory(*titles_);
  }
  for (client::TAcEdit* location : {editLocation4, editLocation3}) {
    location->SetAcHistory(*export_paths_);
    location->binding().SetMoreEntries(client::FileSystemEntries);
  }
  OrigDir = sets_ ? sets_->GetStr(TAppSets::kExportDir) : u"";
  const client::SaveDlgType sd = data_.sd;
  MayEditor = sd < client::sdImg || (sd == client::sdLoad && data_.LoadOne && data_.iDoc);
  btnEditor->setEnabled(MayEditor);
  EditorIsShowed = MayEditor && sets_ && sets_->GetBool(TAppSets::kSDES);
  EdHeight = std::max(kMinEditor, sets_ ? sets_->GetInt(TAppSets::kSDEH, kMinEditor) : kMinEditor);
  const int h =
      std::max(kPnlDataMinHeight, sets_ ? sets_->GetInt(TAppSets::kSDDH, kPnlDataMinHeight) : 0);
  const int w = std::max(800, sets_ ? sets_->GetInt(TAppSets::kSDW, 800) : 800);
  const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
  resize(std::min(w, area.width()), std::min(h + 60, area.height()));
  FillMarks();
  ApplyEditorLayout(true);
  if (MayEditor && sets_ && sets_->GetBool(TAppSets::kSDM)) setWindowState(Qt::WindowMaximized);
}

void TSaveDlg::DeferredStart() {
  const client::SaveDlgType sd = data_.sd;
  int first = kPageTab;
  std::vector<int> hidden;
  if (sd == client::sdFile) {
    FillDiskTab();
    first = kDiskTab;
    hidden = {kPageTab, kElementsTab};
  } else if (sd == client::sdImg || sd == client::sdRich) {
    editLocation3->setText(Q(OrigDir));
    first = kElementsTab;
    hidden = {kPageTab, kDiskTab};
  } else {
    FillPageTab();
    if (sd == client::sdLoad) {
      if (data_.LoadOne) {
        FillDiskTab();
        first = data_.sdd == sddFile ? kDiskTab : kPageTab;
        hidden = {kElementsTab};
      } else {
        hidden = {kDiskTab, kElementsTab};
      }
    } else {
      FillDiskTab();
      editLocation3->setText(Q(OrigDir));
    }
  }
  for (int tab : hidden) PageControl1->setTabVisible(tab, false);
  PageControl1->setCurrentIndex(first);
  if (EditorIsShowed) OpenEditor();
  TabChanged(PageControl1->currentIndex());
}

void TSaveDlg::FillPageTab() {
  Sinhr = true;
  editTitle->setText(Q(data_.title));
  Sinhr = false;
  std::u16string comment = data_.comment;
  if (comment.empty() && data_.iDoc && sets_ && sets_->GetBool(TAppSets::kMeta2Comm))
    comment = GetMetaDescription(*data_.iDoc);
  memComment->setPlainText(Q(comment));
  cbMarks->setCurrentIndex(0);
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
    if (!icon.empty() && picture.loadFromData(reinterpret_cast<const uchar*>(icon.data()),
                                              static_cast<uint>(icon.size()))) {
      data_.IcoStream = icon;
      cbMarks->setItemIcon(kCustomMarkEntry, QIcon(picture.scaled(16, 16)));
      cbMarks->setCurrentIndex(kCustomMarkEntry);
    }
  }
  MarksIndex = cbMarks->currentIndex();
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
    client::TCat* cat = data_.CurCatId != 2 ? list->FindCat(data_.CurCatId) : nullptr;
    tree_.Start(list, cat, true);
  }
  FillQuickFolders();
}

void TSaveDlg::FillMarks() {
  cbMarks->clear();
  client::TIconsHolder* holder = conn_.BaseKeeper ? conn_.BaseKeeper->icons() : nullptr;
  if (holder && !images_) images_ = std::make_unique<client::TIconImages>(*holder);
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
    const QPixmap icon = images_ ? images_->Icon(entry + 77) : QPixmap();
    cbMarks->addItem(icon.isNull() ? QIcon() : QIcon(icon), text.remove('&'));
  }
}

void TSaveDlg::FillQuickFolders() {
  cbFavs->clear();
  quick_ids_.clear();
  client::TCatList* list = tree_.Cats();
  if (list != nullptr) {
    client::TCatsHistoryList recent(list, u"", srv_);
    recent.ReadData();
    client::TFavCats favourites(list, u"", srv_);
    favourites.ReadData();
    for (const std::vector<int32_t>* ids : {static_cast<const std::vector<int32_t>*>(&recent),
                                            static_cast<const std::vector<int32_t>*>(&favourites)})
      for (int32_t id : *ids) {
        client::TCat* cat = list->FindCat(id);
        if (!cat || !list->DataCat || !(cat == list->DataCat || cat->InParents(list->DataCat)))
          continue;
        quick_ids_.push_back(id);
        cbFavs->addItem(Q(cat->FullCategoryWithoutTopCat(u" > ")));
      }
  }
  cbFavs->setEnabled(!quick_ids_.empty());
  if (quick_ids_.empty()) cbFavs->addItem(IntfText(iQFHelpStr));
  cbFavs->setCurrentIndex(0);
}

void TSaveDlg::FillDiskTab() {
  Sinhr = true;
  editTitle4->setText(Q(data_.title));
  Sinhr = false;
  if (data_.sd == client::sdLoad) {
    rbSaveSelected4->setEnabled(false);
    if (!data_.LoadOne) editTitle4->setEnabled(false);
  } else if (data_.stype == stSel) {
    rbSaveSelected4->setChecked(true);
  } else {
    rbSaveSelected4->setEnabled(data_.HasSelection);
    if (data_.stype == stFrame) {
      rbSaveFrame4->setEnabled(true);
      rbSaveFrame4->setChecked(true);
    }
  }
  cbWOScripts4->setChecked(data_.WithoutScripts);
  cbWOScripts4->setEnabled(cbWOScripts->isEnabled());
  cbUnicode4->setChecked(data_.ToUTF);
  switch (sets_ ? sets_->GetInt(TAppSets::kDefExport, 1) : 1) {
    case 0:
      rbToMHT->setChecked(true);
      break;
    case 1:
      rbToCHM->setChecked(true);
      break;
    case 2:
      rbToEXE->setChecked(true);
      break;
    case 3:
      rbToHTML->setChecked(true);
      break;
    default:
      break;
  }
  FormatChanged();
}

void TSaveDlg::FillLanguages() {
  if (cbChmLangs->count() > 0) return;
  // The languages a help file is marked with, by locale id, as the export
  // dialog offers them; the one chosen last, else the user's own.
  const int chosen = sets_ ? sets_->GetInt(TAppSets::kChmLangId) : 0;
  int at = 0;
  for (const client::TChmLanguage& language : client::ChmLanguages()) {
    cbChmLangs->addItem(QString::fromLatin1(language.name), language.LangId);
    if (language.LangId == chosen) at = cbChmLangs->count() - 1;
  }
  cbChmLangs->setCurrentIndex(at);
}

void TSaveDlg::TabChanged(int index) {
  if (index == kDiskTab) {
    FillLanguages();
    editTitle4->selectAll();
    client::TrySetFocus(editTitle4);
  } else if (index == kElementsTab) {
    if (!ListsFilled) {
      ListsFilled = true;
      BuildElementList();
    }
  } else if (index == kPageTab) {
    editTitle->selectAll();
    client::TrySetFocus(editTitle);
  }
  UpdateOkButton();
}

// --- rules ---------------------------------------------------------------------------------

bool TSaveDlg::DiskRule() const {
  return DiskLocationUsable(U(editLocation4->text()), U(editTitle4->text()));
}

void TSaveDlg::UpdateOkButton() {
  if (!btnOK) return;
  const int tab = PageControl1->currentIndex();
  bool enabled = false;
  if (tab == kDiskTab) {
    enabled = DiskRule();
  } else if (tab == kElementsTab) {
    size_t chosen = 0;
    for (int row = 0; row < MediaList->count(); ++row)
      if (MediaList->item(row)->checkState() == Qt::Checked) ++chosen;
    enabled = data_.sd != client::sdLoad && ElementsTargetUsable(U(editLocation3->text()), chosen);
  } else {
    enabled = data_.sd == client::sdLoad || !TrimView(U(editTitle->text())).empty();
  }
  btnOK->setEnabled(enabled);
}

void TSaveDlg::TitleChanged(QLineEdit* from, QLineEdit* to) {
  if (Sinhr) return;
  Sinhr = true;
  to->setText(from->text());
  Sinhr = false;
  ComposeExportName();
  UpdateOkButton();
}

ArchType TSaveDlg::CheckedFormat() const {
  if (rbToMHT->isChecked()) return atMHT;
  if (rbToEXE->isChecked()) return atEXE;
  if (rbToHTML->isChecked()) return atHTML;
  return atCHM;
}

void TSaveDlg::FormatChanged() {
  data_.atype = CheckedFormat();
  lblChmLangs->setEnabled(data_.atype == atCHM);
  cbChmLangs->setEnabled(data_.atype == atCHM);
  ComposeExportName();
  NameChecked = false;
}

void TSaveDlg::ComposeExportName() {
  if (!srv_ || !PageControl1->isTabVisible(kDiskTab)) return;
  const std::u16string location = CleanLocation(U(editLocation4->text()));
  if (!NameOrig) {
    editLocation4->setText(Q(ChangeExportExt(data_.atype, location)));
    return;
  }
  std::u16string folder = FolderOf(location);
  if (folder.empty()) folder = OrigDir;
  folder = WithTrailingSlash(folder);
  std::u16string title(TrimView(U(editTitle4->text())));
  if (title.empty()) title = data_.title;
  std::u16string name = ExportNameOfTitle(title, data_.atype);
  std::u16string path;
  if (data_.atype == atHTML) {
    name = CutToUtf8Bytes(srv_->NotBusyHTMLFName(folder, name), kMaxNameBytes - 6);
    path = folder + name + u".htm";
  } else {
    path = srv_->NotBusyFName(folder + name + ArcTypeToExt(data_.atype));
  }
  NameOrigVal = FileNameOf(path);
  editLocation4->setText(Q(path));
}

// --- commands ------------------------------------------------------------------------------

void TSaveDlg::BrowseDisk() {
  static const int filters[] = {2, 1, 3, 4};  // by ArchType
  const QStringList names = {tr("HTML Help (*.chm)"), tr("MHT archive (*.mht)"),
                             tr("Viewer program (*.run)"), tr("HTML page (*.html *.htm)")};
  std::u16string file = CleanLocation(U(editLocation4->text()));
  if (data_.atype == atCHM) file = FolderOf(file) + DeleteHashAndPercent(FileNameOf(file));
  QFileDialog dialog(this, tr("Save Page to Disk"), Q(file));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(names);
  dialog.selectNameFilter(names[filters[data_.atype] - 1]);
  dialog.selectFile(Q(file));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString chosen = dialog.selectedFiles().first();
  const QString ext = chosen.section('.', -1).toLower();
  QRadioButton* radio = ext == "chm"   ? rbToCHM
                        : ext == "mht" ? rbToMHT
                        : ext == "exe" ? rbToEXE
                                       : rbToHTML;
  NameOrig = false;
  editLocation4->setText(chosen);
  if (!radio->isChecked()) {
    radio->setChecked(true);
    FormatChanged();
  }
  NameChecked = true;
}

void TSaveDlg::BrowseFolder() {
  const QString folder = QFileDialog::getExistingDirectory(
      this, tr("Save &to Folder").remove('&'), Q(CleanLocation(U(editLocation3->text()))));
  if (!folder.isEmpty()) editLocation3->setText(folder);
}

void TSaveDlg::MarkChosen(int entry) {
  if (entry == kCustomMarkEntry) {
    const QString file = QFileDialog::getOpenFileName(this, IntfText(iCustomIcon), QString(),
                                                      tr("Icons (*.ico *.png)"));
    QFile icon(file);
    if (!file.isEmpty() && icon.open(QIODevice::ReadOnly)) {
      data_.IcoStream = icon.readAll().toStdString();
      const QPixmap picture(file);
      if (!picture.isNull()) cbMarks->setItemIcon(kCustomMarkEntry, QIcon(picture.scaled(16, 16)));
    }
    if (data_.IcoStream.empty()) cbMarks->setCurrentIndex(MarksIndex);
  }
  MarksIndex = cbMarks->currentIndex();
}

void TSaveDlg::BookmarkToggled(bool bookmark) {
  for (QWidget* control : std::initializer_list<QWidget*>{rbSavePage, rbSaveSelected, rbSaveFrame,
                                                          rbSaveImage, cbWOScripts, cbUnicode}) {
    // Remember which were enabled, and give back exactly those.
    if (bookmark) {
      control->setProperty("wasEnabled", control->isEnabled());
      control->setEnabled(false);
    } else {
      control->setEnabled(control->property("wasEnabled").toBool());
    }
  }
}

void TSaveDlg::NewFolder() {
  if (PageControl1->currentIndex() != kPageTab) return;
  tree_.CatTreeNewCat(conn_, [this](std::u16string& name) {
    name.clear();
    const bool ok = client::ShowEditStringDlg(this, 0, InterfaceString(iNewFolderCapt), name,
                                              InterfaceString(iFolderName));
    return ok && !name.empty();
  });
  tvCats->setFocus();
}

void TSaveDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_N && event->modifiers() == Qt::ControlModifier) {
    NewFolder();
    return;
  }
  TDlgForm::keyPressEvent(event);
}

void TSaveDlg::Warn(const QString& text) {
  QMessageBox::warning(this, QStringLiteral("Sorvane"), text);
}

bool TSaveDlg::CheckTargetFolder(const std::u16string& folder) {
  if (srv_ && srv_->CheckFolderWriteble(folder)) {
    if (sets_) sets_->SetStr(TAppSets::kExportDir, folder);
    return true;
  }
  Warn(IntfText(iSaveOut));
  return false;
}

void TSaveDlg::OkClicked() {
  const int tab = PageControl1->currentIndex();
  const bool confirmed = tab == kDiskTab       ? ConfirmDisk()
                         : tab == kElementsTab ? ConfirmElements()
                                               : ConfirmPage();
  if (!confirmed) return;
  if (data_.EditorWas) data_.EditedHTML = EditedHTML();
  accept();
}

bool TSaveDlg::ConfirmPage() {
  data_.title = U(editTitle->text());
  data_.comment = U(memComment->toPlainText());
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
  if (data_.IconMark != mkCustom) data_.IcoStream.clear();
  if (client::TCat* cat = tree_.FocusedCat()) data_.CatId = cat->id;
  data_.ExportItem = data_.ExtractItems = false;
  if (titles_ && !TrimView(data_.title).empty()) titles_->AddItem(data_.title);
  return true;
}

bool TSaveDlg::ConfirmDisk() {
  const std::u16string title = U(editTitle4->text());
  std::u16string file = CleanLocation(U(editLocation4->text()));
  if (!NameChecked && data_.atype == atCHM)
    file = FolderOf(file) + DeleteHashAndPercent(FileNameOf(file));
  const std::u16string target = ChangeExportExt(data_.atype, file);
  if (!NameChecked && srv_ && srv_->FileExists(target)) {
    QString text =
        IntfText(iOverwritePrompt1) + QStringLiteral("\r\n") + IntfText(iOverwritePrompt2);
    text.replace(QStringLiteral("%s"), Q(target));
    if (QMessageBox::warning(this, QStringLiteral("Sorvane"), text,
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return false;
  }
  if (PathTooLong(target)) {
    Warn(IntfText(ierLongPath));
    return false;
  }
  if (!CheckTargetFolder(FolderOf(target))) return false;
  data_.title = title;
  data_.stype = rbSaveSelected4->isChecked() ? stSel : rbSaveFrame4->isChecked() ? stFrame : stAll;
  data_.sdd = sddFile;
  data_.ExportFname = target;
  data_.ExportItem = true;
  data_.ExtractItems = false;
  if (sets_) {
    if (sets_->GetInt(TAppSets::kDefExport, 1) != data_.atype)
      sets_->SetInt(TAppSets::kDefExport, data_.atype);
    if (data_.atype == atCHM && cbChmLangs->currentIndex() >= 0)
      sets_->SetIntIfNotChanged(TAppSets::kChmLangId, cbChmLangs->currentData().toInt());
  }
  if (titles_ && !TrimView(title).empty()) titles_->AddItem(title);
  return true;
}

bool TSaveDlg::ConfirmElements() {
  const std::u16string folder = WithTrailingSlash(CleanLocation(U(editLocation3->text())));
  if (PathTooLong(folder)) {
    Warn(IntfText(ierLongPath));
    return false;
  }
  if (!CheckTargetFolder(folder)) return false;
  data_.ExtractItems = true;
  data_.ExportItem = false;
  data_.ExportDir = folder;
  data_.items.clear();
  for (int row = 0; row < MediaList->count(); ++row)
    if (MediaList->item(row)->checkState() == Qt::Checked)
      data_.items.push_back(U(MediaList->item(row)->data(Qt::UserRole).toString()));
  return true;
}

void TSaveDlg::BuildElementList() {
  TElements found;
  if (data_.FindElements)
    for (const TPageItem& item : data_.FindElements()) {
      found.push_back(item.element);
      element_urls_[item.element.get()] = item.url;
    }
  if (!ShowMan && data_.ElementTaker)
    if (TTakeURLFile* taker = data_.ElementTaker())
      ShowMan = std::make_unique<client::TShowMan>(taker, Qt::white, true, pnlPreview, imgExample);
  FillElements(found);
  if (data_.sd == client::sdImg) {
    ChooseElements([](const TImgObj& element) { return element.ctype == ctImage; });
  } else if (data_.sd == client::sdRich) {
    ChooseElements([](const TImgObj& element) {
      return element.ctype == ctFlash || element.ctype == ctVideo;
    });
  } else if (data_.stype == stImage && !data_.ImgSrc.empty()) {
    bool first = true;
    ChooseElements([this, &first](const TImgObj& element) {
      const bool chosen = first && ElementUrl(element) == data_.ImgSrc;
      if (chosen) first = false;
      return chosen;
    });
  } else if (MediaList->count() > 0) {
    MediaList->setFocus();
    MediaList->setCurrentRow(0);
  }
}

std::u16string TSaveDlg::ElementUrl(const TImgObj& element) const {
  const auto at = element_urls_.find(&element);
  return at != element_urls_.end() ? at->second : element.url;
}

void TSaveDlg::PreviewRow(int row) {
  if (row < 0 || row >= static_cast<int>(elements_.size())) {
    ShowedItemInd = -1;
    if (ShowMan) ShowMan->Clear();
    return;
  }
  if (!ShowMan || row == ShowedItemInd) return;
  ShowedItemInd = row;
  const TImgObj& element = *elements_[static_cast<size_t>(row)];
  const std::u16string address = ElementUrl(element);
  bool shown = false;
  if (element.ctype == ctImage)
    shown = ShowMan->ShowImagePreview(address, element.mime());
  else if (element.ctype == ctFlash)
    shown = ShowMan->ShowFlashPreview(address);
  else
    shown = ShowMan->ShowVideoPreview(address);
  if (!shown && element.ctype == ctImage) ShowMan->Clear();
}

void TSaveDlg::FillElements(const TElements& found) {
  elements_ = OrderElements(found);
  MediaList->clear();
  for (const std::shared_ptr<TImgObj>& element : elements_) {
    const std::u16string address = ElementUrl(*element);
    QString caption = Q(address.starts_with(u"file:") ? FileNameOf(address) : address);
    QString details = Q(element->name);
    if (element->isdims)
      details +=
          QStringLiteral("; %1 x %2 ").arg(element->width).arg(element->height) + IntfText(iPx);
    auto* row = new QListWidgetItem(caption + QStringLiteral("\n") + details, MediaList);
    row->setData(Qt::UserRole, Q(address));
    row->setToolTip(Q(address));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(Qt::Checked);
    element->checked = true;
  }
  const bool any = !elements_.empty();
  for (QWidget* control : std::initializer_list<QWidget*>{MediaList, btnSelectAll3, btnClearAll3,
                                                          btnFilter, editLocation3, btnBrowse3})
    control->setEnabled(any);
  lblNoElements->setVisible(!any);
  UpdateOkButton();
}

void TSaveDlg::ChooseElements(const std::function<bool(const TImgObj&)>& chosen) {
  int first = -1;
  for (int row = 0; row < MediaList->count() && row < static_cast<int>(elements_.size()); ++row) {
    TImgObj& element = *elements_[static_cast<size_t>(row)];
    element.checked = chosen(element);
    MediaList->item(row)->setCheckState(element.checked ? Qt::Checked : Qt::Unchecked);
    if (element.checked && first < 0) first = row;
  }
  MediaList->setFocus();
  if (first >= 0) {
    MediaList->setCurrentRow(first);
    MediaList->scrollToItem(MediaList->item(first));
  }
  UpdateOkButton();
}

void TSaveDlg::SetChosen(int row, bool chosen) {
  if (row < 0 || row >= MediaList->count()) return;
  MediaList->item(row)->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
  if (row < static_cast<int>(elements_.size()))
    elements_[static_cast<size_t>(row)]->checked = chosen;
  UpdateOkButton();
}

void TSaveDlg::CopyElementUrl() {
  QListWidgetItem* focused = MediaList->currentItem();
  if (focused && srv_) srv_->ToClipboard(U(focused->data(Qt::UserRole).toString()));
}

void TSaveDlg::ElementsMenu(const QPoint& at) {
  QListWidgetItem* under = MediaList->itemAt(at);
  if (!under && MediaList->count() > 0) under = MediaList->item(MediaList->count() - 1);
  if (under && under != MediaList->currentItem()) MediaList->setCurrentItem(under);
  QMenu menu(this);
  auto all = [this](int how) {  // 1 choose, 0 un-choose, -1 invert
    for (int row = 0; row < MediaList->count(); ++row)
      SetChosen(row, how < 0 ? MediaList->item(row)->checkState() != Qt::Checked : how == 1);
  };
  auto add = [this, &menu](const QString& text, const char* keys, std::function<void()> run) {
    QAction* action = menu.addAction(text);
    action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
    connect(action, &QAction::triggered, this, std::move(run));
  };
  add(tr("Select &All"), "Ctrl+A", [all] { all(1); });
  add(tr("Select &None"), "Ctrl+N", [all] { all(0); });
  add(tr("&Invert Selection"), "Ctrl+I", [all] { all(-1); });
  add(tr("&Filter..."), "Ctrl+F", [this] { OpenFilter(); });
  menu.addSeparator();
  add(tr("Copy &URL"), "Ctrl+C", [this] { CopyElementUrl(); });
  menu.exec(MediaList->viewport()->mapToGlobal(at));
}

bool TSaveDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pnlPreview && event->type() == QEvent::Resize && ShowMan) {
    ShowMan->ReSize(imgExample->width(), imgExample->height());
    return TDlgForm::eventFilter(watched, event);
  }
  if (watched != MediaList || event->type() != QEvent::KeyPress)
    return TDlgForm::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers mods = key->modifiers();
  if (key->key() == Qt::Key_Space && mods == Qt::NoModifier) {
    // The selected rows together: all chosen unless all were.
    const QList<QListWidgetItem*> selected = MediaList->selectedItems();
    const bool all_chosen = std::all_of(selected.begin(), selected.end(), [](QListWidgetItem* row) {
      return row->checkState() == Qt::Checked;
    });
    for (QListWidgetItem* row : selected) SetChosen(MediaList->row(row), !all_chosen);
    return true;
  }
  if (mods != Qt::ControlModifier) return TDlgForm::eventFilter(watched, event);
  switch (key->key()) {
    case Qt::Key_Insert:
    case Qt::Key_C:
      CopyElementUrl();
      return true;
    case Qt::Key_F:
      OpenFilter();
      return true;
    case Qt::Key_A:
    case Qt::Key_N:
    case Qt::Key_I:
      for (int row = 0; row < MediaList->count(); ++row)
        SetChosen(row, key->key() == Qt::Key_A ? true
                       : key->key() == Qt::Key_N
                           ? false
                           : MediaList->item(row)->checkState() != Qt::Checked);
      return true;
    default:
      return TDlgForm::eventFilter(watched, event);
  }
}

void TSaveDlg::OpenFilter() {
  TFilterDlg dialog(conn_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  for (int row = 0; row < MediaList->count() && row < static_cast<int>(elements_.size()); ++row) {
    TImgObj& element = *elements_[static_cast<size_t>(row)];
    element.checked =
        FilteredChoice(dialog.filter, element, MediaList->item(row)->checkState() == Qt::Checked);
    MediaList->item(row)->setCheckState(element.checked ? Qt::Checked : Qt::Unchecked);
  }
  UpdateOkButton();
}

// --- the editor ----------------------------------------------------------------------------

void TSaveDlg::ToggleEditor() {
  EditorIsShowed = !EditorIsShowed;
  ApplyEditorLayout(false);
  if (EditorIsShowed) OpenEditor();
}

void TSaveDlg::ApplyEditorLayout(bool start) {
  btnEditor->setText(IntfText(EditorIsShowed ? 413 : 414));
  if (isMaximized()) showNormal();
  setMinimumHeight(0);
  QRect frame = geometry();
  const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
  if (EditorIsShowed) {
    const int grow = EdHeight;
    frame.setTop(std::max(area.top(), frame.top() - grow));
    frame.setHeight(std::min(area.height(), frame.height() + grow));
    pnlEditor->show();
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    splitter_->setSizes({EdHeight, std::max(kPnlDataMinHeight, pnlData->height())});
  } else {
    const int shrink = pnlEditor->isVisible() ? pnlEditor->height() + splitter_->handleWidth() : 0;
    if (!start && shrink > 0) EdHeight = std::max(kMinEditor, pnlEditor->height());
    pnlEditor->hide();
    frame.setTop(frame.top() + shrink);
    frame.setHeight(std::max(kDlgMinHeight - kMinEditor, frame.height() - shrink));
  }
  setMinimumHeight(EditorIsShowed ? kDlgMinHeight : kDlgMinHeight - kMinEditor);
  if (isVisible())
    setGeometry(frame);
  else
    resize(frame.size());
}

void TSaveDlg::OpenEditor() {
  if (!MayEditor || !EditorIsShowed || data_.EditorWas) return;
  data_.EditorWas = true;
  QStringList families = QFontDatabase::families();
  families.removeDuplicates();
  families.sort();
  tbFontName->addItems(families);
  profile_ = std::make_unique<platform::browser::TEngineProfile>();
  wb = new platform::browser::TWebView(*profile_, pnlEditor);
  wb->setObjectName(QStringLiteral("wb"));
  auto* layout = static_cast<QVBoxLayout*>(pnlEditor->layout());
  layout->removeItem(layout->itemAt(layout->count() - 1));  // the stretch
  layout->addWidget(wb, 1);
  QPointer<platform::browser::TWebView> view = wb;
  EdObj = std::make_unique<THTMLEditor>(
      [view](const std::string& script, std::function<void(const std::string&)> done) {
        if (!view) return;
        view->runJavaScript(QString::fromStdString(script),
                            [done = std::move(done)](const QVariant& value) {
                              if (done) done(value.toString().toStdString());
                            });
      },
      sets_);
  connect(wb, &platform::browser::TWebView::loadFinished, this, &TSaveDlg::EditorLoaded);
  // From now on the edited copy is saved, as a whole page.
  const bool selection = data_.stype == stSel || rbSaveSelected->isChecked();
  rbPage->setChecked(true);
  rbSavePage->setChecked(true);
  rbSavePage4->setChecked(true);
  for (QWidget* control : std::initializer_list<QWidget*>{rbSaveSelected, rbSaveFrame, rbSaveImage,
                                                          rbSaveSelected4, rbSaveFrame4})
    control->setEnabled(false);
  const TDocument* document = data_.iDoc;
  const bool live = document != nullptr && document->url != "about:blank";
  std::string html;
  if (live) {
    html = document->html;
    if (selection && data_.page && data_.page->Snapshot())
      for (const TDocument& shown : data_.page->Snapshot()->documents)
        if (!shown.selection.html.empty()) {
          html = "<html><head><title>" +
                 QString::fromStdString(document->title).toHtmlEscaped().toStdString() +
                 "</title></head><body>" + shown.selection.html + "</body></html>";
          break;
        }
  }
  data_.EditorCaptured = live && !html.empty();
  if (data_.EditorCaptured) {
    const std::string base = document->base_url.empty() ? document->url : document->base_url;
    wb->setHtml(QString::fromStdString(html), QUrl(QString::fromStdString(base)));
  } else {
    wb->setUrl(QUrl(QStringLiteral("about:blank")));
  }
}

void TSaveDlg::EditorLoaded(bool ok) {
  if (!ok || !EdObj || !wb || IsUIOn) return;
  wb->runJavaScript(QString::fromStdString(THTMLEditor::DesignModeScript()), {});
  IsUIOn = true;
  for (QAction* action : toolbar_actions_) action->setEnabled(true);
  for (QComboBox* combo : {tbFontStyle, tbFontName, tbFontSize}) combo->setEnabled(true);
  for (const std::string& style : EdObj->GetStyles())
    tbFontStyle->addItem(QString::fromStdString(style));
  EdObj->DirtyOff();
  // The engine tells no interface updates: the toolbar follows the
  // selection on a short timer.
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &TSaveDlg::UpdateToolbar);
  timer->start(400);
}

void TSaveDlg::LeaveHighlightPen() {
  if (EdObj && EdObj->InBackColor) EdObj->SetHighlightPen(false);
  if (tbHighlight) tbHighlight->setChecked(false);
}

void TSaveDlg::UpdateToolbar() {
  if (!EdObj || !IsUIOn || !pnlEditor->isVisible()) return;
  QPointer<TSaveDlg> self = this;
  EdObj->QueryState([self](const TEditorState& state) {
    if (!self) return;
    try {
      self->tbBold->setChecked(state.Bold);
      self->tbItalic->setChecked(state.Italic);
      self->tbUnderline->setChecked(state.Underline);
      const int font = self->tbFontName->findText(QString::fromStdString(state.FontName));
      if (font >= 0) self->tbFontName->setCurrentIndex(font);
      if (state.FontSize > 0) self->tbFontSize->setCurrentIndex(state.FontSize - 1);
      const int style = self->tbFontStyle->findText(QString::fromStdString(state.FontStyle));
      if (style >= 0) self->tbFontStyle->setCurrentIndex(style);
      // A key pressed in the page ended its pen.
      if (self->EdObj && self->EdObj->InBackColor && !state.HighlightPen) {
        self->EdObj->InBackColor = false;
        self->tbHighlight->setChecked(false);
      }
    } catch (...) {
      LogException("e041");
    }
  });
}

std::string TSaveDlg::EditedHTML() {
  if (!wb || !data_.EditorCaptured) return "";
  const std::optional<QVariant> html = wb->RunJavaScriptAndWait(
      QStringLiteral("document.documentElement.outerHTML"), std::chrono::seconds(10));
  if (!html) return "";
  return "<!DOCTYPE html>\n" + html->toString().toStdString();
}

void TSaveDlg::StoreLayout() {
  if (!sets_) return;
  sets_->PauseSets();
  sets_->SetIntIfNotChanged(TAppSets::kSDW,
                            normalGeometry().width() > 0 ? normalGeometry().width() : width());
  if (MayEditor && data_.EditorWas) {
    sets_->SetBool(TAppSets::kSDM, isMaximized());
    sets_->SetBool(TAppSets::kSDES, EditorIsShowed);
    sets_->SetIntIfNotChanged(
        TAppSets::kSDEH, std::max(kMinEditor, EditorIsShowed ? pnlEditor->height() : EdHeight));
    sets_->SetIntIfNotChanged(TAppSets::kSDDH, pnlData->height());
  } else {
    sets_->SetBool(TAppSets::kSDM, false);
    sets_->SetIntIfNotChanged(TAppSets::kSDDH, pnlData->height());
  }
  sets_->UnpauseSets();
}

void TSaveDlg::done(int result) {
  StoreLayout();
  TDlgForm::done(result);
}

bool RunSaveDlg(TSaveDlgData& data) {
  if (!data.ExtConn) return false;
  try {
    QWidget* owner = QApplication::activeWindow();
    TSaveDlg dialog(data, owner);
    const bool ok = dialog.exec() == QDialog::Accepted;
    return ok;
  } catch (...) {
    LogException("e24E");
    return false;
  }
}

}  // namespace sorvane::capture::forms
