// Small helpers several windows of the library share: a folder's sort
// direction, a language file's name, a byte size as text, the high word of
// a message parameter, the removal of the library's context-menu entries,
// and the hidden window that takes private messages for one object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/integrity_level.h"
#include "platform/window_endpoint.h"

namespace sorvane::client {

// True for the four ascending kinds (values below 4).
bool IsAscendingSort(int32_t SortBy);
// "zq_" + code + ".int".
std::u16string LanguageFileName(std::u16string_view code);
// "1024 b", "1.50 Kb", ... "Gb" for everything past Mb; the decimal
// separator is the given one.
std::u16string SizeToText(int64_t Size, char16_t decimal_separator = u'.');
uint16_t HiWordOf(uint64_t Value);
// The removal of the library's context-menu entries lives with their
// registration.
using sorvane::RemoveIEMenuExtEntries;

// A hidden window of its own for an object: messages posted to its handle
// reach the method on the thread that polls it. Each object has its own.
class TUtilWindow {
 public:
  using TMethod = std::function<void(const platform::WindowMessage&)>;
  TUtilWindow() = default;
  TUtilWindow(const TUtilWindow&) = delete;
  TUtilWindow& operator=(const TUtilWindow&) = delete;
  platform::WindowHandle handle() const { return endpoint_.handle(); }
  int fd() const { return endpoint_.fd(); }
  // Hands every waiting message to the method; the count handed.
  int Dispatch();

 private:
  friend std::unique_ptr<TUtilWindow> AllocateUtilWindow(std::u16string_view, TMethod);
  std::u16string class_name_;
  TMethod method_;
  platform::WindowEndpoint endpoint_;
};
// A window of the class (none: "TPUtilWindow") whose messages go to the
// method; null when the window cannot be made.
std::unique_ptr<TUtilWindow> AllocateUtilWindow(std::u16string_view ClassName,
                                                TUtilWindow::TMethod Method);
void DeallocateUtilWindow(std::unique_ptr<TUtilWindow>& Wnd);

}  // namespace sorvane::client
