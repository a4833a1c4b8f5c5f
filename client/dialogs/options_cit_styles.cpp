#include "client/dialogs/options_cit_styles.h"

namespace sorvane::client {

// The styles page comes with the citation styles; until then its sheet
// stays empty.
std::unique_ptr<TOptionsTab> NewOptionsCitStyles(QWidget* sheet) {
  return std::make_unique<TOptionsTab>(sheet);
}

}  // namespace sorvane::client
