/*
 * Runs the main window and its dialogs through what a user does, and checks the outcome in the
 * widgets, the message boxes and the files on disk. A test writes archives into the working
 * folder, makes the window, queues steps for the dialogs to come and then sends a command: the
 * steps have to be queued first, because a modal dialog holds up the sender until a step closes
 * it. The steps leave the names of the dialogs they met in a list, while message boxes are
 * recorded in m_boxes, which also gives the answers prepared for them in order. Faults, waits and
 * time are controlled through m_hooks and MockClock, so failures and delays come at a chosen
 * moment. The functions ending in _data supply the rows that the function of the same name runs
 * through, with init and cleanup around every row.
 */
#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/ArchiveEditor.h"
#include "app/CMyListBox.h"
#include "archive/CDeletedDlg.h"
#include "archive/CHistoryDlg.h"
#include "archive/CPathDialog.h"
#include "archive/CSalva.h"
#include "archive/FolderWatch.h"
#include "framework/controls/CButtonST.h"
#include "framework/controls/CColorStaticST.h"
#include "core/archive/ArchiveText.h"
#include "core/archive/ListOrder.h"
#include "core/archive/PathRules.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/CRandomRange.h"
#include "core/store/FolderRekey.h"
#include "lock/ClipboardGuard.h"
#include "resources/ResourceIds.h"
#include "FailingAllocator.h"
#include "resources/ResourceIds.h"
#include "TestSupport.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QTextBlock>
#include <QTreeWidget>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Step = ModalStep;

// Leaves a dialog by the keyboard instead of by one of its buttons. The key goes to the dialog
// itself, so it does not matter which control has the focus.
Step pressEscape()
{
    return [](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
}

// The save dialog in either form: the fields typed, then Save (or Create).
Step fillSave(const QString &password, const QString &repeat, const QString &fileName = QString())
{
    // The copies are needed: the step runs later, inside the modal loop of the dialog, when the
    // arguments of this call may be gone.
    return [=](QWidget *dialog) {
        // A null name leaves the field as it is, which is right for an archive that is already
        // open, where the field is disabled. A name that is empty but not null would be typed.
        if (!fileName.isNull())
            setItemText(dialog, Ctl::SaveChanges::FileName, fileName);
        setItemText(dialog, Ctl::SaveChanges::Password, password);
        setItemText(dialog, Ctl::SaveChanges::Repeat, repeat);
        clickItem(dialog, Ctl::SaveChanges::Save);
    };
}

// Answers the rename dialog with a name and Ok. When the name is refused the dialog stays, so a
// test that expects a refusal without a file error queues a second step that leaves it.
Step typeNewName(const QString &name)
{
    return [name](QWidget *dialog) {
        setItemText(dialog, Ctl::RenameArchive::NewName, name);
        clickItem(dialog, Ctl::RenameArchive::Ok);
    };
}

} // namespace

// QObject has to be the first base, as moc requires. ProgramFixture brings what the tests share:
// the program (m_app), the recorded message boxes (m_boxes), the hooks for faults and waits
// (m_hooks) and the working folder (m_work).
class TestArchive : public QObject, protected ProgramFixture
{
    Q_OBJECT

private slots:
    // Qt Test finds its functions among the private slots and treats init, cleanup and names
    // ending in _data specially. Renaming a test means renaming its _data function with it, or the
    // rows are lost and QFETCH finds no data.
    void init();
    void cleanup();

    // Opening and the password prompt.
    void samePasswordOpensWithoutPromptAndCloseForgetsIt();
    void wrongPasswordsEndTheProgram_data();
    void wrongPasswordsEndTheProgram();
    void cancelledPromptLeavesNothingOpen();
    void passwordPromptNamesItsArchive_data();
    void passwordPromptNamesItsArchive();
    void unreadableArchiveShowsNumberedError();

    // The save question, save and change of password.
    void version1ArchiveAsksAndIsSavedAsVersion2();
    void version1TextThatIsNoTextDefaultsToDontSave_data();
    void version1TextThatIsNoTextDefaultsToDontSave();
    void abortKeepsTheEditedText_data();
    void abortKeepsTheEditedText();
    void saveDialogChecksThePasswords();
    void modernProtectionSavedOpenedDamagedAndConverted();
    void newArchivesFollowTheSetting_data();
    void newArchivesFollowTheSetting();
    void modernBoxAsksHoweverItIsUnticked_data();
    void modernBoxAsksHoweverItIsUnticked();
    void olderNoteShowsOnlyWhileUnticked();
    void strengthFollowsThePasswordAndTheBox_data();
    void strengthFollowsThePasswordAndTheBox();
    void savedArchiveKeepsItsVersion_data();
    void savedArchiveKeepsItsVersion();
    void failedSaveStillCountsAsChanged();
    void saveWaitsForAnotherWriter_data();
    void saveWaitsForAnotherWriter();
    void saveChangesThePasswordInTheFolder_data();
    void saveChangesThePasswordInTheFolder();
    void folderPasswordChangeLeavesOutWhatChangedMeanwhile();
    void menuGivesTheFolderModernProtection_data();
    void menuGivesTheFolderModernProtection();
    void textReadsBackByteForByte_data();
    void textReadsBackByteForByte();
    void decodingInPieces_data();
    void decodingInPieces();
    void editorFilledInPiecesAsWhole_data();
    void editorFilledInPiecesAsWhole();
    void textBackToTheLoadedOneIsNotChanged();
    void savedArchiveIsNotAskedAbout_data();
    void savedArchiveIsNotAskedAbout();
    void saveNeverReplacesAFileItDidNotRead_data();
    void saveNeverReplacesAFileItDidNotRead();
    void renameRefusesTheNameOfTheUnsavedArchive();
    void outOfMemoryKeepsTheText();

    // Keys.
    void strayEnterOpensNothing_data();
    void strayEnterOpensNothing();

    // Controls.
    void enableRules();
    void altKeysNeverTypeIntoAField_data();
    void altKeysNeverTypeIntoAField();
    void focusComesBackAfterNestedQuestions_data();
    void focusComesBackAfterNestedQuestions();

    // The list and the working folder.
    void listShowsArchivesSorted();
    void listOrderIgnoresCaseNotLocale_data();
    void listOrderIgnoresCaseNotLocale();
    void listTakesFilesAndLinksToThem();
    void sortAgreesWithTheComparison_data();
    void sortAgreesWithTheComparison();
    void sortAgreesInLongAndWideNames_data();
    void sortAgreesInLongAndWideNames();
    void refillLeavesWhatStays_data();
    void refillLeavesWhatStays();
    void startUpFolderAndLastFile_data();
    void startUpFolderAndLastFile();
    void deleteAsksTwice_data();
    void deleteAsksTwice();
    void renameOntoExistingArchiveFails();
    void invalidNamesAreRefused_data();
    void invalidNamesAreRefused();
    void newRefusesAnExistingArchiveName();
    void folderWatchWaitsForTheBurstsEnd_data();
    void folderWatchWaitsForTheBurstsEnd();
    void listFollowsTheFolder();
    void listWaitsForAnOpenDialog();
    void openArchiveChangedOnDiskIsNoted();
    void changesOnDiskAreToldFromLookAlikes_data();
    void changesOnDiskAreToldFromLookAlikes();
    void selectionFollowsARenameElsewhere_data();
    void selectionFollowsARenameElsewhere();
    void vanishedFolderComesBack();
    void folderMovedWithItsParentIsLookedFor();

    // The archives' history.
    void historyShowsComparesAndUsesAVersion();
    void historyAsksForAnotherPassword();
    void historyCopiesSelectedLines_data();
    void historyCopiesSelectedLines();
    void deletedArchiveComesBack_data();
    void deletedArchiveComesBack();
    void saveUnderANewPasswordReenciphersTheHistory();

    // The folder chooser.
    void pathRules_data();
    void pathRules();
    void folderChooserCreatesLevelByLevel_data();
    void folderChooserCreatesLevelByLevel();
    void folderChooserStartsAtHome();

private:
    // The window is returned to the test as its owner, so it ends with the test function, before
    // cleanup stops the program it belongs to.
    std::unique_ptr<CArchiveDlg> createWindow();
    // Reads through the program's own settings object, with an empty string as the fallback, so a
    // test sees what the window has stored by then.
    QString iniText(Setting setting) const { return m_app->Ini().ReadText(setting, QString()); }
};

// Called by Qt Test before every test function and before every row of one with data. When the
// check fails, Qt Test does not run the test function, so no test works on a program that did not
// start.
void TestArchive::init()
{
    QVERIFY(startProgram());
}

// Called after every row, also after one that failed, so that the next row begins with a program
// of its own.
void TestArchive::cleanup()
{
    stopProgram();
}

// Makes the window without running its modal loop: commands are sent to it directly and return to
// the test. Archives written before this call are in its first list; those written later need
// RefreshArchiveList or the folder watch before they can be selected.
std::unique_ptr<CArchiveDlg> TestArchive::createWindow()
{
    return createMainWindow(m_app.get());
}

// Follows the remembered password through open, second open, close and open again. The count of
// prompts in seen tells at which of them the password was still known.
void TestArchive::samePasswordOpensWithoutPromptAndCloseForgetsIt()
{
    // The text is stored with CR LF, but the editor shows a bare LF, so the comparison with the
    // editor further down has "\n" where the file has "\r\n".
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "account 1234\r\n", "shared"));
    QVERIFY(writeArchiveFile(workFile("Mail.kvn"), "login", "shared"));
    auto window = createWindow();
    QStringList seen;

    select(*window, "Bank");
    queueModalSteps({typePassword("shared")}, &seen);
    window->SendCommand(Ctl::Open);
    QCOMPARE(seen, QStringList{"CPwdOnly"});
    QCOMPARE(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText(), QStringLiteral("account 1234\n"));

    // The remembered password fits the second archive: no prompt. The one step queued
    // here is for the prompt after Close.
    queueModalSteps({typePassword("shared")}, &seen);
    select(*window, "Mail");
    window->SendCommand(Ctl::Open);
    // Still one: the step queued above was not used up, so no dialog came between the command and
    // this line.
    QCOMPARE(seen.size(), 1);
    QVERIFY(window->IsArchiveOpen());
    QCOMPARE(window->Item<CColorStaticST>(Ctl::Status)->text(), QStringLiteral("Mail"));
    QCOMPARE(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText(), QStringLiteral("login"));
    // The last archive opened is stored at once, under its name in the list and without the
    // extension.
    QCOMPARE(iniText(Setting::LastFile), QStringLiteral("Mail"));

    // Nothing was edited and the file can check its password, so Close asks nothing. A save
    // question here would take the step that is meant for the prompt below.
    window->SendCommand(Ctl::Close);
    QVERIFY(!window->IsArchiveOpen());
    // The password went with the archive: Bank asks for it again.
    select(*window, "Bank");
    window->SendCommand(Ctl::Open);
    QCOMPARE(seen, (QStringList{"CPwdOnly", "CPwdOnly"}));
    QCOMPARE(window->Item<CColorStaticST>(Ctl::Status)->text(), QStringLiteral("Bank"));
    QVERIFY(m_boxes->shown().isEmpty());
}

// The columns give what is typed at the prompts in turn and whether the archive opens. The rows
// cover the limit from both sides: the third password may still be the right one, a third wrong
// one ends the program.
void TestArchive::wrongPasswordsEndTheProgram_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<bool>("opens");
    QTest::newRow("three wrong") << QStringList{"w1", "w2", "w3"} << false;
    QTest::newRow("right at the second prompt") << QStringList{"w1", "right"} << true;
    QTest::newRow("right at the third prompt") << QStringList{"w1", "w2", "right"} << true;
}

void TestArchive::wrongPasswordsEndTheProgram()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, opens);
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "secret", "right"));
    // Made directly instead of by createWindow, because this test runs the window's own modal loop
    // with DoModal: whether the program ends is seen from that loop returning.
    CArchiveDlg window;
    m_app->SetMainWnd(&window);
    QStringList seen;
    // Both flags start as false and are set inside the loop. The checks come after DoModal, when
    // the window has closed and could no longer be asked for its state as it was then.
    bool opened = false;
    bool endedByOpen = false;
    QString text;
    // This step runs inside the main window's loop. Its Open command brings up the password
    // prompts, and they take the steps that are queued behind this one, so the step goes on only
    // when the last prompt is answered.
    QList<Step> steps{[&](QWidget *main) {
        select(window, "Bank");
        window.SendCommand(Ctl::Open);
        opened = window.IsArchiveOpen();
        text = window.Item<QPlainTextEdit>(Ctl::Editor)->toPlainText();
        // Three wrong passwords close the main window from within the command, which shows here as
        // a window no longer visible. In the other rows the window is still there and has to be
        // left by Exit, or DoModal would not return.
        endedByOpen = !main->isVisible();
        if (!endedByOpen)
            clickItem(main, Ctl::Exit);
    }};
    // One step for each prompt, in the order of typing. They follow the step for the main window,
    // which comes first because its dialog is the first to appear.
    for (const QString &password : typed)
        steps << typePassword(password);
    queueModalSteps(steps, &seen);
    QCOMPARE(window.DoModal(), int(IDOK));
    // The main window's own dialog counts too: three wrong passwords give 1 + 3 = 4 entries, the
    // right one at the second prompt gives 1 + 2 = 3.
    QCOMPARE(seen.size(), typed.size() + 1);
    QCOMPARE(opened, opens);
    QCOMPARE(endedByOpen, !opens);
    QCOMPARE(text, opens ? QStringLiteral("secret") : QString());
    // The name is stored in the failing row as well, so the next start can select the archive
    // although it was not opened.
    QCOMPARE(iniText(Setting::LastFile), QStringLiteral("Bank"));
    QVERIFY(m_boxes->shown().isEmpty());
    // Wrong passwords change nothing in the file: it still opens with the right one.
    QCOMPARE(ArchiveFile::Read(workFile("Bank.kvn"), "right").text, QByteArray("secret"));
}

// Esc at the prompt is not a wrong password: the window goes on, no message comes, and the window
// is as it was before the attempt.
void TestArchive::cancelledPromptLeavesNothingOpen()
{
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "secret", "right"));
    auto window = createWindow();
    QStringList seen;
    select(*window, "Bank");
    queueModalSteps({pressEscape()}, &seen);
    // The method is called directly instead of through Ctl::Open because its result is wanted: it
    // tells an archive that was not opened from one that was.
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::NotOpened);
    QCOMPARE(seen, QStringList{"CPwdOnly"});
    QVERIFY(!window->IsArchiveOpen());
    QVERIFY(!window->Item<QPlainTextEdit>(Ctl::Editor)->isEnabled());
    QVERIFY(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText().isEmpty());
    QVERIFY(window->Item<CColorStaticST>(Ctl::Status)->text().isEmpty());
    // Null, not merely empty: an archive with an empty text may be open too, so the two states
    // have to be told apart.
    QVERIFY(window->LoadedText().isNull());
    QVERIFY(window->IsDlgItemEnabled(Ctl::Open)); // the entry is still selected and can be opened
    QVERIFY(m_boxes->shown().isEmpty());
}

// Two rows for each of the five languages, ten in all. The long name makes the line of the prompt
// wider than any of the fixed texts does, so the fit is checked at both ends.
void TestArchive::passwordPromptNamesItsArchive_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");
    for (const char *file : {"English.lng", "Italiano.lng", "Espanol.lng", "Deutsch.lng", "Francais.lng"}) {
        QTest::addRow("%s", file) << file << "Bank";
        QTest::addRow("%s, long name", file) << file << "Conto corrente della banca di famiglia con le password dei servizi online";
    }
}

void TestArchive::passwordPromptNamesItsArchive()
{
    // The prompt says in a line of its own which archive the password is for (every
    // archive of the list when it is for find in all archives); Cancel stands next to Ok.
    // Every text fits in every language.
    QFETCH(QString, language);
    QFETCH(QString, name);
    // The language is loaded before the window is made, so that the window and the prompts it
    // opens take their texts from it. Load returns 0 when the file was read.
    QCOMPARE(m_app->Language().Load(m_folder->filePath(language)), 0);
    QVERIFY(writeArchiveFile(workFile(name + QStringLiteral(".kvn")), "secret", "right"));
    auto window = createWindow();
    QStringList lines;
    QStringList cut;
    // One step serves both prompts. It gathers the texts and the captions that are cut in lists
    // outside it, and they are compared once the dialogs are closed: a check that fails inside a
    // step returns from the step alone, not from the test.
    auto cancel = [&](QWidget *shown) {
        auto *prompt = static_cast<CDialog *>(shown);
        auto *line = prompt->Item<QLabel>(Ctl::PasswordOnly::Archive);
        auto *ok = prompt->Item<CButtonST>(Ctl::PasswordOnly::Ok);
        auto *cancelButton = prompt->Item<CButtonST>(Ctl::PasswordOnly::Cancel);
        QVERIFY(line && ok && cancelButton);
        // Reads the line as a screen reader gets it, so the test also holds the accessible name to
        // the text shown.
        lines << QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name);
        // A label narrower than the width its text asks for would cut the text. The text itself is
        // kept, so that a failure names what did not fit.
        if (line->sizeHint().width() > line->width())
            cut << line->text();
        for (CButtonST *button : {ok, cancelButton}) {
            if (button->CaptionOverflow() > 0)
                cut << button->text();
        }
        // Next to each other means the same top edge and Cancel wholly to the right of Ok, which
        // holds only as long as no longer caption makes them overlap.
        QCOMPARE(cancelButton->geometry().top(), ok->geometry().top());
        QVERIFY(cancelButton->geometry().left() > ok->geometry().right());
        QCOMPARE(cancelButton->text(), m_app->Language().Translate(QStringLiteral("Cancel")));
        clickItem(shown, Ctl::PasswordOnly::Cancel);
    };
    QStringList seen;
    select(*window, name);
    queueModalSteps({cancel}, &seen);
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::NotOpened);
    QVERIFY(!window->IsArchiveOpen());

    // Find in all archives needs a text to look for before its command asks for the password. The
    // prompt is the same dialog, with another line in it.
    window->SetDlgItemText(Ctl::FindAllText, QStringLiteral("secret"));
    queueModalSteps({cancel}, &seen);
    window->SendCommand(Ctl::FindAll);
    QCOMPARE(seen, (QStringList{"CPwdOnly", "CPwdOnly"}));
    QVERIFY(!window->IsArchiveOpen());

    // In the order of the two prompts: first the one that names the archive, then the one for all
    // archives.
    const QStringList expected{m_app->Language().FormatMessageText(Str::PasswordForArchive, {name}),
                               m_app->Language().LoadText(Str::PasswordForAll)};
    QCOMPARE(lines, expected);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
    QVERIFY(m_boxes->shown().isEmpty());
}

// A file that is no archive is refused before any password is asked for, which is why no step is
// queued here.
void TestArchive::unreadableArchiveShowsNumberedError()
{
    writeAll(workFile("Broken.kvn"), "not an archive at all");
    auto window = createWindow();
    select(*window, "Broken");
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::NotOpened);
    QCOMPARE(m_boxes->shown().size(), 1);
    // The error number, the icon and the help context are checked together, as F1 in the box leads
    // to the page for that error through the context.
    QCOMPARE(m_boxes->last().text, QStringLiteral("Error 204 in the decrypt the data, press F1 for help"));
    QCOMPARE(m_boxes->last().icon(), unsigned(Box::IconError));
    QCOMPARE(m_boxes->last().helpContext, Help::ArchiveError);
    QVERIFY(!window->IsArchiveOpen());

    // The quiet form says nothing.
    m_boxes->clear();
    QCOMPARE(window->OpenSelectedArchive(false), CArchiveDlg::NotOpened);
    QVERIFY(m_boxes->shown().isEmpty());
}

// Follows an archive of the oldest version through open, close and save. It counts as something to
// save although nobody edited it, because it is still in the old version.
void TestArchive::version1ArchiveAsksAndIsSavedAsVersion2()
{
    QVERIFY(writeVersion1ArchiveFile(workFile("Old.kvn"), "old notes\r\nline 2", "pw"));
    QCOMPARE(ArchiveFile::ReadHeader(workFile("Old.kvn")).ChecksPassword(), false);
    auto window = createWindow();
    QStringList seen;
    select(*window, "Old");
    // A version-1 archive cannot tell a wrong password, so the prompt comes once.
    queueModalSteps({typePassword("pw")}, &seen);
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    QCOMPARE(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText(), QStringLiteral("old notes\nline 2"));
    // The window passes on what the file's header says. Without a password check in the file, the
    // window cannot know whether the text it shows is the right one.
    QVERIFY(!window->ChecksPassword());

    // Unedited, it still asks on Close; Save writes version 2.
    queueModalSteps({fillSave("pw", "pw")}, &seen);
    window->SendCommand(Ctl::Close);
    QCOMPARE(seen, (QStringList{"CPwdOnly", "CSalva"}));
    QVERIFY(!window->IsArchiveOpen());
    // The first bytes of the file tell its version, so this looks at the disk itself and not at
    // what the program reports of it.
    QVERIFY(readAll(workFile("Old.kvn")).startsWith("Tessaveldrimoor2"));
    const ArchiveFile::ReadResult reread = ArchiveFile::Read(workFile("Old.kvn"), "pw");
    QCOMPARE(reread.code, ArchiveFile::Code::Ok);
    // The new file can tell a wrong password, which the old one could not. The text keeps its CR
    // LF through the editor and back.
    QVERIFY(reread.ChecksPassword());
    QCOMPARE(reread.text, QByteArray("old notes\r\nline 2"));
}

// Both rows open the same file and differ only in the password typed. Either one opens it, as
// nothing in a version-1 file can refuse a password.
void TestArchive::version1TextThatIsNoTextDefaultsToDontSave_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("looksLikeText");
    QTest::newRow("its own password") << "pw" << true;
    QTest::newRow("a wrong password") << "wrong" << false;
}

// A version-1 archive opens with any password. When what it deciphers to is no text, Enter
// at its save question does not write that over the notes: Don't save is the default,
// and the status line says why.
void TestArchive::version1TextThatIsNoTextDefaultsToDontSave()
{
    QFETCH(QString, password);
    QFETCH(bool, looksLikeText);
    const QByteArray notes = "Bank: 1234 5678\r\nPIN of the card: 0000\r\nMail: someone@example.org\r\n";
    QVERIFY(writeVersion1ArchiveFile(workFile("Old.kvn"), notes.repeated(4), "pw"));
    // Kept to show that the row with the wrong password leaves the file byte for byte as it was,
    // still in version 1.
    const QByteArray before = readAll(workFile("Old.kvn"));
    auto window = createWindow();
    QStringList seen;
    select(*window, "Old");
    queueModalSteps({typePassword(password)}, &seen);
    // Opened is expected in both rows: a wrong password is no error here but gives a text of other
    // bytes.
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    const QString note = m_app->Language().LoadText(Str::NotTextNote);
    // The note stands behind the name after two spaces, in the status line alone. ArchiveName must
    // stay the bare name, as the check after this one shows.
    QCOMPARE(window->GetDlgItemText(Ctl::Status), looksLikeText ? QStringLiteral("Old") : QStringLiteral("Old  ") + note);
    QCOMPARE(window->ArchiveName(), QStringLiteral("Old"));

    // Enter in the save question, as a user in a hurry presses it.
    m_boxes->answer(Box::IdYes); // lose the changes, if asked
    // Enter presses the default button of the dialog and nothing is typed: the fields already hold
    // the password the archive was opened with, so Enter alone can save in the row where Save is
    // the default.
    queueModalSteps({[](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Return); }}, &seen);
    window->SendCommand(Ctl::Close);
    QVERIFY(!window->IsArchiveOpen());
    // When the text looks like text, Enter saved it in version 2 without a question. Otherwise
    // Enter meant Don't save, and the answer prepared above was used for the question about losing
    // the changes.
    if (looksLikeText) {
        QVERIFY(m_boxes->shown().isEmpty());
        QCOMPARE(ArchiveFile::Read(workFile("Old.kvn"), "pw").text, notes.repeated(4));
        QVERIFY(readAll(workFile("Old.kvn")).startsWith("Tessaveldrimoor2"));
    } else {
        QCOMPARE(m_boxes->shown().size(), 1);
        QCOMPARE(m_boxes->last().text, m_app->Language().LoadText(Str::LoseChanges));
        QCOMPARE(readAll(workFile("Old.kvn")), before);
    }
}

// The rows are the commands that would leave the open archive. Abort has to stop each of them
// before it does its own work.
void TestArchive::abortKeepsTheEditedText_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("open") << Ctl::Open;
    QTest::newRow("close") << Ctl::Close;
    QTest::newRow("exit") << Ctl::Exit;
    QTest::newRow("new") << Ctl::New;
}

// Eight keys with an archive open and the same eight without one, sixteen rows. The set of enabled
// buttons differs between the two states, and so does the field that receives the key.
void TestArchive::altKeysNeverTypeIntoAField_data()
{
    QTest::addColumn<bool>("archiveOpen");
    QTest::addColumn<int>("key");
    // The mnemonics of buttons that are disabled at that moment, and letters of none.
    for (const bool open : {true, false}) {
        const char *state = open ? "archive open" : "no archive";
        // Only the first entry spells out its type; the compiler takes the pair type from it and
        // converts the other entries to it.
        for (const auto &[name, key] : {std::pair{"B", Qt::Key_B}, {"T", Qt::Key_T}, {"O", Qt::Key_O}, {"D", Qt::Key_D},
                                        {"R", Qt::Key_R}, {"Z", Qt::Key_Z}, {"Y", Qt::Key_Y}, {"Q", Qt::Key_Q}})
            QTest::addRow("%s, Alt+%s", state, name) << open << int(key);
    }
}

// A key with Alt that no enabled control takes is dropped, never typed; paste and AltGr
// (which is not Alt) still type.
void TestArchive::altKeysNeverTypeIntoAField()
{
    QFETCH(bool, archiveOpen);
    QFETCH(int, key);
    // An archive with an empty password opens without a prompt, so this test and others with
    // QByteArray() as the password queue no step for opening.
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "notes", QByteArray()));
    auto window = createWindow();
    // The window has to be shown and active: Qt delivers mnemonics and gives the keyboard focus
    // only in an active window, so without the wait the keys would test nothing.
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // With no archive open the editor is disabled and would take no key. The field for find in all
    // archives is enabled then, because the list has an entry.
    QWidget *field = window->GetDlgItem(Ctl::FindAllText);
    if (archiveOpen) {
        select(*window, "a");
        QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
        field = window->GetDlgItem(Ctl::Editor);
    }
    field->setFocus();
    const QString before = CDialog::ControlText(field);
    // The modified state is of interest only in the rows with an archive open; without one the
    // condition holds by its second part.
    QVERIFY(!window->IsArchiveModified() || !archiveOpen);
    QTest::keyClick(field, Qt::Key(key), Qt::AltModifier);
    QCOMPARE(CDialog::ControlText(field), before);
    // The key must not have acted as a command either: an archive that was open is still open, and
    // none was opened.
    QCOMPARE(window->IsArchiveOpen(), archiveOpen);

    // AltGr+Q on a German keyboard: "@", reported without Alt on X11 and as Ctrl+Alt on Windows.
    for (const Qt::KeyboardModifiers altGr : {Qt::KeyboardModifiers(Qt::GroupSwitchModifier),
                                              Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)}) {
        // The event is built by hand because it has to carry its text, the "@", together with the
        // modifiers of the platform. Both forms are sent on every platform.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_At, altGr, QStringLiteral("@"));
        QApplication::sendEvent(field, &press);
    }
    // At least one of the two events must have typed: which of the two forms counts as AltGr
    // depends on the platform.
    QVERIFY(CDialog::ControlText(field).count(QLatin1Char('@')) >= 1);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    // Ctrl alone still reaches the field as a shortcut, so dropping the keys with Alt has not
    // taken paste away.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(CDialog::ControlText(field).contains(QStringLiteral("pasted")));
}

// These are the commands that bring up the save question for an edited archive and give the
// keyboard back afterwards. Exit is not among them, since the window would end with it.
void TestArchive::focusComesBackAfterNestedQuestions_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("save") << Ctl::Save;
    QTest::newRow("close") << Ctl::Close;
    QTest::newRow("open") << Ctl::Open;
    QTest::newRow("new") << Ctl::New;
}

// Esc in the save question, then Yes at "lose the changes?": both boxes close, and the
// keyboard is the main window's again, in the control that had it.
void TestArchive::focusComesBackAfterNestedQuestions()
{
    QFETCH(int, command);
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "first", QByteArray()));
    QVERIFY(writeArchiveFile(workFile("b.kvn"), "second", QByteArray()));
    auto window = createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    select(*window, "a");
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    // The other archive is selected so that Open has something to open: for the archive that is
    // open already the command is disabled.
    select(*window, "b");
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    editor->setFocus();
    QTest::keyClicks(editor, "edited ");
    QVERIFY(window->IsArchiveModified());

    // Everything from here on that shows a message shows a real one, so the name of its class
    // appears in seen beside those of the dialogs.
    QStringList seen;
    // The lose-changes question is a real box here, so that its closing counts too.
    m_boxes.reset();
    // Presses the button itself, whatever the language calls it and whichever button is the
    // default.
    const Step yes = [](QWidget *box) { static_cast<QMessageBox *>(box)->button(QMessageBox::Yes)->click(); };
    QList<Step> steps{pressEscape(), yes};
    if (command == Ctl::New)
        steps << pressEscape() << yes; // and the new archive's own form, left the same way
    queueModalSteps(steps, &seen);
    window->SendCommand(command);
    // Only the first two are compared: the row for New goes on with its own form and a second
    // question, the others end here.
    QCOMPARE(seen.mid(0, 2), (QStringList{"CSalva", "QMessageBox"}));
    // Activation and focus come back through events of the window system, so they are waited for
    // instead of being read at once.
    QTRY_COMPARE(QApplication::activeWindow(), window.get());
    // When the command left no archive open, the editor is disabled and cannot have the focus.
    // Then it is enough that some control of the main window has it, so that the keyboard is not
    // lost.
    QWidget *expected = editor->isEnabled() ? static_cast<QWidget *>(editor) : nullptr;
    if (expected)
        QTRY_COMPARE(QApplication::focusWidget(), expected);
    else
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == window.get());
}

// Abort in the save question takes back the whole command: the archive, its edited text, the
// window and the file all stay as they were.
void TestArchive::abortKeepsTheEditedText()
{
    QFETCH(int, command);
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "first", QByteArray()));
    QVERIFY(writeArchiveFile(workFile("b.kvn"), "second", QByteArray()));
    const QByteArray before = readAll(workFile("a.kvn"));
    auto window = createWindow();
    select(*window, "a");
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    // The cursor stands at the start after opening. It is moved to the end so that the text
    // becomes "first edited", which is what the check below looks for.
    window->Item<QPlainTextEdit>(Ctl::Editor)->moveCursor(QTextCursor::End);
    window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral(" edited"));
    // Selecting another entry does not touch the open archive. It gives the Open row an archive to
    // go to, which Abort then has to prevent.
    select(*window, "b");

    QStringList seen;
    queueModalSteps({pressItem(Ctl::SaveChanges::Abort)}, &seen);
    window->SendCommand(command);
    QCOMPARE(seen, QStringList{"CSalva"});
    QVERIFY(window->IsArchiveOpen());
    QCOMPARE(window->Item<CColorStaticST>(Ctl::Status)->text(), QStringLiteral("a"));
    QCOMPARE(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText(), QStringLiteral("first edited"));
    QCOMPARE(window->result(), 0); // the window goes on
    QCOMPARE(readAll(workFile("a.kvn")), before);
    QVERIFY(m_boxes->shown().isEmpty());
}

// Takes the save dialog through a mismatch, a change of password and the way out without saving,
// and looks each time at what the file and the window have afterwards.
void TestArchive::saveDialogChecksThePasswords()
{
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "text", QByteArray()));
    auto window = createWindow();
    select(*window, "a");
    window->OpenSelectedArchive(true);

    // Different passwords are refused; the same new one twice changes the password.
    QStringList seen;
    QString fileField;
    bool fileFieldEnabled = true;
    // The first step also reads the name field before it answers: an archive that has a file shows
    // its name there, and the field is disabled, so a save cannot turn into a copy under another
    // name.
    queueModalSteps({[&](QWidget *dialog) {
                    auto *salva = static_cast<CDialog *>(dialog);
                    fileField = salva->GetDlgItemText(Ctl::SaveChanges::FileName);
                    fileFieldEnabled = salva->IsDlgItemEnabled(Ctl::SaveChanges::FileName);
                    fillSave("new", "other")(dialog);
                },
                fillSave("new", "new")},
               &seen);
    window->SendCommand(Ctl::Save);
    // Two entries for one save: the mismatch did not end the command, and the second step got the
    // dialog to type the passwords again.
    QCOMPARE(seen, (QStringList{"CSalva", "CSalva"}));
    QCOMPARE(fileField, QStringLiteral("a"));
    QVERIFY(!fileFieldEnabled);
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, QStringLiteral("The passwords are different, retry."));
    QCOMPARE(ArchiveFile::Read(workFile("a.kvn"), "new").text, QByteArray("text"));
    QVERIFY(!window->IsArchiveModified());
    // The window goes on with the new password: the next save dialog offers it, not the one the
    // archive was opened with.
    QCOMPARE(passwordOfferedToSave(*window), QStringLiteral("new"));

    // Don't save asks first; No keeps the dialog, Yes leaves it.
    m_boxes->clear();
    // Answers are used in the order they are prepared, so No belongs to the first press of Don't
    // save and Yes to the second.
    m_boxes->answer(Box::IdNo);
    m_boxes->answer(Box::IdYes);
    queueModalSteps({pressItem(Ctl::SaveChanges::DontSave), pressItem(Ctl::SaveChanges::DontSave)}, &seen);
    window->SendCommand(Ctl::Save);
    QCOMPARE(m_boxes->shown().size(), 2);
    QCOMPARE(m_boxes->last().text, QStringLiteral("Exit and lose the changes?"));
    // The second button, No, is the default, so that Enter pressed in a hurry does not throw the
    // changes away.
    QCOMPARE(m_boxes->last().type, unsigned(Box::YesNo | Box::IconQuestion | Box::DefButton2));
    // Two steps from the first save and two from this one. A dialog that stays open is listed
    // again for its next step, so the list counts steps, not separate dialogs.
    QCOMPARE(seen.size(), 4);
}

// The save dialog's "Modern protection" box: whether it was ticked, then ticked as asked.
Step fillSaveModern(const QString &password, bool modern, bool *wasTicked, const QString &fileName = QString())
{
    // The pointer is copied, not the flag it points to, so that flag has to live until the dialog
    // has closed. The password and the file name are copied whole.
    return [=](QWidget *dialog) {
        auto *box = static_cast<CDialog *>(dialog)->Item<CButtonST>(Ctl::SaveChanges::Modern);
        *wasTicked = box->GetCheck() != 0;
        // Clicks only when the state differs from the one wanted. A click on a box that is right
        // already would turn it round, and unticking a version-3 archive would bring up a question
        // the test has no answer for.
        if (*wasTicked != modern)
            clickItem(dialog, Ctl::SaveChanges::Modern);
        fillSave(password, password, fileName)(dialog);
    };
}

// Takes one archive through version 3, damage to its bytes, version 2 and back to version 3. The
// intact bytes are kept in between, so each damaged copy differs from a good file by one byte.
void TestArchive::modernProtectionSavedOpenedDamagedAndConverted()
{
    // Replaces the parameters of the key derivation for the test. This comes before the window is
    // made and before the first version-3 file is written, so all of the files here are made with
    // the same ones.
    ArchiveFile::SetKdfParamsForTesting({1, 8});
    QVERIFY(m_app->Ini().WriteNumber(Setting::NewArchiveFormat, 2));
    auto window = createWindow();
    QStringList seen;
    // Starts as true because the first check expects false: a step that did not run would leave it
    // and fail the check.
    bool ticked = true;

    // A new archive with the box ticked is saved as version 3.
    queueModalSteps({fillSaveModern("pw", true, &ticked, "Modern")}, &seen);
    // New does not write a file yet. The choice made in its form is kept by the window and comes
    // back in the save dialog, where the second step finds the box ticked.
    window->SendCommand(Ctl::New);
    QVERIFY(!ticked); // new archives get version 2 when the setting says so
    window->Item<QPlainTextEdit>(Ctl::Editor)->setPlainText(QStringLiteral("IBAN 1234"));
    queueModalSteps({fillSaveModern("pw", true, &ticked)}, &seen);
    window->SendCommand(Ctl::Save);
    QVERIFY(ticked);
    const QString path = workFile("Modern.kvn");
    QCOMPARE(ArchiveFile::ReadHeader(path).formatVersion, ArchiveFile::FormatVersion::V3);
    QCOMPARE(ArchiveFile::Read(path, "pw").text, QByteArray("IBAN 1234"));
    window->SendCommand(Ctl::Close);

    // It reopens with its password after the usual prompt for a wrong one.
    select(*window, "Modern");
    queueModalSteps({typePassword("wrong"), typePassword("pw")}, &seen);
    window->SendCommand(Ctl::Open);
    // The first two entries are the save dialogs of New and Save; what follows are the two
    // prompts, one for the wrong password and one for the right one.
    QCOMPARE(seen.mid(2), (QStringList{"CPwdOnly", "CPwdOnly"}));
    QVERIFY(window->IsArchiveOpen());
    QCOMPARE(window->ArchiveFormat(), ArchiveFile::FormatVersion::V3);
    QVERIFY(m_boxes->shown().isEmpty());
    window->SendCommand(Ctl::Close);

    // A changed byte is reported as damage, not as a wrong password.
    const QByteArray good = readAll(path);
    QByteArray bad = good;
    // The exclusive or with 0x10 turns one bit round, so the byte is sure to differ while the size
    // stays. The place is near the end of the file, behind the header, so the password is still
    // accepted and only the text is found to be changed.
    bad[bad.size() - 20] = char(bad.at(bad.size() - 20) ^ 0x10);
    writeAll(path, bad);
    queueModalSteps({typePassword("pw")}, &seen);
    select(*window, "Modern");
    window->SendCommand(Ctl::Open);
    QVERIFY(!window->IsArchiveOpen());
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, QStringLiteral("The text of the archive was changed or damaged (error 206)."));
    QCOMPARE(m_boxes->last().helpContext, Help::ArchiveError);
    window->SendCommand(Ctl::Close);
    // The intact bytes are put back before the next part, which damages other places one at a
    // time.
    writeAll(path, good);

    // A header refused before any password is checked is damage in its own words, which
    // say nothing of the password; no password is asked for.
    for (const int at : {17, 23}) { // the cipher's identifier, the passes beyond the limits
        // Each round starts from the intact bytes, so it has one changed byte and not those of the
        // round before.
        QByteArray refused = good;
        refused[at] = char(refused.at(at) ^ 0x10);
        writeAll(path, refused);
        m_boxes->clear();
        seen.clear();
        select(*window, "Modern");
        // No step is queued for a prompt here. The header is refused while it is read, so a prompt
        // would be a mistake, and seen, cleared above, would show it.
        window->SendCommand(Ctl::Open);
        QVERIFY(!window->IsArchiveOpen());
        QVERIFY(seen.isEmpty());
        QCOMPARE(m_boxes->shown().size(), 1);
        QCOMPARE(m_boxes->last().text, QStringLiteral("The archive is damaged: its header is cut short or holds values "
                                                      "no archive has (error 206)."));
        QCOMPARE(m_boxes->last().helpContext, Help::ArchiveError);
    }
    writeAll(path, good);

    // Unticking the box asks once; No keeps version 3, Yes writes version 2.
    m_boxes->clear();
    queueModalSteps({typePassword("pw")}, &seen);
    select(*window, "Modern");
    window->SendCommand(Ctl::Open);
    QVERIFY(window->IsArchiveOpen());
    m_boxes->answer(Box::IdNo);
    // The click brings up the question, which is answered No while the step waits in the click.
    // The state read after it is therefore the one the answer left, and the save that follows
    // still writes version 3.
    queueModalSteps({[&](QWidget *dialog) {
                        clickItem(dialog, Ctl::SaveChanges::Modern);
                        ticked = static_cast<CDialog *>(dialog)->Item<CButtonST>(Ctl::SaveChanges::Modern)->GetCheck();
                        fillSave("pw", "pw")(dialog);
                    }},
                    &seen);
    window->SendCommand(Ctl::Save);
    QVERIFY(ticked);
    QCOMPARE(m_boxes->last().text, QStringLiteral("Save this archive with the older protection (version 2)?"));
    QCOMPARE(ArchiveFile::ReadHeader(path).formatVersion, ArchiveFile::FormatVersion::V3);
    // The same question a second time, now answered Yes. The step unticks the box because it finds
    // it ticked and version 2 is wanted.
    m_boxes->answer(Box::IdYes);
    queueModalSteps({fillSaveModern("pw", false, &ticked)}, &seen);
    window->SendCommand(Ctl::Save);
    // Two boxes in all, one for each time the box was unticked; saving in the older version asks
    // nothing beyond that.
    QCOMPARE(m_boxes->shown().size(), 2);
    QCOMPARE(ArchiveFile::ReadHeader(path).formatVersion, ArchiveFile::FormatVersion::V2);
    QCOMPARE(ArchiveFile::Read(path, "pw").text, QByteArray("IBAN 1234"));

    // And back: ticked again, version 3.
    queueModalSteps({fillSaveModern("pw", true, &ticked)}, &seen);
    window->SendCommand(Ctl::Save);
    QVERIFY(!ticked);
    // Still two: going up to version 3 gives nothing away, so ticking the box asks nothing.
    QCOMPARE(m_boxes->shown().size(), 2);
    QCOMPARE(ArchiveFile::ReadHeader(path).formatVersion, ArchiveFile::FormatVersion::V3);
    QCOMPARE(ArchiveFile::Read(path, "pw").text, QByteArray("IBAN 1234"));
}

// The row without a setting shows the version a new archive gets by default, 3. The other two rows
// show that the setting is followed in both directions.
void TestArchive::newArchivesFollowTheSetting_data()
{
    QTest::addColumn<QString>("setting"); // [Setup] NewArchiveFormat; empty: not set
    QTest::addColumn<int>("version");
    QTest::newRow("not set") << QString() << 3;
    QTest::newRow("3") << QStringLiteral("3") << 3;
    QTest::newRow("2") << QStringLiteral("2") << 2;
}

void TestArchive::newArchivesFollowTheSetting()
{
    QFETCH(QString, setting);
    QFETCH(int, version);
    ArchiveFile::SetKdfParamsForTesting({1, 8});
    // An empty column means that the entry is not written at all, which is another case than an
    // entry with an empty value.
    if (!setting.isEmpty())
        QVERIFY(m_app->Ini().WriteText(Setting::NewArchiveFormat, setting));
    auto window = createWindow();
    QStringList seen;
    // Starts as the opposite of what is expected, so a step that did not run cannot pass the
    // check.
    bool ticked = version != 3;
    // The box is ticked as the setting says, and kept as it is.
    queueModalSteps({fillSaveModern("pw", version == 3, &ticked, "Fresh")}, &seen);
    window->SendCommand(Ctl::New);
    QCOMPARE(ticked, version == 3);
    window->Item<QPlainTextEdit>(Ctl::Editor)->setPlainText(QStringLiteral("notes"));
    queueModalSteps({fillSaveModern("pw", version == 3, &ticked)}, &seen);
    // A new archive counts as changed, so Close brings up the save dialog. There the box must show
    // the version chosen in the first form and not just the setting again.
    window->SendCommand(Ctl::Close);
    QCOMPARE(ticked, version == 3);
    QCOMPARE(ArchiveFile::ReadHeader(workFile("Fresh.kvn")).formatVersion, ArchiveFile::FormatFromNumber(version));
    QCOMPARE(ArchiveFile::Read(workFile("Fresh.kvn"), "pw").text, QByteArray("notes"));
}

void TestArchive::savedArchiveKeepsItsVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 2") << 2;
    QTest::newRow("version 3") << 3;
}

// The setting for new archives is left unset here, so new ones would get version 3. The row with
// version 2 shows that an existing file is not moved up by being saved.
void TestArchive::savedArchiveKeepsItsVersion()
{
    // New archives get version 3; one that is there already keeps its own when saved.
    QFETCH(int, version);
    ArchiveFile::SetKdfParamsForTesting({1, 8});
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();
    // Written with ArchiveFile::Write because the version has to be chosen; the helper the other
    // tests use takes none and gives version 2.
    QCOMPARE(ArchiveFile::Write(workFile("Kept.kvn"), "pw", "old text", random, ArchiveFile::FormatFromNumber(version)).code, ArchiveFile::Code::Ok);
    auto window = createWindow();
    select(*window, "Kept");
    queueModalSteps({typePassword("pw")});
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    // After opening, the cursor stands at the start, so what is inserted comes before the old
    // text: "new old text".
    window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral("new "));
    bool ticked = version != 3;
    QStringList seen;
    queueModalSteps({fillSaveModern("pw", version == 3, &ticked)}, &seen);
    window->SendCommand(Ctl::Close);
    QCOMPARE(seen, QStringList{"CSalva"});
    QCOMPARE(ticked, version == 3);
    QCOMPARE(ArchiveFile::ReadHeader(workFile("Kept.kvn")).formatVersion, ArchiveFile::FormatFromNumber(version));
    QCOMPARE(ArchiveFile::Read(workFile("Kept.kvn"), "pw").text, QByteArray("new old text"));
}

// The ways a user unticks a box: the mouse, Space, its mnemonic and a screen reader's
// actions (press clicks it as the mouse does, toggle changes the state alone; the toolkit
// lists only toggle for a check box, press is still taken by its name).
void untickAs(const QString &way, CButtonST *box, QWidget *dialog)
{
    // The mouse needs neither focus nor an active window, as the event is sent to the box itself.
    if (way == QLatin1String("click")) {
        QTest::mouseClick(box, Qt::LeftButton);
    } else if (way == QLatin1String("Space")) {
        // Space goes to the control that has the focus, so the box has to get it first, as it
        // would by the Tab key.
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_Space);
    } else if (way == QLatin1String("Alt+M")) {
        // A mnemonic works only in an active window. The key is sent to the dialog and not to the
        // box, so it is the dialog that finds the button belonging to the letter.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTest::keyClick(dialog, Qt::Key_M, Qt::AltModifier);
    } else {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
        QVERIFY(accessible && accessible->actionInterface());
        const QString action = way == QLatin1String("press action") ? QAccessibleActionInterface::pressAction()
                                                                     : QAccessibleActionInterface::toggleAction();
        if (action == QAccessibleActionInterface::toggleAction())
            QVERIFY(accessible->actionInterface()->actionNames().contains(action));
        accessible->actionInterface()->doAction(action);
    }
}

// One row for each branch of untickAs. The names of the rows are at the same time the values it
// compares with, so both have to be changed together.
void TestArchive::modernBoxAsksHoweverItIsUnticked_data()
{
    QTest::addColumn<QString>("way");
    for (const char *way : {"click", "Space", "Alt+M", "press action", "toggle action"})
        QTest::newRow(way) << QString::fromLatin1(way);
}

// Unticking the box of a version-3 archive asks, whichever way it is unticked; No keeps it
// ticked and Save writes version 3 again.
void TestArchive::modernBoxAsksHoweverItIsUnticked()
{
    QFETCH(QString, way);
    ArchiveFile::SetKdfParamsForTesting({1, 8});
    CRandomRange random;
    random.SetRange(127, 255);
    const QString path = workFile("Modern.kvn");
    QCOMPARE(ArchiveFile::Write(path, "pw", "IBAN 1234", random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    auto window = createWindow();
    select(*window, "Modern");
    QStringList seen;
    queueModalSteps({typePassword("pw")}, &seen);
    window->SendCommand(Ctl::Open);
    QCOMPARE(window->ArchiveFormat(), ArchiveFile::FormatVersion::V3);

    // Prepared before the command, as the question comes up while the step is still unticking the
    // box.
    m_boxes->answer(Box::IdNo);
    bool tickedBefore = false;
    bool tickedAfter = false;
    bool noteShown = true;
    // Four things are read inside the dialog: the box before and after, the button's pressed state
    // and the note. They are gone once the dialog closes, so the flags outside carry them to the
    // checks.
    queueModalSteps({[&](QWidget *dialog) {
                        auto *salva = static_cast<CDialog *>(dialog);
                        auto *box = salva->Item<CButtonST>(Ctl::SaveChanges::Modern);
                        tickedBefore = box->GetCheck();
                        untickAs(way, box, dialog);
                        // An accessible action may do its work only when the event loop runs
                        // again, so the question is waited for. The other ways have asked already
                        // by the time untickAs returns.
                        QTRY_COMPARE(m_boxes->shown().size(), 1);
                        QTRY_VERIFY(!box->isDown()); // a press action's click has ended
                        tickedAfter = box->GetCheck();
                        // isVisibleTo tells whether the note would show in the dialog, which does
                        // not depend on the dialog being on the screen at that moment.
                        noteShown = salva->GetDlgItem(Ctl::SaveChanges::OlderNote)->isVisibleTo(dialog);
                        fillSave("pw", "pw")(dialog);
                    }},
                    &seen);
    window->SendCommand(Ctl::Save);
    QCOMPARE(seen, (QStringList{"CPwdOnly", "CSalva"}));
    QVERIFY(tickedBefore);
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, QStringLiteral("Save this archive with the older protection (version 2)?"));
    QVERIFY(tickedAfter);
    QVERIFY(!noteShown);
    QCOMPARE(ArchiveFile::ReadHeader(path).formatVersion, ArchiveFile::FormatVersion::V3);
    QCOMPARE(ArchiveFile::Read(path, "pw").text, QByteArray("IBAN 1234"));
}

// The line on version 2 shows while the box is unticked and only then, in both forms; a
// refused untick leaves it hidden.
void TestArchive::olderNoteShowsOnlyWhileUnticked()
{
    const QString note = QStringLiteral("Version 2: parts of the text can be read without the password");
    {
        // Made without a modal loop, so that the test can click and look in turn. EnsureCreated
        // builds the controls, which do not exist before it.
        CSalva salva; // the new-archive form, version 2
        salva.EnsureCreated();
        salva.show();
        QWidget *line = salva.GetDlgItem(Ctl::SaveChanges::OlderNote);
        auto *box = salva.Item<CButtonST>(Ctl::SaveChanges::Modern);
        QVERIFY(!box->GetCheck());
        QVERIFY(line->isVisible());
        QCOMPARE(salva.GetDlgItemText(Ctl::SaveChanges::OlderNote), note);
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->GetCheck());
        QVERIFY(!line->isVisible());
        // The toggle action changes the state without a mouse or key event. The note has to follow
        // the state of the box and not the click, so it must come back this way too.
        untickAs(QStringLiteral("toggle action"), box, &salva);
        QVERIFY(!box->GetCheck());
        QVERIFY(line->isVisible());
        QVERIFY(m_boxes->shown().isEmpty()); // a new archive has nothing to lose
    }
    {
        CSalva salva; // a version-3 archive being saved
        salva.m_strFileName = QStringLiteral("Bank");
        // Set before EnsureCreated, so that the controls are filled from them: the box starts
        // ticked and the dialog knows that the archive was version 3, which makes unticking a step
        // down.
        salva.m_bModern = salva.m_bWasModern = true;
        salva.EnsureCreated();
        salva.show();
        QWidget *line = salva.GetDlgItem(Ctl::SaveChanges::OlderNote);
        auto *box = salva.Item<CButtonST>(Ctl::SaveChanges::Modern);
        QVERIFY(!line->isVisible());
        // The first click is refused and leaves the box and the line as they were; the second,
        // with the next answer, goes through. Two boxes in all is what the two clicks have to
        // give.
        m_boxes->answer(Box::IdNo);
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(box->GetCheck());
        QVERIFY(!line->isVisible());
        m_boxes->answer(Box::IdYes);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(m_boxes->shown().size(), 2);
        QVERIFY(!box->GetCheck());
        QVERIFY(line->isVisible());
        // Here the state is set by code, with no click at all, and the line follows it as well.
        box->SetCheckState(1);
        QVERIFY(!line->isVisible());
    }
}

// The limits for the bits are ranges and the times are patterns, so the estimate may shift a
// little without breaking the test. An alternative in a pattern is written with "|".
void TestArchive::strengthFollowsThePasswordAndTheBox_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("minBits"); // on the bar, which ends at 128
    QTest::addColumn<int>("maxBits");
    QTest::addColumn<QString>("version2"); // the time to guess, a pattern
    QTest::addColumn<QString>("version3");
    const QString underASecond = QStringLiteral("less than a second");
    const QString beyond = QStringLiteral("more than a million centuries");
    // With nothing typed the bar is at 0 and both versions show the shortest time.
    QTest::newRow("empty") << QString() << 0 << 0 << underASecond << underASecond;
    QTest::newRow("password") << QStringLiteral("password") << 0 << 4 << underASecond
                              << QStringLiteral("less than a second|about a second|about \\d+ seconds");
    // Thousands to millions of guesses a second for version 2, a few at most for version 3.
    QTest::newRow("words with digits") << QStringLiteral("Tr0ub4dor&3x") << 45 << 60
                                       << QStringLiteral("about \\d+ (days|years|centuries)")
                                       << QStringLiteral("about \\d+ centuries|") + beyond;
    // Both versions give the same text here, the longest time there is, although their guesses
    // cost differently. This is why the test compares the two texts only in the row between the
    // extremes.
    QTest::newRow("long random") << QStringLiteral("k8#Vq2!zR7mW@p4Lx9&T") << 100 << 128 << beyond << beyond;
}

// The bar and the time follow what is typed, and the time the protection chosen.
void TestArchive::strengthFollowsThePasswordAndTheBox()
{
    QFETCH(QString, password);
    QFETCH(int, minBits);
    QFETCH(int, maxBits);
    QFETCH(QString, version2);
    QFETCH(QString, version3);
    CSalva salva;
    salva.EnsureCreated();
    salva.show();
    auto *bar = salva.Item<QProgressBar>(Ctl::SaveChanges::Strength);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(accessible && accessible->valueInterface());
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Password strength"));
    // Read anew at each call, as the text changes with every key and with the box.
    const auto timeShown = [&salva] { return salva.GetDlgItemText(Ctl::SaveChanges::GuessTime); };
    const auto matches = [](const QString &pattern, const QString &text) {
        // The brackets hold the alternatives together. Without them "^" would belong to the first
        // one and "$" to the last, and a text that merely begins like the first would match.
        return QRegularExpression(QStringLiteral("^(%1)$").arg(pattern)).match(text).hasMatch();
    };
    QCOMPARE(bar->value(), 0);
    QCOMPARE(timeShown(), QStringLiteral("less than a second"));

    auto *field = salva.Item<QLineEdit>(Ctl::SaveChanges::Password);
    // Typed key by key, so the bar is brought up to date from each intermediate password as it is
    // for a user, and not from one text set as a whole.
    QTest::keyClicks(field, password);
    QVERIFY2(bar->value() >= minBits && bar->value() <= maxBits, qPrintable(QString::number(bar->value())));
    // A screen reader gets the value from the accessible interface; it must be the one the bar
    // shows.
    QCOMPARE(accessible->valueInterface()->currentValue().toInt(), bar->value());
    QVERIFY2(matches(version2, timeShown()), qPrintable(timeShown()));
    const QString asVersion2 = timeShown();

    // In the form for a new archive the box can be ticked and unticked without a question, so no
    // answers are prepared.
    QTest::mouseClick(salva.Item<CButtonST>(Ctl::SaveChanges::Modern), Qt::LeftButton);
    QVERIFY2(matches(version3, timeShown()), qPrintable(timeShown()));
    // True for the row with 45 to 60 bits alone. Its time lies between the shortest and the
    // longest text, so a change of protection has to show in it.
    if (minBits >= 45 && maxBits <= 60)
        QVERIFY(timeShown() != asVersion2);
    QTest::mouseClick(salva.Item<CButtonST>(Ctl::SaveChanges::Modern), Qt::LeftButton);
    // Unticked again, the time is the one from before: it depends on the password and the box, not
    // on the way there.
    QCOMPARE(timeShown(), asVersion2);

    // Back to nothing, one key at a time.
    for (int n = 0; n < password.size(); ++n)
        QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(field->text(), QString());
    QCOMPARE(bar->value(), 0);
    QCOMPARE(timeShown(), QStringLiteral("less than a second"));
}

// A save that fails partway must leave the file whole and the edit in the window, still counted as
// not saved.
void TestArchive::failedSaveStillCountsAsChanged()
{
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "text", QByteArray()));
    const QByteArray before = readAll(workFile("a.kvn"));
    auto window = createWindow();
    select(*window, "a");
    window->OpenSelectedArchive(true);
    window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral("more "));

    // Refuses whatever step the save reports to the hook, so it fails at the first one and nothing
    // takes the place of the archive.
    m_hooks->setSaveHook([](ArchiveFile::SaveStep, const QString &) { return false; });
    QStringList seen;
    queueModalSteps({fillSave("", "")}, &seen);
    window->SendCommand(Ctl::Save);
    // Two boxes for one failure: the first names the file, the second gives the numbered error
    // with its help page.
    QCOMPARE(m_boxes->shown().size(), 2);
    QVERIFY(m_boxes->shown().first().text.contains(QStringLiteral("a.kvn")));
    QCOMPARE(m_boxes->last().text, QStringLiteral("Error 103 in the crypt the data, press F1 for help"));
    QCOMPARE(m_boxes->last().helpContext, Help::ArchiveError);
    QCOMPARE(readAll(workFile("a.kvn")), before);
    QVERIFY(window->IsArchiveModified());

    // Closing still asks, and the answer can now be saved.
    m_hooks->setSaveHook({});
    queueModalSteps({fillSave("", "")}, &seen);
    window->SendCommand(Ctl::Close);
    QCOMPARE(seen, (QStringList{"CSalva", "CSalva"}));
    QCOMPARE(ArchiveFile::Read(workFile("a.kvn"), QByteArray()).text, QByteArray("more text"));
}

// Another program (here flock) holds the working folder while a save comes: past the wait
// a message offers to wait again or to cancel; the text is saved once the folder is free,
// and a cancelled save leaves the file as it was and the text still to save.
void TestArchive::saveWaitsForAnotherWriter_data()
{
    // One answer for each box that comes up, in order. The number of answers is also the number of
    // boxes expected.
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("releasedAtBox"); // the box whose showing sees the other writer end; 0: none
    QTest::addColumn<bool>("saved");

    QTest::newRow("cancelled") << QList<int>{Box::IdCancel} << 0 << false;
    QTest::newRow("retried once the other has ended") << QList<int>{Box::IdRetry} << 1 << true;
    // The first Retry meets the other writer again, so a second box has to come; the file is still
    // as it was when that one is cancelled.
    QTest::newRow("retried while it still writes, then cancelled") << QList<int>{Box::IdRetry, Box::IdCancel} << 0
                                                                    << false;
    QTest::newRow("retried twice") << QList<int>{Box::IdRetry, Box::IdRetry} << 2 << true;
}

void TestArchive::saveWaitsForAnotherWriter()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, releasedAtBox);
    QFETCH(bool, saved);
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "text", QByteArray()));
    const QByteArray before = readAll(workFile("a.kvn"));
    auto window = createWindow();
    select(*window, "a");
    window->OpenSelectedArchive(true);
    window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral("more "));

    QProcess otherWriter;
    // flock holds the lock on the folder for as long as its command runs. The command says "held"
    // and becomes cat, which runs until its input is closed, so the test decides when the lock
    // ends.
    otherWriter.start(QStringLiteral("flock"), {m_work->path(), QStringLiteral("-c"), QStringLiteral("echo held; exec cat")});
    // Without the program there is no other writer, and the test has nothing to say.
    if (!otherWriter.waitForStarted())
        QSKIP("no flock program here");
    // The output comes from inside the lock, so after it has been read the folder is certain to be
    // held. Without this wait the save could get there first.
    QVERIFY(otherWriter.waitForReadyRead(10000));
    QCOMPARE(otherWriter.readAll(), QByteArray("held\n"));
    // Closing the input ends cat, and with it flock and the lock. The wait that follows makes sure
    // the lock has gone before the test goes on.
    auto release = [&otherWriter] {
        otherWriter.closeWriteChannel();
        otherWriter.waitForFinished(10000);
    };
    // Ends the other writer on every way out of the test, also when a check fails and returns
    // early, and in the rows where no box does it.
    const auto releaseAtEnd = qScopeGuard(release);

    // Shortens the wait for the folder, which would otherwise hold up the test in front of each
    // box.
    m_hooks->setWriterWait(std::chrono::milliseconds(200));
    for (int answer : answers)
        m_boxes->answer(answer);
    int boxes = 0;
    // Called while a box is being shown, so the lock ends before the answer Retry is acted on. The
    // boxes are counted from 1; with 0 in the row the count does not match and the lock stays.
    m_boxes->onShow([&](const MessageBoxRecord &) {
        if (++boxes == releasedAtBox)
            release();
    });
    QStringList seen;
    queueModalSteps({fillSave("", "")}, &seen);
    window->SendCommand(Ctl::Save);
    // The save dialog is answered once. Waiting again repeats the writing and not the question
    // about the password.
    QCOMPARE(seen, QStringList{"CSalva"});
    QCOMPARE(m_boxes->shown().size(), answers.size());
    const QString folder = QDir::toNativeSeparators(m_work->path());
    for (const MessageBoxRecord &box : m_boxes->shown()) {
        QCOMPARE(box.text, m_app->Language().FormatMessageText(Str::FolderBusy, {folder}));
        QCOMPARE(box.buttons(), unsigned(Box::RetryCancel));
        QCOMPARE(box.icon(), unsigned(Box::IconWarning));
    }
    // A cancelled save is no save: the bytes on disk are the old ones and the window still has
    // something to write.
    if (saved) {
        QCOMPARE(ArchiveFile::Read(workFile("a.kvn"), QByteArray()).text, QByteArray("more text"));
        QVERIFY(!window->IsArchiveModified());
    } else {
        QCOMPARE(readAll(workFile("a.kvn")), before);
        QVERIFY(window->IsArchiveModified());
    }
}

// The first column is typed into both password fields. With the same password as before nothing is
// offered; with a new one the box appears, but nothing else in the folder is touched unless it is
// ticked.
void TestArchive::saveChangesThePasswordInTheFolder_data()
{
    QTest::addColumn<QString>("password"); // typed twice in the save dialog
    QTest::addColumn<bool>("tick");        // the check box is ticked
    QTest::addColumn<bool>("fail");        // writing the second other archive fails
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<QStringList>("message"); // the result box, line by line; empty: none
    QTest::addColumn<bool>("othersChanged");
    QTest::addColumn<int>("sharing"); // how many of B and C have the old password of A

    QTest::newRow("the same password offers nothing") << "old" << false << false << false << QStringList() << false << 2;
    QTest::newRow("left unticked") << "new" << false << false << true << QStringList() << false << 2;
    QTest::newRow("ticked") << "new" << true << false << true
                            << QStringList{"The password was also changed in 2 other archives of this folder.", "",
                                           "Left out, as version-1 archives cannot check their password:", "Old"}
                            << true << 2;
    // Here C has a password of its own, so only B is changed and the message speaks of one
    // archive, which has its own wording.
    QTest::newRow("ticked, one other") << "new" << true << false << true
                                       << QStringList{"The password was also changed in 1 other archive of this folder.", "",
                                                      "Left out, as version-1 archives cannot check their password:", "Old"}
                                       << true << 1;
    // The open archive is saved under the new password all the same. The failure concerns the
    // others, and B must not be left changed while C is not.
    QTest::newRow("a failure changes no other")
        << "new" << true << true << true
        << QStringList{"The password of the other archives was not changed: each of them is as it was."} << false << 2;
}

// A is the open archive, B has its password, C has it when sharing is 2, D has another one, and
// Old is a version-1 archive that cannot tell whether the password fits.
void TestArchive::saveChangesThePasswordInTheFolder()
{
    QFETCH(QString, password);
    QFETCH(bool, tick);
    QFETCH(bool, fail);
    QFETCH(bool, boxShown);
    QFETCH(QStringList, message);
    QFETCH(bool, othersChanged);
    QFETCH(int, sharing);
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "text A", "old"));
    QVERIFY(writeArchiveFile(workFile("B.kvn"), "text B", "old"));
    QVERIFY(writeArchiveFile(workFile("C.kvn"), "text C", sharing == 2 ? "old" : "other"));
    QVERIFY(writeArchiveFile(workFile("D.kvn"), "text D", "other"));
    QVERIFY(writeVersion1ArchiveFile(workFile("Old.kvn"), "text v1", "old"));
    // D has nothing to do with the old password, so its bytes are compared in all rows and not
    // just its text.
    const QByteArray otherBefore = readAll(workFile("D.kvn"));
    auto window = createWindow();
    select(*window, "A");
    queueModalSteps({typePassword("old")});
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    if (fail) {
        // Lets everything pass but the writing of C. B is dealt with as well by then or not at
        // all; in either case it has to open with the old password afterwards.
        m_hooks->setRekeyFaultHook([](FolderRekey::Step step, const QString &path) {
            return !(step == FolderRekey::Step::Write && path.endsWith(QLatin1String("C.kvn")));
        });
    }

    // The flags that must turn out false start as true, so the checks after the dialog cannot pass
    // without the step having run.
    bool shownBeforeTyping = true, shown = false, tickedAtFirst = true;
    QString accessibleName;
    queueModalSteps({[&](QWidget *dialog) {
        auto *salva = static_cast<CDialog *>(dialog);
        auto *box = salva->Item<CButtonST>(Ctl::SaveChanges::AlsoOthers);
        // Where Save stands before the box appears. The dialog has to move it down for the box and
        // leave it in place when there is none.
        const QPoint saveAt = salva->GetDlgItem(Ctl::SaveChanges::Save)->pos();
        shownBeforeTyping = box->isVisibleTo(dialog);
        setItemText(dialog, Ctl::SaveChanges::Password, password);
        setItemText(dialog, Ctl::SaveChanges::Repeat, password);
        // Read after both fields are filled: until then the two passwords differ and there is no
        // new password to offer the others.
        shown = box->isVisibleTo(dialog);
        tickedAtFirst = box->GetCheck();
        // One voice for it: the box is called by its own text, and no label beside it
        // says the same again.
        accessibleName = QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name);
        for (QLabel *label : dialog->findChildren<QLabel *>())
            QVERIFY2(label->text() != box->text(), qPrintable(label->text()));
        // The buttons make room for the box, below it.
        if (shown)
            QVERIFY(salva->GetDlgItem(Ctl::SaveChanges::Save)->y() > box->geometry().bottom());
        else
            QCOMPARE(salva->GetDlgItem(Ctl::SaveChanges::Save)->pos(), saveAt);
        if (tick) // a click on its text ticks it
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() * 3 / 4, box->height() / 2));
        clickItem(dialog, Ctl::SaveChanges::Save);
    }});
    window->SendCommand(Ctl::Save);
    finishModalSteps();
    QVERIFY(!shownBeforeTyping);
    QCOMPARE(shown, boxShown);
    QVERIFY(!tickedAtFirst);
    // The name is read in every row, so it has to be right even where the box stays hidden.
    QCOMPARE(accessibleName, QStringLiteral("Also change it in every archive of this folder that opens with the old password"));

    // The open archive has the password typed in any case.
    QCOMPARE(ArchiveFile::Read(workFile("A.kvn"), password.toLocal8Bit()).text, QByteArray("text A"));
    if (message.isEmpty()) {
        QVERIFY(m_boxes->shown().isEmpty());
    } else {
        QCOMPARE(m_boxes->shown().size(), 1);
        // The message is one text with line breaks, compared line by line, so that a failure shows
        // which part differs.
        QStringList lines = m_boxes->last().text.split(QLatin1Char('\n'));
        // After a failure the second line is the error of the file, whose words come from
        // elsewhere. It only has to name the file; then it is cut off and the first line is
        // compared.
        if (fail) {
            QVERIFY(lines.size() > 1 && lines.at(1).contains(QLatin1String("C.kvn")));
            lines = lines.mid(0, 1);
        }
        QCOMPARE(lines, message);
    }
    // What the archives that shared the password open with now. C is measured against it only when
    // it shared the password; otherwise it has to keep its own.
    const QByteArray expected = othersChanged ? "new" : "old";
    QCOMPARE(ArchiveFile::Read(workFile("B.kvn"), expected).text, QByteArray("text B"));
    QCOMPARE(ArchiveFile::Read(workFile("C.kvn"), sharing == 2 ? expected : "other").text, QByteArray("text C"));
    QCOMPARE(readAll(workFile("D.kvn")), otherBefore);
}

// Another program saves one of the folder's archives while the window changes their
// password: that archive keeps what the other program saved, and the message names it.
void TestArchive::folderPasswordChangeLeavesOutWhatChangedMeanwhile()
{
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "text A", "old"));
    QVERIFY(writeArchiveFile(workFile("B.kvn"), "text B", "old"));
    QVERIFY(writeArchiveFile(workFile("C.kvn"), "text C", "old"));
    auto window = createWindow();
    select(*window, "A");
    queueModalSteps({typePassword("old")});
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    // Once C is written and checked under the new password, before any takes its place.
    m_hooks->setRekeyFaultHook([this](FolderRekey::Step step, const QString &path) {
        // B is replaced at a moment when the new files have been made but have not taken the place
        // of the old ones. The result of the writing is passed on, so the step goes on as if
        // nothing had happened.
        if (step == FolderRekey::Step::Verify && path.endsWith(QLatin1String("C.kvn")))
            return writeArchiveFile(workFile("B.kvn"), "B saved elsewhere", "old");
        return true;
    });
    queueModalSteps({[](QWidget *dialog) {
        setItemText(dialog, Ctl::SaveChanges::Password, QStringLiteral("new"));
        setItemText(dialog, Ctl::SaveChanges::Repeat, QStringLiteral("new"));
        QWidget *box = static_cast<CDialog *>(dialog)->GetDlgItem(Ctl::SaveChanges::AlsoOthers);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() * 3 / 4, box->height() / 2));
        clickItem(dialog, Ctl::SaveChanges::Save);
    }});
    window->SendCommand(Ctl::Save);
    finishModalSteps();

    CLanguage &language = m_app->Language();
    QCOMPARE(m_boxes->shown().size(), 1);
    // Four lines: one archive changed, an empty line, the heading for what was left out, and the
    // name of B. The count is one because A, the open archive, is not among the others.
    QCOMPARE(m_boxes->last().text.split(QLatin1Char('\n')),
             (QStringList{language.LoadText(Str::RekeyChangedOne), QString(), language.LoadText(Str::RekeyLeftOutChanged),
                          QStringLiteral("B")}));
    QCOMPARE(ArchiveFile::Read(workFile("A.kvn"), "new").text, QByteArray("text A"));
    // B has the other program's text under the old password: putting the file prepared from its
    // earlier text there would have lost it.
    QCOMPARE(ArchiveFile::Read(workFile("B.kvn"), "old").text, QByteArray("B saved elsewhere"));
    QCOMPARE(ArchiveFile::Read(workFile("C.kvn"), "new").text, QByteArray("text C"));
}

namespace {

// Chooses the main window's menu entry that gives every archive of the folder version 3,
// and queues typing `password` into the prompt it opens once the menu has closed. False
// when the entry is not there or not enabled.
bool convertFolderFromMenu(CArchiveDlg &window, const QString &password, QStringList *seen)
{
    // Stays false when no menu opens, when the entry is missing or when it is disabled, so the
    // caller needs one check for the three cases.
    bool found = false;
    // Set up before the event is sent, because the menu runs its own loop inside sendEvent. The
    // timer fires in that loop, when the menu is on the screen, and acts as the user.
    QTimer::singleShot(0, &window, [&found] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Give every archive of this folder modern protection…")
                && action->isEnabled()) {
                found = true;
                action->trigger();
            }
        }
        // Closes the menu also when the entry was not found. Without it the menu's loop would go
        // on and sendEvent would not return.
        menu->close();
    });
    // Queued before the event as well: the prompt opens after the menu has closed, when this
    // function may already be on its way out.
    queueModalSteps({typePassword(password)}, seen);
    // The event carries the position in the window and on the screen, since a menu is placed by
    // the second.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&window, &event);
    return found;
}

} // namespace

// The rows differ in what is open and in what goes wrong; the folder has the same six files in
// each. The message lists them by what became of them, so it shows whether each was put in the
// right group.
void TestArchive::menuGivesTheFolderModernProtection_data()
{
    QTest::addColumn<QString>("password"); // typed into the prompt
    QTest::addColumn<QString>("open");     // the archive open meanwhile, with an edit; empty: none
    QTest::addColumn<bool>("fail");        // writing B fails
    QTest::addColumn<QStringList>("message"); // the result box, line by line
    QTest::addColumn<bool>("converted");   // A and B are version 3 now

    // This part is common to the rows that end without a failure: the version-1 archive and the
    // file that is no archive are left out whatever password is typed.
    const QStringList leftOut{"",      "Left out, as version-1 archives cannot check their password:",
                              "Old",   "",
                              "Left out, as they are no archives, are damaged or cannot be read:",
                              "Plain"};
    // A and B are the two converted. M is named apart because it opens with the password but has
    // nothing to gain, and D because it does not open.
    const QStringList done = QStringList{"Modern protection (version 3) was given to 2 archives of this folder.", "",
                                         "Left as they are, as they have modern protection already:", "M"}
        + leftOut + QStringList{"", "Left out, as they do not open with this password:", "D"};
    QTest::newRow("nothing open") << "pw" << QString() << false << done << true;
    QTest::newRow("an edited archive open") << "pw" << "A" << false << done << true;
    QTest::newRow("an archive of another password open") << "pw" << "D" << false << done << true;
    QTest::newRow("a failure converts none")
        << "pw" << "A" << true << QStringList{"No archive was converted: each of them is as it was."} << false;
    // With a password that fits nothing, M is listed with the archives that do not open: without
    // opening it, it cannot be said to be done already.
    QTest::newRow("no archive opens")
        << "nobody's" << QString() << false
        << QStringList{"No archive of this folder opens with this password: nothing was changed."} + leftOut
            + QStringList{"", "Left out, as they do not open with this password:", "A, B, D, M"}
        << false;
}

// Converts a folder that holds one of each kind and looks at three things: the message, the files,
// and the archive that was open with an edit while its file was exchanged.
void TestArchive::menuGivesTheFolderModernProtection()
{
    QFETCH(QString, password);
    QFETCH(QString, open);
    QFETCH(bool, fail);
    QFETCH(QStringList, message);
    QFETCH(bool, converted);
    ArchiveFile::SetKdfParamsForTesting({1, 8});
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "text A", "pw"));
    QVERIFY(writeArchiveFile(workFile("B.kvn"), "text B", "pw"));
    QCOMPARE(ArchiveFile::Write(workFile("M.kvn"), "pw", "text M", random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    QVERIFY(writeArchiveFile(workFile("D.kvn"), "text D", "other"));
    QVERIFY(writeVersion1ArchiveFile(workFile("Old.kvn"), "text v1", "pw"));
    QVERIFY(writeAll(workFile("Plain.kvn"), "not an archive"));
    // The bytes of all six files as they are before the command, by file name. What is not
    // converted is compared with them, which would also show a file written again with the same
    // text.
    QMap<QString, QByteArray> before;
    for (const char *name : {"A.kvn", "B.kvn", "M.kvn", "D.kvn", "Old.kvn", "Plain.kvn"})
        before.insert(QString::fromLatin1(name), readAll(workFile(name)));

    auto window = createWindow();
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    if (!open.isEmpty()) {
        select(*window, open);
        // D has its own password; A opens with the one the folder is converted with. Opening D
        // shows that the password asked for by the menu is not taken from the open archive.
        queueModalSteps({typePassword(open == QLatin1String("D") ? "other" : "pw")});
        QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
        editor->moveCursor(QTextCursor::Start);
        editor->insertPlainText(QStringLiteral("unsaved "));
    }
    if (fail) {
        // Writing B is refused. A may have been prepared by then, but it has to stay in version 2
        // all the same.
        m_hooks->setRekeyFaultHook([](FolderRekey::Step step, const QString &path) {
            return !(step == FolderRekey::Step::Write && path.endsWith(QLatin1String("B.kvn")));
        });
    }

    QStringList seen;
    QVERIFY(convertFolderFromMenu(*window, password, &seen));
    // Waited for, because the work starts only after the menu has closed and the prompt has been
    // answered.
    QTRY_COMPARE(m_boxes->shown().size(), 1);
    finishModalSteps();
    QCOMPARE(seen, QStringList{"CPwdOnly"});
    QStringList lines = m_boxes->last().text.split(QLatin1Char('\n'));
    if (fail) { // the second and last line is the file error, naming the file
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(1).contains(QLatin1String("B.kvn")));
        lines = lines.mid(0, 1);
    }
    QCOMPARE(lines, message);
    // The icon tells a failure from a report. A password that opens nothing is reported as
    // information, as nothing was begun.
    QCOMPARE(m_boxes->last().type, unsigned(Box::Ok | (fail ? Box::IconError : Box::IconInformation)));

    // Converted: the same texts under the same password, in version 3; the others untouched.
    for (const char *name : {"A", "B"}) {
        const QString file = workFile(QByteArray(name) + ".kvn");
        // Both stay in version 2 unless the row converts them; their text opens with the same
        // password either way.
        QCOMPARE(ArchiveFile::ReadHeader(file).formatVersion, converted ? ArchiveFile::FormatVersion::V3 : ArchiveFile::FormatVersion::V2);
        QCOMPARE(ArchiveFile::Read(file, "pw").text, "text " + QByteArray(name));
        if (!converted)
            QCOMPARE(readAll(file), before.value(QFileInfo(file).fileName()));
    }
    for (const char *name : {"M.kvn", "D.kvn", "Old.kvn", "Plain.kvn"})
        QCOMPARE(readAll(workFile(name)), before.value(QString::fromLatin1(name)));
    // The file of this name in the folder must not remain once the change has ended, whether it
    // went through or failed.
    QVERIFY(!QFileInfo::exists(workFile(".Tessaveldrimoor.restore")));

    if (open.isEmpty())
        return;
    // The open archive follows its file: its version, and its edit kept unsaved; saving it
    // then asks nothing about a changed file and keeps the version on disk.
    const bool openConverted = converted && open == QLatin1String("A");
    QCOMPARE(window->ArchiveFormat(), openConverted ? ArchiveFile::FormatVersion::V3 : ArchiveFile::FormatVersion::V2);
    QVERIFY(editor->toPlainText().startsWith(QLatin1String("unsaved text ")));
    // The edit was not written with the conversion. The file has the earlier text in its new
    // version, and the window still has the edit to save.
    QVERIFY(window->IsArchiveModified());
    QCOMPARE(window->Item<CColorStaticST>(Ctl::Status)->text(), open);
    // The refusal is taken away, so that the save below shows the state of the window and not the
    // hook's.
    m_hooks->setRekeyFaultHook({});
    m_boxes->clear();
    const QByteArray openPassword = open == QLatin1String("D") ? "other" : "pw";
    bool ticked = !openConverted;
    queueModalSteps({fillSaveModern(QString::fromLatin1(openPassword), openConverted, &ticked)}, &seen);
    window->SendCommand(Ctl::Close);
    // No question about a file changed elsewhere: the window has taken note of the file it was
    // given by the conversion. In the failed row the file is the one it had read.
    QVERIFY(m_boxes->shown().isEmpty());
    QCOMPARE(ticked, openConverted);
    const QString openFile = workFile(open + QStringLiteral(".kvn"));
    QCOMPARE(ArchiveFile::ReadHeader(openFile).formatVersion, openConverted ? ArchiveFile::FormatVersion::V3 : ArchiveFile::FormatVersion::V2);
    // The edit at the start and the text from the file are both there, under the password the
    // archive had.
    QCOMPARE(ArchiveFile::Read(openFile, openPassword).text, "unsaved text " + open.toLatin1());
}

// The columns are the bytes stored, the text shown for them, what is typed at its end, and the
// bytes expected after the edit. A literal is split after a hex escape where the next letter would
// otherwise be read as part of the number.
void TestArchive::textReadsBackByteForByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("edited");
    QTest::newRow("utf-8, CR LF") << QByteArray("caf\xc3\xa9\r\nline") << QStringLiteral(u"café\nline") << "!"
                                  << QByteArray("caf\xc3\xa9\r\nline!");
    // The byte e9 alone is no UTF-8, so the text is read as Windows-1252, where it is the é. The
    // edit must be stored in the same encoding, or the untouched part would change its bytes.
    QTest::newRow("windows-1252") << QByteArray("caf\xe9\r\nline") << QStringLiteral(u"café\nline") << "!"
                                  << QByteArray("caf\xe9\r\nline!");
    // A character the old encoding cannot hold: the text moves to UTF-8 rather than lose it.
    QTest::newRow("windows-1252, then omega") << QByteArray("caf\xe9\r\nline") << QStringLiteral(u"café\nline")
                                              << QStringLiteral(u"\u03a9") << QByteArray("caf\xc3\xa9\r\nline\xce\xa9");
    // The line end of the file is remembered: what was read with a bare LF is not given CR LF when
    // it is saved.
    QTest::newRow("bare LF") << QByteArray("one\ntwo") << QStringLiteral("one\ntwo") << "!" << QByteArray("one\ntwo!");
    // The editor's plain-text export would turn these into a space and a line break.
    QTest::newRow("no-break space, line separator") << QByteArray("a\xc2\xa0" "b\xe2\x80\xa8" "c")
                                                    << QStringLiteral(u"a\u00a0b\u2028c") << "!"
                                                    << QByteArray("a\xc2\xa0" "b\xe2\x80\xa8" "c!");
    // The mark stays in the text as its first character instead of being dropped, which is how it
    // comes back at the front of the file.
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbfnotes\r\n") << QStringLiteral(u"\ufeffnotes\n") << "!"
                                     << QByteArray("\xef\xbb\xbfnotes\r\n!");
    // One character of four bytes becomes two units in a QString. It has to come back as the same
    // four bytes.
    QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x94\x91 key") << QStringLiteral(u"\U0001F511 key")
                                         << "!" << QByteArray("\xf0\x9f\x94\x91 key!");
    // Not UTF-8 (an overlong form, an encoded surrogate): read as Windows-1252.
    QTest::newRow("overlong form") << QByteArray("\xc0\xafx") << QStringLiteral(u"\u00c0\u00afx") << "!"
                                   << QByteArray("\xc0\xafx!");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QStringLiteral(u"\u00ed\u00a0\u20ac") << "!"
                                       << QByteArray("\xed\xa0\x80!");
    // Five bytes to which Windows-1252 gives no character. They are shown as the control
    // characters with the same numbers, 81 as U+0081, so each of them has a way back to its byte.
    QTest::newRow("windows-1252 undefined bytes") << QByteArray("\x81\x8d\x8f\x90\x9d") << QStringLiteral(u"\u0081\u008d\u008f\u0090\u009d")
                                                  << "!" << QByteArray("\x81\x8d\x8f\x90\x9d!");
}

// Saves twice: first without an edit, when the bytes must be the ones stored, then with something
// typed at the end, when only the end may differ.
void TestArchive::textReadsBackByteForByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QByteArray, edited);
    QVERIFY(writeArchiveFile(workFile("a.kvn"), bytes, "pw"));
    auto window = createWindow();
    QStringList seen;
    select(*window, "a");
    queueModalSteps({typePassword("pw")}, &seen);
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    // The text is taken through EditorText and not toPlainText, which turns a no-break space into
    // a space and a line separator into a line break.
    QCOMPARE(window->EditorText(), shown);
    QCOMPARE(window->Item<QPlainTextEdit>(Ctl::Editor)->textCursor().position(), 0);

    queueModalSteps({fillSave("pw", "pw")}, &seen);
    window->SendCommand(Ctl::Save);
    QCOMPARE(ArchiveFile::Read(workFile("a.kvn"), "pw").text, bytes);

    window->Item<QPlainTextEdit>(Ctl::Editor)->moveCursor(QTextCursor::End);
    window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(typed);
    queueModalSteps({fillSave("pw", "pw")}, &seen);
    // This second save goes through Close, so the text is also kept when the archive is left at
    // once.
    window->SendCommand(Ctl::Close);
    QCOMPARE(ArchiveFile::Read(workFile("a.kvn"), "pw").text, edited);
    QCOMPARE(seen, (QStringList{"CPwdOnly", "CSalva", "CSalva"}));
}

// The columns are the bytes, the text they decode to, and the two things a format consists of:
// whether they are UTF-8 and whether their line ends are CR LF.
void TestArchive::decodingInPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<bool>("crlf");
    // Each case runs with every piece size, so pieces end at every byte of it.
    const QByteArray mixed = "ab\xc3\xa9\r\n\xe2\x82\xac\xf0\x9f\x94\x91xyz\r\nlong ASCII line\r\n";
    const QString mixedText = QStringLiteral(u"ab\u00e9\n\u20ac\U0001F511xyz\nlong ASCII line\n");
    QTest::newRow("utf-8, CR LF") << mixed.repeated(4) << mixedText.repeated(4) << true << true;
    // One bare LF at the end means that CR LF cannot be put back for all lines. The text then
    // keeps its CR characters as they are, from the first line on, and crlf is false.
    QTest::newRow("a bare LF late keeps every line end")
        << mixed.repeated(3) + "last\n" << QString(mixed.repeated(3) + "last\n") << true << false;
    QTest::newRow("CR LF beside bare LF") << QByteArray("one\r\ntwo\nthree\r\n") << QStringLiteral("one\r\ntwo\nthree\r\n")
                                          << true << false;
    // A CR without LF is ordinary text and does not count against CR LF: the real line end is
    // still shown as a bare LF and comes back with its CR.
    QTest::newRow("lone CR stays") << QByteArray("one\rtwo\r\nthree") << QStringLiteral("one\rtwo\nthree") << true << true;
    QTest::newRow("windows-1252, CR LF") << QByteArray("caf\xe9\r\nna\xefve \x80 5\r\n").repeated(4)
                                         << QStringLiteral(u"caf\u00e9\nna\u00efve \u20ac 5\n").repeated(4) << false << true;
    // The ff at the end is no UTF-8, so the bytes before it, valid as they are, are read as
    // Windows-1252 too. The expected text is made from Latin-1 by replacing the codes where the
    // two encodings differ, such as 82 by U+201A.
    QTest::newRow("one invalid byte late makes it all windows-1252")
        << mixed.repeated(3) + "\xff" << QString::fromLatin1(mixed.repeated(3) + "\xff").replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                            .replace(QChar(0x80), QChar(0x20AC)).replace(QChar(0x82), QChar(0x201A))
                                            .replace(QChar(0x9f), QChar(0x0178)).replace(QChar(0x94), QChar(0x201D))
                                            .replace(QChar(0x91), QChar(0x2018))
        << false << true;
    // e2 82 is the beginning of a three-byte character whose last byte is missing. That makes the
    // text invalid as UTF-8, so both bytes become characters of Windows-1252.
    QTest::newRow("a sequence cut short at the end") << QByteArray("text \xe2\x82") << QStringLiteral(u"text \u00e2\u201a")
                                                     << false << true;
    // With nothing to judge by, an empty text counts as UTF-8 with CR LF, which is how a text
    // typed into it is stored.
    QTest::newRow("empty") << QByteArray() << QString() << true << true;
}

// Decodes the bytes once as a whole and then in pieces of each size, and wants the same text and
// format every time. Encoding the text must give the bytes back.
void TestArchive::decodingInPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, utf8);
    QFETCH(bool, crlf);
    // Codec::System is the codec of the UTF-8 rows, Windows1252 that of the rest.
    const ArchiveText::Format expected{utf8 ? ArchiveText::Codec::System : ArchiveText::Codec::Windows1252, crlf};
    ArchiveText::Format format;
    QCOMPARE(ArchiveText::Decode(bytes, &format), text);
    QVERIFY(format == expected);
    QCOMPARE(ArchiveText::Encode(text, format), bytes);
    // From a piece of 1 to one larger than all the bytes: 5 bytes would be tried with sizes 1 to
    // 6. The last round decodes them in a single piece.
    for (int pieceSize = 1; pieceSize <= bytes.size() + 1; ++pieceSize) {
        ArchiveText::Decoder decoder(bytes);
        // The format is known before the first piece is asked for. It has to be, since a single
        // byte at the very end can decide how the first piece is read.
        QVERIFY(decoder.format() == expected);
        QString joined;
        QString piece;
        while (!decoder.AtEnd()) {
            decoder.Next(piece, pieceSize);
            // A piece with nothing in it would let a caller loop without getting on, so it is
            // allowed only when there are no bytes at all. A piece may be longer than asked for
            // when a character does not fit in the size.
            QVERIFY(!piece.isEmpty() || bytes.isEmpty());
            // A piece holds whole characters: never half of a surrogate pair.
            QVERIFY(!piece.back().isHighSurrogate() && !piece.front().isLowSurrogate());
            joined += piece;
        }
        QCOMPARE(joined, text);
    }
}

// The rows put something that must not be torn apart across the end of the first piece. They
// depend on kPiece being the size the editor is filled with, so a change of that size has to be
// made here too.
void TestArchive::editorFilledInPiecesAsWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    constexpr int kPiece = 64 * 1024; // the pieces the editor is filled with
    // 65,535 letters: a CR LF after them has its CR as the last byte of the first piece and its LF
    // as the first byte of the second.
    const QByteArray filler(kPiece - 1, 'a');
    QTest::newRow("CR LF across a piece end, beside bare LF") << filler + "\r\nb\nc";
    // 65,534 letters, so two bytes of the four-byte character belong to the first piece and two to
    // the second.
    QTest::newRow("four-byte character across a piece end") << QByteArray(kPiece - 2, 'a') + "\xf0\x9f\x94\x91\r\nz";
    // The line has 8 bytes, so it is repeated 3 * 65,536 / 8 = 24,576 times, which makes exactly
    // three pieces.
    QTest::newRow("windows-1252, many pieces") << QByteArray("caf\xe9 \x80\r\n").repeated(3 * kPiece / 8);
    QTest::newRow("empty") << QByteArray();
}

// One editor gets the decoded text at once and serves as the measure; the other is filled by
// ArchiveEditor::SetText. The two must not differ in text, blocks or cursor.
void TestArchive::editorFilledInPiecesAsWhole()
{
    QFETCH(QByteArray, bytes);
    QPlainTextEdit whole;
    ArchiveText::Format wholeFormat;
    whole.setPlainText(ArchiveText::Decode(bytes, &wholeFormat));
    QPlainTextEdit pieces;
    // The editor is not empty beforehand, so the test also shows that the old text is replaced and
    // not added to.
    pieces.setPlainText(QStringLiteral("text before"));
    ArchiveText::Format piecesFormat;
    ArchiveEditor::SetText(&pieces, bytes, &piecesFormat);

    QVERIFY(piecesFormat == wholeFormat);
    QCOMPARE(pieces.document()->blockCount(), whole.document()->blockCount());
    QStringList lines;
    // Both documents are walked side by side. The number of blocks has been compared above, so the
    // second is still valid wherever the first is.
    for (QTextBlock a = pieces.document()->begin(), b = whole.document()->begin(); a.isValid(); a = a.next(), b = b.next()) {
        QCOMPARE(a.text(), b.text());
        lines << a.text();
    }
    // The text read back is the lines as the blocks hold them.
    QCOMPARE(ArchiveEditor::Text(&pieces), lines.join(QLatin1Char('\n')));
    // Filling the editor is no edit: the document is not marked as changed and cannot be undone
    // back to the text before, yet undo is switched on for what follows.
    QVERIFY(!pieces.document()->isModified());
    QVERIFY(!pieces.document()->isUndoAvailable());
    QVERIFY(pieces.document()->isUndoRedoEnabled());
    QCOMPARE(pieces.textCursor().position(), whole.textCursor().position());
    // The typing that follows is undone as usual, back to the text shown.
    pieces.moveCursor(QTextCursor::End);
    pieces.insertPlainText(QStringLiteral("!"));
    QVERIFY(pieces.document()->isModified());
    pieces.undo();
    QCOMPARE(pieces.toPlainText(), whole.toPlainText());
}

// Goes through the states in one window: empty list, new archive on an empty list, a list with
// nothing open, and an open archive with its own or another entry selected.
void TestArchive::enableRules()
{
    const QList<int> entryButtons{Ctl::Open, Ctl::Delete, Ctl::Rename};
    auto window = createWindow();
    // Empty list, no archive: Restore is there for the user who lost every archive.
    for (int id : {Ctl::Open, Ctl::Delete, Ctl::Rename, Ctl::FindAll, Ctl::FindAllText, Ctl::Backup,
                   Ctl::Close, Ctl::Save, Ctl::Find, Ctl::FindText, Ctl::Print, Ctl::Editor})
        QVERIFY2(!window->IsDlgItemEnabled(id), qPrintable(QString::number(id)));
    for (int id : {Ctl::Language, Ctl::New, Ctl::ChangeFolder, Ctl::RememberFolder, Ctl::Exit, Ctl::Restore})
        QVERIFY(window->IsDlgItemEnabled(id));

    // Empty list with a (new) archive open.
    QStringList seen;
    // Empty fields give the new archive an empty password; only the name is needed.
    queueModalSteps({fillSave("", "", "Fresh")}, &seen);
    window->SendCommand(Ctl::New);
    QVERIFY(window->IsArchiveOpen());
    // The list is still empty, as the new archive has no file. The buttons for entries and for the
    // whole folder therefore stay off while those for the open archive come on.
    for (int id : {Ctl::Open, Ctl::Delete, Ctl::Rename, Ctl::FindAll, Ctl::FindAllText, Ctl::Language, Ctl::Backup,
                   Ctl::Restore})
        QVERIFY(!window->IsDlgItemEnabled(id));
    for (int id : {Ctl::Close, Ctl::Save, Ctl::Find, Ctl::FindText, Ctl::Print, Ctl::Editor})
        QVERIFY(window->IsDlgItemEnabled(id));
    QVERIFY(!QFile::exists(workFile("Fresh.kvn"))); // New writes nothing
    // The new archive is given up so that the rest of the test starts with no archive open; Don't
    // save asks before it does that.
    m_boxes->answer(Box::IdYes); // lose the new archive
    queueModalSteps({pressItem(Ctl::SaveChanges::DontSave)}, &seen);
    window->SendCommand(Ctl::Close);

    // Open archive: its own entry keeps the entry buttons off, another turns them on.
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "a", QByteArray()));
    QVERIFY(writeArchiveFile(workFile("b.kvn"), "b", QByteArray()));
    // Written while the window was there already, so the list is read again by hand instead of
    // waiting for the watch.
    window->RefreshArchiveList();
    // Entries alone are not enough: nothing is selected yet, so Open, Delete and Rename have
    // nothing to work on.
    for (int id : entryButtons)
        QVERIFY(!window->IsDlgItemEnabled(id));
    // These work on the folder as a whole and need entries but no selection.
    QVERIFY(window->IsDlgItemEnabled(Ctl::FindAll) && window->IsDlgItemEnabled(Ctl::FindAllText)
            && window->IsDlgItemEnabled(Ctl::Backup));
    select(*window, "a");
    for (int id : entryButtons)
        QVERIFY(window->IsDlgItemEnabled(id));
    window->OpenSelectedArchive(true);
    for (int id : entryButtons)
        QVERIFY(!window->IsDlgItemEnabled(id));
    // While an archive is open the language cannot be changed, and the folder can neither be
    // backed up nor restored.
    QVERIFY(!window->IsDlgItemEnabled(Ctl::Language) && !window->IsDlgItemEnabled(Ctl::Backup)
            && !window->IsDlgItemEnabled(Ctl::Restore));
    select(*window, "b");
    for (int id : entryButtons)
        QVERIFY(window->IsDlgItemEnabled(id));
    // Back on the open archive's own entry the buttons go off again, so the rule follows each
    // change of the selection.
    select(*window, "a");
    for (int id : entryButtons)
        QVERIFY(!window->IsDlgItemEnabled(id));
}

void TestArchive::listShowsArchivesSorted()
{
    // Only the first three and c.kvn's like have the exact ending: f.kvn.bak has more behind it
    // and g.kvnx a longer one. The contents do not matter, since the list reads names and opens
    // nothing.
    for (const char *name : {"b.kvn", "A.kvn", "c.kvn", "e.txt", "f.kvn.bak", "g.kvnx"})
        writeAll(workFile(QString::fromLatin1(name)), "x");
    // A folder with the ending of an archive, which must not be taken for one.
    QVERIFY(QDir(m_work->path()).mkdir(QStringLiteral("d.kvn")));
    auto window = createWindow();
    QCOMPARE(listEntries(*window), (QStringList{"A", "b", "c"}));
    QCOMPARE(window->Item<CMyListBox>(Ctl::ArchiveList)->GetCurSel(), -1);

    // The folder is stored with its separator; refreshes never pile up the caption.
    const QString folder = m_work->path() + QLatin1Char('/');
    // The separator at the end is part of the stored folder, so a file name can be put straight
    // behind it.
    QCOMPARE(window->WorkingFolder(), folder);
    QCOMPARE(iniText(Setting::WorkingFolder), folder);
    // Refreshed twice before the title is compared: a caption built from the one before it would
    // have grown by then.
    window->RefreshArchiveList();
    window->RefreshArchiveList();
    QCOMPARE(window->Item<QGroupBox>(Ctl::ArchiveGroup)->title(), QStringLiteral("Archive : ") + folder);

    // Another folder through the folder chooser.
    QTemporaryDir other;
    writeAll(other.path() + QStringLiteral("/z.kvn"), "x");
    QStringList seen;
    // The chooser is answered with another folder. List, caption and setting all have to change
    // with it, without a restart of the window.
    queueModalSteps({chooseFolder(other.path())}, &seen);
    window->SendCommand(Ctl::ChangeFolder);
    QCOMPARE(seen, QStringList{"CPathDialog"});
    QCOMPARE(listEntries(*window), QStringList{"z"});
    QCOMPARE(window->Item<QGroupBox>(Ctl::ArchiveGroup)->title(), QStringLiteral("Archive : ") + other.path() + QLatin1Char('/'));
    QCOMPARE(iniText(Setting::WorkingFolder), other.path() + QLatin1Char('/'));
}

// lastFile is matched without regard to case, as a whole name or as the beginning of one. An empty
// last column means that nothing is selected.
void TestArchive::startUpFolderAndLastFile_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("lastFile");
    QTest::addColumn<QString>("selected");
    // The list is Abc, Abd, xab. "ab" begins the first two, so the first of them is selected; xab
    // merely contains it.
    QTest::newRow("prefix in another case") << true << "ab" << "Abc";
    QTest::newRow("whole name") << true << "xab" << "xab";
    QTest::newRow("no such entry") << true << "q" << "";
    // The program starts in its own folder then, which has none of these archives, so the stored
    // name finds no entry.
    QTest::newRow("folder not remembered") << false << "ab" << "";
}

void TestArchive::startUpFolderAndLastFile()
{
    QFETCH(bool, remember);
    QFETCH(QString, lastFile);
    QFETCH(QString, selected);
    for (const char *name : {"xab.kvn", "Abd.kvn", "Abc.kvn"})
        QVERIFY(writeArchiveFile(workFile(QString::fromLatin1(name)), "x", QByteArray()));
    // Both settings are written before the window is made, because it reads them while it is set
    // up.
    m_app->Ini().WriteText(Setting::UseWorkingFolder, remember ? "1" : "0");
    m_app->Ini().WriteText(Setting::LastFile, lastFile);
    auto window = createWindow();
    QCOMPARE(window->Item<CButtonST>(Ctl::RememberFolder)->GetCheck() != 0, remember);
    // The remembered folder has its separator at the end; the program's own folder is compared as
    // its plain path.
    QCOMPARE(window->WorkingFolder(), remember ? m_work->path() + QLatin1Char('/') : m_folder->path());
    QCOMPARE(selectedEntry(*window), selected);
    // The stored archive is selected but not opened at the start.
    QVERIFY(!window->IsArchiveOpen());

    // The check box stores its state at once.
    window->Item<CButtonST>(Ctl::RememberFolder)->click();
    QCOMPARE(iniText(Setting::UseWorkingFolder), remember ? QStringLiteral("0") : QStringLiteral("1"));
}

// The rows end at each possible No and at the second Yes. Only the last one may remove the file.
void TestArchive::deleteAsksTwice_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("no") << QList<int>{Box::IdNo} << false;
    QTest::newRow("yes, then no") << QList<int>{Box::IdYes, Box::IdNo} << false;
    QTest::newRow("yes, yes") << QList<int>{Box::IdYes, Box::IdYes} << true;
}

void TestArchive::deleteAsksTwice()
{
    QFETCH(QList<int>, answers);
    QFETCH(bool, deleted);
    QVERIFY(writeArchiveFile(workFile("Old.kvn"), "x", QByteArray()));
    QVERIFY(writeArchiveFile(workFile("Other.kvn"), "y", QByteArray()));
    auto window = createWindow();
    select(*window, "Old");
    for (int answer : answers)
        m_boxes->answer(answer);
    window->SendCommand(Ctl::Delete);
    // As many boxes as answers: after a No to the first question the second does not come.
    QCOMPARE(m_boxes->shown().size(), answers.size());
    QCOMPARE(m_boxes->shown().first().text, QStringLiteral("Delete the file <Old> ?"));
    // In both questions No is the default button, so Enter pressed twice does not delete anything.
    // The second has a warning icon.
    QCOMPARE(m_boxes->shown().first().type, unsigned(Box::YesNo | Box::IconQuestion | Box::DefButton2));
    if (answers.size() > 1) {
        QCOMPARE(m_boxes->shown().at(1).text, QStringLiteral("You are sure ?"));
        QCOMPARE(m_boxes->shown().at(1).type, unsigned(Box::YesNo | Box::IconWarning | Box::DefButton2));
    }
    QCOMPARE(QFile::exists(workFile("Old.kvn")), !deleted);
    // The list must agree with the folder: the entry goes when the file goes, and stays when the
    // question was declined.
    QCOMPARE(listEntries(*window), deleted ? QStringList{"Other"} : (QStringList{"Old", "Other"}));
    QVERIFY(QFile::exists(workFile("Other.kvn")));
}

// Renaming must not replace a file. The first attempt uses a name that is taken, the second a free
// one, on the same selected entry.
void TestArchive::renameOntoExistingArchiveFails()
{
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "first", QByteArray()));
    QVERIFY(writeArchiveFile(workFile("b.kvn"), "second", QByteArray()));
    const QByteArray a = readAll(workFile("a.kvn"));
    const QByteArray b = readAll(workFile("b.kvn"));
    auto window = createWindow();
    select(*window, "a");
    QStringList seen;
    QString actualName;
    // Reads the name shown by the dialog before it types the new one, as the dialog is gone when
    // the command returns.
    queueModalSteps({[&](QWidget *dialog) {
                    actualName = static_cast<CDialog *>(dialog)->GetDlgItemText(Ctl::RenameArchive::ActualName);
                    typeNewName("b")(dialog);
                }},
               &seen);
    window->SendCommand(Ctl::Rename);
    QCOMPARE(seen, QStringList{"CRename"});
    QCOMPARE(actualName, QStringLiteral("a"));
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, QStringLiteral("An archive with this name already exists."));
    QCOMPARE(m_boxes->last().icon(), unsigned(Box::IconError));
    QCOMPARE(readAll(workFile("a.kvn")), a);
    QCOMPARE(readAll(workFile("b.kvn")), b);
    // The entry is still selected after the refusal, so the second Rename below works on "a"
    // without selecting it again.
    QCOMPARE(window->Item<CMyListBox>(Ctl::ArchiveList)->GetCurSel(), 0); // the list stays as it was

    queueModalSteps({typeNewName("c")}, &seen);
    window->SendCommand(Ctl::Rename);
    QCOMPARE(listEntries(*window), (QStringList{"b", "c"}));
    // The bytes are the ones of a: renaming moves the file and does not write it again.
    QCOMPARE(readAll(workFile("c.kvn")), a);
}

// Five names for each of two commands, ten rows. The first name is empty; the others have a
// character that is refused on every platform, although some file systems would take it.
void TestArchive::invalidNamesAreRefused_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("name");
    for (const QString &name : {QString(), QStringLiteral("a:b"), QStringLiteral("a/b"), QStringLiteral("a\\b"),
                                QStringLiteral("a\"b")}) {
        QTest::addRow("rename to '%s'", qPrintable(name)) << Ctl::Rename << name;
        QTest::addRow("new named '%s'", qPrintable(name)) << Ctl::New << name;
    }
}

void TestArchive::invalidNamesAreRefused()
{
    QFETCH(int, command);
    QFETCH(QString, name);
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "x", QByteArray()));
    auto window = createWindow();
    select(*window, "a");
    QStringList seen;
    bool stayed = false;
    // Each command has its own dialog and its own way to type. For New the empty name is a null
    // string, which fillSave does not type, so the field stays as the form shows it.
    const Step type = command == Ctl::Rename ? typeNewName(name) : fillSave("pw", "pw", name);
    // The second step runs only if the dialog is still open after the refusal. It leaves the
    // dialog by its own way out, because nothing else would end the modal loop.
    queueModalSteps({type, [&](QWidget *dialog) {
                    stayed = true;
                    clickItem(dialog, command == Ctl::Rename ? IDCANCEL : Ctl::SaveChanges::Abort);
                }},
               &seen);
    window->SendCommand(command);
    QVERIFY(stayed);
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, QStringLiteral("File name not valid"));
    QCOMPARE(m_boxes->last().icon(), unsigned(Box::IconError));
    QVERIFY(!window->IsArchiveOpen());
    // Neither a file nor a folder has been made from the refused name: "a/b" could otherwise have
    // led to a folder.
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"a.kvn"});
}

// files is written in a mixed order and shown is the order of the list. The names are compared in
// lower case first and, when they are equal that way, by their codes, capitals first.
void TestArchive::listOrderIgnoresCaseNotLocale_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("shown");
    // ABC, Abc and abc are equal without case, so their codes decide: "A" is 65 and "a" is 97.
    QTest::newRow("case twins by their codes") << QStringList{"abc", "Abc", "abd", "ABC", "ABB"}
                                               << QStringList{"ABB", "ABC", "Abc", "abc", "abd"};
    // In lower case "[" (91) and "_" (95) come before "a" (97), and "~" (126) after "z". Compared
    // in capitals, the two marks would stand behind the letters.
    QTest::newRow("marks before letters, as lower case") << QStringList{"_x", "Zeta", "a", "[b", "1", "~t"}
                                                         << QStringList{"1", "[b", "_x", "a", "Zeta", "~t"};
    QTest::newRow("accents after z, not by the locale")
        << QStringList{QString::fromUtf8("\xc3\xa9t\xc3\xa9"), "eta", "Zulu", QString::fromUtf8("\xc3\x89" "clair"), "f"}
        << QStringList{"eta", "f", "Zulu", QString::fromUtf8("\xc3\x89" "clair"), QString::fromUtf8("\xc3\xa9t\xc3\xa9")};
    QTest::newRow("sharp s is no ss") << QStringList{QString::fromUtf8("Stra\xc3\x9f" "e"), "strasse", "STRASSE", "Strasse"}
                                      << QStringList{"STRASSE", "Strasse", "strasse", QString::fromUtf8("Stra\xc3\x9f" "e")};
    // Digits are compared as characters, so "10" comes before "2a" and "9". Of two names that
    // begin alike the shorter comes first.
    QTest::newRow("numbers as text, shorter first") << QStringList{"10", "9", "2a", "a", "ab", "A", "abc"}
                                                    << QStringList{"10", "2a", "9", "A", "a", "ab", "abc"};
    // By code a space (32) comes before a dot (46), and both before the letters.
    QTest::newRow("spaces and dots") << QStringList{"a b", "a.b", "ab", "a", " z"}
                                     << QStringList{" z", "a", "a b", "a.b", "ab"};
}

// Checks the order twice: as the window fills the list from the folder, and as single names are
// added to a list that is in order already.
void TestArchive::listOrderIgnoresCaseNotLocale()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, shown);
    for (const QString &name : files)
        writeAll(workFile(name + QStringLiteral(".kvn")), "x");
    auto window = createWindow();
    QCOMPARE(listEntries(*window), shown);

    // One added to the rest goes where a fill puts it, or, with names equal to it without
    // regard to case, after them.
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    // Each name takes its turn at being the one added to a list of all the others.
    for (const QString &name : files) {
        QStringList without = shown;
        without.removeOne(name);
        list->ResetContent();
        for (const QString &entry : std::as_const(without))
            list->AddString(entry);
        // AddString returns the row it chose; the text there has to be the name just added.
        const int row = list->AddString(name);
        QCOMPARE(list->GetText(row), name);
        QStringList expected = without;
        // First the place the name has in a complete fill. The loop after it moves the name behind
        // the entries that differ from it only in case: "ABC" added to ABB, Abc, abc, abd ends up
        // between abc and abd.
        expected.insert(shown.indexOf(name), name);
        for (qsizetype at = expected.indexOf(name);
             at + 1 < expected.size() && expected.at(at + 1).compare(name, Qt::CaseInsensitive) == 0; ++at)
            expected.move(at, at + 1);
        QCOMPARE(listEntries(*window), expected);
    }
}

// Compares the listing by PathRules with the general one of Qt in a folder with hidden files,
// folders and links. Both must pick the same entries.
void TestArchive::listTakesFilesAndLinksToThem()
{
#if defined(Q_OS_UNIX)
    // A hidden file, an ending in capitals and one with more behind it are left out; only
    // plain.kvn of these four is an archive.
    for (const char *name : {"plain.kvn", ".hidden.kvn", "other.KVN", "plain.kvn.tmp"})
        writeAll(workFile(QString::fromLatin1(name)), "x");
    QVERIFY(QDir(m_work->path()).mkdir(QStringLiteral("folder.kvn")));
    // A link is judged by what it leads to: one to a file is listed, one to a folder or to nothing
    // is not.
    QVERIFY(QFile::link(workFile("plain.kvn"), workFile("link to a file.kvn")));
    QVERIFY(QFile::link(workFile("folder.kvn"), workFile("link to a folder.kvn")));
    QVERIFY(QFile::link(workFile("gone"), workFile("broken link.kvn")));
    const QStringList expected{"link to a file.kvn", "plain.kvn"};
    for (const QDir::SortFlags order : {QDir::SortFlags(QDir::Name), QDir::SortFlags(QDir::Unsorted)}) {
        // Both orders are asked for. The unsorted listing promises no order, so it is sorted here
        // before the comparison.
        QStringList listed = PathRules::ListFiles(m_work->path(), QStringLiteral("*.kvn"), order);
        if (order == QDir::Unsorted)
            listed.sort();
        QCOMPARE(listed, expected);
        // The same as the general listing gives.
        QCOMPARE(listed, QDir(m_work->path()).entryList({QStringLiteral("*.kvn")}, QDir::Files | QDir::CaseSensitive, QDir::Name));
    }
    // This listing takes everything but "." and "..": hidden files and folders too, and the broken
    // link, for which the general listing needs QDir::System.
    QStringList entries = PathRules::FolderEntries(m_work->path());
    entries.sort();
    QCOMPARE(entries, QDir(m_work->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name));
    // A folder that does not exist gives an empty list, the same as one without archives; the
    // caller has to tell the two apart by itself.
    QVERIFY(PathRules::ListFiles(workFile("missing"), QStringLiteral("*.kvn"), QDir::Name).isEmpty());
#else
    QSKIP("links the POSIX way");
#endif
}

void TestArchive::sortAgreesWithTheComparison_data()
{
    // Names made of these characters, short and long, in a fixed random mix.
    QTest::addColumn<QString>("characters");
    QTest::newRow("ASCII letters, marks and digits") << QStringLiteral("aAbBzZ_[ .1~");
    // Letters whose lower case is a special case: sharp s in both forms, the Kelvin and Ångström
    // signs, i with and without its dot, the two small sigmas, and characters that fold to
    // several.
    QTest::newRow("letters that fold specially")
        << QString::fromUtf8("sS\xc3\x9f\xe1\xba\x9e" "kK\xe2\x84\xaa" "iI\xc4\xb0\xc4\xb1\xcf\x82\xcf\x83\xce\xa3\xef\xac\x83"
                             "\xc3\xa5\xc3\x85\xe2\x84\xab\xc5\x89\xc7\xb0");
    // Characters of two units stand beside U+D7FF and U+E000, the neighbours of the surrogates. In
    // units, U+E000 comes after a surrogate pair; by code point it comes before. The sort and the
    // comparison have to agree on one of the two.
    QTest::newRow("outside the first plane") << QString::fromUtf8(
        "a\xf0\x90\x90\x80\xf0\x90\x90\xa8\xf0\x9f\x98\x80\xef\xbc\xa1\xef\xbd\x81\xf0\x9e\xa4\x80\xf0\x9e\xa4\xa2\xed\x9f\xbf\xee\x80\x80");
}

// Sorts the same names with ListOrder::Sort and with the standard sort by ListOrder::Before. The
// second is the plain form of the rule, so any short cut taken in the first has to give the same
// order.
void TestArchive::sortAgreesWithTheComparison()
{
    QFETCH(QString, characters);
    // Split into whole characters, so that a random pick cannot take half of a surrogate pair.
    const QList<uint> points = characters.toUcs4();
    // A fixed start for the random numbers: each run makes the same names, so a failure can be
    // repeated.
    QRandomGenerator generator(11);
    QStringList names;
    for (int n = 0; n < 3000; ++n) {
        QList<uint> name;
        // bounded(16) gives 0 to 15, so a name has 1 to 16 characters.
        for (int length = 1 + int(generator.bounded(16)); length > 0; --length)
            name.append(points.at(int(generator.bounded(points.size()))));
        names.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(name.constData()), name.size()));
    }
    names.removeDuplicates();
    QStringList sorted = names;
    ListOrder::Sort(sorted);
    QStringList expected = names;
    std::sort(expected.begin(), expected.end(), ListOrder::Before);
    QCOMPARE(sorted, expected);
    // Neighbours are checked with Qt's own comparison without case: Before itself could be wrong
    // in a way that both sorts share.
    for (qsizetype n = 1; n < expected.size(); ++n) // the comparison itself: no case folds, then codes
        QVERIFY(expected.at(n - 1).compare(expected.at(n), Qt::CaseInsensitive) <= 0);
}

void TestArchive::sortAgreesInLongAndWideNames_data()
{
    // Names of many characters from few, so that long beginnings are shared, and names of
    // the characters at the end of Latin-1 and those that fold into it or out of it.
    QTest::addColumn<QString>("characters");
    // The upper limit for the length of a name, which is drawn between 1 and this number.
    QTest::addColumn<int>("longest");
    QTest::newRow("long names of few letters") << QStringLiteral("aAb") << 48;
    QTest::newRow("long names of few letters and a wide one") << QString::fromUtf8("aAÃ¿") << 40;
    QTest::newRow("Latin-1's end and what folds into it")
        << QString::fromUtf8("aÃ¾ÃÃ¿Å¸ÂµÎ¼ÎÃ·") << 20;
}

// The same comparison of two sorts as above, with names that share long beginnings, so that a
// difference often comes only late in the name.
void TestArchive::sortAgreesInLongAndWideNames()
{
    QFETCH(QString, characters);
    QFETCH(int, longest);
    QRandomGenerator generator(23);
    QStringList names;
    for (int n = 0; n < 3000; ++n) {
        QString name;
        for (int length = 1 + int(generator.bounded(longest)); length > 0; --length)
            name.append(characters.at(int(generator.bounded(characters.size()))));
        names.append(name);
    }
    names.removeDuplicates();
    QStringList sorted = names;
    ListOrder::Sort(sorted);
    QStringList expected = names;
    std::sort(expected.begin(), expected.end(), ListOrder::Before);
    QCOMPARE(sorted, expected);
}

// before and after are the names in the folder around one refresh. Between them the rows have
// entries that come, go and stay at the start, in the middle and at the end.
void TestArchive::refillLeavesWhatStays_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after"); // in the list's order
    QTest::newRow("new between and at both ends") << QStringList{"c", "e", "g"}
                                                  << QStringList{"a", "b", "c", "d", "e", "f", "g", "h"};
    QTest::newRow("some gone") << QStringList{"a", "b", "c", "d", "e"} << QStringList{"b", "d"};
    // b and c go, and two new names come to the place between a and z, so removing and inserting
    // meet at one row.
    QTest::newRow("gone and new at one place") << QStringList{"a", "b", "c", "z"} << QStringList{"a", "ba2", "bb", "z"};
    // The new names are equal to the one that stays except for case, so the entry has to be found
    // by its exact name and the new ones put on both sides of it.
    QTest::newRow("case twins appear") << QStringList{"Abc", "b"} << QStringList{"ABC", "Abc", "abc", "b"};
    QTest::newRow("first and last gone") << QStringList{"a", "m", "n", "z"} << QStringList{"m", "n"};
    // Another case is another name: the old entry goes and a new one comes in its place.
    QTest::newRow("only the case changed") << QStringList{"abc", "d"} << QStringList{"ABC", "d"};
    QTest::newRow("all new") << QStringList{"a", "b"} << QStringList{"c", "d"};
    QTest::newRow("emptied") << QStringList{"a", "b"} << QStringList{};
    QTest::newRow("from empty") << QStringList{} << QStringList{"x", "Y"};
}

void TestArchive::refillLeavesWhatStays()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    for (const QString &name : std::as_const(before))
        writeAll(workFile(name + QStringLiteral(".kvn")), "x");
    auto window = createWindow();
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    // The list items by name, as they are before the refresh. Comparing the pointers afterwards
    // shows whether an entry was left in place or made again.
    QHash<QString, QListWidgetItem *> rows;
    for (int row = 0; row < list->GetCount(); ++row)
        rows.insert(list->GetText(row), list->item(row));

    // What is gone is removed before the new files are written. The files that stay are written
    // once more below, which does not change their names and so must not change their entries.
    for (const QString &name : std::as_const(before)) {
        if (!after.contains(name))
            QVERIFY(QFile::remove(workFile(name + QStringLiteral(".kvn"))));
    }
    for (const QString &name : std::as_const(after))
        writeAll(workFile(name + QStringLiteral(".kvn")), "x");
    window->RefreshArchiveList();

    QCOMPARE(listEntries(*window), after);
    for (int row = 0; row < list->GetCount(); ++row) {
        // Only the entries that were there before are looked at; for a new one there is nothing to
        // compare with.
        if (rows.contains(list->GetText(row)))
            QCOMPARE(list->item(row), rows.value(list->GetText(row))); // the same entry, not made anew
    }
}

// The times are in milliseconds after the start. A refresh is due 150 after the last change seen,
// so what counts in each row is how the changes lie to that span.
void TestArchive::folderWatchWaitsForTheBurstsEnd_data()
{
    QTest::addColumn<QList<int>>("changes");   // when a change is seen (ms)
    QTest::addColumn<bool>("folderGone");      // the working folder is not there at each change
    QTest::addColumn<bool>("refuseFirst");     // the first refresh must wait (a dialog is open)
    QTest::addColumn<QList<int>>("refreshes"); // when a refresh is due (ms)
    // Sixteen changes, from 0 to 1500, none of them leaving 150 quiet behind it until the last.
    QList<int> everyTenthOfASecond;
    for (int at = 0; at <= 1500; at += 100)
        everyTenthOfASecond << at;
    // One change at 0 and nothing after it: due at 0 + 150.
    QTest::newRow("one change") << QList<int>{0} << false << false << QList<int>{150};
    // Each change starts the quiet time again: the last is at 200, so the refresh comes at 200 +
    // 150 = 350, once for the three.
    QTest::newRow("a short burst") << QList<int>{0, 100, 200} << false << false << QList<int>{350};
    // The second change comes 10 after the first refresh, so it has to have one of its own, at 160
    // + 150 = 310.
    QTest::newRow("quiet too early: two refreshes") << QList<int>{0, 160} << false << false << QList<int>{150, 310};
    QTest::newRow("a long burst: refreshed at the longest wait, then again after its end")
        << everyTenthOfASecond << false << false << QList<int>{850, 1650};
    // A folder that is not there is given more time to come back than a change in it: 250 instead
    // of 150.
    QTest::newRow("the folder gone") << QList<int>{0} << true << false << QList<int>{250};
    // The refresh due at 150 is refused and comes again 250 later, at 400.
    QTest::newRow("the refresh must wait") << QList<int>{0} << false << true << QList<int>{150, 400};
}

// The burst's timing, on a clock moved by hand in steps of 10 ms.
void TestArchive::folderWatchWaitsForTheBurstsEnd()
{
    QFETCH(QList<int>, changes);
    QFETCH(bool, folderGone);
    QFETCH(bool, refuseFirst);
    QFETCH(QList<int>, refreshes);
    // Takes the place of the real time, so Clock::Now moves only by Advance. It is made before the
    // watch and so outlives it.
    MockClock clock;
    const qint64 start = Clock::Now();
    FolderWatch watch(clock);
    QList<int> seen;
    int folderChecks = 0;
    // Whoever gets the signal has to say what became of it: Refreshed when the list was read,
    // RetryLater when it could not be. In the row that refuses, this is decided by the first
    // signal alone.
    connect(&watch, &FolderWatch::RefreshDue, this, [&] {
        seen << int(Clock::Now() - start);
        if (refuseFirst && seen.size() == 1)
            watch.RetryLater();
        else
            watch.Refreshed();
    });
    connect(&watch, &FolderWatch::FolderCheckDue, this, [&folderChecks] { ++folderChecks; });
    // A change is noted before the clock moves on, so it is seen at exactly the time in the row.
    // Steps of 10 are fine enough for all the times listed to be met.
    for (int at = 0; at <= 2500; at += 10) {
        if (changes.contains(at)) {
            watch.NoteChange(folderGone);
            QVERIFY(watch.RefreshPending());
        }
        clock.Advance(10);
    }
    QCOMPARE(seen, refreshes);
    QVERIFY(!watch.RefreshPending());
    // The clock runs to 2510, so the check at 2000 has come and the one at 4000 has not. It comes
    // whether or not there were changes.
    QCOMPARE(folderChecks, 1); // every two seconds
}

// The watcher's messages come from the real file system and are waited for, while the delay after
// them runs on the mock clock. This way the test can look at the list between the two.
void TestArchive::listFollowsTheFolder()
{
    MockClock clock; // the burst's end comes when the test says
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "a", "pw"));
    QVERIFY(writeArchiveFile(workFile("B.kvn"), "b", "pw"));
    auto window = createWindow();
    // The window owns its watch as a child object, so it can be found without an accessor of the
    // window.
    auto *watch = window->findChild<FolderWatch *>();
    QVERIFY(watch);
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    int refreshes = 0;
    // Each refresh that changes the list shows here: one fill anew, or one run of new rows.
    connect(list->model(), &QAbstractItemModel::modelReset, this, [&refreshes] { ++refreshes; });
    connect(list->model(), &QAbstractItemModel::rowsInserted, this, [&refreshes] { ++refreshes; });
    select(*window, "B");

    // A burst of new archives (a sync tool at work) refreshes the list once; the selection stays.
    const QByteArray archive = readAll(workFile("A.kvn"));
    // Thirty names, N00 to N29; with A and B the list has 32 entries afterwards.
    for (int n = 0; n < 30; ++n)
        writeAll(workFile(QStringLiteral("N%1.kvn").arg(n, 2, 10, QLatin1Char('0'))), archive);
    QTRY_VERIFY(watch->RefreshPending()); // the watcher told of it
    QCOMPARE(list->GetCount(), 2);        // and the list waits for the burst's end
    // The quiet time passes at one stroke. If the watcher has more to tell, the wait in the next
    // line gives it the time.
    clock.Advance(FolderWatch::kQuietMs);
    QTRY_COMPARE_WITH_TIMEOUT(list->GetCount(), 32, 3000);
    // What the watcher still tells of the burst shows nothing new.
    QCoreApplication::processEvents();
    // Lets any refresh that is still pending become due. The count must stay at one, so reading an
    // unchanged folder changes nothing in the list.
    clock.Advance(FolderWatch::kLongestWaitMs);
    QCOMPARE(refreshes, 1);
    QCOMPARE(list->GetText(list->GetCurSel()), QStringLiteral("B"));
    QVERIFY(window->IsDlgItemEnabled(Ctl::Open));

    // Renamed and removed elsewhere: the selected archive gone, nothing is selected.
    QVERIFY(QFile::rename(workFile("N00.kvn"), workFile("Renamed.kvn")));
    QVERIFY(QFile::remove(workFile("B.kvn")));
    QTRY_VERIFY(watch->RefreshPending());
    clock.Advance(FolderWatch::kQuietMs);
    QTRY_VERIFY_WITH_TIMEOUT(listEntries(*window).contains(QStringLiteral("Renamed"))
                                 && !listEntries(*window).contains(QStringLiteral("B")),
                             3000);
    // The selected archive is gone and not renamed, so the selection must not pass to the entry
    // that has moved into its row.
    QCOMPARE(list->GetCurSel(), -1);
    QVERIFY(!window->IsDlgItemEnabled(Ctl::Open));
}

// A refresh that becomes due while a dialog is open is put off and not dropped, so the list does
// not change under the dialog.
void TestArchive::listWaitsForAnOpenDialog()
{
    MockClock clock;
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "a", "pw"));
    auto window = createWindow();
    auto *watch = window->findChild<FolderWatch *>();
    QVERIFY(watch);
    // Starts as -1, a count no list has, so the check below fails if the step did not run.
    int entriesWhileOpen = -1;
    // The new archive is written from inside the dialog, and the step stays there until the
    // refresh has come due and been refused.
    queueModalSteps({[&](QWidget *dialog) {
        QVERIFY(writeArchiveFile(workFile("New.kvn"), "new", "pw"));
        QTRY_VERIFY(watch->RefreshPending());
        clock.Advance(FolderWatch::kLongestWaitMs); // the refresh's time comes while the dialog is open
        entriesWhileOpen = listEntries(*window).size();
        QVERIFY(watch->RefreshPending()); // it waits
        clickItem(dialog, Ctl::SaveChanges::Abort);
    }});
    window->SendCommand(Ctl::New);
    finishModalSteps();
    QCOMPARE(entriesWhileOpen, 1);
    // With the dialog closed, the refusal's waiting time has to pass before the refresh is tried
    // again.
    clock.Advance(FolderWatch::kRetryMs);
    QTRY_COMPARE_WITH_TIMEOUT(listEntries(*window), (QStringList{"A", "New"}), 3000);
}

// The status line tells of a file written by another program and does not tell of one written by
// the window itself, although the watcher reports both.
void TestArchive::openArchiveChangedOnDiskIsNoted()
{
    MockClock clock;
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "a", "pw"));
    auto window = createWindow();
    auto *watch = window->findChild<FolderWatch *>();
    QVERIFY(watch);
    select(*window, "A");
    queueModalSteps({typePassword("pw")});
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    auto *status = window->Item<CColorStaticST>(Ctl::Status);
    QCOMPARE(status->text(), QStringLiteral("A"));

    // Another program saves it.
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "changed elsewhere", "pw"));
    // The mock clock has not been moved yet: the note about the open archive does not wait for the
    // end of a burst as the list does.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("A  (changed on disk by another program)"), 3000);
    clock.Advance(FolderWatch::kLongestWaitMs); // and the list's refresh after it
    QVERIFY(!watch->RefreshPending());

    // Saving it (after the question, answered Replace) makes it ours again.
    m_boxes->answer(Box::IdNo);
    queueModalSteps({fillSave("pw", "pw")});
    window->SendCommand(Ctl::Save);
    finishModalSteps();
    QCOMPARE(m_boxes->shown().size(), 1); // the "merge or replace the file that changed?" question
    QCOMPARE(status->text(), QStringLiteral("A"));
    // The window's own save is a change in the folder like any other. The test waits until it has
    // been reported, so that the last check is made after the window had the chance to mistake it.
    QTRY_VERIFY(watch->RefreshPending()); // the watcher tells of the save
    clock.Advance(FolderWatch::kLongestWaitMs);
    QCOMPARE(status->text(), QStringLiteral("A"));
}

// The first three rows change what the file system keeps about the file but not its text, so they
// must neither show a note nor ask anything. The rest change, replace or remove the file.
void TestArchive::changesOnDiskAreToldFromLookAlikes_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("note");  // beside the name in the status line; empty for none
    QTest::addColumn<int>("question");  // asked at the next save; 0 for none
    const QString changed = QStringLiteral("(changed on disk by another program)");
    const QString deleted = QStringLiteral("(deleted by another program)");
    QTest::newRow("mode changed") << "mode changed" << QString() << 0;
    QTest::newRow("owner set to the same owner") << "owner set to the same owner" << QString() << 0;
    QTest::newRow("hard link made (a backup tool)") << "hard link made" << QString() << 0;
    QTest::newRow("touched") << "touched" << changed << int(Str::MergeQuestion);
    QTest::newRow("written by another program") << "written by another program" << changed << int(Str::MergeQuestion);
    QTest::newRow("rewritten in place, its time put back") << "rewritten in place, its time put back" << changed
                                                           << int(Str::MergeQuestion);
    QTest::newRow("deleted") << "deleted" << deleted << int(Str::SaveDeletedFile);
    QTest::newRow("renamed away") << "renamed away" << deleted << int(Str::SaveDeletedFile);
    // The last state counts: a file that came back is a changed one, and in the next row one that
    // was changed and then removed is a deleted one.
    QTest::newRow("deleted, then written again") << "deleted, then written again" << changed << int(Str::MergeQuestion);
    QTest::newRow("written, then deleted") << "written, then deleted" << deleted << int(Str::SaveDeletedFile);
}

void TestArchive::changesOnDiskAreToldFromLookAlikes()
{
#if defined(Q_OS_UNIX)
    QFETCH(QString, action);
    QFETCH(QString, note);
    QFETCH(int, question);
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "mine", "pw"));
    const QByteArray archive = readAll(workFile("A.kvn"));
    // The system calls below take the path as bytes in the encoding of the file system.
    const QByteArray native = QFile::encodeName(workFile("A.kvn"));
    auto window = createWindow();
    select(*window, "A");
    queueModalSteps({typePassword("pw")});
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    auto *status = window->Item<CColorStaticST>(Ctl::Status);
    // The status-change time moves with the file system's clock: what follows is told from
    // the opening only once that clock has ticked past the archive's time.
    const auto changedAt = [](const QByteArray &path) {
        struct stat info = {};
        ::stat(path.constData(), &info);
        return std::make_pair(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
    };
    // A file of the test's own, touched again and again until its status time is later than the
    // archive's. The archive itself must not be touched for this, as that would be one of the
    // changes tested.
    QTemporaryFile probe;
    QVERIFY(probe.open());
    const QByteArray probePath = QFile::encodeName(probe.fileName());
    QTRY_VERIFY(::utimensat(AT_FDCWD, probePath.constData(), nullptr, 0) == 0
                && changedAt(probePath) > changedAt(native));

    // Meanwhile, outside this window:
    if (action == QLatin1String("mode changed")) {
        // Changes the rights and with them the status time, while the bytes and the time of
        // writing stay.
        QVERIFY(::chmod(native.constData(), 0640) == 0);
    } else if (action == QLatin1String("owner set to the same owner")) {
        // Setting the owner it already has leaves the file as it was but may still move its status
        // time.
        QVERIFY(::chown(native.constData(), ::getuid(), ::getgid()) == 0);
    } else if (action == QLatin1String("hard link made")) {
        // Another name for the same file raises its link count, which moves the status time as
        // well. The name does not end in .kvn, so the list does not show it.
        QVERIFY(::link(native.constData(), QFile::encodeName(workFile("A.kvn.bak")).constData()) == 0);
    } else if (action == QLatin1String("touched")) {
        // Null in place of the times means now. The time of writing moves although the bytes are
        // the same, and this counts as a change.
        QVERIFY(::utimensat(AT_FDCWD, native.constData(), nullptr, 0) == 0);
    } else if (action == QLatin1String("written by another program")) {
        QVERIFY(writeArchiveFile(workFile("A.kvn"), "theirs", "pw"));
    } else if (action == QLatin1String("rewritten in place, its time put back")) {
        // As a file system that keeps whole seconds shows a second write within the same second.
        struct stat before {};
        QVERIFY(::stat(native.constData(), &before) == 0);
        QFile file(workFile("A.kvn"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The last byte is replaced by one that differs from it, so the size stays and the content
        // is certain to change.
        QVERIFY(file.seek(before.st_size - 1));
        QCOMPARE(file.write(readAll(workFile("A.kvn")).endsWith('x') ? "y" : "x"), qint64(1));
        file.close();
        // The time of writing is put back to what it was. The status time cannot be set this way
        // and still tells of the write.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, native.constData(), times, 0) == 0);
    } else if (action == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(workFile("A.kvn")));
    } else if (action == QLatin1String("renamed away")) {
        QVERIFY(QFile::rename(workFile("A.kvn"), workFile("Elsewhere.kvn.old")));
    } else if (action == QLatin1String("deleted, then written again")) {
        QVERIFY(QFile::remove(workFile("A.kvn")));
        // Waits until the window has noticed the deletion. Otherwise it could see the two steps as
        // one replacement, which is another row.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("A  (deleted by another program)"), 3000);
        QVERIFY(writeArchiveFile(workFile("A.kvn"), "theirs", "pw"));
    } else if (action == QLatin1String("written, then deleted")) {
        QVERIFY(writeArchiveFile(workFile("A.kvn"), "theirs", "pw"));
        // As above: the window must have seen the changed file before it goes.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("A  (changed on disk by another program)"), 3000);
        QVERIFY(QFile::remove(workFile("A.kvn")));
    }
    // A new archive beside it: once the list shows it, the folder watch has looked at A too.
    QVERIFY(writeAll(workFile("Z.kvn"), archive));
    QTRY_VERIFY_WITH_TIMEOUT(listEntries(*window).contains(QStringLiteral("Z")), 3000);
    // The note stands behind the name after two spaces. In the rows without one the status line
    // must be the bare name, which is worth checking only now that the watch has looked at the
    // file.
    QCOMPARE(status->text(), note.isEmpty() ? QStringLiteral("A") : QStringLiteral("A  ") + note);

    // The next save asks only about a real change, and Replace (of a changed file) or Yes
    // (to save a deleted one again) writes the text shown.
    window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral("edited "));
    const bool mergeQuestion = question == Str::MergeQuestion;
    // The merge question has Replace on the No button, while the question about a deleted file
    // saves it again on Yes. In the rows without a question the answer is left over.
    m_boxes->answer(mergeQuestion ? Box::IdNo : Box::IdYes);
    queueModalSteps({fillSave("pw", "pw")});
    window->SendCommand(Ctl::Save);
    finishModalSteps();
    if (question == 0) {
        QVERIFY(m_boxes->shown().isEmpty());
    } else {
        QCOMPARE(m_boxes->shown().size(), 1);
        // The column holds the number of the text, so the same check serves both questions; each
        // of them names the file.
        QCOMPARE(m_boxes->last().text, m_app->Language().FormatMessageText(question, {QStringLiteral("A.kvn")}));
        QCOMPARE(m_boxes->last().icon(), unsigned(Box::IconWarning));
        QCOMPARE(m_boxes->last().buttons(), unsigned(mergeQuestion ? Box::YesNoCancel : Box::YesNo));
    }
    const ArchiveFile::ReadResult saved = ArchiveFile::Read(workFile("A.kvn"), "pw");
    QCOMPARE(saved.code, ArchiveFile::Code::Ok);
    // The window's text is what ends up on disk in every row, also where another program had
    // written "theirs".
    QCOMPARE(saved.text, QByteArray("edited mine"));
    QCOMPARE(status->text(), QStringLiteral("A"));
#else
    QSKIP("file identity and status-change times are those of POSIX");
#endif
}

// listed is the list after the change and selected the entry expected in it; B was selected
// before. A new name is followed only when it clearly belongs to the same file.
void TestArchive::selectionFollowsARenameElsewhere_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("selected"); // empty: nothing selected
    QTest::newRow("renamed") << "renamed" << QStringList{"A", "C", "Q"} << "Q";
    QTest::newRow("renamed among new archives") << "renamed among new archives"
                                                << QStringList{"A", "C", "N1", "N2", "Q"} << "Q";
    QTest::newRow("linked under a new name, old name removed") << "linked under a new name, old name removed"
                                                               << QStringList{"A", "C", "Q"} << "Q";
    // Q and R are both the old file, so there is no telling which of them is meant, and nothing is
    // selected.
    QTest::newRow("linked under two new names, old name removed")
        << "linked under two new names, old name removed" << QStringList{"A", "C", "Q", "R"} << QString();
    // Q is new but is another file, so it does not take over the selection of the deleted one.
    QTest::newRow("deleted, another archive new") << "deleted, another archive new" << QStringList{"A", "C", "Q"}
                                                  << QString();
    // B is there again under its name, if with other bytes. The name goes before the file, so the
    // selection stays and does not follow to Q.
    QTest::newRow("renamed, then written again under its name")
        << "renamed, then written again under its name" << QStringList{"A", "B", "C", "Q"} << "B";
    QTest::newRow("hard link made") << "hard link made" << QStringList{"A", "B", "C", "Q"} << "B";
}

void TestArchive::selectionFollowsARenameElsewhere()
{
#if defined(Q_OS_UNIX)
    QFETCH(QString, action);
    QFETCH(QStringList, listed);
    QFETCH(QString, selected);
    // Each archive gets its own file name as its text, so the three differ in more than their
    // names.
    for (const char *name : {"A.kvn", "B.kvn", "C.kvn"})
        QVERIFY(writeArchiveFile(workFile(name), name, "pw"));
    const QByteArray archive = readAll(workFile("A.kvn"));
    auto window = createWindow();
    select(*window, "B");
    // Hides the system's link inside this function, which is why the call in it is written with
    // "::".
    const auto link = [this](const char *from, const char *to) {
        return ::link(QFile::encodeName(workFile(from)).constData(), QFile::encodeName(workFile(to)).constData()) == 0;
    };

    // Another program, while the window shows the list:
    if (action == QLatin1String("renamed")) {
        QVERIFY(QFile::rename(workFile("B.kvn"), workFile("Q.kvn")));
    } else if (action == QLatin1String("renamed among new archives")) {
        // One new archive is written before the renaming and one after it, so the renamed file is
        // neither the first nor the last of the new names.
        QVERIFY(writeAll(workFile("N1.kvn"), archive));
        QVERIFY(QFile::rename(workFile("B.kvn"), workFile("Q.kvn")));
        QVERIFY(writeAll(workFile("N2.kvn"), archive));
    } else if (action == QLatin1String("linked under a new name, old name removed")) {
        // Renames in two steps, as some programs do: for a moment both names are there, and the
        // watcher may tell of either state.
        QVERIFY(link("B.kvn", "Q.kvn"));
        QVERIFY(QFile::remove(workFile("B.kvn")));
    } else if (action == QLatin1String("linked under two new names, old name removed")) {
        QVERIFY(link("B.kvn", "Q.kvn"));
        QVERIFY(link("B.kvn", "R.kvn"));
        QVERIFY(QFile::remove(workFile("B.kvn")));
    } else if (action == QLatin1String("deleted, another archive new")) {
        QVERIFY(QFile::remove(workFile("B.kvn")));
        QVERIFY(writeAll(workFile("Q.kvn"), archive));
    } else if (action == QLatin1String("renamed, then written again under its name")) {
        QVERIFY(QFile::rename(workFile("B.kvn"), workFile("Q.kvn")));
        QVERIFY(writeAll(workFile("B.kvn"), archive));
    } else if (action == QLatin1String("hard link made")) {
        QVERIFY(link("B.kvn", "Q.kvn"));
    }

    // Waited for on the real clock, since the test replaces neither the watcher nor its delay.
    QTRY_COMPARE_WITH_TIMEOUT(listEntries(*window), listed, 3000);
    QCOMPARE(selectedEntry(*window), selected);
    QCOMPARE(window->IsDlgItemEnabled(Ctl::Open), !selected.isEmpty());
#else
    QSKIP("file identity is that of POSIX");
#endif
}

// The working folder is removed and made again while the window shows it. The window has to say
// that it is missing, go on looking for it, and watch the new folder as it did the old.
void TestArchive::vanishedFolderComesBack()
{
    MockClock clock;
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "a", "pw"));
    // Kept in memory, since the file goes with the folder and is written again from this.
    const QByteArray archive = readAll(workFile("A.kvn"));
    auto window = createWindow();
    auto *watch = window->findChild<FolderWatch *>();
    QVERIFY(watch);
    auto *group = window->Item<QGroupBox>(Ctl::ArchiveGroup);
    QCOMPARE(listEntries(*window), QStringList{"A"});

    QVERIFY(QDir(m_work->path()).removeRecursively());
    QTRY_VERIFY(watch->RefreshPending()); // the watcher told of it
    // A folder that is missing is looked at after the longer waiting time and not after the quiet
    // time of a burst.
    clock.Advance(FolderWatch::kRetryMs);
    QTRY_VERIFY_WITH_TIMEOUT(group->title().endsWith(QStringLiteral(" (folder not available)")), 3000);
    QCOMPARE(listEntries(*window), QStringList());
    QVERIFY(watch->RefreshPending()); // it is looked for until it is back

    QVERIFY(QDir().mkpath(m_work->path()));
    writeAll(workFile("A.kvn"), archive);
    // The refresh that stayed pending is the one that finds the folder again; no message from a
    // watcher is needed for it.
    clock.Advance(FolderWatch::kRetryMs);
    QTRY_COMPARE_WITH_TIMEOUT(listEntries(*window), QStringList{"A"}, 3000);
    QVERIFY(!group->title().contains(QStringLiteral("(folder not available)")));

    // Watched again: a new archive shows.
    writeAll(workFile("B.kvn"), archive);
    // The watcher of the removed folder is of no use for the new one. That this change is reported
    // shows that the window has begun to watch again.
    QTRY_VERIFY(watch->RefreshPending());
    clock.Advance(FolderWatch::kQuietMs);
    QTRY_COMPARE_WITH_TIMEOUT(listEntries(*window), (QStringList{"A", "B"}), 3000);
}

// A folder moved away with the folder it is in tells its watcher nothing: the window looks
// for it every two seconds.
void TestArchive::folderMovedWithItsParentIsLookedFor()
{
    MockClock clock;
    const QString folder = m_work->path() + QStringLiteral("/parent/notes/");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeArchiveFile(folder + QStringLiteral("A.kvn"), "a", "pw"));
    // Stored before the window is made, so that it starts in the inner folder, whose parent can
    // then be renamed.
    rememberWorkingFolder(m_app.get(), folder);
    auto window = createWindow();
    auto *watch = window->findChild<FolderWatch *>();
    QVERIFY(watch);
    auto *group = window->Item<QGroupBox>(Ctl::ArchiveGroup);
    QCOMPARE(listEntries(*window), QStringList{"A"});

    QVERIFY(QDir(m_work->path()).rename(QStringLiteral("parent"), QStringLiteral("moved")));
    // Gives a message from the watcher the chance to arrive. None may have come, or the check by
    // time below would prove nothing.
    QCoreApplication::processEvents();
    QVERIFY(!watch->RefreshPending());
    // The regular look at the folder finds it missing and asks for a refresh, which then comes
    // after the waiting time for a missing folder.
    clock.Advance(FolderWatch::kFolderCheckMs);
    QVERIFY(watch->RefreshPending());
    clock.Advance(FolderWatch::kRetryMs);
    QVERIFY(group->title().endsWith(QStringLiteral(" (folder not available)")));
    QCOMPARE(listEntries(*window), QStringList());

    QVERIFY(QDir(m_work->path()).rename(QStringLiteral("moved"), QStringLiteral("parent")));
    // The folder was still being looked for, so the next try is enough and the regular check need
    // not come round again.
    clock.Advance(FolderWatch::kRetryMs);
    QCOMPARE(listEntries(*window), QStringList{"A"});
    QVERIFY(!group->title().contains(QStringLiteral("(folder not available)")));
}

// New must not take the name of an archive that is there. The form stays for another name, and
// what the first one named is not touched.
void TestArchive::newRefusesAnExistingArchiveName()
{
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "keep me", "pw"));
    const QByteArray before = readAll(workFile("Bank.kvn"));
    auto window = createWindow();
    QStringList seen;
    QString caption;
    // The caption is read in the first step: the form for a new archive has its own, as it asks
    // for a name as well.
    queueModalSteps({[&](QWidget *dialog) {
                    caption = dialog->windowTitle();
                    fillSave("pw", "pw", "Bank")(dialog);
                },
                fillSave("pw", "pw", "Savings")},
               &seen);
    window->SendCommand(Ctl::New);
    QCOMPARE(seen, (QStringList{"CSalva", "CSalva"}));
    QCOMPARE(caption, QStringLiteral("Tessaveldrimoor - Type a new file name and password"));
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, QStringLiteral("An archive with this name already exists."));
    QVERIFY(window->IsArchiveOpen());
    QCOMPARE(window->Item<CColorStaticST>(Ctl::Status)->text(), QStringLiteral("Savings"));
    // The path is known as soon as the form is accepted, although the file is written only by the
    // first save.
    QCOMPARE(window->ArchivePath(), m_work->path() + QStringLiteral("/Savings.kvn"));

    // The new archive counts as changed: closing asks and writes it.
    queueModalSteps({fillSave("pw", "pw")}, &seen);
    window->SendCommand(Ctl::Close);
    QCOMPARE(ArchiveFile::Read(workFile("Savings.kvn"), "pw").code, ArchiveFile::Code::Ok);
    // Compared as bytes, so it would also show an archive written again with the same text.
    QCOMPARE(readAll(workFile("Bank.kvn")), before);
    QCOMPARE(listEntries(*window), (QStringList{"Bank", "Savings"}));
}

// The windows column picks the rules, so both sets are tested on every platform. A valid path is
// absolute, has no empty part and, except for the root, no separator at its end.
void TestArchive::pathRules_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    QTest::newRow("win drive root") << true << "C:\\" << true;
    QTest::newRow("win lower-case drive") << true << "d:\\Notes" << true;
    QTest::newRow("win nested") << true << "C:\\Notes\\My files" << true;
    QTest::newRow("win no backslash") << true << "C:" << false;
    QTest::newRow("win relative") << true << "Notes\\x" << false;
    QTest::newRow("win digit drive") << true << "1:\\x" << false;
    QTest::newRow("win trailing backslash") << true << "C:\\Notes\\" << false;
    QTest::newRow("win empty part") << true << "C:\\a\\\\b" << false;
    QTest::newRow("win leading space") << true << "C:\\ a" << false;
    QTest::newRow("win trailing dot") << true << "C:\\a." << false;
    QTest::newRow("win leading tab") << true << "C:\\\ta" << false;
    // Dots and spaces are refused only at the edge of a name, where Windows drops them or they
    // cannot be seen; inside a name they are allowed.
    QTest::newRow("win inner dot and space") << true << "C:\\a. b" << true;
    // Puts each of the characters between "a" and "b", such as "C:\a*b". The colon is among them:
    // it is good only behind the drive letter.
    for (const char c : {'"', '*', '/', ':', '<', '>', '?', '|'})
        QTest::addRow("win with %c", c) << true << QStringLiteral("C:\\a%1b").arg(QLatin1Char(c)) << false;
    QTest::newRow("win posix path") << true << "/home" << false;
    QTest::newRow("posix root") << false << "/" << true;
    QTest::newRow("posix nested") << false << "/home/me/My notes" << true;
    // A name may begin with a dot or have two inside it. Only the parts "." and "..", which are no
    // names, are refused further down.
    QTest::newRow("posix dots inside names") << false << "/a/.hidden/b..c" << true;
    QTest::newRow("posix empty") << false << "" << false;
    QTest::newRow("posix relative") << false << "home/me" << false;
    QTest::newRow("posix trailing separator") << false << "/home/me/" << false;
    QTest::newRow("posix empty part") << false << "/home//me" << false;
    QTest::newRow("posix dot") << false << "/home/./me" << false;
    QTest::newRow("posix dot dot") << false << "/home/.." << false;
    QTest::newRow("posix windows path") << false << "C:\\Notes" << false;
}

void TestArchive::pathRules()
{
    QFETCH(bool, windows);
    QFETCH(QString, path);
    QFETCH(bool, valid);
    // Both functions only look at the text of the path, so they can be called for the other
    // platform too. IsValidFolder takes the rules of the platform it runs on, which is why it is
    // compared in the POSIX rows alone.
    QCOMPARE(windows ? PathRules::IsValidWindowsFolder(path) : PathRules::IsValidPosixFolder(path), valid);
#ifndef Q_OS_WIN
    if (!windows)
        QCOMPARE(PathRules::IsValidFolder(path), valid);
#endif
}

// answers are given to the questions in turn, and strings are the messages expected. confirmed
// tells whether Ok closes the dialog, and exists names a folder that has to be there afterwards.
void TestArchive::folderChooserCreatesLevelByLevel_data()
{
    QTest::addColumn<QString>("typed"); // below the working folder
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QList<int>>("strings");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("exists"); // below the working folder afterwards, if any
    QTest::newRow("existing") << "have" << QList<int>{} << QList<int>{} << true << "have";
    // Two levels are missing, but there is one question: it is asked for the whole path and not at
    // each level.
    QTest::newRow("two levels created") << "have/new/deeper" << QList<int>{Box::IdYes} << QList<int>{Str::FolderCreate}
                                        << true << "have/new/deeper";
    QTest::newRow("creation declined") << "have/new" << QList<int>{Box::IdNo} << QList<int>{Str::FolderCreate} << false
                                       << "";
    // "file" is no folder, so the answer Yes leads to a second message, that the folder could not
    // be made, and the dialog stays.
    QTest::newRow("a file in the way") << "file/new" << QList<int>{Box::IdYes}
                                       << QList<int>{Str::FolderCreate, Str::FolderNotCreated} << false << "";
    // Refused by the rules for paths, although the folder itself exists, so nothing is asked about
    // making it.
    QTest::newRow("trailing separator") << "have/" << QList<int>{} << QList<int>{Str::FolderNotValid} << false << "";
    QTest::newRow("dot dot") << "have/../have" << QList<int>{} << QList<int>{Str::FolderNotValid} << false << "";
}

void TestArchive::folderChooserCreatesLevelByLevel()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, answers);
    QFETCH(QList<int>, strings);
    QFETCH(bool, confirmed);
    QFETCH(QString, exists);
    // The folder "have" and the file "file" are what the typed paths begin with.
    QVERIFY(QDir(m_work->path()).mkdir(QStringLiteral("have")));
    writeAll(workFile("file"), "a file, not a folder");
    const QString path = m_work->path() + QLatin1Char('/') + typed;
    for (int answer : answers)
        m_boxes->answer(answer);

    CPathDialog dialog(QStringLiteral("Caption"), QStringLiteral("Select the working folder"), m_work->path(),
                       Help::ChangeFolder);
    QString startText;
    bool okAtStart = false, okWhenEmpty = true, okWhenTyped = false, stayed = false;
    // Runs once in the chooser and looks at Ok in three states: with the folder it started with,
    // with an empty field and with the path typed.
    queueModalSteps({[&](QWidget *shown) {
        auto *edit = shown->findChild<QLineEdit *>(QStringLiteral("pathEdit"));
        QPushButton *ok = shown->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        startText = edit->text();
        okAtStart = ok->isEnabled();
        edit->selectAll();
        // Emptied by a key and not by clear(), so the field changes as it does for a user.
        QTest::keyClick(edit, Qt::Key_Delete);
        okWhenEmpty = ok->isEnabled();
        QTest::keyClicks(edit, path);
        okWhenTyped = ok->isEnabled();
        ok->click();
        // Ok has either closed the dialog or shown a message and left it open. In the second case
        // Cancel has to end it, or DoModal would not return.
        stayed = shown->isVisible();
        if (stayed)
            shown->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    }});
    const int result = dialog.DoModal();
    QCOMPARE(startText, m_work->path());
    QVERIFY(okAtStart);
    QVERIFY(!okWhenEmpty);
    QVERIFY(okWhenTyped);
    QCOMPARE(result == IDOK, confirmed);
    QCOMPARE(stayed, !confirmed);
    if (confirmed)
        QCOMPARE(dialog.GetPathName(), path);
    // Turns the boxes back into the numbers of their texts, by formatting each of the three with
    // the path and comparing. A box with another text would be left out and so not counted.
    QList<int> shownStrings;
    for (const MessageBoxRecord &box : m_boxes->shown()) {
        for (int id : {Str::FolderCreate, Str::FolderNotValid, Str::FolderNotCreated}) {
            if (box.text == m_app->Language().FormatMessageText(id, {path}))
                shownStrings << id;
        }
    }
    QCOMPARE(shownStrings, strings);
    if (!exists.isEmpty())
        QVERIFY(QFileInfo(m_work->path() + QLatin1Char('/') + exists).isDir());
    // When the creation was declined or could not be finished, the first of the missing levels
    // must not have been left behind.
    QVERIFY(!QFileInfo::exists(m_work->path() + QStringLiteral("/have/new")) || confirmed);
}

// The two kinds of archive that count as changed before anything is typed: one without a file and
// one in the old version.
void TestArchive::savedArchiveIsNotAskedAbout_data()
{
    QTest::addColumn<bool>("newArchive");
    QTest::newRow("new archive") << true;
    QTest::newRow("version-1 archive") << false;
}

// After Save the file is version 2 and holds the editor's text: leaving asks nothing.
void TestArchive::savedArchiveIsNotAskedAbout()
{
    QFETCH(bool, newArchive);
    auto window = createWindow();
    QStringList seen;
    if (newArchive) {
        queueModalSteps({fillSave("pw", "pw", "Fresh")}, &seen);
        window->SendCommand(Ctl::New);
    } else {
        // Written after the window was made, so the list has to be read again before the archive
        // can be selected.
        QVERIFY(writeVersion1ArchiveFile(workFile("Old.kvn"), "old", "pw"));
        window->RefreshArchiveList();
        select(*window, "Old");
        queueModalSteps({typePassword("pw")}, &seen);
        QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    }
    QVERIFY(window->IsArchiveOpen());
    window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral("typed"));
    queueModalSteps({fillSave("pw", "pw")}, &seen);
    window->SendCommand(Ctl::Save);
    // One dialog for New or the prompt, one for the save. The same number after Close shows that
    // nothing more was asked.
    QCOMPARE(seen.size(), 2);
    QVERIFY(!window->IsArchiveModified());
    window->SendCommand(Ctl::Close);
    QCOMPARE(seen.size(), 2); // no save question
    QVERIFY(!window->IsArchiveOpen());
    QVERIFY(m_boxes->shown().isEmpty());
}

// Four ways in which another file can get to the place of the open one, each with Cancel and with
// Replace: eight rows.
void TestArchive::saveNeverReplacesAFileItDidNotRead_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("answer");
    for (const char *change : {"written by another program", "overwritten in place", "renamed onto",
                               "appeared before the first save"}) {
        // The question's Cancel and Replace (its Merge: tests/mergewindow).
        QTest::newRow(qPrintable(QStringLiteral("%1, Cancel").arg(change))) << QString::fromLatin1(change) << int(Box::IdCancel);
        // The button shown as Replace gives the answer IdNo, as the question is a box with Yes, No
        // and Cancel under other captions.
        QTest::newRow(qPrintable(QStringLiteral("%1, Replace").arg(change))) << QString::fromLatin1(change) << int(Box::IdNo);
    }
}

// Changes the file behind the window's back and saves. The question has to come before anything is
// written, so that Cancel can leave both texts as they are.
void TestArchive::saveNeverReplacesAFileItDidNotRead()
{
    QFETCH(QString, change);
    QFETCH(int, answer);
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "mine", "pw"));
    QVERIFY(writeArchiveFile(workFile("b.kvn"), "b's notes", "pw"));
    auto window = createWindow();
    QStringList seen;
    // In these rows the open archive has no file yet. The one that appears under its name was not
    // there when the name was accepted.
    const bool newArchive = change == QLatin1String("appeared before the first save");
    if (newArchive) {
        queueModalSteps({fillSave("pw", "pw", "Foo")}, &seen);
        window->SendCommand(Ctl::New);
    } else {
        select(*window, "a");
        queueModalSteps({typePassword("pw")}, &seen);
        QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    }
    window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral("edited "));

    // Meanwhile, outside this window:
    const QString target = workFile(newArchive ? "Foo.kvn" : "a.kvn");
    if (change == QLatin1String("written by another program")) {
        QVERIFY(writeArchiveFile(target, "theirs", "pw"));
    } else if (change == QLatin1String("overwritten in place")) {
        // A local object: it closes the file at the end of this branch, so the bytes are on disk
        // when they are read into onDisk below.
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadWrite)); // same file, other bytes, same size
        const QByteArray bytes = file.readAll();
        QVERIFY(file.seek(bytes.size() - 1));
        file.write(bytes.right(1) == "x" ? "y" : "x");
    } else {
        // A new archive has no file to remove, so removing may fail in that row. The old file has
        // to go first, because QFile::rename does not replace one.
        QVERIFY(QFile::remove(target) || newArchive);
        QVERIFY(QFile::rename(workFile("b.kvn"), target));
    }
    // What the other program left there. After Cancel the file has to be exactly this.
    const QByteArray onDisk = readAll(target);

    m_boxes->answer(answer);
    queueModalSteps({fillSave("pw", "pw")}, &seen);
    window->SendCommand(Ctl::Save);
    QCOMPARE(m_boxes->shown().size(), 1);
    const MessageBoxRecord question = m_boxes->last();
    QCOMPARE(question.text, QStringLiteral("The file <%1> was changed elsewhere since you opened it.\n\n"
                                           "Merge: its changes and yours both go into the archive.\n"
                                           "Replace: your text replaces it (the other version is kept in the history).")
                                .arg(QFileInfo(target).fileName()));
    QCOMPARE(question.buttons(), unsigned(Box::YesNoCancel));
    QCOMPARE(question.buttonTexts, (QStringList{"&Merge", "&Replace", "Cancel"}));
    QCOMPARE(question.icon(), unsigned(Box::IconWarning));
    QVERIFY(window->IsArchiveOpen());
    QVERIFY(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText().startsWith(QStringLiteral("edited ")));
    // Cancel keeps the archive open and its text unsaved. Closing then asks again, and a second
    // Cancel takes back the closing too.
    if (answer == Box::IdCancel) {
        QCOMPARE(readAll(target), onDisk);
        QVERIFY(window->IsArchiveModified());
        // Still asked on the way out, and again Cancel leaves the file alone.
        m_boxes->answer(Box::IdCancel);
        queueModalSteps({fillSave("pw", "pw")}, &seen);
        window->SendCommand(Ctl::Close);
        QVERIFY(window->IsArchiveOpen());
        QCOMPARE(readAll(target), onDisk);
    } else {
        QVERIFY(!window->IsArchiveModified());
        const ArchiveFile::ReadResult saved = ArchiveFile::Read(target, "pw");
        QCOMPARE(saved.code, ArchiveFile::Code::Ok);
        // The new archive had no text but what was typed; the other had "mine", before which the
        // cursor stood.
        QCOMPARE(saved.text, newArchive ? QByteArray("edited ") : QByteArray("edited mine"));
        // Written here, so the next save asks nothing.
        window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral("again "));
        queueModalSteps({fillSave("pw", "pw")}, &seen);
        window->SendCommand(Ctl::Save);
        // Still the one question from before: after the save the window knows the file as its own.
        QCOMPARE(m_boxes->shown().size(), 1);
    }
}

// New "Foo" not saved yet, then b renamed to Foo: Foo's first save would replace b's notes.
void TestArchive::renameRefusesTheNameOfTheUnsavedArchive()
{
    // An archive with an empty password; renaming it needs no opening, so the password is not
    // asked for.
    QVERIFY(writeArchiveFile(workFile("b.kvn"), "b's notes", QByteArray()));
    const QByteArray b = readAll(workFile("b.kvn"));
    auto window = createWindow();
    QStringList seen;
    // Foo is open and has no file, so the folder alone cannot tell that the name is taken. The
    // window has to compare with the open archive as well.
    queueModalSteps({fillSave("pw", "pw", "Foo")}, &seen);
    window->SendCommand(Ctl::New);
    QCOMPARE(window->Item<CColorStaticST>(Ctl::Status)->text(), QStringLiteral("Foo"));
    select(*window, "b");
    queueModalSteps({typeNewName("Foo")}, &seen);
    window->SendCommand(Ctl::Rename);
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, QStringLiteral("An archive with this name already exists."));
    QCOMPARE(readAll(workFile("b.kvn")), b);
    QVERIFY(!QFile::exists(workFile("Foo.kvn")));

    window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral("new notes"));
    queueModalSteps({fillSave("pw", "pw")}, &seen);
    window->SendCommand(Ctl::Save);
    // Still the box from the refused renaming. The save itself has no question, as no file came to
    // the place of the new archive.
    QCOMPARE(m_boxes->shown().size(), 1); // no question: the file is new
    QCOMPARE(ArchiveFile::Read(workFile("Foo.kvn"), "pw").text, QByteArray("new notes"));
    QCOMPARE(readAll(workFile("b.kvn")), b);
}

// Makes large blocks fail once while reading and once while writing. Both times the program has to
// report it, and the file and the text must come through.
void TestArchive::outOfMemoryKeepsTheText()
{
    if (!FailingAllocations::Supported())
        QSKIP("allocations cannot be made to fail in this build");
    // 4 MB of text, so the blocks that hold it are well above the limit of 1 MB at which
    // allocations are made to fail, while widgets and messages still get theirs.
    const QByteArray text(4 * 1024 * 1024, 'n');
    QVERIFY(writeArchiveFile(workFile("big.kvn"), text, "pw"));
    const QByteArray before = readAll(workFile("big.kvn"));
    auto window = createWindow();
    QStringList seen;
    select(*window, "big");

    // Reading: nothing opens, error 201, before any password is asked.
    queueModalSteps({}, &seen);
    {
        // The guard ends with the block, before the checks, so that comparing and reading files
        // has memory again.
        FailingAllocations noMemory(1024 * 1024);
        QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::NotOpened);
    }
    QCOMPARE(m_boxes->last().text, QStringLiteral("Error 201 in the decrypt the data, press F1 for help"));
    QVERIFY(!window->IsArchiveOpen());

    queueModalSteps({typePassword("pw")}, &seen);
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral("edited "));

    // Writing: error 103, the file untouched, the text kept and still counted as changed.
    queueModalSteps({fillSave("pw", "pw")}, &seen);
    {
        // Made after the save dialog's step has been queued, so the queue is not affected; the
        // dialog itself runs under the limit.
        FailingAllocations noMemory(1024 * 1024);
        window->SendCommand(Ctl::Save);
    }
    QCOMPARE(m_boxes->last().text, QStringLiteral("Error 103 in the crypt the data, press F1 for help"));
    QCOMPARE(readAll(workFile("big.kvn")), before);
    QVERIFY(window->IsArchiveOpen());
    // The 7 characters of "edited " have been added to the text and nothing is missing.
    QCOMPARE(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText().size(), text.size() + 7);
    QVERIFY(window->IsArchiveModified());

    queueModalSteps({fillSave("pw", "pw")}, &seen);
    window->SendCommand(Ctl::Save);
    // With memory again, the same text is saved by the same command, so the failure has left
    // nothing behind that stands in the way.
    QCOMPARE(ArchiveFile::Read(workFile("big.kvn"), "pw").text, "edited " + text);
}

// Three ways to get a message box while the list has the focus, one of them with nothing open.
void TestArchive::strayEnterOpensNothing_data()
{
    QTest::addColumn<QString>("sequence");
    QTest::newRow("Enter at the delete question") << QStringLiteral("delete");
    QTest::newRow("Enter at a rename error") << QStringLiteral("rename");
    QTest::newRow("Enter at a damaged archive's error") << QStringLiteral("damaged");
}

// A message box closes when Enter goes down; the key comes up in the list, which has the
// focus again. That release is not the list's: nothing may open, nothing may be asked.
void TestArchive::strayEnterOpensNothing()
{
    QFETCH(QString, sequence);
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "open one", QByteArray()));
    QVERIFY(writeArchiveFile(workFile("b.kvn"), "other one", QByteArray()));
    QVERIFY(writeArchiveFile(workFile("c.kvn"), "third one", QByteArray()));
    writeAll(workFile("x.kvn"), QByteArray::fromHex("8f3a00c1e2d47b9955aa01fe23"));
    auto window = createWindow();
    QStringList seen;
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    // In this row the selected file cannot be opened and no other archive is open; in the other
    // two an edited archive is, so a stray open would be seen by its save question.
    const bool damaged = sequence == QLatin1String("damaged");
    if (!damaged) {
        // Another archive is open and edited: a stray open would first ask to save it.
        select(*window, "a");
        QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
        window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral("edited "));
        select(*window, "b");
    } else {
        select(*window, "x");
    }
    // The list has to have the focus before the box appears, because that is where it returns when
    // the box closes and where the key comes up.
    list->setFocus();

    if (sequence == QLatin1String("delete")) {
        window->SendCommand(Ctl::Delete); // the question's default is No
    } else if (sequence == QLatin1String("rename")) {
        // The rename dialog is answered with a name that is taken, so the box that follows is the
        // error of the renaming. seen is cleared afterwards, to be empty for the last part.
        queueModalSteps({typeNewName("c")}, &seen);
        window->SendCommand(Ctl::Rename); // onto c: a file error
        QCOMPARE(seen, QStringList{"CRename"});
        seen.clear();
    } else {
        // Sends the press and the release. The list opens the archive by its own handling of Enter
        // and not by the Open button.
        QTest::keyClick(list, Qt::Key_Return); // Enter in the list: opening x fails
        QCOMPARE(m_boxes->last().text, QStringLiteral("Error 204 in the decrypt the data, press F1 for help"));
    }
    QCOMPARE(m_boxes->shown().size(), 1);

    // Nothing is queued but the list of names, so a dialog opened by the release would have no
    // step to answer it.
    queueModalSteps({}, &seen);
    QTest::keyRelease(list, Qt::Key_Return); // the release after the box took the press
    QCoreApplication::processEvents();
    QCOMPARE(m_boxes->shown().size(), 1);
    QVERIFY(seen.isEmpty());
    QCOMPARE(window->IsArchiveOpen(), !damaged);
    if (!damaged) {
        QCOMPARE(window->Item<CColorStaticST>(Ctl::Status)->text(), QStringLiteral("a"));
        QVERIFY(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText().startsWith(QStringLiteral("edited ")));
    }
    // The file has its first text: the edit is still in the window alone, so no save has slipped
    // in either.
    QCOMPARE(ArchiveFile::Read(workFile("a.kvn"), QByteArray()).text, QByteArray("open one"));
    QVERIFY(QFile::exists(workFile("b.kvn")));
}

// Looks at the folder chooser as it is made, without running it: where it starts, what its tree
// offers and what a screen reader hears.
void TestArchive::folderChooserStartsAtHome()
{
    CPathDialog dialog(QStringLiteral("Caption"), QStringLiteral("Select the working folder"), m_work->path(),
                       Help::ChangeFolder);
    auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("folderTree"));
    QVERIFY(tree);
    QVERIFY(tree->topLevelItemCount() >= 2);
    // The tooltip of an item is its full path in the platform's way of writing, so items can be
    // told apart without regard to the names they show.
    QCOMPARE(tree->topLevelItem(0)->toolTip(0), QDir::toNativeSeparators(QDir::homePath()));
    QCOMPARE(tree->topLevelItem(1)->toolTip(0), QDir::toNativeSeparators(QDir::rootPath()));
    // The initial folder is opened and selected in the tree.
    QVERIFY(tree->currentItem());
    QCOMPARE(tree->currentItem()->toolTip(0), QDir::toNativeSeparators(m_work->path()));
    // A dialog: no minimise or maximise box.
    QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Its header is hidden; a screen reader that still meets it hears its name, not "1".
    QVERIFY(tree->isHeaderHidden());
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Folders"));
    QAccessibleInterface *accessibleTree = QAccessible::queryAccessibleInterface(tree);
    // Goes through what the accessible tree gives as its children and checks those that are column
    // headers. A child may be null, so it is tested first.
    for (int i = 0; i < accessibleTree->childCount(); ++i) {
        QAccessibleInterface *cell = accessibleTree->child(i);
        if (cell && cell->role() == QAccessible::ColumnHeader)
            QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("Folders"));
    }
    // Picking a folder in the tree puts it in the edit box.
    tree->setCurrentItem(tree->topLevelItem(0));
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("pathEdit"))->text(), QDir::toNativeSeparators(QDir::homePath()));
}

// Typing and then deleting, or undoing, gives back the loaded text: nothing to ask.
void TestArchive::textBackToTheLoadedOneIsNotChanged()
{
    QVERIFY(writeArchiveFile(workFile("a.kvn"), "line one\r\nline two", "pw"));
    auto window = createWindow();
    QStringList seen;
    select(*window, "a");
    queueModalSteps({typePassword("pw")}, &seen);
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    QVERIFY(!window->IsArchiveModified());
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("x"));
    QVERIFY(window->IsArchiveModified());
    QTest::keyClick(editor, Qt::Key_Backspace);
    // Qt's own mark only knows that there was an edit. The window compares the text with the
    // loaded one, so it sees that nothing is left of the edit.
    QVERIFY(editor->document()->isModified());
    QVERIFY(!window->IsArchiveModified());
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(window->IsArchiveModified());
    // Return has added a line; undo takes it away again, and the text is once more the one loaded.
    editor->undo();
    QVERIFY(!window->IsArchiveModified());
    // Same length, other text.
    editor->moveCursor(QTextCursor::Start);
    // Selects the first letter, which the insertion then replaces: "line" becomes "Line". The
    // length is the same, so comparing lengths would not find it.
    editor->moveCursor(QTextCursor::Right, QTextCursor::KeepAnchor);
    editor->insertPlainText(QStringLiteral("L"));
    QVERIFY(window->IsArchiveModified());
}

// Writing an archive again keeps the replaced text as a version. Three writes therefore give one
// current text and two versions, the newest of them in row 0.
void TestArchive::historyShowsComparesAndUsesAVersion()
{
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "line 1\r\nline 2\r\n", "pw"));
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "line 1\r\nline two\r\n", "pw"));
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "line 1\r\nline two\r\nline 3\r\n", "pw"));
    const QByteArray onDisk = readAll(workFile("Bank.kvn"));
    auto window = createWindow();
    select(*window, "Bank");
    queueModalSteps({typePassword("pw")});
    window->SendCommand(Ctl::Open);
    QVERIFY(window->IsArchiveOpen());

    QStringList seen;
    QStringList counts;
    QString newest, compared, title;
    // The whole visit to the history is one step, as the dialog is modal. The texts are copied out
    // because the dialog is gone when the command returns.
    queueModalSteps({[&](QWidget *dialog) {
                        auto *history = qobject_cast<CHistoryDlg *>(dialog);
                        QVERIFY(history);
                        title = history->windowTitle();
                        history->FillAllCounts();
                        for (int row = 0; row < history->VersionCount(); ++row)
                            counts << history->RowText(row, 2);
                        newest = history->ShownText();
                        // The older version is compared and then used. The button for using it
                        // also ends the dialog, so it has to come last.
                        history->SelectRow(1);
                        history->findChild<QPushButton *>(QStringLiteral("historyCompare"))->click();
                        compared = history->ShownText();
                        history->findChild<QPushButton *>(QStringLiteral("historyUse"))->click();
                    }},
                    &seen);
    window->SendCommand(Cmd::History);
    QCOMPARE(seen, QStringList{"CHistoryDlg"});
    QCOMPARE(title, QStringLiteral("History of Bank"));
    // Newest first, with the lines the open text adds and removes against each.
    QCOMPARE(counts, (QStringList{QStringLiteral("+1 \u22120"), QStringLiteral("+2 \u22121")}));
    QCOMPARE(newest, QStringLiteral("line 1\nline two\n"));
    QCOMPARE(compared.split(QLatin1Char('\n')),
             (QStringList{QStringLiteral("  line 1"), QStringLiteral("\u2212 line 2"), QStringLiteral("+ line two"),
                          QStringLiteral("+ line 3")}));
    // The version is an edit: on disk nothing changed, and the save keeps the text it replaces.
    QCOMPARE(window->EditorText(), QStringLiteral("line 1\nline 2\n"));
    // Taking a version over does not write anything. It is an edit like typing, so it can still be
    // given up, and saving it goes through the usual dialog.
    QVERIFY(window->IsArchiveModified());
    QCOMPARE(readAll(workFile("Bank.kvn")), onDisk);
    queueModalSteps({fillSave("pw", "pw")});
    window->SendCommand(Ctl::Save);
    QCOMPARE(ArchiveFile::Read(workFile("Bank.kvn"), "pw").text, QByteArray("line 1\r\nline 2\r\n"));
    // The first version is now the text that was on disk before the save, so going back to an
    // older text has not lost the newer one.
    QCOMPARE(ArchiveFile::Read(ArchiveHistory::Versions(workFile("Bank.kvn")).first().path, "pw").text,
             QByteArray("line 1\r\nline two\r\nline 3\r\n"));
    QVERIFY(m_boxes->shown().isEmpty());
}

// The versions were written under two passwords. The one in row 0 does not open with the password
// of the archive, the one in row 1 does.
void TestArchive::historyAsksForAnotherPassword()
{
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "first", "pw"));
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "under the old password", "old"));
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "now", "pw"));
    auto window = createWindow();
    select(*window, "Bank");
    queueModalSteps({typePassword("pw")});
    window->SendCommand(Ctl::Open);

    QStringList seen;
    QString before, older, asked, lines;
    // Two steps: the second is for the prompt, which comes up while the first is still in
    // SelectRow(0). The first goes on when the password has been typed.
    queueModalSteps({[&](QWidget *dialog) {
                         auto *history = qobject_cast<CHistoryDlg *>(dialog);
                         QVERIFY(history);
                         before = history->ShownText(); // shown at once: nothing asked yet
                         history->SelectRow(1);
                         older = history->ShownText();
                         history->SelectRow(0); // chosen: its password is asked for
                         asked = history->ShownText();
                         // The number of lines could not be told while the version was closed; now
                         // it is one line added and one removed, as "now" stands against the other
                         // text.
                         lines = history->RowText(0, 2);
                         history->reject();
                     },
                     typePassword("old")},
                    &seen);
    window->SendCommand(Cmd::History);
    QCOMPARE(seen, (QStringList{"CHistoryDlg", "CPwdOnly"}));
    QCOMPARE(before, m_app->Language().LoadText(Str::HistoryOtherPassword));
    QCOMPARE(older, QStringLiteral("first"));
    QCOMPARE(asked, QStringLiteral("under the old password"));
    QCOMPARE(lines, QStringLiteral("+1 \u22121"));
    QCOMPARE(window->EditorText(), QStringLiteral("now"));
}

void TestArchive::historyCopiesSelectedLines_data()
{
    QTest::addColumn<bool>("compare");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("copied");
    QTest::newRow("the version's text") << false << 1 << 2 << QStringLiteral("line two\nline 3");
    QTest::newRow("one line") << false << 0 << 0 << QStringLiteral("line 1");
    QTest::newRow("the differences, with their marks")
        << true << 1 << 3 << QStringLiteral("\u2212 line two\n\u2212 line 3\n+ line 2");
}

// Copies from either of the two views of the history and looks at the clipboard: the text in its
// order, and the mark that says it is secret.
void TestArchive::historyCopiesSelectedLines()
{
    QFETCH(bool, compare);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QString, copied);
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "line 1\r\nline two\r\nline 3\r\n", "pw"));
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "line 1\r\nline 2\r\n", "pw"));
    auto window = createWindow();
    select(*window, "Bank");
    queueModalSteps({typePassword("pw")});
    window->SendCommand(Ctl::Open);
    QVERIFY(window->IsArchiveOpen());
    // Emptied first, so that what is found there at the end can only come from this copy.
    QGuiApplication::clipboard()->clear();

    queueModalSteps({[&](QWidget *dialog) {
        if (compare)
            dialog->findChild<QPushButton *>(QStringLiteral("historyCompare"))->click();
        // There is one view for the text and one for the differences, and only the one in use is
        // visible. The comparison has to be switched on before its view is taken.
        auto *view = dialog->findChild<QAbstractItemView *>(
            compare ? QStringLiteral("historyDifferences") : QStringLiteral("historyText"));
        QVERIFY(view);
        QVERIFY(view->isVisible());
        view->setFocus(Qt::OtherFocusReason);
        // From the last line up: what is copied is in the text's order.
        view->selectionModel()->select(view->model()->index(last, 0), QItemSelectionModel::Select);
        if (first != last)
            view->selectionModel()->select(view->model()->index(first, 0), QItemSelectionModel::Select);
        // The rows in between come last, so the order of selecting is neither up nor down: for
        // rows 1 to 3 it is 3, 1, 2.
        for (int row = first + 1; row < last; ++row)
            view->selectionModel()->select(view->model()->index(row, 0), QItemSelectionModel::Select);
        QTest::keySequence(view, QKeySequence::Copy);
        dialog->close();
    }});
    window->SendCommand(Cmd::History);
    QClipboard *clipboard = QGuiApplication::clipboard();
    QCOMPARE(clipboard->text(), copied);
    // Clipboard managers that know the hint leave such a text out of their records. It has to be
    // set for copies from the history as for others.
    QCOMPARE(clipboard->mimeData()->data(ClipboardGuard::kHintType), ClipboardGuard::kHintSecret);
}

// The second row has a new archive under the old name by the time the deleted one is brought back.
void TestArchive::deletedArchiveComesBack_data()
{
    QTest::addColumn<bool>("nameTaken");
    QTest::newRow("under its name") << false;
    QTest::newRow("its name taken: under another") << true;
}

// Deletes an archive with a history through the window and brings it back from the list of deleted
// ones, under its own name or, when that is taken, under one that is asked for.
void TestArchive::deletedArchiveComesBack()
{
    QFETCH(bool, nameTaken);
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "first", "pw"));
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "last", "pw"));
    auto window = createWindow();
    select(*window, "Bank");
    // Two answers, as deleting asks twice.
    m_boxes->answer(Box::IdYes);
    m_boxes->answer(Box::IdYes);
    window->SendCommand(Ctl::Delete);
    QCOMPARE(listEntries(*window), QStringList());
    if (nameTaken) {
        QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "another", "pw"));
        window->RefreshArchiveList();
    }
    m_boxes->clear();

    QStringList seen;
    QStringList rows;
    // Reads the rows before it presses the button, as bringing the archive back takes it off the
    // list and ends the visit.
    QList<ModalStep> steps{[&](QWidget *dialog) {
        auto *deleted = qobject_cast<CDeletedDlg *>(dialog);
        QVERIFY(deleted);
        for (int row = 0; row < deleted->Count(); ++row)
            rows << deleted->RowText(row, 0);
        deleted->findChild<QPushButton *>(QStringLiteral("deletedBringBack"))->click();
    }};
    // A message says that the name is taken, and then the rename dialog asks for another one. The
    // box needs its answer and the dialog its step, both prepared before the command.
    if (nameTaken) {
        m_boxes->answer(Box::IdOk);
        steps << typeNewName("Bank again");
    }
    queueModalSteps(steps, &seen);
    window->SendCommand(Cmd::DeletedArchives);
    QCOMPARE(rows, QStringList{"Bank"});
    const QString name = nameTaken ? QStringLiteral("Bank again") : QStringLiteral("Bank");
    // The text is the last one before the deletion and not an earlier version.
    QCOMPARE(ArchiveFile::Read(workFile(name + ".kvn"), "pw").text, QByteArray("last"));
    QCOMPARE(listEntries(*window), nameTaken ? (QStringList{"Bank", "Bank again"}) : QStringList{"Bank"});
    QCOMPARE(window->Item<CMyListBox>(Ctl::ArchiveList)->GetText(window->Item<CMyListBox>(Ctl::ArchiveList)->GetCurSel()), name);
    // What was brought back is no longer among the deleted archives, so it cannot be brought back
    // twice.
    QVERIFY(ArchiveHistory::DeletedArchives(m_work->path()).isEmpty());
    if (nameTaken) {
        QCOMPARE(m_boxes->shown().size(), 1);
        QCOMPARE(m_boxes->last().text, m_app->Language().FormatMessageText(Str::DeletedNameTaken, {"Bank"}));
        // The archive that took the name has kept its own text.
        QCOMPARE(ArchiveFile::Read(workFile("Bank.kvn"), "pw").text, QByteArray("another"));
    }
}

// The history has to change its password together with the archive. Versions left under the old
// one would ask for a password the user has given up, and would still open with it.
void TestArchive::saveUnderANewPasswordReenciphersTheHistory()
{
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "one", "old"));
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "two", "old"));
    auto window = createWindow();
    select(*window, "Bank");
    queueModalSteps({typePassword("old")});
    window->SendCommand(Ctl::Open);
    window->Item<QPlainTextEdit>(Ctl::Editor)->setPlainText(QStringLiteral("three"));
    queueModalSteps({fillSave("new", "new")});
    window->SendCommand(Ctl::Save);
    QCOMPARE(ArchiveFile::Read(workFile("Bank.kvn"), "new").text, QByteArray("three"));
    // The old password opens no version; the new one opens them all, the replaced text first.
    QList<QByteArray> texts;
    // Goes through the versions from the newest to the oldest: "two", which this save replaced,
    // and "one", which "two" had replaced before.
    for (const ArchiveHistory::Version &version : ArchiveHistory::Versions(workFile("Bank.kvn"))) {
        QCOMPARE(ArchiveFile::Read(version.path, "old").code, ArchiveFile::Code::WrongPassword);
        texts << ArchiveFile::Read(version.path, "new").text;
    }
    QCOMPARE(texts, (QList<QByteArray>{"two", "one"}));
    QVERIFY(m_boxes->shown().isEmpty());
}

// Supplies main() with the application object the widgets need. The .moc file is included after it
// because a class with Q_OBJECT is declared in this source file and not in a header, so its
// generated code has to be compiled here.
QTEST_MAIN(TestArchive)
#include "tst_archive.moc"
