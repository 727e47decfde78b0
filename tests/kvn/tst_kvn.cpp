#include "BuildVersion.h"
#include "CoreTestSupport.h"
#include "core/backup/ZipBackup.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/CRandomRange.h"
#include "core/store/FolderJournal.h"
#include "core/store/FolderRekey.h"
#include "core/store/Rc4Crypt.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/store/ArchiveHistory.h"

#include <cerrno>
#include <functional>
#include <string>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// What one kvn run left behind. Only a run that finished fills the two streams; after a failed
// start or a timeout they stay empty.
struct Run
{
    // -1 means that kvn did not start or ran into the timeout, -2 that it ended abnormally, for
    // example by a signal. Neither can be mistaken for one of the small positive codes the tests
    // expect.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestKvn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writeAndCatKeepBytes_data();
    void writeAndCatKeepBytes();
    void writeTakesInputOfEveryKind_data();
    void writeTakesInputOfEveryKind();
    void passwordFromDescriptor();
    void replaceNeedsTheArchivesPassword();
    void replaceVersion1OnlyWhenAsked();
    void passwd();
    void passwdOfSeveralUnderAFileSizeLimit();
    void kvnRemovesWhatKilledSavesLeft_data();
    void kvnRemovesWhatKilledSavesLeft();
    void grep();
    void grepSearchesTheArchivesTheProgramLists();
    void grepWordsAndExpressions_data();
    void grepWordsAndExpressions();
    void grepReadsWindows1252();
    void closedStandardStreams();
    void writeUnderLimits_data();
    void writeUnderLimits();
    void info();
    void version3();
    void version3Refusals_data();
    void version3Refusals();
    void writeNeverTakesAPlantedSalt();
    void writeGivesNewArchivesVersion3_data();
    void writeGivesNewArchivesVersion3();
    void savesKeepTheArchivesVersion_data();
    void savesKeepTheArchivesVersion();
    void defaultKeyFromSettings();
    void installedKvnReadsTheUsersSettings();
    void markedKvnThroughALinkReadsTheUsersSettings();
    void failures_data();
    void failures();
    void waitsForAnotherWriter_data();
    void waitsForAnotherWriter();
    void writeDuringAPasswordChangeOfTheFolder_data();
    void writeDuringAPasswordChangeOfTheFolder();
    void merge_data();
    void merge();
    void mergeRefusals_data();
    void mergeRefusals();
    void mergeOtherPassword_data();
    void mergeOtherPassword();
    void mergeOverTheHistorysVersion(); // skipped where the program is built without the history
    void conflicts();
    void help();
    void version();
    void historyListsPrintsAndBringsBack();
    void historyFollowsPasswdBackupAndPrune();

private:
    // Runs kvn in the test folder, without a terminal, with `input` on standard input.
    Run kvn(const QStringList &arguments, const QByteArray &input = QByteArray(),
            const QString &program = QString(), const QString &stdoutFile = QString());
    // The two halves of kvn(), for a run that goes on while the test acts: started with its
    // input given and standard input closed; then waited for.
    bool startKvn(QProcess &process, const QStringList &arguments, const QByteArray &input,
                  const QString &program = QString(), const QString &stdoutFile = QString());
    static Run finishKvn(QProcess &process);
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QMap<QString, QByteArray> snapshot() const;
    bool givePasswordFile(QFile &file, const QByteArray &contents);

    // Taken from the environment once for the whole run and not reset by cleanup, so a test that
    // points it elsewhere must put it back itself.
    QString m_kvn;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CoreHooksGuard> m_hooks;
    // A borrowed descriptor: whoever opened it must keep it open until the run has started, and
    // closes it. The value -1 passes nothing.
    int m_extraFd = -1; // when set, the child gets it as descriptor 5
    // Runs after descriptor 5 is in place and after QProcess has connected the standard streams,
    // so a hook can close or restrict what kvn would otherwise get.
    std::function<void()> m_inChild; // when set, runs in the child before kvn starts
};

void TestKvn::initTestCase()
{
    m_kvn = kvnProgram();
    QVERIFY2(QFileInfo(m_kvn).isExecutable(), "the kvn program must have been built");
}

void TestKvn::init()
{
    m_hooks = std::make_unique<CoreHooksGuard>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Also runs after a failed check, which returns from the test at once and may skip that test's own
// resetting of the descriptor or the hook.
void TestKvn::cleanup()
{
    m_hooks.reset();
    m_extraFd = -1;
    m_inChild = nullptr;
    m_dir.reset();
}

// Writes pw.txt and opens it as `file`, which the runs that follow get as descriptor 5.
bool TestKvn::givePasswordFile(QFile &file, const QByteArray &contents)
{
    file.setFileName(path("pw.txt"));
    if (!writeAll(file.fileName(), contents) || !file.open(QIODevice::ReadOnly))
        return false;
    // The number stays valid only while the caller's QFile is open, which is why the caller passes
    // the file in and keeps it in its own scope for the runs.
    m_extraFd = file.handle();
    return true;
}

Run TestKvn::kvn(const QStringList &arguments, const QByteArray &input, const QString &program,
                 const QString &stdoutFile)
{
    QProcess process;
    if (!startKvn(process, arguments, input, program, stdoutFile))
        return Run();
    return finishKvn(process);
}

bool TestKvn::startKvn(QProcess &process, const QStringList &arguments, const QByteArray &input,
                       const QString &program, const QString &stdoutFile)
{
    process.setWorkingDirectory(m_dir->path());
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile);
#if defined(Q_OS_UNIX)
    const int extraFd = m_extraFd;
    const std::function<void()> inChild = m_inChild;
    process.setChildProcessModifier([extraFd, inChild]() {
        ::setsid(); // no controlling terminal: nothing may be asked interactively
        // dup2 onto itself would keep the close-on-exec flag.
        if (extraFd == 5)
            ::fcntl(5, F_SETFD, 0);
        else if (extraFd >= 0)
            ::dup2(extraFd, 5);
        if (inChild)
            inChild();
    });
#endif
    process.start(program.isEmpty() ? m_kvn : program, arguments);
    if (!process.waitForStarted())
        return false;
    process.write(input);
    // Handed over now, so that the standard input closes even when no event loop runs.
    while (process.bytesToWrite() > 0 && process.waitForBytesWritten(60000)) {
    }
    process.closeWriteChannel();
    return true;
}

Run TestKvn::finishKvn(QProcess &process)
{
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QMap<QString, QByteArray> TestKvn::snapshot() const
{
    QMap<QString, QByteArray> files;
    const QDir folder(m_dir->path());
    // Hidden files are included so that a temporary file left under a dotted name is noticed too.
    // Subfolders are not entered.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
        files.insert(name, readAll(folder.filePath(name)));
    return files;
}

void TestKvn::writeAndCatKeepBytes_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<QByteArray>("stored");
    QByteArray binary;
    // Counts through the byte values twice, as char(n) wraps after 255: n = 256 gives 0 again. The
    // text thus holds NUL bytes, a bare LF and a bare CR.
    for (int n = 0; n < 512; ++n)
        binary += char(n);
    QTest::newRow("bytes as given") << QByteArray("one\ntwo\r\nthree") << false << QByteArray("one\ntwo\r\nthree");
    // Only an LF without a CR before it gains one: "one\n" becomes "one\r\n", "two\r\n" stays as
    // it is, and the empty line becomes "\r\n". A plain replacement of each LF would give
    // "two\r\r\n".
    QTest::newRow("--crlf") << QByteArray("one\ntwo\r\n\nend\n") << true << QByteArray("one\r\ntwo\r\n\r\nend\r\n");
    QTest::newRow("every byte value") << binary << false << binary;
    QTest::newRow("empty text") << QByteArray() << false << QByteArray();
    QTest::newRow("UTF-8 text") << QByteArray("Grüße\n") << false << QByteArray("Grüße\n");
}

void TestKvn::writeAndCatKeepBytes()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, crlf);
    QFETCH(QByteArray, stored);

    // The password comes on descriptor 0 for cat, and through a file for write.
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, "secret\n"));
    QStringList arguments{"write", "--password-fd", "5", "notes.kvn"};
    if (crlf)
        arguments << "--crlf";
    const Run write = kvn(arguments, input);
    m_extraFd = -1;
    QCOMPARE(write.exitCode, 0);
    QCOMPARE(write.out, QByteArray());

    const ArchiveFile::ReadResult direct = ArchiveFile::Read(path("notes.kvn"), "secret");
    QCOMPARE(direct.code, ArchiveFile::Code::Ok);
    QCOMPARE(direct.text, stored);
    const Run cat = kvn({"cat", "--password-stdin", "notes.kvn"}, "secret\n");
    QCOMPARE(cat.exitCode, 0);
    QCOMPARE(cat.out, stored);
    QVERIFY(!(QFileInfo(path("notes.kvn")).permissions() & (QFile::ReadOther | QFile::ReadGroup)));
}

void TestKvn::writeTakesInputOfEveryKind_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("size");
    const int mib = 1 << 20;
    for (const char *source : {"pipe", "file", "file read from an offset"}) {
        for (const int size : {0, 1, mib - 1, mib, mib + 1, 3 * mib + 12345})
            QTest::addRow("%s, %d bytes", source, size) << QString::fromLatin1(source) << size;
    }
    // A regular file whose size says 0 though it holds text, as files of /proc do; it
    // stands for a file that grew after its size was read.
    if (QFileInfo(QStringLiteral("/proc/version")).isFile() && QFileInfo(QStringLiteral("/proc/version")).size() == 0)
        QTest::newRow("file that tells a size too small") << QStringLiteral("/proc/version") << 0;
}

void TestKvn::writeTakesInputOfEveryKind()
{
#if defined(Q_OS_UNIX)
    QFETCH(QString, source);
    QFETCH(int, size);
    QByteArray text(size, Qt::Uninitialized);
    for (int n = 0; n < size; ++n)
        text[n] = char(n * 7 + n / 251);
    const int offset = source.contains(QLatin1String("offset")) ? 1000 : 0;
    QByteArray pipeInput;
    std::string inputFile;
    if (source == QLatin1String("pipe")) {
        pipeInput = text;
    } else if (source.startsWith(QLatin1Char('/'))) {
        inputFile = source.toStdString();
        text = readAll(source);
        QVERIFY(!text.isEmpty());
    } else {
        QVERIFY(writeAll(path("input.txt"), QByteArray(offset, 'o') + text));
        inputFile = path("input.txt").toStdString();
    }
    if (!inputFile.empty()) {
        m_inChild = [inputFile, offset] {
            const int fd = ::open(inputFile.c_str(), O_RDONLY);
            ::dup2(fd, 0);
            ::lseek(0, offset, SEEK_SET);
        };
    }
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, "secret\n"));
    QVERIFY(writeAll(path("cheap.ini"), "[Setup]\r\nNewArchiveKdf=1,8\r\n")); // the text is tested, not the costs
    const Run write = kvn({"write", "--settings", path("cheap.ini"), "--password-fd", "5", "notes.kvn"}, pipeInput);
    QVERIFY2(write.exitCode == 0, write.err);
    const ArchiveFile::ReadResult stored = ArchiveFile::Read(path("notes.kvn"), "secret");
    QCOMPARE(stored.code, ArchiveFile::Code::Ok);
    QCOMPARE(stored.text.size(), text.size());
    QVERIFY(stored.text == text);
#else
    QSKIP("gives standard input the POSIX way");
#endif
}

void TestKvn::passwordFromDescriptor()
{
#if defined(Q_OS_UNIX)
    // A pipe on descriptor 5; only its first line is the password, CR LF or LF.
    QVERIFY(writeArchiveFile(path("a.kvn"), "text", "pw"));
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    // The 14 bytes are "pw" with CR LF (4), "left over" (9) and the last LF (1). They fit into the
    // pipe's buffer, so the write does not block although nobody reads yet.
    QCOMPARE(::write(fds[1], "pw\r\nleft over\n", 14), ssize_t(14));
    ::close(fds[1]);
    // The write end is closed by now. Left open here, it would also pass to the child, and a read
    // up to the end of the pipe would never finish.
    m_extraFd = fds[0];
    const Run run = kvn({"cat", "--password-fd=5", "a.kvn"});
    m_extraFd = -1;
    ::close(fds[0]);
    QCOMPARE(run.exitCode, 0);
    // The right text shows that the CR was cut off and the second line ignored: with either of
    // them in the password, "pw" would not match. This run also covers the form with an equals
    // sign.
    QCOMPARE(run.out, QByteArray("text"));

    // An empty line is the empty password (the default key).
    QVERIFY(writeArchiveFile(path("open.kvn"), "no password", QByteArray()));
    QCOMPARE(kvn({"cat", "--password-fd", "0", "open.kvn"}, "\n").out, QByteArray("no password"));
#else
    QSKIP("descriptors are passed the POSIX way");
#endif
}

// Replacing with the right password works and keeps that password. The refusal with a wrong one is
// a row of failures_data.
void TestKvn::replaceNeedsTheArchivesPassword()
{
    QVERIFY(writeArchiveFile(path("a.kvn"), "old", "pw"));
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, "pw\n"));
    const Run run = kvn({"write", "--password-fd", "5", "a.kvn"}, "new");
    m_extraFd = -1;
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ArchiveFile::Read(path("a.kvn"), "pw").text, QByteArray("new"));
}

void TestKvn::replaceVersion1OnlyWhenAsked()
{
    // A version-1 archive opens with any password: a typo would put the new text under it.
    QVERIFY(writeArchiveFile(path("a.kvn"), "old", "pw"));
    QByteArray version1 = readAll(path("a.kvn"));
    version1[15] = '1';
    QVERIFY(writeAll(path("v1.kvn"), version1));
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, "typo\n"));

    Run run = kvn({"write", "--password-fd", "5", "v1.kvn"}, "new");
    QCOMPARE(run.exitCode, 12);
    QVERIFY2(run.err.contains("version-1") && run.err.contains("--replace-unchecked"), run.err);
    QCOMPARE(readAll(path("v1.kvn")), version1);

    QVERIFY(passwordFile.seek(0));
    run = kvn({"write", "--replace-unchecked", "--password-fd", "5", "v1.kvn"}, "new");
    QCOMPARE(run.exitCode, 0);
    const ArchiveFile::ReadResult result = ArchiveFile::Read(path("v1.kvn"), "typo");
    QCOMPARE(result.code, ArchiveFile::Code::Ok);
    QVERIFY(result.ChecksPassword());
    QCOMPARE(result.text, QByteArray("new"));
}

void TestKvn::grepReadsWindows1252()
{
    // Found as the program shows it, and printed in the terminal's encoding (UTF-8 here).
    QVERIFY(writeArchiveFile(path("Old.kvn"), "Herr M\xfc" "ller\r\nStra\xdf" "e 5\r\n", "pw"));
    QVERIFY(writeArchiveFile(path("New.kvn"), "Frau M\xc3\xbcller\r\n", "pw"));
    const Run run = kvn({"grep", "--password-stdin", QStringLiteral("MÜLLER"), "."}, "pw\n");
    // The capital Ü must match ü in both encodings, so the text is decoded before case is ignored.
    // New comes first in the output although Old was written first.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("New:1:Frau M\xc3\xbcller\nOld:1:Herr M\xc3\xbcller\n"));
    QCOMPARE(kvn({"grep", "--password-stdin", QStringLiteral("straße"), "."}, "pw\n").out,
             QByteArray("Old:2:Stra\xc3\x9f" "e 5\n"));
}

void TestKvn::closedStandardStreams()
{
#if defined(Q_OS_UNIX)
    QVERIFY(writeArchiveFile(path("a.kvn"), "alpha", "pw"));
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, "pw\n"));
    const QMap<QString, QByteArray> before = snapshot();

    // A closed input must not pass for an empty text, which would replace the archive's content
    // with nothing.
    m_inChild = [] { ::close(0); };
    Run run = kvn({"write", "--password-fd", "5", "a.kvn"});
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.err.contains("standard input is closed"), run.err);
    // The same for an archive that does not exist yet: the snapshot at the end would show a
    // new.kvn created in spite of the error.
    run = kvn({"write", "--password-fd", "5", "new.kvn"});
    QCOMPARE(run.exitCode, 4);

    QVERIFY(passwordFile.seek(0));
    // Replaces the earlier hook, so standard input is open again and only standard output is
    // closed.
    m_inChild = [] { ::close(1); };
    run = kvn({"cat", "--password-fd", "5", "a.kvn"});
    QCOMPARE(run.exitCode, 9);
    QVERIFY2(run.err.contains("standard output: it is closed"), run.err);
    QCOMPARE(snapshot(), before);
#else
    QSKIP("closes descriptors the POSIX way");
#endif
}

void TestKvn::writeUnderLimits_data()
{
    QTest::addColumn<int>("resource");
    QTest::addColumn<int>("limitMiB"); // 0: 4 KiB
    QTest::addColumn<int>("textMiB");
    QTest::addColumn<QList<int>>("exitCodes");
    QTest::addColumn<QString>("message");
#if defined(Q_OS_UNIX)
    // A file-size limit: the write error with its cause, not SIGXFSZ.
    QTest::newRow("file-size limit") << int(RLIMIT_FSIZE) << 0 << 1 << QList<int>{9} << qt_error_string(EFBIG);
#if !defined(TESSA_TEST_WITH_ASAN)
    // Too little memory for the text: the memory code (reading it) or the write code
    // (saving it), never an abort.
    QTest::newRow("address-space limit") << int(RLIMIT_AS) << 160 << 64 << QList<int>{8, 9} << "memory";
#endif
#endif
}

// Whatever limit stops the write, the old archive must survive unchanged and no partial file may
// stay in the folder.
void TestKvn::writeUnderLimits()
{
#if defined(Q_OS_UNIX)
    QFETCH(int, resource);
    QFETCH(int, limitMiB);
    QFETCH(int, textMiB);
    QFETCH(QList<int>, exitCodes);
    QFETCH(QString, message);

    QVERIFY(writeArchiveFile(path("a.kvn"), "old", "pw"));
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, "pw\n"));
    const QMap<QString, QByteArray> before = snapshot();
    // For example 160 gives 160 << 20 = 167772160 bytes, while 0 gives 4096. The cast comes before
    // the shift so that it is done in rlim_t and not in int.
    const rlim_t limit = limitMiB > 0 ? rlim_t(limitMiB) << 20 : rlim_t(4096);
    m_inChild = [resource, limit] {
        rlimit value {};
        // Reads the current pair first so that only the soft limit changes and the hard limit is
        // set back to the value it had.
        getrlimit(resource, &value);
        value.rlim_cur = limit;
        setrlimit(resource, &value);
    };
    const Run run = kvn({"write", "--password-fd", "5", "a.kvn"}, QByteArray(textMiB << 20, 'x'));
    QVERIFY2(exitCodes.contains(run.exitCode), qPrintable(QString::number(run.exitCode) + run.err));
    QVERIFY2(QString::fromLocal8Bit(run.err).contains(message), run.err);
    QCOMPARE(snapshot(), before);
#else
    QSKIP("needs POSIX resource limits");
#endif
}

void TestKvn::passwd()
{
    QVERIFY(writeArchiveFile(path("a.kvn"), "alpha", "old"));
    QVERIFY(writeArchiveFile(path("b.kvn"), "beta", "old"));
    const Run run = kvn({"passwd", "--password-stdin", "a.kvn", "b.kvn"}, "old\nnew\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ArchiveFile::Read(path("a.kvn"), "new").text, QByteArray("alpha"));
    QCOMPARE(ArchiveFile::Read(path("b.kvn"), "new").text, QByteArray("beta"));
    QCOMPARE(ArchiveFile::Read(path("a.kvn"), "old").code, ArchiveFile::Code::WrongPassword);

    // To no password and back, both passwords on descriptor 0.
    QCOMPARE(kvn({"passwd", "--password-fd", "0", "--new-password-fd", "0", "a.kvn"}, "new\n\n").exitCode, 0);
    QCOMPARE(ArchiveFile::Read(path("a.kvn"), QByteArray()).text, QByteArray("alpha"));
}

void TestKvn::passwdOfSeveralUnderAFileSizeLimit()
{
#if defined(Q_OS_UNIX)
    // The first archive fits under the limit, the second does not: neither is changed.
    QVERIFY(writeArchiveFile(path("a.kvn"), "alpha", "old"));
    QVERIFY(writeArchiveFile(path("b.kvn"), QByteArray(256 * 1024, 'b'), "old"));
    const QMap<QString, QByteArray> before = snapshot();
    m_inChild = [] {
        rlimit value {};
        getrlimit(RLIMIT_FSIZE, &value);
        value.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &value);
    };
    const Run run = kvn({"passwd", "--password-stdin", "a.kvn", "b.kvn"}, "old\nnew\n");
    QCOMPARE(run.exitCode, 9);
    QVERIFY2(QString::fromLocal8Bit(run.err).contains(qt_error_string(EFBIG)), run.err);
    QVERIFY2(run.err.contains("no archive was changed"), run.err);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(snapshot(), before);

    // Without the limit the same command changes both.
    m_inChild = nullptr;
    const Run again = kvn({"passwd", "--password-stdin", "a.kvn", "b.kvn"}, "old\nnew\n");
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QByteArray("changed a.kvn\nchanged b.kvn\n"));
    QCOMPARE(ArchiveFile::Read(path("a.kvn"), "new").text, QByteArray("alpha"));
    QCOMPARE(ArchiveFile::Read(path("b.kvn"), "new").text, QByteArray(256 * 1024, 'b'));
#else
    QSKIP("needs POSIX resource limits");
#endif
}

void TestKvn::kvnRemovesWhatKilledSavesLeft_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("write") << QStringList{"write", "--password-fd", "5", "a.kvn"} << QByteArray("new text") << 0;
    QTest::newRow("passwd") << QStringList{"passwd", "--password-stdin", "a.kvn"} << QByteArray("pw\nnew\n") << 0;
    QTest::newRow("passwd --all") << QStringList{"passwd", "--password-stdin", "--all", "."} << QByteArray("pw\nnew\n") << 0;
    QTest::newRow("cat") << QStringList{"cat", "--password-stdin", "a.kvn"} << QByteArray("pw\n") << 0;
    // A command that fails for its own reasons still clears the folder first.
    QTest::newRow("cat, wrong password") << QStringList{"cat", "--password-stdin", "a.kvn"} << QByteArray("no\n") << 6;
}

void TestKvn::kvnRemovesWhatKilledSavesLeft()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QVERIFY(writeArchiveFile(path("a.kvn"), "old", "pw"));
    // Complete copies under the old password, as a save killed at its last step leaves them.
    for (const char *name : {".a.kvn.tmp-x1y2z3", ".b.kvn.tmp-000000", ".a.kvn.tmp-ABCDEF", ".a.kvn.tmp-x1y2z3.keep"})
        QVERIFY(writeArchiveFile(path(name), "old", "pw"));
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, "pw\n"));
    const Run run = kvn(arguments, input);
    QCOMPARE(run.exitCode, exitCode);
    QStringList left = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(left, (QStringList{".a.kvn.tmp-ABCDEF", ".a.kvn.tmp-x1y2z3.keep", "a.kvn", "pw.txt"}));
}

void TestKvn::grep()
{
    QVERIFY(writeArchiveFile(path("Bank.kvn"), "Account 1234\r\nIBAN DE00 1234\r\nPIN 9999\r\n", "pw"));
    QVERIFY(writeArchiveFile(path("Mail.kvn"), "user@example.org\r\nno account here\r\n", "pw"));
    QVERIFY(writeArchiveFile(path("Other.kvn"), "ACCOUNT hidden\r\n", "other"));
    // Holds the search text but is no .kvn file: it must show up neither in the matches nor in the
    // list of problems.
    QVERIFY(writeAll(path("readme.txt"), "account"));

    QVERIFY(writeArchiveFile(path("Cut.kvn"), "account, cut short\r\n", "pw"));
    // Keeps only the first 40 bytes, so the file still begins like an archive but is reported as
    // damaged, unlike Junk.kvn, which was never one.
    QVERIFY(writeAll(path("Cut.kvn"), readAll(path("Cut.kvn")).left(40)));
    QVERIFY(writeAll(path("Junk.kvn"), "account"));

    Run run = kvn({"grep", "--password-stdin", "aCCount", "."}, "pw\n");
    // Code 11 wins over 0 although lines were found: a script must learn that the search was
    // incomplete. The matches from the readable archives are printed all the same.
    QCOMPARE(run.exitCode, 11);
    QCOMPARE(run.out, QByteArray("Bank:1:Account 1234\nMail:2:no account here\n"));
    QVERIFY2(run.err.contains("Other"), run.err);
    QVERIFY(run.err.contains("wrong password"));
    // The closing line tells each cause apart: only one of them is the password.
    QVERIFY2(run.err.contains("kvn: not an archive: Junk; the password does not open: Other; damaged: Cut\n"),
             run.err);

    // Once the three problem files are gone, the exit code depends on the matches alone: 0 with
    // matches, 1 without.
    QVERIFY(QFile::remove(path("Other.kvn")));
    QVERIFY(QFile::remove(path("Cut.kvn")));
    QVERIFY(QFile::remove(path("Junk.kvn")));
    // The folder is given as an absolute path this time, yet the output still names the archive
    // alone, without path or extension.
    run = kvn({"grep", "--password-stdin", "1234", m_dir->path()}, "pw\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("Bank:1:Account 1234\nBank:2:IBAN DE00 1234\n"));
    run = kvn({"grep", "--password-stdin", "nowhere", "."}, "pw\n");
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
}

void TestKvn::grepWordsAndExpressions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("plain: every line that holds it, once")
        << QStringList{} << "pin" << QByteArray("Bank:3:PIN 9999, pin again\nBank:4:spinning\nMail:1:Pin: 1234\n") << 0;
    QTest::newRow("whole words") << QStringList{"--word"} << "pin"
                                 << QByteArray("Bank:3:PIN 9999, pin again\nMail:1:Pin: 1234\n") << 0;
    QTest::newRow("expression") << QStringList{"--regex"} << "\\d{4}$"
                                << QByteArray("Bank:1:Account 1234\nBank:2:IBAN DE00 1234\nMail:1:Pin: 1234\n") << 0;
    QTest::newRow("expression, line start") << QStringList{"--regex"} << "^i" << QByteArray("Bank:2:IBAN DE00 1234\n") << 0;
    QTest::newRow("expression and whole words") << QStringList{"--regex", "--word"} << "p.n"
                                                << QByteArray("Bank:3:PIN 9999, pin again\nMail:1:Pin: 1234\n") << 0;
    QTest::newRow("expression, nothing") << QStringList{"--regex"} << "^x+$" << QByteArray() << 1;
    QTest::newRow("an expression's signs, read plainly") << QStringList{} << "\\d{4}" << QByteArray() << 1;
}

void TestKvn::grepWordsAndExpressions()
{
    QFETCH(QStringList, options);
    QFETCH(QString, text);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    QVERIFY(writeArchiveFile(path("Bank.kvn"), "Account 1234\r\nIBAN DE00 1234\r\nPIN 9999, pin again\r\nspinning\r\n", "pw"));
    QVERIFY(writeArchiveFile(path("Mail.kvn"), "Pin: 1234\r\nuser@example.org\r\n", "pw"));
    const Run run = kvn(QStringList{"grep"} + options + QStringList{"--password-stdin", text, "."}, "pw\n");
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, out);
}

void TestKvn::grepSearchesTheArchivesTheProgramLists()
{
    // Only "A.kvn" is an archive of this folder for the program and for kvn backup.
    for (const char *name : {"A.kvn", "B.KVN", ".c.kvn"})
        QVERIFY(writeArchiveFile(path(name), "secret\r\n", "pw"));
    // The three files hold the same matching line, so the output shows exactly which names count:
    // neither the upper-case extension nor the hidden file is searched.
    Run run = kvn({"grep", "--password-stdin", "secret", "."}, "pw\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("A:1:secret\n"));

#if defined(Q_OS_UNIX)
    // An archive that cannot be read is not searched, and says so: exit 11, not "no line found".
    QVERIFY(QFile::remove(path("A.kvn")));
    QVERIFY(writeArchiveFile(path("Locked.kvn"), "secret\r\n", "pw"));
    QVERIFY(QFile::setPermissions(path("Locked.kvn"), QFile::Permissions()));
    // Root reads any file: the search then runs as nobody, who may list the folder.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther));
    // The build may lie in a folder that only root can enter: nobody runs a copy of kvn.
    QTemporaryDir programCopy;
    // Kept because m_kvn outlives this test: the copy is deleted with programCopy, and later tests
    // would have no program to start.
    const QString builtKvn = m_kvn;
    if (::geteuid() == 0) {
        const QString copy = programCopy.filePath(QStringLiteral("kvn"));
        QVERIFY(QFile::copy(m_kvn, copy));
        QVERIFY(QFile::setPermissions(programCopy.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                              | QFile::ReadOther | QFile::ExeOther));
        m_kvn = copy;
        m_inChild = [] {
            const uid_t nobody = 65534;
            // The order matters: changing groups needs root's rights, which setuid gives up, so
            // the user is switched last. If any step fails, _exit ends the child with 125 before
            // kvn starts, without running the parent's exit handlers.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(125);
        };
    }
    run = kvn({"grep", "--password-stdin", "secret", "."}, "pw\n");
    m_kvn = builtKvn;
    // 125 comes from the hook above and means that the switch of user was refused, as can happen
    // in a restricted container.
    if (run.exitCode == 125)
        QSKIP("cannot run kvn as another user here");
    QCOMPARE(run.exitCode, 11);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains("Locked"), run.err);
#endif
}

// Three cases: the password fits, it does not fit, and it cannot be checked because the archive is
// version 1.
void TestKvn::info()
{
    QVERIFY(writeArchiveFile(path("a.kvn"), "twelve bytes", "pw"));
    Run run = kvn({"info", "--password-stdin", "a.kvn"}, "pw\n");
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("Version:       2\n"), run.out);
    QVERIFY(run.out.contains("Text length:   12 bytes\n"));
    QVERIFY(run.out.contains(QByteArray("File size:     ") + QByteArray::number(QFileInfo(path("a.kvn")).size())));
    QVERIFY(run.out.contains("Password:      fits\n"));

    run = kvn({"info", "--password-stdin", "a.kvn"}, "nope\n");
    // The report still goes to standard output when the password is wrong; the exit code alone
    // tells a script of the mismatch.
    QCOMPARE(run.exitCode, 6);
    QVERIFY(run.out.contains("Password:      does not fit\n"));

    QByteArray version1 = readAll(path("a.kvn"));
    version1[15] = '1';
    QVERIFY(writeAll(path("v1.kvn"), version1));
    run = kvn({"info", "--password-stdin", "v1.kvn"}, "anything\n");
    // Any password is accepted for version 1, so the result is 0, and the words "cannot be
    // checked" keep it from being taken for a confirmation.
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains("Version:       1\n"));
    QVERIFY(run.out.contains("cannot be checked"));
}

void TestKvn::version3()
{
    // Without a setting kvn calibrates the costs of a new salt here: 256 MiB, 3 to 8 passes.
    // One such run; the others take cheap costs from the settings file.
    QFile calibrated;
    QVERIFY(givePasswordFile(calibrated, "pw\n"));
    Run run = kvn({"write", "--password-fd", "5", "--format", "3", "calibrated.kvn"}, "x");
    QCOMPARE(run.exitCode, 0);
    const ArchiveFile::KdfParams costs = ArchiveFile::ReadHeader(path("calibrated.kvn")).kdf;
    QCOMPARE(costs.memoryKiB, 256u * 1024u);
    QVERIFY2(costs.opsLimit >= 3 && costs.opsLimit <= 8, QByteArray::number(costs.opsLimit));
    QVERIFY(QFile::remove(path("calibrated.kvn")));

    QVERIFY(writeAll(path("cheap.ini"), "[Setup]\r\nNewArchiveKdf=1,8\r\n"));
    const QString cheap = path("cheap.ini");
    QFile passwords;
    QVERIFY(givePasswordFile(passwords, "pw\n"));
    run = kvn({"write", "--settings", cheap, "--password-fd", "5", "--format", "3", "a.kvn"}, "alpha needle\r\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ArchiveFile::ReadHeader(path("a.kvn")).formatVersion, ArchiveFile::FormatVersion::V3);
    QCOMPARE(ArchiveFile::ReadHeader(path("a.kvn")).kdf, (ArchiveFile::KdfParams{1, 8}));
    QVERIFY(writeArchiveFile(path("b.kvn"), "beta needle\r\n", "pw")); // version 2 beside it

    // info shows the version and the costs; grep searches both versions.
    run = kvn({"info", "--password-stdin", "a.kvn"}, "pw\n");
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("Version:       3\n"), run.out);
    QVERIFY2(run.out.contains("Key costs:     Argon2id, 1 pass over 8 KiB, salt "), run.out);
    QVERIFY2(run.out.contains("Guess cost:    one derivation here: "), run.out);
    QVERIFY(run.out.contains(" s (timed now with a throwaway password and salt)\n"));
    QVERIFY(run.out.contains("Password:      fits\n"));
    run = kvn({"grep", "--password-stdin", "needle", "."}, "pw\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("a:1:alpha needle\nb:1:beta needle\n"));

    // passwd converts both ways; without --format each keeps its version.
    run = kvn({"passwd", "--settings", cheap, "--password-stdin", "--format", "2", "a.kvn"}, "pw\npw\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ArchiveFile::ReadHeader(path("a.kvn")).formatVersion, ArchiveFile::FormatVersion::V2);
    run = kvn({"passwd", "--settings", cheap, "--password-stdin", "--format", "3", "a.kvn", "b.kvn"}, "pw\nnew\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ArchiveFile::ReadHeader(path("b.kvn")).formatVersion, ArchiveFile::FormatVersion::V3);
    // Both share one new salt: one derivation opens both.
    QCOMPARE(ArchiveFile::ReadHeader(path("a.kvn")).salt, ArchiveFile::ReadHeader(path("b.kvn")).salt);
    QCOMPARE(ArchiveFile::Read(path("a.kvn"), "new").text, QByteArray("alpha needle\r\n"));
    QCOMPARE(ArchiveFile::Read(path("b.kvn"), "new").text, QByteArray("beta needle\r\n"));

    // A changed byte is damage (7), with its own words; a wrong password stays 6.
    QByteArray bytes = readAll(path("b.kvn"));
    bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
    QVERIFY(writeAll(path("b.kvn"), bytes));
    run = kvn({"cat", "--password-stdin", "b.kvn"}, "new\n");
    QCOMPARE(run.exitCode, 7);
    QVERIFY2(run.err.contains("b.kvn: damaged: the text was changed"), run.err);
    QCOMPARE(run.out, QByteArray());
    run = kvn({"cat", "--password-stdin", "a.kvn"}, "pw\n");
    QCOMPARE(run.exitCode, 6);

    // A new archive takes the version of the settings file's NewArchiveFormat.
    QVERIFY(writeAll(path("kvn.ini"), "[Setup]\r\nNewArchiveFormat=3\r\nNewArchiveKdf=1,8\r\n"));
    QFile again;
    QVERIFY(givePasswordFile(again, "pw\n"));
    run = kvn({"write", "--settings", path("kvn.ini"), "--password-fd", "5", "c.kvn"}, "gamma");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ArchiveFile::ReadHeader(path("c.kvn")).formatVersion, ArchiveFile::FormatVersion::V3);

    QCOMPARE(kvn({"write", "--password-fd", "5", "--format", "4", "d.kvn"}, "x").exitCode, 2);
    QCOMPARE(kvn({"cat", "--password-stdin", "--format", "3", "c.kvn"}, "pw\n").exitCode, 2);

    // Backup and restore take version-3 archives as they are, through the structure check.
    QTemporaryDir destination;
    QTemporaryDir restored;
    QCOMPARE(kvn({"backup", m_dir->path(), destination.path()}).exitCode, 0);
    run = kvn({"restore", destination.path(), restored.path()});
    QCOMPARE(run.exitCode, 0);
    for (const char *name : {"a.kvn", "b.kvn", "c.kvn"})
        QCOMPARE(readAll(restored.filePath(name)), readAll(path(name)));
}

void TestKvn::version3Refusals_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("damageAt"); // the byte of the archive changed (-1: none; -2: cut to 60 bytes)
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("passwordRight"); // the message says "(the password is right)"
    // A header refused before any password is checked is damage (7) for every command, and
    // says nothing of the password.
    QTest::newRow("cat, costs beyond the limits") << "cat" << 23 << QByteArray("pw") << 7 << "damaged: the header" << false;
    QTest::newRow("info, costs beyond the limits") << "info" << 23 << QByteArray("pw") << 7 << "damaged: the header" << false;
    QTest::newRow("cat, unknown cipher") << "cat" << 17 << QByteArray("pw") << 7 << "damaged: the header" << false;
    QTest::newRow("info, unknown cipher") << "info" << 17 << QByteArray("pw") << 7 << "damaged: the header" << false;
    QTest::newRow("info, header cut short") << "info" << -2 << QByteArray("pw") << 7 << "damaged: the header" << false;
    QTest::newRow("info, wrong password, header refused") << "info" << 17 << QByteArray("PW") << 7 << "damaged: the header" << false;
    // The header check cannot tell a wrong password from a changed salt, nonce or check.
    QTest::newRow("cat, wrong password") << "cat" << -1 << QByteArray("PW") << 6 << "wrong password (or a damaged header)" << false;
    QTest::newRow("info, wrong password") << "info" << -1 << QByteArray("PW") << 6 << "wrong password (or a damaged header)" << false;
    QTest::newRow("cat, changed salt") << "cat" << 30 << QByteArray("pw") << 6 << "wrong password (or a damaged header)" << false;
    QTest::newRow("cat, changed check") << "cat" << 90 << QByteArray("pw") << 6 << "wrong password (or a damaged header)" << false;
    // Behind a header that passed its check only the text can be changed.
    QTest::newRow("cat, changed text") << "cat" << 102 << QByteArray("pw") << 7 << "damaged: the text was changed" << true;
}

void TestKvn::version3Refusals()
{
    QFETCH(QString, command);
    QFETCH(int, damageAt);
    QFETCH(QByteArray, password);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(bool, passwordRight);
    QCOMPARE(ArchiveFile::Write(path("a.kvn"), "pw", "some text", CRandomRange(), ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
    QByteArray bytes = readAll(path("a.kvn"));
    if (damageAt == -2)
        bytes.truncate(60);
    else if (damageAt >= 0)
        bytes[damageAt] = char(bytes.at(damageAt) ^ 0x11);
    QVERIFY(writeAll(path("a.kvn"), bytes));

    const Run run = kvn({command, "--password-stdin", "a.kvn"}, password + '\n');
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(QString::fromLocal8Bit(run.err).contains(message), run.err.constData());
    QCOMPARE(run.err.contains("(the password is right)"), passwordRight);
    if (command == QLatin1String("info") && exitCode == 6)
        QVERIFY2(run.out.contains("Password:      does not fit (or the header is damaged)\n"), run.out);
    QCOMPARE(readAll(path("a.kvn")), bytes);
}

void TestKvn::writeNeverTakesAPlantedSalt()
{
    // A header made by someone who knows no password (a chosen salt and costs, the newest
    // file of the folder) is no source of the salt or costs of kvn's saves.
    QByteArray planted = QByteArray::fromHex("544553534156454c4452494d4f4f5203010100" "00" "02000000" "10000000");
    planted += QByteArray(16, '\xaa') + QByteArray(24 + 32 + 16, '\x5c');
    QCOMPARE(planted.size(), 116);
    QVERIFY(writeAll(path("planted.kvn"), planted));
    {
        QFile file(path("planted.kvn"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(30), QFileDevice::FileModificationTime));
    }
    QVERIFY(writeAll(path("cheap.ini"), "[Setup]\r\nNewArchiveKdf=1,8\r\n"));
    for (const char *name : {"new.kvn", "new.kvn", "second.kvn"}) { // a new archive, replaced, another
        QFile passwords;
        QVERIFY(givePasswordFile(passwords, "pw\n"));
        const Run run = kvn({"write", "--settings", path("cheap.ini"), "--password-fd", "5", "--format", "3", name},
                            "text");
        QCOMPARE(run.exitCode, 0);
        const ArchiveFile::HeaderInfo header = ArchiveFile::ReadHeader(path(name));
        QVERIFY(header.salt != QByteArray(16, '\xaa'));
        QCOMPARE(header.kdf, (ArchiveFile::KdfParams{1, 8}));
    }
    // The password's own archives share their salt.
    QCOMPARE(ArchiveFile::ReadHeader(path("second.kvn")).salt, ArchiveFile::ReadHeader(path("new.kvn")).salt);
    QCOMPARE(ArchiveFile::Read(path("second.kvn"), "pw").text, QByteArray("text"));
}

void TestKvn::writeGivesNewArchivesVersion3_data()
{
    QTest::addColumn<QByteArray>("settings"); // the settings file's [Setup] section
    QTest::addColumn<int>("existing");        // the version of the archive already there; 0: none
    QTest::addColumn<int>("version");         // the version written
    QTest::newRow("new, no setting") << QByteArray() << 0 << 3;
    QTest::newRow("new, setting 3") << QByteArray("NewArchiveFormat=3\r\n") << 0 << 3;
    QTest::newRow("new, setting 2") << QByteArray("NewArchiveFormat=2\r\n") << 0 << 2;
    QTest::newRow("version 2 kept") << QByteArray() << 2 << 2;
    QTest::newRow("version 3 kept, setting 2") << QByteArray("NewArchiveFormat=2\r\n") << 3 << 3;
}

void TestKvn::writeGivesNewArchivesVersion3()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, existing);
    QFETCH(int, version);
    QVERIFY(writeAll(path("kvn.ini"), "[Setup]\r\n" + settings));
    if (existing != 0) {
        ArchiveFile::SetKdfParamsForTesting({1, 8});
        CRandomRange random;
        random.SetRange(127, 255);
        random.Seed();
        QCOMPARE(ArchiveFile::Write(path("a.kvn"), "pw", "old", random, ArchiveFile::FormatFromNumber(existing)).code, ArchiveFile::Code::Ok);
    }
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, "pw\n"));
    const Run run = kvn({"write", "--settings", path("kvn.ini"), "--password-fd", "5", "a.kvn"}, "notes");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ArchiveFile::ReadHeader(path("a.kvn")).formatVersion, ArchiveFile::FormatFromNumber(version));
    QCOMPARE(ArchiveFile::Read(path("a.kvn"), "pw").text, QByteArray("notes"));
}

// Without --format a saved archive keeps its version whatever the setting for new archives
// says: version 3 is never dropped to 2, version 1 becomes 2. Read from the header written.
void TestKvn::savesKeepTheArchivesVersion_data()
{
    QTest::addColumn<QStringList>("arguments"); // the archive is a.kvn in the test folder
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("password"); // the archive's password after the run
    QTest::addColumn<QByteArray>("settings"); // [Setup] lines beside the cheap key costs
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("version");
    const QStringList write{"write", "--password-fd", "5", "a.kvn"};
    const QStringList passwd{"passwd", "--password-stdin", "a.kvn"};
    const QStringList passwdAll{"passwd", "--all", "--password-stdin", "."};
    const QByteArray text("notes");
    const QByteArray change("pw\nnew\n");
    const QByteArray setting2("NewArchiveFormat=2\r\n");
    const QByteArray setting3("NewArchiveFormat=3\r\n");
    QTest::newRow("write 1") << (QStringList{"--replace-unchecked"} + write) << text << QByteArray("pw") << setting3 << 1 << 2;
    QTest::newRow("write 2") << write << text << QByteArray("pw") << setting3 << 2 << 2;
    QTest::newRow("write 3") << write << text << QByteArray("pw") << QByteArray() << 3 << 3;
    QTest::newRow("write 3, setting 2") << write << text << QByteArray("pw") << setting2 << 3 << 3;
    QTest::newRow("passwd 2") << passwd << change << QByteArray("new") << setting3 << 2 << 2;
    QTest::newRow("passwd 3") << passwd << change << QByteArray("new") << QByteArray() << 3 << 3;
    QTest::newRow("passwd 3, setting 2") << passwd << change << QByteArray("new") << setting2 << 3 << 3;
    QTest::newRow("passwd --all 2") << passwdAll << change << QByteArray("new") << setting3 << 2 << 2;
    QTest::newRow("passwd --all 3, setting 2") << passwdAll << change << QByteArray("new") << setting2 << 3 << 3;
}

void TestKvn::savesKeepTheArchivesVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, settings);
    QFETCH(int, existing);
    QFETCH(int, version);
    QVERIFY(writeAll(path("kvn.ini"), "[Setup]\r\nNewArchiveKdf=1,8\r\n" + settings));
    if (existing == 1) {
        QVERIFY(writeVersion1ArchiveFile(path("a.kvn"), "old", "pw"));
    } else {
        CRandomRange random;
        random.SetRange(127, 255);
        random.Seed();
        QCOMPARE(ArchiveFile::Write(path("a.kvn"), "pw", "old", random, ArchiveFile::FormatFromNumber(existing)).code,
                 ArchiveFile::Code::Ok);
    }
    QCOMPARE(ArchiveFile::ReadHeader(path("a.kvn")).formatVersion, ArchiveFile::FormatFromNumber(existing));
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, "pw\n"));
    const Run run = kvn(QStringList{"--settings", path("kvn.ini")} + arguments, input);
    QVERIFY2(run.exitCode == 0, run.err);
    QCOMPARE(ArchiveFile::ReadHeader(path("a.kvn")).formatVersion, ArchiveFile::FormatFromNumber(version));
    const ArchiveFile::ReadResult result = ArchiveFile::Read(path("a.kvn"), password);
    QCOMPARE(result.code, ArchiveFile::Code::Ok);
    QCOMPARE(result.text, arguments.contains("write") ? input : QByteArray("old"));
}

void TestKvn::defaultKeyFromSettings()
{
    const QByteArray key = QByteArray::fromHex("00112233445566");
    QVERIFY(writeAll(path("my.ini"), "[Setup]\r\nDefaultKeyHex=00112233445566\r\n"));
    QCOMPARE(kvn({"write", "--settings", path("my.ini"), "--password-fd", "5", "k.kvn"}, "keyed").exitCode, 3);
    // No password: an empty line on a descriptor.
    QVERIFY(writeAll(path("empty.txt"), "\n"));
    QFile empty(path("empty.txt"));
    QVERIFY(empty.open(QIODevice::ReadOnly));
    m_extraFd = empty.handle();
    QCOMPARE(kvn({"write", "--settings", path("my.ini"), "--password-fd", "5", "k.kvn"}, "keyed").exitCode, 0);
    m_extraFd = -1;
    QCOMPARE(ArchiveFile::Read(path("k.kvn"), QByteArray()).code, ArchiveFile::Code::WrongPassword); // not the built-in key
    m_hooks->setDefaultKey(key);
    QCOMPARE(ArchiveFile::Read(path("k.kvn"), QByteArray()).text, QByteArray("keyed"));

    // The settings file beside the program is used when no other is named.
    const QString copy = path("bin/kvn");
    QVERIFY(QDir(m_dir->path()).mkdir("bin"));
    QVERIFY(QFile::copy(m_kvn, copy));
    const Run plain = kvn({"cat", "--password-stdin", "k.kvn"}, "\n", copy);
    QCOMPARE(plain.exitCode, 6);
    QVERIFY(writeAll(path("bin/Tessaveldrimoor.ini"), "[setup]\ndefaultkeyhex = 00112233445566\n"));
    const Run beside = kvn({"cat", "--password-stdin", "k.kvn"}, "\n", copy);
    QCOMPARE(beside.exitCode, 0);
    QCOMPARE(beside.out, QByteArray("keyed"));
}

// Installed where its user cannot write, kvn reads the program's settings from the user's
// configuration folder, as the program then keeps them there. The folder is made read-only
// for real; as root, who writes anywhere, kvn runs as the user nobody.
void TestKvn::installedKvnReadsTheUsersSettings()
{
#if !defined(Q_OS_UNIX)
    QSKIP("needs POSIX permissions and users");
#else
    m_hooks->setDefaultKey(QByteArray::fromHex("00112233445566"));
    QVERIFY(writeArchiveFile(path("k.kvn"), "keyed", QByteArray()));
    // The key was needed only to write the archive; kvn has to find it in the user's settings file
    // by its own search.
    m_hooks->setDefaultKey(QByteArray());
    // Lets the user nobody read the archive when the test runs as root.
    QVERIFY(QFile::setPermissions(path("k.kvn"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

    const QDir dir(m_dir->path());
    QVERIFY(dir.mkpath("bin") && dir.mkpath("home/.config/ZEMRIT"));
    QVERIFY(QFile::copy(m_kvn, path("bin/kvn")));
    // Beside kvn a file with another key, which an installed kvn must not read.
    QVERIFY(writeAll(path("bin/Tessaveldrimoor.ini"), "[Setup]\nDefaultKeyHex=66554433221100\n"));
    QVERIFY(writeAll(path("home/.config/ZEMRIT/Tessaveldrimoor.ini"), "[Setup]\nDefaultKeyHex=00112233445566\n"));
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(m_dir->path(), readOnly | QFile::WriteOwner));
    // Set only after the copy and the settings file are in place, since nothing can be added to
    // the folder afterwards by an ordinary user.
    QVERIFY(QFile::setPermissions(path("bin"), readOnly));
    // The temporary folder cannot be deleted while bin is read-only. The guard also runs when a
    // check returns early.
    const auto restore = qScopeGuard(
        [this] { QFile::setPermissions(path("bin"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });

    // Set up by hand and not through kvn(), since this run needs an environment of its own.
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), path("home"));
    // If set, this variable would take the place of ~/.config, and kvn would look for its settings
    // outside the test folder.
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    process.setProcessEnvironment(environment);
    const bool root = ::geteuid() == 0;
    process.setChildProcessModifier([root]() {
        ::setsid();
        const uid_t nobody = 65534;
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(125);
    });
    process.start(path("bin/kvn"), {"cat", "--password-stdin", "k.kvn"});
    QVERIFY(process.waitForStarted());
    // An empty line, that is the empty password, so the archive opens only with the key from the
    // settings.
    process.write("\n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    if (process.exitCode() == 125)
        QSKIP("cannot run kvn as another user here");
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    QCOMPARE(process.readAllStandardOutput(), QByteArray("keyed"));
#endif
}

// Installed under a prefix its user can write (~/.local), kvn is still an installed copy by
// the marker that installing leaves beside it, and started through the link on the PATH
// (bin/kvn into lib/tessaveldrimoor) it looks for that marker in its real folder.
void TestKvn::markedKvnThroughALinkReadsTheUsersSettings()
{
#if !defined(Q_OS_UNIX)
    QSKIP("needs symbolic links");
#else
    SetDefaultKey(QByteArray::fromHex("00112233445566"));
    QVERIFY(writeArchiveFile(path("k.kvn"), "keyed", QByteArray()));
    SetDefaultKey(QByteArray());

    const QDir dir(m_dir->path());
    QVERIFY(dir.mkpath("prefix/bin") && dir.mkpath("prefix/lib/tessaveldrimoor") && dir.mkpath("home/.config/ZEMRIT"));
    QVERIFY(QFile::copy(m_kvn, path("prefix/lib/tessaveldrimoor/kvn")));
    // The target is relative to the folder of the link: from prefix/bin it leads to
    // prefix/lib/tessaveldrimoor/kvn.
    QVERIFY(QFile::link(QStringLiteral("../lib/tessaveldrimoor/kvn"), path("prefix/bin/kvn")));
    // Beside kvn and beside the link, files with another key, which an installed kvn must not read.
    for (const char *folder : {"prefix/lib/tessaveldrimoor", "prefix/bin"})
        QVERIFY(writeAll(path(folder) + QStringLiteral("/Tessaveldrimoor.ini"), "[Setup]\nDefaultKeyHex=66554433221100\n"));
    QVERIFY(writeAll(path("home/.config/ZEMRIT/Tessaveldrimoor.ini"), "[Setup]\nDefaultKeyHex=00112233445566\n"));

    const QByteArray home = qgetenv("HOME");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    // The variables are changed in the test process itself, because kvn() starts its child with
    // the inherited environment. They must be set back even when a check fails, or later tests
    // would see a HOME that no longer exists.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        if (!configHome.isNull())
            qputenv("XDG_CONFIG_HOME", configHome);
    });
    qputenv("HOME", QFile::encodeName(path("home")));
    qunsetenv("XDG_CONFIG_HOME");

    // Without the marker the writable folder makes a portable copy, with the key beside it.
    Run run = kvn({"cat", "--password-stdin", "k.kvn"}, "\n", path("prefix/bin/kvn"));
    // The key beside kvn is not the one the archive was written with, so the password counts as
    // wrong. This shows that the marker, and not the layout of the folders, makes the difference
    // below.
    QCOMPARE(run.exitCode, 6);
    // The marker is empty: it counts by being there.
    QVERIFY(writeAll(path("prefix/lib/tessaveldrimoor/installed"), ""));
    run = kvn({"cat", "--password-stdin", "k.kvn"}, "\n", path("prefix/bin/kvn"));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, QByteArray("keyed"));
#endif
}

void TestKvn::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stdoutFile"); // empty: a pipe

    const QString none;
    QTest::newRow("unknown command") << QStringList{"list"} << QByteArray() << 2 << "unknown command" << none;
    QTest::newRow("unknown option") << QStringList{"--password", "pw", "cat", "a.kvn"} << QByteArray() << 2 << "unknown option" << none;
    QTest::newRow("missing argument") << QStringList{"grep", "x"} << QByteArray() << 2 << "wrong number" << none;
    QTest::newRow("--version with a value") << QStringList{"--version=2"} << QByteArray() << 2 << "takes no value" << none;
    QTest::newRow("write with password on stdin") << QStringList{"write", "--password-stdin", "new.kvn"} << QByteArray("pw\ntext") << 2 << "standard input" << none;
    QTest::newRow("no terminal, no password option") << QStringList{"cat", "a.kvn"} << QByteArray() << 3 << "no terminal" << none;
    QTest::newRow("password source empty") << QStringList{"cat", "--password-stdin", "a.kvn"} << QByteArray() << 3 << "no password" << none;
    QTest::newRow("bad descriptor") << QStringList{"cat", "--password-fd", "77", "a.kvn"} << QByteArray() << 3 << "descriptor 77" << none;
    QTest::newRow("missing file") << QStringList{"cat", "--password-stdin", "missing.kvn"} << QByteArray("pw\n") << 4 << "missing.kvn" << none;
    QTest::newRow("not an archive") << QStringList{"cat", "--password-stdin", "plain.txt"} << QByteArray("pw\n") << 5 << "not an archive" << none;
    QTest::newRow("wrong password") << QStringList{"cat", "--password-stdin", "a.kvn"} << QByteArray("PW\n") << 6 << "wrong password" << none;
    QTest::newRow("cut inside the text") << QStringList{"cat", "--password-stdin", "cut.kvn"} << QByteArray("pw\n") << 7 << "the file ends inside the text" << none;
    QTest::newRow("cut inside the marker") << QStringList{"cat", "--password-stdin", "cutmarker.kvn"} << QByteArray("pw\n") << 7 << "inside the check marker" << none;
    QTest::newRow("write over a non-archive") << QStringList{"write", "--password-fd", "5", "plain.txt"} << QByteArray("text") << 5 << "not an archive" << none;
    QTest::newRow("write with a wrong password") << QStringList{"write", "--password-fd", "5", "b.kvn"} << QByteArray("text") << 6 << "wrong password" << none;
    QTest::newRow("write into a file as folder") << QStringList{"write", "--password-fd", "5", "plain.txt/x.kvn"} << QByteArray("text") << 9 << "cannot save" << none;
    QTest::newRow("passwd, one archive does not open") << QStringList{"passwd", "--password-stdin", "a.kvn", "b.kvn"} << QByteArray("pw\nnew\n") << 6 << "no archive was changed" << none;
    QTest::newRow("passwd, version 1") << QStringList{"passwd", "--password-stdin", "v1.kvn"} << QByteArray("pw\nnew\n") << 12 << "version-1" << none;
    QTest::newRow("write over version 1") << QStringList{"write", "--password-fd", "5", "v1.kvn"} << QByteArray("text") << 12 << "version-1" << none;
    QTest::newRow("--replace-unchecked without write") << QStringList{"cat", "--replace-unchecked", "--password-stdin", "a.kvn"} << QByteArray("pw\n") << 2 << "write only" << none;
    QTest::newRow("passwd, new password missing") << QStringList{"passwd", "--password-stdin", "a.kvn"} << QByteArray("pw\n") << 3 << "no password" << none;
    QTest::newRow("grep, an expression that cannot be read") << QStringList{"grep", "--regex", "--password-stdin", "(pin", "."} << QByteArray() << 2 << "regular expression cannot be read: missing closing parenthesis at 4" << none;
    QTest::newRow("--word without grep") << QStringList{"cat", "--word", "--password-stdin", "a.kvn"} << QByteArray("pw\n") << 2 << "--word is for grep only" << none;
    QTest::newRow("--regex with a value") << QStringList{"grep", "--regex=1", "--password-stdin", "x", "."} << QByteArray("pw\n") << 2 << "takes no value" << none;
    QTest::newRow("grep in a missing folder") << QStringList{"grep", "--password-stdin", "x", "nofolder"} << QByteArray("pw\n") << 4 << "no such folder" << none;
    QTest::newRow("named settings file missing") << QStringList{"cat", "--settings", "none.ini", "--password-stdin", "a.kvn"} << QByteArray("pw\n") << 10 << "no such settings file" << none;
    QTest::newRow("default key setting not hex") << QStringList{"cat", "--settings", "bad.ini", "--password-stdin", "a.kvn"} << QByteArray("pw\n") << 10 << "not hex" << none;
    QTest::newRow("history of a missing archive") << QStringList{"history", "missing.kvn"} << QByteArray() << 4 << "no history" << none;
    QTest::newRow("history, no such version") << QStringList{"history", "--password-stdin", "a.kvn", "1"} << QByteArray("pw\n") << 2 << "no version 1" << none;
    QTest::newRow("history --deleted of two") << QStringList{"history", "--deleted", ".", "x"} << QByteArray() << 2 << "takes one folder" << none;
    QTest::newRow("--deleted without history") << QStringList{"cat", "--deleted", "--password-stdin", "a.kvn"} << QByteArray("pw\n") << 2 << "history only" << none;
    QTest::newRow("undelete, none deleted") << QStringList{"undelete", ".", "a"} << QByteArray() << 4 << "no deleted archive named a" << none;
    QTest::newRow("undelete under a bad name") << QStringList{"undelete", ".", "a", "x:y"} << QByteArray() << 2 << "not a valid archive name" << none;
    QTest::newRow("--with-history without backup") << QStringList{"restore", "--with-history", "saved", "."} << QByteArray() << 2 << "backup only" << none;
#if defined(Q_OS_LINUX)
    QTest::newRow("standard output full") << QStringList{"cat", "--password-stdin", "a.kvn"} << QByteArray("pw\n") << 9 << "standard output" << "/dev/full";
#endif
}

// Creates the same set of files for each row, runs one command and expects its exit code, a part
// of its message, an empty standard output and an unchanged folder.
void TestKvn::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, stdoutFile);

    QVERIFY(writeArchiveFile(path("a.kvn"), "alpha", "pw"));
    QVERIFY(writeArchiveFile(path("b.kvn"), "beta", "other"));
    QByteArray archive = readAll(path("a.kvn"));
    // The text begins 31 bytes after the filler, so a cut at fillerLength + 33 leaves two of the
    // five bytes of "alpha".
    QVERIFY(writeAll(path("cut.kvn"), archive.left(ArchiveFile::ReadHeader(path("a.kvn")).fillerLength + 33)));
    // 31 bytes and the 5 of the text lead to the check marker; 3 more cut the file inside it. The
    // 5 must change together with the text "alpha".
    QVERIFY(writeAll(path("cutmarker.kvn"), archive.left(ArchiveFile::ReadHeader(path("a.kvn")).fillerLength + 31 + 5 + 3)));
    archive[15] = '1';
    QVERIFY(writeAll(path("v1.kvn"), archive));
    QVERIFY(writeAll(path("plain.txt"), "just text"));
    QVERIFY(writeAll(path("bad.ini"), "[Setup]\nDefaultKeyHex=xyz\n"));
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, "pw\n"));
    // Taken after the last file is prepared, pw.txt included, so any difference later comes from
    // kvn.
    const QMap<QString, QByteArray> before = snapshot();
    const Run run = kvn(arguments, input, QString(), stdoutFile);
    m_extraFd = -1;

    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(QString::fromLocal8Bit(run.err).contains(message), run.err.constData());
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(snapshot(), before); // nothing written, nothing left behind
}

// Every command that writes into a folder waits while another writer holds it (here this
// process), then gives up with its own exit code, and nothing of the folder changes.
void TestKvn::waitsForAnotherWriter_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("write an archive") << QStringList{"write", "--password-fd", "5", "a.kvn"} << QByteArray("new text");
    QTest::newRow("write a new archive") << QStringList{"write", "--password-fd", "5", "new.kvn"} << QByteArray("text");
    QTest::newRow("passwd") << QStringList{"passwd", "--password-stdin", "a.kvn"} << QByteArray("pw\nnew\n");
    QTest::newRow("passwd of two") << QStringList{"passwd", "--password-stdin", "a.kvn", "b.kvn"}
                                   << QByteArray("pw\nnew\n");
    QTest::newRow("passwd --all") << QStringList{"passwd", "--password-stdin", "--all", "."} << QByteArray("pw\nnew\n");
    QTest::newRow("restore") << QStringList{"restore", "saved", "."} << QByteArray();
    QTest::newRow("prune") << QStringList{"prune", "."} << QByteArray();
}

void TestKvn::waitsForAnotherWriter()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QVERIFY(writeArchiveFile(path("a.kvn"), "alpha", "pw"));
    QVERIFY(writeArchiveFile(path("b.kvn"), "beta", "pw"));
    QVERIFY(QDir(m_dir->path()).mkdir("saved"));
    QCOMPARE(kvn({"backup", ".", "saved"}).exitCode, 0);
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, "pw\n"));
    const QMap<QString, QByteArray> before = snapshot();

    qputenv("TESSAVELDRIMOOR_TEST_WRITER_WAIT_MS", "300");
    const auto unset = qScopeGuard([] { qunsetenv("TESSAVELDRIMOOR_TEST_WRITER_WAIT_MS"); });
    const FolderJournal::FolderLock otherWriter(m_dir->path(), false);
    QVERIFY(otherWriter.held());
    const Run run = kvn(arguments, input);
    QCOMPARE(run.exitCode, 13);
    QVERIFY2(run.err.contains("another program kept writing into the folder for 0.3 s; nothing was changed"), run.err);
    QCOMPARE(snapshot(), before);
}

// A save while the password of the folder changes: kvn waits for the change, and its save
// is never undone. An archive the change rewrote meanwhile is not replaced with a text
// checked against its old file: kvn refuses with its own exit code.
void TestKvn::writeDuringAPasswordChangeOfTheFolder_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("an archive the change rewrites") << "a.kvn" << QByteArray("pw") << 14;
    QTest::newRow("an archive of another password") << "other.kvn" << QByteArray("other") << 0;
    QTest::newRow("a new archive") << "new.kvn" << QByteArray("pw") << 0;
}

void TestKvn::writeDuringAPasswordChangeOfTheFolder()
{
#if !defined(Q_OS_LINUX)
    QSKIP("looks for kvn's wait in /proc");
#else
    QFETCH(QString, archive);
    QFETCH(QByteArray, password);
    QFETCH(int, exitCode);
    QVERIFY(writeArchiveFile(path("a.kvn"), "alpha", "pw"));
    QVERIFY(writeArchiveFile(path("b.kvn"), "beta", "pw"));
    QVERIFY(writeArchiveFile(path("other.kvn"), "gamma", "other"));
    QFile passwordFile;
    QVERIFY(givePasswordFile(passwordFile, password + "\n"));
    const QString folder = QFileInfo(m_dir->path()).canonicalFilePath();

    // Whether the process has the folder open: kvn does only while it waits for the lock.
    auto waitsForFolder = [folder](qint64 pid) {
        const QDir handles(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &handle : handles.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFileInfo(handles.filePath(handle)).symLinkTarget() == folder)
                return true;
        }
        return false;
    };
    QProcess writer;
    bool waited = false;
    // The change has read, written and checked every archive and is about to put the first in place.
    m_hooks->setRekeyFaultHook([&](FolderRekey::Step at, const QString &file) {
        if (at != FolderRekey::Step::Replace || QFileInfo(file).fileName() != QLatin1String("a.kvn")
            || writer.state() != QProcess::NotRunning)
            return true;
        if (!startKvn(writer, {"write", "--password-fd", "5", archive}, "saved meanwhile"))
            return true;
        for (int tries = 0; tries < 3000 && writer.state() == QProcess::Running && !waited; ++tries) {
            waited = waitsForFolder(writer.processId());
            if (!waited)
                QThread::msleep(10);
        }
        // Given time to write, it still waits.
        return !waited || !writer.waitForFinished(300);
    });
    const CRandomRange random;
    const FolderRekey::Result result = FolderRekey::Rekey(m_dir->path(), "pw", "new", random);
    const Run run = finishKvn(writer);
    QVERIFY(waited);
    QVERIFY(result.ok());
    QCOMPARE(result.changed, (QStringList{"a.kvn", "b.kvn"}));
    QCOMPARE(run.exitCode, exitCode);
    const ArchiveFile::ReadResult rekeyed = ArchiveFile::Read(path("a.kvn"), "new");
    QCOMPARE(rekeyed.code, ArchiveFile::Code::Ok);
    if (exitCode == 0) {
        // The save made after the change is there, under its own password.
        const ArchiveFile::ReadResult saved = ArchiveFile::Read(path(archive), password);
        QCOMPARE(saved.code, ArchiveFile::Code::Ok);
        QCOMPARE(saved.text, QByteArray("saved meanwhile"));
        QCOMPARE(rekeyed.text, QByteArray("alpha"));
    } else {
        // Refused, and said so: the archive holds what the change put there.
        QVERIFY2(run.err.contains("changed by another program after it was read; not replaced"), run.err);
        QCOMPARE(rekeyed.text, QByteArray("alpha"));
    }
#endif
}

void TestKvn::merge_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<bool>("markers");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("after");  // ARCHIVE's text afterwards
    QTest::addColumn<QByteArray>("output"); // standard output
    const QByteArray text = "Bank\r\nPIN 1234\r\nnote\r\n";
    QTest::newRow("the same text") << text << text << false << 0 << text << QByteArray();
    QTest::newRow("conflicting line: printed, nothing written")
        << text << QByteArray("Bank\r\nPIN 9999\r\nnote\r\n") << false << 30 << text
        << QByteArray("conflict 1 at line 2 of A.kvn:\n<<<<<<< A.kvn\nPIN 1234\r\n=======\nPIN 9999\r\n>>>>>>> B.kvn\n");
    QTest::newRow("conflicting line, --markers: written marked")
        << text << QByteArray("Bank\r\nPIN 9999\r\nnote\r\n") << true << 30
        << QByteArray("Bank\r\n<<<<<<< A.kvn\r\nPIN 1234\r\n=======\r\nPIN 9999\r\n>>>>>>> B.kvn\r\nnote\r\n")
        << QByteArray();
    // Conflicts closer than four lines are one, as git merge-file has them.
    const QByteArray longer = "Bank\r\n1\r\n2\r\n3\r\n4\r\nnote\r\n";
    QTest::newRow("two conflicts") << longer << QByteArray("Bank 2\r\n1\r\n2\r\n3\r\n4\r\nnote 2\r\n") << false << 30
        << longer
        << QByteArray("conflict 1 at line 1 of A.kvn:\n<<<<<<< A.kvn\nBank\r\n=======\nBank 2\r\n>>>>>>> B.kvn\n"
                      "conflict 2 at line 6 of A.kvn:\n<<<<<<< A.kvn\nnote\r\n=======\nnote 2\r\n>>>>>>> B.kvn\n");
}

// Without a common version every block in which the two differ is a conflict: nothing is
// taken without a question.
void TestKvn::merge()
{
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, other);
    QFETCH(bool, markers);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, output);
    QVERIFY(writeArchiveFile(path("A.kvn"), archive, "pw"));
    QVERIFY(writeArchiveFile(path("B.kvn"), other, "pw"));
    const QByteArray otherFile = readAll(path("B.kvn"));
    QStringList arguments{"--password-stdin"};
    if (markers)
        arguments << "--markers";
    const Run run = kvn(arguments + QStringList{"merge", "A.kvn", "B.kvn"}, "pw\n");
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, output);
    const ArchiveFile::ReadResult read = ArchiveFile::Read(path("A.kvn"), "pw");
    QCOMPARE(read.code, ArchiveFile::Code::Ok);
    QCOMPARE(read.text, after);
    QCOMPARE(readAll(path("B.kvn")), otherFile); // the other file stays as it was
    if (exitCode == 30)
        QVERIFY2(run.err.contains(markers ? "marked" : "nothing was written"), run.err);
}

void TestKvn::mergeRefusals_data()
{
    QTest::addColumn<QString>("other");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("other password") << "Other.kvn" << 6 << QByteArray("Other.kvn");
    QTest::newRow("missing") << "Missing.kvn" << 4 << QByteArray("Missing.kvn");
    QTest::newRow("the same file") << "A.kvn" << 2 << QByteArray("two different files");
}

void TestKvn::mergeRefusals()
{
    QFETCH(QString, other);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    QVERIFY(writeArchiveFile(path("A.kvn"), "mine\r\n", "pw"));
    QVERIFY(writeArchiveFile(path("Other.kvn"), "theirs\r\n", "other"));
    const QByteArray before = readAll(path("A.kvn"));
    const Run run = kvn({"--password-stdin", "merge", "A.kvn", other}, "pw\n");
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), run.err);
    QCOMPARE(readAll(path("A.kvn")), before);
}

void TestKvn::mergeOtherPassword_data()
{
    QTest::addColumn<QStringList>("options"); // before "merge"
    QTest::addColumn<QString>("other");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("after"); // A.kvn's text under "pw" afterwards
    QTest::addColumn<QByteArray>("told");  // in standard output or standard error
    const QStringList fds{"--password-fd", "0", "--other-password-fd", "0"};
    QTest::newRow("OTHER's password on its descriptor")
        << fds << "Other.kvn" << QByteArray("pw\nother\n") << 30 << QByteArray("mine\r\n")
        << QByteArray("=======\ntheirs\r\n>>>>>>> Other.kvn");
    QTest::newRow("--markers: ARCHIVE keeps its own password")
        << fds + QStringList{"--markers"} << "Other.kvn" << QByteArray("pw\nother\n") << 30
        << QByteArray("<<<<<<< A.kvn\r\nmine\r\n=======\r\ntheirs\r\n>>>>>>> Other.kvn\r\n") << QByteArray("marked");
    QTest::newRow("a wrong one") << fds << "Other.kvn" << QByteArray("pw\nnope\n") << 6 << QByteArray("mine\r\n")
                                 << QByteArray("Other.kvn: wrong password");
    QTest::newRow("OTHER opens with ARCHIVE's: the descriptor is not read")
        << fds << "Same.kvn" << QByteArray("pw\n") << 30 << QByteArray("mine\r\n") << QByteArray(">>>>>>> Same.kvn");
    QTest::newRow("without it the refusal names the option")
        << QStringList{"--password-stdin"} << "Other.kvn" << QByteArray("pw\n") << 6 << QByteArray("mine\r\n")
        << QByteArray("--other-password-fd");
}

// OTHER saved under a password of its own (the other computer changed it): read from
// --other-password-fd, as passwd reads the new one; ARCHIVE keeps its password.
void TestKvn::mergeOtherPassword()
{
    QFETCH(QStringList, options);
    QFETCH(QString, other);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, told);
    QVERIFY(writeArchiveFile(path("A.kvn"), "mine\r\n", "pw"));
    QVERIFY(writeArchiveFile(path("Other.kvn"), "theirs\r\n", "other"));
    QVERIFY(writeArchiveFile(path("Same.kvn"), "theirs\r\n", "pw"));
    const QByteArray otherFile = readAll(path(other));
    const Run run = kvn(options + QStringList{"merge", "A.kvn", other}, input);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.contains(told) || run.err.contains(told), run.out + run.err);
    const ArchiveFile::ReadResult read = ArchiveFile::Read(path("A.kvn"), "pw");
    QCOMPARE(read.code, ArchiveFile::Code::Ok);
    QCOMPARE(read.text, after);
    QCOMPARE(readAll(path(other)), otherFile);
}

// The version both copies started from is in the archive's history: each side's edit is
// taken without a question.
void TestKvn::mergeOverTheHistorysVersion()
{
    QString reason;
    const QString version = ArchiveHistory::NewVersionPath(path("A.kvn"), &reason);
    QVERIFY2(!version.isEmpty(), qPrintable(reason));
    QVERIFY(writeArchiveFile(version, "Bank\r\n1\r\n2\r\n3\r\n4\r\nnote\r\n", "pw"));
    {
        QFile versionFile(version); // its time is set through an open file
        QVERIFY(versionFile.open(QIODevice::ReadWrite));
        QVERIFY(versionFile.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    QVERIFY(writeArchiveFile(path("A.kvn"), "Bank 2\r\n1\r\n2\r\n3\r\n4\r\nnote\r\n", "pw"));
    QVERIFY(writeArchiveFile(path("B.kvn"), "Bank\r\n1\r\n2\r\n3\r\n4\r\nnote 2\r\n", "pw"));
    const Run run = kvn({"--password-stdin", "merge", "A.kvn", "B.kvn"}, "pw\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(ArchiveFile::Read(path("A.kvn"), "pw").text, QByteArray("Bank 2\r\n1\r\n2\r\n3\r\n4\r\nnote 2\r\n"));
}

void TestKvn::conflicts()
{
    QCOMPARE(kvn({"conflicts", m_dir->path()}).exitCode, 1); // none: an empty folder
    for (const char *name : {"Bank.kvn", "Bank.sync-conflict-20270103-101010-ABCDEFG.kvn",
                             "Bank (laptop's conflicted copy 2027-01-02).kvn", "Mail.kvn",
                             "Mail (SFConflict anna@example.org 2027-01-04-08-09-10).kvn", "Plain (1).kvn"})
        QVERIFY(writeArchiveFile(path(QString::fromUtf8(name)), "text", "pw"));
    const Run run = kvn({"conflicts", m_dir->path()});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("Bank.kvn\tBank (laptop's conflicted copy 2027-01-02).kvn\t2027-01-02\tDropbox\n"
                                 "Bank.kvn\tBank.sync-conflict-20270103-101010-ABCDEFG.kvn\t2027-01-03 10:10:10\tSyncthing\n"
                                 "Mail.kvn\tMail (SFConflict anna@example.org 2027-01-04-08-09-10).kvn\t2027-01-04 08:09:10\t"
                                 "Seafile\n"));
    QCOMPARE(kvn({"conflicts", path("missing")}).exitCode, 4);
}

void TestKvn::help()
{
    const Run run = kvn({"--help"});
    QCOMPARE(run.exitCode, 0);
    for (const char *part : {"cat ARCHIVE", "write ARCHIVE", "info ARCHIVE", "passwd ARCHIVE", "grep TEXT FOLDER",
                             "merge ARCHIVE OTHER", "conflicts FOLDER", "--password-fd", "--crlf", "--replace-unchecked",
                             "--markers", "--other-password-fd N", "Exit codes", "  12  ", "  13  ", "  14  ", "  30  "})
        QVERIFY2(run.out.contains(part), part);

    // Every command the help lists is one kvn runs: without its arguments it is refused for
    // their number, never as an unknown command.
    const QByteArray commands = run.out.mid(run.out.indexOf("\nCommands:\n"));
    QSet<QByteArray> names;
    for (const QByteArray &line : commands.left(commands.indexOf("\n\n", 1)).split('\n')) {
        if (line.startsWith("  ") && line.at(2) != ' ')
            names.insert(line.mid(2, line.indexOf(' ', 2) - 2));
    }
    QCOMPARE(names, (QSet<QByteArray>{"cat", "write", "info", "passwd", "grep", "backup", "restore", "merge",
                                      "conflicts", "history", "undelete", "prune"}));
    for (const QByteArray &name : std::as_const(names)) {
        const Run refused = kvn({QString::fromLatin1(name)});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains("wrong number of arguments for " + name), refused.err);
    }
}

void TestKvn::version()
{
    // Before anything else on the line, and without any settings file or archive.
    const Run run = kvn({"--version", "cat", "missing.kvn"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("kvn (Tessaveldrimoor) " TESSA_VERSION_STRING "\n"));
    QCOMPARE(run.err, QByteArray());
    QVERIFY(kvn({"--help"}).out.contains("--version"));
}

void TestKvn::historyListsPrintsAndBringsBack()
{
    QVERIFY(writeArchiveFile(path("A.kvn"), "one", "pw"));
    // kvn write keeps the file it replaces too.
    for (const QByteArray &text : {QByteArray("two"), QByteArray("three")}) {
        QFile passwordFile;
        QVERIFY(givePasswordFile(passwordFile, "pw\n"));
        QCOMPARE(kvn({"write", "--password-fd", "5", "A.kvn"}, text).exitCode, 0);
        m_extraFd = -1;
    }

    // Newest first: number, time, size.
    Run run = kvn({"history", "A.kvn"});
    QCOMPARE(run.exitCode, 0);
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QList<ArchiveHistory::Version> versions = ArchiveHistory::Versions(path("A.kvn"));
    for (int n = 0; n < 2; ++n) {
        QVERIFY2(lines.at(n).trimmed().startsWith(QByteArray::number(n + 1) + "  "), lines.at(n));
        QVERIFY(lines.at(n).contains(ArchiveHistory::DisplayTime(versions.at(n)).toLatin1()));
        QVERIFY(lines.at(n).endsWith(QByteArray::number(versions.at(n).size) + " bytes"));
    }
    run = kvn({"history", "--password-stdin", "A.kvn", "2"}, "pw\n");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("one"));
    QCOMPARE(kvn({"history", "--password-stdin", "A.kvn", "1"}, "wrong\n").exitCode, 6);

    // Deleted, listed, brought back; under another name when its name is taken.
    QVERIFY(ArchiveHistory::DeleteArchive(path("A.kvn"), nullptr));
    run = kvn({"history", "--deleted", "."});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith("A  ") && run.out.contains("(deleted)"), run.out);
    QVERIFY(writeArchiveFile(path("A.kvn"), "another", "pw"));
    run = kvn({"undelete", ".", "A"});
    QCOMPARE(run.exitCode, 9);
    QVERIFY2(run.err.contains("an archive has this name"), run.err);
    run = kvn({"undelete", ".", "A", "B"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("brought back B.kvn\n"));
    QCOMPARE(ArchiveFile::Read(path("B.kvn"), "pw").text, QByteArray("three"));
    QCOMPARE(ArchiveFile::Read(path("A.kvn"), "pw").text, QByteArray("another"));
    QCOMPARE(kvn({"history", "--deleted", "."}).out, QByteArray());
}

void TestKvn::historyFollowsPasswdBackupAndPrune()
{
    for (const QByteArray &text : {QByteArray("v1"), QByteArray("v2"), QByteArray("v3")})
        QVERIFY(writeArchiveFile(path("A.kvn"), text, "pw"));

    // A new password re-enciphers the versions: the old one opens none of them.
    QCOMPARE(kvn({"passwd", "--password-stdin", "A.kvn"}, "pw\nnew\n").exitCode, 0);
    for (const ArchiveHistory::Version &version : ArchiveHistory::Versions(path("A.kvn"))) {
        QCOMPARE(ArchiveFile::Read(version.path, "pw").code, ArchiveFile::Code::WrongPassword);
        QCOMPARE(ArchiveFile::Read(version.path, "new").code, ArchiveFile::Code::Ok);
    }
    QCOMPARE(kvn({"history", "--password-stdin", "A.kvn", "1"}, "new\n").out, QByteArray("v2"));

    // A backup with the history restores it elsewhere.
    QVERIFY(QDir(m_dir->path()).mkpath("saved/restored"));
    QCOMPARE(kvn({"backup", "--with-history", ".", "saved"}).exitCode, 0);
    QCOMPARE(ZipBackup::ReadContents(path("saved/Tessaveldrimoor.ZIP")).names,
             QStringList{"A.kvn"} + ArchiveHistory::BackupNames(m_dir->path()));
    const Run restored = kvn({"restore", "saved", "saved/restored"});
    QCOMPARE(restored.exitCode, 0);
    QCOMPARE(restored.out, QByteArray("added A.kvn\nrestored the history: 2 files\n"));
    QCOMPARE(ArchiveHistory::Versions(path("saved/restored/A.kvn")).size(), 2);
    QCOMPARE(kvn({"backup", ".", "saved"}).exitCode, 0); // without: the archives alone
    QCOMPARE(ZipBackup::ReadContents(path("saved/Tessaveldrimoor.ZIP")).names, QStringList{"A.kvn"});

    // prune keeps what the settings say.
    QVERIFY(writeAll(path("few.ini"), "[History]\nMaxVersions=1\n"));
    const Run pruned = kvn({"--settings", "few.ini", "prune", "."});
    QCOMPARE(pruned.exitCode, 0);
    QCOMPARE(pruned.out, QByteArray("removed 1\n"));
    QCOMPARE(ArchiveHistory::Versions(path("A.kvn")).size(), 1);
}

// Runs the tests with a QCoreApplication only, so they need no display.
QTEST_GUILESS_MAIN(TestKvn)
#include "tst_kvn.moc"
