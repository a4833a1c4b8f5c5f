// What a library window sets on the engine around its hosted browser,
// without meeting an engine type: cookies in the store of the profile the
// hosted browsers share, and whether a browser's page loads its pictures.
#pragma once

#include <QByteArray>
#include <QUrl>

namespace sorvane::platform::browser {

class THostedBrowser;

// Sets the cookies of a "Set-Cookie" value ("name=value; expires=...") for
// url in the hosted browsers' profile, as that answer would have; false
// when the text holds no cookie or there is no browser environment.
bool SetHostedCookie(const QByteArray& set_cookie, const QUrl& url);

// The browser's page loads pictures (the default) or leaves them out;
// either way it plays no sound.
void SetPicturesLoaded(THostedBrowser& browser, bool loaded);

}  // namespace sorvane::platform::browser
