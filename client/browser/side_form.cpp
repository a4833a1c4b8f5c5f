/*
 * Draws and runs the side bar: two tool bars, the frame with the tree, and the painted bands and
 * logo behind them. The constructor builds the parts disabled; AfterCreate ties the form to a
 * connection and queues DeferredStart, which shows and enables them, loads the logo and lays the
 * form out. Button clicks are passed on to the connection's clients, menus and save face, while a
 * socket notifier pumps in the server's notices. Sizes feeds both layout and painting, so the two
 * work from the same measures.
 */
#include "client/browser/side_form.h"

#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QStyle>
#include <QTimer>

#include "client/core/change_receiver.h"
#include "client/core/conn_impl.h"
#include "client/core/host_info.h"
#include "client/core/item_menus.h"
#include "client/core/settings.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/dialog_names.h"
#include "client/dialogs/image_helpers.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::client {

namespace {

// Takes 0xRRGGBB and ignores the bits above; 0xB5CBF7 gives 181, 203, 247.
QColor Rgb(uint32_t value) {
  return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

QRect ToQt(const TPaintRect& r) {
  return QRect(r.left, r.top, r.width(), r.height());
}

}  // namespace

void TSideToolButton::paintEvent(QPaintEvent* event) {
  const TButtonLook look = SideButtonLook(isEnabled(), isChecked(), underMouse(), bottom_);
  if (!look.own) {
    QToolButton::paintEvent(event);
    return;
  }
  QPainter painter(this);
  // A colour of 0 means there is nothing to paint, so pure black can't be asked for.
  if (look.fill) painter.fillRect(rect(), Rgb(look.fill));
  if (look.box) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.setBrush(Rgb(look.box));
    // Half a pixel inward puts the one-pixel pen on pixel centres and keeps the border inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
  }
  // The pixmap may be smaller than iconSize, so it is centred by its real size: 16 in a width of
  // 24 starts at 4.
  const QPixmap picture = icon().pixmap(iconSize());
  painter.drawPixmap((width() - picture.width()) / 2, (height() - picture.height()) / 2, picture);
}

TSideForm::TSideForm(QWidget* parent)
    : QWidget(parent),
      TConnClient(TClientKind::SideBarBase),
      BandFrame(new TSideFrame(this)),
      ToolBarTop(new QToolBar(this)),
      ToolBarBottom(new QToolBar(this)) {
  setObjectName(QStringLiteral("SideForm"));
  ToolBarTop->setObjectName(QStringLiteral("ToolBarTop"));
  ToolBarBottom->setObjectName(QStringLiteral("ToolBarBottom"));
  ToolBarTop->setIconSize(QSize(16, 16));
  ToolBarBottom->setIconSize(QSize(16, 16));
  ToolBarTop->setStyleSheet(QStringLiteral("QToolBar { background: transparent; border: 0; }"));
  ToolBarBottom->setStyleSheet(QStringLiteral("QToolBar { background: #B5CBF7; border: 0; }"));

  tbFile = AddButton(ToolBarTop, "tbFile", tr("File"), QStyle::SP_FileIcon, false);
  tbEdit = AddButton(ToolBarTop, "tbEdit", tr("Edit"), QStyle::SP_FileDialogDetailedView, false);
  tbView = AddButton(ToolBarTop, "tbView", tr("View"), QStyle::SP_FileDialogListView, false);
  tbTools = AddButton(ToolBarTop, "tbTools", tr("Tools"), QStyle::SP_ComputerIcon, false);
  tbSearch = AddButton(ToolBarTop, "tbSearch", tr("Search Contents"),
                       QStyle::SP_FileDialogContentsView, false);
  tbHelp = AddButton(ToolBarTop, "tbHelp", tr("Help"), QStyle::SP_DialogHelpButton, false);
  tbSave = AddButton(ToolBarTop, "tbSave", QString(), QStyle::SP_DialogSaveButton, false);
  tbAutoSave = AddButton(ToolBarBottom, "tbAutoSave", QString(), QStyle::SP_BrowserReload, true);
  tbPanel = AddButton(ToolBarBottom, "tbPanel", tr("Citation Panel"), QStyle::SP_FileDialogInfoView,
                      true);
  // The search works once its dialog is there.
  tbSearch->setEnabled(HasDialogLauncher(dialog_names::kFind));
  connect(tbPanel, &QToolButton::clicked, this, [this] {
    // An exception must not pass from a slot into Qt's event loop, so it ends in the log.
    try {
      if (!conn) return;
      if (conn->ConnClients->IsHBandVisible())
        conn->ConnClients->ShowHBand(false);
      else
        conn->ConnClients->ViewHBand();
      // The click has already toggled the checkable button; this sets it to the band's actual
      // state.
      tbPanel->setChecked(conn->ConnClients->IsHBandVisible());
    } catch (...) {
      LogException("e110");
    }
  });
  connect(tbSearch, &QToolButton::clicked, this, [this] {
    try {
      if (conn) conn->ConnClients->StartSearch();
    } catch (...) {
      LogException("e110");
    }
  });
  // The menu buttons open the connection's menus below themselves.
  const std::pair<QToolButton*, int32_t> menus[] = {
      {tbFile, mtFile}, {tbEdit, mtEdit}, {tbView, mtView}, {tbTools, mtTools}, {tbHelp, mtHelp}};
  for (const auto& [button, type] : menus)
    connect(button, &QToolButton::clicked, this, [this, button, type] {
      if (!conn || !conn->ConnMenu) return;
      const QPoint below = button->mapToGlobal(button->rect().bottomLeft());
      conn->ConnMenu->ShowContextPopup(type, below.x(), below.y(), false, 0);
    });
  connect(tbSave, &QToolButton::clicked, this, [this] {
    try {
      if (conn && conn->SaveFace) conn->SaveFace->SaveAs(sdDefSave, false);
    } catch (...) {
      LogException("e110");
    }
  });
  connect(tbAutoSave, &QToolButton::clicked, this, [this] {
    if (!conn) return;
    if (conn->ConnMenu) conn->ConnMenu->ClearIEContMenuVars();
    conn->ConnClients->AutoSaveChange();
    // The click toggled the button by itself; this sets it from the stored setting, so it has to
    // follow AutoSaveChange.
    ChangeAuto();
  });

  // Disabled until the start finishes.
  BandFrame->setEnabled(false);
  ToolBarTop->setEnabled(false);
  ToolBarBottom->setEnabled(false);
  Loaded = false;
  resize(sizeHint());
}

TSideForm::~TSideForm() {
  if (!conn) return;
  try {
    // The tree cleans up while conn is still set. conn is emptied before RemoveClient, so a call
    // back into the form from there finds no connection.
    BandFrame->tree().BeforeDestroy();
    TConn* c = conn;
    conn = nullptr;
    c->ConnClients->RemoveClient(this);
  } catch (...) {
    LogException("e110");
  }
}

// The bar owns the button and decides its look. Save and auto-save come with an empty hint, which
// ChangeLang fills in at the start.
QToolButton* TSideForm::AddButton(QToolBar* bar, const char* name, const QString& hint,
                                  QStyle::StandardPixmap icon, bool checkable) {
  auto* button = new TSideToolButton(bar == ToolBarBottom, bar);
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(hint);
  button->setIcon(style()->standardIcon(icon));
  button->setCheckable(checkable);
  button->setAutoRaise(true);
  bar->addWidget(button);
  return button;
}

void TSideForm::AfterCreate(const TBrowserRef& ie) {
  try {
    ie_ = ie;
    conn = CheckConn(ie, 0, 0);
    // Without a connection the form stays as built: disabled, and with no start queued.
    if (!conn) return;
    conn->ConnClients->AddClient(this);
    // The server's change notices reach the connection's window on this
    // thread: the tree follows them as they come.
    TOnServImpl& receiver = static_cast<TConnImpl*>(conn)->Receiver();
    if (receiver.fd() >= 0) {
      auto* notifier = new QSocketNotifier(receiver.fd(), QSocketNotifier::Read, this);
      connect(notifier, &QSocketNotifier::activated, this, [this] {
        if (conn) static_cast<TConnImpl*>(conn)->Receiver().Pump(0);
      });
    }
    BandFrame->tree().AfterCreate(conn, !Host().flags.IsMainProgramHost);
    InStart = true;
    // Stands in for the posted start message: the host is not kept
    // waiting while the bar is made.
    QTimer::singleShot(0, this, [this] { DeferredStart(); });
  } catch (...) {
    LogException("e110");
  }
}

void TSideForm::SetCurIE(const TBrowserRef& ie) {
  ie_ = ie;
  if (conn && ie) conn->ConnIE->ChangeActiveTab(ie);
}

// InStart is cleared before the work, so a second queued call returns at once. An exception before
// the layout is done leaves Loaded false.
void TSideForm::DeferredStart() {
  if (!InStart || !conn) return;
  InStart = false;
  try {
    show();
    BandFrame->tree().AfterShow();
    BandFrame->setEnabled(true);
    ToolBarTop->setEnabled(true);
    ToolBarBottom->setEnabled(true);
    tbAutoSave->setChecked(conn->sets && conn->sets->GetBool(TAppSets::kAutoSave));
    ChangeLang();
    // The logo, over the bottom band's colour; none without a picture.
    Logo = QPixmap::fromImage(LoadImageUrlToBitmap(
        u"res://" + Utf8ToWide(Host().LibraryFolder) + u"sorvane.dll/GIFS/logo.gif",
        Rgb(kSideBottom)));
    // Has to follow the loading of the logo, whose height enters the layout through Sizes.
    FormResize();
    Loaded = true;
    if (conn->ConnClients->IsDefferedSearch()) conn->ConnClients->StartSearch();
  } catch (...) {
    LogException("e110");
  }
}

// The check is set before the hint, since the hint's text is chosen from it. setChecked emits no
// clicked signal, so the button's handler doesn't run again. Without settings the button keeps its
// state.
void TSideForm::ChangeAuto() {
  if (conn && conn->sets) tbAutoSave->setChecked(conn->sets->GetBool(TAppSets::kAutoSave));
  tbAutoSave->setToolTip(
      QString::fromStdU16String(InterfaceString(AutoSaveHintId(tbAutoSave->isChecked()))));
}

void TSideForm::ChangeLang() {
  ChangeAuto();
  ChangeSaveHint();
}

void TSideForm::ChangeSaveHint() {
  if (conn) tbSave->setToolTip(QString::fromStdU16String(conn->BaseKeeper->GetSaveHint()));
}

// setChecked emits no clicked signal, so the button's handler doesn't switch the band back.
void TSideForm::SetHBHided(bool hidden) {
  tbPanel->setChecked(!hidden);
}

TSideFormSizes TSideForm::Sizes() const {
  TSideFormSizes s;
  s.width = width();
  s.height = height();
  const QSize top = ToolBarTop->sizeHint();
  // Capped at the form's width: a hint of 300 in a form 200 wide gives 200.
  s.top_bar_width = std::min(top.width(), width());
  s.top_bar_height = top.height();
  const QSize bottom = ToolBarBottom->sizeHint();
  s.bottom_bar_width = bottom.width();
  s.bottom_bar_height = bottom.height();
  s.logo_width = Logo.width();
  // Without a picture the logo still takes up height, 8 more than the bottom bar: 32 for a bar of
  // 24.
  s.logo_height = Logo.isNull() ? bottom.height() + 8 : Logo.height();
  s.tree_mode = BandFrame->InTreeMode();
  return s;
}

void TSideForm::FormResize() {
  ToolBarTop->setGeometry(0, 4, width(), ToolBarTop->sizeHint().height());
  const TSideFormLayout layout = LayOutSideForm(Sizes());
  BandFrame->setGeometry(ToQt(layout.frame));
  ToolBarBottom->setGeometry(ToQt(layout.bottom_bar));
  // The painted bands depend on the form's size and the logo, so moving the child widgets alone is
  // not enough.
  update();
}

void TSideForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void TSideForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A hidden form can still be rendered, for example into a pixmap; it gets a plain background
  // then.
  if (!isVisible()) {
    painter.fillRect(rect(), palette().button());
    return;
  }
  for (const TPaintOp& op : PaintSideForm(Sizes())) {
    const QRect r = ToQt(op.rect);
    switch (op.kind) {
      case TPaintKind::Fill:
        painter.fillRect(r, Rgb(op.colour));
        break;
      case TPaintKind::Gradient: {
        // Runs from top to bottom between two fixed colours; the operation's own colour is not
        // used.
        QLinearGradient gradient(r.topLeft(), r.bottomLeft());
        gradient.setColorAt(0, Rgb(kSideTopBand));
        gradient.setColorAt(1, Rgb(kSideBorder));
        painter.fillRect(r, gradient);
        break;
      }
      case TPaintKind::FrameLine:
        painter.setPen(Rgb(op.colour));
        // drawRect's one-pixel outline reaches one pixel beyond the given size, so 10 by 10 is
        // passed as 9 by 9 to stay inside.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        break;
      case TPaintKind::Logo:
        // Drawn unscaled from its top left corner; a rectangle smaller than the picture cuts off
        // its right and bottom.
        if (!Logo.isNull()) painter.drawPixmap(r.topLeft(), Logo, QRect(QPoint(0, 0), r.size()));
        break;
    }
  }
}

}  // namespace sorvane::client
