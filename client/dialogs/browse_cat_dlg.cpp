/*
 * Shows the folders of a connection as a tree and returns the one the user picks. The constructor
 * builds the controls, puts a model over tree_, adds tree_ to the connection's clients and starts
 * it on the folder list; the destructor takes this apart in a set order. ExecBrowseCatDlg finds
 * the folder for an id, runs the dialog and turns its result into a number. A launcher registered
 * during static initialization calls it with text arguments.
 */
#include "client/dialogs/browse_cat_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "client/core/client_model.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/edit_string_dlg.h"
#include "client/dialogs/icon_images.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {

TBrowseCatDlg::TBrowseCatDlg(TConn& c, TCat* chosen, bool DataCatOnly, QWidget* parent)
    : TDlgForm(parent),
      conn(c),
      tvCats(new QTreeView(this)),
      btnOK(new QPushButton(tr("OK"), this)),
      btnCancel(new QPushButton(tr("Cancel"), this)),
      btnNewCat(new QPushButton(this)) {
  setObjectName(QStringLiteral("BrowseCatDlg"));
  setWindowTitle(tr("Select Folder"));
  tvCats->setObjectName(QStringLiteral("tvCats"));
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnNewCat->setObjectName(QStringLiteral("btnNewCat"));
  // A button would read "&" as the mark of a shortcut key, so it is taken out of the caption.
  btnNewCat->setText(QString::fromStdU16String(InterfaceString(iNewFolderCapt)).remove('&'));
  btnOK->setDefault(true);
  tvCats->setHeaderHidden(true);
  tvCats->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvCats->setExpandsOnDoubleClick(true);
  tvCats->setItemDelegate(new TNodeTreeDelegate(tvCats));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnNewCat);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tvCats);
  layout->addLayout(buttons);
  resize(360, 420);

  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnNewCat, &QPushButton::clicked, this, &TBrowseCatDlg::NewCat);
  // The wheel scrolls the tree whatever has the focus.
  for (QWidget* w : {static_cast<QWidget*>(btnOK), static_cast<QWidget*>(btnCancel),
                     static_cast<QWidget*>(btnNewCat)})
    w->installEventFilter(this);

  model_ = std::make_unique<TNodeTreeModel>(tree_, *tvCats);
  // The icon set is made on the first request that finds a base and is then kept for later ones.
  // Until then, or when the set has no picture for the index, the style's own folder icons stand
  // in, the open one for index 76.
  model_->IconOf = [this](int32_t index, const TTreeNode&) {
    if (!images_ && conn.BaseKeeper->HasBase())
      images_ = std::make_unique<TIconImages>(*conn.BaseKeeper->icons());
    const QPixmap picture = images_ ? images_->Icon(index) : QPixmap();
    if (!picture.isNull()) return QIcon(picture);
    return style()->standardIcon(index == 76 ? QStyle::SP_DirOpenIcon : QStyle::SP_DirIcon);
  };
  TCatList* list = nullptr;
  conn.ConnClients->AddClient(&tree_);
  // Without a base the tree is never started, and the dialog opens with no folder list.
  if (conn.BaseKeeper->GetBase(list)) tree_.Start(list, chosen, DataCatOnly);
  tvCats->setFocus();
}

// tree_ leaves the client list before it is cleared, so no change reaches it half emptied. The
// model goes next, while the tree it refers to and the images_ its icon callback uses still exist.
TBrowseCatDlg::~TBrowseCatDlg() {
  conn.ConnClients->RemoveClient(&tree_);
  tree_.Clear();
  model_.reset();
}

bool TBrowseCatDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    // The viewport has no such filter, so the event is not caught again; returning true keeps it
    // from the button.
    QApplication::sendEvent(tvCats->viewport(), event);
    return true;
  }
  return TDlgForm::eventFilter(watched, event);
}

void TBrowseCatDlg::NewCat() {
  tree_.CatTreeNewCat(conn, [this](std::u16string& name) {
    name.clear();
    const bool ok = ShowEditStringDlg(this, 0, InterfaceString(iNewFolderCapt), name,
                                      InterfaceString(iFolderName));
    // An empty name counts as a cancel, even when the user pressed OK.
    return ok && !name.empty();
  });
  if (tvCats->isEnabled()) tvCats->setFocus();
}

// Returns 1 for OK, 2 for any other way of closing, and 0 without a connection or after an
// exception. In the 0 cases *chosen is not written, so callers should set it first; after a cancel
// it becomes 0. An id that matches no folder just means no preselection.
int ExecBrowseCatDlg(TConn* conn, int32_t CatId, bool DataCatOnly, int32_t* chosen) {
  if (!conn) return 0;
  try {
    TCatList* list = nullptr;
    TCat* cat = conn->BaseKeeper->GetBase(list) ? list->FindCat(CatId) : nullptr;
    TBrowseCatDlg dialog(*conn, cat, DataCatOnly, QApplication::activeWindow());
    const int answer = dialog.exec() == QDialog::Accepted ? 1 : 2;
    if (chosen) *chosen = answer == 1 && dialog.cat() ? dialog.cat()->id : 0;
    return answer;
  } catch (...) {
    LogException("e110");
    return 0;
  }
}

namespace {
const bool browse_cat_registered = [] {
  RegisterDialogLauncher("BrowseCatDlg", [](TConn* conn, const std::vector<std::string>& args) {
    // Text that doesn't start with a number gives 0, and "12x" gives 12.
    const int32_t id =
        args.empty() ? 0 : static_cast<int32_t>(std::strtol(args[0].c_str(), nullptr, 10));
    int32_t chosen = 0;
    const int answer = ExecBrowseCatDlg(conn, id, args.size() > 1 && args[1] == "1", &chosen);
    LogTextA("BrowseCatDlg chose " + std::to_string(chosen));
    return answer;
  });
  return true;
}();
}  // namespace

}  // namespace sorvane::client
