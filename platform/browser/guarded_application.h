// The application object of the programs with windows. An exception that
// escapes the handling of one event stops here, at the event loop's
// boundary, and goes to the handler set on the running object (the
// library's crash report question); the loop goes on. Without a handler it
// goes on outwards as before. The handler is kept on the object itself, so
// that a program and the library it loads share it.
#pragma once

#include <QApplication>
#include <QVariant>
#include <exception>

namespace sorvane::platform::browser {

using TEventExceptionHandler = void (*)(std::exception_ptr error);

inline constexpr const char* kEventExceptionHandler = "sorvaneEventExceptionHandler";

// Sets the handler on the running application object (nullptr removes it).
inline void SetEventExceptionHandler(TEventExceptionHandler handler) {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    app->setProperty(kEventExceptionHandler,
                     QVariant::fromValue(reinterpret_cast<quintptr>(handler)));
  }
}

class TGuardedApplication : public QApplication {
 public:
  TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      const auto handler = reinterpret_cast<TEventExceptionHandler>(
          property(kEventExceptionHandler).value<quintptr>());
      if (handler == nullptr) throw;
      handler(std::current_exception());
      return false;
    }
  }
};

}  // namespace sorvane::platform::browser
