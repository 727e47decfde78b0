#pragma once
#include "framework/HttpTypes.h"
#include "framework/MessageBoxTypes.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CDialog;
class MnemonicKeyFilter;
class QUrl;
class QWidget;

// The application object of the framework layer: the program file and its title, the
// one message box function, help, and the per-user store. The program's own
// application class derives from it; exactly one exists while the program runs.
class CAppBase
{
public:
    CAppBase();
    virtual ~CAppBase();
    CAppBase(const CAppBase &) = delete;
    CAppBase &operator=(const CAppBase &) = delete;

    static CAppBase *Instance();

    // The program file; tests point it at a temporary folder.
    void SetProgramFilePath(const QString &path);
    QString ProgramFilePath() const;
    QString ProgramFolder() const; // with a trailing separator
    QString Title() const;         // base name of the program file

    // One function shows every message box: the caption is the title, the type gives
    // buttons, icon and default button. F1 opens help at helpContext, or, when that is
    // 0, at the topic of the window the box belongs to (as a classic box passes F1 on
    // to its owner). buttonTexts, where given, name the buttons in their order instead of
    // the toolkit's words (Yes, No, Cancel...); the answers stay those of the type.
    int MessageBox(const QString &text, unsigned type = Box::Ok, int helpContext = 0,
                   const QStringList &buttonTexts = {});
    using Responder = std::function<int(const MessageBoxRecord &)>;
    void SetMessageBoxResponder(Responder responder); // tests answer boxes here
    // The answer of a box of that type ended by its Cancel or No (OK on a lone OK box).
    static int CancelAnswerOf(unsigned type);

    // Ends every dialog and message box that runs modally now, other than the main window,
    // as its Cancel or No would end it. While refusing is on, a dialog or box that is about
    // to run ends that way at once, without showing.
    void EndModalRuns();
    void SetRefuseModalRuns(bool refuse) { m_bRefuseModalRuns = refuse; }
    bool RefusesModalRuns() const { return m_bRefuseModalRuns; }

    // Help: an HTML file with one anchor per context number.
    QString HelpFilePath() const { return m_strHelpFilePath; }
    void SetHelpFilePath(const QString &path) { m_strHelpFilePath = path; }
    virtual void HtmlHelp(int context);
    QWidget *HelpViewer() const; // the open viewer, if any
    int LastHelpContext() const { return m_nLastHelpContext; }
    // The help topic of a window. The framework's dialogs answer F1 with theirs; for a
    // window of the toolkit (a print dialog, a folder chooser) AddHelpKey also adds F1.
    static void SetHelpContext(QWidget *window, int context);
    static int HelpContextOf(const QWidget *window); // its own or its nearest parent's; 0 for none
    void AddHelpKey(QWidget *window, int context);

    // Per-user store of small numbers, kept apart from the settings file.
    void SetRegistryKey(const QString &organisation);
    int GetProfileInt(const QString &section, const QString &key, int defaultValue) const;
    bool WriteProfileInt(const QString &section, const QString &key, int value);
    static void SetUserStoreFolder(const QString &folder); // tests keep the store in a temporary folder

    // A string of the program's string table by number, in the active language; the
    // framework names controls with it. Empty here: the program's application has the table.
    virtual QString LoadText(int id) const;

    // The icon number that stands, in the program's dialog templates, for the style's
    // question-mark icon rather than for an icon resource (0: none does).
    void SetQuestionIconId(int id) { m_nQuestionIconId = id; }
    int QuestionIconId() const { return m_nQuestionIconId; }
    // The string that names a window's size grip for screen readers (LoadText's number).
    void SetSizeGripNameId(int id) { m_nSizeGripNameId = id; }
    int SizeGripNameId() const { return m_nSizeGripNameId; }

    CDialog *GetMainWnd() const { return m_pMainWnd; }
    void SetMainWnd(CDialog *window) { m_pMainWnd = window; }

    // One HTTP exchange, run to its end before this returns; user input waits meanwhile.
    HttpReply HttpExchange(const HttpRequest &request);
    using HttpResponder = std::function<HttpReply(const HttpRequest &)>;
    void SetHttpResponder(HttpResponder responder); // tests answer requests here, no socket opens
    // What the system says about the connection.
    NetworkState GetNetworkState() const;
    using NetworkStateProbe = std::function<NetworkState()>;
    void SetNetworkStateProbe(NetworkStateProbe probe); // tests tell the state here

    // Hands a web address to the desktop ("open" in the shell); false when it could not.
    bool ShellOpenUrl(const QUrl &url);
    // Tells the user that no browser showed the address, and why (a result of OpenUrl):
    // the address is in the box, so that it can still be opened by hand.
    virtual void ReportUrlNotOpened(const QString &address, int openResult);
    using UrlOpener = std::function<bool(const QUrl &)>;
    void SetUrlOpener(UrlOpener opener); // tests take the addresses here, no browser starts

private:
    QString m_strProgramFilePath;
    QString m_strHelpFilePath;
    QString m_strRegistryKey;
    int m_nQuestionIconId = 0;
    int m_nSizeGripNameId = 0;
    Responder m_responder;
    HttpResponder m_httpResponder;
    NetworkStateProbe m_networkStateProbe;
    UrlOpener m_urlOpener;
    CDialog *m_pMainWnd = nullptr;
    QPointer<QWidget> m_helpViewer;
    std::unique_ptr<MnemonicKeyFilter> m_mnemonicFilter; // on the whole application while it runs
    int m_nLastHelpContext = 0;
    bool m_bRefuseModalRuns = false;
};

// The accessor of the running application object.
inline CAppBase *AfxGetApp()
{
    return CAppBase::Instance();
}
