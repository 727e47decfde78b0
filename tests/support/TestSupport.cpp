/*
 * Lets a test drive the application without a user, a web server or a desktop browser. The script
 * objects install callbacks in the application object, which answer its message boxes, HTTP
 * requests and URL openings and record them, and their destructors take the callbacks out again.
 * Modal dialogs are met by one global sequence of steps, polled by a timer that goes on firing
 * inside the dialogs' own event loops. ProgramFixture ties these together: it builds hooks,
 * folder, application and message boxes in that order and takes them down so that whatever points
 * at the application goes before it.
 */
#include "TestSupport.h"

#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "core/backup/ZipBackup.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "framework/CAppBase.h"
#include "framework/CDialog.h"
#include "core/backup/ZipBackup.h"
#include "framework/CapsLockWarning.h"
#include "framework/SyncHttp.h"
#include "resources/ResourceIds.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QElapsedTimer>
#include <QDialog>
#include <QtTest>

MessageBoxScript::MessageBoxScript(CAppBase *app)
    : m_app(app)
{
    // The application keeps this callback, which captures this, so the script must not be moved
    // and must take it out before it dies.
    m_app->SetMessageBoxResponder([this](const MessageBoxRecord &record) {
        MessageBoxRecord shown = record;
        // The step sees the box before it is in m_shown, so last() called from the step still
        // gives the box before.
        if (m_onShow)
            m_onShow(shown);
        // Scripted answers are used up in order, one per box, whatever buttons the box has.
        if (!m_answers.isEmpty()) {
            shown.answer = m_answers.takeFirst();
        } else {
            // Unscripted boxes take their default button.
            const int defaultIndex = int((record.type & Box::DefButtonMask) >> 8);
            // Masked bits of 0x100 shift down to index 1, the second button: a Yes/No box then
            // answers No, an OK/Cancel box Cancel.
            switch (record.buttons()) {
            case Box::OkCancel: shown.answer = defaultIndex == 0 ? Box::IdOk : Box::IdCancel; break;
            case Box::YesNo: shown.answer = defaultIndex == 0 ? Box::IdYes : Box::IdNo; break;
            // value() gives 0 instead of asserting when the index is 3, past the last button.
            case Box::YesNoCancel: shown.answer = QList<int>{Box::IdYes, Box::IdNo, Box::IdCancel}.value(defaultIndex); break;
            case Box::RetryCancel: shown.answer = defaultIndex == 0 ? Box::IdRetry : Box::IdCancel; break;
            case Box::AbortRetryIgnore: shown.answer = QList<int>{Box::IdAbort, Box::IdRetry, Box::IdIgnore}.value(defaultIndex); break;
            default: shown.answer = Box::IdOk; break;
            }
        }
        m_shown.append(shown);
        return shown.answer;
    });
}

MessageBoxScript::~MessageBoxScript()
{
    m_app->SetMessageBoxResponder({});
}

HttpScript::HttpScript(CAppBase *app)
    : m_app(app)
{
    // The state is read at each call, so setState() also works after the script is in place.
    m_app->SetNetworkStateProbe([this] { return m_state; });
    m_app->SetHttpResponder([this](const HttpRequest &request) {
        // Recorded before the step runs, so a step that reads requests() already finds this
        // request there.
        m_requests.append(request);
        if (m_onRequest)
            m_onRequest(request);
        // The reply is looked up after the step, which may therefore still call serve(). The key
        // is the address as text and must match the one given to serve() exactly.
        return respond(request, m_replies.value(request.url.toString(), answer(404, "<html><body>Not Found</body></html>")));
    });
}

HttpScript::~HttpScript()
{
    m_app->SetHttpResponder({});
    m_app->SetNetworkStateProbe({});
}

// The answer as a server gives it: after its delay, within the request's time-out, no
// body for HEAD or a failure, and no more of it than the request reads.
HttpReply HttpScript::respond(const HttpRequest &request, const ScriptedReply &scripted)
{
    // A delay equal to the time-out already counts as too late. With a delay of 60000 and a
    // time-out of 300, the caller gets TimedOut after 300 ms. A time-out of 0 or less sets no
    // limit.
    if (request.timeoutMs > 0 && scripted.delayMs >= request.timeoutMs) {
        WaitWithoutUserInput(request.timeoutMs);
        return failure(HttpReply::TimedOut);
    }
    WaitWithoutUserInput(scripted.delayMs);
    // Only the HttpReply part is copied; the delay has done its work by now.
    HttpReply reply = scripted;
    // A limit of 0 empties the body, and a negative one leaves it whole.
    if (!reply.IsAnswered() || request.method == "HEAD")
        reply.body.clear();
    else if (request.maxBytes >= 0)
        reply.body.truncate(request.maxBytes);
    return reply;
}

ScriptedReply HttpScript::answer(int status, const QByteArray &body, int delayMs)
{
    ScriptedReply reply;
    reply.outcome = HttpReply::Answered;
    reply.status = status;
    reply.body = body;
    reply.delayMs = delayMs;
    return reply;
}

ScriptedReply HttpScript::failure(HttpReply::Outcome outcome)
{
    ScriptedReply reply;
    reply.outcome = outcome;
    return reply;
}

UrlOpenerScript::UrlOpenerScript(CAppBase *app)
    : m_app(app)
{
    // The address is recorded whether or not it is accepted, so a test can tell that the desktop
    // was asked even when it refused.
    m_app->SetUrlOpener([this](const QUrl &url) {
        m_urls.append(url);
        return m_bAccepts;
    });
}

UrlOpenerScript::~UrlOpenerScript()
{
    m_app->SetUrlOpener({});
}

QString ProgramFolder::shippedLanguageFolder()
{
    // Keeps the final slash, so that callers can append a file name directly.
    return sourcePath(QStringLiteral("src/resources/lang/"));
}

// Test mode comes first, so that standard locations looked up later are not the user's own. The
// language and help files are copied flat beside the program file.
ProgramFolder::ProgramFolder(const QString &programName, bool withLanguages)
    : m_programName(programName)
{
    QStandardPaths::setTestModeEnabled(true);
    QFile program(programFile());
    program.open(QIODevice::WriteOnly);
    program.write("stand-in program file");
    program.close();
    if (withLanguages) {
        const QDir lang(sourcePath(QStringLiteral("src/resources/lang")));
        for (const QString &name : lang.entryList({QStringLiteral("*.lng")}, QDir::Files))
            QFile::copy(lang.filePath(name), filePath(name));
        const QDir help(sourcePath(QStringLiteral("src/resources/help")));
        for (const QString &name : help.entryList({QStringLiteral("*.html")}, QDir::Files))
            QFile::copy(help.filePath(name), filePath(name));
    }
}

QString ProgramFolder::path() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString ProgramFolder::programFile() const
{
    return path() + m_programName;
}

QString ProgramFolder::settingsFile() const
{
    // Only the last suffix is dropped: "a.b.exe" gives "a.b.ini", and a name without a dot simply
    // gains ".ini".
    return path() + QFileInfo(m_programName).completeBaseName() + QStringLiteral(".ini");
}

QString ProgramFolder::filePath(const QString &name) const
{
    return path() + name;
}

QString ProgramFolder::userStoreFile() const
{
    // "userstore" must stay the folder set in applyTo(), and "ZEMRIT" the key set in prepare().
    return path() + QStringLiteral("userstore/ZEMRIT/") + QFileInfo(m_programName).completeBaseName()
        + QStringLiteral(".conf");
}

void ProgramFolder::applyTo(CAppBase *app) const
{
    app->SetProgramFilePath(programFile());
    CAppBase::SetUserStoreFolder(path() + QStringLiteral("userstore"));
}

void ProgramFolder::prepare(CArchiveApp *app) const
{
    applyTo(app);
    app->SetRegistryKey(QStringLiteral("ZEMRIT"));
    app->SetProgramFolderPath(path());
    app->Ini().SetFile(settingsFile());
}

void rememberWorkingFolder(CArchiveApp *app, const QString &folder)
{
    app->Ini().WriteText(Setting::UseWorkingFolder, QStringLiteral("1"));
    app->Ini().WriteText(Setting::WorkingFolder, folder);
}

std::unique_ptr<CArchiveDlg> createMainWindow(CArchiveApp *app)
{
    auto window = std::make_unique<CArchiveDlg>();
    // The window is registered before it is created, so that code run by its initialisation
    // already finds the main window. The application gets a plain pointer; the caller owns the
    // window.
    app->SetMainWnd(window.get());
    window->EnsureCreated();
    return window;
}

namespace {

// The modal sequence that is queued now, if any.
class ModalSequence : public QObject
{
public:
    ModalSequence(QList<ModalStep> steps, QStringList *seen, QWidget *notThis)
        : m_steps(std::move(steps))
        , m_seen(seen)
        , m_notThis(notThis)
        , m_bExcludes(notThis != nullptr)
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        // The timer is served by whichever event loop runs, including the one a modal dialog
        // starts.
        m_poll.start(5);
    }

    // What went wrong, if anything; empty when every step met its dialog.
    QString problem() const
    {
        if (!m_strUnexpected.isEmpty())
            return QStringLiteral("a %1 came that no step was left for").arg(m_strUnexpected);
        if (!m_steps.isEmpty())
            return QStringLiteral("%1 modal step(s) left whose dialog never came").arg(m_steps.size());
        return QString();
    }

private:
    // Each tick looks at the topmost modal window and either leaves it alone, hands it the next
    // step, or counts how long it has gone without one.
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // A dialog whose step still runs is that step's: the next step is for the dialog
        // it opens.
        if (!modal || !modal->isVisible() || (m_bExcludes && modal == m_notThis.data()) || m_busy.contains(modal)) {
            // Restarts the count, so that only an unbroken wait on unanswered dialogs leads to the
            // time-out.
            m_idle.invalidate();
            return;
        }
        if (m_steps.isEmpty()) {
            // A dialog nobody answers would wait for ever: close it, and tell.
            if (!m_idle.isValid())
                m_idle.start();
            if (m_idle.hasExpired(kModalTimeoutMs)) {
                // The first unexpected dialog is the one reported; later ones are closed without
                // replacing its name.
                if (m_strUnexpected.isEmpty())
                    m_strUnexpected = QString::fromLatin1(modal->metaObject()->className());
                // Ended, not asked to close: a dialog may refuse its close box.
                if (auto *cdialog = qobject_cast<CDialog *>(modal))
                    cdialog->EndDialog(IDCANCEL);
                else if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->done(QDialog::Rejected);
                else
                    modal->close();
                m_idle.invalidate();
            }
            return;
        }
        // The step taken for this dialog has not started yet. Without this, the next tick, 5 ms
        // later, could spend a second step on the same dialog.
        if (m_bStepPending)
            return;
        if (m_seen)
            m_seen->append(QString::fromLatin1(modal->metaObject()->className()));
        const ModalStep step = m_steps.takeFirst();
        // Outside this timer's call: a step that opens the next dialog runs its modal loop,
        // and this timer must go on polling in it.
        m_bStepPending = true;
        // With this as context the call is dropped if the sequence is destroyed first. The
        // QPointer turns null if the dialog goes before its step can run.
        QTimer::singleShot(0, this, [this, step, dialog = QPointer<QWidget>(modal)] {
            // Cleared before the step, not after it, or dialogs opened by the step would never be
            // given theirs.
            m_bStepPending = false;
            if (!dialog)
                return;
            // The step may destroy the dialog, so the plain pointer is kept just to find the entry
            // again in m_busy.
            QWidget *const shown = dialog.data();
            m_busy.append(shown);
            step(shown);
            m_busy.removeOne(shown);
        });
    }

    QList<ModalStep> m_steps;
    QStringList *m_seen;
    QPointer<QWidget> m_notThis;
    bool m_bExcludes;
    QTimer m_poll;
    QElapsedTimer m_idle;
    QString m_strUnexpected;
    bool m_bStepPending = false;
    QList<QWidget *> m_busy; // dialogs whose step runs
};

std::unique_ptr<ModalSequence> &modalSequence()
{
    static std::unique_ptr<ModalSequence> sequence;
    return sequence;
}

} // namespace

void queueModalSteps(QList<ModalStep> steps, QStringList *seen, QWidget *notThis)
{
    finishModalSteps();
    modalSequence() = std::make_unique<ModalSequence>(std::move(steps), seen, notThis);
}

void finishModalSteps()
{
    // Taken out of the global slot first, which leaves it empty whatever the checks below report.
    std::unique_ptr<ModalSequence> sequence = std::move(modalSequence());
    if (!sequence)
        return;
    // Read before reset(), which destroys the sequence and with it the poll timer.
    const QString problem = sequence->problem();
    sequence.reset();
    // A test that has already failed keeps its first message; steps left over are then usually a
    // consequence.
    if (!problem.isEmpty() && !QTest::currentTestFailed())
        QTest::qFail(qPrintable(problem), __FILE__, __LINE__);
}

namespace {

// Types into a line edit as a user does: what it held goes, then the text, key by key, so
// that the edit tells its dialog as typing does.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    // Deleting is a key press of its own, so an empty text still clears the edit.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

ModalStep typePassword(const QString &password)
{
    // The password is captured by value because the step runs long after this function has
    // returned.
    return [password](QWidget *dialog) {
        auto *cdialog = qobject_cast<CDialog *>(dialog);
        auto *edit = cdialog ? cdialog->Item<QLineEdit>(Ctl::PasswordOnly::Password) : nullptr;
        QVERIFY(edit);
        typeInto(edit, password);
        clickItem(dialog, Ctl::PasswordOnly::Ok);
    };
}

ModalStep pressItem(int id)
{
    return [id](QWidget *dialog) { clickItem(dialog, id); };
}

ModalStep chooseFolder(const QString &folder)
{
    return [folder](QWidget *dialog) {
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("pathEdit"));
        QVERIFY(buttons && edit);
        // A null string cancels, whereas an empty one that is not null is typed like other text.
        if (folder.isNull()) {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        typeInto(edit, QDir::toNativeSeparators(folder));
        QVERIFY2(buttons->button(QDialogButtonBox::Ok)->isEnabled(), "the typed folder leaves OK disabled");
        buttons->button(QDialogButtonBox::Ok)->click();
        if (dialog->isVisible()) // refused: give up, so the test fails instead of waiting
            buttons->button(QDialogButtonBox::Cancel)->click();
    };
}

TestHooksGuard::~TestHooksGuard()
{
    // The steps are checked before the other hooks go, and the base class undoes its own after
    // this body.
    finishModalSteps();
    CPrintDialog::SetResponder({});
    CapsLock::SetQueryForTests({});
}

void TestHooksGuard::setPrintResponder(CPrintDialog::Responder responder)
{
    CPrintDialog::SetResponder(std::move(responder));
}

ProgramFixture::ProgramFixture() = default;

ProgramFixture::~ProgramFixture()
{
    stopProgram();
}

bool ProgramFixture::startProgram(Start start, bool withLanguages)
{
    // Ends a program left from an earlier start, so that two application objects never exist at
    // once here.
    stopProgram();
    QStandardPaths::setTestModeEnabled(true);
    m_hooks = std::make_unique<TestHooksGuard>();
    queueModalSteps({}); // a dialog that no test step answers fails the test, and closes
    m_folder = std::make_unique<ProgramFolder>(QStringLiteral("Tessaveldrimoor"), withLanguages);
    m_app = std::make_unique<CArchiveApp>();
    if (start == Start::Bare)
        m_folder->applyTo(m_app.get());
    else
        m_folder->prepare(m_app.get());
    m_boxes = std::make_unique<MessageBoxScript>(m_app.get());
    if (start == Start::Ready) {
        m_work = std::make_unique<QTemporaryDir>();
        // What has been built so far stays in the members until stopProgram() clears it.
        if (!m_work->isValid())
            return false;
        rememberWorkingFolder(m_app.get(), m_work->path());
    }
    return m_folder->isValid();
}

void ProgramFixture::stopProgram()
{
    // The order matters: the steps are checked while the program still lives, the message box
    // script calls the application in its destructor, and the folders go once nothing uses their
    // files.
    m_hooks.reset();
    m_boxes.reset();
    m_app.reset();
    m_work.reset();
    m_folder.reset();
}

QString ProgramFixture::workFile(const QString &name) const
{
    // Null unless the program was started with Start::Ready, the one case that makes a working
    // folder.
    return m_work ? m_work->path() + QLatin1Char('/') + name : QString();
}

void clickItem(QWidget *dialog, int id)
{
    auto *cdialog = qobject_cast<CDialog *>(dialog);
    // A control that is no button, or a number without a control, is sent to the dialog as a
    // command instead. Windows that are no CDialog are ignored.
    QWidget *item = cdialog ? cdialog->GetDlgItem(id) : nullptr;
    if (auto *button = qobject_cast<QAbstractButton *>(item))
        button->click();
    else if (cdialog)
        cdialog->SendCommand(id);
}

void setItemText(QWidget *dialog, int id, const QString &text)
{
    if (auto *cdialog = qobject_cast<CDialog *>(dialog))
        cdialog->SetDlgItemText(id, text);
}

QStringList listEntries(const CArchiveDlg &window)
{
    const auto *list = window.Item<CMyListBox>(Ctl::ArchiveList);
    QStringList entries;
    entries.reserve(list->GetCount());
    for (int row = 0; row < list->GetCount(); ++row)
        entries << list->GetText(row);
    return entries;
}

QString selectedEntry(const CArchiveDlg &window)
{
    const auto *list = window.Item<CMyListBox>(Ctl::ArchiveList);
    return list->GetCurSel() < 0 ? QString() : list->GetText(list->GetCurSel());
}

void select(CArchiveDlg &window, const QString &name)
{
    // An unknown name gives index -1, which clears the selection; of equal names the first is
    // selected.
    window.Item<CMyListBox>(Ctl::ArchiveList)->SetCurSel(listEntries(window).indexOf(name));
}

QString passwordOfferedToSave(CArchiveDlg &window)
{
    QString offered;
    // Capturing by reference works because the step runs inside SendCommand() below, while offered
    // still exists.
    queueModalSteps({[&](QWidget *dialog) {
        offered = static_cast<CDialog *>(dialog)->GetDlgItemText(Ctl::SaveChanges::Password);
        clickItem(dialog, Ctl::SaveChanges::Abort);
    }});
    window.SendCommand(Ctl::Save);
    return offered;
}
