/*
 * Changes the passwords of archives on disk, a whole folder at once or a list of named files, and
 * checks that either all of them change or none does. Each test fills a temporary folder, runs
 * FolderRekey or the kvn program on it, and compares results, headers, texts and raw bytes with
 * those from before. A fault hook is called with each step and file and makes that step fail by
 * returning false. Failures while writing or checking copies must leave the folder untouched,
 * whereas one while replacing leaves a journal from which a later run finishes the change.
 */
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "core/store/FolderJournal.h"
#include "core/store/FolderRekey.h"
#include "CoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Changing the password of every archive of a folder that shares it: what is changed,
// what is left out, and that any failure leaves every archive as it was.
class TestRekey : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void changesExactlyTheArchivesOfTheOldPassword_data();
    void changesExactlyTheArchivesOfTheOldPassword();
    void saltOfTheNewPassword_data();
    void saltOfTheNewPassword();
    void conversionGivesVersion3_data();
    void conversionGivesVersion3();
    void conversionRaisesLowerCosts();
    void nothingToChange_data();
    void nothingToChange();
    void failureLeavesEveryArchiveAsItWas_data();
    void failureLeavesEveryArchiveAsItWas();
    void stoppedMidwayIsFinishedAtTheNextStart();
    void archiveChangedMeanwhileIsLeftOut_data();
    void archiveChangedMeanwhileIsLeftOut();
    void lockIsReentrantWithinTheProcess();
    void linksStayLinksAndModesStay();
    void namedArchivesFailureLeavesEveryArchiveAsItWas_data();
    void namedArchivesFailureLeavesEveryArchiveAsItWas();
    void namedArchivesStoppedMidwayAreFinished_data();
    void namedArchivesStoppedMidwayAreFinished();
    void kvnPasswdAll_data();
    void kvnPasswdAll();

private:
    // The name may contain a subfolder, as "sub/D.kvn" does. absolute() and relative() convert
    // whole lists the same way.
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    void write(const QString &name, const QByteArray &password, const QByteArray &text, int version = 2)
    {
        QCOMPARE(ArchiveFile::Write(path(name), password, text, m_random, ArchiveFile::FormatFromNumber(version)).code, ArchiveFile::Code::Ok);
    }
    // Reads the archive with the password: its text, or "<code>".
    QByteArray textOf(const QString &name, const QByteArray &password) const
    {
        // A failed read comes back as text too, "<205>" for a password that does not open the
        // archive, so one QCOMPARE covers both outcomes and shows the code when it fails.
        const ArchiveFile::ReadResult result = ArchiveFile::Read(path(name), password);
        return result.code == ArchiveFile::Code::Ok ? result.text : "<" + QByteArray::number(ArchiveFile::CodeNumber(result.code)) + ">";
    }
    // Three archives under "old" (of `version`), one under "other", a version-1 archive, a
    // file that is no archive and a note that is no "*.kvn".
    void fillFolder(int version = 2)
    {
        // Makes seven files in all, the number that later checks for leftovers count on. B's line
        // break has to survive byte for byte, and C shows that an empty text is handled like any
        // other.
        write(QStringLiteral("A.kvn"), "old", "text A", version);
        write(QStringLiteral("B.kvn"), "old", "text B\r\nsecond line", version);
        write(QStringLiteral("C.kvn"), "old", "", version);
        write(QStringLiteral("Other.kvn"), "other", "text other");
        QVERIFY(writeVersion1ArchiveFile(path(QStringLiteral("Old.kvn")), "text v1", "old"));
        QVERIFY(writeAll(path(QStringLiteral("Plain.kvn")), "not an archive"));
        QVERIFY(writeAll(path(QStringLiteral("note.txt")), "note"));
    }
    // Runs kvn with the test's key costs and `input` on standard input.
    struct KvnRun
    {
        // Stays at -1 when kvn does not start or does not finish within the minute, so a
        // comparison with an expected exit code fails.
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    KvnRun runKvn(const QStringList &arguments, const QByteArray &input) const
    {
        // The settings file lives in a folder of its own, so that it never counts among the files
        // of the test folder.
        QTemporaryDir settingsDir;
        const QString settings = settingsDir.filePath(QStringLiteral("kvn.ini"));
        writeAll(settings, "[Setup]\r\nNewArchiveKdf=" + QByteArray::number(kTestKdf.opsLimit) + ","
                               + QByteArray::number(kTestKdf.memoryKiB) + "\r\n");
        QProcess kvn;
        // Lets the tests pass archive names relative to the test folder, which is also how kvn
        // prints them.
        kvn.setWorkingDirectory(m_dir->path());
        kvn.start(kvnProgram(), QStringList{QStringLiteral("--settings"), settings} + arguments);
        KvnRun run;
        if (!kvn.waitForStarted())
            return run;
        kvn.write(input);
        // Closing the channel gives kvn the end of its input, so it cannot wait for more than the
        // passwords written above.
        kvn.closeWriteChannel();
        if (!kvn.waitForFinished(60000))
            return run;
        run.exitCode = kvn.exitCode();
        run.out = kvn.readAllStandardOutput();
        run.err = kvn.readAllStandardError();
        return run;
    }
    // The given paths (relative to the test folder) as absolute ones, and back.
    QStringList absolute(const QStringList &names) const
    {
        QStringList paths;
        for (const QString &name : names)
            paths << path(name);
        return paths;
    }
    QStringList relative(const QStringList &paths) const
    {
        QStringList names;
        for (const QString &file : paths)
            names << QDir(m_dir->path()).relativeFilePath(file);
        return names;
    }
    // Maps each file name to its bytes. Hidden and system files are included so that a forgotten
    // scratch file or journal shows up as a difference. Subfolders are not entered, so tests that
    // use one check it separately.
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> files;
        const QDir dir(m_dir->path());
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            files.insert(name, readAll(dir.filePath(name)));
        return files;
    }

    std::unique_ptr<CoreHooksGuard> m_hooks;
    std::unique_ptr<QTemporaryDir> m_dir;
    CRandomRange m_random;
};

void TestRekey::init()
{
    // The hooks come first and the test costs after them, both before any archive is written,
    // because a version-3 archive records the costs in force at that moment. They are the same as
    // kTestKdf, with which the tests compare headers.
    m_hooks = std::make_unique<CoreHooksGuard>();
    // Version-3 archives with the cheapest key derivation: the header records it.
    ArchiveFile::SetKdfParamsForTesting({1, 8});
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Each test gets a freshly seeded generator, on which the archive writes and the password
    // changes draw.
    m_random.SetRange(127, 255);
    m_random.Seed();
}

void TestRekey::cleanup()
{
    m_hooks.reset();
    m_dir.reset();
}

void TestRekey::changesExactlyTheArchivesOfTheOldPassword_data()
{
    QTest::addColumn<int>("version"); // of the archives under the old password
    QTest::newRow("version 2") << 2;
    QTest::newRow("version 3") << 3;
}

void TestRekey::changesExactlyTheArchivesOfTheOldPassword()
{
    QFETCH(int, version);
    fillFolder(version);
    if (version == 3) {
        // One of them with a salt of its own, as an archive copied in from elsewhere has.
        QFile file(path(QStringLiteral("B.kvn")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(ArchiveFile::Write(file, "old", "text B\r\nsecond line", m_random, ArchiveFile::FormatVersion::V3, {QByteArray(16, 'b'), {}}).code,
                 ArchiveFile::Code::Ok);
    }
    const QByteArray otherBefore = readAll(path(QStringLiteral("Other.kvn")));
    const QByteArray version1Before = readAll(path(QStringLiteral("Old.kvn")));
    // Collects the salts of all the archives in the folder, whatever their password, because the
    // new salt must not repeat any of them.
    QSet<QByteArray> oldSalts;
    for (const QString &name : QDir(m_dir->path()).entryList({"*.kvn"}, QDir::Files))
        oldSalts.insert(ArchiveFile::ReadHeader(path(name)).salt);

    const FolderRekey::Result result = FolderRekey::Rekey(m_dir->path(), "old", "new", m_random);
    QVERIFY(result.ok());
    // The names come in alphabetical order. Other.kvn is in neither list: an archive under another
    // password is no exception to report here, unlike one whose password cannot be checked.
    QCOMPARE(result.changed, (QStringList{"A.kvn", "B.kvn", "C.kvn"}));
    QCOMPARE(result.leftOut.size(), 2);
    QCOMPARE(result.leftOut.at(0).name, QStringLiteral("Old.kvn"));
    QCOMPARE(result.leftOut.at(0).reason, FolderRekey::LeftOut::Reason::Version1);
    QCOMPARE(result.leftOut.at(1).name, QStringLiteral("Plain.kvn"));
    QCOMPARE(result.leftOut.at(1).reason, FolderRekey::LeftOut::Reason::NotArchive);

    // Each keeps its version; version-3 archives all take one new salt, none the old
    // password's (no archive opens with the new one), so that one derivation of the new
    // password opens them all.
    ArchiveFile::ClearKeyCache();
    const int derivationsBefore = ArchiveFile::KeyDerivationCount();
    QCOMPARE(textOf(QStringLiteral("A.kvn"), "new"), QByteArray("text A"));
    QCOMPARE(textOf(QStringLiteral("B.kvn"), "new"), QByteArray("text B\r\nsecond line"));
    QCOMPARE(textOf(QStringLiteral("C.kvn"), "new"), QByteArray());
    const QByteArray newSalt = ArchiveFile::ReadHeader(path(QStringLiteral("A.kvn"))).salt;
    for (const char *name : {"A.kvn", "B.kvn", "C.kvn"}) {
        const ArchiveFile::HeaderInfo header = ArchiveFile::ReadHeader(path(QString::fromLatin1(name)));
        QCOMPARE(header.formatVersion, ArchiveFile::FormatFromNumber(version));
        if (version == 3) {
            QCOMPARE(header.salt, newSalt);
            QCOMPARE(header.kdf, kTestKdf);
        }
    }
    // Salts and derivations are compared for version 3 only; for version 2 the test checks just
    // that the format number stayed.
    if (version == 3)
        QVERIFY(!oldSalts.contains(newSalt));
    if (version == 3)
        QCOMPARE(ArchiveFile::KeyDerivationCount() - derivationsBefore, 1);
    // Comes after the derivation count has been taken, since trying the old password may cost
    // derivations of its own.
    QCOMPARE(textOf(QStringLiteral("A.kvn"), "old"), QByteArray("<205>"));
    QCOMPARE(readAll(path(QStringLiteral("Other.kvn"))), otherBefore);
    QCOMPARE(readAll(path(QStringLiteral("Old.kvn"))), version1Before);
    // Nothing is left beside the archives: no scratch file, no journal.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 7);
}

void TestRekey::saltOfTheNewPassword_data()
{
    QTest::addColumn<QString>("beside"); // what the folder holds besides the archives of "old"
    QTest::addColumn<bool>("takesItsSalt");
    // An archive saved under the new password in this run (as the window saves the open
    // archive first) gives its salt and costs; one whose keys are not at hand costs no
    // derivation and gives nothing, nor does a header someone planted.
    QTest::newRow("an archive of the new password, keys at hand") << "saved" << true;
    QTest::newRow("an archive of the new password, keys not at hand") << "cold" << false;
    QTest::newRow("a planted header") << "planted" << false;
}

void TestRekey::saltOfTheNewPassword()
{
    QFETCH(QString, beside);
    QFETCH(bool, takesItsSalt);
    write(QStringLiteral("A.kvn"), "old", "text A", 3);
    write(QStringLiteral("B.kvn"), "old", "text B", 3);
    const QString besidePath = path(QStringLiteral("Beside.kvn"));
    // The planted file is a copy of A.kvn with sixteen bytes overwritten. It is not expected among
    // the changed archives, so it must not open with the old password, and its header must not
    // lend the run a salt.
    if (beside == QLatin1String("planted")) {
        QByteArray bytes = readAll(path(QStringLiteral("A.kvn")));
        bytes.replace(28, 16, QByteArray(16, '\xaa'));
        QVERIFY(writeAll(besidePath, bytes));
    } else {
        // The neighbour is made with costs 1 and 16 while the run uses 1 and 8, so the header of a
        // changed archive tells whose costs were taken. The test's costs are put back before the
        // run.
        ArchiveFile::SetKdfParamsForTesting({1, 16}); // costs of its own, kept with its salt
        QCOMPARE(ArchiveFile::Write(besidePath, "new", "beside", m_random, ArchiveFile::FormatVersion::V3).code, ArchiveFile::Code::Ok);
        ArchiveFile::SetKdfParamsForTesting(kTestKdf);
    }
    const ArchiveFile::HeaderInfo besideHeader = ArchiveFile::ReadHeader(besidePath);
    // Writing the neighbour may have left its keys in the cache. Emptying it makes the "cold" row
    // what its name says, and only the "saved" row fills it again, by reading the archive with the
    // new password.
    ArchiveFile::ClearKeyCache();
    if (beside == QLatin1String("saved"))
        QCOMPARE(textOf(QStringLiteral("Beside.kvn"), "new"), QByteArray("beside"));

    const FolderRekey::Result result = FolderRekey::Rekey(m_dir->path(), "old", "new", m_random);
    QVERIFY(result.ok());
    QCOMPARE(result.changed, (QStringList{"A.kvn", "B.kvn"}));
    const ArchiveFile::HeaderInfo a = ArchiveFile::ReadHeader(path(QStringLiteral("A.kvn")));
    const ArchiveFile::HeaderInfo b = ArchiveFile::ReadHeader(path(QStringLiteral("B.kvn")));
    QCOMPARE(a.salt, b.salt);
    // Compared as a yes or no, so one line covers the rows that take the neighbour's salt and
    // those that must not.
    QCOMPARE(a.salt == besideHeader.salt, takesItsSalt);
    QCOMPARE(a.kdf, takesItsSalt ? besideHeader.kdf : kTestKdf);
    QCOMPARE(textOf(QStringLiteral("B.kvn"), "new"), QByteArray("text B"));
}

void TestRekey::conversionGivesVersion3_data()
{
    QTest::addColumn<QByteArray>("newPassword");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("unchanged");
    // B is version 3 already: under the same password it needs nothing.
    QTest::newRow("the same password") << QByteArray("old") << QStringList{"A.kvn", "C.kvn"} << QStringList{"B.kvn"};
    // A new password makes B need a rewrite as well, although its format is already the wanted
    // one.
    QTest::newRow("a new password") << QByteArray("new") << QStringList{"A.kvn", "B.kvn", "C.kvn"} << QStringList();
}

void TestRekey::conversionGivesVersion3()
{
    QFETCH(QByteArray, newPassword);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, unchanged);
    fillFolder(2);
    // B with a salt of its own, as an archive copied in from elsewhere has.
    {
        // The costs are given as well and equal the current ones, so nothing but the password can
        // be a reason to rewrite B.
        QFile file(path(QStringLiteral("B.kvn")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(ArchiveFile::Write(file, "old", "text B\r\nsecond line", m_random, ArchiveFile::FormatVersion::V3, ArchiveFile::KdfSalt{QByteArray(16, 'b'), kTestKdf}).code, ArchiveFile::Code::Ok);
    }
    // Taken after B has been rewritten, because one row expects exactly these bytes to remain.
    const QMap<QString, QByteArray> before = snapshot();

    // The format as last argument turns the password change into a conversion. With the same
    // password on both sides, only archives that are not yet up to date are written.
    const FolderRekey::Result result = FolderRekey::Rekey(m_dir->path(), "old", newPassword, m_random, ArchiveFile::FormatVersion::V3);
    QVERIFY(result.ok());
    QCOMPARE(result.changed, changed);
    QCOMPARE(result.unchanged, unchanged);
    // A conversion does name the archives under another password, in a list separate from those
    // left out.
    QCOMPARE(result.otherPassword, QStringList{"Other.kvn"});
    QCOMPARE(result.leftOut.size(), 2);
    QCOMPARE(result.leftOut.at(0).reason, FolderRekey::LeftOut::Reason::Version1);
    QCOMPARE(result.leftOut.at(1).reason, FolderRekey::LeftOut::Reason::NotArchive);

    // Every one is version 3 with its text; those written share one salt, so that one
    // derivation of the password opens them all. What needed nothing is as it was.
    QCOMPARE(textOf(QStringLiteral("A.kvn"), newPassword), QByteArray("text A"));
    QCOMPARE(textOf(QStringLiteral("B.kvn"), newPassword), QByteArray("text B\r\nsecond line"));
    QCOMPARE(textOf(QStringLiteral("C.kvn"), newPassword), QByteArray());
    // Only the changed archives have to share this salt. In the row with the same password B is
    // not written and keeps its own.
    const QByteArray salt = ArchiveFile::ReadHeader(path(changed.first())).salt;
    QCOMPARE(salt.size(), ArchiveFile::kSaltSize);
    for (const char *name : {"A.kvn", "B.kvn", "C.kvn"})
        QCOMPARE(ArchiveFile::ReadHeader(path(QString::fromLatin1(name))).formatVersion, ArchiveFile::FormatVersion::V3);
    for (const QString &name : changed)
        QCOMPARE(ArchiveFile::ReadHeader(path(name)).salt, salt);
    const QMap<QString, QByteArray> after = snapshot();
    for (const QString &name : unchanged + QStringList{"Other.kvn", "Old.kvn", "Plain.kvn", "note.txt"})
        QCOMPARE(after.value(name), before.value(name));
    QCOMPARE(after.size(), before.size()); // no scratch file, no journal

    // Once more: nothing is left to do, and nothing is written.
    const FolderRekey::Result again = FolderRekey::Rekey(m_dir->path(), newPassword, newPassword, m_random, ArchiveFile::FormatVersion::V3);
    QVERIFY(again.ok());
    QVERIFY(again.changed.isEmpty());
    QCOMPARE(again.unchanged, (QStringList{"A.kvn", "B.kvn", "C.kvn"}));
    QCOMPARE(snapshot(), after);
}

void TestRekey::conversionRaisesLowerCosts()
{
    // A version-3 archive made with lower costs than new salts get now (as by an older copy
    // of the program) is rewritten with a new salt and today's costs; one made with them
    // is left alone.
    const ArchiveFile::KdfParams older{1, 8};
    // Both numbers are higher than those of the older costs, 2 against 1 and 16 against 8.
    const ArchiveFile::KdfParams now{2, 16};
    ArchiveFile::SetKdfParamsForTesting(older);
    write(QStringLiteral("Low.kvn"), "old", "text low", 3);
    // The costs are raised between the two writes because each archive records those in force when
    // it is written. The run then compares Low.kvn with the higher ones.
    ArchiveFile::SetKdfParamsForTesting(now);
    write(QStringLiteral("Now.kvn"), "old", "text now", 3);
    const QByteArray nowBytes = readAll(path(QStringLiteral("Now.kvn")));

    const FolderRekey::Result result = FolderRekey::Rekey(m_dir->path(), "old", "old", m_random, ArchiveFile::FormatVersion::V3);
    QVERIFY(result.ok());
    QCOMPARE(result.changed, QStringList{"Low.kvn"});
    QCOMPARE(result.unchanged, QStringList{"Now.kvn"});
    // The password and the text stay the same; the costs in the header are what shows that the
    // archive was rewritten.
    QCOMPARE(ArchiveFile::ReadHeader(path(QStringLiteral("Low.kvn"))).kdf, now);
    QCOMPARE(textOf(QStringLiteral("Low.kvn"), "old"), QByteArray("text low"));
    QCOMPARE(readAll(path(QStringLiteral("Now.kvn"))), nowBytes);
}

void TestRekey::nothingToChange_data()
{
    QTest::addColumn<QByteArray>("oldPassword");
    QTest::newRow("no archive has the password") << QByteArray("nobody's");
    QTest::newRow("an empty folder") << QByteArray();
}

// Leaves the folder unfilled in the row for an empty folder. In both rows the run reports that
// there was nothing to change and writes nothing, not even a journal.
void TestRekey::nothingToChange()
{
    QFETCH(QByteArray, oldPassword);
    if (!oldPassword.isEmpty())
        fillFolder();
    const QMap<QString, QByteArray> before = snapshot();
    const FolderRekey::Result result = FolderRekey::Rekey(m_dir->path(), oldPassword, "new", m_random);
    QCOMPARE(result.failure, FolderRekey::Failure::NothingToChange);
    QVERIFY(result.changed.isEmpty());
    QCOMPARE(snapshot(), before);
}

void TestRekey::failureLeavesEveryArchiveAsItWas_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<int>("format");            // 0: a password change; 3: a conversion
    QTest::addColumn<QByteArray>("newPassword");
    // Every failure is tried with both kinds of scratch file, since each kind has to vanish again
    // in its own way. Five cases in two kinds give ten rows.
    for (const bool unnamed : {true, false}) {
        const char *kind = unnamed ? "unnamed" : "named";
        QTest::addRow("write of the first, %s", kind) << int(FolderRekey::Step::Write) << "A.kvn" << unnamed << 0 << QByteArray("new");
        // When C fails, the copies of A and B have already been written. They must be dropped, not
        // put in place.
        QTest::addRow("write of the last, %s", kind) << int(FolderRekey::Step::Write) << "C.kvn" << unnamed << 0 << QByteArray("new");
        QTest::addRow("check of the second, %s", kind) << int(FolderRekey::Step::Verify) << "B.kvn" << unnamed << 0 << QByteArray("new");
        QTest::addRow("conversion, write of the last, %s", kind)
            << int(FolderRekey::Step::Write) << "C.kvn" << unnamed << 3 << QByteArray("old");
        QTest::addRow("conversion, check of the second, %s", kind)
            << int(FolderRekey::Step::Verify) << "B.kvn" << unnamed << 3 << QByteArray("old");
    }
}

void TestRekey::failureLeavesEveryArchiveAsItWas()
{
    QFETCH(int, step);
    QFETCH(QString, archive);
    QFETCH(bool, unnamed);
    QFETCH(int, format);
    QFETCH(QByteArray, newPassword);
    fillFolder();
    const QMap<QString, QByteArray> before = snapshot();
    m_hooks->setUnnamedScratchFiles(unnamed);
    // Fails exactly one step of one archive and lets everything else pass. The file name is enough
    // here because the folder has no second archive of that name.
    m_hooks->setRekeyFaultHook([step, archive](FolderRekey::Step at, const QString &file) {
        return !(int(at) == step && QFileInfo(file).fileName() == archive);
    });
    const FolderRekey::Result result = FolderRekey::Rekey(m_dir->path(), "old", newPassword, m_random, ArchiveFile::FormatFromNumber(format));
    // A copy that fails its check is reported in the same way as one that could not be written,
    // with the archive's name in the result and in the message.
    QCOMPARE(result.failure, FolderRekey::Failure::CannotWrite);
    QCOMPARE(result.file, archive);
    QVERIFY(result.errorText.contains(archive));
    QVERIFY(result.changed.isEmpty());
    QCOMPARE(snapshot(), before);
}

void TestRekey::stoppedMidwayIsFinishedAtTheNextStart()
{
    fillFolder();
    // Lets all the copies be written and checked, then fails as B is about to be replaced. By then
    // A is in place while B and C are not, so the folder holds archives under both passwords.
    m_hooks->setRekeyFaultHook([](FolderRekey::Step at, const QString &file) {
        return !(at == FolderRekey::Step::Replace && QFileInfo(file).fileName() == QLatin1String("B.kvn"));
    });
    const FolderRekey::Result result = FolderRekey::Rekey(m_dir->path(), "old", "new", m_random);
    QCOMPARE(result.failure, FolderRekey::Failure::Stopped);
    QCOMPARE(result.changed, QStringList{"A.kvn"});
    // The journal has to outlive the stopped run, since it tells the next start which copies still
    // have to take their places.
    QVERIFY(QFileInfo::exists(path(FolderJournal::kName)));
    QCOMPARE(textOf(QStringLiteral("B.kvn"), "old"), QByteArray("text B\r\nsecond line"));

    // The next start finishes what the journal lists.
    m_hooks->setRekeyFaultHook({});
    {
        // The journal is finished while the folder's lock is held, and the braces let go of it
        // before the checks.
        const FolderJournal::FolderLock lock(m_dir->path(), false);
        QVERIFY(lock.held());
        FolderJournal::Finish(m_dir->path());
    }
    QVERIFY(!QFileInfo::exists(path(FolderJournal::kName)));
    for (const char *name : {"A.kvn", "B.kvn", "C.kvn"})
        QCOMPARE(textOf(QString::fromLatin1(name), "old"), QByteArray("<205>"));
    QCOMPARE(textOf(QStringLiteral("B.kvn"), "new"), QByteArray("text B\r\nsecond line"));
    // Seven files again: the journal and the scratch files are used up.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 7);
}

void TestRekey::namedArchivesFailureLeavesEveryArchiveAsItWas_data()
{
    QTest::addColumn<QStringList>("archives"); // as given
    QTest::addColumn<int>("step");             // the step that fails, -1: none
    QTest::addColumn<QString>("archive");      // where it fails, or the archive refused
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("code");

    const QStringList three{"A.kvn", "B.kvn", "C.kvn"};
    const int cannotWrite = int(FolderRekey::Failure::CannotWrite);
    const int cannotOpen = int(FolderRekey::Failure::CannotOpen);
    for (const bool unnamed : {true, false}) {
        const char *kind = unnamed ? "unnamed" : "named";
        QTest::addRow("write of the first, %s", kind) << three << int(FolderRekey::Step::Write) << "A.kvn" << unnamed << cannotWrite << 103;
        QTest::addRow("write of the last, %s", kind) << three << int(FolderRekey::Step::Write) << "C.kvn" << unnamed << cannotWrite << 103;
        QTest::addRow("check of the second, %s", kind) << three << int(FolderRekey::Step::Verify) << "B.kvn" << unnamed << cannotWrite << 103;
        // The fault hits the second folder, after the copy for the first one was written, so A.kvn
        // must stay untouched although nothing went wrong in its own folder.
        QTest::addRow("two folders, write in the second, %s", kind)
            << QStringList{"A.kvn", "sub/D.kvn"} << int(FolderRekey::Step::Write) << "sub/D.kvn" << unnamed << cannotWrite << 103;
    }
    // A named archive that cannot be changed stops the whole run, whereas a folder run passes over
    // such a file. The file and the code in the result tell which one it was and why.
    QTest::newRow("one opens with neither password") << QStringList{"A.kvn", "Other.kvn", "C.kvn"} << -1 << "Other.kvn" << true << cannotOpen << 205;
    QTest::newRow("one is no archive") << QStringList{"A.kvn", "Plain.kvn"} << -1 << "Plain.kvn" << true << cannotOpen << 204;
    QTest::newRow("one is missing") << QStringList{"A.kvn", "Missing.kvn"} << -1 << "Missing.kvn" << true << cannotOpen << 203;
    QTest::newRow("one is version 1") << QStringList{"A.kvn", "Old.kvn"} << -1 << "Old.kvn" << true
                                      << int(FolderRekey::Failure::Version1) << 0;
}

void TestRekey::namedArchivesFailureLeavesEveryArchiveAsItWas()
{
    QFETCH(QStringList, archives);
    QFETCH(int, step);
    QFETCH(QString, archive);
    QFETCH(bool, unnamed);
    QFETCH(int, failure);
    QFETCH(int, code);
    fillFolder();
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    write(QStringLiteral("sub/D.kvn"), "old", "text D");
    const QMap<QString, QByteArray> before = snapshot();
    const QByteArray subBefore = readAll(path(QStringLiteral("sub/D.kvn")));
    m_hooks->setUnnamedScratchFiles(unnamed);
    // Compares full paths instead of bare names, because these runs reach into a subfolder and the
    // archive may be given as "sub/D.kvn".
    m_hooks->setRekeyFaultHook([this, step, archive](FolderRekey::Step at, const QString &file) {
        return !(int(at) == step && file == path(archive));
    });
    const FolderRekey::Result result = FolderRekey::RekeyFiles(absolute(archives), "old", "new", m_random);
    QCOMPARE(int(result.failure), failure);
    QCOMPARE(relative({result.file}), QStringList{archive});
    QCOMPARE(result.code, ArchiveFile::Code(code));
    QVERIFY(result.changed.isEmpty());
    // snapshot() covers the main folder only, so the subfolder's archive is compared by its bytes
    // and the folder's listing shows that no scratch file stayed there.
    QCOMPARE(snapshot(), before);
    QCOMPARE(readAll(path(QStringLiteral("sub/D.kvn"))), subBefore);
    QCOMPARE(QDir(path(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"D.kvn"});
}

void TestRekey::namedArchivesStoppedMidwayAreFinished_data()
{
    QTest::addColumn<QStringList>("archives"); // as given
    QTest::addColumn<QString>("stopAt");       // the archive that cannot take its place
    QTest::addColumn<QStringList>("changed");  // what the stopped run changed
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<QString>("recovery"); // "run again", "start", "kvn passwd", "kvn cat"

    const QStringList three{"A.kvn", "B.kvn", "C.kvn"};
    const QStringList twoFolders{"A.kvn", "sub/D.kvn", "sub/E.kvn"};
    // Each way of recovering is tried after three kinds of stop: at the second of three archives,
    // at the last one with named scratch files, and in the second of two folders, where the first
    // folder is already done.
    for (const char *recovery : {"run again", "start", "kvn passwd", "kvn cat"}) {
        const QString how = QString::fromLatin1(recovery);
        QTest::addRow("%s", recovery) << three << "B.kvn" << QStringList{"A.kvn"} << true << how;
        QTest::addRow("%s, named scratch files", recovery) << three << "C.kvn" << QStringList{"A.kvn", "B.kvn"} << false << how;
        QTest::addRow("%s, two folders", recovery)
            << twoFolders << "sub/E.kvn" << QStringList{"A.kvn", "sub/D.kvn"} << true << how;
    }
}

void TestRekey::namedArchivesStoppedMidwayAreFinished()
{
    QFETCH(QStringList, archives);
    QFETCH(QString, stopAt);
    QFETCH(QStringList, changed);
    QFETCH(bool, unnamed);
    QFETCH(QString, recovery);
    fillFolder();
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    write(QStringLiteral("sub/D.kvn"), "old", "text D");
    write(QStringLiteral("sub/E.kvn"), "old", "text E");
    // Read under the old password before anything changes, so that the texts can be compared once
    // the recovery is done.
    QMap<QString, QByteArray> texts;
    for (const QString &name : archives)
        texts.insert(name, textOf(name, "old"));

    m_hooks->setUnnamedScratchFiles(unnamed);
    m_hooks->setRekeyFaultHook([this, stopAt](FolderRekey::Step at, const QString &file) {
        return !(at == FolderRekey::Step::Replace && file == path(stopAt));
    });
    FolderRekey::Result result = FolderRekey::RekeyFiles(absolute(archives), "old", "new", m_random);
    QCOMPARE(result.failure, FolderRekey::Failure::Stopped);
    QCOMPARE(relative(result.changed), changed);
    // The archive at which the run stopped still opens with the old password, so no text is out of
    // reach between the stop and the recovery.
    QCOMPARE(textOf(stopAt, "old"), texts.value(stopAt));
    m_hooks->setRekeyFaultHook({});

    // The journal to look for lies in the folder of the archive that was stopped, which is the
    // subfolder in the rows with two folders.
    const QString stoppedFolder = QFileInfo(path(stopAt)).absolutePath();
    if (recovery == QLatin1String("run again")) {
        // An archive that opens with the new password counts as done.
        result = FolderRekey::RekeyFiles(absolute(archives), "old", "new", m_random);
        QVERIFY(result.ok());
        // Every named archive has to turn up in one of the two lists, in the order given. The test
        // leaves open which list that is.
        QCOMPARE(relative(result.changed) + relative(result.unchanged), archives);
    } else if (recovery == QLatin1String("start")) {
        // Only the folder is given here, neither password: what the stopped run left on disk has
        // to be enough to finish.
        ZipBackup::FinishInterruptedRestore(stoppedFolder);
    } else if (recovery == QLatin1String("kvn passwd")) {
        // kvn reads the old and the new password as two lines. It reports even the stopped archive
        // as unchanged, so it must have finished the journal before looking at the archives.
        const KvnRun run = runKvn(QStringList{"--password-stdin", "passwd"} + archives, "old\nnew\n");
        QCOMPARE(run.exitCode, 0);
        QByteArray out;
        for (const QString &name : archives)
            out += "unchanged " + QDir::toNativeSeparators(name).toUtf8() + ": it opens with the new password already\n";
        QCOMPARE(run.out, out);
    } else {
        // Reading alone is enough to finish the change: the stopped archive was still under the
        // old password, yet it has to open with the new one.
        const KvnRun run = runKvn({"--password-stdin", "cat", stopAt}, "new\n");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, texts.value(stopAt));
    }
    for (const QString &name : archives) {
        QCOMPARE(textOf(name, "new"), texts.value(name));
        QCOMPARE(textOf(name, "old"), QByteArray("<205>"));
    }
    QVERIFY(!QFileInfo::exists(QDir(stoppedFolder).filePath(FolderJournal::kName)));
    // D and E are in the subfolder in every row, including those that name only archives of the
    // main folder.
    QCOMPARE(QDir(path(QStringLiteral("sub"))).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{"D.kvn", "E.kvn"}));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 7);
}

// Another writer changes archives after the run read them and before it puts its copies
// in place: those keep what the other writer left, and are named.
void TestRekey::archiveChangedMeanwhileIsLeftOut_data()
{
    QTest::addColumn<QStringList>("changedMeanwhile");
    QTest::addColumn<int>("how"); // 0: saved again in place of the file, 1: written into it, 2: deleted
    QTest::addColumn<QStringList>("changed");

    QTest::newRow("one saved again") << QStringList{"A.kvn"} << 0 << QStringList{"B.kvn", "C.kvn"};
    QTest::newRow("one written into") << QStringList{"B.kvn"} << 1 << QStringList{"A.kvn", "C.kvn"};
    QTest::newRow("one deleted") << QStringList{"A.kvn"} << 2 << QStringList{"B.kvn", "C.kvn"};
    QTest::newRow("two saved again") << QStringList{"A.kvn", "C.kvn"} << 0 << QStringList{"B.kvn"};
    // With no archive left to change, the run counts as failed, with a reason of its own. In the
    // other rows it succeeds.
    QTest::newRow("every one saved again") << QStringList{"A.kvn", "B.kvn", "C.kvn"} << 0 << QStringList();
}

void TestRekey::archiveChangedMeanwhileIsLeftOut()
{
    QFETCH(QStringList, changedMeanwhile);
    QFETCH(int, how);
    QFETCH(QStringList, changed);
    fillFolder();
    const QByteArray theirs = "saved by the other writer";
    // Once the last archive is written and checked, before any takes its place.
    m_hooks->setRekeyFaultHook([&](FolderRekey::Step at, const QString &file) {
        // C is the last of the three in name order, so at its check all the copies exist and no
        // archive has been replaced yet. All other calls just let the run go on.
        if (at != FolderRekey::Step::Verify || QFileInfo(file).fileName() != QLatin1String("C.kvn"))
            return true;
        for (const QString &name : changedMeanwhile) {
            if (how == 0) {
                write(name, "old", theirs);
            } else if (how == 1) {
                // Adds a single byte to the same file, a change made without putting a new file in
                // its place. If the test cannot make its change, the hook returns false and the
                // run fails visibly.
                QFile archive(path(name));
                if (!archive.open(QIODevice::Append) || archive.write("x") != 1)
                    return false;
            } else if (!QFile::remove(path(name))) {
                return false;
            }
        }
        return true;
    });
    // Taken before the run, so that an archive written into can be compared with its old bytes
    // plus the "x".
    const QMap<QString, QByteArray> before = snapshot();
    const FolderRekey::Result result = FolderRekey::Rekey(m_dir->path(), "old", "new", m_random);
    QCOMPARE(result.failure, changed.isEmpty() ? FolderRekey::Failure::ChangedMeanwhile : FolderRekey::Failure::None);
    QCOMPARE(result.changed, changed);
    QStringList leftOutChanged;
    for (const FolderRekey::LeftOut &file : result.leftOut) {
        // The list also holds Old.kvn and Plain.kvn, which are left out for reasons of their own,
        // so only the entries with this reason count.
        if (file.reason == FolderRekey::LeftOut::Reason::ChangedMeanwhile)
            leftOutChanged << file.name;
    }
    QCOMPARE(leftOutChanged, changedMeanwhile);
    for (const QString &name : changedMeanwhile) {
        if (how == 0)
            QCOMPARE(textOf(name, "old"), theirs);
        else if (how == 1)
            QCOMPARE(readAll(path(name)), before.value(name) + "x");
        else
            QVERIFY(!QFileInfo::exists(path(name)));
    }
    // The texts as fillFolder() wrote them. Archives that nobody touched must still hold them
    // under the new password.
    const QMap<QString, QByteArray> texts{{"A.kvn", "text A"}, {"B.kvn", "text B\r\nsecond line"}, {"C.kvn", ""}};
    for (const QString &name : changed)
        QCOMPARE(textOf(name, "new"), texts.value(name));
    QCOMPARE(textOf(QStringLiteral("Other.kvn"), "other"), QByteArray("text other"));
    // No copy of an old text is left anywhere in the folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
             how == 2 ? 7 - int(changedMeanwhile.size()) : 7);
}

// A writer that holds its folder (a save that goes on to change the folder's other
// archives) takes it again at once; another process meanwhile finds it held until the last
// holder goes.
void TestRekey::lockIsReentrantWithinTheProcess()
{
    // Gives -1 if there is no flock program, 0 if the folder is free and 1 if it is held. It takes
    // another process to ask, because within this one a held folder can be taken again. With
    // --nonblock flock gives up at once instead of waiting.
    auto heldElsewhere = [this] {
        QProcess probe;
        probe.start(QStringLiteral("flock"), {QStringLiteral("--nonblock"), m_dir->path(), QStringLiteral("true")});
        if (!probe.waitForStarted())
            return -1;
        probe.waitForFinished();
        return probe.exitCode() == 0 ? 0 : 1;
    };
    if (heldElsewhere() < 0)
        QSKIP("no flock program here");
    QCOMPARE(heldElsewhere(), 0);
    {
        const FolderJournal::FolderLock outer(m_dir->path(), false);
        QVERIFY(outer.held());
        {
            // The same folder under another spelling, ending in "/.", has to be recognised as
            // already held. A wait of zero milliseconds means that only an immediate success
            // counts.
            const FolderJournal::FolderLock inner(QDir(m_dir->path()).filePath(QStringLiteral(".")),
                                                  std::chrono::milliseconds(0));
            QVERIFY(inner.held());
            QVERIFY(!inner.busy());
            fillFolder();
            QVERIFY(FolderRekey::Rekey(m_dir->path(), "old", "new", m_random).ok()); // takes it a third time
            // The password change has taken and released the folder by now; that release must not
            // end the two holds still open.
            QCOMPARE(heldElsewhere(), 1);
        }
        // The inner holder is gone and the outer one still keeps other processes out. Only after
        // the outer block does the folder become free.
        QCOMPARE(heldElsewhere(), 1);
    }
    QCOMPARE(heldElsewhere(), 0);
}

void TestRekey::linksStayLinksAndModesStay()
{
    QDir(m_dir->path()).mkdir(QStringLiteral("elsewhere"));
    // The real archive lies in a subfolder, which the run does not search by itself, so it can be
    // reached only through the link. The link must stay one while the file it points to gets the
    // new password.
    write(QStringLiteral("elsewhere/Real.kvn"), "old", "linked text");
    QVERIFY(QFile::link(path(QStringLiteral("elsewhere/Real.kvn")), path(QStringLiteral("Link.kvn"))));
    write(QStringLiteral("Shared.kvn"), "old", "shared text");
    // Read and write for the owner and read for the group. A replaced archive is a new file, so
    // the run has to carry these permissions over to it.
    QVERIFY(QFile::setPermissions(path(QStringLiteral("Shared.kvn")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    const FolderRekey::Result result = FolderRekey::Rekey(m_dir->path(), "old", "new", m_random);
    QVERIFY(result.ok());
    QCOMPARE(result.changed, (QStringList{"Link.kvn", "Shared.kvn"}));
    QVERIFY(QFileInfo(path(QStringLiteral("Link.kvn"))).isSymLink());
    QCOMPARE(textOf(QStringLiteral("elsewhere/Real.kvn"), "new"), QByteArray("linked text"));
    // Qt reports the owner's rights twice, once as owner and once as the current user. The mask
    // drops the owner flags, so only user, group and others are compared.
    const QFile::Permissions others = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(path(QStringLiteral("Shared.kvn"))) & others,
             QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
}

void TestRekey::kvnPasswdAll_data()
{
    QTest::addColumn<QByteArray>("oldPassword");
    QTest::addColumn<QStringList>("arguments"); // FOLDER stands for the folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QByteArray>("newPassword");
    QTest::addColumn<int>("version"); // of the archives under the old password, before and after

    // The output names the changed archives first and then those left out with the reason. A plain
    // password change does not mention Other.kvn.
    const QByteArray listed = "changed A.kvn\nchanged B.kvn\nchanged C.kvn\n"
                              "left out Old.kvn: a version-1 archive, whose password cannot be checked (open it in "
                              "Tessaveldrimoor and save it first)\n"
                              "left out Plain.kvn: not an archive\n";
    const QByteArray leftOut = "left out Old.kvn: a version-1 archive, whose password cannot be "
                               "checked (open it in Tessaveldrimoor and save it first)\n"
                               "left out Plain.kvn: not an archive\n";
    QTest::newRow("some archives open") << QByteArray("old") << QStringList{"FOLDER"} << 0 << listed << true
                                        << QByteArray("new") << 2;
    // Exit code 6 says that no archive opened with the password. The files whose password cannot
    // be checked are listed all the same.
    QTest::newRow("none opens") << QByteArray("nobody's") << QStringList{"FOLDER"} << 6 << leftOut << false
                                << QByteArray("new") << 2;
    QTest::newRow("no such folder") << QByteArray("old") << QStringList{"FOLDER/missing"} << 4 << QByteArray()
                                    << false << QByteArray("new") << 2;
    // A second folder is refused as a wrong call with exit code 2, before any archive is touched.
    QTest::newRow("two folders") << QByteArray("old") << QStringList{"FOLDER", "FOLDER"} << 2 << QByteArray()
                                 << false << QByteArray("new") << 2;
    // Version 3 for the whole folder: the same password given again keeps it.
    const QByteArray otherLeftOut = "left out Other.kvn: it does not open with the password\n";
    // A conversion promises one format for the whole folder, so it also names the archives that do
    // not open, after the others left out.
    QTest::newRow("--format 3, same password")
        << QByteArray("old") << QStringList{"--format", "3", "FOLDER"} << 0 << listed + otherLeftOut << true
        << QByteArray("old") << 3;
    QTest::newRow("--format 3, new password")
        << QByteArray("old") << QStringList{"--format=3", "FOLDER"} << 0 << listed + otherLeftOut << true
        << QByteArray("new") << 3;
    QTest::newRow("--format 3, none opens")
        << QByteArray("nobody's") << QStringList{"--format", "3", "FOLDER"} << 6
        << leftOut + "left out A.kvn: it does not open with the password\n"
                     "left out B.kvn: it does not open with the password\n"
                     "left out C.kvn: it does not open with the password\n"
                     "left out Other.kvn: it does not open with the password\n"
        << false << QByteArray("nobody's") << 2;
    // Nothing to do is a success here, with exit code 0, unlike the row where no archive opens.
    QTest::newRow("--format 3, all version 3 already")
        << QByteArray("old") << QStringList{"--format", "3", "FOLDER"} << 0
        << "unchanged A.kvn: version 3 already\nunchanged B.kvn: version 3 already\n"
           "unchanged C.kvn: version 3 already\n" + leftOut + otherLeftOut
        << false << QByteArray("old") << 3;
    QTest::newRow("--format 2 refused") << QByteArray("old") << QStringList{"--format", "2", "FOLDER"} << 2
                                        << QByteArray() << false << QByteArray("old") << 2;
}

void TestRekey::kvnPasswdAll()
{
    QFETCH(QByteArray, oldPassword);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(bool, changed);
    QFETCH(QByteArray, newPassword);
    QFETCH(int, version);
    // Decides the format the folder starts with. Only the row where everything is version 3
    // already starts with 3: it converts, changes nothing and has version 3. The row where none
    // opens also converts without a change, but its version is 2, and the rows that do change
    // archives start from 2.
    const bool converting = arguments.contains(QLatin1String("3")) || arguments.contains(QLatin1String("--format=3"));
    // Those already version 3 before a conversion stay as they are; a conversion writes the others.
    fillFolder(converting && !changed ? version : 2);
    const QMap<QString, QByteArray> before = snapshot();

    // kvn gives new salts the test's costs, as this process does: a salt of the folder is
    // then worth keeping to it.
    QTemporaryDir settingsDir;
    const QString settings = settingsDir.filePath(QStringLiteral("kvn.ini"));
    QVERIFY(writeAll(settings, "[Setup]\r\nNewArchiveKdf=" + QByteArray::number(kTestKdf.opsLimit) + ","
                                   + QByteArray::number(kTestKdf.memoryKiB) + "\r\n"));
    QProcess kvn;
    QStringList all{QStringLiteral("--password-stdin"), QStringLiteral("--settings"), settings,
                    QStringLiteral("passwd"), QStringLiteral("--all")};
    // Each argument is taken by value because replace() alters it in place. "FOLDER/missing"
    // becomes a path inside the test folder that does not exist.
    for (QString argument : arguments)
        all << argument.replace(QLatin1String("FOLDER"), m_dir->path());
    kvn.start(kvnProgram(), all);
    QVERIFY(kvn.waitForStarted());
    // Old password first, new one second, each on a line of its own. Rows that keep the password
    // send it twice.
    kvn.write(oldPassword + "\n" + newPassword + "\n");
    kvn.closeWriteChannel();
    QVERIFY(kvn.waitForFinished(60000));
    QCOMPARE(kvn.exitCode(), exitCode);
    QCOMPARE(kvn.readAllStandardOutput(), out);
    if (changed) {
        QCOMPARE(textOf(QStringLiteral("B.kvn"), newPassword), QByteArray("text B\r\nsecond line"));
        for (const char *name : {"A.kvn", "B.kvn", "C.kvn"})
            QCOMPARE(ArchiveFile::ReadHeader(path(QString::fromLatin1(name))).formatVersion, ArchiveFile::FormatFromNumber(version));
        QCOMPARE(textOf(QStringLiteral("Other.kvn"), "other"), QByteArray("text other"));
        // The unchanged bytes show more than the text read above: the archive under the other
        // password was not even written again.
        QCOMPARE(readAll(path(QStringLiteral("Other.kvn"))), before.value(QStringLiteral("Other.kvn")));
    } else {
        // A failure says why; a folder that needs nothing is left as it is.
        if (exitCode != 0)
            QVERIFY(!kvn.readAllStandardError().isEmpty());
        // Holds for the refused calls and the failures, and also for the successful run that found
        // everything up to date.
        QCOMPARE(snapshot(), before);
    }
}

// No test here opens a window, so a main function with a core application is enough and the tests
// run without a display.
QTEST_GUILESS_MAIN(TestRekey)
#include "tst_rekey.moc"
