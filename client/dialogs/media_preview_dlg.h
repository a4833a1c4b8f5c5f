// The media preview of a stored item on its own: the preview manager over
// the item's files, showing its main file or the element asked for.
#pragma once

#include <memory>
#include <string>

#include "client/dialogs/dlg_form.h"
#include "common/item_id.h"

class QLabel;
class QWidget;

namespace sorvane {
class TItemData;
}
namespace sorvane::capture {
class TTakeURLFile;
}

namespace sorvane::client {

class TConn;
class TItemTaker;
class TShowMan;

class TMediaPreviewDlg : public TDlgForm {
  Q_OBJECT
 public:
  // url: the element to show; the item's main file when empty.
  TMediaPreviewDlg(TConn* conn, const TItemId& item, std::u16string url);
  ~TMediaPreviewDlg() override;

 protected:
  void FormShow() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TConn* conn_;
  TItemId item_;
  std::u16string url_;
  std::unique_ptr<TItemData> data_;
  std::unique_ptr<TItemTaker> item_taker_;
  std::unique_ptr<capture::TTakeURLFile> taker_;
  std::unique_ptr<TShowMan> show_;
  QWidget* pnlPreview_;
  QLabel* imgExample_;
  QLabel* lblInfo_;
};

int ExecMediaPreview(TConn* conn, const TItemId& item, const std::u16string& url);

}  // namespace sorvane::client
