/*
 * Stands between the page layout and the real device: what a page draws is stored as functions and
 * replayed when the document ends. State changes also go straight to the target, so text measured
 * during layout uses the selected font. StartPage and EndPage bracket one recording, Chosen
 * decides whether it is kept, and EndDoc sends the kept pages through SendPage.
 */
#include "print/PageSelectionDC.h"

PageSelectionDC::PageSelectionDC(CDeviceContext *target, const Choice &choice)
    : m_pTarget(target)
    , m_choice(choice)
{
    m_choice.copies = qMax(1, m_choice.copies);
}

bool PageSelectionDC::Chosen(int page) const
{
    // From 2 to 3 keeps pages 2 and 3; 0 and 0 keeps every page.
    return page >= qMax(1, m_choice.fromPage) && (m_choice.toPage <= 0 || page <= m_choice.toPage);
}

void PageSelectionDC::ChangeState(const Step &step)
{
    step(m_pTarget);
    if (m_bInPage)
        m_page.append(step);
}

void PageSelectionDC::SelectFont(const QString &family, int pixelHeight)
{
    ChangeState([family, pixelHeight](CDeviceContext *dc) { dc->SelectFont(family, pixelHeight); });
}

void PageSelectionDC::SetTextColor(const QColor &colour)
{
    ChangeState([colour](CDeviceContext *dc) { dc->SetTextColor(colour); });
}

void PageSelectionDC::SelectPen(int width, const QColor &colour)
{
    ChangeState([width, colour](CDeviceContext *dc) { dc->SelectPen(width, colour); });
}

void PageSelectionDC::SaveDC()
{
    ChangeState([](CDeviceContext *dc) { dc->SaveDC(); });
}

void PageSelectionDC::RestoreDC()
{
    ChangeState([](CDeviceContext *dc) { dc->RestoreDC(); });
}

void PageSelectionDC::TextOut(int x, int y, const QString &text)
{
    // Outside a page there is no recording to join, so the text is dropped.
    if (m_bInPage)
        m_page.append([x, y, text](CDeviceContext *dc) { dc->TextOut(x, y, text); });
}

void PageSelectionDC::DrawLine(int x1, int y1, int x2, int y2)
{
    if (m_bInPage)
        m_page.append([x1, y1, x2, y2](CDeviceContext *dc) { dc->DrawLine(x1, y1, x2, y2); });
}

bool PageSelectionDC::StartPage()
{
    if (m_bInPage)
        EndPage();
    // Counts the pages left out too, so the range refers to pages as laid out.
    ++m_nPage;
    m_bInPage = true;
    m_page.clear();
    // Whatever the page changes of the state is undone on the device when it ends.
    m_pTarget->SaveDC();
    return true;
}

bool PageSelectionDC::EndPage()
{
    if (!m_bInPage)
        return false;
    m_bInPage = false;
    m_pTarget->RestoreDC();
    if (Chosen(m_nPage))
        m_pages.append(std::move(m_page));
    m_page.clear();
    return true;
}

void PageSelectionDC::SendPage(const QList<Step> &page)
{
    m_pTarget->StartPage();
    // Each copy starts from the state set outside the pages, such as a font selected before the
    // first one, and leaves it unchanged.
    m_pTarget->SaveDC();
    for (const Step &step : page)
        step(m_pTarget);
    m_pTarget->RestoreDC();
    m_pTarget->EndPage();
}

bool PageSelectionDC::EndDoc()
{
    if (m_bInPage)
        EndPage();
    // Pages 2 and 3 in two copies go out as 2 3 2 3 collated, otherwise as 2 2 3 3. With no page
    // kept, the document ends without pages.
    if (m_choice.collate) {
        for (int copy = 0; copy < m_choice.copies; ++copy) {
            for (const QList<Step> &page : std::as_const(m_pages))
                SendPage(page);
        }
    } else {
        for (const QList<Step> &page : std::as_const(m_pages)) {
            for (int copy = 0; copy < m_choice.copies; ++copy)
                SendPage(page);
        }
    }
    m_pages.clear();
    return m_pTarget->EndDoc();
}
