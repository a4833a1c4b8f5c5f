// A small element tree of an XML document, read with expat: names and
// attributes as written in the file (prefixes kept), texts in UTF-8. No
// external entity or DTD is ever loaded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvane::mainwindow {

struct TXmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<TXmlElement>> children;
  std::string text;  // the element's own character data

  // The attribute's value, empty when it is missing.
  std::string Attribute(std::string_view attribute) const;
  bool HasAttribute(std::string_view attribute) const;
  // The character data of the element and all its descendants, in order.
  std::string AllText() const;
};

struct TXmlDocument {
  std::unique_ptr<TXmlElement> root;
  std::string encoding;  // from the XML declaration, empty without one
};

// Nothing when the bytes are not a well-formed document (or nest deeper
// than the readers walk).
std::optional<TXmlDocument> ParseXmlDocument(std::string_view bytes);

}  // namespace sorvane::mainwindow
