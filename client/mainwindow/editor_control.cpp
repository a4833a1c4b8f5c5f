/*
 * Turns command lines from standard input into actions on the editor window and answers each
 * through Say. Run looks the first word up in the table of Handlers, and the handler gets the
 * window and the rest of the line. Commands that need the page answer from a JavaScript callback,
 * so their lines can come after those of later commands. Commands that may open a modal dialog
 * answer before the last key or click.
 */
#include "client/mainwindow/editor_control.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenuBar>
#include <QToolBar>

#include "client/capture/html_editor.h"
#include "client/dialogs/bar_customize_dlg.h"
#include "client/mainwindow/control_input.h"
#include "client/mainwindow/editor_form.h"
#include "platform/browser/control_listing.h"
#include "platform/browser/hosted_browser.h"

namespace sorvane::client {
namespace {

void Say(const QString& text) {
  // The text goes in as an argument, not as the format, so a percent sign in a title or address is
  // printed as it is.
  qInfo("zqed: %s", text.toUtf8().constData());
}

// The text as a JavaScript string literal.
QString JsText(const QString& text) {
  // A JSON document holds an array or an object at its top, so the text is wrapped in an array and
  // the two brackets are cut off again. Quotes, backslashes and line breaks come out escaped.
  return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
      .mid(1)
      .chopped(1);
}

// Each command's handler: the editor and what followed the command's name.

void State(TZQEditorDlg& form, const QString&) {
  Say(QStringLiteral("title ") + form.windowTitle());
  Say(QStringLiteral("url ") + form.browser().Url().toString());
  Say(QStringLiteral("editable %1").arg(form.IsEditable() ? 1 : 0));
  // The page is asked asynchronously, so the design mode line follows the three above once the
  // engine answers.
  form.browser().RunJavaScript(QStringLiteral("document.designMode"), [](const QVariant& value) {
    Say(QStringLiteral("design mode ") + value.toString());
  });
}

void SelectAll(TZQEditorDlg& form, const QString&) {
  form.browser().RunJavaScript(QStringLiteral("document.execCommand('selectAll', false, null); 1"),
                               [](const QVariant&) { Say(QStringLiteral("select-all ok")); });
}

// A formatting command, answered once the page has run it.
void Format(TZQEditorDlg& form, void (capture::THTMLEditor::*set)(bool), const char* name) {
  (form.editor().*set)(true);
  form.browser().RunJavaScript(QStringLiteral("1"), [name](const QVariant&) {
    Say(QString::fromUtf8(name) + QStringLiteral(" ok"));
  });
}

void Save(TZQEditorDlg& form, const QString&) {
  Say(QStringLiteral("saved %1").arg(form.SaveIt() ? 1 : 0));
}

void Select(TZQEditorDlg& form, const QString& argument) {
  // The first match from the start of the page.
  form.browser().RunJavaScript(
      QStringLiteral("(function(){var s=window.getSelection();s.removeAllRanges();"
                     "var r=document.createRange();r.setStart(document.body,0);"
                     "r.collapse(true);s.addRange(r);return window.find(%1,true);})()")
          .arg(JsText(argument)),
      [](const QVariant& found) {
        Say(QStringLiteral("select %1").arg(found.toBool() ? "ok" : "none"));
      });
}

void Pick(TZQEditorDlg& form, const QString& argument) {
  // An entry picked as the user does: "pick <menu>|<entry>|...".
  const TMenuWalk walk = WalkMenuPath(form.menus(), argument.split('|'));
  if (walk.end == TMenuWalk::TEnd::kReached) {
    // The answer comes before Enter, as the entry may open a modal dialog and SendKey would not
    // return until that closes.
    Say(QStringLiteral("pick ok"));
    SendKey(*walk.menu, Qt::Key_Return);
  } else if (walk.end == TMenuWalk::TEnd::kEntryRefused) {
    Say(QStringLiteral("pick refused %1").arg(walk.entry));
  } else {
    Say(walk.end == TMenuWalk::TEnd::kUnreached ? QStringLiteral("pick unreached")
                                                : QStringLiteral("pick refused"));
  }
}

void ClickControl(TZQEditorDlg& form, const QString& argument) {
  QWidget* control = ControlOnTop(argument, form);
  if (!control) {
    Say(QStringLiteral("click-control refused"));
    return;
  }
  // Said before the click for the same reason as in Pick: the click may run a dialog.
  Say(QStringLiteral("click-control ok"));
  ClickAt(*control, control->rect().center());
}

void Type(TZQEditorDlg&, const QString& argument) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) {
    Say(QStringLiteral("type nofocus"));
    return;
  }
  // The answer stands between the text and Enter, since Enter may close the dialog or start
  // another one.
  TypeInto(*focus, argument);
  Say(QStringLiteral("type ok"));
  SendKey(*focus, Qt::Key_Return);
}

void Key(TZQEditorDlg&, const QString& argument) {
  QWidget* focus = QApplication::focusWidget();
  // A modal dialog without a focused control still gets the key, so that Escape can close it.
  if (!focus) focus = QApplication::activeModalWidget();
  // A name not in this list is sent as Return.
  const int key = argument == QLatin1String("Escape") ? Qt::Key_Escape
                  : argument == QLatin1String("Home") ? Qt::Key_Home
                  : argument == QLatin1String("Down") ? Qt::Key_Down
                  : argument == QLatin1String("Up")   ? Qt::Key_Up
                                                      : Qt::Key_Return;
  if (!focus) {
    Say(QStringLiteral("key nofocus"));
    return;
  }
  Say(QStringLiteral("key ok"));
  SendKey(*focus, key);
}

void Controls(TZQEditorDlg&, const QString& argument) {
  for (QWidget* window : platform::browser::ListedWindows(argument))
    for (const QString& listed : platform::browser::ControlLines(*window)) Say(listed);
  // The number of lines varies, so this one tells the reader where the listing stops.
  Say(QStringLiteral("controls end"));
}

void Bar(TZQEditorDlg& form, const QString& argument) {
  const auto* bar = form.findChild<QToolBar*>(argument);
  if (!bar) {
    Say(QStringLiteral("bar none"));
    return;
  }
  Say(QStringLiteral("bar %1 %2 %3")
          .arg(argument)
          .arg(bar->isVisible() ? 1 : 0)
          .arg(BarLayoutText(ToolBarLayout(*bar))));
}

void Page(TZQEditorDlg& form, const QString&) {
  // A page without a body answers with an empty string. JsText escapes line breaks, which keeps
  // the markup on one answer line.
  form.browser().RunJavaScript(
      QStringLiteral("document.body ? document.body.innerHTML : ''"),
      [](const QVariant& markup) { Say(QStringLiteral("page ") + JsText(markup.toString())); });
}

void Shot(TZQEditorDlg& form, const QString& argument) {
  // The picture format follows from the suffix of the file name.
  form.grab().save(argument);
  Say(QStringLiteral("shot ") + argument);
}

void Close(TZQEditorDlg& form, const QString&) {
  Say(QStringLiteral("close ok"));
  // Going through done instead of close passes by closeEvent, so neither the question about
  // changes nor the storing of the window's place takes place.
  form.done(0);
}

// Built once at the first command. The keys are views of string literals, which outlive the table.
const TCommandTable<TZQEditorDlg>& Handlers() {
  static const TCommandTable<TZQEditorDlg> handlers{
      {"state", State},
      {"select-all", SelectAll},
      {"bold", [](TZQEditorDlg& form,
                  const QString&) { Format(form, &capture::THTMLEditor::SetBold, "bold"); }},
      {"italic", [](TZQEditorDlg& form,
                    const QString&) { Format(form, &capture::THTMLEditor::SetItalic, "italic"); }},
      {"underline",
       [](TZQEditorDlg& form, const QString&) {
         Format(form, &capture::THTMLEditor::SetUnderline, "underline");
       }},
      {"save", Save},
      {"select", Select},
      {"pick", Pick},
      {"click-control", ClickControl},
      {"type", Type},
      {"key", Key},
      {"controls", Controls},
      {"bar", Bar},
      {"page", Page},
      {"shot", Shot},
      {"close", Close},
  };
  return handlers;
}

}  // namespace

// The form is bound before the input is set up, as Run, called for each line, uses form_.
TEditorControl::TEditorControl(TZQEditorDlg& form)
    : form_(form), input_([this](const std::string& line) { Run(line); }, this) {
  connect(&form, &TZQEditorDlg::reported, this, [](const QString& event) { Say(event); });
}

void TEditorControl::Run(const std::string& line) {
  if (!RunCommand(Handlers(), form_, line))
    Say(QStringLiteral("unknown ") + QString::fromStdString(line.substr(0, line.find(' '))));
}

}  // namespace sorvane::client
