#pragma once
#include "core/settings/CIni.h"
#include "framework/CAppBase.h"
#include "lang/CLanguage.h"

#include <QByteArray>
#include <QString>
#include <functional>

// The application object: start-up, the settings file, the catalogue and the fixed
// texts every window needs. One exists for the whole run (see theApp()).
class CArchiveApp : public CAppBase
{
public:
    CArchiveApp();
    ~CArchiveApp() override;

    // Start-up and the whole run; always false, the program then ends.
    bool InitInstance();

    QString GetVersionText() const;
    QString LoadText(int id) const override { return m_language.LoadText(id); }

    // The program's texts in the language in use.
    CLanguage &Language() { return m_language; }
    const CLanguage &Language() const { return m_language; }
    // The help file that the loaded language names, in the folder of the help file in
    // use; nothing changes when the language names none. Asked for after a load.
    void UseLanguageHelpFile();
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

    // A copy of the program whose folder the user can write is portable: settings and,
    // by default, archives stay in that folder. An installed copy keeps them in the
    // user's folders (ProgramLocations). Decided by start-up.
    bool IsPortable() const { return m_bPortable; }
    // The check start-up asks; tests replace it, since they run as root, who may write
    // into any folder.
    using FolderCheck = std::function<bool(const QString &folder)>;
    void SetProgramFolderCheck(FolderCheck check) { m_programFolderCheck = std::move(check); }
    // The working folder until the user remembers another one: the program folder of a
    // portable copy, a folder among the user's documents for an installed one. It may not
    // exist yet.
    QString DefaultWorkingFolder() const;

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
};

// The running application object.
inline CArchiveApp *theApp()
{
    return static_cast<CArchiveApp *>(AfxGetApp());
}

