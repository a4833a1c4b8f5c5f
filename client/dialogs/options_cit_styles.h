// The citation styles page of the options dialog: lists the base's styles,
// makes, renames, deletes and reorders them, opens the style editor on one
// reference type, and holds where the printed page shows its citation.
#pragma once

#include <memory>
#include <vector>

#include "client/dialogs/options_tab.h"
#include "common/citation_fields.h"

class QListWidget;
class QPushButton;
class QRadioButton;

namespace sorvane::client {

class TOptionsCitStyles : public TOptionsTab {
 public:
  explicit TOptionsCitStyles(QWidget* sheet);

  void Show() override;
  void Save() override;
  void ChangeLang() override;

  // The commands of the buttons, keys and the popup menu.
  void NewClick();
  void RenameClick();
  void DeleteClick();
  void MoveUpClick();
  void MoveDownClick();
  void EditRefTypeClick();

  const std::vector<std::unique_ptr<TCitateStyleDefinition>>& Styles() const { return styles; }
  bool Changed() const { return StylesChanged; }

 private:
  void BuildControls();
  void UpdateButtons();
  int Selected() const;
  void ShowPopup(const QPoint& at);

  std::vector<std::unique_ptr<TCitateStyleDefinition>> styles;
  TCitateStyleFieldsList defHomePage;
  TCitateStyleFieldsList defOnline;
  bool StylesChanged = false;

  QTreeWidget* lvStyles = nullptr;
  QListWidget* lvRefTypes = nullptr;
  QPushButton *btnNew = nullptr, *btnEditStyles = nullptr, *btnDelete = nullptr,
              *btnMoveUp = nullptr, *btnMoveDown = nullptr, *btnEditRefTypes = nullptr;
  QRadioButton *rbCITop = nullptr, *rbCINotAdd = nullptr, *rbCIBottom = nullptr;
};

std::unique_ptr<TOptionsTab> NewOptionsCitStyles(QWidget* sheet);

}  // namespace sorvane::client
