/*
 * Drives a web page as an editor by building JavaScript and passing it to a runner function given
 * at construction. Text put into a script as data is quoted by JsLiteral first. The page keeps the
 * pen, the marks and the changed flag in its own window variables, and StateScript reports the
 * toolbar state as lines that ParseEditorState turns back into fields. Colours are read from the
 * settings at construction and written back at destruction.
 */
#include "client/capture/html_editor.h"

#include <cstdio>

#include "client/core/settings.h"
#include "common/app_settings.h"

namespace sorvane::capture {

namespace {

// text as a JavaScript string literal: every character outside plain
// printable ASCII escaped, so no text ends the literal or the script.
std::string JsLiteral(std::string_view text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20 || ch == 0x7F || ch == '<' || ch == '>') {
      // A backslash, x, two digits and the ending zero take 5 of the 8 bytes. < becomes \x3c, so a
      // closing script tag in the text never appears as one.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", ch);
      out += escaped;
    } else {
      out += static_cast<char>(ch);  // UTF-8 bytes pass as they are
    }
  }
  return out + "\"";
}

// The block formats the engine's formatBlock takes, by their names.
const std::vector<std::pair<std::string, std::string>>& BlockFormats() {
  // Read both ways: SetFontStyle goes from name to tag and ParseEditorState from tag to name, so
  // both sides must stay unique.
  static const std::vector<std::pair<std::string, std::string>> formats = {
      {"Normal", "p"},     {"Formatted", "pre"},    {"Address", "address"},  {"Heading 1", "h1"},
      {"Heading 2", "h2"}, {"Heading 3", "h3"},     {"Heading 4", "h4"},     {"Heading 5", "h5"},
      {"Heading 6", "h6"}, {"Numbered List", "ol"}, {"Bulleted List", "ul"}, {"Paragraph", "div"}};
  return formats;
}

std::vector<std::string> StyleNames() {
  std::vector<std::string> names;
  for (const auto& [name, tag] : BlockFormats()) names.push_back(name);
  return names;
}

}  // namespace

std::string Color2HTML(TColor color) {
  // TColor holds red in the lowest byte and blue in the third, the reverse of HTML: 0x000080 gives
  // #800000. The 8 bytes hold the hash, six digits and the ending zero exactly.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", color & 0xFF, (color >> 8) & 0xFF,
                (color >> 16) & 0xFF);
  return text;
}

const std::vector<TColor>& StandardColors() {
  static const std::vector<TColor> colors = {
      0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
      0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  return colors;
}

// A line without = or with an unknown key is skipped, and a key that does not come leaves its
// field at the default.
TEditorState ParseEditorState(std::string_view answer) {
  TEditorState state;
  size_t at = 0;
  while (at < answer.size()) {
    size_t end = answer.find('\n', at);
    if (end == std::string_view::npos) end = answer.size();
    const std::string_view line = answer.substr(at, end - at);
    at = end + 1;
    const size_t equal = line.find('=');
    if (equal == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equal), value = line.substr(equal + 1);
    const bool on = value == "1";
    if (key == "bold")
      state.Bold = on;
    else if (key == "italic")
      state.Italic = on;
    else if (key == "underline")
      state.Underline = on;
    else if (key == "ol")
      state.NumberedList = on;
    else if (key == "ul")
      state.BulletList = on;
    else if (key == "undo")
      state.CanUndo = on;
    else if (key == "redo")
      state.CanRedo = on;
    else if (key == "cut")
      state.CanCut = on;
    else if (key == "copy")
      state.CanCopy = on;
    else if (key == "paste")
      state.CanPaste = on;
    else if (key == "pen")
      state.HighlightPen = on;
    else if (key == "font")
      state.FontName = std::string(value);
    else if (key == "size")
      state.FontSize = std::atoi(std::string(value).c_str());
    else if (key == "block") {
      for (const auto& [name, tag] : BlockFormats())
        if (tag == value) state.FontStyle = name;
    } else if (key == "align") {
      // Tested in this order, as the toolbar shows one of them.
      if (value == "right")
        state.TextAlignment = taRightJustify;
      else if (value == "left")
        state.TextAlignment = taLeftJustify;
      else if (value == "center")
        state.TextAlignment = taCenter;
      else if (value == "full")
        state.TextAlignment = taJustify;
    }
  }
  // Brings the size into 1 to 7, with 0 for unknown: 9 becomes 7, while -2 or an empty value
  // becomes 0.
  if (state.FontSize < 1 || state.FontSize > 7) state.FontSize = state.FontSize > 7 ? 7 : 0;
  return state;
}

THTMLEditor::THTMLEditor(TRunScript run, client::TSettings* sets)
    : run_(std::move(run)), sets_(sets) {
  if (!sets_) return;
  CurFC = static_cast<TColor>(sets_->GetInt(TAppSets::kCurFC, 0));
  CurHL = static_cast<TColor>(sets_->GetInt(TAppSets::kCurHL, 0xFFFFFF));
  // A saved CurFC of 0x123456 is not in the table and becomes CustomFC itself; with 0x0000FF,
  // which is, CustomFC comes from its own setting.
  const auto standard = [](TColor color) {
    for (TColor known : StandardColors())
      if (known == color) return true;
    return false;
  };
  // A current colour outside the standard ones is the custom one.
  CustomFC = standard(CurFC) ? static_cast<TColor>(sets_->GetInt(TAppSets::kCustomFC, 0)) : CurFC;
  CustomHL =
      standard(CurHL) ? static_cast<TColor>(sets_->GetInt(TAppSets::kCustomHL, 0xFFFFFF)) : CurHL;
}

THTMLEditor::~THTMLEditor() {
  // The settings are not owned and must outlive the editor. An early return must not be put
  // between the pause and the unpause below.
  if (!sets_) return;
  sets_->PauseSets();
  sets_->SetInt(TAppSets::kCurFC, static_cast<int32_t>(CurFC));
  sets_->SetInt(TAppSets::kCustomFC, static_cast<int32_t>(CustomFC));
  sets_->SetInt(TAppSets::kCurHL, static_cast<int32_t>(CurHL));
  sets_->SetInt(TAppSets::kCustomHL, static_cast<int32_t>(CustomHL));
  sets_->UnpauseSets();
}

// A command that is not enabled now is not run and gives false, and so does a thrown error.
// "fontSize" with "5" ends in execCommand("fontSize",false,"5").
std::string THTMLEditor::CommandScript(std::string_view command, std::string_view value) {
  return "(function(){try{return document.queryCommandEnabled(" + JsLiteral(command) +
         ")&&document.execCommand(" + JsLiteral(command) + ",false," + JsLiteral(value) +
         ");}catch(e){return false;}})()";
}

// Commands such as bold toggle, so the command runs only when the page's state differs from
// wanted. With bold on and wanted true nothing runs and the script answers false, which is
// therefore no sign of failure.
std::string THTMLEditor::StateCommandScript(std::string_view command, bool wanted) {
  const std::string name = JsLiteral(command);
  return "(function(){try{if(document.queryCommandState(" + name +
         ")!==" + (wanted ? "true" : "false") + ")return document.execCommand(" + name +
         ",false,null);return false;}catch(e){return false;}})()";
}

// The keys must match those in ParseEditorState. Line breaks in values become spaces because a
// newline ends an entry. A state query that throws counts as off, an enabled query that throws as
// available. The first justify state that is on wins; with none, align stays empty and sets
// nothing.
std::string THTMLEditor::StateScript() {
  return "(function(){var d=document,o=[];"
         "function s(k,c){var "
         "v=false;try{v=d.queryCommandState(c);}catch(e){}o.push(k+'='+(v?1:0));}"
         "function e(k,c){var "
         "v=true;try{v=d.queryCommandEnabled(c);}catch(x){}o.push(k+'='+(v?1:0));}"
         "function q(k,c){var v='';try{v=String(d.queryCommandValue(c)||'');}catch(x){}"
         "o.push(k+'='+v.replace(/[\\r\\n]/g,' '));}"
         "s('bold','bold');s('italic','italic');s('underline','underline');"
         "s('ol','insertOrderedList');s('ul','insertUnorderedList');"
         "var a='';['Right','Left','Center','Full'].forEach(function(n){"
         "try{if(!a&&d.queryCommandState('justify'+n))a=n.toLowerCase();}catch(x){}});"
         "o.push('align='+a);e('undo','undo');e('redo','redo');e('cut','cut');e('copy','copy');"
         "e('paste','paste');q('font','fontName');q('size','fontSize');q('block','formatBlock');"
         "o.push('pen='+(window.__sorvanePen?1:0));return o.join('\\n');})()";
}

// Can run again on the same page: __sorvaneWatch lets the listener be added once, while the
// changed flag is cleared each time.
std::string THTMLEditor::DesignModeScript() {
  return "(function(){document.designMode='on';window.__sorvaneDirty=false;"
         "if(!window.__sorvaneWatch){window.__sorvaneWatch=true;"
         "document.addEventListener('input',function(){window.__sorvaneDirty=true;},true);}"
         "return document.designMode;})()";
}

// The marks live in an adopted style sheet, so they do not enter the page's HTML. The sheet is
// filtered out first and pushed back only when on, so repeated calls do not stack it. The four
// backslashes shrink to two in the script and one in the CSS, which gives the paragraph sign.
std::string THTMLEditor::ShowAllTagsScript(bool on) {
  return std::string(
             "(function(){try{var d=document,s=window.__sorvaneMarks;"
             "if(!s){s=new CSSStyleSheet();s.replaceSync("
             "'body *{outline:1px dotted #8080a0 !important;outline-offset:-1px}"
             "p::after,h1::after,h2::after,h3::after,h4::after,h5::after,h6::after,"
             "li::after,pre::after,address::after{content:\"\\\\00b6\";"
             "color:#8080a0;font-weight:normal;font-style:normal}');"
             "window.__sorvaneMarks=s;}"
             "var l=d.adoptedStyleSheets.filter(function(x){return x!==s;});") +
         (on ? "l.push(s);" : "") + "d.adoptedStyleSheets=l;return " + (on ? "true" : "false") +
         ";}catch(e){return false;}})()";
}

// The listeners read __sorvanePen at each event, so a later call only changes the colour or, with
// null, stops the pen. The selection collapses after painting so that the next mouse release does
// not paint it again; a key press drops the pen.
std::string THTMLEditor::HighlightPenScript(bool on, std::string_view color) {
  return "(function(){var w=window,d=document;w.__sorvanePen=" +
         (on ? JsLiteral(color) : std::string("null")) +
         ";if(!w.__sorvanePenWatch){w.__sorvanePenWatch=true;"
         "d.addEventListener('mouseup',function(){try{if(!w.__sorvanePen)return;"
         "var s=w.getSelection();"
         "if(!s||s.type.toLowerCase()!=='range'||!s.rangeCount||s.toString()==='')return;"
         "d.execCommand('hiliteColor',false,w.__sorvanePen);s.collapseToEnd();}catch(e){}},true);"
         "d.addEventListener('keydown',function(){w.__sorvanePen=null;},true);}"
         "return !!w.__sorvanePen;})()";
}

void THTMLEditor::DoShowAllTags() {
  ShowGlyphs = !ShowGlyphs;
  Run(ShowAllTagsScript(ShowGlyphs));
}

void THTMLEditor::SetHighlightPen(bool on) {
  InBackColor = on;
  // CurHL goes in as a fixed value, so after it changes the pen needs another call to pick it up.
  Run(HighlightPenScript(on, Color2HTML(CurHL)));
}

void THTMLEditor::Run(const std::string& script, std::function<void(const std::string&)> done) {
  // Without a runner the script is dropped and done is never called.
  if (run_) run_(script, std::move(done));
}

void THTMLEditor::DoFind(std::string_view text) {
  Run("(function(){try{return window.find(" + std::string(JsLiteral(text)) +
      ",false,false,true);}catch(e){return false;}})()");
}

void THTMLEditor::BackColorIt(bool remove) {
  // With remove this is an expression the page evaluates, not a quoted value: the selection is
  // painted in the body's own background colour.
  const std::string color =
      remove ? "getComputedStyle(document.body).backgroundColor" : JsLiteral(Color2HTML(CurHL));
  Run("(function(){try{var s=window.getSelection();"
      "if(!s||s.type.toLowerCase()!=='range'||!s.rangeCount||s.toString()==='')return false;"
      "document.execCommand('hiliteColor',false," +
      color + ");s.collapseToEnd();return true;}catch(e){return false;}})()");
}

void THTMLEditor::DirtyOff() {
  Run("window.__sorvaneDirty=false");
}

void THTMLEditor::SetTextAlignment(THTMLAlignment alignment) {
  static const char* const names[] = {"justifyLeft", "justifyRight", "justifyCenter",
                                      "justifyFull"};
  if (alignment == taNone) return;
  // The enum value is the index, so THTMLAlignment has to number left, right, center and full from
  // 0; taNone has no name here and is turned away first.
  Run(CommandScript(names[alignment]));
}

void THTMLEditor::SetFontSize(int size) {
  if (size < 1 || size > 7) return;
  Run(CommandScript("fontSize", std::to_string(size)));
}

void THTMLEditor::SetFontStyle(std::string_view name) {
  for (const auto& [style, tag] : BlockFormats())
    if (style == name) Run(CommandScript("formatBlock", "<" + tag + ">"));
}

const std::vector<std::string>& THTMLEditor::GetStyles() const {
  static const std::vector<std::string> names = StyleNames();
  return names;
}

void THTMLEditor::QueryState(std::function<void(const TEditorState&)> done) {
  // done moves into the callback, so it is still there whenever the answer comes.
  Run(StateScript(), [done = std::move(done)](const std::string& answer) {
    if (done) done(ParseEditorState(answer));
  });
}

}  // namespace sorvane::capture
