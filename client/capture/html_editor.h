// The editing commands of a page in design mode (THTMLEditor): each one a
// script run in the edited page (document.execCommand and the
// queryCommand* family), the formatting state at the selection read back
// for a toolbar in one script, and the current and custom font and
// highlight colours kept in the settings. Qt-free: the owner hands in how
// a script runs in its page (the Save dialog's editor and the item
// editor each own one).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::client {
class TSettings;
}

namespace sorvane::capture {

enum THTMLAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter, taJustify, taNone };

// Colours are stored as the platform's colour values: blue, green, red
// bytes (0x00BBGGRR).
using TColor = uint32_t;
// "#RRGGBB".
std::string Color2HTML(TColor color);
// The 16 standard colours of the colour menus, black first.
const std::vector<TColor>& StandardColors();

// The formatting at the selection, as the toolbar shows it.
struct TEditorState {
  bool Bold = false, Italic = false, Underline = false;
  bool NumberedList = false, BulletList = false;
  THTMLAlignment TextAlignment = taNone;
  std::string FontName, FontStyle;
  int FontSize = 0;  // 1..7; 0 when the page gives none
  bool CanUndo = false, CanRedo = false, CanCut = true, CanCopy = true, CanPaste = true;
  // The page's highlight pen is on (a key pressed in the page ends it).
  bool HighlightPen = false;
};
// Reads the answer of StateScript(); a malformed answer gives the defaults.
TEditorState ParseEditorState(std::string_view answer);

class THTMLEditor {
 public:
  // Runs a script in the edited page and hands its value, as text, to
  // done (which may be empty).
  using TRunScript =
      std::function<void(const std::string& script, std::function<void(const std::string&)> done)>;

  // sets: where the colours are kept (none: defaults, nothing stored).
  THTMLEditor(TRunScript run, client::TSettings* sets);
  ~THTMLEditor();
  THTMLEditor(const THTMLEditor&) = delete;
  THTMLEditor& operator=(const THTMLEditor&) = delete;

  // The script that runs a named command: execCommand(command, false, value).
  static std::string CommandScript(std::string_view command, std::string_view value = {});
  // The script that sets a Boolean state (bold, italic, underline) only
  // when it differs from the wanted one.
  static std::string StateCommandScript(std::string_view command, bool wanted);
  // The script that reads the toolbar's state.
  static std::string StateScript();
  // The script that makes the page editable and starts the page's own
  // modified flag.
  static std::string DesignModeScript();
  // The script that shows or hides the formatting marks: every element
  // outlined, a mark after each paragraph. An adopted style sheet, so it
  // never becomes part of the page's markup that is saved.
  static std::string ShowAllTagsScript(bool on);
  // The script that turns the page's highlight pen on (with a colour) or
  // off: while it is on, each mouse release over a text selection
  // highlights it, and a key press turns it off.
  static std::string HighlightPenScript(bool on, std::string_view color);

  void DoUndo() { Run(CommandScript("undo")); }
  void DoRedo() { Run(CommandScript("redo")); }
  void DoDecreaseIndent() { Run(CommandScript("outdent")); }
  void DoIncreaseIndent() { Run(CommandScript("indent")); }
  void DoSuperScript() { Run(CommandScript("superscript")); }
  void DoSubScript() { Run(CommandScript("subscript")); }
  void DoInsertHR() { Run(CommandScript("insertHorizontalRule")); }
  // The owner asks for the address (the engine shows no prompt of its own).
  void DoInsertImage(std::string_view url) { Run(CommandScript("insertImage", url)); }
  void DoHyperLink(std::string_view url) { Run(CommandScript("createLink", url)); }
  // The next match of text after the selection.
  void DoFind(std::string_view text);
  // Toggles the formatting marks (ShowGlyphs).
  void DoShowAllTags();
  void DoCut() { Run(CommandScript("cut")); }
  void DoCopy() { Run(CommandScript("copy")); }
  void DoPaste() { Run(CommandScript("paste")); }
  void ForeColorIt() { Run(CommandScript("foreColor", Color2HTML(CurFC))); }
  // The highlight colour (the page's background with remove) on a text
  // selection only; the selection then collapses to its end.
  void BackColorIt(bool remove = false);
  // The owner's highlight mode (InBackColor) and the page's pen with the
  // current highlight colour.
  void SetHighlightPen(bool on);
  // Clears the page's modified flag.
  void DirtyOff();
  void InsertText(std::string_view html) { Run(CommandScript("insertHTML", html)); }

  void SetBold(bool on) { Run(StateCommandScript("bold", on)); }
  void SetItalic(bool on) { Run(StateCommandScript("italic", on)); }
  void SetUnderline(bool on) { Run(StateCommandScript("underline", on)); }
  void ToggleNumberedList() { Run(CommandScript("insertOrderedList")); }
  void ToggleBulletList() { Run(CommandScript("insertUnorderedList")); }
  void SetTextAlignment(THTMLAlignment alignment);
  void SetFontName(std::string_view name) { Run(CommandScript("fontName", name)); }
  void SetFontSize(int size);
  // A paragraph style by its name in GetStyles().
  void SetFontStyle(std::string_view name);
  // The paragraph styles the page offers (the block formats).
  const std::vector<std::string>& GetStyles() const;
  // The state at the selection, given to done.
  void QueryState(std::function<void(const TEditorState&)> done);

  TColor CurFC = 0, CustomFC = 0, CurHL = 0xFFFFFF, CustomHL = 0xFFFFFF;
  bool InBackColor = false;  // the owner's highlight mode
  bool ShowGlyphs = false;   // the formatting marks are shown

 private:
  void Run(const std::string& script, std::function<void(const std::string&)> done = {});

  TRunScript run_;
  client::TSettings* sets_;
};

}  // namespace sorvane::capture
