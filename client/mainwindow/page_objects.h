// The page's "document" and "window" as scripts see them: objects whose
// every member read, write and call runs in the page through the document
// model's writes (a world of our own, never the page's own scripts), one
// blocking request each. Values cross as JSON: numbers, text, Booleans and
// null; an object comes back as another such object.
#pragma once

#include <string>

#include "client/mainwindow/script_host.h"
#include "platform/browser/document_model.h"

namespace sorvane::client::scripts {

class TLivePageObjects : public TPageObjects {
 public:
  // top: the tab's top document; may be the document itself.
  TLivePageObjects(platform::browser::TDocumentWriter& writer,
                   const platform::browser::TDocument& document,
                   const platform::browser::TDocument& top)
      : writer_(writer), document_(document), top_(top) {}
  QJSValue Document(TScriptControl& control) override;
  QJSValue Window(TScriptControl& control) override;
  QJSValue TopDocument(TScriptControl& control) override;

 private:
  platform::browser::TDocumentWriter& writer_;
  const platform::browser::TDocument& document_;
  const platform::browser::TDocument& top_;
};

// An object of the page reached by a path of our own from the document's
// global ("document", "window", then member names).
class TRemoteObject : public TScriptObject {
 public:
  TRemoteObject(platform::browser::TDocumentWriter& writer,
                const platform::browser::TDocument& document, std::string path)
      : writer_(writer), document_(document), path_(std::move(path)) {}
  std::optional<TMember> OwnMember(const QString& name) const override;
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override;

 private:
  // Runs body in the page; its JSON answer {"v": value} or {"o": path}.
  QJSValue Run(const std::string& body, TScriptControl& control);

  platform::browser::TDocumentWriter& writer_;
  const platform::browser::TDocument& document_;
  std::string path_;
  mutable std::vector<QString> names_;
};

}  // namespace sorvane::client::scripts
