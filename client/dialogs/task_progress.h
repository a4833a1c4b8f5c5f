// The decisions of the long-task progress forms, free of any window: how
// one answer of a task's poll reads (still running, ended, unknown to the
// server, refused), which requests a copy or move kind sends, the backup
// file name rule and the forms' result messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/core/request_names.h"

namespace sorvane {
class TJSONData;
}

namespace sorvane::client {

class TSrvConn;

enum class TPollState { Running, Ended, NotFound, Refused };

struct TPollAnswer {
  TPollState state = TPollState::Refused;
  int32_t progress = 0;
  // Not 0 when the task ended at a change it could not store: the
  // "exportResult" number of that write.
  int32_t failure = 0;
  // The reply's data (null when refused).
  std::unique_ptr<TJSONData> data;
};

// Reads one poll reply: its result and data.
TPollAnswer ReadPoll(const std::string& result, std::unique_ptr<TJSONData> data);
// Sends one poll of the task (with "cancel") and reads it.
TPollAnswer PollTask(TSrvConn& srv, TRequestId id, int32_t TaskId, bool cancel);

// The copy and move kinds, as the commands number them.
enum CopyMoveType : int32_t {
  cmCopyItem,
  cmMoveItem,
  cmCopyCat,
  cmMoveCat,
  cmCopyList,
  cmMoveList,
  cmAnotherCopyList,
  cmAnotherMoveList
};
bool IsCopyKind(int32_t type);
bool IsListKind(int32_t type);
// The poll request of a list kind.
TRequestId CopyMovePollRequest(int32_t type);

// The backup file: the typed path cleaned, ".zqb" appended unless it ends
// so.
std::u16string BackupFileName(std::u16string_view typed);
// Whether OK may start a backup to that typed path: a full path, with a
// folder and a file name. The server would read a relative one against
// its own working folder.
bool BackupNameAcceptable(std::u16string_view typed);
// Why OK may not: empty when it may, and for a text too short to be a
// path yet (still being typed).
std::u16string BackupNameProblem(std::u16string_view typed);

// The messages of a backup (0 ok, 1 error, 2 file name) and restore (0 ok,
// 1 error, 2 damaged file, 3 folder not made) result; empty for none.
std::u16string BackupResultText(int32_t result);
std::u16string RestoreResultText(int32_t result);
// What the check of the base repaired, as its last poll answers it.
struct TCheckOutcome {
  int32_t dropped = 0;                   // pages whose archive was gone
  int32_t adopted = 0;                   // archives without a record, made pages
  int32_t filled = 0;                    // pages given a missing title or address
  int32_t folders = 0;                   // unknown folders taken in as folders
  std::vector<std::u16string> SetAside;  // full paths of the files moved aside
};
TCheckOutcome ReadCheckOutcome(const TJSONData& data);

// What a backup, an export and the check of the base say when they ended
// well: where the backup or the export went (file, else folder), and what
// the check repaired, with the files it moved aside (stopped: the user
// stopped the check before its end).
std::u16string BackupDoneText(std::u16string_view file);
std::u16string ExportDoneText(std::u16string_view file, std::u16string_view folder);
std::u16string CheckDoneText(const TCheckOutcome& outcome, bool stopped = false);
// What a form says when the server refused to start its task, and when
// the server no longer knows a task it was running.
std::u16string TaskRefusedText();
std::u16string TaskLostText();
// What a form says when its task ended at a change that could not be
// stored (failure as TPollAnswer has it).
std::u16string TaskFailedText(int32_t failure);

// What a deletion or copy/move form does after one poll: polls again,
// ends as done (the task ended, or the server no longer knows it: those
// tasks leave its list as they end), or ends telling that the task was
// lost (the poll was refused, as when the server went). A form that ends
// on its cancel is done once the cancel went.
enum class TTaskStep { PollAgain, Done, Lost };
TTaskStep TaskFormStep(TPollState state, bool CancelSent, bool EndsOnCancel);

}  // namespace sorvane::client
