/*
 * Formats byte sizes and runs a message endpoint for one object. AllocateUtilWindow ties an
 * endpoint to a method, and its owner then calls Dispatch to drain the messages that have arrived.
 */
#include "client/dialogs/shared_helpers.h"

#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::client {

bool IsAscendingSort(int32_t SortBy) {
  return SortBy < 4;
}

std::u16string LanguageFileName(std::u16string_view code) {
  return LangFileName(code);
}

std::u16string SizeToText(int64_t Size, char16_t decimal_separator) {
  int64_t divisor = 1;
  int32_t level = 1;
  // The next unit only once the quotient exceeds 1024 (1 Gb is 1024.00
  // Mb); past Gb the number grows.
  while (Size / divisor > 1024 && level < 4) {
    divisor *= 1024;
    ++level;
  }
  std::u16string text = IntToStr(Size / divisor);
  if (level > 1) {
    // Hundredths are cut, not rounded, and padded to two digits: 1075 bytes leave 51, and 51 * 100
    // / 1024 is 4, so the text starts with "1.04".
    const int64_t cents = (Size % divisor) * 100 / divisor;
    text += decimal_separator;
    if (cents < 10) text += u'0';
    text += IntToStr(cents);
  }
  const int32_t unit = level >= 4 ? iGBytes : iBBytes + level - 1;
  std::u16string word = InterfaceString(unit);
  if (word.empty()) word = EnglishString(unit);
  return text + u" " + word;
}

uint16_t HiWordOf(uint64_t Value) {
  return static_cast<uint16_t>((Value >> 16) & 0xFFFF);
}

int TUtilWindow::Dispatch() {
  int count = 0;
  platform::WindowMessage message;
  // With no method set, waiting messages are still taken and counted.
  while (endpoint_.Receive(&message, 0)) {
    ++count;
    if (method_) method_(message);
  }
  return count;
}

std::unique_ptr<TUtilWindow> AllocateUtilWindow(std::u16string_view ClassName,
                                                TUtilWindow::TMethod Method) {
  auto window = std::make_unique<TUtilWindow>();
  window->class_name_ = ClassName.empty() ? u"TPUtilWindow" : std::u16string(ClassName);
  window->method_ = std::move(Method);
  // A window whose endpoint cannot be created is destroyed on return, so the caller gets null
  // instead of a half-made one.
  if (!window->endpoint_.Create()) return nullptr;
  return window;
}

void DeallocateUtilWindow(std::unique_ptr<TUtilWindow>& Wnd) {
  Wnd.reset();
}

}  // namespace sorvane::client
