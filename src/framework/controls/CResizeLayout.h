#pragma once
#include <QRect>
#include <QSize>
#include <QVector>

// The arithmetic of the layout object, free of any window: each registered control has
// four shares (left, top, width, height) in units of 1/scale of the change of the client
// size. Fractions of a pixel are carried from one change to the next, per control and
// per edge, so many small changes land where one large change would, and coming back to
// the starting size puts every control back exactly.
class CResizeLayout
{
public:
    struct Item
    {
        // Carried remainders in 1/scale of a pixel, signed.
        int carryLeft = 0;
        int carryTop = 0;
        int carryWidth = 0;
        int carryHeight = 0;
        // Shares in 1/scale of the change of the client width or height.
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
    };

    explicit CResizeLayout(int scale = 100);

    // Each share within 0..scale, and left + width, top + height within the scale.
    bool SharesValid(int left, int top, int width, int height) const;

    // Registers an item; returns its index, or -1 when the shares are not valid.
    int Add(int left, int top, int width, int height);
    int Count() const { return m_items.size(); }
    const Item &At(int index) const { return m_items.at(index); }
    void Clear() { m_items.clear(); }

    // The client size of the last layout.
    void SetClientSize(const QSize &size) { m_clientSize = size; }
    QSize ClientSize() const { return m_clientSize; }

    // Lays the items out for a new client size. rects holds the items' present
    // rectangles in registration order (as many as there are items) and receives their
    // new ones. Returns false, changing nothing, when the size is the last one.
    bool Resize(const QSize &clientSize, QVector<QRect> &rects);

    // One item's new rectangle for a change of the client size by dx, dy.
    static QRect Move(Item &item, const QRect &rect, int dx, int dy, int scale);

private:
    QVector<Item> m_items;
    QSize m_clientSize;
    int m_nScale;
};
