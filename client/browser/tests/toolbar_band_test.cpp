// The toolbar's buttons as the stored layout places them, the layout text
// it stores, and the chevron's items.
#include "client/browser/toolbar_band.h"

#include <gtest/gtest.h>

#include <string>

#include "common/string_functions.h"

namespace sorvane::client {
namespace {

// Feeds the stored layout in through one callback and catches the saved one through the other, so
// no settings are needed. Both lambdas hold this, so a copied bar would still use the first one's
// strings.
class TestToolBar : public TIEToolBar {
 public:
  TestToolBar() : TIEToolBar(72) {
    // Created out of numeric order, so the default order cannot be mistaken for a sort by id.
    for (uint32_t id : {381u, 382u, 386u, 385u}) {
      auto button = std::make_unique<TZQToolButton>();
      button->FId = id;
      button->FCaption = u"b" + Utf8ToWide(std::to_string(id));
      Buttons.push_back(std::move(button));
    }
    Customable = true;
    FOnResetButtons = [this](std::u16string& text) { text = layout; };
    FOnAdjust = [this](const std::u16string& text) { stored = text; };
  }
  void SetCaptions() override {}
  std::u16string Caption() override { return u"Test"; }

  // The placed buttons' ids, "|" for a separator.
  std::string Order() const {
    std::string text;
    for (const TZQToolButton* button : Placed())
      text += button->FTBType == TTBType::tbSep ? "| " : std::to_string(button->FId) + " ";
    return text;
  }

  std::u16string layout;
  std::u16string stored;
};

TEST(ToolbarBand, TheStoredLayoutPlacesHidesAndAppends) {
  struct Case {
    const char* name;
    const char16_t* layout;
    const char* order;
  };
  // A layout is a run of eight-digit hex chunks, each a signed 32-bit id: 0000017D is 381,
  // FFFFFFFF is -1, a separator, and FFFFFE83 is -381, which hides 381. Buttons the layout leaves
  // out follow in creation order.
  const Case cases[] = {
      {"no layout: every button in order", u"", "381 382 386 385 "},
      {"order and a separator", u"00000182FFFFFFFF0000017D", "386 | 381 382 385 "},
      {"a negative id hides", u"0000017EFFFFFE83", "382 386 385 "},
      {"an unknown id is ignored", u"000003E80000017D", "381 382 386 385 "},
      {"a chunk that is no number is skipped", u"zzzzzzzz00000181", "385 381 382 386 "},
      {"a button placed twice counts once", u"0000017D0000017D", "381 382 386 385 "},
      {"a short tail is ignored", u"0000017E0001", "382 381 386 385 "},
  };
  for (const Case& c : cases) {
    TestToolBar bar;
    bar.layout = c.layout;
    bar.AfterCreate();
    EXPECT_EQ(bar.Order(), c.order) << c.name;
  }
}

TEST(ToolbarBand, TheLayoutTextComesBackAsItWasPlaced) {
  TestToolBar bar;
  bar.layout = u"00000182FFFFFFFF0000017DFFFFFE82";
  bar.AfterCreate();
  bar.SaveButtonsLayout();
  // 385, which the layout did not name, is now written after the placed buttons, and the hidden
  // 382 (FFFFFE82) comes last.
  EXPECT_EQ(bar.stored, u"00000182FFFFFFFF0000017D00000181FFFFFE82");
  TestToolBar again;
  again.layout = bar.stored;
  again.AfterCreate();
  EXPECT_EQ(again.Order(), bar.Order());
}

TEST(ToolbarBand, TheChevronOffersTheButtonsThatDontFit) {
  TestToolBar bar;
  bar.layout = u"0000017DFFFFFFFF0000017E00000182";
  bar.AfterCreate();
  // Buttons keeps creation order, whatever the layout says.
  bar.Buttons[1]->FShowInChevronMenu = false;  // 382
  bar.Buttons[2]->IsTBCaption = true;          // 386
  bar.Buttons[2]->FTBCaption = u"short";
  // Placed are 381, separator, 382, 386, 385. From index 1 on, 382 drops out and three items
  // remain.
  const auto items = bar.ChevronItems(1);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].caption, u"-");
  EXPECT_EQ(items[1].caption, u"short");
  EXPECT_EQ(items[2].id, 385u);
}

}  // namespace
}  // namespace sorvane::client
