/*
 * Shows one element of a stored item in a modal dialog, with its type and size below the picture.
 * The constructor only builds the widgets; the item is read when the form is shown. FormShow then
 * builds a chain in which each link uses the one before by raw pointer: item data, item taker, URL
 * taker, preview manager. Later resizes go straight to the preview manager.
 */
#include "client/dialogs/media_preview_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/capture/resource_taker.h"
#include "client/core/conn.h"
#include "client/core/host_info.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/item_taker.h"
#include "client/dialogs/show_man.h"
#include "client/protocol/protocol_binding.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

}  // namespace

TMediaPreviewDlg::TMediaPreviewDlg(TConn* conn, const TItemId& item, std::u16string url)
    : conn_(conn), item_(item), url_(std::move(url)) {
  setObjectName("MediaPreviewDlg");
  setWindowTitle("Preview");
  auto* layout = new QVBoxLayout(this);
  pnlPreview_ = new QWidget(this);
  pnlPreview_->setObjectName("pnlPreview");
  // A plain child widget does not paint its own background, so without this the white set below
  // would not show.
  pnlPreview_->setAutoFillBackground(true);
  QPalette white = pnlPreview_->palette();
  white.setColor(QPalette::Window, Qt::white);
  pnlPreview_->setPalette(white);
  auto* inner = new QVBoxLayout(pnlPreview_);
  inner->setContentsMargins(0, 0, 0, 0);
  imgExample_ = new QLabel(pnlPreview_);
  imgExample_->setObjectName("imgExample");
  imgExample_->setMinimumSize(400, 300);
  inner->addWidget(imgExample_);
  layout->addWidget(pnlPreview_, 1);
  auto* row = new QHBoxLayout;
  lblInfo_ = new QLabel(this);
  lblInfo_->setObjectName("lblInfo");
  row->addWidget(lblInfo_, 1);
  auto* close = new QPushButton("Close", this);
  close->setObjectName("btnClose");
  close->setDefault(true);
  row->addWidget(close);
  layout->addLayout(row);
  connect(close, &QPushButton::clicked, this, [this] { done(1); });
  resize(440, 380);
}

// The preview manager holds a raw pointer to the taker, so it goes first. The labels it was given
// are still alive here, as the base destructor deletes child widgets later.
TMediaPreviewDlg::~TMediaPreviewDlg() {
  show_.reset();
  taker_.reset();
}

// Each failure leaves its message in the info label and keeps the dialog open. Without a
// connection or a server the item counts as unreadable.
void TMediaPreviewDlg::FormShow() {
  TSrvConn* server = conn_ ? conn_->ZQSrv : nullptr;
  data_ = server ? server->GetItemData(item_) : nullptr;
  if (!data_) {
    lblInfo_->setText("The item cannot be read.");
    return;
  }
  item_taker_ = std::make_unique<TItemTaker>(data_.get());
  taker_ = std::make_unique<capture::TTakeURLFile>(protocol::APPRec(), std::u16string(),
                                                   item_taker_.get());
  show_ = std::make_unique<TShowMan>(taker_.get(), Qt::white, true, pnlPreview_, imgExample_);
  const std::u16string url = url_.empty() ? data_->content.MainFile.url : url_;
  // The manager already exists here, so after a failed take resizes still reach it, but nothing is
  // previewed.
  if (!taker_->Take(url)) {
    lblInfo_->setText("The element cannot be taken.");
    return;
  }
  const std::u16string mime = taker_->Mime();
  show_->ShowPreview(url, mime);
  lblInfo_->setText(Q(InterfaceString(iType) + u": " + mime + u", " + InterfaceString(iSize) +
                      u": " + IntToStr(taker_->Size()) + u" " + InterfaceString(iBytes)));
}

void TMediaPreviewDlg::resizeEvent(QResizeEvent* event) {
  TDlgForm::resizeEvent(event);
  // There is no manager before FormShow has built one, nor when the item could not be read.
  if (show_) show_->ReSize(imgExample_->width(), imgExample_->height());
}

// Gives 1 when the dialog ended through Close, which calls done(1), and 0 for any other result.
// The theme and owner guards are declared before the dialog, so they outlive it.
int ExecMediaPreview(TConn* conn, const TItemId& item, const std::u16string& url) {
  TXPThemeOn themes;
  const platform::WindowHandle browser = conn && conn->ConnIE ? conn->ConnIE->phwnd() : 0;
  TShowModalOn owner(GetDialogOwnerWnd(browser, Host().flags.IsOtherBrowserHost, nullptr));
  TMediaPreviewDlg dialog(conn, item, url);
  return ShowModalOverWindow(dialog, browser) == 1 ? 1 : 0;
}

}  // namespace sorvane::client
