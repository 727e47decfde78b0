#pragma once
#include "print/CDeviceContext.h"

#include <QList>
#include <memory>

// A device context that draws nothing and records every call that leaves a mark, so
// that tests read back what would have been printed and where. Its geometry and font
// metrics are given; every character is charWidth wide.
class CRecordingDC : public CDeviceContext
{
public:
    struct Geometry
    {
        int dpiX = 600;
        int dpiY = 600;
        int width = 4800;  // 8 inches
        int height = 6600; // 11 inches
        TextMetrics metrics{100, 80, 20, 17, 60};
        int charWidth = 60;
    };

    struct Event
    {
        enum Kind { StartDoc, EndDoc, StartPage, EndPage, Text, Line };
        Kind kind = Text;
        QString text;       // Text: the text; StartDoc: the document's name
        int x = 0, y = 0;   // Text: top left; Line: start
        int x2 = 0, y2 = 0; // Line: end
        QColor colour;      // Text: the text colour; Line: the pen's colour
        int penWidth = 0;   // Line
        QString fontFamily; // Text
        int fontPixelHeight = 0;
    };
    using Recording = QList<Event>;

    // The events go to recording, which may outlive the device context.
    explicit CRecordingDC(const Geometry &geometry,
                          std::shared_ptr<Recording> recording = std::make_shared<Recording>());

    int GetDeviceCaps(DeviceCap cap) const override;
    void SelectFont(const QString &family, int pixelHeight) override;
    TextMetrics GetTextMetrics() const override { return m_geometry.metrics; }
    int GetTextExtent(const QString &text) const override;
    void SetTextColor(const QColor &colour) override { m_state.textColour = colour; }
    void TextOut(int x, int y, const QString &text) override;
    void SelectPen(int width, const QColor &colour) override;
    void DrawLine(int x1, int y1, int x2, int y2) override;
    void SaveDC() override { m_saved.append(m_state); }
    void RestoreDC() override;
    bool StartDoc(const QString &name) override;
    bool EndDoc() override;
    bool StartPage() override;
    bool EndPage() override;

private:
    struct State
    {
        QString fontFamily;
        int fontPixelHeight = 0;
        QColor textColour = Qt::black;
        QColor penColour = Qt::black;
        int penWidth = 0;
    };

    void RecordMark(Event::Kind kind, const QString &text = QString());

    Geometry m_geometry;
    std::shared_ptr<Recording> m_recording;
    State m_state;
    QList<State> m_saved;
};
