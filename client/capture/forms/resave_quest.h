// The re-save question (TReSaveQuest): the target folder already holds an
// item with the page's address. It shows that item (folder, title,
// address, date saved, thumbnail) and answers: save another copy, replace
// it, skip, or locate it, optionally for the rest of a batch.
#pragma once

#include <string>

#include "client/capture/save_progress.h"
#include "client/dialogs/dlg_form.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace sorvane::capture::forms {

class TReSaveQuest : public client::TDlgForm {
  Q_OBJECT

 public:
  // thumbnail: the item's picture bytes (empty: none); FromBrowser: the
  // locate link is offered and Cancel keeps its own meaning; ManyLinks:
  // more pages of the batch follow ("for all" offered).
  TReSaveQuest(const client::TItem& item, const std::string& thumbnail, bool FromBrowser,
               bool ManyLinks, QWidget* parent = nullptr);

  ReSaveType res = rtCancel;
  bool IsThumb = false;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ButtonClick(ReSaveType single, ReSaveType all);

  bool FromBrowser, ManyLinks;
  QCheckBox* cbAll = nullptr;
};

// Modal over owner: the answer.
ReSaveType AskReSaveQuest(QWidget* owner, const client::TItem& item, const std::string& thumbnail,
                          bool many_links, bool from_browser);

}  // namespace sorvane::capture::forms
