// Which of the library's command buttons the host shows, by the keys below
// the extensions key, and what one press does with the button's object; no
// browser needed.
#include "platform/browser/command_buttons.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/registry_store.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane::platform::browser {
namespace {

// Covers the path from registry keys to a button press in two halves. The fixture registers two
// button classes and one band, writes extension keys into a store in a temporary home, and
// compares what CommandButtons returns for them. The press test needs no store: it gives
// PressCommandButton factories whose object logs each call made on it, and compares the log with
// the expected order for each way of failing.
constexpr char kButton[] = "{0000000B-0000-0000-0000-00000000000B}";
constexpr char kOther[] = "{0000000C-0000-0000-0000-00000000000C}";
constexpr char kBand[] = "{0000000D-0000-0000-0000-00000000000D}";

// Leaves create unset, which is enough for the tests that only list buttons; the press test fills
// it in where it needs an object.
TClassFactory Factory(const std::string& clsid, THostObjectKind kind) {
  TClassFactory factory;
  factory.clsid = clsid;
  factory.kind = kind;
  return factory;
}

class CommandButtonsTest : public ::testing::Test {
 protected:
  CommandButtonsTest() : store(home.root() + "/registry") {
    registry.RegisterClassFactory(Factory(kButton, THostObjectKind::CommandButton));
    registry.RegisterClassFactory(Factory(kOther, THostObjectKind::CommandButton));
    registry.RegisterClassFactory(Factory(kBand, THostObjectKind::ToolbarBand));
  }

  // A button key as the library writes it, with one value changed.
  void Key(const std::u16string& name, const std::string& clsid, const char16_t* text,
           const char16_t* changed = nullptr, const char16_t* to = nullptr) {
    // Each button has a subkey of its own below the extensions key, so different names give
    // separate buttons' keys and a repeated name writes into the same one.
    const std::u16string key = std::u16string(kExtensionsKey) + u"\\" + name;
    const std::map<std::u16string, std::u16string> values = {
        {u"Default Visible", u"Yes"},
        {u"ButtonText", text},
        {u"CLSID", kRunObjectButton},
        {u"ClsidExtension", std::u16string(clsid.begin(), clsid.end())},
        {u"MenuText", std::u16string(u"&") + text},
        {u"MenuStatusBar", u"status"},
    };
    // The changed value is skipped here, so a null "to" leaves it missing from the key, which is a
    // different case from an empty text.
    for (const auto& [value, data] : values)
      if (changed == nullptr || value != changed)
        store.WriteString(RegistryHive::kLocalMachine, key, value, data);
    if (changed != nullptr && to != nullptr)
      store.WriteString(RegistryHive::kLocalMachine, key, changed, to);
  }

  // Flattens each button to "clsid text" so that a whole list compares in one step. The texts are
  // narrowed character by character, which holds for the plain ASCII used here.
  std::vector<std::string> Shown() {
    std::vector<std::string> shown;
    for (const TCommandButton& button : CommandButtons(registry, store))
      shown.push_back(button.clsid + " " +
                      std::string(button.button_text.begin(), button.button_text.end()));
    return shown;
  }

  // Must stay declared before store: members are built in this order, and store's path comes from
  // home.root().
  testing::TempHome home;
  RegistryStore store;
  TBrowserHostRegistry registry{"zqweb", {}};
};

TEST_F(CommandButtonsTest, AButtonIsShownOnlyAsItsKeySaysSo) {
  struct Case {
    const char* name;
    const char16_t* value;  // the value changed, or null
    const char16_t* to;     // what it becomes; null: missing
    bool shown;
  };
  // The band's row differs from the last one: its class is registered, but with the ToolbarBand
  // kind, so finding the id is not enough to show a button.
  const Case cases[] = {
      {"as written", nullptr, nullptr, true},
      {"\"Yes\" in other letter case", u"Default Visible", u"yes", true},
      {"hidden", u"Default Visible", u"No", false},
      {"no \"Default Visible\"", u"Default Visible", nullptr, false},
      {"no text", u"ButtonText", nullptr, false},
      {"another kind of button", u"CLSID", u"{E0DD6CAB-2D10-11D2-8F1A-0000F87ABD16}", false},
      {"class id in other letter case", u"ClsidExtension",
       u"{0000000b-0000-0000-0000-00000000000b}", true},
      {"names a class that is no button", u"ClsidExtension",
       u"{0000000D-0000-0000-0000-00000000000D}", false},
      {"names no class of the library", u"ClsidExtension",
       u"{0000000E-0000-0000-0000-00000000000E}", false},
  };
  for (const Case& c : cases) {
    // Every row reuses the key {1}. Without the delete, the "no text" row would still find the
    // ButtonText "Save" written by the row before it, and the button would show.
    store.DeleteKey(RegistryHive::kLocalMachine, kExtensionsKey);
    Key(u"{1}", kButton, u"Save", c.value, c.to);
    EXPECT_EQ(Shown().size(), c.shown ? 1u : 0u) << c.name;
  }
}

TEST_F(CommandButtonsTest, EachFactoryGetsOneButtonInFactoryOrderWithItsKeysTexts) {
  EXPECT_TRUE(Shown().empty()) << "no keys, no buttons";
  // Keys in another order than the factories; the first key that shows a
  // factory's button gives its texts.
  Key(u"{1}", kOther, u"Other");
  // For kButton, {2} is hidden and passed over, {3} gives the text "Save", and {4} adds no second
  // button. kOther's key comes first, yet its button comes second, as its factory was registered
  // second.
  Key(u"{2}", kButton, u"Hidden", u"Default Visible", u"No");
  Key(u"{3}", kButton, u"Save");
  Key(u"{4}", kButton, u"Save again");
  EXPECT_EQ(Shown(), (std::vector<std::string>{std::string(kButton) + " Save",
                                               std::string(kOther) + " Other"}));
  const std::vector<TCommandButton> buttons = CommandButtons(registry, store);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].menu_text, u"&Save");
  EXPECT_EQ(buttons[0].status_text, u"status");
}

// What a press did with the object, in order.
class RecordingButton : public THostObject, public TCommandFace {
 public:
  // The log is held by reference because it must outlive the object: the destructor writes the
  // last entry, "freed".
  RecordingButton(std::vector<std::string>& log, const std::string& fails)
      : log_(log), fails_(fails) {}
  ~RecordingButton() override { log_.push_back("freed"); }
  void SetSite(TBrowserTab* tab) override {
    log_.push_back(tab ? "sited" : "unsited");
    // Throws after logging, so a failed siting still shows as "sited". The call with a null tab
    // doesn't throw, which lets the clean-up be seen.
    if (tab && fails_ == "site") throw std::runtime_error("no site");
  }
  TCommandFace* Command() override { return fails_ == "no face" ? nullptr : this; }
  void Exec() override {
    log_.push_back("exec");
    // An int, not a std::exception, so a handler for std::exception alone would let it through and
    // fail the test.
    if (fails_ == "exec") throw 1;
  }

 private:
  std::vector<std::string>& log_;
  std::string fails_;
};

class NoTab : public TBrowserTab {
 public:
  TabId Id() const override { return 1; }
  std::string LocationURL() override { return {}; }
  std::string Title() override { return {}; }
  void Navigate(const std::string&, int32_t) override {}
  // Has to return a reference and there is no travel log to give, so a call throws.
  TTravelLogStg& TravelLog() override { throw std::logic_error("not asked"); }
  void Advise(TBrowserEvents*) override {}
  void Hook(const TFrameRef&, TDomEventKind, TDomHandler) override {}
  bool HasFocus() override { return false; }
  void ShowBrowserBar(const std::string&, bool) override {}
};

TEST(PressCommandButton, MakesSitesRunsUnsitesAndFreesTheObjectWhateverFails) {
  struct Case {
    const char* fails;
    const char* log;
  };
  // In the last two rows "exec" is missing, but the object still loses its site before it is
  // freed, even when siting it threw.
  const Case cases[] = {
      {"", "sited exec unsited freed"},
      {"exec", "sited exec unsited freed"},
      {"site", "sited unsited freed"},
      {"no face", "sited unsited freed"},
  };
  NoTab tab;
  for (const Case& c : cases) {
    std::vector<std::string> log;
    TClassFactory factory = Factory(kButton, THostObjectKind::CommandButton);
    // Captures this pass's log and case by reference, which works because the factory is used and
    // dropped within the same pass.
    factory.create = [&log, &c]() -> std::unique_ptr<THostObject> {
      return std::make_unique<RecordingButton>(log, c.fails);
    };
    EXPECT_NO_THROW(PressCommandButton(factory, tab)) << c.fails;
    std::string text;
    // Joins the steps with single spaces, so order, repeats and omissions all show up in one
    // comparison. "freed" is expected in it, so the object must be gone by the time the press
    // returns.
    for (const std::string& step : log) text += (text.empty() ? "" : " ") + step;
    EXPECT_EQ(text, c.log) << c.fails;
  }
  // A factory that fails or makes nothing: nothing to run.
  TClassFactory failing = Factory(kButton, THostObjectKind::CommandButton);
  failing.create = []() -> std::unique_ptr<THostObject> { throw std::runtime_error("no"); };
  EXPECT_NO_THROW(PressCommandButton(failing, tab));
  TClassFactory empty = Factory(kButton, THostObjectKind::CommandButton);
  empty.create = [] { return std::unique_ptr<THostObject>(); };
  EXPECT_NO_THROW(PressCommandButton(empty, tab));
  // Here create was not set at all, the third way to have no object, after one that throws and one
  // that returns null.
  EXPECT_NO_THROW(PressCommandButton(Factory(kButton, THostObjectKind::CommandButton), tab));
}

}  // namespace
}  // namespace sorvane::platform::browser
