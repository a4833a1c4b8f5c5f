// The picture the main window shows while it starts: a borderless black
// window above the others that holds nothing but the product's splash
// picture. While it exists its handle stands for it as the owner of the
// library's dialogs, so that one shown during the start comes above it.
#pragma once

#include <QWidget>

#include "platform/window_endpoint.h"

class QLabel;

namespace sorvane::client {

class TdlgSplash : public QWidget {
  Q_OBJECT

 public:
  // owner: the window that is starting; the splash belongs to it.
  explicit TdlgSplash(QWidget* owner);
  ~TdlgSplash() override;

  // 0 when no handle could be made for it.
  platform::WindowHandle handle() const { return endpoint_.handle(); }
  // Shown and painted at once, before the owner's start goes on.
  void ShowNow();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* Image1;
  platform::WindowEndpoint endpoint_;
};

}  // namespace sorvane::client
