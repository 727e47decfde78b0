#include "app/CArchiveApp.h"

#include "app/CArchiveDlg.h"
#include "app/CVersionInfo.h"
#include "core/backup/StartFolderRead.h"
#include "core/history/HistorySettings.h"
#include "core/settings/ProgramLocations.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "core/store/FormatConstants.h"
#include "core/store/Rc4Crypt.h"
#include "core/store/Scramble.h"
#include "framework/OpenUrl.h"
#include "framework/Paths.h"
#include "app/CDlgLng.h"
#include "resources/ResourceIds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <utility>

CArchiveApp::CArchiveApp()
{
    SetQuestionIconId(Ico::SystemQuestion);
    SetSizeGripNameId(Str::NameSizeGrip);
}

CArchiveApp::~CArchiveApp() = default;

// A bare pointer carries no length, so the text must end with a zero byte; bytes that may contain
// zeros belong in the QByteArray overload. InitInstance uses this one to turn stored scrambled
// strings into readable text.
QByteArray CArchiveApp::ScrambleText(const char *text)
{
    return ScrambleBytes(text);
}

QByteArray CArchiveApp::ScrambleText(const QByteArray &text)
{
    return ScrambleBytes(text);
}

bool CArchiveApp::InitInstance()
{
    if (std::unique_ptr<CArchiveDlg> mainWindow = StartMainWindow()) {
        mainWindow->DoModal();
        SetMainWnd(nullptr);
    }
    return false;
}

std::unique_ptr<CArchiveDlg> CArchiveApp::StartMainWindow()
{
    SetRegistryKey(ProgramLocations::kOrganisation);

    // The settings file and the help file follow the program file's path and name.
    const QFileInfo program(ProgramFilePath());
    const QString folder = ProgramFolder();
    // The default help file sits beside the program under its name; ours are HTML.
    SetHelpFilePath(folder + program.completeBaseName() + QStringLiteral(".html"));
    m_strProgramFolder = folder;
    // An installed copy keeps the settings in the user's folders: beside the program they
    // could not be written, or would go when the program is uninstalled.
    m_bPortable = ProgramLocations::IsPortable(folder, m_programFolderCheck);
    m_ini.SetFile(ProgramLocations::SettingsFile(folder, program.completeBaseName(), m_bPortable));

    CRandomRange::SetMessageSink([this](const QString &text) { MessageBox(text, Box::Ok); });
    SetDefaultKey(DefaultKeyFromHex(m_ini.ReadText(Setting::DefaultKeyHex)));
    ArchiveFile::UseKdfSetting(m_ini.ReadText(Setting::NewArchiveKdf));
    HistorySettings::Use(m_ini);

    // The working folder's clean-up and reading go on while the language loads and the
    // main window is built; the window takes what they read. Only for a start that goes
    // straight to the main window, in a folder that is there: a first start, or one that
    // asks for the language, changes nothing before the main window comes.
    const QString languagePath = m_strProgramFolder + m_ini.ReadText(Setting::Language);
    const QString workingFolder = StartWorkingFolder();
    if (!workingFolder.isEmpty() && QFileInfo(workingFolder).isDir() && QFileInfo(languagePath).isFile())
        m_startRead = std::make_unique<StartFolderRead>(workingFolder);

    if (!languagePath.isEmpty() && m_language.Load(languagePath) == 0) {
        UseLoadedLanguage();
    } else {
        // The folder may change while the user chooses: the window reads it afresh.
        m_startRead.reset();
        CDlgLng languageDialog;
        if (languageDialog.DoModal() == IDCANCEL)
            return nullptr;
    }

    auto mainWindow = std::make_unique<CArchiveDlg>();
    SetMainWnd(mainWindow.get());
    m_strTitleSuffix = QString::fromLocal8Bit(ScrambleText(reinterpret_cast<const char *>(FormatConstants::kTitleSuffixScrambled)));
    m_strDonationRecipient =
        QString::fromLocal8Bit(ScrambleText(reinterpret_cast<const char *>(FormatConstants::kDonationRecipientScrambled)));
    mainWindow->EnsureCreated();
    m_startRead.reset(); // not taken: the window's folder was another, or there was none
    if (!m_strStartFile.isEmpty())
        mainWindow->OpenArchiveFile(std::exchange(m_strStartFile, QString()));
    return mainWindow;
}

void CArchiveApp::OpenFile(const QString &file)
{
    auto *window = qobject_cast<CArchiveDlg *>(GetMainWnd());
    if (!window) {
        if (!file.isEmpty())
            m_strStartFile = file;
        return;
    }
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    if (!file.isEmpty())
        window->OpenArchiveFile(file);
}

namespace {

// A long web address as lines a message box can show whole: broken before an "&" (or
// anywhere, for a part without one) so that no line is longer than kLine characters.
// Joined again, the lines are the address.
QString AddressInLines(const QString &address)
{
    constexpr int kLine = 64;
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < address.size();) {
        qsizetype next = address.indexOf(QLatin1Char('&'), i + 1);
        if (next < 0)
            next = address.size();
        QString part = address.mid(i, next - i);
        i = next;
        if (!line.isEmpty() && line.size() + part.size() > kLine) {
            lines << line;
            line.clear();
        }
        line += part;
        while (line.size() > kLine) {
            lines << line.left(kLine);
            line.remove(0, kLine);
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void CArchiveApp::ReportUrlNotOpened(const QString &address, int openResult)
{
    int reason = Str::UrlBrowserNotStarted;
    switch (openResult) {
    case OpenResult::NoAssociation:
        reason = Str::UrlNoBrowser;
        break;
    case OpenResult::FileNotFound:
        reason = Str::UrlBrowserMissing;
        break;
    case OpenResult::AccessDenied:
        reason = Str::UrlBrowserNotProgram;
        break;
    default:
        break;
    }
    MessageBox(m_language.FormatMessageText(Str::UrlNotOpened, {AddressInLines(address), m_language.LoadText(reason)}),
               Box::Ok | Box::IconWarning);
}

void CArchiveApp::UseLoadedLanguage()
{
    const QString name = m_language.HelpFileName();
    if (!name.isEmpty()) {
        const QString folder = QFileInfo(HelpFilePath()).path();
        SetHelpFilePath(WithTrailingSeparator(QDir::toNativeSeparators(folder)) + name);
    }

    // The toolkit speaks the language chosen in the program, not the desktop's.
    if (m_toolkitTranslation) {
        // Taken out before it is destroyed, so that a second language choice does not pile up on
        // the first. If the new language names no toolkit translation, none stays installed.
        QCoreApplication::removeTranslator(m_toolkitTranslation.get());
        m_toolkitTranslation.reset();
    }
    const QString toolkitLanguage = m_language.ToolkitLanguage();
    if (toolkitLanguage.isEmpty())
        return;
    auto translation = std::make_unique<QTranslator>();
    // For "de" this loads qtbase_de. Qt does not take ownership of an installed translator, so the
    // member keeps it alive; if either step fails, the local pointer discards it.
    if (translation->load(QStringLiteral("qtbase_") + toolkitLanguage, QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translation.get()))
        m_toolkitTranslation = std::move(translation);
}

QString CArchiveApp::DefaultWorkingFolder() const
{
    // Relies on the flag and folder that InitInstance sets.
    return m_bPortable ? m_strProgramFolder : ProgramLocations::UserWorkingFolder(Title());
}

QString CArchiveApp::StartWorkingFolder() const
{
    const QString defaultFolder = DefaultWorkingFolder();
    if (m_ini.ReadNumber(Setting::UseWorkingFolder) != 0)
        return m_ini.ReadText(Setting::WorkingFolder, defaultFolder);
    return defaultFolder;
}

std::unique_ptr<StartFolderRead> CArchiveApp::TakeStartFolderRead(const QString &folder)
{
    std::unique_ptr<StartFolderRead> read = std::move(m_startRead);
    if (read && read->Folder() != folder)
        read.reset();
    return read;
}

QString CArchiveApp::GetVersionText() const
{
    const CVersionInfo version(ProgramFilePath());
    QString build = version.GetProductVersionLow();
    // With the dots gone, atoi reads the low part as one number and drops leading zeros: high 2
    // and low "0.12" give "012", then 12, and so "2.12". An empty low part gives 0.
    build.remove(QLatin1Char('.'));
    return QStringLiteral("%1.%2").arg(version.GetProductVersionHigh()).arg(std::atoi(build.toLatin1().constData()));
}

int CArchiveApp::GetProfileInt(Setting setting) const
{
    const SettingSpec &spec = SpecOf(setting);
    // Settings kept in the settings file go through m_ini instead; the assertion catches a mix-up
    // in debug builds only.
    Q_ASSERT(spec.store == SettingSpec::UserStore);
    return GetProfileInt(spec.section, spec.key, int(spec.defaultNumber));
}

bool CArchiveApp::WriteProfileInt(Setting setting, int value)
{
    const SettingSpec &spec = SpecOf(setting);
    Q_ASSERT(spec.store == SettingSpec::UserStore);
    return WriteProfileInt(spec.section, spec.key, value);
}
