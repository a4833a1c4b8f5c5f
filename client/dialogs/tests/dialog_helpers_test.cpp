// The toolkit's small rules: the gradient and menu measures, the folder
// dialog's selection and status line, the auto-complete history and the
// input dialog's OK, byte sizes as text, the context-menu entries, the
// owner guards and a dialog's first show.
#include <gtest/gtest.h>

#include <set>

#include "client/dialogs/ac_history.h"
#include "client/dialogs/dlg_modality.h"
#include "client/dialogs/folder_status.h"
#include "client/dialogs/menu_look.h"
#include "client/dialogs/shared_helpers.h"
#include "common/interface_language.h"
#include "platform/registry_store.h"

namespace sorvane::client {
namespace {

// The last row has to reach the bottom colour exactly, which fits a fraction of row over height
// minus one: 99/99 for the last of 100 rows.
TEST(MenuLookTest, GradientRunsFromItsTopToItsBottomColourAndTakesOneRow) {
  EXPECT_EQ(GradientRow(0, 100), (TRgb{192, 212, 248}));
  EXPECT_EQ(GradientRow(99, 100), (TRgb{152, 178, 224}));
  // One row high: the designed formula divided by zero here.
  EXPECT_EQ(GradientRow(0, 1), (TRgb{192, 212, 248}));
  // Two rows make the shortest real gradient: row 1 is already 1/1 of the way down, with no row
  // between the two colours.
  EXPECT_EQ(GradientRow(1, 2), (TRgb{152, 178, 224}));
}

// A separator takes 5 whatever the text height, while a normal entry adds 3 to it, so 17 gives 20.
// The face name "Default" is swapped for a real font, and another name passes unchanged.
TEST(MenuLookTest, SeparatorMeasuresFivePixels) {
  EXPECT_EQ(MeasureMenuItem(u"-", 17), 5);
  EXPECT_EQ(MeasureMenuItem(u"&Save", 17), 20);
  EXPECT_EQ(MenuFontFace(u"Default"), u"MS Sans Serif");
  EXPECT_EQ(MenuFontFace(u"DejaVu Sans"), u"DejaVu Sans");
}

TEST(FolderStatusTest, AFolderPathLosesItsFirstFoldersUntilItFits) {
  const std::set<std::u16string> folders = {u"/data/projects/reports/2024", u"/data"};
  const auto is_folder = [&](std::u16string_view path) {
    return folders.count(std::u16string(path)) > 0;
  };
  // One character counts as one unit, so widths are plain lengths. The full path has 27, and the
  // form shown at width 26 has exactly 26; at 25 it no longer fits, and the next form, with 17, is
  // taken. At 5 the shortest form still has 8 and is returned anyway, so a caller can get text
  // wider than it asked for.
  const auto measure = [](const std::u16string& text) { return static_cast<int32_t>(text.size()); };
  const std::u16string path = u"/data/projects/reports/2024";
  const struct {
    int32_t width;
    std::u16string shown;
  } cases[] = {
      {100, path},
      {26, u"/.../projects/reports/2024"},
      {25, u"/.../reports/2024"},
      {12, u"/.../2024"},
      {5, u".../2024"},
  };
  for (const auto& c : cases) EXPECT_EQ(FitStatusText(path, c.width, measure, is_folder), c.shown);
  // Text that is no known folder is cut at its end instead. The three dots count towards the
  // width, which leaves 7 of the 10 for the text.
  EXPECT_EQ(FitStatusText(u"A long plain status text", 10, measure, is_folder), u"A long ...");
  // The closing slash is added just when the folder exists; an unknown path comes back as typed.
  EXPECT_EQ(FolderSelection(u"/data", is_folder), u"/data/");
  EXPECT_EQ(FolderSelection(u"/nowhere", is_folder), u"/nowhere");
}

TEST(AcHistoryTest, EntriesStayOnceAndTheLimitCutsTheEnd) {
  TAcHistory history;
  history.Assign({u"Alpha", u"Beta"});
  // Found as "Beta" without regard to case, so that entry keeps its place and spelling. A new text
  // such as "Gamma" goes to the front, and an empty one is ignored.
  history.Add(u"beta");
  history.Add(u"");
  history.Add(u"Gamma");
  EXPECT_EQ(history.Entries(), (std::vector<std::u16string>{u"Gamma", u"Alpha", u"Beta"}));
  history.Remove(u"ALPHA");
  EXPECT_EQ(history.Entries(), (std::vector<std::u16string>{u"Gamma", u"Beta"}));
  history.Assign({u"1", u"2", u"3", u"4", u"5"});
  // The limit acts at once on the entries already there, and since new ones go in front, those at
  // the end are given up first.
  history.SetLimit(3);
  EXPECT_EQ(history.Entries(), (std::vector<std::u16string>{u"1", u"2", u"3"}));
  history.Assign({u"/home/a", u"/HOME/b", u"/tmp"});
  // Beginnings are compared without regard to case, and the matches keep the order of the list.
  EXPECT_EQ(history.Matches(u"/home"), (std::vector<std::u16string>{u"/home/a", u"/HOME/b"}));
  EXPECT_FALSE(EditStringOkEnabled(u"   \t "));
  EXPECT_TRUE(EditStringOkEnabled(u"  x "));
}

// A size moves to the next unit when it exceeds 1024 of the current one, so 1024 stays in bytes
// and 1073741824 is 1024.00 Mb. In the fourth row 1035 Kb divided by 1024 gives 1.01 Mb. The
// int64_t in the last row keeps the product from overflowing int.
TEST(SharedHelpersTest, SizesAreWrittenInTheirUnit) {
  SetLanguage(u"en");
  const struct {
    int64_t size;
    std::u16string text;
  } cases[] = {
      {0, u"0 b"},
      {1024, u"1024 b"},
      {1536, u"1.50 Kb"},
      {1025 * 1024 + 10 * 1024, u"1.01 Mb"},
      {1073741824, u"1024.00 Mb"},
      {int64_t{3000} * 1024 * 1024 * 1024, u"3000.00 Gb"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeToText(c.size), c.text) << c.size;
  EXPECT_EQ(SizeToText(1536, u','), u"1,50 Kb");
  EXPECT_TRUE(IsAscendingSort(3));
  EXPECT_FALSE(IsAscendingSort(4));
  EXPECT_EQ(LanguageFileName(u"de"), u"zq_de.int");
  EXPECT_EQ(HiWordOf(0x12345678), 0x1234);
}

TEST(SharedHelpersTest, OnlyTheLibrarysMenuEntriesAreRemoved) {
  auto& store = platform::RegistryStore::Default();
  const std::u16string root = u"Software\\Microsoft\\Internet Explorer\\MenuExt\\";
  const auto add = [&](const std::u16string& name, const std::u16string& page) {
    store.CreateKey(platform::RegistryHive::kCurrentUser, root + name);
    store.WriteString(platform::RegistryHive::kCurrentUser, root + name, u"", page);
  };
  // Recognised by the page address it holds and not by its name; the capitals check that the
  // library's file name is compared without regard to case.
  add(u"Ours", u"RES:///opt/sorvane/LIBSORVANE.SO/savepage.htm");
  add(u"Theirs", u"res:///opt/other/libother.so/page.htm");
  RemoveIEMenuExtEntries();
  EXPECT_FALSE(store.KeyExists(platform::RegistryHive::kCurrentUser, root + u"Ours"));
  EXPECT_TRUE(store.KeyExists(platform::RegistryHive::kCurrentUser, root + u"Theirs"));
}

TEST(SharedHelpersTest, TwoObjectsEachOwnAUtilityWindow) {
  int first = 0, second = 0;
  auto one = AllocateUtilWindow(u"", [&](const platform::WindowMessage&) { ++first; });
  auto two = AllocateUtilWindow(u"", [&](const platform::WindowMessage&) { ++second; });
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->handle(), two->handle());
  EXPECT_TRUE(platform::PostMessage(two->handle(), 0x8001));
  // PostMessage queues the message, so no handler runs before Dispatch. Both windows are
  // dispatched to show that it reached the second alone.
  two->Dispatch();
  one->Dispatch();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // The call also clears the caller's pointer, so no stale window is left in it.
  DeallocateUtilWindow(one);
  EXPECT_EQ(one, nullptr);
}

TEST(ModalityTest, NestedGuardsPutBackTheFirstOwner) {
  // The owner is state shared beyond this test, so it has to be unset at the start for the last
  // checks to mean anything.
  ASSERT_EQ(ApplicationOwnerWindow(), 0u);
  {
    TShowModalOn outer(11);
    EXPECT_EQ(ApplicationOwnerWindow(), 11u);
    {
      // The inner guard remembers 11, the owner it displaced, and puts it back when its block
      // ends, so guards have to end in the reverse order of their making.
      TShowModalOn inner(22);
      EXPECT_EQ(ApplicationOwnerWindow(), 22u);
      EXPECT_EQ(inner.AppHandle(), 11u);
    }
    EXPECT_EQ(ApplicationOwnerWindow(), 11u);
  }
  EXPECT_EQ(ApplicationOwnerWindow(), 0u);
  EXPECT_EQ(GetDialogOwnerWnd(5, false, nullptr), 5u);
}

// OnShow gives true for the first show alone. A deferred start has to be armed by StartPosted
// before TakeDeferredStart gives true, and taking it uses it up.
TEST(ModalityTest, FirstShowAndDeferredStartRunOnce) {
  TDlgFormState state;
  EXPECT_FALSE(state.TakeDeferredStart()) << "no start pending: the message is ignored";
  EXPECT_TRUE(state.OnShow());
  state.StartPosted();
  EXPECT_TRUE(state.TakeDeferredStart());
  EXPECT_FALSE(state.TakeDeferredStart());
  // Shown again after hiding.
  EXPECT_FALSE(state.OnShow());
  // A successful Enter needs its Leave, or later wheel messages are refused as if they were still
  // nested.
  TWheelGuard wheel;
  EXPECT_TRUE(wheel.Enter());
  EXPECT_FALSE(wheel.Enter()) << "a forwarded wheel coming back is dropped";
  wheel.Leave();
  EXPECT_TRUE(wheel.Enter());
}

}  // namespace
}  // namespace sorvane::client
