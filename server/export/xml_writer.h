// A small XML document writer for the XML and XBEL exports: elements,
// attributes and text nodes in a tree, written as UTF-8. Indentation is made
// of text nodes: a carriage return and one TAB per level before each
// element, as the exports lay their documents out.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/date_helpers.h"

namespace sorvane {

class TXmlNode {
 public:
  bool IsText = false;
  std::string name;   // element name; empty for a text node
  std::string value;  // text of a text node
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<std::unique_ptr<TXmlNode>> children;

  TXmlNode* AddElement(std::string elementName);
  void AddText(std::string text);
  void SetAttribute(std::string attrName, std::string attrValue);
};

// The document kinds and their fixed prolog and root.
enum class TXmlTemplate { xtPlain, xtItems, xtXBEL };

class TXMLer {
 public:
  explicit TXMLer(TXmlTemplate kind);

  TXmlNode* root() { return &root_; }

  void AddAttribute(TXmlNode* node, std::string_view name, std::string_view value);
  // The indentation, a new element, one level deeper.
  TXmlNode* CreateKnotNode(TXmlNode* parent, std::string_view name);
  // One level up, and the indentation before the closing tag.
  void CloseKnotNode(TXmlNode* node);
  // The indentation and an element holding value as its text.
  TXmlNode* CreateNode(TXmlNode* parent, std::string_view name, std::u16string_view value);
  // The same, typed as a date and time.
  TXmlNode* CreateMDDateNode(TXmlNode* parent, std::string_view name, TDateTime date);

  // The whole document.
  std::string Text() const;

 private:
  std::string prolog_;
  TXmlNode root_;
  std::string XMLindent = "\r\t";
};

// Text and attribute escapes; characters XML cannot hold are dropped.
std::string XmlEscapeText(std::string_view text);
std::string XmlEscapeAttr(std::string_view text);

}  // namespace sorvane
