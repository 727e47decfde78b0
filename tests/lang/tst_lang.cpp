/*
 * Exercises the program's language support from raw file bytes up to finished windows. The
 * lower-level tests write small language files into a program folder, load them through the
 * application's CLanguage object and compare what lookup, formatting and listing give back. The
 * window tests share one path: addWindowRows makes a row for every dialog and shipped language,
 * openWindowOfRow loads that language, and openWindow builds the dialog whose texts, fonts,
 * shortcuts or accessible names are then measured. The language has to be loaded before the window
 * is built, because windows take their texts while being created. Tests of modal dialogs and boxes
 * queue their user actions first, since the call that opens the dialog returns only after it
 * closes.
 */
#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "archive/CPwdOnly.h"
#include "archive/CRename.h"
#include "archive/CSalva.h"
#include "framework/controls/CButtonST.h"
#include "framework/CDialog.h"
#include "framework/CapsLockWarning.h"
#include "app/CDlgLng.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "TestSupport.h"
#include "app/CAboutDlg.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFile>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSizeGrip>
#include <QTextDocumentFragment>
#include <QtTest>

namespace {

const QByteArray kIdLine = "; TessaveldrimoorLanguage test file\n";

// Writes the bytes exactly as given, with no text mode, so that CR LF, NUL and Windows-1252 bytes
// reach the loader unchanged. An existing file of that name is cut to the new content, which
// languageDialogKeysAndFailures uses to spoil a file already listed. The file is closed as the
// function returns, so the caller may load the returned path at once.
QString writeFile(const ProgramFolder &folder, const QString &name, const QByteArray &content)
{
    QFile file(folder.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return file.fileName();
}

// Texts that are addresses, not words: never translated.
bool isAddress(int id)
{
    // shippedLanguagesAreComplete skips these strings. A new string that holds an address has to
    // be added here, or every translation that leaves it as it is will be reported as incomplete.
    return id == Str::DownloadPage || id == Str::DonationAddress || id == Str::VersionFolder
        || id == Str::DonationArguments || id == Str::HomePage;
}

// English.lng has to stay first: noTwoControlsShareAMnemonic_data drops the first entry with
// mid(1) to test the translations only.
const QStringList kShippedLanguages{"English.lng", "Italiano.lng", "Espanol.lng", "Deutsch.lng", "Francais.lng"};

// Rows of every window of the program (the save question in both its forms) in each of
// the given language files.
void addWindowRows(const QStringList &languageFiles)
{
    // openWindowOfRow fetches these three columns by name and type, so a test that calls it needs
    // all of them in its table, even where one is constant.
    QTest::addColumn<int>("dialog");
    QTest::addColumn<bool>("newFileForm");
    QTest::addColumn<QString>("file");
    for (const QString &file : languageFiles) {
        // The ids come from the templates themselves, so a dialog added there is tested in every
        // language without a change here. With five languages the save question alone gives ten
        // rows, its two forms in each.
        for (int id : DialogTemplates::AllIds()) {
            QTest::addRow("%d %s", id, qPrintable(file)) << id << false << file;
            if (id == Dlg::SaveChanges)
                QTest::addRow("%d new file %s", id, qPrintable(file)) << id << true << file;
        }
    }
}

// A window of the program as it opens: built from its template by its own class,
// translated and initialised, not shown. The save question comes in two forms.
std::unique_ptr<CDialog> openWindow(CArchiveApp *app, int id, bool newFileForm)
{
    // The language wanted must already be loaded by the caller. Fields that shape a window are set
    // before EnsureCreated, which builds the controls from them.
    std::unique_ptr<CDialog> window;
    switch (id) {
    case Dlg::Main:
        // The main window comes complete from its own helper, so it skips the shared EnsureCreated
        // at the end.
        return createMainWindow(app);
    case Dlg::About:
        window = std::make_unique<CAboutDlg>();
        break;
    case Dlg::SelectLanguage:
        window = std::make_unique<CDlgLng>();
        break;
    case Dlg::SaveChanges: {
        // With newFileForm set, none of the fields is filled in, and the question opens in the
        // form for an archive that has neither a name nor an old password yet.
        auto save = std::make_unique<CSalva>();
        if (!newFileForm) {
            // Its largest form: a new password typed, so that the check box for the
            // folder's other archives shows too, and one so strong that the time to guess
            // it takes the longest of its phrases.
            save->m_strFileName = QStringLiteral("Bank");
            // An old password that differs from the one typed below is what makes the password
            // count as changed in this form.
            save->m_strPassword = QStringLiteral("old");
            save->m_bOfferAlsoOthers = true;
            // Created here rather than at the end of the function, because the password can be
            // typed only into a control that exists.
            save->EnsureCreated();
            save->SetDlgItemText(Ctl::SaveChanges::Password, QStringLiteral("k8#Vq2!zR7mW@p4Lx9&T"));
        }
        window = std::move(save);
        break;
    }
    case Dlg::PasswordOnly: {
        // As it comes back after a wrong password: the longer of its notices under the field.
        auto prompt = std::make_unique<CPwdOnly>();
        // The notice is formatted in the language loaded at this moment, which is one reason why
        // the language has to be loaded before the window is opened.
        prompt->m_strNotice = app->Language().FormatMessageText(Str::TriesLeft, {QStringLiteral("2")});
        window = std::move(prompt);
        break;
    }
    case Dlg::Rename:
        window = std::make_unique<CRename>();
        break;
    default:
        // A template whose window class is still to come: translated as every window
        // is, and each icon button given an icon, as every one of the program has.
        window = std::make_unique<CDialog>(*DialogTemplates::ById(id));
        // A plain CDialog does not translate itself, so the translation has to be asked for here,
        // after the controls exist and before they are measured.
        window->EnsureCreated();
        app->Language().TranslateWindow(window.get());
        for (CButtonST *button : window->findChildren<CButtonST *>())
            button->SetIcons(Ico::Ok);
        return window;
    }
    // Reached by the windows with a class of their own, apart from the main one; whatever the
    // cases above set in their fields is in place by now.
    window->EnsureCreated();
    return window;
}

// Each caption or static text of a window that its control cannot show whole: the
// control, its text and by how many pixels it is too wide or too high.
QStringList textsThatDoNotFit(const CDialog &window)
{
    // An empty list means that every text fits. Controls other than buttons, labels and group
    // boxes, such as edit fields and lists, leave both excesses at 0 and are never reported.
    QStringList cut;
    for (QWidget *control : window.Controls()) {
        // isVisibleTo asks whether the control would show once the window does. Plain isVisible
        // would be false for all controls here, as the window has not been shown, and nothing
        // would be measured.
        if (!control->isVisibleTo(&window))
            continue;
        QString text;
        int tooWide = 0;
        int tooHigh = 0;
        if (auto *button = qobject_cast<CButtonST *>(control)) {
            // Beside its icon, as narrow as the button draws a long caption.
            text = button->text();
            // The button itself reports how far its caption exceeds the room beside the icon; a
            // value of 0 or below means it fits. Height is not measured for buttons.
            tooWide = button->CaptionOverflow();
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            // The markup of a rich text would otherwise count as words: "<b>Name</b>" has to be
            // measured and reported as "Name".
            text = label->textFormat() == Qt::RichText ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                       : label->text();
            if (text.isEmpty())
                continue;
            if (label->wordWrap()) {
                // A wrapping label is given its real width and asked for the height it then needs.
                // A label 40 px high whose text takes 52 px at that width is 12 px too high.
                tooHigh = label->heightForWidth(label->width()) - label->height();
                // Lines break only between words, so a single word wider than the line is cut even
                // where the height is enough. With 120 px of line and a longest word of 131 px,
                // the label is 11 px too wide.
                const int lineWidth = label->contentsRect().width();
                for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                    tooWide = qMax(tooWide, label->fontMetrics().horizontalAdvance(word) - lineWidth);
            } else {
                // Without wrapping the size hint is the room for the whole text, so both
                // directions can be compared directly.
                const QSize needed = label->sizeHint();
                tooWide = needed.width() - label->width();
                tooHigh = needed.height() - label->height();
            }
        } else if (auto *group = qobject_cast<QGroupBox *>(control)) {
            text = group->title();
            if (text.isEmpty())
                continue;
            // The smallest width of a group box includes its title, so a box narrower than that
            // would cut the title. A box without a title was skipped above, being only a frame.
            tooWide = group->minimumSizeHint().width() - group->width();
        }
        if (tooWide > 0 || tooHigh > 0) {
            // One direction may be negative, meaning room to spare, while the other is too large;
            // qMax shows the spare one as 0 rather than as a negative excess.
            cut << QStringLiteral("control %1 \"%2\": %3 px too wide, %4 px too high")
                       .arg(control->property("ctrlId").toInt())
                       .arg(text)
                       .arg(qMax(tooWide, 0))
                       .arg(qMax(tooHigh, 0));
        }
    }
    return cut;
}

// Lists the numbered and printf placeholders and the line breaks of a text in their order: "<%1>
// %s" followed by a line break gives "%1", "%s" and the break. Two texts with equal lists take the
// same arguments in the same order and have the same number of lines.
QStringList placeholders(const QString &text)
{
    QStringList found;
    static const QRegularExpression pattern(QStringLiteral("%[0-9]+|%[-0-9]*[sdiuxXc]|\n"));
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    return found;
}

} // namespace

// Qt Test runs each private slot as a test, once for every row its _data slot adds, with init
// before and cleanup after each run. No row can therefore rely on a language loaded or a setting
// written by an earlier one. The fixture supplies the application, its program folder and the
// recorder of message boxes.
class TestLanguage : public QObject, protected ProgramFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void workedExample();
    void escapes_data();
    void escapes();
    void entryLines_data();
    void entryLines();
    void onlyTheLastRunOfAnInitialIsSearched();
    void lookupKeepsTheRunRules_data();
    void lookupKeepsTheRunRules();
    void everyEntryOfALargeFileIsFound();
    void aNewLoadReplacesTheEntries();
    void helpLines();
    void headerLinesNameTheLanguageAndTheToolkitTranslation();
    void badFiles_data();
    void badFiles();
    void trailingSpaceOfUntranslatedText();
    void printfFormatting_data();
    void printfFormatting();
    void messageFormatting_data();
    void messageFormatting();
    void listingAndCombo();
    void languageListSortsAsTheLocale_data();
    void languageListSortsAsTheLocale();
    void shippedLanguagesAreComplete_data();
    void shippedLanguagesAreComplete();
    void translateWindow();
    void everyTextFitsItsControl_data();
    void everyTextFitsItsControl();
    void buttonsInARowShareOneFont_data();
    void buttonsInARowShareOneFont();
    void titleFitsItsWindow_data();
    void titleFitsItsWindow();
    void noTwoControlsShareAMnemonic_data();
    void noTwoControlsShareAMnemonic();
    void everyControlHasAnAccessibleName_data();
    void everyControlHasAnAccessibleName();
    void defaultButtonIsAnnounced_data();
    void defaultButtonIsAnnounced();
    void messageBoxAnnouncesItsDefaultButton_data();
    void messageBoxAnnouncesItsDefaultButton();
    void languageListTellsItsChoice_data();
    void languageListTellsItsChoice();
    void languageDialogLoadsTheShownFile();
    void languageDialogKeysAndFailures();
    void languageDialogComparesFilesNotSpellings_data();
    void languageDialogComparesFilesNotSpellings();

private:
    // The window of the current row (dialog, newFileForm, file) in its language.
    std::unique_ptr<CDialog> openWindowOfRow();
};

// A program folder without language files: each test writes the ones it reads.
void TestLanguage::init()
{
    QVERIFY(startProgram(Start::NoWorkingFolder, false));
    // A known starting path inside the test's own folder, so that the help tests can tell a path
    // changed by a language file from the one set here.
    m_app->SetHelpFilePath(m_folder->filePath(QStringLiteral("Tessaveldrimoor.HLP")));
}

void TestLanguage::cleanup()
{
    // Runs after a failed check as well, so one failing row does not leave its program behind for
    // the next.
    stopProgram();
}

// Follows one small file through all the main uses at once: lookup by text, lookup by string
// number, formatting with an argument, escapes and the help file. The other tests take these rules
// one by one.
void TestLanguage::workedExample()
{
    // In the file a line break is the two characters backslash and n, hence the doubled backslash
    // in these literals; the loader turns them into one real line break on both sides of the
    // entry.
    const QString path = writeFile(*m_folder, QStringLiteral("Espanol.lng"),
        kIdLine + "HELP=example.chm\n"
        "\"&New\"=\"&Nuevo\"\n"
        "\"&Open\"=\"&Abrir\"\n"
        "\"Abort\"=\"Cancelar\"\n"
        "\"Accept\"=\"Aceptar\"\n"
        "\"Archive\"=\"Archive\"\n"
        "\"ATTENTION !!!\\nProceeding the actual archives will be overwrited.\\nContinue?\"="
        "\"ATENCION !!!\\nSe sobrescribiran los archivos actuales.\\nContinuar?\"\n"
        "\"<%s> not found\"=\"<%s> no encontrado\"\n");
    CLanguage &language = m_app->Language();
    QCOMPARE(language.Load(path), 0);
    // Load only reads the file. Applying it to the program, here the help path checked further
    // down, is this second step.
    m_app->UseLoadedLanguage();
    QVERIFY(language.IsLoaded());
    QCOMPARE(language.GetFileName(), path);
    QCOMPARE(language.Translate(QStringLiteral("Accept")), QStringLiteral("Aceptar"));
    // Spaces around the text asked for are ignored, while letter case is not: "  Accept " finds
    // the entry and "accept" comes back as it was given.
    QCOMPARE(language.Translate(QStringLiteral("  Accept ")), QStringLiteral("Aceptar"));
    QCOMPARE(language.Translate(QStringLiteral("accept")), QStringLiteral("accept"));
    QCOMPARE(language.Translate(QStringLiteral("Archive")), QStringLiteral("Archive"));
    QCOMPARE(language.Translate(QStringLiteral("&Open")), QStringLiteral("&Abrir"));
    // LoadText goes from the string number to the English text and from there to its translation,
    // so the file needs no numbers.
    QCOMPARE(language.LoadText(Str::NotFound), QStringLiteral("<%s> no encontrado"));
    QCOMPARE(language.FormatText(Str::NotFound, {QStringLiteral("x")}), QStringLiteral("<x> no encontrado"));
    QCOMPARE(language.LoadText(Str::RestoreWarning), QStringLiteral("ATENCION !!!\nSe sobrescribiran los archivos actuales.\nContinuar?"));
    QCOMPARE(m_app->HelpFilePath(), m_folder->filePath(QStringLiteral("example.chm")));
    QCOMPARE(language.LoadText(999), QString()); // no string has this number
}

// Input and result are bytes, as escapes are resolved before the text is decoded. A doubled
// backslash in these literals is a single one in the data.
void TestLanguage::escapes_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("no backslash") << QByteArray("plain") << QByteArray("plain");
    // A backslash that is the whole text stays, whereas one at the end of a longer text is
    // dropped, as the last row shows.
    QTest::newRow("single backslash stays") << QByteArray("\\") << QByteArray("\\");
    QTest::newRow("quote") << QByteArray("a\\\"b") << QByteArray("a\"b");
    QTest::newRow("apostrophe") << QByteArray("\\'") << QByteArray("'");
    QTest::newRow("backslash") << QByteArray("C:\\\\x") << QByteArray("C:\\x");
    QTest::newRow("controls") << QByteArray("\\a\\b\\f\\n\\r\\t\\v") << QByteArray("\a\b\f\n\r\t\v");
    // Both the backslash and the character after it go: a\qb becomes ab, not aqb.
    QTest::newRow("unknown dropped") << QByteArray("a\\qb") << QByteArray("ab");
    QTest::newRow("trailing dropped") << QByteArray("ab\\") << QByteArray("ab");
}

void TestLanguage::escapes()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(CLanguage::ResolveEscapes(in), out);
}

// Rows of one line, the English text to look up and the answer. Where the line yields no usable
// translation, the expected answer is the English text itself.
void TestLanguage::entryLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QByteArray("\"Yes\"=\"Si\"") << "Yes" << "Si";
    QTest::newRow("spaces around the line") << QByteArray("   \"Yes\"=\"Si\"   ") << "Yes" << "Si";
    // Only spaces are stripped from the line, not the tab. The first character is then dropped as
    // if it were the opening quote, so the tab goes and the real quote becomes part of the English
    // text.
    QTest::newRow("tab stays part of the line") << QByteArray("\t\"Yes\"=\"Si\"") << "\"Yes" << "Si";
    // The character in the place of the opening quote is dropped without being looked at, so "Sim"
    // loses its S. The next row does the same to the English side, where "Yes" is found only as
    // "es".
    QTest::newRow("translation without opening quote") << QByteArray("\"Yes\"=Sim\"") << "Yes" << "im";
    QTest::newRow("english without opening quote") << QByteArray("Yes\"=\"Si\"") << "es" << "Si";
    QTest::newRow("no translation") << QByteArray("\"Yes\"=") << "Yes" << "Yes";
    QTest::newRow("empty translation") << QByteArray("\"Yes\"=\"\"") << "Yes" << "Yes";
    QTest::newRow("english trimmed, translation not") << QByteArray("\" Yes \"=\" Si \"") << "Yes" << " Si ";
    QTest::newRow("high initial byte") << QByteArray("\"\xc3\x89t\xc3\xa9\"=\"Summer\"") << QString::fromUtf8("\xc3\x89t\xc3\xa9") << "Summer";
    QTest::newRow("UTF-8 translation") << QByteArray("\"Delete\"=\"L\xc3\xb6schen\"") << "Delete" << QString::fromUtf8("L\xc3\xb6schen");
    // Bytes that are not valid UTF-8 are read as Windows-1252. The byte 0x80 tells that encoding
    // from Latin-1: it is the euro sign here but a control character there.
    QTest::newRow("Windows-1252 translation") << QByteArray("\"Delete\"=\"L\xf6schen \x80 5\"") << "Delete" << QString::fromUtf8("L\xc3\xb6schen \xe2\x82\xac 5");
    QTest::newRow("Windows-1252 English text") << QByteArray("\"\xc9t\xe9\"=\"Summer\"") << QString::fromUtf8("\xc3\x89t\xc3\xa9") << "Summer";
    // The outer spaces are removed from the English side only, and the quotes that the escapes
    // produce stay in the text.
    QTest::newRow("UTF-8 text with escapes, trimmed after them")
        << QByteArray("\" Gr\xc3\xbc\\\"n\\\" \"=\"Gr\xc3\xbcn\\tT\"") << QString::fromUtf8("Gr\xc3\xbc\"n\"")
        << QString::fromUtf8("Gr\xc3\xbcn\tT");
    // The line break made by the escape remains at the end of the English text, so the lookup has
    // to include it.
    QTest::newRow("Windows-1252 text with escapes")
        << QByteArray("\"\xc9t\xe9\\n\"=\"\xe9t\xe9\\t\"") << QString::fromUtf8("\xc3\x89t\xc3\xa9\n") << QString::fromUtf8("\xc3\xa9t\xc3\xa9\t");
    QTest::newRow("remark ignored") << QByteArray("; \"Yes\" remark") << "Yes" << "Yes";
}

void TestLanguage::entryLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, english);
    QFETCH(QString, expected);
    // The additional entry gives even the remark row a file with an entry in it, as a file without
    // any loads but does not become active. Its initial Z keeps it out of the runs of the entries
    // under test.
    const QString path = writeFile(*m_folder, QStringLiteral("t.lng"), kIdLine + line + "\n\"Zzz\"=\"Z\"\n");
    QCOMPARE(m_app->Language().Load(path), 0);
    QCOMPARE(m_app->Language().Translate(english), expected);
}

// A run is a stretch of neighbouring entries with the same initial. Here A has two runs, Apple and
// later Avocado, with Beta between them, and a lookup reads only the last one. Apple therefore
// stays untranslated although the file has an entry for it.
void TestLanguage::onlyTheLastRunOfAnInitialIsSearched()
{
    const QString path = writeFile(*m_folder, QStringLiteral("t.lng"),
        kIdLine + "\"Apple\"=\"Mela\"\n\"Beta\"=\"\"\n\"Beta\"=\"Beta 1\"\n\"Beta\"=\"Beta 2\"\n\"Avocado\"=\"Avocado IT\"\n");
    CLanguage &language = m_app->Language();
    QCOMPARE(language.Load(path), 0);
    QCOMPARE(language.Translate(QStringLiteral("Apple")), QStringLiteral("Apple"));        // earlier run of A
    QCOMPARE(language.Translate(QStringLiteral("Avocado")), QStringLiteral("Avocado IT")); // last run of A
    QCOMPARE(language.Translate(QStringLiteral("Beta")), QStringLiteral("Beta 1"));        // first non-empty wins
    QCOMPARE(language.Translate(QStringLiteral("Cherry")), QStringLiteral("Cherry"));      // no run: whole scan
}

// Each row is a complete set of entries, as the outcome depends on their order and not just on the
// entry asked for.
void TestLanguage::lookupKeepsTheRunRules_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Apple and apple stand together here and form one run, as the initial is compared without
    // regard to case; the text itself is still compared exactly.
    const QByteArray apples = "\"Apple\"=\"Mela\"\n\"apple\"=\"mela\"\n\"Zero\"=\"Zero IT\"\n";
    QTest::newRow("letters of both cases share a run") << apples << "apple" << "mela";
    QTest::newRow("case counts within the run") << apples << "APPLE" << "APPLE";
    QTest::newRow("a later run of the initial hides the earlier")
        << QByteArray("\"Apple\"=\"Mela\"\n\"Zero\"=\"Zero IT\"\n\"apple\"=\"mela\"\n") << "Apple" << "Apple";
    QTest::newRow("the last run answers")
        << QByteArray("\"Apple\"=\"Mela\"\n\"Zero\"=\"Zero IT\"\n\"apple\"=\"mela\"\n") << "apple" << "mela";
    // The last run holds Apple translated as itself, which counts as no translation. The search
    // ends there all the same and does not go back to Mela.
    QTest::newRow("an earlier run's translation is not used when the last run has none")
        << QByteArray("\"Apple\"=\"Mela\"\n\"Zero\"=\"Zero IT\"\n\"Apple\"=\"Apple\"\n") << "Apple" << "Apple";
    // The entry with an empty translation is passed over, Si is taken, and Ja is never reached.
    // The spaces around the text asked for are trimmed first.
    QTest::newRow("first translated duplicate wins")
        << QByteArray("\"Yes\"=\"\"\n\"Yes\"=\"Si\"\n\"Yes\"=\"Ja\"\n") << " Yes  " << "Si";
    QTest::newRow("escaped text found by its characters")
        << QByteArray("\"Tab\\there\"=\"Tab\\tqui\"\n") << "Tab\there" << "Tab\tqui";
    // Both sides are trimmed before they are compared, so two spaces in the file and three in the
    // lookup are the same empty text.
    QTest::newRow("an empty English text answers an all-space text")
        << QByteArray("\"  \"=\"Blank\"\n\"Yes\"=\"Si\"\n") << "   " << "Blank";
    QTest::newRow("the last run of empty English texts answers")
        << QByteArray("\" \"=\"First\"\n\"Yes\"=\"Si\"\n\" \"=\"Second\"\n") << " " << "Second";
    // The run rule holds for initials beyond ASCII too: the later run with École hides Été. The
    // literal is split before "cole" because the c is a hexadecimal digit and would otherwise be
    // read as part of the escape.
    QTest::newRow("high initial byte in a later run")
        << QByteArray("\"\xc3\x89t\xc3\xa9\"=\"Summer\"\n\"Yes\"=\"Si\"\n\"\xc3\x89" "cole\"=\"School\"\n")
        << QString::fromUtf8("\xc3\x89t\xc3\xa9") << QString::fromUtf8("\xc3\x89t\xc3\xa9");
}

void TestLanguage::lookupKeepsTheRunRules()
{
    QFETCH(QByteArray, entries);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString path = writeFile(*m_folder, QStringLiteral("t.lng"), kIdLine + entries);
    QCOMPARE(m_app->Language().Load(path), 0);
    QCOMPARE(m_app->Language().Translate(text), expected);
}

void TestLanguage::everyEntryOfALargeFileIsFound()
{
    // Enough entries for texts to share places in the lookup table, in runs of three
    // initials; one text of each run twice, its second translation never used.
    QByteArray entries;
    // Makes 4,503 entries: for each initial the texts 0 to 1499 and one more for text 7. All
    // entries of an initial stand together, so each initial has a single run and every text in it
    // can be found.
    for (const char initial : {'A', 'b', 'C'}) {
        for (int n = 0; n < 1500; ++n)
            entries += '"' + QByteArray(1, initial) + " text " + QByteArray::number(n) + "\"=\"" + QByteArray(1, initial) + " T"
                + QByteArray::number(n) + "\"\n";
        // Text 7 is already translated as "T7" further up, and the first translation has to win,
        // so "second" must not appear in the checks below.
        entries += '"' + QByteArray(1, initial) + " text 7\"=\"second\"\n";
    }
    const QString path = writeFile(*m_folder, QStringLiteral("large.lng"), kIdLine + entries);
    CLanguage &language = m_app->Language();
    QCOMPARE(language.Load(path), 0);
    for (const QString &initial : {QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("C")}) {
        for (int n = 0; n < 1500; ++n) {
            const QString english = QStringLiteral("%1 text %2").arg(initial).arg(n);
            QCOMPARE(language.Translate(english), QStringLiteral("%1 T%2").arg(initial).arg(n));
        }
        // The number after the last one was never written. It has to come back unchanged, even if
        // it falls on an occupied place in the table.
        QCOMPARE(language.Translate(QStringLiteral("%1 text 1500").arg(initial)), QStringLiteral("%1 text 1500").arg(initial));
    }
}

// Yes is in both files with different translations, No only in the first. The second file also has
// Not, which begins like No, so a lookup that accepted a matching beginning would be caught.
void TestLanguage::aNewLoadReplacesTheEntries()
{
    CLanguage &language = m_app->Language();
    QCOMPARE(language.Load(writeFile(*m_folder, QStringLiteral("a.lng"), kIdLine + "\"Yes\"=\"Si\"\n\"No\"=\"Non\"\n")), 0);
    // Kept as a value across the second Load, to be compared only after the entries it came from
    // have been replaced.
    const QString before = language.Translate(QStringLiteral("Yes"));
    QCOMPARE(language.Load(writeFile(*m_folder, QStringLiteral("b.lng"), kIdLine + "\"Not\"=\"Nicht\"\n\"Yes\"=\"Ja\"\n")), 0);
    QCOMPARE(before, QStringLiteral("Si")); // a translation given out outlives the file it came from
    QCOMPARE(language.Translate(QStringLiteral("Yes")), QStringLiteral("Ja"));
    QCOMPARE(language.Translate(QStringLiteral("Not")), QStringLiteral("Nicht"));
    QCOMPARE(language.Translate(QStringLiteral("No")), QStringLiteral("No"));
}

// Goes through the help name step by step on one CLanguage object, because the name is carried
// over from one loaded file to the next. The order of the loads therefore matters.
void TestLanguage::helpLines()
{
    CLanguage &language = m_app->Language();
    // The keyword is accepted in either letter case and also after the entries; of several such
    // lines the last one counts, so First.html is given up for Second.html.
    const QString first = writeFile(*m_folder, QStringLiteral("a.lng"), kIdLine + "help=First.html\n\"A\"=\"B\"\nHELP=Second.html\n");
    QCOMPARE(language.Load(first), 0);
    m_app->UseLoadedLanguage();
    QCOMPARE(language.HelpFileName(), QStringLiteral("Second.html"));
    QCOMPARE(m_app->HelpFilePath(), m_folder->filePath(QStringLiteral("Second.html")));

    // A file without a HELP= line installs the earlier name again.
    const QString second = writeFile(*m_folder, QStringLiteral("b.lng"), kIdLine + "\"A\"=\"B\"\n");
    // Moves the path away first, so that its return to Second.html shows the remembered name being
    // applied again.
    m_app->SetHelpFilePath(m_folder->filePath(QStringLiteral("Other.HLP")));
    QCOMPARE(language.Load(second), 0);
    m_app->UseLoadedLanguage();
    QCOMPARE(m_app->HelpFilePath(), m_folder->filePath(QStringLiteral("Second.html")));

    // An empty HELP= clears the name but leaves the path alone.
    const QString third = writeFile(*m_folder, QStringLiteral("c.lng"), kIdLine + "HELP=\n\"A\"=\"B\"\n");
    QCOMPARE(language.Load(third), 0);
    m_app->UseLoadedLanguage();
    QCOMPARE(language.HelpFileName(), QString());
    QCOMPARE(m_app->HelpFilePath(), m_folder->filePath(QStringLiteral("Second.html")));

    // Without applyHelp the path never changes.
    QCOMPARE(language.Load(first), 0);
    QCOMPARE(m_app->HelpFilePath(), m_folder->filePath(QStringLiteral("Second.html")));
}

// Covers the NAME and QTLANG lines: what the language list shows, which file is offered first, and
// which translation Qt's own texts use.
void TestLanguage::headerLinesNameTheLanguageAndTheToolkitTranslation()
{
    // The NAME line after the entry must be ignored, so the list shows Español and not Late. In
    // this it differs from HELP, which is still read after the entries.
    const QString spanish = writeFile(*m_folder, QStringLiteral("Espanol.lng"),
                                      kIdLine + "HELP=x.html\nNAME=Espa\xc3\xb1ol\nQTLANG=es\n\"Yes\"=\"S\xc3\xad\"\nNAME=Late\n");
    const QString english = writeFile(*m_folder, QStringLiteral("English.lng"), kIdLine + "NAME=English\nQTLANG=en\n\"A\"=\"A\"\n");
    // A toolkit language is a code, never a path.
    const QString plain = writeFile(*m_folder, QStringLiteral("Plain.lng"), kIdLine + "QTLANG=../../x\n\"A\"=\"P\"\n");
    CLanguage &language = m_app->Language();
    QComboBox combo;
    QVERIFY(language.FillLanguageCombo(m_folder->path(), &combo));
    QStringList shown;
    for (int i = 0; i < combo.count(); ++i)
        shown << combo.itemText(i);
    QCOMPARE(shown, (QStringList{"English", QStringLiteral("Español"), "Plain"}));

    // Offered first: the language in use, else the desktop's, else English.
    const auto positionOf = [&](const QString &path) { return int(language.LanguageFiles().indexOf(path)); };
    QCOMPARE(language.PreferredLanguageFile(QStringLiteral("es")), positionOf(spanish));
    // No file here has the code ja, and C names no language at all, so both lead to the English
    // file.
    QCOMPARE(language.PreferredLanguageFile(QStringLiteral("ja")), positionOf(english));
    QCOMPARE(language.PreferredLanguageFile(QStringLiteral("C")), positionOf(english));
    {
        auto chooser = openWindow(m_app.get(), Dlg::SelectLanguage, false);
        QCOMPARE(chooser->findChild<QComboBox *>()->currentText(), QStringLiteral("English"));
    }
    QCOMPARE(language.Load(plain), 0);
    // The language in use now comes before the desktop's: Plain is offered although the desktop
    // asks for es and a Spanish file is there.
    QCOMPARE(language.PreferredLanguageFile(QStringLiteral("es")), positionOf(plain));

    // The toolkit's own texts follow the language chosen in the program.
    const auto cancelText = [] {
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        return buttons.button(QDialogButtonBox::Cancel)->text();
    };
    QCOMPARE(language.Load(spanish), 0);
    QCOMPARE(language.ToolkitLanguage(), QStringLiteral("es"));
    m_app->UseLoadedLanguage();
    QCOMPARE(cancelText(), QStringLiteral("Cancelar"));
    // A file that names none (or names a path) loads none: the toolkit is English again.
    QCOMPARE(language.Load(plain), 0);
    QCOMPARE(language.ToolkitLanguage(), QString());
    m_app->UseLoadedLanguage();
    QCOMPARE(cancelText(), QStringLiteral("Cancel"));
}

// Separates two results: whether Load accepts the file, and whether a language is then active. A
// file with a valid first line and no entry is accepted but leaves none active.
void TestLanguage::badFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("active");
    QTest::newRow("empty file") << QByteArray() << false << false;
    QTest::newRow("no identification") << QByteArray("; a language file\n\"Yes\"=\"Si\"\n") << false << false;
    // Load returns success here although nothing can be translated, so a caller has to ask
    // IsLoaded to know whether a language is in use.
    QTest::newRow("identification only") << kIdLine << true << false;
    QTest::newRow("identification without line end") << kIdLine.trimmed() << true << false;
    QTest::newRow("CR LF line ends") << QByteArray(kIdLine.trimmed() + "\r\n\"Yes\"=\"Si\"\r\n") << true << true;
    // Checks that no line length is built in: a remark-like line of 200,000 bytes and an entry
    // with 100,000 bytes on each side still load.
    QTest::newRow("very long lines") << QByteArray(kIdLine + QByteArray(200000, 'x') + "\n\"" + QByteArray(100000, 'Y') + "\"=\"" + QByteArray(100000, 'Z') + "\"\n") << true << true;
    QTest::newRow("separator first") << QByteArray(kIdLine + "\"=\"\"=\"\n\"=\n") << true << true;
    // The length is given explicitly because the data begins with a NUL byte, at which a plain
    // literal would end and leave nothing to test.
    QTest::newRow("binary junk") << QByteArray(kIdLine + QByteArray("\0\x01\xff\"=\xfe\n", 7)) << true << true;
}

void TestLanguage::badFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, succeeds);
    QFETCH(bool, active);
    const QString path = writeFile(*m_folder, QStringLiteral("bad.lng"), content);
    CLanguage &language = m_app->Language();
    QCOMPARE(language.Load(path) == 0, succeeds);
    QCOMPARE(language.IsLoaded(), active);
    // The file name is kept only together with an active language, so it also stays empty for a
    // file that was accepted without entries.
    QCOMPARE(language.GetFileName().isEmpty(), !active);
}

// Trimming depends on whether a language is active. Without one the English text comes out exactly
// as stored, with its trailing space; with one it comes out trimmed, even if the file has no
// translation for it.
void TestLanguage::trailingSpaceOfUntranslatedText()
{
    CLanguage &language = m_app->Language();
    QCOMPARE(language.LoadText(Str::TipRememberFolder), QStringLiteral("Remember and reopen the last used folder "));
    QVERIFY(language.Load(m_folder->filePath(QStringLiteral("missing.lng"))) != 0);
    QVERIFY(language.Load(m_folder->path()) != 0); // the folder itself
    const QString path = writeFile(*m_folder, QStringLiteral("t.lng"), kIdLine + "\"Yes\"=\"Si\"\n");
    QCOMPARE(language.Load(path), 0);
    QCOMPARE(language.LoadText(Str::TipRememberFolder), QStringLiteral("Remember and reopen the last used folder"));
    // A failed load leaves no language active, not the previous one.
    QVERIFY(language.Load(m_folder->filePath(QStringLiteral("missing.lng"))) != 0);
    QVERIFY(!language.IsLoaded());
    QCOMPARE(language.Translate(QStringLiteral("Yes")), QStringLiteral("Yes"));
}

// Rows of a printf-like format, its arguments and the result, including formats that a translator
// may have mistyped.
void TestLanguage::printfFormatting_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("number") << "Error %d in the crypt" << QVariantList{103} << "Error 103 in the crypt";
    QTest::newRow("text") << "<%s> not found" << QVariantList{QStringLiteral("x")} << "<x> not found";
    // Zero filling, a zero-filled width of three and left alignment in one row: 42 becomes
    // 00000042, 7 becomes 007, and ab is followed by two spaces.
    QTest::newRow("padding") << "%08d|%03d|%-4s|" << QVariantList{42, 7, QStringLiteral("ab")} << "00000042|007|ab  |";
    QTest::newRow("percent") << "100%% %d" << QVariantList{5} << "100% 5";
    // A conversion without an argument gives its zero value instead of reading past the list: %d
    // becomes 0.
    QTest::newRow("missing argument") << "%s and %d" << QVariantList{QStringLiteral("one")} << "one and 0";
    QTest::newRow("unknown conversion kept") << "%q" << QVariantList{} << "%q";
    // A width from a mistyped language file: held at 1,024 columns, not overflowed.
    QTest::newRow("huge width") << "%44444444444d|" << QVariantList{7}
                                << QString(1023, QLatin1Char(' ')) + QStringLiteral("7|");
}

void TestLanguage::printfFormatting()
{
    QFETCH(QString, format);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    // value() gives an invalid QVariant for a position beyond the list, so these three can be read
    // whatever the row holds.
    QVariant a0 = args.value(0), a1 = args.value(1), a2 = args.value(2);
    QString result;
    // Every case passes exactly as many arguments as the row has. Always passing three would turn
    // the missing argument into one that is present but invalid. A row with more than three would
    // need a case of its own.
    switch (args.size()) {
    case 0: result = CLanguage::FormatPrintf(format, {}); break;
    case 1: result = CLanguage::FormatPrintf(format, {a0}); break;
    case 2: result = CLanguage::FormatPrintf(format, {a0, a1}); break;
    default: result = CLanguage::FormatPrintf(format, {a0, a1, a2}); break;
    }
    QCOMPARE(result, expected);
}

// Rows for the other style of format, in which arguments are numbered and a translation may
// therefore use them in a different order.
void TestLanguage::messageFormatting_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << "Delete the file <%1> ?" << QStringList{"Bank"} << "Delete the file <Bank> ?";
    QTest::newRow("order") << "%2-%1" << QStringList{"a", "b"} << "b-a";
    // Here %n is a line break and %% a percent sign, while a percent sign before other punctuation
    // gives just that character.
    QTest::newRow("specials") << "a%nb%%c%.%!" << QStringList{} << "a\nb%c.!";
    QTest::newRow("printf spec") << "<%1!s!>" << QStringList{"x"} << "<x>";
    // The text ends at %0 and what follows it is dropped.
    QTest::newRow("ends at %0") << "abc%0def" << QStringList{} << "abc";
    // An argument is inserted as it is and not searched again, so a file name that contains %2 or
    // %s cannot disturb the message.
    QTest::newRow("argument with placeholders") << "%1" << QStringList{"%2 %s"} << "%2 %s";
}

void TestLanguage::messageFormatting()
{
    QFETCH(QString, format);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(CLanguage::FormatMessage(format, args), expected);
}

void TestLanguage::listingAndCombo()
{
    writeFile(*m_folder, QStringLiteral("zeta.lng"), kIdLine + "\"A\"=\"Z\"\n");
    writeFile(*m_folder, QStringLiteral("Alpha.lng"), kIdLine + "\"A\"=\"Alpha\"\n");
    writeFile(*m_folder, QStringLiteral("beta.lng"), kIdLine + "\"A\"=\"Beta\"\n");
    // Has the right extension but not the identification line, and other.txt has the line but not
    // the extension. Both must be missing from the list, which leaves three files.
    writeFile(*m_folder, QStringLiteral("nolang.lng"), "first line without the text\n\"A\"=\"N\"\n");
    writeFile(*m_folder, QStringLiteral("other.txt"), kIdLine);
    CLanguage &language = m_app->Language();
    QComboBox combo;
    QVERIFY(language.FillLanguageCombo(m_folder->path(), &combo));
    QCOMPARE(language.LanguageFiles().size(), 3);
    QStringList shown;
    for (int i = 0; i < combo.count(); ++i)
        shown << combo.itemText(i);
    QCOMPARE(shown, (QStringList{"Alpha", "beta", "zeta"}));
    // The item data, not the row, leads to the file: the combo box is sorted, and GetLanguageFile
    // takes the number stored with the entry.
    for (int i = 0; i < combo.count(); ++i)
        QVERIFY(language.GetLanguageFile(combo.itemData(i).toInt()).endsWith(combo.itemText(i) + QStringLiteral(".lng")));
    // Numbers outside 0 to 2 give an empty path here, as there are three files.
    QCOMPARE(language.GetLanguageFile(-1), QString());
    QCOMPARE(language.GetLanguageFile(3), QString());

    // A folder without language files makes the call fail, and the three entries of the earlier
    // listing must be gone as well.
    ProgramFolder empty(QStringLiteral("Tessaveldrimoor"), false);
    QVERIFY(!language.FillLanguageCombo(empty.path(), &combo));
    QCOMPARE(combo.count(), 0);
}

void TestLanguage::languageListSortsAsTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("order");
    // English treats Í as a kind of I, so the next letters decide and Ísl comes before Ita. Case
    // is no obstacle either: "english" stands between Deutsch and the names with I.
    QTest::newRow("English") << "en_US" << QStringList{"Deutsch", "english", "Íslenska", "Italiano", "Zulu"};
    // Icelandic sorts Í as a letter of its own, right after I.
    QTest::newRow("Icelandic") << "is_IS" << QStringList{"Deutsch", "english", "Italiano", "Íslenska", "Zulu"};
}

void TestLanguage::languageListSortsAsTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, order);
    // A QLocale built without arguments is the current default, kept here for the guard. The guard
    // also runs when a failed check leaves the test early, so later tests do not sort by this
    // row's locale.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    // Each file translates A as its own name, which lets the loop below prove that an entry loads
    // the very file it shows.
    for (const QString &name : order)
        writeFile(*m_folder, name + QStringLiteral(".lng"), kIdLine + "\"A\"=\"" + name.toUtf8() + "\"\n");
    QComboBox combo;
    QVERIFY(m_app->Language().FillLanguageCombo(m_folder->path(), &combo));
    QStringList shown;
    for (int i = 0; i < combo.count(); ++i) {
        shown << combo.itemText(i);
        // Each entry still loads the file it shows.
        QCOMPARE(m_app->Language().Load(m_app->Language().GetLanguageFile(combo.itemData(i).toInt())), 0);
        QCOMPARE(m_app->Language().Translate(QStringLiteral("A")), combo.itemText(i));
    }
    QCOMPARE(shown, order);
}

void TestLanguage::shippedLanguagesAreComplete_data()
{
    QTest::addColumn<QString>("file");
    // English.lng is not among them, as the test counts a translation equal to the English text as
    // missing.
    for (const char *name : {"Italiano.lng", "Espanol.lng", "Deutsch.lng", "Francais.lng"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Gathers every text that the string table and the dialog templates contain and looks each one up
// in the shipped file. A new string or control therefore makes this test fail until all four
// translations have it.
void TestLanguage::shippedLanguagesAreComplete()
{
    QFETCH(QString, file);
    CLanguage &language = m_app->Language();
    QCOMPARE(language.Load(ProgramFolder::shippedLanguageFolder() + file), 0);
    QVERIFY(language.IsLoaded());
    // Its own help, not the English one.
    QVERIFY(language.HelpFileName().startsWith(QStringLiteral("Tessaveldrimoor_")));

    QStringList texts;
    for (int id : StringTable::Ids()) {
        if (!isAddress(id))
            texts << StringTable::Text(id);
    }
    for (int id : DialogTemplates::AllIds()) {
        const DialogTemplate &dialog = *DialogTemplates::ById(id);
        texts << dialog.caption;
        for (const ControlTemplate &control : dialog.controls)
            texts << control.text;
    }
    // The program's name, and words that read the same in a language.
    QStringList sameEverywhere{"Tessaveldrimoor", "OK", "Ok"};
    if (file == QStringLiteral("Italiano.lng"))
        sameEverywhere << "&No" << "&Backup" << "Password";
    else if (file == QStringLiteral("Espanol.lng"))
        sameEverywhere << "&No" << "%1 bytes";
    else if (file == QStringLiteral("Deutsch.lng"))
        sameEverywhere << "Tessaveldrimoor Version" << "Archive" << "Text";
    else if (file == QStringLiteral("Francais.lng"))
        sameEverywhere << "Archives";
    QStringList missing;
    for (const QString &text : std::as_const(texts)) {
        const QString english = text.trimmed();
        if (english.isEmpty() || sameEverywhere.contains(english))
            continue;
        // Untranslated texts are collected and reported together at the end, whereas the first
        // translation with different placeholders stops the test at once. Even numbered
        // placeholders have to stand in the English order.
        const QString translated = language.Translate(english);
        if (translated == english)
            missing << english;
        else
            QCOMPARE(placeholders(translated), placeholders(english));
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(" | "))));
}

// Uses a plain CDialog on the save template, not CSalva, so that TranslateWindow alone changes the
// texts and can be called before and after a language is loaded.
void TestLanguage::translateWindow()
{
    CDialog dialog(DialogTemplates::SaveChanges());
    dialog.EnsureCreated();
    QCOMPARE(dialog.GetDlgItemText(Ctl::SaveChanges::Save), QStringLiteral("&Save"));

    // No language: nothing changes.
    m_app->Language().TranslateWindow(&dialog);
    QCOMPARE(dialog.GetWindowText(), QStringLiteral("Tessaveldrimoor - Save the changes ?"));

    QCOMPARE(m_app->Language().Load(ProgramFolder::shippedLanguageFolder() + QStringLiteral("Italiano.lng")), 0);
    // Texts are translated by looking up what the control shows at that moment. A name set by the
    // program stays as it is only because the language file has no entry for it.
    dialog.SetDlgItemText(Ctl::SaveChanges::FileName, QStringLiteral("Bank"));
    m_app->Language().TranslateWindow(&dialog);
    QVERIFY(dialog.GetWindowText() != QStringLiteral("Tessaveldrimoor - Save the changes ?"));
    QCOMPARE(dialog.GetDlgItemText(Ctl::SaveChanges::Save), m_app->Language().Translate(QStringLiteral("&Save")));
    QVERIFY(dialog.GetDlgItemText(Ctl::SaveChanges::Save) != QStringLiteral("&Save"));
    QCOMPARE(dialog.GetDlgItemText(Ctl::SaveChanges::FileName), QStringLiteral("Bank")); // a name has no translation
    // The label is searched for by its translated text among all controls; a single match is
    // enough.
    bool labelTranslated = false;
    for (QWidget *control : dialog.Controls()) {
        if (auto *label = qobject_cast<QLabel *>(control))
            labelTranslated |= label->text() == m_app->Language().Translate(QStringLiteral("Repeat the password"));
    }
    QVERIFY(labelTranslated);
}

// Meant for test functions whose table has the three columns of addWindowRows. It returns null
// when the language does not load, because the check macros leave a function with a plain return
// and cannot be used where a value is due; the caller checks the pointer.
std::unique_ptr<CDialog> TestLanguage::openWindowOfRow()
{
    QFETCH(int, dialog);
    QFETCH(bool, newFileForm);
    QFETCH(QString, file);
    if (m_app->Language().Load(ProgramFolder::shippedLanguageFolder() + file) != 0)
        return nullptr;
    std::unique_ptr<CDialog> window = openWindow(m_app.get(), dialog, newFileForm);
    // The window belongs to the caller and is destroyed at the end of the test, so the application
    // must not go on holding it as its main window.
    m_app->SetMainWnd(nullptr);
    return window;
}

void TestLanguage::everyTextFitsItsControl_data()
{
    addWindowRows(kShippedLanguages);
}

void TestLanguage::everyTextFitsItsControl()
{
    // With Caps Lock on, so that its warning shows and is measured too.
    CapsLock::SetQueryForTests([]() -> std::optional<bool> { return true; });
    const auto keyboardBack = qScopeGuard([] { CapsLock::SetQueryForTests({}); });
    const std::unique_ptr<CDialog> window = openWindowOfRow();
    QVERIFY(window);
    const QStringList cut = textsThatDoNotFit(*window);
    // All texts that are cut appear in one message under the name of the row, so a translator sees
    // the whole window at once.
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("%1:\n  ").arg(QString::fromLatin1(QTest::currentDataTag()))
                                       + cut.join(QStringLiteral("\n  "))));
}

void TestLanguage::buttonsInARowShareOneFont_data()
{
    addWindowRows(kShippedLanguages);
}

void TestLanguage::buttonsInARowShareOneFont()
{
    const std::unique_ptr<CDialog> window = openWindowOfRow();
    QVERIFY(window);
    // The window is really shown here and waited for, so that the fonts and positions read below
    // are those of a window on the screen.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Push buttons side by side draw their captions in the same cut of the font, and
    // each caption still shows whole.
    QMap<int, QStringList> rows;
    for (QWidget *control : window->Controls()) {
        auto *button = qobject_cast<CButtonST *>(control);
        if (!button || button->IsCheckBox() || !button->isVisibleTo(window.get()) || button->text().isEmpty())
            continue;
        const QFont font = button->CaptionFont();
        // A font on which no stretch was set reports AnyStretch, which is written here as the
        // normal width of 100.
        const int stretch = font.stretch() == QFont::AnyStretch ? 100 : font.stretch();
        rows[button->geometry().top()] << QStringLiteral("%1 %2").arg(font.key()).arg(stretch);
        QVERIFY2(button->CaptionOverflow() <= 0, qPrintable(button->text()));
    }
    for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
        const QStringList fonts = row.value();
        // A row exists only once a button was added to it, so first() always has an entry; a row
        // of one button passes by itself.
        QVERIFY2(fonts.count(fonts.first()) == fonts.size(), qPrintable(fonts.join(QStringLiteral(" | "))));
    }
}

void TestLanguage::titleFitsItsWindow_data()
{
    // Lists its own three windows instead of calling addWindowRows. The newFileForm column is
    // false throughout but still needed, as openWindowOfRow fetches it.
    QTest::addColumn<int>("dialog");
    QTest::addColumn<bool>("newFileForm");
    QTest::addColumn<QString>("file");
    for (const QString &file : kShippedLanguages) {
        for (int id : {int(Dlg::Main), int(Dlg::PasswordOnly), int(Dlg::Rename)})
            QTest::addRow("%d %s", id, qPrintable(file)) << id << false << file;
    }
}

void TestLanguage::titleFitsItsWindow()
{
    // A window manager draws the title in a bold cut of the desktop's font, between the
    // window's icon and its buttons (close, maximise, minimise): what is left of the
    // window's width for the title once they have their room.
    constexpr int kTitleBarControls = 120;
    const std::unique_ptr<CDialog> window = openWindowOfRow();
    QVERIFY(window);
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int needed = QFontMetrics(titleFont).horizontalAdvance(window->windowTitle());
    // A window 400 px wide leaves 280 px for the title, so a title of 281 px in the bold font
    // fails.
    const int room = window->width() - kTitleBarControls;
    QVERIFY2(needed <= room, qPrintable(QStringLiteral("\"%1\": %2 px, room for %3 px")
                                            .arg(window->windowTitle())
                                            .arg(needed)
                                            .arg(room)));
}

void TestLanguage::noTwoControlsShareAMnemonic_data()
{
    // The translations choose their own letters. (Two built-in English captions of the
    // main window share one: "&Close" and "&Change Folder", "&Language" and "Find in a&ll
    // archive ->"; they are the program's given captions and stay as they are.)
    addWindowRows(QStringList(kShippedLanguages.mid(1)));
}

// Collects the shortcut of each visible button and group box of the window and fails at the first
// one that is already taken, naming both captions.
void TestLanguage::noTwoControlsShareAMnemonic()
{
    const std::unique_ptr<CDialog> window = openWindowOfRow();
    QVERIFY(window);
    QHash<QKeySequence, QString> owners;
    for (QWidget *control : window->Controls()) {
        if (!control->isVisibleTo(window.get()))
            continue;
        // Other controls give an empty text and so no shortcut. An & in a label or in the content
        // of an edit field is not counted.
        const QString text = qobject_cast<QAbstractButton *>(control) || qobject_cast<QGroupBox *>(control)
            ? CDialog::ControlText(control)
            : QString();
        // Yields the key combination of a caption, such as Alt+S for "&Save", so captions are
        // compared by the key pressed and not by their spelling.
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty())
            continue;
        QVERIFY2(!owners.contains(key), qPrintable(QStringLiteral("\"%1\" and \"%2\" both take %3")
                                                       .arg(owners.value(key), text, key.toString())));
        owners.insert(key, text);
    }
}

void TestLanguage::everyControlHasAnAccessibleName_data()
{
    addWindowRows(kShippedLanguages);
}

// Asks Qt's accessibility interfaces what a screen reader would be told about each control, in
// each window and language. The checks after the common loop apply only to the main window and the
// language chooser.
void TestLanguage::everyControlHasAnAccessibleName()
{
    QFETCH(int, dialog);
    const std::unique_ptr<CDialog> window = openWindowOfRow();
    QVERIFY(window);
    const auto nameOf = [](QWidget *control) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        // A control without an accessible interface gives an empty name and so fails the check
        // below instead of crashing it.
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };

    // Every control the keyboard reaches is named; a button by its caption without the
    // mnemonic sign (a check box whose text is a label beside it, by that label's text); a
    // password field never gives its text away.
    const QString secret = QStringLiteral("s3cret-Pa55");
    QStringList labels;
    // Only visible labels count, because a button without a caption must be named by a text that
    // the user can also see.
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->isVisibleTo(window.get()))
            labels << label->text();
    }
    for (QWidget *control : window->Controls()) {
        // Controls that the Tab key does not reach, such as labels, are left out.
        if (!control->isVisibleTo(window.get()) || !(control->focusPolicy() & Qt::TabFocus))
            continue;
        const QString name = nameOf(control);
        const int id = control->property("ctrlId").toInt();
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(QStringLiteral("control %1").arg(id)));
        if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            QString caption = button->text();
            // Removes the sign and keeps the character after it: "&Save" becomes "Save", and "A &&
            // B" becomes "A & B".
            caption.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
            if (caption.isEmpty())
                QVERIFY2(labels.contains(name), qPrintable(QStringLiteral("control %1: %2").arg(id).arg(name)));
            else
                QCOMPARE(name, caption);
        }
        auto *edit = qobject_cast<QLineEdit *>(control);
        if (edit && edit->echoMode() == QLineEdit::Password) {
            // The secret is put in first and then looked for in the name, value, description and
            // text interface, any of which could reveal it. Asking an empty field would prove
            // nothing.
            edit->setText(secret);
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(edit);
            QVERIFY(accessible->state().passwordEdit);
            for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
                QVERIFY(!accessible->text(kind).contains(secret));
            if (QAccessibleTextInterface *shown = accessible->textInterface())
                QVERIFY(!shown->text(0, secret.size()).contains(secret));
        }
    }

    // The main window's controls without a label of their own carry names of the string
    // table; the status line adds the name of the open archive to its own.
    if (dialog == Dlg::Main) {
        const CLanguage &language = m_app->Language();
        // Pairs a control with the string that names it. A main window control that gets its name
        // from the string table can be added here as one more line.
        const struct
        {
            int control, name;
        } named[] = {
            {Ctl::ArchiveList, Str::NameArchiveList},
            {Ctl::Editor, Str::NameEditor},
            {Ctl::FindText, Str::NameFindText},
            {Ctl::FindAllText, Str::NameFindAllText},
            {Ctl::Status, Str::NameStatus},
        };
        for (const auto &expected : named) {
            QVERIFY(!language.LoadText(expected.name).isEmpty());
            QCOMPARE(nameOf(window->GetDlgItem(expected.control)), language.LoadText(expected.name));
        }
        // Until now the status line was empty and its name was the plain string; with a text in it
        // the name becomes that string, a colon and the text.
        window->SetDlgItemText(Ctl::Status, QStringLiteral("Bank"));
        const QString statusName = language.LoadText(Str::NameStatus) + QStringLiteral(": Bank");
        QCOMPARE(nameOf(window->GetDlgItem(Ctl::Status)), statusName);
        // The size grip says what it is for.
        auto *grip = window->findChild<QSizeGrip *>();
        QVERIFY(grip);
        QCOMPARE(nameOf(grip), language.LoadText(Str::NameSizeGrip));
    }

    // The language list is called by what it is for; the language it shows is its value.
    if (dialog == Dlg::SelectLanguage) {
        auto *list = window->Item<QComboBox>(Ctl::SelectLanguage::Languages);
        // The program folder of these tests has no language files, so the list may be too short.
        // Two entries are needed for the change of selection below to have an effect.
        if (list->count() < 2)
            list->addItems({QStringLiteral("Deutsch"), QStringLiteral("Italiano")});
        QCOMPARE(nameOf(list), m_app->Language().LoadText(Str::NameLanguageList));
        QCOMPARE(nameOf(list), m_app->Language().Translate(QStringLiteral("Select language")));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(accessible->role(), QAccessible::ComboBox);
        QCOMPARE(accessible->text(QAccessible::Value), list->currentText());
        // Moves to the last entry to show that the value follows the selection while the name
        // stays the same.
        list->setCurrentIndex(list->count() - 1);
        QCOMPARE(accessible->text(QAccessible::Value), list->currentText());
        QCOMPARE(nameOf(list), m_app->Language().LoadText(Str::NameLanguageList));
    }
}

void TestLanguage::defaultButtonIsAnnounced_data()
{
    QTest::addColumn<int>("dialog");
    QTest::addColumn<bool>("dontSaveByDefault");
    QTest::addColumn<int>("expected"); // the control Enter presses; -1 for none
    for (int id : DialogTemplates::AllIds()) {
        // The expected button is read from the template: the control of the default push button
        // kind, or -1 if the dialog has none.
        int expected = -1;
        for (const ControlTemplate &control : DialogTemplates::ById(id)->controls) {
            if (control.kind == ControlKind::DefPushButton)
                expected = control.id;
        }
        QTest::addRow("%d", id) << id << false << expected;
    }
    // The one case where the template does not decide: a field of CSalva moves the default to
    // another button.
    QTest::newRow("save question, Don't save by default") << int(Dlg::SaveChanges) << true
                                                          << int(Ctl::SaveChanges::DontSave);
}

void TestLanguage::defaultButtonIsAnnounced()
{
    QFETCH(int, dialog);
    QFETCH(bool, dontSaveByDefault);
    QFETCH(int, expected);
    std::unique_ptr<CDialog> window;
    if (dontSaveByDefault) {
        auto save = std::make_unique<CSalva>();
        save->m_strFileName = QStringLiteral("Bank");
        // Has to be set before EnsureCreated. As openWindow has no parameter for it, this row
        // builds its window here.
        save->m_bDontSaveByDefault = true;
        save->EnsureCreated();
        window = std::move(save);
    } else {
        window = openWindow(m_app.get(), dialog, false);
        m_app->SetMainWnd(nullptr);
    }
    // Exactly the button that Enter presses says it is the default.
    QStringList announced;
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        if (accessible->state().defaultButton)
            announced << QString::number(button->property("ctrlId").toInt());
    }
    // Compares the whole list, so a second button that also announced itself as default would fail
    // as well as a missing one.
    QCOMPARE(announced, expected == -1 ? QStringList() : QStringList{QString::number(expected)});
}

void TestLanguage::messageBoxAnnouncesItsDefaultButton_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<int>("expected");
    // Without a DefButton flag the first button is the default. DefButton2 and DefButton3 move it
    // to the second and third, which are No and Cancel in these boxes.
    QTest::newRow("OK") << uint(Box::Ok | Box::IconInformation) << int(QMessageBox::Ok);
    QTest::newRow("Yes/No, Yes") << uint(Box::YesNo | Box::IconQuestion) << int(QMessageBox::Yes);
    QTest::newRow("Yes/No, No") << uint(Box::YesNo | Box::IconQuestion | Box::DefButton2) << int(QMessageBox::No);
    QTest::newRow("Yes/No/Cancel, Cancel") << uint(Box::YesNoCancel | Box::IconQuestion | Box::DefButton3)
                                           << int(QMessageBox::Cancel);
}

void TestLanguage::messageBoxAnnouncesItsDefaultButton()
{
    QFETCH(uint, type);
    QFETCH(int, expected);
    m_app->SetMessageBoxResponder({}); // a real box
    QList<int> announced;
    bool shown = false;
    // Queued before MessageBox is called, which does not return until the box is closed. The step
    // refers to local variables of the test, and these live on while the box is open.
    queueModalSteps({[&](QWidget *front) {
        auto *box = qobject_cast<QMessageBox *>(front);
        if (!box)
            return;
        shown = true;
        for (QAbstractButton *button : box->buttons()) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
            if (accessible && accessible->state().defaultButton)
                announced << int(box->standardButton(button));
        }
        // Clicking closes the box and lets MessageBox return.
        box->button(QMessageBox::StandardButton(expected))->click();
    }});
    m_app->MessageBox(QStringLiteral("Question"), type);
    // Without this a step that never met a message box would show up only as an empty list of
    // announced buttons.
    QVERIFY(shown);
    QCOMPARE(announced, QList<int>{expected});
}

void TestLanguage::languageListTellsItsChoice_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("choice");
    QTest::newRow("none loaded") << QString() << QStringLiteral("Deutsch");
    QTest::newRow("English") << QStringLiteral("English.lng") << QStringLiteral("Italiano");
    // The entry is called by the NAME line of its file, Español, not by the file name Espanol.
    QTest::newRow("Francais") << QStringLiteral("Francais.lng") << QStringLiteral("Espa\u00f1ol");
}

void TestLanguage::languageListTellsItsChoice()
{
    QFETCH(QString, file);
    QFETCH(QString, choice);
    if (!file.isEmpty())
        QCOMPARE(m_app->Language().Load(ProgramFolder::shippedLanguageFolder() + file), 0);
    // Has to come before EnsureCreated, as the dialog fills its list from this folder while it is
    // being built.
    m_app->SetProgramFolderPath(ProgramFolder::shippedLanguageFolder()); // only read: the list shows its files
    CDlgLng dialog;
    dialog.EnsureCreated();
    auto *combo = dialog.Item<QComboBox>(Ctl::SelectLanguage::Languages);
    QVERIFY(combo->count() > 1);
    // Its name is its label; the language chosen is its value and the selected item of
    // its list, whichever way the choice is made.
    const auto check = [&](const QString &expected) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(combo);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), m_app->Language().LoadText(Str::NameLanguageList));
        QCOMPARE(accessible->text(QAccessible::Value), expected);
        QCOMPARE(accessible->childCount(), 1);
        QAccessibleInterface *list = accessible->child(0);
        QVERIFY(list);
        QStringList selected;
        // Every item is asked, so an old choice still marked as selected after a change would
        // appear as a second name.
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface *item = list->child(i);
            if (item && item->state().selected)
                selected << item->text(QAccessible::Name);
        }
        QCOMPARE(selected, QStringList{expected});
    };
    // The same check after three ways of choosing: the entry offered at the start, one set by the
    // program and one reached with the keyboard.
    check(combo->currentText());
    combo->setCurrentIndex(combo->findText(choice));
    check(choice);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    check(combo->itemText(0));
}

void TestLanguage::languageDialogLoadsTheShownFile()
{
    // Names that sort differently from the order of the folder listing.
    writeFile(*m_folder, QStringLiteral("b-second.lng"), kIdLine + "\"Yes\"=\"Two\"\n");
    writeFile(*m_folder, QStringLiteral("A-first.lng"), kIdLine + "\"Yes\"=\"One\"\n");
    for (int row = 0; row < 2; ++row) {
        // Each pass starts with no language loaded and no stored setting, so the result of the
        // first choice cannot influence the second.
        m_app->Language() = CLanguage();
        QFile::remove(m_folder->settingsFile());
        CDlgLng dialog;
        queueModalSteps({[row](QWidget *shown) {
            auto *combo = shown->findChild<QComboBox *>();
            // Row 0 is A-first and row 1 is b-second, as the list is sorted by name without regard
            // to case. The translation of Yes then tells which file was really loaded.
            combo->setCurrentIndex(row);
            clickItem(shown, Ctl::SelectLanguage::Ok);
        }});
        QCOMPARE(dialog.DoModal(), int(IDOK));
        const QString expected = row == 0 ? QStringLiteral("One") : QStringLiteral("Two");
        QCOMPARE(m_app->Language().Translate(QStringLiteral("Yes")), expected);
        const QString file = row == 0 ? QStringLiteral("A-first.lng") : QStringLiteral("b-second.lng");
        // The setting holds the bare file name without its folder.
        QCOMPARE(m_app->Ini().ReadText(QStringLiteral("Setup"), QStringLiteral("Language")), file);
    }
    // Choosing the language the setting already names ends with Cancel and writes nothing.
    CDlgLng again;
    queueModalSteps({[](QWidget *shown) {
        shown->findChild<QComboBox *>()->setCurrentIndex(1);
        clickItem(shown, Ctl::SelectLanguage::Ok);
    }});
    QCOMPARE(again.DoModal(), int(IDCANCEL));
}

// The dialog must not be left by Escape, Enter or the close button, and must stay open after a
// file that fails to load. Only its Abort button ends it here.
void TestLanguage::languageDialogKeysAndFailures()
{
    writeFile(*m_folder, QStringLiteral("Good.lng"), kIdLine + "\"Yes\"=\"Si\"\n");
    CDlgLng dialog;
    bool stayedOpen = false;
    queueModalSteps({[&](QWidget *shown) {
        QTest::keyClick(shown, Qt::Key_Escape);
        QTest::keyClick(shown, Qt::Key_Return);
        shown->close();
        // Gives the event loop time to carry out a closing that was merely requested, which would
        // otherwise go unnoticed.
        QTest::qWait(20);
        stayedOpen = shown->isVisible();
        // The file loses its identification line after the listing.
        writeFile(*m_folder, QStringLiteral("Good.lng"), "broken\n");
        clickItem(shown, Ctl::SelectLanguage::Ok);
        // The failed load has already been reported by now, and the dialog must still be there for
        // another choice.
        QVERIFY(shown->isVisible());
        clickItem(shown, Ctl::SelectLanguage::Abort);
    }});
    QCOMPARE(dialog.DoModal(), int(IDCANCEL));
    QVERIFY(stayedOpen);
    // Exactly one box: the keys and the close request before it must not have produced any
    // message.
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, QStringLiteral("Error in the language file.\n\nPlease retray."));
    QCOMPARE(m_boxes->last().icon(), unsigned(Box::IconError));
    // The failed choice leaves neither an active language nor a settings file behind.
    QVERIFY(!m_app->Language().IsLoaded());
    QVERIFY(!QFile::exists(m_folder->settingsFile()));
}

void TestLanguage::languageDialogComparesFilesNotSpellings_data()
{
    // The stored setting; whether it is a second name (a link) of the chosen file.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("result");
    QTest::newRow("same name") << "Deutsch.lng" << false << int(IDCANCEL);
    // Where letter case matters, deutsch.lng names no existing file, so choosing Deutsch is a real
    // change: the dialog ends with OK and the setting is rewritten.
    QTest::newRow("other letter case, no such file") << "deutsch.lng" << false << int(IDOK);
    QTest::newRow("other name of the same file") << "German.lng" << true << int(IDCANCEL);
}

void TestLanguage::languageDialogComparesFilesNotSpellings()
{
    QFETCH(QString, stored);
    QFETCH(bool, link);
    QFETCH(int, result);
    const QString chosen = writeFile(*m_folder, QStringLiteral("Deutsch.lng"), kIdLine + "\"Yes\"=\"Ja\"\n");
    // Where file names ignore case, the stored spelling would find the chosen file and the row's
    // expectation would not hold. The last condition keeps the row with the identical name from
    // being skipped.
    if (!link && QFile::exists(m_folder->filePath(stored)) && stored != QStringLiteral("Deutsch.lng"))
        QSKIP("file names ignore letter case here");
    if (link && !QFile::link(chosen, m_folder->filePath(stored)))
        QSKIP("no links here");
    QVERIFY(m_app->Ini().WriteText(Setting::Language, stored));
    CDlgLng dialog;
    queueModalSteps({[](QWidget *shown) {
        auto *combo = static_cast<CDialog *>(shown)->Item<QComboBox>(Ctl::SelectLanguage::Languages);
        combo->setCurrentIndex(combo->findText(QStringLiteral("Deutsch")));
        clickItem(shown, Ctl::SelectLanguage::Ok);
    }});
    QCOMPARE(dialog.DoModal(), result);
    // The chosen language is in use after either result; the result only tells whether the setting
    // had to change.
    QCOMPARE(m_app->Language().Translate(QStringLiteral("Yes")), QStringLiteral("Ja"));
    // After Cancel the setting keeps the spelling it had, so German.lng is not replaced by the
    // name of the file it links to.
    const QString expectedSetting = result == IDOK ? QStringLiteral("Deutsch.lng") : stored;
    QCOMPARE(m_app->Ini().ReadText(Setting::Language), expectedSetting);
}

// Supplies main() with the application object that widgets need and runs the slots of the class.
// The moc output is included below because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestLanguage)
#include "tst_lang.moc"
