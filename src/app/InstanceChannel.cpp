#include "app/InstanceChannel.h"

#include "core/desktop/HandOverMessage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

// How long a later start waits for the running copy, and how long the running copy waits
// for a message that a connection began.
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;
constexpr int kMessageMs = 2000;
// What the running copy answers when it took a message.
constexpr char kTaken = '1';

} // namespace

InstanceChannel::InstanceChannel(const QString &programFolder, QObject *parent)
    : QObject(parent)
    , m_strName(ServerName(programFolder))
{
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::ServerName(const QString &programFolder)
{
    QByteArray user;
#if defined(Q_OS_UNIX)
    user = QByteArray::number(qulonglong(::getuid()));
#else
    user = qgetenv("USERDOMAIN") + '\\' + qgetenv("USERNAME");
#endif
    const QString folder = QDir(programFolder).canonicalPath().isEmpty() ? QDir::cleanPath(programFolder)
                                                                          : QDir(programFolder).canonicalPath();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(user);
    hash.addData(QByteArrayView("\n"));
    hash.addData(folder.toUtf8());
    return QStringLiteral("Tessaveldrimoor-") + QString::fromLatin1(hash.result().toHex().left(24));
}

bool InstanceChannel::HandOver(const QString &file) const
{
    const QByteArray message = HandOverMessage::Encode(file);
    if (message.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_strName);
    if (!socket.waitForConnected(kConnectMs))
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(kConnectMs))
        return false;
    // The running copy says it took the message; one that is stuck still has it.
    if (socket.bytesAvailable() == 0)
        socket.waitForReadyRead(kAnswerMs);
    socket.disconnectFromServer();
    return true;
}

bool InstanceChannel::Listen()
{
    if (m_server)
        return true;
    // A copy that started meanwhile answers on the name, and keeps it. Otherwise what is
    // there is left from a copy that ended without closing it (a kill): it goes.
    {
        QLocalSocket probe;
        probe.connectToServer(m_strName);
        if (probe.waitForConnected(kConnectMs)) {
            probe.abort();
            return false;
        }
    }
    QLocalServer::removeServer(m_strName);
    auto server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_strName)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &InstanceChannel::OnConnection);
    m_server = server;
    return true;
}

QString InstanceChannel::ListeningAt() const
{
    return m_server ? m_server->fullServerName() : QString();
}

void InstanceChannel::OnConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A sender that says nothing in time is let go.
        QTimer::singleShot(kMessageMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray received = socket->peek(HandOverMessage::kMaxBytes + 1);
            const qsizetype end = received.indexOf('\n');
            if (end < 0) {
                if (received.size() > HandOverMessage::kMaxBytes)
                    socket->abort();
                return; // the rest of the line is still on its way
            }
            const std::optional<QString> file = HandOverMessage::Decode(socket->read(end + 1));
            if (!file || socket->bytesAvailable() > 0) {
                socket->abort();
                return;
            }
            socket->write(&kTaken, 1);
            socket->flush();
            socket->disconnectFromServer();
            emit Requested(*file);
        });
    }
}
