#include "client/dialogs/owner_windows.h"

#include <QObject>
#include <QWidget>

#include "client/dialogs/dlg_form.h"
#include "platform/browser/browser_tab.h"

namespace sorvane::client {
namespace {

// A window's handle, a child of the window: it goes when the window goes.
// The handle only stands for the window; no messages are read from it.
class TOwnerHandle : public QObject {
 public:
  explicit TOwnerHandle(QWidget& window) : QObject(&window) {
    if (endpoint_.Create()) RegisterOwnerWidget(endpoint_.handle(), &window);
  }
  ~TOwnerHandle() override {
    if (endpoint_.handle() != 0) UnregisterOwnerWidget(endpoint_.handle());
  }
  TOwnerHandle(const TOwnerHandle&) = delete;
  TOwnerHandle& operator=(const TOwnerHandle&) = delete;
  platform::WindowHandle handle() const { return endpoint_.handle(); }

 private:
  platform::WindowEndpoint endpoint_;
};

}  // namespace

platform::WindowHandle OwnerHandleOf(QWidget* widget) {
  if (widget == nullptr) return 0;
  QWidget* window = widget->window();
  for (QObject* child : window->children())
    if (const auto* owner = dynamic_cast<TOwnerHandle*>(child)) return owner->handle();
  // Owned by the window, as its other children are.
  const auto* made = new TOwnerHandle(*window);
  return made->handle();
}

platform::WindowHandle TabWindowHandle(platform::browser::TBrowserTab& tab) {
  // The host's tab is an object in its view's tree of objects.
  QObject* object = dynamic_cast<QObject*>(&tab);
  while (object != nullptr && !object->isWidgetType()) object = object->parent();
  return object ? OwnerHandleOf(static_cast<QWidget*>(object)) : 0;
}

}  // namespace sorvane::client
