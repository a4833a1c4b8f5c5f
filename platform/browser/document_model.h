// The document model: what the savers read of a tab's documents, taken in
// one snapshot instead of element by element. A snapshot holds the tab's
// documents and frames in order (the top document first, each frame's
// document after its parent, children in the order of their frame
// elements), every element in document order with its attributes, inline
// style, the computed properties and boxes the savers measure, the style
// sheets with their imports and rules, the selection, and what lies before
// the root element. The few changes the savers make to the live page go
// back as scripts addressed by document and node, through a writer.
//
// Qt-free and without the browser: the library reads snapshots that the
// host took, and the savers' tests read recorded ones.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvane::platform::browser {

// A tab as host and library name it across their seams.
using TabId = uint64_t;

struct TBox {
  double left = 0, top = 0, width = 0, height = 0;
};

// One element. Node ids are the element's place in its document's
// elements; -1 is "none".
struct TElement {
  int id = -1;
  int parent = -1;
  std::string tag;                                              // upper case ("IMG", "IFRAME")
  std::vector<std::pair<std::string, std::string>> attributes;  // in source order
  std::string style;                                            // inline style (cssText)
  // Computed style: "display", "position", "visibility", "left", "top",
  // "margin-left", "margin-top", "overflow", "clip", "background-image",
  // "filter".
  std::map<std::string, std::string> computed;
  TBox rect;    // border box in the frame's viewport
  TBox offset;  // offsetLeft/Top/Width/Height
  int offset_parent = -1;
  TBox client;  // clientLeft/Top/Width/Height
  double scroll_left = 0, scroll_top = 0;
  std::string inner_html;   // OBJECT and STYLE elements only
  std::string inner_text;   // H1-H5, and DIVs whose id holds "title", only
  std::string current_src;  // IMG, VIDEO, AUDIO: the source the element chose
  // CANVAS, and IMG showing a blob: address: a data: address of its
  // picture (empty when another origin's picture tainted it).
  std::string canvas_data;
  int frame = -1;  // FRAME/IFRAME: the snapshot's document it shows
  // Inside an open shadow root: such elements follow their host (its
  // shadow tree first, then its children), and the host is their parent.
  bool shadow = false;

  // The attribute's value; empty when missing. Names compare without case.
  std::string Attribute(const std::string& name) const;
  bool HasAttribute(const std::string& name) const;
  std::string Computed(const std::string& property) const;
};

struct TStyleRule {
  int type = 0;          // CSSRule type: 1 style, 3 import, 4 media, 5 font-face, ...
  std::string selector;  // style rules
  std::string style;     // the declarations of a style rule (cssText of its style)
  std::string text;      // the whole rule (cssText)
  std::string href;      // import rules
  std::string media;     // import rules
};

struct TStyleSheet {
  std::string href;  // empty for a STYLE element's sheet
  std::string media;
  std::string title;
  bool disabled = false;
  int owner = -1;        // the LINK or STYLE element; -1 for an imported sheet
  bool readable = true;  // false: another origin's sheet whose rules the page may not read
  std::vector<TStyleRule> rules;
  std::vector<TStyleSheet> imports;  // in the order of the import rules

  // The sheet's text as the rules give it: each rule's cssText on a line.
  std::string CssText() const;
};

struct TSelection {
  std::string type = "None";  // "None", "Caret" or "Range"
  std::string text;
  std::string html;             // the selected fragment, serialized
  int anchor = -1, focus = -1;  // elements holding the ends
  int anchor_offset = 0, focus_offset = 0;

  bool HasText() const { return type == "Range"; }
};

struct TDocument {
  std::string frame_id;  // the engine's frame id: the address of writes
  std::string parent_frame_id;
  int parent = -1;    // index of the parent document in the snapshot
  std::string token;  // this snapshot's mark in the live document
  std::string url;
  std::string title;
  std::string base_url;  // the engine's base address (BASE elements applied)
  std::string charset;
  std::string content_type;
  std::string ready_state;
  // The root element serialized; open shadow roots written as
  // declarative shadow roots (TEMPLATE shadowroot) at the start of their host.
  std::string html;
  // The nodes before the root element (doctype, comments, elements), each
  // as its text.
  std::vector<std::string> before_root;
  std::vector<TElement> elements;
  std::vector<TStyleSheet> style_sheets;
  TSelection selection;
  double scroll_x = 0, scroll_y = 0;
  std::vector<int> frames;  // the documents of its frames, in frame-element order
  // Every address the document loaded (its resource timing entries): what
  // scripts fetched and styles the engine computed included.
  std::vector<std::string> loaded;

  const TElement* Element(int id) const;
  // The elements with this tag (upper case), in document order.
  std::vector<const TElement*> ElementsByTag(const std::string& tag) const;
  // The number of elements below an element (its "all" collection).
  size_t DescendantCount(int id) const;
};

class TPageSnapshot {
 public:
  // Reads a snapshot's JSON; nullopt (with error set) when it is no snapshot.
  static std::optional<TPageSnapshot> Parse(const std::string& json, std::string* error = nullptr);
  std::string ToJson() const;

  TabId tab = 0;
  std::vector<TDocument> documents;  // [0] is the top document

  const TDocument* Top() const { return documents.empty() ? nullptr : &documents[0]; }
  const TDocument* Document(int index) const;
  const TDocument* DocumentOfFrame(const std::string& frame_id) const;
};

// Runs a script in one document of a tab: the host's side of writes.
class TDocumentWriter {
 public:
  virtual ~TDocumentWriter() = default;
  // The script's value as JSON text; nullopt (with error set) when it
  // failed or the document was not the snapshot's any more.
  virtual std::optional<std::string> RunScript(const std::string& frame_id,
                                               const std::string& script, std::string* error) = 0;
};

// The writes the savers make, as scripts for a document of a snapshot. A
// script fails when the document is no longer the one the snapshot read
// or the node is gone; every text it carries is a JSON string literal.
namespace writes {
std::string SetAttribute(const TDocument& document, int node, const std::string& name,
                         const std::string& value);
std::string RemoveAttribute(const TDocument& document, int node, const std::string& name);
// Appends <base href> to the HEAD (creating the HEAD when missing).
std::string AppendBase(const TDocument& document, const std::string& href);
std::string ClearSelection(const TDocument& document);
// Paints the selection's background (the editor's highlight colour).
std::string HighlightSelection(const TDocument& document, const std::string& colour);
// A body of our own code run in the document's world of ours (the user
// scripts' "document" and "window" reach the page only through these):
// its return value is the script's value.
std::string Evaluate(const TDocument& document, const std::string& body);
}  // namespace writes

// Sends a write to the document; false (with error set) when it failed.
bool Write(TDocumentWriter& writer, const TDocument& document, const std::string& script,
           std::string* error = nullptr);

}  // namespace sorvane::platform::browser
