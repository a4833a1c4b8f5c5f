// How the browser-side library finds the protocol layer: libqdapp64.so when
// one loads (the product's common folder, the library's own folder, then
// the loader's search path), else its own compiled-in copy; then it
// registers as a client and learns the process cache folder.
#pragma once

#include <functional>
#include <string>

#include "client/protocol/protocol_interface.h"

namespace sorvane::protocol {

// The bound table (ItIs false before StartAPP).
const TAPPRec& APPRec();
// Binds the layer and registers the library as a client; the process cache
// folder. library_folders: where to look for libqdapp64.so first.
// per_process_mode: the host is the multi-process browser (its own copy of
// the layer then keeps one folder per parent process).
std::u16string StartAPP(const std::u16string& common_folder, const std::u16string& own_folder,
                        bool per_process_mode = false);
void StopAPP();
// True when the table was bound from a loaded libqdapp64.so.
bool APPFromLibrary();

// Hears the address of every download the layer stored as a PDF (or as
// byte ranges, which may be one), for automatic saving. It runs on the
// layer's client thread, so it must hand the work to its own thread and
// own what it touches. An empty one hears nothing.
using TPdfReport = std::function<void(const std::u16string& url)>;
void SetPdfReport(TPdfReport report);

}  // namespace sorvane::protocol
