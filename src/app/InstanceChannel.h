#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

// One running copy of the program per user and program folder. The first start listens on
// a local socket only its user may reach; a later start hands its file (or nothing) to it
// there and ends, and the first brings its window to the front and opens the file.
class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    explicit InstanceChannel(const QString &programFolder, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // The socket's name: the user and the program folder, hashed.
    static QString ServerName(const QString &programFolder);
    QString Name() const { return m_strName; }

    // A later start: gives `file` (absolute, or empty) to the copy running. False when none
    // answers, and then this start runs on its own.
    bool HandOver(const QString &file) const;
    // The first start: listens from now on. A socket left by a copy that was killed is
    // removed first; one that answers is not. False when it cannot listen; the program then
    // runs without.
    bool Listen();
    // The full path or name of the listening socket, empty while it does not listen.
    QString ListeningAt() const;

signals:
    // A later start asked for the window, with the file it was given (empty for none).
    void Requested(const QString &file);

private:
    void OnConnection();

    QString m_strName;
    QLocalServer *m_server = nullptr;
};
