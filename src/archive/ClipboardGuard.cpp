/*
 * Follows text copied in the editor and takes it off the clipboard again. Offered marks the data
 * and remembers it, OnChanged stores a digest once the clipboard or the selection holds that same
 * object, and Clear wipes each of them only while its text still gives the stored digest.
 */
#include "archive/ClipboardGuard.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>

const QString ClipboardGuard::kHintType = QStringLiteral("x-kde-passwordManagerHint");
const QByteArray ClipboardGuard::kHintSecret = QByteArrayLiteral("secret");

namespace {

int slotOf(QClipboard::Mode mode)
{
    return mode == QClipboard::Selection ? 1 : 0;
}

} // namespace

ClipboardGuard::ClipboardGuard(QObject *parent)
    : QObject(parent)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::changed, this, &ClipboardGuard::OnChanged);
}

void ClipboardGuard::MarkSecret(QMimeData *data)
{
    if (data)
        data->setData(kHintType, kHintSecret);
}

QByteArray ClipboardGuard::Digest(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

void ClipboardGuard::Offered(QMimeData *data)
{
    MarkSecret(data);
    m_offered = data;
}

void ClipboardGuard::OnChanged(QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard && mode != QClipboard::Selection)
        return;
    const QMimeData *now = QGuiApplication::clipboard()->mimeData(mode);
    // The QPointer turns null when the data is deleted; without the first test an empty clipboard,
    // null as well, would match it and text() would be called on null.
    if (m_offered && now == m_offered)
        m_copied[slotOf(mode)] = Digest(m_offered->text());
}

void ClipboardGuard::Clear()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        QByteArray &copied = m_copied[slotOf(mode)];
        // Empty means that nothing was recorded for this mode; even an empty text has a digest of
        // 32 bytes.
        if (copied.isEmpty())
            continue;
        if (clipboard && (mode != QClipboard::Selection || clipboard->supportsSelection())
            && Digest(clipboard->text(mode)) == copied)
            clipboard->clear(mode);
        copied.clear();
    }
}
