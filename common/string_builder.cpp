/*
 * Compiles the builder template's members for UTF-16 and byte text.
 */
#include "common/string_builder.h"

namespace sorvane {

template class TBasicStringBuilder<char16_t>;
template class TBasicStringBuilder<char>;

}  // namespace sorvane
