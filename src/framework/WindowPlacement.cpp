/*
 * Pure geometry without stored state: Fit shrinks the client size to what Room allows, adds the
 * frame, moves the outer rectangle inside the area and takes the frame off again. BestArea picks
 * the area to pass to it.
 */
#include "framework/WindowPlacement.h"

namespace WindowPlacement {

QSize Room(const QMargins &frame, const QRect &available)
{
    const QSize room(available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom());
    return room.expandedTo(QSize(0, 0));
}

QRect Fit(const QRect &client, const QMargins &frame, const QRect &available)
{
    // With margins 4, 30, 4, 4 (left, top, right, bottom) and an area of 1920 x 1080 at 0,0, an
    // 800 x 600 client at 1200,500 comes back at 1116,476 in its old size.
    QRect outer(client.topLeft() - QPoint(frame.left(), frame.top()),
                client.size().boundedTo(Room(frame, available)).grownBy(frame));
    // The far edges first, then the near ones: where nothing helps, the title bar wins.
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    return outer.marginsRemoved(frame);
}

int BestArea(const QRect &rect, const QList<QRect> &areas)
{
    int best = -1;
    qint64 bestOverlap = 0;
    for (int i = 0; i < areas.size(); ++i) {
        const QRect common = areas.at(i).intersected(rect);
        // Computed in 64 bits so that large rectangles cannot overflow. Only a strictly larger
        // overlap replaces the best, so the earlier area wins a tie and mere contact counts as
        // none.
        const qint64 overlap = qint64(common.width()) * common.height();
        if (overlap > bestOverlap) {
            best = i;
            bestOverlap = overlap;
        }
    }
    return best;
}

} // namespace WindowPlacement
