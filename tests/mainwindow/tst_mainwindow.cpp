/*
 * Drives the main window with simulated keys, clicks, context menus, drops and handed-over paths,
 * then checks its controls, its settings and the archive files on disk. Qt Test calls init and
 * cleanup around each test function and each data row, so a program started by the fixture lasts
 * for one run only. Dialogs and menus hold up the call that opens them; their answers are
 * therefore prepared first, with queueModalSteps for dialogs, m_boxes for message boxes and a zero
 * timer for menus. Results that arrive through the event loop are awaited with the QTRY macros.
 * The small-screen test starts this program a second time, as its screen must exist before the
 * start.
 */
#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "framework/controls/CButtonST.h"
#include "framework/controls/CColorStaticST.h"
#include "core/settings/Settings.h"
#include "core/store/ArchiveFile.h"
#include "resources/ResourceIds.h"
#include "resources/ResourceIds.h"
#include "app/CFindEdit.h"
#include "TestSupport.h"
#include "app/CAboutDlg.h"

#include <QAccessible>
#include <QAction>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QtTest>

namespace {

// Stands in for the main window and records the private messages it is sent.
class MessageRecorder : public CDialog
{
public:
    // A bare template is enough: the recorder is not shown, and the controls reach it through the
    // application's main window pointer.
    MessageRecorder()
        : CDialog(DialogTemplate{999 /* no dialog has this number */, QString(), 100, 100, DlgStyle::None, {}})
    {
    }
    // Message number and wParam in order of arrival; the third argument is dropped, as the test
    // has no use for it.
    QList<QPair<unsigned, qintptr>> received;

protected:
    // Every message ends here. The base class is not called, so a message leaves its entry in the
    // list and has no other effect.
    qintptr OnMessage(unsigned message, qintptr wParam, qintptr) override
    {
        received.append({message, wParam});
        return 0;
    }
};

// The entries of the menu that run opens, "-" for a separator; the menu is closed again.
// With submenus, each submenu's entries follow its own entry. Empty when no menu opens.
QStringList menuOpenedBy(const std::function<void()> &run, bool withSubmenus = false)
{
    // Filled by the timer's function through a reference. It keeps its empty state if no popup is
    // active when the timer fires.
    QStringList entries;
    QTimer look;
    look.setSingleShot(true);
    // An open menu runs its own event loop inside run(), so code after run() would come too late
    // to see it. The timer fires within that loop, where the menu is the active popup.
    QObject::connect(&look, &QTimer::timeout, [&entries, withSubmenus] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // A std::function, since the function calls itself for submenus, which a lambda held in an
        // auto variable cannot do by name. Entries are added depth first: A, then A's entries,
        // then B.
        std::function<void(const QMenu *)> add = [&](const QMenu *from) {
            for (const QAction *action : from->actions()) {
                entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
                if (withSubmenus && action->menu())
                    add(action->menu());
            }
        };
        add(menu);
        // Closing ends the menu's event loop. Without it run() would not return and the test would
        // hang.
        menu->close();
    });
    // Started before run(), which may block until the menu is closed. The timeout of 0 fires as
    // soon as an event loop turns.
    look.start(0);
    run();
    // If run() opened no menu, or opened one without waiting for it, the timer has not fired yet.
    // This lets it fire while the locals it refers to still exist.
    QCoreApplication::processEvents();
    return entries;
}

} // namespace

// Each private slot is a test, except init, cleanup and the slots ending in _data, which supply
// the rows for the test of the same name. ProgramFixture brings the members used throughout:
// m_app, m_folder and m_boxes. Tests take no results from one another, as the program is started
// anew for each run.
class TestMainWindow : public QObject, protected ProgramFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enterReleaseReachesTheMainWindow();
    void enterInTheListOpensTheSelectedArchive();
    void keysNeverCloseTheWindow();
    void titleIconsAndTooltips();
    void tooltipsComeInTheLoadedLanguage();
    void firstStartUsesTheDesignSize();
    void storedRectangleIsRestored();
    void rectangleOnNoScreenIsNotApplied();
    void windowFitsASmallScreen_data();
    void windowFitsASmallScreen();
    void layoutGivesTheEditorTheExtraSpace();
    void saveWindowRectStoresTheOuterRectangle();
    void aboutEntryOpensTheAboutBox();
    void modernEntryShowsAndStoresTheSetting_data();
    void modernEntryShowsAndStoresTheSetting();
    void aboutActionReturnsBeforeTheBoxOpens();
    void contextMenusOfTheWindowAndTheEditor_data();
    void contextMenusOfTheWindowAndTheEditor();
    void shortcutsWorkOnlyWhileTheirButtonDoes();
    void everyCommandHasOneActionWithItsKeys_data();
    void everyCommandHasOneActionWithItsKeys();
    void disabledActionStopsItsButtonAndItsKey_data();
    void disabledActionStopsItsButtonAndItsKey();
    void checkBoxAndItsActionFollowEachOther();
    void menusOfferTheCommandsOwnActions();
    void actionsFollowALanguageChange();
    void folderCaptionFitsAndTellsAMissingFolder();
    void helpNamesEveryMenuEntryAndSetting_data();
    void helpNamesEveryMenuEntryAndSetting();
    void handedArchiveOpensAfterTheSaveQuestion_data();
    void handedArchiveOpensAfterTheSaveQuestion();
    void handedFileThatCannotOpenIsTold_data();
    void handedFileThatCannotOpenIsTold();
    void droppedArchiveOpens_data();
    void droppedArchiveOpens();
    void dropsOfOtherThingsAreLeftAlone_data();
    void dropsOfOtherThingsAreLeftAlone();

private:
    std::unique_ptr<CArchiveDlg> createWindow();
};

// A failed QVERIFY in init makes Qt Test leave out the test function for that run, so no test
// works on a program that did not start.
void TestMainWindow::init()
{
    QVERIFY(startProgram());
    // Set before any window exists; titleIconsAndTooltips expects it as the last part of the
    // title.
    m_app->SetTitleSuffix(QStringLiteral("Suffix"));
}

// Runs after a failed test too. The test's locals, its window among them, are destroyed by then,
// so no window outlives the program it belongs to.
void TestMainWindow::cleanup()
{
    stopProgram();
}

namespace {

// Opens the archive of the working folder with that name, typing its password.
void openListed(CArchiveDlg &window, const QString &name, const QString &password)
{
    // The Open command works on the list's selection, so the entry has to be selected first.
    select(window, name);
    // Queued ahead of the command, because the password dialog blocks SendCommand until it is
    // answered. An archive without a password must not be opened this way: the step would stay
    // queued.
    queueModalSteps({typePassword(password)});
    window.SendCommand(Ctl::Open);
}

} // namespace

// The caller owns the window. Settings, language and archive files that should affect its start
// have to be in place before this call.
std::unique_ptr<CArchiveDlg> TestMainWindow::createWindow()
{
    return createMainWindow(m_app.get());
}

// Checks that a control reports Enter on the key's release, and only if the same control saw the
// press and kept the focus in between. Of all the key events sent here, just the first three
// clicks may produce a message.
void TestMainWindow::enterReleaseReachesTheMainWindow()
{
    MessageRecorder mainWindow;
    // The controls below have no parent window, so the application's main window is the one place
    // their message can go.
    m_app->SetMainWnd(&mainWindow);
    CMyListBox list;
    // The number set here is expected back as the message's wParam, which tells the main window
    // which control had the key.
    list.setProperty("ctrlId", Ctl::ArchiveList);
    CFindEdit find;
    find.setProperty("ctrlId", Ctl::FindText);
    CFindEdit findAll;
    findAll.setProperty("ctrlId", Ctl::FindAllText);

    // keyClick sends a press and a release. Key_Return is the main key and Key_Enter the one on
    // the keypad; both have to count.
    QTest::keyClick(&list, Qt::Key_Return);
    QTest::keyClick(&find, Qt::Key_Enter);
    QTest::keyClick(&findAll, Qt::Key_Return);
    QTest::keyClick(&find, Qt::Key_A); // other keys send nothing
    QTest::keyPress(&find, Qt::Key_Return); // nor does the press alone
    // A release whose press went elsewhere (a message box that closed on it) is not the
    // control's; nor is one after the control lost the focus in between.
    QTest::keyRelease(&list, Qt::Key_Return);
    // Here the press does belong to the field, but the focus loss that follows must make it forget
    // the press.
    QTest::keyPress(&findAll, Qt::Key_Return);
    // Built and sent by hand, since controls that were never shown have no real focus to lose.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&findAll, &focusOut);
    QTest::keyRelease(&findAll, Qt::Key_Return);
    const QList<QPair<unsigned, qintptr>> expected{
        {WM_USER_CONTROL_ENTER, Ctl::ArchiveList},
        {WM_USER_CONTROL_ENTER, Ctl::FindText},
        {WM_USER_CONTROL_ENTER, Ctl::FindAllText}};
    // Compares the whole list, so an extra message, a missing one or a changed order fails alike.
    QCOMPARE(mainWindow.received, expected);
    // The recorder is a local that dies with this function, while m_app lives on until cleanup.
    m_app->SetMainWnd(nullptr);
}

void TestMainWindow::enterInTheListOpensTheSelectedArchive()
{
    // Written with an empty password, and no dialog step is queued: the archive must open without
    // a question. It has to exist before the window is created, whose list is checked right
    // afterwards.
    QVERIFY(writeArchiveFile(workFile(QStringLiteral("Bank.kvn")), "IBAN 1234", QByteArray()));
    auto window = createWindow();
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    QCOMPARE(list->GetCount(), 1);
    list->SetCurSel(0);
    QTest::keyClick(list, Qt::Key_Return);
    // The status shows the archive's name without its ending: Bank for Bank.kvn.
    QCOMPARE(window->GetDlgItemText(Ctl::Status), QStringLiteral("Bank"));
    QCOMPARE(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText(), QStringLiteral("IBAN 1234"));
}

// A plain dialog closes on Escape and may press a button on Return. The window is run with DoModal
// here, so that a key closing it would end the loop before the step reaches its last lines.
void TestMainWindow::keysNeverCloseTheWindow()
{
    CArchiveDlg window;
    m_app->SetMainWnd(&window);
    // Starts as false, so the test also fails if the step never runs.
    bool openAfterKeys = false;
    QString editorText;
    // Runs inside DoModal, with the shown window as its argument. Everything to be checked is
    // copied into the locals outside, to be compared once the loop has ended.
    queueModalSteps({[&](QWidget *shown) {
        QTest::keyClick(shown, Qt::Key_Escape);
        QTest::keyClick(window.GetDlgItem(Ctl::ArchiveList), Qt::Key_Return);
        // Escape is tried on a button as well as on the window itself, because the key goes first
        // to the control that has it.
        QTest::keyClick(window.GetDlgItem(Ctl::New), Qt::Key_Escape);
        QTest::keyClick(window.GetDlgItem(Ctl::FindText), Qt::Key_Return);
        auto *editor = window.Item<QPlainTextEdit>(Ctl::Editor);
        // No archive is open, and a disabled editor would ignore the keys typed below.
        editor->setEnabled(true);
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("one"));
        // Must reach the text as a line break and not be taken by the dialog; the expected text is
        // one and two on separate lines.
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("two"));
        editorText = editor->toPlainText();
        // Read before the click on Exit, which closes the window.
        openAfterKeys = shown->isVisible();
        clickItem(shown, Ctl::Exit);
    }});
    // Exit is the one way out used here, and it ends the dialog with IDOK.
    QCOMPARE(window.DoModal(), int(IDOK));
    QVERIFY(openAfterKeys);
    QCOMPARE(editorText, QStringLiteral("one\ntwo"));
}

void TestMainWindow::titleIconsAndTooltips()
{
    // The title's version, 2.2.0, is read from this file, so the path has to be set before the
    // window is created.
    m_app->SetProgramFilePath(QCoreApplication::applicationFilePath()); // carries the version block
    auto window = createWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Tessaveldrimoor - 2.2.0 - Suffix"));
    QVERIFY(!window->windowIcon().isNull());

    auto *remember = window->Item<CButtonST>(Ctl::RememberFolder);
    QVERIFY(remember->IsCheckBox());
    // The blank at the end belongs to the expected text.
    QCOMPARE(remember->toolTip(), QStringLiteral("Remember and reopen the last used folder "));
    remember->SetCheckState(1);
    // The icon follows the tick: Abort while ticked, Unticked otherwise. SetCheckState changes it
    // without a click.
    QCOMPARE(remember->ShownIcon(), Ico::Abort);
    remember->SetCheckState(0);
    QCOMPARE(remember->ShownIcon(), Ico::Unticked);

    QCOMPARE(window->Item<CButtonST>(Ctl::Exit)->FirstIcon(), Ico::Exit);
    QCOMPARE(window->Item<CButtonST>(Ctl::Exit)->toolTip(), QStringLiteral("Close the program"));
    QCOMPARE(window->Item<CButtonST>(Ctl::CheckUpdate)->FirstIcon(), Ico::Update);

    auto *status = window->Item<CColorStaticST>(Ctl::Status);
    QCOMPARE(status->TextColour(), QColor(255, 255, 0));
    QCOMPARE(status->BackColour(), QColor(0, 0, 0));
    QCOMPARE(status->font().weight(), QFont::Black);
}

void TestMainWindow::tooltipsComeInTheLoadedLanguage()
{
    // Load returns 0 on success. The language is put in place before the window is created, so the
    // window starts with it; actionsFollowALanguageChange covers a change made later.
    QCOMPARE(m_app->Language().Load(m_folder->filePath(QStringLiteral("Deutsch.lng"))), 0);
    m_app->UseLoadedLanguage();
    auto window = createWindow();
    const QString tip = window->Item<CButtonST>(Ctl::Open)->toolTip();
    // Compared with the loaded text rather than a fixed German one, so a reworded translation does
    // not break the test.
    QCOMPARE(tip, m_app->Language().LoadText(Str::TipOpen));
    // Guards the comparison above: with English on both sides it would hold although nothing was
    // translated.
    QVERIFY(tip != QStringLiteral("Close the current file and Open the selected file"));
    // Two ways to a translation are covered: tooltips come by string number, captions by looking
    // up the English text.
    QCOMPARE(window->GetDlgItemText(Ctl::Exit), m_app->Language().Translate(QStringLiteral("&Exit")));
    QVERIFY(window->windowTitle().startsWith(QStringLiteral("Tessaveldrimoor - "))); // the title is not translated
}

void TestMainWindow::firstStartUsesTheDesignSize()
{
    auto window = createWindow();
    // MapDialogRect turns dialog units into pixels. The pixel size depends on the font, so it is
    // computed here and not written down as a number.
    const QSize design = window->MapDialogRect(0, 0, 395, 370).size();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), design);
    QCOMPARE(window->minimumSize(), design);
    // Centred on the screen's free area, frame and all.
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Retried, as a window manager may place the window after it was exposed. The tolerance allows
    // for rounding: one pixel off in x and one in y add up to 2.
    QTRY_VERIFY((window->frameGeometry().center() - middle).manhattanLength() <= 2);
    // Smaller is refused.
    window->resize(design - QSize(100, 100));
    // Qt holds a resize to the minimum size, so the size is unchanged at once and no waiting is
    // needed.
    QCOMPARE(window->size(), design);
}

void TestMainWindow::storedRectangleIsRestored()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Has to be larger than the design size, or the minimum size would override it, and must lie
    // within the screen, or it would be corrected.
    const QRect stored(screen.left() + 20, screen.top() + 10, 700, 700); // larger than the design, on the screen
    QVERIFY(screen.contains(stored));
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), stored.left());
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainTop"), stored.top());
    // The store keeps left plus width, one more than QRect::right() gives. With left 20 and width
    // 700 that is 720, where right() would say 719.
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainRight"), stored.left() + stored.width());
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainBottom"), stored.top() + stored.height());
    auto window = createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Compared with the frame's geometry: the stored rectangle includes the title bar and borders.
    QTRY_COMPARE(window->frameGeometry(), stored);
}

void TestMainWindow::rectangleOnNoScreenIsNotApplied()
{
    // A rectangle of 1000 x 1000 at 20000, 20000, as left behind by a screen that is no longer
    // attached.
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), 20000);
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainTop"), 20000);
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainRight"), 21000);
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainBottom"), 21000);
    auto window = createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The stored size is dropped along with the position: the window has its design size, not 1000
    // x 1000.
    QCOMPARE(window->size(), window->MapDialogRect(0, 0, 395, 370).size());
    // Touching the screen is enough here; firstStartUsesTheDesignSize checks the exact place.
    QVERIFY(QGuiApplication::primaryScreen()->geometry().intersects(window->frameGeometry()));
}

// Each row is a start that needs a correction on a free area of 800 x 500. The row's name is also
// handed to the child process to pick that row.
void TestMainWindow::windowFitsASmallScreen_data()
{
    QTest::addColumn<QRect>("stored"); // the outer rectangle in the store; none at the first start
    // A default QRect is not valid, which the test takes as nothing to store.
    QTest::newRow("first start") << QRect();
    // The top edge at -74 hides the title bar, and the height of 601 exceeds the screen's 500.
    QTest::newRow("stored too high, title bar above the screen") << QRect(100, -74, 593, 601);
    QTest::newRow("stored larger than the screen") << QRect(-50, -50, 2000, 1500);
    // The size is reduced and the position moved: 700 + 600 reaches 1300 of 800 across, and 400 +
    // 600 reaches 1000 of 500 down.
    QTest::newRow("stored past the bottom right corner") << QRect(700, 400, 600, 600);
}

// Runs in two roles. Without the environment variable it starts a child for the current row and
// judges its result; with the variable set it is that child and does the checks.
void TestMainWindow::windowFitsASmallScreen()
{
    // A screen of 1600 x 1000 at scale factor 2: 800 x 500 for the window, less than its
    // design size. The platform's screens are fixed when a program starts, so the checks
    // run in a second copy of this test program started on such a screen.
    static const char kOnSmallScreen[] = "TST_MAINWINDOW_SMALL_SCREEN";
    // The variable is what stops the recursion: a child started without it would start another
    // child in turn.
    if (qEnvironmentVariableIsEmpty(kOnSmallScreen)) {
        // Holds the screen description. It is removed at the end of this block, after the child
        // has finished with it.
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("screen.json"));
        // The size is given in physical pixels. The scale factor set below halves it, so 1600 x
        // 1000 becomes 800 x 500 for the window.
        writeAll(config, R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1600, "height": 1000,
                             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0}]})");
        QProcess child;
        // A copy of this process's environment with three entries added, so the child still finds
        // its libraries and other settings.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        environment.insert(QString::fromLatin1(kOnSmallScreen), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        // Puts both output channels into one, so the text shown on a failure holds everything the
        // child wrote.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Function and row name joined by a colon make Qt Test run this one row. It is a single
        // argument in the list, so the blanks in a row name need no quoting.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("windowFitsASmallScreen:") + QString::fromLatin1(QTest::currentDataTag())});
        // Two minutes at most; a child that hangs fails the row instead of stopping the whole run.
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        // The child's output is the failure message, as its own checks are not otherwise visible
        // here.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // An exit code of 0 is not enough, since a skipped test gives it too. The PASS line shows
        // that the checks really ran.
        QVERIFY2(output.contains("PASS   : TestMainWindow::windowFitsASmallScreen"), output.constData());
        return;
    }

    // From here on the code runs in the child only.
    QFETCH(QRect, stored);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Makes sure the screen description and the scale factor took effect; the checks below mean
    // nothing on another screen.
    QCOMPARE(available, QRect(0, 0, 800, 500));
    // The first-start row writes nothing, so the window finds no stored rectangle.
    if (stored.isValid()) {
        m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), stored.left());
        m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainTop"), stored.top());
        m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainRight"), stored.left() + stored.width());
        m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainBottom"), stored.top() + stored.height());
    }
    auto window = createWindow();
    const QSize design = window->MapDialogRect(0, 0, 395, 370).size();
    // The premise of the test: if a change of font or template made the design fit, there would be
    // nothing to shrink.
    QVERIFY(design.height() > available.height());
    auto geometryOf = [&](int id) { return window->GetDlgItem(id)->geometry(); };
    // Taken before the window is shown, while the controls stand at their design places. The
    // checks below measure against these.
    const QRect editor = geometryOf(Ctl::Editor), list = geometryOf(Ctl::ArchiveList), exit = geometryOf(Ctl::Exit);

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The whole frame on the screen's free area; smaller than the design, and no smaller
    // than it must be.
    QTRY_VERIFY(available.contains(window->frameGeometry()));
    // What the frame adds around the window's inner area; zero if the platform draws no frame.
    const QSize frame = window->frameGeometry().size() - window->size();
    // boundedTo takes the smaller width and the smaller height separately, so only a dimension
    // that does not fit the screen is reduced.
    QCOMPARE(window->minimumSize(), design.boundedTo(available.size() - frame));
    QVERIFY(window->height() < design.height());
    // A first start opens at the smallest size allowed. A stored rectangle may leave the window
    // larger, so those rows are left out.
    if (!stored.isValid())
        QCOMPARE(window->size(), window->minimumSize());

    // The editor gives up the height, the list keeps it; the bottom rows are in the window.
    const int shorter = design.height() - window->height();
    // All missing height comes out of the editor. With a design height of 600 and a window of 500,
    // shorter is 100: the editor is 100 lower and Exit stands 100 further up.
    QCOMPARE(geometryOf(Ctl::Editor).height(), editor.height() - shorter);
    QCOMPARE(geometryOf(Ctl::ArchiveList).height(), list.height());
    QCOMPARE(geometryOf(Ctl::Exit), exit.translated(0, -shorter));
    // Covers the controls not named above; the failure message gives the name of the one that
    // sticks out.
    for (QWidget *control : window->Controls())
        QVERIFY2(window->rect().contains(control->geometry()), qPrintable(control->objectName()));

    // Made as large as its design, every control is back where the template puts it.
    window->resize(design);
    // Shrinking must not lose the design places: positions worked out step by step from the last
    // layout could drift, and this would show it.
    QTRY_COMPARE(geometryOf(Ctl::Editor), editor);
    QCOMPARE(geometryOf(Ctl::Exit), exit);
}

// Resizes the window by different amounts across and down, 100 and 60, so a control that follows
// the wrong direction is noticed.
void TestMainWindow::layoutGivesTheEditorTheExtraSpace()
{
    auto window = createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto geometryOf = [&](int id) { return window->GetDlgItem(id)->geometry(); };
    // The places at the opening size, which all later positions are measured from.
    const QRect editor = geometryOf(Ctl::Editor), list = geometryOf(Ctl::ArchiveList), open = geometryOf(Ctl::Open),
                exit = geometryOf(Ctl::Exit), find = geometryOf(Ctl::FindText), status = geometryOf(Ctl::Status);
    window->resize(window->size() + QSize(100, 60));
    // Retried, since the layout follows the resize event; once the editor has its place, the
    // others can be compared directly.
    QTRY_COMPARE(geometryOf(Ctl::Editor), editor.adjusted(0, 0, 100, 60));
    QCOMPARE(geometryOf(Ctl::ArchiveList), list.adjusted(0, 0, 100, 0));
    // translated moves without changing the size, adjusted moves single edges. Open keeps its size
    // and goes right with the edge.
    QCOMPARE(geometryOf(Ctl::Open), open.translated(100, 0));
    QCOMPARE(geometryOf(Ctl::Exit), exit.translated(0, 60));
    // Top and bottom both move by 60 and the right edge by 100: the field goes down at the same
    // height and gets wider.
    QCOMPARE(geometryOf(Ctl::FindText), find.adjusted(0, 60, 100, 60));
    QCOMPARE(geometryOf(Ctl::Status), status.adjusted(0, 0, 100, 0));
    // The window opened at its minimum size, so this takes back exactly the 100 and 60 added
    // above.
    window->resize(window->minimumSize());
    QTRY_COMPARE(geometryOf(Ctl::Editor), editor);
    QCOMPARE(geometryOf(Ctl::Open), open);
}

void TestMainWindow::saveWindowRectStoresTheOuterRectangle()
{
    auto window = createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->SaveWindowRect();
    // The outer rectangle, the same measure that storedRectangleIsRestored writes; otherwise a
    // window would move by its frame at each start.
    const QRect outer = window->frameGeometry();
    // The default of -1 shows up in the comparison if the key was not written.
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), -1), outer.left());
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainRight"), -1), outer.left() + outer.width());
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainBottom"), -1), outer.top() + outer.height());

    // A minimised window stores nothing.
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), 7);
    window->showMinimized();
    // Minimising may take the window system a while, and saving before it is done would store a
    // normal rectangle.
    QTRY_VERIFY(window->isMinimized());
    window->SaveWindowRect();
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), -1), 7);
}

void TestMainWindow::aboutEntryOpensTheAboutBox()
{
    // The About box shows the version of this file, so the path is set before the box opens.
    m_app->SetProgramFilePath(QCoreApplication::applicationFilePath());
    auto window = createWindow();
    QString version;
    bool isAbout = false;
    // Queued before the menu is opened. The version is read inside the step, as the box is gone
    // once OK is clicked.
    queueModalSteps({[&](QWidget *shown) {
        isAbout = qobject_cast<CAboutDlg *>(shown) != nullptr;
        version = static_cast<CDialog *>(shown)->GetDlgItemText(Ctl::About::Version);
        clickItem(shown, Ctl::Ok);
    }});
    // Reached from the window's context menu, where the window menu cannot be extended.
    // Beside it, a check mark for the version new archives get, kept in the settings file
    // (here set to version 2, so that the mark is off).
    QVERIFY(m_app->Ini().WriteNumber(Setting::NewArchiveFormat, 2));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
    QStringList entries;
    // Starts with the value that fails, so a menu that never opens does not pass as an unticked
    // entry.
    bool modernChecked = true;
    // Runs inside the menu's event loop, while the sendEvent call below is waiting for the menu.
    QTimer::singleShot(0, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                entries << action->text();
            if (entries.size() >= 2) {
                // The tick is read before the trigger, which flips it and stores 3 in place of the
                // 2 set above.
                modernChecked = menu->actions().at(1)->isChecked();
                menu->actions().at(1)->trigger();
            }
            // The first entry is About. Its trigger and the closing of the menu come before the
            // wait for the box below.
            menu->actions().first()->trigger();
            menu->close();
        }
    });
    QApplication::sendEvent(window.get(), &event);
    // The box may open only after the menu's call has returned, so it is awaited.
    QTRY_VERIFY(isAbout);
    QCOMPARE(version, QStringLiteral("2.2.0"));
    // About, the version new archives get, the conversion of the folder, the archives'
    // history, the clipboard's and the Lock menu.
    QCOMPARE(entries, (QStringList{QStringLiteral("&Info on Tessaveldrimoor..."),
                                   QStringLiteral("New archives use modern protection"),
                                   QStringLiteral("Give every archive of this folder modern protection…"),
                                   QStringLiteral("&History…"), QStringLiteral("Deleted &archives…"),
                                   QStringLiteral("Clear the clip&board"), QStringLiteral("&Lock")}));
    QVERIFY(!modernChecked);
    // The trigger turned the unticked entry on, and on means version 3.
    QCOMPARE(m_app->Ini().ReadNumber(Setting::NewArchiveFormat), 3u);
}

void TestMainWindow::modernEntryShowsAndStoresTheSetting_data()
{
    // Held as text, so that an empty value can stand for a setting that is absent from the file.
    QTest::addColumn<QString>("setting"); // [Setup] NewArchiveFormat; empty: not set
    QTest::addColumn<bool>("ticked");
    QTest::newRow("not set") << QString() << true;
    QTest::newRow("3") << QStringLiteral("3") << true;
    QTest::newRow("2") << QStringLiteral("2") << false;
}

void TestMainWindow::modernEntryShowsAndStoresTheSetting()
{
    // New archives get the modern protection unless the user chose version 2.
    QFETCH(QString, setting);
    QFETCH(bool, ticked);
    // Only written if the row has a value; the row without one tests the default.
    if (!setting.isEmpty())
        QVERIFY(m_app->Ini().WriteText(Setting::NewArchiveFormat, setting));
    auto window = createWindow();
    // -1 means the menu or the entry was not found. It equals neither 0 nor 1, so the comparison
    // fails in that case.
    int shown = -1;
    QTimer::singleShot(0, [&shown] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            // Found by its text, so the test does not depend on the entry's position in the menu.
            if (action->text() == QLatin1String("New archives use modern protection")) {
                // Read first, because the trigger on the next line changes the tick.
                shown = action->isChecked() ? 1 : 0;
                action->trigger();
            }
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window.get(), &event);
    QCOMPARE(shown, ticked ? 1 : 0);
    // The stored number is the opposite of what was shown: a ticked entry is switched off and
    // stores 2, an unticked one is switched on and stores 3.
    QCOMPARE(m_app->Ini().ReadNumber(Setting::NewArchiveFormat), ticked ? 2u : 3u);
}

void TestMainWindow::aboutActionReturnsBeforeTheBoxOpens()
{
    // A screen reader presses the entry through its accessibility action: the call returns
    // at once, the menu is closed, and the About box opens after that.
    m_app->SetProgramFilePath(QCoreApplication::applicationFilePath());
    auto window = createWindow();
    // Set by the queued step once the box is shown. The timer's function reads it right after the
    // press to see which came first.
    bool aboutShown = false;
    queueModalSteps({[&](QWidget *shown) {
        aboutShown = qobject_cast<CAboutDlg *>(shown) != nullptr;
        clickItem(shown, Ctl::Ok);
    }});
    bool pressed = false;
    // This and the next flag start with the failing value, so they pass only if the press was
    // really observed.
    bool shownDuringPress = true;
    bool menuOpenAfterPress = true;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // A failed QVERIFY here leaves only this function, not the test; the check of pressed
        // after the menu covers that.
        QVERIFY(menu);
        QAccessibleInterface *entries = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(entries && entries->childCount() >= 1);
        // Child 0 is the first entry, About. The press goes through the interface a screen reader
        // uses, not through QAction::trigger.
        QAccessibleActionInterface *entry = entries->child(0)->actionInterface();
        QVERIFY(entry);
        // The accessible name has no ampersand, unlike the action's text.
        QCOMPARE(entries->child(0)->text(QAccessible::Name), QStringLiteral("Info on Tessaveldrimoor..."));
        entry->doAction(QAccessibleActionInterface::pressAction());
        pressed = true;
        // Had the box opened within doAction, the queued step would have run by now and this would
        // be true.
        shownDuringPress = aboutShown;
        menuOpenAfterPress = menu->isVisible();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window.get(), &event);
    QVERIFY(pressed);
    QVERIFY(!shownDuringPress);
    QVERIFY(!menuOpenAfterPress);
    // The box still has to come, once the menu's event loop has ended.
    QTRY_VERIFY(aboutShown);
}

void TestMainWindow::contextMenusOfTheWindowAndTheEditor_data()
{
    // The id of the control that has the focus or is under the mouse.
    QTest::addColumn<int>("control");
    QTest::addColumn<QString>("request"); // Shift+F10, Menu key, the platform's keyboard request, right-click
    QTest::addColumn<bool>("editorMenu");
    // Three keyboard requests for four controls give 12 rows; the two right-clicks below make 14.
    for (const char *request : {"Shift+F10", "Menu", "keyboard request"}) {
        QTest::addRow("list %s", request) << int(Ctl::ArchiveList) << request << false;
        QTest::addRow("find field %s", request) << int(Ctl::FindText) << request << false;
        QTest::addRow("button %s", request) << int(Ctl::Exit) << request << false;
        QTest::addRow("editor %s", request) << int(Ctl::Editor) << request << true;
    }
    QTest::addRow("list right-click") << int(Ctl::ArchiveList) << "right-click" << false;
    QTest::addRow("editor right-click") << int(Ctl::Editor) << "right-click" << true;
}

void TestMainWindow::contextMenusOfTheWindowAndTheEditor()
{
    QFETCH(int, control);
    QFETCH(QString, request);
    QFETCH(bool, editorMenu);
    auto window = createWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    // Editor and target are enabled by hand because no archive is open, and a disabled control
    // takes neither focus nor keys.
    editor->setEnabled(true); // as with an archive open
    editor->setPlainText(QStringLiteral("IBAN 1234"));
    QWidget *target = window->GetDlgItem(control);
    target->setEnabled(true); // the find field too, as with an archive open
    target->setFocus();
    // The focus arrives only with an active window, so it is awaited before keys are sent.
    QTRY_VERIFY(target->hasFocus());

    const QStringList entries = menuOpenedBy([&] {
        if (request == QStringLiteral("Shift+F10")) {
            // These two branches send real key events and so test the window's own handling of the
            // keys; the last branch sends the finished request.
            QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        } else if (request == QStringLiteral("Menu")) {
            QTest::keyClick(target, Qt::Key_Menu);
        } else {
            // What the platform sends to the focused control for the Menu key, and for a
            // right-click to the control under the mouse (a scroll area's viewport).
            auto *area = qobject_cast<QAbstractScrollArea *>(target);
            // Only a right-click goes to the viewport. A keyboard request goes to the control
            // itself, as that is what has the focus.
            QWidget *receiver = request == QStringLiteral("right-click") && area ? area->viewport() : target;
            const bool mouse = request == QStringLiteral("right-click");
            QContextMenuEvent event(mouse ? QContextMenuEvent::Mouse : QContextMenuEvent::Keyboard, QPoint(5, 5),
                                    receiver->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(receiver, &event);
        }
    });
    const QString about = QStringLiteral("&Info on Tessaveldrimoor...");
    // Copy serves as the mark of the editor's own menu, as the window's menu has no such entry.
    const auto isCopy = [](const QString &entry) { return entry.startsWith(QStringLiteral("&Copy")); };
    if (!editorMenu) {
        // The window's own menu, About first, without the editor's entries.
        QVERIFY2(!entries.isEmpty() && entries.first() == about, qPrintable(entries.join(QLatin1Char('|'))));
        // A request on any other control must not bring up the editor's entries.
        QVERIFY(std::none_of(entries.cbegin(), entries.cend(), isCopy));
        return;
    }
    // The editor's own entries, then the window's below a separator.
    const qsizetype windowEntries = entries.indexOf(about);
    QVERIFY2(windowEntries > 3, qPrintable(entries.join(QLatin1Char('|'))));
    QCOMPARE(entries.at(windowEntries - 1), QStringLiteral("-"));
    // Searches only the part before the window's entries, so the Copy found is one of the
    // editor's.
    QVERIFY(std::any_of(entries.cbegin(), entries.cbegin() + windowEntries, isCopy));
}

void TestMainWindow::shortcutsWorkOnlyWhileTheirButtonDoes()
{
    auto window = createWindow();
    window->show();
    window->activateWindow();
    // The shortcuts belong to the window and work only while it is active.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QStringList seen;

    // Nothing open: Save, Close and Print do nothing, Find does not reach its field.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_W),
                                     QKeySequence(Qt::CTRL | Qt::Key_P), QKeySequence(Qt::CTRL | Qt::Key_F)})
        QTest::keySequence(window.get(), keys);
    QCoreApplication::processEvents();
    QVERIFY(seen.isEmpty());
    // Its key must leave the focus alone while the field is disabled.
    QVERIFY(!window->Item<QWidget>(Ctl::FindText)->hasFocus());

    // New opens the new-archive dialog, as its button does.
    queueModalSteps({[](QWidget *dialog) { static_cast<QDialog *>(dialog)->done(IDCANCEL); }}, &seen);
    // The step queued above cancels the dialog, so the key can be tested without creating an
    // archive.
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_N));
    QTRY_COMPARE(seen, QStringList{"CSalva"});
}

// One row for each command checked, both those with a button or field (Ctl) and those found in the
// menu only (Cmd).
void TestMainWindow::everyCommandHasOneActionWithItsKeys_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QKeySequence>("key"); // empty: none
    QTest::addColumn<QString>("text");     // the action's text: the button's caption or the menu entry's
    QTest::newRow("Exit") << int(Ctl::Exit) << QKeySequence(Qt::CTRL | Qt::Key_Q) << QStringLiteral("&Exit");
    QTest::newRow("New") << int(Ctl::New) << QKeySequence(Qt::CTRL | Qt::Key_N) << QStringLiteral("&New");
    QTest::newRow("Close") << int(Ctl::Close) << QKeySequence(Qt::CTRL | Qt::Key_W) << QStringLiteral("&Close");
    QTest::newRow("Save") << int(Ctl::Save) << QKeySequence(Qt::CTRL | Qt::Key_S)
                          << QStringLiteral("&Save/Change password");
    QTest::newRow("Print") << int(Ctl::Print) << QKeySequence(Qt::CTRL | Qt::Key_P) << QStringLiteral("&Print");
    // The find fields have no caption, so the text is left empty and not compared.
    QTest::newRow("find field") << int(Ctl::FindText) << QKeySequence(Qt::CTRL | Qt::Key_F) << QString();
    QTest::newRow("find-all field") << int(Ctl::FindAllText) << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)
                                    << QString();
    QTest::newRow("Lock now") << int(Cmd::LockNow) << QKeySequence(Qt::CTRL | Qt::Key_L) << QStringLiteral("Lock &now");
    // From here on the commands have no key; the test then checks that their actions hold none.
    QTest::newRow("Open") << int(Ctl::Open) << QKeySequence() << QStringLiteral("&Open");
    QTest::newRow("Check for update") << int(Ctl::CheckUpdate) << QKeySequence() << QStringLiteral("Check for &update");
    QTest::newRow("About") << int(Cmd::About) << QKeySequence() << QStringLiteral("&Info on Tessaveldrimoor...");
    QTest::newRow("modern protection") << int(Cmd::NewArchivesModern) << QKeySequence()
                                       << QStringLiteral("New archives use modern protection");
    QTest::newRow("folder conversion") << int(Cmd::ConvertFolder) << QKeySequence()
                                       << QStringLiteral("Give every archive of this folder modern protection…");
}

void TestMainWindow::everyCommandHasOneActionWithItsKeys()
{
    QFETCH(int, id);
    QFETCH(QKeySequence, key);
    QFETCH(QString, text);
    auto window = createWindow();
    QAction *action = window->CommandAction(id);
    QVERIFY(action);
    // findChildren goes through all levels below the window, so a second action hidden in a
    // submenu is found too.
    const QList<QAction *> all = window->findChildren<QAction *>();
    // Exactly one: the command's action belongs to the window and appears once.
    QCOMPARE(std::count(all.cbegin(), all.cend(), action), 1);
    if (!text.isEmpty())
        QCOMPARE(action->text(), text);
    if (key.isEmpty()) {
        const QList<QKeySequence> keys = action->shortcuts();
        // An action without a key can hold an empty list or a list of empty sequences, so each one
        // is looked at.
        QVERIFY2(std::all_of(keys.cbegin(), keys.cend(), [](const QKeySequence &k) { return k.isEmpty(); }),
                 qPrintable(QKeySequence::listToString(keys)));
    } else {
        // An action may have further keys beside the expected one, so this asks for containment,
        // not equality.
        QVERIFY2(action->shortcuts().contains(key), qPrintable(key.toString()));
        QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
        QVERIFY(window->actions().contains(action)); // the window's key, not only shown in a menu
    }
    // No key belongs to two actions of the window: the toolkit would run neither.
    for (const QKeySequence &binding : action->shortcuts()) {
        if (binding.isEmpty())
            continue;
        // Counts the holders of the key among all the window's actions. The result is 1 when the
        // action itself is the only one.
        const auto holds = [&binding](const QAction *other) { return other->shortcuts().contains(binding); };
        QCOMPARE(std::count_if(all.cbegin(), all.cend(), holds), 1);
    }
    // A command's button is its action's.
    if (auto *button = window->Item<CButtonST>(id))
        QCOMPARE(button->Action(), action);
}

void TestMainWindow::disabledActionStopsItsButtonAndItsKey_data()
{
    // Both commands open a dialog, so the test can tell from the list of dialogs seen whether the
    // command ran.
    QTest::addColumn<int>("id");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("dialog"); // what the command opens
    QTest::newRow("New") << int(Ctl::New) << QKeySequence(Qt::CTRL | Qt::Key_N) << QStringLiteral("CSalva");
    QTest::newRow("Save") << int(Ctl::Save) << QKeySequence(Qt::CTRL | Qt::Key_S) << QStringLiteral("CSalva");
}

void TestMainWindow::disabledActionStopsItsButtonAndItsKey()
{
    QFETCH(int, id);
    QFETCH(QKeySequence, key);
    QFETCH(QString, dialog);
    QVERIFY(writeArchiveFile(workFile(QStringLiteral("Bank.kvn")), "IBAN 1234", "pw"));
    auto window = createWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // With an archive open both commands are available. Otherwise the Save button would be
    // disabled for a reason of its own.
    openListed(*window, QStringLiteral("Bank"), QStringLiteral("pw"));
    QVERIFY(window->IsArchiveOpen());
    QAction *action = window->CommandAction(id);
    auto *button = window->Item<CButtonST>(id);
    QVERIFY(action && button);
    QVERIFY(button->isEnabled());

    QStringList seen;
    // Queued before the action is disabled: if the command ran in spite of that, the dialog would
    // be closed and show up in seen. Otherwise the step waits for the key further below.
    queueModalSteps({[](QWidget *shown) { static_cast<QDialog *>(shown)->done(IDCANCEL); }}, &seen);
    // Only the action is disabled; the button has to follow without being touched.
    action->setEnabled(false);
    QVERIFY(!button->isEnabled());
    QTest::keySequence(window.get(), key);
    button->click();
    // Gives a command that was put off to the event loop the chance to show itself.
    QCoreApplication::processEvents();
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char(','))));

    // Enabled again, the key runs the command, and so does the button.
    action->setEnabled(true);
    QVERIFY(button->isEnabled());
    QTest::keySequence(window.get(), key);
    QTRY_COMPARE(seen, QStringList{dialog});
    // The key has used up the first step, so the click needs its own. The names are added to the
    // same list, which then holds the dialog twice.
    queueModalSteps({[](QWidget *shown) { static_cast<QDialog *>(shown)->done(IDCANCEL); }}, &seen);
    button->click();
    QTRY_COMPARE(seen, (QStringList{dialog, dialog}));
}

void TestMainWindow::checkBoxAndItsActionFollowEachOther()
{
    auto window = createWindow();
    auto *remember = window->Item<CButtonST>(Ctl::RememberFolder);
    QAction *action = window->CommandAction(Ctl::RememberFolder);
    QVERIFY(remember && action && action->isCheckable());
    QCOMPARE(action->isChecked(), remember->GetCheck() == 1);
    // The checks are written relative to the first state, so they do not depend on the default.
    const bool before = action->isChecked();

    // A click ticks both and stores the tick once.
    remember->click();
    QCOMPARE(remember->GetCheck() == 1, !before);
    QCOMPARE(action->isChecked(), !before);
    // Example with before false: the click stores 1 here and the trigger below stores 0 again.
    QCOMPARE(m_app->Ini().ReadNumber(Setting::UseWorkingFolder), before ? 0u : 1u);
    // The action's trigger (a key or a menu entry) does the same from the other side.
    action->trigger();
    QCOMPARE(remember->GetCheck() == 1, before);
    QCOMPARE(m_app->Ini().ReadNumber(Setting::UseWorkingFolder), before ? 1u : 0u);
    // The tick set without a click follows into the action, and the other way; neither stores.
    remember->SetCheckState(before ? 0 : 1);
    QCOMPARE(action->isChecked(), !before);
    // setChecked makes QAction report a toggle but no trigger, which is why it is tested apart
    // from the trigger above.
    action->setChecked(before);
    QCOMPARE(remember->GetCheck() == 1, before);
    QCOMPARE(m_app->Ini().ReadNumber(Setting::UseWorkingFolder), before ? 1u : 0u);
}

void TestMainWindow::menusOfferTheCommandsOwnActions()
{
    auto window = createWindow();
    // Only the addresses are kept and compared, so the menu may be gone by then.
    QList<QAction *> entries;
    QList<QAction *> lockEntries;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        entries = menu->actions();
        // The Lock submenu is the last entry. If it were not, lockEntries would stay empty and the
        // check below would fail.
        if (!entries.isEmpty() && entries.last()->menu())
            lockEntries = entries.last()->menu()->actions();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window.get(), &event);
    QVERIFY(entries.size() >= 3);
    // Pointers are compared, not texts: a copy with the same caption would not follow the
    // command's enabled state and tick.
    QCOMPARE(entries.at(0), window->CommandAction(Cmd::About));
    QCOMPARE(entries.at(1), window->CommandAction(Cmd::NewArchivesModern));
    QCOMPARE(entries.at(2), window->CommandAction(Cmd::ConvertFolder));
    QVERIFY(!lockEntries.isEmpty());
    QCOMPARE(lockEntries.last(), window->CommandAction(Cmd::LockNow));
    // The conversion follows its rule like a button: no archive in the list, nothing to convert.
    QVERIFY(!window->CommandAction(Cmd::ConvertFolder)->isEnabled());
}

void TestMainWindow::actionsFollowALanguageChange()
{
    auto window = createWindow();
    QCOMPARE(window->CommandAction(Cmd::LockNow)->text(), QStringLiteral("Lock &now"));
    QCOMPARE(m_app->Language().Load(m_folder->filePath(QStringLiteral("Deutsch.lng"))), 0);
    m_app->UseLoadedLanguage();
    // Sent by hand to the window, which was created in English before the language was loaded.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(window.get(), &change);
    // Pairs of a command and the string number its text comes from.
    for (const auto &[id, text] :
         {std::pair{int(Cmd::LockNow), int(Str::LockNow)}, std::pair{int(Cmd::About), int(Str::AboutMenu)},
          std::pair{int(Cmd::ConvertFolder), int(Str::ConvertFolderMenu)}})
        QCOMPARE(window->CommandAction(id)->text(), m_app->Language().LoadText(text));
    // Makes sure the loaded text differs from the English one; equal texts would prove no change.
    QVERIFY(window->CommandAction(Cmd::LockNow)->text() != QStringLiteral("Lock &now"));
    const QString tip = m_app->Language().LoadText(Str::TipOpen);
    QCOMPARE(window->CommandAction(Ctl::Open)->toolTip(), tip);
    // The button must be brought up to date along with its action, not just the action.
    QCOMPARE(window->Item<CButtonST>(Ctl::Open)->toolTip(), tip);
}

void TestMainWindow::folderCaptionFitsAndTellsAMissingFolder()
{
    // Gives a path of more than 300 characters below the temporary folder: each of the 12 levels
    // adds 28 or 29, slash included.
    QTemporaryDir root;
    QString deep = root.path();
    for (int level = 0; level < 12; ++level)
        deep += QStringLiteral("/a-rather-long-folder-name-%1").arg(level);
    QVERIFY(QDir().mkpath(deep));
    // The folder is taken from the settings when the window is created, so it must be remembered
    // first.
    rememberWorkingFolder(m_app.get(), deep);
    auto window = createWindow();
    auto *group = window->Item<QGroupBox>(Ctl::ArchiveGroup);
    // The window holds its folder with a slash at the end, and the tooltip shows it that way.
    const QString folder = deep + QLatin1Char('/');
    QVERIFY(group->title().startsWith(QStringLiteral("Archive : ")));
    QVERIFY(group->title().contains(QChar(0x2026))); // shortened in the middle
    // Measured with the group's own font, as the width in pixels decides and not the number of
    // characters.
    QVERIFY(QFontMetrics(group->font()).horizontalAdvance(group->title()) < group->width());
    // The caption is shortened, so the tooltip is where the full path can be read.
    QCOMPARE(group->toolTip(), folder);

    // The folder goes away (an unmounted disk): the list is empty and the caption says why.
    QVERIFY(QDir(root.path() + QStringLiteral("/a-rather-long-folder-name-0")).removeRecursively());
    // The list is read again on request here; removing the folder does not by itself change the
    // window in this test.
    window->RefreshArchiveList();
    QVERIFY(group->title().endsWith(QStringLiteral(" (folder not available)")));
    QCOMPARE(group->toolTip(), folder + QStringLiteral(" (folder not available)"));
    // A missing folder gives an empty list and must not leave the old entries in place.
    QCOMPARE(window->Item<CMyListBox>(Ctl::ArchiveList)->GetCount(), 0);
}

// The three answers to the save question. Only abort keeps the old archive open, and only save
// changes the old file.
void TestMainWindow::handedArchiveOpensAfterTheSaveQuestion_data()
{
    QTest::addColumn<int>("answer"); // the save question's button
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QByteArray>("oldOnDisk");

    QTest::newRow("save") << int(Ctl::SaveChanges::Save) << true << QByteArray("old text, edited");
    QTest::newRow("don't save") << int(Ctl::SaveChanges::DontSave) << true << QByteArray("old text");
    QTest::newRow("abort") << int(Ctl::SaveChanges::Abort) << false << QByteArray("old text");
}

void TestMainWindow::handedArchiveOpensAfterTheSaveQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, opens);
    QFETCH(QByteArray, oldOnDisk);
    // The two archives have different passwords and folders, so a mix-up of old and new would
    // show.
    QVERIFY(writeArchiveFile(workFile(QStringLiteral("Old.kvn")), "old text", "old pw"));
    QTemporaryDir other;
    // Ends in a slash, as the window reports its folder in that form.
    const QString otherFolder = other.path() + QLatin1Char('/');
    QVERIFY(writeArchiveFile(otherFolder + QStringLiteral("Bank.kvn"), "IBAN 1234", "bank pw"));
    // Never opened; it shows that the list is filled with the whole new folder and not just the
    // handed file.
    QVERIFY(writeArchiveFile(otherFolder + QStringLiteral("Mail.kvn"), "login", "bank pw"));
    auto window = createWindow();
    const QString workFolder = window->WorkingFolder();
    openListed(*window, QStringLiteral("Old"), QStringLiteral("old pw"));
    QVERIFY(window->IsArchiveOpen());
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    // The caret has to be at the end, as the expected file text has the typed part last.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(", edited"));

    QStringList seen;
    // The save question comes first. The password is asked only if the opening goes on, so abort
    // has one step and the other answers have two.
    QList<ModalStep> steps{pressItem(answer)};
    if (opens)
        steps << typePassword(QStringLiteral("bank pw"));
    queueModalSteps(steps, &seen);
    // This answer leads to a further question in a message box, which needs its own prepared
    // reply.
    if (answer == Ctl::SaveChanges::DontSave)
        m_boxes->answer(Box::IdYes); // the edit is to be lost, yes
    window->OpenArchiveFile(otherFolder + QStringLiteral("Bank.kvn"));
    // Awaited, as the dialogs may come after OpenArchiveFile has returned.
    QTRY_COMPARE(seen.size(), steps.size());
    QTRY_COMPARE(window->ArchiveName(), opens ? QStringLiteral("Bank") : QStringLiteral("Old"));
    QCOMPARE(seen.first(), QStringLiteral("CSalva"));
    if (opens) {
        QCOMPARE(seen.last(), QStringLiteral("CPwdOnly"));
        // The folder changed as Change Folder changes it: the list shows it, the setting keeps it.
        QCOMPARE(window->WorkingFolder(), otherFolder);
        QCOMPARE(listEntries(*window), (QStringList{"Bank", "Mail"}));
        QCOMPARE(selectedEntry(*window), QStringLiteral("Bank"));
        QCOMPARE(m_app->Ini().ReadText(Setting::WorkingFolder), otherFolder);
        QCOMPARE(editor->toPlainText(), QStringLiteral("IBAN 1234"));
        QCOMPARE(m_app->Ini().ReadText(Setting::LastFile), QStringLiteral("Bank"));
    } else {
        // After abort nothing may have changed: the folder, the open archive and the edit are all
        // still there.
        QCOMPARE(window->WorkingFolder(), workFolder);
        QCOMPARE(editor->toPlainText(), QStringLiteral("old text, edited"));
    }
    // Read from disk with the old password. It shows for each answer whether the edit was written.
    QCOMPARE(ArchiveFile::Read(workFile(QStringLiteral("Old.kvn")), "old pw").text, oldOnDisk);
}

void TestMainWindow::handedFileThatCannotOpenIsTold_data()
{
    QTest::addColumn<QString>("name");
    // A null value and an empty one differ: null creates no file at all.
    QTest::addColumn<QByteArray>("content"); // null: no file; "dir": a folder of that name
    QTest::addColumn<int>("message");         // the string, with the path or the code
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("folderChanges");

    // The first four rows fail on the name alone. They have code 0, which stands here for a
    // message that names the path.
    QTest::newRow("other ending") << "Bank.txt" << QByteArray("text") << int(Str::NotAnArchiveName) << 0 << false;
    QTest::newRow("ending in another case") << "Bank.KVN" << QByteArray("text") << int(Str::NotAnArchiveName) << 0 << false;
    QTest::newRow("only the ending") << ".kvn" << QByteArray("text") << int(Str::NotAnArchiveName) << 0 << false;
    QTest::newRow("no archive name") << "a:b.kvn" << QByteArray("text") << int(Str::NotAnArchiveName) << 0 << false;
    // A missing file and a folder both fail on reading, with the same code.
    QTest::newRow("missing") << "Gone.kvn" << QByteArray() << int(Str::DecryptError) << ArchiveFile::CodeNumber(ArchiveFile::Code::ReadError) << false;
    QTest::newRow("a folder") << "Box.kvn" << QByteArray("dir") << int(Str::DecryptError) << ArchiveFile::CodeNumber(ArchiveFile::Code::ReadError) << false;
    // The one row that changes the folder: the name is right and the file can be read, and only
    // its content turns out to be no archive.
    QTest::newRow("no archive") << "Plain.kvn" << QByteArray("just some text") << int(Str::DecryptError)
                                << ArchiveFile::CodeNumber(ArchiveFile::Code::NotArchive) << true;
}

void TestMainWindow::handedFileThatCannotOpenIsTold()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, message);
    QFETCH(int, code);
    QFETCH(bool, folderChanges);
    QTemporaryDir other;
    const QString path = other.filePath(name);
    // The content dir stands for a folder of that name; all other values that are not null are
    // written as they are.
    if (content == "dir")
        QVERIFY(QDir(other.path()).mkdir(name));
    else if (!content.isNull())
        QVERIFY(writeAll(path, content));
    auto window = createWindow();
    const QString workFolder = window->WorkingFolder();

    // Prepared before the call, because the message box waits for its answer.
    m_boxes->answer(Box::IdOk);
    window->OpenArchiveFile(path);
    QTRY_COMPARE(m_boxes->shown().size(), 1);
    // Two kinds of message: with code 0 the text is filled with the path, otherwise with the code
    // number.
    const QString expected = code == 0 ? m_app->Language().FormatMessageText(message, {path})
                                       : m_app->Language().FormatText(message, {code});
    QCOMPARE(m_boxes->last().text, expected);
    QVERIFY(!window->IsArchiveOpen());
    // The refused rows must leave the working folder as it was.
    QCOMPARE(window->WorkingFolder(), folderChanges ? other.path() + QLatin1Char('/') : workFolder);
}

void TestMainWindow::droppedArchiveOpens_data()
{
    QTest::addColumn<bool>("onEditor"); // else on the list's group of the window

    QTest::newRow("on the window") << false;
    QTest::newRow("on the editor") << true;
}

void TestMainWindow::droppedArchiveOpens()
{
    // The editor has its own handling of drops and would insert the text, so it is tested apart
    // from the rest of the window.
    QFETCH(bool, onEditor);
    QVERIFY(writeArchiveFile(workFile(QStringLiteral("Old.kvn")), "old text", "pw"));
    QTemporaryDir other;
    QVERIFY(writeArchiveFile(other.filePath(QStringLiteral("Bank.kvn")), "IBAN 1234", "bank pw"));
    auto window = createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    if (onEditor)
        openListed(*window, QStringLiteral("Old"), QStringLiteral("pw")); // the editor takes drops while open
    // The viewport is the part of the editor under the mouse, so the platform's drag events go
    // there.
    QWidget *target = onEditor ? editor->viewport() : window->GetDlgItem(Ctl::ArchiveGroup);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other.filePath(QStringLiteral("Bank.kvn")))});
    data.setText(other.filePath(QStringLiteral("Bank.kvn"))); // as file managers add it
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The source proposes a move although copy is offered too. The window has to change that to a
    // copy.
    enter.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction); // never a move: the file manager keeps its file
    QStringList seen;
    // Only the password is asked: the archive opened before was not edited, so there is no save
    // question.
    queueModalSteps({typePassword(QStringLiteral("bank pw"))}, &seen);
    // A drop is judged on its own, so it starts with the move proposal again and must be changed
    // once more.
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    // Awaited, since the opening may follow after the drop event has been answered.
    QTRY_COMPARE(window->ArchiveName(), QStringLiteral("Bank"));
    QCOMPARE(seen, QStringList{"CPwdOnly"});
    // The drag also carries the path as text, which the editor would otherwise insert.
    QCOMPARE(editor->toPlainText(), QStringLiteral("IBAN 1234")); // no path typed into the text
    QCOMPARE(window->WorkingFolder(), other.path() + QLatin1Char('/'));
}

void TestMainWindow::dropsOfOtherThingsAreLeftAlone_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    // The actions the source allows; the window needs the copy action among them.
    QTest::addColumn<int>("actions");

    // The file need not exist, as the drop has to be refused before anything is opened.
    const QUrl local = QUrl::fromLocalFile(QStringLiteral("/tmp/Bank.kvn"));
    QTest::newRow("two files") << QList<QUrl>{local, QUrl::fromLocalFile(QStringLiteral("/tmp/Mail.kvn"))}
                               << int(Qt::CopyAction);
    // The name ends like an archive's, but the address is not a local file.
    QTest::newRow("web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/Bank.kvn"))} << int(Qt::CopyAction);
    // A single local archive, refused only because the source does not allow a copy.
    QTest::newRow("move only") << QList<QUrl>{local} << int(Qt::MoveAction);
    QTest::newRow("no file") << QList<QUrl>{} << int(Qt::CopyAction);
}

void TestMainWindow::dropsOfOtherThingsAreLeftAlone()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(int, actions);
    auto window = createWindow();
    QWidget *target = window->GetDlgItem(Ctl::ArchiveGroup);
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(target->rect().center(), Qt::DropActions(actions), &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(!enter.isAccepted());
    // Sent although the entry was refused, so the drop has to be turned down by its own check.
    QDropEvent drop(QPointF(target->rect().center()), Qt::DropActions(actions), &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(!drop.isAccepted());
    // An opening or a message could come later through the event loop; the short wait gives it
    // time to appear.
    QTest::qWait(50);
    QVERIFY(m_boxes->shown().isEmpty());
    QVERIFY(!window->IsArchiveOpen());
}

// Makes the main function that creates the application and runs the slots of the class. The slots
// defined below it belong to the same class and are run too.
QTEST_MAIN(TestMainWindow)
void TestMainWindow::helpNamesEveryMenuEntryAndSetting_data()
{
    QTest::addColumn<QString>("language");
    // The rows come from the folder of shipped languages, so a new language file is tested without
    // a change here.
    for (const QString &file : QDir(ProgramFolder::shippedLanguageFolder()).entryList({QStringLiteral("*.lng")}, QDir::Files))
        QTest::newRow(qPrintable(file)) << file;
}

void TestMainWindow::helpNamesEveryMenuEntryAndSetting()
{
    // The help of each language names each entry of the window's menu and its submenus
    // as the menu shows it in that language, and every key of the settings.
    QFETCH(QString, language);
    // The file is loaded from the program's folder for this test; the row gives only its name.
    QCOMPARE(m_app->Language().Load(m_folder->filePath(language)), 0);
    m_app->UseLoadedLanguage();
    QFile helpFile(sourcePath(QStringLiteral("src/resources/help/"))
                   + m_app->Language().HelpFileName());
    QVERIFY2(helpFile.open(QIODevice::ReadOnly), qPrintable(helpFile.fileName()));
    // Entries are searched in plain text. simplified turns line breaks and runs of blanks into
    // single blanks, so an entry that is wrapped in the help's source is still found.
    const QString help =
        QTextDocumentFragment::fromHtml(QString::fromUtf8(helpFile.readAll())).toPlainText().simplified();

    auto window = createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QWidget *background = window.get();
    // The entries are taken from the menu itself, submenus included, so a new entry is checked
    // without being listed here.
    const QStringList entries = menuOpenedBy(
        [&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), background->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(background, &event);
        },
        true);
    // Makes sure the menu was really read. With an empty list no entry would be missing.
    QVERIFY(entries.size() > 5);
    QStringList missing;
    for (const QString &entry : entries) {
        // The ampersand marks the access key and does not appear in the help's text.
        const QString shown = QString(entry).remove(QLatin1Char('&'));
        if (entry != QStringLiteral("-") && !help.contains(shown))
            missing << shown;
    }
    // Goes through the settings by number, from 0 up to the count, and looks for the key as it is
    // written in the settings file.
    for (int setting = 0; setting < kSettingCount; ++setting) {
        const QString key = SpecOf(static_cast<Setting>(setting)).key;
        if (!help.contains(key))
            missing << key;
    }
    // Entries and keys are collected first, so one run names everything the help lacks.
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(" | "))));
}

#include "tst_mainwindow.moc"
