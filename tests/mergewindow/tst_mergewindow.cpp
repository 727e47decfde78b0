#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "framework/controls/CColorStaticST.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "core/store/FolderRekey.h"
#include "archive/MergeDialog.h"
#include "core/history/TextMerge.h"
#include "resources/ResourceIds.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLocale>
#include <QLabel>
#include <QScopeGuard>
#include <QDirIterator>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "core/store/ArchiveHistory.h"

// The merge window on its own: each choice it offers, what Save and Cancel leave, and the
// window in every shipped language (mnemonics, names for screen readers, room for texts).
class TestMergeWindow : public QObject, protected ProgramFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachChoiceGivesItsText_data();
    void eachChoiceGivesItsText();
    void saveWaitsForEveryConflict();
    void cancelLeavesTheMergeUnchosen();
    void keyboardAlone();
    void everyLanguage_data();
    void everyLanguage();

    void conflictCopiesAreNotesOnTheirArchive_data();
    void conflictCopiesAreNotesOnTheirArchive();

    void saveOverAFileChangedElsewhere_data();
    void saveOverAFileChangedElsewhere();
    void otherSidesNewPasswordIsAsked();
    void openingOffersTheConflictCopy_data();
    void openingOffersTheConflictCopy();
    void lockEndsTheMergeWindow();
    // These two need the history (they are skipped where the program is built without it).
    void conflictCopyMergesOverTheHistorysVersion_data();
    void conflictCopyMergesOverTheHistorysVersion();
    void lockKeepsTheEditOfAChangedFilePending();
    void pendingEditOutlivesAPasswordChange_data();
    void pendingEditOutlivesAPasswordChange();
    void timesInTheProgramsOwnFormat_data();
    void timesInTheProgramsOwnFormat();

private:
    // Bank (kBase) open in a new window under "pw", its text then replaced by `typed` as a
    // user types it.
    std::unique_ptr<CArchiveDlg> openAndType(const QString &typed);
};

namespace {

const QByteArray kBase = "Bank\r\nPIN 1234\r\nIBAN DE00\r\nnote\r\nAccount 17\r\nend\r\n";
const QByteArray kOurs = "Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 18\r\nend\r\n";
const QByteArray kTheirs = "Bank\r\nPIN 9999\r\nIBAN DE00\r\nnote\r\nAccount 19\r\nend\r\n";
const ArchiveText::Format kCrlf{ArchiveText::Codec::System, true};

template <typename T>
T *child(QWidget *dialog, const char *name)
{
    T *found = dialog->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no %s in the merge window", name);
    return found;
}

void click(QWidget *dialog, const char *name)
{
    if (auto *button = child<QAbstractButton>(dialog, name))
        button->click();
}

// The edits a lock left pending in the history of `archive` (their file names).
QStringList pendingEdits(const QString &archive)
{
    QStringList names;
    for (const ArchiveHistory::Version &edit : ArchiveHistory::PendingEdits(archive))
        names << edit.fileName;
    return names;
}

// A file's time of writing, set through an open file.
bool setWritten(const QString &path, const QDateTime &written)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(written, QFileDevice::FileModificationTime);
}

} // namespace

void TestMergeWindow::init()
{
    QVERIFY(startProgram());
}

void TestMergeWindow::cleanup()
{
    stopProgram();
}

void TestMergeWindow::eachChoiceGivesItsText_data()
{
    QTest::addColumn<QStringList>("clicks"); // buttons pressed, in order; "edit" types into the result
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("this computer's, twice") << QStringList{"mergeUseOurs", "mergeUseOurs"} << kOurs;
    QTest::newRow("the other's, twice") << QStringList{"mergeUseTheirs", "mergeUseTheirs"} << kTheirs;
    QTest::newRow("one each")
        << QStringList{"mergeUseOurs", "mergeUseTheirs"}
        << QByteArray("Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 19\r\nend\r\n");
    QTest::newRow("both, then the other's")
        << QStringList{"mergeUseBoth", "mergeUseTheirs"}
        << QByteArray("Bank\r\nPIN 4321\r\nPIN 9999\r\nIBAN DE00\r\nnote\r\nAccount 19\r\nend\r\n");
    QTest::newRow("edited, then this computer's")
        << QStringList{"edit", "mergeNext", "mergeUseOurs"}
        << QByteArray("Bank\r\nPIN 0000\r\nIBAN DE00\r\nnote\r\nAccount 18\r\nend\r\n");
    QTest::newRow("a choice changed afterwards")
        << QStringList{"mergeUseOurs", "mergeUseOurs", "mergePrevious", "mergeUseTheirs"}
        << QByteArray("Bank\r\nPIN 9999\r\nIBAN DE00\r\nnote\r\nAccount 18\r\nend\r\n");
}

void TestMergeWindow::eachChoiceGivesItsText()
{
    QFETCH(QStringList, clicks);
    QFETCH(QByteArray, expected);
    TextMerge::Result merge = TextMerge::Merge(kBase, kOurs, kTheirs);
    QCOMPARE(merge.conflicts(), 2);
    MergeDialog dialog(m_app->Language(), merge, kCrlf, QDateTime::currentDateTime());
    queueModalSteps({[&clicks](QWidget *shown) {
        for (const QString &name : clicks) {
            if (name == QLatin1String("edit"))
                child<QPlainTextEdit>(shown, "mergeResult")->setPlainText(QStringLiteral("PIN 0000"));
            else
                click(shown, qPrintable(name));
        }
        click(shown, "mergeSave");
    }});
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(merge.openConflicts(), 0);
    QCOMPARE(TextMerge::Assemble(merge.regions), expected);
}

void TestMergeWindow::saveWaitsForEveryConflict()
{
    TextMerge::Result merge = TextMerge::Merge(kBase, kOurs, kTheirs);
    MergeDialog dialog(m_app->Language(), merge, kCrlf, QDateTime::currentDateTime());
    bool enabledBefore = true, enabledBetween = true, enabledAfter = false;
    QString leftBetween;
    queueModalSteps({[&](QWidget *shown) {
        auto *save = child<QPushButton>(shown, "mergeSave");
        enabledBefore = save->isEnabled();
        click(shown, "mergeUseOurs");
        enabledBetween = save->isEnabled();
        leftBetween = child<QLabel>(shown, "mergeLeft")->text();
        save->click(); // refused: a conflict is open
        click(shown, "mergeUseTheirs");
        enabledAfter = save->isEnabled();
        save->click();
    }});
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QVERIFY(!enabledBefore);
    QVERIFY(!enabledBetween);
    QCOMPARE(leftBetween, m_app->Language().LoadText(Str::MergeLeftOne));
    QVERIFY(enabledAfter);
}

void TestMergeWindow::cancelLeavesTheMergeUnchosen()
{
    TextMerge::Result merge = TextMerge::Merge(kBase, kOurs, kTheirs);
    MergeDialog dialog(m_app->Language(), merge, kCrlf, QDateTime::currentDateTime());
    QPlainTextEdit *ours = dialog.findChild<QPlainTextEdit *>(QStringLiteral("mergeOurs"));
    queueModalSteps({[](QWidget *shown) {
        click(shown, "mergeUseOurs");
        click(shown, "mergeCancel");
    }});
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    // The panes are emptied when the window ends.
    QVERIFY(ours->toPlainText().isEmpty());
}

// Every choice with the keyboard alone: the mnemonics of the buttons, Tab into the lines
// the archive keeps.
void TestMergeWindow::keyboardAlone()
{
    TextMerge::Result merge = TextMerge::Merge(kBase, kOurs, kTheirs);
    MergeDialog dialog(m_app->Language(), merge, kCrlf, QDateTime::currentDateTime());
    queueModalSteps({[](QWidget *shown) {
        QVERIFY(QTest::qWaitForWindowActive(shown));
        auto *position = child<QLabel>(shown, "mergePosition");
        // A button's mnemonic clicks it a moment later, as a click shows.
        QTest::keyClick(shown, Qt::Key_O, Qt::AltModifier); // the other's, on to the next conflict
        QTRY_COMPARE(position->text(), QStringLiteral("Conflict 2 of 2"));
        QTest::keyClick(shown, Qt::Key_K, Qt::AltModifier); // into the lines kept
        QCOMPARE(QApplication::focusWidget(), child<QPlainTextEdit>(shown, "mergeResult"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Account 20"));
        QTest::keyClick(shown, Qt::Key_P, Qt::AltModifier);
        QTRY_COMPARE(position->text(), QStringLiteral("Conflict 1 of 2"));
        QTest::keyClick(shown, Qt::Key_S, Qt::AltModifier);
    }});
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(TextMerge::Assemble(merge.regions),
             QByteArray("Bank\r\nPIN 9999\r\nIBAN DE00\r\nnote\r\nAccount 20\r\nend\r\n"));
}

void TestMergeWindow::everyLanguage_data()
{
    QTest::addColumn<QString>("file");
    for (const char *file : {"English.lng", "Italiano.lng", "Espanol.lng", "Deutsch.lng", "Francais.lng"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

void TestMergeWindow::everyLanguage()
{
    QFETCH(QString, file);
    QCOMPARE(m_app->Language().Load(ProgramFolder::shippedLanguageFolder() + file), 0);
    TextMerge::Result merge = TextMerge::Merge(kBase, kOurs, kTheirs);
    MergeDialog dialog(m_app->Language(), merge, kCrlf, QDateTime(QDate(2027, 1, 3), QTime(10, 10)));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QHash<QKeySequence, QString> owners;
    for (QWidget *control : dialog.findChildren<QWidget *>()) {
        if (!control->isVisible())
            continue;
        QString text;
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            text = button->text();
        else if (auto *label = qobject_cast<QLabel *>(control); label && label->buddy())
            text = label->text();
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty()) {
            QVERIFY2(!owners.contains(key), qPrintable(QStringLiteral("\"%1\" and \"%2\" both take %3")
                                                           .arg(owners.value(key), text, key.toString())));
            owners.insert(key, text);
        }
        if (control->focusPolicy() != Qt::NoFocus && !qobject_cast<QAbstractButton *>(control)
            && control->parentWidget() == &dialog)
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
        // Each text fits its control: buttons and one-line labels are at least as large as
        // they ask, wrapped labels as high as their lines need.
        if (auto *label = qobject_cast<QLabel *>(control); label && !label->text().isEmpty()) {
            if (label->wordWrap())
                QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
            else
                QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
        } else if (auto *button = qobject_cast<QPushButton *>(control)) {
            QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(button->text()));
        }
    }
    QVERIFY(owners.size() >= 7);
    // A picture of the window for a person to look at, where one is asked for.
    const QString pictures = qEnvironmentVariable("TESSA_SCREENSHOT_DIR");
    if (!pictures.isEmpty())
        dialog.grab().save(pictures + QStringLiteral("/merge-") + QFileInfo(file).baseName() + QStringLiteral(".png"));
}

void TestMergeWindow::conflictCopiesAreNotesOnTheirArchive_data()
{
    QTest::addColumn<QStringList>("files");   // besides Bank.kvn and Mail.kvn
    QTest::addColumn<QStringList>("entries"); // the list's entries, with their notes after " — "
    QTest::newRow("none") << QStringList{} << QStringList{"Bank", "Mail"};
    QTest::newRow("a Syncthing copy")
        << QStringList{"Bank.sync-conflict-20270103-101010-ABCDEFG.kvn"}
        << QStringList{"Bank — 1 conflicting copy", "Mail"};
    QTest::newRow("two Nextcloud copies")
        << QStringList{"Mail (conflicted copy 2027-01-02 090000).kvn", "Mail_conflict-20270101-080000.kvn"}
        << QStringList{"Bank", "Mail — 2 conflicting copies"};
    QTest::newRow("a copy without its archive stays an archive")
        << QStringList{"Gone.sync-conflict-20270103-101010-ABCDEFG.kvn"}
        << QStringList{"Bank", "Gone.sync-conflict-20270103-101010-ABCDEFG", "Mail"};
}

// What a screen reader reads for each entry: the name, and the note where there is one.
void TestMergeWindow::conflictCopiesAreNotesOnTheirArchive()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, entries);
    for (const QString &name : QStringList{"Bank.kvn", "Mail.kvn"} + files)
        QVERIFY(writeArchiveFile(workFile(name), "text", "pw"));
    const std::unique_ptr<CArchiveDlg> window = createMainWindow(m_app.get());
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(list);
    QVERIFY(accessible);
    QStringList read;
    for (int row = 0; row < list->GetCount(); ++row) {
        const QString note = list->GetNote(row);
        read << (note.isEmpty() ? list->GetText(row) : list->GetText(row) + QStringLiteral(" — ") + note);
        // The entry's text stays the archive's name; its accessible text carries the note.
        const QString spoken = list->item(row)->data(Qt::AccessibleTextRole).toString();
        QCOMPARE(spoken.isEmpty() ? list->GetText(row) : spoken, read.last());
    }
    QCOMPARE(read, entries);
}

std::unique_ptr<CArchiveDlg> TestMergeWindow::openAndType(const QString &typed)
{
    if (!writeArchiveFile(workFile("Bank.kvn"), kBase, "pw"))
        return nullptr;
    std::unique_ptr<CArchiveDlg> window = createMainWindow(m_app.get());
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    list->SetCurSel(list->FindPrefix(QStringLiteral("Bank")));
    queueModalSteps({typePassword(QStringLiteral("pw"))});
    if (window->OpenSelectedArchive(true) != CArchiveDlg::Opened)
        return nullptr;
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    editor->selectAll();
    editor->insertPlainText(typed);
    return window;
}

namespace {

// The save dialog with the archive's password, then Save.
ModalStep saveWith(const QString &password)
{
    return [password](QWidget *dialog) {
        setItemText(dialog, Ctl::SaveChanges::Password, password);
        setItemText(dialog, Ctl::SaveChanges::Repeat, password);
        clickItem(dialog, Ctl::SaveChanges::Save);
    };
}

} // namespace

void TestMergeWindow::saveOverAFileChangedElsewhere_data()
{
    QTest::addColumn<QString>("typed");       // this computer's edit of kBase, as typed
    QTest::addColumn<QByteArray>("elsewhere"); // the file the other computer saved meanwhile
    QTest::addColumn<QStringList>("clicks");  // in the merge window; empty: none comes
    QTest::addColumn<QByteArray>("saved");    // the file afterwards
    const QString typedPin = QStringLiteral("Bank\nPIN 4321\nIBAN DE00\nnote\nAccount 17\nend\n");
    const QByteArray otherAccount = "Bank\r\nPIN 1234\r\nIBAN DE00\r\nnote\r\nAccount 99\r\nend\r\n";
    const QByteArray otherPin = "Bank\r\nPIN 9999\r\nIBAN DE00\r\nnote\r\nAccount 17\r\nend\r\n";
    QTest::newRow("different lines: both edits, nothing asked")
        << typedPin << otherAccount << QStringList{}
        << QByteArray("Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 99\r\nend\r\n");
    QTest::newRow("the same line: this computer's") << typedPin << otherPin << QStringList{"mergeUseOurs", "mergeSave"}
        << QByteArray("Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 17\r\nend\r\n");
    QTest::newRow("the same line: the other's") << typedPin << otherPin << QStringList{"mergeUseTheirs", "mergeSave"}
        << otherPin;
    QTest::newRow("the same line: both") << typedPin << otherPin << QStringList{"mergeUseBoth", "mergeSave"}
        << QByteArray("Bank\r\nPIN 4321\r\nPIN 9999\r\nIBAN DE00\r\nnote\r\nAccount 17\r\nend\r\n");
    QTest::newRow("the same line: edited") << typedPin << otherPin << QStringList{"edit", "mergeSave"}
        << QByteArray("Bank\r\nPIN 0000\r\nIBAN DE00\r\nnote\r\nAccount 17\r\nend\r\n");
    QTest::newRow("the same line: Cancel writes nothing") << typedPin << otherPin << QStringList{"mergeCancel"}
        << otherPin;
}

// Save over a file another computer changed: Merge (the question's default) gives the
// archive both edits, and asks only about the lines both changed.
void TestMergeWindow::saveOverAFileChangedElsewhere()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, elsewhere);
    QFETCH(QStringList, clicks);
    QFETCH(QByteArray, saved);
    const std::unique_ptr<CArchiveDlg> window = openAndType(typed);
    QVERIFY(window);
    QTest::qWait(20); // the other save lands on a later tick of the file's clock
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), elsewhere, "pw"));

    QStringList seen;
    QList<ModalStep> steps{saveWith(QStringLiteral("pw"))};
    if (!clicks.isEmpty()) {
        steps.append([clicks](QWidget *dialog) {
            for (const QString &name : clicks) {
                if (name == QLatin1String("edit"))
                    child<QPlainTextEdit>(dialog, "mergeResult")->setPlainText(QStringLiteral("PIN 0000"));
                else
                    click(dialog, qPrintable(name));
            }
        });
    }
    queueModalSteps(steps, &seen);
    window->SendCommand(Ctl::Save);
    finishModalSteps();

    QVERIFY(!m_boxes->shown().isEmpty());
    const MessageBoxRecord question = m_boxes->shown().first();
    QCOMPARE(question.text, m_app->Language().FormatMessageText(Str::MergeQuestion, {QStringLiteral("Bank.kvn")}));
    QCOMPARE(question.buttons(), unsigned(Box::YesNoCancel));
    QCOMPARE(question.type & Box::DefButtonMask, unsigned(Box::DefButton1)); // Merge
    const ArchiveFile::ReadResult file = ArchiveFile::Read(workFile("Bank.kvn"), "pw");
    QCOMPARE(file.code, ArchiveFile::Code::Ok);
    QCOMPARE(file.text, saved);
    const bool cancelled = clicks.contains(QStringLiteral("mergeCancel"));
    QCOMPARE(window->IsArchiveModified(), cancelled);
    if (cancelled) {
        // Back in the editor with this computer's text, nothing written.
        QCOMPARE(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText(), typed);
        QCOMPARE(seen, (QStringList{"CSalva", "MergeDialog"}));
        return;
    }
    if (clicks.isEmpty()) {
        // The short box and the status line tell the merge.
        QCOMPARE(m_boxes->shown().size(), 2);
        QCOMPARE(m_boxes->last().text, m_app->Language().LoadText(Str::MergedOneLine));
        QCOMPARE(m_boxes->last().icon(), unsigned(Box::IconInformation));
        QCOMPARE(seen, QStringList{"CSalva"});
    }
    // "Merged with the changes made elsewhere (N lines)" in the status line.
    QVERIFY(window->Item<CColorStaticST>(Ctl::Status)->text().contains(
        m_app->Language().LoadText(Str::MergedOneLine).section(QLatin1Char('('), 0, 0)));
    // The file written is the one read: the next save asks nothing.
    m_boxes->clear();
    window->Item<QPlainTextEdit>(Ctl::Editor)->appendPlainText(QStringLiteral("more"));
    queueModalSteps({saveWith(QStringLiteral("pw"))});
    window->SendCommand(Ctl::Save);
    finishModalSteps();
    QVERIFY(m_boxes->shown().isEmpty());
}

// The other computer changed the password too: the merge asks for it, and the archive keeps it.
void TestMergeWindow::otherSidesNewPasswordIsAsked()
{
    const std::unique_ptr<CArchiveDlg> window =
        openAndType(QStringLiteral("Bank\nPIN 4321\nIBAN DE00\nnote\nAccount 17\nend\n"));
    QVERIFY(window);
    QTest::qWait(20);
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "Bank\r\nPIN 1234\r\nIBAN DE00\r\nnote\r\nAccount 99\r\nend\r\n",
                             "new elsewhere"));
    QStringList seen;
    QString notice;
    queueModalSteps({saveWith(QStringLiteral("pw")),
                     [&notice](QWidget *dialog) {
                         for (QLabel *label : dialog->findChildren<QLabel *>())
                             notice += label->text();
                         typePassword(QStringLiteral("new elsewhere"))(dialog);
                     }},
                    &seen);
    window->SendCommand(Ctl::Save);
    finishModalSteps();
    QCOMPARE(seen, (QStringList{"CSalva", "CPwdOnly"}));
    QVERIFY2(notice.contains(m_app->Language().LoadText(Str::MergeOtherPassword)), qPrintable(notice));
    QCOMPARE(ArchiveFile::Read(workFile("Bank.kvn"), "pw").code, ArchiveFile::Code::WrongPassword);
    const ArchiveFile::ReadResult file = ArchiveFile::Read(workFile("Bank.kvn"), "new elsewhere");
    QCOMPARE(file.code, ArchiveFile::Code::Ok);
    QCOMPARE(file.text, QByteArray("Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 99\r\nend\r\n"));
}

void TestMergeWindow::openingOffersTheConflictCopy_data()
{
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("date"); // as the question gives it
    QTest::newRow("Syncthing") << "Bank.sync-conflict-20270103-101010-ABCDEFG.kvn" << "2027-01-03 10:10:10";
    QTest::newRow("Nextcloud") << "Bank (conflicted copy 2027-01-02 090000).kvn" << "2027-01-02 09:00:00";
}

// Opening an archive with a conflict copy offers to merge it; the archive then holds the
// merge, and the copy is not deleted.
void TestMergeWindow::openingOffersTheConflictCopy()
{
    QFETCH(QString, copy);
    QFETCH(QString, date);
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), kOurs, "pw"));
    QVERIFY(writeArchiveFile(workFile(copy), kTheirs, "pw"));
    const std::unique_ptr<CArchiveDlg> window = createMainWindow(m_app.get());
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    QCOMPARE(list->GetCount(), 1);
    list->SetCurSel(0);
    QStringList seen;
    queueModalSteps({typePassword(QStringLiteral("pw")),
                     [](QWidget *dialog) {
                         // Without a common version the lines that differ are a conflict
                         // (both, three lines apart, in one block as git has them).
                         QCOMPARE(child<QLabel>(dialog, "mergeLeft")->text(), QStringLiteral("1 conflict left"));
                         QCOMPARE(child<QPlainTextEdit>(dialog, "mergeTheirs")->toPlainText(),
                                  QStringLiteral("PIN 9999\nIBAN DE00\nnote\nAccount 19"));
                         click(dialog, "mergeUseTheirs");
                         click(dialog, "mergeSave");
                     }},
                    &seen);
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    finishModalSteps();
    QCOMPARE(seen, (QStringList{"CPwdOnly", "MergeDialog"})); // saved at once, under the archive's password
    QVERIFY(!m_boxes->shown().isEmpty());
    QCOMPARE(m_boxes->shown().first().text,
             m_app->Language().FormatMessageText(Str::MergeCopyQuestion, {date}));
    const ArchiveFile::ReadResult file = ArchiveFile::Read(workFile("Bank.kvn"), "pw");
    QCOMPARE(file.code, ArchiveFile::Code::Ok);
    QCOMPARE(file.text, kTheirs);
    QVERIFY(!window->IsArchiveModified());
}

// The idle lock comes while the merge window is open: the window ends as its Cancel, its
// panes emptied, nothing is written, and the edit waits behind the lock panel.
void TestMergeWindow::lockEndsTheMergeWindow()
{
    m_app->Ini().WriteNumber(Setting::LockAfterMinutes, 1);
    MockClock clock;
    const std::unique_ptr<CArchiveDlg> window =
        openAndType(QStringLiteral("Bank\nPIN 4321\nIBAN DE00\nnote\nAccount 17\nend\n"));
    QVERIFY(window);
    QTest::qWait(20);
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), kTheirs, "pw"));
    const QByteArray fileBefore = readAll(workFile("Bank.kvn"));
    bool endedByTheLock = false;
    QString leftInThePanes = QStringLiteral("not looked at");
    queueModalSteps({saveWith(QStringLiteral("pw")), [&](QWidget *dialog) {
                         clock.Advance(60 * 1000);
                         QTRY_VERIFY(!dialog->isVisible());
                         endedByTheLock = true;
                         leftInThePanes.clear();
                         for (QPlainTextEdit *pane : dialog->findChildren<QPlainTextEdit *>())
                             leftInThePanes += pane->toPlainText();
                     }});
    window->SendCommand(Ctl::Save);
    finishModalSteps();
    QVERIFY(endedByTheLock);
    QCOMPARE(leftInThePanes, QString());
    QCOMPARE(readAll(workFile("Bank.kvn")), fileBefore);
    // Once the save has returned the lock follows: the edit waits in the history.
    QTRY_VERIFY(!window->IsArchiveOpen());
    QCOMPARE(pendingEdits(workFile("Bank.kvn")).size(), 1);
    QCOMPARE(readAll(workFile("Bank.kvn")), fileBefore);
}

void TestMergeWindow::conflictCopyMergesOverTheHistorysVersion_data()
{
    QTest::addColumn<QString>("copy");
    QTest::newRow("Syncthing") << "Bank.sync-conflict-20270103-101010-ABCDEFG.kvn";
    QTest::newRow("Nextcloud") << "Bank (conflicted copy 2027-01-03 101010).kvn";
}

// Both computers started from kBase, which the history holds: this one changed the PIN, the
// other the account. The copy merges without a question, and goes into the history.
void TestMergeWindow::conflictCopyMergesOverTheHistorysVersion()
{
    QFETCH(QString, copy);
    QString reason;
    const QString version = ArchiveHistory::NewVersionPath(workFile("Bank.kvn"), &reason);
    QVERIFY2(!version.isEmpty(), qPrintable(reason));
    QVERIFY(writeArchiveFile(version, kBase, "pw"));
    const QDateTime written = QDateTime::currentDateTime().addSecs(-60);
    {
        QFile versionFile(version); // its time is set through an open file
        QVERIFY(versionFile.open(QIODevice::ReadWrite));
        QVERIFY(versionFile.setFileTime(written, QFileDevice::FileModificationTime));
    }
    const QByteArray ours = "Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 17\r\nend\r\n";
    const QByteArray theirs = "Bank\r\nPIN 1234\r\nIBAN DE00\r\nnote\r\nAccount 99\r\nend\r\n";
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), ours, "pw"));
    QVERIFY(writeArchiveFile(workFile(copy), theirs, "pw"));
    const QByteArray copyFile = readAll(workFile(copy));

    const std::unique_ptr<CArchiveDlg> window = createMainWindow(m_app.get());
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    list->SetCurSel(0);
    QStringList seen;
    queueModalSteps({typePassword(QStringLiteral("pw"))}, &seen);
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    finishModalSteps();
    QCOMPARE(seen, QStringList{"CPwdOnly"}); // no merge window: nothing to decide
    const ArchiveFile::ReadResult file = ArchiveFile::Read(workFile("Bank.kvn"), "pw");
    QCOMPARE(file.code, ArchiveFile::Code::Ok);
    QCOMPARE(file.text, QByteArray("Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 99\r\nend\r\n"));
    // The copy is in the history, as it was, and no longer beside the archive.
    QVERIFY(!QFile::exists(workFile(copy)));
    bool kept = false;
    for (const ArchiveHistory::Version &v : ArchiveHistory::Versions(workFile("Bank.kvn")))
        kept = kept || readAll(v.path) == copyFile;
    QVERIFY(kept);
    QTRY_COMPARE(list->GetNote(0), QString());
}

// A lock that meets the file changed elsewhere cannot ask: the edit waits in the history, the
// archive closes, and the next open merges it.
void TestMergeWindow::lockKeepsTheEditOfAChangedFilePending()
{
    const std::unique_ptr<CArchiveDlg> window =
        openAndType(QStringLiteral("Bank\nPIN 4321\nIBAN DE00\nnote\nAccount 17\nend\n"));
    QVERIFY(window);
    // The other computer saves: the file this window read goes into the history.
    QString reason;
    const QString version = ArchiveHistory::NewVersionPath(workFile("Bank.kvn"), &reason);
    QVERIFY2(!version.isEmpty(), qPrintable(reason));
    QVERIFY(QFile::copy(workFile("Bank.kvn"), version));
    {
        QFile versionFile(version); // its time is set through an open file
        QVERIFY(versionFile.open(QIODevice::ReadWrite));
        QVERIFY(versionFile.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    QTest::qWait(20);
    const QByteArray otherAccount = "Bank\r\nPIN 1234\r\nIBAN DE00\r\nnote\r\nAccount 99\r\nend\r\n";
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), otherAccount, "pw"));
    const QByteArray otherFile = readAll(workFile("Bank.kvn"));

    window->SendCommand(Cmd::LockNow);
    QVERIFY(!window->IsArchiveOpen()); // closed, not held behind the panel
    QVERIFY(m_boxes->shown().isEmpty());
    QCOMPARE(readAll(workFile("Bank.kvn")), otherFile);
    QCOMPARE(pendingEdits(workFile("Bank.kvn")).size(), 1);
    const QString pending =
        QDir(ArchiveHistory::VersionsFolder(workFile("Bank.kvn"))).filePath(pendingEdits(workFile("Bank.kvn")).first());
    QCOMPARE(ArchiveFile::Read(pending, "pw").text,
             QByteArray("Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 17\r\nend\r\n"));
    const QString made = ArchiveHistory::DisplayTime(ArchiveHistory::PendingEdits(workFile("Bank.kvn")).first());

    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    list->SetCurSel(list->FindPrefix(QStringLiteral("Bank")));
    queueModalSteps({typePassword(QStringLiteral("pw"))});
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    finishModalSteps();
    QVERIFY(!m_boxes->shown().isEmpty());
    QCOMPARE(m_boxes->shown().first().text, m_app->Language().FormatMessageText(Str::PendingEditQuestion, {made}));
    QCOMPARE(ArchiveFile::Read(workFile("Bank.kvn"), "pw").text,
             QByteArray("Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 99\r\nend\r\n"));
    QVERIFY(pendingEdits(workFile("Bank.kvn")).isEmpty()); // an ordinary version now
    QVERIFY(!window->IsArchiveModified());
}

void TestMergeWindow::pendingEditOutlivesAPasswordChange_data()
{
    QTest::addColumn<bool>("folderWide"); // else the archive saved under a new password
    QTest::newRow("the folder's password changed") << true;
    QTest::newRow("the archive saved under a new password") << false;
}

// A lock kept this computer's edit while the other computer saved; then the password
// changes. The old password opens nothing in the history, and the next open under the new
// one still offers the edit and merges it over the version both started from.
void TestMergeWindow::pendingEditOutlivesAPasswordChange()
{
    QFETCH(bool, folderWide);
    const QString bank = workFile("Bank.kvn");
    const QString base = ArchiveHistory::NewVersionPath(bank, nullptr);
    QVERIFY(!base.isEmpty());
    QVERIFY(writeArchiveFile(base, kBase, "pw"));
    QVERIFY(setWritten(base, QDateTime::currentDateTime().addSecs(-120)));
    const QString pending = ArchiveHistory::NewPendingEditPath(bank, nullptr);
    QVERIFY(!pending.isEmpty());
    QVERIFY(writeArchiveFile(pending, "Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 17\r\nend\r\n", "pw"));
    QVERIFY(setWritten(pending, QDateTime::currentDateTime().addSecs(-60)));
    const QByteArray otherAccount = "Bank\r\nPIN 1234\r\nIBAN DE00\r\nnote\r\nAccount 99\r\nend\r\n";
    QVERIFY(writeArchiveFile(bank, otherAccount, "pw"));

    const QString made = ArchiveHistory::DisplayTime(ArchiveHistory::PendingEdits(bank).value(0));
    CRandomRange random;
    random.SetRange(127, 255);
    const FolderRekey::Result changed =
        folderWide ? FolderRekey::Rekey(m_work->path(), "pw", "new", random)
                   : FolderRekey::SaveWithNewPassword(bank, "pw", "new", otherAccount, random, ArchiveFile::FormatVersion::V3);
    QVERIFY2(changed.ok(), qPrintable(changed.errorText));
    QDirIterator it(ArchiveHistory::HistoryFolder(m_work->path()), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QVERIFY2(ArchiveFile::Read(file, "pw").code != ArchiveFile::Code::Ok, qPrintable(file));
    }
    QCOMPARE(pendingEdits(bank).size(), 1);

    const std::unique_ptr<CArchiveDlg> window = createMainWindow(m_app.get());
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    list->SetCurSel(list->FindPrefix(QStringLiteral("Bank")));
    QStringList seen;
    queueModalSteps({typePassword(QStringLiteral("new"))}, &seen);
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    finishModalSteps();
    QCOMPARE(seen, QStringList{"CPwdOnly"}); // both edits taken, nothing to decide
    QVERIFY(!m_boxes->shown().isEmpty());
    QCOMPARE(m_boxes->shown().first().text, m_app->Language().FormatMessageText(Str::PendingEditQuestion, {made}));
    QCOMPARE(ArchiveFile::Read(bank, "new").text,
             QByteArray("Bank\r\nPIN 4321\r\nIBAN DE00\r\nnote\r\nAccount 99\r\nend\r\n"));
    QVERIFY(pendingEdits(bank).isEmpty());
}

void TestMergeWindow::timesInTheProgramsOwnFormat_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QLocale>("desktop"); // the desktop's locale, which the times do not follow
    QTest::newRow("English on a German desktop") << "English.lng" << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("Deutsch on an American desktop") << "Deutsch.lng" << QLocale(QLocale::English, QLocale::UnitedStates);
}

// The time of the other file in the merge window, of a pending edit and of a conflict copy
// read alike in every language, as the History window shows its times, whatever the
// desktop's locale.
void TestMergeWindow::timesInTheProgramsOwnFormat()
{
    QFETCH(QString, file);
    QFETCH(QLocale, desktop);
    const QLocale before;
    QLocale::setDefault(desktop);
    const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
    QCOMPARE(m_app->Language().Load(ProgramFolder::shippedLanguageFolder() + file), 0);
    const CLanguage &language = m_app->Language();

    TextMerge::Result merge = TextMerge::Merge(kBase, kOurs, kTheirs);
    MergeDialog dialog(language, merge, kCrlf, QDateTime(QDate(2027, 1, 3), QTime(10, 10)));
    QStringList labels;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    QVERIFY2(labels.contains(language.FormatMessageText(Str::MergeTheirsLabel, {QStringLiteral("2027-01-03 10:10:00")})),
             qPrintable(labels.join(QLatin1Char('|'))));

    // A pending edit kept at 10:20:30 here, and a conflict copy of 10:10:10 its name gives.
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), kOurs, "pw"));
    QVERIFY(writeArchiveFile(workFile("Bank.sync-conflict-20270103-101010-ABCDEFG.kvn"), kTheirs, "pw"));
    const QString versions = ArchiveHistory::VersionsFolder(workFile("Bank.kvn"));
    QVERIFY(QDir().mkpath(versions));
    const QString stamp = QDateTime(QDate(2027, 1, 3), QTime(10, 20, 30)).toUTC().toString(
        QStringLiteral("yyyyMMdd'T'HHmmss'.000000Z.pending.kvn'"));
    QVERIFY(writeArchiveFile(versions + QLatin1Char('/') + stamp, kTheirs, "pw"));
    const std::unique_ptr<CArchiveDlg> window = createMainWindow(m_app.get());
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    list->SetCurSel(0);
    m_boxes->answer(Box::IdNo);
    m_boxes->answer(Box::IdNo);
    queueModalSteps({typePassword(QStringLiteral("pw"))});
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    finishModalSteps();
    QStringList shown;
    for (const MessageBoxRecord &box : m_boxes->shown())
        shown << box.text;
    QCOMPARE(shown, (QStringList{language.FormatMessageText(Str::PendingEditQuestion, {QStringLiteral("2027-01-03 10:20:30")}),
                                 language.FormatMessageText(Str::MergeCopyQuestion, {QStringLiteral("2027-01-03 10:10:10")})}));
    // The German texts are the translation, not the English ones.
    if (file == QLatin1String("Deutsch.lng"))
        QVERIFY(shown.first() != LanguageCatalogue::FormatMessage(
                                     QStringLiteral("An edit of yours made at %1 is waiting: merge it now?"),
                                     {QStringLiteral("2027-01-03 10:20:30")}));
}

QTEST_MAIN(TestMergeWindow)
#include "tst_mergewindow.moc"
