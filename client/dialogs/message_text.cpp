/*
 * Works out what the message window shows, without touching a window. One table, indexed by
 * button, supplies names, captions and modal results; the text functions compose title and body.
 * Sizes flow from the font's character size through MessMetrics into LayoutMessForm, together with
 * what the window measured. Only TButtonWidthCache keeps state between calls.
 */
#include "client/dialogs/message_text.h"

#include <algorithm>
#include <cmath>

#include "common/interface_language.h"

namespace sorvane::client {
namespace {

struct TButtonInfo {
  const char* name;
  int32_t string_id;  // -1: the fixed caption
  const char16_t* caption;
  int32_t result;
};

// Rows must stay in the order of TMsgDlgBtn, since Info uses the button as index; a moved row
// would give a button another one's caption and result.
constexpr TButtonInfo kButtons[mbCount] = {
    {"Yes", 153, u"&Yes", mrYes},
    {"No", 154, u"&No", mrNo},
    {"OK", 155, u"OK", mrOk},
    {"Cancel", 156, u"Cancel", mrCancel},
    {"Abort", -1, u"&Abort", mrAbort},
    {"Retry", -1, u"&Retry", mrRetry},
    {"Ignore", -1, u"&Ignore", mrIgnore},
    {"All", -1, u"&All", mrAll},
    {"NoToAll", -1, u"N&o to All", mrNoToAll},
    {"YesToAll", -1, u"Yes to &All", mrYesToAll},
    {"Help", -1, u"&Help", mrNone},
};

// The clamp keeps the index inside the table: mbCount, the "none" of DefaultButton and
// CancelButton, would read the Help row.
const TButtonInfo& Info(TMsgDlgBtn button) {
  return kButtons[std::clamp<int32_t>(button, 0, mbCount - 1)];
}

}  // namespace

const char* MessButtonName(TMsgDlgBtn button) {
  return Info(button).name;
}

std::u16string MessButtonCaption(TMsgDlgBtn button) {
  const TButtonInfo& info = Info(button);
  if (info.string_id >= 0) {
    std::u16string text = InterfaceString(info.string_id);
    // An empty interface string falls through to the table's caption, so no button is left blank.
    if (!text.empty()) return text;
  }
  return info.caption;
}

int32_t MessButtonResult(TMsgDlgBtn button) {
  return Info(button).result;
}

std::u16string MessCaption(TMsgDlgType kind) {
  if (kind == TMsgDlgType::mtCustom) return {};
  // mtWarning (0) gives 149 and mtConfirmation (3) gives 152. mtCustom would give 153, the string
  // of the Yes button, hence the return above.
  const int32_t id = 149 + static_cast<int32_t>(kind);
  std::u16string text = InterfaceString(id);
  return text.empty() ? EnglishString(id) : text;
}

std::u16string MessageTitle(std::u16string_view caption, TMsgDlgType kind,
                            std::u16string_view app_title) {
  if (!caption.empty()) return std::u16string(caption);
  if (kind == TMsgDlgType::mtCustom) return std::u16string(app_title);
  return u"Varnholt Sorvane " + MessCaption(kind);
}

std::u16string ExpandLineBreaks(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end, or before another letter, is copied as it is.
    if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
      out += u'\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::u16string MessageBody(const TMessageText& message) {
  const std::u16string fixed = ExpandLineBreaks(message.fixed);
  std::u16string out;
  size_t next = 0;
  for (size_t i = 0; i < fixed.size(); ++i) {
    // Inserted texts go straight to the output and are not scanned again, so a "%s" inside a file
    // name takes no argument. Surplus arguments are dropped.
    if (fixed[i] == u'%' && i + 1 < fixed.size() && fixed[i + 1] == u's' &&
        next < message.args.size()) {
      out += message.args[next++];
      ++i;
    } else {
      out += fixed[i];
    }
  }
  return out;
}

TMsgDlgBtn DefaultButton(TMsgDlgButtons buttons) {
  for (TMsgDlgBtn button : {mbOK, mbYes, mbRetry})
    if (HasButton(buttons, button)) return button;
  return mbCount;
}

TMsgDlgBtn CancelButton(TMsgDlgButtons buttons) {
  for (TMsgDlgBtn button : {mbCancel, mbNo, mbOK})
    if (HasButton(buttons, button)) return button;
  return mbCount;
}

int32_t EscapeResult(TMsgDlgButtons buttons) {
  const TMsgDlgBtn button = CancelButton(buttons);
  // Abort with Retry has no cancel button and gives 2; Yes with No gives 7.
  return button == mbCount ? mrCancel : MessButtonResult(button);
}

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  // Rounded to the nearest, halves away from zero, as the system's does.
  const double exact = static_cast<double>(number) * numerator / denominator;
  // MulDiv(50, 7, 4) is 87.5 and gives 88. Working in double keeps the product from overflowing 32
  // bits.
  return static_cast<int32_t>(std::llround(exact));
}

// For characters of 7 by 16 the margins are 14 and 16, the spacings 18 and 20, and a button is at
// least 88 wide and 28 high.
TMessMetrics MessMetrics(int32_t cx, int32_t cy) {
  TMessMetrics m;
  m.HorzMargin = MulDiv(8, cx, 4);
  m.VertMargin = MulDiv(8, cy, 8);
  m.HorzSpacing = MulDiv(10, cx, 4);
  m.VertSpacing = MulDiv(10, cy, 8);
  m.ButtonHeight = MulDiv(14, cy, 8);
  m.ButtonSpacing = MulDiv(4, cx, 4);
  m.ButtonWidth = MulDiv(50, cx, 4);
  return m;
}

// With those metrics, an icon, a text of 200 by 16 and one button of 88, the icon block is 50 and
// the inner width 250. The client area becomes 278 by 112, with the button at left 95, top 68.
TMessLayout LayoutMessForm(const TMessMetrics& metrics, const TMessMeasures& in) {
  TMessLayout out;
  const int32_t icon_block = in.HasIcon ? kMessIconSize + metrics.HorzSpacing : 0;
  // A text lower than the icon still reserves the icon's 32 pixels, so the buttons never overlap
  // it.
  const int32_t text_height = in.HasIcon ? std::max(in.TextHeight, kMessIconSize) : in.TextHeight;
  const int32_t text_block = icon_block + in.TextWidth;
  out.ButtonWidth = in.ButtonWidth;
  out.ButtonHeight = metrics.ButtonHeight;
  out.ButtonGap = metrics.ButtonSpacing;
  const int32_t count = std::max(in.ButtonCount, 0);
  const int32_t row = count * in.ButtonWidth + std::max(count - 1, 0) * metrics.ButtonSpacing;
  const int32_t check_width = in.HasCheck ? in.CheckHeight + in.CheckTextWidth + 5 : 0;
  const int32_t check_row = in.HasCheck ? in.CheckHeight + metrics.VertSpacing : 0;
  // Adds 30 percent to the caption's width: 200 asks for 260.
  const int32_t caption_bound = in.CaptionWidth > 0 ? in.CaptionWidth * 13 / 10 : 0;
  const int32_t inner = std::max({text_block, row, icon_block + check_width, caption_bound});
  out.ClientWidth = 2 * metrics.HorzMargin + inner;
  out.ClientHeight =
      text_height + metrics.ButtonHeight + check_row + metrics.VertSpacing + 2 * metrics.VertMargin;
  if (in.HasIcon) out.Icon = {metrics.HorzMargin, metrics.VertMargin, kMessIconSize, kMessIconSize};
  out.Text = {metrics.HorzMargin + icon_block, metrics.VertMargin, in.TextWidth, in.TextHeight};
  if (in.HasCheck)
    out.Check = {out.Text.left, metrics.VertMargin + text_height + metrics.VertSpacing / 2,
                 check_width, in.CheckHeight};
  out.ButtonTop = metrics.VertMargin + text_height + check_row + metrics.VertSpacing;
  out.FirstButtonLeft = (out.ClientWidth - row) / 2;
  return out;
}

int32_t TButtonWidthCache::Width(TMsgDlgBtn button, uint64_t language, int32_t minimum,
                                 const std::function<int32_t(const std::u16string&)>& measure) {
  // language_ starts at 0, which could equal a real count, so filled_ marks the first call.
  if (!filled_ || language != language_) {
    std::fill(std::begin(widths_), std::end(widths_), 0);
    language_ = language;
    filled_ = true;
  }
  const int32_t index = std::clamp<int32_t>(button, 0, mbCount - 1);
  // 0 means not measured yet. The width is stored before the minimum is applied, so each call may
  // pass another minimum.
  if (widths_[index] == 0) widths_[index] = measure(MessButtonCaption(button)) + 8;
  return std::max(widths_[index], minimum);
}

}  // namespace sorvane::client
