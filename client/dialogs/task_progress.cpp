/*
 * Turns the raw answers of server tasks into decisions and sentences for a progress form. PollTask
 * sends one request and hands the reply to ReadPoll, whose state then goes through TaskFormStep to
 * say whether the form polls on, ends or reports a loss. The backup name functions clean the typed
 * path the same way, so the name judged and the name built start from one form. The backup and
 * restore result texts are empty when there is nothing to report.
 */
#include "client/dialogs/task_progress.h"

#include "client/core/srv_conn.h"
#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/json_data.h"
#include "common/string_functions.h"

namespace sorvane::client {

TPollAnswer ReadPoll(const std::string& result, std::unique_ptr<TJSONData> data) {
  // Starts as Refused with null data, which is also how an "error" without both "ended" and a
  // nonzero "exportResult" comes back.
  TPollAnswer answer;
  // The poll that reports the end of a task that stopped at a change it
  // could not store answers "error" with the write's "exportResult".
  if (result == "error" && data && data->GetBoolean(u"ended") &&
      data->GetInteger(u"exportResult") != 0) {
    answer.state = TPollState::Ended;
    answer.progress = data->GetInteger(u"progress");
    answer.failure = data->GetInteger(u"exportResult");
    answer.data = std::move(data);
    return answer;
  }
  if (result != "ok" || !data) return answer;
  answer.progress = data->GetInteger(u"progress");
  // Polls of the end-flag kind answer without "foundTask" while the task
  // is known; only an explicit false means the server lost it.
  if (data->IsName(u"foundTask") && !data->GetBoolean(u"foundTask"))
    answer.state = TPollState::NotFound;
  else
    answer.state = data->GetBoolean(u"ended") ? TPollState::Ended : TPollState::Running;
  // Handed over last, since the state and progress above are read from it.
  answer.data = std::move(data);
  return answer;
}

TPollAnswer PollTask(TSrvConn& srv, TRequestId id, int32_t TaskId, bool cancel) {
  auto params = std::make_unique<TJSONData>();
  params->AddInteger(u"taskId", TaskId);
  params->AddBoolean(u"cancel", cancel);
  std::string result;
  std::unique_ptr<TJSONData> data;
  // If no reply fills result it stays empty, and ReadPoll takes that as Refused.
  srv.SendRequest(id, std::move(params), result, data);
  return ReadPoll(result, std::move(data));
}

bool IsCopyKind(int32_t type) {
  return type == cmCopyItem || type == cmCopyCat || type == cmCopyList || type == cmAnotherCopyList;
}

bool IsListKind(int32_t type) {
  // Relies on the enum order: the list kinds are 4 to 7, the others 0 to 3.
  return type >= cmCopyList;
}

TRequestId CopyMovePollRequest(int32_t type) {
  // A number that is no copy kind, even an unknown one, polls with nextmove.
  return IsCopyKind(type) ? TRequestId::nextcopy : TRequestId::nextmove;
}

std::u16string BackupFileName(std::u16string_view typed) {
  std::u16string name = NormalizeFolderPath(typed);
  // A dot before the last slash belongs to a folder: "/a.b/log" has no extension and becomes
  // "/a.b/log.zqb".
  const size_t dot = name.rfind(u'.');
  const size_t slash = name.rfind(u'/');
  std::u16string ext = dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)
                           ? u""
                           : name.substr(dot);
  // Lower-cased for the comparison alone: "/b/Old.ZQB" keeps its name, while "/b/old.zip" becomes
  // "/b/old.zip.zqb".
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  if (ext != u".zqb") name += u".zqb";
  return name;
}

bool BackupNameAcceptable(std::u16string_view typed) {
  const std::u16string name = NormalizeFolderPath(typed);
  // The length test comes first, so front() has a character to read.
  if (name.size() < 3 || name.front() != u'/') return false;
  return !FolderOf(name).empty() && !FileNameOf(name).empty();
}

std::u16string BackupNameProblem(std::u16string_view typed) {
  const std::u16string name = NormalizeFolderPath(typed);
  if (name.size() < 3 || BackupNameAcceptable(typed)) return {};
  if (name.front() != u'/')
    return u"Type the full path of the backup file, beginning with \"/\" (such as "
           u"/home/you/Backups/Reading.zqb), or choose it with Browse.";
  // The path is long enough and starts with a slash here, so it was turned down for an empty
  // folder or file name.
  return u"Type the backup file's name after its folder.";
}

std::u16string BackupResultText(int32_t result) {
  if (result == 1) return InterfaceString(ierBackup1) + u" " + InterfaceString(ierBackup2);
  if (result == 2) return InterfaceString(ierPath);
  return {};
}

std::u16string RestoreResultText(int32_t result) {
  if (result == 1) return u"The backup could not be restored.";
  if (result == 2) return InterfaceString(iZipDamaged);
  if (result == 3) return InterfaceString(ierCreateFolder);
  return {};
}

std::u16string BackupDoneText(std::u16string_view file) {
  return u"The backup was written to " + std::u16string(file) + u".";
}

std::u16string ExportDoneText(std::u16string_view file, std::u16string_view folder) {
  if (!file.empty()) return u"The export was written to " + std::u16string(file) + u".";
  return u"The export was written into the folder " + std::u16string(folder) + u".";
}

TCheckOutcome ReadCheckOutcome(const TJSONData& data) {
  TCheckOutcome outcome;
  outcome.dropped = data.GetInteger(u"dropped");
  outcome.adopted = data.GetInteger(u"adopted");
  outcome.filled = data.GetInteger(u"filled");
  outcome.folders = data.GetInteger(u"folders");
  // SetAside stays empty when the reply has no "files".
  if (const TJSONData* files = data.GetObject(u"files"))
    for (int32_t i = 0; i < files->count(); ++i) outcome.SetAside.push_back(files->GetWideStr(i));
  return outcome;
}

namespace {

// "1 page", "2 pages".
std::u16string Count(int32_t n, std::u16string_view one, std::u16string_view many) {
  return Utf8ToWide(std::to_string(n)) + u" " + std::u16string(n == 1 ? one : many);
}

}  // namespace

// Counts of zero are left out and the rest joined by semicolons: dropped 2 and filled 1 give "The
// check of the base is done. 2 pages whose archive was gone were dropped; 1 page got its missing
// title or address back."
std::u16string CheckDoneText(const TCheckOutcome& outcome, bool stopped) {
  std::vector<std::u16string> repaired;
  if (outcome.dropped > 0)
    repaired.push_back(Count(outcome.dropped, u"page whose archive was gone was dropped",
                             u"pages whose archive was gone were dropped"));
  if (outcome.adopted > 0)
    repaired.push_back(Count(outcome.adopted, u"archive without a record became a page",
                             u"archives without a record became pages"));
  if (outcome.filled > 0)
    repaired.push_back(Count(outcome.filled, u"page got its missing title or address back",
                             u"pages got their missing title or address back"));
  if (outcome.folders > 0)
    repaired.push_back(Count(outcome.folders, u"unknown folder became a folder of the base",
                             u"unknown folders became folders of the base"));
  std::u16string text =
      stopped ? u"The check of the base was stopped. " : u"The check of the base is done. ";
  if (repaired.empty() && outcome.SetAside.empty())
    return text + (stopped ? u"Nothing was repaired." : u"Nothing needed repair.");
  for (size_t i = 0; i < repaired.size(); ++i)
    text += (i == 0 ? u"" : u"; ") + repaired[i] + (i + 1 == repaired.size() ? u"." : u"");
  if (outcome.SetAside.empty()) return text;
  // The opening sentence already ends in a blank, the list of repairs does not.
  if (!repaired.empty()) text += u" ";
  text += outcome.SetAside.size() == 1 ? u"This file could not be read and was moved aside:"
                                       : u"These files could not be read and were moved aside:";
  for (const std::u16string& path : outcome.SetAside) text += u"\n" + path;
  return text;
}

std::u16string TaskRefusedText() {
  return u"The server did not start the task.";
}

std::u16string TaskLostText() {
  return u"The server no longer knows the task: it may not have finished.";
}

std::u16string TaskFailedText(int32_t failure) {
  const std::u16string stopped = u"The task stopped before the end: a change could not be stored";
  // 5 and 4 name a cause; other numbers get the plain sentence.
  if (failure == 5) return stopped + u", the disk is full.";
  if (failure == 4) return stopped + u", little room is left on the disk.";
  return stopped + u".";
}

TTaskStep TaskFormStep(TPollState state, bool CancelSent, bool EndsOnCancel) {
  // Tested before the cancel, so a refused poll is Lost even once the cancel went.
  if (state == TPollState::Refused) return TTaskStep::Lost;
  // NotFound counts as Done just like Ended. A Running task is Done after a cancel if EndsOnCancel
  // is set; otherwise the form polls on until the task itself ends.
  if (state != TPollState::Running || (CancelSent && EndsOnCancel)) return TTaskStep::Done;
  return TTaskStep::PollAgain;
}

}  // namespace sorvane::client
