/*
 * Tests the update check, the opening of web addresses, the link control, the About box, the
 * donation page and the Language button. Before each test init() builds a new program folder and
 * application, gives the program file version 2.2 and puts a recording URL opener in place;
 * cleanup() takes them down in reverse. Each _data() function fills a table, and the function of
 * the same name runs once per row. Web answers come from HttpScript or from a server inside the
 * test, and message boxes are answered through m_boxes. Dialog steps and box answers must be
 * queued before the call that opens the dialog or box.
 */
#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "framework/controls/CButtonST.h"
#include "framework/controls/CHyperLink.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "framework/OpenUrl.h"
#include "framework/VersionResource.h"
#include "framework/WebBrowser.h"
#include "app/CDlgLng.h"
#include "LocalHttpServer.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "TestSupport.h"
#include "app/CAboutDlg.h"
#include "update/CAutoUpdater.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <cmath>

// Test tables keep their cells in QVariant, so a type used as a column has to be declared as a
// metatype first.
Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(NetworkState)

namespace {

// Packs two 16-bit numbers into one word, as version blocks hold them: hiLo(2, 10) is 2 * 65536 +
// 10 = 131082. The low number must stay below 65536, or it spills into the high one.
constexpr uint32_t hiLo(uint32_t high, uint32_t low)
{
    return (high << 16) | low;
}

// Program file bytes carrying a version block with the given file version (product 2.2.0.0).
QByteArray programWithFileVersion(uint32_t ms, uint32_t ls)
{
    // Starts from a complete block and changes only the numbers, so whatever else a reader looks
    // for in it stays as it was.
    EmbeddedVersionBlock block = ProgramVersionBlock();
    block.fixed.dwFileVersionMS = ms;
    block.fixed.dwFileVersionLS = ls;
    block.fixed.dwProductVersionMS = hiLo(2, 2);
    block.fixed.dwProductVersionLS = 0;
    // The block begins at byte 30, so it has to be found inside the file rather than at its start
    // or at a multiple of four.
    QByteArray content("program bytes before the block");
    content.append(reinterpret_cast<const char *>(&block), sizeof(block));
    content.append("and after it");
    return content;
}

// A language file that replaces some texts; its entries are grouped by their initials.
QString writeLanguage(const ProgramFolder &folder, QList<QPair<QString, QString>> entries)
{
    // The entries are passed by value, so sorting leaves the caller's list alone. Case is ignored,
    // so that "a" and "A" end up in one group.
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    QByteArray content = "; TessaveldrimoorLanguage test file\n";
    // One line per entry, with the original text as the key: "original"="translation". The texts
    // are written as they stand, so a line break in one would split its entry.
    for (const auto &entry : entries)
        content += '"' + entry.first.toUtf8() + "\"=\"" + entry.second.toUtf8() + "\"\n";
    const QString path = folder.filePath(QStringLiteral("Test.lng"));
    writeAll(path, content);
    return path;
}

// XDG folders of a test's own, named by the environment while the object lives, so that
// the default browser is looked up there and never on the machine.
class XdgFolders
{
public:
    // The old values are saved before the first one is changed. The desktop name is removed
    // altogether, so that no desktop's own list of defaults takes part in the lookup.
    XdgFolders()
    {
        for (const char *name : kNames)
            m_saved.append({name, qgetenv(name)});
        qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", path("etc").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", path("usr").toLocal8Bit());
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    ~XdgFolders()
    {
        for (const auto &saved : std::as_const(m_saved)) {
            // A null value means the variable was not set before. Setting it to an empty string
            // instead would leave the environment different from how it was found.
            if (saved.second.isNull())
                qunsetenv(saved.first);
            else
                qputenv(saved.first, saved.second);
        }
    }
    QString path(const QString &relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    void write(const QString &relative, const QByteArray &content) const
    {
        // Opening a file for writing does not make its folders, so they are made first.
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        writeAll(path(relative), content);
    }
    // The default browser: a desktop entry with that command line, named for web pages.
    void setBrowser(const QString &exec) const
    {
        // The lookup takes two files: the list names web.desktop for text/html, and that entry
        // under data/applications holds the command line.
        write(QStringLiteral("config/mimeapps.list"), "[Default Applications]\ntext/html=web.desktop\n");
        write(QStringLiteral("data/applications/web.desktop"),
              "[Desktop Entry]\nType=Application\nName=Web\nExec=" + exec.toUtf8() + "\n");
    }
    // A browser that records its arguments, one a line, in the file argumentsFile().
    void setRecordingBrowser(const QString &execArguments) const
    {
        // The blank in the file name is deliberate: it shows whether a quoted program path
        // survives being split into arguments.
        const QString script = path(QStringLiteral("bin/web browser.sh"));
        // The script writes to a second file and renames it at the end, so the arguments file
        // appears complete. A test that waits for it to exist cannot read half of it.
        write(QStringLiteral("bin/web browser.sh"),
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
        // Written files are not executable by default; the owner's right to run it is added to
        // those it already has.
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
        // The path is put in quotes because of its blank. The caller's arguments follow with their
        // placeholder, for instance "%u".
        setBrowser(QLatin1Char('"') + script + QStringLiteral("\" ") + execArguments);
    }
    // The script adds ".args" to its own path, so this name has to follow the script's.
    QString argumentsFile() const { return path(QStringLiteral("bin/web browser.sh.args")); }

private:
    // Each variable changed in the constructor must be listed here, or its old value would not
    // come back.
    static constexpr const char *kNames[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS",
                                             "XDG_CURRENT_DESKTOP"};
    // The folder and the files written into it are deleted with this object, so a started browser
    // must have done its work by then.
    QTemporaryDir m_dir;
    // The names point at the literals in kNames, which last as long as the program, so keeping
    // bare pointers is enough.
    QList<QPair<const char *, QByteArray>> m_saved;
};

// Stands in for the main window and counts the commands it is sent.
class CommandRecorder : public CDialog
{
public:
    CommandRecorder()
        : CDialog(DialogTemplate{999, QString(), 100, 100, DlgStyle::None, {}})
    {
        // Maps the same command number that the real main window handles, so a sender cannot tell
        // the two apart.
        MapCommand(Ctl::Donate, &CommandRecorder::OnDonate);
    }
    int m_nDonations = 0;

private:
    void OnDonate() { ++m_nDonations; }
};

// Ends in a slash because the file names are appended directly. The .example domain is reserved,
// so the address belongs to no real site.
const QString kFolder = QStringLiteral("http://updates.example/Versions/");
const QString kVersionFile = kFolder + QStringLiteral("Tessaveldrimoor.txt");
const QString kProgramFile = kFolder + QStringLiteral("Tessaveldrimoor");

} // namespace

// QObject has to stay the first base, as moc requires. The fixture is a protected base, which
// keeps its members usable in the tests but out of the public interface.
class TestUpdate : public QObject, protected ProgramFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Version numbers.
    void compareVersions_data();
    void compareVersions();
    void failedComparisonKeepsTheShownVersions();
    void fileVersion_data();
    void fileVersion();

    // The check with scripted answers, and against a server in the test.
    void checkForUpdate_data();
    void checkForUpdate();
    void networkState_data();
    void networkState();
    void localVersion_data();
    void localVersion();
    void checkAgainstALocalServer_data();
    void checkAgainstALocalServer();

    // The Check for update button.
    void checkUpdateButton_data();
    void checkUpdateButton();
    void checkUpdateButtonAgainstALocalServer();

    // Opening web addresses.
    void cutAtPlaceholder_data();
    void cutAtPlaceholder();
    void splitCommandLine_data();
    void splitCommandLine();
    void defaultBrowser_data();
    void defaultBrowser();
    void openUrlFallsBackToTheDefaultBrowser();
    void openUrlFailures_data();
    void openUrlFailures();

    // The link, the About box and the donation page.
    void failureReasons_data();
    void failureReasons();
    void linkFitsItsText_data();
    void linkFitsItsText();
    void linkHoverAndClick();
    void linkColoursAreReadableOnThePalette_data();
    void linkColoursAreReadableOnThePalette();
    void aboutBoxShowsVersionLinkAndRequest();
    void aboutBoxLinkIsReadableOnADarkPalette();
    void aboutBoxCloses_data();
    void aboutBoxCloses();
    void donationAddress_data();
    void donationAddress();
    void donationWithoutBrowserShowsTheAddressAndWhy_data();
    void donationWithoutBrowserShowsTheAddressAndWhy();
    void aboutDonationGoesThroughTheMainWindowsCommand();

    // The Language button.
    void languageButton_data();
    void languageButton();

private:
    // Holds a pointer to the application, so it is made after it in init() and released before it
    // in cleanup().
    std::unique_ptr<UrlOpenerScript> m_opener;
};

void TestUpdate::init()
{
    // If a folder could not be made, the failure here keeps the test function from running, so the
    // tests can use m_app and m_folder unchecked.
    QVERIFY(startProgram());
    writeAll(m_folder->programFile(), programWithFileVersion(hiLo(2, 2), 0));
    // No test ever starts the desktop's browser.
    m_opener = std::make_unique<UrlOpenerScript>(m_app.get());
}

void TestUpdate::cleanup()
{
    // The opener's destructor calls the application, which stopProgram() destroys, so these two
    // lines cannot change places.
    m_opener.reset();
    stopProgram();
}

// The result is 1, 0 or -1 for newer, equal or older, -21 when the first text does not parse and
// -22 when the second does not. The last two columns are the texts kept for display, with the
// third and fourth numbers run together.
void TestUpdate::compareVersions_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("local");

    QTest::newRow("2.3 is newer than 2.2.0.0") << "2.3"
                                               << "2.2.0.0" << 1 << "2.3.00"
                                               << "2.2.00";
    QTest::newRow("equal") << "2.2.0.0"
                           << "2.2" << 0 << "2.2.00"
                           << "2.2.00";
    QTest::newRow("older") << "2.1.9.9"
                           << "2.2.0.0" << -1 << "2.1.99"
                           << "2.2.00";
    // As text "2.10" would sort before "2.9"; as numbers 10 is greater than 9.
    QTest::newRow("numbers, not text") << "2.10"
                                       << "2.9" << 1 << "2.10.00"
                                       << "2.9.00";
    // The shown texts have lost the last dot, so 2.10 becomes "210" and 2.9 becomes "29". The
    // comparison must therefore use the numbers and not these texts.
    QTest::newRow("the fourth number decides") << "1.4.2.10"
                                               << "1.4.2.9" << 1 << "1.4.210"
                                               << "1.4.29";
    // Empty pieces between dots are passed over, so ".2..3." leaves just 2 and 3.
    QTest::newRow("dots at the ends and in runs") << ".2..3."
                                                  << "2.3" << 0 << "2.3.00"
                                                  << "2.3.00";
    // A text file often ends in a line break, so white space after the number is accepted, while
    // the rows below show that a blank before or inside it is not.
    QTest::newRow("trailing line break") << "2.3.0.0\n"
                                         << "2.2.0.0" << 1 << "2.3.00"
                                         << "2.2.00";
    QTest::newRow("trailing CR LF and blanks") << "2.3.0.0 \r\n\t"
                                               << "2.2.0.0" << 1 << "2.3.00"
                                               << "2.2.00";
    QTest::newRow("five numbers") << "2.3.0.0.1"
                                  << "2.2.0.0" << -21 << "0.0.0.0"
                                  << "0.0.0.0";
    QTest::newRow("letters") << "2.3a"
                             << "2.2.0.0" << -21 << "0.0.0.0"
                             << "0.0.0.0";
    QTest::newRow("blank inside") << "2. 3"
                                  << "2.2.0.0" << -21 << "0.0.0.0"
                                  << "0.0.0.0";
    QTest::newRow("leading blank") << " 2.3"
                                   << "2.2.0.0" << -21 << "0.0.0.0"
                                   << "0.0.0.0";
    QTest::newRow("sign") << "-2.3"
                          << "2.2.0.0" << -21 << "0.0.0.0"
                          << "0.0.0.0";
    QTest::newRow("empty") << ""
                           << "2.2.0.0" << -21 << "0.0.0.0"
                           << "0.0.0.0";
    // Dots alone leave no number at all, which is an error like the empty text and not version
    // zero.
    QTest::newRow("dots only") << "..."
                               << "2.2.0.0" << -21 << "0.0.0.0"
                               << "0.0.0.0";
    // The first text parses here, yet neither shown version is set: both texts have to be valid
    // before either is taken over.
    QTest::newRow("second does not parse") << "2.3"
                                           << "2.x" << -22 << "0.0.0.0"
                                           << "0.0.0.0";
}

void TestUpdate::compareVersions()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, expected);
    QFETCH(QString, remote);
    QFETCH(QString, local);
    CAutoUpdater updater;
    QCOMPARE(updater.CompareVersions(first, second), expected);
    QCOMPARE(updater.GetRemoteVersion(), remote);
    QCOMPARE(updater.GetLocalVersion(), local);
}

void TestUpdate::failedComparisonKeepsTheShownVersions()
{
    CAutoUpdater updater;
    QCOMPARE(updater.CompareVersions(QStringLiteral("2.3"), QStringLiteral("2.2.0.0")), 1);
    // Although 2.4 reads well up to the "x", nothing of it may reach the display, where the result
    // of the first call stays.
    QCOMPARE(updater.CompareVersions(QStringLiteral("2.4.x"), QStringLiteral("2.2.0.0")), -21);
    QCOMPARE(updater.GetRemoteVersion(), QStringLiteral("2.3.00"));
    QCOMPARE(updater.GetLocalVersion(), QStringLiteral("2.2.00"));
}

void TestUpdate::fileVersion_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("four numbers") << programWithFileVersion(hiLo(1, 4), hiLo(2, 10)) << "1.4.2.10";
    QTest::newRow("low half zero gives two") << programWithFileVersion(hiLo(3, 1), 0) << "3.1";
    // Zeros at the front are kept, since the low word is not zero here.
    QTest::newRow("high half zero") << programWithFileVersion(0, hiLo(0, 1)) << "0.0.0.1";
    // An all-zero version is reported as empty, the same as a file without a version block.
    QTest::newRow("all zero") << programWithFileVersion(0, 0) << "";
    QTest::newRow("no version block") << QByteArray("just bytes") << "";
}

void TestUpdate::fileVersion()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    // Writes over the 2.2 program file that init() made for this test.
    writeAll(m_folder->programFile(), file);
    QCOMPARE(CAutoUpdater::GetFileVersion(m_folder->programFile()), expected);
    // The test program carries the block the title reads: version 2.2.0.0.
    QCOMPARE(CAutoUpdater::GetFileVersion(QCoreApplication::applicationFilePath()), QStringLiteral("2.2"));
    // A file that does not exist gives an empty version and no error of its own.
    QCOMPARE(CAutoUpdater::GetFileVersion(m_folder->filePath(QStringLiteral("missing"))), QString());
}

// The codes in this table are 8 for a newer version whose program file is there, 6 for nothing
// newer, 3 for an empty version file and 2 for a failed transfer, an unreadable version or a
// missing program file.
void TestUpdate::checkForUpdate_data()
{
    QTest::addColumn<ScriptedReply>("versionFile");
    QTest::addColumn<ScriptedReply>("programFile");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("remote");

    // The body is empty because the program file is only asked for with HEAD, where the status
    // alone counts.
    const ScriptedReply program = HttpScript::answer(200);
    const ScriptedReply missing = HttpScript::answer(404, "<html>Not Found</html>");
    QTest::newRow("newer, program file there") << HttpScript::answer(200, "2.3") << program << 8 << "2.3.00";
    // The comparison comes before the program file is looked for, so the remote version is already
    // set although the check ends in 2.
    QTest::newRow("newer, program file missing") << HttpScript::answer(200, "2.3") << missing << 2 << "2.3.00";
    QTest::newRow("equal") << HttpScript::answer(200, "2.2.0.0") << program << 6 << "2.2.00";
    QTest::newRow("older") << HttpScript::answer(200, "2.1.5") << program << 6 << "2.1.50";
    QTest::newRow("version file missing") << missing << program << 2 << "0.0.0.0";
    // The body would parse as a newer version, so this row shows that the status is looked at
    // first.
    QTest::newRow("server error with a number") << HttpScript::answer(500, "2.3") << program << 2 << "0.0.0.0";
    QTest::newRow("trailing line break") << HttpScript::answer(200, "2.3.0.0\n") << program << 8 << "2.3.00";
    QTest::newRow("not a version number") << HttpScript::answer(200, "<html>moved</html>") << program << 2 << "0.0.0.0";
    QTest::newRow("five numbers") << HttpScript::answer(200, "2.3.0.0.1") << program << 2 << "0.0.0.0";
    QTest::newRow("empty") << HttpScript::answer(200, "") << program << 3 << "0.0.0.0";
    // The length of 8 is given because the constructor would otherwise stop at the zero byte:
    // three characters, the zero and four more. The check itself has to stop there and read "2.3".
    QTest::newRow("a zero byte ends the text")
        << HttpScript::answer(200, QByteArray("2.3\0junk", 8)) << program << 8 << "2.3.00";
    QTest::newRow("unreachable") << HttpScript::failure(HttpReply::Unreachable) << program << 2 << "0.0.0.0";
    QTest::newRow("redirect loop") << HttpScript::failure(HttpReply::BadRedirect) << program << 2 << "0.0.0.0";
    // The delay of 60000 ms is not waited out: the script answers TimedOut once the 300 ms set in
    // the test are over.
    QTest::newRow("slower than the time-out") << HttpScript::answer(200, "2.3", 60000) << program << 2 << "0.0.0.0";
    QTest::newRow("slow but in time") << HttpScript::answer(200, "2.3", 50) << program << 8 << "2.3.00";
}

void TestUpdate::checkForUpdate()
{
    QFETCH(ScriptedReply, versionFile);
    QFETCH(ScriptedReply, programFile);
    QFETCH(int, expected);
    QFETCH(QString, remote);
    HttpScript http(m_app.get());
    http.serve(kVersionFile, versionFile);
    http.serve(kProgramFile, programFile);
    CAutoUpdater updater;
    // Short enough to keep the time-out row quick, and well above the 50 ms of the row that has to
    // arrive in time.
    updater.SetTransferTimeout(300);
    QCOMPARE(updater.CheckForUpdate(kFolder, QStringLiteral("Tessaveldrimoor.txt")), expected);
    QCOMPARE(updater.GetRemoteVersion(), remote);

    // The version file is asked for as the agent, no more than 4096 bytes of it; the program
    // file only when the server's version is newer, and only its head.
    QVERIFY(!http.requests().isEmpty());
    // Copied, so that the checks below do not depend on the script's list staying unchanged.
    const HttpRequest first = http.requests().first();
    QCOMPARE(first.method, QByteArray("GET"));
    QCOMPARE(first.url.toString(), kVersionFile);
    QCOMPARE(first.userAgent, QByteArray("AutoUpdateAgent"));
    QCOMPARE(first.maxBytes, qint64(4096));
    // Shows that the time set on the updater reaches the request itself.
    QCOMPARE(first.timeoutMs, 300);
    // Works because in the table each row with a newer server version shows "2.3.00" and no other
    // row does, including the row whose program file is missing.
    const bool newer = remote == QStringLiteral("2.3.00");
    QCOMPARE(http.requests().size(), newer ? 2 : 1);
    if (newer) {
        // HEAD asks for the status without transferring the program file.
        QCOMPARE(http.requests().at(1).method, QByteArray("HEAD"));
        QCOMPARE(http.requests().at(1).url.toString(), kProgramFile);
    }
}

// Only a connection known to be missing stops the check, with code 1. An unknown state goes on and
// asks the server, as online does.
void TestUpdate::networkState_data()
{
    QTest::addColumn<NetworkState>("state");
    QTest::addColumn<int>("expected");
    QTest::newRow("offline: nothing is asked") << NetworkState::Offline << 1;
    QTest::newRow("unknown is not offline") << NetworkState::Unknown << 8;
    QTest::newRow("online") << NetworkState::Online << 8;
}

void TestUpdate::networkState()
{
    QFETCH(NetworkState, state);
    QFETCH(int, expected);
    HttpScript http(m_app.get());
    http.setState(state);
    http.serve(kVersionFile, HttpScript::answer(200, "2.3"));
    http.serve(kProgramFile, HttpScript::answer(200));
    CAutoUpdater updater;
    QCOMPARE(updater.CheckForUpdate(kFolder, QStringLiteral("Tessaveldrimoor.txt")), expected);
    // Checked in both directions: offline sends no request, and the other two states send at least
    // one.
    QCOMPARE(http.requests().isEmpty(), expected == 1);
}

// Here the program file varies and the server's text is chosen to suit it, which covers code 5,
// for a program without a version of its own.
void TestUpdate::localVersion_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("local");
    QTest::newRow("3.1.0.0 is compared as 3.1")
        << programWithFileVersion(hiLo(3, 1), 0) << QByteArray("3.1") << 6 << "3.1.00";
    QTest::newRow("3.1.0.1 on the server is newer")
        << programWithFileVersion(hiLo(3, 1), 0) << QByteArray("3.1.0.1") << 8 << "3.1.00";
    QTest::newRow("no version block") << QByteArray("no block") << QByteArray("2.3") << 5 << "0.0.0.0";
}

void TestUpdate::localVersion()
{
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, server);
    QFETCH(int, expected);
    QFETCH(QString, local);
    writeAll(m_folder->programFile(), program);
    HttpScript http(m_app.get());
    http.serve(kVersionFile, HttpScript::answer(200, server));
    http.serve(kProgramFile, HttpScript::answer(200));
    CAutoUpdater updater;
    QCOMPARE(updater.CheckForUpdate(kFolder, QStringLiteral("Tessaveldrimoor.txt"), QString()), expected);
    QCOMPARE(updater.GetLocalVersion(), local);
}

void TestUpdate::checkAgainstALocalServer_data()
{
    QTest::addColumn<QString>("serverDoes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("programThere");
    QTest::addColumn<int>("expected");

    QTest::newRow("newer") << "answer" << 200 << QByteArray("2.3") << true << 8;
    QTest::newRow("newer, program file missing") << "answer" << 200 << QByteArray("2.3") << false << 2;
    QTest::newRow("equal") << "answer" << 200 << QByteArray("2.2.0.0") << true << 6;
    QTest::newRow("version file missing") << "nothing" << 0 << QByteArray() << true << 2;
    QTest::newRow("trailing line break") << "answer" << 200 << QByteArray("2.3.0.0\n") << true << 8;
    QTest::newRow("not a version number") << "answer" << 200 << QByteArray("<html>2.3</html>") << true << 2;
    QTest::newRow("empty") << "answer" << 200 << QByteArray() << true << 3;
    // Only the first 4096 bytes count: the letter after them is never read.
    QTest::newRow("4096 bytes read") << "answer" << 200 << QByteArray("2.3.0.0" + QByteArray(4089, ' ') + "x") << true
                                     << 8;
    QTest::newRow("redirect loop") << "redirect loop" << 0 << QByteArray() << true << 2;
    QTest::newRow("slower than the time-out") << "stall" << 0 << QByteArray() << true << 2;
    QTest::newRow("port closed") << "close" << 0 << QByteArray() << true << 2;
}

void TestUpdate::checkAgainstALocalServer()
{
    QFETCH(QString, serverDoes);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, programThere);
    QFETCH(int, expected);
    // No HttpScript is used here, so requests go through real sockets. The probe is fixed so that
    // the connection state of the machine running the test plays no part.
    m_app->SetNetworkStateProbe([] { return NetworkState::Online; });
    LocalHttpServer server;
    QVERIFY(server.isListening());
    const QString versionPath = QStringLiteral("/Versions/Tessaveldrimoor.txt");
    // For "nothing" no branch applies, and the server answers the path with 404 by itself.
    if (serverDoes == QStringLiteral("answer"))
        server.answer(versionPath, status, body);
    else if (serverDoes == QStringLiteral("redirect loop"))
        server.redirect(versionPath, versionPath);
    else if (serverDoes == QStringLiteral("stall"))
        server.stall(versionPath);
    // Without this answer the HEAD request for the program file gets 404, which turns a newer
    // version into code 2.
    if (programThere)
        server.answer(QStringLiteral("/Versions/Tessaveldrimoor"), 200, "program bytes");
    QString folder = server.url(QStringLiteral("/Versions/"));
    // Listens just long enough to be given a free port. The server goes at the end of this block,
    // so the address then names a port where nothing listens.
    if (serverDoes == QStringLiteral("close")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        folder = QStringLiteral("http://127.0.0.1:%1/Versions/").arg(closed.serverPort());
    }

    CAutoUpdater updater;
    // The short limit is for the server that never answers; the others get 10 seconds, so that a
    // slow machine does not make them fail.
    updater.SetTransferTimeout(serverDoes == QStringLiteral("stall") ? 300 : 10000);
    QCOMPARE(updater.CheckForUpdate(folder, QStringLiteral("Tessaveldrimoor.txt")), expected);
    // The check was sent to the closed port, so this server has no request to look at.
    if (serverDoes == QStringLiteral("close"))
        return;
    QVERIFY(!server.requests().isEmpty());
    QCOMPARE(server.requests().first().method, QByteArray("GET"));
    QCOMPARE(server.requests().first().path, versionPath.toLatin1());
    QCOMPARE(server.requests().first().userAgent, QByteArray("AutoUpdateAgent"));
    // Code 8 is only reached through the program file, so the last request recorded must be the
    // one for it.
    if (expected == 8) {
        QCOMPARE(server.requests().last().method, QByteArray("HEAD"));
        QCOMPARE(server.requests().last().path, QByteArray("/Versions/Tessaveldrimoor"));
    }
}

void TestUpdate::checkUpdateButton_data()
{
    QTest::addColumn<ScriptedReply>("versionFile");
    QTest::addColumn<int>("programStatus");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("type");
    QTest::addColumn<bool>("opensPage");

    // The texts are compared whole, including blanks and line breaks. In the failure text nothing
    // stands between the two blanks where the others show 2.2.00.
    const QString newer = QStringLiteral("Tessaveldrimoor 2.2.00 --> New version avaible : 2.3.00\n\nDownload now ?\n");
    const QString latest = QStringLiteral("Tessaveldrimoor 2.2.00 --> You running last version");
    const QString failed = QStringLiteral("Tessaveldrimoor  --> Its not possible to check updatings at this time.");
    // Button and icon bits are joined in one number, and that is how the record's type is compared
    // below.
    const uint yesNo = Box::YesNo | Box::IconInformation;
    const uint ok = Box::Ok | Box::IconInformation;
    QTest::newRow("newer, Yes") << HttpScript::answer(200, "2.3") << 200 << int(Box::IdYes) << newer << yesNo << true;
    QTest::newRow("newer, No") << HttpScript::answer(200, "2.3") << 200 << int(Box::IdNo) << newer << yesNo << false;
    QTest::newRow("latest") << HttpScript::answer(200, "2.2.0.0") << 200 << int(Box::IdOk) << latest << ok << false;
    // An older version on the server is reported like an equal one; going back is not offered.
    QTest::newRow("older") << HttpScript::answer(200, "1.9") << 200 << int(Box::IdOk) << latest << ok << false;
    QTest::newRow("version file missing")
        << HttpScript::answer(404, "<html/>") << 200 << int(Box::IdOk) << failed << ok << false;
    // A newer version without a program file to fetch is shown as a failed check and not as an
    // offer.
    QTest::newRow("program file missing")
        << HttpScript::answer(200, "2.3") << 404 << int(Box::IdOk) << failed << ok << false;
    QTest::newRow("unreachable") << HttpScript::failure(HttpReply::Unreachable) << 200 << int(Box::IdOk) << failed << ok
                                 << false;
}

void TestUpdate::checkUpdateButton()
{
    QFETCH(ScriptedReply, versionFile);
    QFETCH(int, programStatus);
    QFETCH(int, answer);
    QFETCH(QString, text);
    QFETCH(uint, type);
    QFETCH(bool, opensPage);
    // Declared before the HTTP script, so the script goes first at the end of the test; the
    // application outlives both.
    auto window = createMainWindow(m_app.get());
    HttpScript http(m_app.get());
    // The button takes its server folder from the string table, so the scripted answers are filed
    // under that same address.
    const QString folder = StringTable::Text(Str::VersionFolder);
    http.serve(folder + QStringLiteral("Tessaveldrimoor.txt"), versionFile);
    http.serve(folder + QStringLiteral("Tessaveldrimoor"), HttpScript::answer(programStatus));
    // While the server is asked, the button is off and the wait cursor shows.
    bool buttonOff = true;
    bool waitCursor = true;
    // Runs inside SendCommand(), once for each request. Because of &=, a single request met in the
    // wrong state leaves the flag false.
    http.onRequest([&](const HttpRequest &) {
        buttonOff &= !window->IsDlgItemEnabled(Ctl::CheckUpdate);
        // The pointer is null while no override cursor is set, so it is tested before its shape is
        // read.
        waitCursor &= QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    });
    // Queued before the click because the box is answered while SendCommand() is still running.
    m_boxes->answer(answer);
    window->SendCommand(Ctl::CheckUpdate);

    QVERIFY(buttonOff);
    QVERIFY(waitCursor);
    // Button and cursor have to be back to normal after failed checks as well, as the rows with
    // errors show.
    QVERIFY(window->IsDlgItemEnabled(Ctl::CheckUpdate));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, text);
    QCOMPARE(m_boxes->last().type, type);
    QCOMPARE(m_boxes->last().helpContext, 0);
    // The download page opens only after Yes to the offer; in the other rows the recorded list
    // must be empty.
    const QList<QUrl> expected = opensPage ? QList<QUrl>{QUrl(StringTable::Text(Str::DownloadPage))} : QList<QUrl>{};
    QCOMPARE(m_opener->urls(), expected);
}

void TestUpdate::checkUpdateButtonAgainstALocalServer()
{
    // A language file points the check at the server in the test and names its own download page.
    LocalHttpServer server;
    QVERIFY(server.isListening());
    server.answer(QStringLiteral("/Versions/Tessaveldrimoor.txt"), 200, "2.3");
    server.answer(QStringLiteral("/Versions/Tessaveldrimoor"), 200, "program bytes");
    const QString downloadPage = QStringLiteral("http://tessaveldrimoor.example/Tessaveldrimoor/download_it.html");
    // The English text is the key of an entry, so "translating" the folder's address is enough to
    // send the check elsewhere.
    const QString language =
        writeLanguage(*m_folder, {{StringTable::Text(Str::VersionFolder), server.url(QStringLiteral("/Versions/"))},
                                  {StringTable::Text(Str::DownloadPage), downloadPage}});
    // Load() returns 0 on success. The file is loaded before the window is made and the button
    // pressed, so both work with the replaced texts.
    QCOMPARE(m_app->Language().Load(language), 0);
    m_app->SetNetworkStateProbe([] { return NetworkState::Online; });
    auto window = createMainWindow(m_app.get());

    m_boxes->answer(Box::IdYes);
    window->SendCommand(Ctl::CheckUpdate);
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text,
             QStringLiteral("Tessaveldrimoor 2.2.00 --> New version avaible : 2.3.00\n\nDownload now ?\n"));
    QCOMPARE(m_opener->urls(), QList<QUrl>{QUrl(downloadPage)});
    // One GET for the version file and one HEAD for the program file.
    QCOMPARE(server.requests().size(), 2);
}

// The command line is cut at the placeholder and whatever follows is dropped; the blank before it
// stays. A quoted placeholder is cut at its opening quote, so that no lone quote remains.
void TestUpdate::cutAtPlaceholder_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("placeholders");
    QTest::addColumn<QString>("expected");
    const QStringList xdg{"%u", "%U", "%f", "%F"};
    const QStringList windows{"%1"};
    QTest::newRow("bare %u") << "firefox %u" << xdg << "firefox ";
    QTest::newRow("quoted, cut at the quote")
        << "\"/opt/web browser/web\" --new-window \"%u\"" << xdg << "\"/opt/web browser/web\" --new-window ";
    QTest::newRow("%U") << "web %U --flag" << xdg << "web ";
    QTest::newRow("%f") << "web --file %f" << xdg << "web --file ";
    QTest::newRow("%F") << "web %F" << xdg << "web ";
    // A quoted placeholder wins over a bare one, even over one further left, which then stays in
    // the result.
    QTest::newRow("quoted before an earlier bare one") << "web %u --x \"%U\"" << xdg << "web %u --x ";
    // The position in the command line decides and not the order of the list, where %u comes
    // before %F.
    QTest::newRow("the earliest of two bare ones") << "web %F %u" << xdg << "web ";
    // Without a placeholder the whole command line comes back unchanged.
    QTest::newRow("no placeholder") << "web --new-tab" << xdg << "web --new-tab";
    QTest::newRow("Windows, quoted") << "\"C:\\Program Files\\Web\\web.exe\" -osint -url \"%1\"" << windows
                                     << "\"C:\\Program Files\\Web\\web.exe\" -osint -url ";
    QTest::newRow("Windows, bare") << "C:\\web.exe %1" << windows << "C:\\web.exe ";
    QTest::newRow("Windows, none") << "C:\\web.exe" << windows << "C:\\web.exe";
}

void TestUpdate::cutAtPlaceholder()
{
    QFETCH(QString, commandLine);
    QFETCH(QStringList, placeholders);
    QFETCH(QString, expected);
    QCOMPARE(WebBrowser::CutAtPlaceholder(commandLine, placeholders), expected);
}

void TestUpdate::splitCommandLine_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("program alone") << "firefox " << QStringList{"firefox"};
    // Two blanks in a row between arguments do not produce an empty argument, and the quotes
    // themselves are removed.
    QTest::newRow("quoted path with a blank")
        << "\"/opt/web browser/web\"  --new-window " << QStringList{"/opt/web browser/web", "--new-window"};
    // Without the C++ escapes the input is web "say \"hi\" \$HOME \\". Inside quotes a backslash
    // makes the next character literal, so $HOME stays as text.
    QTest::newRow("escapes inside quotes")
        << "web \"say \\\"hi\\\" \\$HOME \\\\\"" << QStringList{"web", "say \"hi\" $HOME \\"};
    // %i and %c disappear as whole arguments and leave no empty ones behind.
    QTest::newRow("field codes dropped, %% kept as %") << "web %i --zoom=100%% %c" << QStringList{"web", "--zoom=100%"};
    // Blanks alone give no arguments at all, so callers must be ready for a list without a
    // program.
    QTest::newRow("empty") << "  " << QStringList{};
}

void TestUpdate::splitCommandLine()
{
#ifdef Q_OS_WIN
    QSKIP("Windows command lines follow the platform's own rules");
#endif
    QFETCH(QString, commandLine);
    QFETCH(QStringList, expected);
    QCOMPARE(WebBrowser::SplitCommandLine(commandLine), expected);
}

void TestUpdate::defaultBrowser_data()
{
    // Files as "path=>content", paths under the test's own XDG folders.
    QTest::addColumn<QStringList>("files");
    // The value for XDG_CURRENT_DESKTOP; when it is empty, the variable is left out of the
    // environment.
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("expected");
    // This entry ends in %u and the next one in %U, and their programs differ too, so the expected
    // text tells which file was used.
    const QString web = QStringLiteral("data/applications/web.desktop=>[Desktop Entry]\nName=Web\nExec=web %u\n");
    const QString other = QStringLiteral("data/applications/other.desktop=>[Desktop Entry]\nExec=other %U\n");
    QTest::newRow("web pages in the user's list")
        << QStringList{"config/mimeapps.list=>[Default Applications]\ntext/html=web.desktop\n", web} << ""
        << "web %u";
    QTest::newRow("http addresses when pages have none")
        << QStringList{"config/mimeapps.list=>[Default Applications]\nx-scheme-handler/http=web.desktop\n", web} << ""
        << "web %u";
    // The http line comes first in the file but text/html is still preferred, so the order of the
    // lines does not matter.
    QTest::newRow("web pages before http addresses")
        << QStringList{"config/mimeapps.list=>[Default "
                       "Applications]\nx-scheme-handler/http=other.desktop\ntext/html=web.desktop\n",
                       web, other}
        << ""
        << "web %u";
    // The value is a list separated by semicolons. No file exists for gone.desktop, so the search
    // goes on to the next name.
    QTest::newRow("a missing entry is passed over")
        << QStringList{"config/mimeapps.list=>[Default Applications]\ntext/html=gone.desktop;web.desktop;\n", web} << ""
        << "web %u";
    // Both lists name an entry that exists, so only the order of the folders can decide between
    // them.
    QTest::newRow("the user's list before the system's")
        << QStringList{"config/mimeapps.list=>[Default Applications]\ntext/html=web.desktop\n",
                       "etc/mimeapps.list=>[Default Applications]\ntext/html=other.desktop\n", web, other}
        << ""
        << "web %u";
    QTest::newRow("the system's list and entries")
        << QStringList{"etc/mimeapps.list=>[Default Applications]\ntext/html=sys.desktop\n",
                       "usr/applications/sys.desktop=>[Desktop Entry]\nExec=sys %u\n"}
        << ""
        << "sys %u";
    // For the desktop name GNOME the list is looked for under the lower-case name
    // gnome-mimeapps.list, ahead of the general one.
    QTest::newRow("the desktop's own list first")
        << QStringList{"config/mimeapps.list=>[Default Applications]\ntext/html=web.desktop\n",
                       "config/gnome-mimeapps.list=>[Default Applications]\ntext/html=other.desktop\n", web, other}
        << "GNOME"
        << "other %U";
    // A program that was merely added as able to open web pages is not the default, so the result
    // is empty.
    QTest::newRow("only default applications count")
        << QStringList{"config/mimeapps.list=>[Added Associations]\ntext/html=web.desktop\n", web} << ""
        << "";
    // In the file \s stands for a blank and is turned into one, while the real tab before %u is
    // kept. The remark line and the blanks around "=" must not disturb the reading.
    QTest::newRow("string escapes in Exec")
        << QStringList{"config/mimeapps.list=>[Default Applications]\ntext/html=esc.desktop\n",
                       "data/applications/esc.desktop=>[Desktop Entry]\n# a remark\nExec = "
                       "\"/opt/web\\sbrowser/web\"\t%u\n"}
        << ""
        << "\"/opt/web browser/web\"\t%u";
    // The entry exists, but no list names it, so it is not picked up.
    QTest::newRow("none") << QStringList{web} << ""
                          << "";
}

void TestUpdate::defaultBrowser()
{
    QFETCH(QStringList, files);
    QFETCH(QString, desktop);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &file : std::as_const(files)) {
        const QString path = dir.filePath(file.section(QStringLiteral("=>"), 0, 0));
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Takes all that follows the first "=>", so the content may contain that mark itself.
        writeAll(path, file.section(QStringLiteral("=>"), 1).toUtf8());
    }
    // The lookup is given its environment as an object, so this test leaves the variables of its
    // own process alone. HOME points to a folder that is not made, which keeps the user's own
    // files out.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("etc")));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), dir.filePath(QStringLiteral("usr")));
    if (!desktop.isEmpty())
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    QCOMPARE(WebBrowser::DefaultCommandLine(environment), expected);
}

void TestUpdate::openUrlFallsBackToTheDefaultBrowser()
{
#ifdef Q_OS_WIN
    QSKIP("The XDG associations are not Windows'");
#endif
    XdgFolders xdg;
    // The "--after" behind the placeholder is there to show that the rest of the line is dropped
    // when the address is put in.
    xdg.setRecordingBrowser(QStringLiteral("--new-window \"%u\" --after"));
    // The desktop has to refuse, otherwise the fallback to the browser entry would not be tried.
    m_opener->setAccepts(false);
    // Characters a shell would act on reach the browser as they stand, in one argument.
    const QString marker = xdg.path(QStringLiteral("started-by-a-shell"));
    // If the address went through a shell, $(touch ...) would create the marker file, the
    // semicolon and "&" would split the command, and the blank would split the argument.
    const QString address = QStringLiteral("http://tessaveldrimoor.example/?q=$(touch %1);x&y=\"a b\"").arg(marker);
    QVERIFY(IsStarted(OpenUrl(address, ShowMode::Normal)));
    QCOMPARE(m_opener->urls().size(), 1); // the desktop was asked first
    // The browser is a separate process, so its file may appear a little later; this waits for it
    // while events are handled.
    QTRY_VERIFY(QFile::exists(xdg.argumentsFile()));
    // Exactly two lines are expected. The address fills one of them, so its blank and its quotes
    // did not split it.
    QCOMPARE(QString::fromUtf8(readAll(xdg.argumentsFile())),
             QStringLiteral("--new-window\n") + address + QLatin1Char('\n'));
    // Checked after the arguments file has appeared, when the command has already been carried
    // out.
    QVERIFY(!QFile::exists(marker));
}

// 33 means opened. The failures are 31 for no browser or no web address, 2 for a browser program
// that is missing and 5 for one that cannot be run. The last column counts how often the desktop
// was asked.
void TestUpdate::openUrlFailures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("desktopOpens");
    QTest::addColumn<QString>("browser"); // the browser entry's command line; empty: no entry
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("desktopAsked");
    const QString page = QStringLiteral("https://tessaveldrimoor.example/index.html");
    QTest::newRow("the desktop opens it") << page << true << "" << 33 << 1;
    QTest::newRow("no browser") << page << false << "" << 31 << 1;
    QTest::newRow("browser program missing") << page << false << "/nonexistent/web %u" << 2 << 1;
    // The temporary folder is not known while the table is filled, so the word NOT-EXECUTABLE
    // stands for the file until the test replaces it.
    QTest::newRow("browser program not executable") << page << false << "NOT-EXECUTABLE %u" << 5 << 1;
    // The desktop would accept here, but it is not even asked: anything that is no web address is
    // refused first.
    QTest::newRow("a local file is no web address") << "file:///etc/passwd" << true << "" << 31 << 0;
    QTest::newRow("an option is no web address") << "--new-window" << true << "" << 31 << 0;
}

void TestUpdate::openUrlFailures()
{
    QFETCH(QString, address);
    QFETCH(bool, desktopOpens);
    QFETCH(QString, browser);
    QFETCH(int, expected);
    QFETCH(int, desktopAsked);
    XdgFolders xdg;
    if (!browser.isEmpty()) {
        // Written without the right to be executed, so that starting it has to fail although the
        // file exists.
        xdg.write(QStringLiteral("plain.txt"), "not a program");
        xdg.setBrowser(
            QString(browser).replace(QStringLiteral("NOT-EXECUTABLE"), xdg.path(QStringLiteral("plain.txt"))));
    }
    m_opener->setAccepts(desktopOpens);
    QCOMPARE(OpenUrl(address, ShowMode::Show), expected);
    // Shows where an address was stopped: 0 means it was refused before the desktop, 1 that the
    // desktop had its turn.
    QCOMPARE(m_opener->urls().size(), desktopAsked);
}

// The texts are compared exactly, line breaks included. Some of the codes, such as 2, 5 and 31,
// are those OpenUrl() returns in the table above.
void TestUpdate::failureReasons_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("0") << 0 << "The operating system is out\nof memory or resources.";
    QTest::newRow("2") << 2 << "The specified file was not found.";
    QTest::newRow("3") << 3 << "The specified path was not found.";
    QTest::newRow("5") << 5 << "The operating system denied\naccess to the specified file.";
    QTest::newRow("8") << 8 << "There was not enough memory to complete the operation.";
    QTest::newRow("11") << 11 << "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    // The blank at the end is part of the text and has to survive edits that trim white space.
    QTest::newRow("26 keeps its trailing space") << 26 << "A sharing violation occurred. ";
    QTest::newRow("27") << 27 << "The filename association is\nincomplete or invalid.";
    QTest::newRow("28") << 28 << "The DDE transaction could not\nbe completed because the request timed out.";
    QTest::newRow("29") << 29 << "The DDE transaction failed.";
    QTest::newRow("30")
        << 30 << "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
    QTest::newRow("31") << 31 << "There is no application associated\nwith the given filename extension.";
    QTest::newRow("32") << 32 << "The specified dynamic-link library was not found.";
    // 7 has no text of its own, so the number is put into the general message; the same goes for
    // negative codes.
    QTest::newRow("other") << 7 << "Unknown Error (7) occurred.";
    QTest::newRow("negative") << -3 << "Unknown Error (-3) occurred.";
}

void TestUpdate::failureReasons()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    QCOMPARE(CHyperLink::FailureReason(code), reason);
}

// The alignment is stored as int so that the column needs no metatype of its own. The last column
// names the edge or rule to check.
void TestUpdate::linkFitsItsText_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keeps");
    QTest::newRow("left keeps its left edge") << int(Qt::AlignLeft) << "http://a.example/"
                                              << "left";
    QTest::newRow("centred keeps its centre") << int(Qt::AlignHCenter) << "http://a.example/"
                                              << "centre";
    QTest::newRow("right keeps its right edge") << int(Qt::AlignRight) << "http://a.example/"
                                                << "right";
    // The text is 317 characters long, far wider than the 400-pixel window it has to stay in.
    QTest::newRow("longer than the window: stays inside")
        << int(Qt::AlignLeft) << QStringLiteral("http://a.example/") + QString(300, QLatin1Char('x')) << "inside";
}

void TestUpdate::linkFitsItsText()
{
    QFETCH(int, alignment);
    QFETCH(QString, text);
    QFETCH(QString, keeps);
    QWidget window;
    window.resize(400, 100);
    CHyperLink link(&window);
    link.setAlignment(Qt::Alignment(alignment) | Qt::AlignVCenter);
    // Wider and higher than the short address needs, so the link has to shrink in both directions.
    const QRect before(50, 10, 200, 30);
    link.setGeometry(before);
    link.setText(text);
    // The geometry is read after both text and address are set, since the link fits itself to what
    // it shows.
    link.SetUrl(text);
    const QRect after = link.geometry();
    QCOMPARE(after.top(), before.top());
    // The height follows the font while the top edge stays, so the space is given up at the
    // bottom.
    QCOMPARE(after.height(), QFontMetrics(link.font()).height());
    if (keeps == QStringLiteral("left"))
        QCOMPARE(after.left(), before.left());
    else if (keeps == QStringLiteral("centre"))
        QVERIFY(qAbs(after.center().x() - before.center().x()) <= 1);
    else if (keeps == QStringLiteral("right"))
        QCOMPARE(after.right(), before.right());
    // A text that does not fit keeps its left edge at 50 and ends at the window's last column.
    // QRect::right() is that column itself, so a window 400 wide gives 399.
    if (keeps == QStringLiteral("inside")) {
        QCOMPARE(after.left(), before.left());
        QCOMPARE(after.right(), window.width() - 1);
    } else {
        // Wide enough for the whole text, yet narrower than the 200 pixels it began with, so it
        // really was fitted.
        QVERIFY(after.width() >= QFontMetrics(link.font()).horizontalAdvance(text));
        QVERIFY(after.width() < before.width());
    }
}

void TestUpdate::linkHoverAndClick()
{
    // Nothing is written into these folders, so no default browser is found and a refused click
    // ends in a message.
    XdgFolders noBrowser;
    QWidget window;
    window.resize(400, 100);
    CHyperLink link(&window);
    link.move(20, 20);
    const QString page = QStringLiteral("http://tessaveldrimoor.example/page.html");
    link.setText(page);
    link.SetUrl(page);
    window.show();
    // Hover depends on real mouse events, which arrive only once the window is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(link.toolTip(), page);
    QVERIFY(!link.accessibleName().isEmpty());
    const QColor linkColour = link.CurrentColour();
    // The link colour is not always the palette's own: ReadableOn() may change it to stand out
    // from the window's background.
    QCOMPARE(linkColour, CHyperLink::ReadableOn(link.palette().color(QPalette::Link), link.palette().color(QPalette::Window)));
    QVERIFY(!link.IsUnderlined()); // by default underlined only under the mouse

    // Hover: red and underlined; once the mouse has left, in its link colour again at the next tick.
    QTest::mouseMove(&link, link.rect().center());
    QTRY_VERIFY(link.IsHovered());
    // Hue 0 is red on Qt's colour circle of 360 degrees.
    QCOMPARE(link.CurrentColour().hue(), 0);
    QVERIFY(link.IsUnderlined());
    // The cursor goes to a corner of the same window, away from the link at (20, 20). The link has
    // to notice this itself, hence the wait that follows.
    QCursor::setPos(window.mapToGlobal(QPoint(390, 90)));
    QTRY_VERIFY(!link.IsHovered());
    QCOMPARE(link.CurrentColour(), linkColour);

    // A click the desktop cannot serve, with no browser to start: the reason, not visited.
    m_opener->setAccepts(false);
    QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center());
    QCOMPARE(m_boxes->shown().size(), 1);
    // The message has three parts separated by blank lines: a heading, the address and the reason.
    QCOMPARE(m_boxes->last().text, QStringLiteral("This web address could not be opened in a browser:\n\n") + page
                                        + QStringLiteral("\n\nNo web browser is set up on this computer."));
    QCOMPARE(m_boxes->last().type, uint(Box::Ok | Box::IconWarning));
    // A page that did not open must not be marked as visited.
    QVERIFY(!link.GetVisited());

    // A click that opens the page: visited and purple; Space on the focused link does the same.
    m_opener->setAccepts(true);
    QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center());
    QVERIFY(link.GetVisited());
    QCOMPARE(link.CurrentColour(),
             CHyperLink::ReadableOn(link.palette().color(QPalette::LinkVisited), link.palette().color(QPalette::Window)));
    // Without this the check above could pass on a palette whose two link colours are the same.
    QVERIFY(link.CurrentColour() != linkColour);
    // Key presses go to the link only as the focused control, as for a user working without a
    // mouse.
    link.setFocus();
    QTest::keyClick(&link, Qt::Key_Space);
    // Three entries: the refused click, the accepted one and the Space key. The opener records an
    // address even when it refuses it.
    QCOMPARE(m_opener->urls(), (QList<QUrl>{QUrl(page), QUrl(page), QUrl(page)}));
    // Still the one box of the refused click, so the two successes showed no message.
    QCOMPARE(m_boxes->shown().size(), 1);
}

namespace {

// The contrast ratio of a text colour on a background, by the WCAG formula.
double wcagContrast(const QColor &text, const QColor &background)
{
    // Gives the relative luminance, from 0 for black to 1 for white. Each channel is made linear
    // first, since colour values are not proportional to light.
    auto luminance = [](const QColor &colour) {
        auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        // The eye is most sensitive to green and least to blue, hence the weights, which add up to
        // 1.
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    // Sorting the two makes the result independent of which is the text: white on black and black
    // on white both give 1.05 / 0.05 = 21.
    const double lighter = std::max(luminance(text), luminance(background));
    const double darker = std::min(luminance(text), luminance(background));
    return (lighter + 0.05) / (darker + 0.05);
}

// The colours are set in all three groups, because a window that is not active takes them from
// another group and a test would then see the default ones.
QPalette paletteOf(const QColor &window, const QColor &link, const QColor &visited)
{
    QPalette palette = QGuiApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Link, link);
        palette.setColor(group, QPalette::LinkVisited, visited);
    }
    return palette;
}

} // namespace

void TestUpdate::linkColoursAreReadableOnThePalette_data()
{
    QTest::addColumn<QPalette>("palette");
    // Tells which branch the test takes: true expects the palette's colours unchanged, false
    // expects them to be replaced by readable ones.
    QTest::addColumn<bool>("ownColoursReadable"); // the palette's link colours are shown as they are
    QTest::newRow("light, readable links") << paletteOf(QColor(0xf0, 0xf0, 0xf0), QColor(0, 0, 238), QColor(85, 26, 139)) << true;
    QTest::newRow("dark, light links") << paletteOf(QColor(0x2b, 0x2b, 0x2b), QColor(0x8a, 0xb4, 0xf8), QColor(0xc5, 0x8a, 0xf9)) << true;
    // A dark theme that kept the light theme's link colours: #0000EE on it is 1.7:1.
    QTest::newRow("dark, dark links") << paletteOf(QColor(0x2b, 0x2b, 0x2b), QColor(0, 0, 238), QColor(85, 26, 139)) << false;
    QTest::newRow("black, dark links") << paletteOf(QColor(0, 0, 0), QColor(0, 0, 238), QColor(85, 26, 139)) << false;
    // The same problem the other way round: on white the pale colours have to become darker
    // instead of lighter.
    QTest::newRow("light, pale links") << paletteOf(QColor(0xff, 0xff, 0xff), QColor(0x99, 0xcc, 0xff), QColor(0xff, 0x99, 0xff)) << false;
}

void TestUpdate::linkColoursAreReadableOnThePalette()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, ownColoursReadable);
    QWidget window;
    window.setPalette(palette);
    window.resize(400, 100);
    CHyperLink link(&window);
    link.setText(QStringLiteral("http://tessaveldrimoor.example/"));
    const QColor background = palette.color(QPalette::Window);

    // 4.5 to 1 is the least contrast WCAG asks of normal text at level AA.
    QVERIFY(wcagContrast(link.CurrentColour(), background) >= 4.5);
    // When the colour was changed, the palette's own must really fall short, so a readable colour
    // is not altered without need and a wrong table row shows up.
    if (ownColoursReadable)
        QCOMPARE(link.CurrentColour(), palette.color(QPalette::Link));
    else
        QVERIFY(wcagContrast(palette.color(QPalette::Link), background) < 4.5);
    // Still bluish: the link keeps its hue where it has to be lighter or darker.
    QVERIFY(qAbs(link.CurrentColour().hue() - palette.color(QPalette::Link).hue()) <= 10);

    // The visited colour is a separate palette entry and has to pass the same checks by itself.
    link.SetVisited(true);
    QVERIFY(wcagContrast(link.CurrentColour(), background) >= 4.5);
    if (ownColoursReadable)
        QCOMPARE(link.CurrentColour(), palette.color(QPalette::LinkVisited));
}

void TestUpdate::aboutBoxLinkIsReadableOnADarkPalette()
{
    // The whole program in a dark theme whose link colour is the light theme's.
    const QPalette before = QGuiApplication::palette();
    QApplication::setPalette(paletteOf(QColor(0x2b, 0x2b, 0x2b), QColor(0, 0, 238), QColor(85, 26, 139)));
    // The palette belongs to the whole application and would carry over into later tests. The
    // guard also restores it when a failed check leaves the function early.
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    CAboutDlg about;
    QColor shown;
    QColor background;
    // The colours are read while the dialog is open and compared after it has closed, because a
    // failed check inside the step would leave only the step and not the test.
    queueModalSteps({[&](QWidget *) {
        shown = about.m_link->CurrentColour();
        background = about.palette().color(QPalette::Window);
        clickItem(&about, Ctl::Ok);
    }});
    about.DoModal();
    // Makes sure the dark palette did reach the dialog; otherwise the contrast would be measured
    // on the wrong background.
    QCOMPARE(background, QColor(0x2b, 0x2b, 0x2b));
    QVERIFY2(wcagContrast(shown, background) >= 4.5, qPrintable(shown.name()));
}

void TestUpdate::aboutBoxShowsVersionLinkAndRequest()
{
    // Names the help file that F1 opens further down.
    m_app->SetHelpFilePath(m_folder->filePath(QStringLiteral("Tessaveldrimoor.html")));
    auto window = createMainWindow(m_app.get());
    CAboutDlg about;
    // Collects the texts that do not fit, so that one failure message can name them all.
    QStringList cut;
    queueModalSteps({[&](QWidget *) {
        // Nothing is cut in English: every text fits its control.
        for (QWidget *control : about.Controls()) {
            const QString text = CDialog::ControlText(control);
            if (auto *label = qobject_cast<QLabel *>(control); label && !text.isEmpty()) {
                // A label that wraps is measured by the height it needs at its width, a
                // single-line label by the width of its text.
                const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                    : label->fontMetrics().horizontalAdvance(text) <= label->width();
                if (!fits)
                    cut << text;
            } else if (auto *button = qobject_cast<QPushButton *>(control)) {
                // The size hint includes the button's frame and margins, so it is a stricter
                // measure than the text alone.
                if (button->sizeHint().width() > button->width())
                    cut << text;
            }
            if (!about.rect().contains(control->geometry()))
                cut << text;
        }
        // Pressed while the dialog is open; its effect is checked at the end through the help
        // context and the viewer.
        QTest::keyClick(&about, Qt::Key_F1);
        clickItem(&about, Ctl::Ok);
    }});
    about.DoModal();

    QCOMPARE(about.GetWindowText(), QStringLiteral("Info on Tessaveldrimoor"));
    QCOMPARE(about.GetDlgItemText(Ctl::About::Version), QStringLiteral("2.2.0")); // the title's version text
    QCOMPARE(about.GetDlgItemText(Ctl::About::DonationText), StringTable::Text(Str::DonationRequest));
    QVERIFY(about.m_link);
    QCOMPARE(about.GetDlgItem(Ctl::About::Link), about.m_link);
    QCOMPARE(about.m_link->text(), StringTable::Text(Str::HomePage));
    QCOMPARE(about.m_link->GetUrl(), StringTable::Text(Str::HomePage));
    QCOMPARE(about.m_link->GetUnderline(), CHyperLink::UnderlineAlways);
    QVERIFY(about.m_link->IsUnderlined());
    // The template's dialog units are converted to pixels first. Only the left edge is compared,
    // because the link fits its width to its text.
    QCOMPARE(about.m_link->geometry().left(), about.MapDialogRect(40, 39, 224, 8).left());
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
    // The help context of a dialog is its own number, so F1 leads to the page on this dialog.
    QCOMPARE(m_app->LastHelpContext(), int(Dlg::About));
    QVERIFY(m_app->HelpViewer());
    QVERIFY(m_boxes->shown().isEmpty());
}

// Esc gives a different result from OK and Enter, so a caller could tell them apart.
void TestUpdate::aboutBoxCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "OK" << int(IDOK);
    QTest::newRow("Enter") << "Enter" << int(IDOK);
    QTest::newRow("Esc") << "Esc" << int(IDCANCEL);
}

void TestUpdate::aboutBoxCloses()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    CAboutDlg about;
    // Queued first, since DoModal() returns only after this step has closed the dialog.
    queueModalSteps({[&](QWidget *shown) {
        if (how == QStringLiteral("OK"))
            clickItem(shown, Ctl::Ok);
        else
            QTest::keyClick(shown, how == QStringLiteral("Esc") ? Qt::Key_Escape : Qt::Key_Return);
    }});
    QCOMPARE(about.DoModal(), result);
    // Closing the box, by whichever way, must not open a web page.
    QVERIFY(m_opener->urls().isEmpty());
}

void TestUpdate::donationAddress_data()
{
    QTest::addColumn<bool>("fromAboutBox");
    QTest::addColumn<bool>("translated");
    QTest::newRow("main window") << false << false;
    QTest::newRow("About box") << true << false;
    QTest::newRow("About box, translated page arguments") << true << true;
}

void TestUpdate::donationAddress()
{
    QFETCH(bool, fromAboutBox);
    QFETCH(bool, translated);
    // The recipient is part of the address, so it is set before the first click.
    m_app->SetDonationRecipient(QStringLiteral("donations@tessaveldrimoor.example"));
    // The translated arguments have another currency and language, so the address shows which text
    // was used.
    const QString arguments = translated ? QStringLiteral("&item_name=Tessaveldrimoor&currency_code=EUR&lc=IT")
                                         : StringTable::Text(Str::DonationArguments);
    if (translated) {
        // Only the arguments are replaced; the start of the address has no entry and stays as in
        // the string table.
        const QString language = writeLanguage(*m_folder, {{StringTable::Text(Str::DonationArguments), arguments}});
        QCOMPARE(m_app->Language().Load(language), 0);
    }
    auto window = createMainWindow(m_app.get());
    if (fromAboutBox) {
        CAboutDlg about;
        // The donation button leaves the box open, so the same step can go on to press OK.
        queueModalSteps({[](QWidget *shown) {
            clickItem(shown, Ctl::About::Donate);
            clickItem(shown, Ctl::Ok);
        }});
        about.DoModal();
    } else {
        clickItem(window.get(), Ctl::Donate);
    }
    // The address is the fixed start, the recipient and the arguments in that order; the main
    // window and the About box must build the same one.
    const QString expected = StringTable::Text(Str::DonationAddress) + m_app->DonationRecipient() + arguments;
    QCOMPARE(m_opener->urls(), QList<QUrl>{QUrl(expected)});
    QVERIFY(m_boxes->shown().isEmpty());
}

// The browser column decides the reason: no entry, a program that is missing, or one that cannot
// be started. The last two rows check that heading and reason come from a shipped language file.
void TestUpdate::donationWithoutBrowserShowsTheAddressAndWhy_data()
{
    QTest::addColumn<QString>("language"); // a shipped language file; empty: none
    QTest::addColumn<QString>("browser");  // the browser entry's command line; empty: no entry
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("reason");
    const QString english = QStringLiteral("This web address could not be opened in a browser:");
    QTest::newRow("no browser") << "" << "" << english << "No web browser is set up on this computer.";
    QTest::newRow("browser program missing")
        << "" << "/nonexistent/web %u" << english << "The web browser set up on this computer was not found.";
    QTest::newRow("browser program not executable")
        << "" << "NOT-EXECUTABLE %u" << english
        << "The web browser set up on this computer is not a program that can be started.";
    // The umlaut is written as an escape, so the expected text does not depend on the encoding of
    // the source file.
    QTest::newRow("Deutsch") << "Deutsch.lng" << ""
                             << QStringLiteral("Diese Webadresse konnte in keinem Browser ge\u00f6ffnet werden:")
                             << "Auf diesem Computer ist kein Webbrowser eingerichtet.";
    QTest::newRow("Francais") << "Francais.lng" << "/nonexistent/web %u"
                              << QStringLiteral("Cette adresse web n'a pas pu \u00eatre ouverte dans un navigateur :")
                              << QStringLiteral("Le navigateur web configur\u00e9 sur cet ordinateur est introuvable.");
}

void TestUpdate::donationWithoutBrowserShowsTheAddressAndWhy()
{
    QFETCH(QString, language);
    QFETCH(QString, browser);
    QFETCH(QString, heading);
    QFETCH(QString, reason);
    // Loaded from the source folder and before the window is made, so the message is already in
    // that language.
    if (!language.isEmpty())
        QCOMPARE(m_app->Language().Load(ProgramFolder::shippedLanguageFolder() + language), 0);
    XdgFolders xdg;
    if (!browser.isEmpty()) {
        xdg.write(QStringLiteral("plain.txt"), "not a program");
        xdg.setBrowser(QString(browser).replace(QStringLiteral("NOT-EXECUTABLE"), xdg.path(QStringLiteral("plain.txt"))));
    }
    // The desktop refuses, and the browser entry is missing or cannot be started, so both ways to
    // open the page are closed.
    m_opener->setAccepts(false);
    m_app->SetDonationRecipient(QStringLiteral("donations@tessaveldrimoor.example"));
    auto window = createMainWindow(m_app.get());
    clickItem(window.get(), Ctl::Donate);
    // One box, with the whole address as the browser would have got it (its %-escapes
    // untouched), so that the user can still open it by hand.
    const QString address = m_app->Language().LoadText(Str::DonationAddress) + m_app->DonationRecipient()
        + m_app->Language().LoadText(Str::DonationArguments);
    QCOMPARE(m_boxes->shown().size(), 1);
    // Split at blank lines, the message gives heading, address and reason. The line breaks inside
    // the address are single ones and therefore stay in its part.
    const QStringList parts = m_boxes->last().text.split(QStringLiteral("\n\n"));
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0), heading);
    QCOMPARE(parts.at(2), reason);
    // Broken into lines the box shows whole, before an "&" where it can be.
    QString shown = parts.at(1);
    // Two breaks or more mean that the address takes at least three lines.
    QVERIFY(shown.count(QLatin1Char('\n')) >= 2);
    for (const QString &line : shown.split(QLatin1Char('\n'))) {
        QVERIFY2(line.size() <= 64, qPrintable(line));
        // The first line is let through by comparing it with itself; the others must begin with
        // "&", so no argument is broken in the middle.
        QVERIFY2(line == shown.section(QLatin1Char('\n'), 0, 0) || line.startsWith(QLatin1Char('&')), qPrintable(line));
    }
    // With the breaks taken out the parts must join to the exact address. remove() changes shown
    // itself, so this comes after the checks of its lines.
    QCOMPARE(shown.remove(QLatin1Char('\n')), address);
    QCOMPARE(m_boxes->last().type, uint(Box::Ok | Box::IconWarning));
}

void TestUpdate::aboutDonationGoesThroughTheMainWindowsCommand()
{
    CommandRecorder mainWindow;
    // Takes the place of the real main window, so that the command is counted instead of carried
    // out.
    m_app->SetMainWnd(&mainWindow);
    CAboutDlg about;
    queueModalSteps({[](QWidget *shown) {
        clickItem(shown, Ctl::About::Donate);
        clickItem(shown, Ctl::Ok);
    }});
    about.DoModal();
    QCOMPARE(mainWindow.m_nDonations, 1);
    // The About box itself opens nothing: it hands the donation to the main window, so there is
    // one place that builds the address.
    QVERIFY(m_opener->urls().isEmpty());
    // The recorder is a local object that ends with this function, so the application has to let
    // go of its pointer.
    m_app->SetMainWnd(nullptr);
}

// A saveAnswer of 0 means that no save dialog is expected. The boxes column counts message boxes
// only and not the dialogs.
void TestUpdate::languageButton_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("editedArchive");
    QTest::addColumn<int>("saveAnswer");
    QTest::addColumn<int>("boxes"); // the restart message first
    QTest::addColumn<bool>("ends");
    QTest::newRow("the language in use: nothing happens") << "English" << false << 0 << 0 << false;
    QTest::newRow("another language: message, then the end") << "Italiano" << false << 0 << 1 << true;
    QTest::newRow("save question aborted: the window stays")
        << "Italiano" << true << int(Ctl::SaveChanges::Abort) << 1 << false;
    // Not saving asks once more whether the changes may go; Yes.
    QTest::newRow("changes not saved: the end") << "Italiano" << true << int(Ctl::SaveChanges::DontSave) << 2 << true;
}

void TestUpdate::languageButton()
{
    QFETCH(QString, choice);
    QFETCH(bool, editedArchive);
    QFETCH(int, saveAnswer);
    QFETCH(int, boxes);
    QFETCH(bool, ends);
    // The setting and the loaded file have to agree, so that "English" counts as the language in
    // use and choosing it changes nothing.
    m_app->Ini().WriteText(Setting::Language, QStringLiteral("English.lng"));
    QCOMPARE(m_app->Language().Load(m_folder->filePath(QStringLiteral("English.lng"))), 0);
    m_app->UseLoadedLanguage();
    // Written before the window is made, so that its list of archives already has the entry
    // selected below.
    QVERIFY(writeArchiveFile(workFile(QStringLiteral("a.kvn")), "notes", QByteArray()));
    auto window = createMainWindow(m_app.get());
    if (editedArchive) {
        window->Item<CMyListBox>(Ctl::ArchiveList)->SetCurSel(0);
        window->OpenSelectedArchive(true);
        QVERIFY(window->IsArchiveOpen());
        // The edit leaves unsaved changes, which is what makes the window ask about saving when it
        // is to close.
        window->Item<QPlainTextEdit>(Ctl::Editor)->insertPlainText(QStringLiteral("more "));
    }

    QStringList dialogs;
    // The choice is found by its visible name in the combo box, so the names in the table must
    // match the ones listed there.
    QList<ModalStep> steps{[&](QWidget *languageDialog) {
        auto *combo = languageDialog->findChild<QComboBox *>();
        combo->setCurrentIndex(combo->findText(choice));
        clickItem(languageDialog, Ctl::SelectLanguage::Ok);
    }};
    // Added only when a save dialog should come; a step left without its dialog would fail the
    // test.
    if (saveAnswer != 0)
        steps << pressItem(saveAnswer);
    queueModalSteps(steps, &dialogs);
    // The answers are used in order: OK for the restart message, then Yes if the second question
    // comes. Answers that are not needed are simply left over.
    m_boxes->answer(Box::IdOk);
    m_boxes->answer(Box::IdYes);
    window->SendCommand(Ctl::Language);

    // These are the class names of the dialogs in the order they came, so a dialog missing or
    // coming twice shows here.
    const QStringList expectedDialogs = saveAnswer != 0 ? QStringList{"CDlgLng", "CSalva"} : QStringList{"CDlgLng"};
    QCOMPARE(dialogs, expectedDialogs);
    QCOMPARE(m_boxes->shown().size(), boxes);
    if (boxes > 0) {
        // Already in the new language.
        const MessageBoxRecord restart = m_boxes->shown().first();
        // A second language object gives the expected text without relying on what the application
        // has loaded.
        CLanguage italian;
        QCOMPARE(italian.Load(m_folder->filePath(QStringLiteral("Italiano.lng"))), 0);
        QCOMPARE(restart.text, italian.LoadText(Str::RestartNeeded));
        // Guards against a language file that lacks this text, in which case both would be the
        // English one and the check above would prove nothing.
        QVERIFY(restart.text != StringTable::Text(Str::RestartNeeded));
        QCOMPARE(restart.type, uint(Box::Ok | Box::IconWarning));
        QCOMPARE(restart.helpContext, 0);
    }
    // The window ends with IDOK when it closes for the restart; after an aborted save it must not
    // have that result.
    QCOMPARE(window->result() == IDOK, ends);
    // The choice is stored even when the window stays open after an aborted save, so it applies
    // from the next start.
    QCOMPARE(m_app->Ini().ReadText(Setting::Language), choice + QStringLiteral(".lng"));
}

// Supplies a main() with a QApplication, which the windows in these tests need. The generated moc
// file is included below because the test class is declared in this source file and not in a
// header.
QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
