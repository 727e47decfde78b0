/*
 * Exercises text search from the matching core up to the windows that ask about hits and list
 * them. Data-driven tests hand texts to the matcher and to the folder search; the window tests
 * write archives, give the main window a command and compare what it showed. A search command
 * returns only after its password dialog and Find Next questions have been answered, so the
 * answers have to be set up before the command is sent: queueModalSteps for dialogs, a Questions
 * object for questions. Message boxes are recorded in m_boxes, which lets a test check what was
 * said and also that nothing was said.
 */
#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "framework/controls/CButtonST.h"
#include "framework/controls/CColorStaticST.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "resources/ResourceIds.h"
#include "app/CFindEdit.h"
#include "search/CFindResults.h"
#include "search/CProsegui.h"
#include "core/search/ArchiveSearch.h"
#include "core/search/SearchState.h"
#include "core/search/TextSearch.h"
#include "core/settings/CIni.h"
#include "core/store/ArchiveFile.h"
#include "TestSupport.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QPushButton>
#include <QListWidget>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>

namespace {

// A selection in the editor: where it starts and ends.
using Range = QPair<int, int>;

// Positions are those of the editor's document, where a line end counts as one character, so they
// differ from byte offsets in an archive stored with CR LF. Start comes before end whichever side
// the caret is on; with nothing selected both are the caret's position.
Range selectionOf(const CArchiveDlg &window)
{
    const QTextCursor cursor = window.Item<QPlainTextEdit>(Ctl::Editor)->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

// The field shows the open archive's name and is empty when none is open, so the tests use it to
// tell which archive a search has reached.
QString statusOf(const CArchiveDlg &window)
{
    return window.Item<CColorStaticST>(Ctl::Status)->text();
}

// What the main window showed while a Find Next question waited.
struct Stop
{
    // The status text at the stop, which is the archive's name without its extension: "Notes" for
    // Notes.kvn.
    QString archive;
    // The end is exclusive: the hit in "a needle" is {2, 8}.
    Range selection;
    // QCOMPARE on a list of stops compares the items with this operator.
    bool operator==(const Stop &other) const { return archive == other.archive && selection == other.selection; }
};

// QTest finds this overload through the type's namespace, so a failed comparison prints a stop as
// "B 4-10". The returned array belongs to the caller; QTest deletes it.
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

    // The window has to outlive this object, because poll reads its status and selection. The
    // tests therefore declare the window first and the questions after it, which destroys them in
    // the reverse order.
    explicit Questions(CArchiveDlg *window)
        : m_window(window)
    {
        // The timer fires inside the event loop that runs while a question waits. That is how an
        // answer arrives although the test function is still inside SendCommand.
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { poll(); });
        m_poll.start(2);
    }

    // Steps are used in the order they were added, one for each question. A step has to bring the
    // wait to an end, by a button, a key or a command to the main window. A step left unused is no
    // failure by itself, so a test compares stops to learn that all its questions came.
    void then(Step step) { m_steps.append(std::move(step)); }
    void yes() { then([](CProsegui *question) { clickItem(question, Ctl::FindNext::Yes); }); }
    void no() { then([](CProsegui *question) { clickItem(question, Ctl::FindNext::No); }); }

    // The verdict waits until the object goes out of scope, because a stray question may still
    // come after the test's last check of stops.
    ~Questions()
    {
        if (m_unexpected > 0)
            QTest::qFail("a Find Next question came unexpected, or went on waiting after its answer", __FILE__, __LINE__);
    }

    // One entry for each question met, in order, including those beyond the script.
    QList<Stop> stops;
    bool waitCursor = true;    // the wait cursor showed at every question
    bool mainEnabled = true;   // the main window stayed usable at every question

private:
    // Each visible question is handled once: its first sight records the window's state and
    // schedules the answer, and later ticks only watch how long it stays.
    void poll()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // A question has the main window as parent but is a window of its own, which is why it
            // is found among the top-level widgets.
            auto *question = qobject_cast<CProsegui *>(widget);
            // A question that is hidden but not yet destroyed is still in the list and must not be
            // taken for a new one.
            if (!question || !question->isVisible())
                continue;
            // The mark is a dynamic property of the widget itself, so a newly created question
            // starts without it.
            if (question->property("answered").toBool()) {
                // Still waiting long after its answer: the test fails instead of hanging.
                if (m_sinceAnswer.elapsed() > 2000) {
                    // This counts again at each tick until the window is gone, so the number
                    // matters only as zero or not zero.
                    ++m_unexpected;
                    question->SendCommand(Ctl::FindNext::No);
                }
                continue;
            }
            // Marked before the step can run, so that further ticks in the meantime don't schedule
            // a second answer for the same question.
            question->setProperty("answered", true);
            // One clock serves all questions, since it starts again with each new one.
            m_sinceAnswer.start();
            // Taken before the answer, while the hit is still selected in the editor.
            stops.append({statusOf(*m_window), selectionOf(*m_window)});
            // overrideCursor returns null when no override cursor is set, which counts as no wait
            // cursor.
            const QCursor *cursor = QApplication::overrideCursor();
            m_lastWaitCursor = cursor && cursor->shape() == Qt::WaitCursor;
            // Both flags are joined with "and" over all questions, so a single bad question leaves
            // them false to the end.
            waitCursor = waitCursor && m_lastWaitCursor;
            mainEnabled = mainEnabled && m_window->isEnabled() && m_window->IsDlgItemEnabled(Ctl::Editor);
            // No is the default, so a question beyond the script ends the search and the test gets
            // as far as reporting it.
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
    // The steps still to come; poll takes the first one off for each new question.
    QList<Step> m_steps;
    QElapsedTimer m_sinceAnswer;
    // Questions beyond the script and waits of more than 2000 ms are counted together; anything
    // above 0 fails the test in the destructor.
    int m_unexpected = 0;
    bool m_lastWaitCursor = false;
};

// Only visible questions count, since one that has been answered may still exist for a moment
// before it is deleted.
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
    // If the window opens the archive without asking, this step is not used, seen stays empty and
    // the result is false.
    queueModalSteps({typePassword(password)}, &seen);
    window.SendCommand(Ctl::Open);
    // Exactly one dialog may have come, the password one. A second dialog of whatever kind makes
    // the result false too.
    return seen == QStringList{QStringLiteral("CPwdOnly")};
}

} // namespace

// Qt Test runs each private slot as a test, once per data row, between init and cleanup. A slot
// ending in _data supplies the rows for the slot it is named after; the name is the only link, so
// the two have to be renamed together. The members for the program, its folder, its hooks and its
// message boxes come from ProgramFixture.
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
    void matcherHits_data();
    void matcherHits();
    void matcherRefuses_data();
    void matcherRefuses();
    void hitsOfText_data();
    void hitsOfText();

    // The search over a folder's archives.
    void searchAllArchives_data();
    void searchAllArchives();
    void firstHitOnly();
    void invalidExpressionReadsNothing();

    // The window of every hit.
    void resultsWindow_data();
    void resultsWindow();
    void resultsWindowFiltersAndOpens();
    void resultsWindowRefusesABadExpression();
    void resultsWindowShowsALongLineAroundItsHit();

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
    void findInAllOpensOnlyArchivesWithHits_data();
    void findInAllOpensOnlyArchivesWithHits();
    void shiftEnterListsEveryHit();
    void listAllInTheQuestion();
    void otherFolderClosesTheHits();

private:
    std::unique_ptr<CArchiveDlg> windowWithText(const QString &text);
    // Built from the loaded catalogue instead of being written out, so the comparison holds in
    // whatever language the program is running.
    QString notFoundText(const QString &text) const { return m_app->Language().FormatText(Str::NotFound, {text}); }
};

// This runs before each data row as well as before each plain test. If the check fails, QTest
// skips the test function for that row and reports the failure here.
void TestSearch::init()
{
    QVERIFY(startProgram());
}

// The order counts: waiting questions are ended first, and only then is the program stopped that
// their search runs in.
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
    // The result is null when the archive can't be written or opened, so callers check the pointer
    // before they use it.
    if (!writeArchiveFile(workFile("Notes.kvn"), text.toUtf8(), "pw"))
        return nullptr;
    auto window = createMainWindow(m_app.get());
    // Notes is at index 0 because no other archive has been written at this point.
    window->Item<CMyListBox>(Ctl::ArchiveList)->SetCurSel(0);
    QStringList seen;
    // Queued before the call below, which doesn't return until the password dialog has been
    // answered.
    queueModalSteps({typePassword("pw")}, &seen);
    if (window->OpenSelectedArchive(true) != CArchiveDlg::Opened)
        return nullptr;
    return window;
}

// Both start and hit are QString offsets in 16-bit units, and -1 stands for no match. A start at
// or past the end of the text goes back to the top, but a start inside the text with nothing after
// it does not: "a" from 4 in "abca" gives 0, while "alpha" from 12 in the first text gives -1.
void TestSearch::findNext_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("hit");

    // The two occurrences begin at 0 and 11 and the text has 16 characters, so a start of 1 passes
    // over the first and a start of 12 is already inside the second.
    const QString words = QStringLiteral("Alpha beta ALPHA");
    QTest::newRow("first") << words << "alpha" << 0 << 0;
    QTest::newRow("next, other case") << words << "alpha" << 1 << 11;
    QTest::newRow("none after the last") << words << "alpha" << 12 << -1;
    // Occurrences may overlap: "aa" stands at 0, 1 and 2 in "aaaa", and from 3 only one character
    // is left.
    QTest::newRow("overlapping at 1") << "aaaa" << "aa" << 1 << 1;
    QTest::newRow("overlapping at 2") << "aaaa" << "aa" << 2 << 2;
    QTest::newRow("overlapping, none left") << "aaaa" << "aa" << 3 << -1;
    QTest::newRow("start at the end begins at the top") << "abca" << "a" << 4 << 0;
    QTest::newRow("start past the end begins at the top") << "abca" << "A" << 99 << 0;
    QTest::newRow("hit at the very end") << "xyz" << "YZ" << 0 << 1;
    QTest::newRow("needle longer than the rest") << "xyz" << "yza" << 0 << -1;
    // The two spaces together stand at 1; the single space before the c is no match, so a needle
    // of blanks is neither trimmed nor shortened.
    QTest::newRow("spaces are searched literally") << "a  b c" << "  " << 0 << 1;
    QTest::newRow("empty needle") << "abc" << "" << 0 << -1;
    QTest::newRow("empty text") << "" << "a" << 0 << -1;
    // Case pairs outside ASCII, as QString compares them without case.
    QTest::newRow("accented") << QStringLiteral(u"la CITTÀ") << QStringLiteral(u"città") << 0 << 3;
    QTest::newRow("greek final sigma") << QStringLiteral(u"ΟΔΟΣ") << QStringLiteral(u"οδος") << 0 << 0;
    QTest::newRow("capital sharp s") << QStringLiteral(u"STRAẞE") << QStringLiteral(u"straße") << 0 << 0;
    // Case is compared one character against one character, so the six letters of the needle can't
    // match the seven of STRASSE.
    QTest::newRow("sharp s is not ss") << QStringLiteral(u"STRASSE") << QStringLiteral(u"straße") << 0 << -1;
    // The Kelvin sign is a character of its own whose lower case is the plain k. It stands at 3,
    // after "10" and the space.
    QTest::newRow("kelvin sign") << QStringLiteral(u"10 \u212A") << "k" << 0 << 3;
    // The capital letter fills positions 1 and 2 as a surrogate pair, so the hit begins at 1 and
    // is three units long with the Y.
    QTest::newRow("deseret, beyond 16 bits") << QStringLiteral(u"x\U00010400y") << QStringLiteral(u"\U00010428Y") << 0 << 1;
    // A hit never splits a surrogate pair, at either end.
    QTest::newRow("low half alone") << QStringLiteral(u"\U0001F600") << QString(QChar(0xDE00)) << 0 << -1;
    QTest::newRow("high half alone") << QStringLiteral(u"\U0001F600") << QString(QChar(0xD83D)) << 0 << -1;
    // Here the high half is followed by a plain letter and forms no pair, so a hit on it splits
    // nothing.
    QTest::newRow("lone high half in the text") << QString(QChar(0xD83D)) + QStringLiteral("a")
                                                 << QString(QChar(0xD83D)) << 0 << 0;
}

void TestSearch::findNext()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(int, start);
    QFETCH(int, hit);
    // QCOMPARE needs the same type on both sides, and FindNext returns a qsizetype.
    QCOMPARE(TextSearch::FindNext(text, needle, start), qsizetype(hit));
    // This checks the data rows as well: the text at the expected place has to equal the needle
    // without regard to case. For -1 there is no place to look at.
    if (hit >= 0)
        QCOMPARE(QString::compare(text.mid(hit, needle.size()), needle, Qt::CaseInsensitive), 0);
}

void TestSearch::searchSteps_data()
{
    // Steps of the window's search over one text: a word, "<top>" (a new Find starts at the
    // top) or "<forget>" (a lock or a close), and the hit each word's step gives.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("steps");
    // Only word steps give a hit; the markers add no entry. The steps "ab", "ab", "<top>", "ab"
    // therefore have three hits.
    QTest::addColumn<QList<int>>("hits");

    // After the hit at 6 the search goes on from 7, which is still inside the 8 characters, so the
    // fourth step gives -1 and doesn't go back to the top.
    QTest::newRow("one word, step by step") << "ab ab ab" << QStringList{"ab", "ab", "ab", "ab"}
                                            << QList<int>{0, 3, 6, -1};
    // A step goes on one character after the last hit's start, not after its end: the hit at 0 is
    // followed by the one at 1.
    QTest::newRow("overlapping occurrences") << "aaa" << QStringList{"aa", "aa", "aa"} << QList<int>{0, 1, -1};
    // The last "ab" was at 6, yet "cd" is found at 3, because a change of word discards the place
    // reached.
    QTest::newRow("another word starts at the top") << "ab cd ab cd" << QStringList{"ab", "ab", "cd", "cd"}
                                                    << QList<int>{0, 6, 3, 9};
    // The words are compared as typed. "Ab" would match the same places as "ab", but it counts as
    // another word and gives 0 again rather than 3.
    QTest::newRow("the word in another case starts at the top") << "ab AB" << QStringList{"ab", "Ab"} << QList<int>{0, 0};
    QTest::newRow("a new Find starts at the top") << "ab ab" << QStringList{"ab", "ab", "<top>", "ab"}
                                                  << QList<int>{0, 3, 0};
    QTest::newRow("forgotten after a lock") << "ab ab" << QStringList{"ab", "<forget>", "ab"} << QList<int>{0, 0};
    // After the hit at 3 the third step starts at 4 and misses. The fourth misses as well, so a
    // miss neither resets the place nor wraps to the top.
    QTest::newRow("a miss keeps the place") << "ab ab" << QStringList{"ab", "ab", "ab", "ab"}
                                            << QList<int>{0, 3, -1, -1};
}

void TestSearch::searchSteps()
{
    QFETCH(QString, text);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, hits);

    // One state serves the whole row, since each step's result depends on the word and the hit
    // before it.
    SearchState search;
    QList<int> seen;
    for (const QString &step : steps) {
        if (step == QLatin1String("<top>")) {
            search.Restart();
        } else if (step == QLatin1String("<forget>")) {
            search.Forget();
            // Forget drops the word itself as well as the place, so nothing that was typed is left
            // in the state.
            QVERIFY(search.LastWord().isEmpty());
        } else {
            seen << int(search.Next(text, step));
            // The word is remembered after a miss too, which is why repeating it goes on missing
            // instead of starting over.
            QCOMPARE(search.LastWord(), step);
        }
    }
    QCOMPARE(seen, hits);
}

// A Range holds position and length here, not start and end as it does for the editor's
// selections: {11, 5} is the ALPHA that runs from 11 up to 16.
void TestSearch::matcherHits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("wholeWords");
    QTest::addColumn<bool>("expression");
    QTest::addColumn<QList<Range>>("hits"); // position, length

    QTest::newRow("plain, any case") << "Alpha beta ALPHA" << "alpha" << false << false << QList<Range>{{0, 5}, {11, 5}};
    QTest::newRow("plain, overlapping") << "aaaa" << "aa" << false << false << QList<Range>{{0, 2}, {1, 2}, {2, 2}};
    // An underscore belongs to a word and a full stop doesn't: cat_x at 11 is refused and "cat."
    // at 17 is a hit.
    QTest::newRow("whole words") << "cat concat cat_x cat." << "cat" << true << false << QList<Range>{{0, 3}, {17, 3}};
    // The è before the second word and the x after the third make them parts of longer words, so
    // only the hit at 0 is left.
    QTest::newRow("whole words, accented letters") << QStringLiteral(u"città ècittà cittàx") << QStringLiteral(u"CITTÀ")
                                                   << true << false << QList<Range>{{0, 5}};
    // The combining accent at 4 belongs to the first word, so the four letters before it are not a
    // whole word; the second "cafe" begins at 6.
    QTest::newRow("whole words, a combining mark") << QStringLiteral(u"cafe\u0301 cafe") << "cafe" << true << false
                                                   << QList<Range>{{6, 4}};
    // The letter before the first "pin" fills positions 0 and 1. The check has to see that pair as
    // one letter, since neither half alone is one. The second "pin" is at 6.
    QTest::newRow("whole words, a letter beyond 16 bits")
        << QStringLiteral(u"\U00010400pin pin") << "pin" << true << false << QList<Range>{{6, 3}};
    // Digits count as parts of a word on both sides, so only the "pin" at 5 stands alone.
    QTest::newRow("whole words, digits count") << "pin1 pin 1pin" << "pin" << true << false << QList<Range>{{5, 3}};
    QTest::newRow("expression") << "Account 1234, PIN 0000" << "\\d{4}" << false << true << QList<Range>{{8, 4}, {18, 4}};
    QTest::newRow("expression, any case") << "PIN pin" << "p.n" << false << true << QList<Range>{{0, 3}, {4, 3}};
    QTest::newRow("expression, ^ at every line") << "ab\nab" << "^ab" << false << true << QList<Range>{{0, 2}, {3, 2}};
    QTest::newRow("expression, $ at every line") << "ab\nab" << "b$" << false << true << QList<Range>{{1, 1}, {4, 1}};
    // The expression matches an empty string at each place in "abc", but a hit has at least one
    // character.
    QTest::newRow("expression, empty matches are none") << "abc" << "x*" << false << true << QList<Range>{};
    // An expression goes on after the end of its match, here from 3, whereas the plain "aa" in
    // "aaaa" goes on one character after its start.
    QTest::newRow("expression, hits do not overlap") << "aaa" << "a+" << false << true << QList<Range>{{0, 3}};
    // The expression also matches inside "concat" at 7; the whole-word rule applies to expressions
    // as well and drops that one.
    QTest::newRow("expression, whole words") << "cat concat" << "c.t" << true << true << QList<Range>{{0, 3}};
    QTest::newRow("expression, letters of every script") << QStringLiteral(u"città ΟΔΟΣ") << "\\w+" << false << true
                                                         << QList<Range>{{0, 5}, {6, 4}};
    // The dot takes both halves of the pair at 1 as one character of length 2, which puts the y at
    // 3.
    QTest::newRow("expression, whole characters") << QStringLiteral(u"x\U0001F600y") << "." << false << true
                                                  << QList<Range>{{0, 1}, {1, 2}, {3, 1}};
    QTest::newRow("expression, a word boundary") << "my pin, pins" << "\\bpin\\b" << false << true << QList<Range>{{3, 3}};
}

// Every hit from the top, each search going on where the matcher says.
void TestSearch::matcherHits()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(bool, wholeWords);
    QFETCH(bool, expression);
    QFETCH(QList<Range>, hits);
    // The options are filled in order: whole words first, then expression.
    const TextSearch::Matcher matcher(needle, {wholeWords, expression});
    QVERIFY(matcher.IsValid());
    QList<Range> found;
    // FindFrom doesn't wrap to the top, and NextStart has to lie beyond the hit's position; the
    // loop ends only because both hold.
    for (TextSearch::Match hit = matcher.FindFrom(text, 0); hit; hit = matcher.FindFrom(text, matcher.NextStart(hit)))
        found.append({int(hit.position), int(hit.length)});
    QCOMPARE(found, hits);
    // From past the last hit there is none; FindNext begins again at the top.
    const qsizetype end = text.size();
    QVERIFY(!matcher.FindFrom(text, end));
    // Only a row with hits can show the wrap: from the end of the text FindNext has to give the
    // first hit again.
    if (!hits.isEmpty())
        QCOMPARE(matcher.FindNext(text, end).position, qsizetype(hits.first().first));
}

void TestSearch::matcherRefuses_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("expression");
    QTest::addColumn<QString>("error"); // a part of ErrorText; empty: none

    // An empty needle makes the matcher invalid without an error text. A malformed expression has
    // one that names the place: for "(pin" that is 4, the end of its four characters, and for "*x"
    // it is 0.
    QTest::newRow("empty text") << "" << false << "";
    QTest::newRow("empty expression") << "" << true << "";
    QTest::newRow("open bracket") << "(pin" << true << "at 4";
    QTest::newRow("open class") << "[a-" << true << "at 3";
    QTest::newRow("nothing to repeat") << "*x" << true << "at 0";
}

void TestSearch::matcherRefuses()
{
    QFETCH(QString, needle);
    QFETCH(bool, expression);
    QFETCH(QString, error);
    const TextSearch::Matcher matcher(needle, {false, expression});
    QVERIFY(!matcher.IsValid());
    // The text searched contains each of the malformed expressions as plain characters, so a
    // matcher that fell back to a plain search would find one and fail here.
    QVERIFY(!matcher.FindFrom(QStringLiteral("(pin [a- *x"), 0));
    // The check after this one passes for any text when error is empty, so this line is what holds
    // the two empty rows to having no error text.
    QCOMPARE(matcher.ErrorText().isEmpty(), error.isEmpty());
    QVERIFY2(matcher.ErrorText().contains(error), qPrintable(matcher.ErrorText()));
    // The same text read plainly is a text like any other.
    if (!needle.isEmpty())
        QVERIFY(TextSearch::Matcher(needle).IsValid());
}

// Lines are counted from 1 and columns from 0, so "2:4:6" is a hit of six characters that starts
// at the fifth character of the second line.
void TestSearch::hitsOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("expression");
    QTest::addColumn<QStringList>("hits"); // line:column:length:the line

    const QString notes = QStringLiteral("first line\nthe Needle\nno\nneedle, NEEDLE");
    // The fourth line is listed twice, once for the hit at column 0 and once for the one at 8: a
    // hit stands for an occurrence, not for a line.
    QTest::newRow("lines and columns") << notes << "needle" << false
                                       << QStringList{"2:4:6:the Needle", "4:0:6:needle, NEEDLE", "4:8:6:needle, NEEDLE"};
    QTest::newRow("hit at the very end") << notes << "needle, needle" << false << QStringList{"4:0:14:needle, NEEDLE"};
    // The CR is left out of the line text both before an LF and at the very end of the text, where
    // no LF follows it.
    QTest::newRow("a CR kept before the LF is no part of the line")
        << "a needle\r\nb\nneedle\r" << "needle" << false << QStringList{"1:2:6:a needle", "3:0:6:needle"};
    // The text is searched line by line, so a needle that contains a line end has nothing to
    // match. Find in the open archive differs: it does find such a needle.
    QTest::newRow("a plain text over a line end is none") << "ab\ncd" << "b\nc" << false << QStringList{};
    QTest::newRow("nor a CR at the line end") << "ab\r\ncd" << "b\r" << false << QStringList{};
    QTest::newRow("an expression over a line end is none")
        << "ab\nab cd" << "b\\s+c" << true << QStringList{"2:1:3:ab cd"};
    QTest::newRow("empty lines count") << "\n\n\nneedle\n" << "needle" << false << QStringList{"4:0:6:needle"};
    QTest::newRow("nothing") << notes << "zebra" << false << QStringList{};
    QTest::newRow("empty text") << "" << "needle" << false << QStringList{};
}

void TestSearch::hitsOfText()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(bool, expression);
    QFETCH(QStringList, hits);
    const ArchiveSearch search(TextSearch::Matcher(needle, {false, expression}));
    QStringList found;
    for (const ArchiveSearch::Hit &hit : search.SearchText(text))
        found << QStringLiteral("%1:%2:%3:%4").arg(hit.line).arg(hit.column).arg(hit.length).arg(hit.lineText);
    QCOMPARE(found, hits);
    // With true the search stops at its first hit, so the result is one hit where the full search
    // had several and none where it had none.
    QCOMPARE(search.SearchText(text, true).size(), qMin<qsizetype>(hits.size(), 1));
}

namespace {

// A folder of archives of every kind a search meets, the hits in version 2, version 3
// (sharing one salt) and version 1.
QList<ArchiveSearch::Archive> writeSearchFolder(const QString &folder)
{
    CRandomRange random;
    random.SetRange(127, 255);
    const auto path = [&folder](const char *name) { return folder + QLatin1Char('/') + QLatin1String(name) + ".kvn"; };
    bool ok = writeArchiveFile(path("A"), "nothing", "pw") && writeArchiveFile(path("B"), "a needle\r\nand NEEDLES", "pw")
        && ArchiveFile::Write(path("C"), "pw", "needle in three", random, ArchiveFile::FormatVersion::V3).code == ArchiveFile::Code::Ok
        && ArchiveFile::Write(path("D"), "pw", "none", random, ArchiveFile::FormatVersion::V3).code == ArchiveFile::Code::Ok
        && writeArchiveFile(path("E"), "needle SECRET", "other") && writeVersion1ArchiveFile(path("F"), "old needle", "pw")
        && writeAll(path("G"), "not an archive at all") && writeArchiveFile(path("H"), "needle, cut short", "pw")
        && writeVersion1ArchiveFile(path("I"), QByteArray("needle of another password ").repeated(20), "other");
    // Cut short inside its text.
    const QByteArray cut = readAll(path("H")).left(40);
    // H is first written whole and then cut to its first 40 bytes, so it still begins like an
    // archive and is reported as damaged. G never was an archive and gets another reason.
    ok = ok && writeAll(path("H"), cut);
    if (!ok)
        return {};
    // The list is read back from the folder, so the results refer to an archive by its index here,
    // from 0 for A to 8 for I.
    return ArchiveSearch::FolderArchives(folder);
}

} // namespace

void TestSearch::searchAllArchives_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("wholeWords");
    QTest::addColumn<bool>("expression");
    QTest::addColumn<bool>("searchVersion1Always");
    QTest::addColumn<QStringList>("hits");        // archive:line:column:length
    QTest::addColumn<QStringList>("notSearched"); // archive:reason
    QTest::addColumn<int>("archivesWithHits");

    // The same four in each row but the last, because the reason lies in the archive and the
    // password, not in the needle.
    const QStringList skipped{"E:other password", "G:not an archive", "H:damaged", "I:version 1"};
    QTest::newRow("plain") << "needle" << false << false << false << QStringList{"B:1:2:6", "B:2:4:6", "C:1:0:6", "F:1:4:6"}
                           << skipped << 3;
    // NEEDLES on B's second line goes on after the needle, so that hit drops out while B still
    // counts through its first line.
    QTest::newRow("whole words") << "needle" << true << false << false << QStringList{"B:1:2:6", "C:1:0:6", "F:1:4:6"}
                                 << skipped << 3;
    // Only NEEDLES has an s after the word, so the expression leaves one hit, seven characters
    // long.
    QTest::newRow("expression") << "ne+dle?s" << false << true << false << QStringList{"B:2:4:7"} << skipped << 1;
    QTest::newRow("version 1 searched as it reads") << "needle" << false << false << true
                                                    << QStringList{"B:1:2:6", "B:2:4:6", "C:1:0:6", "F:1:4:6"}
                                                    << QStringList{"E:other password", "G:not an archive", "H:damaged"} << 3;
}

// Each archive read once with the one password, the version-3 ones with one key
// derivation for their shared salt; those that cannot be searched are named with why.
void TestSearch::searchAllArchives()
{
    QFETCH(QString, needle);
    QFETCH(bool, wholeWords);
    QFETCH(bool, expression);
    QFETCH(bool, searchVersion1Always);
    QFETCH(QStringList, hits);
    QFETCH(QStringList, notSearched);
    QFETCH(int, archivesWithHits);
    const QList<ArchiveSearch::Archive> archives = writeSearchFolder(workFile(QString()));
    QCOMPARE(archives.size(), 9);
    // The cache is emptied and the count taken only now, since keys left over from writing C and D
    // could hide the derivation that the search itself needs.
    ArchiveFile::ClearKeyCache();
    const int derivations = ArchiveFile::KeyDerivationCount();

    const ArchiveSearch search(TextSearch::Matcher(needle, {wholeWords, expression}),
                               searchVersion1Always ? ArchiveSearch::Version1::SearchAlways
                                                    : ArchiveSearch::Version1::SkipUnlikelyText);
    // The callback is told of each archive in folder order, the ones that can't be searched
    // included; returning true lets the search go on.
    QList<int> told;
    const ArchiveSearch::Result result = search.SearchAll(archives, "pw", [&](int archive, const ArchiveSearch::Outcome &) {
        told << archive;
        return true;
    });
    // C and D use this one derivation together, and the archives of versions 1 and 2 add none.
    QCOMPARE(ArchiveFile::KeyDerivationCount(), derivations + 1);
    QCOMPARE(told, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    QStringList foundHits;
    for (const ArchiveSearch::Found &found : result.hits)
        foundHits << QStringLiteral("%1:%2:%3:%4")
                         .arg(archives.at(found.archive).name)
                         .arg(found.hit.line)
                         .arg(found.hit.column)
                         .arg(found.hit.length);
    QCOMPARE(foundHits, hits);
    // A reason that is not in the map comes out as "?", so an unexpected kind of skip fails the
    // comparison below.
    const QMap<ArchiveSearch::Skip, QString> reasons{{ArchiveSearch::Skip::OtherPassword, "other password"},
                                                     {ArchiveSearch::Skip::NotArchive, "not an archive"},
                                                     {ArchiveSearch::Skip::Damaged, "damaged"},
                                                     {ArchiveSearch::Skip::UncheckedVersion1, "version 1"}};
    QStringList foundSkips;
    for (const ArchiveSearch::NotSearched &skip : result.notSearched)
        foundSkips << archives.at(skip.archive).name + QLatin1Char(':') + reasons.value(skip.skip, "?");
    QCOMPARE(foundSkips, notSearched);
    QCOMPARE(result.archivesWithHits, archivesWithHits);
    // The lines of the hits are all it keeps of the texts.
    for (const ArchiveSearch::Found &found : result.hits)
        QVERIFY(!found.hit.lineText.contains(QStringLiteral("SECRET")));

    // A stop asked for after the second archive.
    const ArchiveSearch::Result stopped = search.SearchAll(archives, "pw", [](int archive, const ArchiveSearch::Outcome &) {
        return archive < 1;
    });
    QCOMPARE(stopped.archivesWithHits, 1);
    QVERIFY(stopped.notSearched.isEmpty());
}

void TestSearch::firstHitOnly()
{
    QVERIFY(writeArchiveFile(workFile("B.kvn"), "needle\r\nneedle needle", "pw"));
    const ArchiveSearch search{TextSearch::Matcher(QStringLiteral("needle"))};
    // One hit on the first line and two on the second; the call with true below returns only the
    // first of these three.
    QCOMPARE(search.SearchArchive(workFile("B.kvn"), "pw").hits.size(), 3);
    const ArchiveSearch::Outcome first = search.SearchArchive(workFile("B.kvn"), "pw", true);
    QCOMPARE(first.hits.size(), 1);
    QCOMPARE(first.hits.first().line, 1);
    const ArchiveSearch::Outcome other = search.SearchArchive(workFile("B.kvn"), "other", true);
    // The outcome keeps both the reason for the skip and the code that reading the file gave.
    QCOMPARE(other.skip, ArchiveSearch::Skip::OtherPassword);
    QCOMPARE(other.code, ArchiveFile::Code::WrongPassword);
    // A missing file has a reason of its own, and its error text names the file.
    const ArchiveSearch::Outcome missing = search.SearchArchive(workFile("Missing.kvn"), "pw");
    QCOMPARE(missing.skip, ArchiveSearch::Skip::CannotRead);
    QVERIFY(missing.errorText.contains(QStringLiteral("Missing.kvn")));
}

// An expression that cannot be read is refused before any archive is read: no key is derived.
void TestSearch::invalidExpressionReadsNothing()
{
    CRandomRange random;
    random.SetRange(127, 255);
    // Version 3, because opening such an archive costs a key derivation. With the cache emptied, a
    // single read would raise the count and be seen.
    QCOMPARE(ArchiveFile::Write(workFile("C.kvn"), "pw", "needle", random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    ArchiveFile::ClearKeyCache();
    const int derivations = ArchiveFile::KeyDerivationCount();
    const ArchiveSearch search(TextSearch::Matcher(QStringLiteral("need(le"), {false, true}));
    QVERIFY(!search.IsValid());
    QVERIFY(!search.GetMatcher().ErrorText().isEmpty());
    bool told = false;
    // The callback sets the flag and returns true at once, so it would let the search go on if it
    // were called at all.
    const ArchiveSearch::Result result = search.SearchAll(ArchiveSearch::FolderArchives(workFile(QString())), "pw",
                                                          [&](int, const ArchiveSearch::Outcome &) { return told = true; });
    QVERIFY(!told);
    QVERIFY(result.hits.isEmpty());
    QVERIFY(result.notSearched.isEmpty());
    QCOMPARE(ArchiveFile::KeyDerivationCount(), derivations);
}

void TestSearch::resultsWindow_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("wholeWords");
    QTest::addColumn<bool>("expression");
    // The wording follows the numbers: "1 hit in 1 archive", "2 hits in 1 archive", and "No hits"
    // for zero.
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("rows"); // archive | line | text with [the hit]

    QTest::newRow("plain") << "needle" << false << false << "4 hits in 3 archives"
                           << QStringList{"B|1|a [needle]", "B|2|and [NEEDLE]S", "C|1|[needle] in three",
                                          "F|1|old [needle]"};
    QTest::newRow("whole words") << "needle" << true << false << "3 hits in 3 archives"
                                 << QStringList{"B|1|a [needle]", "C|1|[needle] in three", "F|1|old [needle]"};
    QTest::newRow("expression") << "ne+dle?s" << false << true << "1 hit in 1 archive" << QStringList{"B|2|and [NEEDLES]"};
    // The alternatives of the expression hit different lines of B: two rows, but one archive in
    // the count.
    QTest::newRow("two in one archive") << "a needle|and" << false << true << "2 hits in 1 archive"
                                        << QStringList{"B|1|[a needle]", "B|2|[and] NEEDLES"};
    QTest::newRow("none") << "zebra" << false << false << "No hits" << QStringList{};
}

// The rows as the window shows them, each hit in brackets where the view marks it.
static QStringList shownRows(const QAbstractItemModel &rows)
{
    QStringList shown;
    for (int row = 0; row < rows.rowCount(); ++row) {
        QString text = rows.index(row, SearchResults::TextColumn).data().toString();
        const QModelIndex cell = rows.index(row, SearchResults::TextColumn);
        // Start and length are places in the text as shown, which for a long line is only a part
        // of it. The place in the whole line has roles of its own.
        const int start = cell.data(SearchResults::HitStartRole).toInt();
        const int length = cell.data(SearchResults::HitLengthRole).toInt();
        // The closing bracket goes in first, since inserting the opening one would move the end by
        // one. In "and NEEDLES", with start 4 and length 6, the brackets go to 10 and then to 4
        // and give "and [NEEDLE]S".
        text.insert(start + length, QLatin1Char(']'));
        text.insert(start, QLatin1Char('['));
        shown << QStringLiteral("%1|%2|%3")
                     .arg(rows.index(row, SearchResults::ArchiveColumn).data().toString(),
                          rows.index(row, SearchResults::LineColumn).data().toString(), text);
    }
    return shown;
}

void TestSearch::resultsWindow()
{
    QFETCH(QString, needle);
    QFETCH(bool, wholeWords);
    QFETCH(bool, expression);
    QFETCH(QString, count);
    QFETCH(QStringList, rows);
    QVERIFY(!writeSearchFolder(workFile(QString())).isEmpty());
    const QString folder = workFile(QString());
    // The first argument is the function that gives the window its archives; the second, which
    // opens a hit, stays empty because this test opens none.
    CFindResults window([folder] { return ArchiveSearch::FolderArchives(folder); }, {});
    QVERIFY(window.Search(needle, {wholeWords, expression}, "pw"));
    window.show();
    QCOMPARE(shownRows(window.ShownRows()), rows);
    QCOMPARE(window.findChild<QLabel *>("findResultsCount")->text(), count);
    // The archives that could not be searched, each with why.
    auto *notSearched = window.findChild<QListWidget *>("findResultsNotSearched");
    QStringList named;
    for (int row = 0; row < notSearched->count(); ++row)
        named << notSearched->item(row)->text();
    // The four archives and their reasons are the same for every needle, so they are written here
    // and not in the rows.
    QCOMPARE(named, (QStringList{"E: another password", "G: not an archive", "H: damaged",
                                 "I: version 1, its password cannot be checked"}));
    QVERIFY(notSearched->isVisible());
    // The window's own fields take over the text and options it was called with, so a search
    // started from inside the window begins with them.
    QCOMPARE(window.findChild<QLineEdit *>("findResultsText")->text(), needle);
    QCOMPARE(window.findChild<QCheckBox *>("findResultsWholeWords")->isChecked(), wholeWords);
    QCOMPARE(window.findChild<QCheckBox *>("findResultsExpression")->isChecked(), expression);
    // Archives that can't be searched are named in the window's list and not announced by a
    // message box.
    QVERIFY(m_boxes->shown().isEmpty());
    // Every control the keyboard reaches is named for a screen reader.
    for (QWidget *control : window.findChildren<QWidget *>()) {
        // Buttons are left out because Qt gives a screen reader their own text as the name.
        // Fields, lists and views have no such text.
        if (control->focusPolicy() & Qt::TabFocus && control->isVisibleTo(&window) && !qobject_cast<QAbstractButton *>(control))
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }
}

void TestSearch::resultsWindowFiltersAndOpens()
{
    QVERIFY(!writeSearchFolder(workFile(QString())).isEmpty());
    const QString folder = workFile(QString());
    QList<CFindResults::HitPlace> opened;
    // Opening a hit is left to this function, so the test sees exactly which place the window
    // hands over.
    CFindResults window([folder] { return ArchiveSearch::FolderArchives(folder); },
                        [&opened](const CFindResults::HitPlace &place) { opened << place; });
    QVERIFY(window.Search("needle", {}, "pw"));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // The filter keeps the rows whose archive, line or text holds it; the count follows.
    auto *filter = window.findChild<QLineEdit *>("findResultsFilter");
    // The filter ignores case: "b" keeps the two rows of archive B, and no other row has a b in
    // it.
    QTest::keyClicks(filter, "b");
    QCOMPARE(shownRows(window.ShownRows()), (QStringList{"B|1|a [needle]", "B|2|and [NEEDLE]S"}));
    QCOMPARE(window.findChild<QLabel *>("findResultsCount")->text(), QStringLiteral("2 hits in 1 archive"));
    // These letters are typed after the b, so the filter is now "bzzz" and no row is left; the
    // Open button has to follow.
    QTest::keyClicks(filter, "zzz");
    QCOMPARE(window.ShownRows().rowCount(), 0);
    QCOMPARE(window.findChild<QLabel *>("findResultsCount")->text(), QStringLiteral("No hits"));
    QVERIFY(!window.findChild<QPushButton *>("findResultsOpen")->isEnabled());
    filter->clear();
    QCOMPARE(window.ShownRows().rowCount(), 4);

    // Enter on a hit opens it, a double click too; the window stays, the focus on the hits.
    QTreeView *view = window.View();
    view->setFocus();
    view->setCurrentIndex(window.ShownRows().index(1, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.last().archive, QStringLiteral("B"));
    QCOMPARE(opened.last().line, 2);
    QCOMPARE(opened.last().column, 4);
    QCOMPARE(opened.last().length, 6);
    QVERIFY(window.isVisible());
    QVERIFY(view->hasFocus());
    // The rectangle is in the viewport's coordinates, which is why the clicks go to the viewport
    // and not to the view.
    const QRect cell = view->visualRect(window.ShownRows().index(2, SearchResults::TextColumn));
    // The single click alone opens nothing: after it and the double click only one more place has
    // been handed over.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.last().archive, QStringLiteral("C"));
    QCOMPARE(opened.last().line, 1);

    // Esc closes it, and nothing of the hits stays with it.
    QTest::keyClick(view, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.Results().rowCount(), 0);
    QVERIFY(window.Results().NotSearchedArchives().isEmpty());
    QVERIFY(window.findChild<QLineEdit *>("findResultsText")->text().isEmpty());
}

void TestSearch::resultsWindowRefusesABadExpression()
{
    CRandomRange random;
    random.SetRange(127, 255);
    // The single version-3 archive makes each search that reads it cost one derivation, so the
    // count tells which of the steps below read the folder.
    QCOMPARE(ArchiveFile::Write(workFile("C.kvn"), "pw", "a needle", random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    ArchiveFile::ClearKeyCache();
    const int derivations = ArchiveFile::KeyDerivationCount();
    const QString folder = workFile(QString());
    CFindResults window([folder] { return ArchiveSearch::FolderArchives(folder); }, {});
    QVERIFY(window.Search("needle", {}, "pw"));
    QCOMPARE(window.Results().rowCount(), 1);
    QCOMPARE(ArchiveFile::KeyDerivationCount(), derivations + 1);
    // Without this, a read by the refused search could find its key in the cache and leave the
    // count unchanged.
    ArchiveFile::ClearKeyCache();

    // Typed into the window and searched: refused with the reason, the hits as they were.
    window.show();
    window.findChild<QLineEdit *>("findResultsText")->setText("need(le");
    window.findChild<QCheckBox *>("findResultsExpression")->setChecked(true);
    window.findChild<QPushButton *>("findResultsSearch")->click();
    QCOMPARE(m_boxes->shown().size(), 1);
    QVERIFY2(m_boxes->last().text.startsWith(QStringLiteral("The regular expression cannot be read:\n")),
             qPrintable(m_boxes->last().text));
    // The position is where reading the expression failed: 7 is the end of "need(le", whose
    // bracket is still open.
    QVERIFY(m_boxes->last().text.endsWith(QStringLiteral(" (position 7)")));
    QCOMPARE(m_boxes->last().type, unsigned(Box::Ok | Box::IconWarning));
    QCOMPARE(window.Results().rowCount(), 1);
    QCOMPARE(ArchiveFile::KeyDerivationCount(), derivations + 1); // nothing was read

    // Read plainly, the same text is searched with the password the window kept.
    window.findChild<QCheckBox *>("findResultsExpression")->setChecked(false);
    window.findChild<QLineEdit *>("findResultsText")->setText("NEEDLE");
    QTest::keyClick(window.findChild<QLineEdit *>("findResultsText"), Qt::Key_Return);
    QCOMPARE(window.Results().rowCount(), 1);
    // A second derivation, as the archive is read again for this search.
    QCOMPARE(ArchiveFile::KeyDerivationCount(), derivations + 2);
    QCOMPARE(m_boxes->shown().size(), 1);

    // From the keyboard: an option ticked with Space, Enter on it searches again.
    window.findChild<QLineEdit *>("findResultsText")->setText("ne+d(le)?$");
    auto *expression = window.findChild<QCheckBox *>("findResultsExpression");
    expression->setFocus();
    QTest::keyClick(expression, Qt::Key_Space);
    QVERIFY(expression->isChecked());
    QTest::keyClick(expression, Qt::Key_Return);
    QCOMPARE(shownRows(window.ShownRows()), QStringList{"C|1|a [needle]"});
    // The test does not empty the cache before this search. The third derivation therefore shows
    // that a finished search leaves no key behind for the next one.
    QCOMPARE(ArchiveFile::KeyDerivationCount(), derivations + 3);
    QCOMPARE(m_boxes->shown().size(), 1);
}

void TestSearch::resultsWindowShowsALongLineAroundItsHit()
{
    // The line has 606 characters, and the hit stands from 300 to 306.
    const QString line = QString(300, QLatin1Char('x')) + QStringLiteral("NEEDLE") + QString(300, QLatin1Char('y'));
    QVERIFY(writeArchiveFile(workFile("Long.kvn"), line.toUtf8(), "pw"));
    const QString folder = workFile(QString());
    CFindResults window([folder] { return ArchiveSearch::FolderArchives(folder); }, {});
    QVERIFY(window.Search("needle", {}, "pw"));
    const QStringList rows = shownRows(window.ShownRows());
    QCOMPARE(rows.size(), 1);
    const QString ellipsis(QChar(0x2026));
    // The shown part has 40 characters before the hit and kShownCharacters in all, so after the 40
    // and the 6 of the hit there is room for kShownCharacters - 46. The ellipses mark the two cut
    // ends and are not counted.
    QCOMPARE(rows.first(), QStringLiteral("Long|1|") + ellipsis + QString(40, QLatin1Char('x')) + QStringLiteral("[NEEDLE]")
                               + QString(SearchResults::kShownCharacters - 46, QLatin1Char('y')) + ellipsis);
    const QModelIndex cell = window.ShownRows().index(0, 0);
    // These roles keep the place in the whole line, 300, although in the shown text the hit starts
    // at 41, after the ellipsis and the 40 characters. Opening the hit needs the former.
    QCOMPARE(cell.data(SearchResults::ColumnRole).toInt(), 300);
    QCOMPARE(cell.data(SearchResults::LengthRole).toInt(), 6);
}

// Each answer belongs to the selection in the same place of its list. The "not found" message is
// expected where there is no hit at all, or where Yes was given and no further hit follows.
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
    // The caret at 12 lies behind the first hit, yet the first stop is 0 to 5: Find takes no
    // account of the caret.
    QTest::newRow("caret in the middle: still from the top") << "Alpha beta ALPHA" << "alpha" << 12 << QList<bool>{false}
                                                             << QList<Range>{{0, 5}} << false;
    QTest::newRow("overlapping aa") << "aaaa" << "aa" << 0 << QList<bool>{true, true, true}
                                    << QList<Range>{{0, 2}, {1, 3}, {2, 4}} << true;
    // After the hit at 3 the next start is 4, the length of the text, and a start at the end
    // begins at the top again. With "alpha" the start after the last hit is 12 of 16, so the
    // search ends there instead.
    QTest::newRow("one character: again from the top") << "abca" << "a" << 0 << QList<bool>{true, true, false}
                                                        << QList<Range>{{0, 1}, {3, 4}, {0, 1}} << false;
    QTest::newRow("hit at the very end") << "find the END" << "end" << 0 << QList<bool>{false}
                                         << QList<Range>{{9, 12}} << false;
    QTest::newRow("accented case pair") << QStringLiteral(u"Città e CITTÀ") << QStringLiteral(u"città") << 0 << yesYes
                                        << QList<Range>{{0, 5}, {8, 13}} << true;
    // Each letter fills two positions, so the selections are two wide and the second begins at 5.
    QTest::newRow("case pair beyond 16 bits") << QStringLiteral(u"\U00010400 x \U00010428") << QStringLiteral(u"\U00010428")
                                              << 0 << yesYes << QList<Range>{{0, 2}, {5, 7}} << true;
    // The e is at 2, the line end at 3 and the t at 4, so the selection crosses the break and ends
    // at 5.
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
    // The archive is stored with CR LF while the rows are written with LF. In the editor the break
    // is one character, which keeps the row's positions and the later comparison with text valid.
    auto window = windowWithText(QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    QVERIFY(window);
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(caret);
    editor->setTextCursor(cursor);

    Questions questions(window.get());
    // The answers are scripted before Find is sent, because that call returns only when the search
    // has ended.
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
    // The focus ends in the editor in both cases, after a stop at a hit and after the "not found"
    // message.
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
    // The keys go to the question's window and not to a button. Return has to count as Yes, which
    // brings the second stop, and Escape as No, which leaves that hit selected without a message.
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
    // The empty name loads no file and so covers the texts built into the program; the row only
    // gets a readable name in its place.
    for (const char *language : {"", "English.lng", "Italiano.lng", "Espanol.lng", "Deutsch.lng", "Francais.lng"})
        QTest::newRow(*language ? language : "built-in") << QString::fromLatin1(language);
}

// The question's window: translated, its icons and tooltips, above the main window, no
// close box, not modal, F1 for its help; it leaves the editor's selection alone.
void TestSearch::questionWindow()
{
    QFETCH(QString, language);
    // Load returns 0 when the catalogue was read.
    if (!language.isEmpty())
        QCOMPARE(m_app->Language().Load(m_folder->filePath(language)), 0);
    auto window = windowWithText("one needle");
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const CLanguage &catalogue = m_app->Language();

    Questions questions(window.get());
    QString label, yesText, noText, yesTip, noTip, caption;
    // Apart from the icons, the flags start at the opposite of what is expected, so a step that
    // did not run can't pass the checks below.
    int yesIcon = 0, noIcon = 0;
    bool modal = true, closeBox = true, owned = false, placed = false;
    Range selectionWhileAsked;
    // The step only collects values and leaves the checks for later. A failing QCOMPARE returns
    // from the function it stands in; here that would be the step, and the question would go on
    // waiting without an answer.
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
        // The editor's geometry is relative to its parent, so it is moved to screen coordinates
        // before the comparison with the question's frame. The question must not cover the text in
        // which the hit is selected.
        placed = !question->frameGeometry().intersects(window->Item<QPlainTextEdit>(Ctl::Editor)->geometry().translated(
            window->mapToGlobal(QPoint(0, 0))));
        selectionWhileAsked = selectionOf(*window);
        // F1 is pressed while the question still waits and must not answer it; the help context it
        // leaves is checked after the search.
        QTest::keyClick(question, Qt::Key_F1);
        clickItem(question, Ctl::FindNext::No);
    });
    window->Item<CFindEdit>(Ctl::FindText)->setText("needle");
    window->SendCommand(Ctl::Find);

    QCOMPARE(questions.stops.size(), 1);
    QCOMPARE(label, catalogue.Translate(QStringLiteral("Find Next ?")));
    QCOMPARE(yesText, catalogue.Translate(QStringLiteral("&Yes")));
    QCOMPARE(noText, catalogue.Translate(QStringLiteral("&No")));
    // The comparisons above would also pass if the text were English on both sides, so this asks
    // for a real translation.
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
    // The viewer is a window of its own and would otherwise stay open after this test.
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
        // A new cursor stands at the start of the document, so the text goes in before the hit and
        // moves it from 4 to 8.
        QTextCursor cursor(editor->document());
        cursor.insertText(QStringLiteral("TWO ")); // "TWO one two": the next start is 5
        clickItem(question, Ctl::FindNext::Yes);
    });
    questions.no();
    window->Item<CFindEdit>(Ctl::FindText)->setText("two");
    window->SendCommand(Ctl::Find);
    QCOMPARE(questions.stops.size(), 2);
    QCOMPARE(questions.stops.at(0).selection, Range(4, 7));
    // The search goes on from 5 in the changed text and finds the word at 8. The TWO added at 0
    // lies before that start and is passed over.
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
    // Only the search over all archives asks for a password; the open archive's own search must
    // not, so nothing is queued for it.
    if (field == Ctl::FindAllText)
        queueModalSteps({typePassword("pw")}, &seen);
    Questions questions(window.get());
    questions.no();
    auto *edit = window->Item<CFindEdit>(field);
    edit->setText("needle");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    // Both fields lead to the same stop: Notes, the only archive, at 2 to 8.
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
    // Gives a dialog or question that was posted for later the chance to appear before the checks.
    QCoreApplication::processEvents();
    QVERIFY(seen.isEmpty());
    QVERIFY(questions.stops.isEmpty());
    QVERIFY(m_boxes->shown().isEmpty());
    // The focus goes to the empty field that belongs to the command.
    QCOMPARE(window->focusWidget(), window->GetDlgItem(field));
    // An empty Find in All must not close the open archive either.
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
        // The save question may come only when the search is over. The step notes whether the Find
        // Next question had gone by then, and Abort keeps the program running.
        queueModalSteps({[&](QWidget *dialog) {
                      questionGoneBeforeSaveQuestion = !anyQuestionShown();
                      clickItem(dialog, Ctl::SaveChanges::Abort);
                  }},
                 &seen);
    }
    Questions questions(window.get());
    // The step presses neither Yes nor No: the click on the main window's button has to end the
    // question by itself.
    questions.then([&](CProsegui *) {
        if (edited)
            QTextCursor(editor->document()).insertText(QStringLiteral("edited "));
        // A click on the main window's button, as the user would.
        window->Item<CButtonST>(command)->click();
    });
    // The second Find brings a question of its own, which this No ends.
    if (command == Ctl::Find)
        questions.no();
    window->Item<CFindEdit>(Ctl::FindText)->setText("alpha");
    window->SendCommand(Ctl::Find);
    QVERIFY(!anyQuestionShown());

    if (command == Ctl::Close) {
        // The command runs on a later turn of the event loop, after the search has returned, so
        // the result is waited for.
        QTRY_VERIFY(!window->IsArchiveOpen());
        // Close ends the archive and not the window, whose result is therefore still 0.
        QCOMPARE(window->result(), 0);
    } else if (command == Ctl::Exit && !edited) {
        QTRY_COMPARE(window->result(), int(IDOK));
    } else if (command == Ctl::Exit) {
        QTRY_COMPARE(seen, QStringList{"CSalva"});
        QVERIFY(questionGoneBeforeSaveQuestion);
        // Abort in the save question cancels the exit: the window has not ended, and the archive
        // is open with its edit.
        QCOMPARE(window->result(), 0);
        QVERIFY(window->IsArchiveOpen());
        QCOMPARE(editor->toPlainText(), QStringLiteral("edited Alpha beta ALPHA"));
    } else {
        // The new Find starts at the top again.
        QTRY_COMPARE(questions.stops.size(), 2);
        QCOMPARE(questions.stops.at(1).selection, Range(0, 5));
    }
    // One more turn of the event loop, so that a question still on its way is counted below.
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
    // No at the hit ends the run there: B stays open with the word selected, and C is not reached.
    QTest::newRow("only in B, No at B") << onlyInB << QList<bool>{false} << QList<Stop>{{"B", {4, 10}}} << "B" << false;
    // Yes leaves B, and C has no hit. The run ends with no archive open and with the "not found"
    // message, although a hit was shown on the way.
    QTest::newRow("only in B, Yes at B") << onlyInB << QList<bool>{true} << QList<Stop>{{"B", {4, 10}}} << "" << true;
    // In the last archive Yes ends differently from the row above: with nothing left to go on to,
    // C stays open at its hit and nothing is said.
    QTest::newRow("only in C, Yes at C") << QStringList{nothing, nothing, "needle"} << QList<bool>{true}
                                         << QList<Stop>{{"C", {0, 6}}} << "C" << false;
    // The run stops at both hits in A before it leaves it, then passes over B, where there is
    // none.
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
    // One answer is enough for the run over all three archives.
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
    // The wait cursor set for the run has to be taken off again, whichever way the run ends.
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(window->IsArchiveOpen(), !openAfter.isEmpty());
    QCOMPARE(statusOf(*window), openAfter);
    auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
    if (openAfter.isEmpty()) {
        // -1 means that no entry of the list is selected.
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
    // The files are read from the folder again, since searching them must not change what they
    // hold.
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
    // Writing the three version-3 archives may leave a key in the cache, so it is emptied before
    // the count is taken.
    ArchiveFile::ClearKeyCache();
    const int before = ArchiveFile::KeyDerivationCount();

    auto window = createMainWindow(m_app.get());
    QStringList seen;
    queueModalSteps({typePassword("pw")}, &seen);
    Questions questions(window.get());
    // Yes leaves the version-2 archive B and No stops at D, so the run passes over every one of
    // the four archives.
    questions.yes();
    questions.no();
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);

    QCOMPARE(seen, QStringList{"CPwdOnly"});
    QCOMPARE(questions.stops, (QList<Stop>{{"B", {2, 8}}, {"D", {4, 10}}}));
    // A, C and D share this one derivation; B needs none.
    QCOMPARE(ArchiveFile::KeyDerivationCount(), before + 1);
    QCOMPARE(window->ArchiveFormat(), ArchiveFile::FormatVersion::V3);
    QVERIFY(m_boxes->shown().isEmpty());
    // The same password and salt once more, outside the run. Had the run left its key in the
    // cache, the count would stay at one more than before instead of two.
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
    // Each text the editor takes on is recorded, so one that was shown for a moment and then
    // replaced is caught as well.
    connect(editor, &QPlainTextEdit::textChanged, editor, [&] { shownTexts << editor->toPlainText(); });
    QStringList seen;
    queueModalSteps({typePassword("pw")}, &seen);
    Questions questions(window.get());
    // Yes at C, the last archive, leaves it open and brings no message, as the last checks
    // confirm.
    questions.yes();
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);
    QCOMPARE(questions.stops, (QList<Stop>{{"C", {2, 8}}}));
    QVERIFY(!shownTexts.join(QLatin1Char('|')).contains(QStringLiteral("SECRET")));
    // An archive without a hit is searched without being shown, A as much as B.
    QVERIFY(!shownTexts.join(QLatin1Char('|')).contains(QStringLiteral("first")));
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
    // Escape in the password dialog cancels the run before it has touched the open archive or its
    // edit.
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
    // The open archive would still be saved under its own password.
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
    // Other was written after the window had read the folder, so the list has to be read again.
    window->RefreshArchiveList();
    const QByteArray notesBefore = readAll(workFile("Notes.kvn"));
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    QTextCursor(editor->document()).insertText(QStringLiteral("edited "));
    // The hook answers false at the first step of the save that asks it, which makes the save
    // fail.
    if (answer == QLatin1String("fail"))
        m_hooks->setSaveHook([](ArchiveFile::SaveStep, const QString &) { return false; });
    // Not saving brings a message box as well; its answer has to be set before the run, as with
    // the dialogs.
    if (answer == QLatin1String("dont"))
        m_boxes->answer(Box::IdYes); // lose the changes

    QStringList seen;
    QString offered, repeated;
    // The dialogs come in this order: the search password first, then the save question for the
    // open archive.
    queueModalSteps({typePassword("typed"),
              [&](QWidget *dialog) {
                  auto *salva = static_cast<CDialog *>(dialog);
                  offered = salva->GetDlgItemText(Ctl::SaveChanges::Password);
                  repeated = salva->GetDlgItemText(Ctl::SaveChanges::Repeat);
                  // The "save" and "fail" rows both press Save; only the hook tells them apart.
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
    // The hook is removed before the first check, since a failing check leaves the function and
    // would skip it.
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
            // Notes was saved under its own password, so the one typed for the search can't read
            // it.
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
        // The file has the same bytes after a failed save as after an abort.
        QCOMPARE(readAll(workFile("Notes.kvn")), notesBefore);
        // No second save question and no "not found": the run simply ended.
        const int errors = answer == QLatin1String("fail") ? 2 : 0; // the file error, then string 105
        QCOMPARE(m_boxes->shown().size(), errors);
        for (const MessageBoxRecord &box : m_boxes->shown())
            QVERIFY(box.text != notFoundText("needle"));
        // The archive left open keeps its own password, for its next save too.
        QString offeredAfter;
        // seen goes on collecting here, but only the offered password matters; Abort leaves the
        // archive as it was.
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
    // The row with an edit also needs an answer to the save question that comes when the run wants
    // to leave the archive.
    QList<ModalStep> modals{typePassword(searchPassword)};
    if (edit)
        modals << [](QWidget *dialog) { clickItem(dialog, Ctl::SaveChanges::Abort); };
    queueModalSteps(modals, &seen);
    Questions questions(window.get());
    // With the wrong password the text reads as garbage without a hit. No question is expected
    // then, and one that came without a step would fail the test.
    if (searchPassword == QLatin1String("pw")) {
        questions.then([&window, edit](CProsegui *question) {
            if (edit) {
                QTextCursor end(window->Item<QPlainTextEdit>(Ctl::Editor)->document());
                // Added at the end of the text, so that the hit in front of it keeps its place.
                end.movePosition(QTextCursor::End);
                end.insertText(QStringLiteral(" mine"));
            }
            // Yes makes the run go on to Z and so leave Old, which is the moment the save question
            // depends on.
            clickItem(question, Ctl::FindNext::Yes);
        });
    }
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);

    QCOMPARE(seen, edit ? (QStringList{"CPwdOnly", "CSalva"}) : QStringList{"CPwdOnly"});
    // The bytes are the same in all three rows: two never save, and in the third the save question
    // is aborted.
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
    // Yes leaves A behind, so when Z can't be opened there is no archive to stay at.
    questions.yes();
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);
    QCOMPARE(questions.stops, (QList<Stop>{{"A", {2, 8}}}));
    QVERIFY(!window->IsArchiveOpen());
    QVERIFY(m_boxes->shown().isEmpty());
    // The controls follow: with no archive open there is nothing to close.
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
    // Close is pressed in the main window while the question waits in A. It has to end the
    // question and the run and then close the archive.
    questions.then([&](CProsegui *) { window->Item<CButtonST>(Ctl::Close)->click(); });
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);
    // The close runs only after the search has returned, so it is waited for.
    QTRY_VERIFY(!window->IsArchiveOpen());
    QCoreApplication::processEvents();
    QCOMPARE(questions.stops, (QList<Stop>{{"A", {2, 8}}})); // B is never reached
    QVERIFY(m_boxes->shown().isEmpty());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(asksPasswordToOpen(*window, "A", "pw")); // the password went with the archive
}

void TestSearch::findInAllOpensOnlyArchivesWithHits_data()
{
    QTest::addColumn<QList<int>>("withHits"); // of 12 archives A..L
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("shown");    // the archives the editor showed
    // An archive that stays open at the end of the run adds no write, only one that the run
    // leaves.
    QTest::addColumn<int>("settingsWrites");  // LastFile of each archive left
    QTest::addColumn<bool>("notFound");

    // L is the last of the twelve and the run ends in it, with Yes as well as with No, so no
    // archive is left and nothing is written.
    QTest::newRow("in the last, No") << QList<int>{11} << QList<bool>{false} << QStringList{"L"} << 0 << false;
    QTest::newRow("in the last, Yes") << QList<int>{11} << QList<bool>{true} << QStringList{"L"} << 0 << false;
    QTest::newRow("in two, Yes at both") << QList<int>{2, 7} << QList<bool>{true, true} << QStringList{"C", "H"} << 2
                                         << true;
    QTest::newRow("in the first, Yes") << QList<int>{0} << QList<bool>{true} << QStringList{"A"} << 1 << true;
    QTest::newRow("nowhere") << QList<int>{} << QList<bool>{} << QStringList{} << 0 << true;
}

// Archives without a hit are searched without being opened: the editor shows only those
// with one, and the settings file is written for those the run leaves, not for every
// archive it passes.
void TestSearch::findInAllOpensOnlyArchivesWithHits()
{
    QFETCH(QList<int>, withHits);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, shown);
    QFETCH(int, settingsWrites);
    QFETCH(bool, notFound);
    for (int i = 0; i < 12; ++i) {
        const QString name(QChar('A' + i));
        // Both texts end in the archive's letter, which is how the editor's handler tells them
        // apart. In a text with a hit the needle stands from 4 to 10.
        const QString text = withHits.contains(i) ? QStringLiteral("the needle of %1").arg(name) : QStringLiteral("only %1").arg(name);
        QVERIFY(writeArchiveFile(workFile(name + ".kvn"), text.toUtf8(), "pw"));
    }
    auto window = createMainWindow(m_app.get());
    QStringList shownArchives;
    auto *editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    connect(editor, &QPlainTextEdit::textChanged, editor, [&] {
        const QString text = editor->toPlainText();
        // Emptying the editor changes its text as well; that is no archive shown.
        if (!text.isEmpty())
            shownArchives << text.right(1);
    });
    queueModalSteps({typePassword("pw")});
    Questions questions(window.get());
    for (bool yes : answers)
        yes ? questions.yes() : questions.no();
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    // Taken right before the command, since starting the program and its window may write settings
    // too.
    const int writes = CIni::FileWrites();
    window->SendCommand(Ctl::FindAll);
    QCOMPARE(CIni::FileWrites() - writes, settingsWrites);
    QCOMPARE(shownArchives, shown);
    QCOMPARE(questions.stops.size(), withHits.size());
    for (int i = 0; i < withHits.size(); ++i)
        QCOMPARE(questions.stops.at(i), (Stop{QString(QChar('A' + withHits.at(i))), {4, 10}}));
    QCOMPARE(m_boxes->shown().size(), notFound ? 1 : 0);
    // In these rows an archive is open at the end exactly when "not found" was not said.
    QCOMPARE(window->IsArchiveOpen(), !notFound);
}

void TestSearch::shiftEnterListsEveryHit()
{
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "nothing", "pw"));
    // The hit lines differ in length and stand behind CR LF line ends, so their places in the
    // editor below depend on how line ends are counted.
    QVERIFY(writeArchiveFile(workFile("B.kvn"), "first line\r\nthe needle here\r\nand a NEEDLE", "pw"));
    QVERIFY(writeArchiveFile(workFile("C.kvn"), "needle in C", "other"));
    QVERIFY(writeArchiveFile(workFile("D.kvn"), "line one\r\nline two\r\nneedle in D", "pw"));
    auto window = createMainWindow(m_app.get());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // A, open and edited, stays as it is: nothing is opened or left for the list.
    QVERIFY(!asksPasswordToOpen(*window, "A", "pw") || window->IsArchiveOpen());
    QVERIFY(window->IsArchiveOpen());
    // The edit makes A an archive that can't be left without a question, so a list that opened or
    // closed something would be noticed.
    QTextCursor(window->Item<QPlainTextEdit>(Ctl::Editor)->document()).insertText(QStringLiteral("edited "));
    QStringList seen;
    queueModalSteps({typePassword("pw")}, &seen);
    Questions questions(window.get());
    auto *field = window->Item<CFindEdit>(Ctl::FindAllText);
    field->setText("needle");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(seen, QStringList{"CPwdOnly"});
    // Shift+Enter lists the hits in one go and asks no Find Next question on the way.
    QVERIFY(questions.stops.isEmpty());
    QCOMPARE(statusOf(*window), QStringLiteral("A"));
    QCOMPARE(window->Item<QPlainTextEdit>(Ctl::Editor)->toPlainText(), QStringLiteral("edited nothing"));

    // The results window is a child of the main window, which is how the test gets hold of it.
    auto *results = window->findChild<CFindResults *>();
    QVERIFY(results);
    QVERIFY(results->isVisible());
    QCOMPARE(shownRows(results->ShownRows()),
             (QStringList{"B|2|the [needle] here", "B|3|and a [NEEDLE]", "D|3|[needle] in D"}));
    QCOMPARE(results->findChild<QLabel *>("findResultsCount")->text(), QStringLiteral("3 hits in 2 archives"));
    auto *notSearched = results->findChild<QListWidget *>("findResultsNotSearched");
    QCOMPARE(notSearched->count(), 1);
    QCOMPARE(notSearched->item(0)->text(), QStringLiteral("C: another password"));

    // Enter on B's second hit: the save question for A, then B open at the hit.
    m_boxes->answer(Box::IdYes); // lose the changes
    queueModalSteps({pressItem(Ctl::SaveChanges::DontSave)}, &seen);
    results->View()->setFocus();
    results->View()->setCurrentIndex(results->ShownRows().index(1, 0));
    QTest::keyClick(results->View(), Qt::Key_Return);
    QCOMPARE(seen, (QStringList{"CPwdOnly", "CSalva"}));
    QCOMPARE(statusOf(*window), QStringLiteral("B"));
    QCOMPARE(window->Item<QPlainTextEdit>(Ctl::Editor)->textCursor().selectedText(), QStringLiteral("NEEDLE"));
    // The lines before it have 10 and 15 characters, each with a line end of one: 11 + 16 = 27,
    // and NEEDLE stands six characters into the third line. Counting CR and LF separately would
    // give 35.
    QCOMPARE(selectionOf(*window), Range(33, 39));
    QVERIFY(results->isVisible());
    QCOMPARE(m_app->Ini().ReadText(Setting::LastFile), QStringLiteral("B"));
    // The next hit, in D: B is left without a question, D opens at its hit.
    results->View()->setCurrentIndex(results->ShownRows().index(2, 0));
    QTest::keyClick(results->View(), Qt::Key_Return);
    QCOMPARE(statusOf(*window), QStringLiteral("D"));
    // Two lines of 8 characters and their line ends come before it, so D's hit begins at 18.
    QCOMPARE(selectionOf(*window), Range(18, 24));
    // No further dialog came: B was not edited, and D opens with the password the results window
    // holds.
    QCOMPARE(seen.size(), 2);

    // Lock: the window closes and lets go of the hits.
    window->SendCommand(Cmd::LockNow);
    // Waited for, since the window may close on a later turn of the event loop than the lock
    // command.
    QTRY_VERIFY(!results->isVisible());
    QCOMPARE(results->Results().rowCount(), 0);
    QVERIFY(results->Password().isEmpty());
    QCOMPARE(m_boxes->shown().size(), 1); // A's changes lost, as asked
}

void TestSearch::listAllInTheQuestion()
{
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "a needle", "pw"));
    QVERIFY(writeArchiveFile(workFile("B.kvn"), "needle, needle", "pw"));
    auto window = createMainWindow(m_app.get());
    queueModalSteps({typePassword("pw")});
    Questions questions(window.get());
    bool offered = false;
    questions.then([&offered](CProsegui *question) {
        // Read while the question is on screen, before the click on the button ends it.
        offered = question->Item<QWidget>(Ctl::FindNext::ListAll)->isVisible();
        clickItem(question, Ctl::FindNext::ListAll);
    });
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    window->SendCommand(Ctl::FindAll);
    QVERIFY(offered);
    // The run ends at the hit, as No ends it, and every hit is listed.
    QCOMPARE(questions.stops, (QList<Stop>{{"A", {2, 8}}}));
    QCOMPARE(statusOf(*window), QStringLiteral("A"));
    QCOMPARE(selectionOf(*window), Range(2, 8));
    auto *results = window->findChild<CFindResults *>();
    QVERIFY(results && results->isVisible());
    // One hit in A and two in B: the list covers the whole folder and not only what came after the
    // stop.
    QCOMPARE(results->findChild<QLabel *>("findResultsCount")->text(), QStringLiteral("3 hits in 2 archives"));
    QVERIFY(m_boxes->shown().isEmpty());
    // Find in the open archive offers no list.
    bool offeredThere = true;
    // A step may be added once the earlier ones are used up; it is kept for the next question.
    questions.then([&offeredThere](CProsegui *question) {
        offeredThere = question->Item<QWidget>(Ctl::FindNext::ListAll)->isVisible();
        clickItem(question, Ctl::FindNext::No);
    });
    window->Item<CFindEdit>(Ctl::FindText)->setText("needle");
    window->SendCommand(Ctl::Find);
    QVERIFY(!offeredThere);
}

// The hits are of the working folder's archives: another folder closes their window.
void TestSearch::otherFolderClosesTheHits()
{
    QVERIFY(writeArchiveFile(workFile("A.kvn"), "a needle", "pw"));
    QTemporaryDir other;
    // An archive of the same name but with another text, so rows kept from the first folder would
    // look valid and open the wrong file.
    QVERIFY(writeArchiveFile(other.filePath("A.kvn"), "another needle", "pw"));
    auto window = createMainWindow(m_app.get());
    queueModalSteps({typePassword("pw")});
    window->Item<CFindEdit>(Ctl::FindAllText)->setText("needle");
    // This command lists the hits directly, without a question on the way, so the test needs no
    // Questions object.
    window->SendCommand(Cmd::FindAllListed);
    auto *results = window->findChild<CFindResults *>();
    QVERIFY(results && results->isVisible());
    QCOMPARE(results->Results().rowCount(), 1);
    queueModalSteps({chooseFolder(other.path())});
    window->SendCommand(Ctl::ChangeFolder);
    // The working folder is kept with a slash at its end.
    QCOMPARE(window->WorkingFolder(), other.path() + QLatin1Char('/'));
    QVERIFY(!results->isVisible());
    QCOMPARE(results->Results().rowCount(), 0);
    // The password goes with the hits, so a results window that has been closed this way can't
    // search the new folder with it.
    QVERIFY(results->Password().isEmpty());
}

// QTEST_MAIN creates the QApplication that the windows need and runs the slots. The class is
// declared in a source file with Q_OBJECT, so its moc output has to be included below, after the
// class.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
