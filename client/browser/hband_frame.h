// The citation panel (THBandFrame): title, comment and address of the
// folder or item selected in the side bar on its first tab, the citation
// elements on the second, and on the third the citation in a chosen style
// as the server writes it. Its owner hands it the data (SetData) and reads
// the edited record back (GetData); the panel itself asks the server only
// for the style names and the citation. Its decisions sit in hband_data.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "client/core/settings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QTextBrowser;
class QToolButton;

namespace sorvane::client {

class TConn;
class TSrvConn;
class TOleDropEd;

class THBandFrame : public QWidget {
  Q_OBJECT
 public:
  explicit THBandFrame(QWidget* parent = nullptr);

  void AfterCreate(TConn* connection);
  void BeforeDestroy();
  void SetData(const TCitStyleForEditor* AData, bool IsBase);
  const TCitStyleForEditor* GetData() const { return &Data; }
  void StylesChanged();
  void ChangeLang();
  void StartEditComment();
  bool TakeFocus(bool ShiftKey);
  bool IsFocus() const;
  // The active tab: 0 "General", 1 "Elements", 2 "Reference".
  int32_t CurrentTab() const { return CurTab; }
  void SelectTab(int32_t tab);
  // The citation as the server gave it, before it was coloured.
  const QString& CitationHtml() const { return cit_html_; }

 private:
  struct TElement {
    QWidget* element;
    QLabel* labelElement;
  };
  void BuildControls();
  QLineEdit* AddElement(const char* name, const QString& label);
  void AttachDrop(QWidget* control, bool check_read_only);
  void LoadStyles();
  void GenerateCitation();
  void TabChanged(int index);
  void SetMode(bool has_data, bool is_cat);
  void ClearControls();
  void EditChanged(QObject* control);
  void PickDate();
  void FillDateEdit(const std::u16string& packed);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Down and Enter go to the next element, Up to the previous one.
  bool StepElement(QWidget* from, bool forward);

  TConn* conn = nullptr;
  TSrvConn* ZQSrv = nullptr;
  TSettings* sets = nullptr;
  TCitStyleForEditor Data;
  int32_t TabNum = 0;
  int32_t CurTab = 0;
  bool ShowCat = false;
  bool ShowData = true;
  bool DataLocked = false;
  int32_t DateOrder = 0;
  QPointer<QWidget> pageControl[3];
  std::vector<int32_t> StylesIds;
  std::vector<TElement> Elements;
  QString cit_html_;

  QStackedWidget* pages = nullptr;
  QTabBar* TabSetHBand = nullptr;
  QLabel *lblTitle = nullptr, *lblComment = nullptr, *lblURL = nullptr;
  QLineEdit* editTitle = nullptr;
  QPlainTextEdit* memComment = nullptr;
  QLabel* editURL = nullptr;
  QScrollArea* sbElements = nullptr;
  QComboBox* cbAddF7 = nullptr;
  QLineEdit *editAddF1 = nullptr, *editTitle2 = nullptr, *editAddF4 = nullptr, *editPd = nullptr,
            *editAddF5 = nullptr, *editAddF6 = nullptr, *editAddF8 = nullptr, *editAddF9 = nullptr,
            *editAddF11 = nullptr, *editAddC1 = nullptr, *editAddC2 = nullptr, *editAddC3 = nullptr;
  QToolButton* btnPd = nullptr;
  QLabel* lblCit = nullptr;
  QComboBox* cbCit = nullptr;
  QTextBrowser* reCit = nullptr;
};

}  // namespace sorvane::client
