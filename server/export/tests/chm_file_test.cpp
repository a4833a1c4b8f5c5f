#include "server/export/chm_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "platform/tests/support/temp_home.h"

namespace sorvane {
namespace {

using platform::testing::TempHome;

TEST(ChmFileTest, TableOfContentsKeepsTitlesAndQuotesNames) {
  TempHome home;
  TChmFileWithTOC chm(home.root() + "/out.chm");
  ASSERT_EQ(chm.CreateRes(), 0u);
  chm.BeginTOC();
  EXPECT_EQ(chm.BeginFolder(u"Say \"hi\"", ""), 0);
  EXPECT_EQ(chm.AddPage(u"Caf\u00e9 \u4e2d", "p1/index.htm"), 1);
  chm.EndFolder();
  chm.EndTOC();
  EXPECT_EQ(chm.Toc(),
            "<HTML>\r\n<HEAD>\r\n<meta name=\"GENERATOR\" content=\"Varnholt Sorvane\">\r\n"
            "</HEAD><BODY>\r\n<OBJECT type=\"text/site properties\">\r\n"
            "  <param name=\"ImageType\" value=\"Folder\">\r\n</OBJECT>\r\n<UL>\r\n"
            "<LI> <OBJECT type=\"text/sitemap\">\r\n"
            "<param name=\"Name\" value=\"Say &quot;hi&quot;\">\r\n</OBJECT>\r\n<UL>\r\n"
            "<LI> <OBJECT type=\"text/sitemap\">\r\n"
            "<param name=\"Name\" value=\"Caf\xe9 ?\">\r\n"
            "<param name=\"Local\" value=\"p1/index.htm\">\r\n</OBJECT>\r\n"
            "</UL>\r\n</UL>\r\n</BODY></HTML>\r\n");
  ASSERT_EQ(chm.Titles().size(), 3u);
  EXPECT_EQ(chm.Titles()[0], "Say \"hi\"");
  EXPECT_EQ(chm.Titles()[2], "");
  EXPECT_EQ(chm.Locals()[2], "toc.hhc");
}

TEST(ChmFileTest, KeywordsAreNormalisedPerTopic) {
  TChmFile chm("/tmp/unused.chm");
  chm.NewTopic("a", "a.htm");
  chm.AddKeyWord("  plain  ");
  chm.AddKeyWord(" one ,two,  three ");
  chm.NewTopic("b", "b.htm");
  chm.AddKeyWord("plain");
  ASSERT_EQ(chm.KeyWords().count("plain"), 1u);
  EXPECT_EQ(chm.KeyWords().at("plain"), (std::vector<int>{0, 1}));
  EXPECT_EQ(chm.KeyWords().count("one, two, three"), 1u);
}

TEST(ChmFileTest, StreamsAreRefusedByNameAndTheFileIsWrittenWhole) {
  TempHome home;
  std::string path = home.root() + "/out.chm";
  TChmFile chm(path);
  chm.AddStream("page.htm", "<p>page</p>");
  try {
    chm.AddStream("PAGE.htm", "again");
    FAIL() << "a taken name was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Create stream \"" + path +
                                         "\\PAGE.htm\": The name specified for the storage "
                                         "object already exists");
  }
  EXPECT_THROW(chm.AddStream("folder/", "x"), std::runtime_error);
  EXPECT_EQ(TempHome::ReadFile(path), "");  // nothing on disk before Save
  ASSERT_TRUE(chm.Save());
  std::string out = home.root() + "/x";
  std::string command = "extract_chmLib '" + path + "' '" + out + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(TempHome::ReadFile(out + "/page.htm"), "<p>page</p>");
}

TEST(ChmFileTest, AMissingFolderIsReportedAndNothingIsWritten) {
  TempHome home;
  TChmFile chm(home.root() + "/missing/out.chm");
  EXPECT_EQ(chm.CreateRes(), kStgPathNotFound);
  chm.AddStream("page.htm", "x");
  EXPECT_FALSE(chm.Save());
}

}  // namespace
}  // namespace sorvane
