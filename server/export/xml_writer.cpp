/*
 * Holds the document as a tree of nodes and turns it into text by a recursive walk when Text is
 * called. The tree keeps raw values and escaping happens during that walk, so callers must not
 * escape anything themselves. Line breaks and tabs are ordinary text nodes, taken from one
 * indentation string that CreateKnotNode lengthens and CloseKnotNode shortens; the two must be
 * called in pairs.
 */
#include "server/export/xml_writer.h"

#include <cstdio>

#include "common/string_functions.h"

namespace sorvane {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
constexpr std::string_view kXbelDocType =
    "<!DOCTYPE xbel PUBLIC \"+//IDN python.org//DTD XML Bookmark Exchange Language 1.0//EN//XML\" "
    "\"http://www.python.org/topics/xml/dtds/xbel-1.0.dtd\">\r\n";

// Control characters other than TAB, LF and CR cannot appear in XML 1.0.
bool Forbidden(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

void Write(const TXmlNode& node, std::string& out) {
  if (node.IsText) {
    out += XmlEscapeText(node.value);
    return;
  }
  out += '<';
  // Element and attribute names go out as they are, so they must already be valid XML names.
  out += node.name;
  for (const auto& [name, value] : node.attrs) {
    out += ' ';
    out += name;
    out += "=\"";
    out += XmlEscapeAttr(value);
    out += '"';
  }
  // A closed knot node holds at least its indentation, so it gets a start and an end tag even with
  // nothing else inside.
  if (node.children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const auto& child : node.children) Write(*child, out);
  out += "</";
  out += node.name;
  out += '>';
}

// One escape for both places: a value in quotes also keeps its quote and its
// tabs and line ends (a reader folds those to blanks), text its ">".
std::string XmlEscape(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The bytes of multi-byte UTF-8 characters are 0x80 and above when read as unsigned, so they
    // pass the test and are copied unchanged.
    const unsigned char b = static_cast<unsigned char>(c);
    if (Forbidden(b)) continue;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += attribute ? ">" : "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      // Text keeps the bare CR because the indentation is made of it; an escape there would fill
      // the layout with "&#13;".
      case '\r':
        out += attribute ? "&#13;" : "\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string XmlEscapeText(std::string_view text) {
  return XmlEscape(text, false);
}

std::string XmlEscapeAttr(std::string_view text) {
  return XmlEscape(text, true);
}

// The parent owns the new node. The returned pointer stays valid as more children are added, since
// the vector moves the owning pointers and not the nodes.
TXmlNode* TXmlNode::AddElement(std::string elementName) {
  auto node = std::make_unique<TXmlNode>();
  node->name = std::move(elementName);
  children.push_back(std::move(node));
  return children.back().get();
}

void TXmlNode::AddText(std::string text) {
  auto node = std::make_unique<TXmlNode>();
  node->IsText = true;
  node->value = std::move(text);
  children.push_back(std::move(node));
}

// Replaces an existing value in its place, because XML does not allow the same attribute twice on
// one element.
void TXmlNode::SetAttribute(std::string attrName, std::string attrValue) {
  for (auto& attr : attrs) {
    if (attr.first == attrName) {
      attr.second = std::move(attrValue);
      return;
    }
  }
  attrs.emplace_back(std::move(attrName), std::move(attrValue));
}

TXMLer::TXMLer(TXmlTemplate kind) {
  prolog_ = kDeclaration;
  switch (kind) {
    case TXmlTemplate::xtItems:
      root_.name = "sorvaneitems";
      // Declares the dt prefix that CreateMDDateNode uses; the other two kinds do not declare it.
      root_.SetAttribute("xmlns:dt", "urn:schemas-microsoft-com:datatypes");
      break;
    case TXmlTemplate::xtXBEL:
      prolog_ += kXbelDocType;
      root_.name = "xbel";
      root_.SetAttribute("version", "1.0");
      break;
    case TXmlTemplate::xtPlain:
      root_.name = "root";
      break;
  }
}

void TXMLer::AddAttribute(TXmlNode* node, std::string_view name, std::string_view value) {
  node->SetAttribute(std::string(name), std::string(value));
}

// The first knot under the root is written at "\r\t", and what goes into it at "\r\t\t".
TXmlNode* TXMLer::CreateKnotNode(TXmlNode* parent, std::string_view name) {
  parent->AddText(XMLindent);
  TXmlNode* node = parent->AddElement(std::string(name));
  XMLindent += '\t';
  return node;
}

void TXMLer::CloseKnotNode(TXmlNode* node) {
  // Shortened before it is written, so the closing tag lines up with its opening tag. The root is
  // closed this way too: the initial "\r\t" becomes "\r".
  if (!XMLindent.empty()) XMLindent.pop_back();
  node->AddText(XMLindent);
}

TXmlNode* TXMLer::CreateNode(TXmlNode* parent, std::string_view name, std::u16string_view value) {
  parent->AddText(XMLindent);
  TXmlNode* node = parent->AddElement(std::string(name));
  // An empty value adds no text node, so the element is written as a single empty tag.
  if (!value.empty()) node->AddText(WideToUtf8(value));
  return node;
}

TXmlNode* TXMLer::CreateMDDateNode(TXmlNode* parent, std::string_view name, TDateTime date) {
  parent->AddText(XMLindent);
  TXmlNode* node = parent->AddElement(std::string(name));
  node->SetAttribute("dt:dt", "dateTime");
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  // A date that cannot be decoded leaves the element typed but empty. A decoded one reads like
  // 2004-03-09T07:05:00; milliseconds are dropped.
  if (DecodeDateTime(date, year, month, day, hour, minute, second, msec)) {
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    node->AddText(text);
  }
  return node;
}

std::string TXMLer::Text() const {
  std::string out = prolog_;
  Write(root_, out);
  out += "\r\n";
  return out;
}

}  // namespace sorvane
