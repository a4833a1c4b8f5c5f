// The side bar window (TSideForm) that the explorer-bar object hands to
// the host's left dock: the tree frame, the tool bar above it (File, Edit,
// View, Tools, Help, Search, Save), and at the bottom the logo with the
// automatic-save and citation-panel buttons; it paints its own bands and
// frame lines (side_form_layout) and finishes its start after the host
// showed it, only then counting as the connection's side bar.
#pragma once

#include <QPixmap>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include "client/browser/side_form_layout.h"
#include "client/browser/side_frame.h"
#include "client/core/client_registry.h"

namespace sorvane::client {

// A button of the side bar's tool bars, drawn in the bar's colours.
class TSideToolButton : public QToolButton {
  Q_OBJECT

 public:
  TSideToolButton(bool bottom_bar, QWidget* parent) : QToolButton(parent), bottom_(bottom_bar) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const bool bottom_;
};

class TSideForm : public QWidget, public TConnClient {
  Q_OBJECT

 public:
  explicit TSideForm(QWidget* parent = nullptr);
  ~TSideForm() override;

  // Joins the browser's connection; the start finishes on the next turn
  // of the event loop.
  void AfterCreate(const TBrowserRef& ie);
  void SetCurIE(const TBrowserRef& ie);
  TSideFrame& BFrame() { return *BandFrame; }
  int MinWidth() const { return BandFrame->tree().MinWidth(); }
  bool EditNow() const { return BandFrame->tree().EditNow(); }
  void SetHBHided(bool hidden) override;

  // TConnClient.
  void ChangeAuto() override;
  void ChangeLang() override;
  void ChangeSaveHint() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  QSize sizeHint() const override { return {287, 429}; }
  QSize minimumSizeHint() const override { return {58, 120}; }

 private:
  void DeferredStart();
  void FormResize();
  TSideFormSizes Sizes() const;
  QToolButton* AddButton(QToolBar* bar, const char* name, const QString& hint,
                         QStyle::StandardPixmap icon, bool checkable);

  TSideFrame* BandFrame;
  QToolBar* ToolBarTop;
  QToolBar* ToolBarBottom;
  QToolButton* tbFile;
  QToolButton* tbEdit;
  QToolButton* tbView;
  QToolButton* tbTools;
  QToolButton* tbSearch;
  QToolButton* tbHelp;
  QToolButton* tbSave;
  QToolButton* tbAutoSave;
  QToolButton* tbPanel;
  QPixmap Logo;
  TBrowserRef ie_;
  TConn* conn = nullptr;
  bool InStart = false;
};

}  // namespace sorvane::client
