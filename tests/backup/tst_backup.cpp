/*
 * Runs the backup and restore of an archive folder against real files and checks the result from
 * outside, with Info-ZIP's zip and unzip, with ZIP files built byte by byte, and with the kvn
 * command-line program. A test fills a work folder and a backup folder under one temporary root,
 * queues the answers for the modal dialogs, and only then presses a button, because the press
 * returns when the dialogs are done. It then compares the message boxes, turned into short tags,
 * and the bytes on disk with what it expects. Where an operation must change nothing, the whole
 * root is recorded before and after and the two records must be equal.
 */
#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "core/archive/PathRules.h"
#include "core/backup/StartFolderRead.h"
#include "core/backup/ZipBackup.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/CRandomRange.h"
#include "resources/ResourceIds.h"
#include "TestSupport.h"
#include "core/store/ArchiveFile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>

#include <zip.h>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

// Takes the low byte of each value of a generator with a fixed seed, so equal arguments give equal
// bytes and a failing comparison can be repeated. Random bytes hardly compress, so the size asked
// for is close to the size that ends up in a file.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &c : bytes)
        c = char(generator.generate());
    return bytes;
}

// An archive file's bytes, the same for the same arguments: a text of `size` random bytes
// under a password. A backup holds only what passes the archive structure check.
QByteArray archiveBytes(qsizetype size, quint32 seed)
{
    // The map is what keeps the promise of equal bytes: a pair is written once per test run and
    // served from here afterwards, whether or not writing it again would give the same file. Tests
    // rely on this when they call the function a second time to get the expected bytes.
    static QMap<QPair<qsizetype, quint32>, QByteArray> made;
    auto it = made.find({size, seed});
    if (it == made.end()) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.kvn"));
        // A failed write returns an empty array and stores nothing in the map, so a later call
        // with the same arguments tries again.
        if (!writeArchiveFile(path, randomBytes(size, seed), "pw"))
            return QByteArray();
        it = made.insert({size, seed}, readAll(path));
    }
    return *it;
}

// Every file and folder below root, hidden ones too, with its bytes: what "unchanged"
// means, byte for byte, temporary files included.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    // QDir::System brings in FIFOs and links that lead nowhere, which a plain listing would pass
    // over. Links to folders are listed but not entered, since FollowSymlinks is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        const QFileInfo info = it.fileInfo();
        // A folder counts as an entry of its own, so making or removing an empty one shows up as a
        // change. A file whose read permission was taken away gets a marker, so the record can be
        // taken while a fault is in force.
        files.insert(relative, info.isDir()        ? QByteArray("<folder>")
                               : info.isReadable() ? readAll(path)
                                                   : QByteArray("<unreadable>"));
    }
    return files;
}

// One entry for makeZip. The bytes of the name are stored as given, so a test can use names that
// no file system would accept or that are not valid UTF-8.
struct ZipEntry
{
    QByteArray name;
    QByteArray data;
    bool utf8Flag = false;
    uLong unixMode = 0; // when set: made by Unix, with this file mode in the external attributes
};

// A ZIP file made with the ZIP library directly, with any names at all. Entries are
// stored (not deflated), so their bytes can be found and damaged.
QByteArray makeZip(const QList<ZipEntry> &entries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made.zip"));
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return QByteArray();
    for (const ZipEntry &entry : entries) {
        zip_fileinfo info{};
        // The upper 16 bits of the external attributes hold the Unix mode. They count as such only
        // if the entry says it was made on Unix, which is the 3 in the upper byte of madeBy; the
        // 20 below it is ZIP version 2.0.
        info.external_fa = entry.unixMode << 16;
        const uLong madeBy = entry.unixMode ? (3 << 8) | 20 : 20;
        // Method 0 stores the data as it is, and flag 0x800 declares the name to be UTF-8. Both
        // are set directly here, so the flag can also be set on a name that is not UTF-8.
        zipOpenNewFileInZip4_64(zip, entry.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                                -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, entry.utf8Flag ? 0x800 : 0, 0);
        if (!entry.data.isEmpty())
            zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the directory of the ZIP file, so the bytes may be read only after it. With
    // no entries at all the result is still a well-formed, empty ZIP file.
    zipClose(zip, nullptr);
    return readAll(path);
}

// One entry whose deflate stream holds `data` whole while its sizes and CRC (in both
// headers) describe only the first `described` bytes: Info-ZIP's unzip -t says "bad CRC".
QByteArray makeZipDescribingPrefix(const QByteArray &name, const QByteArray &data, qsizetype described)
{
    // The buffer must take the whole stream, because deflate is called just once with Z_FINISH and
    // its result is not looked at. compressBound gives the worst case for this many bytes, and 64
    // more are added to it.
    QByteArray deflated(compressBound(uLong(data.size())) + 64, Qt::Uninitialized);
    z_stream stream{};
    // The negative window size gives a raw deflate stream without the zlib header and trailer,
    // which is the form a ZIP entry holds.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(deflated.data());
    stream.avail_out = uInt(deflated.size());
    deflate(&stream, Z_FINISH);
    deflated.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made.zip"));
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    zip_fileinfo info{};
    // The 1 after the level opens the entry in raw mode: the bytes written are taken as already
    // compressed, and the caller supplies size and CRC when closing. In the normal mode the
    // library would work out both itself and they could not be made to disagree with the data.
    zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED, 1,
                            -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 20, 0, 0);
    zipWriteInFileInZip(zip, deflated.constData(), unsigned(deflated.size()));
    // With 3000 bytes of data and 1000 described, the first 1000 bytes that come out match both
    // the size and the CRC. A reader notices the mismatch only if it checks that the stream ends
    // there.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(described));
    zipCloseFileInZipRaw64(zip, ZPOS64_T(described), crc);
    zipClose(zip, nullptr);
    return readAll(path);
}

// One deflated entry of `size` zero bytes: a small ZIP file holding a large file.
QByteArray makeZipOfZeros(const QByteArray &name, qint64 size)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made.zip"));
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED, 0);
    const QByteArray zeros(1 << 20, '\0');
    // Writes blocks of 1 MiB and a shorter last one: for a size of 1048577 that is one full block
    // and then a single byte. This way a very large entry never has to be held in memory.
    for (qint64 left = size; left > 0; left -= zeros.size())
        zipWriteInFileInZip(zip, zeros.constData(), unsigned(qMin<qint64>(left, zeros.size())));
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    return readAll(path);
}

// Sets a 16-bit field of the first entry in both its local header (at localOffset) and
// its directory record (at centralOffset): flags at 6/8, method at 8/10.
QByteArray patchFirstEntry(QByteArray zip, int localOffset, int centralOffset, quint16 value, bool orValue)
{
    // ZIP fields are little-endian, so the low byte comes first: the value 12 is written as 0c 00.
    // With orValue the bits are added to those already set, which suits flags; without it the
    // field is replaced, which suits the method.
    auto patch = [&zip, value, orValue](qsizetype at) {
        quint16 old = quint16(uchar(zip.at(at)) | (uchar(zip.at(at + 1)) << 8));
        const quint16 now = orValue ? quint16(old | value) : value;
        zip[at] = char(now & 0xff);
        zip[at + 1] = char(now >> 8);
    };
    // The local header and the directory record repeat the same field. Both are changed, so that a
    // reader meets the altered value whichever of the two it looks at and does not stumble over a
    // difference between them.
    patch(zip.indexOf("PK\x03\x04") + localOffset);
    patch(zip.indexOf("PK\x01\x02") + centralOffset);
    return zip;
}

// Gives an empty string if the program is not on the search path; init() relies on this to stop
// early with a clear message.
QString program(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a program; its exit code, with standard output and error.
int run(const QString &executable, const QStringList &arguments, QByteArray *out = nullptr, QByteArray *err = nullptr,
        const QString &workingDirectory = QString())
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(executable, arguments);
    // A program that does not start, or that takes more than two minutes, gives -1000 and leaves
    // out and err as they were. A crash gives -1001 below. Neither can be mistaken for a Unix exit
    // code, which lies between 0 and 255.
    if (!process.waitForFinished(120000))
        return -1000;
    if (out)
        *out = process.readAllStandardOutput();
    if (err)
        *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1001;
}

// The names Info-ZIP's unzip lists in a ZIP file, in their order.
QStringList unzipNames(const QString &zipPath)
{
    QByteArray out;
    // With -Z1 unzip prints bare names, one to a line. The exit code is not looked at here, so a
    // broken ZIP file shows up as a list that differs from the expected one.
    run(program("unzip"), {QStringLiteral("-Z1"), zipPath}, &out);
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A fault a test needs: the real one (a permission) where it bites, and the program's
// own seam, set through the test's hooks, where it does not (a test run as root reads and
// writes everything).
class Fault
{
public:
    // Keeps a reference to the hooks, so they must outlive this object. The tests hold a Fault as
    // a local variable, which ends before cleanup() stops the program.
    explicit Fault(CoreHooksGuard &hooks)
        : m_hooks(hooks)
    {
    }
    // Gives back the recorded permissions, without which init() could not empty a folder left
    // read-only, and clears the hook so that no later test meets the fault.
    ~Fault()
    {
        for (auto it = m_modes.cbegin(); it != m_modes.cend(); ++it)
            QFile::setPermissions(it.key(), it.value());
        m_hooks.setFaultHook({});
    }
    void denyRead(const QString &file)
    {
        // Only the right to write is kept, so opening the file for reading fails for an ordinary
        // user. The probe then finds out whether that worked; if the file still opens, the seam
        // makes the read step fail for this file.
        deny(file, QFileDevice::WriteOwner);
        QFile probe(file);
        if (probe.open(QIODevice::ReadOnly))
            seam(ZipBackup::Step::ReadSource, file);
    }
    void denyWrite(const QString &folder, ZipBackup::Step step)
    {
        // Reading and entering the folder stay allowed, so its archives can still be listed and
        // read; only creating files in it is refused.
        deny(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
        if (probe.open(QIODevice::WriteOnly)) {
            // The probe succeeded and left a file behind. It has to go before the test records the
            // folder, or it would be part of the expected state.
            probe.remove();
            seam(step, QString());
        }
    }
    // Fails one step for every file, or for the file given.
    void seam(ZipBackup::Step step, const QString &file)
    {
        // The hook answers true where a step may go on and false where it must fail. Files are
        // compared by bare name, so a fault set for B.kvn in the work folder also applies to a
        // path to B.kvn elsewhere. An empty file name makes the step fail for all paths.
        m_hooks.setFaultHook([step, file](ZipBackup::Step at, const QString &path) {
            return at != step || (!file.isEmpty() && QFileInfo(path).fileName() != QFileInfo(file).fileName());
        });
    }

private:
    void deny(const QString &path, QFileDevice::Permissions keep)
    {
        // The mode is recorded before it is reduced. A path may be denied only once for each
        // Fault, because a second call would record the reduced mode as the one to give back.
        m_modes.insert(path, QFile::permissions(path));
        QFile::setPermissions(path, keep);
    }
    CoreHooksGuard &m_hooks;
    QMap<QString, QFileDevice::Permissions> m_modes;
};

} // namespace

// Qt Test finds the tests as private slots and calls init() and cleanup() around each one, and
// around each row of a test with data. A function ending in _data supplies the rows of the test it
// is named after and runs before init(), so it must not touch the work or backup folder.
class TestBackup : public QObject, protected ProgramFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void backupHoldsTheArchivesOnlyAndReplacesTheOldOne();
    void roundTripGivesBackEveryByte();
    void backupTakesTheHistoryWhenAsked_data();
    void backupTakesTheHistoryWhenAsked();
    void restoreReplacesOnlyWhatTheBackupHolds();
    void restoreQuestionTellsWhatHappens_data();
    void restoreQuestionTellsWhatHappens();
    void cancelChangesNothing_data();
    void cancelChangesNothing();

    void failedBackupKeepsTheOldOne_data();
    void failedBackupKeepsTheOldOne();
    void badBackupChangesNothing_data();
    void badBackupChangesNothing();
    void restoreStoppedMidwayDamagesNothing();
    void startListsWhatItPutInPlace_data();
    void startListsWhatItPutInPlace();
    void startReadTellsOfChangesAfterIt();
    void startRemovesWhatKilledSavesLeft();
    void backupLeavesOutWhatARestoreRefuses();
    void restoreOverLinksAndSpecialFiles();
    void longNames_data();
    void longNames();

    void entryNames_data();
    void entryNames();
    void windowsFileNames_data();
    void windowsFileNames();

    void kvnRoundTrip();
    void kvnFailures_data();
    void kvnFailures();
    void kvnFullDisk_data();
    void kvnFullDisk();

private:
    std::unique_ptr<CArchiveDlg> createWindow();
    // Without a name this gives the folder itself with a slash at the end, while backupFolder()
    // has none. Keep this in mind where paths are put together or compared as text.
    QString work(const QString &name = QString()) const { return m_root.path() + QStringLiteral("/work/") + name; }
    QString backupFolder() const { return m_root.path() + QStringLiteral("/backup"); }
    QString backupFile() const { return backupFolder() + QStringLiteral("/Tessaveldrimoor.ZIP"); }
    // Answers the next folder chooser with this folder; records what it showed.
    void choose(const QString &folder);
    // What each message box shown was, in order: "117", "120", "116:CODE", "122",
    // "124", "125", "question" (the restore question), "not restored", "left out:NAMES"
    // or "file error".
    QStringList boxes() const;
    void press(CArchiveDlg &window, int id);

    // One root serves the whole test run and is emptied by init(), so its path stays the same from
    // test to test.
    QTemporaryDir m_root;
    // Filled in when a chooser is answered and cleared by init(). An empty caption therefore
    // proves that no chooser came up in the current test.
    QString m_chooserCaption;
    QString m_chooserPrompt;
};

void TestBackup::init()
{
    QVERIFY(m_root.isValid());
    QDir root(m_root.path());
    // Removes what the test before left, hidden entries included. The entries directly under the
    // root have to be folders, since removeRecursively() works on folders; tests put their files
    // one level down.
    for (const QString &entry : root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        QDir sub(root.filePath(entry));
        sub.removeRecursively();
    }
    QVERIFY(root.mkdir(QStringLiteral("work")));
    QVERIFY(root.mkdir(QStringLiteral("backup")));
    // The working folder beside the backup folder, in one root that a test compares whole.
    QVERIFY(startProgram(Start::NoWorkingFolder));
    // Has to come after the program is started and before a window is created, so that the window
    // opens on the work folder of this test.
    rememberWorkingFolder(m_app.get(), work());
    m_chooserCaption.clear();
    m_chooserPrompt.clear();
    QVERIFY2(!program("zip").isEmpty() && !program("unzip").isEmpty(),
             "Info-ZIP's zip and unzip are needed (build.sh installs them)");
}

void TestBackup::cleanup()
{
    stopProgram();
}

std::unique_ptr<CArchiveDlg> TestBackup::createWindow()
{
    return createMainWindow(m_app.get());
}

void TestBackup::choose(const QString &folder)
{
    // Only queues the step; the dialog appears later, when a button is pressed, which is why the
    // folder is captured by value. Caption and prompt are read first, because chooseFolder()
    // answers the dialog. An empty folder stands for cancelling.
    queueModalSteps({[this, folder](QWidget *dialog) {
        m_chooserCaption = dialog->windowTitle();
        if (auto *prompt = dialog->findChild<QLabel *>())
            m_chooserPrompt = prompt->text();
        chooseFolder(folder)(dialog);
    }});
}

QStringList TestBackup::boxes() const
{
    const CLanguage &language = m_app->Language();
    // The message is formatted with an unlikely character in place of the error code, and the text
    // before that character becomes the prefix. A box that shows this prefix followed by 02 thus
    // gets the tag 116:02, in whatever language is loaded.
    const QString backupError = language.FormatMessageText(Str::BackupError, {QStringLiteral("\x01")});
    const QString backupErrorPrefix = backupError.left(backupError.indexOf(QChar(1)));
    QStringList tags;
    // The first branch that fits decides the tag. Most branches ask for the icon as well as the
    // text, so a known text under the wrong icon ends in the last branch. That one tags the box
    // with a question mark and its full text, which fails the comparison and shows what came
    // instead.
    for (const MessageBoxRecord &box : m_boxes->shown()) {
        if (box.text.startsWith(backupErrorPrefix) && box.icon() == Box::IconError)
            tags << QStringLiteral("116:") + box.text.mid(backupErrorPrefix.size());
        else if (box.text.startsWith(language.LoadText(Str::BackupDamaged)) && box.icon() == Box::IconError)
            tags << QStringLiteral("124"); // with the entry that is the cause, where one is
        else if (box.text == language.LoadText(Str::RestoreNotDone) && box.icon() == Box::IconError)
            tags << QStringLiteral("not restored");
        else if (box.text.startsWith(language.LoadText(Str::BackupLeftOut)) && box.icon() == Box::IconWarning)
            tags << QStringLiteral("left out:") + box.text.mid(language.LoadText(Str::BackupLeftOut).size()).trimmed();
        else if (box.text == language.LoadText(Str::BackupDone) && box.icon() == Box::IconInformation)
            tags << QStringLiteral("120");
        else if (box.text == language.LoadText(Str::RestoreDone) && box.icon() == Box::IconInformation)
            tags << QStringLiteral("125");
        else if ((box.text.endsWith(language.LoadText(Str::RestoreWarning)) ||
                  box.text.endsWith(language.LoadText(Str::RestoreContinue))) &&
                 box.type == unsigned(Box::YesNo | Box::IconQuestion | Box::DefButton2))
            tags << QStringLiteral("question");
        else if (box.text.endsWith(QStringLiteral(" doesn't contains any files of backup.")) &&
                 box.icon() == Box::IconError)
            tags << QStringLiteral("122");
        else if (box.text.endsWith(QStringLiteral(" does not exist, create ?")))
            tags << QStringLiteral("117");
        else if (box.type == Box::Ok && box.text.contains(QStringLiteral(": ")))
            tags << QStringLiteral("file error");
        else
            tags << QStringLiteral("? ") + box.text;
    }
    return tags;
}

// Presses a button as a user does: nothing happens while it is disabled.
void TestBackup::press(CArchiveDlg &window, int id)
{
    // QVERIFY2 leaves only this helper. The test is marked as failed but goes on after the call
    // without a click, so further failures may follow from this first one.
    QVERIFY2(window.IsDlgItemEnabled(id), qPrintable(QStringLiteral("button %1 is disabled").arg(id)));
    clickItem(&window, id);
}

void TestBackup::backupHoldsTheArchivesOnlyAndReplacesTheOldOne()
{
    writeAll(work("A.kvn"), archiveBytes(3000, 1));
    writeAll(work("B.kvn"), archiveBytes(700000, 2)); // more than one buffer
    writeAll(work("Tessaveldrimoor.ini"), "[CurrentSet]\r\n");
    writeAll(work("English.lng"), "; language file\r\n");
    writeAll(work("upper.KVN"), "not listed where names have case");
    writeAll(work(".hidden.kvn"), "not listed");
    // A folder whose name has the archive extension: the extension alone must not get it into the
    // backup.
    QVERIFY(QDir(work()).mkdir(QStringLiteral("folder.kvn")));
    auto window = createWindow();

    // Into a folder that does not exist yet: the chooser offers to create it.
    const QString target = backupFolder() + QStringLiteral("/new");
    // The answer must be waiting before the press, because the box with the tag 117 asks while
    // press() is still running.
    m_boxes->answer(Box::IdYes);
    choose(target);
    press(*window, Ctl::Backup);
    QCOMPARE(m_chooserCaption, QStringLiteral("Tessaveldrimoor"));
    QCOMPARE(m_chooserPrompt, m_app->Language().LoadText(Str::BackupFolderTitle));
    QCOMPARE(boxes(), (QStringList{"117", "120"}));
    const QString zipPath = target + QStringLiteral("/Tessaveldrimoor.ZIP");
    QStringList names = unzipNames(zipPath);
    // The order of the entries in the ZIP file is not what is tested here, so the names are sorted
    // before they are compared.
    names.sort();
    QCOMPARE(names, (QStringList{"A.kvn", "B.kvn"})); // bare names, no folders
    // unzip -t unpacks each entry and checks its CRC, so exit code 0 means that an independent
    // program finds the whole file sound.
    QCOMPARE(run(program("unzip"), {QStringLiteral("-tq"), zipPath}), 0);
    QByteArray out;
    run(program("unzip"), {QStringLiteral("-p"), zipPath, QStringLiteral("B.kvn")}, &out);
    QCOMPARE(out, readAll(work("B.kvn")));
    // The backup file must be alone in its folder, which shows that no temporary file outlived the
    // backup.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Tessaveldrimoor.ZIP"});

    // A second backup replaces the first.
    writeAll(work("A.kvn"), archiveBytes(5000, 3));
    // B.kvn is deleted between the two backups. Were the second one merged into the first, B.kvn
    // would still be listed afterwards.
    QVERIFY(QFile::remove(work("B.kvn")));
    m_boxes->clear();
    choose(target);
    press(*window, Ctl::Backup);
    QCOMPARE(boxes(), QStringList{"120"});
    QCOMPARE(unzipNames(zipPath), QStringList{"A.kvn"});
    run(program("unzip"), {QStringLiteral("-p"), zipPath, QStringLiteral("A.kvn")}, &out);
    QCOMPARE(out, readAll(work("A.kvn")));
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Tessaveldrimoor.ZIP"});
}

void TestBackup::roundTripGivesBackEveryByte()
{
    QVERIFY(writeArchiveFile(work("Bank.kvn"), "account 1234\r\n", "pw"));
    QVERIFY(writeArchiveFile(work(QStringLiteral(u"Città.kvn")), "piazza\r\n", ""));
    writeAll(work("Large.kvn"), archiveBytes(1200000, 4));
    const QMap<QString, QByteArray> before = snapshot(work());
    // Times the ZIP format holds exactly (even seconds, local time) come back as they were.
    const QMap<QString, QDateTime> times{
        {QStringLiteral("Bank.kvn"), QDateTime(QDate(2021, 6, 15), QTime(14, 30, 20))},
        {QStringLiteral(u"Città.kvn"), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58))},
        {QStringLiteral("Large.kvn"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 6))}};
    for (auto time = times.cbegin(); time != times.cend(); ++time) {
        QFile file(work(time.key()));
        // The file is opened for reading and writing because setting the time needs an open file,
        // while opening it for writing alone would cut it to nothing. This must come before the
        // backup, which takes the times along.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(time.value(), QFileDevice::FileModificationTime));
    }
    auto window = createWindow();
    choose(backupFolder());
    press(*window, Ctl::Backup);
    QCOMPARE(boxes(), QStringList{"120"});

    // Every archive deleted but one, which is changed; the list keeps Restore enabled.
    QVERIFY(QFile::remove(work("Bank.kvn")));
    QVERIFY(QFile::remove(work("Large.kvn")));
    QVERIFY(writeArchiveFile(work(QStringLiteral(u"Città.kvn")), "changed\r\n", ""));
    // The files were changed behind the window's back, so its list is read again before Restore is
    // pressed.
    window->RefreshArchiveList();
    QCOMPARE(listEntries(*window), QStringList{QStringLiteral(u"Città")});

    m_boxes->clear();
    m_boxes->answer(Box::IdYes);
    choose(backupFolder());
    press(*window, Ctl::Restore);
    QCOMPARE(m_chooserPrompt, m_app->Language().LoadText(Str::RestoreFolderTitle));
    QCOMPARE(boxes(), (QStringList{"question", "125"}));
    // The restore keeps the archive it replaces as an older version, which was not there when the
    // folder was recorded. The history is therefore taken out before comparing and checked by
    // itself below.
    QCOMPARE(withoutHistory(snapshot(work())), before);
    // The archive the restore replaced is its newest version now.
    QCOMPARE(ArchiveFile::Read(ArchiveHistory::Versions(work(QStringLiteral(u"Città.kvn"))).value(0).path, "").text,
             QByteArray("changed\r\n"));
    for (auto time = times.cbegin(); time != times.cend(); ++time)
        QCOMPARE(QFileInfo(work(time.key())).lastModified(), time.value());
    QCOMPARE(listEntries(*window), (QStringList{"Bank", QStringLiteral(u"Città"), "Large"}));
    QCOMPARE(ArchiveFile::Read(work("Bank.kvn"), "pw").text, QByteArray("account 1234\r\n"));
}

void TestBackup::backupTakesTheHistoryWhenAsked_data()
{
    QTest::addColumn<bool>("withHistory");
    QTest::newRow("as it comes: the archives alone") << false;
    QTest::newRow("with the archives' history") << true;
}

void TestBackup::backupTakesTheHistoryWhenAsked()
{
    QFETCH(bool, withHistory);
    QVERIFY(writeArchiveFile(work("Bank.kvn"), "first", "pw"));
    // Writing the archive a second time is what creates a history: the first text becomes its
    // older version.
    QVERIFY(writeArchiveFile(work("Bank.kvn"), "second", "pw"));
    auto window = createWindow();
    bool offAtFirst = false;
    // The step is queued here and not through choose(), because the check box must be set before
    // the chooser is answered. Its first state is carried out in a variable and checked after the
    // press, since a failing QVERIFY in the lambda would leave the lambda alone.
    queueModalSteps({[&](QWidget *dialog) {
        auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("pathCheck"));
        QVERIFY(box);
        offAtFirst = !box->isChecked();
        box->setChecked(withHistory);
        chooseFolder(backupFolder())(dialog);
    }});
    press(*window, Ctl::Backup);
    QVERIFY(offAtFirst);
    QCOMPARE(boxes(), QStringList{"120"});
    QStringList expected{"Bank.kvn"};
    if (withHistory)
        expected << ArchiveHistory::BackupNames(work());
    QCOMPARE(ZipBackup::ReadContents(backupFile()).names, expected);
    // Makes sure that the rows really differ: one archive alone, or the archive and one older
    // version. Without this, an empty list from BackupNames() would let the history row pass with
    // no history tested.
    QCOMPARE(expected.size(), withHistory ? 2 : 1);
}

void TestBackup::restoreReplacesOnlyWhatTheBackupHolds()
{
    // A backup made by Info-ZIP's zip, of one archive.
    const QString other = m_root.path() + QStringLiteral("/other");
    QVERIFY(QDir().mkpath(other));
    const QByteArray saved = archiveBytes(4000, 5);
    writeAll(other + QStringLiteral("/A.kvn"), saved);
    // zip runs inside the other folder, so the entry is stored under its bare name. An entry with
    // a folder in its name would be refused.
    QCOMPARE(
        run(program("zip"), {QStringLiteral("-q"), backupFile(), QStringLiteral("A.kvn")}, nullptr, nullptr, other), 0);

    writeAll(work("A.kvn"), archiveBytes(100, 6));
    const QByteArray c = archiveBytes(200, 7);
    writeAll(work("C.kvn"), c);
    auto window = createWindow();
    m_boxes->answer(Box::IdYes);
    choose(backupFolder());
    press(*window, Ctl::Restore);
    QCOMPARE(boxes(), (QStringList{"question", "125"}));
    QCOMPARE(readAll(work("A.kvn")), saved);
    QCOMPARE(readAll(work("C.kvn")), c);
    QCOMPARE(listEntries(*window), (QStringList{"A", "C"}));
    QCOMPARE(withoutHistory(QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
             (QStringList{"A.kvn", "C.kvn"}));
    QCOMPARE(newestVersionBytes(work("A.kvn")), archiveBytes(100, 6));
    // C.kvn is not in the backup, so the restore must neither change it nor start a history for
    // it.
    QVERIFY(ArchiveHistory::Versions(work("C.kvn")).isEmpty());
}

void TestBackup::restoreQuestionTellsWhatHappens_data()
{
    QTest::addColumn<int>("inBackup");
    QTest::addColumn<int>("inFolder"); // the first ones of the backup's archives, plus one of its own
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("nothing replaced") << 3 << 0 << QStringList{};
    QTest::newRow("two replaced") << 3 << 2 << QStringList{"N00", "N01"};
    QTest::newRow("ten replaced, all named")
        << 12 << 10 << QStringList{"N00", "N01", "N02", "N03", "N04", "N05", "N06", "N07", "N08", "N09"};
    // Up to ten names are listed in full. From eleven on there are nine names and a last line that
    // counts the rest: 11 replaced are N00 to N08 and 2 more, so the question never grows beyond
    // ten lines of names.
    QTest::newRow("eleven replaced") << 12 << 11 << QStringList{"N00", "N01", "N02", "N03", "N04",
                                                                "N05", "N06", "N07", "N08", "and 2 more"};
}

void TestBackup::restoreQuestionTellsWhatHappens()
{
    QFETCH(int, inBackup);
    QFETCH(int, inFolder);
    QFETCH(QStringList, listed);
    QList<ZipEntry> entries;
    // The number is padded to two digits, so that the order by name is also the order by number:
    // N02 comes before N10.
    for (int n = 0; n < inBackup; ++n)
        entries << ZipEntry{QStringLiteral("N%1.kvn").arg(n, 2, 10, QLatin1Char('0')).toUtf8(),
                            archiveBytes(50, 10 + n)};
    writeAll(backupFile(), makeZip(entries));
    for (int n = 0; n < inFolder; ++n)
        writeAll(work(QStringLiteral("N%1.kvn").arg(n, 2, 10, QLatin1Char('0'))), "old");
    writeAll(work("Own.kvn"), "own");
    const QMap<QString, QByteArray> before = snapshot(m_root.path());
    auto window = createWindow();

    // No is the default answer: nothing happens.
    choose(backupFolder());
    press(*window, Ctl::Restore);
    QCOMPARE(boxes(), QStringList{"question"});
    // The expected text is put together in the order the question shows it: the two counts, the
    // names, the note on the history and the closing question. Own.kvn is not in the backup, so it
    // appears in neither count.
    QString expected = m_app->Language().FormatMessageText(Str::RestorePreview,
                                                           {QString::number(inBackup), QString::number(inFolder)});
    for (const QString &name : listed)
        expected += QStringLiteral("\n    ") + name;
    // Overwriting is mentioned only where an archive is overwritten, and so is the history
    // that keeps what is overwritten.
    if (inFolder > 0)
        expected += QStringLiteral("\n\n") + m_app->Language().LoadText(Str::RestoreIntoHistory);
    expected += QStringLiteral("\n\n") +
                m_app->Language().LoadText(inFolder == 0 ? Str::RestoreContinue : Str::RestoreWarning);
    QCOMPARE(m_boxes->last().text, expected);
    QCOMPARE(snapshot(m_root.path()), before);
}

void TestBackup::cancelChangesNothing_data()
{
    QTest::addColumn<int>("button");
    QTest::newRow("backup") << Ctl::Backup;
    QTest::newRow("restore") << Ctl::Restore;
}

void TestBackup::cancelChangesNothing()
{
    QFETCH(int, button);
    writeAll(work("A.kvn"), "a");
    writeAll(backupFile(), makeZip({{"A.kvn", "b"}}));
    const QMap<QString, QByteArray> before = snapshot(m_root.path());
    auto window = createWindow();
    choose(QString());
    press(*window, button);
    // Proves that the chooser was really shown and cancelled. Without it the test would also pass
    // if the button did nothing.
    QVERIFY(!m_chooserCaption.isEmpty());
    QVERIFY(m_boxes->shown().isEmpty());
    QCOMPARE(snapshot(m_root.path()), before);
}

void TestBackup::failedBackupKeepsTheOldOne_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("shown");
    // The code tells two groups apart. 116:-1 is expected where an archive cannot be read or the
    // written file fails its check, and 116:02 where the folder takes no file, nothing is there to
    // save, or the old file cannot be replaced.
    QTest::newRow("an archive cannot be read") << "unreadable" << QStringList{"file error", "116:-1"};
    QTest::newRow("folder without write permission") << "read-only folder" << QStringList{"file error", "116:02"};
    QTest::newRow("only empty files") << "empty" << QStringList{"116:02"};
    QTest::newRow("the written file does not check") << "check" << QStringList{"file error", "116:-1"};
    QTest::newRow("the old file cannot be replaced") << "replace" << QStringList{"file error", "116:02"};
#if defined(Q_OS_LINUX)
    QTest::newRow("folder path near the length limit") << "long path" << QStringList{"file error", "116:02"};
#endif
}

void TestBackup::failedBackupKeepsTheOldOne()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, shown);
    writeAll(work("A.kvn"), archiveBytes(3000, 20));
    writeAll(work("B.kvn"), archiveBytes(3000, 21));
    QString folder = backupFolder();
    if (fault == QLatin1String("long path")) {
        // The backup file's path just fits the system's limit; its temporary file does not.
        const qsizetype limit = 4095 - qsizetype(QStringLiteral("/Tessaveldrimoor.ZIP").size());
        // The limit is 4095 less 20 characters for the slash and the file name, so 4075. Starting
        // from a path of 100 characters, 19 parts of 201 give 3919, and the last part gets a slash
        // and 155 characters to reach 4075. No part is longer than 200 characters, so each one is
        // a valid folder name.
        while (folder.size() + 1 + 200 < limit)
            folder += QLatin1Char('/') + QString(200, QLatin1Char('d'));
        folder += QLatin1Char('/') + QString(limit - folder.size() - 1, QLatin1Char('e'));
        QCOMPARE(folder.size(), limit);
        QVERIFY(QDir().mkpath(folder));
    }
    const QString zipPath = folder + QStringLiteral("/Tessaveldrimoor.ZIP");
    QVERIFY(ZipBackup::Backup(work(), {"A.kvn", "B.kvn"}, backupFile()).ok());
    // For the long path the old backup is made in the short folder and then copied, because a
    // backup straight into the long folder is the very thing expected to fail.
    if (zipPath != backupFile()) {
        writeAll(zipPath, readAll(backupFile()));
        QVERIFY(QFile::remove(backupFile()));
    }
    writeAll(work("A.kvn"), archiveBytes(3000, 22)); // the next backup would differ

    Fault injected(*m_hooks);
    if (fault == QLatin1String("unreadable"))
        injected.denyRead(work("B.kvn"));
    else if (fault == QLatin1String("read-only folder"))
        injected.denyWrite(folder, ZipBackup::Step::CreateTemporary);
    else if (fault == QLatin1String("empty")) {
        // Both archives are emptied, so there are files with the right names but nothing worth
        // saving. The old backup must survive this as well, and no system error comes before the
        // message.
        writeAll(work("A.kvn"), QByteArray());
        writeAll(work("B.kvn"), QByteArray());
    } else if (fault == QLatin1String("check"))
        injected.seam(ZipBackup::Step::Check, QString());
    else if (fault == QLatin1String("replace"))
        injected.seam(ZipBackup::Step::Replace, QString());
    // Recorded after the fault is set up, so that the emptied archives and the file that cannot be
    // read are part of the expected state.
    const QMap<QString, QByteArray> before = snapshot(m_root.path());
    const QByteArray oldBackup = readAll(zipPath);

    auto window = createWindow();
    choose(folder);
    press(*window, Ctl::Backup);
    QCOMPARE(boxes(), shown);
    if (fault == QLatin1String("unreadable"))
        QVERIFY(m_boxes->shown().first().text.contains(QStringLiteral("B.kvn")));
    QCOMPARE(readAll(zipPath), oldBackup);
    QCOMPARE(snapshot(m_root.path()), before); // no temporary file left either
}

void TestBackup::badBackupChangesNothing_data()
{
    QTest::addColumn<QByteArray>("zip"); // null: no backup file at all
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("entry"); // the entry the message names, if one is the cause
    // The sound copy of A.kvn comes first and differs from the one in the work folder. A restore
    // that put files in place while still reading would have replaced A.kvn before it met the bad
    // entry, and the final comparison would show it.
    const QByteArray a = archiveBytes(2000, 30); // the backup's copy of A.kvn, always first
    const QByteArray good = makeZip({{"A.kvn", a}, {"B.kvn", archiveBytes(3000, 31)}});
    const QStringList damaged{"124"};

    QTest::newRow("no backup file") << QByteArray() << false << QStringList{"122"} << "";
    QTest::newRow("not a ZIP file") << QByteArray("A plain text file\r\n") << false << damaged << "";
    QTest::newRow("no entries") << makeZip({}) << false << damaged << "";
    QTest::newRow("truncated") << good.left(good.size() / 2) << false << damaged << "";
    QByteArray flipped = good;
    // The entry is stored uncompressed, so 16 bytes from the middle of its data can be found in
    // the ZIP file as they are. Flipping one bit there leaves all headers valid, and only the CRC
    // can tell.
    const qsizetype data = flipped.indexOf(archiveBytes(3000, 31).mid(1000, 16));
    QVERIFY(data > 0);
    flipped[data] = char(flipped.at(data) ^ 0x40);
    // This row asks the question first, because a wrong CRC is found only when the data is read,
    // after the user has said Yes. What the headers or names already show, such as a bad name, an
    // empty entry or a link, is refused before any question.
    QTest::newRow("wrong CRC") << flipped << false << QStringList{"question", "124"} << "B.kvn";
    // These are paths that lead out of the folder in Unix and Windows form, a path into a
    // subfolder, a folder entry, a wrong extension, and an extension with no name before it. The
    // whole file is refused, although A.kvn in it is sound.
    for (const char *name :
         {"../x.kvn", "/abs/x.kvn", "C:\\x.kvn", "a/b.kvn", "..\\x.kvn", "sub/", "notes.txt", ".kvn"})
        QTest::addRow("name %s", name) << makeZip({{"A.kvn", a}, {name, "x"}}) << false << damaged << "";
    QTest::newRow("same name twice") << makeZip({{"A.kvn", a}, {"D.kvn", "1"}, {"D.kvn", "2"}}) << false << damaged
                                     << "";
    QTest::newRow("0-byte entry") << makeZip({{"A.kvn", a}, {"E.kvn", ""}}) << false << damaged << "E.kvn";
    QTest::newRow("working folder takes no file")
        << good << true << QStringList{"question", "file error", "not restored"} << "";

    // Only an archive may take an archive's place.
    QTest::newRow("symbolic link (zip -y)")
        << makeZip({{"A.kvn", a}, {"L.kvn", "../other/L.kvn", false, 0120777}}) << false << damaged << "L.kvn";
    // The octal mode begins with the file type: 0010000 is a FIFO and 0120000, in the row before,
    // a symbolic link. The digits after it are plain permissions.
    QTest::newRow("FIFO") << makeZip({{"A.kvn", a}, {"F.kvn", "", false, 0010644}}) << false << damaged << "F.kvn";
    QTest::newRow("sizes and CRC of a prefix")
        << makeZipDescribingPrefix("B.kvn", archiveBytes(3000, 31), 1000) << false
        << QStringList{"question", "124"} << "B.kvn";
    QTest::newRow("not an archive") << makeZip({{"A.kvn", a}, {"T.kvn", "plain text\r\n"}}) << false
                                    << QStringList{"question", "124"} << "T.kvn";
    QTest::newRow("archive cut inside its text")
        << makeZip({{"A.kvn", a}, {"C.kvn", archiveBytes(3000, 32).left(1000)}}) << false
        << QStringList{"question", "124"} << "C.kvn";
    // Bit 0 of the flags, at offset 6 in the local header and 8 in the directory, marks an entry
    // as encrypted. The data itself is left alone, so the refusal has to come from the flag.
    QTest::newRow("encrypted entry") << patchFirstEntry(makeZip({{"A.kvn", a}}), 6, 8, 0x1, true) << false << damaged
                                     << "A.kvn";
    QTest::newRow("compression method 12") << patchFirstEntry(makeZip({{"A.kvn", a}}), 8, 10, 12, false) << false
                                           << damaged << "A.kvn";
    // One byte more than the limit. Zeros compress so well that the ZIP file stays small, and the
    // entry must be refused by its unpacked size.
    QTest::newRow("larger than any archive")
        << makeZipOfZeros("Z.kvn", ArchiveFile::kMaxFileSize + 1) << false << damaged << "Z.kvn";
}

void TestBackup::badBackupChangesNothing()
{
    QFETCH(QByteArray, zip);
    QFETCH(bool, readOnlyFolder);
    QFETCH(QStringList, shown);
    QFETCH(QString, entry);
    writeAll(work("A.kvn"), archiveBytes(500, 40));
    writeAll(work("C.kvn"), archiveBytes(600, 41));
    // A null array means that no backup file is written at all, while an empty one would be
    // written as a file of 0 bytes. The test therefore asks isNull() and not isEmpty().
    if (!zip.isNull())
        writeAll(backupFile(), zip);
    Fault injected(*m_hooks);
    if (readOnlyFolder)
        injected.denyWrite(work(), ZipBackup::Step::CreateTemporary);
    const QMap<QString, QByteArray> before = snapshot(m_root.path());

    auto window = createWindow();
    // Yes is queued for all rows. In those refused before the question it is simply not used, and
    // the expected tags show that no question came.
    m_boxes->answer(Box::IdYes);
    choose(backupFolder());
    press(*window, Ctl::Restore);
    QCOMPARE(boxes(), shown);
    if (shown.first() == QLatin1String("122"))
        QCOMPARE(m_boxes->last().text, m_app->Language().FormatMessageText(Str::NoBackupFile, {backupFolder()}));
    if (!entry.isEmpty())
        QVERIFY2(m_boxes->last().text.contains(QLatin1Char('<') + entry + QLatin1Char('>')),
                 qPrintable(m_boxes->last().text));
    QCOMPARE(snapshot(m_root.path()), before);
    QCOMPARE(listEntries(*window), (QStringList{"A", "C"}));
}

void TestBackup::restoreStoppedMidwayDamagesNothing()
{
    // Should putting the checked files in place fail midway, each archive is either the
    // old one or the backup's, and the next start puts the rest in place.
    const QByteArray a = archiveBytes(2000, 50), b = archiveBytes(2000, 51);
    writeAll(backupFile(), makeZip({{"A.kvn", a}, {"B.kvn", b}}));
    const QByteArray oldB = archiveBytes(300, 52);
    writeAll(work("B.kvn"), oldB);
    auto window = createWindow();
    Fault injected(*m_hooks);
    // The fault is bound to B.kvn, so A.kvn, which comes first in the backup, is already in place
    // when the restore stops.
    injected.seam(ZipBackup::Step::Replace, work("B.kvn"));
    m_boxes->answer(Box::IdYes);
    choose(backupFolder());
    press(*window, Ctl::Restore);
    QCOMPARE(boxes(), (QStringList{"question", "file error", "not restored"}));
    QCOMPARE(readAll(work("A.kvn")), a);
    QCOMPARE(readAll(work("B.kvn")), oldB);
    QCOMPARE(listEntries(*window), (QStringList{"A", "B"}));

    // The hook has to be cleared before the next window is created, or finishing the interrupted
    // restore would fail at the same step again.
    m_hooks->setFaultHook({});
    // The old window is destroyed before the new one is built, as between two runs of the program.
    // Assigning the new window directly would have both alive for a moment on the same folder.
    window.reset();
    window = createWindow(); // the next start
    QCOMPARE(readAll(work("A.kvn")), a);
    QCOMPARE(readAll(work("B.kvn")), b);
    QCOMPARE(withoutHistory(QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
             (QStringList{"A.kvn", "B.kvn"}));
    QCOMPARE(newestVersionBytes(work("B.kvn")), oldB);
}

void TestBackup::startListsWhatItPutInPlace_data()
{
    QTest::addColumn<bool>("programStart");
    QTest::newRow("window") << false;
    QTest::newRow("program's start") << true; // the folder read while the window is built
}

void TestBackup::startListsWhatItPutInPlace()
{
    QFETCH(bool, programStart);
    // A restore stopped before its new archive took its place: the next start puts it in
    // place and the list shows it, with no scratch file of the restore.
    const QByteArray a = archiveBytes(2000, 53), n = archiveBytes(2000, 54);
    writeAll(backupFile(), makeZip({{"A.kvn", a}, {"N.kvn", n}}));
    writeAll(work("A.kvn"), archiveBytes(300, 55));
    auto window = createWindow();
    Fault injected(*m_hooks);
    // Here the step fails at A.kvn, the first entry, so N.kvn has not been put in place either. It
    // is a new archive, so the list of the next start can show it only if the restore was finished
    // before the folder was read.
    injected.seam(ZipBackup::Step::Replace, work("A.kvn"));
    m_boxes->answer(Box::IdYes);
    choose(backupFolder());
    press(*window, Ctl::Restore);
    QCOMPARE(boxes(), (QStringList{"question", "file error", "not restored"}));
    QVERIFY(!QFileInfo::exists(work("N.kvn")));
    QCOMPARE(listEntries(*window), QStringList{"A"});

    m_hooks->setFaultHook({});
    window.reset();
    if (programStart) {
        m_app->Ini().WriteText(Setting::Language, QStringLiteral("English.lng"));
        window = m_app->StartMainWindow();
        QVERIFY(window);
    } else {
        window = createWindow(); // the next start
    }
    QCOMPARE(readAll(work("N.kvn")), n);
    QCOMPARE(listEntries(*window), (QStringList{"A", "N"}));
    QCOMPARE(withoutHistory(QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
             (QStringList{"A.kvn", "N.kvn"}));
}

void TestBackup::startReadTellsOfChangesAfterIt()
{
    // The start reads the folder before its watch begins: whatever comes in between must
    // be told, and a folder left alone long enough must not be.
    writeAll(work("A.kvn"), archiveBytes(300, 56));
    const QByteArray folder = QFile::encodeName(work());
    // Access and modification time, both a minute back. They are set after A.kvn is written,
    // because creating a file in the folder would set its modification time to now again.
    const timespec past[2] = {{std::time(nullptr) - 60, 123456789}, {std::time(nullptr) - 60, 123456789}};
    QCOMPARE(::utimensat(AT_FDCWD, folder.constData(), past, 0), 0);
    {
        StartFolderRead read(work());
        QCOMPARE(read.Take().names, QStringList{"A.kvn"});
        // The folder's last change lies well before the read, so an equal time now means that
        // nothing came in between. Creating B.kvn below moves that time, and the answer must turn.
        QVERIFY(!read.MayHaveChanged());
        writeAll(work("B.kvn"), archiveBytes(300, 57));
        QVERIFY(read.MayHaveChanged());
    }
    // Changed a moment before the read: the folder's time cannot tell a later change apart.
    StartFolderRead recent(work());
    QCOMPARE(recent.Take().names.size(), 2);
    QVERIFY(recent.MayHaveChanged());
    // Never taken: it is waited for as it goes.
    StartFolderRead untaken(work());
}

void TestBackup::startRemovesWhatKilledSavesLeft()
{
    // Complete copies under hidden names, as saves killed at their last step leave them,
    // and a file of another program with a name of nearly that form.
    const QByteArray a = archiveBytes(2000, 60);
    writeAll(work("A.kvn"), a);
    // A leftover is recognised by a dot, the archive's name, .tmp- and six small letters or
    // digits. The capitals in the last of these names do not fit, so that file must stay. The
    // second has no B.kvn beside it and is removed all the same.
    writeAll(work(".A.kvn.tmp-k1l2m3"), archiveBytes(2000, 61));
    writeAll(work(".B.kvn.tmp-000000"), archiveBytes(2000, 62));
    writeAll(work(".A.kvn.tmp-K1L2M3"), "another program's");

    auto window = createWindow();
    QCOMPARE(QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{".A.kvn.tmp-K1L2M3", "A.kvn"}));
    QCOMPARE(readAll(work("A.kvn")), a);
    QCOMPARE(listEntries(*window), QStringList{"A"});

    // Should one come back while the program runs, neither the list nor a backup has it.
    writeAll(work(".A.kvn.tmp-n4o5p6"), archiveBytes(2000, 63));
    choose(backupFolder());
    press(*window, Ctl::Backup);
    QCOMPARE(boxes(), QStringList{"120"}); // done, nothing left out
    QCOMPARE(unzipNames(backupFile()), QStringList{"A.kvn"});
    QCOMPARE(listEntries(*window), QStringList{"A"});
}

void TestBackup::backupLeavesOutWhatARestoreRefuses()
{
#if defined(Q_OS_UNIX)
    const QByteArray a = archiveBytes(3000, 90);
    writeAll(work("A.kvn"), a);
    writeAll(work("B.kvn"), "plain text\r\n");
    writeAll(work("C.kvn"), archiveBytes(3000, 91).left(1000)); // cut inside its text
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), work("Z.kvn"))); // read until the disk is full
    QCOMPARE(::mkfifo(QFile::encodeName(work("F.kvn")).constData(), 0600), 0); // would wait for ever
    auto window = createWindow();
    choose(backupFolder());
    press(*window, Ctl::Backup);
    // The FIFO is no archive of the list; it is never waited for, but it is named.
    QCOMPARE(boxes(), QStringList{"left out:B.kvn\n    C.kvn\n    F.kvn\n    Z.kvn"});
    QCOMPARE(unzipNames(backupFile()), QStringList{"A.kvn"});

    QByteArray out, err;
    const QString kvn = kvnProgram();
    // Exit code 25 tells a script that the backup was written but is not complete. The files left
    // out are named on standard error, each with its reason.
    QCOMPARE(run(kvn, {QStringLiteral("backup"), work(), backupFolder()}, &out, &err), 25);
    for (const char *line : {"B.kvn: left out of the backup: not an archive",
                             "C.kvn: left out of the backup: damaged archive (error 202)",
                             "Z.kvn: left out of the backup: not a regular file",
                             "F.kvn: left out of the backup: not a regular file"})
        QVERIFY2(err.contains(line), err.constData());
    QCOMPARE(unzipNames(backupFile()), QStringList{"A.kvn"});
#else
    QSKIP("needs FIFOs and /dev/zero");
#endif
}

void TestBackup::restoreOverLinksAndSpecialFiles()
{
#if defined(Q_OS_UNIX)
    // An archive that is a link: the file it leads to takes the backup's copy, the link stays.
    const QString elsewhere = m_root.path() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    writeAll(elsewhere + QStringLiteral("/real.kvn"), archiveBytes(500, 92));
    // The target is given relative to the folder that holds the link, so it leads from work to its
    // neighbour elsewhere.
    QVERIFY(QFile::link(QStringLiteral("../elsewhere/real.kvn"), work("A.kvn")));
    const QByteArray a = archiveBytes(800, 93);
    writeAll(backupFile(), makeZip({{"A.kvn", a}}));
    auto window = createWindow();
    m_boxes->answer(Box::IdYes);
    choose(backupFolder());
    press(*window, Ctl::Restore);
    QCOMPARE(boxes(), (QStringList{"question", "125"}));
    QVERIFY(QFileInfo(work("A.kvn")).isSymLink());
    QCOMPARE(readAll(elsewhere + QStringLiteral("/real.kvn")), a);
    QCOMPARE(withoutHistory(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
             QStringList{"real.kvn"});
    // The file replaced is kept beside it, in the history of the file the link leads to.
    QCOMPARE(newestVersionBytes(elsewhere + QStringLiteral("/real.kvn")), archiveBytes(500, 92));

    // A FIFO in the backup file's place is no ZIP file, and nothing waits for it.
    QVERIFY(QFile::remove(backupFile()));
    // Opening a FIFO for reading normally waits for a writer, and there is none here. Code that
    // did not check the kind of file first would hang in this test.
    QCOMPARE(::mkfifo(QFile::encodeName(backupFile()).constData(), 0600), 0);
    m_boxes->clear();
    choose(backupFolder());
    press(*window, Ctl::Restore);
    QCOMPARE(boxes(), (QStringList{"file error", "124"}));
    QByteArray err;
    QCOMPARE(run(kvnProgram(), {QStringLiteral("restore"), backupFolder(), work()},
                 nullptr, &err),
             23);
    QVERIFY2(err.contains("not valid or damaged"), err.constData());
#else
    QSKIP("needs symbolic links and FIFOs");
#endif
}

void TestBackup::longNames_data()
{
    QTest::addColumn<QString>("name"); // an archive name as long as the file system takes
    QTest::addColumn<bool>("unnamed"); // unnamed scratch files, or named ones
    // A hidden temporary name puts 12 characters around the archive's file name: a dot in front
    // and .tmp- with six characters behind. 236 characters and .kvn make 240 bytes, and 252 with
    // the extra ones, which still fits into 255. The 251 characters of the next row make 255 bytes
    // already, so such a name would need 267.
    const QString ascii236 = QString(236, QLatin1Char('n'));
    const QString ascii251 = QString(251, QLatin1Char('n'));      // 255 bytes with ".kvn"
    const QString accented = QString(125, QChar(0xe9));           // 250 bytes in UTF-8
    for (const bool unnamed : {true, false}) {
        const char *kind = unnamed ? "unnamed" : "named";
        QTest::addRow("236 characters, %s scratch files", kind) << ascii236 << unnamed;
        QTest::addRow("251 characters, %s scratch files", kind) << ascii251 << unnamed;
        QTest::addRow("250 bytes of UTF-8, %s scratch files", kind) << accented << unnamed;
    }
}

void TestBackup::longNames()
{
    QFETCH(QString, name);
    QFETCH(bool, unnamed);
    // Chooses between the two kinds of scratch file, so that the named kind is tested too on a
    // system that offers the unnamed one. It must be set before the first file is written.
    m_hooks->setUnnamedScratchFiles(unnamed);
    QVERIFY(PathRules::IsValidNewArchiveName(name));
    // Even the shortest name, with 236 characters, goes over the limit of 255 bytes with 20 more:
    // 236 + 20 + 4 for the extension is 260.
    QVERIFY(!PathRules::IsValidNewArchiveName(name + QString(20, QLatin1Char('x')))); // more than the file system takes

    const QString fileName = name + PathRules::kArchiveExtension;
    QVERIFY(writeArchiveFile(work(fileName), "the old text", "pw"));
    const QByteArray saved = readAll(work(fileName));
    QVERIFY(ZipBackup::Backup(work(), {fileName}, backupFile()).ok());
    QVERIFY(writeArchiveFile(work(fileName), "changed", "pw"));
    const ZipBackup::RestoreResult result = ZipBackup::Restore(backupFile(), work());
    QVERIFY2(result.ok(), qPrintable(result.errorText));
    QCOMPARE(readAll(work(fileName)), saved);
    QCOMPARE(withoutHistory(QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)),
             QStringList{fileName});
    QCOMPARE(QDir(backupFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Tessaveldrimoor.ZIP"});
}

void TestBackup::entryNames_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("utf8Flag");
    QTest::addColumn<QString>("restoredAs"); // empty: refused
    QTest::newRow("plain") << QByteArray("Bank.kvn") << false << "Bank.kvn";
    QTest::newRow("UTF-8, marked") << QByteArray("Citt\xc3\xa0.kvn") << true << QStringLiteral(u"Città.kvn");
    QTest::newRow("UTF-8, unmarked (zip on Unix)")
        << QByteArray("Citt\xc3\xa0.kvn") << false << QStringLiteral(u"Città.kvn");
    // The byte 0x85 alone is not valid UTF-8, so an unmarked name falls back to code page 437,
    // where it is an accented a. In the row above the two bytes c3 a0 are valid UTF-8 and are
    // taken as such. A marked name gets no such fallback and is refused.
    QTest::newRow("code page 437, unmarked") << QByteArray("Citt\x85.kvn") << false << QStringLiteral(u"Città.kvn");
    QTest::newRow("marked UTF-8 that is not") << QByteArray("Citt\x85.kvn") << true << "";
#ifndef Q_OS_WIN
    QTest::newRow("extension in capitals") << QByteArray("Bank.KVN") << false << "";
#endif
    QTest::newRow("a colon") << QByteArray("a:b.kvn") << false << "";
    QTest::newRow("a double quote") << QByteArray("a\"b.kvn") << false << "";
    QTest::newRow("dot dot alone") << QByteArray("..") << false << "";
}

void TestBackup::entryNames()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, utf8Flag);
    QFETCH(QString, restoredAs);
    const QByteArray data = archiveBytes(10, 80);
    writeAll(backupFile(), makeZip({{stored, data, utf8Flag}}));
    const ZipBackup::RestoreResult contents = ZipBackup::ReadContents(backupFile());
    // ReadContents() must already judge the name, so that a bad one is found before any file is
    // written. Restore() then has to come to the same result by itself.
    QCOMPARE(contents.ok(), !restoredAs.isEmpty());
    const ZipBackup::RestoreResult result = ZipBackup::Restore(backupFile(), work());
    if (restoredAs.isEmpty()) {
        QCOMPARE(result.failure, ZipBackup::RestoreFailure::BadName);
        QVERIFY(QDir(work()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        return;
    }
    QVERIFY(result.ok());
    QCOMPARE(result.added, QStringList{restoredAs});
    QCOMPARE(readAll(work(restoredAs)), data);
}

void TestBackup::windowsFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "Bank.kvn" << true;
    QTest::newRow("dots and spaces inside") << "My bank. 2024.kvn" << true;
    QTest::newRow("device") << "CON.kvn" << false;
    // Windows reserves device names whatever their case, their extension or a space before it.
    // After COM and LPT a single digit counts, so com1 is refused and COM10 is an ordinary name.
    QTest::newRow("device, small letters and a space") << "nul .kvn" << false;
    QTest::newRow("numbered device") << "com1.kvn" << false;
    QTest::newRow("no device") << "COM10.kvn" << true;
    QTest::newRow("printer port") << "LPT9.kvn" << false;
    QTest::newRow("angle bracket") << "a<b.kvn" << false;
    QTest::newRow("question mark") << "a?.kvn" << false;
    QTest::newRow("control character") << "a\x01.kvn" << false;
    // Windows drops a dot or a space at the end of a file name, so the file made would have
    // another name than the one asked for.
    QTest::newRow("trailing dot") << "a.kvn." << false;
    QTest::newRow("trailing space") << "a.kvn " << false;
}

void TestBackup::windowsFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(PathRules::IsValidWindowsFileName(name), valid);
}

void TestBackup::kvnRoundTrip()
{
    const QString kvn = kvnProgram();
    writeAll(work("A.kvn"), archiveBytes(3000, 60));
    writeAll(work("B.kvn"), archiveBytes(4000, 61));
    const QMap<QString, QByteArray> before = snapshot(work());
    QByteArray out, err;
    QCOMPARE(run(kvn, {QStringLiteral("backup"), work(), backupFolder()}, &out, &err), 0);
    // Success is silent for a backup, so anything printed counts as a failure here. The restore
    // below does print, one line for each archive, replaced or added.
    QVERIFY(out.isEmpty() && err.isEmpty());
    QCOMPARE(run(program("unzip"), {QStringLiteral("-tq"), backupFile()}), 0);

    QVERIFY(QFile::remove(work("B.kvn")));
    writeAll(work("A.kvn"), "changed");
    QCOMPARE(run(kvn, {QStringLiteral("restore"), backupFolder(), work()}, &out, &err), 0);
    QCOMPARE(out, QByteArray("replaced A.kvn\nadded B.kvn\n"));
    QVERIFY(err.isEmpty());
    QCOMPARE(withoutHistory(snapshot(work())), before);
    // The replaced file was no valid archive, just a short text, and yet the history keeps it byte
    // for byte.
    QCOMPARE(newestVersionBytes(work("A.kvn")), QByteArray("changed"));
}

void TestBackup::kvnFailures_data()
{
    QTest::addColumn<QStringList>("arguments"); // WORK, BACKUP, EMPTY, MISSING stand for folders
    QTest::addColumn<QByteArray>("zip");        // the backup file in BACKUP, if any
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // The exit codes tell the causes apart: 2 is wrong use, 4 a missing folder, 20 nothing to
    // save, 22 no backup file and 23 a backup that cannot be accepted. Scripts may depend on them,
    // so a code must keep its meaning.
    QTest::newRow("wrong use") << QStringList{"backup", "WORK"} << QByteArray() << 2 << "wrong number of arguments";
    QTest::newRow("no such folder") << QStringList{"backup", "WORK", "MISSING"} << QByteArray() << 4
                                    << "no such folder";
    QTest::newRow("nothing to save") << QStringList{"backup", "EMPTY", "BACKUP"} << QByteArray() << 20
                                     << "holds no archive";
    QTest::newRow("no backup file") << QStringList{"restore", "EMPTY", "WORK"} << QByteArray() << 22
                                    << "holds no backup file";
    QTest::newRow("damaged backup") << QStringList{"restore", "BACKUP", "WORK"} << QByteArray("plain text") << 23
                                    << "not valid or damaged";
    QTest::newRow("zip-slip name") << QStringList{"restore", "BACKUP", "WORK"} << makeZip({{"../x.kvn", "x"}}) << 23
                                   << "entry \"../x.kvn\"";
    const QByteArray a = archiveBytes(1000, 71);
    QTest::newRow("encrypted entry") << QStringList{"restore", "BACKUP", "WORK"}
                                     << patchFirstEntry(makeZip({{"A.kvn", a}}), 6, 8, 0x1, true) << 23
                                     << "entry \"A.kvn\" is encrypted";
    QTest::newRow("compression method 12") << QStringList{"restore", "BACKUP", "WORK"}
                                           << patchFirstEntry(makeZip({{"A.kvn", a}}), 8, 10, 12, false) << 23
                                           << "entry \"A.kvn\" is compressed with method 12";
    QTest::newRow("symbolic link entry") << QStringList{"restore", "BACKUP", "WORK"}
                                         << makeZip({{"A.kvn", "../other/A.kvn", false, 0120777}}) << 23
                                         << "entry \"A.kvn\" is a symbolic link";
}

void TestBackup::kvnFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, zip);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    writeAll(work("A.kvn"), archiveBytes(1000, 70));
    QVERIFY(QDir(m_root.path()).mkdir(QStringLiteral("empty")));
    if (!zip.isNull())
        writeAll(backupFile(), zip);
    const QMap<QString, QByteArray> before = snapshot(m_root.path());
    // The rows hold words instead of paths, because they are built before init() has prepared the
    // folders. The copy in this test is changed, not the row.
    for (QString &argument : arguments) {
        if (argument == QLatin1String("WORK"))
            argument = work();
        else if (argument == QLatin1String("BACKUP"))
            argument = backupFolder();
        else if (argument == QLatin1String("EMPTY"))
            argument = m_root.path() + QStringLiteral("/empty");
        else if (argument == QLatin1String("MISSING"))
            argument = m_root.path() + QStringLiteral("/missing");
    }
    QByteArray out, err;
    QCOMPARE(run(kvnProgram(), arguments, &out, &err), exitCode);
    QVERIFY2(QString::fromLocal8Bit(err).contains(message), err.constData());
    // Nothing may have been reported as replaced or added when the command failed, and the
    // comparison after this confirms it on disk.
    QVERIFY(out.isEmpty());
    QCOMPARE(snapshot(m_root.path()), before);
}

void TestBackup::kvnFullDisk_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("backup") << "backup" << 21;
    QTest::newRow("restore") << "restore" << 24;
}

void TestBackup::kvnFullDisk()
{
#if defined(Q_OS_UNIX)
    // A file-size limit stands for a full disk: a write is cut short, and the next one
    // fails with the system's reason. That reason is told, and it is no damaged backup.
    QFETCH(QString, command);
    QFETCH(int, exitCode);
    // The sizes are chosen so that both commands go over the limit of 100000 bytes: the backup
    // would write about 300000 bytes, and the restore about 200000. The first backup is made in
    // this process, where no limit applies.
    writeAll(work("A.kvn"), archiveBytes(200000, 100));
    QVERIFY(ZipBackup::Backup(work(), {"A.kvn"}, backupFile()).ok());
    writeAll(work("A.kvn"), archiveBytes(300000, 101));
    const QMap<QString, QByteArray> before = snapshot(m_root.path());
    QProcess process;
    // Runs in the child process before kvn is started, so the limit does not touch the test
    // itself. Without ignoring SIGXFSZ the signal would end the program at the limit; ignored, it
    // lets the write fail with EFBIG, and kvn can report that.
    process.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const QStringList arguments = command == QLatin1String("backup")
                                      ? QStringList{command, work(), backupFolder()}
                                      : QStringList{command, backupFolder(), work()};
    process.start(kvnProgram(), arguments);
    QVERIFY(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitCode(), exitCode);
    // The system's own text for EFBIG must reach the user. Failing to write is a fault of the
    // disk, so the message must not blame the backup file.
    QVERIFY2(err.contains(qt_error_string(EFBIG).toLocal8Bit()), err.constData());
    QVERIFY2(!err.contains("damaged"), err.constData());
    QCOMPARE(snapshot(m_root.path()), before);
#else
    QSKIP("needs POSIX resource limits");
#endif
}

// Makes the main function, which runs all tests of the class. The class has Q_OBJECT and is
// defined in a source file, not a header, so the generated moc code is included after it; without
// that the program would not link.
QTEST_MAIN(TestBackup)
#include "tst_backup.moc"
