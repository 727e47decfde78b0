#pragma once
#include <QString>
#include <array>

class CDeviceContext;

// Lays text out on printed pages, one printed line per call of PrintLine: a 10-point
// fixed-pitch font, half-inch margins, no wrapping (the device cuts what passes the right
// edge). Every page starts with a header: the title at the top left, the page number at
// the top right, a red rule under them, then the further header lines.
class CPrinter
{
public:
    explicit CPrinter(CDeviceContext *pDC);
    virtual ~CPrinter(); // ends a document that is still open
    CPrinter(const CPrinter &) = delete;
    CPrinter &operator=(const CPrinter &) = delete;

    virtual void PrintHeader();    // the header of a page just started
    virtual void SetPrinterFont(); // selects the body font into the device context

    int StartPrinting(); // starts the document; returns 1
    void PrintLine(const QString &text);
    void EndPrinting(); // ends the current page and the document

    // Entry 0: the title at the top left of every page. Entries 1 to 9: lines printed
    // under the rule on every page, each one only when it is not empty.
    std::array<QString, 10> m_astrHeader;
    CDeviceContext *m_pDC; // not owned
    int m_nTopMargin = 0;  // device units; the bottom margin is the same
    int m_nLeftMargin = 0; // also the right margin
    int m_nPageHeight = 0; // printable height
    int m_nPageWidth = 0;  // printable width
    int m_nY = 0;          // top of the next line
    int m_nLineHeight = 0;
    bool m_bPageStarted = false;
    bool m_bDocStarted = false;
    int m_nPage = 0; // the current page, counting from 1

private:
    bool m_bInHeader = false;
};
