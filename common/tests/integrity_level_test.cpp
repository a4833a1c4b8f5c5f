/*
 * Checks the integrity level queries, which report no levels here, and the registry entries made
 * for the browser helper object and its menu commands. The registration tests call the function
 * under test, then read the keys back through a RegistryStore of their own. Both registrations are
 * run twice, since a repeated run must neither overwrite an existing helper key nor add menu
 * entries again.
 */
#include "common/integrity_level.h"

#include <gtest/gtest.h>

#include "common/interface_language.h"
#include "common/system_functions.h"
#include "platform/code_pages.h"
#include "platform/registry_store.h"
#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

using platform::RegistryHive;
using platform::RegistryStore;

// Points the program folder at a temporary home for each test and resets it afterwards, because
// that setting outlives the fixture. If the home could not be made, the failed ASSERT in SetUp
// keeps the test body from running.
class IntegrityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.root().empty());
    SetLanguageProgramFolder(platform::Utf8ToUtf16(home_.root() + "/"));
  }
  void TearDown() override { SetLanguageProgramFolder(u""); }

  platform::testing::TempHome home_;
};

TEST_F(IntegrityTest, NoLevelsAndNoProtectedMode) {
  EXPECT_EQ(GetIntegrityLevel(), 0);
  EXPECT_FALSE(IsProtectedModeProcess());
  EXPECT_EQ(GetIEFrameModule(), nullptr);
  // The pointer starts as a made-up non-null value, so the check below proves that the call
  // cleared it. It is never followed.
  void* descriptor = reinterpret_cast<void*>(1);
  EXPECT_FALSE(GetLowIntegritySD(&descriptor));
  EXPECT_EQ(descriptor, nullptr);
}

TEST_F(IntegrityTest, HelperObjectKeyIsMadeOnce) {
  RegistryStore store;
  std::u16string key = std::u16string(kBHOKeyPath) + kBHOClassId;
  CheckBHORegistration();
  uint32_t value = 0;
  ASSERT_TRUE(store.ReadDword(RegistryHive::kLocalMachine, key, u"NoExplorer", &value));
  EXPECT_EQ(value, 1u);
  // An existing key is left as it is.
  store.WriteDword(RegistryHive::kLocalMachine, key, u"NoExplorer", 0);
  CheckBHORegistration();
  ASSERT_TRUE(store.ReadDword(RegistryHive::kLocalMachine, key, u"NoExplorer", &value));
  EXPECT_EQ(value, 0u);
}

TEST_F(IntegrityTest, MenuEntriesUnderTheCurrentNamesOnly) {
  RegistryStore store;
  std::u16string root(kMenuExtKeyPath);
  store.WriteString(RegistryHive::kCurrentUser, root + u"\\Other tool", u"",
                    u"res://C:/x/other.dll/page.htm");
  // This entry has a foreign name, but its address names the program's module in other letter
  // case, so it must be removed. The other tool's entry points to a different module and must
  // stay, which shows that the address decides and not the key name.
  store.WriteString(RegistryHive::kCurrentUser, root + u"\\Seite speichern", u"",
                    u"RES:///old/LIBSORVANE.SO/savepage.htm");
  SetLanguage(u"en");
  RegisterIEMenuExt();

  std::vector<std::u16string> names;
  ASSERT_TRUE(store.ListSubKeys(RegistryHive::kCurrentUser, root, &names));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Other tool", u"Save &frame with Varnholt Sorvane",
                                                u"Save &image with Varnholt Sorvane",
                                                u"Save &page with Varnholt Sorvane",
                                                u"Save &selection with Varnholt Sorvane"}));
  std::u16string address;
  uint32_t contexts = 0;
  std::u16string page_key = root + u"\\Save &page with Varnholt Sorvane";
  ASSERT_TRUE(store.ReadString(RegistryHive::kCurrentUser, page_key, u"", &address));
  EXPECT_EQ(address, u"res://" + SystemInfo().ModuleFolder + u"libsorvane.so/savepage.htm");
  ASSERT_TRUE(store.ReadDword(RegistryHive::kCurrentUser, page_key, u"contexts", &contexts));
  EXPECT_EQ(contexts, 243u);
  std::u16string image_key = root + u"\\Save &image with Varnholt Sorvane";
  ASSERT_TRUE(store.ReadDword(RegistryHive::kCurrentUser, image_key, u"contexts", &contexts));
  EXPECT_EQ(contexts, 2u);

  // Running again replaces the entries rather than adding to them.
  RegisterIEMenuExt();
  ASSERT_TRUE(store.ListSubKeys(RegistryHive::kCurrentUser, root, &names));
  // The other tool's entry and the four current ones.
  EXPECT_EQ(names.size(), 5u);
}

}  // namespace
}  // namespace sorvane
