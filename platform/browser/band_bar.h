// The tool-area row in which zqweb shows a band of the library: the
// band's placed buttons as actions, redrawn whenever the band says they
// changed, clicks going back to the band.
#pragma once

#include <QToolBar>

#include "platform/browser/band_face.h"

namespace sorvane::platform::browser {

class TBandBar : public QToolBar {
  Q_OBJECT

 public:
  explicit TBandBar(QWidget* parent = nullptr);
  ~TBandBar() override;
  // Shows the band (null: an empty row). The band must outlive the bar or
  // be replaced first.
  void Show(TBandFace* band);
  TBandFace* band() const { return band_; }
  // Draws the band's buttons anew.
  void Rebuild();

 private:
  TBandFace* band_ = nullptr;
};

}  // namespace sorvane::platform::browser
