#pragma once
#include "print/CDeviceContext.h"

#include <QList>
#include <functional>

// Prints the pages and copies chosen in the print dialog: laid out as always, then sent
// to the device in the chosen order. Every page is drawn into a recording first; when the
// document ends, the pages of the range go to the device, as many times as there are
// copies, collated (1 2 3, 1 2 3) or not (1 1, 2 2, 3 3). What a page changes of the
// drawing state (font, colours, pen) ends with the page.
class PageSelectionDC : public CDeviceContext
{
public:
    struct Choice
    {
        int fromPage = 0; // 0: from the first page
        int toPage = 0;   // 0: to the last page
        int copies = 1;
        bool collate = true;
        bool IsEverything() const { return fromPage <= 1 && toPage == 0 && copies <= 1; }
    };

    PageSelectionDC(CDeviceContext *target, const Choice &choice);

    int GetDeviceCaps(DeviceCap cap) const override { return m_pTarget->GetDeviceCaps(cap); }
    void SelectFont(const QString &family, int pixelHeight) override;
    TextMetrics GetTextMetrics() const override { return m_pTarget->GetTextMetrics(); }
    int GetTextExtent(const QString &text) const override { return m_pTarget->GetTextExtent(text); }
    void SetTextColor(const QColor &colour) override;
    void TextOut(int x, int y, const QString &text) override;
    void SelectPen(int width, const QColor &colour) override;
    void DrawLine(int x1, int y1, int x2, int y2) override;
    void SaveDC() override;
    void RestoreDC() override;
    bool StartDoc(const QString &name) override { return m_pTarget->StartDoc(name); }
    bool EndDoc() override;
    bool StartPage() override;
    bool EndPage() override;

private:
    using Step = std::function<void(CDeviceContext *)>;
    // A state change reaches the device at once (the layout measures text with the font
    // it selected) and, inside a page, the page's recording too.
    void ChangeState(const Step &step);
    bool Chosen(int page) const;
    void SendPage(const QList<Step> &page);

    CDeviceContext *m_pTarget; // not owned
    Choice m_choice;
    QList<QList<Step>> m_pages; // the pages of the range, in order
    QList<Step> m_page;         // the page being drawn
    bool m_bInPage = false;
    int m_nPage = 0;
};
