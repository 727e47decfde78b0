// A stand-in for the desktop on a test bus: it owns the screen saver's name and the login
// manager's, answers GetSessionByPID with a session of its own, and on a line from its
// standard input emits the signal a locking desktop sends:
//   "screensaver on" / "screensaver off"  org.freedesktop.ScreenSaver.ActiveChanged
//   "session"                             org.freedesktop.login1.Session.Lock
// It prints "ready" once both names are its own.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/test");

class LoginManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        Q_UNUSED(pid);
        return QDBusObjectPath(kSessionPath);
    }
};

void emitSignal(const QString &path, const QString &interface, const QString &name, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    QDBusConnection::sessionBus().send(message);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    LoginManager manager;
    if (!bus.isConnected() || !bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))
        || !bus.registerService(QStringLiteral("org.freedesktop.login1"))
        || !bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager, QDBusConnection::ExportAllSlots)) {
        std::fprintf(stderr, "no session bus, or the names are taken\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            app.quit();
            return;
        }
        const QString command = QString::fromLatin1(line).trimmed();
        if (command.startsWith(QLatin1String("screensaver")))
            emitSignal(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                       QStringLiteral("ActiveChanged"), {command.endsWith(QLatin1String(" on"))});
        else if (command == QLatin1String("session"))
            emitSignal(kSessionPath, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {});
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "screensaver_service.moc"
