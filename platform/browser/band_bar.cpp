#include "platform/browser/band_bar.h"

#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace sorvane::platform::browser {

TBandBar::TBandBar(QWidget* parent) : QToolBar(parent) {
  setObjectName(QStringLiteral("SorvaneBand"));
  setMovable(false);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
}

TBandBar::~TBandBar() {
  if (band_) band_->SetChanged(nullptr);
}

void TBandBar::Show(TBandFace* band) {
  if (band_ && band_ != band) band_->SetChanged(nullptr);
  band_ = band;
  // Redrawn later: a change may come from inside one of the bar's clicks.
  if (band_)
    band_->SetChanged(
        [this] { QMetaObject::invokeMethod(this, &TBandBar::Rebuild, Qt::QueuedConnection); });
  Rebuild();
}

void TBandBar::Rebuild() {
  clear();
  if (!band_) return;
  setWindowTitle(QString::fromStdU16String(band_->Caption()));
  for (const TBandButton& button : band_->PlacedButtons()) {
    if (button.style & kButtonStyleSeparator) {
      addSeparator();
      continue;
    }
    // The band's icon strip isn't drawn here: a button without a label
    // shows its caption.
    const QString text =
        QString::fromStdU16String(button.text.empty() ? button.caption : button.text);
    QAction* action = addAction(text);
    action->setObjectName(QStringLiteral("BandButton%1").arg(button.id));
    action->setToolTip(QString::fromStdU16String(button.hint));
    action->setEnabled(button.enabled);
    action->setCheckable((button.style & kButtonStyleCheck) != 0);
    action->setChecked(button.checked);
    const uint32_t id = button.id;
    const bool whole_drop_down = (button.style & kButtonStyleWholeDropDown) != 0;
    connect(action, &QAction::triggered, this, [this, id, whole_drop_down, action] {
      if (!band_) return;
      if (whole_drop_down) {
        QWidget* widget = widgetForAction(action);
        const QPoint below = widget ? widget->mapToGlobal(widget->rect().bottomLeft()) : QPoint();
        band_->DropDown(id, below.x(), below.y());
      } else {
        band_->Click(id);
      }
      // A check button toggled itself on the click: show what the band
      // says it is now (a refused AutoSave stays off).
      QMetaObject::invokeMethod(this, &TBandBar::Rebuild, Qt::QueuedConnection);
    });
    auto* tool = qobject_cast<QToolButton*>(widgetForAction(action));
    if (tool && !whole_drop_down && (button.style & kButtonStyleDropDown)) {
      // The arrow beside the button asks the band for its menu: the band
      // shows its own, below the button.
      auto* arrow = new QMenu(tool);
      tool->setMenu(arrow);
      tool->setPopupMode(QToolButton::MenuButtonPopup);
      connect(arrow, &QMenu::aboutToShow, this, [this, id, arrow, tool] {
        QPointer<QMenu> empty = arrow;
        QPointer<QToolButton> under = tool;
        QTimer::singleShot(0, this, [this, id, empty, under] {
          if (empty) empty->close();
          if (!band_ || !under) return;
          const QPoint below = under->mapToGlobal(under->rect().bottomLeft());
          band_->DropDown(id, below.x(), below.y());
        });
      });
    }
  }
}

}  // namespace sorvane::platform::browser
