/*
 * Turns the UTF-16 texts into QString; the plain form drops every "&", doubled ones included.
 */
#include "client/dialogs/intf_text.h"

namespace sorvane::client {

QString IntfText(int32_t id) {
  return QString::fromStdU16String(InterfaceText(id));
}

QString IntfPlain(int32_t id) {
  return IntfText(id).remove(QLatin1Char('&'));
}

}  // namespace sorvane::client
