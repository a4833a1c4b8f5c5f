// A script run in a page whose value the caller waits for, in a local
// event loop with a deadline. The engine may answer after the deadline
// (a page that blocks its main thread), or after the caller's loop ended
// for another reason: that answer goes to state the wait shares with the
// engine's callback, never to the caller's stack, and is dropped.
#pragma once

#include <QVariant>
#include <chrono>
#include <optional>

class QString;
class QWebEnginePage;

namespace sorvane::platform::browser {

// The script's value, or none when it did not come within the deadline.
// A page closed meanwhile answers with an invalid QVariant.
std::optional<QVariant> RunScriptAndWait(QWebEnginePage& page, const QString& script, quint32 world,
                                         std::chrono::milliseconds deadline);

}  // namespace sorvane::platform::browser
