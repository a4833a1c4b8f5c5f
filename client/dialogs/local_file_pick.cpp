/*
 * Asks for the name to save a file under, in Qt's own dialog opened at the nearest folder that
 * exists. QtFilters turns the bar-separated filter text into the form that dialog takes.
 */
#include "client/dialogs/local_file_pick.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "client/dialogs/ac_edit.h"
#include "common/file_functions.h"

namespace sorvane::client {
namespace {

QString Q(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

// The start folder itself when it exists, else its nearest existing parent.
QString NearestFolder(std::u16string_view start) {
  QFileInfo info(Q(start));
  QString path = info.absoluteFilePath();
  // Climbs one parent at a time: when only /a exists, /a/b/c goes to /a/b and then to /a. A root
  // is its own parent, so the equality test ends the loop there.
  while (!path.isEmpty() && !QFileInfo(path).isDir()) {
    const QString up = QFileInfo(path).absolutePath();
    if (up == path) break;
    path = up;
  }
  return path;
}

QStringList Filters(std::u16string_view filter) {
  QStringList out;
  for (const std::u16string& one : QtFilters(filter)) out << Q(one);
  return out;
}

}  // namespace

std::vector<std::u16string> QtFilters(std::u16string_view filter) {
  std::vector<std::u16string> parts;
  size_t from = 0;
  // from may equal the size, so a text that ends in a bar still yields an empty last part.
  while (from <= filter.size()) {
    const size_t bar = filter.find(u'|', from);
    parts.emplace_back(filter.substr(from, bar == std::u16string_view::npos ? bar : bar - from));
    if (bar == std::u16string_view::npos) break;
    from = bar + 1;
  }
  std::vector<std::u16string> out;
  // Parts are taken in pairs, so a last name without patterns is dropped and an empty text gives
  // no filters. "Pages|*.htm;*.html" becomes "Pages (*.htm *.html)".
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::u16string patterns = parts[i + 1];
    for (char16_t& c : patterns)
      if (c == u';') c = u' ';
    // A name that shows its patterns already ("XML File (*.xml)") shows
    // them once.
    std::u16string name = parts[i];
    const size_t open = name.rfind(u" (");
    if (open != std::u16string::npos && !name.empty() && name.back() == u')') name.resize(open);
    out.push_back(name + u" (" + patterns + u")");
  }
  return out;
}

std::u16string PickSaveFile(QWidget* parent, std::u16string_view title, std::u16string_view filter,
                            std::u16string_view DefaultSuffix, std::u16string_view folder,
                            std::u16string_view name) {
  QFileDialog dialog(parent, Q(title), NearestFolder(folder));
  dialog.setObjectName("SaveFileDlg");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(Filters(filter));
  dialog.setDefaultSuffix(Q(DefaultSuffix));
  dialog.selectFile(Q(name));
  PassClicksPastSuggestions(dialog);
  // A cancelled dialog and an accepted one without a file both give an empty name.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdU16String();
}

}  // namespace sorvane::client
