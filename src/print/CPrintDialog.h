#pragma once
#include <functional>
#include <memory>

class CDeviceContext;
class QPrinter;
class QWidget;

// The system's print dialog as printing uses it: the whole text preselected, the
// selection and a range of pages offered, copies collated or not, and printing to a
// (PDF) file stays offered, as on a machine without a print server it
// is the only way to print. Where the dialog is Qt's own (Linux and other Unix systems)
// a Preview button stands beside Print.
class CPrintDialog
{
public:
    enum Result { Cancel, Print, Preview };

    CPrintDialog(QPrinter *printer, QWidget *parent);

    Result DoModal();
    // The selection chosen rather than the whole text.
    bool PrintSelection() const;
    // After Print: the device context of the chosen printer.
    std::unique_ptr<CDeviceContext> GetPrinterDC();

    // Tests answer the dialog here instead of a user: the responder sets up the printer
    // (its range, say, or a PDF file) and may hand back a device context of its own.
    struct Answer
    {
        Result result = Cancel;
        std::unique_ptr<CDeviceContext> dc; // null: the printer's own
    };
    using Responder = std::function<Answer(QPrinter *printer)>;
    static void SetResponder(Responder responder);

private:
    QPrinter *m_pPrinter;
    QWidget *m_pParent;
    std::unique_ptr<CDeviceContext> m_pAnsweredDC;
};
