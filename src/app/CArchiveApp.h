#pragma once
#include "app/CIni.h"
#include "framework/CAppBase.h"
#include "lang/CLanguage.h"

#include <QByteArray>
#include <QString>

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

    static QByteArray ScrambleText(const char *text);
    static QByteArray ScrambleText(const QByteArray &text);

    QString m_strProgramFolder;
    CLanguage m_language;
    CIni m_ini;
    QString m_strTitleSuffix;
    QString m_strDonationRecipient;
};

// The running application object.
inline CArchiveApp *theApp()
{
    return static_cast<CArchiveApp *>(AfxGetApp());
}

// Settings keys, section by section.
namespace SettingsKeys {
inline const QString Setup = QStringLiteral("Setup");
inline const QString Language = QStringLiteral("Language");
inline const QString CurrentSet = QStringLiteral("CurrentSet");
inline const QString UseWorkingFolder = QStringLiteral("UseWorkingFolder");
inline const QString WorkingFolder = QStringLiteral("WorkingFolder");
inline const QString LastFile = QStringLiteral("LastFile");
inline const QString MainTop = QStringLiteral("MainTop");
inline const QString MainBottom = QStringLiteral("MainBottom");
inline const QString MainLeft = QStringLiteral("MainLeft");
inline const QString MainRight = QStringLiteral("MainRight");
} // namespace SettingsKeys
