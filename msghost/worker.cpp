#include "msghost/worker.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "common/app_settings.h"
#include "common/json_data.h"
#include "common/own_server.h"
#include "msghost/in_out.h"
#include "msghost/sockets_worker.h"
#include "platform/folders.h"

extern char** environ;

namespace sorvane::msghost {

namespace {

constexpr int kProbeCount = 300;
constexpr auto kProbePause = std::chrono::milliseconds(100);
constexpr auto kSettlePause = std::chrono::milliseconds(200);

// The port our own server published (0: none yet).
int PublishedPort() {
  return PublishedServerPort();
}

// The extension is only ever sent to our own server: another server on the
// port (another user's, or one of another home) is not ours to hand out.
bool OwnServerAnswers(int port) {
  return port > 0 && OwnServerListensOn(port) && ProbeServerPort(port);
}

bool StartDetached(const std::string& program) {
  if (access(program.c_str(), X_OK) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The browser reads our standard output: the server must not hold it.
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // Nor any other descriptor the browser left open to us.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: it outlives us and the browser's clean-up of our group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};
  pid_t pid = -1;
  const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0;
}

}  // namespace

std::string OwnFolder() {
  return platform::ProgramFolder() + "/";
}

bool StartServerAndWait(int& port) {
  if (!StartDetached(OwnFolder() + "zqserv")) return false;
  for (int i = 0; i < kProbeCount; ++i) {
    const int published = PublishedPort();
    if (OwnServerAnswers(published)) {
      port = published;
      std::this_thread::sleep_for(kSettlePause);
      return true;
    }
    std::this_thread::sleep_for(kProbePause);
  }
  return false;
}

void CheckServerQuery(TJSONData& reply) {
  const int first = PublishedPort();
  int port = first;
  bool ok = OwnServerAnswers(first);
  if (!ok) ok = StartServerAndWait(port);
  if (!ok) port = first;
  reply.AddStr(u"result", ok ? "ok" : "error");
  reply.AddInteger(u"serverPort", port);
  struct stat info;
  reply.AddBoolean(u"isZQBrowser", stat((OwnFolder() + "sorvane").c_str(), &info) == 0);
  reply.AddBoolean(u"isChromeClient", false);
}

std::string AnswerMessage(std::string_view text) {
  std::string query;
  {
    std::unique_ptr<TJSONData> message = ParseJSON(text);
    query = message->GetStr(u"query");
  }
  TJSONData reply;
  if (query == "checkServer") CheckServerQuery(reply);
  return reply.stringify();
}

int MessageHostMain() {
  try {
    const uint32_t length = ReadMessageLength();
    const std::string text = ReadMessageText(length);
    WriteReply(AnswerMessage(text));
  } catch (...) {
    // Nothing more is written; the browser sees the host end.
  }
  return 0;
}

}  // namespace sorvane::msghost
