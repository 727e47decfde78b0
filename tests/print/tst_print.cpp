/*
 * Checks printing from the main window's Print command down to the drawn lines, the PDF file and
 * the preview. A responder set on m_hooks stands in for the user at the print dialog, so it has to
 * be in place before SendCommand() runs. The layout tests answer with a recording device, whose
 * events describe() turns into strings to compare with the pages that expectedDocument() computes.
 * The PDF and preview tests answer with no device, so that the output goes through the QPrinter
 * they have set up, and read the result back with pdftotext or from the preview widget.
 */
#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "CRecordingDC.h"
#include "print/CPrintDialog.h"
#include "print/CPrinter.h"
#include "print/PrintText.h"
#include "resources/ResourceIds.h"
#include "TestSupport.h"

#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using Event = CRecordingDC::Event;
using Pages = QList<QStringList>; // the body lines of each page

namespace {

// A small page: half-inch margins of 300 units at 600 dpi, lines of 100 + 20 units. Lines
// start at 300 + 120 k; a line fits while its top is at most 1680 - 300, so ten lines fit
// on a page: the three header lines and seven of the text.
CRecordingDC::Geometry smallPage()
{
    // Only the height and the font metrics are set here. expectedDocument() takes the page width
    // and the character width from this same geometry, so the expected positions follow the
    // device's.
    CRecordingDC::Geometry geometry;
    geometry.height = 1680;
    geometry.metrics = {100, 80, 20, 20, 60};
    return geometry;
}
// The tenth line's top is 300 + 9 * 120 = 1380, exactly the limit, so this count also depends on
// the limit itself still being allowed. It has to change together with the height or the metrics
// of smallPage().
constexpr int kBodyLinesPerPage = 7;

// Puts what a test compares about an event into one string, so that a failed QCOMPARE shows the
// differing position, colour or text. The formats must match those built in expectedDocument()
// character for character.
QString describe(const Event &event)
{
    switch (event.kind) {
    case Event::StartDoc:
        return QStringLiteral("document %1").arg(event.text);
    case Event::EndDoc:
        return QStringLiteral("end of document");
    case Event::StartPage:
        return QStringLiteral("page");
    case Event::EndPage:
        return QStringLiteral("end of page");
    case Event::Text:
        // The printed text is filled in last, because a later arg() would take a "%1" inside it
        // for a place marker of its own.
        return QStringLiteral("text %1,%2 %3 %4 %5px \"%6\"")
            .arg(event.x).arg(event.y).arg(event.colour.name(), event.fontFamily).arg(event.fontPixelHeight)
            .arg(event.text);
    case Event::Line:
        return QStringLiteral("line %1,%2 to %3,%4 %5 %6")
            .arg(event.x).arg(event.y).arg(event.x2).arg(event.y2).arg(event.colour.name()).arg(event.penWidth);
    }
    return QString();
}

// Keeps the order of the recording, so a comparison also checks the order in which things are
// drawn.
QStringList describe(const CRecordingDC::Recording &recording)
{
    QStringList described;
    for (const Event &event : recording)
        described << describe(event);
    return described;
}

// What the small page should show: each page with its header (title, page number at the
// right margin, red rule, blank, name, blank) and its body lines.
QStringList expectedDocument(const QString &documentName, const QString &title, const QString &name, const Pages &pages)
{
    // With no pages, the loop adds nothing and only the start and the end of the document remain,
    // which is what empty text and an empty selection should give.
    const CRecordingDC::Geometry page = smallPage();
    const int lineHeight = page.metrics.height + page.metrics.internalLeading;
    const int margin = 300;
    // Header and body share one font, size and colour, so a single helper serves both.
    auto text = [](int x, int y, const QString &shown) {
        return QStringLiteral("text %1,%2 #000000 Courier New 83px \"%3\"").arg(x).arg(y).arg(shown);
    };
    QStringList expected{QStringLiteral("document ") + documentName};
    for (int number = 1; number <= pages.size(); ++number) {
        expected << QStringLiteral("page");
        // The title stands one and a half lines above the margin: 300 - 3 * 120 / 2 = 120. The red
        // rule follows one line lower, at 240.
        const int titleTop = margin - 3 * lineHeight / 2;
        const QString pageNumber = QString::number(number);
        // The page number is right-aligned by its digits: it starts one character width per digit
        // to the left of the right margin, so page 10 would start one width further left than page
        // 9.
        expected << text(margin, titleTop, title)
                 << text(page.width - margin - page.charWidth * int(pageNumber.size()), titleTop, pageNumber)
                 << QStringLiteral("line 300,240 to 4500,240 #ff0000 6");
        int y = margin;
        // The header's blank lines are a single space and do leave a text event. An empty body
        // line leaves none, but y still moves on by a line.
        for (const QString &line : QStringList{" ", name, " "} + pages.at(number - 1)) {
            if (!line.isEmpty())
                expected << text(margin, y, line);
            y += lineHeight;
        }
        expected << QStringLiteral("end of page");
    }
    expected << QStringLiteral("end of document");
    return expected;
}

// "Print to File (PDF)" on A4, as a user chooses it in the print dialog.
void choosePdfFile(QPrinter *printer, const QString &pdf)
{
    printer->setOutputFormat(QPrinter::PdfFormat);
    // A fixed paper size keeps the page counts that the tests expect independent of the default
    // paper.
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setOutputFileName(pdf);
}

QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0'));
    return lines;
}

} // namespace

// The program, its hooks, the message boxes and the work folder come from ProgramFixture. Qt Test
// calls init() and cleanup() around each data row, so every row starts with a program of its own.
class TestPrint : public QObject, protected ProgramFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void printout_data();
    void printout();
    void cancelPrintsNothing();
    void destructorEndsAnOpenDocument();
    void pageTooShortForItsHeaderStillEnds();
    void printsToPdf();
    void pageRangeAndCopies_data();
    void pageRangeAndCopies();
    void previewShowsTheSamePages();

private:
    // The main window with the archive Bank open and text in its editor.
    std::unique_ptr<CArchiveDlg> openBank(const QString &text);
    QString pdfToText(const QString &pdf, QString *fonts = nullptr);
};

void TestPrint::init()
{
    QVERIFY(startProgram());
}

void TestPrint::cleanup()
{
    stopProgram();
}

// Returns null when the archive cannot be written or opened, and callers test for that with
// QVERIFY. The macro returns without a value, so it cannot be used in here. The saved text differs
// from the one put in the editor, so printing the file's content instead would show up.
std::unique_ptr<CArchiveDlg> TestPrint::openBank(const QString &text)
{
    // No password: the archive opens under the default key without a prompt.
    if (!writeArchiveFile(workFile(QStringLiteral("Bank.kvn")), "saved text", QByteArray()))
        return nullptr;
    // The archive is written before the window exists, so that the list has a first entry to
    // select.
    auto window = createMainWindow(m_app.get());
    window->Item<CMyListBox>(Ctl::ArchiveList)->SetCurSel(0);
    if (window->OpenSelectedArchive(true) != CArchiveDlg::Opened)
        return nullptr;
    window->Item<QPlainTextEdit>(Ctl::Editor)->setPlainText(text); // unsaved edits print too
    return window;
}

void TestPrint::printout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selectionStart"); // -1: the whole text
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<bool>("nothingSelected");

    QTest::newRow("three lines, the last without a break, then one empty line")
        << "alpha\nbeta\ngamma" << -1 << -1 << Pages{{"alpha", "beta", "gamma", ""}} << false;
    QTest::newRow("a final line break adds no line")
        << "alpha\nbeta\n" << -1 << -1 << Pages{{"alpha", "beta"}} << false;
    QTest::newRow("empty lines take their line")
        << "a\n\n\nb\n" << -1 << -1 << Pages{{"a", "", "", "b"}} << false;
    QTest::newRow("empty text: a document without pages") << "" << -1 << -1 << Pages{} << false;

    const QStringList full = numberedLines(kBodyLinesPerPage);
    const QStringList more = numberedLines(kBodyLinesPerPage + 1);
    QTest::newRow("the last line that fits")
        << full.join('\n') + '\n' << -1 << -1 << Pages{full} << false;
    QTest::newRow("one line more goes to page 2 under the header")
        << more.join('\n') + '\n' << -1 << -1 << Pages{full, {more.last()}} << false;
    // An empty line draws nothing, so the extra one after "gamma" in the first row leaves no trace
    // in the recording. Here it is the eighth line and becomes visible, because it opens a second
    // page that shows the header alone.
    QTest::newRow("the empty line after a full page starts page 2")
        << full.join('\n') << -1 << -1 << Pages{full, {""}} << false;
    // Nine line breaks make nine empty lines, seven on the first page and two on the second.
    const QStringList twoPagesOfEmptyLines(kBodyLinesPerPage + 2, QString());
    QTest::newRow("empty lines count for the page break")
        << QString(kBodyLinesPerPage + 2, '\n') << -1 << -1
        << Pages{twoPagesOfEmptyLines.mid(0, kBodyLinesPerPage), {"", ""}} << false;

    const QString three = QStringLiteral("first line\nsecond line\nthird line");
    // Position 6 is the "l" of the first "line", and the end lies three letters into "third". The
    // selection does not end with a break, so it gets the extra empty line just as whole text
    // does.
    QTest::newRow("selection from mid-line to mid-line")
        << three << 6 << int(three.indexOf("third") + 3) << Pages{{"line", "second line", "thi", ""}} << false;
    QTest::newRow("selection of a line with its break")
        << three << int(three.indexOf("second")) << int(three.indexOf("third")) << Pages{{"second line"}} << false;
    // An empty selection still starts and ends a document, without pages, and also brings up the
    // error message.
    QTest::newRow("empty selection") << three << 4 << 4 << Pages{} << true;

    // A tab always moves on by at least one column: "a" is followed by seven spaces up to column
    // 8, while "12345678" already stands on a stop and gets eight, up to column 16.
    QTest::newRow("tabs to the next multiple of eight columns")
        << "a\tb\n12345678\tc\n\tx\ty\n" << -1 << -1 << Pages{{"a       b", "12345678        c", "        x       y"}}
        << false;
    QTest::newRow("accents, euro sign and other scripts print; control characters do not")
        << QStringLiteral("M\u00fcller \u20ac 100\nJos\u00e9\u0007\u001b\u007f\n\u00c5ngstr\u00f6m \u65e5\u672c")
        << -1 << -1
        << Pages{{QStringLiteral("M\u00fcller \u20ac 100"), QStringLiteral("Jos\u00e9"),
                  QStringLiteral("\u00c5ngstr\u00f6m \u65e5\u672c"), ""}}
        << false;
    // The two code points fill one column, so the tab adds seven spaces. Counting them as two
    // columns would give six.
    QTest::newRow("combining marks share their letter's column")
        << QStringLiteral("u\u0308\tx") << -1 << -1 << Pages{{QStringLiteral("u\u0308       x"), ""}} << false;
}

void TestPrint::printout()
{
    QFETCH(QString, text);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(Pages, pages);
    QFETCH(bool, nothingSelected);

    auto window = openBank(text);
    QVERIFY(window);
    // A widget has the keyboard focus only in an active window, so the focus checks below need the
    // window shown and activated first.
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    if (selectionStart >= 0) {
        // The first setPosition() places the anchor and the second extends the selection from it.
        // textCursor() returns a copy, so the selection takes effect only with setTextCursor().
        QTextCursor cursor = window->Item<QPlainTextEdit>(Ctl::Editor)->textCursor();
        cursor.setPosition(selectionStart);
        cursor.setPosition(selectionEnd, QTextCursor::KeepAnchor);
        window->Item<QPlainTextEdit>(Ctl::Editor)->setTextCursor(cursor);
    }
    // Moves the focus away from the editor, so that the last check proves that printing brings it
    // back.
    window->Item<CMyListBox>(Ctl::ArchiveList)->setFocus();
    QVERIFY(!window->Item<QPlainTextEdit>(Ctl::Editor)->hasFocus());

    // The device is handed over to the program, while the recording is shared, so its events can
    // still be read once the device is gone.
    auto recording = std::make_shared<CRecordingDC::Recording>();
    // Starts with a value the check below rejects, so the test fails if the dialog is never asked.
    QPrinter::PrintRange offered = QPrinter::PageRange;
    m_hooks->setPrintResponder([&](QPrinter *printer) {
        offered = printer->printRange();
        if (selectionStart >= 0)
            printer->setPrintRange(QPrinter::Selection);
        return CPrintDialog::Answer{CPrintDialog::Print, std::make_unique<CRecordingDC>(smallPage(), recording)};
    });
    QVERIFY(window->IsDlgItemEnabled(Ctl::Print));
    window->SendCommand(Ctl::Print);

    QCOMPARE(offered, QPrinter::AllPages); // the whole text comes preselected
    QCOMPARE(describe(*recording),
             expectedDocument(m_app->Title(), window->GetWindowText(), QStringLiteral("Bank"), pages));
    if (nothingSelected) {
        QCOMPARE(m_boxes->shown().size(), 1);
        QCOMPARE(m_boxes->last().text, QStringLiteral("Any text selected"));
        QCOMPARE(m_boxes->last().icon(), unsigned(Box::IconError));
    } else {
        QVERIFY(m_boxes->shown().isEmpty());
    }
    QTRY_VERIFY(window->Item<QPlainTextEdit>(Ctl::Editor)->hasFocus());
}

void TestPrint::cancelPrintsNothing()
{
    // The answer carries a working device too, so an empty recording shows that Cancel alone keeps
    // even the document from being started.
    auto window = openBank(QStringLiteral("secret"));
    QVERIFY(window);
    auto recording = std::make_shared<CRecordingDC::Recording>();
    m_hooks->setPrintResponder([&](QPrinter *) {
        return CPrintDialog::Answer{CPrintDialog::Cancel, std::make_unique<CRecordingDC>(smallPage(), recording)};
    });
    window->SendCommand(Ctl::Print);
    QVERIFY(recording->isEmpty());
    QVERIFY(m_boxes->shown().isEmpty());
}

void TestPrint::destructorEndsAnOpenDocument()
{
    // Drives CPrinter directly. The device is declared outside the inner scopes because the
    // printer's destructor still draws on it.
    auto recording = std::make_shared<CRecordingDC::Recording>();
    CRecordingDC dc(smallPage(), recording);
    {
        CPrinter printer(&dc);
        QCOMPARE(printer.m_astrHeader[0], m_app->Title());
        QCOMPARE(printer.StartPrinting(), 1);
        QCOMPARE(printer.m_nLineHeight, 120);
        QCOMPARE(printer.m_nTopMargin, 300);
        QCOMPARE(printer.m_nLeftMargin, 300);
        printer.PrintLine(QStringLiteral("left open"));
    }
    QVERIFY(recording->size() > 2);
    QCOMPARE(describe(recording->mid(recording->size() - 2)), (QStringList{"end of page", "end of document"}));

    // Without a printed line there is no page to end: a page starts with its first line, not with
    // StartPrinting().
    recording->clear();
    {
        CPrinter printer(&dc);
        printer.StartPrinting();
    }
    QCOMPARE(describe(*recording), (QStringList{"document " + m_app->Title(), "end of document"}));
}

void TestPrint::pageTooShortForItsHeaderStillEnds()
{
    // Even the header's three lines do not fit above the bottom margin: each page holds
    // its header and one line of text, and printing comes to an end.
    CRecordingDC::Geometry geometry = smallPage();
    // The limit becomes 700 - 300 = 400, while the header lines start at 300, 420 and 540. A
    // printer that broke the page before every line that does not fit would never get past the
    // header.
    geometry.height = 700;
    auto recording = std::make_shared<CRecordingDC::Recording>();
    CRecordingDC dc(geometry, recording);
    CPrinter printer(&dc);
    printer.m_astrHeader[1] = QStringLiteral("name");
    printer.m_astrHeader[2] = QStringLiteral("more");
    printer.m_astrHeader[3] = QStringLiteral("and more");
    printer.StartPrinting();
    for (const QString &line : numberedLines(3))
        printer.PrintLine(line);
    printer.EndPrinting();
    QCOMPARE(printer.m_nPage, 3);
    QStringList body;
    // The fourth line of a page starts at 300 + 3 * 120 = 660, so this picks the one text line
    // that follows the three header lines.
    for (const Event &event : *recording) {
        if (event.kind == Event::Text && event.y == 660)
            body << event.text;
    }
    QCOMPARE(body, numberedLines(3));
}

// Gives an empty string when pdftotext is missing, so the tests look for it first and skip. In the
// output each page ends with a form feed, at which callers split.
QString TestPrint::pdfToText(const QString &pdf, QString *fonts)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        return QString();
    QProcess process;
    // The layout option keeps text that shares a height on one output line, which the checks of
    // title and page number rely on.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    process.waitForFinished();
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    if (fonts) {
        process.start(QStringLiteral("pdffonts"), {pdf});
        process.waitForFinished();
        *fonts = QString::fromUtf8(process.readAllStandardOutput());
    }
    return text;
}

void TestPrint::printsToPdf()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    const QStringList lines = numberedLines(80) << QStringLiteral("M\u00fcller \u20ac 100\ta\tb");
    auto window = openBank(lines.join('\n') + '\n');
    QVERIFY(window);
    const QString pdf = m_work->filePath(QStringLiteral("printed.pdf"));
    m_hooks->setPrintResponder([&](QPrinter *printer) {
        choosePdfFile(printer, pdf);
        return CPrintDialog::Answer{CPrintDialog::Print, nullptr};
    });
    window->SendCommand(Ctl::Print);

    QString fonts;
    // The last page ends with a form feed too. Dropping empty parts keeps that from counting as a
    // third page.
    const QStringList pages = pdfToText(pdf, &fonts).split('\f', Qt::SkipEmptyParts);
    QCOMPARE(pages.size(), 2);
    for (int number = 1; number <= 2; ++number) {
        const QStringList pageLines = pages.at(number - 1).split('\n');
        // The title at the left and the page number at the right share the first line.
        QVERIFY2(pageLines.value(0).trimmed().startsWith(window->GetWindowText().trimmed()),
                 qPrintable(pageLines.value(0)));
        QVERIFY2(pageLines.value(0).trimmed().endsWith(QString::number(number)), qPrintable(pageLines.value(0)));
        QVERIFY(pages.at(number - 1).contains(QStringLiteral("Bank")));
    }
    QVERIFY(pages.at(0).contains(QStringLiteral("line 01")));
    QVERIFY(!pages.at(0).contains(QStringLiteral("line 80")));
    QVERIFY(pages.at(1).contains(QStringLiteral("line 80")));
    // Every character prints; the exact columns of the tab are the recording's to check.
    const QRegularExpression lastLine(QStringLiteral("M\u00fcller \u20ac 100 +a +b"));
    QVERIFY2(pages.at(1).contains(lastLine), qPrintable(pages.at(1)));
    // "Courier New", or the metric-compatible font that stands in for it.
    QVERIFY2(fonts.contains(QStringLiteral("Courier")) || fonts.contains(QStringLiteral("LiberationMono")),
             qPrintable(fonts));
}

// The text has 150 lines, which fill three A4 pages. The numbers are those printed in the page
// headers, so page 2 printed alone still has to say 2.
void TestPrint::pageRangeAndCopies_data()
{
    QTest::addColumn<int>("fromPage"); // 0: all pages
    QTest::addColumn<int>("toPage");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("collate");
    QTest::addColumn<QList<int>>("printed"); // page numbers in the order they come out

    QTest::newRow("all pages") << 0 << 0 << 1 << true << QList<int>{1, 2, 3};
    QTest::newRow("pages 2 to 2") << 2 << 2 << 1 << true << QList<int>{2};
    QTest::newRow("pages 2 to 9, past the end") << 2 << 9 << 1 << true << QList<int>{2, 3};
    QTest::newRow("two copies, collated") << 0 << 0 << 2 << true << QList<int>{1, 2, 3, 1, 2, 3};
    QTest::newRow("two copies of 1 to 2, not collated") << 1 << 2 << 2 << false << QList<int>{1, 1, 2, 2};
    QTest::newRow("pages 3 to 3, three copies") << 3 << 3 << 3 << false << QList<int>{3, 3, 3};
}

// The page range and the copies of the print dialog are what a PDF file gets.
void TestPrint::pageRangeAndCopies()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QFETCH(int, fromPage);
    QFETCH(int, toPage);
    QFETCH(int, copies);
    QFETCH(bool, collate);
    QFETCH(QList<int>, printed);

    auto window = openBank(numberedLines(150).join('\n') + '\n');
    QVERIFY(window);
    const QString pdf = m_work->filePath(QStringLiteral("printed.pdf"));
    m_hooks->setPrintResponder([&](QPrinter *printer) {
        choosePdfFile(printer, pdf);
        // For 0 the printer keeps the range the dialog was opened with, which is all pages.
        if (fromPage > 0) {
            printer->setPrintRange(QPrinter::PageRange);
            printer->setFromTo(fromPage, toPage);
        }
        printer->setCopyCount(copies);
        printer->setCollateCopies(collate);
        return CPrintDialog::Answer{CPrintDialog::Print, nullptr};
    });
    window->SendCommand(Ctl::Print);

    QList<int> numbers;
    for (const QString &page : pdfToText(pdf, nullptr).split('\f', Qt::SkipEmptyParts)) {
        // The page number is the last word of a page's first line. A page without words gives 0,
        // which no row expects.
        const QStringList words = page.split('\n').value(0).split(' ', Qt::SkipEmptyParts);
        numbers << words.value(words.size() - 1).toInt();
    }
    QCOMPARE(numbers, printed);
}

void TestPrint::previewShowsTheSamePages()
{
    auto window = openBank(numberedLines(80).join('\n'));
    QVERIFY(window);
    m_hooks->setPrintResponder([&](QPrinter *printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setPageSize(QPageSize(QPageSize::A4));
        return CPrintDialog::Answer{CPrintDialog::Preview, nullptr};
    });
    // Stays at -1 if no preview comes up or the dialog is another one, so the comparison then
    // fails.
    int previewPages = -1;
    // The preview is modal and holds SendCommand() until it closes, so the step has to be queued
    // beforehand. It rejects whatever dialog appears, so that the command returns even when the
    // lookup fails.
    queueModalSteps({[&](QWidget *dialog) {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(dialog);
        if (auto *widget = preview ? preview->findChild<QPrintPreviewWidget *>() : nullptr)
            previewPages = widget->pageCount();
        static_cast<QDialog *>(dialog)->reject();
    }});
    window->SendCommand(Ctl::Print);
    QCOMPARE(previewPages, 2);

    // The selection chosen with nothing selected: the message instead of a preview.
    m_hooks->setPrintResponder([&](QPrinter *printer) {
        printer->setPrintRange(QPrinter::Selection);
        return CPrintDialog::Answer{CPrintDialog::Preview, nullptr};
    });
    window->SendCommand(Ctl::Print);
    // A count of one also shows that the first preview brought up no message.
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, QStringLiteral("Any text selected"));
}

// The tests open real windows and therefore need a main function with a full application object.
// The class is declared in a source file, so its moc output has to be included below.
QTEST_MAIN(TestPrint)
#include "tst_print.moc"
