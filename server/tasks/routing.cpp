/*
 * Turns a request or action name plus its JSON body into a JSON reply. A request passes the
 * version prefix, the name lookup and the client id check, in that order; it is then answered in
 * place if it polls a blocking task, posted without waiting if asynchronous, or run for its
 * result. Actions take a shorter path: two are handled here and the rest go by table position to
 * RunAction. Both paths start from the result "error" and overwrite it only once a branch is
 * reached. The balloon handler is the one piece of mutable state kept here between calls, and it
 * has its own mutex.
 */
#include "server/tasks/routing.h"

#include <memory>
#include <mutex>
#include <utility>

#include "common/logger.h"
#include "common/string_functions.h"
#include "server/tasks/params.h"
#include "server/tasks/task_thread.h"

namespace sorvane {

namespace {

// A query that doesn't start with exactly this text is never looked up and is answered with
// "error".
constexpr std::string_view kVersionPrefix = "1.2/";

// Guards ballon_handler, which one thread may replace while another is about to show a balloon.
std::mutex ballon_lock;
TShowBallonHandler ballon_handler;

// {"result": result, "data": data}; data is left out when null.
std::string ReplyObject(std::string_view result, std::unique_ptr<TJSONData> data) {
  TJSONData reply;
  reply.AddStr(u"result", result);
  if (data) reply.AddObject(u"data", std::move(data));
  return reply.stringify();
}

// The same reply as ReplyObject with "items" added to data last, put
// around the items text already written.
TReplyText ReplyAround(std::string_view result, const TJSONData& data, TReplyText items) {
  // The text is spliced instead of parsed, so a large items list is not built into a JSON tree
  // again. With result "ok", one data member "a": 1 and items [5], the pieces join, apart from
  // white space, to {"result":"ok","data":{"a":1,"items":[5]}}.
  TJSONData envelope;
  envelope.AddStr(u"result", result);
  std::string front = envelope.stringify();
  // Drops the envelope's closing brace so that "data" can follow as another member; this relies on
  // stringify ending in that brace.
  front.pop_back();
  front += ",\r\n\"data\":";
  front += data.stringify();
  front.pop_back();
  // An empty data object is just "{" at this point, and a comma after it would make the JSON
  // invalid.
  if (data.count() > 0) front += ",\r\n";
  front += "\"items\":";
  items.Prepend(front);
  // Puts back the two braces popped above: the first closes data, the second the envelope.
  items.bytes += "}}";
  return items;
}

// These four ids are the rows of kind tkBP in RequestNames. The kind column is not consulted here,
// so a new blocking poll must be added in both places.
bool IsBlockingPoll(int32_t id) {
  return id == riNextExport || id == riNextCheck || id == riNextMoveBase || id == riNextRestore;
}

void ShowBallon(const TInParams& params) {
  TShowBallonHandler handler;
  {
    // The handler is copied under the lock and called after it is released. Since the call lasts
    // until the balloon call has returned, holding the lock would make SetShowBallonHandler and
    // other balloons wait that long.
    std::lock_guard<std::mutex> guard(ballon_lock);
    handler = ballon_handler;
  }
  if (handler) {
    handler(params.title(), params.message(), params.error());
  } else {
    LogText(u"balloon: " + params.title() + u" - " + params.message());
  }
}

}  // namespace

// clang-format off
const std::array<TRequestName, kRequestCount> RequestNames = {{
    {"addclient", tgG, tkS},
    {"delclient", tgG, tkS},
    {"getlangs", tgG, tkS},
    {"getsettings", tgG, tkS},
    {"setsettings", tgG, tkS},
    {"getcats", tgB, tkS},
    {"getitems", tgB, tkS},
    {"getcat", tgB, tkS},
    {"getitem", tgB, tkS},
    {"getmarkicons", tgB, tkS},
    {"setmarkicons", tgB, tkS},
    {"addcat", tgB, tkS},
    {"changecat", tgB, tkS},
    {"savecatsort", tgB, tkS},
    {"getcatthumbnail", tgB, tkS},
    {"getcatgallery", tgB, tkS},
    {"startcatsize", tgB, tkL},
    {"nextcatsize", tgB, tkLP},
    {"savepage", tgB, tkS},
    {"saveautopage", tgB, tkS},
    {"createcurrentautocat", tgB, tkS},
    {"saveappend", tgB, tkS},
    {"saveedit", tgB, tkS},
    {"refreshpage", tgB, tkS},
    {"savebookmark", tgB, tkS},
    {"refreshbookmark", tgB, tkS},
    {"changeitem", tgB, tkS},
    {"changeitemicon", tgB, tkS},
    {"isitem", tgB, tkS},
    {"getitemdata", tgB, tkS},
    {"getitemcontent", tgB, tkS},
    {"getitemthumbnail", tgB, tkS},
    {"getitemmetadata", tgB, tkS},
    {"changeitemmetadata", tgB, tkS},
    {"getfavcats", tgB, tkS},
    {"savefavcats", tgB, tkS},
    {"getcatshistory", tgB, tkS},
    {"startdelete", tgB, tkL},
    {"nextdelete", tgB, tkLP},
    {"copyitem", tgB, tkS},
    {"moveitem", tgB, tkS},
    {"copycat", tgB, tkS},
    {"movecat", tgB, tkS},
    {"startcopy", tgB, tkL},
    {"startmove", tgB, tkL},
    {"nextcopy", tgB, tkLP},
    {"nextmove", tgB, tkLP},
    {"startfind", tgB, tkL},
    {"nextfind", tgB, tkLP},
    {"saveelements", tgB, tkS},
    {"startexport", tgB, tkBS},
    {"nextexport", tgNone, tkBP},
    {"startextractimages", tgB, tkL},
    {"nextextractimages", tgB, tkLP},
    {"savecurrentcatitemids", tgB, tkS},
    {"getchanges", tgG, tkS},
    {"checkbase", tgB, tkBS},
    {"nextcheck", tgNone, tkBP},
    {"movebase", tgB, tkBS},
    {"nextmovebase", tgNone, tkBP},
    {"startbackup", tgB, tkL},
    {"nextbackup", tgB, tkLP},
    {"restore", tgB, tkBS},
    {"nextrestore", tgNone, tkBP},
    {"isbase", tgG, tkS},
    {"openbase", tgM, tkS},
    {"newbase", tgM, tkS},
    {"removebase", tgM, tkS},
    {"getcitstylenames", tgB, tkS},
    {"getcitstyles", tgB, tkS},
    {"changecitstyles", tgB, tkS},
    {"gencit", tgB, tkS},
    {"getasblacklist", tgB, tkS},
    {"setasblacklist", tgB, tkS},
    {"getiescripts", tgB, tkS},
    {"getalliescripts", tgB, tkS},
    {"setalliescripts", tgB, tkS},
    {"gethistorylist", tgG, tkS},
    {"addtohistorylist", tgG, tkS},
    {"anotheropenbase", tgA, tkS},
    {"anotherclosebase", tgA, tkS},
    {"anotherstartcopy", tgA, tkS},
    {"anotherstartmove", tgA, tkS},
    {"getsiteicon", tgG, tkS},
    {"getfileicons", tgG, tkS},
    {"getfileicon", tgG, tkS},
    {"checkfolderwriteble", tgG, tkS},
    {"forcedirectories", tgG, tkS},
    {"copyfile", tgG, tkS},
    {"moveorcopy", tgG, tkS},
    {"deletefile", tgG, tkS},
    {"writefile", tgG, tkS},
    {"readfile", tgG, tkS},
    {"fileexists", tgG, tkS},
    {"folderexists", tgG, tkS},
    {"notbusyfname", tgG, tkS},
    {"notbusyhtmlfname", tgG, tkS},
    {"getfileroots", tgG, tkS},
    {"getfolders", tgG, tkS},
    {"getfiles", tgG, tkS},
    {"createfolder", tgG, tkS},
    {"newbackupfname", tgG, tkS},
    {"changeexportfname", tgG, tkS},
    {"showexplorerroot", tgG, tkS},
    {"shellexecute", tgG, tkS},
    {"toclipboard", tgG, tkS},
    {"fromclipboard", tgG, tkS},
    {"isclipboardformat", tgG, tkS},
    {"getcatdata", tgB, tkS},
    {"getitemsbyids", tgB, tkS},
    {"getupdatesdata", tgB, tkS},
    {"getcollections", tgG, tkS},
    {"", tgNone, tkNone},
    {"getlanguages", tgG, tkS},
}};

// A row's position is its action id, so the unnamed row 13 has to stay: without it
// "startzqbrowser" would move from 17 to 16 and no longer match aiStartZQBrowser. Insertions in
// the middle shift ids in the same way.
const std::array<TActionName, kActionCount> ActionNames = {{
    {"presave", tgB},
    {"save", tgB},
    {"newcat", tgB},
    {"getoptions", tgC},
    {"openbase", tgC},
    {"getchmlangs", tgT},
    {"checkfname", tgT},
    {"fileexists", tgT},
    {"changeexportfname", tgT},
    {"createfolder", tgT},
    {"getfileroots", tgT},
    {"getfolders", tgT},
    {"getfiles", tgT},
    {"", tgNone},
    {"addclient", tgT},
    {"delclient", tgT},
    {"checkserver", tgT},
    {"startzqbrowser", tgT},
}};
// clang-format on

int32_t FindRequestId(std::string_view name) {
  // Unused rows have empty names, so without this test an empty name would match row 112 and count
  // as a known request.
  if (name.empty()) return -1;
  for (int32_t i = 0; i < kRequestCount; ++i) {
    if (RequestNames[i].name == name) return i;
  }
  return -1;
}

int32_t FindActionId(std::string_view name) {
  // Same guard as in FindRequestId, here for the unnamed row 13.
  if (name.empty()) return -1;
  for (int32_t i = 0; i < kActionCount; ++i) {
    if (ActionNames[i].name == name) return i;
  }
  return -1;
}

// An empty handler switches back to log lines. A ShowBallon call that has already copied the old
// handler may still run it after this returns, so whatever that handler uses must outlive such a
// call.
void SetShowBallonHandler(TShowBallonHandler handler) {
  std::lock_guard<std::mutex> guard(ballon_lock);
  ballon_handler = std::move(handler);
}

std::string ForbiddenRequestReply() {
  // Passes an empty object, not null, so a refused request still carries a "data" member, whereas
  // a refused action has none.
  return ReplyObject("forbidden", std::make_unique<TJSONData>());
}

std::string ForbiddenActionReply() {
  return ReplyObject("forbidden", nullptr);
}

TReplyText DoRequest(std::string_view query, std::string_view body, bool async) {
  auto inParams = std::make_shared<TInParams>(body);
  auto outParams = std::make_shared<TOutParams>();
  // Stays in force when the version prefix is wrong or the name is unknown.
  std::string WorkResult = "error";
  std::string name;
  if (query.substr(0, kVersionPrefix.size()) == kVersionPrefix) {
    // Table names are lower case, so "1.2/GetCats" becomes "getcats" and finds id 5.
    name = AsciiLower(query.substr(kVersionPrefix.size()));
    LogTextA(std::string(async ? "AsyncRequest" : "request") + "+ " + name);
    const int32_t id = FindRequestId(name);
    if (id >= 0) {
      // "addclient" is the one request let through without a client id. For the others only an
      // empty id is refused at this point.
      if (id != riAddClient && inParams->ClientId().empty()) {
        WorkResult = "forbidden";
      } else if (IsBlockingPoll(id)) {
        WorkResult = "ok";
        // Tested before async, so a poll is answered on the calling thread in either mode and does
        // not have to wait for a turn on the task thread.
        PollBlockingTask(*inParams, *outParams);
      } else if (async) {
        WorkResult = "ok";
        // outParams is not handed over, so nothing a posted request produces can come back through
        // this call. inParams is moved and must not be used afterwards.
        PostRequest(id, std::move(inParams));
      } else {
        WorkResult = RunRequest(id, std::move(inParams), outParams);
      }
    }
  }
  // Applies to every asynchronous outcome: an unknown or forbidden request also gives an empty
  // reply, and the caller can't tell it from one that was posted.
  if (async) return {};
  // The reply owns its data: move the results out of the shared record.
  auto data = std::make_unique<TJSONData>();
  data->TakeMembers(*outParams);
  TReplyText reply;
  // Items text that is already serialized is wrapped as it stands; otherwise the whole reply is
  // built from the JSON object.
  if (outParams->HasItemsText()) {
    reply = ReplyAround(WorkResult, *data, outParams->TakeItemsText());
  } else {
    reply.bytes = ReplyObject(WorkResult, std::move(data));
  }
  LogTextA("request- " + name);
  return reply;
}

std::string DoAction(std::string_view actionName, std::string_view body) {
  const std::string name(actionName);
  LogTextA("action " + name);
  std::string WorkResult = "error";
  auto inParams = std::make_shared<TActionInParams>(body);
  auto outParams = std::make_shared<TActionOutParams>();
  // "log" and "showballon" have no row in ActionNames and are finished here, so neither goes
  // through RunAction.
  if (name == "log") {
    LogTextA(body);
    WorkResult = "ok";
  } else if (name == "showballon") {
    ShowBallon(*inParams);
    WorkResult = "ok";
  } else {
    // The name is compared as given, without the lower-casing DoRequest does, so "Save" is unknown
    // and answers "error".
    const int32_t id = FindActionId(name);
    if (id >= 0) WorkResult = RunAction(id, inParams, outParams);
  }
  std::unique_ptr<TJSONData> data;
  // Some actions answer an array as their data itself.
  if (outParams->count() > 0 || outParams->DataType() == jsArray) {
    // The new object is created with the same JSON type before the members are moved in, so an
    // array result stays an array.
    data = std::make_unique<TJSONData>(outParams->DataType());
    data->TakeMembers(*outParams);
  }
  return ReplyObject(WorkResult, std::move(data));
}

}  // namespace sorvane
