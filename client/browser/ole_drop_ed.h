// The drop target of the citation panel's edit fields (TOleDropEd): text
// or an HTML selection dragged from a page drops into a field as plain
// text. It watches the drag events of its control.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <string>

class QWidget;

namespace sorvane::client {

class TOleDropEd : public QObject {
 public:
  using TOnDragEnterEventEd = std::function<void(bool& Accept)>;
  using TOnDropEventEd =
      std::function<void(QWidget* Target, QPoint pt, const std::u16string& data)>;
  using TOnDragOverEventEd = std::function<void(QWidget* Target, QPoint pt, bool& Accept)>;

  // Watches the control's drags for as long as it lives.
  explicit TOleDropEd(QWidget* target);

  QWidget* Target() const { return fTarget; }
  TOnDragEnterEventEd OnDragEnter;
  TOnDropEventEd OnDrop;
  TOnDragOverEventEd OnDragOver;
  // 1: the drag offers text; 2: it offers HTML.
  int DropKind = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* fTarget;
  bool validdnd = false;
};

}  // namespace sorvane::client
