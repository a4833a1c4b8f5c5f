/*
 * Lets the user choose and order the buttons of one or more toolbars, and turns such layouts into
 * toolbar contents and registry text. A layout is a list of button names in which a fixed token
 * stands for a separator. The dialog works on its own copy of the bars: KeepShown writes the rows
 * of the current list back into the shown bar, and FillAvailable then works out from that layout
 * what is left to add, so it has to run second. After an accepted dialog the caller takes the
 * result from Layouts and applies it.
 */
#include "client/dialogs/bar_customize_dlg.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "client/browser/toolbar_band.h"
#include "common/app_settings.h"
#include "common/registry.h"

namespace sorvane::client {
namespace {

// Rows show a caption, which may be translated; the button's name is kept under this role, and
// layouts are built from it.
constexpr int kNameRole = Qt::UserRole + 1;

const QString& Separator() {
  static const QString text = QString::fromUtf16(kBarSeparator);
  return text;
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  // Otherwise a focused button of this kind would take Enter in place of OK.
  button->setAutoDefault(false);
  return button;
}

std::u16string BarsKey(std::u16string_view root) {
  return AppSetKeyPath(root) + u"\\bars";
}

}  // namespace

TBarCustomizeDlg::TBarCustomizeDlg(std::vector<TCustomBar> bars, QWidget* parent)
    : QDialog(parent),
      bars_(std::move(bars)),
      cbBars(new QComboBox(this)),
      lbAvailable(new QListWidget(this)),
      lbCurrent(new QListWidget(this)) {
  setObjectName(QStringLiteral("BarCustomizeDlg"));
  setWindowTitle(tr("Customize Toolbar"));
  cbBars->setObjectName(QStringLiteral("cbBars"));
  lbAvailable->setObjectName(QStringLiteral("lbAvailable"));
  lbCurrent->setObjectName(QStringLiteral("lbCurrent"));
  for (const TCustomBar& bar : bars_) cbBars->addItem(bar.caption);
  // One bar needs no choice.
  cbBars->setVisible(bars_.size() > 1);

  auto* add = Button(tr("&Add ->"), "btnAdd", this);
  auto* remove = Button(tr("<- &Remove"), "btnRemove", this);
  auto* up = Button(tr("Move &Up"), "btnUp", this);
  auto* down = Button(tr("Move &Down"), "btnDown", this);
  auto* reset = Button(tr("R&eset"), "btnReset", this);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(tr("A&vailable buttons:"), this), 0, 0);
  grid->addWidget(new QLabel(tr("&Current buttons:"), this), 0, 2);
  grid->addWidget(lbAvailable, 1, 0);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  middle->addWidget(add);
  middle->addWidget(remove);
  middle->addStretch();
  grid->addLayout(middle, 1, 1);
  grid->addWidget(lbCurrent, 1, 2);
  auto* side = new QVBoxLayout;
  side->addWidget(reset);
  side->addStretch();
  side->addWidget(up);
  side->addWidget(down);
  side->addStretch();
  grid->addLayout(side, 1, 3);
  auto* column = new QVBoxLayout(this);
  column->addWidget(cbBars);
  column->addLayout(grid);
  column->addWidget(box);

  // Connected after the captions were added, as the first addItem already changes the index. The
  // call at the end of the constructor shows the first bar instead.
  connect(cbBars, &QComboBox::currentIndexChanged, this, [this](int index) { ShowBar(index); });
  connect(add, &QPushButton::clicked, this, [this] {
    QListWidgetItem* chosen = lbAvailable->currentItem();
    if (!chosen) return;
    const QString name = chosen->data(kNameRole).toString();
    // Before the current one, as a toolbar's customizing inserts.
    const int at = lbCurrent->currentRow() < 0 ? lbCurrent->count() : lbCurrent->currentRow();
    // Made without a list as parent, which would append it at the end; insertItem puts it in its
    // place and gives the list ownership.
    auto* item = new QListWidgetItem(CaptionOf(name));
    item->setData(kNameRole, name);
    lbCurrent->insertItem(at, item);
    lbCurrent->setCurrentRow(at);
    KeepShown();
    FillAvailable();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    const int row = lbCurrent->currentRow();
    if (row < 0) return;
    // takeItem hands the row over to the caller, so it must be deleted here.
    delete lbCurrent->takeItem(row);
    // The row that moved up is chosen next, or the new last one: removing row 4 of five gives
    // min(4, 3) = 3. An emptied list gives -1, no choice.
    lbCurrent->setCurrentRow(std::min(row, lbCurrent->count() - 1));
    KeepShown();
    FillAvailable();
  });
  connect(up, &QPushButton::clicked, this, [this] { Move(-1); });
  connect(down, &QPushButton::clicked, this, [this] { Move(1); });
  connect(reset, &QPushButton::clicked, this, [this] {
    if (shown_ < 0) return;
    // Puts back the shown bar alone; changes made to the others in this dialog stay.
    Fill(bars_[shown_].defaults);
    KeepShown();
    FillAvailable();
  });
  connect(box, &QDialogButtonBox::accepted, this, [this] {
    KeepShown();
    accept();
  });
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  ShowBar(bars_.empty() ? -1 : 0);
  resize(560, 380);
}

std::vector<QStringList> TBarCustomizeDlg::Layouts() const {
  std::vector<QStringList> layouts;
  for (const TCustomBar& bar : bars_) layouts.push_back(bar.layout);
  return layouts;
}

QString TBarCustomizeDlg::CaptionOf(const QString& name) const {
  if (name == Separator()) return tr("Separator");
  if (shown_ >= 0)
    for (const TBarButtonChoice& button : bars_[shown_].buttons)
      if (button.name == name) return QString(button.caption).remove(u'&');
  return name;
}

void TBarCustomizeDlg::ShowBar(int index) {
  if (index == shown_) return;
  // Must come before shown_ changes: the rows still belong to the old bar and would otherwise be
  // stored as the new one's layout.
  KeepShown();
  shown_ = index;
  if (index < 0) return;
  Fill(bars_[index].layout);
  FillAvailable();
}

void TBarCustomizeDlg::KeepShown() {
  if (shown_ < 0) return;
  QStringList layout;
  for (int row = 0; row < lbCurrent->count(); ++row)
    layout << lbCurrent->item(row)->data(kNameRole).toString();
  bars_[shown_].layout = layout;
}

void TBarCustomizeDlg::Fill(const QStringList& layout) {
  lbCurrent->clear();
  for (const QString& name : layout) {
    auto* item = new QListWidgetItem(CaptionOf(name), lbCurrent);
    item->setData(kNameRole, name);
  }
  if (lbCurrent->count() > 0) lbCurrent->setCurrentRow(0);
}

// A button is on a bar once; a separator can always be added.
void TBarCustomizeDlg::FillAvailable() {
  lbAvailable->clear();
  if (shown_ < 0) return;
  // This row is added whatever the layout holds, so the choice of row 0 below finds a row even
  // when the buttons are used up.
  auto* separator = new QListWidgetItem(CaptionOf(Separator()), lbAvailable);
  separator->setData(kNameRole, Separator());
  for (const TBarButtonChoice& button : bars_[shown_].buttons) {
    if (bars_[shown_].layout.contains(button.name)) continue;
    auto* item = new QListWidgetItem(CaptionOf(button.name), lbAvailable);
    item->setData(kNameRole, button.name);
  }
  lbAvailable->setCurrentRow(0);
}

void TBarCustomizeDlg::Move(int by) {
  const int row = lbCurrent->currentRow();
  const int to = row + by;
  if (row < 0 || to < 0 || to >= lbCurrent->count()) return;
  QListWidgetItem* item = lbCurrent->takeItem(row);
  // With the row taken out, the target index is right in both directions: moving row 1 of four
  // down leaves three rows, and inserting at 2 puts it behind its old neighbour.
  lbCurrent->insertItem(to, item);
  lbCurrent->setCurrentRow(to);
  KeepShown();
}

QString BarLayoutText(const QStringList& layout) {
  // Names must hold no comma and no blanks at their ends, since BarLayoutFromText splits at commas
  // and trims.
  return layout.join(u',');
}

QStringList BarLayoutFromText(const QString& text) {
  QStringList layout;
  // Empty parts are dropped, so "a,, b" gives "a" and "b", and a text without names gives an empty
  // layout.
  for (const QString& name : text.split(u','))
    if (!name.trimmed().isEmpty()) layout << name.trimmed();
  return layout;
}

QStringList ToolBarLayout(const QToolBar& bar) {
  QStringList layout;
  for (const QAction* action : bar.actions())
    layout << (action->isSeparator() ? Separator() : action->objectName());
  return layout;
}

bool ApplyToolBarLayout(QToolBar& bar, const QStringList& layout,
                        const std::function<QAction*(const QString&)>& find) {
  std::vector<QAction*> placed;  // nullptr: a separator
  for (const QString& name : layout) {
    if (name == Separator()) {
      // Drops a separator at the start or after another one. With X unknown to find, "A,
      // separator, X, separator, B" becomes A, separator, B.
      if (!placed.empty() && placed.back()) placed.push_back(nullptr);
      continue;
    }
    QAction* action = find(name);
    // Names that find does not know, as a stored layout may hold, are skipped, and so is the
    // second mention of an action.
    if (action && std::find(placed.begin(), placed.end(), action) == placed.end())
      placed.push_back(action);
  }
  if (!placed.empty() && !placed.back()) placed.pop_back();
  // Decided before the bar is touched: a layout with nothing to place leaves it as it was.
  if (placed.empty()) return false;
  // The bar's own separators go with it; the shared entries stay in their
  // menus. A bar left without entries on the way may hide itself: one
  // shown or hidden on purpose is so again.
  const bool chosen = bar.testAttribute(Qt::WA_WState_ExplicitShowHide);
  const bool hidden = bar.isHidden();
  // actions() returns a list of its own, so removing from the bar does not disturb the loop.
  for (QAction* action : bar.actions()) {
    bar.removeAction(action);
    // The parent tells the bar's own separators, made by addSeparator, from those that belong
    // elsewhere and must live on.
    if (action->isSeparator() && action->parent() == &bar) delete action;
  }
  for (QAction* action : placed)
    if (action)
      bar.addAction(action);
    else
      bar.addSeparator();
  if (chosen) bar.setHidden(hidden);
  return true;
}

QStringList StoredBarLayout(std::u16string_view root, std::u16string_view bar) {
  return BarLayoutFromText(
      QString::fromStdU16String(RegReadStr(HKEY_CURRENT_USER, BarsKey(root), bar, u"")));
}

void StoreBarLayout(std::u16string_view root, std::u16string_view bar, const QStringList& layout) {
  RegWriteStr(HKEY_CURRENT_USER, BarsKey(root), bar, BarLayoutText(layout).toStdU16String());
}

// Runs the dialog for one band toolbar, with each button's id in decimal as its name. The defaults
// are its buttons in their own order without separators, while the starting layout is what is
// placed now.
void CustomizeBandToolbar(TIEToolBar& bar) {
  TCustomBar custom;
  custom.caption = QString::fromStdU16String(bar.Caption());
  for (const auto& button : bar.Buttons) {
    if (button->FTBType == TTBType::tbSep) continue;
    const QString name = QString::number(button->FId);
    custom.buttons.push_back({name, QString::fromStdU16String(button->TBCaption())});
    custom.defaults << name;
  }
  for (const TZQToolButton* button : bar.Placed())
    custom.layout << (button->FTBType == TTBType::tbSep ? Separator()
                                                        : QString::number(button->FId));
  TBarCustomizeDlg dialog({custom});
  if (dialog.exec() != QDialog::Accepted) return;
  const std::vector<QStringList> layouts = dialog.Layouts();
  std::vector<uint32_t> order;
  for (const QString& name : layouts.front())
    order.push_back(name == Separator() ? 0u : name.toUInt());
  bar.PlaceButtons(order);
}

}  // namespace sorvane::client
