// The customize dialog of a window's button bars: for the chosen bar, the
// buttons it can hold and the ones on it in order, with Add, Remove, Up,
// Down and Reset (the design layout). OK leaves the new layouts to the
// caller, which stores them and rebuilds its bars. A layout is a list of
// button names, "|" for a separator.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <string_view>
#include <vector>

class QComboBox;
class QListWidget;
class QToolBar;
class QAction;

namespace sorvane::client {

class TIEToolBar;

struct TBarButtonChoice {
  QString name;
  QString caption;
};

// One bar as the dialog shows it.
struct TCustomBar {
  QString caption;
  std::vector<TBarButtonChoice> buttons;  // every button the bar can hold
  QStringList layout;                     // on the bar now
  QStringList defaults;                   // the design layout
};

inline constexpr char16_t kBarSeparator[] = u"|";

class TBarCustomizeDlg : public QDialog {
 public:
  TBarCustomizeDlg(std::vector<TCustomBar> bars, QWidget* parent = nullptr);
  // The layouts as the dialog leaves them, in the bars' order.
  std::vector<QStringList> Layouts() const;

 private:
  void ShowBar(int index);
  void KeepShown();
  void Fill(const QStringList& layout);
  void FillAvailable();
  void Move(int by);
  QString CaptionOf(const QString& name) const;

  std::vector<TCustomBar> bars_;
  int shown_ = -1;
  QComboBox* cbBars;
  QListWidget* lbAvailable;
  QListWidget* lbCurrent;
};

// The layout text of a bar: the names joined by commas.
QString BarLayoutText(const QStringList& layout);
// A stored layout text back: empty names dropped.
QStringList BarLayoutFromText(const QString& text);

// The names of the bar's actions in order ("|" for its separators).
QStringList ToolBarLayout(const QToolBar& bar);
// Places the actions the layout names on the bar, in its order; names
// find() doesn't know are left out, as are separators at the ends and
// doubled ones. False, with the bar as it was, when the layout names no
// action.
bool ApplyToolBarLayout(QToolBar& bar, const QStringList& layout,
                        const std::function<QAction*(const QString&)>& find);

// The stored layout of a window's bar: the value named after the bar
// under the window's settings root (root "ED": "...\ED\bars", "Standard");
// empty when none is stored.
QStringList StoredBarLayout(std::u16string_view root, std::u16string_view bar);
void StoreBarLayout(std::u16string_view root, std::u16string_view bar, const QStringList& layout);

// The dialog over a band's toolbar: its buttons by id; OK places them
// through the toolbar's layout text.
void CustomizeBandToolbar(TIEToolBar& bar);

}  // namespace sorvane::client
