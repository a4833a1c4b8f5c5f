// The page's document and window as scripts see them: each member runs as
// a write in a stand-in page (an engine of the test's own with the
// snapshot's node table and token), so the scripts the host sends are run
// as a page would run them.
#include "client/mainwindow/page_objects.h"

#include <gtest/gtest.h>

namespace sorvane::client::scripts {
namespace {

class TStandInPage : public platform::browser::TDocumentWriter {
 public:
  TStandInPage() {
    // Evaluated at the top level, where "this" is the global object, so window and the globals are
    // one. The token must equal the one TRun gives its document. owner() tells whether a method
    // was called on document itself.
    page.evaluate(
        "var window = this; window.__sorvaneNodes = []; window.__sorvaneToken = 'T1';"
        "var document = { title: 'Page title', body: { innerHTML: '<p>x</p>' },"
        "  getElementById: function (id) { return { id: id, tagName: 'P' }; },"
        "  owner: function () { return this === document; } };");
  }
  std::optional<std::string> RunScript(const std::string& frame_id, const std::string& script,
                                       std::string* error) override {
    frames.push_back(frame_id);
    // The script is placed inside a call, so it has to be an expression, and its value comes back
    // as JSON text.
    const QJSValue result = page.evaluate("JSON.stringify(" + QString::fromStdString(script) + ")");
    // An exception in the page becomes an empty result with its message; the caller may pass no
    // place for the message.
    if (result.isError()) {
      if (error) *error = result.toString().toStdString();
      return std::nullopt;
    }
    return result.toString().toStdString();
  }
  QJSEngine page;
  std::vector<std::string> frames;
};

// Members are destroyed in reverse order, so the page outlives the objects built on it, and errors
// outlives the control that reports into it.
struct TRun {
  TStandInPage page;
  platform::browser::TDocument document;
  std::vector<TScriptErrorInfo> errors;
  TScriptControl control{[this](const TScriptErrorInfo& e) { errors.push_back(e); }};
  std::unique_ptr<TLivePageObjects> objects;
  TRun() {
    document.frame_id = "F1";
    document.token = "T1";
    objects = std::make_unique<TLivePageObjects>(page, document, document);
    control.RegisterClass("document", objects->Document(control));
    control.RegisterClass("window", objects->Window(control));
  }
  // The function wrapper lets the code use return, and the value travels through the global r.
  // When the code fails, "error" is returned instead of an r left from an earlier call.
  QString Eval(const QString& code) {
    if (!control.AddCode("var r = (function(){ " + code + " })();")) return "error";
    return control.engine().globalObject().property("r").toString();
  }
};

TEST(PageObjectsTest, MembersAreReadWrittenAndCalledInThePage) {
  TRun run;
  EXPECT_EQ(run.Eval("return document.title;").toStdString(), "Page title");
  EXPECT_EQ(run.Eval("return document.body.innerHTML;").toStdString(), "<p>x</p>");
  EXPECT_EQ(run.Eval("document.title = 'New \"one\"'; return document.title;").toStdString(),
            "New \"one\"");
  // Read from the page's own engine, so the write is known to have arrived there with its quotes
  // intact.
  EXPECT_EQ(run.page.page.evaluate("document.title").toString().toStdString(), "New \"one\"");
  EXPECT_EQ(run.Eval("return document.getElementById('a\\'b').id;").toStdString(), "a'b");
  EXPECT_EQ(run.Eval("return document.owner();").toStdString(), "true");
  EXPECT_EQ(run.Eval("return window.document.title;").toStdString(), "New \"one\"");
  EXPECT_EQ(run.page.frames.front(), "F1");
  EXPECT_TRUE(run.errors.empty());
}

TEST(PageObjectsTest, ScriptValuesOtherThanPrimitivesAndAChangedPageAreErrors) {
  TRun run;
  // The error is caught inside the script, so its number can be returned as a value.
  EXPECT_EQ(run.Eval("try { document.getElementById({}); } catch (e) { return e.number; }").toInt(),
            kBadVarType);
  // The page now carries T2 while the document still holds T1, so reading a member must fail.
  run.page.page.evaluate("window.__sorvaneToken = 'T2';");
  EXPECT_EQ(run.Eval("try { return document.title; } catch (e) { return e.number; }").toInt(),
            kExceptionCode);
}

}  // namespace
}  // namespace sorvane::client::scripts
