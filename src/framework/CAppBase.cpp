/*
 * Gives the program's windows their message boxes, context help, stored integers, HTTP exchanges
 * and the opening of web addresses. Message boxes, HTTP, the network state and web addresses go to
 * an installed function if there is one, otherwise to Qt or the system. The program file's path
 * yields the title, which serves both as the caption of message boxes and as the application name
 * of the settings store. EndModalRuns and MessageBox work together through a property on the box,
 * so that a box closed from outside still returns a fitting answer.
 */
#include "framework/CAppBase.h"

#include "framework/CDialog.h"
#include "framework/FocusReturn.h"
#include "framework/MnemonicKeyFilter.h"
#include "framework/SyncHttp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace {

CAppBase *s_instance = nullptr;

// The property that carries a window's help topic.
const char kHelpContextProperty[] = "helpContext";
// Set on a message box that EndModalRuns ended: its answer is its Cancel or No.
constexpr char kEndedAsCancel[] = "endedAsCancel";

QMessageBox::Icon iconOf(unsigned type)
{
    switch (type & Box::IconMask) {
    case Box::IconError:
        return QMessageBox::Critical;
    case Box::IconQuestion:
        return QMessageBox::Question;
    case Box::IconWarning:
        return QMessageBox::Warning;
    case Box::IconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

struct ButtonSpec
{
    QMessageBox::StandardButton button;
    int answer;
};

// The order matters: MessageBox matches the caller's button texts and the default button's index
// to positions in this list.
QList<ButtonSpec> buttonsOf(unsigned type)
{
    switch (type & Box::ButtonMask) {
    case Box::OkCancel:
        return {{QMessageBox::Ok, Box::IdOk}, {QMessageBox::Cancel, Box::IdCancel}};
    case Box::AbortRetryIgnore:
        return {{QMessageBox::Abort, Box::IdAbort}, {QMessageBox::Retry, Box::IdRetry}, {QMessageBox::Ignore, Box::IdIgnore}};
    case Box::YesNoCancel:
        return {{QMessageBox::Yes, Box::IdYes}, {QMessageBox::No, Box::IdNo}, {QMessageBox::Cancel, Box::IdCancel}};
    case Box::YesNo:
        return {{QMessageBox::Yes, Box::IdYes}, {QMessageBox::No, Box::IdNo}};
    case Box::RetryCancel:
        return {{QMessageBox::Retry, Box::IdRetry}, {QMessageBox::Cancel, Box::IdCancel}};
    default:
        return {{QMessageBox::Ok, Box::IdOk}};
    }
}

// The help viewer: a small browser over the help file, opened at a topic's anchor.
class CHelpViewer : public QDialog
{
public:
    explicit CHelpViewer(QWidget *parent)
        : QDialog(parent, Qt::Window)
    {
        // Closing the viewer deletes it, so whoever keeps a pointer to it must be able to tell
        // that it is gone.
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("helpViewer"));
        m_browser = new QTextBrowser(this);
        m_browser->setOpenExternalLinks(true);
        m_browser->document()->setDocumentMargin(12);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_browser);
        resize(640, 520);
    }
    void showTopic(const QUrl &url)
    {
        m_browser->setSource(url);
        if (!url.fragment().isEmpty())
            m_browser->scrollToAnchor(url.fragment());
        // The title comes from the loaded page, so this has to follow setSource.
        setWindowTitle(m_browser->documentTitle());
    }

private:
    QTextBrowser *m_browser;
};

} // namespace

CAppBase::CAppBase()
{
    s_instance = this;
    // The filter needs Qt's application object; a CAppBase made before that one runs without it.
    if (QCoreApplication::instance()) {
        m_mnemonicFilter = std::make_unique<MnemonicKeyFilter>();
        QCoreApplication::instance()->installEventFilter(m_mnemonicFilter.get());
    }
}

CAppBase::~CAppBase()
{
    // A viewer opened while there was no window to own it has no parent that would delete it.
    if (m_helpViewer)
        delete m_helpViewer.data();
    // A later object may have taken the place of this one; its registration must stay.
    if (s_instance == this)
        s_instance = nullptr;
}

CAppBase *CAppBase::Instance()
{
    return s_instance;
}

void CAppBase::SetProgramFilePath(const QString &path)
{
    m_strProgramFilePath = QFileInfo(path).absoluteFilePath();
}

QString CAppBase::ProgramFilePath() const
{
    if (!m_strProgramFilePath.isEmpty())
        return m_strProgramFilePath;
    return QCoreApplication::applicationFilePath();
}

QString CAppBase::ProgramFolder() const
{
    return QDir::toNativeSeparators(QFileInfo(ProgramFilePath()).absolutePath() + QLatin1Char('/'));
}

QString CAppBase::Title() const
{
    // Only the last suffix is dropped: "notes.v2.exe" gives "notes.v2". A renamed program
    // therefore also reads and writes another settings store.
    return QFileInfo(ProgramFilePath()).completeBaseName();
}

void CAppBase::SetMessageBoxResponder(Responder responder)
{
    m_responder = std::move(responder);
}

int CAppBase::MessageBox(const QString &text, unsigned type, int helpContext, const QStringList &buttonTexts)
{
    MessageBoxRecord record;
    record.text = text;
    record.caption = Title();
    record.type = type;
    record.helpContext = helpContext;
    record.buttonTexts = buttonTexts;
    // Comes before the responder and before any widget is made: while modal runs are refused,
    // nobody is asked and the caller gets the cancelling answer at once.
    if (m_bRefuseModalRuns)
        return CancelAnswerOf(type);
    if (m_responder)
        return m_responder(record);

    // The active modal dialog comes first as parent, so the box opens above it. A hidden main
    // window is not used as a parent.
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent && m_pMainWnd && m_pMainWnd->isVisible())
        parent = m_pMainWnd;
    QMessageBox box(iconOf(type), record.caption, text, QMessageBox::NoButton, parent);
    // Texts may hold file names or addresses; as plain text, characters such as < are shown and
    // not taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlags(DialogFrameFlags());
    const QList<ButtonSpec> specs = buttonsOf(type);
    QList<QAbstractButton *> buttons;
    for (const ButtonSpec &spec : specs) {
        QAbstractButton *button = box.addButton(spec.button);
        // Texts replace labels by position; with fewer texts than buttons, the remaining buttons
        // keep their standard labels.
        if (buttons.size() < buttonTexts.size())
            button->setText(buttonTexts.at(buttons.size()));
        buttons.append(button);
    }
    // The default button's index sits in the bits from 8 upward: 0x100 gives 1, the second button.
    // An index beyond the last button sets no default.
    const int defaultIndex = int((type & Box::DefButtonMask) >> 8);
    if (defaultIndex < buttons.size())
        box.setDefaultButton(qobject_cast<QPushButton *>(buttons.at(defaultIndex)));
    // Esc answers like the classic boxes: Cancel where there is one, OK on a lone OK box.
    for (int i = 0; i < specs.size(); ++i) {
        if (specs.at(i).answer == Box::IdCancel || (specs.size() == 1 && specs.at(i).answer == Box::IdOk))
            box.setEscapeButton(buttons.at(i));
    }
    // A topic of 0 means none was given, and the box then takes the one of its parent or the
    // nearest window above that.
    const int topic = helpContext != 0 ? helpContext : HelpContextOf(parent);
    if (topic != 0)
        AddHelpKey(&box, topic);
    {
        const FocusReturn focusReturn(parent);
        box.exec();
    }
    // Must come before the search for the clicked button. EndModalRuns clicks none, and a Yes/No
    // box would then end in the fallback below with IdCancel, an answer it does not offer, instead
    // of IdNo.
    if (box.property(kEndedAsCancel).toBool())
        return CancelAnswerOf(type);
    QAbstractButton *clicked = box.clickedButton();
    for (int i = 0; i < specs.size(); ++i) {
        if (buttons.at(i) == clicked)
            return specs.at(i).answer;
    }
    return specs.size() == 1 ? specs.first().answer : Box::IdCancel;
}

// The answer that stands for declining, chosen among the buttons buttonsOf gives for the same
// type; a new button set needs a case in both. A lone OK box can only answer IdOk.
int CAppBase::CancelAnswerOf(unsigned type)
{
    switch (type & Box::ButtonMask) {
    case Box::YesNo:
        return Box::IdNo;
    case Box::AbortRetryIgnore:
        return Box::IdAbort;
    case Box::OkCancel:
    case Box::YesNoCancel:
    case Box::RetryCancel:
        return Box::IdCancel;
    default:
        return Box::IdOk;
    }
}

void CAppBase::EndModalRuns()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *dialog = qobject_cast<QDialog *>(window);
        // Passes over the main window, hidden dialogs and modeless ones, so an open help viewer
        // stays.
        if (!dialog || dialog == m_pMainWnd || !dialog->isVisible()
            || (!dialog->isModal() && dialog->windowModality() == Qt::NonModal))
            continue;
        if (auto *own = qobject_cast<CDialog *>(dialog)) {
            own->EndAsCancelled();
        } else if (qobject_cast<QMessageBox *>(dialog)) {
            // Marked before done, so that MessageBox finds the mark once its exec returns.
            dialog->setProperty(kEndedAsCancel, true);
            dialog->done(QDialog::Rejected);
        } else {
            dialog->reject(); // the toolkit's own dialogs (printing, files)
        }
    }
}

QString CAppBase::LoadText(int id) const
{
    Q_UNUSED(id);
    return QString();
}

void CAppBase::HtmlHelp(int context)
{
    // Noted before the file is checked, so it holds the topic asked for even when help cannot be
    // shown.
    m_nLastHelpContext = context;
    // Opened only to learn whether it can be read; the viewer loads the file itself from its
    // address.
    QFile file(m_strHelpFilePath);
    if (m_strHelpFilePath.isEmpty() || QFileInfo(m_strHelpFilePath).isDir() || !file.open(QIODevice::ReadOnly)) {
        MessageBox(QStringLiteral("Failed to launch help."), Box::Ok | Box::IconWarning);
        return;
    }
    file.close();
    // The viewer belongs to the window that asked, so a modal dialog does not block it.
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = m_pMainWnd;
    // A viewer under another window is deleted, not moved. This relies on m_helpViewer turning
    // null with it, so that a new viewer is made below.
    if (m_helpViewer && m_helpViewer->parentWidget() != owner)
        delete m_helpViewer.data();
    auto *viewer = static_cast<CHelpViewer *>(m_helpViewer.data());
    if (!viewer) {
        viewer = new CHelpViewer(owner);
        m_helpViewer = viewer;
    }
    QUrl url = QUrl::fromLocalFile(QFileInfo(m_strHelpFilePath).absoluteFilePath());
    // The help file's anchors are the topic numbers: topic 12 opens at #12.
    url.setFragment(QString::number(context));
    viewer->showTopic(url);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

QWidget *CAppBase::HelpViewer() const
{
    return m_helpViewer.data();
}

void CAppBase::SetHelpContext(QWidget *window, int context)
{
    window->setProperty(kHelpContextProperty, context);
}

// Returns the nearest topic from the window up through its parents. A property that was never set
// reads as 0, so 0 cannot serve as a topic.
int CAppBase::HelpContextOf(const QWidget *window)
{
    for (const QWidget *widget = window; widget; widget = widget->parentWidget()) {
        const int context = widget->property(kHelpContextProperty).toInt();
        if (context != 0)
            return context;
    }
    return 0;
}

void CAppBase::AddHelpKey(QWidget *window, int context)
{
    SetHelpContext(window, context);
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), window);
    // The window is the shortcut's parent and the connection's context, so both end with it. The
    // lambda holds this object, which must outlive the window.
    QObject::connect(help, &QShortcut::activated, window, [this, context] { HtmlHelp(context); });
}

void CAppBase::SetRegistryKey(const QString &organisation)
{
    m_strRegistryKey = organisation;
}

int CAppBase::GetProfileInt(const QString &section, const QString &key, int defaultValue) const
{
    if (m_strRegistryKey.isEmpty())
        return defaultValue;
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, m_strRegistryKey, Title());
    bool ok = false;
    // A missing value or one that is not a whole number leaves ok false, and the default is
    // returned.
    const int value = store.value(section + QLatin1Char('/') + key).toInt(&ok);
    return ok ? value : defaultValue;
}

bool CAppBase::WriteProfileInt(const QString &section, const QString &key, int value)
{
    if (m_strRegistryKey.isEmpty())
        return false;
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, m_strRegistryKey, Title());
    const QString path = section + QLatin1Char('/') + key;
    // A value the store already holds is not written again: every write is a safe save
    // of the whole store, and the window's rectangle is stored each time an archive is left.
    const QVariant stored = store.value(path);
    // Compared as text because some stores give numbers back as strings: a stored "640" equals
    // 640.
    if (stored.isValid() && stored.toString() == QString::number(value))
        return store.status() == QSettings::NoError;
    store.setValue(path, value);
    // Writes the change out now, so that the status below tells whether this save worked.
    store.sync();
    return store.status() == QSettings::NoError;
}

void CAppBase::SetUserStoreFolder(const QString &folder)
{
    // Applies to stores opened from here on; the profile methods open one per call, so their next
    // call follows it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
}

void CAppBase::SetHttpResponder(HttpResponder responder)
{
    m_httpResponder = std::move(responder);
}

HttpReply CAppBase::HttpExchange(const HttpRequest &request)
{
    return m_httpResponder ? m_httpResponder(request) : SendHttpRequestAndWait(request);
}

void CAppBase::SetNetworkStateProbe(NetworkStateProbe probe)
{
    m_networkStateProbe = std::move(probe);
}

NetworkState CAppBase::GetNetworkState() const
{
    return m_networkStateProbe ? m_networkStateProbe() : SystemNetworkState();
}

void CAppBase::SetUrlOpener(UrlOpener opener)
{
    m_urlOpener = std::move(opener);
}

bool CAppBase::ShellOpenUrl(const QUrl &url)
{
    return m_urlOpener ? m_urlOpener(url) : QDesktopServices::openUrl(url);
}

void CAppBase::ReportUrlNotOpened(const QString &address, int openResult)
{
    // One arg call fills both places in a single pass, so an escape such as %20 in the address is
    // not taken for a place to fill.
    MessageBox(QStringLiteral("The web address could not be opened in a browser (%1):\n%2").arg(QString::number(openResult), address),
               Box::Ok | Box::IconWarning);
}
