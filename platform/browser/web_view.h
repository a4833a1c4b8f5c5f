// A web view for programs outside this layer (the archive viewer): the
// engine's view and page behind a plain widget, so that their code never
// meets an engine type. New windows are refused, Inspect Element is off, and
// every top-level navigation is told before it starts.
#pragma once

#include <QPixmap>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/browser/engine_profile.h"

class QPrinter;
class QWebEngineView;

namespace sorvane::platform::browser {

class TWebView : public QWidget {
  Q_OBJECT

 public:
  TWebView(TEngineProfile& profile, QWidget* parent);
  ~TWebView() override;

  // Asked first for every top-level navigation; false cancels it (the view
  // keeps its page and before_navigate is not called).
  std::function<bool(const QUrl&, TNavigationOrigin)> accept_navigation;
  // Called for every top-level navigation before it starts; it is allowed.
  std::function<void(const QUrl&)> before_navigate;

  void setUrl(const QUrl& url);
  // Shows html as a page of base's address (its relative links resolve
  // against base).
  void setHtml(const QString& html, const QUrl& base);
  QUrl url() const;
  void back();
  void forward();
  void stop();
  void reload();
  bool canGoBack() const;
  bool canGoForward() const;
  void setZoomFactor(double factor);
  // Prints; the printer is kept until the engine is done with it.
  void print(std::shared_ptr<QPrinter> printer);
  // The script's value, given to done on the main thread; never once this
  // view is being destroyed (the engine answers what is pending then).
  void runJavaScript(const QString& script, std::function<void(const QVariant&)> done);
  // The script's value, waited for in a local event loop; none when it did
  // not come within the deadline (a later answer is dropped).
  std::optional<QVariant> RunJavaScriptAndWait(const QString& script,
                                               std::chrono::milliseconds deadline);
  // A picture of what the view shows.
  QPixmap Grab();
  // Where the view's keys arrive.
  QWidget* KeyWidget() const;

  // Whether url is the link the user has just clicked with the mouse (the
  // link under the pointer at the press and the release); true once a click.
  bool TakeUserClick(const QUrl& url);

 signals:
  void titleChanged(const QString& title);
  void linkHovered(const QString& link);
  void urlChanged(const QUrl& url);
  void loadFinished(bool ok);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWebEngineView* view_;
  // Let go first on destruction: the answers of scripts still pending are
  // dropped, since whoever asked (the window holding the view) is going.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QString hovered_;  // the link under the pointer
  QString pressed_;  // the link under the pointer at the last press
  QString clicked_;  // the link of the last click, until taken
  std::chrono::steady_clock::time_point clicked_at_;
};

}  // namespace sorvane::platform::browser
