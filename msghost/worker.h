// The message host's work: the one query "checkServer", answered with the
// server's port after starting zqserv from our own folder when needed.
#pragma once

#include <string>
#include <string_view>

namespace sorvane {
class TJSONData;
}

namespace sorvane::msghost {

// The folder of the running program, with a trailing "/".
std::string OwnFolder();

// Starts "<own folder>zqserv" (detached, its standard files on /dev/null)
// and waits for its published port to answer: up to 300 probes 100 ms
// apart, 200 ms more after success. port becomes the port that answered.
// False at once when the program can't be started.
bool StartServerAndWait(int& port);

// Fills the reply of a "checkServer" query.
void CheckServerQuery(TJSONData& reply);

// The reply text for one message text: the checkServer reply, else "{}".
std::string AnswerMessage(std::string_view text);

// Reads one message from standard input and answers it on standard output.
// Every failure is swallowed: the program always ends with 0.
int MessageHostMain();

}  // namespace sorvane::msghost
