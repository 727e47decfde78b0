/*
 * Tests the program from its start to its exit: the settings file, the version text, the language
 * choice, portable and installed folders, help, the command line and handing a file to a running
 * copy. Tests that look at a next start build a second CArchiveApp on the same folder as the
 * first. Modal windows are driven by steps queued beforehand, because the call that opens such a
 * window returns only when it closes. Some of the last tests run the built program as a process of
 * its own, with the test as the other end of its channel.
 */
#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CVersionInfo.h"
#include "app/InstanceChannel.h"
#include "BuildVersion.h"
#include "core/desktop/HandOverMessage.h"
#include "core/desktop/StartArguments.h"
#include "core/settings/ProgramLocations.h"
#include "app/CMyListBox.h"
#include "core/settings/CIni.h"
#include "core/store/ArchiveFile.h"
#include "app/CDlgLng.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

// A file carrying a version block for the given product version.
QByteArray fileWithVersion(int major, int minor, int build, int revision)
{
    EmbeddedVersionBlock block = ProgramVersionBlock();
    block.fixed.dwProductVersionMS = uint32_t(major << 16 | minor);
    block.fixed.dwProductVersionLS = uint32_t(build << 16 | revision);
    // These 35 bytes put the block at an odd offset, so a reader has to search for it and cannot
    // count on its alignment. The bytes after it keep the end of the file from marking its place.
    QByteArray content("some program bytes before the block");
    content.append(reinterpret_cast<const char *>(&block), sizeof(block));
    content.append("and after it");
    return content;
}

// The user's home folder for one test, so that per-user files (settings, documents) land in
// a temporary folder. QStandardPaths' test mode keeps the configuration under it as well.
class ScopedHome
{
public:
    ScopedHome()
        : m_previous(qgetenv("HOME"))
    {
        // encodeName gives the path in the bytes the file system uses, which is what an
        // environment variable must hold.
        qputenv("HOME", QFile::encodeName(m_dir.path()));
    }
    // The variable belongs to the whole process, so later tests would see the change. This body
    // runs before the members are destroyed, so HOME no longer names the temporary folder when
    // m_dir removes it.
    ~ScopedHome() { qputenv("HOME", m_previous); }
    // Ends in a slash, so callers can append a name directly.
    QString path() const { return m_dir.path() + QLatin1Char('/'); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

// Finds the window of a class among the open modal windows.
template <class T>
T *modalOf()
{
    return qobject_cast<T *>(QApplication::activeModalWidget());
}

} // namespace

// QtTest runs the private slots as tests in the order of their declaration. A slot whose name ends
// in _data fills the table for the test of the same name, which then runs once per row. init and
// cleanup are called around each row, not once around the whole test.
class TestApp : public QObject, protected ProgramFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void iniReadsAndWrites();
    void startUpTakesTheKdfSetting_data();
    void startUpTakesTheKdfSetting();
    void iniHandEditedFiles_data();
    void iniHandEditedFiles();
    void iniNumbers_data();
    void iniNumbers();
    void iniWriteNumberBases_data();
    void iniWriteNumberBases();
    void iniBadFiles_data();
    void iniBadFiles();
    void iniUnreadableFileIsNotReplaced_data();
    void iniUnreadableFileIsNotReplaced();
    void iniWriteReplacesTheFileWhole_data();
    void iniWriteReplacesTheFileWhole();

    void versionText_data();
    void versionText();
    void scrambledFixedTexts();

    void firstStartAbortWritesNothing();
    void chosenLanguageIsUsedAtNextStart();
    void storedLanguageInOtherLetterCase();
    void mainTitleSpeaksTheChosenLanguage_data();
    void mainTitleSpeaksTheChosenLanguage();
    void renamedProgramReadsItsOwnSettings();
    void portableOrInstalledFolder_data();
    void portableOrInstalledFolder();
    void portableAndInstalledCopies_data();
    void portableAndInstalledCopies();
    void helpOpensTheTopicOrSaysItFailed();
    void shippedLanguagesNameTheirOwnHelp();
    void helpFilesHaveEveryTopic_data();
    void helpFilesHaveEveryTopic();
    void f1OpensTheTopicInTheChosenLanguage_data();
    void f1OpensTheTopicInTheChosenLanguage();

    void commandLineAnswersWithoutAWindow_data();
    void commandLineAnswersWithoutAWindow();
    void fileOnTheCommandLineIsMadeAbsolute_data();
    void fileOnTheCommandLineIsMadeAbsolute();
    void handOverMessageIsCheckedWhole_data();
    void handOverMessageIsCheckedWhole();
    void channelTakesOnlyAWellFormedMessage();
    void channelIsTheUsersOnly();
    void secondStartHandsItsFileToTheFirst_data();
    void secondStartHandsItsFileToTheFirst();
    void firstStartListensAlsoAfterAKilledOne();

private:
    // A copy of the built program in a folder of its own, so that its channel is its own.
    QString copyOfTheProgram(const QTemporaryDir &folder) const;
};

// Start-up is what these tests run: the program starts from its program file alone.
void TestApp::init()
{
    // A failure here keeps the test function from running, so the tests use m_app, m_folder and
    // m_boxes without checking them first.
    QVERIFY(startProgram(Start::Bare));
}

void TestApp::cleanup()
{
    // QtTest calls this after a failed or skipped test too, so the program is also taken down when
    // a check has returned early.
    stopProgram();
}

void TestApp::iniReadsAndWrites()
{
    const QString path = m_folder->filePath(QStringLiteral("settings.ini"));
    // The remark, the CRLF line ends and the blanks around the value are there on purpose: the
    // writes below must leave alone what they do not change.
    writeAll(path, "; kept remark\r\n[Setup]\r\nLanguage = English.lng \r\n[Other]\r\nx=1\r\n");
    CIni ini;
    // Before SetFile there is nothing to read from, and the default comes back.
    QCOMPARE(ini.ReadText(QStringLiteral("Setup"), QStringLiteral("Language"), QStringLiteral("d")), QStringLiteral("d"));
    ini.SetFile(path);
    // Section and key are found in any letter case, and the blanks around the stored value are
    // dropped.
    QCOMPARE(ini.ReadText(QStringLiteral("setup"), QStringLiteral("LANGUAGE")), QStringLiteral("English.lng"));
    QCOMPARE(ini.ReadText(QStringLiteral("Setup"), QStringLiteral("Missing"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    // An empty section name finds nothing, although a section of the file does hold this key.
    QCOMPARE(ini.ReadText(QString(), QStringLiteral("Language"), QStringLiteral("dflt")), QStringLiteral("dflt"));

    // The value is 610 characters long, so a reader with a short fixed buffer would cut it. Its
    // backslashes must come back as they are, not as escapes.
    const QString folder = QStringLiteral("C:\\Notes\\") + QString(600, QLatin1Char('n')) + QStringLiteral("\\");
    QVERIFY(ini.WriteText(QStringLiteral("CURRENTSET"), QStringLiteral("WorkingFolder"), folder));
    QVERIFY(ini.WriteText(QStringLiteral("Setup"), QStringLiteral("language"), QStringLiteral("Italiano.lng")));
    // An empty value is stored as a key with nothing after the equals sign; it does not delete the
    // key.
    QVERIFY(ini.WriteText(QStringLiteral("Other"), QStringLiteral("y"), QString()));
    QVERIFY(!ini.WriteText(QStringLiteral("Setup"), QString(), QStringLiteral("v")));
    QCOMPARE(ini.ReadText(QStringLiteral("CurrentSet"), QStringLiteral("workingfolder")), folder);
    QCOMPARE(ini.ReadText(QStringLiteral("Setup"), QStringLiteral("Language")), QStringLiteral("Italiano.lng"));

    const QByteArray content = readAll(path);
    // The changed line is written anew in the caller's spelling: "Language = English.lng " became
    // "language=Italiano.lng". The new key y stands at the end of its section, and the new section
    // follows those that were there.
    QVERIFY(content.startsWith("; kept remark\r\n[Setup]\r\nlanguage=Italiano.lng\r\n[Other]\r\nx=1\r\ny=\r\n"));
    QVERIFY(content.contains("[CURRENTSET]\r\nWorkingFolder=C:\\Notes\\nnn"));
}

void TestApp::iniHandEditedFiles_data()
{
    // A file as a user may have edited it; what CurrentSet/LastFile reads from it; the
    // file after LastFile is written.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("after");

    // A pair of quotes around the whole value is taken off and protects the blanks inside it. A
    // quote at one end only, or a lone one, has no partner and belongs to the value. The written
    // value New has no quotes, whatever the old line had.
    QTest::newRow("value in quotes") << QByteArray("[CurrentSet]\nLastFile=\"Bank\"\n") << "Bank"
                                     << "New" << QByteArray("[CurrentSet]\nLastFile=New\n");
    QTest::newRow("spaces inside the quotes stay") << QByteArray("[CurrentSet]\nLastFile = \" Bank \" \n") << " Bank "
                                                   << "New" << QByteArray("[CurrentSet]\nLastFile=New\n");
    QTest::newRow("empty quotes") << QByteArray("[CurrentSet]\nLastFile=\"\"\n") << ""
                                  << "New" << QByteArray("[CurrentSet]\nLastFile=New\n");
    QTest::newRow("quote at the start only") << QByteArray("[CurrentSet]\nLastFile=\"Bank\n") << "\"Bank"
                                             << "New" << QByteArray("[CurrentSet]\nLastFile=New\n");
    QTest::newRow("quote at the end only") << QByteArray("[CurrentSet]\nLastFile=Bank\"\n") << "Bank\""
                                           << "New" << QByteArray("[CurrentSet]\nLastFile=New\n");
    QTest::newRow("a lone quote") << QByteArray("[CurrentSet]\nLastFile=\"\n") << "\""
                                  << "New" << QByteArray("[CurrentSet]\nLastFile=New\n");
    QTest::newRow("quotes inside") << QByteArray("[CurrentSet]\nLastFile=My \"Bank\" notes\n") << "My \"Bank\" notes"
                                   << "New" << QByteArray("[CurrentSet]\nLastFile=New\n");
    // The null content means that the test makes no file first, so the read gives the default. A
    // value with quotes of its own gets another pair in the file; the next read takes off just
    // that pair and gives back "Bank" with its quotes.
    QTest::newRow("a quoted value is written in one more pair")
        << QByteArray() << "Tessaveldrimoor" << "\"Bank\"" << QByteArray("[CurrentSet]\nLastFile=\"\"Bank\"\"\n");

    // Reading and writing both use the first section of the name, and the later one stays
    // untouched.
    QTest::newRow("two sections of one name: the key in both")
        << QByteArray("[CurrentSet]\nLastFile=First\n[Setup]\nLanguage=x\n[currentset]\nLastFile=Second\n") << "First"
        << "New" << QByteArray("[CurrentSet]\nLastFile=New\n[Setup]\nLanguage=x\n[currentset]\nLastFile=Second\n");
    // The search does not go on to the second section: the read gives the default although
    // LastFile stands further down, and the write adds the key at the end of the first section.
    QTest::newRow("two sections of one name: the key in the second only")
        << QByteArray("[CurrentSet]\nUseWorkingFolder=1\n[CURRENTSET]\nLastFile=Second\n") << "Tessaveldrimoor"
        << "New" << QByteArray("[CurrentSet]\nUseWorkingFolder=1\nLastFile=New\n[CURRENTSET]\nLastFile=Second\n");

    // The mark stands right before the bracket and must not hide the section from the search. A
    // write keeps it at the head of the file.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[CurrentSet]\r\nLastFile=Bank\r\n") << "Bank"
                                     << "New" << QByteArray("\xEF\xBB\xBF[CurrentSet]\r\nLastFile=New\r\n");
    QTest::newRow("byte-order mark before a remark")
        << QByteArray("\xEF\xBB\xBF; notes\n[CurrentSet]\nLastFile=Bank\n") << "Bank"
        << "New" << QByteArray("\xEF\xBB\xBF; notes\n[CurrentSet]\nLastFile=New\n");
    // The literal is split after \xBF because a hex escape takes in the hex digits that follow it,
    // and the B of Bank is one.
    QTest::newRow("byte-order mark inside a value stays")
        << QByteArray("[CurrentSet]\nLastFile=\xEF\xBB\xBF" "Bank\n") << QString::fromUtf8("\xEF\xBB\xBF" "Bank")
        << "New" << QByteArray("[CurrentSet]\nLastFile=New\n");
}

void TestApp::iniHandEditedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, read);
    QFETCH(QString, written);
    QFETCH(QByteArray, after);
    const QString path = m_folder->settingsFile();
    // isNull and not isEmpty: a null content means no file at all, while an empty one would still
    // create the file.
    if (!content.isNull())
        writeAll(path, content);
    CIni ini;
    ini.SetFile(path);
    QCOMPARE(ini.ReadText(Setting::LastFile, QStringLiteral("Tessaveldrimoor")), read);
    QVERIFY(ini.WriteText(Setting::LastFile, written));
    QCOMPARE(readAll(path), after);
    // The round trip matters most for the quoted value, whose text in the file differs from the
    // value itself.
    QCOMPARE(ini.ReadText(Setting::LastFile), written);
}

void TestApp::iniNumbers_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("base");
    QTest::addColumn<uint>("expected");
    QTest::newRow("one") << "1" << 10 << 1u;
    QTest::newRow("two counts as set") << "2" << 10 << 2u;
    QTest::newRow("no digits") << "yes" << 10 << 0u;
    QTest::newRow("digits then text") << "12abc" << 10 << 12u;
    // Two rows reach the same number in different ways: -1 wraps round to 0xFFFFFFFF in 32 bits
    // without a sign, while 99999999999 is above 4294967295 and is held at that limit.
    QTest::newRow("sign and blanks") << "  -1" << 10 << 0xFFFFFFFFu;
    QTest::newRow("overflow saturates") << "99999999999" << 10 << 0xFFFFFFFFu;
    QTest::newRow("hex") << "1aF" << 16 << 0x1AFu;
    // Reading stops at the first digit the base does not have: of 1012 in base 2 only 101 counts,
    // which is 5.
    QTest::newRow("binary") << "1012" << 2 << 5u;
    // An unsupported base falls back to decimal. Read in base 7 the text would stop before the 7
    // and give 1, and in octal it would give 15, so 17 tells the cases apart.
    QTest::newRow("odd base reads decimal") << "017" << 7 << 17u;
    QTest::newRow("empty gives default") << "" << 10 << 77u;
}

void TestApp::iniNumbers()
{
    QFETCH(QString, stored);
    QFETCH(int, base);
    QFETCH(uint, expected);
    CIni ini;
    ini.SetFile(m_folder->filePath(QStringLiteral("n.ini")));
    // The empty row writes nothing, so the read below meets a missing key and returns the 77 it
    // was given.
    if (!stored.isEmpty())
        ini.WriteText(QStringLiteral("S"), QStringLiteral("K"), stored);
    QCOMPARE(ini.ReadNumber(QStringLiteral("S"), QStringLiteral("K"), 77, base), expected);
}

void TestApp::iniWriteNumberBases_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("text");
    QTest::newRow("decimal") << -5 << 10 << "-5";
    QTest::newRow("binary") << 6 << 2 << "110";
    QTest::newRow("octal") << 8 << 8 << "10";
    QTest::newRow("hex upper") << 255 << 16 << "FF";
    // Base 10 keeps the sign, as -5 shows. In base 16 the number is written as its 32 bits, so -1
    // becomes eight times F.
    QTest::newRow("hex of negative") << -1 << 16 << "FFFFFFFF";
}

void TestApp::iniWriteNumberBases()
{
    QFETCH(int, value);
    QFETCH(int, base);
    QFETCH(QString, text);
    CIni ini;
    ini.SetFile(m_folder->filePath(QStringLiteral("n.ini")));
    QVERIFY(ini.WriteNumber(QStringLiteral("S"), QStringLiteral("K"), value, base));
    QCOMPARE(ini.ReadText(QStringLiteral("S"), QStringLiteral("K")), text);
    // ReadNumber returns a number without a sign, so the expected value is converted too: -5 is
    // compared as 4294967291, which has the same 32 bits.
    QCOMPARE(ini.ReadNumber(QStringLiteral("S"), QStringLiteral("K"), 0, base), uint32_t(value));
}

void TestApp::iniBadFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    // The length is given because the text begins with a NUL, where the constructor would
    // otherwise stop and leave an empty array.
    QTest::newRow("binary") << QByteArray("\0\xff[\x01=\n=\n[]\n", 11);
    QTest::newRow("no sections") << QByteArray("Language=Italiano.lng\n");
    QTest::newRow("unclosed section") << QByteArray("[Setup\nLanguage=Italiano.lng\n");
    // 1 << 20 is 1048576 opening brackets with no line end, so the reader meets a line of one
    // megabyte that never closes its section.
    QTest::newRow("huge line") << QByteArray(1 << 20, '[');
}

void TestApp::iniBadFiles()
{
    QFETCH(QByteArray, content);
    writeAll(m_folder->settingsFile(), content);
    CIni ini;
    ini.SetFile(m_folder->settingsFile());
    // Two of the contents do hold a Language line, but under no proper [Setup] header, so it must
    // not be found.
    QCOMPARE(ini.ReadText(QStringLiteral("Setup"), QStringLiteral("Language")), QString());
    QCOMPARE(ini.ReadNumber(QStringLiteral("CurrentSet"), QStringLiteral("UseWorkingFolder"), 0), 0u);
    // A folder in place of the file: reads give defaults, writes fail quietly.
    ini.SetFile(m_folder->path());
    QCOMPARE(ini.ReadText(QStringLiteral("Setup"), QStringLiteral("Language"), QStringLiteral("d")), QStringLiteral("d"));
    QVERIFY(!ini.WriteText(QStringLiteral("Setup"), QStringLiteral("Language"), QStringLiteral("x")));
}

void TestApp::iniUnreadableFileIsNotReplaced_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("number");
    QTest::newRow("a key it holds") << "CurrentSet" << "LastFile" << false;
    QTest::newRow("a new key") << "Setup" << "Other" << false;
    QTest::newRow("a new section") << "New" << "Key" << false;
    QTest::newRow("a number") << "CurrentSet" << "UseWorkingFolder" << true;
}

// A settings file that is there but cannot be read (made by another user, say, in a
// folder this user can write): a write must fail and leave it as it is, or every other
// setting would be lost. Reads give their defaults.
void TestApp::iniUnreadableFileIsNotReplaced()
{
#if !defined(Q_OS_UNIX)
    QSKIP("needs POSIX permissions and users");
#else
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(bool, number);
    const QString path = m_folder->settingsFile();
    const QByteArray content("[Setup]\nLanguage=Italiano.lng\nDefaultKeyHex=00112233445566\n"
                             "[CurrentSet]\nLastFile=Bank\nUseWorkingFolder=1\n");
    // Written while the file and its folder still have their usual rights; the lines below take
    // them away.
    writeAll(path, content);
    const QFile::Permissions folderMode = QFile::permissions(m_folder->path());
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                 | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                 | QFile::ExeOther;
    // The folder is opened to everyone so that the other user could put a new file there. The
    // write must then fail because the old file cannot be read, not because the folder is closed.
    QVERIFY(QFile::setPermissions(m_folder->path(), all));
    // The owner may still write but not read, so code that writes without having read the old
    // content would succeed and lose the other settings.
    QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    // Root reads every file: the writes run as another user, to whom the file is closed.
    bool otherUser = false;
    // This runs twice, once by hand and once through the guard, so it has to bear repetition:
    // otherUser is cleared after the switch back. The user comes first, because another user may
    // not change the rights of files that are not his.
    const auto undo = [&] {
        if (otherUser && ::seteuid(0) == 0)
            otherUser = false;
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(m_folder->path(), folderMode);
    };
    // QSKIP and a failing QCOMPARE return from the middle of the function. Without the guard the
    // process would stay the other user, and the folder open, for the tests that follow.
    const auto restore = qScopeGuard(undo);
    if (::geteuid() == 0) {
        const uid_t nobody = 65534;
        // seteuid changes the effective user alone. The process keeps root as its real user, which
        // is what lets undo switch back.
        otherUser = ::seteuid(nobody) == 0;
        if (!otherUser)
            QSKIP("cannot act as another user here");
    }
    QFile probe(path);
    // Where the rights do not stop the read, the situation cannot be made and the test would prove
    // nothing.
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("the file stays readable here");
    CIni ini;
    ini.SetFile(path);
    QCOMPARE(ini.ReadText(Setting::Language, QStringLiteral("d")), QStringLiteral("d"));
    // The default is 7 because the file holds 1, so a read that got through would show.
    QCOMPARE(ini.ReadNumber(QStringLiteral("CurrentSet"), QStringLiteral("UseWorkingFolder"), 7), 7u);
    // The result is kept and checked later: a QVERIFY around the write would return before the
    // content of the file was compared.
    const bool written = number ? ini.WriteNumber(section, key, 5) : ini.WriteText(section, key, QStringLiteral("x"));
    // The rights must be back before readAll, which could not read the file otherwise.
    undo();
    QVERIFY(!otherUser);
    QCOMPARE(readAll(path), content);
    QVERIFY(!written);
#endif
}

void TestApp::iniWriteReplacesTheFileWhole_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no file yet
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("writes");

    const QByteArray file("[CurrentSet]\r\nLastFile=Bank\r\n");
    QTest::newRow("a new value") << file << false << "Home" << 1;
    // Writing the value that is already there must leave the file alone, so this row expects no
    // write.
    QTest::newRow("the value it holds") << file << false << "Bank" << 0;
    QTest::newRow("through a link") << file << true << "Home" << 1;
    QTest::newRow("a new file") << QByteArray() << false << "Home" << 1;
}

// A write puts a whole new file in the old one's place (its mode kept, a link followed
// and left a link), leaves nothing beside it, and a value already there writes nothing.
void TestApp::iniWriteReplacesTheFileWhole()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, throughLink);
    QFETCH(QString, value);
    QFETCH(int, writes);
    QTemporaryDir folder;
    const QString real = folder.filePath(QStringLiteral("real.ini"));
    // CIni is given the name, which may be a link, while content and mode are checked on the real
    // file.
    const QString named = throughLink ? folder.filePath(QStringLiteral("Tessaveldrimoor.ini")) : real;
    // The group may read and others may not. A file newly made with the common modes 0600 or 0644
    // would differ, so the check below sees whether the old mode was carried over.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    if (!before.isEmpty()) {
        QVERIFY(writeAll(real, before));
        QVERIFY(QFile::setPermissions(real, mode));
    }
    if (throughLink)
        QVERIFY(QFile::link(real, named));
    CIni ini;
    ini.SetFile(named);
    // The counter belongs to the class and has counted the writes of earlier tests too, so the
    // difference is what matters.
    const int count = CIni::FileWrites();
    QVERIFY(ini.WriteText(Setting::LastFile, value));
    QCOMPARE(CIni::FileWrites(), count + writes);
    QCOMPARE(ini.ReadText(Setting::LastFile), value);
    // Renaming a new file over the link's own name would turn the link into a plain file and leave
    // the real one unchanged.
    QCOMPARE(QFileInfo(named).isSymLink(), throughLink);
    if (!before.isEmpty()) {
        // replace works in place, so it is given a copy of the array. Everything but the value
        // must be as before, the CRLF line ends included.
        QCOMPARE(readAll(real), QByteArray(before).replace("Bank", value.toUtf8()));
        // On Unix, QFile reports the rights of the current user beside those of owner, group and
        // others. The test owns the file, so ReadUser and WriteUser come on top of the mode that
        // was set.
        QCOMPARE(QFile::permissions(real), mode | QFile::ReadUser | QFile::WriteUser);
    }
    QStringList expected{QStringLiteral("real.ini")};
    if (throughLink)
        expected.prepend(QStringLiteral("Tessaveldrimoor.ini")); // in the order sort() gives
    // Hidden files are left out of a listing by default, and a temporary file forgotten under a
    // name with a leading dot would go unnoticed.
    QStringList there = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    there.sort();
    QCOMPARE(there, expected);
}

void TestApp::versionText_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    // The last two numbers show as one, as build * 10 + revision would give in these rows: 1 and 5
    // make 15, 0 and 7 make 7, 0 and 0 make 0.
    QTest::newRow("2.2.0.0") << fileWithVersion(2, 2, 0, 0) << "2.2.0";
    QTest::newRow("2.2.1.5") << fileWithVersion(2, 2, 1, 5) << "2.2.15";
    QTest::newRow("2.2.0.7") << fileWithVersion(2, 2, 0, 7) << "2.2.7";
    // Without a version block the text is ".0" and not empty, for a file of other bytes as for one
    // with none.
    QTest::newRow("no version block") << QByteArray("just bytes") << ".0";
    QTest::newRow("empty file") << QByteArray() << ".0";
}

void TestApp::versionText()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    // The program file is replaced after the start, so GetVersionText has to read it no earlier
    // than the call below.
    writeAll(m_folder->programFile(), file);
    QCOMPARE(m_app->GetVersionText(), expected);
}

void TestApp::scrambledFixedTexts()
{
    // Scrambling is its own inverse: a second pass gives the text back, so one function serves
    // both directions.
    QCOMPARE(CArchiveApp::ScrambleText(CArchiveApp::ScrambleText(QByteArray("00012345"))), QByteArray("00012345"));
    // The test program carries the real version block, as the program does.
    m_app->SetProgramFilePath(QCoreApplication::applicationFilePath());
    QCOMPARE(m_app->GetVersionText(), QStringLiteral("2.2.0"));
}

void TestApp::startUpTakesTheKdfSetting_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<quint32>("ops");
    QTest::addColumn<quint32>("memoryKiB");
    // Empty or refused: the costs new salts get stay as they were (here the tests' cheap ones).
    QTest::newRow("fixed costs") << QByteArray("NewArchiveKdf=2,16\n") << 2u << 16u;
    QTest::newRow("none") << QByteArray() << kTestKdf.opsLimit << kTestKdf.memoryKiB;
    // The pair is refused as a whole. Not even the 8 is taken over, although the row's fault may
    // lie in one number only.
    QTest::newRow("beyond what a reader takes") << QByteArray("NewArchiveKdf=17,8\n") << kTestKdf.opsLimit
                                                << kTestKdf.memoryKiB;
}

void TestApp::startUpTakesTheKdfSetting()
{
    QFETCH(QByteArray, setting);
    QFETCH(quint32, ops);
    QFETCH(quint32, memoryKiB);
    // No Language line is written, so start-up asks for the language first. That is why two
    // windows have to be answered below before the start comes to an end.
    QVERIFY(writeAll(m_folder->settingsFile(), "[Setup]\n" + setting));
    queueModalSteps({[](QWidget *shown) {
                         auto *combo = shown->findChild<QComboBox *>();
                         combo->setCurrentIndex(combo->findText(QStringLiteral("English")));
                         clickItem(shown, Ctl::SelectLanguage::Ok);
                     },
                     pressItem(Ctl::Exit)});
    // InitInstance runs the main window to its end and then returns false. False is the normal
    // outcome in these tests, not a sign of failure.
    QVERIFY(!m_app->InitInstance());
    // The costs are read through the class, not through m_app. The parentheses around the braces
    // keep the preprocessor from taking the comma inside them as one between macro arguments.
    QCOMPARE(ArchiveFile::CurrentKdfParams(), (ArchiveFile::KdfParams{ops, memoryKiB}));
}

void TestApp::firstStartAbortWritesNothing()
{
    bool sawLanguageDialog = false;
    bool helpShown = false;
    QStringList listed;
    // The step only collects what it sees, and the checks follow after InitInstance: a failing
    // check inside the lambda would return from the lambda, leaving the dialog open and the start
    // blocked.
    queueModalSteps({[&](QWidget *shown) {
        sawLanguageDialog = qobject_cast<CDlgLng *>(shown) != nullptr;
        auto *combo = shown->findChild<QComboBox *>();
        for (int i = 0; combo && i < combo->count(); ++i)
            listed << combo->itemText(i);
        // Help works before any language names a help file: the default one sits beside the program.
        QTest::keyClick(shown, Qt::Key_F1);
        // Read while the dialog is still up, because the abort below ends the start.
        helpShown = m_app->HelpViewer() && m_app->HelpViewer()->isVisible();
        clickItem(shown, Ctl::SelectLanguage::Abort);
    }});
    QVERIFY(!m_app->InitInstance());
    QVERIFY(sawLanguageDialog);
    QVERIFY(m_boxes->shown().isEmpty());
    QCOMPARE(m_app->LastHelpContext(), Dlg::SelectLanguage);
    QVERIFY(helpShown);
    // The list shows the languages by their own names, with accents, not by their file names:
    // Español stands for Espanol.lng.
    QCOMPARE(listed, (QStringList{"Deutsch", "English", QStringLiteral("Español"), QStringLiteral("Français"), "Italiano"}));
    // An aborted start must leave no trace, neither the settings file beside the program nor the
    // user's store.
    QVERIFY(!QFile::exists(m_folder->settingsFile()));
    QVERIFY(!QFile::exists(m_folder->userStoreFile()));
}

void TestApp::chosenLanguageIsUsedAtNextStart()
{
    QString mainTitle;
    QStringList seen;
    // The two steps answer the windows in the order they open. The addresses of what they saw go
    // to seen, which then proves that no window came in between.
    queueModalSteps({[](QWidget *shown) {
                         auto *combo = shown->findChild<QComboBox *>();
                         combo->setCurrentIndex(combo->findText(QStringLiteral("Italiano")));
                         clickItem(shown, Ctl::SelectLanguage::Ok);
                     },
                     [&](QWidget *main) {
                         // Copied out here because the window is closed by the time InitInstance
                         // returns.
                         mainTitle = main->windowTitle();
                         clickItem(main, Ctl::Exit);
                     }},
                    &seen);
    QVERIFY(!m_app->InitInstance());
    QCOMPARE(seen, (QStringList{"CDlgLng", "CArchiveDlg"}));
    QCOMPARE(CIni(m_app->Ini()).ReadText(QStringLiteral("Setup"), QStringLiteral("Language")), QStringLiteral("Italiano.lng"));
    QVERIFY(mainTitle.startsWith(QStringLiteral("Tessaveldrimoor - ")));
    QVERIFY(mainTitle.endsWith(QStringLiteral(" - Le tue note, sotto chiave")));
    // TitleSuffix still gives the English text after the Italian choice; the translation appears
    // in the window title, checked above.
    QCOMPARE(m_app->TitleSuffix(), QStringLiteral("Your notes, under lock"));
    // Only the shape is checked, so the test does not have to spell out the recipient.
    QVERIFY(m_app->DonationRecipient().contains(QLatin1Char('@')));

    // Next start: straight to the main window, in Italian.
    CArchiveApp second;
    // Points the second application at the same folder, so it reads the settings that the first
    // one has just written.
    m_folder->applyTo(&second);
    bool mainFirst = false;
    QString exitCaption;
    queueModalSteps({[&](QWidget *shown) {
        mainFirst = qobject_cast<CArchiveDlg *>(shown) != nullptr;
        exitCaption = static_cast<CDialog *>(shown)->GetDlgItemText(Ctl::Exit);
        clickItem(shown, Ctl::Exit);
    }});
    QVERIFY(!second.InitInstance());
    QVERIFY(mainFirst);
    QVERIFY(second.Language().IsLoaded());
    // Two checks are needed: the first ties the caption to the loaded language, the second fails
    // if the translation merely hands the English text back.
    QCOMPARE(exitCaption, second.Language().Translate(QStringLiteral("&Exit")));
    QVERIFY(exitCaption != QStringLiteral("&Exit"));
}

// The setting names the language in other letters than the shipped file: where file names
// have case, start-up cannot load it, and choosing that language must open the program.
void TestApp::storedLanguageInOtherLetterCase()
{
    // The shipped file is Deutsch.lng, so this setting names a file that a system with letter case
    // does not find.
    writeAll(m_folder->settingsFile(), "[Setup]\nLanguage=deutsch.lng\n");
    if (QFile::exists(m_folder->filePath(QStringLiteral("deutsch.lng"))))
        QSKIP("file names ignore letter case here: deutsch.lng loads at start-up");
    QStringList seen;
    queueModalSteps({[](QWidget *shown) {
                         auto *combo = static_cast<CDialog *>(shown)->Item<QComboBox>(Ctl::SelectLanguage::Languages);
                         combo->setCurrentIndex(combo->findText(QStringLiteral("Deutsch")));
                         clickItem(shown, Ctl::SelectLanguage::Ok);
                     },
                     pressItem(Ctl::Exit)},
                    &seen);
    QVERIFY(!m_app->InitInstance());
    QCOMPARE(seen, (QStringList{"CDlgLng", "CArchiveDlg"}));
    QVERIFY(m_boxes->shown().isEmpty());
    // The name loaded, and the one stored below, is that of the shipped file. The wrong spelling
    // is thereby gone from the settings, and a next start would not ask again.
    QCOMPARE(m_app->Language().GetFileName(), m_folder->filePath(QStringLiteral("Deutsch.lng")));
    QCOMPARE(m_app->Ini().ReadText(Setting::Language), QStringLiteral("Deutsch.lng"));
}

void TestApp::mainTitleSpeaksTheChosenLanguage_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QString>("motto");
    QTest::newRow("English") << QByteArray("English.lng") << QStringLiteral("Your notes, under lock");
    QTest::newRow("Italiano") << QByteArray("Italiano.lng") << QStringLiteral("Le tue note, sotto chiave");
    QTest::newRow("Espanol") << QByteArray("Espanol.lng") << QStringLiteral("Sus notas, bajo llave");
    QTest::newRow("Deutsch") << QByteArray("Deutsch.lng") << QStringLiteral("Ihre Notizen, unter Verschluss");
    QTest::newRow("Francais") << QByteArray("Francais.lng") << QStringLiteral("Vos notes, sous cl\u00e9");
}

void TestApp::mainTitleSpeaksTheChosenLanguage()
{
    QFETCH(QByteArray, language);
    QFETCH(QString, motto);
    // The program's name and version stay as they are; the motto after them is translated.
    writeAll(m_folder->settingsFile(), "[Setup]\nLanguage=" + language + "\n");
    QString mainTitle;
    // One step is enough: the stored language spares the user the choice, so the first window is
    // the main one.
    queueModalSteps({[&](QWidget *main) {
        mainTitle = main->windowTitle();
        clickItem(main, Ctl::Exit);
    }});
    QVERIFY(!m_app->InitInstance());
    QVERIFY2(mainTitle.startsWith(QStringLiteral("Tessaveldrimoor - ")), qPrintable(mainTitle));
    QVERIFY2(mainTitle.endsWith(QStringLiteral(" - ") + motto), qPrintable(mainTitle));
}

void TestApp::renamedProgramReadsItsOwnSettings()
{
    writeAll(m_folder->filePath(QStringLiteral("Notes.ini")), "[Setup]\nLanguage=Italiano.lng\n");
    writeAll(m_folder->filePath(QStringLiteral("Safe")), "program");
    // Title and settings file follow the name of the program file. After this line the program is
    // Safe and looks for Safe.ini, so the Italian of Notes.ini must not reach it.
    m_app->SetProgramFilePath(m_folder->filePath(QStringLiteral("Safe")));
    QCOMPARE(m_app->Title(), QStringLiteral("Safe"));
    QStringList seen;
    queueModalSteps({pressItem(Ctl::SelectLanguage::Abort)}, &seen);
    // The result is left unchecked, as the windows that came up are what counts here.
    m_app->InitInstance();
    QCOMPARE(seen, QStringList{"CDlgLng"}); // Notes.ini is not Safe's settings file
    QCOMPARE(m_app->Ini().GetFile(), m_folder->filePath(QStringLiteral("Safe.ini")));

    QVERIFY(m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainTop"), 17));
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainTop"), 0), 17);
    // The number goes to the user's store under the program's new name, not to Safe.ini. path()
    // ends in a slash, so the folder name is appended without one.
    QVERIFY(QFile::exists(m_folder->path() + QStringLiteral("userstore/ZEMRIT/Safe.conf")));
    // MainLeft was never written, so the default comes back; writing one value must not bring
    // others into being.
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), 0), 0);
}

void TestApp::portableOrInstalledFolder_data()
{
    // Whether the folder takes new files (the tests run as root, who may write anywhere, so
    // the check is replaced rather than the folder made read-only), and what lies in it.
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("markerName");
    QTest::addColumn<bool>("markerIsFolder");
    QTest::addColumn<bool>("portable");
    QTest::newRow("build tree or a copy by hand") << true << QString() << false << true;
    // The marker outweighs a folder that takes new files. Without it this row would count as
    // portable, like the one above.
    QTest::newRow("installed into a folder the user can write (~/.local)") << true << "installed" << false << false;
    QTest::newRow("installed into a system folder") << false << "installed" << false << false;
    QTest::newRow("laid out by hand in a folder the user cannot write") << false << QString() << false << false;
    QTest::newRow("a folder of the marker's name marks it too") << true << "installed" << true << false;
    // The marker's name has to match as a whole, and "installed.txt" merely begins with it.
    QTest::newRow("a file of another name does not mark it") << true << "installed.txt" << false << true;
}

void TestApp::portableOrInstalledFolder()
{
    QFETCH(bool, writable);
    QFETCH(QString, markerName);
    QFETCH(bool, markerIsFolder);
    QFETCH(bool, portable);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (markerIsFolder)
        QVERIFY(QDir(folder.path()).mkdir(markerName));
    else if (!markerName.isEmpty())
        writeAll(folder.filePath(markerName), "");
    // Counts how often the replaced check is called, so that the test sees when the folder is
    // probed and when the marker has already decided.
    int asked = 0;
    // IsPortable is given the path with a slash at its end and folder.path() has none; QDir takes
    // both for the same folder. A question about some other folder gets false, which fails the
    // writable rows.
    const auto check = [&](const QString &asks) {
        ++asked;
        return QDir(asks) == QDir(folder.path()) && writable;
    };
    QCOMPARE(ProgramLocations::IsPortable(folder.path() + QLatin1Char('/'), check), portable);
    // A marked folder is installed whatever it allows: its writability is not even probed.
    QCOMPARE(asked, markerName == QLatin1String("installed") ? 0 : 1);
    // Without a replaced check the folder's own writability counts (a temporary folder
    // takes new files).
    QCOMPARE(ProgramLocations::IsPortable(folder.path()), markerName != QLatin1String("installed"));
}

void TestApp::portableAndInstalledCopies_data()
{
    // Whether the program folder takes new files (replaced, as above) and whether installing
    // left its marker there.
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("marked");
    QTest::newRow("portable: the program folder can be written") << true << false;
    QTest::newRow("installed: the program folder cannot be written") << false << false;
    QTest::newRow("installed under a prefix the user can write") << true << true;
}

void TestApp::portableAndInstalledCopies()
{
    QFETCH(bool, writable);
    QFETCH(bool, marked);
    // Must stand before the paths are looked up, because QStandardPaths works them out from HOME,
    // and must outlive the second application, which looks them up again.
    const ScopedHome home;
    const QString userSettings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                               + QStringLiteral("/ZEMRIT/Tessaveldrimoor.ini");
    // Stops the test before it could write into the real user's settings, should the system take
    // the configuration folder from somewhere other than HOME.
    QVERIFY(userSettings.startsWith(home.path()));
    const QString userFolder = home.path() + QStringLiteral("Documents/Tessaveldrimoor/");
    if (marked)
        writeAll(m_folder->filePath(ProgramLocations::kInstalledMarker), "");
    // Both conditions are needed. This one value decides the settings file, the working folder and
    // what the checks further down expect to find or not to find.
    const bool portable = writable && !marked;
    const QString settings = portable ? m_folder->settingsFile() : userSettings;
    const QString workingFolder = portable ? m_folder->path() : userFolder;
    const auto check = [writable](const QString &) { return writable; };

    // First start: the language is asked, the main window works in the default folder
    // and a new archive is saved there.
    m_app->SetProgramFolderCheck(check);
    QString shownFolder;
    QStringList seen;
    // The steps are nested: the click on New returns after the third step has named the archive
    // and set its password, and the click on Exit then opens the save window again for the last
    // step.
    queueModalSteps({[](QWidget *shown) {
                         auto *combo = static_cast<CDialog *>(shown)->Item<QComboBox>(Ctl::SelectLanguage::Languages);
                         combo->setCurrentIndex(combo->findText(QStringLiteral("Italiano")));
                         clickItem(shown, Ctl::SelectLanguage::Ok);
                     },
                     [&](QWidget *main) {
                         shownFolder = static_cast<CArchiveDlg *>(main)->WorkingFolder();
                         clickItem(main, Ctl::New);
                         // A new archive is written when it is first saved: Exit asks.
                         clickItem(main, Ctl::Exit);
                     },
                     [](QWidget *save) {
                         setItemText(save, Ctl::SaveChanges::FileName, QStringLiteral("Bank"));
                         setItemText(save, Ctl::SaveChanges::Password, QStringLiteral("pw"));
                         setItemText(save, Ctl::SaveChanges::Repeat, QStringLiteral("pw"));
                         clickItem(save, Ctl::SaveChanges::Save);
                     },
                     pressItem(Ctl::SaveChanges::Save)},
                    &seen);
    QVERIFY(!m_app->InitInstance());
    // The save window is listed twice, once for New and once for Exit.
    QCOMPARE(seen, (QStringList{"CDlgLng", "CArchiveDlg", "CSalva", "CSalva"}));
    QCOMPARE(m_app->IsPortable(), portable);
    QCOMPARE(m_app->Ini().GetFile(), settings);
    QCOMPARE(shownFolder, workingFolder);
    QVERIFY(m_boxes->shown().isEmpty());
    QVERIFY(QFile::exists(workingFolder + QStringLiteral("Bank.kvn")));
    QCOMPARE(CIni(m_app->Ini()).ReadText(Setting::Language), QStringLiteral("Italiano.lng"));
    // Nothing lands in the other place.
    QCOMPARE(QFile::exists(m_folder->settingsFile()), portable);
    QCOMPARE(QFile::exists(m_folder->filePath(QStringLiteral("Bank.kvn"))), portable);
    QCOMPARE(QFile::exists(userSettings), !portable);
    // The folder itself is checked, not just the archive in it: a portable copy must not even
    // create it among the user's documents.
    QCOMPARE(QFileInfo::exists(userFolder), !portable);

    // Next start: the language is kept and the last archive is selected.
    CArchiveApp second;
    m_folder->applyTo(&second);
    // The check belongs to the application object, so the second start needs it again. Without it
    // the real rights of the temporary folder would decide, and the row that cannot write would
    // turn portable.
    second.SetProgramFolderCheck(check);
    bool mainFirst = false;
    QString selected;
    queueModalSteps({[&](QWidget *shown) {
        mainFirst = qobject_cast<CArchiveDlg *>(shown) != nullptr;
        const CMyListBox *list = static_cast<CDialog *>(shown)->Item<CMyListBox>(Ctl::ArchiveList);
        // The list shows archives without their extension, so Bank.kvn appears as Bank.
        selected = list->GetText(list->GetCurSel());
        clickItem(shown, Ctl::Exit);
    }});
    QVERIFY(!second.InitInstance());
    QVERIFY(mainFirst);
    QVERIFY(second.Language().IsLoaded());
    QCOMPARE(selected, QStringLiteral("Bank"));
}

void TestApp::helpOpensTheTopicOrSaysItFailed()
{
    // No file has this name, so the call below has to report the failure in a box.
    m_app->SetHelpFilePath(m_folder->filePath(QStringLiteral("Missing.html")));
    m_app->HtmlHelp(Dlg::Main);
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, QStringLiteral("Failed to launch help."));

    // F1 in a dialog asks for its own topic, in the file the language names.
    QCOMPARE(m_app->Language().Load(m_folder->filePath(QStringLiteral("English.lng"))), 0);
    m_app->UseLoadedLanguage();
    // The language gives a bare file name, and the result is that name in the folder of the
    // program.
    QCOMPARE(m_app->HelpFilePath(), m_folder->filePath(QStringLiteral("Tessaveldrimoor.html")));
    m_app->SetProgramFolderPath(m_folder->path());
    m_app->Ini().SetFile(m_folder->settingsFile());
    // The dialog is opened here without InitInstance, which is why the program folder and the
    // settings file are set by hand above.
    CDlgLng dialog;
    queueModalSteps({[](QWidget *shown) {
        QTest::keyClick(shown, Qt::Key_F1);
        clickItem(shown, Ctl::SelectLanguage::Abort);
    }});
    dialog.DoModal();
    QCOMPARE(m_app->LastHelpContext(), Dlg::SelectLanguage);
    QVERIFY(m_app->HelpViewer());
    // Still the one box from the missing file: opening the real help added none.
    QCOMPARE(m_boxes->shown().size(), 1);
}

namespace {

QString shippedHelpFolder()
{
    return sourcePath(QStringLiteral("src/resources/help/"));
}

QStringList shippedLanguageFiles()
{
    // Taken from the folder and not from a list in the code, so a language file added there enters
    // the tests that use this by itself.
    return QDir(ProgramFolder::shippedLanguageFolder()).entryList({QStringLiteral("*.lng")}, QDir::Files);
}

// Every topic the program can ask the help for.
QList<int> helpTopics()
{
    // A dialog's id is also the number of its help topic. Help::kTopics adds the topics that are
    // not the id of a dialog template.
    QList<int> topics = DialogTemplates::AllIds();
    for (int topic : Help::kTopics)
        topics << topic;
    return topics;
}

// Where the help viewer stands: the file and the anchor it shows.
QUrl shownHelp(CAppBase *app)
{
    QWidget *viewer = app->HelpViewer();
    // A closed viewer may still hold its last page, so a hidden one counts as showing nothing and
    // gives an empty address.
    if (!viewer || !viewer->isVisible())
        return QUrl();
    const auto *browser = viewer->findChild<QTextBrowser *>();
    return browser ? browser->source() : QUrl();
}

} // namespace

void TestApp::shippedLanguagesNameTheirOwnHelp()
{
    // Each language file names a help file that is shipped, and no two share one.
    QHash<QString, QString> languageOfHelp;
    const QStringList languages = shippedLanguageFiles();
    // The fixed count keeps the loop from passing without a single check when the folder is empty
    // or not found. A new language means a change here.
    QCOMPARE(languages.size(), 5);
    for (const QString &file : languages) {
        CLanguage language;
        // Load returns 0 on success, so the comparison with 0 is the check that the file was read.
        QCOMPARE(language.Load(ProgramFolder::shippedLanguageFolder() + file), 0);
        const QString help = language.HelpFileName();
        QVERIFY2(QFileInfo::exists(shippedHelpFolder() + help), qPrintable(file + QStringLiteral(" names ") + help));
        QVERIFY2(!languageOfHelp.contains(help), qPrintable(help + QStringLiteral(" named twice")));
        languageOfHelp.insert(help, file);
    }
    // The help that stands beside the program under its name, used before any language
    // is chosen, is the English one.
    CLanguage english;
    QCOMPARE(english.Load(ProgramFolder::shippedLanguageFolder() + QStringLiteral("English.lng")), 0);
    QCOMPARE(english.HelpFileName(), QStringLiteral("Tessaveldrimoor.html"));
}

void TestApp::helpFilesHaveEveryTopic_data()
{
    QTest::addColumn<QString>("file");
    for (const QString &name : QDir(shippedHelpFolder()).entryList({QStringLiteral("*.html")}, QDir::Files))
        QTest::newRow(qPrintable(name)) << name;
}

void TestApp::helpFilesHaveEveryTopic()
{
    QFETCH(QString, file);
    const QString html = QString::fromUtf8(readAll(shippedHelpFolder() + file));
    // A file that cannot be read would come back empty, and the link check below would then pass
    // with nothing to look at.
    QVERIFY(!html.isEmpty());
    QSet<QString> anchors;
    // Finds anchors written as <a name="...">, with name as the first attribute. An anchor in
    // another form counts as missing, so the help files have to keep to this one.
    const QRegularExpression anchor(QStringLiteral("<a\\s+name=\"([^\"]+)\""));
    // The loop has no step of its own, because match.next() in the body moves on.
    for (auto match = anchor.globalMatch(html); match.hasNext();)
        anchors.insert(match.next().captured(1));
    for (int topic : helpTopics())
        QVERIFY2(anchors.contains(QString::number(topic)), qPrintable(QStringLiteral("no topic %1").arg(topic)));
    // Every link inside the file leads somewhere.
    const QRegularExpression link(QStringLiteral("href=\"#([^\"]+)\""));
    // Runs after the anchors have been collected from the whole file, so a link may point forward
    // as well as back.
    for (auto match = link.globalMatch(html); match.hasNext();) {
        const QString target = match.next().captured(1);
        QVERIFY2(anchors.contains(target), qPrintable(QStringLiteral("link to a missing #") + target));
    }
}

void TestApp::f1OpensTheTopicInTheChosenLanguage_data()
{
    QTest::addColumn<QString>("language");
    for (const QString &file : shippedLanguageFiles())
        QTest::newRow(qPrintable(file)) << file;
}

void TestApp::f1OpensTheTopicInTheChosenLanguage()
{
    QFETCH(QString, language);
    // init has started the bare program; this test needs the one made ready for work, so the first
    // has to be stopped before the other starts.
    stopProgram();
    QVERIFY(startProgram(Start::Ready));
    m_boxes.reset(); // the question boxes are the real ones here
    QVERIFY(writeArchiveFile(workFile(QStringLiteral("Bank.kvn")), "text", "pw"));
    // As at start-up: the help beside the program under its name, until the language names its own.
    m_app->SetHelpFilePath(m_folder->filePath(QStringLiteral("Tessaveldrimoor.html")));
    QCOMPARE(m_app->Language().Load(m_folder->filePath(language)), 0);
    m_app->UseLoadedLanguage();
    const QString helpFile = m_app->Language().HelpFileName();
    const auto window = createMainWindow(m_app.get());
    window->show();

    // F1 in the window in front: the topic asked for and what the viewer shows.
    struct Shown
    {
        int topic = 0;
        QUrl url;
    };
    // Returns values, not pointers, because the viewer is closed before they are compared. Closing
    // it also makes sure that an F1 that opens nothing gives an empty address next time and not
    // the page of the step before.
    auto pressF1 = [this](QWidget *front) {
        front->activateWindow();
        (void)QTest::qWaitForWindowActive(front); // F1 of the toolkit's windows is a shortcut of the active window
        QTest::keyClick(front, Qt::Key_F1);
        Shown shown{m_app->LastHelpContext(), shownHelp(m_app.get())};
        if (m_app->HelpViewer())
            m_app->HelpViewer()->close();
        return shown;
    };
    // The cast is unchecked, so this may close only windows that derive from QDialog.
    auto reject = [](QWidget *shown) { static_cast<QDialog *>(shown)->reject(); };
    // No leaves the archive where it is, which the check for Bank.kvn after the loop confirms.
    auto answerNo = [](QWidget *shown) {
        if (auto *box = qobject_cast<QMessageBox *>(shown))
            box->button(QMessageBox::No)->click();
    };

    struct Case
    {
        const char *what;
        int command; // 0: the main window itself
        int topic;
        std::function<void(QWidget *)> close;
    };
    // The steps share one main window and depend on their order: the new archive Fresh is still
    // there when the save question and the print dialog come up. A step moved elsewhere may meet
    // another state.
    const QList<Case> cases{
        {"main window", 0, Dlg::Main, {}},
        {"language chooser", Ctl::Language, Dlg::SelectLanguage,
         [](QWidget *w) { clickItem(w, Ctl::SelectLanguage::Abort); }},
        {"folder chooser", Ctl::ChangeFolder, Help::ChangeFolder, reject},
        {"backup", Ctl::Backup, Help::Backup, reject},
        {"restore", Ctl::Restore, Help::Restore, reject},
        {"about box", Cmd::About, Dlg::About, reject},
        // A question without a topic of its own shows its window's.
        {"delete question", Ctl::Delete, Dlg::Main, answerNo},
        {"new archive", Ctl::New, Help::NewArchive,
         [](QWidget *w) {
             setItemText(w, Ctl::SaveChanges::FileName, QStringLiteral("Fresh"));
             clickItem(w, Ctl::SaveChanges::Save);
         }},
        {"save question", Ctl::Save, Dlg::SaveChanges, [](QWidget *w) { clickItem(w, Ctl::SaveChanges::Abort); }},
        {"print dialog", Ctl::Print, Help::Print, reject},
        {"password prompt", Ctl::FindAll, Dlg::PasswordOnly, reject},
    };
    // Bank.kvn was written before the window was made, so the list has a first entry to select.
    // The delete question needs such a selection.
    window->Item<CMyListBox>(Ctl::ArchiveList)->SetCurSel(0);
    // Gives the last step a text to search for; the archive has to be opened for that, which
    // brings up the password prompt.
    window->Item<QLineEdit>(Ctl::FindAllText)->setText(QStringLiteral("text"));
    for (const Case &step : cases) {
        Shown shown;
        if (step.command == 0) {
            shown = pressF1(window.get());
        } else {
            // Tells a command that opened no window from one that showed the wrong topic. Without
            // it both would fail at the topic check below.
            bool seen = false;
            queueModalSteps({[&](QWidget *front) {
                seen = true;
                shown = pressF1(front);
                step.close(front);
            }});
            window->SendCommand(step.command);
            QVERIFY2(seen, step.what);
        }
        // QVERIFY2 carries the name of the step, since the cases run in one loop and the line
        // alone would not tell which one failed.
        QVERIFY2(shown.topic == step.topic, step.what);
        QVERIFY2(shown.url.fileName() == helpFile, step.what);
        // The page has to open at the topic's own anchor, which is its number in decimal, the same
        // form that helpFilesHaveEveryTopic looks for.
        QVERIFY2(shown.url.fragment() == QString::number(step.topic), step.what);
    }
    QVERIFY(QFile::exists(workFile(QStringLiteral("Bank.kvn"))));
    // The window is destroyed at the end of this function, before cleanup stops the application,
    // which must not keep a pointer to it.
    m_app->SetMainWnd(nullptr);
}

QString TestApp::copyOfTheProgram(const QTemporaryDir &folder) const
{
    // Tests that start this copy need the program to be built; a missing one makes the copy fail
    // and gives an empty string, which the callers check.
    const QString built = builtProgramFolder() + QStringLiteral("/Tessaveldrimoor");
    const QString copy = folder.filePath(QStringLiteral("Tessaveldrimoor"));
    if (!QFile::copy(built, copy))
        return QString();
    // The copy is started as a program, so it needs the execute right of the built one.
    QFile::setPermissions(copy, QFile::permissions(built));
    return copy;
}

void TestApp::commandLineAnswersWithoutAWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out"); // what standard output starts with
    QTest::addColumn<QByteArray>("err"); // what standard error holds

    const QByteArray usage("Usage: tessaveldrimoor [--help] [--version] [FILE.kvn]\n");
    const QByteArray version("Tessaveldrimoor " TESSA_VERSION_STRING "\n");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QByteArray();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << QByteArray();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QByteArray();
    // The version is printed and the file name beside it does not lead to a window.
    QTest::newRow("-v with a file") << QStringList{"-v", "Bank.kvn"} << 0 << version << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--bogus", "Bank.kvn"} << 2 << QByteArray()
                                    << QByteArray("unknown option --bogus");
    QTest::newRow("unknown short option") << QStringList{"-q"} << 2 << QByteArray() << QByteArray("unknown option -q");
    // -session takes 1234 as its value and -reverse takes none. Neither may be reported as
    // unknown, and 1234 must not pass for a file to open.
    QTest::newRow("toolkit's options are its own") << QStringList{"-session", "1234", "-reverse", "--version"} << 0
                                                   << version << QByteArray();
    QTest::newRow("toolkit's option without its value") << QStringList{"-platform"} << 2 << QByteArray()
                                                        << QByteArray("platform");
    // -platforms only begins like the toolkit's -platform, so it must be refused by its full name
    // and its value not swallowed.
    QTest::newRow("unknown option, one dash") << QStringList{"-platforms", "xcb"} << 2 << QByteArray()
                                              << QByteArray("unknown option -platforms");
    QTest::newRow("value for a flag") << QStringList{"--help=all"} << 2 << QByteArray() << QByteArray("help");
    QTest::newRow("two files") << QStringList{"a.kvn", "b.kvn"} << 2 << QByteArray()
                               << QByteArray("one archive at a time");
    // An empty argument is an error, unlike no argument at all, which starts the program without a
    // file.
    QTest::newRow("empty file name") << QStringList{""} << 2 << QByteArray() << QByteArray("empty file name");
}

void TestApp::commandLineAnswersWithoutAWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    // No display at all: a program that went on to make its windows would fail to start.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Set explicitly because the tests may themselves run with another platform, such as
    // offscreen, which would let the program open windows unseen.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    process.start(builtProgramFolder() + QStringLiteral("/Tessaveldrimoor"), arguments);
    QVERIFY(process.waitForFinished(60000));
    // Checked first, because the exit code means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QByteArray printed = process.readAllStandardOutput();
    const QByteArray complaint = process.readAllStandardError();
    // An empty row demands that nothing at all was printed. startsWith could not tell, since every
    // text starts with the empty one.
    if (out.isEmpty())
        QCOMPARE(printed, QByteArray());
    else
        QVERIFY2(printed.startsWith(out), printed.constData());
    if (err.isEmpty()) {
        QCOMPARE(complaint, QByteArray());
    } else {
        // A complaint names the program, says what is wrong and points to --help, so the user can
        // go on from there.
        QVERIFY2(complaint.startsWith("tessaveldrimoor: ") && complaint.contains(err), complaint.constData());
        QVERIFY(complaint.contains("tessaveldrimoor --help"));
    }
}

void TestApp::fileOnTheCommandLineIsMadeAbsolute_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");

    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("relative") << QStringList{"notes/Bank.kvn"} << "/home/u/work/notes/Bank.kvn";
    // Joined to /home/u/work this is /home/u/work/../other/./Bank.kvn, and with the dot parts
    // worked out /home/u/other/Bank.kvn.
    QTest::newRow("with dot parts") << QStringList{"../other/./Bank.kvn"} << "/home/u/other/Bank.kvn";
    QTest::newRow("absolute") << QStringList{"/srv/notes/Bank.kvn"} << "/srv/notes/Bank.kvn";
    // The two dashes end the options, so what follows is a file name even with a dash in front.
    QTest::newRow("name starting with a dash") << QStringList{"--", "-Bank.kvn"} << "/home/u/work/-Bank.kvn";
    QTest::newRow("any name: the window judges it") << QStringList{"notes.txt"} << "/home/u/work/notes.txt";
    QTest::newRow("after the toolkit's options") << QStringList{"-style", "fusion", "-session", "x1", "Bank.kvn"}
                                                 << "/home/u/work/Bank.kvn";
}

void TestApp::fileOnTheCommandLineIsMadeAbsolute()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    // The first argument is the program's own name, as in a real start, and must not be taken for
    // the file.
    arguments.prepend(QStringLiteral("tessaveldrimoor"));
    // The folder is passed in and need not exist, so the rows can use fixed paths whatever folder
    // the test runs in.
    const StartArguments::Parsed parsed = StartArguments::Parse(arguments, QStringLiteral("/home/u/work"));
    QCOMPARE(parsed.action, StartArguments::Parsed::Run);
    QCOMPARE(parsed.file, file);
    // What the start line gives, a message carries to the running copy unchanged.
    QCOMPARE(HandOverMessage::Decode(HandOverMessage::Encode(file)), std::optional<QString>(file));
}

void TestApp::handOverMessageIsCheckedWhole_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("file");

    QTest::newRow("a path") << QByteArray("/home/u/Bank.kvn\n") << true << "/home/u/Bank.kvn";
    // A lone line end is a valid message without a file, and differs from the last row, where
    // nothing was sent.
    QTest::newRow("nothing: the window only") << QByteArray("\n") << true << QString();
    QTest::newRow("UTF-8 path") << QByteArray("/home/u/B\xc3\xbcro/\xc3\x84.kvn\n") << true
                                << QString::fromUtf8("/home/u/B\xc3\xbcro/\xc3\x84.kvn");
    // The limit counts the whole message: the slash, kMaxBytes - 2 letters and the line end make
    // exactly kMaxBytes. The next row has one letter more and is refused.
    QTest::newRow("longest") << QByteArray('/' + QByteArray(HandOverMessage::kMaxBytes - 2, 'a') + '\n') << true
                             << QString('/' + QString(HandOverMessage::kMaxBytes - 2, QLatin1Char('a')));
    QTest::newRow("one byte too long") << QByteArray('/' + QByteArray(HandOverMessage::kMaxBytes - 1, 'a') + '\n')
                                       << false << QString();
    QTest::newRow("relative") << QByteArray("Bank.kvn\n") << false << QString();
    QTest::newRow("dot dot") << QByteArray("/home/u/../root/Bank.kvn\n") << false << QString();
    QTest::newRow("two lines") << QByteArray("/a.kvn\n/b.kvn\n") << false << QString();
    QTest::newRow("no line end") << QByteArray("/a.kvn") << false << QString();
    // The length 9 is needed to get past the NUL; without it the message would be cut to "/a" and
    // refused for its missing line end instead.
    QTest::newRow("NUL inside") << QByteArray("/a\0b.kvn\n", 9) << false << QString();
    QTest::newRow("carriage return") << QByteArray("/a.kvn\r\n") << false << QString();
    QTest::newRow("control character") << QByteArray("/a\x1b[2J.kvn\n") << false << QString();
    QTest::newRow("not UTF-8") << QByteArray("/a\xff.kvn\n") << false << QString();
    QTest::newRow("empty") << QByteArray() << false << QString();
}

void TestApp::handOverMessageIsCheckedWhole()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, taken);
    QFETCH(QString, file);
    const std::optional<QString> decoded = HandOverMessage::Decode(message);
    QCOMPARE(decoded.has_value(), taken);
    if (taken) {
        // Reached only with a value present: taken is true, and the comparison above would have
        // returned had decoded been empty.
        QCOMPARE(*decoded, file);
        // Encoding the path again must give the same bytes, so sender and receiver agree on one
        // form of the message.
        QCOMPARE(HandOverMessage::Encode(file), message);
    }
}

void TestApp::channelTakesOnlyAWellFormedMessage()
{
    QTemporaryDir folder;
    InstanceChannel channel(folder.path());
    QVERIFY(channel.Listen());
    QSignalSpy requests(&channel, &InstanceChannel::Requested);

    // Each is sent on a connection of its own; what is refused never arrives, and the
    // connection is dropped without an answer.
    auto send = [&channel](const QList<QByteArray> &parts) {
        // Returns the channel's answer, or an empty array when the connection was dropped without
        // one. "no connection" matches neither expectation, so a channel that does not listen
        // fails the rows that expect a refusal too.
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(channel.Name());
        if (!socket->waitForConnected(5000))
            return QByteArray("no connection");
        for (const QByteArray &part : parts) {
            socket->write(part);
            socket->flush();
            // Waiting this way also runs the event loop, which the channel needs to read in this
            // same process. Without the pause two parts could arrive as one and the split message
            // would test nothing.
            QTest::qWait(20); // the parts arrive one by one
        }
        QByteArray answer;
        (void)QTest::qWaitFor([&] {
            // Read before the state is looked at, so an answer that came just before the
            // connection closed is not lost.
            answer += socket->readAll();
            return !answer.isEmpty() || socket->state() == QLocalSocket::UnconnectedState;
        }, 5000);
        return answer;
    };
    QCOMPARE(send({"/home/u/Ba", "nk.kvn\n"}), QByteArray("1"));
    QCOMPARE(send({"relative.kvn\n"}), QByteArray());
    // With the slash this is one byte more than a whole message may have, so the channel can
    // refuse it without waiting for a line end.
    QCOMPARE(send({'/' + QByteArray(HandOverMessage::kMaxBytes, 'a')}), QByteArray()); // no line end ever
    QCOMPARE(send({"/a.kvn\n/b.kvn\n"}), QByteArray());
    QCOMPARE(send({"\n"}), QByteArray("1"));
    // Of the five messages two were good. The three refused ones must leave no request behind, not
    // just no answer.
    QCOMPARE(requests.count(), 2);
    QCOMPARE(requests.at(0).at(0).toString(), QStringLiteral("/home/u/Bank.kvn"));
    QCOMPARE(requests.at(1).at(0).toString(), QString());
}

void TestApp::channelIsTheUsersOnly()
{
    QTemporaryDir folder, other;
    InstanceChannel channel(folder.path());
    // Per program folder: another copy of the program has a channel of its own; the same
    // folder by another spelling is the same.
    QVERIFY(channel.Name() != InstanceChannel::ServerName(other.path()));
    QCOMPARE(InstanceChannel::ServerName(folder.path() + QStringLiteral("/./")), channel.Name());
    // Nobody listens yet: a start runs on its own.
    QVERIFY(!channel.HandOver(QStringLiteral("/home/u/Bank.kvn")));
    QVERIFY(channel.Listen());
#if defined(Q_OS_UNIX)
    // On POSIX systems the channel is a socket file, and its mode decides who may connect.
    const QFileInfo socket(channel.ListeningAt());
    QVERIFY(socket.exists());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(socket.permissions() & others, QFile::Permissions());
#endif
    // A copy that starts while this one listens leaves its socket alone.
    InstanceChannel rival(folder.path());
    QVERIFY(!rival.Listen());
    // Set up after the rival's attempt: the message sent below must still reach the first channel,
    // which shows that its socket was not removed or replaced.
    QSignalSpy requests(&channel, &InstanceChannel::Requested);
    QLocalSocket sender;
    sender.connectToServer(channel.Name());
    QVERIFY(sender.waitForConnected(5000));
    sender.write("/home/u/Bank.kvn\n");
    // Repeats the check while events are handled; the sender and the channel both live in this
    // process and need that to pass the message on.
    QTRY_COMPARE(requests.count(), 1);
}

void TestApp::secondStartHandsItsFileToTheFirst_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file"); // under the folder the second start runs in

    QTest::newRow("relative file") << QStringList{"notes/Bank.kvn"} << "notes/Bank.kvn";
    QTest::newRow("no file: the window only") << QStringList{} << QString();
    // The platform name and the flag are the toolkit's, so Bank.kvn is the one file that is handed
    // over.
    QTest::newRow("with the toolkit's options") << QStringList{"-platform", "offscreen", "-reverse", "Bank.kvn"}
                                                << "Bank.kvn";
}

void TestApp::secondStartHandsItsFileToTheFirst()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QTemporaryDir folder, work;
    // The channel's name comes from the program folder. The copy therefore finds the channel that
    // this test opens on the same folder, and not that of a program running elsewhere.
    const QString program = copyOfTheProgram(folder);
    QVERIFY(!program.isEmpty());
    // The first start, here in the test, as the program's own channel listens.
    InstanceChannel first(folder.path());
    QVERIFY(first.Listen());
    QSignalSpy requests(&first, &InstanceChannel::Requested);

    QProcess second;
    // A relative name counts from the folder in which the second start runs. It differs from the
    // program's folder here, so a path worked out from the wrong one would show.
    second.setWorkingDirectory(work.path());
    second.start(program, arguments);
    QVERIFY(second.waitForStarted());
    // Waits with the event loop running, because the channel that has to answer the second start
    // lives in this process. A blocking waitForFinished would keep it from answering.
    QTRY_COMPARE_WITH_TIMEOUT(requests.count(), 1, 30000);
    QCOMPARE(requests.at(0).at(0).toString(), file.isEmpty() ? QString() : QDir(work.path()).filePath(file));
    // The second ends by itself, its job done, without a window of its own.
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
}

void TestApp::firstStartListensAlsoAfterAKilledOne()
{
#if !defined(Q_OS_UNIX)
    QSKIP("a killed program leaves its socket behind on POSIX systems only");
#else
    QTemporaryDir folder;
    const QString program = copyOfTheProgram(folder);
    QVERIFY(!program.isEmpty());
    // Never listens in this test. It only sends, under the name that the copy in the same folder
    // listens to.
    const InstanceChannel channel(folder.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With its home in the temporary folder the program finds no settings of the real user, and
    // what it writes goes away with the folder.
    environment.insert(QStringLiteral("HOME"), folder.path());
    // A start with nobody running starts on its own (it waits in its language choice here).
    auto start = [&](QProcess &process) {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        process.start(program, {});
        return process.waitForStarted();
    };
    QProcess killed;
    QVERIFY(start(killed));
    // HandOver fails until the started copy listens, so it is tried again until it succeeds. The
    // empty name asks for the window only.
    QTRY_VERIFY_WITH_TIMEOUT(channel.HandOver(QString()), 30000);
    // kill gives the program no chance to tidy up, which is how the socket file comes to stay
    // behind. A normal end would not make this case.
    killed.kill();
    QVERIFY(killed.waitForFinished());
    // Its socket is left behind, and nobody answers there.
    const QString socketFile = QDir::temp().filePath(channel.Name());
    QVERIFY(QFileInfo::exists(socketFile));
    // The file alone must not count as a running copy, or the next start would hand its file to
    // nobody and end.
    QVERIFY(!channel.HandOver(QString()));

    QProcess next;
    QVERIFY(start(next));
    // Success means that the new start put its own socket in the place of the dead one.
    QTRY_VERIFY_WITH_TIMEOUT(channel.HandOver(QString()), 30000);
    // Still running, so it did not take itself for a second start and leave.
    QCOMPARE(next.state(), QProcess::Running);
    next.kill();
    next.waitForFinished();
    QLocalServer::removeServer(channel.Name()); // what this kill left
#endif
}

// Makes main with an application object for the tests. The include after it brings in the code
// that moc generates for TestApp, needed here because a class with Q_OBJECT is declared in a
// source file and not in a header.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
