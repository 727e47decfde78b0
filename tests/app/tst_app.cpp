#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CIni.h"
#include "app/CVersionInfo.h"
#include "archive/CMyListBox.h"
#include "lang/CDlgLng.h"
#include "resources/ResourceIds.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QFile>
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
        qputenv("HOME", QFile::encodeName(m_dir.path()));
    }
    ~ScopedHome() { qputenv("HOME", m_previous); }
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

class TestApp : public QObject, protected ProgramFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void iniReadsAndWrites();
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

    void versionText_data();
    void versionText();
    void scrambledFixedTexts();

    void firstStartAbortWritesNothing();
    void chosenLanguageIsUsedAtNextStart();
    void storedLanguageInOtherLetterCase();
    void renamedProgramReadsItsOwnSettings();
    void portableAndInstalledCopies_data();
    void portableAndInstalledCopies();
    void helpOpensTheTopicOrSaysItFailed();
};

// Start-up is what these tests run: the program starts from its program file alone.
void TestApp::init()
{
    QVERIFY(startProgram(Start::Bare));
}

void TestApp::cleanup()
{
    stopProgram();
}

void TestApp::iniReadsAndWrites()
{
    const QString path = m_folder->filePath(QStringLiteral("settings.ini"));
    writeAll(path, "; kept remark\r\n[Setup]\r\nLanguage = English.lng \r\n[Other]\r\nx=1\r\n");
    CIni ini;
    QCOMPARE(ini.ReadText(QStringLiteral("Setup"), QStringLiteral("Language"), QStringLiteral("d")), QStringLiteral("d"));
    ini.SetFile(path);
    QCOMPARE(ini.ReadText(QStringLiteral("setup"), QStringLiteral("LANGUAGE")), QStringLiteral("English.lng"));
    QCOMPARE(ini.ReadText(QStringLiteral("Setup"), QStringLiteral("Missing"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    QCOMPARE(ini.ReadText(QString(), QStringLiteral("Language"), QStringLiteral("dflt")), QStringLiteral("dflt"));

    const QString folder = QStringLiteral("C:\\Notes\\") + QString(600, QLatin1Char('n')) + QStringLiteral("\\");
    QVERIFY(ini.WriteText(QStringLiteral("CURRENTSET"), QStringLiteral("WorkingFolder"), folder));
    QVERIFY(ini.WriteText(QStringLiteral("Setup"), QStringLiteral("language"), QStringLiteral("Italiano.lng")));
    QVERIFY(ini.WriteText(QStringLiteral("Other"), QStringLiteral("y"), QString()));
    QVERIFY(!ini.WriteText(QStringLiteral("Setup"), QString(), QStringLiteral("v")));
    QCOMPARE(ini.ReadText(QStringLiteral("CurrentSet"), QStringLiteral("workingfolder")), folder);
    QCOMPARE(ini.ReadText(QStringLiteral("Setup"), QStringLiteral("Language")), QStringLiteral("Italiano.lng"));

    const QByteArray content = readAll(path);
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
    QTest::newRow("a quoted value is written in one more pair")
        << QByteArray() << "Tessaveldrimoor" << "\"Bank\"" << QByteArray("[CurrentSet]\nLastFile=\"\"Bank\"\"\n");

    QTest::newRow("two sections of one name: the key in both")
        << QByteArray("[CurrentSet]\nLastFile=First\n[Setup]\nLanguage=x\n[currentset]\nLastFile=Second\n") << "First"
        << "New" << QByteArray("[CurrentSet]\nLastFile=New\n[Setup]\nLanguage=x\n[currentset]\nLastFile=Second\n");
    QTest::newRow("two sections of one name: the key in the second only")
        << QByteArray("[CurrentSet]\nUseWorkingFolder=1\n[CURRENTSET]\nLastFile=Second\n") << "Tessaveldrimoor"
        << "New" << QByteArray("[CurrentSet]\nUseWorkingFolder=1\nLastFile=New\n[CURRENTSET]\nLastFile=Second\n");

    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[CurrentSet]\r\nLastFile=Bank\r\n") << "Bank"
                                     << "New" << QByteArray("\xEF\xBB\xBF[CurrentSet]\r\nLastFile=New\r\n");
    QTest::newRow("byte-order mark before a remark")
        << QByteArray("\xEF\xBB\xBF; notes\n[CurrentSet]\nLastFile=Bank\n") << "Bank"
        << "New" << QByteArray("\xEF\xBB\xBF; notes\n[CurrentSet]\nLastFile=New\n");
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
    if (!content.isNull())
        writeAll(path, content);
    CIni ini;
    ini.SetFile(path);
    QCOMPARE(ini.ReadText(Setting::LastFile, QStringLiteral("Tessaveldrimoor")), read);
    QVERIFY(ini.WriteText(Setting::LastFile, written));
    QCOMPARE(readAll(path), after);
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
    QTest::newRow("sign and blanks") << "  -1" << 10 << 0xFFFFFFFFu;
    QTest::newRow("overflow saturates") << "99999999999" << 10 << 0xFFFFFFFFu;
    QTest::newRow("hex") << "1aF" << 16 << 0x1AFu;
    QTest::newRow("binary") << "1012" << 2 << 5u;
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
    QCOMPARE(ini.ReadNumber(QStringLiteral("S"), QStringLiteral("K"), 0, base), uint32_t(value));
}

void TestApp::iniBadFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("binary") << QByteArray("\0\xff[\x01=\n=\n[]\n", 11);
    QTest::newRow("no sections") << QByteArray("Language=Italiano.lng\n");
    QTest::newRow("unclosed section") << QByteArray("[Setup\nLanguage=Italiano.lng\n");
    QTest::newRow("huge line") << QByteArray(1 << 20, '[');
}

void TestApp::iniBadFiles()
{
    QFETCH(QByteArray, content);
    writeAll(m_folder->settingsFile(), content);
    CIni ini;
    ini.SetFile(m_folder->settingsFile());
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
    writeAll(path, content);
    const QFile::Permissions folderMode = QFile::permissions(m_folder->path());
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                 | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                 | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(m_folder->path(), all));
    QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    // Root reads every file: the writes run as another user, to whom the file is closed.
    bool otherUser = false;
    const auto undo = [&] {
        if (otherUser && ::seteuid(0) == 0)
            otherUser = false;
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(m_folder->path(), folderMode);
    };
    const auto restore = qScopeGuard(undo);
    if (::geteuid() == 0) {
        const uid_t nobody = 65534;
        otherUser = ::seteuid(nobody) == 0;
        if (!otherUser)
            QSKIP("cannot act as another user here");
    }
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("the file stays readable here");
    CIni ini;
    ini.SetFile(path);
    QCOMPARE(ini.ReadText(Setting::Language, QStringLiteral("d")), QStringLiteral("d"));
    QCOMPARE(ini.ReadNumber(QStringLiteral("CurrentSet"), QStringLiteral("UseWorkingFolder"), 7), 7u);
    const bool written = number ? ini.WriteNumber(section, key, 5) : ini.WriteText(section, key, QStringLiteral("x"));
    undo();
    QVERIFY(!otherUser);
    QCOMPARE(readAll(path), content);
    QVERIFY(!written);
#endif
}

void TestApp::versionText_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("2.2.0.0") << fileWithVersion(2, 2, 0, 0) << "2.2.0";
    QTest::newRow("2.2.1.5") << fileWithVersion(2, 2, 1, 5) << "2.2.15";
    QTest::newRow("2.2.0.7") << fileWithVersion(2, 2, 0, 7) << "2.2.7";
    QTest::newRow("no version block") << QByteArray("just bytes") << ".0";
    QTest::newRow("empty file") << QByteArray() << ".0";
}

void TestApp::versionText()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    writeAll(m_folder->programFile(), file);
    QCOMPARE(m_app->GetVersionText(), expected);
}

void TestApp::scrambledFixedTexts()
{
    QCOMPARE(CArchiveApp::ScrambleText(CArchiveApp::ScrambleText(QByteArray("00012345"))), QByteArray("00012345"));
    // The test program carries the real version block, as the program does.
    m_app->SetProgramFilePath(QCoreApplication::applicationFilePath());
    QCOMPARE(m_app->GetVersionText(), QStringLiteral("2.2.0"));
}

void TestApp::firstStartAbortWritesNothing()
{
    bool sawLanguageDialog = false;
    bool helpShown = false;
    QStringList listed;
    queueModalSteps({[&](QWidget *shown) {
        sawLanguageDialog = qobject_cast<CDlgLng *>(shown) != nullptr;
        auto *combo = shown->findChild<QComboBox *>();
        for (int i = 0; combo && i < combo->count(); ++i)
            listed << combo->itemText(i);
        // Help works before any language names a help file: the default one sits beside the program.
        QTest::keyClick(shown, Qt::Key_F1);
        helpShown = m_app->HelpViewer() && m_app->HelpViewer()->isVisible();
        clickItem(shown, Ctl::SelectLanguage::Abort);
    }});
    QVERIFY(!m_app->InitInstance());
    QVERIFY(sawLanguageDialog);
    QVERIFY(m_boxes->shown().isEmpty());
    QCOMPARE(m_app->LastHelpContext(), Dlg::SelectLanguage);
    QVERIFY(helpShown);
    QCOMPARE(listed, (QStringList{"Deutsch", "English", "Espanol", "Francais", "Italiano"}));
    QVERIFY(!QFile::exists(m_folder->settingsFile()));
    QVERIFY(!QFile::exists(m_folder->userStoreFile()));
}

void TestApp::chosenLanguageIsUsedAtNextStart()
{
    QString mainTitle;
    QStringList seen;
    queueModalSteps({[](QWidget *shown) {
                         auto *combo = shown->findChild<QComboBox *>();
                         combo->setCurrentIndex(combo->findText(QStringLiteral("Italiano")));
                         clickItem(shown, Ctl::SelectLanguage::Ok);
                     },
                     [&](QWidget *main) {
                         mainTitle = main->windowTitle();
                         clickItem(main, Ctl::Exit);
                     }},
                    &seen);
    QVERIFY(!m_app->InitInstance());
    QCOMPARE(seen, (QStringList{"CDlgLng", "CArchiveDlg"}));
    QCOMPARE(CIni(m_app->m_ini).ReadText(QStringLiteral("Setup"), QStringLiteral("Language")), QStringLiteral("Italiano.lng"));
    QVERIFY(mainTitle.startsWith(QStringLiteral("Tessaveldrimoor - ")));
    QVERIFY(mainTitle.endsWith(QStringLiteral(" - ") + m_app->m_strTitleSuffix));
    QVERIFY(!m_app->m_strTitleSuffix.isEmpty());
    QVERIFY(m_app->m_strDonationRecipient.contains(QLatin1Char('@')));

    // Next start: straight to the main window, in Italian.
    CArchiveApp second;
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
    QVERIFY(second.m_language.IsLoaded());
    QCOMPARE(exitCaption, second.m_language.Translate(QStringLiteral("&Exit")));
    QVERIFY(exitCaption != QStringLiteral("&Exit"));
}

// The setting names the language in other letters than the shipped file: where file names
// have case, start-up cannot load it, and choosing that language must open the program.
void TestApp::storedLanguageInOtherLetterCase()
{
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
    QCOMPARE(m_app->m_language.GetFileName(), m_folder->filePath(QStringLiteral("Deutsch.lng")));
    QCOMPARE(m_app->m_ini.ReadText(Setting::Language), QStringLiteral("Deutsch.lng"));
}

void TestApp::renamedProgramReadsItsOwnSettings()
{
    writeAll(m_folder->filePath(QStringLiteral("Notes.ini")), "[Setup]\nLanguage=Italiano.lng\n");
    writeAll(m_folder->filePath(QStringLiteral("Safe")), "program");
    m_app->SetProgramFilePath(m_folder->filePath(QStringLiteral("Safe")));
    QCOMPARE(m_app->Title(), QStringLiteral("Safe"));
    QStringList seen;
    queueModalSteps({pressItem(Ctl::SelectLanguage::Abort)}, &seen);
    m_app->InitInstance();
    QCOMPARE(seen, QStringList{"CDlgLng"}); // Notes.ini is not Safe's settings file
    QCOMPARE(m_app->m_ini.GetFile(), m_folder->filePath(QStringLiteral("Safe.ini")));

    QVERIFY(m_app->WriteProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainTop"), 17));
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainTop"), 0), 17);
    QVERIFY(QFile::exists(m_folder->path() + QStringLiteral("userstore/ZEMRIT/Safe.conf")));
    QCOMPARE(m_app->GetProfileInt(QStringLiteral("CurrentSet"), QStringLiteral("MainLeft"), 0), 0);
}

void TestApp::portableAndInstalledCopies_data()
{
    // Whether the program folder takes new files. The tests run as root, who may write
    // anywhere, so the check start-up asks is replaced rather than the folder made read-only.
    QTest::addColumn<bool>("writable");
    QTest::newRow("portable: the program folder can be written") << true;
    QTest::newRow("installed: the program folder cannot be written") << false;
}

void TestApp::portableAndInstalledCopies()
{
    QFETCH(bool, writable);
    const ScopedHome home;
    const QString userSettings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                               + QStringLiteral("/ZEMRIT/Tessaveldrimoor.ini");
    QVERIFY(userSettings.startsWith(home.path()));
    const QString userFolder = home.path() + QStringLiteral("Documents/Tessaveldrimoor/");
    const QString settings = writable ? m_folder->settingsFile() : userSettings;
    const QString workingFolder = writable ? m_folder->path() : userFolder;
    const auto check = [writable](const QString &) { return writable; };

    // First start: the language is asked, the main window works in the default folder
    // and a new archive is saved there.
    m_app->SetProgramFolderCheck(check);
    QString shownFolder;
    QStringList seen;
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
    QCOMPARE(seen, (QStringList{"CDlgLng", "CArchiveDlg", "CSalva", "CSalva"}));
    QCOMPARE(m_app->IsPortable(), writable);
    QCOMPARE(m_app->m_ini.GetFile(), settings);
    QCOMPARE(shownFolder, workingFolder);
    QVERIFY(m_boxes->shown().isEmpty());
    QVERIFY(QFile::exists(workingFolder + QStringLiteral("Bank.kvn")));
    QCOMPARE(CIni(m_app->m_ini).ReadText(Setting::Language), QStringLiteral("Italiano.lng"));
    // Nothing lands in the other place.
    QCOMPARE(QFile::exists(m_folder->settingsFile()), writable);
    QCOMPARE(QFile::exists(m_folder->filePath(QStringLiteral("Bank.kvn"))), writable);
    QCOMPARE(QFile::exists(userSettings), !writable);
    QCOMPARE(QFileInfo::exists(userFolder), !writable);

    // Next start: the language is kept and the last archive is selected.
    CArchiveApp second;
    m_folder->applyTo(&second);
    second.SetProgramFolderCheck(check);
    bool mainFirst = false;
    QString selected;
    queueModalSteps({[&](QWidget *shown) {
        mainFirst = qobject_cast<CArchiveDlg *>(shown) != nullptr;
        const CMyListBox *list = static_cast<CDialog *>(shown)->Item<CMyListBox>(Ctl::ArchiveList);
        selected = list->GetText(list->GetCurSel());
        clickItem(shown, Ctl::Exit);
    }});
    QVERIFY(!second.InitInstance());
    QVERIFY(mainFirst);
    QVERIFY(second.m_language.IsLoaded());
    QCOMPARE(selected, QStringLiteral("Bank"));
}

void TestApp::helpOpensTheTopicOrSaysItFailed()
{
    m_app->SetHelpFilePath(m_folder->filePath(QStringLiteral("Missing.html")));
    m_app->HtmlHelp(Dlg::Main);
    QCOMPARE(m_boxes->shown().size(), 1);
    QCOMPARE(m_boxes->last().text, QStringLiteral("Failed to launch help."));

    // F1 in a dialog asks for its own topic, in the file the language names.
    QCOMPARE(m_app->m_language.Load(m_folder->filePath(QStringLiteral("English.lng")), true), 0);
    QCOMPARE(m_app->HelpFilePath(), m_folder->filePath(QStringLiteral("Tessaveldrimoor.html")));
    m_app->m_strProgramFolder = m_folder->path();
    m_app->m_ini.SetFile(m_folder->settingsFile());
    CDlgLng dialog;
    queueModalSteps({[](QWidget *shown) {
        QTest::keyClick(shown, Qt::Key_F1);
        clickItem(shown, Ctl::SelectLanguage::Abort);
    }});
    dialog.DoModal();
    QCOMPARE(m_app->LastHelpContext(), Dlg::SelectLanguage);
    QVERIFY(m_app->HelpViewer());
    QCOMPARE(m_boxes->shown().size(), 1);
}

QTEST_MAIN(TestApp)
#include "tst_app.moc"
