// The side bar's tree over a connection to the real zqserv, without a
// window: filling, opening folders, the commands a node allows, rename and
// new folder, and the rows following another client's changes.
#include "client/browser/side_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "client/core/base_keeper.h"
#include "client/core/change_receiver.h"
#include "client/core/conn_impl.h"
#include "client/core/settings.h"
#include "client/core/sorting.h"
#include "common/app_settings.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/string_functions.h"
#include "platform/browser/browser_tab.h"
#include "support/connected_base.h"

namespace sorvane::client {
namespace {

using Clock = std::chrono::steady_clock;

class FakeUi : public TSideFrameUi {
 public:
  void ShowProblem(const std::u16string& text, bool has_link) override {
    problem = text;
    link = has_link;
  }
  void ShowTree() override { problem.clear(); }
  void SetBusyCursor(bool b) override { busy = b; }
  void StartEdit(TTreeNode* node) override { edited = node; }
  void ScrollIntoFocused() override {}
  void StartTimer(TSideTimer t) override { timers.insert(t); }
  void StopTimer(TSideTimer t) override { timers.erase(t); }
  bool TimerActive(TSideTimer t) override { return timers.count(t) != 0; }
  void ButtonsChanged(TButtonsEn b) override { buttons = b; }
  void FocusTree() override {}

  std::u16string problem;
  bool link = false;
  bool busy = false;
  TTreeNode* edited = nullptr;
  std::set<TSideTimer> timers;
  TButtonsEn buttons = 0;
};

// The side bar's window, loaded: the connection then treats the tree as
// shown.
class LoadedForm : public TConnClient {
 public:
  LoadedForm() : TConnClient(TClientKind::SideBarBase) { Loaded = true; }
};

TOnServImpl& Receiver(TConn* conn) {
  return static_cast<TConnImpl*>(conn)->Receiver();
}

std::string Utf8(const std::u16string& text) {
  return WideToUtf8(text);
}

// A row as the user reads it: depth, kind, title and count.
std::string RowText(int depth, const TCat* cat, const TItem* item) {
  std::string text = std::to_string(depth) + (cat ? " F " : " I ");
  text += Utf8(cat ? cat->title : item->title);
  if (cat) text += " " + Utf8(cat->StaticText());
  return text;
}

std::vector<std::string> TreeRows(const TSideTree& tree) {
  std::vector<std::string> rows;
  for (const TVisibleRow& row : tree.VisibleRows())
    rows.push_back(RowText(row.depth, row.node->cat, row.node->item));
  return rows;
}

// The rows a fresh read of the base gives, with the same folders open.
std::vector<std::string> FreshRows(TSrvConn& srv, const std::set<int32_t>& open) {
  TCatList list(&srv, nullptr, nullptr);
  TCatsReply reply = srv.GetCats();
  if (reply.cats) list.Fill(*reply.cats);
  std::vector<std::string> rows;
  std::function<void(TCat*, int)> folder = [&](TCat* cat, int depth) {
    if (cat->id > kFindCatId && open.count(cat->id)) {
      cat->Filled = CatFilled::cfFill;
      cat->CountItems = 0;
      if (auto items = srv.GetItems(cat->id))
        for (int32_t i = 0; i < items->count(); ++i) cat->items().Add(*items->GetObject(i));
    }
    rows.push_back(RowText(depth, cat, nullptr));
    if (!open.count(cat->id)) return;
    for (TCat* c : SortCatList(*cat, true)) folder(c, depth + 1);
    for (TItem* i : SortItemList(*cat, true)) rows.push_back(RowText(depth + 1, nullptr, i));
  };
  TCat* root = list.FirstChild;
  rows.push_back(RowText(0, root, nullptr));
  for (TCat* c = root->NextCat; c; c = c->NextCat) folder(c, 1);
  return rows;
}

std::set<int32_t> OpenFolders(TSideTree& tree) {
  std::set<int32_t> open;
  tree.Walk([&](TTreeNode& n) {
    if (n.cat && n.expanded) open.insert(n.cat->id);
  });
  return open;
}

class SideTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(base.Start(u"Alpha", u"http://example.com/"));
    conn = base.conn;
    conn->ConnClients->AddClient(&form);
    tree = std::make_unique<TSideTree>(ui);
    tree->AfterCreate(conn, true);
    tree->AfterShow();
  }
  void TearDown() override {
    tree.reset();
    if (conn) conn->ConnClients->RemoveClient(&form);
    base.Stop();
  }
  TTreeNode* Node(int32_t CatId) {
    TCatList* list = nullptr;
    conn->BaseKeeper->GetBaseIfHas(list);
    TCat* cat = list ? list->FindCat(CatId) : nullptr;
    return cat ? static_cast<TTreeNode*>(cat->node) : nullptr;
  }
  // Pumps the change receiver until the rows equal a fresh read.
  std::string Converge() {
    std::vector<std::string> want, have;
    const auto end = Clock::now() + std::chrono::seconds(5);
    do {
      Receiver(conn).Pump(50);
      want = FreshRows(other, OpenFolders(*tree));
      have = TreeRows(*tree);
      if (want == have) return {};
    } while (Clock::now() < end);
    std::string text = "server:\n";
    for (auto& r : want) text += r + "\n";
    text += "tree:\n";
    for (auto& r : have) text += r + "\n";
    return text;
  }
  int32_t AddBookmark(int32_t cat, const std::u16string& title) {
    TItemData item;
    item.ItemType = sorvane::itBookmark;
    item.MetaData.title = title;
    item.MetaData.url = u"http://site.example/" + title;
    other.SaveBookmark(cat, item, false);
    auto items = other.GetItems(cat);
    return items ? items->count() : 0;
  }
  void DeleteItem(const TItemId& id) {
    auto ids = std::make_unique<TJSONData>(jsArray);
    JSONAddItemId(*ids, u"", id);
    const int32_t task = other.StartDelete(nullptr, std::move(ids));
    bool ended = false;
    int32_t progress = 0;
    for (int i = 0; task && !ended && i < 200; ++i) other.NextDelete(task, false, ended, progress);
  }

  testing::TConnectedBase base;
  TConn* conn = nullptr;
  LoadedForm form;
  FakeUi ui;
  std::unique_ptr<TSideTree> tree;
  TSrvConn other{0, u""};
};

TEST_F(SideTreeTest, FillsTheFixedFoldersAndOpensAFolderWhenAsked) {
  ASSERT_TRUE(tree->InTreeMode);
  ASSERT_TRUE(tree->SorvaneNode && tree->DataNode && tree->AutoNode && tree->FindNode);
  EXPECT_EQ(tree->SorvaneNode->cat->id, kRootCatId);
  EXPECT_EQ(tree->AutoNode->cat->id, kAutoCatId);
  EXPECT_EQ(tree->FindNode->cat->id, kFindCatId);
  EXPECT_EQ(tree->DataNode->cat->id, kDataCatId);
  EXPECT_TRUE(tree->SorvaneNode->expanded);
  // Content shows only as the expand mark; nothing below is built.
  EXPECT_TRUE(tree->DataNode->has_children);
  EXPECT_FALSE(tree->AutoNode->ShowsButton());
  EXPECT_TRUE(tree->DataNode->children.empty());
  // The root never closes.
  tree->Collapse(tree->SorvaneNode);
  EXPECT_TRUE(tree->SorvaneNode->expanded);

  ASSERT_TRUE(tree->Expand(tree->DataNode));
  ASSERT_NE(Node(base.cat), nullptr);
  EXPECT_EQ(Utf8(tree->Text(*Node(base.cat))), "Alpha");
  EXPECT_EQ(Converge(), "");
  // Closing drops the nodes below and their links from the mirror.
  TCat* alpha = Node(base.cat)->cat;
  tree->Collapse(tree->DataNode);
  EXPECT_EQ(alpha->node, nullptr);
  EXPECT_TRUE(tree->DataNode->has_children);
}

TEST_F(SideTreeTest, CommandsOfTheFocusedNode) {
  ASSERT_TRUE(tree->Expand(tree->DataNode));
  TTreeNode* alpha = Node(base.cat);
  ASSERT_TRUE(alpha);
  struct Case {
    const char* what;
    TTreeNode* node;
    bool rename;
    bool del;
  };
  const Case cases[] = {
      {"root", tree->SorvaneNode, false, false},
      {"auto saved", tree->AutoNode, false, false},
      {"search results", tree->FindNode, false, false},
      {"saved items", tree->DataNode, false, false},
      {"a user folder", alpha, true, true},
  };
  for (const Case& c : cases) {
    const TButtonsEn b = tree->GetButtonsEn(c.node, true);
    EXPECT_EQ((b & Bit(beRename)) != 0, c.rename) << c.what;
    EXPECT_EQ((b & Bit(beDelete)) != 0, c.del) << c.what;
    EXPECT_EQ(tree->CanRenameNode(c.node), c.rename) << c.what;
    // Del reaches the delete command only where deleting is allowed.
    int deletes = 0;
    tree->OnDelete = [&] { ++deletes; };
    tree->SelectNode(c.node);
    tree->KeyUp(TSideKey::Delete, {});
    EXPECT_EQ(deletes, c.del ? 1 : 0) << c.what;
    tree->KeyUp(TSideKey::Delete, TKeyMods{false, true, true});
    EXPECT_EQ(deletes, c.del ? 1 : 0) << c.what << " with Ctrl+Alt";
  }
  // Several selected: the multi bit, no rename.
  tree->SetSelection({tree->DataNode, alpha}, alpha);
  const TButtonsEn multi = tree->GetButtonsEn(alpha, false);
  EXPECT_TRUE(multi & Bit(beMulti));
  EXPECT_FALSE(multi & Bit(beRename));
}

TEST_F(SideTreeTest, RenameShowsWhatTheServerStored) {
  ASSERT_TRUE(tree->Expand(tree->DataNode));
  TTreeNode* alpha = Node(base.cat);
  ASSERT_TRUE(alpha);
  AddBookmark(base.cat, u"Page");
  ASSERT_EQ(Converge(), "");
  ASSERT_TRUE(tree->Expand(alpha));
  ASSERT_EQ(alpha->children.size(), 1u);
  TTreeNode* item = alpha->children[0].get();

  // F2 starts the editor on a folder and an item, never on a fixed folder.
  tree->SelectNode(tree->DataNode);
  ui.edited = nullptr;
  tree->KeyDown(TSideKey::F2, {});
  EXPECT_EQ(ui.edited, nullptr);
  tree->SelectNode(item);
  tree->KeyDown(TSideKey::F2, {});
  EXPECT_EQ(ui.edited, item);

  // The item keeps its title until the server's notice comes.
  tree->NewText(*item, u"Renamed page");
  EXPECT_EQ(Utf8(item->item->title), "Page");
  EXPECT_EQ(Converge(), "");
  EXPECT_EQ(Utf8(item->item->title), "Renamed page");
  EXPECT_EQ(Utf8(tree->Text(*item)).rfind("Renamed page", 0), 0u);

  // A folder too; a name taken by a sibling is refused with the message.
  int32_t beta = 0;
  ASSERT_TRUE(other.AddCat(kDataCatId, u"Beta", beta));
  ASSERT_EQ(Converge(), "");
  std::u16string said;
  ConnDialogs().MessageDlg = [&](platform::WindowHandle, std::u16string_view text,
                                 const std::vector<std::u16string>&, int, int) {
    said = std::u16string(text);
    return 1;
  };
  tree->NewText(*Node(base.cat), u"Beta");
  ConnDialogs().MessageDlg = nullptr;
  EXPECT_EQ(Utf8(said), Utf8(InterfaceString(iCatNameBusy)));
  EXPECT_EQ(Utf8(Node(base.cat)->cat->title), "Alpha");
  tree->NewText(*Node(base.cat), u"Gamma");
  EXPECT_EQ(Converge(), "");
  EXPECT_EQ(Utf8(Node(base.cat)->cat->title), "Gamma");
}

TEST_F(SideTreeTest, NewFolderIsAddedAndEdited) {
  ASSERT_TRUE(tree->Expand(tree->DataNode));
  tree->SelectNode(Node(base.cat));
  ui.edited = nullptr;
  tree->NewCatClick();
  ASSERT_NE(ui.edited, nullptr);
  EXPECT_EQ(Utf8(ui.edited->cat->title), Utf8(InterfaceString(iNewFolder)));
  EXPECT_EQ(ui.edited->parent, Node(base.cat));
  EXPECT_EQ(tree->focused(), ui.edited);
  EXPECT_EQ(Converge(), "");
}

TEST_F(SideTreeTest, AnotherClientsChangesMoveTheRows) {
  ASSERT_TRUE(tree->Expand(tree->DataNode));
  // A folder under an open parent appears at its place; under a closed
  // one only the mark comes.
  int32_t child = 0;
  ASSERT_TRUE(other.AddCat(base.cat, u"Inner", child));
  ASSERT_EQ(Converge(), "");
  EXPECT_TRUE(Node(base.cat)->has_children);
  EXPECT_EQ(Node(child), nullptr);
  int32_t zeta = 0, beta = 0;
  ASSERT_TRUE(other.AddCat(kDataCatId, u"Zeta", zeta));
  ASSERT_TRUE(other.AddCat(kDataCatId, u"Beta", beta));
  ASSERT_EQ(Converge(), "");

  // Renamed under a parent sorted by name, a folder moves and stays
  // selected.
  auto sort = std::make_unique<TJSONData>();
  sort->AddInteger(u"sortBy", AscName);
  bool renamed = false;
  other.ChangeCat(kDataCatId, std::move(sort), renamed);
  ASSERT_EQ(Converge(), "");
  tree->SelectNode(Node(zeta));
  auto title = std::make_unique<TJSONData>();
  title->AddWideStr(u"title", u"Aardvark");
  other.ChangeCat(zeta, std::move(title), renamed);
  ASSERT_EQ(Converge(), "");
  EXPECT_EQ(Node(zeta)->Row(), 0);
  EXPECT_EQ(tree->focused(), Node(zeta));

  // Moved and deleted.
  other.MoveCat(beta, base.cat, u"Beta", 0);
  ASSERT_EQ(Converge(), "");
  tree->SelectNode(Node(zeta));
  auto ids = std::make_unique<TJSONData>(jsArray);
  ids->AddInteger(u"", zeta);
  const int32_t task = other.StartDelete(std::move(ids), nullptr);
  bool ended = false;
  int32_t progress = 0;
  for (int i = 0; task && !ended && i < 200; ++i) other.NextDelete(task, false, ended, progress);
  ASSERT_EQ(Converge(), "");
  ASSERT_NE(tree->focused(), nullptr);
  EXPECT_NE(tree->focused()->cat ? tree->focused()->cat->id : 0, zeta);

  // The last item of an open folder goes: the folder closes, its mark too.
  AddBookmark(base.cat, u"Only");
  ASSERT_EQ(Converge(), "");
  TTreeNode* alpha = Node(base.cat);
  ASSERT_TRUE(tree->Expand(alpha));
  TItemId only = alpha->cat->FirstChildItem->id;
  ids = std::make_unique<TJSONData>(jsArray);
  ids->AddInteger(u"", child);
  const int32_t inner = other.StartDelete(std::move(ids), nullptr);
  ended = false;
  for (int i = 0; inner && !ended && i < 200; ++i) other.NextDelete(inner, false, ended, progress);
  other.MoveCat(beta, kDataCatId, u"Beta", 0);
  DeleteItem(only);
  ASSERT_EQ(Converge(), "");
  EXPECT_FALSE(Node(base.cat)->expanded);
  EXPECT_FALSE(Node(base.cat)->ShowsButton());
}

// A search result whose item another client deletes loses its row before
// the mirror frees the link: no row is left on a freed object.
TEST_F(SideTreeTest, ADeletedSearchResultLeavesTheRowsFirst) {
  AddBookmark(base.cat, u"Found");
  AddBookmark(base.cat, u"Moved");
  ASSERT_EQ(Converge(), "");
  TCatList* list = nullptr;
  ASSERT_TRUE(conn->BaseKeeper->GetBaseIfHas(list));
  TCat* alpha = list->FindCat(base.cat);
  conn->BaseKeeper->FillCat(alpha);
  ASSERT_EQ(alpha->items().count(), 2);
  TFind* finds = conn->BaseKeeper->finds();
  for (TItem* i = alpha->FirstChildItem; i; i = i->NextItem) finds->items().AddLink(i);
  tree->SetHasChildren(tree->FindNode, true);
  ASSERT_TRUE(tree->Expand(tree->FindNode));
  ASSERT_EQ(tree->FindNode->children.size(), 2u);
  tree->SelectNode(tree->FindNode->children[0].get());

  const TItemId found = alpha->FirstChildItem->id;
  const TItemId moved = alpha->FirstChildItem->NextItem->id;
  DeleteItem(found);
  int32_t target = 0;
  ASSERT_TRUE(other.AddCat(kDataCatId, u"Target", target));
  other.MoveItem(moved, target, u"", {});
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (finds->items().count() != 1 && Clock::now() < end) Receiver(conn).Pump(50);
  Receiver(conn).Pump(200);
  // One result left, the moved item's, with its row.
  ASSERT_EQ(finds->items().count(), 1);
  ASSERT_EQ(tree->FindNode->children.size(), 1u);
  TItem* link = tree->FindNode->children[0]->item;
  EXPECT_EQ(link, finds->FirstChildItem);
  EXPECT_EQ(link->id.CatId, target);
  EXPECT_EQ(tree->focused(), tree->FindNode->children[0].get());
}

TEST_F(SideTreeTest, ManyChangesWhileAFolderIsRenamedEndEqualToAFreshRead) {
  ASSERT_TRUE(tree->Expand(tree->DataNode));
  std::vector<int32_t> folders;
  for (int i = 0; i < 5; ++i) {
    int32_t id = 0;
    ASSERT_TRUE(other.AddCat(kDataCatId, Utf8ToWide("F" + std::to_string(i)), id));
    folders.push_back(id);
  }
  AddBookmark(base.cat, u"Kept");
  ASSERT_EQ(Converge(), "");
  ASSERT_TRUE(tree->Expand(Node(base.cat)));
  tree->CurEditNode = Node(base.cat);
  std::mt19937 random(31);
  int names = 0;
  std::vector<int32_t> made;
  for (int step = 0; step < 200; ++step) {
    if (step % 2 == 0 || made.empty()) {
      const int32_t parent = random() % 3 == 0 ? base.cat : folders[random() % folders.size()];
      int32_t id = 0;
      if (random() % 2) {
        other.AddCat(parent, Utf8ToWide("n" + std::to_string(++names)), id);
        if (id) made.push_back(id);
      } else {
        AddBookmark(parent, Utf8ToWide("b" + std::to_string(++names)));
      }
    } else {
      const size_t at = random() % made.size();
      auto ids = std::make_unique<TJSONData>(jsArray);
      ids->AddInteger(u"", made[at]);
      made.erase(made.begin() + at);
      const int32_t task = other.StartDelete(std::move(ids), nullptr);
      bool ended = false;
      int32_t progress = 0;
      for (int i = 0; task && !ended && i < 200; ++i)
        other.NextDelete(task, false, ended, progress);
    }
    if (step % 20 == 0) Receiver(conn).Pump(0);
  }
  EXPECT_EQ(tree->CurEditNode, Node(base.cat));
  EXPECT_EQ(Converge(), "");
}

TEST(SideTreeDecisions, TheHelpStartPageOpensOnceInTheHostBrowser) {
  struct Case {
    const char* host;
    bool setting;
    bool first_run;
  };
  const Case cases[] = {
      {"zqweb", true, true},
      {"zqweb", false, false},
      {"sorvane", true, false},
      {"zqls", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecideFirstRun(DetectHostFlags(c.host), c.setting), c.first_run) << c.host;
}

}  // namespace
}  // namespace sorvane::client

namespace sorvane::client {
namespace {

// A tab that records where the library sends it; its document address is
// empty until its start page came.
class TStartingBrowser : public TWebBrowser {
 public:
  std::u16string DocumentURL() override { return url; }
  platform::WindowHandle TopWindow() override { return 0; }
  void Navigate(std::u16string_view to, int32_t, bool) override { sent.emplace_back(to); }

  std::u16string url;
  std::vector<std::u16string> sent;
};

// The first start's help page goes beside the address the user asked for,
// in a tab behind it; only a tab that shows nothing gets it in its place,
// and a tab on the help page already gets no second one.
TEST(SideTreeFirstRun, TheHelpPageKeepsTheUsersPage) {
  struct Case {
    const char16_t* start;
    int32_t flags;
  };
  for (const Case& c :
       {Case{u"http://127.0.0.1:8000/start.html", platform::browser::kNavOpenInBackgroundTab},
        Case{u"qdzq://show/page/b1/12/34/", platform::browser::kNavOpenInBackgroundTab},
        Case{u"about:blank", 0}, Case{u"", 0}, Case{u"qdzq://show/doc/index.html", -1}})
    EXPECT_EQ(FirstRunHelpFlags(c.start), c.flags) << WideToUtf8(c.start);
}

// The first start's help page waits for the tab's start page: sent before
// it, the start page would come after and take its place (a host slow to
// load its first page, as under load).
TEST(SideTreeFirstRun, TheHelpPageWaitsForTheTabsStartPageAndOpensOnce) {
  platform::testing::TempHome home;
  auto server = std::make_unique<testing::TZqservProcess>();
  ASSERT_TRUE(server->Start());
  auto browser = std::make_shared<TStartingBrowser>();
  TConn* conn = CheckConn(browser, 0, 0);
  ASSERT_NE(conn, nullptr);
  LoadedForm form;
  conn->ConnClients->AddClient(&form);
  FakeUi ui;
  {
    TSideTree tree(ui);
    tree.AfterCreate(conn, true);
    // As decided in the host browser on a first start.
    tree.FirstRun = true;
    ui.StartTimer(TSideTimer::FirstRun);
    for (int tick = 0; tick < 3; ++tick) {
      tree.TimerFired(TSideTimer::FirstRun);
      EXPECT_TRUE(browser->sent.empty()) << tick;
      EXPECT_TRUE(ui.TimerActive(TSideTimer::FirstRun)) << tick;
    }
    browser->url = u"about:blank";
    // One tick for the start page to finish loading, then the help page.
    tree.TimerFired(TSideTimer::FirstRun);
    EXPECT_TRUE(browser->sent.empty());
    EXPECT_TRUE(ui.TimerActive(TSideTimer::FirstRun));
    tree.TimerFired(TSideTimer::FirstRun);
    EXPECT_EQ(browser->sent, std::vector<std::u16string>{u"qdzq://show/doc/index.html"});
    EXPECT_FALSE(ui.TimerActive(TSideTimer::FirstRun));
    // A late tick of the same timer sends it no second time.
    tree.TimerFired(TSideTimer::FirstRun);
    EXPECT_EQ(browser->sent.size(), 1u);
  }
  conn->ConnClients->RemoveClient(&form);
  server.reset();
  EXPECT_TRUE(testing::StopPipeServer());
}

// Without a base the tree gives way to the problem text with the link to
// the options.
TEST(SideTreeProblem, NoBaseShowsTheLinkToTheOptions) {
  platform::testing::TempHome home;
  // The base's folder can't be made (its parent is a file): the server
  // runs without a base.
  const std::string file = home.root() + "/a-file";
  std::ofstream(file) << "x";
  SetAppSetStr(TAppSets::kbase, Utf8ToWide(file + "/Base"));
  auto server = std::make_unique<testing::TZqservProcess>();
  ASSERT_TRUE(server->Start());
  auto browser = std::make_shared<testing::TShownBrowser>(u"http://example.com/");
  TConn* conn = CheckConn(browser, 0, 0);
  ASSERT_NE(conn, nullptr);
  LoadedForm form;
  conn->ConnClients->AddClient(&form);
  FakeUi ui;
  int options_page = 0;
  bool no_base = false;
  ConnDialogs().OptionsDlg = [&](TConn&, int page, bool flag) {
    options_page = page;
    no_base = flag;
  };
  {
    TSideTree tree(ui);
    tree.AfterCreate(conn, true);
    tree.AfterShow();
    EXPECT_FALSE(tree.InTreeMode);
    EXPECT_TRUE(tree.VisibleRows().empty());
    EXPECT_EQ(Utf8(ui.problem),
              Utf8(InterfaceString(iNoCollection) + u"\n" + InterfaceString(iOptionsOpen)));
    EXPECT_TRUE(ui.link);
    tree.ProblemClicked();
    EXPECT_EQ(options_page, 1);
    EXPECT_TRUE(no_base);
    // Commands that work on the focus do nothing.
    tree.RenameClick();
    EXPECT_EQ(ui.edited, nullptr);
  }
  ConnDialogs().OptionsDlg = nullptr;
  conn->ConnClients->RemoveClient(&form);
  server.reset();
  EXPECT_TRUE(testing::StopPipeServer());
}

}  // namespace
}  // namespace sorvane::client
