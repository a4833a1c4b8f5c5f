// The decisions of the message form: its buttons and their results, its
// caption, the line breaks of its text and the sizes of its parts. The
// window (message_form) only measures texts and places what this unit
// says; everything here is testable without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::client {

enum class TMsgDlgType : int32_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The buttons in their bit order.
enum TMsgDlgBtn : int32_t {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbCount
};
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons MsgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
  TMsgDlgButtons set = 0;
  for (TMsgDlgBtn button : buttons) set |= 1u << button;
  return set;
}
constexpr bool HasButton(TMsgDlgButtons set, TMsgDlgBtn button) {
  return (set & (1u << button)) != 0;
}

// Modal results of the buttons.
constexpr int32_t mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                  mrYes = 6, mrNo = 7, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14;

// The name of the button's control ("Yes"), its caption (an interface
// string where it has one) and its modal result (0 for Help, which runs
// help instead).
const char* MessButtonName(TMsgDlgBtn button);
std::u16string MessButtonCaption(TMsgDlgBtn button);
int32_t MessButtonResult(TMsgDlgBtn button);

// The kind's caption (strings 149 to 152); empty for the custom kind.
std::u16string MessCaption(TMsgDlgType kind);
// The window title: the given caption; else the application's title for
// the custom kind, else "Varnholt Sorvane " and the kind's caption.
std::u16string MessageTitle(std::u16string_view caption, TMsgDlgType kind,
                            std::u16string_view app_title);

// A message: the fixed text (an interface string, where "\n" stands for a
// line break, since a language file holds one line per string) and the
// caller's texts put in for its "%s", in order. Only the fixed text has its
// "\n" expanded: a file name or a title put in is shown as written.
struct TMessageText {
  TMessageText() = default;
  TMessageText(std::u16string fixed_text) : fixed(std::move(fixed_text)) {}
  TMessageText(const char16_t* fixed_text) : fixed(fixed_text) {}
  TMessageText(std::u16string fixed_text, std::vector<std::u16string> inserted)
      : fixed(std::move(fixed_text)), args(std::move(inserted)) {}
  std::u16string fixed;
  std::vector<std::u16string> args;
};
// Every two-character "\n" of the text as a line break.
std::u16string ExpandLineBreaks(std::u16string_view text);
// The text shown: the fixed text expanded, then each "%s" replaced by the
// next inserted text (a "%s" without one stays).
std::u16string MessageBody(const TMessageText& message);

// Enter's button: OK when asked for, else Yes, else Retry; mbCount when
// none. Escape's: Cancel, else No, else OK.
TMsgDlgBtn DefaultButton(TMsgDlgButtons buttons);
TMsgDlgBtn CancelButton(TMsgDlgButtons buttons);
// What closing the form without a button (Escape, the frame's close box)
// answers: the cancel button's result, else Cancel.
int32_t EscapeResult(TMsgDlgButtons buttons);

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

// Margins and sizes from the font's average character size.
struct TMessMetrics {
  int32_t HorzMargin = 0, VertMargin = 0, HorzSpacing = 0, VertSpacing = 0;
  int32_t ButtonHeight = 0, ButtonSpacing = 0, ButtonWidth = 0;
};
TMessMetrics MessMetrics(int32_t cx, int32_t cy);
// The average character width: the width of "A".."Z" and "a".."z" over 52.
inline constexpr char16_t kAverageCharSample[] =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// What the window measured.
struct TMessMeasures {
  int32_t TextWidth = 0, TextHeight = 0;  // the word-wrapped message
  bool HasIcon = false;
  int32_t CaptionWidth = 0;  // single line; 0 without a given caption
  int32_t ButtonCount = 0;
  int32_t ButtonWidth = 0;  // the widest requested button
  bool HasCheck = false;
  int32_t CheckTextWidth = 0, CheckHeight = 0;
};
struct TRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t right() const { return left + width; }
  int32_t bottom() const { return top + height; }
};
struct TMessLayout {
  int32_t ClientWidth = 0, ClientHeight = 0;
  TRect Icon, Text, Check;
  int32_t ButtonTop = 0, FirstButtonLeft = 0, ButtonWidth = 0, ButtonHeight = 0, ButtonGap = 0;
};
inline constexpr int32_t kMessIconSize = 32;
TMessLayout LayoutMessForm(const TMessMetrics& metrics, const TMessMeasures& measures);

// The single-line width of a button's caption + 8, at least the minimum,
// cached per button and measured anew after a change of language.
class TButtonWidthCache {
 public:
  // language: the interface language's load count (InterfaceLanguageLoads).
  int32_t Width(TMsgDlgBtn button, uint64_t language, int32_t minimum,
                const std::function<int32_t(const std::u16string&)>& measure);

 private:
  uint64_t language_ = 0;
  bool filled_ = false;
  int32_t widths_[mbCount] = {};
};

}  // namespace sorvane::client
