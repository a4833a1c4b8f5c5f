/*
 * Keeps one process-wide function pointer to the Save dialog's runner, null until installed.
 */
#include "client/capture/save_dialog.h"

namespace sorvane::capture {

namespace {
TSaveDialogRunner installed = nullptr;
}

TSaveDialogRunner SaveDialogRunner() {
  return installed;
}

void SetSaveDialogRunner(TSaveDialogRunner runner) {
  installed = runner;
}

}  // namespace sorvane::capture
