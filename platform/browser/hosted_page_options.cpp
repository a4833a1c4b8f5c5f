/*
 * Reaches the engine behind a hosted browser for two settings: cookies go to the profile shared by
 * the browsers, picture loading to the page of one browser alone.
 */
#include "platform/browser/hosted_page_options.h"

#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/browser/browser_environment.h"
#include "platform/browser/hosted_browser.h"

namespace sorvane::platform::browser {

bool SetHostedCookie(const QByteArray& set_cookie, const QUrl& url) {
  TBrowserEnvironment* environment = TBrowserEnvironment::Current();
  if (environment == nullptr || environment->profile() == nullptr) return false;
  const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(set_cookie);
  if (cookies.isEmpty()) return false;
  // One text can hold several cookies, one a line. The store works asynchronously, so true means
  // they were handed over, not that they are stored.
  for (const QNetworkCookie& cookie : cookies)
    environment->profile()->cookieStore()->setCookie(cookie, url);
  return true;
}

void SetPicturesLoaded(THostedBrowser& browser, bool loaded) {
  // The hosted browser's one view is the engine's.
  auto* view = browser.findChild<QWebEngineView*>(QString(), Qt::FindDirectChildrenOnly);
  // The search finds the view because the browser's constructor makes it a direct child.
  if (view == nullptr) return;
  view->page()->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, loaded);
  view->page()->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  view->page()->setAudioMuted(true);
}

}  // namespace sorvane::platform::browser
