/*
 * Runs the archive history against real files: QTest gives each test row a fresh temporary folder,
 * a hooks guard and a mock clock in init(), and drops them in cleanup(). A test typically builds
 * up state with save(), performs one operation such as a delete, rename, restore or password
 * change, and then checks the files themselves, mostly by reading the kept versions back through
 * versionTexts(). Time moves when a test advances the mock clock, so saves made without an advance
 * share one time. The order of saves matters: the first save of a name leaves no version, and each
 * later one turns the replaced file into the newest version.
 */
#include "core/archive/PathRules.h"
#include "core/backup/ZipBackup.h"
#include "core/history/TextDiff.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/CRandomRange.h"
#include "core/store/FolderJournal.h"
#include "core/store/FolderRekey.h"
#include "CoreTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

// The history of the archives: what a save, a delete, a rename, a restore and a change of
// password keep, how it is thinned, and that nothing of it is ever plaintext.
class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // QTest calls the slot with the _data suffix first to fill a table, then runs the slot of the
    // same name once per row, with init() before and cleanup() after each run.
    void savesKeepVersions_data();
    void savesKeepVersions();
    void historyIsNoArchive();
    void noHistoryKept();
    void historyThatCannotKeepDoesNotStopTheSave();
    void deleteThenBringBack_data();
    void deleteThenBringBack();
    void renameCarriesTheHistory_data();
    void renameCarriesTheHistory();
    void restoreKeepsWhatItReplaces();
    void backupWithTheHistory_data();
    void backupWithTheHistory();
    void passwordChangeReenciphersVersions_data();
    void passwordChangeReenciphersVersions();
    void passwordChangeReenciphersThePendingEdit_data();
    void passwordChangeReenciphersThePendingEdit();
    void passwordChangeStoppedMidwayIsFinished();
    void conversionKeepsTheReplacedFiles();
    void linkHasTheHistoryOfItsFile();
    void saveUnderANewPassword_data();
    void saveUnderANewPassword();
    void pruneChooses_data();
    void pruneChooses();
    void pruneAfterSavesOnTheClock();
    void killAtEachStep_data();
    void killAtEachStep();
    void nothingPlaintextOnDisk_data();
    void nothingPlaintextOnDisk();
    void textDiff_data();
    void textDiff();

private:
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    // The defaults give a version-2 archive under "pw". A failed QCOMPARE in here marks the test
    // as failed but returns from this helper alone, so the calling test runs on and may report
    // further failures that follow from the first.
    void save(const QString &name, const QByteArray &text, const QByteArray &password = "pw", int version = 2)
    {
        QCOMPARE(ArchiveFile::Write(path(name), password, text, m_random, ArchiveFile::FormatFromNumber(version)).code,
                 ArchiveFile::Code::Ok);
    }
    // The texts of an archive's versions, newest first ("<code>" for one that does not open).
    QList<QByteArray> versionTexts(const QString &name, const QByteArray &password = "pw") const
    {
        // A version that does not open stays in the list as its code number, so positions still
        // match the history. Reading with a password that does not fit gives "<205>", which
        // several tests expect by that text.
        QList<QByteArray> texts;
        for (const ArchiveHistory::Version &version : ArchiveHistory::Versions(path(name))) {
            const ArchiveFile::ReadResult read = ArchiveFile::Read(version.path, password);
            texts << (read.code == ArchiveFile::Code::Ok ? read.text
                                                          : "<" + QByteArray::number(ArchiveFile::CodeNumber(read.code)) + ">");
        }
        return texts;
    }

    // Members are destroyed in reverse order, so should cleanup() not have run, the clock still
    // goes before the hooks and the folder goes last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CoreHooksGuard> m_hooks;
    std::unique_ptr<MockClock> m_clock;
    CRandomRange m_random;
};

namespace {

// Milliseconds in 64 bits: a day is 86,400,000, and the 400 days of one pruning row come to
// 34,560,000,000, more than an int can hold.
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// Gives the permission bits alone, without the file type, so that they compare directly with
// values such as 0600. lstat looks at a link itself and not at its target. A file that cannot be
// examined gives 0, which matches none of the modes expected here.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The inode number shows whether two names are one file: a hard link or a rename keeps it, while a
// copy has its own. It is 0 for a file that cannot be examined.
ino_t inodeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Every file below `root` whose bytes hold `marker`.
QStringList filesHolding(const QString &root, const QByteArray &marker)
{
    QStringList found;
    // Hidden is needed for more than hidden files: without it the iterator would not enter the
    // history's folder, whose name begins with a dot, and the search would miss the kept versions.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (readAll(file).contains(marker))
            found << file;
    }
    return found;
}

} // namespace

// Runs before every test row, so no row sees files, hooks or clock time left by another. If the
// folder cannot be made, the QVERIFY fails and QTest does not run the test on it.
void TestHistory::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_hooks = std::make_unique<CoreHooksGuard>();
    m_clock = std::make_unique<MockClock>();
    // Filler lengths are drawn from this range, so two saves of one text can differ in size; tests
    // compare texts or whole files, not expected sizes.
    m_random.SetRange(127, 255);
}

// Takes things down in the reverse order of init(), the folder last. QTest calls it after a failed
// test too.
void TestHistory::cleanup()
{
    m_clock.reset();
    m_hooks.reset();
    m_dir.reset();
}

void TestHistory::savesKeepVersions_data()
{
    // "saves" counts the saves after the one that creates the archive, so it is also the number of
    // versions expected; "format" is the number handed to ArchiveFile::FormatFromNumber.
    QTest::addColumn<bool>("hardLinks");
    QTest::addColumn<int>("saves");
    QTest::addColumn<int>("format");
    QTest::newRow("hard links, one save") << true << 1 << 2;
    QTest::newRow("hard links, three saves") << true << 3 << 2;
    QTest::newRow("hard links, version 3") << true << 3 << 3;
    QTest::newRow("copies where links fail") << false << 3 << 2;
}

// Traced for three saves: the archive goes from "text 0" to "text 3", and its versions, newest
// first, are "text 2", "text 1" and "text 0". Beyond the texts it checks time, size, file mode and
// whether a version is a hard link or a copy.
void TestHistory::savesKeepVersions()
{
    QFETCH(bool, hardLinks);
    QFETCH(int, saves);
    QFETCH(int, format);
    m_hooks->setHardLinks(hardLinks);
    save("A.kvn", "text 0", "pw", format);
    QVERIFY(ArchiveHistory::Versions(path("A.kvn")).isEmpty()); // a new archive replaces nothing
    // An archive the user opened to others keeps its mode; its versions are its owner's only.
    QVERIFY(QFile::setPermissions(path("A.kvn"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // New times go to the front, so that times.at(n) belongs to versions.at(n) in the newest-first
    // list.
    QList<qint64> times;
    for (int n = 1; n <= saves; ++n) {
        // Sets the versions a minute apart, so that each has a time of its own to be compared and
        // sorted by.
        m_clock->Advance(kMinute);
        // Must be read before the save: afterwards the name leads to the new file, and the old
        // inode can be found only through the history.
        const ino_t replaced = inodeOf(path("A.kvn"));
        save("A.kvn", "text " + QByteArray::number(n), "pw", format);
        // Read after the save yet equal to the time the save recorded, as the mock clock stands
        // still in between.
        times.prepend(Clock::UtcNow());
        // Kept at no cost: the version is the replaced file itself.
        if (hardLinks)
            QCOMPARE(inodeOf(ArchiveHistory::Versions(path("A.kvn")).first().path), replaced);
    }
    QCOMPARE(ArchiveFile::Read(path("A.kvn"), "pw").text, "text " + QByteArray::number(saves));
    // 0644 is the mode set above. Each save puts a new file under the name, so the mode has to be
    // carried over from the replaced one.
    QCOMPARE(modeOf(path("A.kvn")), mode_t(0644));

    const QList<ArchiveHistory::Version> versions = ArchiveHistory::Versions(path("A.kvn"));
    QCOMPARE(versions.size(), saves);
    for (int n = 0; n < saves; ++n) {
        const ArchiveHistory::Version &version = versions.at(n);
        // With three saves, n = 0 gives "text 2", the text the last save replaced, and n = 2 gives
        // "text 0".
        QCOMPARE(ArchiveFile::Read(version.path, "pw").text, "text " + QByteArray::number(saves - 1 - n));
        QCOMPARE(version.replacedAt, times.at(n));
        QCOMPARE(version.copied, !hardLinks);
        QVERIFY(!version.deleted);
        QCOMPARE(version.archiveName, QStringLiteral("A.kvn"));
        QCOMPARE(version.size, QFileInfo(version.path).size());
        QCOMPARE(modeOf(version.path), mode_t(0600));
    }
    QCOMPARE(modeOf(ArchiveHistory::HistoryFolder(m_dir->path())), mode_t(0700));
    QCOMPARE(modeOf(ArchiveHistory::VersionsFolder(path("A.kvn"))), mode_t(0700));
    // Named by the time (UTC) they were replaced.
    QCOMPARE(versions.first().fileName.left(15),
             QDateTime::fromMSecsSinceEpoch(times.first(), QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd'T'HHmmss")));
}

// After these steps the history holds a version of A.kvn and the deleted B.kvn, both with the
// archive extension. The listing that a backup starts from must still give A.kvn alone, or old
// versions would be taken for archives.
void TestHistory::historyIsNoArchive()
{
    save("A.kvn", "one");
    save("A.kvn", "two");
    save("B.kvn", "three");
    QVERIFY(ArchiveHistory::DeleteArchive(path("B.kvn"), nullptr));
    const QStringList archives =
        PathRules::ListFiles(m_dir->path(), QLatin1Char('*') + PathRules::kArchiveExtension, QDir::Name);
    QCOMPARE(archives, QStringList{"A.kvn"});
    const QString zip = path("backup/Tessaveldrimoor.ZIP");
    QVERIFY(QDir().mkpath(path("backup")));
    QVERIFY(ZipBackup::Backup(m_dir->path(), archives, zip).ok());
    QCOMPARE(ZipBackup::ReadContents(zip).names, QStringList{"A.kvn"});
}

void TestHistory::noHistoryKept()
{
    // Set before the first save, so that no step of the test can create the history. With keep
    // off, a delete removes the archive for good, and not even the history's folder may appear.
    ArchiveHistory::Policy none;
    none.keep = false;
    m_hooks->setHistoryPolicy(none);
    save("A.kvn", "one");
    save("A.kvn", "two");
    QVERIFY(ArchiveHistory::DeleteArchive(path("A.kvn"), nullptr));
    QVERIFY(!QFileInfo::exists(path("A.kvn")));
    QVERIFY(!QFileInfo::exists(ArchiveHistory::HistoryFolder(m_dir->path())));
    QVERIFY(ArchiveHistory::DeletedArchives(m_dir->path()).isEmpty());
}

void TestHistory::historyThatCannotKeepDoesNotStopTheSave()
{
    save("A.kvn", "one");
    // A file where the history's folder would be: nothing is written into or through it.
    QVERIFY(writeAll(ArchiveHistory::HistoryFolder(m_dir->path()), "not a folder"));
    // Calls Write directly instead of save(), because the test needs the whole result: the code
    // stays Ok while historyError tells what could not be kept.
    const ArchiveFile::WriteResult result = ArchiveFile::Write(path("A.kvn"), "pw", "two", m_random);
    QCOMPARE(result.code, ArchiveFile::Code::Ok);
    QVERIFY2(result.historyError.contains(ArchiveHistory::kFolderName), qPrintable(result.historyError));
    QCOMPARE(ArchiveFile::Read(path("A.kvn"), "pw").text, QByteArray("two"));
    QCOMPARE(readAll(ArchiveHistory::HistoryFolder(m_dir->path())), QByteArray("not a folder"));
}

void TestHistory::deleteThenBringBack_data()
{
    QTest::addColumn<bool>("nameTaken");
    QTest::newRow("under its name") << false;
    QTest::newRow("name taken meanwhile: under a new one") << true;
}

// The archive ends up with one ordinary version, "first", and one version marked as deleted,
// "last". Bringing the deleted one back must take it out of the history and leave "first" where it
// was.
void TestHistory::deleteThenBringBack()
{
    QFETCH(bool, nameTaken);
    save("A.kvn", "first");
    save("A.kvn", "last");
    m_clock->Advance(kHour);
    QVERIFY(ArchiveHistory::DeleteArchive(path("A.kvn"), nullptr));
    QVERIFY(!QFileInfo::exists(path("A.kvn")));
    QList<ArchiveHistory::Version> deleted = ArchiveHistory::DeletedArchives(m_dir->path());
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().archiveName, QStringLiteral("A.kvn"));
    QVERIFY(deleted.first().deleted);
    // The clock was advanced an hour before the delete, so this tells the time of the delete from
    // the time of the last save.
    QCOMPARE(deleted.first().replacedAt, Clock::UtcNow());
    QCOMPARE(ArchiveFile::Read(deleted.first().path, "pw").text, QByteArray("last"));
    // Prune returns how many versions it removed; a freshly deleted archive has to survive it.
    QCOMPARE(ArchiveHistory::Prune(path("A.kvn")), 0); // within its days

    QString name = QStringLiteral("A.kvn");
    if (nameTaken) {
        save("A.kvn", "another archive");
        // A refused Undelete must change nothing: the archive now under the name keeps its text,
        // and the deleted version stays in place, since the same entry is used again for the
        // second try below.
        QCOMPARE(ArchiveHistory::Undelete(deleted.first(), path(name), nullptr), ArchiveHistory::BringBack::NameTaken);
        QCOMPARE(ArchiveFile::Read(path("A.kvn"), "pw").text, QByteArray("another archive"));
        name = QStringLiteral("A again.kvn");
    }
    QCOMPARE(ArchiveHistory::Undelete(deleted.first(), path(name), nullptr), ArchiveHistory::BringBack::Done);
    QCOMPARE(ArchiveFile::Read(path(name), "pw").text, QByteArray("last"));
    QVERIFY(ArchiveHistory::DeletedArchives(m_dir->path()).isEmpty());
    // value(0) gives an empty text when there is no version, so a lost history shows as a failed
    // comparison and not as an access past the end of the list.
    QCOMPARE(versionTexts("A.kvn").value(0), QByteArray("first"));
}

void TestHistory::renameCarriesTheHistory_data()
{
    QTest::addColumn<bool>("newNameHasHistory");
    QTest::newRow("new name without history") << false;
    QTest::newRow("new name of a deleted archive") << true;
}

// Renames A.kvn, with versions "a1" and "a2", to a name that in the second row still has a
// history: "b1" as a version and "b2" as a deleted archive. The two histories must then be one
// under the new name, with nothing lost from either.
void TestHistory::renameCarriesTheHistory()
{
    QFETCH(bool, newNameHasHistory);
    save("A.kvn", "a1");
    m_clock->Advance(kMinute);
    save("A.kvn", "a2");
    m_clock->Advance(kMinute);
    save("A.kvn", "a3");
    if (newNameHasHistory) {
        save("B.kvn", "b1");
        save("B.kvn", "b2");
        QVERIFY(ArchiveHistory::DeleteArchive(path("B.kvn"), nullptr));
    }
    QString reason;
    QVERIFY2(ArchiveHistory::RenameArchive(path("A.kvn"), path("B.kvn"), &reason), qPrintable(reason));
    QCOMPARE(ArchiveFile::Read(path("B.kvn"), "pw").text, QByteArray("a3"));
    // The versions are moved and not copied: a folder left under the old name would pass to the
    // next archive that takes that name.
    QVERIFY(!QFileInfo::exists(ArchiveHistory::VersionsFolder(path("A.kvn"))));
    QList<QByteArray> expected{"a2", "a1"};
    if (newNameHasHistory)
        expected = QList<QByteArray>{"b2", "b1", "a2", "a1"}; // by time: B was saved and deleted last
    QList<QByteArray> texts = versionTexts("B.kvn");
    // The clock is not advanced after "a3" is saved, so "a2", "b1" and "b2" all entered the
    // history at the same time. Their order is therefore not checked; both lists are sorted and
    // compared for content.
    if (newNameHasHistory) {
        QCOMPARE(ArchiveHistory::DeletedArchives(m_dir->path()).size(), 1);
        std::sort(texts.begin(), texts.end());
        std::sort(expected.begin(), expected.end());
    }
    QCOMPARE(texts, expected);

    // Never onto another file.
    save("C.kvn", "c");
    // The target exists, so the rename is refused; C.kvn must still hold its own text afterwards.
    QVERIFY(!ArchiveHistory::RenameArchive(path("B.kvn"), path("C.kvn"), &reason));
    QCOMPARE(ArchiveFile::Read(path("C.kvn"), "pw").text, QByteArray("c"));
}

// Three states follow each other: "backed up", then the changed text, then "backed up" again from
// the ZIP. Each replacement adds a version, so the restore itself adds the changed text on top of
// the version made by the second save.
void TestHistory::restoreKeepsWhatItReplaces()
{
    save("A.kvn", "backed up");
    QVERIFY(QDir().mkpath(path("backup")));
    const QString zip = path("backup/Tessaveldrimoor.ZIP");
    QVERIFY(ZipBackup::Backup(m_dir->path(), {"A.kvn"}, zip).ok());
    m_clock->Advance(kMinute);
    save("A.kvn", "changed after the backup");
    const ZipBackup::RestoreResult restored = ZipBackup::Restore(zip, m_dir->path());
    QVERIFY2(restored.ok(), qPrintable(restored.errorText));
    QCOMPARE(ArchiveFile::Read(path("A.kvn"), "pw").text, QByteArray("backed up"));
    // The restore can be undone: what it replaced is the newest version.
    QCOMPARE(versionTexts("A.kvn"), (QList<QByteArray>{"changed after the backup", "backed up"}));
}

void TestHistory::backupWithTheHistory_data()
{
    // "entry" is a name as it would stand in a ZIP. Accepted ones have exactly the form history
    // folder, archive name, time stamp with an optional ".deleted" and the extension; the refused
    // rows each break one part of that.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a version") << ".Tessaveldrimoor-history/A.kvn/20270101T000000.000000Z.kvn" << true;
    QTest::newRow("a deleted archive") << ".Tessaveldrimoor-history/B.kvn/20270101T000000.000000Z.deleted.kvn" << true;
    QTest::newRow("a way out") << ".Tessaveldrimoor-history/../A.kvn" << false;
    QTest::newRow("no version's name") << ".Tessaveldrimoor-history/A.kvn/notes.kvn" << false;
    QTest::newRow("one folder more") << ".Tessaveldrimoor-history/A.kvn/x/20270101T000000.000000Z.kvn" << false;
    QTest::newRow("another hidden folder") << ".other/A.kvn/20270101T000000.000000Z.kvn" << false;
}

void TestHistory::backupWithTheHistory()
{
    QFETCH(QString, entry);
    QFETCH(bool, taken);
    QCOMPARE(ArchiveHistory::IsBackupName(entry), taken);
    // The refused rows test the name check alone; the round trip below does not depend on the
    // row's entry.
    if (!taken)
        return;
    save("A.kvn", "a1");
    save("A.kvn", "a2");
    save("B.kvn", "b1");
    QVERIFY(ArchiveHistory::DeleteArchive(path("B.kvn"), nullptr));
    const QStringList names = ArchiveHistory::BackupNames(m_dir->path());
    // One name for the version "a1" and one for the deleted "b1". The current A.kvn is not among
    // them and is added to the backup separately.
    QCOMPARE(names.size(), 2);
    QVERIFY(std::all_of(names.cbegin(), names.cend(), ArchiveHistory::IsBackupName));
    QVERIFY(QDir().mkpath(path("backup")));
    const QString zip = path("backup/Tessaveldrimoor.ZIP");
    QVERIFY(ZipBackup::Backup(m_dir->path(), QStringList{"A.kvn"} + names, zip).ok());

    // Restored into an empty folder, the history is there again.
    QTemporaryDir elsewhere;
    const ZipBackup::RestoreResult restored = ZipBackup::Restore(zip, elsewhere.path());
    QVERIFY2(restored.ok(), qPrintable(restored.errorText));
    QCOMPARE(restored.added, QStringList{"A.kvn"});
    // The result reports restored versions apart from restored archives, so "added" above holds
    // A.kvn alone. The comparison also expects them in the order BackupNames gave.
    QCOMPARE(restored.versions, names);
    const QString copy = QDir(elsewhere.path()).filePath("A.kvn");
    QCOMPARE(ArchiveFile::Read(copy, "pw").text, QByteArray("a2"));
    // Without a version, value(0) is an empty entry whose path cannot be read, so the comparison
    // fails cleanly.
    QCOMPARE(ArchiveFile::Read(ArchiveHistory::Versions(copy).value(0).path, "pw").text, QByteArray("a1"));
    const QList<ArchiveHistory::Version> deleted = ArchiveHistory::DeletedArchives(elsewhere.path());
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(ArchiveFile::Read(deleted.first().path, "pw").text, QByteArray("b1"));
    // The restore has to create this folder anew in the empty target, and with the owner's rights
    // only, as a save does.
    QCOMPARE(modeOf(ArchiveHistory::VersionsFolder(copy)), mode_t(0700));
}

void TestHistory::passwordChangeReenciphersVersions_data()
{
    QTest::addColumn<bool>("folderWide");
    QTest::addColumn<int>("format");
    QTest::newRow("folder, version 2") << true << 2;
    QTest::newRow("folder, version 3") << true << 3;
    QTest::newRow("named archives, version 2") << false << 2;
    QTest::newRow("named archives, version 3") << false << 3;
}

// Sets up three kinds of history: versions "v1" and "v2" under the old password, one version under
// a password that this change does not know, and the deleted archive D.kvn. A change for the whole
// folder must reach D.kvn, while one for named archives must leave it under the old password.
void TestHistory::passwordChangeReenciphersVersions()
{
    QFETCH(bool, folderWide);
    QFETCH(int, format);
    for (const QByteArray &text : {QByteArray("v1"), QByteArray("v2"), QByteArray("v3")}) {
        save("A.kvn", text, "old", format);
        m_clock->Advance(kMinute);
    }
    // A version under another password (written by someone else) is left and named.
    save("X.kvn", "other's", "other");
    // Asks for an unused version name in A's history and moves X.kvn there, which gives a version
    // that no save of A.kvn made. It is named for the present clock time, so it comes first in the
    // list.
    const QString foreign = ArchiveHistory::NewVersionPath(path("A.kvn"), nullptr);
    QVERIFY(QFile::rename(path("X.kvn"), foreign));
    // A deleted archive of the folder follows a change of the folder's password.
    save("D.kvn", "d1", "old", format);
    save("D.kvn", "d2", "old", format);
    QVERIFY(ArchiveHistory::DeleteArchive(path("D.kvn"), nullptr));

    const FolderRekey::Result result =
        folderWide ? FolderRekey::Rekey(m_dir->path(), "old", "new", m_random)
                   : FolderRekey::RekeyFiles({path("A.kvn")}, "old", "new", m_random);
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QCOMPARE(result.versionsLeftOut, QStringList{"A.kvn/" + QFileInfo(foreign).fileName()});
    // For the folder these are "v1", "v2", "d1" and "d2"; for the named archive only the first
    // two. The version under the other password is not counted.
    QCOMPARE(result.versionsChanged, folderWide ? 4 : 2);
    // The first entry is the version left out, which the new password does not open.
    QCOMPARE(versionTexts("A.kvn", "new"), (QList<QByteArray>{"<205>", "v2", "v1"}));
    // The old password opens nothing any more, and each version keeps its format.
    for (const ArchiveHistory::Version &version : ArchiveHistory::Versions(path("A.kvn"))) {
        QCOMPARE(ArchiveFile::Read(version.path, "old").code, ArchiveFile::Code::WrongPassword);
        if (version.path != foreign)
            QCOMPARE(ArchiveFile::ReadHeader(version.path).formatVersion, ArchiveFile::FormatFromNumber(format));
    }
    QCOMPARE(ArchiveFile::Read(foreign, "other").text, QByteArray("other's"));
    const QList<ArchiveHistory::Version> deleted = ArchiveHistory::DeletedArchives(m_dir->path());
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(ArchiveFile::Read(deleted.first().path, folderWide ? "new" : "old").text, QByteArray("d2"));
    // A change of password keeps no version of the same text.
    QCOMPARE(ArchiveHistory::Versions(path("A.kvn")).size(), 3);
}

void TestHistory::passwordChangeReenciphersThePendingEdit_data()
{
    QTest::addColumn<QString>("change"); // "folder", "named" (kvn passwd ARCHIVE) or "save" (the window's)
    QTest::addColumn<int>("format");
    QTest::newRow("folder, version 2") << "folder" << 2;
    QTest::newRow("folder, version 3") << "folder" << 3;
    QTest::newRow("named archive, version 3") << "named" << 3;
    QTest::newRow("saved under a new password, version 2") << "save" << 2;
    QTest::newRow("saved under a new password, version 3") << "save" << 3;
}

// The edit a lock kept is enciphered under the password it had: a change of password takes
// it along, so that no file the old password opens is left, and it waits as it did.
void TestHistory::passwordChangeReenciphersThePendingEdit()
{
    QFETCH(QString, change);
    QFETCH(int, format);
    save("A.kvn", "v1", "old", format);
    m_clock->Advance(kMinute);
    save("A.kvn", "v2", "old", format);
    m_clock->Advance(kMinute);
    // An empty path would mean that no place for the edit could be found. The test writes the edit
    // itself, as an archive under the old password.
    const QString pending = ArchiveHistory::NewPendingEditPath(path("A.kvn"), nullptr);
    QVERIFY(!pending.isEmpty());
    QCOMPARE(ArchiveFile::Write(pending, "old", "my edit", m_random, ArchiveFile::FormatFromNumber(format)).code,
             ArchiveFile::Code::Ok);
    QVERIFY(QFile::setPermissions(pending, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // An hour back, so that a rewritten file that simply took the present time would be noticed at
    // the end.
    const QDateTime written = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile file(pending); // its time is set through an open file
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    // The one version is "v1", replaced by "v2". The pending edit lies in the history too but must
    // not be listed with the versions.
    QCOMPARE(ArchiveHistory::Versions(path("A.kvn")).size(), 1); // not a version
    m_clock->Advance(kMinute);

    FolderRekey::Result result;
    if (change == QLatin1String("folder"))
        result = FolderRekey::Rekey(m_dir->path(), "old", "new", m_random);
    else if (change == QLatin1String("named"))
        result = FolderRekey::RekeyFiles({path("A.kvn")}, "old", "new", m_random);
    else
        result = FolderRekey::SaveWithNewPassword(path("A.kvn"), "old", "new", "v3", m_random,
                                                  ArchiveFile::FormatFromNumber(format));
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QVERIFY(result.versionsLeftOut.isEmpty());

    // The old password opens nothing in the history any more.
    QDirIterator it(ArchiveHistory::HistoryFolder(m_dir->path()), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    // The files are counted because a loop over an empty folder would pass without checking
    // anything.
    int files = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        ++files;
        QVERIFY2(ArchiveFile::Read(file, "old").code != ArchiveFile::Code::Ok, qPrintable(file));
    }
    // The history holds "v1" and the pending edit. Saving under a new password also replaces the
    // text "v2" by "v3" and keeps "v2" as a version, which makes three.
    QCOMPARE(files, change == QLatin1String("save") ? 3 : 2);
    // The new one opens the edit, still pending under its name, in its format and with the
    // time it was written.
    const QList<ArchiveHistory::Version> edits = ArchiveHistory::PendingEdits(path("A.kvn"));
    QCOMPARE(edits.size(), 1);
    // The path must be the same as before: the edit was enciphered again in place and not filed
    // under a new name.
    QCOMPARE(edits.first().path, pending);
    const ArchiveFile::ReadResult read = ArchiveFile::Read(pending, "new");
    QCOMPARE(read.code, ArchiveFile::Code::Ok);
    QCOMPARE(read.text, QByteArray("my edit"));
    QCOMPARE(read.formatVersion, ArchiveFile::FormatFromNumber(format));
    // Compared in whole seconds, as a file system may store the time less finely than QDateTime
    // holds it.
    QCOMPARE(QFileInfo(pending).lastModified().toSecsSinceEpoch(), written.toSecsSinceEpoch());
    QCOMPARE(modeOf(pending), mode_t(0600));
}

void TestHistory::passwordChangeStoppedMidwayIsFinished()
{
    save("A.kvn", "v1", "old");
    save("A.kvn", "v2", "old");
    save("A.kvn", "v3", "old");
    // Newest first, so last() is the oldest version, "v1".
    const QString last = ArchiveHistory::Versions(path("A.kvn")).last().path;
    // Stopped as the last version was to take its place: the journal has it done next time.
    m_hooks->setRekeyFaultHook([last](FolderRekey::Step step, const QString &target) {
        // Returning false stops the change at that step. The hook refuses only the replacement of
        // this one version and lets the other steps pass.
        return !(step == FolderRekey::Step::Replace && target == last);
    });
    const FolderRekey::Result stopped = FolderRekey::RekeyFiles({path("A.kvn")}, "old", "new", m_random);
    QCOMPARE(stopped.failure, FolderRekey::Failure::Stopped);
    // "v2" had already taken its place under the new password, while "v1" is still the old file.
    // This is the mixed state the journal has to resolve.
    QCOMPARE(versionTexts("A.kvn", "new"), (QList<QByteArray>{"v2", "<205>"}));
    m_hooks->setRekeyFaultHook({});
    // Finish is given the folder and no password. The hook is cleared beforehand, so that it
    // cannot stop the replacement a second time.
    FolderJournal::Finish(m_dir->path());
    QCOMPARE(versionTexts("A.kvn", "new"), (QList<QByteArray>{"v2", "v1"}));
    QCOMPARE(ArchiveFile::Read(path("A.kvn"), "new").text, QByteArray("v3"));
}

void TestHistory::conversionKeepsTheReplacedFiles()
{
    // The same password, a new format: the files replaced stay as they were, as versions.
    save("A.kvn", "text a", "pw", 2);
    save("B.kvn", "text b", "pw", 2);
    const QByteArray before = readAll(path("A.kvn"));
    // Old and new password are the same here, so this run changes the format alone. The replaced
    // files may then stay in the history, unlike in a change of password, since they open with the
    // password still in use.
    const FolderRekey::Result result =
        FolderRekey::Rekey(m_dir->path(), "pw", "pw", m_random, ArchiveFile::FormatVersion::V3);
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QCOMPARE(ArchiveFile::ReadHeader(path("A.kvn")).formatVersion, ArchiveFile::FormatVersion::V3);
    // Compares raw bytes and not texts: the version must be the version-2 file itself, neither
    // converted nor enciphered again.
    QCOMPARE(newestVersionBytes(path("A.kvn")), before);
    QCOMPARE(versionTexts("B.kvn"), QList<QByteArray>{"text b"});
}

void TestHistory::linkHasTheHistoryOfItsFile()
{
    QVERIFY(QDir().mkpath(path("elsewhere")));
    save("elsewhere/real.kvn", "first");
    QVERIFY(QFile::link(path("elsewhere/real.kvn"), path("A.kvn")));
    // The save must write to the file the link leads to and leave the link as a link. The history
    // then belongs to the real file, and asking by either name gives the same version.
    save("A.kvn", "second"); // through the link
    QVERIFY(QFileInfo(path("A.kvn")).isSymLink());
    QCOMPARE(versionTexts("A.kvn"), QList<QByteArray>{"first"});
    QCOMPARE(versionTexts("elsewhere/real.kvn"), QList<QByteArray>{"first"});
    // Delete takes the link only; the file it leads to keeps its history.
    QVERIFY(ArchiveHistory::DeleteArchive(path("A.kvn"), nullptr));
    QCOMPARE(ArchiveFile::Read(path("elsewhere/real.kvn"), "pw").text, QByteArray("second"));
    // Removing a link loses no text, so nothing is recorded as deleted.
    QVERIFY(ArchiveHistory::DeletedArchives(m_dir->path()).isEmpty());
}

void TestHistory::saveUnderANewPassword_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("changedElsewhere");
    QTest::newRow("version 2") << 2 << false;
    QTest::newRow("version 3") << 3 << false;
    QTest::newRow("the file on disk under another password") << 3 << true;
}

void TestHistory::saveUnderANewPassword()
{
    QFETCH(int, format);
    QFETCH(bool, changedElsewhere);
    save("A.kvn", "v1", "old", format);
    m_clock->Advance(kMinute);
    save("A.kvn", "v2", "old", format);
    m_clock->Advance(kMinute);
    // In the last row the newest file on disk is under a password that the save below is not told,
    // as if another program had changed it after the text was opened.
    save("A.kvn", "v3", changedElsewhere ? "elsewhere" : "old", format);
    m_clock->Advance(kMinute);
    const FolderRekey::Result result =
        FolderRekey::SaveWithNewPassword(path("A.kvn"), "old", "new", "edited", m_random, ArchiveFile::FormatFromNumber(format));
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QCOMPARE(result.changed, QStringList{"A.kvn"});
    QCOMPARE(ArchiveFile::Read(path("A.kvn"), "new").text, QByteArray("edited"));
    QCOMPARE(ArchiveFile::ReadHeader(path("A.kvn")).formatVersion, ArchiveFile::FormatFromNumber(format));
    if (changedElsewhere) {
        // Kept as it is, and named: no password of this change opens it.
        QCOMPARE(result.versionsLeftOut, QStringList{"A.kvn"});
        QCOMPARE(versionTexts("A.kvn", "elsewhere").value(0), QByteArray("v3"));
        // mid(1) skips the newest version, which is still under the other password; the older two
        // must have been enciphered again all the same.
        QCOMPARE(versionTexts("A.kvn", "new").mid(1), (QList<QByteArray>{"v2", "v1"}));
        // The checks below expect all versions under the new password, which does not hold for
        // this row.
        return;
    }
    QVERIFY(result.versionsLeftOut.isEmpty());
    QCOMPARE(versionTexts("A.kvn", "new"), (QList<QByteArray>{"v3", "v2", "v1"}));
    QCOMPARE(versionTexts("A.kvn", "old"), (QList<QByteArray>{"<205>", "<205>", "<205>"}));
    // The file replaced by this save counts as replaced now, although it was also enciphered
    // again.
    QCOMPARE(ArchiveHistory::Versions(path("A.kvn")).first().replacedAt, Clock::UtcNow());
}

void TestHistory::pruneChooses_data()
{
    // Entries newest first: age ("90m", "25h", "40d"), "*" for a deleted archive, "=SIZE".
    QTest::addColumn<QString>("entries");
    QTest::addColumn<bool>("archiveExists");
    QTest::addColumn<int>("maxVersions");
    QTest::addColumn<int>("maxSizeTimes");
    // Positions in "entries", counted from 0 for the newest, of those that must go.
    QTest::addColumn<QList<int>>("removed");
    // An age of exactly 24 hours still belongs to the last day.
    QTest::newRow("all of the last day") << "0m 1h 23h 24h" << true << 200 << 10 << QList<int>{};
    // Counted back from noon on 15 June, 25h and 26h are 11:00 and 10:00 on the 14th, 49h and 50h
    // the same hours on the 13th. The newer of each pair stays, so positions 2 and 4 go.
    QTest::newRow("one a day after it") << "1h 25h 26h 49h 50h" << true << 200 << 10 << QList<int>{2, 4};
    // 40, 45 and 70 days back are 6 May, 1 May and 6 April. May has two entries and keeps the
    // newer, so position 2 goes.
    QTest::newRow("one a month after 30 days") << "1h 40d 45d 70d" << true << 200 << 10 << QList<int>{2};
    QTest::newRow("none after 12 months") << "1h 200d 400d" << true << 200 << 10 << QList<int>{2};
    QTest::newRow("at most so many") << "1h 2h 3h 4h 5h" << true << 3 << 10 << QList<int>{3, 4};
    // The archive's size is 100, so twice that leaves room for two versions of 100 each, and the
    // older two go.
    QTest::newRow("at most so many times the size") << "1h=100 2h=100 3h=100 4h=100" << true << 200 << 2
                                                     << QList<int>{2, 3};
    QTest::newRow("the newest never goes for size") << "1h=100000" << true << 200 << 10 << QList<int>{};
    // A limit of 0 switches that limit off.
    QTest::newRow("no limits") << "1h=1000 2h=1000 3h 4h" << true << 0 << 0 << QList<int>{};
    QTest::newRow("a deleted archive within its days") << "10d* 11d" << false << 200 << 10 << QList<int>{};
    QTest::newRow("a deleted archive after them") << "31d* 32d 33d" << false << 200 << 10 << QList<int>{0, 1, 2};
    // The deleted entry has outlived its days and goes alone; the older version stays, because an
    // archive of that name exists and the version is the newest of its month.
    QTest::newRow("the same name in use again") << "1h 31d* 40d" << true << 200 << 10 << QList<int>{1};
    // With a limit of two, 1h and 2h fill it and 3h goes. The deleted entry neither takes up a
    // place nor falls to the limit.
    QTest::newRow("a deleted archive counts for none") << "1h 2h 3h 5d*" << false << 2 << 10 << QList<int>{2};
}

void TestHistory::pruneChooses()
{
    QFETCH(QString, entries);
    QFETCH(bool, archiveExists);
    QFETCH(int, maxVersions);
    QFETCH(int, maxSizeTimes);
    QFETCH(QList<int>, removed);
    // Noon in the middle of a month, so that days and months fall as the rows say.
    const qint64 now = QDateTime(QDate(2027, 6, 15), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    std::vector<ArchiveHistory::PruneEntry> list;
    // An entry is taken apart from its end: first "=SIZE", then "*", then the unit. So "1h=100"
    // gives size 100, unit "h" and number 1, and "5d*" gives a deleted entry of five days. The
    // order matters, as each step expects its mark last. Without "=" the size is 100.
    for (QString entry : entries.split(QLatin1Char(' '))) {
        ArchiveHistory::PruneEntry pruneEntry;
        pruneEntry.size = 100;
        if (entry.contains(QLatin1Char('='))) {
            pruneEntry.size = entry.section(QLatin1Char('='), 1).toLongLong();
            entry = entry.section(QLatin1Char('='), 0, 0);
        }
        if (entry.endsWith(QLatin1Char('*'))) {
            pruneEntry.deleted = true;
            entry.chop(1);
        }
        const QChar unit = entry.back();
        entry.chop(1);
        const qint64 scale = unit == QLatin1Char('m') ? kMinute : unit == QLatin1Char('h') ? kHour : kDay;
        pruneEntry.time = now - entry.toLongLong() * scale;
        list.push_back(pruneEntry);
    }
    ArchiveHistory::Policy policy;
    policy.maxVersions = maxVersions;
    policy.maxSizeTimes = maxSizeTimes;
    // The 100 is the size of the current archive, which maxSizeTimes multiplies: a value of 10
    // allows 1000 in all. The result has one flag per entry, in the order of the list.
    const std::vector<bool> result = ArchiveHistory::ToRemove(list, now, 100, archiveExists, policy);
    QList<int> got;
    for (size_t n = 0; n < result.size(); ++n) {
        if (result[n])
            got << int(n);
    }
    QCOMPARE(got, removed);
}

void TestHistory::pruneAfterSavesOnTheClock()
{
    // A save an hour for 30 hours from midnight: the versions of the last 24 hours, and one
    // for the day before them (with no limit of size: the texts are alike).
    ArchiveHistory::Policy noSizeLimit;
    noSizeLimit.maxSizeTimes = 0;
    m_hooks->setHistoryPolicy(noSizeLimit);
    save("A.kvn", "save 0");
    for (int n = 1; n <= 30; ++n) {
        m_clock->Advance(kHour);
        save("A.kvn", "save " + QByteArray::number(n));
    }
    QList<QByteArray> texts = versionTexts("A.kvn");
    // "save n" is replaced at hour n + 1. At hour 30, the last 24 hours reach back to hour 6 and
    // cover "save 5" to "save 29", 25 versions. One more stands for the hours before.
    QCOMPARE(texts.size(), 26);
    QCOMPARE(texts.first(), QByteArray("save 29"));
    QCOMPARE(texts.at(24), QByteArray("save 5"));
    QCOMPARE(texts.last(), QByteArray("save 4")); // the newest of the first day
    // Twenty days on, the folder is thinned at start: the newest of each day; forty days
    // on, the newest of the month.
    m_clock->Advance(20 * kDay);
    // Now both days are older than 24 hours. The first one ends with "save 22", replaced at hour
    // 23, and the second with "save 29", so 24 of the 26 go.
    QCOMPARE(ArchiveHistory::PruneFolder(m_dir->path()), 24);
    QCOMPARE(versionTexts("A.kvn"), (QList<QByteArray>{"save 29", "save 22"}));
    m_clock->Advance(20 * kDay);
    // Both remaining versions are now past 30 days and fall in the same month, so only the newer
    // stays.
    QCOMPARE(ArchiveHistory::PruneFolder(m_dir->path()), 1);
    QCOMPARE(versionTexts("A.kvn"), QList<QByteArray>{"save 29"});
    // A limit of count takes effect at the next save.
    ArchiveHistory::Policy few = noSizeLimit;
    few.maxVersions = 1;
    m_hooks->setHistoryPolicy(few);
    save("A.kvn", "save 31");
    // Saving "save 31" puts "save 30" into the history, and the limit of one then pushes out "save
    // 29", which its age alone would not have removed.
    QCOMPARE(versionTexts("A.kvn"), QList<QByteArray>{"save 30"});
}

void TestHistory::killAtEachStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("named");
    // Each step is tried in three ways, which makes twelve rows: with hard links, with copies, and
    // with a scratch file that has a name.
    for (const char *step : {"write", "verify", "replace", "kept"}) {
        QTest::addRow("%s, hard link", step) << step << false << false;
        QTest::addRow("%s, copy", step) << step << true << false;
        QTest::addRow("%s, named scratch file", step) << step << false << true;
    }
}

// A helper process starts to save over the archive and is killed at the given step. Whatever the
// step, the old text must still be readable, and a later ordinary save must bring the history back
// in order.
void TestHistory::killAtEachStep()
{
    QFETCH(QString, step);
    QFETCH(bool, copy);
    QFETCH(bool, named);
    // This sets the present process only; the helper is a process of its own and is told by the
    // "copy" argument.
    m_hooks->setHardLinks(!copy);
    save("A.kvn", "the first text");
    save("A.kvn", "the old text");
    QStringList arguments{"kill-in-history", path("A.kvn"), step};
    if (copy)
        arguments << "copy";
    if (named)
        arguments << "named";
    const HelperRun run = runHelper(arguments);
    // The helper has to die at the step. A normal exit would mean that the kill did not happen and
    // that the checks below prove nothing.
    QVERIFY2(!run.normalExit, run.out.constData());

    // The archive is the old one; every version opens; at most one is the archive itself.
    QCOMPARE(ArchiveFile::Read(path("A.kvn"), "pw").text, QByteArray("the old text"));
    const QList<QByteArray> expected{"the first text"};
    QList<QByteArray> texts = versionTexts("A.kvn");
    // At this step the old archive is already in the history but not yet replaced, so its text
    // appears both there and under its name. It must be present here, and is taken out so that the
    // rest can be compared alike for all steps.
    if (step == QLatin1String("kept"))
        QVERIFY(texts.removeOne("the old text"));
    QCOMPARE(texts, expected);

    // The next save leaves a history without duplicates and without scratch files.
    save("A.kvn", "the next text");
    // After "kept" the old text was in the history before this save; it must appear once and not
    // twice.
    QCOMPARE(versionTexts("A.kvn"), (QList<QByteArray>{"the old text", "the first text"}));
    // Hidden and System entries are listed as well, so that a leftover scratch file would raise
    // the count above the two versions.
    const QStringList files =
        QDir(ArchiveHistory::VersionsFolder(path("A.kvn"))).entryList(QDir::Hidden | QDir::Files | QDir::System);
    QCOMPARE(files.size(), 2);
    QCOMPARE(withoutHistory(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
             QStringList{"A.kvn"});
}

void TestHistory::nothingPlaintextOnDisk_data()
{
    QTest::addColumn<bool>("hardLinks");
    QTest::addColumn<int>("format");
    QTest::newRow("version 2") << true << 2;
    QTest::newRow("version 3") << true << 3;
    QTest::newRow("copies, version 3") << false << 3;
}

// Takes marked text through saves, a delete, a rename, a change of password and pruning, and only
// then searches every file in the folder. The search must come last, or files written by a later
// operation would go unseen.
void TestHistory::nothingPlaintextOnDisk()
{
    QFETCH(bool, hardLinks);
    QFETCH(int, format);
    m_hooks->setHardLinks(hardLinks);
    // The marker stands alone, in several lines and doubled in the texts below, so a single
    // stretch of unenciphered text would be enough to find it.
    const QByteArray marker = "MARKER-of-a-secret-4711";
    for (int n = 0; n < 4; ++n)
        save("A.kvn", marker + " line " + QByteArray::number(n) + "\r\n" + marker, "pw", format);
    save("B.kvn", marker, "pw", format);
    save("B.kvn", marker + marker, "pw", format);
    QVERIFY(ArchiveHistory::DeleteArchive(path("B.kvn"), nullptr));
    QVERIFY(ArchiveHistory::RenameArchive(path("A.kvn"), path("C.kvn"), nullptr));
    QVERIFY(FolderRekey::Rekey(m_dir->path(), "pw", "new", m_random).ok());
    ArchiveHistory::PruneFolder(m_dir->path());
    const TextDiff::Result diff = TextDiff::Compare(marker + "\n", marker + "2\n");
    QCOMPARE(diff.added, 1);
    // Four saves leave three versions. The rename brings them to C.kvn, and the change of password
    // adds none. The check shows that the search below has a history to look through.
    QCOMPARE(ArchiveHistory::Versions(path("C.kvn")).size(), 3);
    QCOMPARE(filesHolding(m_dir->path(), marker), QStringList());
}

void TestHistory::textDiff_data()
{
    QTest::addColumn<QByteArray>("oldText");
    QTest::addColumn<QByteArray>("newText");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("removed");
    // The lines of the hunks: " " same, "+" added, "-" removed, each with its text.
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("same") << QByteArray("a\nb\n") << QByteArray("a\nb\n") << 0 << 0 << QStringList{};
    QTest::newRow("one line changed") << QByteArray("a\nb\nc\n") << QByteArray("a\nB\nc\n") << 1 << 1
                                      << QStringList{" a", "-b", "+B", " c"};
    QTest::newRow("added at the end") << QByteArray("a\n") << QByteArray("a\nb\nc\n") << 2 << 0
                                      << QStringList{" a", "+b", "+c"};
    QTest::newRow("removed at the start") << QByteArray("a\nb\n") << QByteArray("b\n") << 0 << 1
                                          << QStringList{"-a", " b"};
    // The new text has no final line break, yet "y" counts as a full line.
    QTest::newRow("from nothing") << QByteArray() << QByteArray("x\ny") << 2 << 0 << QStringList{"+x", "+y"};
    // Lines are split at LF alone, so the CR stays part of each line's text.
    QTest::newRow("CR LF lines") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nc\r\n") << 1 << 1
                                 << QStringList{" a\r", "-b\r", "+c\r"};
    // The length 4 is given because a QByteArray made from a plain C string would end at the NUL
    // byte.
    QTest::newRow("a NUL byte is text") << QByteArray("a\0b\n", 4) << QByteArray("a\0c\n", 4) << 1 << 1
                                        << QStringList{QString::fromLatin1("-a\0b", 4), QString::fromLatin1("+a\0c", 4)};
    QTest::newRow("context of three lines") << QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n") << QByteArray("1\n2\n3\n4\nX\n6\n7\n8\n")
                                            << 1 << 1 << QStringList{" 2", " 3", " 4", "-5", "+X", " 6", " 7", " 8"};
}

// Flattens the hunks into marked lines to compare with the row, and checks each line's number
// against the text it came from. The counts must be the same when no hunks are asked for.
void TestHistory::textDiff()
{
    QFETCH(QByteArray, oldText);
    QFETCH(QByteArray, newText);
    QFETCH(int, added);
    QFETCH(int, removed);
    QFETCH(QStringList, lines);
    TextDiff::Result result = TextDiff::Compare(oldText, newText);
    QVERIFY(result.ok);
    QCOMPARE(result.added, added);
    QCOMPARE(result.removed, removed);
    QStringList got;
    for (const TextDiff::Hunk &hunk : std::as_const(result.hunks)) {
        for (const TextDiff::Line &line : hunk.lines) {
            const char mark = line.kind == TextDiff::Line::Added ? '+' : line.kind == TextDiff::Line::Removed ? '-' : ' ';
            got << QLatin1Char(mark) + QString::fromLatin1(line.text);
            // Numbered in the text each line belongs to.
            if (line.kind != TextDiff::Line::Added)
                QCOMPARE(oldText.split('\n').value(line.oldLine - 1), line.text);
            if (line.kind != TextDiff::Line::Removed)
                QCOMPARE(newText.split('\n').value(line.newLine - 1), line.text);
        }
    }
    QCOMPARE(got, lines);
    // The counts alone come out the same.
    const TextDiff::Result counts = TextDiff::Compare(oldText, newText, false);
    QCOMPARE(counts.added, added);
    QCOMPARE(counts.removed, removed);
    QVERIFY(counts.hunks.isEmpty());
    // Called last because it empties the result; this is also why "result", unlike "counts", is
    // not const.
    TextDiff::Wipe(result);
    QVERIFY(result.hunks.isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
