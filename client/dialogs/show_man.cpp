#include "client/dialogs/show_man.h"

#include <QBuffer>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPlainTextEdit>

#include "client/capture/resource_taker.h"
#include "client/dialogs/image_helpers.h"

namespace sorvane::client {
namespace {

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

}  // namespace

TShowMan::TShowMan(capture::TTakeURLFile* taker, QColor blank, bool resizable, QWidget* panel,
                   QLabel* img)
    : taker_(taker), BlankColor(blank), Resizable(resizable), panel_(panel), img_(img) {
  BlankBMP = QImage(1, 1, QImage::Format_RGB32);
  BlankBMP.fill(BlankColor);
  Clear();
}

TShowMan::~TShowMan() {
  Reset();
}

void TShowMan::Reset() {
  shown_ = false;
  if (Gif) {
    Gif->stop();
    delete Gif;
    Gif = nullptr;
  }
  gif_data_.reset();
  ImgBmp = QImage();
  delete memo;
  memo = nullptr;
  delete notice_;
  notice_ = nullptr;
  if (img_) img_->show();
}

void TShowMan::Clear() {
  Reset();
  if (!img_) return;
  img_->setScaledContents(true);
  img_->setPixmap(QPixmap::fromImage(BlankBMP));
}

bool TShowMan::Showing(TPreviewKind& kind) const {
  kind = kind_;
  return shown_;
}

bool TShowMan::Animated() const {
  return Gif && Gif->frameCount() != 1;
}

QWidget* TShowMan::Place(QWidget* viewer) {
  if (img_) {
    viewer->setGeometry(img_->geometry());
    img_->hide();
  }
  viewer->setFocusPolicy(Qt::NoFocus);
  viewer->show();
  viewer->raise();
  return viewer;
}

void TShowMan::Fit() {
  if (!img_ || ImgBmp.isNull()) return;
  const int W = img_->width();
  const int H = img_->height();
  const TFitted fitted = FitIntoBox(ImgBmp.width(), ImgBmp.height(), W, H, false);
  QImage box(std::max(W, 1), std::max(H, 1), QImage::Format_RGB32);
  box.fill(BlankColor);
  QPainter painter(&box);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(fitted.left, fitted.top, fitted.width, fitted.height), ImgBmp);
  painter.end();
  img_->setScaledContents(false);
  img_->setAlignment(Qt::AlignCenter);
  img_->setPixmap(QPixmap::fromImage(box));
  ViewerWidth = W;
  ViewerHeight = H;
}

bool TShowMan::ShowImagePreview(const std::u16string& url, const std::u16string& mime) {
  Reset();
  kind_ = TPreviewKind::Image;
  if (!taker_ || !img_ || !taker_->Take(url)) {
    Clear();
    return false;
  }
  const std::string bytes = taker_->CopyData(true);
  const std::u16string type = mime.empty() ? taker_->Mime() : mime;
  if (type == u"image/gif" || bytes.compare(0, 4, "GIF8") == 0) {
    gif_data_ = std::make_unique<QBuffer>();
    gif_data_->setData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    gif_data_->open(QIODevice::ReadOnly);
    Gif = new QMovie(gif_data_.get(), "gif");
    if (!Gif->isValid()) {
      Clear();
      return false;
    }
    connect(Gif, &QMovie::frameChanged, this, [this] {
      ImgBmp = Gif->currentImage();
      Fit();
    });
    Gif->start();
    ImgBmp = Gif->currentImage();
  } else {
    ImgBmp = ImageDataToBitmap(bytes, BlankColor);
  }
  if (ImgBmp.isNull()) {
    Clear();
    return false;
  }
  Fit();
  shown_ = true;
  return true;
}

bool TShowMan::ShowNotice(TPreviewKind kind) {
  Reset();
  kind_ = kind;
  if (!panel_) return false;
  notice_ = new QLabel(Q(NoPlayerNotice(kind)), panel_);
  notice_->setObjectName("lblNoPreview");
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  Place(notice_);
  shown_ = true;
  // Nothing plays: the caller hears it could not be shown.
  return false;
}

bool TShowMan::ShowFlashPreview(const std::u16string&) {
  return ShowNotice(TPreviewKind::Flash);
}

bool TShowMan::ShowVideoPreview(const std::u16string&) {
  return ShowNotice(TPreviewKind::Video);
}

bool TShowMan::ShowTextPreview(const std::u16string& url) {
  Reset();
  kind_ = TPreviewKind::Text;
  if (!panel_ || !taker_ || !taker_->Take(url)) return false;
  memo = new QPlainTextEdit(panel_);
  memo->setObjectName("memPreview");
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QStringList lines;
  for (const std::u16string& line : PreviewTextLines(taker_->CopyData(true))) lines << Q(line);
  memo->setPlainText(lines.join('\n'));
  Place(memo);
  shown_ = true;
  return true;
}

bool TShowMan::ShowPreview(const std::u16string& url, const std::u16string& mime) {
  switch (PreviewKindOfMime(mime)) {
    case TPreviewKind::Image:
      return ShowImagePreview(url, mime);
    case TPreviewKind::Flash:
      return ShowFlashPreview(url);
    case TPreviewKind::Video:
      return ShowVideoPreview(url);
    case TPreviewKind::Text:
      break;
  }
  return ShowTextPreview(url);
}

void TShowMan::ReSize(int width, int height) {
  if (!img_) return;
  if (Resizable) {
    for (QWidget* viewer : {static_cast<QWidget*>(memo), static_cast<QWidget*>(notice_)})
      if (viewer) viewer->setGeometry(img_->geometry());
  }
  if (!ImgBmp.isNull() && (width != ViewerWidth || height != ViewerHeight)) Fit();
}

}  // namespace sorvane::client
