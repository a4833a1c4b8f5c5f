// What the library shows the programs that load it: its C entry points and
// the C++ interface of its server client. Everything else stays hidden.
#pragma once

#define SORVANE_EXPORT __attribute__((visibility("default")))
