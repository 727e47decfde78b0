#pragma once
#include "framework/HttpTypes.h"
#include "framework/MessageBoxTypes.h"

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

// What a main-window test starts from: the application object on a program folder of its
// own, scripted message boxes, and a working folder of its own, remembered as a user's is.
// False when the working folder could not be made.
bool startProgram(std::unique_ptr<CArchiveApp> &app, std::unique_ptr<ProgramFolder> &folder,
                  std::unique_ptr<QTemporaryDir> &work, std::unique_ptr<MessageBoxScript> &boxes);

// A main window, initialised but not shown, made the application's main window.
std::unique_ptr<CArchiveDlg> createMainWindow(CArchiveApp *app);

// An archive as the program writes it (version 2), and one in the old version-1 layout:
// "Tessaveldrimoor1", the same fields, no marker. False when it could not be written.
bool writeArchiveFile(const QString &path, const QByteArray &text, const QByteArray &password);
bool writeVersion1ArchiveFile(const QString &path, const QByteArray &text, const QByteArray &password);

QByteArray readAll(const QString &path);
void writeAll(const QString &path, const QByteArray &content);

// Runs step once a new modal dialog (other than the one given) is showing, within the
// test function that asked: it never acts on a later test's dialog, and it stops looking
// after a while. Use before the call that opens the dialog.
void whenModalShown(std::function<void(QWidget *)> step, QWidget *notThis = nullptr);

// The steps of a modal sequence: one step per modal dialog, in the order the dialogs
// appear (a step may act again on a dialog that stayed open). The class name of each
// dialog met goes to *seen. While steps are queued, a dialog that no step is left for is
// closed after kModalTimeoutMs and fails the test instead of waiting for ever; a new
// queue, or the end of the test (finishModalSteps), fails the test when a step is left
// whose dialog never came. Steps never act after their test.
using ModalStep = std::function<void(QWidget *)>;
constexpr int kModalTimeoutMs = 10000;
void queueModalSteps(QList<ModalStep> steps, QStringList *seen = nullptr, QWidget *notThis = nullptr);
void finishModalSteps();

// Steps for the password prompt and a dialog's buttons.
ModalStep typePassword(const QString &password);
ModalStep pressItem(int id);

// What every test sets on the program's global test seams (saves, key-derivation costs,
// backup faults, print and message-box responders, modal steps) is undone when this goes,
// also after a failure; the derived keys are wiped.
class TestHooksGuard
{
public:
    TestHooksGuard() = default;
    ~TestHooksGuard();
    TestHooksGuard(const TestHooksGuard &) = delete;
    TestHooksGuard &operator=(const TestHooksGuard &) = delete;
};

// Clicks the control of that number in a dialog.
void clickItem(QWidget *dialog, int id);
// Sets the text of the control of that number.
void setItemText(QWidget *dialog, int id, const QString &text);
