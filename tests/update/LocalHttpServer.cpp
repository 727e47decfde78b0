/*
 * Answers HTTP requests from a table of ready-made byte strings, one for a path, and keeps a
 * record of what was asked. The setup calls fill the table; serve() gathers a request on its
 * socket, records it, looks up the path and writes the reply. Everything runs on signals in the
 * thread that made the server, so a client in that thread has to keep the event loop turning while
 * it waits.
 */
#include "LocalHttpServer.h"

#include <QTcpSocket>

namespace {

QByteArray response(int status, const QByteArray &reason, const QByteArray &headers, const QByteArray &body)
{
    // Content-Length is counted from the body, so an empty body gives 0.
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

LocalHttpServer::LocalHttpServer()
{
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString LocalHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void LocalHttpServer::answer(const QString &path, int status, const QByteArray &body)
{
    m_responses.insert(path, response(status, status < 400 ? "OK" : "Error", "Content-Type: text/plain\r\n", body));
}

void LocalHttpServer::redirect(const QString &path, const QString &target)
{
    m_responses.insert(path, response(302, "Found", "Location: " + target.toLatin1() + "\r\n", QByteArray()));
}

void LocalHttpServer::stall(const QString &path)
{
    m_stalled.insert(path);
}

void LocalHttpServer::serve(QTcpSocket *socket)
{
    // The request is read whole before it is answered.
    QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    socket->setProperty("received", received);
    const qsizetype end = received.indexOf("\r\n\r\n");
    // Data may come in pieces: without the blank line the bytes wait in the property for the next
    // readyRead. The second flag stops later data from being answered again.
    if (end < 0 || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);

    const QList<QByteArray> lines = received.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("user-agent:"))
            request.userAgent = line.mid(11).trimmed();
    }
    m_requests.append(request);

    const QString path = QString::fromLatin1(request.path);
    // The request is already recorded, but the socket stays open, so the client runs into its own
    // time-out.
    if (m_stalled.contains(path))
        return;
    QByteArray answer = m_responses.value(path, response(404, "Not Found", "Content-Type: text/html\r\n",
                                                         "<html><body><h1>Not Found</h1></body></html>"));
    // A HEAD reply ends after the blank line, its 4 bytes included; Content-Length still gives the
    // size of the whole body.
    if (request.method == "HEAD")
        answer.truncate(answer.indexOf("\r\n\r\n") + 4);
    socket->write(answer);
    socket->disconnectFromHost();
}
