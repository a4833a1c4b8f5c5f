// The library's hint windows: a plain one for control hints and one with a
// thumbnail and labelled rows for a saved item or a folder. Neither takes
// the focus or the mouse; each closes when the cursor leaves its control's
// rectangle or its time-out passes, and one shows at a time.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <string>

#include "client/dialogs/hint_text.h"

class QLabel;

namespace sorvane::client {

class THintWindowForm : public QWidget {
  Q_OBJECT
 public:
  // Closes every other hint first. rc: the control's screen rectangle.
  THintWindowForm(const std::u16string& HintStr, const QRect& rc);
  ~THintWindowForm() override;

  // Closes the hint that shows, if any.
  static void CloseAllHints();
  static THintWindowForm* Shown();

  QColor BackgroundColor;
  QColor BorderColor{0x7B, 0x9E, 0xBD};
  bool RoundBorder = false;
  // The setting "HideHint" by default.
  int32_t TimeoutSeconds;

  // Lays the window out and arms its close timer; then show it.
  void FormShow();
  const std::u16string& HintString() const { return FHintString; }
  int32_t Timeout() const { return Timeout_; }

 protected:
  virtual void LayoutHint();
  void paintEvent(QPaintEvent* event) override;
  std::u16string FitHintText(QLabel& label, const std::u16string& text) const;

  std::u16string FHintString;
  QRect FRect;
  THintBounds bounds_;

 private:
  void CheckClose();
  QTimer CloseTimer;
  QElapsedTimer StartTime;
  int32_t Timeout_ = 0;
};

class TItemHintWindowForm : public THintWindowForm {
  Q_OBJECT
 public:
  using THintWindowForm::THintWindowForm;
  std::u16string comment, URL, CatName;
  double Date = 0;  // a date-time; 0: none
  QImage bmp;
  bool IsItem = false, IsBookmark = false, IsCat = false;

 protected:
  void LayoutHint() override;

 private:
  QLabel* Row(const std::u16string& header, const std::u16string& text, bool fit);
  int lblLeft = 0, lblTop = 0, lblHeight = 0, HeadersWidth = 0;
  int ImgTop = 16, ImgWidth = 0, ImgHeight = 0;
  bool ImgVisible = false;
  QLabel* last_ = nullptr;
};

}  // namespace sorvane::client
