#pragma once
#include <QByteArray>
#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QMimeData;

// Text copied from the open archive: marked so that clipboard managers do not keep it,
// and taken off the clipboard again (Clear) if the clipboard still holds exactly that
// text. What the user copied since, from anywhere, is left alone. The text itself is not
// kept here, only its digest.
//
// Besides the clears the window asks for (lock, end of the program), copied text goes a
// set time after it could first be pasted into another program: from when the program
// stops being the active one, or from when the archive it came from is closed
// (Exposed), whichever comes first. Pasting inside the program, and into the next
// archive within that time, keeps working.
class ClipboardGuard : public QObject
{
    Q_OBJECT
public:
    explicit ClipboardGuard(QObject *parent = nullptr);

    // The type that tells clipboard managers not to keep the data, and its value.
    static const QString kHintType;
    static const QByteArray kHintSecret;
    static void MarkSecret(QMimeData *data);

    // Data the archive's editor made from its selection: marked now, watched for when the
    // clipboard (or the X11 selection) takes it.
    void Offered(QMimeData *data);
    // Takes the copied text off the clipboard and the selection where it is still there.
    void Clear();

    // Seconds from the first exposure to the clear; 0: no clear by time.
    void SetClearAfterSeconds(int seconds);
    int ClearAfterSeconds() const { return m_nClearAfterSeconds; }
    // The copied text may be pasted elsewhere from now on (the archive was closed): the
    // time to its clear runs, unless it runs already.
    void Exposed();
    // Whether a clear by time is waiting.
    bool ClearPending() const { return m_nExposedAt >= 0 && m_nClearAfterSeconds > 0; }

    // The choices the window offers, in their order (seconds, 0 never); the one a value
    // stands for, or -1 when it is none of them (a value edited into the settings file).
    static const QList<int> &Choices();
    static int ChoiceOf(int seconds);

private:
    void OnChanged(QClipboard::Mode mode);
    void OnApplicationState(Qt::ApplicationState state);
    void ClearIfDue();
    bool HoldsCopy() const { return !m_copied[0].isEmpty() || !m_copied[1].isEmpty(); }
    static QByteArray Digest(const QString &text);

    QPointer<QMimeData> m_offered;
    QByteArray m_copied[2]; // digests of the text copied, by mode (clipboard, selection)
    int m_nClearAfterSeconds = 0;
    qint64 m_nExposedAt = -1; // when the copied text was first exposed (Clock), -1 not yet
    QTimer m_clearTimer;
};
