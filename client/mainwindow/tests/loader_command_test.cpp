// The command lines of the loader, the print form and the editor, read
// without a window.
#include "client/mainwindow/loader_command.h"

#include <gtest/gtest.h>

namespace sorvane::mainwindow {
namespace {

// The program path is passed apart from the arguments, so the cases below begin with the switch
// itself.
TCmdPars Line(std::vector<std::string> arguments) {
  return TCmdPars("/opt/sorvane/zqls", std::move(arguments));
}

TEST(LoaderCommandTest, LoadsListsImportsAndRefreshes) {
  // After the list file come width, height and the images flag, so 800, 600 and "1" land in
  // WBWidth, WBHeight and ImagesOn.
  auto list = ParseLoaderCommand(Line({"-dm", "7", "/tmp/list", "800", "600", "1"}));
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->ManyLinks);
  EXPECT_EQ(list->CatId, 7);
  EXPECT_EQ(list->CmdFilename, "/tmp/list");
  EXPECT_EQ(list->WBWidth, 800);
  EXPECT_EQ(list->WBHeight, 600);
  EXPECT_TRUE(list->ImagesOn);
  // Without a category the list comes second; sizes that are no numbers
  // stop the reading.
  list = ParseLoaderCommand(Line({"/DMB", "/tmp/list", "x", "600"}));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->CatId, 0);
  EXPECT_EQ(list->CmdFilename, "/tmp/list");
  // "x" is no number, so the width keeps its default of 1024.
  EXPECT_EQ(list->WBWidth, 1024);
  EXPECT_TRUE(list->ShowDlgBefore);

  auto one = ParseLoaderCommand(
      Line({"-da", "-1", "http://a.example/", "0", "0", "0", "-t", "A title", "-url", "-disk"}));
  ASSERT_TRUE(one);
  // A category of -1 ends up as 0, the same value as a command that names none.
  EXPECT_EQ(one->CatId, 0);
  EXPECT_EQ(one->CmdUrl, "http://a.example/");
  // A width of 0 counts as not given and leaves 1024 in place.
  EXPECT_EQ(one->WBWidth, 1024);
  EXPECT_TRUE(one->ShowDlgAfter);
  EXPECT_EQ(one->UserTitle, "A title");
  EXPECT_EQ(one->iurl, "");  // "-url" followed by a switch sets nothing
  EXPECT_TRUE(one->ToDisk);

  auto import = ParseLoaderCommand(Line({"-i", "3", "file:///home/u/pages"}));
  ASSERT_TRUE(import);
  EXPECT_EQ(import->Mode, TImportMode::smImport);
  // The file address comes out as a local path, while the category "3" before it is read
  // separately.
  EXPECT_EQ(import->CmdFilename, "/home/u/pages");

  auto refresh = ParseLoaderCommand(Line({"-r", "4", "12"}));
  ASSERT_TRUE(refresh);
  EXPECT_EQ(refresh->Mode, TImportMode::smRefresh);
  EXPECT_EQ(refresh->ItemId, 12);
}

TEST(LoaderCommandTest, UnknownOrShortCommandsGiveNothing) {
  // Most of these lack their last argument: "-d" has a category but no address, "-r" a folder but
  // no item. "-x" is long enough but unknown, and "-" has no letter at all.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {"-d", "2"}, {"-dm"}, {"-i", "2"}, {"-r", "2"}, {"-x", "1", "2"}, {"-"}})
    EXPECT_FALSE(ParseLoaderCommand(Line(arguments))) << arguments.size();
}

TEST(PrintCommandTest, OneItemOrAList) {
  auto one = ParsePrintCommand(Line({"-P", "5", "x"}));
  ASSERT_TRUE(one);
  EXPECT_FALSE(one->ManyLinks);
  EXPECT_EQ(one->CatId, 5);
  // An item that is no number becomes 0 and the command still stands, unlike the editor's command
  // line below, which is refused.
  EXPECT_EQ(one->ItemId, 0);
  auto list = ParsePrintCommand(Line({"/pm", "/tmp/print list"}));
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->ManyLinks);
  EXPECT_EQ(list->FileName, "/tmp/print list");
  EXPECT_FALSE(ParsePrintCommand(Line({"-p", "5"})));
  EXPECT_FALSE(ParsePrintCommand(Line({"-pm"})));
  EXPECT_FALSE(ParsePrintCommand(Line({"-px", "1", "2"})));
}

TEST(EditCommandTest, FolderItemAndBase) {
  // The fourth argument is not needed and does not stop the reading, even though its value is too
  // large for 32 bits.
  auto edit = ParseEditCommand(Line({"2", "17", "BASE-ID", "123456789012"}));
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->CatId, 2);
  EXPECT_EQ(edit->ItemId, 17);
  EXPECT_EQ(edit->BaseId, "BASE-ID");
  EXPECT_FALSE(ParseEditCommand(Line({"2", "17"})));
  EXPECT_FALSE(ParseEditCommand(Line({"2", "x", "BASE"})));
  EXPECT_FALSE(ParseEditCommand(Line({"y", "17", "BASE"})));
}

}  // namespace
}  // namespace sorvane::mainwindow
