/*
 * Turns Qt's asynchronous network and timer calls into blocking ones by running a local event loop
 * until the reply finishes or the time is up. An exchange gathers the body as it arrives and notes
 * in two flags whether it aborted the reply itself, for the deadline or for a full body; flags,
 * error and status then give one outcome. User input waits in the queue meanwhile, but timers,
 * sockets and posted events still run, so their handlers can re-enter the program.
 */
#include "framework/SyncHttp.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// The proxy the system is configured with (on Linux the usual proxy variables).
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override { return systemProxyForQuery(query); }
};

} // namespace

HttpReply SendHttpRequestAndWait(const HttpRequest &request)
{
    QNetworkAccessManager manager;
    // The manager takes ownership of the factory.
    manager.setProxyFactory(new SystemProxyFactory);
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

    QNetworkRequest networkRequest(request.url);
    networkRequest.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    // HEAD by its own call: a custom verb would wait for a body that never comes.
    QNetworkReply *reply = request.method == "HEAD"  ? manager.head(networkRequest)
                           : request.method == "GET" ? manager.get(networkRequest)
                                                     : manager.sendCustomRequest(networkRequest, request.method);
    HttpReply result;
    bool timedOut = false;
    bool bodyFull = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The abort makes the reply emit finished, which ends the loop.
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // With maxBytes 1000 and 900 bytes held, room is 100, so the body never exceeds the limit.
        const qint64 room = request.maxBytes < 0 ? reply->bytesAvailable() : request.maxBytes - result.body.size();
        result.body += reply->read(room);
        // Enough read: the rest is never downloaded.
        if (request.maxBytes >= 0 && result.body.size() >= request.maxBytes && !bodyFull) {
            bodyFull = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (request.timeoutMs > 0)
        deadline.start(request.timeoutMs);
    // A quit that comes before exec is lost, so a reply already finished must not enter the loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    // Fetches what no readyRead announced; an aborted reply is closed and has nothing to read.
    if (!bodyFull && !timedOut) {
        const qint64 room = request.maxBytes < 0 ? reply->bytesAvailable() : request.maxBytes - result.body.size();
        result.body += reply->read(room);
    }
    // Stays 0 when no response header arrived.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // Errors below the content errors are the connection's own; after a status they mean
    // the transfer broke off. An error status (404, 500) is an answer: the caller judges it.
    const bool connectionFailed = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    // Both aborts leave OperationCanceledError, which counts as a failed connection, so the flags
    // must be asked as well: a full body with status 200 is Answered. A 404 gives a content error
    // and is Answered too.
    if (timedOut)
        result.outcome = HttpReply::TimedOut;
    else if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError)
        result.outcome = HttpReply::BadRedirect;
    else if (result.status > 0 && (bodyFull || !connectionFailed))
        result.outcome = HttpReply::Answered;
    else
        result.outcome = HttpReply::Unreachable;
    if (result.outcome != HttpReply::Answered)
        result.body.clear();
    delete reply;
    return result;
}

NetworkState SystemNetworkState()
{
    // The instance is null until a backend is loaded; later calls reuse it.
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return NetworkState::Unknown;
    switch (QNetworkInformation::instance()->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return NetworkState::Offline;
    case QNetworkInformation::Reachability::Unknown:
        return NetworkState::Unknown;
    // Reach limited to the local network or site counts as online too.
    default:
        return NetworkState::Online;
    }
}

void WaitWithoutUserInput(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
