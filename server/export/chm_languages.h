// The languages offered for compiled help exports.
#pragma once

#include <cstdint>
#include <memory>

#include "common/json_data.h"

namespace sorvane {

// [[name, locale id], ...] sorted by name, ASCII letters compared without
// regard to case.
std::unique_ptr<TJSONData> GetChmLanguages();

// The language preselected for a new export: the user's default locale,
// whether or not the list holds it.
int32_t DefaultChmLanguage();

}  // namespace sorvane
