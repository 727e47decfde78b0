/*
 * Turns several D-Bus signals into the one signal ScreenLocked. The constructor subscribes to the
 * screen savers at once, but has to ask the login manager for the session's path first, and
 * WatchSession subscribes when the answer arrives. One locking of the screen may be reported by
 * more than one source, so a receiver must cope with repeated signals.
 */
#include "lock/ScreenLockWatcher.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");

struct ScreenSaver
{
    const char *path;
    const char *interface;
};
// KDE and most desktops emit the freedesktop.org interface (on both paths); GNOME its own.
constexpr ScreenSaver kScreenSavers[] = {
    {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

} // namespace

ScreenLockWatcher::ScreenLockWatcher(QObject *parent)
    : ScreenLockWatcher(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent)
{
}

ScreenLockWatcher::ScreenLockWatcher(const QDBusConnection &sessionBus, const QDBusConnection &systemBus, QObject *parent)
    : QObject(parent)
    , m_session(sessionBus)
    , m_system(systemBus)
{
    // All the known paths are subscribed to, without finding out which desktop is running; a path
    // that nobody uses simply stays silent.
    if (m_session.isConnected()) {
        // Any sender: the screen saver's name is owned by whichever program the desktop runs.
        for (const ScreenSaver &saver : kScreenSavers)
            m_session.connect(QString(), QLatin1String(saver.path), QLatin1String(saver.interface),
                              QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
    }
    if (m_system.isConnected()) {
        // The session this process runs in, asked without waiting.
        QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, QStringLiteral("/org/freedesktop/login1"),
                                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                                           QStringLiteral("GetSessionByPID"));
        call << quint32(QCoreApplication::applicationPid());
        // The watcher is a child of this object, which is also the context of the connection, so a
        // reply that comes after destruction does not reach the lambda.
        auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
            const QDBusPendingReply<QDBusObjectPath> reply = *finished;
            // On an error the session stays unwatched and WatchesSession remains false, while the
            // screen saver signals work on their own.
            if (!reply.isError())
                WatchSession(reply.value().path());
            // Deleted later, because this object is still emitting finished.
            finished->deleteLater();
        });
    }
}

void ScreenLockWatcher::WatchSession(const QString &path)
{
    if (path.isEmpty())
        return;
    // The path is kept only once the subscription succeeds, since WatchesSession judges by it.
    if (m_system.connect(kLogin1, path, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), this,
                         SLOT(onSessionLock())))
        m_strSessionPath = path;
}

void ScreenLockWatcher::onScreenSaverActiveChanged(bool active)
{
    // ActiveChanged also comes with false when the screen saver ends, which is no lock.
    if (active)
        emit ScreenLocked();
}

void ScreenLockWatcher::onSessionLock()
{
    emit ScreenLocked();
}
