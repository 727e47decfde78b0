#pragma once
#include "CoreTestSupport.h"
#include "framework/HttpTypes.h"
#include "framework/MessageBoxTypes.h"
#include "print/CPrintDialog.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>

class CAppBase;
class CArchiveApp;
class CArchiveDlg;
class QWidget;

// Answers the application's message boxes from a script and records each one.
class MessageBoxScript
{
public:
    explicit MessageBoxScript(CAppBase *app);
    ~MessageBoxScript();

    void answer(int answer) { m_answers.append(answer); }    // next box's answer
    const QList<MessageBoxRecord> &shown() const { return m_shown; }
    MessageBoxRecord last() const { return m_shown.isEmpty() ? MessageBoxRecord{} : m_shown.last(); }
    void clear() { m_shown.clear(); }
    // Runs a step when a box is shown (before it is answered).
    void onShow(std::function<void(const MessageBoxRecord &)> step) { m_onShow = std::move(step); }

private:
    CAppBase *m_app;
    QList<int> m_answers;
    QList<MessageBoxRecord> m_shown;
    std::function<void(const MessageBoxRecord &)> m_onShow;
};

// Answers the application's HTTP requests from a table, by address, and records each
// request; tells the connection state. No socket opens. Addresses not in the table get 404.
// A scripted server's answer: the reply, given after delayMs.
struct ScriptedReply : HttpReply
{
    int delayMs = 0;
};

class HttpScript
{
public:
    explicit HttpScript(CAppBase *app);
    ~HttpScript();

    void serve(const QString &url, const ScriptedReply &reply) { m_replies.insert(url, reply); }
    void setState(NetworkState state) { m_state = state; }
    const QList<HttpRequest> &requests() const { return m_requests; }
    // Runs a step when a request arrives (before it is answered).
    void onRequest(std::function<void(const HttpRequest &)> step) { m_onRequest = std::move(step); }

    static ScriptedReply answer(int status, const QByteArray &body = QByteArray(), int delayMs = 0);
    static ScriptedReply failure(HttpReply::Outcome outcome);

private:
    static HttpReply respond(const HttpRequest &request, const ScriptedReply &scripted);

    CAppBase *m_app;
    QHash<QString, ScriptedReply> m_replies;
    QList<HttpRequest> m_requests;
    NetworkState m_state = NetworkState::Online;
    std::function<void(const HttpRequest &)> m_onRequest;
};

// Takes the web addresses the program hands to the desktop and records them. The desktop
// "opens" them, or with setAccepts(false) cannot, so that the program's fallback runs.
class UrlOpenerScript
{
public:
    explicit UrlOpenerScript(CAppBase *app);
    ~UrlOpenerScript();

    void setAccepts(bool accepts) { m_bAccepts = accepts; }
    const QList<QUrl> &urls() const { return m_urls; }

private:
    CAppBase *m_app;
    QList<QUrl> m_urls;
    bool m_bAccepts = true;
};

// A program folder of its own for one test: a stand-in program file, the shipped
// language and help files beside it, and a per-user store in the same temporary folder.
class ProgramFolder
{
public:
    explicit ProgramFolder(const QString &programName = QStringLiteral("Tessaveldrimoor"), bool withLanguages = true);
    QString path() const;                        // with a trailing separator
    QString programFile() const;
    QString settingsFile() const;
    QString filePath(const QString &name) const; // a file in the program folder
    QString userStoreFile() const;               // where the per-user store lands
    void applyTo(CAppBase *app) const;           // program file path and store folder
    // Everything start-up derives from the program file: the stores, the settings file,
    // the program folder (no language is loaded).
    void prepare(CArchiveApp *app) const;
    bool isValid() const { return m_dir.isValid(); }

    static QString shippedLanguageFolder();

private:
    QTemporaryDir m_dir;
    QString m_programName;
};

// The working folder remembered in the settings file, as a user's choice is: the next main
// window starts in it.
void rememberWorkingFolder(CArchiveApp *app, const QString &folder);

// A main window, initialised but not shown, made the application's main window.
std::unique_ptr<CArchiveDlg> createMainWindow(CArchiveApp *app);

// The steps of a modal sequence: one step per modal dialog, in the order the dialogs
// appear. While a step runs, the next one waits for a dialog that step opens; once it has
// ended, the next may act again on a dialog that stayed open. The class name of each
// dialog met goes to *seen. While steps are queued, a dialog that no step is left for is
// closed after kModalTimeoutMs and fails the test instead of waiting for ever; a new
// queue, or the end of the test (finishModalSteps), fails the test when a step is left
// whose dialog never came. Steps never act after their test. Queue them before the call
// that opens the first dialog, never from within a step.
using ModalStep = std::function<void(QWidget *)>;
constexpr int kModalTimeoutMs = 10000;
void queueModalSteps(QList<ModalStep> steps, QStringList *seen = nullptr, QWidget *notThis = nullptr);
void finishModalSteps();

// Steps for the password prompt, a dialog's buttons and the folder chooser (a null
// folder cancels it; a folder it refuses cancels it too, so that the test fails instead
// of waiting). Text is typed as a user types it.
ModalStep typePassword(const QString &password);
ModalStep pressItem(int id);
ModalStep chooseFolder(const QString &folder);

// What every GUI test sets on the program's global test seams (saves, backup faults, the
// print dialog, modal steps) is undone when this goes, also after a failure; the modal
// steps left are checked first.
class TestHooksGuard : public CoreHooksGuard
{
public:
    TestHooksGuard() = default;
    ~TestHooksGuard();

    void setPrintResponder(CPrintDialog::Responder responder);
};

// What a GUI test starts from, new for each test: the application object on a program
// folder of its own (see ProgramFolder: settings file and per-user store in it,
// QStandardPaths in test mode), scripted message boxes, a working folder of its own
// remembered as a user's is, and the global test seams set through m_hooks. A test class
// derives from it, calls startProgram() in init() and stopProgram() in cleanup().
class ProgramFixture
{
public:
    enum class Start {
        Ready,           // as after start-up, with the working folder remembered
        NoWorkingFolder, // as after start-up, nothing written to the settings file yet
        Bare,            // program file and per-user store only: the test runs start-up itself
    };

protected:
    ProgramFixture();
    ~ProgramFixture();
    ProgramFixture(const ProgramFixture &) = delete;
    ProgramFixture &operator=(const ProgramFixture &) = delete;

    // False when a folder could not be made. Without languages, the program folder holds
    // no language and no help file.
    bool startProgram(Start start = Start::Ready, bool withLanguages = true);
    // Checks the modal steps left, undoes the seams and ends the program.
    void stopProgram();
    QString workFile(const QString &name) const; // a file in the working folder (Ready)

    std::unique_ptr<TestHooksGuard> m_hooks;
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<CArchiveApp> m_app;
    std::unique_ptr<MessageBoxScript> m_boxes;
};

// The password the main window holds for the open archive, as the user sees it: Save's
// dialog offers it (and is aborted here). Empty when no save dialog came.
QString passwordOfferedToSave(CArchiveDlg &window);

// The main window's list of archives as the user sees it: its names in their order, the
// selected one (empty for none). select() selects the archive of that name, or nothing when
// the list has no such name.
QStringList listEntries(const CArchiveDlg &window);
QString selectedEntry(const CArchiveDlg &window);
void select(CArchiveDlg &window, const QString &name);

// Clicks the control of that number in a dialog.
void clickItem(QWidget *dialog, int id);
// Sets the text of the control of that number.
void setItemText(QWidget *dialog, int id, const QString &text);
