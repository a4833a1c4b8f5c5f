// Request and action routing: the tables of request and action names, the
// client check, the hand-over to the task thread and the reply object
// {"result", "data"}. Runs on connection threads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/request_names.h"
#include "server/tasks/message_framing.h"

namespace sorvane {

// How the task thread dispatches a request or action: G general (no base),
// M base management, A another-base control, B base request, T no base
// needed (actions), C current base without the base test (actions).
enum TTaskGroup : uint8_t { tgNone = 0, tgG, tgM, tgA, tgB, tgT, tgC };

// What kind of work: S synchronous, L starts a long task, LP polls one, BS
// starts a blocking task, BP polls one (answered on the connection thread).
enum TTaskKind : uint8_t { tkNone = 0, tkS, tkL, tkLP, tkBS, tkBP };

struct TRequestName {
  std::string_view name;
  TTaskGroup group;
  TTaskKind kind;
};

struct TActionName {
  std::string_view name;
  TTaskGroup group;
};

constexpr int32_t kActionCount = 18;

// Request ids the routing and the task thread name.
constexpr int32_t riAddClient = 0;
constexpr int32_t riSaveEdit = 22;
constexpr int32_t riNextExport = 51;
constexpr int32_t riNextCheck = 57;
constexpr int32_t riNextMoveBase = 59;
constexpr int32_t riNextRestore = 63;
constexpr int32_t riAnotherOpenBase = 79;
constexpr int32_t riAnotherStartMove = 82;
constexpr int32_t riGetLanguages = 113;
// Action ids.
constexpr int32_t aiPreSave = 0;
constexpr int32_t aiSave = 1;
constexpr int32_t aiStartZQBrowser = 17;

// Position = request id; names are lower case; unused rows have empty names.
extern const std::array<TRequestName, kRequestCount> RequestNames;
extern const std::array<TActionName, kActionCount> ActionNames;

// The id of a lower-case name, -1 when unknown.
int32_t FindRequestId(std::string_view name);
int32_t FindActionId(std::string_view name);

// The route "request" (async false) or "asyncrequest" (async true): query is
// "1.2/" + the request name, body its JSON parameters. The JSON reply
// object; empty for an asynchronous request.
TReplyText DoRequest(std::string_view query, std::string_view body, bool async);
// The route "doaction": the lower-case action name and its JSON parameters.
std::string DoAction(std::string_view actionName, std::string_view body);

// The reply of a request refused by the safety gate, and of an action.
std::string ForbiddenRequestReply();
std::string ForbiddenActionReply();

// The action "showballon" reaches the main thread through this handler
// (title, message, error flag); it returns when the balloon call returned.
// Without one the balloon becomes a log line.
using TShowBallonHandler =
    std::function<void(std::u16string_view title, std::u16string_view message, bool err)>;
void SetShowBallonHandler(TShowBallonHandler handler);

}  // namespace sorvane
