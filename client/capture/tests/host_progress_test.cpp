// The re-save question as the library asks it through a host's progress
// window: each button gives its answer, a box closed without one (or no
// window at all) saves nothing.
#include "client/capture/host_progress.h"

#include <gtest/gtest.h>

#include "client/core/client_model.h"
#include "common/json_data.h"

namespace sorvane::capture {
namespace {

// Stands in for the host's progress window: it answers each question with the button index given
// at construction and keeps the text and buttons it was shown. The other callbacks do nothing,
// since only Question takes part in the re-save answer.
class TScriptedWindow : public capture::TProgressWindow {
 public:
  explicit TScriptedWindow(int press) : press_(press) {}
  void SetCaption(const std::u16string&) override {}
  void SetMaximum(int32_t) override {}
  void SetProgress(int32_t) override {}
  void ProcessEvents() override {}
  void Warning(const std::u16string&) override {}
  int Question(const std::u16string& text, const std::vector<std::u16string>& buttons) override {
    asked = text;
    offered = buttons;
    return press_;
  }
  std::u16string asked;
  std::vector<std::u16string> offered;

 private:
  int press_;
};

TEST(HostFormView, EachButtonOfTheReSaveQuestionGivesItsAnswer) {
  client::TCatList list(nullptr, nullptr, nullptr);
  bool added = false;
  const auto cat_json = ParseJSON(R"({"cType": 1, "parentId": 0, "catId": 7})");
  client::TCat* cat = list.AddCatIfNotExist(*cat_json, added);
  ASSERT_NE(cat, nullptr);
  client::TBookmark item(cat, cat, TItemId());
  item.title = u"Kept";
  item.URL = u"http://a.test/";
  struct TCase {
    bool many_links;
    int press;
    ReSaveType answer;
  };
  // The same index means different things in the two layouts. With four buttons index 2 cancels,
  // while with many links a fifth button moves cancel to 3 and locate to 4. An index of -1 stands
  // for a box closed without a choice.
  const TCase cases[] = {
      {false, 0, rtSave},      {false, 1, rtReplace}, {false, 2, rtCancel}, {false, 3, rtLocate},
      {true, 2, rtReplaceAll}, {true, 3, rtCancel},   {true, 4, rtLocate},  {false, -1, rtCancel},
  };
  for (const TCase& test : cases) {
    // The view works through the pointer given to Attach, so the window is declared first and
    // outlives it. A new window per case keeps the recorded question from carrying over.
    TScriptedWindow window(test.press);
    THostFormView view;
    view.Attach(&window);
    EXPECT_EQ(view.AskReSave(item, test.many_links), test.answer)
        << test.many_links << " " << test.press;
    EXPECT_EQ(window.offered.size(), test.many_links ? 5u : 4u);
    EXPECT_NE(window.asked.find(u"\"Kept\" (http://a.test/)"), std::u16string::npos);
  }
  // Attach is not called here, so there is no window to ask and the answer must be cancel.
  THostFormView detached;
  EXPECT_EQ(detached.AskReSave(item, false), rtCancel);
}

}  // namespace
}  // namespace sorvane::capture
