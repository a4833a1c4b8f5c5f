// The find dialog (TFindContentDlg): keywords, where to look, an icon mark,
// a date range and a folder; the search runs as a server task, polled 20 ms
// after it starts and then less often (at least every 100 ms until a first
// page is found, then at least every 500 ms), the count of pages found grows
// as it goes, and the ids found are handed to the caller. Stop (or the close
// box) keeps what was found, Cancel drops it. The decisions are in find_query.
#pragma once

#include <QTimer>
#include <memory>

#include "client/dialogs/dlg_form.h"
#include "client/dialogs/find_query.h"
#include "common/item_id.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace sorvane::client {

class TAcComboBox;
class TCat;
class TCatList;
class TConn;
class TStrHistoryList;

class TFindContentDlg : public TDlgForm {
  Q_OBJECT
 public:
  TFindContentDlg(TConn& conn, TCatList* cats, TCat* FromCat, bool FindAll,
                  QWidget* parent = nullptr);
  ~TFindContentDlg() override;

  const std::u16string& SearchWords() const { return FSearchWords; }
  // The ids found; none when no search was started.
  std::unique_ptr<TItemIdsList> items;
  // The options as the controls show them now.
  TFindOptions Options() const;

 protected:
  void FormShow() override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void editWordsChange();
  void btnFindClick();
  void btnStopClick();
  void btnCancelClick();
  void tmrProcessTimer();
  // The wait before the poll after one that counted count pages found.
  int NextPollMs(int32_t count) const;
  void btnBrowseCatClick();
  void ShowCat();
  void EndSearch(int result);
  // A search the server would not start or lost: said, nothing kept.
  void FailSearch();

  TConn& conn;
  TCatList* fCats;
  TCat* fFromCat;
  bool fFindAll;
  bool FindProcess = false;
  bool CancelProcess = false;
  bool StopFind = false;
  int32_t TaskId = 0;
  int32_t ProgressPosition = 0;
  std::u16string FSearchWords;
  std::unique_ptr<TStrHistoryList> SearchWordsHistory;
  static constexpr int kFirstPollMs = 20;
  static constexpr int kSlowestFirstPollMs = 100;
  static constexpr int kSlowestPollMs = 500;
  QTimer tmrProcess;

  TAcComboBox* editWords;
  QCheckBox *cbAll, *cbSensitive, *cbWholeWords, *cbItemContents, *cbHTML, *cbURL, *cbCaption,
      *cbComments, *cbIcon, *cbFrom, *cbTo;
  QComboBox* cbMarks;
  QDateEdit *dtmFrom, *dtmTo;
  QRadioButton *rbAllFolders, *rbSelectedCat;
  QPushButton *btnBrowseCat, *btnFind, *btnStop, *btnCancel;
  QLabel *lblCat, *lblFound, *lblCount;
  QProgressBar* ProgBar;
};

// Runs the dialog over the connection's browser window; true for OK (the
// search ended or was stopped) with the words and the ids found.
bool ExecFindContentDlg(TConn& conn, TCat* FromCat, bool FindAll, std::u16string& words,
                        std::unique_ptr<TItemIdsList>& items);

}  // namespace sorvane::client
