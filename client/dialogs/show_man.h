// The media preview of one page element at a time: pictures scaled into
// the caller's image label (GIFs animated), texts in a read-only memo, MP4
// and WebM videos in a web view of their own that plays them from the
// preview's own address, and for Flash movies and the other videos, which
// have no player here, a notice saying so.
// The element's bytes come through the caller's resource taker, which
// asks the item taker first. The decisions are in preview_data.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "client/dialogs/preview_data.h"

class QBuffer;
class QLabel;
class QMovie;
class QPlainTextEdit;
class QWidget;

namespace sorvane::capture {
class TTakeURLFile;
}

namespace sorvane::client {

class TShowMan : public QObject {
  Q_OBJECT
 public:
  // panel: where the memo and the notice go (at img's place); img: the
  // caller's picture label. Neither is owned.
  TShowMan(capture::TTakeURLFile* taker, QColor blank, bool resizable, QWidget* panel, QLabel* img);
  ~TShowMan() override;

  // Each shows the element (mime: its own type, else the taker's) and
  // answers false when it could not.
  bool ShowImagePreview(const std::u16string& url, const std::u16string& mime = {});
  bool ShowFlashPreview(const std::u16string& url);
  bool ShowVideoPreview(const std::u16string& url, const std::u16string& mime = {});
  bool ShowTextPreview(const std::u16string& url);
  // By the element's type.
  bool ShowPreview(const std::u16string& url, const std::u16string& mime);
  // The blank picture, nothing else.
  void Clear();
  // The panel has a new size.
  void ReSize(int width, int height);

  QImage BlankBMP;
  // What is shown: the viewer's kind, or none after Clear.
  bool Showing(TPreviewKind& kind) const;
  bool Animated() const;

 private:
  void Reset();
  void Fit();
  QWidget* Place(QWidget* viewer);
  bool ShowNotice(TPreviewKind kind, const std::u16string& text);
  // The player page could not play the video: a notice in its place.
  void NotPlayed(const std::u16string& mime, bool decoder);

  class TVideoPlayer;

  capture::TTakeURLFile* taker_;
  QColor BlankColor;
  bool Resizable;
  QPointer<QWidget> panel_;
  QPointer<QLabel> img_;
  QImage ImgBmp;
  std::unique_ptr<QBuffer> gif_data_;
  QMovie* Gif = nullptr;
  QPlainTextEdit* memo = nullptr;
  QLabel* notice_ = nullptr;
  std::unique_ptr<TVideoPlayer> player_;
  // Counts the resets: a queued step of an earlier show does nothing.
  uint64_t shows_ = 0;
  int ViewerWidth = 0;
  int ViewerHeight = 0;
  bool shown_ = false;
  TPreviewKind kind_ = TPreviewKind::Image;
};

}  // namespace sorvane::client
