#pragma once
#include "core/settings/CIni.h"
#include "framework/CAppBase.h"
#include "resources/CLanguage.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class CArchiveDlg;
class QTranslator;
class StartFolderRead;

// The application object: start-up, the settings file, the catalogue and the fixed
// texts every window needs. One exists for the whole run (see theApp()).
class CArchiveApp : public CAppBase
{
public:
    CArchiveApp();
    ~CArchiveApp() override;

    // Start-up and the whole run; always false, the program then ends.
    bool InitInstance();
    // The start-up up to the main window, made the main window and initialised, not yet
    // shown; none when the user cancels the choice of language.
    std::unique_ptr<CArchiveDlg> StartMainWindow();

    // An archive to open (absolute path), from the command line, the file manager or a later
    // start of the program; empty only brings the window to the front. Before the main
    // window exists the latest one waits for it.
    void OpenFile(const QString &file);

    QString GetVersionText() const;
    QString LoadText(int id) const override { return m_language.LoadText(id); }
    void ReportUrlNotOpened(const QString &address, int openResult) override;

    // The program's texts in the language in use.
    CLanguage &Language() { return m_language; }
    const CLanguage &Language() const { return m_language; }
    // Puts the loaded language to use beyond the program's own texts, asked for after a
    // load: the help file that it names, in the folder of the help file in use (nothing
    // changes when it names none), and the toolkit's translation that it names (its
    // buttons, standard dialogs and menus), or none.
    void UseLoadedLanguage();
    // The settings file.
    CIni &Ini() { return m_ini; }
    const CIni &Ini() const { return m_ini; }
    // The program's folder as start-up found it: the language files and, in a portable
    // copy, the settings file and the archives are there. Tests set one of their own.
    QString ProgramFolderPath() const { return m_strProgramFolder; }
    void SetProgramFolderPath(const QString &folder) { m_strProgramFolder = folder; }
    // Texts of the main window's caption and of the donation page, set by start-up.
    QString TitleSuffix() const { return m_strTitleSuffix; }
    void SetTitleSuffix(const QString &suffix) { m_strTitleSuffix = suffix; }
    QString DonationRecipient() const { return m_strDonationRecipient; }
    void SetDonationRecipient(const QString &recipient) { m_strDonationRecipient = recipient; }

    // A portable copy keeps its settings and, by default, its archives in the program
    // folder; an installed copy keeps them in the user's folders (ProgramLocations).
    // Decided by start-up.
    bool IsPortable() const { return m_bPortable; }
    // Whether the program folder can be written, as start-up asks it; tests replace it,
    // since they run as root, who may write into any folder.
    using FolderCheck = std::function<bool(const QString &folder)>;
    void SetProgramFolderCheck(FolderCheck check) { m_programFolderCheck = std::move(check); }
    // The working folder until the user remembers another one: the program folder of a
    // portable copy, a folder among the user's documents for an installed one. It may not
    // exist yet.
    QString DefaultWorkingFolder() const;
    // The working folder the settings name for the start: the remembered one, else the
    // default one.
    QString StartWorkingFolder() const;
    // The clean-up and reading of the working folder that the program's start began while
    // it built the main window, when it is for `folder`; else none, and whatever was begun
    // is waited for and dropped. Asked for once, by the main window's start.
    std::unique_ptr<StartFolderRead> TakeStartFolderRead(const QString &folder);

    // A setting of the per-user store by its name.
    using CAppBase::GetProfileInt;
    using CAppBase::WriteProfileInt;
    int GetProfileInt(Setting setting) const;
    bool WriteProfileInt(Setting setting, int value);

    static QByteArray ScrambleText(const char *text);
    static QByteArray ScrambleText(const QByteArray &text);

private:
    QString m_strProgramFolder;
    CLanguage m_language;
    CIni m_ini;
    QString m_strTitleSuffix;
    QString m_strDonationRecipient;
    bool m_bPortable = true;
    FolderCheck m_programFolderCheck;
    std::unique_ptr<QTranslator> m_toolkitTranslation;
    std::unique_ptr<StartFolderRead> m_startRead;
    QString m_strStartFile;
};

// The running application object.
inline CArchiveApp *theApp()
{
    return static_cast<CArchiveApp *>(AfxGetApp());
}

