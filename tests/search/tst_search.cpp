#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "framework/controls/CButtonST.h"
#include "framework/controls/CColorStaticST.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "resources/ResourceIds.h"
#include "app/CFindEdit.h"
#include "search/CProsegui.h"
#include "core/search/SearchState.h"
#include "core/search/TextSearch.h"
#include "core/store/ArchiveFile.h"
#include "TestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

namespace {

// A selection in the editor: where it starts and ends.
using Range = QPair<int, int>;

Range selectionOf(const CArchiveDlg &window)
{
    const QTextCursor cursor = window.Item<QPlainTextEdit>(Ctl::Editor)->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

QString statusOf(const CArchiveDlg &window)
{
    return window.Item<CColorStaticST>(Ctl::Status)->text();
}

// What the main window showed while a Find Next question waited.
struct Stop
{
    QString archive;
    Range selection;
    bool operator==(const Stop &other) const { return archive == other.archive && selection == other.selection; }
};

char *toString(const Stop &stop)
{
    return QTest::toString(QStringLiteral("%1 %2-%3").arg(stop.archive).arg(stop.selection.first).arg(stop.selection.second));
}

// Answers the Find Next questions as they appear, one step each, and records where each
// one stopped. A question beyond the script is answered No, and one that goes on waiting
// after its answer is answered No again; either fails the test.
class Questions
{
public:
    using Step = std::function<void(CProsegui *)>;

    explicit Questions(CArchiveDlg *window)
        : m_window(window)
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { poll(); });
        m_poll.start(2);
    }

    void then(Step step) { m_steps.append(std::move(step)); }
    void yes() { then([](CProsegui *question) { clickItem(question, Ctl::FindNext::Yes); }); }
    void no() { then([](CProsegui *question) { clickItem(question, Ctl::FindNext::No); }); }

    ~Questions()
    {
        if (m_unexpected > 0)
            QTest::qFail("a Find Next question came unexpected, or went on waiting after its answer", __FILE__, __LINE__);
    }

    QList<Stop> stops;
    bool waitCursor = true;    // the wait cursor showed at every question
    bool mainEnabled = true;   // the main window stayed usable at every question

private:
    void poll()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *question = qobject_cast<CProsegui *>(widget);
            if (!question || !question->isVisible())
                continue;
            if (question->property("answered").toBool()) {
                // Still waiting long after its answer: the test fails instead of hanging.
                if (m_sinceAnswer.elapsed() > 2000) {
                    ++m_unexpected;
                    question->SendCommand(Ctl::FindNext::No);
                }
                continue;
            }
            question->setProperty("answered", true);
            m_sinceAnswer.start();
            stops.append({statusOf(*m_window), selectionOf(*m_window)});
            const QCursor *cursor = QApplication::overrideCursor();
            m_lastWaitCursor = cursor && cursor->shape() == Qt::WaitCursor;
            waitCursor = waitCursor && m_lastWaitCursor;
            mainEnabled = mainEnabled && m_window->isEnabled() && m_window->IsDlgItemEnabled(Ctl::Editor);
            Step step = [](CProsegui *shown) { clickItem(shown, Ctl::FindNext::No); };
            if (m_steps.isEmpty())
                ++m_unexpected;
            else
                step = m_steps.takeFirst();
            // Outside this timer's call, so that a question the step brings about is seen too.
            QTimer::singleShot(0, question, [step, question] { step(question); });
        }
    }

    CArchiveDlg *m_window;
    QTimer m_poll;
    QList<Step> m_steps;
    QElapsedTimer m_sinceAnswer;
    int m_unexpected = 0;
    bool m_lastWaitCursor = false;
};

bool anyQuestionShown()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<CProsegui *>(widget) && widget->isVisible())
            return true;
    }
    return false;
}

// Opens an archive of the list as the user does; true when its password was asked for
// (and typed), as it is once the window holds no password.
bool asksPasswordToOpen(CArchiveDlg &window, const QString &name, const QString &password)
{
    select(window, name);
    QStringList seen;
    queueModalSteps({typePassword(password)}, &seen);
    window.SendCommand(Ctl::Open);
    return seen == QStringList{QStringLiteral("CPwdOnly")};
}

} // namespace

class TestSearch : public QObject, protected ProgramFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The search core.
    void findNext_data();
    void findNext();
    void searchSteps_data();
    void searchSteps();

    // Find in the open archive.
    void findInOpenArchive_data();
    void findInOpenArchive();
    void enterAndEscInTheQuestion();
    void questionWindow_data();
    void questionWindow();
    void editWhileQuestionWaitsIsSearched();
    void enterInSearchField_data();
    void enterInSearchField();
    void emptySearchFieldAsksNothing_data();
    void emptySearchFieldAsksNothing();
    void commandWhileQuestionWaits_data();
    void commandWhileQuestionWaits();

    // Find in all archives.
    void findInAllArchives_data();
    void findInAllArchives();
    void findInAllOverVersions2And3();
    void otherPasswordIsNeverShown();
    void cancelledPasswordChangesNothing();
    void modifiedOpenArchiveIsAskedFirst_data();
    void modifiedOpenArchiveIsAskedFirst();
    void lastArchiveUnreadableAfterHits();
    void version1ArchiveIsLeftAsItIs_data();
    void version1ArchiveIsLeftAsItIs();
    void closeWhileFindAllQuestionWaits();

private:
    std::unique_ptr<CArchiveDlg> windowWithText(const QString &text);
    QString notFoundText(const QString &text) const { return m_app->Language().FormatText(Str::NotFound, {text}); }
};

void TestSearch::init()
{
    QVERIFY(startProgram());
}

void TestSearch::cleanup()
{
    // A failed test may leave a question waiting: nothing of it outlives the test.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *question = qobject_cast<CProsegui *>(widget))
            question->SendCommand(Ctl::FindNext::No);
    }
    stopProgram();
}

// A main window with one archive (password "pw") open, holding text.
std::unique_ptr<CArchiveDlg> TestSearch::windowWithText(const QString &text)
{
    if (!writeArchiveFile(workFile("Notes.kvn"), text.toUtf8(), "pw"))
        return nullptr;
    auto window = createMainWindow(m_app.get());
    window->Item<CMyListBox>(Ctl::ArchiveList)->SetCurSel(0);
    QStringList seen;
    queueModalSteps({typePassword("pw")}, &seen);
    if (window->OpenSelectedArchive(true) != CArchiveDlg::Opened)
        return nullptr;
    return window;
}

void TestSearch::findNext_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("hit");

    const QString words = QStringLiteral("Alpha beta ALPHA");
    QTest::newRow("first") << words << "alpha" << 0 << 0;
    QTest::newRow("next, other case") << words << "alpha" << 1 << 11;
    QTest::newRow("none after the last") << words << "alpha" << 12 << -1;
    QTest::newRow("overlapping at 1") << "aaaa" << "aa" << 1 << 1;
    QTest::newRow("overlapping at 2") << "aaaa" << "aa" << 2 << 2;
    QTest::newRow("overlapping, none left") << "aaaa" << "aa" << 3 << -1;
    QTest::newRow("start at the end begins at the top") << "abca" << "a" << 4 << 0;
    QTest::newRow("start past the end begins at the top") << "abca" << "A" << 99 << 0;
    QTest::newRow("hit at the very end") << "xyz" << "YZ" << 0 << 1;
    QTest::newRow("needle longer than the rest") << "xyz" << "yza" << 0 << -1;
    QTest::newRow("spaces are searched literally") << "a  b c" << "  " << 0 << 1;
    QTest::newRow("empty needle") << "abc" << "" << 0 << -1;
    QTest::newRow("empty text") << "" << "a" << 0 << -1;
    // Case pairs outside ASCII, as QString compares them without case.
    QTest::newRow("accented") << QStringLiteral(u"la CITTÀ") << QStringLiteral(u"città") << 0 << 3;
    QTest::newRow("greek final sigma") << QStringLiteral(u"ΟΔΟΣ") << QStringLiteral(u"οδος") << 0 << 0;
    QTest::newRow("capital sharp s") << QStringLiteral(u"STRAẞE") << QStringLiteral(u"straße") << 0 << 0;
    QTest::newRow("sharp s is not ss") << QStringLiteral(u"STRASSE") << QStringLiteral(u"straße") << 0 << -1;
    QTest::newRow("kelvin sign") << QStringLiteral(u"10 \u212A") << "k" << 0 << 3;
    QTest::newRow("deseret, beyond 16 bits") << QStringLiteral(u"x\U00010400y") << QStringLiteral(u"\U00010428Y") << 0 << 1;
    // A hit never splits a surrogate pair, at either end.
    QTest::newRow("low half alone") << QStringLiteral(u"\U0001F600") << QString(QChar(0xDE00)) << 0 << -1;
    QTest::newRow("high half alone") << QStringLiteral(u"\U0001F600") << QString(QChar(0xD83D)) << 0 << -1;
    QTest::newRow("lone high half in the text") << QString(QChar(0xD83D)) + QStringLiteral("a")
                                                 << QString(QChar(0xD83D)) << 0 << 0;
}

void TestSearch::findNext()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(int, start);
    QFETCH(int, hit);
    QCOMPARE(TextSearch::FindNext(text, needle, start), qsizetype(hit));
    if (hit >= 0)
        QCOMPARE(QString::compare(text.mid(hit, needle.size()), needle, Qt::CaseInsensitive), 0);
}

void TestSearch::searchSteps_data()
{
    // Steps of the window's search over one text: a word, "<top>" (a new Find starts at the
    // top) or "<forget>" (a lock or a close), and the hit each word's step gives.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("hits");

    QTest::newRow("one word, step by step") << "ab ab ab" << QStringList{"ab", "ab", "ab", "ab"}
                                            << QList<int>{0, 3, 6, -1};
    QTest::newRow("overlapping occurrences") << "aaa" << QStringList{"aa", "aa", "aa"} << QList<int>{0, 1, -1};
    QTest::newRow("another word starts at the top") << "ab cd ab cd" << QStringList{"ab", "ab", "cd", "cd"}
                                                    << QList<int>{0, 6, 3, 9};
    QTest::newRow("the word in another case starts at the top") << "ab AB" << QStringList{"ab", "Ab"} << QList<int>{0, 0};
    QTest::newRow("a new Find starts at the top") << "ab ab" << QStringList{"ab", "ab", "<top>", "ab"}
                                                  << QList<int>{0, 3, 0};
    QTest::newRow("forgotten after a lock") << "ab ab" << QStringList{"ab", "<forget>", "ab"} << QList<int>{0, 0};
    QTest::newRow("a miss keeps the place") << "ab ab" << QStringList{"ab", "ab", "ab", "ab"}
                                            << QList<int>{0, 3, -1, -1};
}

void TestSearch::searchSteps()
{
    QFETCH(QString, text);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, hits);

    SearchState search;
    QList<int> seen;
    for (const QString &step : steps) {
        if (step == QLatin1String("<top>")) {
            search.Restart();
        } else if (step == QLatin1String("<forget>")) {
            search.Forget();
            QVERIFY(search.LastWord().isEmpty());
        } else {
            seen << int(search.Next(text, step));
            QCOMPARE(search.LastWord(), step);
        }
    }
    QCOMPARE(seen, hits);
}

void TestSearch::findInOpenArchive_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QList<Range>>("selections");
    QTest::addColumn<bool>("notFound");

    const QList<bool> yesYes{true, true};
    QTest::newRow("Alpha beta ALPHA") << "Alpha beta ALPHA" << "alpha" << 0 << yesYes
                                      << QList<Range>{{0, 5}, {11, 16}} << true;
    QTest::newRow("caret in the middle: still from the top") << "Alpha beta ALPHA" << "alpha" << 12 << QList<bool>{false}
                                                             << QList<Range>{{0, 5}} << false;
    QTest::newRow("overlapping aa") << "aaaa" << "aa" << 0 << QList<bool>{true, true, true}
                                    << QList<Range>{{0, 2}, {1, 3}, {2, 4}} << true;
    QTest::newRow("one character: again from the top") << "abca" << "a" << 0 << QList<bool>{true, true, false}
                                                        << QList<Range>{{0, 1}, {3, 4}, {0, 1}} << false;
    QTest::newRow("hit at the very end") << "find the END" << "end" << 0 << QList<bool>{false}
                                         << QList<Range>{{9, 12}} << false;
    QTest::newRow("accented case pair") << QStringLiteral(u"Città e CITTÀ") << QStringLiteral(u"città") << 0 << yesYes
                                        << QList<Range>{{0, 5}, {8, 13}} << true;
    QTest::newRow("case pair beyond 16 bits") << QStringLiteral(u"\U00010400 x \U00010428") << QStringLiteral(u"\U00010428")
                                              << 0 << yesYes << QList<Range>{{0, 2}, {5, 7}} << true;
    QTest::newRow("across a line break") << "one\ntwo" << "e\nt" << 0 << QList<bool>{false}
                                         << QList<Range>{{2, 5}} << false;
    QTest::newRow("no hit at all") << "nothing" << "zz" << 0 << QList<bool>{} << QList<Range>{} << true;
}

void TestSearch::findInOpenArchive()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(int, caret);
    QFETCH(QList<bool>, answers);
    QFETCH(QList<Range>, selections);
    QFETCH(bool, notFound);
    auto window = windowWithText(QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    QVERIFY(window);
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(caret);
    editor->setTextCursor(cursor);

    Questions questions(window.get());
    for (bool yes : answers)
        yes ? questions.yes() : questions.no();
    window->Item<CFindEdit>(Ctl::FindText)->setText(needle);
    window->SendCommand(Ctl::Find);

    QList<Range> stopped;
    for (const Stop &stop : questions.stops)
        stopped << stop.selection;
    QCOMPARE(stopped, selections);
    QVERIFY(questions.mainEnabled);
    if (notFound) {
        QCOMPARE(m_boxes->shown().size(), 1);
        QCOMPARE(m_boxes->last().text, notFoundText(needle));
        QCOMPARE(m_boxes->last().type, unsigned(Box::Ok | Box::IconWarning));
    } else {
        QVERIFY(m_boxes->shown().isEmpty());
        QCOMPARE(selectionOf(*window), selections.last()); // No leaves the hit selected
    }
    QCOMPARE(window->focusWidget(), editor);
    QVERIFY(!anyQuestionShown());
    QCOMPARE(editor->toPlainText(), text); // nothing is written, nothing changed
    QVERIFY(!window->IsArchiveModified());
}

void TestSearch::enterAndEscInTheQuestion()
{
    auto window = windowWithText("Alpha beta ALPHA");
    QVERIFY(window);
    Questions questions(window.get());
    questions.then([](CProsegui *question) { QTest::keyClick(question, Qt::Key_Return); });
    questions.then([](CProsegui *question) { QTest::keyClick(question, Qt::Key_Escape); });
    window->Item<CFindEdit>(Ctl::FindText)->setText("alpha");
    window->SendCommand(Ctl::Find);
    QCOMPARE(questions.stops.size(), 2);
    QCOMPARE(questions.stops.at(1).selection, Range(11, 16));
    QCOMPARE(selectionOf(*window), Range(11, 16));
    QVERIFY(m_boxes->shown().isEmpty());
}

void TestSearch::questionWindow_data()
{
    QTest::addColumn<QString>("language");
    for (const char *language : {"", "English.lng", "Italiano.lng", "Espanol.lng", "Deutsch.lng", "Francais.lng"})
        QTest::newRow(*language ? language : "built-in") << QString::fromLatin1(language);
}

// The question's window: translated, its icons and tooltips, above the main window, no
// close box, not modal, F1 for its help; it leaves the editor's selection alone.
void TestSearch::questionWindow()
{
    QFETCH(QString, language);
    if (!language.isEmpty())
        QCOMPARE(m_app->Language().Load(m_folder->filePath(language)), 0);
    auto window = windowWithText("one needle");
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const CLanguage &catalogue = m_app->Language();

    Questions questions(window.get());
    QString label, yesText, noText, yesTip, noTip, caption;
    int yesIcon = 0, noIcon = 0;
    bool modal = true, closeBox = true, owned = false, placed = false;
    Range selectionWhileAsked;
    questions.then([&](CProsegui *question) {
        for (QLabel *text : question->findChildren<QLabel *>()) {
            if (!text->text().isEmpty())
                label = text->text();
        }
        auto *yes = question->Item<CButtonST>(Ctl::FindNext::Yes);
        auto *no = question->Item<CButtonST>(Ctl::FindNext::No);
        yesText = yes->text();
        noText = no->text();
        yesTip = yes->toolTip();
        noTip = no->toolTip();
        yesIcon = yes->FirstIcon();
        noIcon = no->FirstIcon();
        caption = question->windowTitle();
        modal = question->isModal();
        closeBox = question->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
        owned = question->parentWidget() == window.get() && question->isWindow();
        placed = !question->frameGeometry().intersects(window->Item<QPlainTextEdit>(Ctl::Editor)->geometry().translated(
            window->mapToGlobal(QPoint(0, 0))));
        selectionWhileAsked = selectionOf(*window);
        QTest::keyClick(question, Qt::Key_F1);
        clickItem(question, Ctl::FindNext::No);
    });
    window->Item<CFindEdit>(Ctl::FindText)->setText("needle");
    window->SendCommand(Ctl::Find);

    QCOMPARE(questions.stops.size(), 1);
    QCOMPARE(label, catalogue.Translate(QStringLiteral("Find Next ?")));
    QCOMPARE(yesText, catalogue.Translate(QStringLiteral("&Yes")));
    QCOMPARE(noText, catalogue.Translate(QStringLiteral("&No")));
    if (!language.isEmpty() && language != QLatin1String("English.lng"))
        QVERIFY(label != QLatin1String("Find Next ?") && yesText != QLatin1String("&Yes"));
    QCOMPARE(caption, QStringLiteral("Tessaveldrimoor"));
    // The tooltips are the string table's texts as they stand, in every language.
    QCOMPARE(yesTip, QStringLiteral("Continue the search"));
    QCOMPARE(noTip, QStringLiteral("Stop the search"));
    QCOMPARE(yesIcon, Ico::Ok);
    QCOMPARE(noIcon, Ico::Abort);
    QVERIFY(!modal);
    QVERIFY(!closeBox);
    QVERIFY(owned);
    QVERIFY(placed);
    QCOMPARE(selectionWhileAsked, Range(4, 10));
    QCOMPARE(selectionOf(*window), Range(4, 10));
    QCOMPARE(m_app->LastHelpContext(), Dlg::FindNext);
    if (QWidget *help = m_app->HelpViewer())
        help->close();
}

void TestSearch::editWhileQuestionWaitsIsSearched()
{
    auto window = windowWithText("one two");
    QVERIFY(window);
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    Questions questions(window.get());
    questions.then([editor](CProsegui *question) {
        QTextCursor cursor(editor->document());
        cursor.insertText(QStringLiteral("TWO ")); // "TWO one two": the next start is 5
        clickItem(question, Ctl::FindNext::Yes);
    });
    questions.no();
    window->Item<CFindEdit>(Ctl::FindText)->setText("two");
    window->SendCommand(Ctl::Find);
    QCOMPARE(questions.stops.size(), 2);
    QCOMPARE(questions.stops.at(0).selection, Range(4, 7));
    QCOMPARE(questions.stops.at(1).selection, Range(8, 11));
    QVERIFY(window->IsArchiveModified());
}

void TestSearch::enterInSearchField_data()
{
    QTest::addColumn<int>("field");
    QTest::newRow("find in the open archive") << int(Ctl::FindText);
    QTest::newRow("find in all archives") << int(Ctl::FindAllText);
}

void TestSearch::enterInSearchField()
{
    QFETCH(int, field);
    auto window = windowWithText("a needle");
    QVERIFY(window);
    QStringList seen;
    if (field == Ctl::FindAllText)
        queueModalSteps({typePassword("pw")}, &seen);
    Questions questions(window.get());
    questions.no();
    auto *edit = window->Item<CFindEdit>(field);
    edit->setText("needle");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(questions.stops, (QList<Stop>{{"Notes", {2, 8}}}));
    QCOMPARE(seen, field == Ctl::FindAllText ? QStringList{"CPwdOnly"} : QStringList{});
    QVERIFY(m_boxes->shown().isEmpty());
}

void TestSearch::emptySearchFieldAsksNothing_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("field");
    QTest::newRow("find") << int(Ctl::Find) << int(Ctl::FindText);
    QTest::newRow("find in all") << int(Ctl::FindAll) << int(Ctl::FindAllText);
}

void TestSearch::emptySearchFieldAsksNothing()
{
    QFETCH(int, command);
    QFETCH(int, field);
    auto window = windowWithText("some text");
    QVERIFY(window);
    QStringList seen;
    queueModalSteps({}, &seen); // none may come
    Questions questions(window.get());
    window->SendCommand(command);
    QCoreApplication::processEvents();
    QVERIFY(seen.isEmpty());
    QVERIFY(questions.stops.isEmpty());
    QVERIFY(m_boxes->shown().isEmpty());
    QCOMPARE(window->focusWidget(), window->GetDlgItem(field));
    QVERIFY(window->IsArchiveOpen());
}

void TestSearch::commandWhileQuestionWaits_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("edited");
    QTest::newRow("close") << int(Ctl::Close) << false;
    QTest::newRow("exit") << int(Ctl::Exit) << false;
    QTest::newRow("exit with edits, save question aborted") << int(Ctl::Exit) << true;
    QTest::newRow("find again") << int(Ctl::Find) << false;
}

// A command given while the question waits ends it as No; the command runs once the search
// has stopped, never inside it.
void TestSearch::commandWhileQuestionWaits()
{
    QFETCH(int, command);
    QFETCH(bool, edited);
    auto window = windowWithText("Alpha beta ALPHA");
    QVERIFY(window);
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    QStringList seen;
    bool questionGoneBeforeSaveQuestion = false;
    if (edited) {
        queueModalSteps({[&](QWidget *dialog) {
                      questionGoneBeforeSaveQuestion = !anyQuestionShown();
                      clickItem(dialog, Ctl::SaveChanges::Abort);
                  }},
                 &seen);
    }
    Questions questions(window.get());
    questions.then([&](CProsegui *) {
        if (edited)
            QTextCursor(editor->document()).insertText(QStringLiteral("edited "));
        // A click on the main window's button, as the user would.
        window->Item<CButtonST>(command)->click();
    });
    if (command == Ctl::Find)
        questions.no();
    window->Item<CFindEdit>(Ctl::FindText)->setText("alpha");
    window->SendCommand(Ctl::Find);
    QVERIFY(!anyQuestionShown());

    if (command == Ctl::Close) {
        QTRY_VERIFY(!window->IsArchiveOpen());
        QCOMPARE(window->result(), 0);
    } else if (command == Ctl::Exit && !edited) {
        QTRY_COMPARE(window->result(), int(IDOK));
    } else if (command == Ctl::Exit) {
        QTRY_COMPARE(seen, QStringList{"CSalva"});
        QVERIFY(questionGoneBeforeSaveQuestion);
        QCOMPARE(window->result(), 0);
        QVERIFY(window->IsArchiveOpen());
        QCOMPARE(editor->toPlainText(), QStringLiteral("edited Alpha beta ALPHA"));
    } else {
        // The new Find starts at the top again.
        QTRY_COMPARE(questions.stops.size(), 2);
        QCOMPARE(questions.stops.at(1).selection, Range(0, 5));
    }
    QCoreApplication::processEvents();
    QCOMPARE(questions.stops.size(), command == Ctl::Find ? 2 : 1);
    QVERIFY(m_boxes->shown().isEmpty()); // the stopped search says nothing
}

void TestSearch::findInAllArchives_data()
{
    QTest::addColumn<QStringList>("texts"); // of A, B and C
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QList<Stop>>("stops");
    QTest::addColumn<QString>("openAfter"); // empty: none
    QTest::addColumn<bool>("notFound");

    const QString nothing = QStringLiteral("nothing here");
    const QStringList onlyInB{nothing, "the Needle is here", nothing};
    QTest::newRow("only in B, No at B") << onlyInB << QList<bool>{false} << QList<Stop>{{"B", {4, 10}}} << "B" << false;
    QTest::newRow("only in B, Yes at B") << onlyInB << QList<bool>{true} << QList<Stop>{{"B", {4, 10}}} << "" << true;
    QTest::newRow("only in C, Yes at C") << QStringList{nothing, nothing, "needle"} << QList<bool>{true}
                                         << QList<Stop>{{"C", {0, 6}}} << "C" << false;
    QTest::newRow("two in A, one in C") << QStringList{"needle, NEEDLE", nothing, "a needle"} << QList<bool>{true, true, false}
                                        << QList<Stop>{{"A", {0, 6}}, {"A", {8, 14}}, {"C", {2, 8}}} << "C" << false;
    QTest::newRow("nowhere") << QStringList{nothing, nothing, nothing} << QList<bool>{} << QList<Stop>{} << "" << true;
}

void TestSearch::findInAllArchives()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, answers);
    QFETCH(QList<Stop>, stops);
    QFETCH(QString, openAfter);
    QFETCH(bool, notFound);
    const QStringList names{"A", "B", "C"};
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(writeArchiveFile(workFile(names.at(i) + ".kvn"), texts.at(i).toUtf8(), "pw"));
    auto window = createMainWindow(m_app.get());
    QStringList seen;
    queueModalSteps({typePassword("pw")}, &seen);
    Questions questions(window.get());
    for (bool yes : answers)
        yes ? questions.yes() : questions.no();
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);

    QCOMPARE(seen, QStringList{"CPwdOnly"});
    QCOMPARE(questions.stops, stops);
    QVERIFY(questions.waitCursor);
    QVERIFY(questions.mainEnabled);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(window->IsArchiveOpen(), !openAfter.isEmpty());
    QCOMPARE(statusOf(*window), openAfter);
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    if (openAfter.isEmpty()) {
        QCOMPARE(list->GetCurSel(), -1);
        QVERIFY(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText().isEmpty());
    } else {
        QCOMPARE(list->GetText(list->GetCurSel()), openAfter);
        QCOMPARE(selectionOf(*window), stops.last().selection);
        QVERIFY(!window->IsDlgItemEnabled(Ctl::Open)); // the controls follow the open archive
        QVERIFY(window->IsDlgItemEnabled(Ctl::Close));
    }
    QCOMPARE(m_boxes->shown().size(), notFound ? 1 : 0);
    if (notFound) {
        QCOMPARE(m_boxes->last().text, notFoundText("needle"));
        QCOMPARE(m_boxes->last().type, unsigned(Box::Ok | Box::IconWarning));
    }
    for (const QString &name : names)
        QCOMPARE(ArchiveFile::Read(workFile(name + ".kvn"), "pw").text, texts.at(names.indexOf(name)).toUtf8());
    // The search password stays only with the archive left open.
    if (openAfter.isEmpty())
        QVERIFY(asksPasswordToOpen(*window, "A", "pw"));
    else
        QCOMPARE(passwordOfferedToSave(*window), QStringLiteral("pw"));
}

void TestSearch::findInAllOverVersions2And3()
{
    // Version-3 archives of one folder share their salt: one password prompt, one key
    // derivation for all of them, and the keys are wiped when the run ends.
    ArchiveFile::SetKdfParamsForTesting({1, 8});
    CRandomRange random;
    random.SetRange(127, 255);
    QCOMPARE(ArchiveFile::Write(workFile("A.kvn"), "pw", "nothing", random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    QVERIFY(writeArchiveFile(workFile("B.kvn"), "a needle in version 2", "pw"));
    QCOMPARE(ArchiveFile::Write(workFile("C.kvn"), "pw", "nothing", random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    QCOMPARE(ArchiveFile::Write(workFile("D.kvn"), "pw", "the needle in version 3", random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    ArchiveFile::ClearKeyCache();
    const int before = ArchiveFile::KeyDerivationCount();

    auto window = createMainWindow(m_app.get());
    QStringList seen;
    queueModalSteps({typePassword("pw")}, &seen);
    Questions questions(window.get());
    questions.yes();
    questions.no();
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);

    QCOMPARE(seen, QStringList{"CPwdOnly"});
    QCOMPARE(questions.stops, (QList<Stop>{{"B", {2, 8}}, {"D", {4, 10}}}));
    QCOMPARE(ArchiveFile::KeyDerivationCount(), before + 1);
    QCOMPARE(window->ArchiveFormat(), ArchiveFile::FormatVersion::V3);
    QVERIFY(m_boxes->shown().isEmpty());
    ArchiveFile::Read(workFile("A.kvn"), "pw");
    QCOMPARE(ArchiveFile::KeyDerivationCount(), before + 2);
}

void TestSearch::otherPasswordIsNeverShown()
{
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "first", "pw"));
    QVERIFY(writeArchiveFile(workFile("B.kvn"), "needle SECRET-OF-B", "other"));
    QVERIFY(writeArchiveFile(workFile("C.kvn"), "a needle", "pw"));
    auto window = createMainWindow(m_app.get());
    QStringList shownTexts;
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    connect(editor, &QPlainTextEdit::textChanged, editor, [&] { shownTexts << editor->toPlainText(); });
    QStringList seen;
    queueModalSteps({typePassword("pw")}, &seen);
    Questions questions(window.get());
    questions.yes();
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);
    QCOMPARE(questions.stops, (QList<Stop>{{"C", {2, 8}}}));
    QVERIFY(!shownTexts.join(QLatin1Char('|')).contains(QStringLiteral("SECRET")));
    QVERIFY(shownTexts.contains(QStringLiteral("first")));
    QVERIFY(m_boxes->shown().isEmpty()); // passed over without a word
    QCOMPARE(statusOf(*window), QStringLiteral("C"));
}

void TestSearch::cancelledPasswordChangesNothing()
{
    auto window = windowWithText("my notes");
    QVERIFY(window);
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    QTextCursor(editor->document()).insertText(QStringLiteral("edited "));
    QStringList seen;
    queueModalSteps({[](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }}, &seen);
    Questions questions(window.get());
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("notes");
    window->SendCommand(Ctl::FindAll);
    QCOMPARE(seen, QStringList{"CPwdOnly"});
    QVERIFY(questions.stops.isEmpty());
    QVERIFY(m_boxes->shown().isEmpty());
    QVERIFY(window->IsArchiveOpen());
    QCOMPARE(editor->toPlainText(), QStringLiteral("edited my notes"));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(passwordOfferedToSave(*window), QStringLiteral("pw"));
}

void TestSearch::modifiedOpenArchiveIsAskedFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("save") << "save";
    QTest::newRow("don't save") << "dont";
    QTest::newRow("abort") << "abort";
    QTest::newRow("failed save") << "fail";
}

// The open archive's save question comes before any archive is read, offering the archive's
// own password: the search password reads archives and never writes the one the user had
// open. Abort, or a save that fails, ends the run with that archive as it was.
void TestSearch::modifiedOpenArchiveIsAskedFirst()
{
    QFETCH(QString, answer);
    auto window = windowWithText("my needle"); // Notes, password "pw"
    QVERIFY(window);
    QVERIFY(writeArchiveFile(workFile("Other.kvn"), "another needle", "typed"));
    window->RefreshArchiveList();
    const QByteArray notesBefore = readAll(workFile("Notes.kvn"));
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    QTextCursor(editor->document()).insertText(QStringLiteral("edited "));
    if (answer == QLatin1String("fail"))
        m_hooks->setSaveHook([](ArchiveFile::SaveStep, const QString &) { return false; });
    if (answer == QLatin1String("dont"))
        m_boxes->answer(Box::IdYes); // lose the changes

    QStringList seen;
    QString offered, repeated;
    queueModalSteps({typePassword("typed"),
              [&](QWidget *dialog) {
                  auto *salva = static_cast<CDialog *>(dialog);
                  offered = salva->GetDlgItemText(Ctl::SaveChanges::Password);
                  repeated = salva->GetDlgItemText(Ctl::SaveChanges::Repeat);
                  const int button = answer == QLatin1String("dont") ? Ctl::SaveChanges::DontSave
                      : answer == QLatin1String("abort")             ? Ctl::SaveChanges::Abort
                                                                     : Ctl::SaveChanges::Save;
                  clickItem(dialog, button);
              }},
             &seen);
    Questions questions(window.get());
    questions.no();
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);
    m_hooks->setSaveHook({});

    QCOMPARE(seen, (QStringList{"CPwdOnly", "CSalva"}));
    QCOMPARE(offered, QStringLiteral("pw"));
    QCOMPARE(repeated, QStringLiteral("pw"));
    const bool goesOn = answer == QLatin1String("save") || answer == QLatin1String("dont");
    if (goesOn) {
        // Notes stays under "pw", so the search password passes it over: Other is the stop.
        QCOMPARE(questions.stops.size(), 1);
        QCOMPARE(questions.stops.first().archive, QStringLiteral("Other"));
        if (answer == QLatin1String("save")) {
            QCOMPARE(ArchiveFile::Read(workFile("Notes.kvn"), "pw").text, QByteArray("edited my needle"));
            QCOMPARE(ArchiveFile::Read(workFile("Notes.kvn"), "typed").code, ArchiveFile::Code::WrongPassword);
        } else {
            QCOMPARE(readAll(workFile("Notes.kvn")), notesBefore);
        }
        QCOMPARE(passwordOfferedToSave(*window), QStringLiteral("typed")); // the password that opened Other
    } else {
        QVERIFY(questions.stops.isEmpty());
        QVERIFY(window->IsArchiveOpen());
        QCOMPARE(statusOf(*window), QStringLiteral("Notes"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("edited my needle"));
        QVERIFY(window->IsArchiveModified());
        QCOMPARE(readAll(workFile("Notes.kvn")), notesBefore);
        // No second save question and no "not found": the run simply ended.
        const int errors = answer == QLatin1String("fail") ? 2 : 0; // the file error, then string 105
        QCOMPARE(m_boxes->shown().size(), errors);
        for (const MessageBoxRecord &box : m_boxes->shown())
            QVERIFY(box.text != notFoundText("needle"));
        // The archive left open keeps its own password, for its next save too.
        QString offeredAfter;
        queueModalSteps({[&](QWidget *dialog) {
                      offeredAfter = static_cast<CDialog *>(dialog)->GetDlgItemText(Ctl::SaveChanges::Password);
                      clickItem(dialog, Ctl::SaveChanges::Abort);
                  }},
                 &seen);
        window->SendCommand(Ctl::Save);
        QCOMPARE(offeredAfter, QStringLiteral("pw"));
    }
    QVERIFY(!QApplication::overrideCursor());
}

void TestSearch::version1ArchiveIsLeftAsItIs_data()
{
    QTest::addColumn<QString>("searchPassword");
    QTest::addColumn<bool>("edit");
    QTest::newRow("wrong password: garbage, no hit") << "typed" << false;
    QTest::newRow("its password, hit, not edited") << "pw" << false;
    QTest::newRow("its password, hit, edited") << "pw" << true;
}

// A version-1 archive opens with any password. The run moves on from one it opened and
// the user did not edit without a question, leaving the file as it is; one the user
// edited while a question waited is asked about as always.
void TestSearch::version1ArchiveIsLeftAsItIs()
{
    QFETCH(QString, searchPassword);
    QFETCH(bool, edit);
    QVERIFY(writeVersion1ArchiveFile(workFile("Old.kvn"), "old notes with a needle", "pw"));
    QVERIFY(writeArchiveFile(workFile("Z.kvn"), "nothing here", "pw"));
    const QByteArray before = readAll(workFile("Old.kvn"));
    auto window = createMainWindow(m_app.get());
    QStringList seen;
    QList<ModalStep> modals{typePassword(searchPassword)};
    if (edit)
        modals << [](QWidget *dialog) { clickItem(dialog, Ctl::SaveChanges::Abort); };
    queueModalSteps(modals, &seen);
    Questions questions(window.get());
    if (searchPassword == QLatin1String("pw")) {
        questions.then([&window, edit](CProsegui *question) {
            if (edit) {
                QTextCursor end(window->Item<QPlainTextEdit>(Ctl::Editor)->document());
                end.movePosition(QTextCursor::End);
                end.insertText(QStringLiteral(" mine"));
            }
            clickItem(question, Ctl::FindNext::Yes);
        });
    }
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);

    QCOMPARE(seen, edit ? (QStringList{"CPwdOnly", "CSalva"}) : QStringList{"CPwdOnly"});
    QCOMPARE(readAll(workFile("Old.kvn")), before);
    if (edit) {
        // Abort: the edited archive stays open with the edit.
        QCOMPARE(statusOf(*window), QStringLiteral("Old"));
        QVERIFY(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText().endsWith(QStringLiteral(" mine")));
    }
}

// Hits in an earlier archive, and the last one does not open: nothing is left open, and
// "not found" is not said, since the text was found.
void TestSearch::lastArchiveUnreadableAfterHits()
{
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "a needle", "pw"));
    writeAll(workFile("Z.kvn"), "not an archive at all");
    auto window = createMainWindow(m_app.get());
    QStringList seen;
    queueModalSteps({typePassword("pw")}, &seen);
    Questions questions(window.get());
    questions.yes();
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);
    QCOMPARE(questions.stops, (QList<Stop>{{"A", {2, 8}}}));
    QVERIFY(!window->IsArchiveOpen());
    QVERIFY(m_boxes->shown().isEmpty());
    QVERIFY(!window->IsDlgItemEnabled(Ctl::Close));
}

void TestSearch::closeWhileFindAllQuestionWaits()
{
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "a needle", "pw"));
    QVERIFY(writeArchiveFile(workFile("B.kvn"), "another needle", "pw"));
    auto window = createMainWindow(m_app.get());
    QStringList seen;
    queueModalSteps({typePassword("pw")}, &seen);
    Questions questions(window.get());
    questions.then([&](CProsegui *) { window->Item<CButtonST>(Ctl::Close)->click(); });
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);
    QTRY_VERIFY(!window->IsArchiveOpen());
    QCoreApplication::processEvents();
    QCOMPARE(questions.stops, (QList<Stop>{{"A", {2, 8}}})); // B is never reached
    QVERIFY(m_boxes->shown().isEmpty());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(asksPasswordToOpen(*window, "A", "pw")); // the password went with the archive
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
