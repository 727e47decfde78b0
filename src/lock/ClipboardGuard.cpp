/*
 * Follows text the program offered to the clipboard or the X11 selection and clears it once it has
 * been exposed for the set time. Offered remembers the data object, OnChanged turns it into a
 * digest when a clipboard takes it, Exposed notes the time, and ClearIfDue either clears or arms
 * the timer again. These steps share m_copied and m_nExposedAt: without a digest no exposure
 * starts, and without an exposure time no timed clear is pending.
 */
#include "lock/ClipboardGuard.h"

#include "core/time/Clock.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

const QString ClipboardGuard::kHintType = QStringLiteral("x-kde-passwordManagerHint");
const QByteArray ClipboardGuard::kHintSecret = QByteArrayLiteral("secret");

namespace {

int slotOf(QClipboard::Mode mode)
{
    return mode == QClipboard::Selection ? 1 : 0;
}

// The timer waits in steps no longer than this; each step looks at the clock again.
constexpr qint64 kLongestStep = 60 * 60 * 1000;

} // namespace

ClipboardGuard::ClipboardGuard(QObject *parent)
    : QObject(parent)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::changed, this, &ClipboardGuard::OnChanged);
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, &ClipboardGuard::OnApplicationState);
    m_clearTimer.setSingleShot(true);
    connect(&m_clearTimer, &QTimer::timeout, this, &ClipboardGuard::ClearIfDue);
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
    // The object's identity tells the program's own data from other data. The QPointer turns null
    // when the object is destroyed, so a reused address cannot match. The old digest stays on this
    // return, and Clear finds out later whether it still applies.
    if (!m_offered || now != m_offered)
        return;
    m_copied[slotOf(mode)] = Digest(m_offered->text());
    // A new copy is not yet where another program can take it, unless the program is not
    // the active one now.
    m_nExposedAt = -1;
    // The time left for an earlier copy must not cut this one short.
    m_clearTimer.stop();
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        Exposed();
}

void ClipboardGuard::OnApplicationState(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        Exposed();
}

void ClipboardGuard::Clear()
{
    m_nExposedAt = -1;
    m_clearTimer.stop();
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        QByteArray &copied = m_copied[slotOf(mode)];
        if (copied.isEmpty())
            continue;
        // Compared at the moment of clearing: text copied since has another digest and stays.
        if (clipboard && (mode != QClipboard::Selection || clipboard->supportsSelection())
            && Digest(clipboard->text(mode)) == copied)
            clipboard->clear(mode);
        // Forgotten even if the clipboard had moved on, so HoldsCopy is false until the next copy.
        copied.clear();
    }
}

void ClipboardGuard::SetClearAfterSeconds(int seconds)
{
    // A text exposed already keeps the time it was exposed at.
    m_nClearAfterSeconds = std::max(seconds, 0);
    // A shorter time can clear at once: exposed 50 s ago, a change from 60 to 30 leaves -20 s. A
    // change to 0 only stops the timer and keeps the exposure time.
    ClearIfDue();
}

void ClipboardGuard::Exposed()
{
    // The first exposure counts, so switching between programs does not extend the time.
    if (m_nExposedAt >= 0 || !HoldsCopy())
        return;
    m_nExposedAt = Clock::Now();
    // A test's clock says when it moves on; the real one is waited for by the timer.
    connect(&Clock::Instance(), &Clock::Moved, this, &ClipboardGuard::ClearIfDue, Qt::UniqueConnection);
    ClearIfDue();
}

void ClipboardGuard::ClearIfDue()
{
    if (!ClearPending()) {
        m_clearTimer.stop();
        return;
    }
    // Widened before the multiplication, since an int of milliseconds overflows after about 24
    // days.
    const qint64 left = m_nExposedAt + qint64(m_nClearAfterSeconds) * 1000 - Clock::Now();
    if (left <= 0) {
        Clear();
        return;
    }
    // With two hours left the timer runs for one, then this method works out the rest afresh. The
    // limit also makes the cast to int fit.
    m_clearTimer.start(int(std::min(left, kLongestStep)));
}

const QList<int> &ClipboardGuard::Choices()
{
    static const QList<int> choices{30, 60, 5 * 60, 0};
    return choices;
}

int ClipboardGuard::ChoiceOf(int seconds)
{
    return int(Choices().indexOf(seconds));
}
