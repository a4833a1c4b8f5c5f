// The running save as save scripts see it: the request's title, comment,
// keywords, icon and citation, what kind of save runs, its target
// category, the replacement of an existing item, and stopping it.
#pragma once

#include "client/capture/item_to_save.h"
#include "client/mainwindow/script_objects.h"

namespace sorvane::client::scripts {

// The icon mark's name as scripts write it: the interface text, "&"
// removed, lower case; empty for marks without one.
std::u16string IconMarkName(int mark);
// The mark a name gives, compared in the order standard, custom, mark 1 to
// 18; -1 when none.
int IconMarkFromName(std::u16string_view name);

// The citation of the item being saved ("Elements"): its fields by name,
// read and written; the walk takes the page's author and copyright only
// where the citation has none.
class TCitationObject : public TScriptObject {
 public:
  explicit TCitationObject(TItemCitation& citation) : citation_(citation) {}
  std::vector<TPublished> Published() const override;
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override;

 private:
  TItemCitation& citation_;
};

class TSaverProxy : public TScriptObject {
 public:
  TSaverProxy(capture::TVoduvirItem& job, TCatObject::TFill fill)
      : job_(job), fill_(std::move(fill)) {}
  std::optional<TMember> OwnMember(const QString& name) const override;
  std::vector<TPublished> Published() const override;
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override;

 private:
  void SetTitle(const QJSValue& value);
  void SetPageIcon(const QJSValue& value);
  void ReplacePage(const QJSValue& value, TScriptControl& control);
  TCat* TargetCat() const;

  capture::TVoduvirItem& job_;
  TCatObject::TFill fill_;
};

}  // namespace sorvane::client::scripts
