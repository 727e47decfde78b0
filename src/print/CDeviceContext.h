#pragma once
#include <QColor>
#include <QString>

// A surface that pages are drawn on: a printer, the print preview, or a recording in
// tests. Coordinates are device units (the device's pixels) from the top left corner of
// the printable area. A document holds pages; everything drawn lands on the page that was
// started last.
class CDeviceContext
{
public:
    enum DeviceCap {
        LogPixelsX, // dots per inch across
        LogPixelsY, // dots per inch down
        HorzRes,    // printable width in device units
        VertRes,    // printable height in device units
    };

    // Metrics of the selected font, in device units. height is ascent + descent;
    // internalLeading is the part of it above the font's em (accents, say).
    struct TextMetrics
    {
        int height = 0;
        int ascent = 0;
        int descent = 0;
        int internalLeading = 0;
        int averageCharWidth = 0;
    };

    virtual ~CDeviceContext() = default;

    virtual int GetDeviceCaps(DeviceCap cap) const = 0;

    // The font of the text drawn from now on; its em height in device units.
    virtual void SelectFont(const QString &family, int pixelHeight) = 0;
    virtual TextMetrics GetTextMetrics() const = 0;
    virtual int GetTextExtent(const QString &text) const = 0; // width of text in the selected font

    virtual void SetTextColor(const QColor &colour) = 0;
    // Draws text with the top left of its line cell at (x, y).
    virtual void TextOut(int x, int y, const QString &text) = 0;

    // The pen of the lines drawn from now on: solid, width in device units.
    virtual void SelectPen(int width, const QColor &colour) = 0;
    virtual void DrawLine(int x1, int y1, int x2, int y2) = 0;

    // Keeps font, text colour and pen; RestoreDC gives back the last kept set.
    virtual void SaveDC() = 0;
    virtual void RestoreDC() = 0;

    virtual bool StartDoc(const QString &name) = 0;
    virtual bool EndDoc() = 0;
    virtual bool StartPage() = 0;
    virtual bool EndPage() = 0;
};
