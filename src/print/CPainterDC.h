#pragma once
#include "print/CDeviceContext.h"

#include <QFont>
#include <QList>
#include <QPainter>
#include <QPen>

class QPrinter;

// The device context of a printer (a real one, a PDF file or the print preview's),
// drawing with a QPainter. The painter opens with the first page, so a document that
// ends without pages sends nothing to the printer.
class CPainterDC : public CDeviceContext
{
public:
    explicit CPainterDC(QPrinter *printer);
    ~CPainterDC() override;
    CPainterDC(const CPainterDC &) = delete;
    CPainterDC &operator=(const CPainterDC &) = delete;

    int GetDeviceCaps(DeviceCap cap) const override;
    void SelectFont(const QString &family, int pixelHeight) override;
    TextMetrics GetTextMetrics() const override;
    int GetTextExtent(const QString &text) const override;
    void SetTextColor(const QColor &colour) override;
    void TextOut(int x, int y, const QString &text) override;
    void SelectPen(int width, const QColor &colour) override;
    void DrawLine(int x1, int y1, int x2, int y2) override;
    void SaveDC() override;
    void RestoreDC() override;
    bool StartDoc(const QString &name) override;
    bool EndDoc() override;
    bool StartPage() override;
    bool EndPage() override;

private:
    struct State
    {
        QFont font;
        QColor textColour = Qt::black;
        QPen pen{Qt::black, 0};
    };

    QFontMetrics Metrics() const;

    QPrinter *m_pPrinter; // not owned
    QPainter m_painter;
    State m_state;
    QList<State> m_saved;
    bool m_bDocStarted = false;
};
