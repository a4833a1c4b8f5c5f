/*
 * Turns save requests for one connection's window into jobs and runs them, in a progress host or
 * silently. Commands that may ask first go through a worker object: it checks the base, takes the
 * page's snapshot, settles selection, title and format, perhaps shows the Save dialog, then saves,
 * exports or extracts. Direct commands fill a small parameter struct and share one routine. Pages,
 * documents and takers travel as plain pointers, so they have to outlive the run that uses them.
 * The connection may lack settings, a folder list or a server, and the code falls back or gives up
 * accordingly.
 */
#include "client/capture/save_front_ends.h"

#include <algorithm>
#include <set>

#include "client/capture/bookmark_jobs.h"
#include "client/capture/browser_document.h"
#include "client/capture/host_progress.h"
#include "client/capture/page_items.h"
#include "client/capture/page_saver.h"
#include "client/capture/progress_window.h"
#include "client/capture/save_dialog.h"
#include "client/capture/save_dlg_rules.h"
#include "client/capture/save_progress.h"
#include "client/core/client_model.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/dialogs/autosave_black_list.h"
#include "client/protocol/protocol_binding.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {

using client::SaveDlgType;

// --- running a job ------------------------------------------------------------------------

bool TSaverRunner::Go(TVoduvirItem& job, const TCallbacks& callbacks) {
  // The saver lives for this call alone, which is why it may point at the job and its question may
  // capture the callbacks by reference.
  TSaver saver;
  saver.kolo = &job;
  saver.SaveCancelProc = callbacks.cancelled;
  saver.BarPosProc = callbacks.progress;
  saver.BrowserThumbnailProc = TabThumbnail(job);
  // The question is set only when the caller has one to ask. The lambda drops the saver's own
  // first argument and puts the job in its place.
  if (callbacks.resave)
    saver.ReSaveQuestion = [&job, &callbacks](TVoduvirSave&, int32_t CatId,
                                              const std::u16string& url) {
      return callbacks.resave(job, CatId, url);
    };
  return saver.Go();
}

bool RunSaveItem(client::TConn& conn, TVoduvirItem& job, TProgressWindows* windows) {
  // The runner is a local, so this relies on the host having finished with it by the time it
  // returns.
  TSaverRunner saver;
  return RunSaveItemInHost(&conn, job, &saver, windows);
}

void TellNotSaved(client::TConn& conn, const std::u16string& text, std::string_view why) {
  // The short reason goes to the log, while the user is shown only the text. A connection without
  // a window gives owner 0.
  LogTextA("save not stored: " + std::string(why));
  const platform::WindowHandle owner = conn.ConnIE != nullptr ? conn.ConnIE->phwnd() : 0;
  client::ShowConnMessage(owner, text, 0, 4);
}

bool RunSilentSave(client::TConn& conn, TVoduvirItem& job) {
  // No host and no progress or re-save callbacks are involved: the saver runs right here, on the
  // caller's thread. Without settings the job's own script and encoding flags stay as they were.
  job.conn = &conn;
  if (conn.ConnIE != nullptr) job.phwnd = static_cast<uint32_t>(conn.ConnIE->phwnd());
  if (conn.sets != nullptr) {
    job.WithoutScripts = conn.sets->GetBool(TAppSets::kWOSSave);
    job.ToUTF = conn.sets->GetBool(TAppSets::kUnicode);
  }
  TSaver saver;
  saver.kolo = &job;
  saver.BrowserThumbnailProc = TabThumbnail(job);
  if (!saver.Go()) return false;
  if (job.SaveTarget == svAutoData) {
    // The server announces an automatic save only when the page changed:
    // no notice is no failure, but a server that can't be reached is.
    job.SaveToBase();
    // True here means that the server sync could be started, not that the item is known to be
    // stored.
    if (conn.ZQSrv != nullptr && conn.ZQSrv->StartServerSync()) return true;
    TellNotSaved(conn, InterfaceString(ierZQServ), "the server can't be reached");
    return false;
  }
  // Silent, but never lost without a word: the server must announce it.
  TSaveConfirmation confirmation(conn, job);
  // The confirmation is built before the job is handed over; built afterwards, it could miss an
  // announcement that came at once.
  job.SaveToBase();
  if (confirmation.Confirmed()) return true;
  std::u16string folder;
  // The folder's name is looked up for the message alone and stays empty without a folder list.
  if (conn.BaseKeeper != nullptr) folder = conn.BaseKeeper->GetCatTitle(job.TargetCatId());
  TellNotSaved(conn, NotSavedText(folder), "the server did not take it");
  return false;
}

bool IsAutoSaveCandidate(std::u16string_view address, client::TSrvConn* server) {
  const std::u16string scheme = GetUrlScheme(address);
  // The scheme is compared with its colon. Addresses such as "file:" or "about:" are turned down
  // here, before the host is looked at.
  if (scheme != u"http:" && scheme != u"https:") return false;
  std::u16string split_scheme, host, path;
  SplitUrl(address, split_scheme, host, path);
  if (host == u"127.0.0.1" || host == u"localhost") return false;
  // A null server skips the black list. AutoSaveItem calls it that way to tell an address ruled
  // out by its form from one the list stopped.
  return server == nullptr || client::IsAutoSaveAllowed(address, *server);
}

std::u16string ExportFileName(client::TSrvConn& server, std::u16string dir,
                              std::u16string_view title, ArchType atype) {
  if (!dir.empty() && dir.back() != u'/') dir += u'/';
  std::u16string name = MakeValidFileName(TrimView(title));
  const size_t folder = dir.size();
  if (atype == atHTML) {
    if (name.size() > 64) name.resize(64);
    // Test and new length agree, since 258 - 18 = 240: a 200-unit folder with a 64-unit name gives
    // 282, and the name shrinks to 40. From a 240-unit folder on, nothing of the title is left.
    if (name.size() + folder + 18 > 258) name.resize(folder < 240 ? 240 - folder : 0);
    // The free-name search gets folder and name apart and gives back a bare name, so both folder
    // and extension are joined on here. The other formats below hand over the complete path
    // instead.
    return dir + server.NotBusyHTMLFName(dir, name) + u".htm";
  }
  // The same sum with 6 units kept back: 258 - 6 = 252, so a 200-unit folder leaves 52 for the
  // name.
  if (name.size() + folder + 6 > 258) name.resize(folder < 252 ? 252 - folder : 0);
  return server.NotBusyFName(dir + name + ArcTypeToExt(atype));
}

namespace {

std::u16string SavedNotice(std::u16string message, std::u16string_view folder,
                           std::u16string_view what) {
  std::u16string text(TrimView(what));
  // A 200-unit text is shown as its first 150 units and three dots, 153 in all.
  if (text.size() > 150) text = text.substr(0, 150) + u"...";
  const size_t at = message.find(u"%s");
  // One placeholder is filled, and the result isn't searched again, so a folder whose name holds
  // "%s" is shown as it is. A message without the placeholder stays unchanged.
  if (at != std::u16string::npos) message.replace(at, 2, folder);
  return message + u"\n\n" + text;
}

}  // namespace

std::u16string SavedInText(std::u16string_view folder, std::u16string_view page) {
  return SavedNotice(InterfaceString(iSaveInSavedItems), folder, page);
}

std::u16string SavedPictureText(std::u16string_view folder, std::u16string_view picture) {
  return SavedNotice(u"The following picture was saved in the '%s' folder:", folder, picture);
}

// --- the save-as worker ---------------------------------------------------------------------

// One Save command that may ask first: the base check, the documents, the
// selection question and the Save dialog's place, then the save, the
// export to disk or the extraction.
class TSaveAsWorker {
 public:
  TSaveAsWorker(TSaveFaceImpl& face, bool NeedXPThemes, SaveDlgType sd, SaveType stype,
                std::u16string ImgSrc, std::u16string title, int32_t CatId, int IEPage)
      : face_(face),
        conn(face.conn_),
        NeedXPThemes(NeedXPThemes),
        sd(sd),
        stype(stype),
        ImgSrc(std::move(ImgSrc)),
        title(std::move(title)),
        CatId(CatId),
        IEPage(IEPage) {
    TProgressWindows* windows = face.Windows();
    // The key is read as the command starts, because AskSetting looks at it later, when the base
    // check may already have put a question and the key been released.
    CtrlKey = windows != nullptr && windows->ControlKeyDown();
  }

  void Save();

 private:
  bool BaseReady();
  bool Prepare();
  bool CollectDocuments(bool pdf_allowed);
  // Control turns the setting round for this one command: a dialog that is switched on is skipped,
  // and one that is switched off is shown.
  bool AskSetting(TAppSets setting) const { return face_.Setting(setting) != CtrlKey; }
  void PreferSelection();
  bool SelectionQuestion();
  bool SaveDialogStep();
  std::u16string ExportDir() const;
  bool ExportNameStep(const std::u16string& dir, bool usable);
  bool FolderUsable(const std::u16string& dir);
  void SaveStep();
  void SavedInNotice(int32_t folder);
  bool PrepareElements();
  bool ElementCollectionStep();
  void ExtractionStep();

  TSaveFaceImpl& face_;
  client::TConn& conn;
  bool NeedXPThemes;
  SaveDlgType sd;
  SaveType stype;
  std::u16string ImgSrc, title, comment;
  // 0 while nobody has picked a folder. SaveStep then looks up the default one, and the job isn't
  // marked as having a user's folder.
  int32_t CatId;
  int IEPage;  // a frame of the window's page; -1: the page itself
  bool CtrlKey = false;
  // iDoc and SelDoc point into this page's snapshot, so the page must not be replaced while they
  // are in use.
  std::optional<TLivePage> page;
  const TDocument* iDoc = nullptr;
  const TDocument* SelDoc = nullptr;
  bool ShowDialog = false, ExportPage = false, ExtractItems = false;
  std::u16string ExportFname, ExtractDir;
  std::vector<std::u16string> items;
  // The finder stays while its elements are extracted: its taker takes
  // them again from the same sources.
  std::unique_ptr<TItemData> shown_item;
  // The order of these three matters. The finder is given the taker's pointer and the taker the
  // item's, and members are destroyed in reverse, so each goes before what it points at.
  std::unique_ptr<TItemDataTaker> item_taker;
  std::unique_ptr<TPageItems> finder;
  ArchType atype = atMHT;
  bool woscripts = false, ToUTF = false;
  // What the Save dialog gave back (when it was shown).
  TSaveDlgData dialog;
  bool DialogShown = false;
};

void TSaveAsWorker::Save() {
  // Visual styles (NeedXPThemes) are the toolkit's own here.
  (void)NeedXPThemes;
  if (!BaseReady()) {
    LogTextA("save not stored: no base to save into");
    if (conn.ConnUtils != nullptr && conn.BaseKeeper != nullptr) conn.ConnUtils->ServerNotWork();
    return;
  }
  // Both flags are read before Prepare, because the dialog step there shows them to the user and
  // takes back what was chosen.
  woscripts = face_.Setting(TAppSets::kWOSSave);
  ToUTF = face_.Setting(TAppSets::kUnicode);
  // False covers a cancelled question as well as a page that can't be read; in either case the
  // command ends here without a further word.
  if (!Prepare()) return;
  if (ExtractItems) {
    ExtractionStep();
    return;
  }
  SaveStep();
}

bool TSaveAsWorker::BaseReady() {
  if (conn.BaseKeeper == nullptr) return false;
  client::TCatList* base = nullptr;
  // These commands aim at the disk, so the folder list is fetched without asking, and any state
  // but uninitialised or failed will do. The other commands may ask for the base and need it fully
  // open.
  if (sd == client::sdFile || sd == client::sdImg || sd == client::sdRich) {
    conn.BaseKeeper->GetBase(base);
    const client::TClientBaseStatus state = conn.BaseKeeper->BaseState();
    return state != client::TClientBaseStatus::cbsNoInit &&
           state != client::TClientBaseStatus::cbsError;
  }
  conn.BaseKeeper->GetOrAskBase(base);
  return conn.BaseKeeper->BaseState() == client::TClientBaseStatus::cbsOk;
}

bool TSaveAsWorker::CollectDocuments(bool pdf_allowed) {
  page = face_.WindowPage();
  if (!page) return false;
  const TPageSnapshot* snapshot = page->Snapshot();
  if (snapshot == nullptr) return false;
  // The selection is looked for in the whole snapshot, whichever frame the command names.
  SelDoc = GetBrowserSelectedDoc(*snapshot);
  const TDocument* shown = IEPage >= 0 ? snapshot->Document(IEPage) : snapshot->Top();
  // The engine shows a PDF in a document of its own viewer.
  const bool pdf = shown != nullptr && shown->content_type == "application/pdf";
  iDoc = pdf ? nullptr : shown;
  if (iDoc == nullptr && pdf) {
    // A PDF overrides the kind the command came with. Its address has to be carried in ImgSrc,
    // since iDoc stays null from here on.
    stype = stPDF;
    ImgSrc = Utf8ToWide(shown->url);
  }
  // Leaving iDoc null is allowed for a PDF alone, and only when the caller takes PDFs; the later
  // steps therefore test iDoc before using it.
  if (iDoc == nullptr && !(pdf && pdf_allowed)) return false;
  // The title comes last because it is worked out from the kind and address that a PDF has just
  // changed.
  title = GetSaveTitle(stype, iDoc, SelDoc, "", title, ImgSrc);
  return true;
}

void TSaveAsWorker::PreferSelection() {
  // No question is put on this path: the selection is merely preset, and the dialog that follows
  // can still return another kind.
  if (SelDoc != nullptr && face_.PartSave() == 1) stype = stSel;
}

bool TSaveAsWorker::SelectionQuestion() {
  if (SelDoc == nullptr) return true;
  bool selection = false;
  // False from here means that the user cancelled, not that the whole page is wanted; that answer
  // leaves stype alone and returns true.
  if (!face_.SelectionWanted(selection)) return false;
  if (selection) stype = stSel;
  return true;
}

// The Save dialog over the window; without windows (a process with no
// dialog installed) the save goes on with its defaults, as when its
// setting skips it. False: cancelled.
bool TSaveAsWorker::SaveDialogStep() {
  TSaveDialogRunner runner = SaveDialogRunner();
  if (runner == nullptr) {
    // SaveStep shows its "saved in" notice only when ShowDialog is off, so the flag has to be
    // cleared when no dialog could appear.
    ShowDialog = false;
    return true;
  }
  // The data is a member rather than a local because SaveStep still reads the icon and the edited
  // text from it. The dialog gets pointers into this worker, and its two callbacks capture the
  // worker itself, so none of them may be used once the worker is gone.
  dialog.sd = sd;
  dialog.stype = stype;
  dialog.title = title;
  dialog.comment = comment;
  dialog.ImgSrc = ImgSrc;
  dialog.ExtConn = &conn;
  dialog.page = page ? &*page : nullptr;
  dialog.IEPage = IEPage;
  dialog.iDoc = iDoc;
  dialog.HasSelection = SelDoc != nullptr;
  dialog.WithoutScripts = woscripts;
  dialog.ToUTF = ToUTF;
  dialog.CurCatId = CatId;
  // The elements tab asks for the page's elements on its first visit; the
  // finder stays, so that its taker extracts what was chosen.
  dialog.FindElements = [this]() -> std::vector<TPageItem> {
    // Built on the first call and kept, so later calls list the same elements without reading the
    // page again. With no page or snapshot the list comes back empty.
    if (!finder && page && page->Snapshot()) {
      if (conn.ConnIE != nullptr) shown_item = conn.ConnIE->CurItemData();
      item_taker = std::make_unique<TItemDataTaker>(shown_item.get());
      finder =
          std::make_unique<TPageItems>(protocol::APPRec(), item_taker.get(), &*page, false, false);
      finder->FillItems(*page->Snapshot());
    }
    std::vector<TPageItem> found;
    std::set<std::u16string> taken;
    // The first item of an address wins. Items without an element are passed over before their
    // address is noted, so a later item with the same address can still get in.
    if (finder)
      for (const TPageItem& item : finder->Items)
        if (item.element && taken.insert(item.url).second) found.push_back(item);
    return found;
  };
  dialog.ElementTaker = [this]() -> TTakeURLFile* { return finder ? &finder->taker() : nullptr; };
  // The default folder is merely offered to the dialog. CatId itself stays 0 unless the dialog
  // gives a folder back.
  if (dialog.CurCatId == 0 && conn.BaseKeeper != nullptr) {
    std::u16string name;
    dialog.CurCatId = conn.BaseKeeper->GetDefCatId(name);
  }
  // On cancel nothing is copied out of the dialog's data, and the caller stops the whole command.
  if (!runner(dialog)) return false;
  DialogShown = true;
  // A dialog closed without a focused folder returns 0, which keeps the folder the command came
  // with.
  if (dialog.CatId != 0) CatId = dialog.CatId;
  title = dialog.title;
  comment = dialog.comment;
  stype = dialog.stype;
  atype = dialog.atype;
  woscripts = dialog.WithoutScripts;
  ToUTF = dialog.ToUTF;
  ExportPage = dialog.ExportItem;
  // Both targets are taken over only with their own flag. If extraction is set, Save goes that way
  // and leaves the page unsaved.
  if (ExportPage) ExportFname = dialog.ExportFname;
  ExtractItems = dialog.ExtractItems;
  if (ExtractItems) {
    items = dialog.items;
    ExtractDir = dialog.ExportDir;
  }
  return true;
}

std::u16string TSaveAsWorker::ExportDir() const {
  return conn.sets ? conn.sets->GetStr(TAppSets::kExportDir) : u"";
}

bool TSaveAsWorker::FolderUsable(const std::u16string& dir) {
  // The folder is created if need be, then checked. True also vouches for a server object, which
  // ExportNameStep relies on when it dereferences it.
  client::TSrvConn* server = conn.ZQSrv;
  return server != nullptr && !dir.empty() && server->ForceDirectories(dir) &&
         server->FolderExists(dir);
}

bool TSaveAsWorker::ExportNameStep(const std::u16string& dir, bool usable) {
  if (!usable) {
    // Until the Save dialog exists there is no other place to offer.
    TellNotSaved(conn, InterfaceString(iexrFail) + u"\r\n" + dir,
                 "the export folder can't be made or used");
    return false;
  }
  ExportPage = true;
  // Clamped before the cast, so a stored 9 becomes 5 and a negative number 0; without settings the
  // value is 1.
  atype = static_cast<ArchType>(
      std::clamp(conn.sets ? conn.sets->GetInt(TAppSets::kDefExport) : 1, 0, 5));
  // The free name is sought last, once title and format are settled, because both go into it.
  ExportFname = ExportFileName(*conn.ZQSrv, dir, title, atype);
  return true;
}

bool TSaveAsWorker::Prepare() {
  switch (sd) {
    case client::sdDefSave:
      if (!CollectDocuments(true)) return false;
      // With the dialog coming, the selection is only preset; without it the user may get the
      // short selection question instead. The same split is used for the export below.
      ShowDialog = AskSetting(TAppSets::kShowSaveDlg);
      if (ShowDialog) {
        PreferSelection();
        return SaveDialogStep();
      }
      return SelectionQuestion();
    case client::sdOther:
      if (!CollectDocuments(true)) return false;
      ShowDialog = true;
      PreferSelection();
      return SaveDialogStep();
    case client::sdExt:
      // This command brings its own kind of save, so no selection is preset or asked about, and a
      // window showing a PDF is refused.
      if (!CollectDocuments(false)) return false;
      ShowDialog = AskSetting(TAppSets::kShowSaveDlg);
      return !ShowDialog || SaveDialogStep();
    case client::sdFile: {
      if (!CollectDocuments(true)) return false;
      ShowDialog = AskSetting(TAppSets::kTBDialog2);
      const std::u16string dir = ExportDir();
      const bool usable = FolderUsable(dir);
      // An unusable export folder brings up the dialog even when the setting skips it, since
      // another place can be chosen there.
      if (ShowDialog || !usable) {
        PreferSelection();
        if (!SaveDialogStep()) return false;
        // Without a window the export goes on with the defaults.
        return DialogShown || ExportNameStep(dir, usable);
      }
      // The question comes first, so a cancelled command doesn't go on to look for a file name.
      return SelectionQuestion() && ExportNameStep(dir, usable);
    }
    case client::sdImg:
    case client::sdRich:
      return PrepareElements();
    default:
      return false;
  }
}

// The page's pictures (sdImg) or its Flash files and videos (sdRich) into
// the export folder.
bool TSaveAsWorker::PrepareElements() {
  page = face_.WindowPage();
  const TPageSnapshot* snapshot = page ? page->Snapshot() : nullptr;
  iDoc = snapshot ? snapshot->Top() : nullptr;
  // The viewer's document for a PDF has no page elements to offer, so the command stops without a
  // message.
  if (iDoc == nullptr || iDoc->content_type == "application/pdf") return false;
  ShowDialog = AskSetting(TAppSets::kTBDialog2);
  ExtractDir = ExportDir();
  if (!ExtractDir.empty() && ExtractDir.back() != u'/') ExtractDir += u'/';
  const bool usable = FolderUsable(ExtractDir);
  if (ShowDialog || !usable) {
    // Closing the dialog with OK but without choosing elements isn't an end: the code goes on to
    // collect all elements of the kind, into the folder from the settings.
    if (!SaveDialogStep()) return false;
    // A dialog that chose the elements and their folder has the last word.
    if (ExtractItems) return true;
  }
  // Without a choice: the elements of the kind, all of them.
  if (!usable) {
    TellNotSaved(conn, InterfaceString(iexrFail) + u"\r\n" + ExtractDir,
                 "the export folder can't be made or used");
    return false;
  }
  return ElementCollectionStep();
}

bool TSaveAsWorker::ElementCollectionStep() {
  // Set even if nothing is found below, so that Save takes the extraction path, where an empty
  // list ends quietly, and doesn't save the page.
  ExtractItems = true;
  // A stored item the window shows lends its files.
  if (conn.ConnIE != nullptr) shown_item = conn.ConnIE->CurItemData();
  item_taker = std::make_unique<TItemDataTaker>(shown_item.get());
  finder = std::make_unique<TPageItems>(protocol::APPRec(), item_taker.get(), &*page, false, false);
  // Page and snapshot are dereferenced unchecked because PrepareElements has already returned if
  // either was absent.
  finder->FillItems(*page->Snapshot());
  items.clear();
  // An address listed with several parameters (a Flash file with other
  // variables) is still one file to write.
  std::set<std::u16string> taken;
  for (const TPageItem& item : finder->Items) {
    const ContType kind = item.element->ctype;
    const bool wanted =
        sd == client::sdImg ? kind == ctImage : (kind == ctFlash || kind == ctVideo);
    // The kind is tested before the address is noted, so an address first met as an unwanted kind
    // can still be taken when it turns up as a wanted one.
    if (wanted && taken.insert(item.url).second) items.push_back(item.url);
  }
  return true;
}

void TSaveAsWorker::ExtractionStep() {
  if (items.empty()) return;
  TVoduvirExtract job;
  // The list and the finder's taker are handed over by address; both are members and outlive the
  // run below. There is no finder if the dialog returned addresses without asking for the
  // elements, and the taker is then null.
  job.SetParameters(&conn, face_.WindowBrowser(), finder ? &finder->taker() : nullptr, &items,
                    ExtractDir);
  RunExtractInHost(job, face_.windows_);
}

void TSaveAsWorker::SaveStep() {
  TVoduvirItem job(&conn);
  int32_t folder = CatId;
  // An export needs no folder in the base. The folder list can be used unchecked here, since
  // BaseReady turned the command away without one.
  if (!ExportPage && folder == 0) {
    std::u16string name;
    folder = conn.BaseKeeper->GetDefCatId(name);
  }
  // The editor's copy is saved as a whole page; after a failed capture
  // the editor holds nothing and the page itself is saved.
  const bool edited = DialogShown && SaveFromEditor(dialog.EditorWas, dialog.EditorCaptured) &&
                      !dialog.EditedHTML.empty();
  if (edited) {
    // A PDF has no document in iDoc, so its address is taken from ImgSrc.
    const std::u16string address = iDoc != nullptr ? Utf8ToWide(iDoc->url) : ImgSrc;
    job.SetParameters(stHTML, &*page, u"", address, title, TItemId(), folder, dialog.EditedHTML);
  } else {
    // Other kinds get an empty address here, even if the command came with one in ImgSrc.
    const bool with_source = stype == stImage || stype == stPDF;
    job.SetParameters(stype, &*page, u"", with_source ? ImgSrc : u"", title, TItemId(), folder, "",
                      stype == stSel ? SelDoc : nullptr);
  }
  job.Browser = face_.WindowBrowser();
  if (ExportPage) {
    job.SaveTarget = svExport;
    job.ExportFname = ExportFname;
    job.AType = static_cast<uint8_t>(atype);
  } else {
    // CatId is tested, not folder: by now folder may hold the default one, which the user didn't
    // choose.
    job.IsUserFolder = CatId != 0;
  }
  if (!comment.empty()) job.set_comment(comment);
  if (DialogShown) {
    // An emptied title field leaves the job's title alone. The three user flags below are set
    // after any OK, whether or not the fields were changed.
    if (!title.empty()) job.set_title(title);
    job.set_IconMark(dialog.IconMark);
    if (dialog.IconMark == mkCustom) job.IcoStream = dialog.IcoStream;
    job.IsUserItemIcon = job.IsUserTitle = job.IsUserComment = true;
  }
  job.WithoutScripts = woscripts;
  job.ToUTF = ToUTF;
  // The editor's copy goes in as a whole page, so a frame number would no longer fit it.
  if (stype == stFrame && !edited) job.IEFrame = IEPage;
  const bool saved = RunSaveItem(conn, job, face_.windows_);
  // The folder is asked of the job, not taken from the local variable. A save that went through
  // the dialog, an export or a failed one gives no notice.
  if (saved && !ShowDialog && !ExportPage) SavedInNotice(job.TargetCatId());
}

void TSaveAsWorker::SavedInNotice(int32_t folder) {
  if (!face_.Setting(TAppSets::kSaveAlert)) return;
  const TPageSnapshot* snapshot = page ? page->Snapshot() : nullptr;
  const TDocument* top = snapshot ? snapshot->Top() : nullptr;
  TProgressWindows* windows = face_.Windows();
  if (top == nullptr || windows == nullptr) return;
  const std::u16string in = conn.BaseKeeper->GetCatTitle(folder);
  bool ticked = false;
  if (stype == stImage) {
    // A picture is announced by its title, or by its address when the title is blank. Other saves
    // are announced by the page's own title, not the one typed in the dialog.
    windows->InformationAsk(SavedPictureText(in, TrimView(title).empty() ? ImgSrc : title), ticked);
  } else {
    const std::string shown = top->title.empty() ? top->url : top->title;
    windows->InformationAsk(SavedInText(in, Utf8ToWide(shown)), ticked);
  }
  // Ticking the box switches this notice off for later saves too, through the setting tested at
  // the top.
  if (ticked && conn.sets != nullptr) conn.sets->SetBool(TAppSets::kSaveAlert, false);
}

// --- the front-ends -------------------------------------------------------------------------

TSaveFaceImpl::TSaveFaceImpl(client::TConn& conn, TProgressWindows* windows,
                             platform::browser::TPageAccess* access)
    : conn_(conn), windows_(windows), access_(access) {}

TProgressWindows* TSaveFaceImpl::Windows() {
  // The windows given to the constructor win over the library's. The result can still be null, and
  // the callers here test for it.
  return windows_ != nullptr ? windows_ : LibraryProgressWindows();
}

bool TSaveFaceImpl::Setting(TAppSets setting) const {
  // Missing settings read as "off" for every switch, so without them no dialog is asked for and no
  // notice shown.
  return conn_.sets != nullptr && conn_.sets->GetBool(setting);
}

int32_t TSaveFaceImpl::PartSave() const {
  // Without settings the answer is 1, the value under which a selection is preferred to the whole
  // page.
  return conn_.sets != nullptr ? conn_.sets->GetInt(TAppSets::kPartSave) : 1;
}

// With "SelConfirm" on the user is asked (the whole page shown first when
// "PartSave" is 0; "don't ask again" switches the question off); with it
// off, "PartSave" 1 wants the selection.
bool TSaveFaceImpl::SelectionWanted(bool& selection) {
  if (!Setting(TAppSets::kSelConfirm)) {
    selection = PartSave() == 1;
    return true;
  }
  TProgressWindows* windows = Windows();
  bool whole_page = PartSave() == 0;
  bool stop_asking = false;
  // A process without windows can't ask, and that counts as cancelled, so the caller saves
  // nothing.
  if (windows == nullptr || !windows->SelectionQuestion(whole_page, stop_asking)) return false;
  // From the next save on, kPartSave alone decides.
  if (stop_asking && conn_.sets != nullptr) conn_.sets->SetBool(TAppSets::kSelConfirm, false);
  selection = !whole_page;
  return true;
}

client::TWebBrowser* TSaveFaceImpl::WindowBrowser() const {
  return conn_.ConnIE != nullptr ? conn_.ConnIE->ie().get() : nullptr;
}

std::optional<TLivePage> TSaveFaceImpl::WindowPage(const client::TBrowserRef& ie) {
  // An empty ie falls back to the connection's browser, and to an empty reference when there is no
  // window. Binding to a const reference keeps the result alive to the end of the function.
  const client::TBrowserRef& browser = ie ? ie : (conn_.ConnIE ? conn_.ConnIE->ie() : ie);
  platform::browser::TBrowserTab* tab = browser ? browser->Tab() : nullptr;
  if (tab == nullptr) return std::nullopt;
  // The page is built from the tab's id, not from the tab object, and made in place inside the
  // optional.
  return std::optional<TLivePage>(std::in_place, tab->Id(), access_);
}

bool TSaveFaceImpl::Interactive(const char* code, const TInteractive& save) {
  try {
    std::optional<TLivePage> page = WindowPage();
    if (!page) return false;
    const TDocument* document = save.document;
    // A front-end that saves a selection has its document replaced by the one holding the
    // selection now. If nothing is selected any more the save fails; it doesn't widen to the whole
    // page.
    if (save.selection) {
      const TPageSnapshot* snapshot = page->Snapshot();
      document = snapshot ? GetBrowserSelectedDoc(*snapshot) : nullptr;
      if (document == nullptr) return false;
    }
    TVoduvirItem job(&conn_);
    job.SetParameters(save.kind, &*page, save.FileName, save.url, save.title, save.ItemId,
                      save.CatId, save.data, document);
    job.Browser = WindowBrowser();
    job.SaveTarget = save.target;
    job.WithoutScripts = Setting(TAppSets::kWOSSave);
    job.ToUTF = Setting(TAppSets::kUnicode);
    // The folder or item comes from the caller, so it counts as the user's choice even when CatId
    // was left at its default.
    job.IsUserFolder = true;
    return RunSaveItem(conn_, job, windows_);
  } catch (...) {
    // An exception becomes a plain false for the caller. The code is what tells in the log which
    // front-end was running.
    LogException(code);
    return false;
  }
}

bool TSaveFaceImpl::SaveItem(int32_t CatId) {
  // Fields left out of the braces, here and in the calls below, keep the struct's defaults. The
  // named ones must stand in the order in which the struct declares them.
  return Interactive("e241", {.kind = stAll, .CatId = CatId});
}

bool TSaveFaceImpl::SaveSel(int32_t CatId) {
  return Interactive("e242", {.kind = stSel, .CatId = CatId, .selection = true});
}

bool TSaveFaceImpl::SaveHTML(int32_t CatId, std::u16string_view url, std::u16string_view title,
                             const std::string& data) {
  return Interactive("e243", {.kind = stHTML,
                              .CatId = CatId,
                              .url = std::u16string(url),
                              .title = std::u16string(title),
                              .data = data});
}

bool TSaveFaceImpl::SavePageFromClipboard(int32_t CatId, std::u16string_view url,
                                          std::u16string_view title, const std::string& data) {
  // Differs from SaveHTML in its target alone: the given text goes in as a new note.
  return Interactive("e244", {.kind = stHTML,
                              .CatId = CatId,
                              .url = std::u16string(url),
                              .title = std::u16string(title),
                              .data = data,
                              .target = svNewNote});
}

bool TSaveFaceImpl::SaveImg2(int32_t CatId, std::u16string_view url, std::u16string_view title,
                             std::u16string_view FileName) {
  return Interactive("e246", {.kind = stImage2,
                              .CatId = CatId,
                              .url = std::u16string(url),
                              .title = std::u16string(title),
                              .FileName = std::u16string(FileName)});
}

bool TSaveFaceImpl::AppendSel(const TItemId& ItemId) {
  return Interactive("e247", {.kind = stAppSel, .ItemId = ItemId, .selection = true});
}

bool TSaveFaceImpl::AppendFile(const TItemId& ItemId, std::u16string_view url,
                               std::u16string_view title, std::u16string_view FileName) {
  return Interactive("e248", {.kind = stAppFile,
                              .ItemId = ItemId,
                              .url = std::u16string(url),
                              .title = std::u16string(title),
                              .FileName = std::u16string(FileName)});
}

bool TSaveFaceImpl::AppendHTML(const TItemId& ItemId, std::u16string_view url,
                               std::u16string_view title, const std::string& data) {
  return Interactive("e249", {.kind = stAppHTML,
                              .ItemId = ItemId,
                              .url = std::u16string(url),
                              .title = std::u16string(title),
                              .data = data});
}

bool TSaveFaceImpl::SaveEdit(const platform::browser::TDocument* iDoc, const TItemId& ItemId) {
  // The document is the caller's and must stay alive during the call, while the page beside it is
  // built anew.
  return Interactive("e24A", {.kind = stEdit, .ItemId = ItemId, .document = iDoc});
}

void TSaveFaceImpl::SaveToCat(int32_t CatId) {
  std::optional<TLivePage> page = WindowPage();
  const TPageSnapshot* snapshot = page ? page->Snapshot() : nullptr;
  if (snapshot == nullptr || GetBrowserSelectedDoc(*snapshot) == nullptr) {
    SaveItem(CatId);
    return;
  }
  bool wanted = false;
  if (!SelectionWanted(wanted)) return;
  // SaveSel looks for the selection again in a page of its own, so one that was dropped while the
  // question stood open makes the save fail.
  if (wanted) {
    SaveSel(CatId);
  } else {
    SaveItem(CatId);
  }
}

bool TSaveFaceImpl::SaveBookmark(int32_t CatId) {
  std::optional<TLivePage> page = WindowPage();
  if (!page) return false;
  TVoduvirItem job(&conn_);
  job.SetParameters(stBookmark, &*page, u"", u"", u"", TItemId(), CatId, "");
  job.Browser = WindowBrowser();
  job.IsUserFolder = true;
  return RunSaveItem(conn_, job, windows_);
}

void TSaveFaceImpl::SaveBookmarks(int32_t CatId, const std::vector<std::u16string>& list) {
  try {
    TVoduvirBookmarks job;
    // The job is given the address of the caller's list, not a copy made here, so the list must
    // stay unchanged until the host returns.
    job.SetParameters(&conn_, CatId, &list);
    RunSaveBookmarksInHost(job, windows_);
  } catch (...) {
    LogException("e245");
  }
}

bool TSaveFaceImpl::SaveForSaveDlg(const client::TBrowserRef& IE, int IEFrame, SaveType stype,
                                   std::u16string_view ImgSrc, platform::WindowHandle ParHwnd,
                                   bool WithoutScripts, bool ToUTF,
                                   std::unique_ptr<TItemData>& ItemData) {
  (void)ParHwnd;  // the form is modal over the active window
  try {
    std::optional<TLivePage> page = WindowPage(IE);
    if (!page) return false;
    const TDocument* document = nullptr;
    if (stype == stSel) {
      // The snapshot is needed for a selection alone; other kinds go on with a null document.
      const TPageSnapshot* snapshot = page->Snapshot();
      document = snapshot ? GetBrowserSelectedDoc(*snapshot) : nullptr;
    }
    TVoduvirItem job(&conn_);
    job.SetParameters(stype, &*page, u"", std::u16string(ImgSrc), u"", TItemId(), 0, "", document);
    job.Browser = IE ? IE.get() : nullptr;
    job.SaveTarget = svForSaveDialog;
    job.IsUserFolder = true;
    job.IEFrame = IEFrame;
    job.WithoutScripts = WithoutScripts;
    job.ToUTF = ToUTF;
    if (!RunSaveItem(conn_, job, windows_)) return false;
    // The job and its item data end with this block, so the caller gets a clone. On failure
    // ItemData keeps what it held.
    ItemData = job.ItemData().clone();
    return true;
  } catch (...) {
    LogException("e24B");
    return false;
  }
}

void TSaveFaceImpl::ExtractItems(const std::vector<std::u16string>& items, std::u16string_view dir,
                                 platform::WindowHandle wnd, TTakeURLFile* ExtractTaker) {
  (void)wnd;
  TVoduvirExtract job;
  // The taker may be null, as in the worker's own extraction, and the list is again passed by
  // address.
  job.SetParameters(&conn_, WindowBrowser(), ExtractTaker, &items, std::u16string(dir));
  RunExtractInHost(job, windows_);
}

void TSaveFaceImpl::SaveWithDialog() {
  std::u16string folder;
  const int32_t cat = conn_.BaseKeeper ? conn_.BaseKeeper->GetDefCatId(folder) : 0;
  // Passing the default folder outright makes SaveStep treat it as chosen, unlike SaveAs, which
  // passes 0. sdOther brings the dialog whatever the settings say.
  TSaveAsWorker(*this, true, client::sdOther, stAll, u"", u"", cat, -1).Save();
}

void TSaveFaceImpl::SaveFromExt(int32_t CatId, int IEPage, SaveType stype,
                                std::u16string_view ImgSrc, std::u16string_view title) {
  TSaveAsWorker(*this, true, client::sdExt, stype, std::u16string(ImgSrc), std::u16string(title),
                CatId, IEPage)
      .Save();
}

void TSaveFaceImpl::SaveAs(SaveDlgType sd, bool NeedXPThemes) {
  TSaveAsWorker(*this, NeedXPThemes, sd, stAll, u"", u"", 0, -1).Save();
}

bool TSaveFaceImpl::Silent(TVoduvirItem& job) {
  return RunSilentSave(conn_, job);
}

bool TSaveFaceImpl::AutoSaveItem(const client::TBrowserRef& ie, std::u16string_view url,
                                 bool SavePDF) {
  std::optional<TLivePage> page = WindowPage(ie);
  if (!page) return false;
  TVoduvirItem job(&conn_);
  job.SetAutoSavingParameters(&conn_, &*page);
  job.Browser = ie ? ie.get() : WindowBrowser();
  // A PDF's address is the item's, also when the tab shows another page (a
  // download): the job's address is decided by its first reading.
  if (SavePDF) job.ImgSrc = std::u16string(url);
  const std::u16string shown = job.DocumentURL();
  // A given address wins over the one the tab shows, and the checks below go by it.
  const std::u16string address = url.empty() ? shown : std::u16string(url);
  if (!IsAutoSaveCandidate(address, conn_.ZQSrv)) {
    // A black list the server did not give stops the save as well (the page
    // may be on it): the user hears that it did not go in.
    if (conn_.ZQSrv != nullptr && IsAutoSaveCandidate(address, nullptr) &&
        !client::ASBlackListRead()) {
      TellNotSaved(conn_, NotSavedText(u""), "the auto-save black list could not be read");
      return false;
    }
    // An address that automatic saving leaves out counts as dealt with: true, though nothing was
    // saved.
    return true;
  }
  // A tab's page that completed may be gone by the time the engine answers:
  // the page shown then is another one, saved when its own turn comes.
  if (ie && !SavePDF && !url.empty() && !SameUrl(shown, url)) return false;
  // A caller that already knows of a PDF isn't checked further. Otherwise a page without an HTML
  // document has to prove to be one by its content type, or the save fails.
  if (SavePDF) {
    job.stype = stPDF;
  } else if (job.HTMLDoc() == nullptr) {
    const TPageSnapshot* snapshot = page->Snapshot();
    const TDocument* top = snapshot ? snapshot->Top() : nullptr;
    if (top == nullptr || top->content_type != "application/pdf") return false;
    job.stype = stPDF;
  }
  return Silent(job);
}

// A save a user script started: silent, into what target sets.
void TSaveFaceImpl::PluginSave(const char* code,
                               const std::function<void(TVoduvirItem& job)>& target) {
  try {
    std::optional<TLivePage> page = WindowPage();
    if (!page) return;
    TVoduvirItem job(&conn_);
    job.SetPluginSavingParameters(&conn_, &*page);
    job.Browser = WindowBrowser();
    // The target runs after the general parameters are set, so that it can override them, and
    // before the save starts.
    target(job);
    // The result is dropped: a save that the server did not take has already been reported to the
    // user by RunSilentSave.
    Silent(job);
  } catch (...) {
    LogException(code);
  }
}

void TSaveFaceImpl::SaveFromPlugin(const client::TCat* cat) {
  PluginSave("e24C", [this, cat](TVoduvirItem& job) {
    // Without a folder the default one is used and, unlike below, not marked as the user's. With
    // no folder list the id is 0.
    if (cat == nullptr) {
      std::u16string folder;
      job.set_TargetCatId(conn_.BaseKeeper ? conn_.BaseKeeper->GetDefCatId(folder) : 0);
      return;
    }
    job.set_TargetCatId(cat->id);
    // The cast gives null for other folder kinds. An automatic day folder changes the target, and
    // RunSilentSave then settles for a started sync without waiting for a confirmation.
    if (dynamic_cast<const client::TAutoDayCat*>(cat) != nullptr) job.SaveTarget = svAutoData;
    job.IsUserFolder = true;
  });
}

void TSaveFaceImpl::ReplacePageFromPlugin(const client::TItem& item) {
  // The item is captured by reference, which holds because the lambda runs before PluginSave
  // returns.
  PluginSave("e24D", [&item](TVoduvirItem& job) { job.ReplaceItemFromPlugin(item); });
}

}  // namespace sorvane::capture
