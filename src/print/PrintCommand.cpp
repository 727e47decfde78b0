#include "app/CArchiveDlg.h"

#include "app/CArchiveApp.h"
#include "framework/CWaitCursor.h"
#include "framework/FocusReturn.h"
#include "print/CPainterDC.h"
#include "print/CPrintDialog.h"
#include "print/CPrinter.h"
#include "print/PageSelectionDC.h"
#include "print/PrintText.h"
#include "resources/ResourceIds.h"

#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <optional>

namespace {

// The text that prints: the editor's whole text, or its selection; nothing when the
// selection is chosen and empty.
std::optional<QString> textToPrint(const QPlainTextEdit *editor, bool selection)
{
    const QString text = editor->toPlainText();
    if (!selection)
        return text;
    const QTextCursor cursor = editor->textCursor();
    if (cursor.selectionStart() >= cursor.selectionEnd())
        return std::nullopt;
    return text.mid(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
}

void showNothingSelected()
{
    theApp()->Language().ShowMessage(Str::NothingSelected, Box::Ok | Box::IconError, Help::Print);
}

// The pages and copies chosen in the print dialog. A printer that makes copies itself
// is told their number by the toolkit; for the others (a PDF file) they are printed here.
PageSelectionDC::Choice choiceOf(const QPrinter &printer)
{
    PageSelectionDC::Choice choice;
    if (printer.printRange() == QPrinter::PageRange) {
        choice.fromPage = printer.fromPage();
        choice.toPage = printer.toPage();
    }
    if (!printer.supportsMultipleCopies()) {
        choice.copies = printer.copyCount();
        choice.collate = printer.collateCopies();
    }
    return choice;
}

// One document on dc: every page headed by the window's caption, the page number and the
// rule, then a blank line, the archive's name and a blank line. Only the chosen pages and
// copies reach dc.
void printDocument(const CArchiveDlg &window, CDeviceContext *dc, const std::optional<QString> &text,
                   const PageSelectionDC::Choice &choice)
{
    std::optional<PageSelectionDC> selection;
    if (!choice.IsEverything()) {
        selection.emplace(dc, choice);
        dc = &*selection;
    }
    CPrinter printer(dc);
    printer.m_astrHeader[0] = window.GetWindowText();
    printer.m_astrHeader[1] = QStringLiteral(" ");
    printer.m_astrHeader[2] = window.ArchiveName();
    printer.m_astrHeader[3] = QStringLiteral(" ");
    printer.StartPrinting();
    if (!text) {
        showNothingSelected();
        printer.EndPrinting(); // the document ends without pages
        return;
    }
    CWaitCursor wait;
    for (const QString &line : PrintText::Lines(*text))
        printer.PrintLine(line);
    printer.EndPrinting();
}

} // namespace

// Printing of the open archive, as the editor holds it (unsaved edits included), or of
// the editor's selection; the print dialog's Preview shows the same pages first.
void CArchiveDlg::OnPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_pApp->Title());
    CPrintDialog dialog(&printer, this);
    const CPrintDialog::Result result = dialog.DoModal();
    if (result == CPrintDialog::Cancel)
        return;

    const std::optional<QString> text = textToPrint(m_edit, dialog.PrintSelection());
    if (result == CPrintDialog::Print) {
        const std::unique_ptr<CDeviceContext> dc = dialog.GetPrinterDC();
        printDocument(*this, dc.get(), text, choiceOf(printer));
    } else if (!text) {
        showNothingSelected();
    } else {
        // The preview draws its pages, and prints them from its own Print button, through
        // the same layout.
        QPrintPreviewDialog preview(&printer, this);
        m_pApp->AddHelpKey(&preview, Help::Print);
        connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this, &text](QPrinter *target) {
            CPainterDC dc(target);
            printDocument(*this, &dc, text, choiceOf(*target));
        });
        const FocusReturn focusReturn(this);
        preview.exec();
    }
    m_edit->setFocus(Qt::OtherFocusReason);
}
