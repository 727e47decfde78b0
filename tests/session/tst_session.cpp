#include "core/session/ArchiveSession.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/CRandomRange.h"
#include "CoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using FV = ArchiveFile::FormatVersion;

// The open archive without a window: what a read gives, what a save writes and in which
// version, a file changed by another program, a new key, and what closing forgets.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void read_data();
    void read();
    void saveVersion_data();
    void saveVersion();
    void changeOnDisk_data();
    void changeOnDisk();
    void newKey_data();
    void newKey();
    void failedSaveKeepsTheBase_data();
    void failedSaveKeepsTheBase();
    void needsSave_data();
    void needsSave();
    void clearAndClose_data();
    void clearAndClose();

private:
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    // An archive of format `number` (1, 2 or 3) under password holding text.
    void writeVersion(const QString &file, int number, const QByteArray &password, const QByteArray &text)
    {
        const FV format = ArchiveFile::FormatFromNumber(number);
        if (format == FV::V1)
            QVERIFY(writeVersion1ArchiveFile(file, text, password));
        else
            QCOMPARE(ArchiveFile::Write(file, password, text, m_random, format).code, ArchiveFile::Code::Ok);
    }
    // A session that read `file` with password.
    void open(ArchiveSession &session, const QString &file, const QString &password)
    {
        session.SetPath(file);
        session.UsePassword(password);
        QCOMPARE(session.Read().code, ArchiveFile::Code::Ok);
        session.MarkOpen(QFileInfo(file).completeBaseName());
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    CRandomRange m_random;
};

void TestSession::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSession::read_data()
{
    QTest::addColumn<int>("written");       // 0: a file that is no archive, -1: no file
    QTest::addColumn<QString>("password");  // the one read with; the file has "right"
    QTest::addColumn<ArchiveFile::Code>("code");
    QTest::addColumn<int>("version");       // as the session holds it after the read (0: unknown)
    QTest::addColumn<bool>("checksPassword");
    QTest::addColumn<bool>("base");         // the text read is the base
    QTest::addColumn<bool>("looksLikeText");

    QTest::newRow("version 2") << 2 << "right" << ArchiveFile::Code::Ok << 2 << true << true << true;
    QTest::newRow("version 3") << 3 << "right" << ArchiveFile::Code::Ok << 3 << true << true << true;
    QTest::newRow("version 1") << 1 << "right" << ArchiveFile::Code::Ok << 1 << false << true << true;
    QTest::newRow("version 2, wrong password") << 2 << "wrong" << ArchiveFile::Code::WrongPassword << 2 << true << false << true;
    QTest::newRow("version 3, wrong password") << 3 << "wrong" << ArchiveFile::Code::WrongPassword << 3 << true << false << true;
    // Any password deciphers version 1; what a wrong one gives is no text.
    QTest::newRow("version 1, wrong password") << 1 << "wrong" << ArchiveFile::Code::Ok << 1 << false << true << false;
    QTest::newRow("no archive") << 0 << "right" << ArchiveFile::Code::NotArchive << 0 << false << false << true;
    QTest::newRow("no file") << -1 << "right" << ArchiveFile::Code::ReadError << 0 << false << false << true;
}

void TestSession::read()
{
    QFETCH(int, written);
    QFETCH(QString, password);
    QFETCH(ArchiveFile::Code, code);
    QFETCH(int, version);
    QFETCH(bool, checksPassword);
    QFETCH(bool, base);
    QFETCH(bool, looksLikeText);

    const QString file = path(QStringLiteral("Notes.kvn"));
    const QByteArray text = "first line\r\nsecond line: a secret";
    if (written > 0)
        writeVersion(file, written, "right", text);
    else if (written == 0)
        QVERIFY(writeAll(file, "just some words, not an archive at all, long enough to have a header"));

    ArchiveSession session;
    session.SetPath(file);
    session.UsePassword(password);
    const ArchiveSession::Result result = session.Read();
    QCOMPARE(result.code, code);
    QCOMPARE(session.Format(), ArchiveFile::FormatFromNumber(version));
    QCOMPARE(session.ChecksPassword(), checksPassword);
    QCOMPARE(session.LooksLikeText(), looksLikeText);
    QCOMPARE(!session.Base().isNull(), base);
    if (base && looksLikeText)
        QCOMPARE(session.Base(), text);
    if (code == ArchiveFile::Code::ReadError)
        QVERIFY2(result.errorText.contains(QStringLiteral("Notes.kvn")), qPrintable(result.errorText));
    // A read alone opens nothing; the window marks it open once it shows it.
    QVERIFY(!session.IsOpen());
    if (result.ok()) {
        session.MarkOpen(QStringLiteral("Notes"));
        QVERIFY(session.IsOpen());
        QCOMPARE(session.Name(), QStringLiteral("Notes"));
        QCOMPARE(session.ChangeOnDisk(), FileStamp::Change::None);
    }
}

void TestSession::saveVersion_data()
{
    QTest::addColumn<int>("read");   // the version of the file read
    QTest::addColumn<int>("saved");  // the version the save writes

    // 3 stays 3; anything else becomes 2.
    QTest::newRow("1 becomes 2") << 1 << 2;
    QTest::newRow("2 stays 2") << 2 << 2;
    QTest::newRow("3 stays 3") << 3 << 3;
}

void TestSession::saveVersion()
{
    QFETCH(int, read);
    QFETCH(int, saved);

    const QString file = path(QStringLiteral("Notes.kvn"));
    writeVersion(file, read, "pw", "old text");
    ArchiveSession session;
    open(session, file, QStringLiteral("pw"));
    QCOMPARE(session.SavedFormat(), ArchiveFile::FormatFromNumber(saved));

    const QByteArray edited = "new text\r\nwith two lines";
    const ArchiveSession::Result result = session.Save(edited, m_random);
    QCOMPARE(result.code, ArchiveFile::Code::Ok);
    QCOMPARE(ArchiveFile::ReadHeader(file).formatVersion, ArchiveFile::FormatFromNumber(saved));
    const ArchiveFile::ReadResult back = ArchiveFile::Read(file, "pw");
    QCOMPARE(back.code, ArchiveFile::Code::Ok);
    QCOMPARE(back.text, edited);
    // The session follows the file: what it holds now is what is on disk.
    QCOMPARE(session.Format(), ArchiveFile::FormatFromNumber(saved));
    QVERIFY(session.ChecksPassword());
    QCOMPARE(session.Base(), edited);
    QCOMPARE(session.ChangeOnDisk(), FileStamp::Change::None);
}

void TestSession::changeOnDisk_data()
{
    QTest::addColumn<QString>("done");  // what another program does to the file
    QTest::addColumn<FileStamp::Change>("change");

    QTest::newRow("nothing") << "nothing" << FileStamp::Change::None;
    QTest::newRow("rewritten") << "rewrite" << FileStamp::Change::Changed;
    QTest::newRow("deleted") << "delete" << FileStamp::Change::Deleted;
    QTest::newRow("mode changed") << "chmod" << FileStamp::Change::None;
}

void TestSession::changeOnDisk()
{
    QFETCH(QString, done);
    QFETCH(FileStamp::Change, change);

    const QString file = path(QStringLiteral("Notes.kvn"));
    writeVersion(file, 2, "pw", "text");
    ArchiveSession session;
    open(session, file, QStringLiteral("pw"));

    if (done == QLatin1String("rewrite"))
        writeVersion(file, 2, "pw", "another program's text, longer");
    else if (done == QLatin1String("delete"))
        QVERIFY(QFile::remove(file));
    else if (done == QLatin1String("chmod"))
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    QCOMPARE(session.ChangeOnDisk(), change);

    // What the window has seen and shown is its own note, kept until the next save.
    session.SetSeenChange(change);
    QCOMPARE(session.SeenChange(), change);
    if (done != QLatin1String("chmod")) {
        QCOMPARE(session.Save("mine", m_random).code, ArchiveFile::Code::Ok);
        QCOMPARE(session.ChangeOnDisk(), FileStamp::Change::None);
        QCOMPARE(session.SeenChange(), FileStamp::Change::None);
    }
}

void TestSession::newKey_data()
{
    QTest::addColumn<int>("read");
    QTest::addColumn<QString>("password"); // the new one; empty: the default key
    QTest::addColumn<int>("version");      // chosen in the save dialog

    QTest::newRow("2 to 3, new password") << 2 << "new" << 3;
    QTest::newRow("3 to 2, new password") << 3 << "new" << 2;
    QTest::newRow("3 stays, default key") << 3 << "" << 3;
    QTest::newRow("1 to 3") << 1 << "new" << 3;
}

void TestSession::newKey()
{
    QFETCH(int, read);
    QFETCH(QString, password);
    QFETCH(int, version);

    const QString file = path(QStringLiteral("Notes.kvn"));
    writeVersion(file, read, "old", "text");
    ArchiveSession session;
    open(session, file, QStringLiteral("old"));
    session.ChangeKey(password, ArchiveFile::FormatFromNumber(version));
    QCOMPARE(session.PasswordText(), password);
    QCOMPARE(session.Key(), ArchiveKey::FromText(password));
    QCOMPARE(session.Save("text", m_random).code, ArchiveFile::Code::Ok);

    QCOMPARE(ArchiveFile::ReadHeader(file).formatVersion, ArchiveFile::FormatFromNumber(version));
    QCOMPARE(ArchiveFile::Read(file, ArchiveKey::FromText(password)).code, ArchiveFile::Code::Ok);
    QCOMPARE(ArchiveFile::Read(file, "old").code, ArchiveFile::Code::WrongPassword);
    // The file replaced is the archive's version now, under the new key with it: the old
    // key opens no version (a version-1 file, which checks no key, is kept as it was).
    const QList<ArchiveHistory::Version> versions = ArchiveHistory::Versions(file);
    QCOMPARE(versions.size(), 1);
    if (read != 1) {
        QCOMPARE(ArchiveFile::Read(versions.first().path, ArchiveKey::FromText(password)).text, QByteArray("text"));
        QCOMPARE(ArchiveFile::Read(versions.first().path, "old").code, ArchiveFile::Code::WrongPassword);
        QCOMPARE(ArchiveFile::ReadHeader(versions.first().path).formatVersion, ArchiveFile::FormatFromNumber(read));
    }
    // The session reads its own file back with the new key.
    session.Clear();
    QCOMPARE(session.Read().code, ArchiveFile::Code::Ok);
    QCOMPARE(session.Format(), ArchiveFile::FormatFromNumber(version));
}

void TestSession::failedSaveKeepsTheBase_data()
{
    QTest::addColumn<ArchiveFile::SaveStep>("failing");
    QTest::newRow("write") << ArchiveFile::SaveStep::Write;
    QTest::newRow("verify") << ArchiveFile::SaveStep::Verify;
    QTest::newRow("replace") << ArchiveFile::SaveStep::Replace;
}

void TestSession::failedSaveKeepsTheBase()
{
    QFETCH(ArchiveFile::SaveStep, failing);

    const QString file = path(QStringLiteral("Notes.kvn"));
    writeVersion(file, 1, "pw", "as read");
    const QByteArray before = readAll(file);
    ArchiveSession session;
    open(session, file, QStringLiteral("pw"));

    CoreHooksGuard hooks;
    hooks.setSaveHook([failing](ArchiveFile::SaveStep step, const QString &) { return step != failing; });
    const ArchiveSession::Result result = session.Save("edited", m_random);
    QCOMPARE(result.code, ArchiveFile::Code::WriteFailed);
    QVERIFY(!result.errorText.isEmpty());
    // Nothing moved: the file, the base, the version and the stamp are those of the read.
    QCOMPARE(readAll(file), before);
    QCOMPARE(session.Base(), QByteArray("as read"));
    QCOMPARE(session.Format(), FV::V1);
    QVERIFY(!session.ChecksPassword());
    QCOMPARE(session.ChangeOnDisk(), FileStamp::Change::None);
}

void TestSession::needsSave_data()
{
    QTest::addColumn<int>("read");  // the version read; 0: a new archive, not on disk yet
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("needsSave");

    QTest::newRow("version 2, unedited") << 2 << false << false;
    QTest::newRow("version 2, edited") << 2 << true << true;
    QTest::newRow("version 3, unedited") << 3 << false << false;
    QTest::newRow("version 3, edited") << 3 << true << true;
    // Version 1 is upgraded by a save, so leaving it always asks.
    QTest::newRow("version 1, unedited") << 1 << false << true;
    QTest::newRow("new archive") << 0 << false << true;
}

void TestSession::needsSave()
{
    QFETCH(int, read);
    QFETCH(bool, edited);
    QFETCH(bool, needsSave);

    const QString file = path(QStringLiteral("Notes.kvn"));
    ArchiveSession session;
    if (read > 0) {
        writeVersion(file, read, "pw", "text");
        open(session, file, QStringLiteral("pw"));
    } else {
        session.ChangeKey(QStringLiteral("pw"), FV::V3);
        session.SetPath(file);
        session.MarkOpen(QStringLiteral("Notes"));
    }
    QCOMPARE(session.NeedsSave(edited), needsSave);
    // Once saved it is on disk as it is shown.
    QCOMPARE(session.Save("text", m_random).code, ArchiveFile::Code::Ok);
    QVERIFY(!session.NeedsSave(false));
}

void TestSession::clearAndClose_data()
{
    QTest::addColumn<bool>("close"); // Close; else Clear
    QTest::newRow("clear") << false;
    QTest::newRow("close") << true;
}

void TestSession::clearAndClose()
{
    QFETCH(bool, close);

    const QString file = path(QStringLiteral("Notes.kvn"));
    writeVersion(file, 3, "pw", "secret text");
    ArchiveSession session;
    open(session, file, QStringLiteral("pw"));
    QVERIFY(!session.Base().isNull());

    if (close)
        session.Close();
    else
        session.Clear();
    QVERIFY(!session.IsOpen());
    QVERIFY(session.Base().isNull());
    QVERIFY(session.Name().isEmpty());
    QCOMPARE(session.Format(), FV::Unknown);
    QVERIFY(!session.ChecksPassword());
    QVERIFY(session.LooksLikeText());
    QCOMPARE(session.SeenChange(), FileStamp::Change::None);
    // Clear keeps where and with what key to read again; Close forgets both.
    QCOMPARE(session.Path().isEmpty(), close);
    QCOMPARE(session.Key().IsDefault(), close);
    if (!close) {
        QCOMPARE(session.Read().code, ArchiveFile::Code::Ok);
        QCOMPARE(session.Base(), QByteArray("secret text"));
    }
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
