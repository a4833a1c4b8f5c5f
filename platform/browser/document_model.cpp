/*
 * Turns recorded page snapshots from JSON into linked documents and back, and builds the scripts
 * that change the live page. TPageSnapshot::Parse reads the text without throwing on bad syntax,
 * fills the documents through one reader per type, and hands back a result after Consistent has
 * checked the references between them. ToJson runs matching writers, so a field's key and default
 * have to agree on both sides. The functions in writes wrap a script body in a check of the
 * document's token, and Write passes the finished script to a TDocumentWriter under the document's
 * frame id.
 */
#include "platform/browser/document_model.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace sorvane::platform::browser {

namespace {

using nlohmann::json;

// The size test comes first because std::equal reads as many characters from b as a holds. The
// cast to unsigned char is needed since tolower is undefined for negative char values, which UTF-8
// bytes can be.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A missing key and a value of the wrong type both read as empty, so a malformed field doesn't
// stop the parse. Int and Bool treat their fallbacks the same way.
std::string Text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The default of -1 is the model's "none" for ids and indexes; fields where zero is the neutral
// value pass 0 instead. A fractional number is cut, so 2.7 reads as 2.
int Int(const json& object, const char* key, int fallback = -1) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<int>() : fallback;
}

bool Bool(const json& object, const char* key, bool fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

TBox BoxOf(const json& object, const char* key) {
  TBox box;
  const auto it = object.find(key);
  // A list shorter than four leaves the zero box, while a non-number inside a long enough one
  // costs just that side: [5, "x", 30, 40] gives left 5, top 0, width 30, height 40.
  if (it == object.end() || !it->is_array() || it->size() < 4) return box;
  const auto at = [&](size_t i) { return (*it)[i].is_number() ? (*it)[i].get<double>() : 0.0; };
  box = {at(0), at(1), at(2), at(3)};
  return box;
}

json BoxJson(const TBox& box) {
  return json::array({box.left, box.top, box.width, box.height});
}

// The caller must pass an object: find tolerates other types, but value() throws on them. That is
// why nested imports are tested with is_object before the recursion, which keeps their order and
// depth.
TStyleSheet SheetOf(const json& in) {
  TStyleSheet sheet;
  sheet.href = Text(in, "href");
  sheet.media = Text(in, "media");
  sheet.title = Text(in, "title");
  sheet.disabled = Bool(in, "disabled", false);
  sheet.owner = Int(in, "owner");
  sheet.readable = Bool(in, "readable", true);
  for (const json& rule : in.value("rules", json::array())) {
    if (!rule.is_object()) continue;
    sheet.rules.push_back({Int(rule, "type", 0), Text(rule, "selector"), Text(rule, "style"),
                           Text(rule, "text"), Text(rule, "href"), Text(rule, "media")});
  }
  for (const json& import : in.value("imports", json::array()))
    if (import.is_object()) sheet.imports.push_back(SheetOf(import));
  return sheet;
}

json SheetJson(const TStyleSheet& sheet) {
  json rules = json::array();
  for (const TStyleRule& rule : sheet.rules) {
    // Type and text are written even when empty; the other fields are left out then, and SheetOf
    // reads their absence back as the same empty string.
    json out = {{"type", rule.type}, {"text", rule.text}};
    if (!rule.selector.empty()) out["selector"] = rule.selector;
    if (!rule.style.empty()) out["style"] = rule.style;
    if (!rule.href.empty()) out["href"] = rule.href;
    if (!rule.media.empty()) out["media"] = rule.media;
    rules.push_back(std::move(out));
  }
  json imports = json::array();
  for (const TStyleSheet& import : sheet.imports) imports.push_back(SheetJson(import));
  return {{"href", sheet.href},   {"media", sheet.media},
          {"title", sheet.title}, {"disabled", sheet.disabled},
          {"owner", sheet.owner}, {"readable", sheet.readable},
          {"rules", rules},       {"imports", imports}};
}

// The id comes from the caller, not from the JSON, and has to be the element's position in its
// document. ElementJson therefore writes no id.
TElement ElementOf(const json& in, int id) {
  TElement element;
  element.id = id;
  element.parent = Int(in, "parent");
  element.tag = Text(in, "tag");
  for (const json& pair : in.value("attributes", json::array()))
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
      element.attributes.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  element.style = Text(in, "style");
  const auto computed = in.find("computed");
  if (computed != in.end() && computed->is_object())
    for (const auto& [name, value] : computed->items())
      if (value.is_string()) element.computed[name] = value.get<std::string>();
  element.rect = BoxOf(in, "rect");
  element.offset = BoxOf(in, "offset");
  element.offset_parent = Int(in, "offsetParent");
  element.client = BoxOf(in, "client");
  const auto scroll = in.find("scroll");
  if (scroll != in.end() && scroll->is_array() && scroll->size() == 2) {
    element.scroll_left = (*scroll)[0].is_number() ? (*scroll)[0].get<double>() : 0;
    element.scroll_top = (*scroll)[1].is_number() ? (*scroll)[1].get<double>() : 0;
  }
  element.inner_html = Text(in, "innerHTML");
  element.inner_text = Text(in, "innerText");
  element.current_src = Text(in, "currentSrc");
  element.canvas_data = Text(in, "canvas");
  element.frame = Int(in, "frame");
  element.shadow = Bool(in, "shadow", false);
  return element;
}

json ElementJson(const TElement& element) {
  json attributes = json::array();
  // Two strings in braces become a two-element array, the shape ElementOf accepts. A list of pairs
  // rather than an object keeps the source order and repeated names.
  for (const auto& [name, value] : element.attributes) attributes.push_back({name, value});
  json out = {{"tag", element.tag},
              {"parent", element.parent},
              {"attributes", attributes},
              {"style", element.style},
              {"computed", element.computed},
              {"rect", BoxJson(element.rect)},
              {"offset", BoxJson(element.offset)},
              {"offsetParent", element.offset_parent},
              {"client", BoxJson(element.client)},
              {"scroll", {element.scroll_left, element.scroll_top}}};
  if (!element.inner_html.empty()) out["innerHTML"] = element.inner_html;
  if (!element.inner_text.empty()) out["innerText"] = element.inner_text;
  if (!element.current_src.empty()) out["currentSrc"] = element.current_src;
  if (!element.canvas_data.empty()) out["canvas"] = element.canvas_data;
  // Absence stands for the defaults here: no "frame" reads back as -1 and no "shadow" as false.
  // Frame 0 would still be written, as the test is for negative values.
  if (element.frame >= 0) out["frame"] = element.frame;
  if (element.shadow) out["shadow"] = true;
  return out;
}

TDocument DocumentOf(const json& in) {
  TDocument document;
  document.frame_id = Text(in, "frameId");
  document.parent_frame_id = Text(in, "parentFrameId");
  document.parent = Int(in, "parent");
  document.token = Text(in, "token");
  document.url = Text(in, "url");
  document.title = Text(in, "title");
  document.base_url = Text(in, "baseURI");
  document.charset = Text(in, "charset");
  document.content_type = Text(in, "contentType");
  document.ready_state = Text(in, "readyState");
  document.html = Text(in, "html");
  for (const json& text : in.value("beforeRoot", json::array()))
    if (text.is_string()) document.before_root.push_back(text.get<std::string>());
  int id = 0;
  // The id advances just for entries that are kept, so ids and vector positions stay equal: with
  // [object, null, object] the kept elements get 0 and 1. Element() and DescendantCount index by
  // id and rely on this.
  for (const json& element : in.value("elements", json::array()))
    if (element.is_object()) document.elements.push_back(ElementOf(element, id++));
  for (const json& sheet : in.value("styleSheets", json::array()))
    if (sheet.is_object()) document.style_sheets.push_back(SheetOf(sheet));
  // With no selection in the JSON the empty object leads to type "None" below; a value that isn't
  // an object leaves TSelection's defaults, which say "None" as well. HasText is false in both
  // cases.
  const json selection = in.value("selection", json::object());
  if (selection.is_object()) {
    document.selection.type = Text(selection, "type");
    if (document.selection.type.empty()) document.selection.type = "None";
    document.selection.text = Text(selection, "text");
    document.selection.html = Text(selection, "html");
    document.selection.anchor = Int(selection, "anchor");
    document.selection.focus = Int(selection, "focus");
    document.selection.anchor_offset = Int(selection, "anchorOffset", 0);
    document.selection.focus_offset = Int(selection, "focusOffset", 0);
  }
  const auto scroll = in.find("scroll");
  if (scroll != in.end() && scroll->is_array() && scroll->size() == 2) {
    document.scroll_x = (*scroll)[0].is_number() ? (*scroll)[0].get<double>() : 0;
    document.scroll_y = (*scroll)[1].is_number() ? (*scroll)[1].get<double>() : 0;
  }
  for (const json& frame : in.value("frames", json::array()))
    if (frame.is_number_integer()) document.frames.push_back(frame.get<int>());
  for (const json& address : in.value("loaded", json::array()))
    if (address.is_string()) document.loaded.push_back(address.get<std::string>());
  return document;
}

json DocumentJson(const TDocument& document) {
  json elements = json::array();
  for (const TElement& element : document.elements) elements.push_back(ElementJson(element));
  json sheets = json::array();
  for (const TStyleSheet& sheet : document.style_sheets) sheets.push_back(SheetJson(sheet));
  const TSelection& selection = document.selection;
  return {{"frameId", document.frame_id},
          {"parentFrameId", document.parent_frame_id},
          {"parent", document.parent},
          {"token", document.token},
          {"url", document.url},
          {"title", document.title},
          {"baseURI", document.base_url},
          {"charset", document.charset},
          {"contentType", document.content_type},
          {"readyState", document.ready_state},
          {"html", document.html},
          {"beforeRoot", document.before_root},
          {"elements", elements},
          {"styleSheets", sheets},
          {"selection",
           {{"type", selection.type},
            {"text", selection.text},
            {"html", selection.html},
            {"anchor", selection.anchor},
            {"anchorOffset", selection.anchor_offset},
            {"focus", selection.focus},
            {"focusOffset", selection.focus_offset}}},
          {"scroll", {document.scroll_x, document.scroll_y}},
          {"frames", document.frames},
          {"loaded", document.loaded}};
}

// Links and checks what the JSON gave: parents, frames and node
// references must point inside the snapshot, so that no walk runs away.
bool Consistent(const TPageSnapshot& snapshot, std::string* error) {
  const int count = static_cast<int>(snapshot.documents.size());
  for (int i = 0; i < count; ++i) {
    const TDocument& document = snapshot.documents[i];
    const int elements = static_cast<int>(document.elements.size());
    // Parents must come strictly earlier, so a walk up through parent lowers the index at each
    // step and ends at document 0. Document 2 may name 0 or 1, but not 2 itself.
    if (i == 0 ? document.parent != -1 : (document.parent < 0 || document.parent >= i)) {
      if (error) *error = "document " + std::to_string(i) + " has no parent before it";
      return false;
    }
    for (int frame : document.frames) {
      // Both ends of the link have to agree: the listed document comes later and names this one as
      // its parent. The range tests stand before the lookup, so a bad index is refused without
      // being used.
      if (frame <= i || frame >= count || snapshot.documents[frame].parent != i) {
        if (error) *error = "document " + std::to_string(i) + " lists a frame that is not its own";
        return false;
      }
    }
    for (const TElement& element : document.elements) {
      // A parent id lower than the element's own makes upward walks end at -1; element 3 may name
      // -1 to 2. offset_parent is held to the document's range instead. A frame must be -1 or one
      // of the document's listed frames, whose indexes the loop above has already checked.
      if (element.parent >= element.id || element.parent < -1 ||
          element.offset_parent >= elements || element.offset_parent < -1 ||
          (element.frame != -1 && std::find(document.frames.begin(), document.frames.end(),
                                            element.frame) == document.frames.end())) {
        if (error) *error = "element " + std::to_string(element.id) + " points outside";
        return false;
      }
    }
  }
  return true;
}

// Makes a quoted, escaped literal that can stand in script source, so quotes or line breaks in a
// value stay part of the value. Invalid UTF-8 is replaced with U+FFFD, where dump would otherwise
// throw.
std::string Literal(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A write's frame: finds the node table the snapshot left in the
// document's own script world and checks it is this snapshot's.
std::string Guarded(const TDocument& document, const std::string& body) {
  // The token is compared before the body runs, so a script built from an older snapshot throws
  // without touching the page. node() also throws for an element that has since left the document.
  // The body sits inside a function: it may use return, and what it returns becomes the script's
  // value.
  return "(function () {\n"
         "  const nodes = window.__sorvaneNodes;\n"
         "  if (!nodes || window.__sorvaneToken !== " +
         Literal(document.token) +
         ") throw new Error('the document changed since its snapshot');\n"
         "  const node = (id) => {\n"
         "    const element = nodes[id];\n"
         "    if (!element || !element.isConnected) throw new Error('the node is gone');\n"
         "    return element;\n"
         "  };\n" +
         body + "\n})()";
}

}  // namespace

// The first match wins if a name occurs twice. An attribute present with an empty value gives the
// same result as a missing one; HasAttribute tells them apart.
std::string TElement::Attribute(const std::string& name) const {
  for (const auto& [key, value] : attributes)
    if (SameName(key, name)) return value;
  return {};
}

bool TElement::HasAttribute(const std::string& name) const {
  return std::any_of(attributes.begin(), attributes.end(),
                     [&](const auto& pair) { return SameName(pair.first, name); });
}

// Unlike attribute names, property names are matched exactly, case included. A property that
// wasn't recorded gives an empty string.
std::string TElement::Computed(const std::string& property) const {
  const auto it = computed.find(property);
  return it == computed.end() ? std::string() : it->second;
}

std::string TStyleSheet::CssText() const {
  std::string text;
  for (const TStyleRule& rule : rules) {
    text += rule.text;
    text += '\n';
  }
  return text;
}

// The pointer leads into the elements vector and is good until that vector changes or the document
// goes away. An id of -1 gives nullptr, so parent and offset_parent can be passed unchecked.
const TElement* TDocument::Element(int id) const {
  return id >= 0 && id < static_cast<int>(elements.size()) ? &elements[id] : nullptr;
}

std::vector<const TElement*> TDocument::ElementsByTag(const std::string& tag) const {
  std::vector<const TElement*> found;
  for (const TElement& element : elements)
    if (element.tag == tag) found.push_back(&element);
  return found;
}

size_t TDocument::DescendantCount(int id) const {
  // Elements are in document order, so the descendants of an element
  // follow it until the first element outside it.
  if (Element(id) == nullptr) return 0;
  // Marks the element and what is found below it, so one look at the parent decides each step.
  // With parents [-1, 0, 1, 0], the count for id 1 takes element 2, whose parent 1 is marked, then
  // stops at element 3, whose parent 0 isn't: the result is 1.
  std::vector<bool> inside(elements.size(), false);
  inside[id] = true;
  size_t count = 0;
  for (size_t i = id + 1; i < elements.size(); ++i) {
    const int parent = elements[i].parent;
    if (parent < 0 || !inside[parent]) break;
    inside[i] = true;
    ++count;
  }
  return count;
}

std::optional<TPageSnapshot> TPageSnapshot::Parse(const std::string& text, std::string* error) {
  // With exceptions turned off, a syntax error gives a discarded value, which the next test
  // reports like JSON of the wrong shape.
  const json in = json::parse(text, nullptr, false);
  if (in.is_discarded() || !in.is_object() || !in.contains("documents") ||
      !in["documents"].is_array()) {
    if (error) *error = "not a page snapshot";
    return std::nullopt;
  }
  TPageSnapshot snapshot;
  const auto tab = in.find("tab");
  if (tab != in.end() && tab->is_number_unsigned()) snapshot.tab = tab->get<TabId>();
  for (const json& document : in["documents"])
    if (document.is_object()) snapshot.documents.push_back(DocumentOf(document));
  // References can be checked only once the documents are all read, since frames point forward. An
  // empty "documents" array passes, and Top() is then nullptr.
  if (!Consistent(snapshot, error)) return std::nullopt;
  return snapshot;
}

std::string TPageSnapshot::ToJson() const {
  json documents_json = json::array();
  for (const TDocument& document : documents) documents_json.push_back(DocumentJson(document));
  // Replacing invalid UTF-8 keeps one bad string taken from a page from making the whole dump
  // throw.
  return json{{"tab", tab}, {"documents", documents_json}}.dump(1, ' ', false,
                                                                json::error_handler_t::replace);
}

const TDocument* TPageSnapshot::Document(int index) const {
  return index >= 0 && index < static_cast<int>(documents.size()) ? &documents[index] : nullptr;
}

const TDocument* TPageSnapshot::DocumentOfFrame(const std::string& frame_id) const {
  for (const TDocument& document : documents)
    if (document.frame_id == frame_id) return &document;
  return nullptr;
}

namespace writes {

std::string SetAttribute(const TDocument& document, int node, const std::string& name,
                         const std::string& value) {
  // The node number is the element's id in the snapshot, used as index into the page's node table.
  // Name and value go through Literal because they are pasted into script source.
  return Guarded(document, "  node(" + std::to_string(node) + ").setAttribute(" + Literal(name) +
                               ", " + Literal(value) + ");\n  return true;");
}

std::string RemoveAttribute(const TDocument& document, int node, const std::string& name) {
  return Guarded(document, "  node(" + std::to_string(node) + ").removeAttribute(" + Literal(name) +
                               ");\n  return true;");
}

std::string AppendBase(const TDocument& document, const std::string& href) {
  // A new HEAD goes before the root's first child; if the root is empty, insertBefore with null
  // simply appends it. The BASE is added at the end of the HEAD.
  return Guarded(
      document,
      "  let head = document.head;\n"
      "  if (!head) {\n"
      "    head = document.createElement('head');\n"
      "    document.documentElement.insertBefore(head, document.documentElement.firstChild);\n"
      "  }\n"
      "  const base = document.createElement('base');\n"
      "  base.setAttribute('href', " +
          Literal(href) +
          ");\n"
          "  head.appendChild(base);\n"
          "  return true;");
}

std::string ClearSelection(const TDocument& document) {
  return Guarded(document,
                 "  const selection = document.getSelection();\n"
                 "  if (selection) selection.removeAllRanges();\n"
                 "  return true;");
}

std::string HighlightSelection(const TDocument& document, const std::string& colour) {
  // The script's value is what execCommand reports, not a fixed true as in the writes above. It
  // acts on the selection the page has when the script runs, not on the recorded one.
  return Guarded(document,
                 "  return document.execCommand('hiliteColor', false, " + Literal(colour) + ");");
}

std::string Evaluate(const TDocument& document, const std::string& body) {
  // The body goes in unquoted and needs its own return to give a value. It can call node(id) and
  // use nodes from the surrounding function.
  return Guarded(document, body);
}

}  // namespace writes

bool Write(TDocumentWriter& writer, const TDocument& document, const std::string& script,
           std::string* error) {
  // Success means that the script ran and gave a value; the value itself is dropped. The script
  // must have been built for this same document, as its token is checked in the frame named here.
  return writer.RunScript(document.frame_id, script, error).has_value();
}

}  // namespace sorvane::platform::browser
