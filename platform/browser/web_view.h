// A web view for programs outside this layer (the archive viewer): the
// engine's view and page behind a plain widget, so that their code never
// meets an engine type. New windows are refused, Inspect Element is off, and
// every top-level navigation is told before it starts.
#pragma once

#include <QPixmap>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class QPrinter;
class QWebEngineView;

namespace sorvane::platform::browser {

class TEngineProfile;

class TWebView : public QWidget {
  Q_OBJECT

 public:
  TWebView(TEngineProfile& profile, QWidget* parent);
  ~TWebView() override;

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
  // The script's value, given to done on the main thread.
  void runJavaScript(const QString& script, std::function<void(const QVariant&)> done);
  // A picture of what the view shows.
  QPixmap Grab();
  // Where the view's keys arrive.
  QWidget* KeyWidget() const;

 signals:
  void titleChanged(const QString& title);
  void linkHovered(const QString& link);
  void urlChanged(const QUrl& url);
  void loadFinished(bool ok);

 private:
  QWebEngineView* view_;
};

}  // namespace sorvane::platform::browser
