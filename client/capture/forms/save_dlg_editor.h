// The Save dialog's page editor (save_dlg.h), the panel above its tabs:
// two rows of editing commands over the page shown in design mode. It is
// opened once, on the first show; from then on the edited copy is what
// the dialog saves.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "client/capture/html_editor.h"
#include "client/capture/save_dialog.h"

class QAction;
class QComboBox;

namespace sorvane::platform::browser {
class TEngineProfile;
class TWebView;
}  // namespace sorvane::platform::browser

namespace sorvane::capture::forms {

class TToolRow;

class TSaveEditor : public QWidget {
 public:
  TSaveEditor(TSaveDlgData& data, client::TSettings* sets);
  ~TSaveEditor() override;

  // Loads the page to edit (its selection alone when selection) and marks
  // in data whether the page's own markup was taken.
  void Open(bool selection);
  // The edited document; empty unless the page's own markup was taken.
  std::string EditedHTML();

 private:
  // A command button: name its objectName, text its interface string;
  // every command but the highlight pen's (keeps_pen) ends the pen first.
  template <typename Run>
  QAction* AddCommand(TToolRow& bar, const char* name, int32_t text, Run run,
                      bool checkable = false, bool keeps_pen = false);
  void BuildStandardBar();
  void BuildFontBoxes();
  void BuildFormattingBar();
  // The colour menu of the highlight pen or of the font colour's button.
  void AddColorMenu(QAction& button, bool is_highlight);
  void Loaded(bool ok);
  void UpdateToolbar();
  // Ends the highlight pen, in the page and on the button.
  void LeaveHighlightPen();

  TSaveDlgData& data_;
  client::TSettings* sets_;
  TToolRow* ToolBarStandard;
  TToolRow* ToolBarFormatting;
  QComboBox *tbFontStyle = nullptr, *tbFontName = nullptr, *tbFontSize = nullptr;
  std::vector<QAction*> toolbar_actions_;
  QAction *tbBold = nullptr, *tbItalic = nullptr, *tbUnderline = nullptr;
  QAction *tbHighlight = nullptr, *tbShowMarks = nullptr;
  std::unique_ptr<platform::browser::TEngineProfile> profile_;
  QPointer<platform::browser::TWebView> wb;
  std::unique_ptr<THTMLEditor> EdObj;
  bool IsUIOn = false;
};

}  // namespace sorvane::capture::forms
