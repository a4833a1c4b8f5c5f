/*
 * Shows the already saved item beside the possible answers and hands the chosen one back as a
 * ReSaveType. The constructor builds the window and ties each answer to code that sets res and
 * then accepts. AskReSaveQuest trusts res only after an accepted exec and turns any other ending
 * into rtCancel, so an answer that must reach the caller has to go through accept(). FromBrowser
 * and ManyLinks are fixed at construction and decide which answers are offered and how Cancel and
 * Escape act.
 */
#include "client/capture/forms/resave_quest.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "client/core/client_model.h"
#include "client/dialogs/image_helpers.h"
#include "client/dialogs/intf_text.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::capture::forms {

using client::IntfText;

namespace {

// Replaces each %s of the text; a %s that happens to be inside the value stays as it is, because
// the inserted part isn't searched again.
QString Filled(int32_t id, const std::u16string& value) {
  QString text = IntfText(id);
  text.replace(QStringLiteral("%s"), QString::fromStdU16String(value));
  return text;
}

constexpr int kThumbWidth = 150;
constexpr int kDefImgThumbHeight = 84;

}  // namespace

TReSaveQuest::TReSaveQuest(const client::TItem& item, const std::string& thumbnail,
                           bool from_browser, bool many_links, QWidget* parent)
    : TDlgForm(parent), FromBrowser(from_browser), ManyLinks(many_links) {
  setObjectName(QStringLiteral("ReSaveQuest"));
  setWindowTitle(IntfText(iMessCaptPrefix) + QLatin1Char(' ') + IntfText(imtWarning));
  QApplication::beep();

  auto* lblTitle = new QLabel(tr("There is already a page with the same address in this location"));
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  QFont bold = lblTitle->font();
  bold.setBold(true);
  lblTitle->setFont(bold);
  lblTitle->setWordWrap(true);
  // An item without a category leaves the folder line with an empty value instead of following a
  // null pointer.
  const std::u16string folder =
      item.cat != nullptr ? item.cat->FullCategoryWithoutTopCat(u" > ") : std::u16string();
  // The loop below goes by position: entries 0 to 2 may be cut to 360 pixels, and the date at 3 is
  // shown whole.
  const QString lines[] = {Filled(419, folder), Filled(420, item.title), Filled(421, item.URL),
                           Filled(422, SafeDateTimeToStr(item.date))};
  auto* details = new QVBoxLayout;
  details->addWidget(lblTitle);
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("lblTitle%1").arg(i + 1));
    // The first three end with an ellipsis when too long.
    const QString text =
        i < 3 ? label->fontMetrics().elidedText(lines[i], Qt::ElideRight, 360) : lines[i];
    label->setText(text);
    // The tooltip takes the uncut line, so a long address can still be read in full.
    label->setToolTip(lines[i]);
    details->addWidget(label);
  }
  details->addStretch();

  auto* imgThumb = new QLabel;
  imgThumb->setObjectName(QStringLiteral("imgThumb"));
  imgThumb->setFixedWidth(kThumbWidth);
  imgThumb->setMinimumHeight(kDefImgThumbHeight);
  imgThumb->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  if (!thumbnail.empty()) {
    const QImage picture = client::ImageDataToThumbBitmap(thumbnail, Qt::white, kThumbWidth);
    // Bytes that give no picture count as no thumbnail: IsThumb stays false and the label is
    // hidden.
    if (!picture.isNull()) {
      imgThumb->setPixmap(QPixmap::fromImage(picture));
      // The label is never lower than 84: a picture 60 high gets 84, one 120 high gets 120.
      imgThumb->setFixedHeight(std::max(kDefImgThumbHeight, picture.height()));
      IsThumb = true;
    }
  }
  imgThumb->setVisible(IsThumb);

  auto* top = new QHBoxLayout;
  top->addWidget(imgThumb, 0, Qt::AlignTop);
  top->addLayout(details, 1);

  auto* btnSave = new QPushButton(tr("&Save Copy"));
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setDefault(true);
  auto* btnReplace = new QPushButton(tr("&Replace"));
  btnReplace->setObjectName(QStringLiteral("btnReplace"));
  auto* btnCancel = new QPushButton(FromBrowser ? tr("Cancel") : IntfText(iMsgDlgSkip));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  cbAll = new QCheckBox(tr("&Do this for all matching pages"));
  cbAll->setObjectName(QStringLiteral("cbAll"));
  cbAll->setVisible(ManyLinks);

  auto* bottom = new QHBoxLayout;
  if (FromBrowser) {
    auto* lblLocateIt = new QLabel(QStringLiteral("<a href=\"locate\" style=\"color:navy\">%1</a>")
                                       .arg(tr("Click here to locate it")));
    lblLocateIt->setObjectName(QStringLiteral("lblLocateIt"));
    auto* imgLocateit = new QLabel;
    imgLocateit->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(16, 16));
    bottom->addWidget(imgLocateit);
    bottom->addWidget(lblLocateIt);
    // The link's target isn't looked at, since this label has only one link; accept() is what lets
    // rtLocate reach the caller.
    connect(lblLocateIt, &QLabel::linkActivated, this, [this] {
      res = rtLocate;
      accept();
    });
  }
  bottom->addWidget(cbAll);
  bottom->addStretch();
  bottom->addWidget(btnSave);
  bottom->addWidget(btnReplace);
  bottom->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(bottom);
  setMinimumWidth(539);

  connect(btnSave, &QPushButton::clicked, this, [this] { ButtonClick(rtSave, rtSaveAll); });
  connect(btnReplace, &QPushButton::clicked, this,
          [this] { ButtonClick(rtReplace, rtReplaceAll); });
  // From the browser a plain reject is enough, as it comes back as rtCancel. In a batch the button
  // must accept instead, or rtCancelAll would be lost on the way out.
  if (FromBrowser)
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  else
    connect(btnCancel, &QPushButton::clicked, this, [this] { ButtonClick(rtCancel, rtCancelAll); });
}

// The box counts only while it can be seen, so a single page gives the single answer. It is read
// before accept(), which hides the window and with it the box.
void TReSaveQuest::ButtonClick(ReSaveType single, ReSaveType all) {
  res = cbAll->isVisible() && cbAll->isChecked() ? all : single;
  accept();
}

// Closing the window drops an answer set earlier, so code that reads res directly finds rtCancel
// too.
void TReSaveQuest::closeEvent(QCloseEvent* event) {
  res = rtCancel;
  TDlgForm::closeEvent(event);
}

void TReSaveQuest::keyPressEvent(QKeyEvent* event) {
  // In a batch Escape is not Skip: only a button answers there.
  if (!FromBrowser && event->key() == Qt::Key_Escape) return;
  TDlgForm::keyPressEvent(event);
}

ReSaveType AskReSaveQuest(QWidget* owner, const client::TItem& item, const std::string& thumbnail,
                          bool many_links, bool from_browser) {
  TReSaveQuest question(item, thumbnail, from_browser, many_links, owner);
  if (question.exec() != QDialog::Accepted) return rtCancel;
  return question.res;
}

}  // namespace sorvane::capture::forms
