/*
 * Shows a folder's properties and sends the user's changes to the server. FormShow fills the
 * controls and starts a size count on the server, which PollSize then follows from a timer until
 * it ends or the dialog closes. OKClick needs the rights and the original comment that FormShow
 * stored; it collects the edits, lets CatChanges pick the requests and sends them in order. The
 * size task lives on the server, so each way out passes through StopSize, which cancels a count
 * still running.
 */
#include "client/dialogs/cat_prop_dlg.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "client/core/host_info.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/disk_pickers.h"
#include "client/dialogs/icon_images.h"
#include "client/dialogs/interface_text.h"
#include "client/dialogs/message_form.h"
#include "common/base64.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::client {
namespace {

// Shown for a folder whose own icon index is 0, and again after its icon is restored.
constexpr int kDefaultFolderImage = 73;

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

QFrame* Bevel(QWidget* parent, const char* name) {
  auto* line = new QFrame(parent);
  line->setObjectName(name);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

TCatPropDlg::TCatPropDlg(TConn* c, TCat* folder) : conn(c), cat(folder) {
  setObjectName("CatPropDlg");
  setWindowTitle("Folder Properties");
  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  auto* general = new QWidget;
  general->setObjectName("tsGeneral");
  auto* grid = new QGridLayout(general);
  auto* pnlIco = new QFrame(general);
  pnlIco->setObjectName("pnlIco");
  pnlIco->setFrameShape(QFrame::StyledPanel);
  auto* ico = new QHBoxLayout(pnlIco);
  ico->setContentsMargins(2, 2, 2, 2);
  imgCatIcoSmall = new QLabel(pnlIco);
  imgCatIcoSmall->setObjectName("imgCatIcoSmall");
  imgCatIcoSmall->setFixedSize(16, 16);
  ico->addWidget(imgCatIcoSmall);
  grid->addWidget(pnlIco, 0, 0, Qt::AlignLeft);
  editTitle = new QLineEdit(general);
  editTitle->setObjectName("editTitle");
  grid->addWidget(editTitle, 0, 1);
  grid->addWidget(Bevel(general, "Bevel1"), 1, 0, 1, 2);
  lblComment = new QLabel("&Comment:", general);
  lblComment->setObjectName("lblComment");
  memComment = new QPlainTextEdit(general);
  memComment->setObjectName("memComment");
  memComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memComment->setMaximumHeight(70);
  lblComment->setBuddy(memComment);
  grid->addWidget(lblComment, 2, 0, Qt::AlignTop);
  grid->addWidget(memComment, 2, 1);
  grid->addWidget(Bevel(general, "Bevel2"), 3, 0, 1, 2);
  // Adds one row with a caption on the left and an empty value label on the right, and returns the
  // value label, the only one of the two that is filled later.
  const auto pair = [&](const char* name, const char* text, const char* value, int row) {
    auto* caption = new QLabel(text, general);
    caption->setObjectName(name);
    auto* shown = new QLabel(general);
    shown->setObjectName(value);
    grid->addWidget(caption, row, 0);
    grid->addWidget(shown, row, 1);
    return shown;
  };
  lblSize2 = pair("lblSize", "Size:", "lblSize2", 4);
  lblSizeOnDisk2 = pair("lblSizeOnDisk", "Size on disk:", "lblSizeOnDisk2", 5);
  lblContains2 = pair("lblContains", "Contains:", "lblContains2", 6);
  grid->addWidget(Bevel(general, "Bevel3"), 7, 0, 1, 2);
  lblDate2 = pair("lblDate", "Created:", "lblDate2", 8);
  btnChangeIcon = new QPushButton("&Change Icon...", general);
  btnChangeIcon->setObjectName("btnChangeIcon");
  grid->addWidget(btnChangeIcon, 9, 1, Qt::AlignRight);
  grid->setRowStretch(10, 1);
  grid->setColumnStretch(1, 1);
  PageControl1->addTab(general, "General");
  layout->addWidget(PageControl1);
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
  resize(400, 380);
  connect(btnOK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnChangeIcon, &QPushButton::clicked, this, [this] { ChangeIconClick(); });
  // The timer fires once per start, and PollSize starts it again only after the server has
  // answered, so a slow answer can't make polls pile up.
  timer_.setSingleShot(true);
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, [this] { PollSize(); });
}

// Covers a dialog destroyed without going through done(); after done() the cancel is already used
// up and nothing more is sent.
TCatPropDlg::~TCatPropDlg() {
  StopSize();
}

void TCatPropDlg::FormShow() {
  // Without a folder the dialog still opens, but only Cancel can be used and no size count starts.
  if (!cat) {
    btnOK->setEnabled(false);
    PageControl1->setEnabled(false);
    return;
  }
  Title = cat->title;
  // OrgComment keeps the comment as it was on opening; OKClick compares the edited text with it.
  Comment = OrgComment = cat->comment;
  rights = CatPropRights(cat);
  editTitle->setText(Q(Title));
  editTitle->setEnabled(!rights.TitleReadOnly);
  memComment->setPlainText(Q(Comment));
  for (QWidget* control : {static_cast<QWidget*>(lblComment), static_cast<QWidget*>(memComment),
                           static_cast<QWidget*>(btnChangeIcon)})
    control->setEnabled(!rights.IconAndCommentReadOnly);
  // A date of 0 leaves the field empty.
  lblDate2->setText(cat->date ? Q(SafeDateTimeToStr(cat->date)) : QString());
  if (conn && conn->BaseKeeper && conn->BaseKeeper->icons()) {
    TIconImages images(*conn->BaseKeeper->icons());
    const int index = cat->IcoIndex ? cat->IcoIndex : kDefaultFolderImage;
    imgCatIcoSmall->setPixmap(images.Icon(index));
  }
  StartSize();
  editTitle->setFocus();
}

// Starts the count and shows the first figures. A task id of 0 or less means that nothing is
// running, so the timer stays off and those figures remain.
void TCatPropDlg::StartSize() {
  TSrvConn* server = conn ? conn->ZQSrv : nullptr;
  if (!server) return;
  TItemIdsList items;
  int32_t catId = cat->id;
  if (cat->id == kFindCatId) {
    // The search results link to items elsewhere: their own sizes count.
    catId = 0;
    if (TFind* finds = conn->BaseKeeper ? conn->BaseKeeper->finds() : nullptr)
      for (const auto& [id, found] : finds->items().ById()) {
        auto* link = dynamic_cast<TFindItem*>(found.get());
        // A result that links to a real item sends that item's id, otherwise its own: result 7
        // linked to item 120 sends 120.
        items.push_back(link && link->RealItem ? link->RealItem->id : id);
      }
  }
  task_.Started(server->StartCatSize(catId, items, CatsContain));
  ShowSizes();
  EndCatSize = !task_.Running();
  if (!EndCatSize) timer_.start();
}

// Asks for the figures so far and shows them, the last ones included, before deciding whether to
// poll again. It does nothing once the task has ended or been cancelled.
void TCatPropDlg::PollSize() {
  TSrvConn* server = conn ? conn->ZQSrv : nullptr;
  if (!server || !task_.Running()) return;
  bool ended = false;
  int32_t progress = 0;
  // The false means "don't cancel"; StopSize passes true. The size on disk comes before the size
  // here, and both are 64-bit numbers, so a swap would compile unnoticed.
  server->NextCatSize(task_.taskId, false, ended, CatSizeOnDisk, CatSize, ItemsContain, progress);
  task_.Polled(ended);
  EndCatSize = ended;
  ShowSizes();
  if (!ended) timer_.start();
}

void TCatPropDlg::ShowSizes() {
  lblSize2->setText(Q(CatSizeText(CatSize)));
  lblSizeOnDisk2->setText(Q(CatSizeText(CatSizeOnDisk)));
  // The folder count is passed to StartCatSize only, while the page count is updated by each poll.
  lblContains2->setText(Q(CatContainsText(ItemsContain, CatsContain)));
  // Paints at once instead of waiting for the event loop.
  repaint();
}

// Can be called repeatedly: TakeCancel is true only once, and only for a running task. The server
// is checked first, so the one cancel isn't used up when there is nobody to send it to. The answer
// goes into local variables and leaves the shown figures alone.
void TCatPropDlg::StopSize() {
  timer_.stop();
  TSrvConn* server = conn ? conn->ZQSrv : nullptr;
  if (!server || !task_.TakeCancel()) return;
  bool ended = false;
  int32_t progress = 0;
  int64_t size = 0, on_disk = 0;
  int32_t count = 0;
  server->NextCatSize(task_.taskId, true, ended, on_disk, size, count, progress);
}

// OK, Cancel and Escape all end here, since QDialog's accept and reject call done(), so the count
// is stopped before the dialog closes.
void TCatPropDlg::done(int result) {
  StopSize();
  TDlgForm::done(result);
}

// Only records the choice and updates the preview; nothing is sent before OK. NewIcon and
// DeleteIcon are never both set, so the last choice counts, and leaving the picker without a
// choice keeps the earlier one.
void TCatPropDlg::ChangeIconClick() {
  QImage chosen;
  bool restore = false;
  if (!PickIcon(conn, 0, true, u"", chosen, restore)) return;
  if (restore) {
    DeleteIcon = true;
    NewIcon = false;
    icon_ = QImage();
    if (conn && conn->BaseKeeper && conn->BaseKeeper->icons())
      imgCatIcoSmall->setPixmap(TIconImages(*conn->BaseKeeper->icons()).Icon(kDefaultFolderImage));
    return;
  }
  // The proportions are kept, so a 64 by 32 picture becomes 16 by 8. This reduced image is both
  // the preview and what OK encodes.
  icon_ = chosen.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  NewIcon = true;
  DeleteIcon = false;
  imgCatIcoSmall->setPixmap(QPixmap::fromImage(icon_));
}

// Sends the changes and closes the dialog. Without a server or folder it does nothing and the
// dialog stays open.
void TCatPropDlg::OKClick() {
  TSrvConn* server = conn ? conn->ZQSrv : nullptr;
  if (!server || !cat) return;
  TCatPropEdits edits;
  edits.title = editTitle->text().toStdU16String();
  edits.comment = memComment->toPlainText().toStdU16String();
  edits.NewIcon = NewIcon;
  edits.DeleteIcon = DeleteIcon;
  if (NewIcon) {
    const std::string bytes = IconFileBytes(icon_);
    // When no bytes come back the address stays empty, and CatChanges then leaves the icon out
    // while the title and comment still go.
    if (!bytes.empty())
      edits.IconDataUrl = u"data:image/x-icon;base64," + Utf8ToWide(Base64Encode(bytes));
  }
  // The whole list is built before the first request, so an answer that alters the folder can't
  // change what is sent next.
  for (const TCatChange& change : CatChanges(rights, cat->title, OrgComment, edits)) {
    auto data = std::make_unique<TJSONData>();
    switch (change.kind) {
      case TCatChange::Title: {
        data->AddWideStr(u"title", change.value);
        bool renamed = false;
        // The title waits for its answer because a refusal must hold back the rest. The icon and
        // comment are sent without waiting.
        server->ChangeCat(cat->id, std::move(data), renamed);
        if (!renamed) {
          // Nothing else goes: the user picks another title or cancels.
          ShowMessageDlgDefault(TMessageText(InterfaceText(4)), TMsgDlgType::mtInformation,
                                MsgButtons({mbOK}), 0, 0, 0);
          editTitle->setFocus();
          // The dialog stays open with all edits in place, so the next OK builds the full list
          // again.
          return;
        }
        break;
      }
      case TCatChange::Icon:
        data->AddWideStr(u"icon", change.value);
        server->ChangeCatAsync(cat->id, std::move(data));
        break;
      case TCatChange::Comment:
        data->AddWideStr(u"comment", change.value);
        server->ChangeCatAsync(cat->id, std::move(data));
        break;
    }
  }
  // Also reached when nothing was changed: OK then closes the dialog without a request.
  done(1);
}

// Returns 1 for OK and 0 for any other ending. The dialog is declared last, so it is destroyed
// before the owner and theme guards are released. Without a browser window the handle is 0.
int ExecCatPropDlg(TConn* conn, TCat* cat) {
  TXPThemeOn themes;
  const platform::WindowHandle browser = conn && conn->ConnIE ? conn->ConnIE->phwnd() : 0;
  TShowModalOn owner(GetDialogOwnerWnd(browser, Host().flags.IsOtherBrowserHost, nullptr));
  TCatPropDlg dialog(conn, cat);
  return ShowModalOverWindow(dialog, browser) == 1 ? 1 : 0;
}

}  // namespace sorvane::client
