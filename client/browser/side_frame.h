// The side bar's tree window (TSideFrame): a QTreeView over the tree of
// side_tree, or in its place the problem text when no base is there. Keys,
// clicks, the in-place editor and the frame's timers reach the tree's
// decisions; every row the user sees is a node of the tree.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <map>
#include <memory>

#include "client/browser/side_tree.h"
#include "client/dialogs/node_tree_model.h"

class QAction;

namespace sorvane::client {
class TIconImages;
}

namespace sorvane::client {

class TSideFrame : public QWidget, public TSideFrameUi {
  Q_OBJECT

 public:
  explicit TSideFrame(QWidget* parent = nullptr);
  ~TSideFrame() override;

  TSideTree& tree() { return tree_; }
  QTreeView* view() const { return tvCats; }
  bool InTreeMode() const { return tree_.InTreeMode; }
  QString ProblemText() const { return lblBaseProblem->text(); }

  // TSideFrameUi.
  void ShowProblem(const std::u16string& text, bool link) override;
  void ShowTree() override;
  void SetBusyCursor(bool busy) override;
  void StartEdit(TTreeNode* node) override;
  void ScrollIntoFocused() override;
  void StartTimer(TSideTimer timer) override;
  void StopTimer(TSideTimer timer) override;
  bool TimerActive(TSideTimer timer) override;
  void ButtonsChanged(TButtonsEn buttons) override;
  void FocusTree() override;

 signals:
  // The enabled commands of the focused node changed (OnTVChang).
  void tvChanged(uint32_t buttons);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MakeActions();
  // Tab from the tree: the citation panel takes the focus when it is
  // shown (true); else the focus goes on as usual.
  bool JumpFocusToHBand(bool shift);
  QIcon IconOf(int32_t index, const TTreeNode& node) const;

  QTreeView* tvCats;
  QWidget* pnlBaseProblem;
  QLabel* lblBaseProblem;
  TSideTree tree_;
  std::unique_ptr<TNodeTreeModel> model_;
  mutable std::unique_ptr<TIconImages> images_;
  std::map<TSideTimer, QTimer*> timers_;
  bool busy_ = false;
  bool problem_link_ = false;
};

}  // namespace sorvane::client
