#include "client/capture/forms/save_dlg_elements_tab.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "client/capture/forms/filter_dlg.h"
#include "client/capture/forms/save_dlg_text.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/ac_edit.h"
#include "client/dialogs/intf_text.h"
#include "client/dialogs/show_man.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::capture::forms {

using client::IntfText;

TSaveElementsTab::TSaveElementsTab(TSaveDlgData& data, std::function<void()> changed)
    : data_(data), conn_(*data.ExtConn), srv_(data.ExtConn->ZQSrv), changed_(std::move(changed)) {
  setObjectName(QStringLiteral("tsElements"));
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
  Lay();
  Connect();
}

TSaveElementsTab::~TSaveElementsTab() = default;

void TSaveElementsTab::Lay() {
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
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 2);
  layout->addWidget(pnlPreview, 1);
}

void TSaveElementsTab::Connect() {
  auto choose_all = [this](bool on) {
    for (int row = 0; row < MediaList->count(); ++row)
      MediaList->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    changed_();
  };
  connect(btnSelectAll3, &QPushButton::clicked, this, [choose_all] { choose_all(true); });
  connect(btnClearAll3, &QPushButton::clicked, this, [choose_all] { choose_all(false); });
  connect(MediaList, &QListWidget::itemChanged, this, [this] { changed_(); });
  connect(editLocation3, &QLineEdit::textChanged, this, [this] { changed_(); });
  connect(btnBrowse3, &QPushButton::clicked, this, &TSaveElementsTab::BrowseFolder);
  connect(btnFilter, &QPushButton::clicked, this, &TSaveElementsTab::OpenFilter);
  MediaList->installEventFilter(this);
  MediaList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(MediaList, &QListWidget::customContextMenuRequested, this,
          &TSaveElementsTab::ElementsMenu);
  connect(MediaList, &QListWidget::currentRowChanged, this, &TSaveElementsTab::PreviewRow);
  // A double-click leaves only that row chosen.
  connect(MediaList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    for (int row = 0; row < MediaList->count(); ++row) SetChosen(row, MediaList->item(row) == item);
  });
}

void TSaveElementsTab::Visited() {
  if (ListsFilled) return;
  ListsFilled = true;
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

std::u16string TSaveElementsTab::ElementUrl(const TImgObj& element) const {
  const auto at = element_urls_.find(&element);
  return at != element_urls_.end() ? at->second : element.url;
}

void TSaveElementsTab::PreviewRow(int row) {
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

void TSaveElementsTab::FillElements(const TElements& found) {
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
  changed_();
}

void TSaveElementsTab::ChooseElements(const std::function<bool(const TImgObj&)>& chosen) {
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
  changed_();
}

void TSaveElementsTab::SetChosen(int row, bool chosen) {
  if (row < 0 || row >= MediaList->count()) return;
  MediaList->item(row)->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
  if (row < static_cast<int>(elements_.size()))
    elements_[static_cast<size_t>(row)]->checked = chosen;
  changed_();
}

void TSaveElementsTab::CopyElementUrl() {
  QListWidgetItem* focused = MediaList->currentItem();
  if (focused && srv_) srv_->ToClipboard(U(focused->data(Qt::UserRole).toString()));
}

void TSaveElementsTab::ElementsMenu(const QPoint& at) {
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

bool TSaveElementsTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pnlPreview && event->type() == QEvent::Resize && ShowMan) {
    ShowMan->ReSize(imgExample->width(), imgExample->height());
    return QWidget::eventFilter(watched, event);
  }
  if (watched != MediaList || event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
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
  if (mods != Qt::ControlModifier) return QWidget::eventFilter(watched, event);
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
      return QWidget::eventFilter(watched, event);
  }
}

void TSaveElementsTab::OpenFilter() {
  TFilterDlg dialog(conn_, window());
  if (dialog.exec() != QDialog::Accepted) return;
  for (int row = 0; row < MediaList->count() && row < static_cast<int>(elements_.size()); ++row) {
    TImgObj& element = *elements_[static_cast<size_t>(row)];
    element.checked =
        FilteredChoice(dialog.filter, element, MediaList->item(row)->checkState() == Qt::Checked);
    MediaList->item(row)->setCheckState(element.checked ? Qt::Checked : Qt::Unchecked);
  }
  changed_();
}

bool TSaveElementsTab::Usable() const {
  size_t chosen = 0;
  for (int row = 0; row < MediaList->count(); ++row)
    if (MediaList->item(row)->checkState() == Qt::Checked) ++chosen;
  return data_.sd != client::sdLoad && ElementsTargetUsable(U(editLocation3->text()), chosen);
}

void TSaveElementsTab::BrowseFolder() {
  const QString folder = QFileDialog::getExistingDirectory(
      window(), tr("Save &to Folder").remove('&'), Q(CleanLocation(U(editLocation3->text()))));
  if (!folder.isEmpty()) editLocation3->setText(folder);
}

bool TSaveElementsTab::Confirm(const std::function<bool(const std::u16string& folder)>& writable) {
  const std::u16string folder = WithTrailingSlash(CleanLocation(U(editLocation3->text())));
  if (PathTooLong(folder)) {
    QMessageBox::warning(window(), QStringLiteral("Sorvane"), IntfText(ierLongPath));
    return false;
  }
  if (!writable(folder)) return false;
  data_.ExtractItems = true;
  data_.ExportItem = false;
  data_.ExportDir = folder;
  data_.items.clear();
  for (int row = 0; row < MediaList->count(); ++row)
    if (MediaList->item(row)->checkState() == Qt::Checked)
      data_.items.push_back(U(MediaList->item(row)->data(Qt::UserRole).toString()));
  return true;
}

}  // namespace sorvane::capture::forms
