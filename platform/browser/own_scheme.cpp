#include "platform/browser/own_scheme.h"

#include <QWebEngineUrlScheme>

namespace sorvane::platform::browser {

void DeclareOwnScheme(TOwnScheme kind) {
  QWebEngineUrlScheme scheme(kOwnScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  // Served by our own code, never by the network. In zqweb a local
  // scheme: web content may neither load its addresses nor navigate to
  // them; the host's own loads and the scheme's own pages still may. The
  // viewer's archived pages are its content and load web addresses, which
  // a local (and so trustworthy) origin would upgrade or block as mixed
  // content; they are strangers' pages, so they get no local access either
  // (which would hand their scripts the user's files).
  const QWebEngineUrlScheme::Flags flags =
      kind == TOwnScheme::Secure ? QWebEngineUrlScheme::Flags(QWebEngineUrlScheme::SecureScheme |
                                                              QWebEngineUrlScheme::LocalScheme)
                                 : QWebEngineUrlScheme::Flags();
  scheme.setFlags(flags);
  QWebEngineUrlScheme::registerScheme(scheme);
}

std::optional<TOwnScheme> DeclaredOwnScheme() {
  const QWebEngineUrlScheme scheme = QWebEngineUrlScheme::schemeByName(kOwnScheme);
  if (scheme.name().isEmpty()) return std::nullopt;
  return scheme.flags().testFlag(QWebEngineUrlScheme::SecureScheme) ? TOwnScheme::Secure
                                                                    : TOwnScheme::ArchivedPages;
}

}  // namespace sorvane::platform::browser
