#pragma once
#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

// Where a top-level window goes so that the whole of it, frame included, lies on a
// screen's free area (the screen less its panels and docks): its title bar and its
// bottom rows stay within reach. Rectangles are in screen coordinates; frame is what the
// window manager adds on each side of the client area (nothing before it is known).
namespace WindowPlacement {

// The largest client size whose frame fits the area.
QSize Room(const QMargins &frame, const QRect &available);

// The client rectangle moved, and made smaller where it does not fit, so that its frame
// lies inside the area. One that fits comes back as it is. Where the area is smaller
// than the frame, the title bar's corner goes to the area's top left.
QRect Fit(const QRect &client, const QMargins &frame, const QRect &available);

// The area that holds the largest part of the rectangle (the screen a window belongs to),
// or -1 when it lies on none of them.
int BestArea(const QRect &rect, const QList<QRect> &areas);

} // namespace WindowPlacement
