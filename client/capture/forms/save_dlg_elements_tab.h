// The Save dialog's "Save page Elements" tab (save_dlg.h): the page's
// pictures, Flash objects and videos, each chosen or not, for a folder on
// disk, with a preview of the focused one.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/capture/save_dialog.h"
#include "client/capture/save_dlg_rules.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace sorvane::client {
class TAcEdit;
class TShowMan;
class TSrvConn;
}  // namespace sorvane::client

namespace sorvane::capture::forms {

class TSaveElementsTab : public QWidget {
 public:
  // changed: run when what the tab holds may change whether OK is usable.
  TSaveElementsTab(TSaveDlgData& data, std::function<void()> changed);
  ~TSaveElementsTab() override;

  // The finder's elements, once, on the tab's first visit, preselected as
  // the dialog was opened for.
  void Visited();
  bool Usable() const;
  // Checks the folder (writable: true when the dialog may write there)
  // and hands the chosen elements to the data; false when they can't go
  // there.
  bool Confirm(const std::function<bool(const std::u16string& folder)>& writable);

  client::TAcEdit& LocationEdit() { return *editLocation3; }

 protected:
  // The list's keys, and the preview following its panel's size.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Lay();
  void Connect();
  std::u16string ElementUrl(const TImgObj& element) const;
  // The elements in the tab's order, each chosen as found.
  void FillElements(const TElements& found);
  // chosen: the predicate of a preselection.
  void ChooseElements(const std::function<bool(const TImgObj&)>& chosen);
  void SetChosen(int row, bool chosen);
  // The focused row's element in the preview.
  void PreviewRow(int row);
  void ElementsMenu(const QPoint& at);
  void CopyElementUrl();
  void OpenFilter();
  void BrowseFolder();

  TSaveDlgData& data_;
  client::TConn& conn_;
  client::TSrvConn* srv_;
  std::function<void()> changed_;
  bool ListsFilled = false;
  QListWidget* MediaList;
  QPushButton *btnSelectAll3, *btnClearAll3, *btnFilter;
  client::TAcEdit* editLocation3;
  QPushButton* btnBrowse3;
  QWidget* pnlPreview;
  QLabel* imgExample;
  QLabel* lblNoElements;
  std::unique_ptr<client::TShowMan> ShowMan;
  int ShowedItemInd = -1;                                  // the row previewed; -1: none
  TElements elements_;                                     // one per row of MediaList
  std::map<const TImgObj*, std::u16string> element_urls_;  // the finder's address of each
};

}  // namespace sorvane::capture::forms
