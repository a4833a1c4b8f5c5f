// Linked into every test program: the whole program runs in a temporary
// HOME with XDG folders of its own, so that no test (nor a log written by
// code under test) ever touches the real user's folders. Tests that need a
// fresh folder of their own still make a TempHome on top of this one.
#include "platform/tests/support/temp_home.h"

namespace sorvane::platform::testing {
namespace {

const TempHome program_home;

}  // namespace
}  // namespace sorvane::platform::testing
