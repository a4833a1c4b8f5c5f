// Applying the interface language to a form: the language file's sections
// named after the form set the captions, hints, filters and item texts of
// its controls by objectName, and the file's interface font its fonts.
#pragma once

#include <string_view>

class QWidget;

namespace sorvane::client {

// Localizes the form or frame (none: nothing; the strings and the font are
// read when the file is loaded).
void ApplyIntl(QWidget* Target);
// Reads the language file over the strings and keeps its lines for the
// forms; a file that cannot be read leaves the language as it was.
bool LoadIntlFile(std::u16string_view FileName);

}  // namespace sorvane::client
