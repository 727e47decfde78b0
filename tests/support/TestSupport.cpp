#include "TestSupport.h"

#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "framework/CAppBase.h"
#include "framework/CDialog.h"
#include "archive/LockPolicy.h"
#include "backup/ZipBackup.h"
#include "framework/CapsLockWarning.h"
#include "framework/SyncHttp.h"
#include "print/CPrintDialog.h"
#include "resources/ResourceIds.h"
#include "store/ArchiveFile.h"
#include "store/CRandomRange.h"

#include <QAbstractButton>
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
    m_app->SetMessageBoxResponder([this](const MessageBoxRecord &record) {
        MessageBoxRecord shown = record;
        if (m_onShow)
            m_onShow(shown);
        if (!m_answers.isEmpty()) {
            shown.answer = m_answers.takeFirst();
        } else {
            // Unscripted boxes take their default button.
            const int defaultIndex = int((record.type & Box::DefButtonMask) >> 8);
            switch (record.buttons()) {
            case Box::OkCancel: shown.answer = defaultIndex == 0 ? Box::IdOk : Box::IdCancel; break;
            case Box::YesNo: shown.answer = defaultIndex == 0 ? Box::IdYes : Box::IdNo; break;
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
    m_app->SetNetworkStateProbe([this] { return m_state; });
    m_app->SetHttpResponder([this](const HttpRequest &request) {
        m_requests.append(request);
        if (m_onRequest)
            m_onRequest(request);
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
    if (request.timeoutMs > 0 && scripted.delayMs >= request.timeoutMs) {
        WaitWithoutUserInput(request.timeoutMs);
        return failure(HttpReply::TimedOut);
    }
    WaitWithoutUserInput(scripted.delayMs);
    HttpReply reply = scripted;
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
    return QString::fromLocal8Bit(qgetenv("TESSA_SOURCE_DIR")) + QStringLiteral("/src/resources/lang/");
}

ProgramFolder::ProgramFolder(const QString &programName, bool withLanguages)
    : m_programName(programName)
{
    QStandardPaths::setTestModeEnabled(true);
    QFile program(programFile());
    program.open(QIODevice::WriteOnly);
    program.write("stand-in program file");
    program.close();
    if (withLanguages) {
        const QString source = QString::fromLocal8Bit(qgetenv("TESSA_SOURCE_DIR"));
        const QDir lang(source + QStringLiteral("/src/resources/lang"));
        for (const QString &name : lang.entryList({QStringLiteral("*.lng")}, QDir::Files))
            QFile::copy(lang.filePath(name), filePath(name));
        const QDir help(source + QStringLiteral("/src/resources/help"));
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
    return path() + QFileInfo(m_programName).completeBaseName() + QStringLiteral(".ini");
}

QString ProgramFolder::filePath(const QString &name) const
{
    return path() + name;
}

QString ProgramFolder::userStoreFile() const
{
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
    app->m_strProgramFolder = path();
    app->m_ini.SetFile(settingsFile());
}

void rememberWorkingFolder(CArchiveApp *app, const QString &folder)
{
    app->m_ini.WriteText(Setting::UseWorkingFolder, QStringLiteral("1"));
    app->m_ini.WriteText(Setting::WorkingFolder, folder);
}

bool startProgram(std::unique_ptr<CArchiveApp> &app, std::unique_ptr<ProgramFolder> &folder,
                  std::unique_ptr<QTemporaryDir> &work, std::unique_ptr<MessageBoxScript> &boxes)
{
    app = std::make_unique<CArchiveApp>();
    folder = std::make_unique<ProgramFolder>();
    folder->prepare(app.get());
    work = std::make_unique<QTemporaryDir>();
    boxes = std::make_unique<MessageBoxScript>(app.get());
    rememberWorkingFolder(app.get(), work->path());
    return work->isValid();
}

std::unique_ptr<CArchiveDlg> createMainWindow(CArchiveApp *app)
{
    auto window = std::make_unique<CArchiveDlg>();
    app->SetMainWnd(window.get());
    window->EnsureCreated();
    return window;
}

bool writeArchiveFile(const QString &path, const QByteArray &text, const QByteArray &password)
{
    CRandomRange random;
    random.SetRange(127, 255);
    return ArchiveFile::Write(path, password, text, random).code == 0;
}

bool writeVersion1ArchiveFile(const QString &path, const QByteArray &text, const QByteArray &password)
{
    if (!writeArchiveFile(path, text, password))
        return false;
    const ArchiveFile::HeaderInfo header = ArchiveFile::ReadHeader(path);
    QByteArray bytes = readAll(path);
    bytes[15] = '1';
    bytes.truncate(31 + header.fillerLength + header.textLength);
    writeAll(path, bytes);
    return readAll(path) == bytes;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

namespace {

// The test function (and data row) that is running now.
QString currentTest()
{
    return QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('/')
        + QString::fromLatin1(QTest::currentDataTag());
}

} // namespace

void whenModalShown(std::function<void(QWidget *)> step, QWidget *notThis)
{
    QPointer<QWidget> excluded(notThis);
    auto *timer = new QTimer;
    timer->setInterval(5);
    const QString test = currentTest();
    QElapsedTimer waited;
    waited.start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step, excluded, notThis, test, waited] {
        // A dialog that never came, or a test that ended: nothing more to do.
        if (currentTest() != test || waited.hasExpired(3 * kModalTimeoutMs)) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || (notThis && modal == excluded.data()))
            return;
        timer->stop();
        timer->deleteLater();
        step(modal);
    });
    timer->start();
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
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || (m_bExcludes && modal == m_notThis.data())) {
            m_idle.invalidate();
            return;
        }
        if (m_steps.isEmpty()) {
            // A dialog nobody answers would wait for ever: close it, and tell.
            if (!m_idle.isValid())
                m_idle.start();
            if (m_idle.hasExpired(kModalTimeoutMs)) {
                if (m_strUnexpected.isEmpty())
                    m_strUnexpected = QString::fromLatin1(modal->metaObject()->className());
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
                m_idle.invalidate();
            }
            return;
        }
        if (m_bStepPending)
            return;
        if (m_seen)
            m_seen->append(QString::fromLatin1(modal->metaObject()->className()));
        const ModalStep step = m_steps.takeFirst();
        // Outside this timer's call: a step that opens the next dialog runs its modal loop,
        // and this timer must go on polling in it.
        m_bStepPending = true;
        QTimer::singleShot(0, this, [this, step, dialog = QPointer<QWidget>(modal)] {
            m_bStepPending = false;
            if (dialog)
                step(dialog);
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
    std::unique_ptr<ModalSequence> sequence = std::move(modalSequence());
    if (!sequence)
        return;
    const QString problem = sequence->problem();
    sequence.reset();
    if (!problem.isEmpty() && !QTest::currentTestFailed())
        QTest::qFail(qPrintable(problem), __FILE__, __LINE__);
}

ModalStep typePassword(const QString &password)
{
    return [password](QWidget *dialog) {
        setItemText(dialog, Ctl::PasswordOnly::Password, password);
        clickItem(dialog, Ctl::PasswordOnly::Ok);
    };
}

ModalStep pressItem(int id)
{
    return [id](QWidget *dialog) { clickItem(dialog, id); };
}

TestHooksGuard::~TestHooksGuard()
{
    finishModalSteps();
    ArchiveFile::SetSaveHook({});
    ArchiveFile::SetUnnamedScratchFiles(true);
    ZipBackup::SetFaultHook({});
    ZipBackup::SetUnnamedScratchFiles(true);
    CPrintDialog::SetResponder({});
    LockPolicy::SetMinuteForTests(0);
    CapsLock::SetQueryForTests({});
}

void clickItem(QWidget *dialog, int id)
{
    auto *cdialog = qobject_cast<CDialog *>(dialog);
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
