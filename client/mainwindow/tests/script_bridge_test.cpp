/*
 * Checks how native objects look to a script: how a member name is resolved to an id, how Invoke
 * answers it, and how a C++ exception comes back as a script error with a number. Small sample
 * objects are registered under global names in a TRun, which owns a script engine and collects the
 * errors it reports. Most tests run a piece of script through Eval and compare its result as text;
 * the others call the control directly for proxies, syntax errors and entry points. Nearly every
 * case gets its own TRun, so no state passes between them.
 */
#include "client/mainwindow/script_bridge.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace sorvane::client::scripts {
namespace {

// An object with an own method "Echo", an own property "Mode", a published
// "mode" and "Caption", and a method that fails with an exception that is
// no script error.
class TSample : public TScriptObject {
 public:
  // The names are compared by case. A name refused here can still be found among the published
  // ones, where case does not matter: S.Mode gives member 51, S.MODE the published "mode".
  std::optional<TMember> OwnMember(const QString& name) const override {
    if (name == "Echo") return TMember{50, TMemberKind::Method};
    if (name == "Mode") return TMember{51, TMemberKind::Property};
    if (name == "Crash") return TMember{52, TMemberKind::Method};
    if (name == "Wrong") return TMember{53, TMemberKind::Method};
    return std::nullopt;
  }
  // The order matters, because a published member's id is its index added to kFirstPublishedId:
  // "mode" is +0 and "Caption" +1, as Invoke expects them.
  std::vector<TPublished> Published() const override {
    return {{"mode", false}, {"Caption", true}};
  }
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override {
    switch (id) {
      case 50:
        // Must come before args[0], which a call without arguments does not have.
        CheckCount(args, 1, 2);
        return args[0];
      case 51:
        return "own";
      case 52:
        // Stands for any failure that knows nothing of scripts; the bridge has to turn it into a
        // script error too.
        throw std::logic_error("broken inside");
      case 53:
        throw EInvalidParamType();
      case kFirstPublishedId:
        return "published";
      case kFirstPublishedId + 1:
        // A write stores the value first, then shares the return with a read.
        if (kind == TInvokeKind::Put) caption = args[0].toString();
        return caption;
    }
    return TScriptObject::Invoke(id, kind, args, control);
  }
  QString caption = "start";
};

// The error callback captures this, so a TRun must stay where it was made: a copy's callback would
// still write to the first one's errors. The sample is kept here so that a test can look at its
// state from C++ as well.
struct TRun {
  std::vector<TScriptErrorInfo> errors;
  TScriptControl control{[this](const TScriptErrorInfo& e) { errors.push_back(e); }};
  std::shared_ptr<TSample> sample = std::make_shared<TSample>();
  TRun() { control.RegisterClass("S", control.GetProxy(sample)); }
  QString Eval(const QString& code) {
    // The function wrapper lets the code use return and keeps its variables out of the global
    // scope. The result passes through the global r, which the next call overwrites; code that
    // fails gives the text "error".
    if (!control.AddCode("var r = (function(){ " + code + " })();")) return "error";
    return control.engine().globalObject().property("r").toString();
  }
};

// A windowed collection: its elements by index through the value member.
class TBag : public TScriptObject {
 public:
  int Count() const override { return static_cast<int>(items.size()); }
  bool HasControls() const override { return true; }
  // Saying true here and in HasControls is what gives the object Add and Controls. TSample does
  // not, and scripts that call them on S get a TypeError.
  bool CanAdd() const override { return true; }
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override {
    if (id == kAddId) {
      CheckCount(args, 1);
      items.push_back(args[0].toString());
      return {};
    }
    // B(1) and B.Controls(1) take the same path and give the same element.
    if (id == kValueId || id == kControlsId) {
      CheckCount(args, 1);
      const int at = args[0].toInt();
      // Both ends are checked before the cast, since a negative index would become a huge one.
      // B(5) on an empty bag ends here and reaches the script as kBadVarType.
      if (at < 0 || at >= Count()) throw EInvalidParamType();
      return items[static_cast<size_t>(at)];
    }
    return TScriptObject::Invoke(id, kind, args, control);
  }
  std::vector<QString> items;
};

TEST(ScriptBridgeTest, CollectionsTakeTheGenericMembersInAnyCaseAndAreCalledForAnItem) {
  struct TCase {
    const char* code;
    std::string result;
  };
  const TCase cases[] = {
      {"B.ADD('a'); B.add('b'); return B.count + ':' + B.Count;", "2:2"},
      {"B.Add('a'); B.Add('b'); return B(1) + B.controls(0);", "ba"},
      {"try { B(5); return 'found'; } catch (e) { return e.number; }", std::to_string(kBadVarType)},
      // Objects that are no collection have neither.
      {"try { S.ADD('x'); return 'found'; } catch (e) { return e instanceof TypeError; }", "true"},
      {"try { S.Controls(0); return 'found'; } catch (e) { return e instanceof TypeError; }",
       "true"},
  };
  for (const TCase& c : cases) {
    TRun run;
    run.control.RegisterClass("B", run.control.GetProxy(std::make_shared<TBag>()));
    EXPECT_EQ(run.Eval(c.code).toStdString(), c.result) << c.code;
  }
}

// S.echo fails although Echo exists, because own members match only by exact case and Echo is not
// published. For the same reason HasProperty('Echo') is false. A plain read of an unknown member
// throws error 438 instead of giving undefined.
TEST(ScriptBridgeTest, MembersAreFoundExactFirstThenIgnoringCase) {
  struct TCase {
    const char* code;
    const char* result;
  };
  const TCase cases[] = {
      {"return S.Mode;", "own"},        // exact own name wins over the property
      {"return S.MODE;", "published"},  // any case: the published property
      {"return S.caption;", "start"},
      {"return S.Echo('x');", "x"},
      {"return S.HasProperty('CAPTION');", "true"},
      {"return S.hasproperty('Echo');", "false"},
      {"S.CAPTION = 'new'; return S.Caption;", "new"},
      // Unknown in a call: the engine reports it as no function.
      {"try { S.echo('x'); return 'found'; } catch (e) { return e instanceof TypeError; }", "true"},
      {"try { return S.Count; } catch (e) { return e.number; }", "438"},
  };
  for (const TCase& c : cases) {
    TRun run;
    EXPECT_EQ(run.Eval(c.code).toStdString(), c.result) << c.code;
  }
}

// Echo takes one or two arguments, so none and three are both refused by CheckCount. Wrong throws
// by itself, whatever it is given.
TEST(ScriptBridgeTest, ArgumentErrorsReachTheScriptWithTheirNumbers) {
  TRun run;
  EXPECT_EQ(run.Eval("try { S.Echo(); } catch (e) { return e.number; }").toInt(), kBadParamCount);
  EXPECT_EQ(run.Eval("try { S.Echo(1,2,3); } catch (e) { return e.number; }").toInt(),
            kBadParamCount);
  EXPECT_EQ(run.Eval("try { S.Wrong(); } catch (e) { return e.number; }").toInt(), kBadVarType);
}

TEST(ScriptBridgeTest, AnyExceptionBecomesAScriptErrorAndTheEngineGoesOn) {
  TRun run;
  EXPECT_EQ(
      run.Eval("try { S.Crash(); } catch (e) { return e.number + ' ' + e.message; }").toStdString(),
      "1001 broken inside");
  // Uncaught, it ends the script as its error; the engine still runs.
  EXPECT_FALSE(run.control.AddCode("S.Crash();"));
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0].number, kExceptionCode);
  EXPECT_EQ(run.errors[0].line, 1);
  EXPECT_EQ(run.Eval("return 1 + 1;").toStdString(), "2");
}

// A proxy is kept under the address of its native object. The second request finds it and does not
// call make, so made stays 1, and a script comparing the two with === sees one object.
TEST(ScriptBridgeTest, SameObjectGivesTheSameProxyAndOnlyProxiesUnwrap) {
  TRun run;
  int made = 0;
  int thing = 0;
  auto make = [&] {
    ++made;
    return std::make_shared<TSample>();
  };
  const QJSValue a = run.control.GetProxy(&thing, make);
  const QJSValue b = run.control.GetProxy(&thing, make);
  EXPECT_EQ(made, 1);
  EXPECT_TRUE(a.strictlyEquals(b));
  EXPECT_NE(run.control.Unwrap(a), nullptr);
  // A script's own object that claims to be one is none.
  EXPECT_EQ(run.control.Unwrap(run.control.engine().evaluate("({handle: 0, 0: 0})")), nullptr);
  EXPECT_EQ(run.control.Unwrap(QJSValue(0)), nullptr);
}

TEST(ScriptBridgeTest, SyntaxErrorsNameLineAndColumnAndRunNothing) {
  TRun run;
  EXPECT_FALSE(run.control.AddCode("S.Caption = 'ran';\nvar a = 1;\n  var b = );\n"));
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0].line, 3);
  EXPECT_EQ(run.errors[0].column, 11);
  EXPECT_EQ(run.errors[0].number, 1002);
  EXPECT_EQ(run.sample->caption.toStdString(), "start");
}

TEST(ScriptBridgeTest, FeaturesOfTheOtherLanguageAreScriptErrors) {
  struct TCase {
    const char* code;
    int line, column;
  };
  const TCase cases[] = {
      {"var x = new ActiveXObject('Scripting.FileSystemObject');", 1, 0},
      {"var a = new VBArray(x);", 1, 0},
      {"var v = 1;\n/*@cc_on v = 2; @*/", 2, 1},
  };
  for (const TCase& c : cases) {
    TRun run;
    EXPECT_FALSE(run.control.AddCode(c.code)) << c.code;
    ASSERT_EQ(run.errors.size(), 1u) << c.code;
    EXPECT_EQ(run.errors[0].line, c.line) << c.code;
    // A column of 0 in the table means that the case checks the line alone.
    if (c.column) {
      EXPECT_EQ(run.errors[0].column, c.column) << c.code;
    }
  }
}

// Enumerator is no part of standard JavaScript; here it walks a plain array and gives "123".
TEST(ScriptBridgeTest, EnumeratorWalksACollection) {
  TRun run;
  EXPECT_EQ(run.Eval("var e = new Enumerator([1, 2, 3]), s = '';"
                     "for (; !e.atEnd(); e.moveNext()) s += e.item(); return s;")
                .toStdString(),
            "123");
}

// A script need not define every entry point, so running a name that is not there returns quietly.
TEST(ScriptBridgeTest, AMissingEntryPointIsNoError) {
  TRun run;
  ASSERT_TRUE(run.control.AddCode("var loaded = true;"));
  run.control.RunProc("QD_PreSave");
  EXPECT_TRUE(run.errors.empty());
}

}  // namespace
}  // namespace sorvane::client::scripts
