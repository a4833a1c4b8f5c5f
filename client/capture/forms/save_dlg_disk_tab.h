// The Save dialog's "To Disk" tab (save_dlg.h): the page exported into
// one file (compiled help, MHT, viewer program or HTML) whose name follows
// the title until the user names it.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "client/capture/save_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace sorvane::client {
class TAcEdit;
class TSrvConn;
}  // namespace sorvane::client

namespace sorvane::capture::forms {

class TSaveDiskTab : public QWidget {
 public:
  // changed: run when what the tab holds may change whether OK is usable.
  TSaveDiskTab(TSaveDlgData& data, std::function<void()> changed);

  // The controls from what the dialog was opened for; scripts_choosable:
  // whether the user may choose to keep the scripts.
  void Fill(bool scripts_choosable);
  // The help file's languages, on the tab's first visit.
  void FillLanguages();
  // Whether the dialog offers the tab; a tab left out composes no name.
  void SetOffered(bool offered) { offered_ = offered; }
  // The folder a composed name goes into when the location names none.
  void SetExportDir(const std::u16string& folder) { export_dir_ = folder; }
  // The location from the title and the format, unless the user named it.
  void ComposeExportName();
  // The editor saves its copy as a whole page: the other kinds go.
  void WholePageOnly();
  bool Usable() const;
  // Asks about an existing file, checks the folder (writable: true when
  // the dialog may write there) and hands the tab's choices to the data;
  // false when the save can't go there.
  bool Confirm(const std::function<bool(const std::u16string& folder)>& writable);

  client::TAcEdit& TitleEdit() { return *editTitle4; }
  client::TAcEdit& LocationEdit() { return *editLocation4; }
  QCheckBox& ScriptsBox() { return *cbWOScripts4; }
  QCheckBox& UnicodeBox() { return *cbUnicode4; }

 private:
  void Lay();
  void Connect();
  ArchType CheckedFormat() const;
  void FormatChanged();
  void Browse();

  TSaveDlgData& data_;
  client::TSettings* sets_;
  client::TSrvConn* srv_;
  std::function<void()> changed_;
  bool offered_ = true;
  std::u16string export_dir_;
  // The location is the composed one (NameOrigVal its file name), and
  // the user confirmed its name in the file dialog.
  bool NameOrig = true, NameChecked = false;
  std::u16string NameOrigVal;
  client::TAcEdit* editTitle4;
  QRadioButton *rbSavePage4, *rbSaveSelected4, *rbSaveFrame4;
  QCheckBox *cbWOScripts4, *cbUnicode4;
  client::TAcEdit* editLocation4;
  QPushButton* btnBrowse4;
  QRadioButton *rbToCHM, *rbToMHT, *rbToEXE, *rbToHTML;
  QComboBox* cbChmLangs;
  QLabel* lblChmLangs;
};

}  // namespace sorvane::capture::forms
