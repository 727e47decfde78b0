#pragma once
#include <QByteArray>
#include <QClipboard>
#include <QObject>
#include <QPointer>

class QMimeData;

// Text copied from the open archive: marked so that clipboard managers do not keep it,
// and taken off the clipboard again (Clear) if the clipboard still holds exactly that
// text. What the user copied since, from anywhere, is left alone. The text itself is not
// kept here, only its digest.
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

private:
    void OnChanged(QClipboard::Mode mode);
    static QByteArray Digest(const QString &text);

    QPointer<QMimeData> m_offered;
    QByteArray m_copied[2]; // digests of the text copied, by mode (clipboard, selection)
};
