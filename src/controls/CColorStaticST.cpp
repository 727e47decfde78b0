#include "controls/CColorStaticST.h"

#include <QPainter>

CColorStaticST::CColorStaticST(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
}

void CColorStaticST::SetTextColour(const QColor &colour)
{
    m_textColour = colour;
    update();
}

void CColorStaticST::SetBackColour(const QColor &colour)
{
    m_backColour = colour;
    update();
}

void CColorStaticST::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    if (m_backColour.isValid())
        painter.fillRect(rect(), m_backColour);

    // The text as it stands (an archive name may hold "&"), centred, cut short with an
    // ellipsis when it is wider than the control.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.setPen(m_textColour.isValid() ? m_textColour : palette().color(foregroundRole()));
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, shown);
}
