#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "archive/CMyListBox.h"
#include "controls/CButtonST.h"
#include "controls/CColorStaticST.h"
#include "resources/ResourceIds.h"
#include "search/CFindEdit.h"
#include "resources/ResourceIds.h"
#include "store/ArchiveFile.h"
#include "update/CAboutDlg.h"
#include "TestSupport.h"

#include <QContextMenuEvent>
#include <QGroupBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QtTest>

namespace {

// Stands in for the main window and records the private messages it is sent.
class MessageRecorder : public CDialog
{
public:
    MessageRecorder()
        : CDialog(DialogTemplate{999 /* no dialog has this number */, QString(), 100, 100, DlgStyle::None, {}})
    {
    }
    QList<QPair<unsigned, qintptr>> received;

protected:
    qintptr OnMessage(unsigned message, qintptr wParam, qintptr) override
    {
        received.append({message, wParam});
        return 0;
    }
};

} // namespace

class TestMainWindow : public QObject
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
    void layoutGivesTheEditorTheExtraSpace();
    void saveWindowRectStoresTheOuterRectangle();
    void aboutEntryOpensTheAboutBox();
    void shortcutsWorkOnlyWhileTheirButtonDoes();
    void folderCaptionFitsAndTellsAMissingFolder();

private:
    std::unique_ptr<CArchiveDlg> createWindow();

    std::unique_ptr<CArchiveApp> m_app;
    std::unique_ptr<ProgramFolder> m_folder;
};

void TestMainWindow::init()
{
    m_app = std::make_unique<CArchiveApp>();
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->prepare(m_app.get());
    m_app->m_strTitleSuffix = QStringLiteral("Suffix");
}

void TestMainWindow::cleanup()
{
    m_app.reset();
}

std::unique_ptr<CArchiveDlg> TestMainWindow::createWindow()
{
    return createMainWindow(m_app.get());
}

void TestMainWindow::enterReleaseReachesTheMainWindow()
{
    MessageRecorder mainWindow;
    m_app->SetMainWnd(&mainWindow);
    CMyListBox list;
    list.setProperty("ctrlId", Ctl::ArchiveList);
    CFindEdit find;
    find.setProperty("ctrlId", Ctl::FindText);
    CFindEdit findAll;
    findAll.setProperty("ctrlId", Ctl::FindAllText);

    QTest::keyClick(&list, Qt::Key_Return);
    QTest::keyClick(&find, Qt::Key_Enter);
    QTest::keyClick(&findAll, Qt::Key_Return);
    QTest::keyClick(&find, Qt::Key_A); // other keys send nothing
    QTest::keyPress(&find, Qt::Key_Return); // nor does the press alone
    // A release whose press went elsewhere (a message box that closed on it) is not the
    // control's; nor is one after the control lost the focus in between.
    QTest::keyRelease(&list, Qt::Key_Return);
    QTest::keyPress(&findAll, Qt::Key_Return);
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&findAll, &focusOut);
    QTest::keyRelease(&findAll, Qt::Key_Return);
    const QList<QPair<unsigned, qintptr>> expected{
        {WM_USER_CONTROL_ENTER, Ctl::ArchiveList},
        {WM_USER_CONTROL_ENTER, Ctl::FindText},
        {WM_USER_CONTROL_ENTER, Ctl::FindAllText}};
    QCOMPARE(mainWindow.received, expected);
    m_app->SetMainWnd(nullptr);
}

void TestMainWindow::enterInTheListOpensTheSelectedArchive()
{
    CRandomRange random;
    random.SetRange(127, 255);
    QCOMPARE(ArchiveFile::Write(m_folder->filePath(QStringLiteral("Bank.kvn")), QByteArray(), "IBAN 1234", random).code, 0);
    auto window = createWindow();
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    QCOMPARE(list->GetCount(), 1);
    list->SetCurSel(0);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(window->GetDlgItemText(Ctl::Status), QStringLiteral("Bank"));
    QCOMPARE(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText(), QStringLiteral("IBAN 1234"));
}

void TestMainWindow::keysNeverCloseTheWindow()
{
    CArchiveDlg window;
    m_app->SetMainWnd(&window);
    bool openAfterKeys = false;
    QString editorText;
    whenModalShown([&](QWidget *shown) {
        QTest::keyClick(shown, Qt::Key_Escape);
        QTest::keyClick(window.GetDlgItem(Ctl::ArchiveList), Qt::Key_Return);
        QTest::keyClick(window.GetDlgItem(Ctl::New), Qt::Key_Escape);
        QTest::keyClick(window.GetDlgItem(Ctl::FindText), Qt::Key_Return);
        auto *editor = window.Item<QPlainTextEdit>(Ctl::Editor);
        editor->setEnabled(true);
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("one"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("two"));
        editorText = editor->toPlainText();
        openAfterKeys = shown->isVisible();
        clickItem(shown, Ctl::Exit);
    });
    QCOMPARE(window.DoModal(), int(IDOK));
    QVERIFY(openAfterKeys);
    QCOMPARE(editorText, QStringLiteral("one\ntwo"));
}

void TestMainWindow::titleIconsAndTooltips()
{
    m_app->SetProgramFilePath(QCoreApplication::applicationFilePath()); // carries the version block
    auto window = createWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Tessaveldrimoor - 2.2.0 - Suffix"));
    QVERIFY(!window->windowIcon().isNull());

    auto *remember = window->Item<CButtonST>(Ctl::RememberFolder);
    QVERIFY(remember->IsCheckBox());
    QCOMPARE(remember->toolTip(), QStringLiteral("Remember and reopen the last used folder "));
    remember->SetCheckState(1);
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
    QCOMPARE(m_app->m_language.Load(m_folder->filePath(QStringLiteral("Deutsch.lng")), true), 0);
    auto window = createWindow();
    const QString tip = window->Item<CButtonST>(Ctl::Open)->toolTip();
    QCOMPARE(tip, m_app->m_language.LoadText(Str::TipOpen));
    QVERIFY(tip != QStringLiteral("Close the current file and Open the selected file"));
    QCOMPARE(window->GetDlgItemText(Ctl::Exit), m_app->m_language.Translate(QStringLiteral("&Exit")));
    QVERIFY(window->windowTitle().startsWith(QStringLiteral("Tessaveldrimoor - "))); // the title is not translated
}

void TestMainWindow::firstStartUsesTheDesignSize()
{
    auto window = createWindow();
    const QSize design = window->MapDialogRect(0, 0, 395, 370).size();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), design);
    QCOMPARE(window->minimumSize(), design);
    // Centred on the screen's free area, frame and all.
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    QTRY_VERIFY((window->frameGeometry().center() - middle).manhattanLength() <= 2);
    // Smaller is refused.
    window->resize(design - QSize(100, 100));
    QCOMPARE(window->size(), design);
}

void TestMainWindow::storedRectangleIsRestored()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect stored(screen.left() + 20, screen.top() + 10, 900, 800);
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), stored.left());
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainTop"), stored.top());
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainRight"), stored.left() + stored.width());
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainBottom"), stored.top() + stored.height());
    auto window = createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE(window->frameGeometry(), stored);
}

void TestMainWindow::rectangleOnNoScreenIsNotApplied()
{
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), 20000);
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainTop"), 20000);
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainRight"), 21000);
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainBottom"), 21000);
    auto window = createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), window->MapDialogRect(0, 0, 395, 370).size());
    QVERIFY(QGuiApplication::primaryScreen()->geometry().intersects(window->frameGeometry()));
}

void TestMainWindow::layoutGivesTheEditorTheExtraSpace()
{
    auto window = createWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto geometryOf = [&](int id) { return window->GetDlgItem(id)->geometry(); };
    const QRect editor = geometryOf(Ctl::Editor), list = geometryOf(Ctl::ArchiveList), open = geometryOf(Ctl::Open),
                exit = geometryOf(Ctl::Exit), find = geometryOf(Ctl::FindText), status = geometryOf(Ctl::Status);
    window->resize(window->size() + QSize(100, 60));
    QTRY_COMPARE(geometryOf(Ctl::Editor), editor.adjusted(0, 0, 100, 60));
    QCOMPARE(geometryOf(Ctl::ArchiveList), list.adjusted(0, 0, 100, 0));
    QCOMPARE(geometryOf(Ctl::Open), open.translated(100, 0));
    QCOMPARE(geometryOf(Ctl::Exit), exit.translated(0, 60));
    QCOMPARE(geometryOf(Ctl::FindText), find.adjusted(0, 60, 100, 60));
    QCOMPARE(geometryOf(Ctl::Status), status.adjusted(0, 0, 100, 0));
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
    const QRect outer = window->frameGeometry();
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), -1), outer.left());
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainRight"), -1), outer.left() + outer.width());
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainBottom"), -1), outer.top() + outer.height());

    // A minimised window stores nothing.
    m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), 7);
    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());
    window->SaveWindowRect();
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), -1), 7);
}

void TestMainWindow::aboutEntryOpensTheAboutBox()
{
    m_app->SetProgramFilePath(QCoreApplication::applicationFilePath());
    auto window = createWindow();
    QString version;
    bool isAbout = false;
    whenModalShown([&](QWidget *shown) {
        isAbout = qobject_cast<CAboutDlg *>(shown) != nullptr;
        version = static_cast<CDialog *>(shown)->GetDlgItemText(Ctl::About::Version);
        clickItem(shown, Ctl::Ok);
    });
    // Reached from the window's context menu, where the window menu cannot be extended.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
    QTimer::singleShot(0, [] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            QCOMPARE(menu->actions().size(), 2); // About, and the Lock menu
            QCOMPARE(menu->actions().first()->text(), QStringLiteral("&Info on Tessaveldrimoor..."));
            menu->actions().first()->trigger();
            menu->close();
        }
    });
    QApplication::sendEvent(window.get(), &event);
    QTRY_VERIFY(isAbout);
    QCOMPARE(version, QStringLiteral("2.2.0"));
}

void TestMainWindow::shortcutsWorkOnlyWhileTheirButtonDoes()
{
    auto window = createWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QStringList seen;
    auto record = [&seen](QWidget *dialog) {
        seen << QString::fromLatin1(dialog->metaObject()->className());
        static_cast<QDialog *>(dialog)->done(IDCANCEL);
    };

    // Nothing open: Save, Close and Print do nothing, Find does not reach its field.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_W),
                                     QKeySequence(Qt::CTRL | Qt::Key_P), QKeySequence(Qt::CTRL | Qt::Key_F)})
        QTest::keySequence(window.get(), keys);
    QCoreApplication::processEvents();
    QVERIFY(seen.isEmpty());
    QVERIFY(!window->Item<QWidget>(Ctl::FindText)->hasFocus());

    // New opens the new-archive dialog, as its button does.
    whenModalShown(record, window.get());
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_N));
    QTRY_COMPARE(seen, QStringList{"CSalva"});
}

void TestMainWindow::folderCaptionFitsAndTellsAMissingFolder()
{
    QTemporaryDir root;
    QString deep = root.path();
    for (int level = 0; level < 12; ++level)
        deep += QStringLiteral("/a-rather-long-folder-name-%1").arg(level);
    QVERIFY(QDir().mkpath(deep));
    rememberWorkingFolder(m_app.get(), deep);
    auto window = createWindow();
    auto *group = window->Item<QGroupBox>(Ctl::ArchiveGroup);
    const QString folder = deep + QLatin1Char('/');
    QVERIFY(group->title().startsWith(QStringLiteral("Archive : ")));
    QVERIFY(group->title().contains(QChar(0x2026))); // shortened in the middle
    QVERIFY(QFontMetrics(group->font()).horizontalAdvance(group->title()) < group->width());
    QCOMPARE(group->toolTip(), folder);

    // The folder goes away (an unmounted disk): the list is empty and the caption says why.
    QVERIFY(QDir(root.path() + QStringLiteral("/a-rather-long-folder-name-0")).removeRecursively());
    window->RefreshArchiveList();
    QVERIFY(group->title().endsWith(QStringLiteral(" (folder not available)")));
    QCOMPARE(group->toolTip(), folder + QStringLiteral(" (folder not available)"));
    QCOMPARE(window->Item<CMyListBox>(Ctl::ArchiveList)->GetCount(), 0);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
