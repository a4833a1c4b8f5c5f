// The citation styles page of the options dialog.
#pragma once

#include <memory>

#include "client/dialogs/options_tab.h"

namespace sorvane::client {

std::unique_ptr<TOptionsTab> NewOptionsCitStyles(QWidget* sheet);

}  // namespace sorvane::client
