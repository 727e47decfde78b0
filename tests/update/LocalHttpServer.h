#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTcpServer>

// A small HTTP server on 127.0.0.1 inside the test: fixed answers by path, each request
// recorded. Paths without an answer get 404 with an error page.
class LocalHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray userAgent;
    };

    LocalHttpServer();
    bool isListening() const { return m_server.isListening(); }
    QString url(const QString &path) const;

    void answer(const QString &path, int status, const QByteArray &body);
    void redirect(const QString &path, const QString &target); // 302 to another path
    void stall(const QString &path);                           // reads the request, never answers
    const QList<Request> &requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QString, QByteArray> m_responses;
    QSet<QString> m_stalled;
    QList<Request> m_requests;
};
