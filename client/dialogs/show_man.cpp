/*
 * Shows one preview at a time, either as a picture drawn into the caller's label or as a viewer
 * widget laid over the label's place. The show methods start with Reset, directly or through
 * ShowNotice, which drops the former viewer and raises shows_; they then take the bytes from the
 * taker, build the viewer and set shown_. Videos run in a web view that reads page and media from
 * an in-memory scheme handler, and the page reports failure through its title, which leads to a
 * notice.
 */
#include "client/dialogs/show_man.h"

#include <QBuffer>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPlainTextEdit>

#include "client/capture/resource_taker.h"
#include "client/dialogs/image_helpers.h"
#include "common/string_functions.h"
#include "platform/browser/engine_profile.h"
#include "platform/browser/own_scheme.h"
#include "platform/browser/web_view.h"

namespace sorvane::client {
namespace {

namespace browser = platform::browser;

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

// The preview's own addresses: the player page and the video under it.
constexpr char kPageAddress[] = "qdzq://preview/";
constexpr char kMediaAddress[] = "qdzq://preview/media";

// Answers the two addresses from the taken bytes, nothing else. Asked on
// the router's worker threads: it only reads what it was made with.
class TPreviewScheme : public browser::TSchemeHandler {
 public:
  // The media type is kept in lower case as UTF-8 for the reply, while the page is built from the
  // type as given.
  TPreviewScheme(std::string video, const std::u16string& mime)
      : page_(VideoPreviewPage(kMediaAddress, mime)),
        video_(std::move(video)),
        mime_(WideToUtf8(AsciiLower(mime))) {}

  browser::TSchemeReply Handle(const browser::TSchemeRequest& request) override {
    browser::TSchemeReply reply;
    if (request.url == kPageAddress) {
      reply.mime = "text/html";
      reply.body = page_;
    } else if (request.url == kMediaAddress) {
      reply.mime = mime_;
      reply.body = video_;
    }
    return reply;
  }

 private:
  const std::string page_;
  const std::string video_;
  const std::string mime_;
};

}  // namespace

// A web view on an engine profile of its own (off the record: the video
// leaves nothing on disk) whose own scheme serves the player page and the
// video, and which loads nothing else.
class TShowMan::TVideoPlayer {
 public:
  TVideoPlayer(std::string video, const std::u16string& mime, QWidget* panel) {
    profile_.ServeOwnScheme(std::make_shared<TPreviewScheme>(std::move(video), mime));
    profile_.RefuseRequests([](const browser::TRequestFacts& request) {
      return request.scheme != browser::kOwnScheme;
    });
    view = new browser::TWebView(profile_, panel);
    view->setObjectName(QStringLiteral("wbVideo"));
    // The view may go to the player page and nowhere else, so a link or script cannot lead it
    // away; the video is named inside that page and needs no navigation.
    view->accept_navigation = [](const QUrl& url, browser::TNavigationOrigin) {
      return url == QUrl(QString::fromLatin1(kPageAddress));
    };
  }

  // The view and its page go before the profile.
  ~TVideoPlayer() { delete view; }

  void Play() { view->setUrl(QUrl(QString::fromLatin1(kPageAddress))); }

  QPointer<browser::TWebView> view;

 private:
  browser::TEngineProfile profile_;
};

TShowMan::TShowMan(capture::TTakeURLFile* taker, QColor blank, bool resizable, QWidget* panel,
                   QLabel* img)
    : taker_(taker), BlankColor(blank), Resizable(resizable), panel_(panel), img_(img) {
  // One pixel is enough, because Clear lets the label stretch it to any size. It has to be filled
  // before Clear runs below.
  BlankBMP = QImage(1, 1, QImage::Format_RGB32);
  BlankBMP.fill(BlankColor);
  Clear();
}

TShowMan::~TShowMan() {
  Reset();
}

// Brings the object back to showing nothing and makes the label visible again, since Place hides
// it. The new value of shows_ is what cancels a failure report still waiting in the event queue.
void TShowMan::Reset() {
  shown_ = false;
  ++shows_;
  player_.reset();
  if (Gif) {
    Gif->stop();
    delete Gif;
    Gif = nullptr;
  }
  // The movie reads from this buffer, so the buffer goes after the movie.
  gif_data_.reset();
  // A null picture makes Fit and ReSize leave the label alone while a text, video or notice is
  // shown.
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

// The kind is written in both cases, but describes something visible just when the answer is true;
// after a failed show it holds the kind that was tried.
bool TShowMan::Showing(TPreviewKind& kind) const {
  kind = kind_;
  return shown_;
}

// QMovie gives 0 when the format cannot tell its frame count, so that counts as animated; a known
// single frame does not.
bool TShowMan::Animated() const {
  return Gif && Gif->frameCount() != 1;
}

// Puts the viewer exactly over the label and hides the label. The label's geometry is relative to
// its own parent, so the two match when the label sits directly in the panel. The viewer takes no
// focus, which leaves the keyboard where it was.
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

// Paints the picture into an image of the label's size, with the blank colour around it, so the
// label must not scale it again. ImgBmp keeps its full size, so repeated fits lose no quality.
void TShowMan::Fit() {
  if (!img_ || ImgBmp.isNull()) return;
  const int W = img_->width();
  const int H = img_->height();
  const TFitted fitted = FitIntoBox(ImgBmp.width(), ImgBmp.height(), W, H, false);
  // A label without width or height would give a null image that cannot be painted on, hence at
  // least one pixel.
  QImage box(std::max(W, 1), std::max(H, 1), QImage::Format_RGB32);
  box.fill(BlankColor);
  QPainter painter(&box);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(fitted.left, fitted.top, fitted.width, fitted.height), ImgBmp);
  painter.end();
  img_->setScaledContents(false);
  img_->setAlignment(Qt::AlignCenter);
  img_->setPixmap(QPixmap::fromImage(box));
  // ReSize compares its arguments with these and skips the redraw when both are equal.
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
  // Either the type or the leading bytes make it a GIF, so one delivered under another picture
  // type still animates.
  if (type == u"image/gif" || bytes.compare(0, 4, "GIF8") == 0) {
    gif_data_ = std::make_unique<QBuffer>();
    gif_data_->setData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    gif_data_->open(QIODevice::ReadOnly);
    Gif = new QMovie(gif_data_.get(), "gif");
    if (!Gif->isValid()) {
      Clear();
      return false;
    }
    // Each new frame becomes ImgBmp, so a later ReSize refits the frame now on view.
    connect(Gif, &QMovie::frameChanged, this, [this] {
      ImgBmp = Gif->currentImage();
      Fit();
    });
    Gif->start();
    // Read here as well, so the null test below sees the first frame.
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

// The reset also removes a video player that failed, so the notice takes its place. Showing then
// answers true although this method answers false.
bool TShowMan::ShowNotice(TPreviewKind kind, const std::u16string& text) {
  Reset();
  kind_ = kind;
  if (!panel_) return false;
  notice_ = new QLabel(Q(text), panel_);
  notice_->setObjectName("lblNoPreview");
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  Place(notice_);
  shown_ = true;
  // Nothing plays: the caller hears it could not be shown.
  return false;
}

bool TShowMan::ShowFlashPreview(const std::u16string&) {
  return ShowNotice(TPreviewKind::Flash, NoPlayerNotice(TPreviewKind::Flash));
}

bool TShowMan::ShowVideoPreview(const std::u16string& url, const std::u16string& mime) {
  Reset();
  kind_ = TPreviewKind::Video;
  if (!panel_ || !taker_ || !taker_->Take(url)) return false;
  const std::u16string type = mime.empty() ? taker_->Mime() : mime;
  // Flash and QuickTime videos have no player on this system; the engine
  // plays the rest only where the process declared the own scheme to it.
  if (!PlaysInEngine(type) || !browser::DeclaredOwnScheme())
    return ShowNotice(TPreviewKind::Video, NoPlayerNotice(TPreviewKind::Video));
  player_ = std::make_unique<TVideoPlayer>(taker_->CopyData(true), type, panel_);
  // Taken after Reset, so it names this show: if it is 5 and another preview starts, shows_ is at
  // least 6 and the queued step does nothing.
  const uint64_t show = shows_;
  // The page tells its outcome by setting one of two titles; other titles are ignored. The
  // connection is made before Play, so no report is missed.
  connect(player_->view, &browser::TWebView::titleChanged, this,
          [this, show, type](const QString& title) {
            const bool decoder = title == QLatin1String(kNotPlayedTitle);
            if (!decoder && title != QLatin1String(kNoDecoderTitle)) return;
            // Not from inside the view's own signal: the view goes.
            QMetaObject::invokeMethod(
                this,
                [this, show, type, decoder] {
                  if (show == shows_) NotPlayed(type, decoder);
                },
                Qt::QueuedConnection);
          });
  Place(player_->view);
  player_->Play();
  shown_ = true;
  return true;
}

void TShowMan::NotPlayed(const std::u16string& mime, bool decoder) {
  ShowNotice(TPreviewKind::Video, NotPlayedNotice(mime, decoder));
}

// The text is set as plain text, so markup in it is shown and not interpreted.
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

// The given type alone picks the viewer; the taker's own type is consulted later, inside the
// picture and video methods.
bool TShowMan::ShowPreview(const std::u16string& url, const std::u16string& mime) {
  switch (PreviewKindOfMime(mime)) {
    case TPreviewKind::Image:
      return ShowImagePreview(url, mime);
    case TPreviewKind::Flash:
      return ShowFlashPreview(url);
    case TPreviewKind::Video:
      return ShowVideoPreview(url, mime);
    case TPreviewKind::Text:
      break;
  }
  return ShowTextPreview(url);
}

// Viewers copy the label's geometry, so the label must have its new place before this call.
// Resizable governs the viewers alone; a picture is refitted either way.
void TShowMan::ReSize(int width, int height) {
  if (!img_) return;
  if (Resizable) {
    QWidget* player = player_ ? player_->view.data() : nullptr;
    for (QWidget* viewer : {static_cast<QWidget*>(memo), static_cast<QWidget*>(notice_), player})
      if (viewer) viewer->setGeometry(img_->geometry());
  }
  if (!ImgBmp.isNull() && (width != ViewerWidth || height != ViewerHeight)) Fit();
}

}  // namespace sorvane::client
