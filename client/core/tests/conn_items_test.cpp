// The item operations' rules that need no server: the sort-mode table,
// the zqls parameters, and the picker's OK rule.
#include "client/core/conn_items.h"

#include <gtest/gtest.h>

#include "client/core/client_model.h"
#include "client/dialogs/copy_move_pick.h"
#include "client/dialogs/task_progress.h"
#include "common/json_data.h"
#include "platform/spawn.h"

namespace sorvane::client {
namespace {

TEST(ConnItemsTest, SortTagsSetTheKeyOrFlipTheDirectionAndClampOutOfRange) {
  struct TCase {
    int32_t mode, tag, want;
  };
  for (const TCase& c :
       {TCase{2, 5, 6}, TCase{6, 2, 5}, TCase{0, 3, 2}, TCase{4, 1, 4}, TCase{7, 5, 3},
        TCase{3, 4, 3}, TCase{99, 5, 3}, TCase{-4, 2, 1}, TCase{1, 0, 0}, TCase{5, 42, 1}})
    EXPECT_EQ(NewSortMode(c.mode, c.tag), c.want) << c.mode << " " << c.tag;
}

TEST(ConnItemsTest, AListFileWithQuotesAndBackslashesStaysOneArgument) {
  // The name holds a blank, a quote and a final backslash. The last is the hard one: once the
  // argument is quoted, it would stand right before the closing quote and escape it.
  const std::u16string file = u"/tmp/a \"b\\";
  const std::vector<std::u16string> args = PrintListArgs(file);
  const std::vector<std::u16string> back =
      platform::SplitCommandLine(u"x " + platform::JoinCommandLineArguments(args));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1], u"-pm");
  EXPECT_EQ(back[2], file);
  EXPECT_EQ(UpdateItemArgs(TItemId{3, 4}, 800, 600),
            (std::vector<std::u16string>{u"-r", u"3", u"4", u"800", u"600", u"1"}));
}

TEST(ConnItemsTest, ThePickersOkRule) {
  TCatList list(nullptr, nullptr, nullptr);
  auto add = [&](int32_t id, int32_t parent) {
    TJSONData cat;
    cat.AddInteger(u"catId", id);
    cat.AddInteger(u"parentId", parent);
    // Ids below 10 become top categories and the others ordinary ones. The tree is 1, 2, 10, 11,
    // each below the one before.
    cat.AddInteger(u"cType", id < 10 ? ctTopCat : ctNormal);
    return list.Add(cat);
  };
  add(1, 0);
  TCat* data = add(2, 1);
  TCat* a = add(10, 2);
  TCat* b = add(11, 10);
  TCopyMovePick pick;
  pick.cat = a;
  // A single category needs a title that is more than blanks.
  EXPECT_FALSE(CopyMoveOkEnabled(pick, data, u"  "));
  EXPECT_TRUE(CopyMoveOkEnabled(pick, data, u"A"));
  // Category 10 cannot go into itself, nor into 11, which lies inside it, as that would cut the
  // branch off from the tree. No target at all is refused too.
  EXPECT_FALSE(CopyMoveOkEnabled(pick, a, u"A"));
  EXPECT_FALSE(CopyMoveOkEnabled(pick, b, u"A"));
  EXPECT_FALSE(CopyMoveOkEnabled(pick, nullptr, u"A"));
  // With several nodes the title no longer matters, but the target is still checked against each
  // listed category: 11 may go to 10 and not into itself.
  pick.Multi = true;
  pick.CatList = {b};
  EXPECT_TRUE(CopyMoveOkEnabled(pick, a, u""));
  EXPECT_FALSE(CopyMoveOkEnabled(pick, b, u""));
  pick.Multi = false;
  // In another base the target cannot lie inside the moved category, even if the ids match, so 11
  // is accepted here.
  pick.AnotherBase = true;
  EXPECT_TRUE(CopyMoveOkEnabled(pick, b, u""));
  EXPECT_EQ(CopyMoveCaptionString(pick), 60);
}

TEST(ConnItemsTest, PollAnswersAndBackupNames) {
  auto data = [](const char* text) { return ParseJSON(text); };
  EXPECT_EQ(ReadPoll("ok", data(R"({"foundTask":true,"ended":false,"progress":5})")).state,
            TPollState::Running);
  // An answer without foundTask still counts as ended; only an explicit false means that the task
  // is not in the list.
  EXPECT_EQ(ReadPoll("ok", data(R"({"ended":true})")).state, TPollState::Ended);
  EXPECT_EQ(ReadPoll("ok", data(R"({"foundTask":false})")).state, TPollState::NotFound);
  EXPECT_EQ(ReadPoll("error", data("{}")).state, TPollState::Refused);
  // The end of a task that stopped at a change it could not store.
  const TPollAnswer failed =
      ReadPoll("error", data(R"({"foundTask":true,"ended":true,"progress":50,"exportResult":5})"));
  // The ended flag outweighs the error result, and the export result is carried along as the
  // failure, 5 here and 0 for a task that ended well. With ended false the same error is a
  // refusal.
  EXPECT_EQ(failed.state, TPollState::Ended);
  EXPECT_EQ(failed.failure, 5);
  EXPECT_EQ(ReadPoll("ok", data(R"({"ended":true})")).failure, 0);
  EXPECT_EQ(ReadPoll("error", data(R"({"ended":false,"exportResult":5})")).state,
            TPollState::Refused);
  EXPECT_NE(TaskFailedText(5), TaskFailedText(3));
  EXPECT_EQ(BackupFileName(u"/tmp/name"), u"/tmp/name.zqb");
  // The extension is matched without regard to letter case. Any other one is kept, and the backup
  // extension is added behind it.
  EXPECT_EQ(BackupFileName(u"/tmp/name.ZQB"), u"/tmp/name.ZQB");
  EXPECT_EQ(BackupFileName(u"/tmp/name.zip"), u"/tmp/name.zip.zqb");
  // The surrounding quotes go first, then the blank at the end of the folder name.
  EXPECT_EQ(BackupFileName(u"\"/tmp/a b /c\""), u"/tmp/a b/c.zqb");
  EXPECT_FALSE(BackupNameAcceptable(u"ab"));
  // A bare name is refused whatever its length, while one with a folder path is accepted.
  EXPECT_FALSE(BackupNameAcceptable(u"name"));
  EXPECT_TRUE(BackupNameAcceptable(u"/tmp/name"));
}

// A deletion or copy/move form is done when its task ended or left the
// server's list; a refused poll (the server gone, an error) is a lost
// task, told as such, whether or not a cancel went with it.
TEST(ConnItemsTest, AFormIsDoneOnlyWhenItsTaskEndedOrLeftTheList) {
  struct TCase {
    const char* result;
    const char* reply;
    // A cancel by itself does not end a form whose task still runs; it polls again until the task
    // is gone. Only with ends_on_cancel as well is the form done at once. Neither flag turns a
    // lost task into a finished one.
    bool cancel, ends_on_cancel;
    TTaskStep want;
  };
  const char* running = R"({"foundTask":true,"ended":false,"progress":40})";
  for (const TCase& c : {
           TCase{"ok", running, false, false, TTaskStep::PollAgain},
           TCase{"ok", R"({"foundTask":true,"ended":true})", false, false, TTaskStep::Done},
           TCase{"ok", R"({"foundTask":false})", false, false, TTaskStep::Done},
           TCase{"error", "{}", false, false, TTaskStep::Lost},
           TCase{"", nullptr, false, false, TTaskStep::Lost},
           TCase{"ok", nullptr, false, false, TTaskStep::Lost},
           TCase{"ok", running, true, false, TTaskStep::PollAgain},
           TCase{"ok", running, true, true, TTaskStep::Done},
           TCase{"error", "{}", true, true, TTaskStep::Lost},
       }) {
    // A case without reply text passes a null object, which reads as a refused poll even when the
    // result is "ok".
    const TPollAnswer answer = ReadPoll(c.result, c.reply ? ParseJSON(c.reply) : nullptr);
    EXPECT_EQ(TaskFormStep(answer.state, c.cancel, c.ends_on_cancel), c.want)
        << c.result << " " << (c.reply ? c.reply : "null") << " " << c.cancel << " "
        << c.ends_on_cancel;
  }
}

}  // namespace
}  // namespace sorvane::client
