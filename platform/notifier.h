// Balloon messages: a desktop notification through notify-send when it is
// on $PATH, else one line handed to the log callback.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace sorvane::platform {

enum class BalloonIcon { kNone, kInfo, kWarning, kError, kCustom };

// Shows balloon messages. Safe to call from any thread.
class Notifier {
 public:
  using LogCallback = std::function<void(const std::u16string& line)>;

  // The callback that takes the line when no notification can be shown
  // (and when notify-send fails to start). Without one, such balloons are
  // dropped.
  void SetLogCallback(LogCallback callback);

  // Shows title and text for timeout_ms (0: the desktop's default). True
  // when notify-send started; false when the balloon went to the log
  // callback (as "<title>: <text>", or the text alone when the title is
  // empty).
  bool ShowBalloon(std::u16string_view title, std::u16string_view text,
                   BalloonIcon icon = BalloonIcon::kInfo, int timeout_ms = 0);

  // True when notify-send is on $PATH now.
  static bool IsDesktopAvailable();

 private:
  std::mutex mutex_;
  LogCallback log_;
};

}  // namespace sorvane::platform
