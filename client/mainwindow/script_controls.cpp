/*
 * Gives scripts a form they can fill with Qt widgets and show modally. TScriptForm owns the
 * dialog; TControlObject, TListItemsObject and TListItemObject wrap widgets and list items for the
 * bridge, which calls their Published and Invoke. A class name stored on each widget decides which
 * properties and members it has, so it must be set before the widget gets its wrapper. Wrappers
 * never own what they wrap: they check on each use that it still exists. Events come back through
 * TScriptControl::RunProc, by procedure names built from the control's name.
 */
#include "client/mainwindow/script_controls.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <algorithm>
#include <string_view>

namespace sorvane::client::scripts {
namespace {

// The class a control was made as, kept on its widget.
constexpr char kClassProperty[] = "scriptClass";
// A dynamic property, used on buttons and on the form. Never set, it reads as 0, which means no
// result.
constexpr char kModalResultProperty[] = "scriptModalResult";
// Absent from the classes open to ADD, so a script cannot create a second form.
constexpr char kFormClass[] = "TForm";
// Lies between the generic ids, 0 to 4, and the published ones, from 100, so it clashes with
// neither.
constexpr int kShowModal = 50;
// The modal result of a form closed without one: cancelled.
constexpr int kCancelled = 2;

// The control classes scripts may create with "ADD".
const std::vector<QString>& ScriptControlClasses() {
  // Each name here needs its branch in MakeControl, since Add uses the widget made without testing
  // it, and its properties in TControlObject::Own.
  static const std::vector<QString> classes{"TButton", "TPanel",       "TEdit",
                                            "TLabel",  "TRadioButton", "TListView"};
  return classes;
}

// Empty for null and for widgets that were not made as script controls, such as the inner parts of
// a list view. Callers use the empty result to leave those out.
QString ClassOf(const QWidget* widget) {
  return widget ? widget->property(kClassProperty).toString() : QString();
}

bool IsWindowed(const QString& cls) {
  return cls == QLatin1String(kFormClass) || cls == QLatin1String("TPanel");
}

// A control's child controls, in the order they were added.
std::vector<QWidget*> ChildControls(QWidget& parent) {
  // Direct children only: a button on a panel is a child of the panel, not of the form.
  std::vector<QWidget*> children;
  for (QObject* child : parent.children())
    if (auto* widget = qobject_cast<QWidget*>(child); widget && !ClassOf(widget).isEmpty())
      children.push_back(widget);
  return children;
}

// The pointer turns null when Qt destroys the widget, so a script that kept a proxy gets an error
// instead of a dead reference.
QWidget& Alive(const QPointer<QWidget>& widget) {
  if (!widget) throw EScriptError(kExceptionCode, "The control no longer exists");
  return *widget;
}

// Runs the script's procedure of an event.
void Bind(QWidget& widget, const QString& event, TScriptControl& control) {
  // A control Button1 with OnClick runs Button1_OnClick. The name is fixed at this moment, so the
  // widget must have its object name already.
  const QString proc = widget.objectName() + QStringLiteral("_") + event;
  // The connection keeps this bare pointer, so the control must outlive the widget's signals.
  TScriptControl* engine = &control;
  const auto run = [engine, proc] { engine->RunProc(proc); };
  // A class without a matching signal is left unconnected: a label has no OnClick here.
  if (event == QLatin1String("OnClick")) {
    if (auto* button = qobject_cast<QAbstractButton*>(&widget))
      QObject::connect(button, &QAbstractButton::clicked, button, run);
    else if (auto* list = qobject_cast<QTreeWidget*>(&widget))
      QObject::connect(list, &QTreeWidget::itemClicked, list, run);
  } else if (event == QLatin1String("OnChange")) {
    // textChanged also fires when the script writes Text, so an OnChange procedure that changes
    // its own edit's text runs again inside itself.
    if (auto* edit = qobject_cast<QLineEdit*>(&widget))
      QObject::connect(edit, &QLineEdit::textChanged, edit, run);
    else if (auto* list = qobject_cast<QTreeWidget*>(&widget))
      QObject::connect(list, &QTreeWidget::itemSelectionChanged, list, run);
  }
}

// OnEnter and OnExit: the control taking and losing the focus.
class TFocusEvents : public QObject {
 public:
  // Being a child of the widget, the filter is deleted with it. The name is copied now, so it must
  // be set before.
  TFocusEvents(QWidget& widget, TScriptControl& control)
      : QObject(&widget), control_(control), name_(widget.objectName()) {}
  // The procedure runs before the widget handles the event. The base class returns false, so the
  // event still reaches the widget.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) control_.RunProc(name_ + QStringLiteral("_OnEnter"));
    if (event->type() == QEvent::FocusOut) control_.RunProc(name_ + QStringLiteral("_OnExit"));
    return QObject::eventFilter(watched, event);
  }

 private:
  TScriptControl& control_;
  QString name_;
};

// Compares the exact spelling, so Add passes the name from the class list and not the script's. An
// unlisted class gives null.
std::unique_ptr<QWidget> MakeControl(const QString& cls) {
  std::unique_ptr<QWidget> widget;
  QSize size;
  if (cls == QLatin1String("TButton")) {
    widget = std::make_unique<QPushButton>();
    size = {75, 25};
  } else if (cls == QLatin1String("TPanel")) {
    widget = std::make_unique<QGroupBox>();
    size = {185, 41};
  } else if (cls == QLatin1String("TEdit")) {
    widget = std::make_unique<QLineEdit>();
    size = {121, 21};
  } else if (cls == QLatin1String("TLabel")) {
    widget = std::make_unique<QLabel>();
    size = {65, 17};
  } else if (cls == QLatin1String("TRadioButton")) {
    widget = std::make_unique<QRadioButton>();
    size = {113, 17};
  } else if (cls == QLatin1String("TListView")) {
    auto list = std::make_unique<QTreeWidget>();
    // One column with no header and no expand marks makes the tree look like a plain list.
    list->setColumnCount(1);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    widget = std::move(list);
    size = {250, 150};
  }
  if (widget) {
    // TControlObject copies the class when it is constructed, so it has to be on the widget by
    // now.
    widget->setProperty(kClassProperty, cls);
    widget->resize(size);
  }
  return widget;
}

// Keeps a plain pointer to the item, since a QTreeWidgetItem is no QObject and QPointer cannot
// watch it. Invoke therefore looks for the item in its list before touching it.
class TListItemObject : public TScriptObject {
 public:
  TListItemObject(QTreeWidget& list, QTreeWidgetItem& item) : list_(&list), item_(&item) {}
  // The order fixes the ids: Caption is 100 and Index 101, as Invoke expects.
  std::vector<TPublished> Published() const override { return {{"Caption", true}, {"Index"}}; }
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override {
    // The item is ours only while its list holds it.
    const int index = list_ ? list_->indexOfTopLevelItem(item_) : -1;
    if (index < 0) throw EScriptError(kExceptionCode, "The list item no longer exists");
    if (id == kFirstPublishedId) {
      if (kind == TInvokeKind::Put) item_->setText(0, args.value(0).toString());
      return item_->text(0);
    }
    if (id == kFirstPublishedId + 1) return index;
    return TScriptObject::Invoke(id, kind, args, control);
  }

 private:
  QPointer<QTreeWidget> list_;
  QTreeWidgetItem* item_;
};

// The item's address is the identity, so Items(0) and a loop over Items give the same proxy. A
// null item gives null without running the lambda.
QJSValue ItemProxy(QTreeWidget& list, QTreeWidgetItem* item, TScriptControl& control) {
  return control.GetProxy(item, [&] { return std::make_shared<TListItemObject>(list, *item); });
}

// A list view's "Items".
class TListItemsObject : public TScriptObject {
 public:
  explicit TListItemsObject(QTreeWidget& list) : list_(&list) {}
  // A destroyed list answers 0, not -1, so COUNT stays a known name and Invoke can report that the
  // control is gone.
  int Count() const override { return list_ ? list_->topLevelItemCount() : 0; }
  bool CanAdd() const override { return true; }
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override {
    QTreeWidget& list = List();
    if (id == kAddId) {
      CheckCount(args, 0);
      // Constructing the item with the list as parent appends it and hands it to the list.
      auto* item = new QTreeWidgetItem(&list);
      return ItemProxy(list, item, control);
    }
    if (id == kValueId) {
      // An item by its index or its caption (any case).
      CheckCount(args, 1);
      QTreeWidgetItem* found = nullptr;
      // Only a number counts as an index: Items(1) is the second item, while Items("1") looks for
      // that caption. An index out of range gives null and ends as the same error as an unknown
      // caption.
      if (args[0].isNumber()) {
        found = list.topLevelItem(args[0].toInt());
      } else {
        const QString caption = args[0].toString();
        // Captions may repeat; the first in list order wins.
        for (int i = 0; i < list.topLevelItemCount() && !found; ++i)
          if (list.topLevelItem(i)->text(0).compare(caption, Qt::CaseInsensitive) == 0)
            found = list.topLevelItem(i);
      }
      if (found == nullptr) throw EScriptError(kMemberNotFound, "Member not found");
      return ItemProxy(list, found, control);
    }
    return TScriptObject::Invoke(id, kind, args, control);
  }
  QJSValueList Elements(TScriptControl& control) override {
    QJSValueList items;
    QTreeWidget& list = List();
    for (int i = 0; i < list.topLevelItemCount(); ++i)
      items.append(ItemProxy(list, list.topLevelItem(i), control));
    return items;
  }

 private:
  QTreeWidget& List() const {
    if (!list_) throw EScriptError(kExceptionCode, "The control no longer exists");
    return *list_;
  }
  QPointer<QTreeWidget> list_;
};

QJSValue ControlProxy(QWidget* widget, TScriptControl& control);

// The form or one of its controls.
class TControlObject : public TScriptObject {
 public:
  explicit TControlObject(QWidget& widget) : widget_(&widget), cls_(ClassOf(&widget)) {}

  // Matched exactly, unlike the other names: ShowModal works, showmodal is unknown.
  std::optional<TMember> OwnMember(const QString& name) const override {
    if (cls_ == QLatin1String(kFormClass) && name == QLatin1String("ShowModal"))
      return TMember{kShowModal, TMemberKind::Method};
    return std::nullopt;
  }
  std::vector<TPublished> Published() const override {
    // The seven common properties take ids 100 to 106 and those of the class follow, so a button's
    // Caption is 107 and its ModalResult 108. Ids from 107 up mean different things for different
    // classes.
    std::vector<TPublished> published{{"Name"},         {"Left", true},   {"Top", true},
                                      {"Width", true},  {"Height", true}, {"Visible", true},
                                      {"Enabled", true}};
    // Items can only be read; its elements change through the collection it returns.
    for (const char* name : Own()) published.push_back({name, std::string_view(name) != "Items"});
    return published;
  }
  bool HasControls() const override { return IsWindowed(cls_); }
  bool CanAdd() const override { return IsWindowed(cls_); }
  // -1 makes the lookup treat COUNT as unknown, both for a control that holds no others and for a
  // widget that is gone.
  int Count() const override {
    if (!IsWindowed(cls_) || !widget_) return -1;
    return static_cast<int>(ChildControls(*widget_).size());
  }
  QJSValueList Elements(TScriptControl& control) override {
    QJSValueList children;
    if (IsWindowed(cls_))
      for (QWidget* child : ChildControls(Alive(widget_)))
        children.append(ControlProxy(child, control));
    return children;
  }

  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override {
    QWidget& widget = Alive(widget_);
    if (id == kShowModal) {
      CheckCount(args, 0);
      // The cast holds because OwnMember gives this id only to the form class, which is set on a
      // QDialog alone.
      auto& form = static_cast<QDialog&>(widget);
      if (form.isVisible()) throw EScriptError(kExceptionCode, "The form is shown already");
      // Blocks in an event loop of its own until the form closes; the script's event procedures
      // run inside this call.
      const int result = form.exec();
      // A dialog closed without a result gives Rejected, which is 0, and the script sees 2. Other
      // results pass unchanged.
      return result == QDialog::Rejected ? kCancelled : result;
    }
    if (id == kControlsId && IsWindowed(cls_)) return Controls(widget, args, control);
    if (id == kAddId && IsWindowed(cls_)) return Add(widget, args, control);
    // Turns the id back into a name by building the same list Lookup numbered: for an edit, 107
    // gives index 7, "Text". Generic ids fall below 100, give a negative index and go to the base
    // class.
    const std::vector<TPublished> published = Published();
    const int index = id - kFirstPublishedId;
    if (index < 0 || index >= static_cast<int>(published.size()))
      return TScriptObject::Invoke(id, kind, args, control);
    const std::string_view name = published[static_cast<size_t>(index)].name;
    const bool put = kind == TInvokeKind::Put;
    if (put) CheckCount(args, 1);
    // Undefined when reading, as there is no argument; Property uses it only when put is set.
    const QJSValue value = args.value(0);
    return Property(widget, name, put, value, control);
  }

 private:
  // The properties of the control's own class, after the common ones.
  std::vector<const char*> Own() const {
    if (cls_ == QLatin1String(kFormClass)) return {"Caption", "ModalResult"};
    if (cls_ == QLatin1String("TButton")) return {"Caption", "ModalResult"};
    if (cls_ == QLatin1String("TPanel") || cls_ == QLatin1String("TLabel")) return {"Caption"};
    if (cls_ == QLatin1String("TEdit")) return {"Text"};
    if (cls_ == QLatin1String("TRadioButton")) return {"Caption", "Checked"};
    if (cls_ == QLatin1String("TListView")) return {"Items", "ItemIndex"};
    return {};
  }

  // One path for reading and writing: a write is applied first, then the current value is
  // returned.
  QJSValue Property(QWidget& widget, std::string_view name, bool put, const QJSValue& value,
                    TScriptControl& control) {
    if (name == "Name") return widget.objectName();
    if (name == "Left" || name == "Top" || name == "Width" || name == "Height") {
      QRect r = widget.geometry();
      if (put) {
        const int v = value.toInt();
        // Moving keeps the size, and a new width or height keeps the position. A negative size
        // becomes 0.
        if (name == "Left") r.moveLeft(v);
        if (name == "Top") r.moveTop(v);
        if (name == "Width") r.setWidth(std::max(0, v));
        if (name == "Height") r.setHeight(std::max(0, v));
        widget.setGeometry(r);
      }
      return name == "Left"    ? r.left()
             : name == "Top"   ? r.top()
             : name == "Width" ? r.width()
                               : r.height();
    }
    if (name == "Visible") {
      // The form shows only through ShowModal.
      if (put && cls_ != QLatin1String(kFormClass)) widget.setVisible(value.toBool());
      // A child counts as visible unless it was hidden itself: isVisible would be false for every
      // control while the form is not yet shown.
      return cls_ == QLatin1String(kFormClass) ? widget.isVisible() : !widget.isHidden();
    }
    if (name == "Enabled") {
      if (put) widget.setEnabled(value.toBool());
      // Also false while a parent is disabled, even if the script set this control to true.
      return widget.isEnabled();
    }
    if (name == "Caption" || name == "Text") return Text(widget, put, value.toString());
    if (name == "ModalResult") {
      if (put) {
        // On a button the value is only stored, and its click handler reads it later. On the form,
        // a nonzero value also closes it if it is shown; 0 leaves it open.
        widget.setProperty(kModalResultProperty, value.toInt());
        // A shown form closes with it, as the form's own result.
        if (auto* form = qobject_cast<QDialog*>(&widget);
            form && form->isVisible() && value.toInt())
          form->done(value.toInt());
      }
      return widget.property(kModalResultProperty).toInt();
    }
    if (name == "Checked") {
      // Only radio buttons publish Checked, so the cast holds. Qt unchecks the other radio buttons
      // of the same parent when one is checked.
      auto& radio = static_cast<QRadioButton&>(widget);
      if (put) radio.setChecked(value.toBool());
      return radio.isChecked();
    }
    // Only Items and ItemIndex are left here, and only list views publish them. A new property
    // must be handled above this cast.
    auto& list = static_cast<QTreeWidget&>(widget);
    if (name == "Items")
      // Named by its root item: the list's own pointer names the control.
      return control.GetProxy(list.invisibleRootItem(),
                              [&] { return std::make_shared<TListItemsObject>(list); });
    // ItemIndex: the selected item, -1 for none.
    if (put) {
      // An index outside the list, such as -1, gives null, which clears the selection, so writing
      // -1 and reading back gives -1.
      QTreeWidgetItem* item = list.topLevelItem(value.toInt());
      list.setCurrentItem(item);
      if (item == nullptr) list.clearSelection();
    }
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? -1 : list.indexOfTopLevelItem(selected.first());
  }

  QJSValue Text(QWidget& widget, bool put, const QString& text) {
    if (auto* form = qobject_cast<QDialog*>(&widget)) {
      if (put) form->setWindowTitle(text);
      return form->windowTitle();
    }
    // Covers push buttons and radio buttons alike.
    if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
      if (put) button->setText(text);
      return button->text();
    }
    if (auto* box = qobject_cast<QGroupBox*>(&widget)) {
      if (put) box->setTitle(text);
      return box->title();
    }
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
      if (put) label->setText(text);
      return label->text();
    }
    // What is left can only be an edit. A new class with a Caption needs its branch before this
    // cast.
    auto& edit = static_cast<QLineEdit&>(widget);
    if (put) edit.setText(text);
    return edit.text();
  }

  // A child control by its name (any case) or its index.
  QJSValue Controls(QWidget& widget, const QJSValueList& args, TScriptControl& control) {
    // An index out of range and an unknown name raise the same parameter error, which Call reports
    // as kBadVarType.
    CheckCount(args, 1);
    const std::vector<QWidget*> children = ChildControls(widget);
    if (args[0].isNumber()) {
      const int index = args[0].toInt();
      if (index >= 0 && index < static_cast<int>(children.size()))
        return ControlProxy(children[static_cast<size_t>(index)], control);
      throw EInvalidParamType();
    }
    const QString name = args[0].toString();
    for (QWidget* child : children)
      if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
        return ControlProxy(child, control);
    throw EInvalidParamType();
  }

  // A new control of a registered class, a child of this one and a global
  // of the script under its name.
  QJSValue Add(QWidget& widget, const QJSValueList& args, TScriptControl& control) {
    // The name, the class, and optionally whether to connect events, which is off by default. All
    // checks come before the widget is made, so a refused call leaves nothing behind.
    CheckCount(args, 2, 3);
    const QString name = args[0].toString();
    const QString requested = args[1].toString();
    const bool events = args.size() > 2 && args[2].toBool();
    const auto& classes = ScriptControlClasses();
    const auto cls = std::find_if(classes.begin(), classes.end(), [&](const QString& c) {
      return c.compare(requested, Qt::CaseInsensitive) == 0;
    });
    if (cls == classes.end())
      throw EScriptError(kExceptionCode, "Class " + requested.toStdString() + " not found");
    // The name becomes a global variable and the front of procedure names, so it must look like an
    // identifier: Button1 passes, 1Button does not.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(name).hasMatch())
      throw EScriptError(kExceptionCode, "\"" + name.toStdString() + "\" is not a valid name");
    // Searches the whole form, not only this parent, because the globals and event procedures of
    // all its controls share one set of names. Case is ignored, as in Controls.
    QWidget* form = widget.window();
    for (QWidget* other : form->findChildren<QWidget*>())
      if (!ClassOf(other).isEmpty() && other->objectName().compare(name, Qt::CaseInsensitive) == 0)
        throw EScriptError(kExceptionCode,
                           "A component named " + name.toStdString() + " already exists");
    std::unique_ptr<QWidget> made = MakeControl(*cls);
    // Must come before the events are connected: Bind and TFocusEvents both read the name once and
    // keep it.
    made->setObjectName(name);
    QWidget* child = made.release();
    child->setParent(&widget);  // the parent owns it from here
    // Qt does not show a widget added to a parent that is already visible, so a control added by
    // an event procedure needs this.
    child->show();
    if (events) {
      for (const char* event : {"OnClick", "OnChange"}) Bind(*child, event, control);
      child->installEventFilter(new TFocusEvents(*child, control));
    }
    if (auto* button = qobject_cast<QPushButton*>(child)) {
      // A button with a modal result closes its form with it, after its
      // OnClick.
      QObject::connect(button, &QPushButton::clicked, button, [button] {
        // Read at the click, and this connection is made after Bind's, so OnClick can still set
        // the result or clear it to 0 to keep the form open.
        const int result = button->property(kModalResultProperty).toInt();
        if (auto* dialog = qobject_cast<QDialog*>(button->window()); dialog && result)
          dialog->done(result);
      });
    }
    QJSValue proxy = ControlProxy(child, control);
    // Makes the control reachable by its bare name, as in Button1.Caption, and replaces a global
    // already called that.
    control.RegisterClass(name, proxy);
    return proxy;
  }

  QPointer<QWidget> widget_;
  QString cls_;
};

// The widget's address is its identity, so Controls, Elements and the global variable all yield
// one proxy.
QJSValue ControlProxy(QWidget* widget, TScriptControl& control) {
  return control.GetProxy(widget, [&] { return std::make_shared<TControlObject>(*widget); });
}

}  // namespace

// Widgets need a QApplication; in a process without one the result is null, and callers must check
// for it.
std::unique_ptr<TScriptForm> TScriptForm::Make() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  return std::unique_ptr<TScriptForm>(new TScriptForm());
}

TScriptForm::TScriptForm() : dialog_(std::make_unique<QDialog>()) {
  dialog_->setObjectName(QStringLiteral("ScriptForm"));
  // This mark makes the dialog a form to TControlObject: it brings ShowModal, CONTROLS and ADD.
  dialog_->setProperty(kClassProperty, QString::fromLatin1(kFormClass));
  dialog_->setWindowModality(Qt::ApplicationModal);
  dialog_->resize(400, 300);
}

// Destroys the dialog and, with it, the controls added to it. Proxies a script still holds then
// raise an error on use.
TScriptForm::~TScriptForm() = default;

// Gives the same proxy on each call with one control. It sets no global, so the caller has to
// register the form under a name.
QJSValue TScriptForm::Proxy(TScriptControl& control) {
  return ControlProxy(dialog_.get(), control);
}

}  // namespace sorvane::client::scripts
