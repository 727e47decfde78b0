/*
 * Runs a line merge and git on the same texts and compares the bytes, and checks how the file
 * names of conflict copies are read against fixed tables. AddMergeCases fills one table of three
 * texts for two tests: one compares the unresolved merge and its markers, the other sets a side on
 * the regions and joins them with Assemble. gitMergeFile is the way to git for both and for the
 * two-way test; it overwrites the same files in m_folder on each call, so calls must not overlap.
 * initTestCase has to pass first, since those comparisons need the folder and the git program.
 */
#include "core/archive/ConflictCopies.h"
#include "core/history/TextMerge.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The three-way line merge against `git merge-file` on the same texts, the regions a merge
// window works on, and the names of sync programs' conflict copies.
class TestMerge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test pairs a slot with the one of the same name plus _data, calls that first and then
    // runs the test once for each row. Renaming one of a pair without the other leaves the test
    // without its rows.
    void mergeEqualsGitMergeFile_data();
    void mergeEqualsGitMergeFile();
    void chosenSideEqualsGitFavouringIt_data();
    void chosenSideEqualsGitFavouringIt();
    void twoWayConflictsGiveBackEitherSide_data();
    void twoWayConflictsGiveBackEitherSide();
    void conflictShowsEachSideAndTheCommonVersion();
    void linesMergedCountsTheOtherSidesChanges_data();
    void linesMergedCountsTheOtherSidesChanges();

    void recognisesConflictCopies_data();
    void recognisesConflictCopies();
    void findsTheCopiesOfEachArchive();

private:
    struct Git
    {
        // Stays -1 when no result came from git, because the failure paths return a default Git.
        // No finished run of merge-file is expected to give this value.
        int exitCode = -1;
        QByteArray output;
    };
    // `git merge-file -p` on the three texts written into the test's own folder.
    Git gitMergeFile(const QByteArray &base, const QByteArray &ours, const QByteArray &theirs,
                     const QStringList &options = {});

    QTemporaryDir m_folder;
};

namespace {

const TextMerge::Labels kLabels; // "ours", "base", "theirs": the -L names given to git below

QByteArray Lines(int from, int to, const QByteArray &lineEnd = "\n")
{
    QByteArray text;
    for (int line = from; line <= to; ++line)
        text += "line " + QByteArray::number(line) + lineEnd;
    return text;
}

QByteArray Replaced(QByteArray text, const QByteArray &before, const QByteArray &after)
{
    return text.replace(before, after);
}

// The cases of three texts: base, this side's edit, the other side's edit.
void AddMergeCases()
{
    // The column names are the ones QFETCH asks for in the tests, and each row streams its values
    // in this order: base, ours, theirs.
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("theirs");
    const QByteArray base = Lines(1, 8);
    QTest::newRow("additions at both ends") << base << "first\n" + base << base + "last\n";
    QTest::newRow("edits in different lines")
        << base << Replaced(base, "line 2\n", "line two\n") << Replaced(base, "line 6\n", "line six\n");
    // Identical changes on both sides are no conflict to git, and the edit must appear once in the
    // result.
    QTest::newRow("the same edit on both sides")
        << base << Replaced(base, "line 4\n", "line four\n") << Replaced(base, "line 4\n", "line four\n");
    QTest::newRow("both sides deleting the same line")
        << base << Replaced(base, "line 5\n", "") << Replaced(base, "line 5\n", "");
    QTest::newRow("each side deleting another line")
        << base << Replaced(base, "line 2\n", "") << Replaced(base, "line 7\n", "");
    QTest::newRow("conflicting edits")
        << base << Replaced(base, "line 4\n", "ours 4\n") << Replaced(base, "line 4\n", "theirs 4\n");
    QTest::newRow("conflicting edits and a clean one")
        << base << Replaced(Replaced(base, "line 4\n", "ours 4\n"), "line 1\n", "one\n")
        << Replaced(Replaced(base, "line 4\n", "theirs 4\n"), "line 8\n", "eight\n");
    QTest::newRow("edit against deletion")
        << base << Replaced(base, "line 3\n", "three\n") << Replaced(base, "line 3\n", "");
    QTest::newRow("two conflicts")
        << base << Replaced(Replaced(base, "line 2\n", "o2\n"), "line 7\n", "o7\n")
        << Replaced(Replaced(base, "line 2\n", "t2\n"), "line 7\n", "t7\n");
    const QByteArray crlf = Lines(1, 8, "\r\n");
    QTest::newRow("CR LF edits in different lines")
        << crlf << Replaced(crlf, "line 2\r\n", "line two\r\n") << Replaced(crlf, "line 7\r\n", "line seven\r\n");
    QTest::newRow("CR LF conflicting edits")
        << crlf << Replaced(crlf, "line 5\r\n", "ours\r\n") << Replaced(crlf, "line 5\r\n", "theirs\r\n");
    // Bytes such as \xe9 before a line end are not valid UTF-8, so a merge that decoded and
    // re-encoded the text would not give them back. A hex escape runs on for as long as hex digits
    // follow; here the next character is never one, and new rows need the same care.
    const QByteArray cp1252 = "Caf\xe9\nna\xefve\n\x80 10\nSch\xf6n\n\x93quoted\x94\n";
    QTest::newRow("cp1252 edits in different lines")
        << cp1252 << Replaced(cp1252, "Caf\xe9\n", "Caf\xe9 cr\xe8me\n") << Replaced(cp1252, "Sch\xf6n\n", "Sch\xf6ne\n");
    QTest::newRow("cp1252 conflicting edits")
        << cp1252 << Replaced(cp1252, "\x80 10\n", "\x80 11\n") << Replaced(cp1252, "\x80 10\n", "\x80 12\xe9\n");
    // With nothing in the base both texts count as additions, although they share their first line
    // "a".
    QTest::newRow("empty base, different texts") << QByteArray() << QByteArray("a\nb\n") << QByteArray("a\nc\n");
    QTest::newRow("empty base, the same text") << QByteArray() << QByteArray("same\n") << QByteArray("same\n");
    QTest::newRow("base equal to ours") << base << base << Replaced(base, "line 3\n", "three\n");
    QTest::newRow("base equal to theirs") << base << Replaced(base, "line 3\n", "three\n") << base;
    QTest::newRow("all three equal") << base << base << base;
    // The last line has no line end. When it is part of a conflict, the marker that follows still
    // has to start on a line of its own.
    const QByteArray open = "a\nb\nc";
    QTest::newRow("no line end at the end, edits apart") << open << QByteArray("A\nb\nc") << QByteArray("a\nb\nC");
    QTest::newRow("no line end at the end, conflict there")
        << open << QByteArray("a\nb\nours") << QByteArray("a\nb\ntheirs");
    // This side changes nothing but the end of the last line, while the other edits the first
    // line.
    QTest::newRow("line end added on one side") << open << QByteArray("a\nb\nc\n") << QByteArray("A\nb\nc");
    QTest::newRow("CR LF without line end at the end, conflict there")
        << QByteArray("a\r\nb") << QByteArray("a\r\nours") << QByteArray("a\r\ntheirs");
    QTest::newRow("marker-like lines, edits apart")
        << "<<<<<<< x\n=======\n>>>>>>> y\n" + base << "<<<<<<< x\n=======\n>>>>>>> y\n" + Replaced(base, "line 1\n", "1\n")
        << "<<<<<<< x\n=======\n>>>>>>> y\n" + Replaced(base, "line 8\n", "8\n");
    // Runs of marker characters that belong to the text itself. In the row below the conflicting
    // lines also look like markers, 50 and 45 characters long, so text and markers must not be
    // mistaken for one another.
    const QByteArray markers = QByteArray(40, '<') + "\n" + QByteArray(40, '=') + "\n|||||||\n" + QByteArray(40, '>') + "\n";
    QTest::newRow("long marker-like lines, conflict")
        << markers + base << markers + Replaced(base, "line 3\n", QByteArray(50, '=') + "\n")
        << markers + Replaced(base, "line 3\n", QByteArray(45, '<') + " theirs\n");
    QTest::newRow("everything replaced") << base << QByteArray("mine\n") << QByteArray("yours\n");
    QTest::newRow("ours emptied, theirs edited") << base << QByteArray() << Replaced(base, "line 2\n", "two\n");
}

} // namespace

// A failure here makes Qt Test skip the other tests, so a missing git shows as one clear message
// instead of a failure in row after row.
void TestMerge::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty(), "git must be installed (build.sh test)");
}

// Writes the texts to files and runs git on them. The order ours, base, theirs is the one
// merge-file expects for its file arguments, and the three -L labels follow the same order.
// Swapping two entries would still run, but would compare another merge.
TestMerge::Git TestMerge::gitMergeFile(const QByteArray &base, const QByteArray &ours, const QByteArray &theirs,
                                       const QStringList &options)
{
    const QDir folder(m_folder.path());
    const struct
    {
        const char *name;
        // A reference is enough, because the caller's texts outlive this call.
        const QByteArray &text;
    } files[] = {{"ours", ours}, {"base", base}, {"theirs", theirs}};
    // With -p the result goes to standard output; without it git would write it into the file of
    // ours.
    QStringList arguments = {QStringLiteral("merge-file"), QStringLiteral("-p")};
    arguments += options;
    for (const char *label : {"ours", "base", "theirs"})
        arguments << QStringLiteral("-L") << QLatin1String(label);
    for (const auto &file : files) {
        QFile out(folder.filePath(QLatin1String(file.name)));
        // WriteOnly truncates the file, so a shorter text leaves nothing of the previous call's.
        // The QFile is closed at the end of each pass of the loop, which puts the text on disk
        // before git starts.
        if (!out.open(QIODevice::WriteOnly) || out.write(file.text) != file.text.size())
            return {};
        arguments << out.fileName();
    }
    QProcess git;
    // The output is compared byte for byte, and a setting such as merge.conflictStyle would change
    // what stands between the markers.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_folder.path()); // no one's git settings
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    git.setProcessEnvironment(environment);
    git.setWorkingDirectory(m_folder.path());
    git.start(QStringLiteral("git"), arguments);
    // waitForFinished is also false when git could not be started. A run that crashed is refused
    // too, since its exit code means nothing.
    if (!git.waitForFinished(60000) || git.exitStatus() != QProcess::NormalExit)
        return {};
    // The exit code of merge-file is its number of conflicts, so 0 stands for a clean merge.
    return {git.exitCode(), git.readAllStandardOutput()};
}

void TestMerge::mergeEqualsGitMergeFile_data()
{
    AddMergeCases();
}

void TestMerge::mergeEqualsGitMergeFile()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, theirs);
    const Git git = gitMergeFile(base, ours, theirs);
    // Sorts out runs without a usable count: -1 is gitMergeFile's own failure, git reports errors
    // with a high code such as 255, and counts are capped at 127.
    QVERIFY2(git.exitCode >= 0 && git.exitCode < 127, "git merge-file failed");

    const TextMerge::Result result = TextMerge::Merge(base, ours, theirs);
    QVERIFY(result.ok);
    // Compares clean against not clean; the number of conflicts is not held against git's exit
    // code.
    QCOMPARE(result.clean, git.exitCode == 0);
    // A result takes one of two forms: a clean one has its text in merged and no regions, while
    // one with conflicts has regions and an empty merged until the choices are made and Assemble
    // joins them.
    if (result.clean) {
        QCOMPARE(result.merged, git.output);
        QVERIFY(result.regions.empty());
    } else {
        QVERIFY(result.conflicts() > 0);
        QCOMPARE(result.openConflicts(), result.conflicts());
        QVERIFY(result.merged.isEmpty());
    }
    // Runs for clean rows as well, where the output must be the merged text without a marker.
    QCOMPARE(TextMerge::Markers(base, ours, theirs, kLabels), git.output);
}

void TestMerge::chosenSideEqualsGitFavouringIt_data()
{
    AddMergeCases();
}

// Taking one side in every conflict gives what git gives when it favours that side.
void TestMerge::chosenSideEqualsGitFavouringIt()
{
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, theirs);
    TextMerge::Result result = TextMerge::Merge(base, ours, theirs);
    // A clean result has no regions to set a choice on. Favouring a side affects conflicts alone,
    // so git's output with --ours must equal the plain merge.
    if (result.clean) {
        QCOMPARE(result.merged, gitMergeFile(base, ours, theirs, {QStringLiteral("--ours")}).output);
        return;
    }
    const struct
    {
        TextMerge::Choice choice;
        const char *option;
    } sides[] = {{TextMerge::Choice::Ours, "--ours"}, {TextMerge::Choice::Theirs, "--theirs"}};
    for (const auto &side : sides) {
        // Sets the choice on the regions of common text too, where it must make no difference to
        // Assemble. The second side overwrites the first one's choices in the same result.
        for (TextMerge::Region &region : result.regions)
            region.choice = side.choice;
        QCOMPARE(result.openConflicts(), 0);
        QCOMPARE(TextMerge::Assemble(result.regions), gitMergeFile(base, ours, theirs, {QLatin1String(side.option)}).output);
    }
}

void TestMerge::twoWayConflictsGiveBackEitherSide_data()
{
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<int>("conflicts");
    const QByteArray text = Lines(1, 9);
    QTest::newRow("one line changed") << text << Replaced(text, "line 5\n", "five\n") << 1;
    QTest::newRow("a line added at each end") << text << "zero\n" + text + "ten\n" << 2;
    QTest::newRow("a line deleted and one changed")
        << Replaced(text, "line 2\n", "") << Replaced(text, "line 8\n", "eight\n") << 2;
    QTest::newRow("CR LF") << Lines(1, 9, "\r\n") << Replaced(Lines(1, 9, "\r\n"), "line 4\r\n", "four\r\n") << 1;
    QTest::newRow("without line end at the end") << QByteArray("a\nb\nc") << QByteArray("a\nb\nd") << 1;
    // The whole text is one conflict whose side for ours is empty, so choosing ours must assemble
    // to an empty text.
    QTest::newRow("one side empty") << QByteArray() << text << 1;
    QTest::newRow("nothing in common") << QByteArray("x\ny\n") << QByteArray("p\nq\nr\n") << 1;
}

// Without a common version nothing is taken without a question: choosing one side in
// every conflict gives back exactly that side's text.
void TestMerge::twoWayConflictsGiveBackEitherSide()
{
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, theirs);
    QFETCH(int, conflicts);
    TextMerge::Result result = TextMerge::TwoWay(ours, theirs);
    QVERIFY(result.ok);
    QVERIFY(!result.clean);
    QCOMPARE(result.conflicts(), conflicts);
    // Checked on the common regions as well as on the conflicts: with two texts there is no base
    // to show anywhere.
    for (const TextMerge::Region &region : result.regions)
        QVERIFY(!region.hasBase);
    // Both sides are assembled from the same regions, which shows that a later choice fully
    // replaces an earlier one.
    for (const auto &[choice, expected] : {std::pair{TextMerge::Choice::Ours, ours}, std::pair{TextMerge::Choice::Theirs, theirs}}) {
        for (TextMerge::Region &region : result.regions)
            region.choice = choice;
        QCOMPARE(TextMerge::Assemble(result.regions), expected);
    }
    // Equal texts leave nothing to ask, so this is the clean case of a two-way merge.
    QVERIFY(TextMerge::TwoWay(ours, ours).clean);
    // An empty ours equals the empty base given to git, which then takes theirs without a conflict
    // and writes no markers, whereas TwoWay still asks. The outputs cannot be compared for that
    // row.
    if (!ours.isEmpty()) {
        // The markers are git's for an empty common version, with CR LF marker lines in a
        // text of CR LF lines (git ends them with LF alone there).
        QByteArray git = gitMergeFile({}, ours, theirs).output;
        // Each pattern includes its LF so that whole marker lines are changed. This relies on the
        // rows having no such line in their own texts.
        if (ours.contains("\r\n"))
            git.replace("<<<<<<< ours\n", "<<<<<<< ours\r\n").replace("=======\n", "=======\r\n").replace(">>>>>>> theirs\n", ">>>>>>> theirs\r\n");
        QCOMPARE(TextMerge::Markers({}, ours, theirs, kLabels, false), git);
    }
}

void TestMerge::conflictShowsEachSideAndTheCommonVersion()
{
    const QByteArray base = Lines(1, 6);
    TextMerge::Result result = TextMerge::Merge(base, Replaced(base, "line 3\n", "ours 3\n"),
                                                Replaced(Replaced(base, "line 3\n", "theirs 3\n"), "line 6\n", "six\n"));
    QCOMPARE(result.conflicts(), 1);
    // The three regions are the text before the conflict, the conflict, and the text after it.
    QCOMPARE(result.regions.size(), size_t(3));
    QCOMPARE(result.regions[0].common, QByteArray("line 1\nline 2\n"));
    const TextMerge::Region &conflict = result.regions[1];
    QVERIFY(conflict.hasBase);
    QCOMPARE(conflict.base, QByteArray("line 3\n"));
    QCOMPARE(conflict.ours, QByteArray("ours 3\n"));
    QCOMPARE(conflict.theirs, QByteArray("theirs 3\n"));
    QCOMPARE(result.regions[2].common, QByteArray("line 4\nline 5\nsix\n"));

    const struct
    {
        TextMerge::Choice choice;
        QByteArray line;
    } choices[] = {{TextMerge::Choice::Ours, "ours 3\n"},
                   {TextMerge::Choice::Theirs, "theirs 3\n"},
                   {TextMerge::Choice::Both, "ours 3\ntheirs 3\n"},
                   {TextMerge::Choice::Edited, "edited by hand\n"}};
    for (const auto &choice : choices) {
        result.regions[1].choice = choice.choice;
        // Set for all four choices, so the first three also show that text typed by hand is
        // ignored unless the choice is Edited.
        result.regions[1].edited = "edited by hand\n";
        QCOMPARE(TextMerge::Assemble(result.regions), "line 1\nline 2\n" + choice.line + "line 4\nline 5\nsix\n");
    }
}

void TestMerge::linesMergedCountsTheOtherSidesChanges_data()
{
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<int>("lines");
    const QByteArray base = Lines(1, 10);
    QTest::newRow("nothing changed there") << base << 0;
    QTest::newRow("one line changed") << Replaced(base, "line 7\n", "seven\n") << 1;
    QTest::newRow("three lines added") << base + "a\nb\nc\n" << 3;
    QTest::newRow("two lines deleted") << Replaced(base, "line 8\nline 9\n", "") << 2;
    QTest::newRow("two places") << Replaced(Replaced(base, "line 5\n", "5\n"), "line 9\n", "9\nnine\n") << 3;
}

void TestMerge::linesMergedCountsTheOtherSidesChanges()
{
    QFETCH(QByteArray, theirs);
    QFETCH(int, lines);
    const QByteArray base = Lines(1, 10);
    const TextMerge::Result result = TextMerge::Merge(base, Replaced(base, "line 1\n", "mine\n"), theirs);
    QVERIFY(result.clean);
    QCOMPARE(result.linesMerged, lines);
}

void TestMerge::recognisesConflictCopies_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("archive"); // empty: not a conflict copy
    QTest::addColumn<QString>("made");    // yyyy-MM-dd HH:mm:ss
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("origin");
    using ConflictCopies::Tool;
    // The strings go through fromUtf8 because one archive name has an umlaut. The tool travels as
    // an int, which needs no meta type of its own as a column.
    const auto row = [](const char *name, const char *fileName, const char *archive, const char *made, Tool tool,
                        const char *origin) {
        QTest::newRow(name) << QString::fromUtf8(fileName) << QString::fromUtf8(archive) << QString::fromUtf8(made)
                            << int(tool) << QString::fromUtf8(origin);
    };
    row("Syncthing", "Bank.sync-conflict-20270103-101010-ABCDEFG.kvn", "Bank", "2027-01-03 10:10:10", Tool::Syncthing,
        "ABCDEFG");
    row("Syncthing, dots and spaces in the name", "My bank.old.sync-conflict-20261231-235959-Q7X2PZ4.kvn",
        "My bank.old", "2026-12-31 23:59:59", Tool::Syncthing, "Q7X2PZ4");
    row("Syncthing, upper-case extension", "Bank.sync-conflict-20270103-101010-ABCDEFG.KVN", "Bank",
        "2027-01-03 10:10:10", Tool::Syncthing, "ABCDEFG");
    row("Nextcloud", "Bank (conflicted copy 2027-01-03 101010).kvn", "Bank", "2027-01-03 10:10:10", Tool::Nextcloud, "");
    // Another naming pattern than the row above, with an underscore and no brackets, but reported
    // as the same tool.
    row("ownCloud", "Bank_conflict-20270103-101010.kvn", "Bank", "2027-01-03 10:10:10", Tool::Nextcloud, "");
    // The name carries a date without a time, so midnight is expected here and hasTime must be
    // false.
    row("Dropbox", "Bank (laptop's conflicted copy 2027-01-03).kvn", "Bank", "2027-01-03 00:00:00", Tool::Dropbox,
        "laptop");
    // The host name itself contains "'s", so the origin runs up to the last "'s" before
    // "conflicted copy". The counter in brackets belongs neither to the origin nor to the
    // archive's name.
    row("Dropbox, second copy of the day", "Bank (Anna's MacBook's conflicted copy 2027-01-03 (1)).kvn", "Bank",
        "2027-01-03 00:00:00", Tool::Dropbox, "Anna's MacBook");
    row("Seafile", "Bank (SFConflict anna@example.org 2027-01-03-10-10-10).kvn", "Bank", "2027-01-03 10:10:10",
        Tool::Seafile, "anna@example.org");
    row("Umlauts in the name", "Überweisungen.sync-conflict-20270103-101010-ABCDEFG.kvn", "Überweisungen",
        "2027-01-03 10:10:10", Tool::Syncthing, "ABCDEFG");
    // Near misses: archives of their own.
    row("plain archive", "Bank.kvn", "", "", Tool::Syncthing, "");
    row("Syncthing, short date", "Bank.sync-conflict-2027013-101010-ABCDEFG.kvn", "", "", Tool::Syncthing, "");
    row("Syncthing, no device", "Bank.sync-conflict-20270103-101010.kvn", "", "", Tool::Syncthing, "");
    // The digits have the right number and places, but month 13 does not exist, and in the next
    // row neither does hour 25. Matching the pattern is not enough; the value must be a real date
    // and time.
    row("Syncthing, impossible date", "Bank.sync-conflict-20271303-101010-ABCDEFG.kvn", "", "", Tool::Syncthing, "");
    row("Syncthing, impossible time", "Bank.sync-conflict-20270103-251010-ABCDEFG.kvn", "", "", Tool::Syncthing, "");
    row("Syncthing, no name", ".sync-conflict-20270103-101010-ABCDEFG.kvn", "", "", Tool::Syncthing, "");
    row("Syncthing, other extension", "Bank.sync-conflict-20270103-101010-ABCDEFG.txt", "", "", Tool::Syncthing, "");
    row("Nextcloud, no time", "Bank (conflicted copy 2027-01-03).kvn", "", "", Tool::Syncthing, "");
    row("Nextcloud, text after", "Bank (conflicted copy 2027-01-03 101010) old.kvn", "", "", Tool::Syncthing, "");
    row("ownCloud, no time", "Bank_conflict-20270103.kvn", "", "", Tool::Syncthing, "");
    // Without a host this is no Dropbox name, and without a time no Nextcloud name, so it is left
    // as an archive.
    row("Dropbox, no host", "Bank (conflicted copy 2027-01-03 (1)).kvn", "", "", Tool::Syncthing, "");
    row("Seafile, no user", "Bank (SFConflict 2027-01-03-10-10-10).kvn", "", "", Tool::Syncthing, "");
    row("word conflict in an archive's name", "Conflict of interest.kvn", "", "", Tool::Syncthing, "");
    // The part after the name fits the Syncthing pattern in full, so the name "A:B" alone is what
    // rules it out.
    row("name with a colon", "A:B.sync-conflict-20270103-101010-ABCDEFG.kvn", "", "", Tool::Syncthing, "");
}

void TestMerge::recognisesConflictCopies()
{
    QFETCH(QString, fileName);
    QFETCH(QString, archive);
    QFETCH(QString, made);
    QFETCH(int, tool);
    QFETCH(QString, origin);
    const ConflictCopies::Copy copy = ConflictCopies::Recognise(fileName);
    // An empty archive column marks a near miss, so this one line covers the expected refusals as
    // well as the matches.
    QCOMPARE(copy.valid, !archive.isEmpty());
    // The tool and the other columns of a near-miss row are fillers and must not be compared.
    if (!copy.valid)
        return;
    QCOMPARE(copy.fileName, fileName);
    QCOMPARE(copy.archiveName, archive);
    QCOMPARE(copy.made.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), made);
    // Dropbox is the one tool in the table whose names give no time of day.
    QCOMPARE(copy.hasTime, copy.tool != ConflictCopies::Tool::Dropbox);
    QCOMPARE(int(copy.tool), tool);
    QCOMPARE(copy.origin, origin);
}

void TestMerge::findsTheCopiesOfEachArchive()
{
    // The copy of 3 January stands before the one of 2 January, so the order expected below has to
    // come from the times in the names and not from the order of this list.
    const QStringList names = {QStringLiteral("Bank.kvn"),
                               QStringLiteral("Bank (conflicted copy 2027-01-03 101010).kvn"),
                               QStringLiteral("Bank.sync-conflict-20270102-090000-ABCDEFG.kvn"),
                               QStringLiteral("Mail.kvn"),
                               QStringLiteral("Gone.sync-conflict-20270102-090000-ABCDEFG.kvn")};
    const auto found = ConflictCopies::Find(names);
    // Mail has no copies and so gets no entry either; Bank is the single key, written without the
    // extension.
    QCOMPARE(found.size(), size_t(1)); // Gone's copy has no archive beside it: it stays one of its own
    const auto &copies = found.at(QStringLiteral("Bank"));
    QCOMPARE(copies.size(), size_t(2));
    QCOMPARE(copies[0].fileName, names[2]); // oldest first
    QCOMPARE(copies[1].fileName, names[1]);
}

// Builds a QCoreApplication, so the test needs no display. The moc file is included because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
