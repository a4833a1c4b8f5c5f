// The side bar in zqweb (side_bar_fixture.h): the long-task dialogs
// delete, back up, restore, check and find in the base; last, the server
// goes and the side bar shows why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "client/browser/tests/support/side_bar/side_bar_fixture.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/sorting.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/task_progress.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "platform/tests/support/argv_dump.h"
#include "support/test_http_server.h"

namespace sorvane::client {
namespace {

using namespace std::chrono_literals;

// Close pressed twice on the deletion form sends one cancel.
TEST_F(ZqwebSideBarE2E, CloseTwiceOnTheDeletionFormSendsOneCancel) {
  const int32_t ops = AddFolder(kDataCatId, "OpsCancel");
  ASSERT_NE(ops, 0);
  const int before = LibraryLogLines("DelForm cancel polls 1");
  const size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecDeleteDlg [\"[" + std::to_string(ops) + "]\",\"null\",\"0\"]",
                    "zqweb: dialog ExecDeleteDlg opened"),
            "");
  ASSERT_NE(WaitModal("DelForm"), "") << session->zqweb.Output();
  ModalShot("deleting");
  Command("modal-press Close", "zqweb: modal-press ");
  Command("modal-press Close", "zqweb: modal-press ");
  EXPECT_NE(DialogResult("ExecDeleteDlg", from), "");
  EXPECT_TRUE(WaitFor([&] { return LibraryLogLines("DelForm cancel polls 1") == before + 1; }))
      << session->zqweb.Output();
  EXPECT_EQ(LibraryLogLines("DelForm cancel polls 2"), 0);
}

// Backup then restore through their dialogs: the restored folder reads
// back like the original; a damaged backup file gives its message.
TEST_F(ZqwebSideBarE2E, BackupThenRestoreGivesTheFolderBack) {
  const int32_t ops = AddFolder(kDataCatId, "OpsBackup");
  const int32_t sub = AddFolder(ops, "BackupSub");
  const int32_t into = AddFolder(kDataCatId, "OpsRestored");
  ASSERT_TRUE(ops && sub && into);
  ASSERT_FALSE(AddBookmark(ops, "Backed One").IsEmpty());
  ASSERT_FALSE(AddBookmark(sub, "Backed Two").IsEmpty());
  const std::string folder = session->home.root() + "/backups";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/ops";
  size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecBackupDlg [\"[0,0]\",\"" + std::to_string(ops) +
                        "\",\"1\",\"[]\",\"[" + std::to_string(ops) + "]\"]",
                    "zqweb: dialog ExecBackupDlg opened"),
            "");
  ASSERT_NE(WaitModal("BackupDlg"), "") << session->zqweb.Output();
  ASSERT_EQ(Command("modal-type " + file, "zqweb: modal-type "), "zqweb: modal-type ok");
  ModalShot("backup");
  ASSERT_EQ(Command("modal-press OK", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_EQ(DialogResult("ExecBackupDlg", from), "1") << session->zqweb.Output();
  ASSERT_TRUE(std::filesystem::exists(file + ".zqb"));

  from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecRestoreDlg [\"" + std::to_string(into) + "\",\"" + file + ".zqb\"]",
                    "zqweb: dialog ExecRestoreDlg opened"),
            "");
  EXPECT_EQ(DialogResult("ExecRestoreDlg", from), "1") << session->zqweb.Output();
  int32_t restored = 0;
  ASSERT_TRUE(WaitFor([&] { return (restored = FolderIdOf("OpsBackup", into)) != 0; }));
  int32_t restored_sub = 0;
  ASSERT_TRUE(WaitFor([&] { return (restored_sub = FolderIdOf("BackupSub", restored)) != 0; }));
  EXPECT_EQ(Items(restored).count("Backed One"), 1u);
  EXPECT_EQ(Items(restored_sub).count("Backed Two"), 1u);
  EXPECT_EQ(Items(restored).size(), Items(ops).size());

  // A damaged file: its message, nothing restored.
  const std::string bad = folder + "/bad.zqb";
  std::ofstream(bad) << "PK this is no backup";
  const size_t folders = Folders().size();
  from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecRestoreDlg [\"" + std::to_string(into) + "\",\"" + bad + "\"]",
                    "zqweb: dialog ExecRestoreDlg opened"),
            "");
  ASSERT_NE(WaitModal("MessForm", 30s), "") << session->zqweb.Output();
  EXPECT_NE(Controls().find(WideToUtf8(InterfaceString(iZipDamaged))), std::string::npos)
      << Controls();
  Command("modal-press OK", "zqweb: modal-press ");
  EXPECT_EQ(DialogResult("ExecRestoreDlg", from), "0");
  EXPECT_EQ(Folders().size(), folders);
}

// The disk of the backup file has less room than the backup needs (a page
// whose archive, sparse, is larger than the free space): the server asks,
// No cancels, and neither a new file nor a part of one is left; the older
// file of that name stays as it was.
TEST_F(ZqwebSideBarE2E, NoToTheDiskSpaceQuestionLeavesNoBackupFile) {
  namespace fs = std::filesystem;
  const int32_t ops = AddFolder(kDataCatId, "OpsSpace");
  ASSERT_NE(ops, 0);
  const std::string archive = SavePageInto(ops, "Too Big");
  ASSERT_FALSE(archive.empty());
  const std::string folder = session->home.root() + "/space";
  fs::create_directories(folder);
  const uintmax_t size = fs::file_size(archive);
  std::error_code error;
  fs::resize_file(archive, fs::space(folder).available + (uintmax_t{64} << 30), error);
  ASSERT_FALSE(error) << error.message();
  const std::string file = folder + "/space.zqb";
  std::ofstream(file) << "older";
  const size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecBackupDlg [\"[0,0]\",\"" + std::to_string(ops) +
                        "\",\"0\",\"[]\",\"[" + std::to_string(ops) + "]\"]",
                    "zqweb: dialog ExecBackupDlg opened"),
            "");
  ASSERT_NE(WaitModal("BackupDlg"), "") << session->zqweb.Output();
  ASSERT_EQ(Command("modal-type " + file, "zqweb: modal-type "), "zqweb: modal-type ok");
  ASSERT_EQ(Command("modal-press OK", "zqweb: modal-press "), "zqweb: modal-press ok");
  // Replace the older file: yes.
  ASSERT_TRUE(WaitFor([] {
    return Command("modal", "zqweb: modal ").rfind("zqweb: modal MessForm", 0) == 0 &&
           Controls().find("Do you want to replace it?") != std::string::npos;
  })) << Controls();
  ASSERT_EQ(Command("modal-press Yes", "zqweb: modal-press "), "zqweb: modal-press ok");
  const std::string question = WideToUtf8(InterfaceString(iSmallRoom));
  ASSERT_TRUE(WaitFor(
      [&] {
        return Command("modal", "zqweb: modal ").rfind("zqweb: modal MessForm", 0) == 0 &&
               Controls().find(question) != std::string::npos;
      },
      30s))
      << Controls();
  ModalShot("backup_disk_space");
  ASSERT_EQ(Command("modal-press No", "zqweb: modal-press "), "zqweb: modal-press ok");
  EXPECT_EQ(DialogResult("ExecBackupDlg", from), "0") << session->zqweb.Output();
  EXPECT_TRUE(WaitNoModal()) << Controls();
  fs::resize_file(archive, size, error);
  // The backup held its folder against deletion while it lived: with the
  // task gone the folder can go.
  auto cats = std::make_unique<TJSONData>(jsArray);
  cats->AddInteger(u"", ops);
  const int32_t task = session->srv->StartDelete(std::move(cats), nullptr);
  bool ended = false;
  int32_t progress = 0;
  for (int i = 0; task && !ended && i < 200; ++i)
    session->srv->NextDelete(task, false, ended, progress);
  EXPECT_TRUE(WaitFor([&] { return Folders().count(ops) == 0; }));
  EXPECT_FALSE(fs::exists(archive));
  // The task is gone, so nothing more comes into the chosen folder.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"space.zqb"});
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "older");
}

// The check of the base through its dialog runs to its end: a page whose
// archive is gone is dropped; a file no item names is the user's and stays,
// as does the rest.
TEST_F(ZqwebSideBarE2E, TheCheckDialogRunsToItsEnd) {
  const int32_t ops = AddFolder(kDataCatId, "OpsCheck");
  ASSERT_NE(ops, 0);
  const std::string kept = SavePageInto(ops, "Check Kept");
  const std::string gone = SavePageInto(ops, "Check Gone");
  ASSERT_FALSE(kept.empty() || gone.empty());
  std::filesystem::remove(gone);
  const std::string stray = std::filesystem::path(kept).parent_path().string() + "/stray-file.tmp";
  std::ofstream(stray) << "stray";
  const size_t saved = Items(kDataCatId).size();
  const size_t folders = Folders().size();
  const int polls = ServerRequests("nextcheck");
  const size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecCheckBaseDlg []", "zqweb: dialog ExecCheckBaseDlg opened"), "");
  EXPECT_EQ(DialogResult("ExecCheckBaseDlg", from), "1") << session->zqweb.Output();
  EXPECT_GT(ServerRequests("nextcheck"), polls);
  EXPECT_TRUE(WaitFor([&] { return Items(ops).size() == 1; })) << session->zqweb.Output();
  EXPECT_EQ(Items(ops).count("Check Kept"), 1u);
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_TRUE(std::filesystem::exists(stray));
  EXPECT_EQ(Items(kDataCatId).size(), saved);
  EXPECT_EQ(Folders().size(), folders);
}

// The search results' own commands in the side bar's menus: Remove takes
// a result out of the list (the page stays in its folder), Clear Search
// Results empties the list.
TEST_F(ZqwebSideBarE2E, SearchResultsAreRemovedAndClearedFromTheirMenus) {
  const int32_t folder = AddFolder(kDataCatId, "FindsHere");
  ASSERT_NE(folder, 0);
  ASSERT_FALSE(SavePageInto(folder, "Quokka note").empty());
  ASSERT_TRUE(OpenRows({"Saved Items"})) << session->zqweb.Output();
  const auto search = [&] {
    if (!OpenMenu("FindsHere") ||
        Command("popup-pick Find...", "zqweb: popup-pick ") != "zqweb: popup-pick ok" ||
        WaitModal("FindContentDlg").empty() ||
        Command("modal-type quokka", "zqweb: modal-type ") != "zqweb: modal-type ok" ||
        Command("modal-press Find", "zqweb: modal-press ") != "zqweb: modal-press ok")
      return false;
    return WaitNoModal() && RowsBecome(
                                [](const std::vector<TRow>& rows) {
                                  return testing::RowOfTitle(rows, "Quokka note") >= 0;
                                },
                                10s);
  };
  ASSERT_TRUE(search()) << session->zqweb.Output();
  // The folder is closed: the one row of the page is the result.
  ASSERT_TRUE(OpenMenu("Quokka note")) << session->zqweb.Output();
  ASSERT_EQ(Command("popup-pick Remove", "zqweb: popup-pick "), "zqweb: popup-pick ok");
  EXPECT_TRUE(RowsBecome([](const std::vector<TRow>& rows) {
    return testing::RowOfTitle(rows, "Quokka note") < 0;
  })) << session->zqweb.Output();
  EXPECT_EQ(Items(folder).count("Quokka note"), 1u);

  ASSERT_TRUE(search()) << session->zqweb.Output();
  ASSERT_TRUE(OpenMenu("Search Results")) << session->zqweb.Output();
  ASSERT_EQ(Command("popup-pick Clear Search Results", "zqweb: popup-pick "),
            "zqweb: popup-pick ok");
  EXPECT_TRUE(RowsBecome([](const std::vector<TRow>& rows) {
    return testing::RowOfTitle(rows, "Quokka note") < 0;
  })) << session->zqweb.Output();
  EXPECT_EQ(Items(folder).count("Quokka note"), 1u);
  // Nothing left to clear.
  ASSERT_TRUE(OpenMenu("Search Results"));
  EXPECT_EQ(Command("popup-pick Clear Search Results", "zqweb: popup-pick "),
            "zqweb: popup-pick disabled");
  Command("popup-close", "zqweb: popup-close");
}

// Last: the server goes. A deletion whose server goes between its start
// and its first poll ends telling that the task was lost, not as done; the
// check's refused start is told. A zqweb started now can't read the base:
// its side bar shows why.
TEST_F(ZqwebSideBarE2E, WithTheServerStoppedTheSideBarShowsItsProblem) {
  const int32_t ops = AddFolder(kDataCatId, "OpsLost");
  ASSERT_NE(ops, 0);
  const int started = LibraryLogLines("request- startdelete");
  size_t from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecDeleteDlg [\"[" + std::to_string(ops) + "]\",\"null\",\"0\"]",
                    "zqweb: dialog ExecDeleteDlg opened"),
            "");
  // The first poll comes half a second after the start's answer, which the
  // library logs once it has it: the server goes at once.
  ASSERT_TRUE(WaitFor([&] { return LibraryLogLines("request- startdelete") > started; }));
  const pid_t server = testing::PipeServerPid();
  ASSERT_GT(server, 0);
  // The library starts the server it finds beside itself: none is there.
  std::filesystem::remove(session->home.root() + "/program/zqserv");
  ::kill(server, SIGKILL);
  session->server.Stop();
  ASSERT_NE(WaitModal("MessForm", 30s), "") << session->zqweb.Output();
  EXPECT_NE(Controls().find(WideToUtf8(TaskLostText())), std::string::npos) << Controls();
  Command("modal-press OK", "zqweb: modal-press ");
  EXPECT_EQ(DialogResult("ExecDeleteDlg", from), "0");
  from = session->zqweb.Output().size();
  ASSERT_NE(Command("dialog ExecCheckBaseDlg []", "zqweb: dialog ExecCheckBaseDlg opened"), "");
  ASSERT_NE(WaitModal("MessForm", 30s), "") << session->zqweb.Output();
  EXPECT_NE(Controls().find(WideToUtf8(TaskRefusedText())), std::string::npos) << Controls();
  Command("modal-press OK", "zqweb: modal-press ");
  EXPECT_EQ(DialogResult("ExecCheckBaseDlg", from), "0");

  platform::browser::testing::ZqwebProcess second;
  ASSERT_TRUE(second.Start(session->home.root() + "/program/zqweb", {"--control", "about:blank"},
                           session->home.root() + "/zqweb2.log"));
  ASSERT_TRUE(second.WaitForOutput("zqweb: loaded about:blank", 60s)) << second.Output();
  auto command = [&](const std::string& line, const std::string& text) {
    const size_t from = second.Output().size();
    if (!second.Send(line) || !second.WaitForOutput(text, 60s, from)) return std::string();
    return second.Output().substr(from);
  };
  if (command("side-bar", "zqweb: side-bar ").find("zqweb: side-bar hidden") != std::string::npos) {
    ASSERT_NE(command("side-bar-toggle", "zqweb: side-bar-toggle ok"), "");
  }
  std::string problem;
  const auto end = std::chrono::steady_clock::now() + 90s;
  while (problem.empty() && std::chrono::steady_clock::now() < end) {
    const std::string out = command("side-bar", "zqweb: side-bar end");
    const size_t at = out.find("zqweb: problem ");
    if (at != std::string::npos) problem = out.substr(at + 15, out.find('\n', at) - at - 15);
    if (problem.empty()) std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(problem,
            "There is a serious problem with Varnholt Sorvane. The server part is inaccessible.")
      << second.Output();
  const std::string picture = ShotFile("problem");
  EXPECT_NE(command("side-bar-shot " + picture, "zqweb: side-bar-shot"), "");
  EXPECT_EQ(second.Stop(15s), 0) << second.Output();
}

}  // namespace
}  // namespace sorvane::client
