#pragma once
#include <QDBusConnection>
#include <QObject>

// Tells when the desktop's screen locks: the screen saver's ActiveChanged signal on the
// session bus (the freedesktop.org name, which KDE and others use, and GNOME's own), and
// the login manager's Lock signal for this program's session on the system bus. Where
// neither bus is there, it never says anything.
class ScreenLockWatcher : public QObject
{
    Q_OBJECT
public:
    ScreenLockWatcher(const QDBusConnection &sessionBus, const QDBusConnection &systemBus, QObject *parent = nullptr);
    // On the user's own session and system buses.
    explicit ScreenLockWatcher(QObject *parent = nullptr);

    // Whether the login manager's session was found and is watched.
    bool WatchesSession() const { return !m_strSessionPath.isEmpty(); }

signals:
    void ScreenLocked();

private slots:
    // Slots by name: the D-Bus connection binds signals only that way.
    void onScreenSaverActiveChanged(bool active);
    void onSessionLock();

private:
    void WatchSession(const QString &path);

    QDBusConnection m_session;
    QDBusConnection m_system;
    QString m_strSessionPath;
};
