/*
 * Hosts the tree view and the problem text in one widget and translates between Qt and TSideTree.
 * Key presses, clicks, editor endings and timer ticks go from eventFilter and the constructor's
 * connections into tree_, which answers through the TSideFrameUi methods here, such as ShowTree,
 * StartEdit or StartTimer. The view and the problem panel take turns being visible. The connection
 * is asked from tree_ at the moment of use, because this widget is built before tree_ has one.
 */
#include "client/browser/side_frame.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QVBoxLayout>

#include "client/browser/side_drop.h"
#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/item_menus.h"
#include "client/core/menu_model.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "client/dialogs/icon_images.h"

namespace sorvane::client {

namespace {

constexpr int kIgnoreEnterMs = 200;
constexpr int kPauseMs = 1000;
constexpr int kFirstRunMs = 500;
constexpr int kCreateHBandMs = 100;
constexpr int kShowKeyMs = 500;

// Keys without an entry become None; eventFilter then leaves the press to the view, and
// TSideTree::KeyUp ignores the release.
TSideKey KeyOf(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return TSideKey::Enter;
    case Qt::Key_Left:
      return TSideKey::Left;
    case Qt::Key_Up:
      return TSideKey::Up;
    case Qt::Key_Down:
      return TSideKey::Down;
    case Qt::Key_A:
      return TSideKey::A;
    case Qt::Key_C:
      return TSideKey::C;
    case Qt::Key_F:
      return TSideKey::F;
    case Qt::Key_V:
      return TSideKey::V;
    case Qt::Key_F2:
      return TSideKey::F2;
    case Qt::Key_F5:
      return TSideKey::F5;
    case Qt::Key_F6:
      return TSideKey::F6;
    case Qt::Key_Delete:
      return TSideKey::Delete;
    case Qt::Key_F8:
      return TSideKey::F8;
    default:
      return TSideKey::None;
  }
}

TKeyMods ModsOf(Qt::KeyboardModifiers m) {
  return TKeyMods{(m & Qt::ShiftModifier) != 0, (m & Qt::ControlModifier) != 0,
                  (m & Qt::AltModifier) != 0};
}

}  // namespace

TSideFrame::TSideFrame(QWidget* parent)
    : QWidget(parent),
      tvCats(new QTreeView(this)),
      pnlBaseProblem(new QWidget(this)),
      lblBaseProblem(new QLabel(pnlBaseProblem)),
      tree_(*this) {
  setObjectName(QStringLiteral("BandFrame"));
  tvCats->setObjectName(QStringLiteral("tvCats"));
  pnlBaseProblem->setObjectName(QStringLiteral("pnlBaseProblem"));
  lblBaseProblem->setObjectName(QStringLiteral("lblBaseProblem"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tvCats);
  layout->addWidget(pnlBaseProblem);

  tvCats->setHeaderHidden(true);
  tvCats->setFrameShape(QFrame::NoFrame);
  tvCats->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvCats->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvCats->setExpandsOnDoubleClick(true);
  tvCats->setUniformRowHeights(true);
  // A right click opens the connection's menu of the selection.
  tvCats->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tvCats, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    TConn* conn = tree_.connection();
    if (!conn || !conn->ConnMenu) return;
    const QPoint global = tvCats->viewport()->mapToGlobal(at);
    conn->ConnMenu->ShowContextPopup(mtContx, global.x(), global.y(), false, 0);
  });
  tvCats->setStyleSheet(QStringLiteral("QTreeView { background: #F7F3EF; }"));
  tvCats->setItemDelegate(new TNodeTreeDelegate(tvCats));
  // The model asks tree_ for the rows and the two hooks below for colour and icon. The destructor
  // has to drop it before tree_ goes.
  model_ = std::make_unique<TNodeTreeModel>(tree_, *tvCats);
  model_->StaticColour = [this](const TTreeNode& node) { return tree_.StaticColour(node); };
  model_->IconOf = [this](int32_t index, const TTreeNode& node) { return IconOf(index, node); };
  new TSideDrop(tree_, *tvCats, *model_);
  // RevertModelCache is the hint Qt's delegate sends when Escape abandons the editor. Other
  // endings count as accepted, and EditEnded then repaints the row.
  connect(tvCats->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            tree_.EditEnded(hint == QAbstractItemDelegate::RevertModelCache);
          });
  // Both objects need the filter: key events arrive at the view itself, mouse events at its
  // viewport.
  tvCats->installEventFilter(this);
  tvCats->viewport()->installEventFilter(this);

  pnlBaseProblem->setAutoFillBackground(true);
  pnlBaseProblem->setStyleSheet(QStringLiteral("QWidget#pnlBaseProblem { background: #F7F3EF; }"));
  auto* problem_layout = new QVBoxLayout(pnlBaseProblem);
  problem_layout->setContentsMargins(24, 8, 8, 8);
  problem_layout->addWidget(lblBaseProblem);
  problem_layout->addStretch();
  lblBaseProblem->setWordWrap(true);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(16);
  lblBaseProblem->setFont(font);
  lblBaseProblem->setStyleSheet(QStringLiteral("color: blue;"));
  lblBaseProblem->installEventFilter(this);
  pnlBaseProblem->hide();

  const std::pair<TSideTimer, int> intervals[] = {{TSideTimer::IgnoreEnter, kIgnoreEnterMs},
                                                  {TSideTimer::PauseUpdate, kPauseMs},
                                                  {TSideTimer::FirstRun, kFirstRunMs},
                                                  {TSideTimer::CreateHBand, kCreateHBandMs},
                                                  {TSideTimer::ShowKey, kShowKeyMs}};
  // QTimer repeats by default. TSideTree::TimerFired stops the timer before it acts, so a start
  // gives one tick unless the handler starts it again.
  for (const auto& [kind, ms] : intervals) {
    auto* timer = new QTimer(this);
    timer->setInterval(ms);
    const TSideTimer which = kind;
    connect(timer, &QTimer::timeout, this, [this, which] { tree_.TimerFired(which); });
    timers_[kind] = timer;
  }
  MakeActions();
}

// The order matters: BeforeDestroy saves panel edits and clears the rows while the model is still
// there to follow. Left to the members' own order, model_ would be destroyed before tree_, as it
// is declared later. A busy cursor is taken back first, since it belongs to the whole application
// and would outlive the window.
TSideFrame::~TSideFrame() {
  SetBusyCursor(false);
  for (auto& [kind, timer] : timers_) timer->stop();
  tree_.BeforeDestroy();
  model_.reset();
  images_.reset();
}

// The frame's commands, by the names the menus use; one whose dialog this
// process cannot open stays disabled.
void TSideFrame::MakeActions() {
  auto add = [this](const char* name, bool enabled, std::function<void()> run) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    if (run) connect(action, &QAction::triggered, this, std::move(run));
    addAction(action);
  };
  add("RenameClick", true, [this] { tree_.RenameClick(); });
  add("NewCatClick", true, [this] { tree_.NewCatClick(); });
  add("SearchClick", HasDialogLauncher(dialog_names::kFind), [this] { tree_.SearchClick(); });
  // The menu of the selection, under the focused row.
  auto tree_menu = [this] {
    TConn* conn = tree_.connection();
    if (!conn || !conn->ConnMenu) return;
    const QModelIndex at = tvCats->currentIndex();
    // Without a current row the menu opens at the viewport's top left corner.
    const QPoint local = at.isValid() ? tvCats->visualRect(at).center() : QPoint(0, 0);
    const QPoint global = tvCats->viewport()->mapToGlobal(local);
    conn->ConnMenu->ShowContextPopup(mtContx, global.x(), global.y(), false, 0);
  };
  add("CatMenu", true, tree_menu);
  add("ItemMenu", true, tree_menu);
  // Delete and Properties act on the tree's selection, as the menus' entries do.
  auto conn_action = [this](TActionKind kind) {
    // The connection is looked up when the action runs, not when it is made: MakeActions runs in
    // the constructor, before tree_ has a connection.
    return [this, kind] {
      if (TConn* conn = tree_.connection(); conn && conn->actions) conn->actions->Run(kind, {});
    };
  };
  add("DeleteIt", HasDialogLauncher(dialog_names::kDelete), conn_action(TActionKind::DeleteIt));
  add("ShowProperties", HasDialogLauncher(dialog_names::kItemProp),
      conn_action(TActionKind::ShowProperties));
}

// The base's own pictures come first. They are created on the first call that finds a base, which
// is why images_ is mutable, and kept until the destructor. Without a base, or when a picture is
// null, a standard icon of the style stands in, chosen by the index for folders and by bookmark or
// page for items.
QIcon TSideFrame::IconOf(int32_t index, const TTreeNode& node) const {
  const QStyle* s = style();
  if (!images_ && tree_.connection() && tree_.connection()->BaseKeeper->HasBase())
    images_ = std::make_unique<TIconImages>(*tree_.connection()->BaseKeeper->icons());
  if (images_) {
    const QPixmap picture = images_->Icon(index);
    if (!picture.isNull()) return QIcon(picture);
  }
  if (node.cat) {
    switch (index) {
      case 72:
        return s->standardIcon(QStyle::SP_DriveHDIcon);
      case 74:
        return s->standardIcon(QStyle::SP_FileDialogDetailedView);
      case 75:
        return s->standardIcon(QStyle::SP_FileDialogContentsView);
      case 76:
        return s->standardIcon(QStyle::SP_DirOpenIcon);
      default:
        return s->standardIcon(QStyle::SP_DirIcon);
    }
  }
  return s->standardIcon(TSideTree::IsItBookmarkNode(&node) ? QStyle::SP_FileLinkIcon
                                                            : QStyle::SP_FileIcon);
}

// An empty text keeps the label's former text and changes only its look. The link flag is
// remembered because eventFilter passes a click on the label to ProblemClicked only while it is
// set.
void TSideFrame::ShowProblem(const std::u16string& text, bool link) {
  problem_link_ = link;
  if (!text.empty()) lblBaseProblem->setText(QString::fromStdU16String(text));
  QFont font = lblBaseProblem->font();
  font.setUnderline(link);
  lblBaseProblem->setFont(font);
  lblBaseProblem->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
  tvCats->hide();
  pnlBaseProblem->show();
  // The parent paints the bands around this widget, and PaintSideForm fills the tree's area only
  // in problem mode, so the parent must repaint when the mode changes.
  if (parentWidget()) parentWidget()->update();
}

void TSideFrame::ShowTree() {
  pnlBaseProblem->hide();
  tvCats->show();
  if (parentWidget()) parentWidget()->update();
}

// Qt keeps override cursors on a stack. The busy_ flag lets a repeated call with the same value do
// nothing, so one restore matches one set.
void TSideFrame::SetBusyCursor(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TSideFrame::StartEdit(TTreeNode* node) {
  const QModelIndex at = model_->IndexOf(node);
  if (!at.isValid()) return;
  // Set before the editor opens, because TSideTree::Text then gives the bare title for this node
  // and KeyDown leaves the keys alone. The check above keeps it from being set for a node that has
  // no row.
  tree_.CurEditNode = node;
  tvCats->scrollTo(at);
  tvCats->edit(at);
}

void TSideFrame::ScrollIntoFocused() {
  const QModelIndex at = model_->IndexOf(tree_.focused());
  if (at.isValid()) tvCats->scrollTo(at);
}

// Starting a running QTimer begins its interval again; TSideTree::ProlongPause relies on this to
// push the end of a pause back.
void TSideFrame::StartTimer(TSideTimer timer) {
  timers_[timer]->start();
}

void TSideFrame::StopTimer(TSideTimer timer) {
  timers_[timer]->stop();
}

bool TSideFrame::TimerActive(TSideTimer timer) {
  return timers_[timer]->isActive();
}

void TSideFrame::ButtonsChanged(TButtonsEn buttons) {
  emit tvChanged(buttons);
}

// False means the panel is not there or not visible, and the caller then lets Tab take its usual
// way.
bool TSideFrame::JumpFocusToHBand(bool shift) {
  TConn* conn = tree_.connection();
  if (!conn || !conn->ConnClients || !conn->ConnClients->IsHBandVisible()) return false;
  conn->ConnClients->HBTakeFocus(shift);
  return true;
}

void TSideFrame::FocusTree() {
  if (tvCats->isVisible() && tvCats->isEnabled()) tvCats->setFocus();
}

// Returning true keeps an event from the widget it was meant for. That happens only for key
// presses that the tree or the panel has used up; mouse events and key releases are looked at and
// passed on.
bool TSideFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lblBaseProblem && event->type() == QEvent::MouseButtonRelease) {
    if (problem_link_) tree_.ProblemClicked();
    return false;
  }
  if (watched == tvCats && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && !tree_.EditNow() &&
        JumpFocusToHBand(false))
      return true;
    const TSideKey which = KeyOf(key->key());
    if (which != TSideKey::None && tree_.KeyDown(which, ModsOf(key->modifiers()))) return true;
    return false;
  }
  if (watched == tvCats && event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A held key sends repeated releases marked as auto-repeat. Skipping them makes a held Delete
    // run its command once, on the real release.
    if (!key->isAutoRepeat()) tree_.KeyUp(KeyOf(key->key()), ModsOf(key->modifiers()));
    return false;
  }
  if (watched == tvCats->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const QPoint at = mouse->position().toPoint();
      const QModelIndex index = tvCats->indexAt(at);
      // indexAt answers for the whole row, while visualRect leaves out the indentation with the
      // branch arrow, so a click on the arrow does not count as one on the label.
      const bool on_label = index.isValid() && tvCats->visualRect(index).contains(at);
      // The view sets the focus on press; the release opens.
      QTimer::singleShot(0, this, [this, on_label, mods = ModsOf(mouse->modifiers())] {
        tree_.ClickOpen(on_label, mods);
      });
    }
    return false;
  }
  if (watched == tvCats->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    TTreeNode* node = model_->NodeAt(tvCats->indexAt(mouse->position().toPoint()));
    QTimer::singleShot(0, this, [this, node] {
      // The node may have gone meanwhile: only the focused one opens.
      if (node && node == tree_.focused()) tree_.DoubleClickOpen(node);
    });
    return false;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace sorvane::client
