/*
 * Draws pages on a QPrinter through a QPainter that is open only from the first StartPage to
 * EndDoc. Font, colour and pen live in m_state and are handed to the painter at each drawing call,
 * so they can be selected, and text measured, before any page exists. SaveDC and RestoreDC stack
 * copies of that state. The order is StartDoc, StartPage for each page, then EndDoc; drawing while
 * the painter is closed does nothing.
 */
#include "print/CPainterDC.h"

#include <QFontMetrics>
#include <QPrinter>

CPainterDC::CPainterDC(QPrinter *printer)
    : m_pPrinter(printer)
{
}

CPainterDC::~CPainterDC()
{
    // Closes a document that was left open. The printer is not owned and must still exist at this
    // point.
    if (m_painter.isActive())
        m_painter.end();
}

int CPainterDC::GetDeviceCaps(DeviceCap cap) const
{
    switch (cap) {
    case LogPixelsX:
        return m_pPrinter->logicalDpiX();
    case LogPixelsY:
        return m_pPrinter->logicalDpiY();
    case HorzRes:
        return m_pPrinter->width();
    case VertRes:
        return m_pPrinter->height();
    }
    return 0;
}

void CPainterDC::SelectFont(const QString &family, int pixelHeight)
{
    QFont font(family);
    // Where the family is missing, another fixed-pitch font stands in.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // Qt refuses pixel sizes below 1, so a height scaled down to 0 becomes 1.
    font.setPixelSize(qMax(1, pixelHeight));
    m_state.font = font;
}

QFontMetrics CPainterDC::Metrics() const
{
    // Measuring against the printer gives widths and heights in its own pixels, the unit in which
    // the text is drawn.
    return QFontMetrics(m_state.font, m_pPrinter);
}

CDeviceContext::TextMetrics CPainterDC::GetTextMetrics() const
{
    const QFontMetrics metrics = Metrics();
    TextMetrics result;
    result.ascent = metrics.ascent();
    result.descent = metrics.descent();
    result.height = metrics.height();
    // A height of 46 for a 40 pixel font gives 6. A font whose height is below its pixel size
    // gives 0, not a negative value.
    result.internalLeading = qMax(0, result.height - m_state.font.pixelSize());
    result.averageCharWidth = metrics.averageCharWidth();
    return result;
}

int CPainterDC::GetTextExtent(const QString &text) const
{
    return Metrics().horizontalAdvance(text);
}

void CPainterDC::SetTextColor(const QColor &colour)
{
    m_state.textColour = colour;
}

void CPainterDC::TextOut(int x, int y, const QString &text)
{
    if (!m_painter.isActive() || text.isEmpty())
        return;
    m_painter.setFont(m_state.font);
    m_painter.setPen(m_state.textColour);
    // drawText expects the baseline while callers give the top of the line: y = 100 with an ascent
    // of 40 draws at 140.
    m_painter.drawText(QPoint(x, y + Metrics().ascent()), text);
}

void CPainterDC::SelectPen(int width, const QColor &colour)
{
    // Flat ends: a rule ends exactly where it is drawn to.
    m_state.pen = QPen(colour, width, Qt::SolidLine, Qt::FlatCap);
}

void CPainterDC::DrawLine(int x1, int y1, int x2, int y2)
{
    if (!m_painter.isActive())
        return;
    m_painter.setPen(m_state.pen);
    m_painter.drawLine(x1, y1, x2, y2);
}

void CPainterDC::SaveDC()
{
    m_saved.append(m_state);
}

void CPainterDC::RestoreDC()
{
    // Without a matching SaveDC the current state stays as it is.
    if (!m_saved.isEmpty())
        m_state = m_saved.takeLast();
}

bool CPainterDC::StartDoc(const QString &name)
{
    // The name has to be set before the painter opens, because Qt ignores it once printing has
    // begun.
    m_pPrinter->setDocName(name);
    m_bDocStarted = true;
    return true;
}

bool CPainterDC::EndDoc()
{
    m_bDocStarted = false;
    // A document without pages never opened the painter and counts as a success.
    if (m_painter.isActive())
        return m_painter.end();
    return true;
}

bool CPainterDC::StartPage()
{
    if (!m_bDocStarted)
        return false;
    // Opening the painter already provides the first page; calling newPage for it too would put
    // out a blank sheet. If begin fails the painter stays closed, and the next call tries again.
    if (!m_painter.isActive())
        return m_painter.begin(m_pPrinter);
    return m_pPrinter->newPage();
}

bool CPainterDC::EndPage()
{
    // The page is complete once the next one starts or the document ends.
    return m_painter.isActive();
}
