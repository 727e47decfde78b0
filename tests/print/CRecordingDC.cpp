/*
 * Turns drawing calls into a list of events instead of output. Choosing a font, pen or text colour
 * changes only the current state; a text or line call copies what it needs from that state into
 * its event, so later choices leave recorded events as they were. Document and page calls append
 * to the same list, which therefore keeps the order of the calls.
 */
#include "CRecordingDC.h"

CRecordingDC::CRecordingDC(const Geometry &geometry, std::shared_ptr<Recording> recording)
    : m_geometry(geometry)
    , m_recording(std::move(recording))
{
}

int CRecordingDC::GetDeviceCaps(DeviceCap cap) const
{
    switch (cap) {
    case LogPixelsX:
        return m_geometry.dpiX;
    case LogPixelsY:
        return m_geometry.dpiY;
    case HorzRes:
        return m_geometry.width;
    case VertRes:
        return m_geometry.height;
    }
    // A capability outside the four above reads as 0.
    return 0;
}

void CRecordingDC::SelectFont(const QString &family, int pixelHeight)
{
    m_state.fontFamily = family;
    m_state.fontPixelHeight = pixelHeight;
}

int CRecordingDC::GetTextExtent(const QString &text) const
{
    // Counts UTF-16 units, so "abc" is 180 units wide at a charWidth of 60, and a combining mark
    // adds a full width of its own.
    return int(text.size()) * m_geometry.charWidth;
}

void CRecordingDC::TextOut(int x, int y, const QString &text)
{
    Event event;
    event.kind = Event::Text;
    event.text = text;
    event.x = x;
    event.y = y;
    event.colour = m_state.textColour;
    event.fontFamily = m_state.fontFamily;
    event.fontPixelHeight = m_state.fontPixelHeight;
    m_recording->append(event);
}

void CRecordingDC::SelectPen(int width, const QColor &colour)
{
    m_state.penWidth = width;
    m_state.penColour = colour;
}

void CRecordingDC::DrawLine(int x1, int y1, int x2, int y2)
{
    Event event;
    event.kind = Event::Line;
    event.x = x1;
    event.y = y1;
    event.x2 = x2;
    event.y2 = y2;
    event.colour = m_state.penColour;
    event.penWidth = m_state.penWidth;
    m_recording->append(event);
}

void CRecordingDC::RestoreDC()
{
    // A restore without a matching save leaves the state unchanged.
    if (!m_saved.isEmpty())
        m_state = m_saved.takeLast();
}

void CRecordingDC::RecordMark(Event::Kind kind, const QString &text)
{
    Event event;
    event.kind = kind;
    event.text = text;
    m_recording->append(event);
}

bool CRecordingDC::StartDoc(const QString &name)
{
    RecordMark(Event::StartDoc, name);
    return true;
}

bool CRecordingDC::EndDoc()
{
    RecordMark(Event::EndDoc);
    return true;
}

bool CRecordingDC::StartPage()
{
    RecordMark(Event::StartPage);
    return true;
}

bool CRecordingDC::EndPage()
{
    RecordMark(Event::EndPage);
    return true;
}
