/*
 * Holds the panel's frame in a widget that joins the tab's connection as a client, and tells that
 * connection when the panel is shown or hidden. AfterCreate must find the connection first; until
 * then SetHided only records the state. The host's Show comes in through THBand and ends in
 * SetHided, which reports a hide at once and a show only after a short timer.
 */
#include "client/browser/hband.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "client/browser/browser_helper.h"
#include "client/core/conn_impl.h"
#include "client/core/library_startup.h"
#include "client/core/settings.h"
#include "client/dialogs/form_localizer.h"
#include "common/app_settings.h"
#include "common/logger.h"

namespace sorvane::client {

namespace {
constexpr int kViewVBandMs = 50;
constexpr int kBandHeight = 150;
}  // namespace

TPanelForm::TPanelForm(QWidget* parent)
    : QWidget(parent), TConnClient(TClientKind::HBand), HBandFrame(new THBandFrame(this)) {
  setObjectName("PanelForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(HBandFrame);
  setMinimumHeight(90);
  resize(600, kBandHeight);
  // Starting as hidden makes the first show a real change, since SetHided ignores a call that
  // repeats the state.
  fHided = true;
  tmrViewVBand.setSingleShot(true);
  tmrViewVBand.setInterval(kViewVBandMs);
  connect(&tmrViewVBand, &QTimer::timeout, this, [this] { ViewVBandTick(); });
}

TPanelForm::~TPanelForm() {
  if (!conn) return;
  try {
    // The pointer is taken out first, so calls that come back into the panel during teardown find
    // no connection. The frame lets go while the panel is still a client.
    TConn* c = conn;
    conn = nullptr;
    HBandFrame->BeforeDestroy();
    c->ConnClients->RemoveClient(this);
  } catch (...) {
    LogException("e110");
  }
}

void TPanelForm::AfterCreate(const TBrowserRef& ie) {
  try {
    IE = ie;
    fHided = true;
    conn = CheckConn(ie, 0, 0);
    if (!conn) return;
    conn->ConnClients->AddClient(this);
    ChangeLang();
    HBandFrame->AfterCreate(conn);
    // Every control of the panel sees its keys here first, as the form's
    // key preview did.
    HBandFrame->installEventFilter(this);
    // The search goes through all levels but finds just the controls that exist now, so it comes
    // after the frame's AfterCreate.
    for (QWidget* control : HBandFrame->findChildren<QWidget*>()) control->installEventFilter(this);
    // The side bar comes with the panel and fills it with its selection.
    conn->ConnClients->ViewVBand();
  } catch (...) {
    LogException("e110");
  }
}

void TPanelForm::SetCurIE(const TBrowserRef& ie) {
  IE = ie;
}

void TPanelForm::SetHided(bool hidden) {
  if (fHided == hidden) return;
  fHided = hidden;
  if (!conn) return;
  // A hide that comes while the show timer still runs is not stored: shown at 0 ms and hidden at
  // 30 ms, the setting stays true.
  if (!WillOff && !tmrViewVBand.isActive() && conn->sets)
    conn->sets->SetBool(TAppSets::kWasHBand, !hidden);
  WillOff = false;
  if (!hidden) {
    tmrViewVBand.start();
  } else {
    conn->ConnClients->ChangeHBandHided(false);
  }
}

void TPanelForm::ViewVBandTick() {
  // The panel may have been hidden again before the timer fired.
  if (!fHided && conn) conn->ConnClients->ChangeHBandHided(true);
}

bool TPanelForm::TakeFocus(bool ShiftKey) {
  // Not while the side bar's own window holds the focus.
  if (conn && conn->ConnClients)
    if (const auto* bar = dynamic_cast<QWidget*>(conn->ConnClients->ToolVBandWnd()))
      if (QApplication::focusWidget() == bar) return false;
  return HBandFrame->TakeFocus(ShiftKey);
}

void TPanelForm::JumpToVBand() {
  if (conn && conn->ConnClients) conn->ConnClients->VBandSetFocus2();
}

bool TPanelForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeat is left out so that a held F8 jumps once, and returning true keeps the release
    // from the control.
    if (key->key() == Qt::Key_F8 && !key->isAutoRepeat()) {
      JumpToVBand();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TPanelForm::StartEditComment() {
  HBandFrame->StartEditComment();
}

void TPanelForm::ChangeLang() {
  ApplyIntl(this);
  HBandFrame->ChangeLang();
}

// --- THBand ------------------------------------------------------------------------

void THBand::Show(bool show) {
  if (Band_) Band_->SetHided(!show);
}

void InstallHBandMaker() {
  SetWindowObjectMaker(platform::browser::THostObjectKind::HorizontalBand,
                       [] { return std::make_unique<THBand>(); });
}

namespace {
// The band is offered from the start, as the side bar is.
const bool hband_installed = (InstallHBandMaker(), true);
}  // namespace

}  // namespace sorvane::client
