#pragma once
#include "framework/controls/CResizeLayout.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeGrip>
#include <QVector>

// The layout object of a dialog: it makes the window resizable and, on every change of
// its size, moves and stretches the registered controls by their shares (hundredths
// with the usual scale of 100) of the change. Controls are found by their number, the
// "ctrlId" property every control of our dialogs carries.
class CResizeCtrl : public QObject
{
    Q_OBJECT
public:
    explicit CResizeCtrl(QObject *parent = nullptr);
    ~CResizeCtrl() override;

    // Binds the layout object to a window; with enable it also runs Enable(true).
    bool Attach(QWidget *window, bool enable = true, int scale = 100);
    // Registers a direct child of the window by its control number with its shares.
    // Refused when a share lies outside 0..scale, left + width or top + height exceed
    // the scale, or the window has no such control; that control then stays put.
    bool AddControl(int id, int left, int top, int width, int height);
    // The window's present size becomes its smallest; the largest is the platform's.
    void LockMinimumSize();
    // Where the locked size does not fit in room (a small screen, a large scale factor),
    // the smallest size is what fits: the controls with shares of the size then shrink.
    void FitMinimumSize(const QSize &room);
    // The size locked by LockMinimumSize (the design size); invalid before.
    QSize LockedSize() const { return m_lockedSize; }
    // Shows or hides the size grip in the bottom-right corner.
    void ShowGrip(bool show);
    // Starts or stops the layout. Starting makes the window resizable and takes its
    // present client size as the size of the last layout.
    bool Enable(bool enable);

    QWidget *Window() const { return m_pWindow; }
    QSizeGrip *Grip() const { return m_pGrip; }
    const CResizeLayout &Layout() const { return m_layout; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutControls(const QSize &clientSize);
    void placeGrip();

    QPointer<QWidget> m_pWindow;
    bool m_bEnabled = false;
    CResizeLayout m_layout;
    QVector<QPointer<QWidget>> m_controls; // parallel to the layout's items
    QSize m_minimumSize{-1, -1};           // -1: the platform's own
    QSize m_lockedSize{-1, -1};
    QSize m_maximumSize{-1, -1};
    QPointer<QSizeGrip> m_pGrip;
    bool m_bInLayout = false;
};
