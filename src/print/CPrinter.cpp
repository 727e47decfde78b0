/*
 * Places lines one below another on a device context and breaks pages as they fill. StartPrinting
 * selects the font and then reads the sizes the layout needs, so it has to run before PrintLine.
 * Pages are started only by PrintLine, which draws the header through PrintHeader, so a document
 * without lines has no pages. EndPrinting closes what is still open.
 */
#include "print/CPrinter.h"

#include "framework/CAppBase.h"
#include "print/CDeviceContext.h"

namespace {

const QString kFontFamily = QStringLiteral("Courier New");
constexpr int kFontPoints = 10;

QString applicationTitle()
{
    const CAppBase *app = AfxGetApp();
    return app ? app->Title() : QString();
}

} // namespace

CPrinter::CPrinter(CDeviceContext *pDC)
    : m_pDC(pDC)
{
    // Only a default: the caller may replace it before the first line is printed.
    m_astrHeader[0] = applicationTitle();
}

CPrinter::~CPrinter()
{
    if (m_bDocStarted)
        EndPrinting();
}

void CPrinter::SetPrinterFont()
{
    // Points to device units, rounded to the nearest unit.
    const int dpiY = m_pDC->GetDeviceCaps(CDeviceContext::LogPixelsY);
    // At 300 dpi this gives 3036 / 72 = 42, where 3000 / 72 would be cut to 41.
    m_pDC->SelectFont(kFontFamily, (kFontPoints * dpiY + 36) / 72);
}

int CPrinter::StartPrinting()
{
    SetPrinterFont();
    m_pDC->StartDoc(applicationTitle());
    m_bDocStarted = true;

    const CDeviceContext::TextMetrics metrics = m_pDC->GetTextMetrics();
    m_nLineHeight = metrics.height + metrics.internalLeading;
    m_nTopMargin = m_pDC->GetDeviceCaps(CDeviceContext::LogPixelsY) / 2;
    m_nLeftMargin = m_pDC->GetDeviceCaps(CDeviceContext::LogPixelsX) / 2;
    m_nPageHeight = m_pDC->GetDeviceCaps(CDeviceContext::VertRes);
    m_nPageWidth = m_pDC->GetDeviceCaps(CDeviceContext::HorzRes);
    m_nY = m_nTopMargin;
    return 1;
}

void CPrinter::PrintLine(const QString &text)
{
    // A line fits while its top lies within the bottom margin. The header's own lines
    // stay on their page even when it is too short for them: breaking there would start
    // the next page with the same header, without end.
    const bool fits = m_nY <= m_nPageHeight - m_nTopMargin || m_bInHeader;
    // With a page height of 6600, a margin of 300 and lines of 100, tops run from 300 to 6300; at
    // 6400 a new page begins.
    if (!m_bPageStarted || !fits) {
        if (m_bPageStarted)
            m_pDC->EndPage();
        m_pDC->StartPage();
        ++m_nPage;
        m_nY = m_nTopMargin;
        m_bPageStarted = true;
        m_bInHeader = true;
        // PrintHeader calls back into PrintLine; the two flags set above keep that call from
        // starting another page.
        PrintHeader();
        m_bInHeader = false;
    }
    if (!text.isEmpty())
        m_pDC->TextOut(m_nLeftMargin, m_nY, text);
    m_nY += m_nLineHeight;
}

void CPrinter::EndPrinting()
{
    // Each flag is cleared once its part is closed, so a second call does nothing.
    if (m_bPageStarted) {
        m_pDC->EndPage();
        m_bPageStarted = false;
    }
    if (m_bDocStarted) {
        m_pDC->EndDoc();
        m_bDocStarted = false;
    }
}

void CPrinter::PrintHeader()
{
    // For a line height of 100 and a margin of 300, the title is at 150 and the rule at 250.
    const int titleTop = m_nTopMargin - (3 * m_nLineHeight) / 2;
    const int ruleY = m_nTopMargin - m_nLineHeight / 2;

    m_pDC->SaveDC();
    m_pDC->SetTextColor(QColor(0, 0, 0));
    m_pDC->SelectPen(m_pDC->GetDeviceCaps(CDeviceContext::LogPixelsX) / 100, QColor(255, 0, 0));
    m_pDC->TextOut(m_nLeftMargin, titleTop, m_astrHeader[0]);
    const QString pageNumber = QString::number(m_nPage);
    m_pDC->TextOut(m_nPageWidth - m_nLeftMargin - m_pDC->GetTextExtent(pageNumber), titleTop, pageNumber);
    m_pDC->DrawLine(m_nLeftMargin, ruleY, m_nPageWidth - m_nLeftMargin, ruleY);
    m_pDC->RestoreDC();

    for (size_t i = 1; i < m_astrHeader.size(); ++i) {
        // A single space is not empty, so it yields a blank line; an empty entry takes no room.
        if (!m_astrHeader[i].isEmpty())
            PrintLine(m_astrHeader[i]);
    }
}
