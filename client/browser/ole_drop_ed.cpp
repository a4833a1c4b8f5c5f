/*
 * Filters a widget's drag events and leaves the decisions to the owner's callbacks. DragEnter
 * sorts the offered formats into DropKind and validdnd; DragMove and Drop rely on these two
 * fields, and DragLeave and Drop reset them for the next drag. Where OnDragEnter or OnDragOver is
 * unset, the formats alone decide.
 */
#include "client/browser/ole_drop_ed.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTextDocumentFragment>
#include <QWidget>

namespace sorvane::client {

TOleDropEd::TOleDropEd(QWidget* target) : QObject(target), fTarget(target) {
  target->setAcceptDrops(true);
  target->installEventFilter(this);
}

bool TOleDropEd::eventFilter(QObject* watched, QEvent* event) {
  if (watched != fTarget) return false;
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      const QMimeData* data = drag->mimeData();
      // Only text offered as such counts: a dragged file's address list is
      // no text for a field.
      const QStringList formats = data->formats();
      // The bits combine: a drag offering both formats gives 1 | 2 = 3, and Drop then takes the
      // HTML.
      DropKind = (formats.contains("text/plain") ? 1 : 0) | (formats.contains("text/html") ? 2 : 0);
      validdnd = DropKind != 0;
      if (validdnd && OnDragEnter) {
        bool accept = false;
        OnDragEnter(accept);
        if (!accept) {
          DropKind = 0;
          validdnd = false;
        }
      }
      if (validdnd)
        drag->acceptProposedAction();
      else
        drag->ignore();
      return true;
    }
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      bool accept = validdnd;
      if (validdnd && OnDragOver) {
        // With a handler set, silence means refusal: it has to set Accept anew for each position.
        accept = false;
        OnDragOver(fTarget, fTarget->mapToGlobal(drag->position().toPoint()), accept);
      }
      if (accept)
        drag->acceptProposedAction();
      else
        drag->ignore();
      return true;
    }
    case QEvent::DragLeave:
      // The point (-1, -1) tells the handler that the drag has left, so that it can clear its
      // marks; its answer is not used.
      if (OnDragOver) {
        bool accept = false;
        OnDragOver(fTarget, QPoint(-1, -1), accept);
      }
      DropKind = 0;
      validdnd = false;
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QMimeData* data = drop->mimeData();
      if (OnDrop && validdnd) {
        // An HTML selection drops as its text, not as the page's 8-bit text.
        const QString text = (DropKind & 2)
                                 ? QTextDocumentFragment::fromHtml(data->html()).toPlainText()
                                 : data->text();
        if (!text.isEmpty())
          OnDrop(fTarget, fTarget->mapToGlobal(drop->position().toPoint()), text.toStdU16String());
      }
      drop->acceptProposedAction();
      DropKind = 0;
      validdnd = false;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace sorvane::client
