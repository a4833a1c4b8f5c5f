// The command button: attaching the host writes the registry keys through
// which the host shows it; sited on a tab it joins the tab's connection
// (the real zqserv in a temporary HOME), runs the Save command on each
// press, and leaves the connection when unsited.
#include "client/browser/command_button.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "client/browser/browser_helper.h"
#include "client/browser/tests/support/fake_tab.h"
#include "client/browser/tests/support/served_host_test.h"
#include "client/core/conn_impl.h"
#include "client/core/host_info.h"
#include "client/core/library_startup.h"
#include "client/core/srv_conn.h"
#include "common/string_functions.h"
#include "common/system_functions.h"
#include "platform/browser/travel_list.h"
#include "platform/registry_store.h"
#include "platform/tests/support/temp_home.h"
#include "support/zqserv_runner.h"

namespace sorvane::client {
namespace {

using platform::RegistryHive;
using platform::RegistryNamedValue;
using platform::RegistryStore;
using platform::browser::THostObjectKind;

const std::u16string kButtonKey =
    u"Software\\Microsoft\\Internet Explorer\\Extensions\\{609113B2-2B19-48AD-B478-90BC4674ABCB}";
const std::u16string kClassKey = u"CLSID\\{9F218BAD-F3FC-4B84-A965-036A1458B0A6}";

// The host side of the seam, keeping what the library registers.
class TTestHost : public platform::browser::THostRegistry {
 public:
  std::string HostName() const override { return "zqweb"; }
  void RegisterClassFactory(platform::browser::TClassFactory factory) override {
    factories[factory.clsid] = std::move(factory);
  }
  bool RegisterSchemeHandler(const std::string&,
                             std::shared_ptr<platform::browser::TSchemeHandler>) override {
    return true;
  }
  void UnregisterAll() override { factories.clear(); }
  std::map<std::string, platform::browser::TClassFactory> factories;
};

std::map<std::u16string, std::u16string> Values(RegistryHive hive, const std::u16string& key) {
  std::vector<RegistryNamedValue> values;
  RegistryStore().ListValues(hive, key, &values);
  std::map<std::u16string, std::u16string> texts;
  for (const RegistryNamedValue& value : values) texts[value.name] = value.value.text;
  return texts;
}

TEST(CommandButtonKeys, AttachingTheHostWritesTheKeysThatShowTheButton) {
  platform::testing::TempHome home;
  RegistryStore store;
  // A button key left by a library in another folder is brought up to date.
  store.WriteString(RegistryHive::kLocalMachine, kButtonKey, u"Icon", u"/old/libsorvane.so,2");
  TTestHost host;
  ASSERT_EQ(AttachHost(&host), 0);

  const std::u16string icon = SystemInfo().ModuleFolder + u"libsorvane.so,2";
  ASSERT_EQ(icon.front(), u'/');
  const std::map<std::u16string, std::u16string> button = {
      {u"Default Visible", u"Yes"},
      {u"ButtonText", u"Save with QD Sorvane"},
      {u"HotIcon", icon},
      {u"Icon", icon},
      {u"CLSID", u"{1FBA04EE-3024-11D2-8F1F-0000F87ABD16}"},
      {u"ClsidExtension", u"{9F218BAD-F3FC-4B84-A965-036A1458B0A6}"},
      {u"MenuText", u"&Save with Varnholt Sorvane"},
      {u"MenuStatusBar", u"Save Page to the Default Folder"},
  };
  EXPECT_EQ(Values(RegistryHive::kLocalMachine, kButtonKey), button);
  EXPECT_EQ(Values(RegistryHive::kClassesRoot, kClassKey),
            (std::map<std::u16string, std::u16string>{{u"", u"Save with QD Sorvane"}}));
  EXPECT_EQ(Values(RegistryHive::kClassesRoot, kClassKey + u"\\InProcServer32"),
            (std::map<std::u16string, std::u16string>{{u"ThreadingModel", u"Apartment"}}));

  // The button's factory makes an object the host can run.
  const auto factory = host.factories.find(kSaveButtonClsid);
  ASSERT_NE(factory, host.factories.end());
  EXPECT_EQ(factory->second.kind, THostObjectKind::CommandButton);
  ASSERT_TRUE(factory->second.create);
  const std::unique_ptr<platform::browser::THostObject> object = factory->second.create();
  ASSERT_TRUE(object);
  EXPECT_NE(object->Command(), nullptr);
  EXPECT_EQ(object->Band(), nullptr);

  // Attaching again leaves one set of keys.
  DetachHost();
  ASSERT_EQ(AttachHost(&host), 0);
  EXPECT_EQ(Values(RegistryHive::kLocalMachine, kButtonKey), button);
  std::vector<std::u16string> keys;
  ASSERT_TRUE(store.ListSubKeys(RegistryHive::kLocalMachine,
                                u"Software\\Microsoft\\Internet Explorer\\Extensions", &keys));
  EXPECT_EQ(keys, std::vector<std::u16string>{u"{609113B2-2B19-48AD-B478-90BC4674ABCB}"});
  DetachHost();
}

using testing::FakeTab;

// Stands in for the connection's save front-ends: records each Save
// command, or fails it.
class RecordingSaveFace : public TSaveFace {
 public:
  void SaveAs(SaveDlgType sd, bool NeedXPThemes) override {
    calls.push_back({sd, NeedXPThemes});
    if (fail) throw std::runtime_error("the save failed");
  }
  std::vector<std::pair<SaveDlgType, bool>> calls;
  bool fail = false;
};

// The connection's save face replaced for the length of a test.
class SwappedSaveFace {
 public:
  SwappedSaveFace(TConn& conn, TSaveFace& face) : conn_(conn), old_(conn.SaveFace) {
    conn_.SaveFace = &face;
  }
  ~SwappedSaveFace() { conn_.SaveFace = old_; }

 private:
  TConn& conn_;
  TSaveFace* old_;
};

TConnClient* SaveButtonSlot(TConn& conn) {
  return static_cast<TConnClientsImpl*>(conn.ConnClients)->Slot(TClientKind::IESaveBtn);
}

class CommandButtonE2E : public testing::TServedHostTest {};

TEST_F(CommandButtonE2E, PressedOnATabItSavesThroughTheTabsConnectionAndLeavesIt) {
  FakeTab tab(1);
  TIEBrowHelp helper;
  helper.SetSite(&tab);
  ASSERT_TRUE(helper.conn());
  const int connections = ConnCount();

  auto button = std::make_unique<TIESaveBtn>();
  button->SetSite(&tab);
  ASSERT_EQ(button->conn, helper.conn()) << "the tab's own connection";
  EXPECT_EQ(ConnCount(), connections);
  EXPECT_EQ(SaveButtonSlot(*helper.conn()), button.get());

  RecordingSaveFace face;
  {
    const SwappedSaveFace swapped(*helper.conn(), face);
    // Each press is one Save command with the defaults, in sequence.
    button->Exec();
    button->Exec();
    ASSERT_EQ(face.calls.size(), 2u);
    EXPECT_EQ(face.calls[0], std::make_pair(sdDefSave, true));
    EXPECT_EQ(face.calls[1], std::make_pair(sdDefSave, true));
    // A failing save goes no further than the button.
    face.fail = true;
    EXPECT_NO_THROW(button->Exec());
    EXPECT_EQ(face.calls.size(), 3u);
  }

  // Unsited, it leaves; the helper keeps the tab's connection.
  button->SetSite(nullptr);
  EXPECT_EQ(button->conn, nullptr);
  EXPECT_EQ(SaveButtonSlot(*helper.conn()), nullptr);
  EXPECT_EQ(ConnCount(), connections);
  // Without a connection a press does nothing.
  EXPECT_NO_THROW(button->Exec());
  button.reset();
  helper.SetSite(nullptr);
}

TEST_F(CommandButtonE2E, AButtonAloneOnATabTakesTheConnectionWithIt) {
  const int before = ConnCount();
  FakeTab tab(7);
  TIESaveBtn never;
  never.SetSite(nullptr);  // never sited: nothing happens
  EXPECT_EQ(ConnCount(), before);

  auto button = std::make_unique<TIESaveBtn>();
  button->SetSite(&tab);
  ASSERT_TRUE(button->conn);
  EXPECT_EQ(ConnCount(), before + 1);
  TConn* conn = button->conn;
  // Sited again, it keeps its connection.
  button->SetSite(&tab);
  EXPECT_EQ(button->conn, conn);
  EXPECT_EQ(ConnCount(), before + 1);
  // Freed while still sited, it leaves as well, and the connection goes.
  button.reset();
  EXPECT_EQ(ConnCount(), before);
}

}  // namespace
}  // namespace sorvane::client
