/*
 * Connects a window to the share arithmetic of CResizeLayout. An event filter catches each resize
 * of the window, passes the controls' present rectangles through the layout and applies the
 * results. Attach must come first, as the other calls do nothing or return false without a window.
 * FitMinimumSize in turn has an effect only after LockMinimumSize.
 */
#include "framework/controls/CResizeCtrl.h"

#include "framework/CAppBase.h"

#include <QEvent>
#include <QSizeGrip>
#include <QStyle>
#include <QWidget>

CResizeCtrl::CResizeCtrl(QObject *parent)
    : QObject(parent)
{
}

// Either pointer may be null by now: the grip is a child of the window and goes with it, and
// QPointer notices.
CResizeCtrl::~CResizeCtrl()
{
    if (m_pWindow)
        m_pWindow->removeEventFilter(this);
    delete m_pGrip;
}

// Refused while a window is still bound, so one object serves one window at a time.
bool CResizeCtrl::Attach(QWidget *window, bool enable, int scale)
{
    if (!window || m_pWindow)
        return false;
    m_pWindow = window;
    m_layout = CResizeLayout(scale);
    m_controls.clear();
    m_minimumSize = m_maximumSize = m_lockedSize = QSize(-1, -1);
    return enable ? Enable(true) : true;
}

bool CResizeCtrl::AddControl(int id, int left, int top, int width, int height)
{
    if (!m_pWindow || !m_layout.SharesValid(left, top, width, height))
        return false;
    // Only direct children are searched; a control nested inside another widget is not found. If
    // two share a number, the first is taken.
    const QList<QWidget *> children = m_pWindow->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        const QVariant childId = child->property("ctrlId");
        if (childId.isValid() && childId.toInt() == id) {
            // The shares were checked above, so Add cannot refuse here, and both lists grow
            // together. Index i must mean the same control in each.
            m_layout.Add(left, top, width, height);
            m_controls.append(child);
            return true;
        }
    }
    return false;
}

void CResizeCtrl::LockMinimumSize()
{
    if (!m_pWindow)
        return;
    m_lockedSize = m_minimumSize = m_pWindow->size();
    m_pWindow->setMinimumSize(m_minimumSize);
}

void CResizeCtrl::FitMinimumSize(const QSize &room)
{
    if (!m_pWindow || !m_lockedSize.isValid())
        return;
    // Starts from the locked size, not the last result, so a larger room later restores it. Locked
    // at 800 x 600 with room for 1024 x 500 gives 800 x 500.
    m_minimumSize = m_lockedSize.boundedTo(room.expandedTo(QSize(0, 0)));
    m_pWindow->setMinimumSize(m_minimumSize);
}

void CResizeCtrl::ShowGrip(bool show)
{
    if (!m_pWindow)
        return;
    // The grip is created on first showing and from then on only shown or hidden.
    if (show && !m_pGrip) {
        m_pGrip = new QSizeGrip(m_pWindow);
        // A screen reader meets it among the window's controls: it says what it does.
        if (const CAppBase *app = AfxGetApp())
            m_pGrip->setAccessibleName(app->LoadText(app->SizeGripNameId()));
    }
    if (m_pGrip) {
        placeGrip();
        m_pGrip->setVisible(show);
    }
}

bool CResizeCtrl::Enable(bool enable)
{
    if (!m_pWindow)
        return false;
    if (enable == m_bEnabled)
        return true;
    m_bEnabled = enable;
    if (!enable) {
        m_pWindow->removeEventFilter(this);
        return true;
    }
    // Our dialogs are created with a fixed size: lift it. The smallest size is set only
    // by LockMinimumSize.
    if (m_pWindow->minimumSize() == m_pWindow->maximumSize()) {
        m_pWindow->setMinimumSize(m_minimumSize.isValid() ? m_minimumSize : QSize(0, 0));
        m_pWindow->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    // Without this new baseline, a size change made while the layout was stopped would be added to
    // the next resize and shift the controls.
    m_layout.SetClientSize(m_pWindow->size());
    m_pWindow->installEventFilter(this);
    return true;
}

bool CResizeCtrl::eventFilter(QObject *watched, QEvent *event)
{
    // The flag keeps a resize of the window set off by the layout itself from starting a second
    // pass within the first.
    if (watched == m_pWindow && event->type() == QEvent::Resize && !m_bInLayout) {
        m_bInLayout = true;
        layoutControls(m_pWindow->size());
        placeGrip();
        m_bInLayout = false;
    }
    return QObject::eventFilter(watched, event);
}

void CResizeCtrl::layoutControls(const QSize &clientSize)
{
    // A deleted control gets an empty rectangle instead of being skipped, so the later ones still
    // match their shares.
    QVector<QRect> rects;
    rects.reserve(m_controls.size());
    for (const QPointer<QWidget> &control : std::as_const(m_controls))
        rects.append(control ? control->geometry() : QRect());
    if (!m_layout.Resize(clientSize, rects))
        return;

    // All controls move together and the window repaints once, as with one deferred
    // positioning; moving a widget keeps its place in the stacking order.
    const bool updates = m_pWindow->updatesEnabled();
    // The previous setting is put back afterwards, so a caller that had switched updates off keeps
    // them off.
    m_pWindow->setUpdatesEnabled(false);
    for (int i = 0; i < m_controls.size(); ++i) {
        QWidget *control = m_controls.at(i);
        if (control && control->geometry() != rects.at(i))
            control->setGeometry(rects.at(i));
    }
    m_pWindow->setUpdatesEnabled(updates);
    if (updates)
        m_pWindow->update();
}

void CResizeCtrl::placeGrip()
{
    if (!m_pGrip || !m_pWindow)
        return;
    // As wide as a vertical scroll bar and as high as a horizontal one.
    const int extent = m_pWindow->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pWindow);
    m_pGrip->setGeometry(m_pWindow->width() - extent, m_pWindow->height() - extent, extent, extent);
    m_pGrip->raise();
}
