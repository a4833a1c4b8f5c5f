/*
 * Carries each request over two threads and back. requestStarted copies what the handler needs out
 * of the job, a pool worker runs the handler through HandleGuarded, and a queued call returns the
 * reply to the router's thread, where Answer turns it into one call on the job. The job is used
 * only on the router's thread.
 */
#include "platform/browser/scheme_router.h"

#include <QBuffer>
#include <QMap>
#include <QPointer>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <exception>

#include "platform/browser/browser_host_registry.h"

namespace sorvane::platform::browser {

void TOwnSchemeFileGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (info.requestUrl().scheme() == QLatin1String("file") &&
      info.initiator().scheme() == QLatin1String(kOwnScheme))
    info.block(true);
}

// The order of the tests decides: a failed reply fails even if it also names a redirect. Only a
// reply with neither type nor body is not found; "text/css" with an empty body is a valid empty
// answer.
TSchemeAction ActionOf(const TSchemeReply& reply) {
  if (reply.failed) return TSchemeAction::Fail;
  if (!reply.redirect.empty()) return TSchemeAction::Redirect;
  if (reply.mime.empty() && reply.body.empty()) return TSchemeAction::NotFound;
  return TSchemeAction::Reply;
}

TSchemeReply HandleGuarded(TSchemeHandler& handler, const TSchemeRequest& request) {
  TSchemeReply reply;
  try {
    reply = handler.Handle(request);
  } catch (const std::exception& error) {
    qWarning("zqweb: the %s handler failed on %s: %s", kOwnScheme, request.url.c_str(),
             error.what());
    reply = TSchemeReply{};
    reply.failed = true;
  } catch (...) {
    reply = TSchemeReply{};
    reply.failed = true;
  }
  return reply;
}

namespace {

void Answer(QWebEngineUrlRequestJob* job, const TSchemeReply& reply) {
  switch (ActionOf(reply)) {
    case TSchemeAction::Fail:
      job->fail(QWebEngineUrlRequestJob::RequestFailed);
      return;
    case TSchemeAction::NotFound:
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    case TSchemeAction::Redirect:
      job->redirect(QUrl(QString::fromStdString(reply.redirect)));
      return;
    case TSchemeAction::Reply: {
      // The job owns the buffer and frees it with itself.
      auto* body = new QBuffer(job);
      body->setData(QByteArray::fromStdString(reply.body));
      body->open(QIODevice::ReadOnly);
      job->reply(
          QByteArray::fromStdString(reply.mime.empty() ? "application/octet-stream" : reply.mime),
          body);
      return;
    }
  }
}

}  // namespace

TSchemeRouter::TSchemeRouter(const TBrowserHostRegistry& registry, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), registry_(registry) {
  // A few requests at once: a gallery's thumbnails come together.
  workers_.setMaxThreadCount(4);
}

TSchemeRouter::~TSchemeRouter() {
  Stop();
}

// The flag is a plain bool, so Stop and requestStarted must run on the same thread. It is set
// before the wait so that no new work is started once the pool has drained.
void TSchemeRouter::Stop() {
  stopped_ = true;
  workers_.waitForDone();
}

void TSchemeRouter::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  // This shared pointer moves into the worker's task, so the handler lives until its request is
  // done even if the registry lets go of it meanwhile.
  std::shared_ptr<TSchemeHandler> handler =
      stopped_ ? nullptr : registry_.SchemeHandler(url.scheme().toStdString());
  if (!handler) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  TSchemeRequest request;
  request.url = url.toString(QUrl::FullyEncoded).toStdString();
  request.method = job->requestMethod().toStdString();
  const auto headers = job->requestHeaders();
  for (auto header = headers.cbegin(); header != headers.cend(); ++header)
    if (header.key().compare("range", Qt::CaseInsensitive) == 0)
      request.range = header.value().toStdString();

  // The job goes when the engine drops the request: the answer is given
  // only to a job that is still there.
  QPointer<QWebEngineUrlRequestJob> pending(job);
  workers_.start([this, handler = std::move(handler), request = std::move(request), pending] {
    TSchemeReply reply = HandleGuarded(*handler, request);
    QMetaObject::invokeMethod(
        this,
        [pending, reply = std::move(reply)] {
          // Tested here and not in the worker, because the job can only be relied on to stay put
          // on its own thread.
          if (pending) Answer(pending, reply);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace sorvane::platform::browser
