#include "framework/controls/CResizeLayout.h"

namespace {

// share * delta / scale pixels, with the remainder of the last step carried in and the
// new one carried out. Division truncates toward 0, so the remainder keeps the sign.
int step(int share, int delta, int scale, int &carried)
{
    if (share == 0)
        return 0;
    const long long total = (long long)share * delta + carried;
    carried = int(total % scale);
    return int(total / scale);
}

// A width or height that would fall below 0 stays at 0; what it lacks is owed in the
// carried remainder, so that growing again first pays the debt back.
int stepExtent(int extent, int share, int delta, int scale, int &carried)
{
    const int result = extent + step(share, delta, scale, carried);
    if (result >= 0)
        return result;
    carried += result * scale;
    return 0;
}

} // namespace

CResizeLayout::CResizeLayout(int scale)
    : m_nScale(scale > 0 ? scale : 100)
{
}

bool CResizeLayout::SharesValid(int left, int top, int width, int height) const
{
    auto inRange = [this](int share) { return share >= 0 && share <= m_nScale; };
    return inRange(left) && inRange(top) && inRange(width) && inRange(height) && left + width <= m_nScale &&
           top + height <= m_nScale;
}

int CResizeLayout::Add(int left, int top, int width, int height)
{
    if (!SharesValid(left, top, width, height))
        return -1;
    Item item;
    item.left = left;
    item.top = top;
    item.width = width;
    item.height = height;
    m_items.append(item);
    return m_items.size() - 1;
}

bool CResizeLayout::Resize(const QSize &clientSize, QVector<QRect> &rects)
{
    const int dx = clientSize.width() - m_clientSize.width();
    const int dy = clientSize.height() - m_clientSize.height();
    if (dx == 0 && dy == 0)
        return false;
    const int count = qMin(m_items.size(), rects.size());
    for (int i = 0; i < count; ++i)
        rects[i] = Move(m_items[i], rects[i], dx, dy, m_nScale);
    m_clientSize = clientSize;
    return true;
}

QRect CResizeLayout::Move(Item &item, const QRect &rect, int dx, int dy, int scale)
{
    const int x = rect.x() + step(item.left, dx, scale, item.carryLeft);
    const int y = rect.y() + step(item.top, dy, scale, item.carryTop);
    const int width = stepExtent(rect.width(), item.width, dx, scale, item.carryWidth);
    const int height = stepExtent(rect.height(), item.height, dy, scale, item.carryHeight);
    return QRect(x, y, width, height);
}
