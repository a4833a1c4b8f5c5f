// The library's own URL scheme as the engine knows it. Free of the
// engine's headers, so that code outside this folder (a launcher's
// application object) can declare it without reaching the engine.
#pragma once

#include <optional>

namespace sorvane::platform::browser {

// The scheme the library serves its own pages under, without the colon.
inline constexpr char kOwnScheme[] = "qdzq";

// How pages of kOwnScheme may load others: a secure scheme (zqweb) refuses
// http style sheets and frames as mixed content; archived pages (zqview)
// still refer to their web addresses and must load them, and may no more
// than a web page (no file, no local access).
enum class TOwnScheme { Secure, ArchivedPages };

// Declares kOwnScheme to the engine. Must run before the application
// object is made, once per process.
void DeclareOwnScheme(TOwnScheme kind = TOwnScheme::Secure);

// How kOwnScheme was declared in this process; none before DeclareOwnScheme.
std::optional<TOwnScheme> DeclaredOwnScheme();

}  // namespace sorvane::platform::browser
