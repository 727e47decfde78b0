#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "archive/CPwdOnly.h"
#include "archive/CSalva.h"
#include "lock/ClipboardGuard.h"
#include "lock/LockPanel.h"
#include "lock/LockPolicy.h"
#include "lock/ScreenLockWatcher.h"
#include "framework/CapsLockWarning.h"
#include "resources/ResourceIds.h"
#include "core/store/ArchiveFile.h"
#include "framework/controls/CButtonST.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <optional>

namespace {

QPlainTextEdit *editorOf(const CArchiveDlg &window)
{
    return window.Item<QPlainTextEdit>(Ctl::Editor);
}

LockPanel *panelOf(const CArchiveDlg &window)
{
    return window.findChild<LockPanel *>();
}

bool panelShown(const CArchiveDlg &window)
{
    const LockPanel *panel = panelOf(window);
    return panel && panel->isVisibleTo(&window);
}

// The window's context menu opened as the mouse opens it; step runs on its Lock submenu
// (the last of the window's entries), then the menu closes.
void onLockMenu(CArchiveDlg &window, const std::function<void(QMenu *lock, QAction *entry)> &step)
{
    bool ran = false;
    QTimer::singleShot(0, &window, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        const auto closeMenu = qScopeGuard([menu] { menu->close(); }); // also when a check fails
        QAction *lockEntry = menu->actions().last();
        QVERIFY(lockEntry->menu());
        ran = true;
        step(lockEntry->menu(), lockEntry);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&window, &event);
    QVERIFY(ran);
}

// What the open archive is before the lock comes.
enum class Before {
    Unedited,          // a version-2 archive as it was read
    Edited,            // text typed into it
    UneditedVersion1,  // a version-1 archive as it was read
    EditedNoText,      // a version-1 archive read with a wrong password, then typed into
    EditedChangedFile, // typed into, and its file replaced by another program meanwhile
    EditedSaveFails,   // typed into, and its file cannot be written
};

} // namespace

// Lets QTest keep a Before in its data table, for addColumn and QFETCH. The macro specializes a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Before)

namespace {

// How the lock comes.
enum class LockBy { CtrlL, Idle };

} // namespace

Q_DECLARE_METATYPE(LockBy)

class TestLock : public QObject, public ProgramFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lockKeepsWhatWasTyped_data();
    void lockKeepsWhatWasTyped();
    void heldEditWaitsForThePassword_data();
    void heldEditWaitsForThePassword();
    void exitBehindThePanelAsksForThePassword_data();
    void exitBehindThePanelAsksForThePassword();
    void idleLockEndsTheOpenQuestion_data();
    void idleLockEndsTheOpenQuestion();
    void inputPutsTheIdleLockOff();
    void ctrlLLocks();
    void lockMenuShowsAndStoresTheChoice_data();
    void lockMenuShowsAndStoresTheChoice();
    void screenLockSignals();
    void promptSaysHowManyTriesAreLeft();
    void capsLockWarningUnderThePasswordFields_data();
    void capsLockWarningUnderThePasswordFields();
    void lockPanelFitsInEveryLanguage_data();
    void lockPanelFitsInEveryLanguage();
    void longArchiveNameIsShortenedOnThePanel();
    void copiedTextLeavesTheClipboard_data();
    void copiedTextLeavesTheClipboard();
    void copiedTextLeavesTheClipboardInTime_data();
    void copiedTextLeavesTheClipboardInTime();
    void clipboardMenuShowsAndStoresTheChoice_data();
    void clipboardMenuShowsAndStoresTheChoice();

private:
    // An archive opened in a new window; false when it did not open.
    bool openArchive(std::unique_ptr<CArchiveDlg> &window, const QString &name);
    // Bank ("PIN 1234") open in a new window, its whole text copied from the editor.
    bool openAndCopyAll(std::unique_ptr<CArchiveDlg> &window);
    // Bank (and Mail) in the working folder and Bank open in a new window, as before has
    // it once the lock comes; the editor's text then.
    QString prepare(std::unique_ptr<CArchiveDlg> &window, Before before);
    // The lock has kept the edit behind its panel: nothing of the archive in sight,
    // nothing written, nothing asked, every command but Exit off.
    void verifyHeld(const CArchiveDlg &window, const QString &shown, const QByteArray &fileBefore);

};

// Runs before each data row. When the check fails, QTest skips that row's test body, so the tests
// can use m_app without checking it.
void TestLock::init()
{
    QVERIFY(startProgram());
}

// Runs after each row, failed ones included. Clearing the clipboard keeps text copied in one row
// from deciding the result of the next.
void TestLock::cleanup()
{
    stopProgram();
    QGuiApplication::clipboard()->clear();
}

// The window is handed to the caller even when opening fails, so the caller owns it either way. No
// password step is queued here: callers use archives written with an empty password.
bool TestLock::openArchive(std::unique_ptr<CArchiveDlg> &window, const QString &name)
{
    window = createMainWindow(m_app.get());
    select(*window, name);
    return window->OpenSelectedArchive(true) == CArchiveDlg::Opened;
}

bool TestLock::openAndCopyAll(std::unique_ptr<CArchiveDlg> &window)
{
    if (!writeArchiveFile(workFile("Bank.kvn"), "PIN 1234", QByteArray()) || !openArchive(window, "Bank"))
        return false;
    editorOf(*window)->selectAll();
    editorOf(*window)->copy();
    return QGuiApplication::clipboard()->text() == QStringLiteral("PIN 1234");
}

namespace {

const QByteArray kNotes = "Bank: 1234\r\nPIN: 0000\r\n";

} // namespace

QString TestLock::prepare(std::unique_ptr<CArchiveDlg> &window, Before before)
{
    const bool version1 = before == Before::UneditedVersion1 || before == Before::EditedNoText;
    if (version1)
        [&] { QVERIFY(writeVersion1ArchiveFile(workFile("Bank.kvn"), kNotes.repeated(4), "pw")); }();
    else
        [&] { QVERIFY(writeArchiveFile(workFile("Bank.kvn"), kNotes, "pw")); }();
    [&] { QVERIFY(writeArchiveFile(workFile("Mail.kvn"), "login", "other")); }();

    window = createMainWindow(m_app.get());
    select(*window, "Bank");
    queueModalSteps({typePassword(before == Before::EditedNoText ? "wrong" : "pw")});
    [&] { QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened); }();
    const bool edited = before != Before::Unedited && before != Before::UneditedVersion1;
    if (edited) {
        editorOf(*window)->moveCursor(QTextCursor::End);
        editorOf(*window)->insertPlainText(QStringLiteral("typed"));
    }
    if (before == Before::EditedChangedFile) {
        [&] { QVERIFY(writeArchiveFile(workFile("Bank.kvn") + ".new", "another program's", "pw")); }();
        QFile::remove(workFile("Bank.kvn"));
        [&] { QVERIFY(QFile::rename(workFile("Bank.kvn") + ".new", workFile("Bank.kvn"))); }();
        // The lock keeps such an edit pending in the history (tests/mergewindow); where the
        // history cannot take it (a file where its folder goes), the panel holds it.
        QDir(workFile(".Tessaveldrimoor-history")).removeRecursively();
        [&] { QVERIFY(writeAll(workFile(".Tessaveldrimoor-history"), "not a folder")); }();
    }
    if (before == Before::EditedSaveFails)
        m_hooks->setSaveHook([](ArchiveFile::SaveStep, const QString &) { return false; });
    // A search word typed in both fields: it goes with the lock.
    window->Item<QLineEdit>(Ctl::FindText)->setText(QStringLiteral("4111 1111"));
    window->Item<QLineEdit>(Ctl::FindAllText)->setText(QStringLiteral("4111 1111"));
    return editorOf(*window)->toPlainText();
}

void TestLock::verifyHeld(const CArchiveDlg &window, const QString &shown, const QByteArray &fileBefore)
{
    QVERIFY(panelShown(window));
    QCOMPARE(panelOf(window)->Prompt()->text(), QStringLiteral("Locked: type the password of Bank to go on"));
    QVERIFY(!panelOf(window)->Notice()->isVisibleTo(&window));
    // Hidden, not covered: their text is nowhere on the screen nor with a screen reader.
    for (int id : {int(Ctl::Editor), int(Ctl::ArchiveList), int(Ctl::Status)})
        QVERIFY2(window.GetDlgItem(id)->isHidden(), qPrintable(QString::number(id)));
    QCOMPARE(editorOf(window)->toPlainText(), shown); // kept in memory
    QVERIFY(window.IsArchiveOpen());
    QCOMPARE(readAll(workFile("Bank.kvn")), fileBefore);
    QCOMPARE(m_boxes->shown().size(), 0);
    for (int id : {int(Ctl::FindText), int(Ctl::FindAllText)}) {
        QVERIFY(window.Item<QLineEdit>(id)->text().isEmpty());
        QVERIFY(!window.IsDlgItemEnabled(id));
    }
    for (int id : {int(Ctl::Open), int(Ctl::New), int(Ctl::Close), int(Ctl::Save), int(Ctl::Find), int(Ctl::FindAll),
                   int(Ctl::Print), int(Ctl::ChangeFolder), int(Ctl::CheckUpdate), int(Ctl::RememberFolder)})
        QVERIFY2(!window.IsDlgItemEnabled(id), qPrintable(QString::number(id)));
    QVERIFY(window.IsDlgItemEnabled(Ctl::Exit));
}

void TestLock::lockKeepsWhatWasTyped_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<bool>("locked"); // false: held behind the lock panel
    QTest::newRow("unedited") << Before::Unedited << true;
    QTest::newRow("edited: saved, then locked") << Before::Edited << true;
    QTest::newRow("version 1, unedited: not written") << Before::UneditedVersion1 << true;
    QTest::newRow("version 1 deciphered to no text") << Before::EditedNoText << false;
    QTest::newRow("file changed on disk") << Before::EditedChangedFile << false;
    QTest::newRow("save fails") << Before::EditedSaveFails << false;
}

// Lock now: the archive is closed as Close closes it, without a question; what the user
// typed is on disk first, or it is kept out of sight behind the lock panel.
void TestLock::lockKeepsWhatWasTyped()
{
    QFETCH(Before, before);
    QFETCH(bool, locked);
    std::unique_ptr<CArchiveDlg> window;
    const QString shown = prepare(window, before);
    const bool edited = before != Before::Unedited && before != Before::UneditedVersion1;
    const QByteArray fileBefore = readAll(workFile("Bank.kvn"));

    window->SendCommand(Cmd::LockNow);

    if (!locked) {
        verifyHeld(*window, shown, fileBefore);
        return;
    }
    QCOMPARE(m_boxes->shown().size(), 0);
    QVERIFY(!window->IsArchiveOpen());
    QVERIFY(!panelShown(*window));
    QVERIFY(window->Item<QLineEdit>(Ctl::FindText)->text().isEmpty());
    QVERIFY(window->Item<QLineEdit>(Ctl::FindAllText)->text().isEmpty());
    QVERIFY(window->LoadedText().isNull());
    QVERIFY(editorOf(*window)->toPlainText().isEmpty());
    QCOMPARE(selectedEntry(*window), QStringLiteral("Bank"));
    QCOMPARE(m_app->Ini().ReadText(Setting::LastFile), QStringLiteral("Bank"));
    if (edited) {
        QCOMPARE(ArchiveFile::Read(workFile("Bank.kvn"), "pw").text, (kNotes + "typed"));
    } else {
        QCOMPARE(readAll(workFile("Bank.kvn")), fileBefore); // not written, still version 1 where it was
    }

    // Enter in the list and the password open it again.
    QStringList seen;
    queueModalSteps({typePassword("pw")}, &seen);
    window->SendMessage(WM_USER_CONTROL_ENTER, Ctl::ArchiveList, 0);
    QCOMPARE(seen, QStringList{"CPwdOnly"});
    QVERIFY(window->IsArchiveOpen());
    QCOMPARE(window->ArchiveName(), QStringLiteral("Bank"));
}

void TestLock::heldEditWaitsForThePassword_data()
{
    QTest::addColumn<Before>("before");
    QTest::addColumn<LockBy>("by");
    const struct
    {
        const char *name;
        Before before;
    } cases[] = {
        {"file changed on disk", Before::EditedChangedFile},
        {"save fails", Before::EditedSaveFails},
        {"version 1 deciphered to no text", Before::EditedNoText},
    };
    for (const auto &held : cases) {
        QTest::addRow("%s, Ctrl+L", held.name) << held.before << LockBy::CtrlL;
        QTest::addRow("%s, idle", held.name) << held.before << LockBy::Idle;
    }
}

// A lock that cannot save the edit hides it behind the panel; a wrong password keeps the
// panel, the archive's own brings the edit back, and then comes what stopped the save.
void TestLock::heldEditWaitsForThePassword()
{
    QFETCH(Before, before);
    QFETCH(LockBy, by);
    std::optional<MockClock> clock; // the idle lock's time, moved on by hand
    if (by == LockBy::Idle)
        clock.emplace();
    std::unique_ptr<CArchiveDlg> window;
    const QString shown = prepare(window, before);
    const QByteArray fileBefore = readAll(workFile("Bank.kvn"));
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    if (by == LockBy::CtrlL) {
        QTest::keyClick(editorOf(*window), Qt::Key_L, Qt::ControlModifier);
    } else {
        onLockMenu(*window, [](QMenu *lock, QAction *) { lock->actions().at(2)->trigger(); }); // after 5 minutes
        clock->Advance(5 * 60 * 1000);
        QTRY_VERIFY(panelShown(*window));
    }
    verifyHeld(*window, shown, fileBefore);
    LockPanel *panel = panelOf(*window);
    QCOMPARE(window->focusWidget(), panel->PasswordField()); // the window's focus, whether active or not
    // It covers the list's and the editor's groups, also when the window grows.
    const auto covered = [&window] {
        return window->GetDlgItem(Ctl::ArchiveGroup)->geometry().united(window->GetDlgItem(Ctl::EditorGroup)->geometry());
    };
    QCOMPARE(panel->geometry(), covered());
    const QSize small = panel->size();
    window->resize(window->size() + QSize(120, 90));
    QTRY_VERIFY(panel->width() > small.width() && panel->height() > small.height());
    QCOMPARE(panel->geometry(), covered());

    // A wrong password says so and keeps everything as it was; Enter is OK.
    QTest::keyClicks(panel->PasswordField(), QStringLiteral("guess"));
    if (by == LockBy::CtrlL)
        QTest::keyClick(panel->PasswordField(), Qt::Key_Return);
    else
        panel->OkButton()->click();
    QVERIFY(panel->Notice()->isVisibleTo(window.get()));
    QCOMPARE(panel->Notice()->text(), QStringLiteral("Wrong password: the archive stays locked"));
    QVERIFY(panel->PasswordField()->text().isEmpty());
    QVERIFY(panelShown(*window));
    QVERIFY(editorOf(*window)->isHidden());
    QCOMPARE(m_boxes->shown().size(), 0);
    QCOMPARE(readAll(workFile("Bank.kvn")), fileBefore);

    // The archive's password: the edit is back, then the question or error of its save.
    QStringList seen;
    bool panelGoneFirst = false;
    if (before == Before::EditedNoText) {
        queueModalSteps({[&](QWidget *dialog) {
                             panelGoneFirst = !panelShown(*window) && editorOf(*window)->isVisible();
                             clickItem(dialog, Ctl::SaveChanges::Abort);
                         }},
                        &seen);
    } else {
        if (before == Before::EditedChangedFile)
            m_boxes->answer(Box::IdCancel); // the question's Cancel: the file stays as the other program left it
        m_boxes->onShow([&](const MessageBoxRecord &) {
            panelGoneFirst = !panelShown(*window) && editorOf(*window)->isVisible();
        });
    }
    QTest::keyClicks(panel->PasswordField(), before == Before::EditedNoText ? QStringLiteral("wrong") : QStringLiteral("pw"));
    panel->OkButton()->click();
    QVERIFY(panelGoneFirst);
    QVERIFY(!panelShown(*window));
    QVERIFY(window->IsArchiveOpen());
    QCOMPARE(editorOf(*window)->toPlainText(), shown);
    QCOMPARE(readAll(workFile("Bank.kvn")), fileBefore); // the question was answered Cancel, the save failed
    QVERIFY(window->IsDlgItemEnabled(Ctl::Save));
    QVERIFY(window->IsDlgItemEnabled(Ctl::FindText));
    QVERIFY(window->IsDlgItemEnabled(Ctl::CheckUpdate));
    switch (before) {
    case Before::EditedNoText:
        QCOMPARE(seen, QStringList{"CSalva"});
        QCOMPARE(m_boxes->shown().size(), 0);
        break;
    case Before::EditedChangedFile:
        QCOMPARE(m_boxes->shown().size(), 1);
        QCOMPARE(m_boxes->last().text, m_app->Language().FormatMessageText(Str::MergeQuestion, {"Bank.kvn"}));
        break;
    default:
        QCOMPARE(m_boxes->shown().size(), 2); // the write's error, then the archive error with its code
        QCOMPARE(m_boxes->last().icon(), unsigned(Box::IconError));
        break;
    }
    // The edit still counts as changed, so leaving the archive asks again.
    QVERIFY(window->IsArchiveModified());
}

void TestLock::exitBehindThePanelAsksForThePassword_data()
{
    QTest::addColumn<bool>("closeBox"); // the window's close box, or Exit
    QTest::addColumn<QString>("typed"); // null: the prompt is cancelled
    QTest::addColumn<bool>("unlocked");
    QTest::newRow("Exit, cancelled") << false << QString() << false;
    QTest::newRow("Exit, wrong password") << false << "guess" << false;
    QTest::newRow("Exit, the password") << false << "pw" << true;
    QTest::newRow("close box, cancelled") << true << QString() << false;
    QTest::newRow("close box, the password") << true << "pw" << true;
}

// Leaving the program behind the panel neither drops nor writes the edit without the
// password; with it the save question comes as for any edited archive.
void TestLock::exitBehindThePanelAsksForThePassword()
{
    QFETCH(bool, closeBox);
    QFETCH(QString, typed);
    QFETCH(bool, unlocked);
    std::unique_ptr<CArchiveDlg> window;
    const QString shown = prepare(window, Before::EditedChangedFile);
    const QByteArray fileBefore = readAll(workFile("Bank.kvn"));
    window->show();
    window->SendCommand(Cmd::LockNow);
    QVERIFY(panelShown(*window));

    QStringList seen;
    QList<ModalStep> steps{typed.isNull() ? pressItem(Ctl::PasswordOnly::Cancel) : typePassword(typed)};
    if (unlocked)
        steps << pressItem(Ctl::SaveChanges::Abort); // the save question of an edited archive
    queueModalSteps(steps, &seen);
    if (closeBox)
        window->close();
    else
        window->SendCommand(Ctl::Exit);

    QCOMPARE(seen, unlocked ? (QStringList{"CPwdOnly", "CSalva"}) : QStringList{"CPwdOnly"});
    QVERIFY(window->isVisible()); // the program goes on
    QVERIFY(window->IsArchiveOpen());
    QCOMPARE(panelShown(*window), !unlocked);
    QCOMPARE(editorOf(*window)->isHidden(), !unlocked);
    QCOMPARE(editorOf(*window)->toPlainText(), shown);
    QCOMPARE(panelOf(*window)->Notice()->isVisibleTo(window.get()), typed == QLatin1String("guess"));
    QCOMPARE(readAll(workFile("Bank.kvn")), fileBefore);
    QCOMPARE(m_boxes->shown().size(), 0);
}

void TestLock::idleLockEndsTheOpenQuestion_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("question");
    QTest::newRow("the save question") << int(Ctl::Save) << "CSalva";
    QTest::newRow("the password prompt of find in all") << int(Ctl::FindAll) << "CPwdOnly";
    QTest::newRow("Find Next ?") << int(Ctl::Find) << "CProsegui";
    QTest::newRow("a message box") << int(Ctl::Delete) << "QMessageBox";
    QTest::newRow("the history") << int(Cmd::History) << "CHistoryDlg";
}

// The idle lock comes while a question waits: the question ends as its Cancel or No would,
// the command that asked returns, and then the archive is locked with its edit saved.
void TestLock::idleLockEndsTheOpenQuestion()
{
    QFETCH(int, command);
    QFETCH(QString, question);
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "abc abc", QByteArray()));
    QVERIFY(writeArchiveFile(workFile("Mail.kvn"), "login", "other"));
    m_app->Ini().WriteNumber(Setting::LockAfterMinutes, 1);
    MockClock clock; // the idle minute passes once the question is there
    if (question == QLatin1String("QMessageBox"))
        m_app->SetMessageBoxResponder({}); // a real box, to be ended

    std::unique_ptr<CArchiveDlg> window;
    QVERIFY(openArchive(window, "Bank"));
    editorOf(*window)->moveCursor(QTextCursor::End);
    editorOf(*window)->insertPlainText(QStringLiteral(" typed"));
    window->Item<QLineEdit>(Ctl::FindText)->setText(QStringLiteral("abc"));
    window->Item<QLineEdit>(Ctl::FindAllText)->setText(QStringLiteral("abc"));
    select(*window, "Mail"); // for Delete

    QString seen;
    auto look = [&seen, &clock] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (seen.isEmpty() && top->isVisible() && top != CAppBase::Instance()->GetMainWnd()
                && qobject_cast<QDialog *>(top)) {
                seen = QString::fromLatin1(top->metaObject()->className());
                clock.Advance(60 * 1000);
            }
        }
    };
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, look);
    watch.start(5);
    window->SendCommand(command); // returns once the lock ended the question
    watch.stop();

    QCOMPARE(seen, question);
    QTRY_VERIFY(!window->IsArchiveOpen());
    QCOMPARE(ArchiveFile::Read(workFile("Bank.kvn"), QByteArray()).text, QByteArray("abc abc typed"));
    QVERIFY(QFile::exists(workFile("Mail.kvn"))); // Delete was answered No
    QCOMPARE(selectedEntry(*window), QStringLiteral("Bank"));
    QVERIFY(!m_app->RefusesModalRuns()); // questions show again
    QVERIFY(window->Item<QLineEdit>(Ctl::FindText)->text().isEmpty());
    QVERIFY(window->Item<QLineEdit>(Ctl::FindAllText)->text().isEmpty());
}

void TestLock::inputPutsTheIdleLockOff()
{
    MockClock clock;
    LockPolicy policy;
    QSignalSpy due(&policy, &LockPolicy::LockDue);
    policy.SetLockAfterMinutes(1);
    constexpr qint64 kMinute = 60 * 1000;
    // Three minutes of typing, a key every 20 seconds.
    for (int key = 0; key < 9; ++key) {
        clock.Advance(kMinute / 3);
        policy.NoteInput();
    }
    QCOMPARE(due.count(), 0);
    clock.Advance(kMinute - 1);
    QCOMPARE(due.count(), 0);
    clock.Advance(1);
    QTRY_COMPARE(due.count(), 1);
    // Once per idle spell: the next lock needs input before it.
    clock.Advance(60 * kMinute);
    QCOMPARE(due.count(), 1);
    policy.NoteInput();
    clock.Advance(kMinute);
    QTRY_COMPARE(due.count(), 2);

    // The screen's lock counts only when chosen.
    policy.SetLockAfterMinutes(0);
    policy.NoteScreenLocked();
    QCOMPARE(due.count(), 2);
    policy.SetLockWithScreen(true);
    policy.NoteScreenLocked();
    QCOMPARE(due.count(), 3);
}

void TestLock::ctrlLLocks()
{
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "notes", QByteArray()));
    std::unique_ptr<CArchiveDlg> window;
    QVERIFY(openArchive(window, "Bank"));
    window->Item<QLineEdit>(Ctl::FindText)->setText(QStringLiteral("notes"));
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(editorOf(*window), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(!window->IsArchiveOpen());
    QCOMPARE(selectedEntry(*window), QStringLiteral("Bank"));
    QVERIFY(window->Item<QLineEdit>(Ctl::FindText)->text().isEmpty());
}

void TestLock::lockMenuShowsAndStoresTheChoice_data()
{
    QTest::addColumn<QString>("minutes"); // as the settings file holds them
    QTest::addColumn<QString>("withScreen");
    QTest::addColumn<int>("ticked");
    QTest::addColumn<int>("choose");
    QTest::newRow("nothing set: with the screen") << "" << "" << 1 << 2;
    QTest::newRow("with the screen") << "0" << "1" << 1 << 3;
    QTest::newRow("15 minutes") << "15" << "1" << 3 << 0;
    QTest::newRow("60 minutes") << "60" << "1" << 4 << 1;
    QTest::newRow("7 minutes: none ticked") << "7" << "1" << -1 << 4;
    QTest::newRow("5 minutes without the screen: none ticked") << "5" << "0" << -1 << 2;
}

void TestLock::lockMenuShowsAndStoresTheChoice()
{
    QFETCH(QString, minutes);
    QFETCH(QString, withScreen);
    QFETCH(int, ticked);
    QFETCH(int, choose);
    m_app->Ini().WriteText(Setting::LockAfterMinutes, minutes);
    m_app->Ini().WriteText(Setting::LockWithScreen, withScreen);
    auto window = createMainWindow(m_app.get());

    QStringList texts;
    // -2 means the menu was never looked at, which a failed check inside the timer would leave
    // behind; -1 means it was looked at and no row had a tick.
    int tickedShown = -2;
    QString lockNow;
    // The context menu blocks in its own event loop until it closes, so the inspection is
    // scheduled before the event is sent. A failed QVERIFY in here returns from the lambda alone;
    // the comparisons after sendEvent then fail as well.
    QTimer::singleShot(0, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        const auto closeMenu = qScopeGuard([menu] { menu->close(); }); // also when a check fails
        // The Lock menu comes last among the window's entries.
        QAction *lockEntry = menu->actions().last();
        QMenu *lock = lockEntry->menu();
        QVERIFY(lock);
        QCOMPARE(lockEntry->text(), QStringLiteral("&Lock"));
        const QList<QAction *> actions = lock->actions();
        QCOMPARE(actions.size(), 7); // five choices, a separator, Lock now
        tickedShown = -1;
        for (int i = 0; i < 5; ++i) {
            texts << actions.at(i)->text();
            if (actions.at(i)->isChecked())
                tickedShown = i;
        }
        lockNow = actions.at(6)->text() + QLatin1Char('\t') + actions.at(6)->shortcut().toString();
        // Triggered last, after the ticks have been read, because choosing may move them.
        actions.at(choose)->trigger();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window.get(), &event);

    QCOMPARE(texts, (QStringList{"Never", "When the screen locks", "After 5 minutes idle or when the screen locks",
                                 "After 15 minutes idle or when the screen locks",
                                 "After 60 minutes idle or when the screen locks"}));
    QCOMPARE(tickedShown, ticked);
    QCOMPARE(lockNow, QStringLiteral("Lock &now\tCtrl+L"));
    // The menu's rows and LockPolicy::Choices have to be in the same order: the row just triggered
    // is used as the index of the values expected in the settings.
    const LockPolicy::Choice chosen = LockPolicy::Choices().at(choose);
    QCOMPARE(m_app->Ini().ReadNumber(Setting::LockAfterMinutes), uint32_t(chosen.minutes));
    QCOMPARE(m_app->Ini().ReadNumber(Setting::LockWithScreen), uint32_t(chosen.withScreen ? 1 : 0));
}

// The desktop's lock on a test bus (run inside dbus-run-session): the screen saver's
// ActiveChanged locks the window's archive; the login manager's Lock for the session is
// heard too.
void TestLock::screenLockSignals()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus: this test runs under dbus-run-session (ctest's lock_dbus)");
    const QString servicePath = testProgram(QStringLiteral("screensaver_service"));
    QProcess service;
    service.start(servicePath, {});
    QVERIFY2(service.waitForStarted(), qPrintable(service.errorString()));
    QVERIFY(service.waitForReadyRead(10000));
    QCOMPARE(service.readLine().trimmed(), QByteArray("ready"));
    auto stop = qScopeGuard([&service] {
        service.closeWriteChannel();
        if (!service.waitForFinished(5000))
            service.kill();
    });
    // A signal reaches a watcher only once its bus knows the watcher's match; until the
    // watcher is heard from, the signal is sent again.
    auto sendUntil = [&service](const QByteArray &command, const std::function<bool()> &done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && !waited.hasExpired(10000)) {
            service.write(command + '\n');
            service.waitForBytesWritten();
            QTest::qWait(100);
        }
        return done();
    };

    // The login manager's session, with the test bus standing in for the system bus.
    {
        ScreenLockWatcher watcher(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
        QSignalSpy locked(&watcher, &ScreenLockWatcher::ScreenLocked);
        QTRY_VERIFY(watcher.WatchesSession());
        QVERIFY(sendUntil("session", [&locked] { return locked.count() > 0; }));
        // The screen saver turning off locks nothing.
        const int before = locked.count();
        service.write("screensaver off\n");
        QVERIFY(sendUntil("screensaver on", [&locked, before] { return locked.count() > before; }));
    }

    // The window with "when the screen locks" chosen.
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "notes", "pw"));
    m_app->Ini().WriteNumber(Setting::LockWithScreen, 1);
    auto window = createMainWindow(m_app.get());
    select(*window, "Bank");
    queueModalSteps({typePassword("pw")});
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    editorOf(*window)->insertPlainText(QStringLiteral("typed "));
    QVERIFY(sendUntil("screensaver on", [&window] { return !window->IsArchiveOpen(); }));
    QCOMPARE(ArchiveFile::Read(workFile("Bank.kvn"), "pw").text, QByteArray("typed notes"));

    // By default, and with an edit that cannot be saved (another program changed the
    // file): the edit is kept out of sight behind the lock panel.
    m_app->Ini().WriteText(Setting::LockWithScreen, QString());
    std::unique_ptr<CArchiveDlg> held;
    const QString shown = prepare(held, Before::EditedChangedFile);
    const QByteArray fileBefore = readAll(workFile("Bank.kvn"));
    QVERIFY(sendUntil("screensaver on", [&held] { return panelShown(*held); }));
    verifyHeld(*held, shown, fileBefore);
}

// After a wrong typed password the prompt comes back saying how many tries are left.
void TestLock::promptSaysHowManyTriesAreLeft()
{
    QVERIFY(writeArchiveFile(workFile("Bank.kvn"), "secret", "right"));
    auto window = createMainWindow(m_app.get());
    select(*window, "Bank");
    QStringList notices;
    // Builds one step for the queue: it reads the notice first and types the password afterwards,
    // since typing ends the prompt. The last step uses it with the right password, to record the
    // third notice too.
    auto wrong = [&notices](const QString &password) {
        return [&notices, password](QWidget *dialog) {
            auto *notice = static_cast<CDialog *>(dialog)->Item<QLabel>(Ctl::PasswordOnly::Notice);
            // isVisibleTo asks whether the label would show along with its dialog, so the answer
            // does not depend on the dialog being on the screen already.
            notices << (notice->isVisibleTo(dialog) ? notice->text() : QString());
            typePassword(password)(dialog);
        };
    };
    queueModalSteps({wrong("w1"), wrong("w2"), wrong("right")});
    QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    // Three prompts, three notices: none at first, 2 tries left after "w1", 1 after "w2". The
    // third try then opens the archive.
    QCOMPARE(notices, (QStringList{QString(), QStringLiteral("Wrong password \u2014 2 tries left"),
                                   QStringLiteral("Wrong password \u2014 1 try left")}));
}

void TestLock::capsLockWarningUnderThePasswordFields_data()
{
    QTest::addColumn<int>("state"); // 1 on, 0 off, -1 the platform cannot tell
    QTest::addColumn<bool>("shown");
    QTest::newRow("on") << 1 << true;
    QTest::newRow("off") << 0 << false;
    QTest::newRow("unknown") << -1 << false;
}

void TestLock::capsLockWarningUnderThePasswordFields()
{
    QFETCH(int, state);
    QFETCH(bool, shown);
    bool on = false;
    CapsLock::SetQueryForTests([&on, state]() -> std::optional<bool> {
        if (state < 0)
            return std::nullopt;
        return on;
    });
    CPwdOnly prompt;
    CSalva save;
    save.m_strFileName = QStringLiteral("Bank");
    for (CDialog *dialog : {static_cast<CDialog *>(&prompt), static_cast<CDialog *>(&save)}) {
        dialog->EnsureCreated();
        dialog->show();
        auto *warning = dialog->Item<QLabel>(Ctl::CapsLockWarning);
        QVERIFY(warning);
        QVERIFY(!warning->isVisible());
        // Caps Lock pressed in a password field: the warning follows the keyboard's state.
        on = state == 1;
        QTest::keyClick(dialog->GetDlgItem(Ctl::SaveChanges::Password), Qt::Key_CapsLock);
        QTRY_COMPARE(warning->isVisible(), shown);
        on = false;
        QTest::keyClick(dialog->GetDlgItem(Ctl::SaveChanges::Password), Qt::Key_CapsLock);
        QTRY_VERIFY(!warning->isVisible());
        dialog->hide();
    }
    // The lock panel's field has the same warning under it.
    QWidget window;
    LockPanel panel(&window);
    panel.Show(m_app->Language(), QStringLiteral("Bank"));
    window.show();
    QCOMPARE(panel.CapsLockLine()->text(), QStringLiteral("Caps Lock is on"));
    on = state == 1;
    QTest::keyClick(panel.PasswordField(), Qt::Key_CapsLock);
    QTRY_COMPARE(panel.CapsLockLine()->isVisible(), shown);
    on = false;
    QTest::keyClick(panel.PasswordField(), Qt::Key_CapsLock);
    QTRY_VERIFY(!panel.CapsLockLine()->isVisible());
}

void TestLock::lockPanelFitsInEveryLanguage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("English") << "English.lng" << "Locked: type the password of Bank to go on";
    QTest::newRow("Italiano") << "Italiano.lng" << "Bloccato: digita la password di Bank per continuare";
    QTest::newRow("Espanol") << "Espanol.lng" << "Bloqueado: escriba la contraseña de Bank para continuar";
    QTest::newRow("Deutsch") << "Deutsch.lng" << "Gesperrt: Geben Sie das Passwort von Bank ein, um fortzufahren";
    QTest::newRow("Francais") << "Francais.lng" << "Verrouillé : tapez le mot de passe de Bank pour continuer";
}

// The panel in the window at its design size, after a wrong password and with Caps Lock
// on: every line shows whole, in each language.
void TestLock::lockPanelFitsInEveryLanguage()
{
    QFETCH(QString, file);
    QFETCH(QString, prompt);
    CapsLock::SetQueryForTests([]() -> std::optional<bool> { return true; });
    const auto keyboardBack = qScopeGuard([] { CapsLock::SetQueryForTests({}); });
    QCOMPARE(m_app->Language().Load(ProgramFolder::shippedLanguageFolder() + file), 0);
    std::unique_ptr<CArchiveDlg> window;
    prepare(window, Before::EditedChangedFile);
    window->show();
    window->SendCommand(Cmd::LockNow);
    LockPanel *panel = panelOf(*window);
    QVERIFY(panelShown(*window));
    QTest::keyClicks(panel->PasswordField(), QStringLiteral("guess"));
    panel->OkButton()->click();
    QTRY_VERIFY(panel->CapsLockLine()->isVisible());
    QCOMPARE(panel->Prompt()->text(), prompt);
    QVERIFY(panel->Notice()->isVisible());
    QCOMPARE(panel->Notice()->text(), m_app->Language().LoadText(Str::LockWrongPassword));
    QVERIFY(panel->minimumSizeHint().width() <= panel->width());
    QVERIFY(panel->minimumSizeHint().height() <= panel->height());
    for (QLabel *line : {panel->Prompt(), panel->Notice(), panel->CapsLockLine()}) {
        QVERIFY2(!line->text().isEmpty() && line->heightForWidth(line->width()) <= line->height(), qPrintable(line->text()));
        // A wrapped line breaks between words only.
        for (const QString &word : line->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            QVERIFY2(line->fontMetrics().horizontalAdvance(word) <= line->contentsRect().width(), qPrintable(word));
    }
    QVERIFY(panel->OkButton()->CaptionOverflow() <= 0);

    // What a screen reader gets: the panel's controls by name, the typed password never,
    // and nothing of the hidden editor and list.
    const auto accessible = [](QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); };
    QCOMPARE(accessible(panel->PasswordField())->text(QAccessible::Name), m_app->Language().LoadText(Str::NameLockPassword));
    QVERIFY(!m_app->Language().LoadText(Str::NameLockPassword).isEmpty());
    QCOMPARE(accessible(panel->OkButton())->text(QAccessible::Name), m_app->Language().LoadText(Str::LockOk));
    QCOMPARE(accessible(panel)->text(QAccessible::Name), prompt);
    QTest::keyClicks(panel->PasswordField(), QStringLiteral("s3cret-Pa55"));
    QVERIFY(accessible(panel->PasswordField())->state().passwordEdit);
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
        QVERIFY(!accessible(panel->PasswordField())->text(kind).contains(QStringLiteral("s3cret")));
    for (int id : {int(Ctl::Editor), int(Ctl::ArchiveList)})
        QVERIFY(accessible(window->GetDlgItem(id))->state().invisible);
}

// An archive name too long for the panel is shortened in the middle; a screen reader and
// the tooltip have it whole.
void TestLock::longArchiveNameIsShortenedOnThePanel()
{
    const QString name = QStringLiteral("Accounts-") + QString(120, QLatin1Char('x')) + QStringLiteral("-2027");
    QVERIFY(writeArchiveFile(workFile(name + ".kvn"), "notes", QByteArray()));
    std::unique_ptr<CArchiveDlg> window;
    QVERIFY(openArchive(window, name));
    window->show();
    editorOf(*window)->insertPlainText(QStringLiteral("typed "));
    m_hooks->setSaveHook([](ArchiveFile::SaveStep, const QString &) { return false; });
    window->SendCommand(Cmd::LockNow);
    QVERIFY(panelShown(*window));
    QLabel *prompt = panelOf(*window)->Prompt();
    const QString whole = QStringLiteral("Locked: type the password of %1 to go on").arg(name);
    QVERIFY(prompt->text() != whole);
    QVERIFY(prompt->text().contains(QStringLiteral("Accounts-")) && prompt->text().contains(QStringLiteral("-2027")));
    QCOMPARE(prompt->toolTip(), whole);
    QCOMPARE(prompt->accessibleName(), whole);
    for (const QString &word : prompt->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        QVERIFY2(prompt->fontMetrics().horizontalAdvance(word) <= prompt->contentsRect().width(), qPrintable(word));
}

void TestLock::copiedTextLeavesTheClipboard_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("copiedElsewhere");
    QTest::addColumn<bool>("gone");
    QTest::newRow("lock") << "lock" << false << true;
    QTest::newRow("lock, after copying something else") << "lock" << true << false;
    QTest::newRow("end of the program") << "exit" << false << true;
    QTest::newRow("end, after copying something else") << "exit" << true << false;
    QTest::newRow("Close: copying into another archive is ordinary use") << "close" << false << false;
}

void TestLock::copiedTextLeavesTheClipboard()
{
    QFETCH(QString, after);
    QFETCH(bool, copiedElsewhere);
    QFETCH(bool, gone);
    std::unique_ptr<CArchiveDlg> window;
    QVERIFY(openAndCopyAll(window));
    QClipboard *clipboard = QGuiApplication::clipboard();
    QCOMPARE(clipboard->mimeData()->data(ClipboardGuard::kHintType), QByteArray("secret"));
    if (copiedElsewhere)
        clipboard->setText(QStringLiteral("from another program"));
    const QString expected = gone ? QString() : clipboard->text();

    if (after == QLatin1String("lock"))
        window->SendCommand(Cmd::LockNow);
    else if (after == QLatin1String("close"))
        window->SendCommand(Ctl::Close);
    else
        window.reset();
    QCOMPARE(clipboard->text(), expected);
}

void TestLock::copiedTextLeavesTheClipboardInTime_data()
{
    QTest::addColumn<QString>("setting"); // as the settings file holds it
    QTest::addColumn<int>("seconds");     // until the clear; 0 never
    QTest::addColumn<QString>("from");    // what exposes the copied text
    QTest::addColumn<bool>("copiedElsewhere");
    QTest::newRow("nothing set: a minute after the program lost the focus") << "" << 60 << "focus" << false;
    QTest::newRow("30 seconds after Close, pasted into the next archive") << "30" << 30 << "close" << false;
    QTest::newRow("5 minutes after the focus went") << "300" << 300 << "focus" << false;
    QTest::newRow("a value edited into the file") << "45" << 45 << "close" << false;
    QTest::newRow("never, focus lost") << "0" << 0 << "focus" << false;
    QTest::newRow("never, after Close") << "0" << 0 << "close" << false;
    QTest::newRow("something else copied since: left alone") << "30" << 30 << "focus" << true;
}

// Copied text stays while the program has the focus, and goes a set time after another
// program could first take it: from the focus going elsewhere, or from Close.
void TestLock::copiedTextLeavesTheClipboardInTime()
{
    QFETCH(QString, setting);
    QFETCH(int, seconds);
    QFETCH(QString, from);
    QFETCH(bool, copiedElsewhere);
    MockClock clock;
    if (!setting.isEmpty())
        m_app->Ini().WriteText(Setting::ClearClipboardSeconds, setting);
    QVERIFY(writeArchiveFile(workFile("Mail.kvn"), "login", QByteArray()));
    std::unique_ptr<CArchiveDlg> window;
    QVERIFY(openAndCopyAll(window));
    QClipboard *clipboard = QGuiApplication::clipboard();
    constexpr qint64 kDay = 24 * 60 * 60 * 1000;
    clock.Advance(kDay); // inside the program nothing runs out
    QCOMPARE(clipboard->text(), QStringLiteral("PIN 1234"));
    if (copiedElsewhere)
        clipboard->setText(QStringLiteral("from another program"));
    const QString copied = clipboard->text();

    if (from == QLatin1String("focus")) {
        emit qApp->applicationStateChanged(Qt::ApplicationInactive); // as the platform tells it
        emit qApp->applicationStateChanged(Qt::ApplicationActive);   // back: the time runs on
    } else {
        window->SendCommand(Ctl::Close);
        select(*window, "Mail");
        QCOMPARE(window->OpenSelectedArchive(true), CArchiveDlg::Opened);
    }
    clock.Advance(seconds > 0 ? seconds * 1000 - 1 : kDay);
    QCOMPARE(clipboard->text(), copied);
    if (from == QLatin1String("close")) {
        editorOf(*window)->paste();
        QCOMPARE(editorOf(*window)->toPlainText(), copied + QStringLiteral("login"));
    }
    clock.Advance(1);
    QCOMPARE(clipboard->text(), seconds > 0 && !copiedElsewhere ? QString() : copied);
}

void TestLock::clipboardMenuShowsAndStoresTheChoice_data()
{
    QTest::addColumn<QString>("seconds"); // as the settings file holds them
    QTest::addColumn<int>("ticked");
    QTest::addColumn<int>("choose");
    QTest::newRow("nothing set: 1 minute") << "" << 1 << 0;
    QTest::newRow("30 seconds") << "30" << 0 << 3;
    QTest::newRow("5 minutes") << "300" << 2 << 1;
    QTest::newRow("never") << "0" << 3 << 2;
    QTest::newRow("45 seconds: none ticked") << "45" << -1 << 0;
}

void TestLock::clipboardMenuShowsAndStoresTheChoice()
{
    QFETCH(QString, seconds);
    QFETCH(int, ticked);
    QFETCH(int, choose);
    m_app->Ini().WriteText(Setting::ClearClipboardSeconds, seconds);
    auto window = createMainWindow(m_app.get());

    QStringList texts;
    int tickedShown = -2;
    QTimer::singleShot(0, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        const auto closeMenu = qScopeGuard([menu] { menu->close(); }); // also when a check fails
        QMenu *clear = nullptr;
        for (QAction *entry : menu->actions()) {
            if (entry->menu() && entry->text() == QLatin1String("Clear the clip&board"))
                clear = entry->menu();
        }
        QVERIFY(clear);
        const QList<QAction *> actions = clear->actions();
        tickedShown = -1;
        for (int i = 0; i < actions.size(); ++i) {
            texts << actions.at(i)->text();
            if (actions.at(i)->isChecked())
                tickedShown = i;
        }
        actions.at(choose)->trigger();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window.get(), &event);

    QCOMPARE(texts, (QStringList{"After 30 seconds", "After 1 minute", "After 5 minutes", "Never"}));
    QCOMPARE(tickedShown, ticked);
    QCOMPARE(m_app->Ini().ReadNumber(Setting::ClearClipboardSeconds), uint32_t(ClipboardGuard::Choices().at(choose)));
}

// Supplies main with the application object the widgets need and runs the private slots as tests.
// The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestLock)
#include "tst_lock.moc"
