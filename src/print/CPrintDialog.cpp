/*
 * Runs the print dialog, or a test's responder in its place, and turns the outcome into Cancel,
 * Print or Preview. DoModal has to come first: the choices stay in the caller's QPrinter, from
 * which PrintSelection reads the range and GetPrinterDC builds its device context. A context
 * supplied by the responder is kept until GetPrinterDC hands it over.
 */
#include "print/CPrintDialog.h"

#include "app/CArchiveApp.h"
#include "framework/FocusReturn.h"
#include "print/CPainterDC.h"
#include "resources/ResourceIds.h"

#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace {

CPrintDialog::Responder &responder()
{
    // Built on first use, so SetResponder works even during static initialisation.
    static CPrintDialog::Responder s_responder;
    return s_responder;
}

} // namespace

CPrintDialog::CPrintDialog(QPrinter *printer, QWidget *parent)
    : m_pPrinter(printer)
    , m_pParent(parent)
{
}

void CPrintDialog::SetResponder(Responder responder_)
{
    responder() = std::move(responder_);
}

CPrintDialog::Result CPrintDialog::DoModal()
{
    // Reset before either path, so a responder that leaves the range alone gets the whole text.
    m_pPrinter->setPrintRange(QPrinter::AllPages);
    if (responder()) {
        Answer answer = responder()(m_pPrinter);
        m_pAnsweredDC = std::move(answer.dc);
        return answer.result;
    }

    QPrintDialog dialog(m_pPrinter, m_pParent);
    theApp()->AddHelpKey(&dialog, Help::Print);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintSelection
                      | QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintShowPageSize
                      | QAbstractPrintDialog::PrintCollateCopies);

    bool previewChosen = false;
    for (QDialogButtonBox *buttons : dialog.findChildren<QDialogButtonBox *>()) {
        // Button boxes of child windows are skipped; if no box fits, previewChosen stays false and
        // acceptance means Print.
        if (buttons->window() != &dialog || !buttons->button(QDialogButtonBox::Ok))
            continue;
        // Its accessible name is its text, as for every push button.
        QPushButton *preview =
            buttons->addButton(theApp()->Language().LoadText(Str::PrintPreview), QDialogButtonBox::ActionRole);
        // An ActionRole button does not close the dialog by itself, so the handler calls accept.
        QObject::connect(preview, &QPushButton::clicked, &dialog, [&dialog, &previewChosen] {
            previewChosen = true;
            dialog.accept(); // takes over the choices made, as Print does
        });
        // Print after a Preview that did not close the dialog (a refused file name) prints.
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&previewChosen] { previewChosen = false; });
        break;
    }

    const FocusReturn focusReturn(m_pParent);
    if (dialog.exec() != QDialog::Accepted)
        return Cancel;
    return previewChosen ? Preview : Print;
}

bool CPrintDialog::PrintSelection() const
{
    return m_pPrinter->printRange() == QPrinter::Selection;
}

std::unique_ptr<CDeviceContext> CPrintDialog::GetPrinterDC()
{
    // The move empties the member: the responder's context is handed out once, and a later call
    // builds a CPainterDC.
    if (m_pAnsweredDC)
        return std::move(m_pAnsweredDC);
    return std::make_unique<CPainterDC>(m_pPrinter);
}
