#include "app/CArchiveDlg.h"

#include "app/CArchiveApp.h"
#include "app/ArchiveEditor.h"
#include "app/CMyListBox.h"
#include "app/CSecretEdit.h"
#include "framework/controls/CButtonST.h"
#include "framework/controls/CColorStaticST.h"
#include "core/store/SecureWipe.h"
#include "framework/IconResources.h"
#include "framework/WindowPlacement.h"
#include "resources/DialogTemplates.h"
#include "app/CFindEdit.h"
#include "core/store/ArchiveFile.h"
#include "core/store/SecureWipe.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QShortcut>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

// Controls and their shares of a size change (left, top, width, height), in the order
// the layout registers them.
struct LayoutShare
{
    int id, left, top, width, height;
};
constexpr LayoutShare kLayout[] = {
    {Ctl::Editor, 0, 0, 100, 100},      {Ctl::EditorGroup, 0, 0, 100, 100}, {Ctl::FindText, 0, 100, 100, 0},
    {Ctl::Find, 0, 100, 0, 0},          {Ctl::FindAllText, 0, 100, 100, 0}, {Ctl::FindAll, 0, 100, 0, 0},
    {Ctl::ArchiveList, 0, 0, 100, 0},   {Ctl::ArchiveGroup, 0, 0, 100, 0},  {Ctl::CommandGroup, 0, 100, 100, 0},
    {Ctl::Open, 100, 0, 0, 0},          {Ctl::New, 100, 0, 0, 0},           {Ctl::Donate, 100, 0, 0, 0},
    {Ctl::Delete, 100, 0, 0, 0},        {Ctl::Rename, 100, 0, 0, 0},        {Ctl::ChangeFolder, 100, 0, 0, 0},
    {Ctl::RememberFolder, 100, 0, 0, 0}, {Ctl::Close, 0, 100, 0, 0},        {Ctl::Save, 0, 100, 0, 0},
    {Ctl::Print, 0, 100, 0, 0},         {Ctl::Status, 0, 0, 100, 0},        {Ctl::Exit, 0, 100, 0, 0},
    {Ctl::Backup, 0, 100, 0, 0},        {Ctl::Restore, 0, 100, 0, 0},       {Ctl::Language, 0, 100, 0, 0},
    {Ctl::CheckUpdate, 0, 100, 0, 0},
};

} // namespace

// Every command of the window and every field a key leads to, in one place: its control,
// what it runs, how its button looks, its keys, when it is enabled, and the menu it is an
// entry of. Each row becomes one action of the window (SetUpCommands), which its button,
// its keys and its menu entry share; UpdateControls applies the rules to the actions.
const QList<CArchiveDlg::Command> &CArchiveDlg::Commands()
{
    using D = CArchiveDlg;
    using K = QKeySequence;
    using M = Menu;
    using R = Run;
    constexpr QKeyCombination none{Qt::Key_unknown}; // no key of its own
    static const QList<Command> commands{
        {Ctl::Exit, &D::OnExit, Ico::Exit, 0, Str::TipExit, Enable::Always, K::Quit, Qt::CTRL | Qt::Key_Q},
        {Ctl::Find, &D::OnFind, Ico::Find, 0, Str::TipFind, Enable::ArchiveOpen, K::UnknownKey, none, 0, M::None,
         R::Command, false, Ctl::FindText},
        {Ctl::FindAll, &D::OnFindAll, Ico::FindAll, 0, Str::TipFindAll, Enable::Archives, K::UnknownKey, none, 0,
         M::None, R::Command, false, Ctl::FindAllText},
        {Ctl::Open, &D::OnOpen, Ico::Open, 0, Str::TipOpen, Enable::OtherEntrySelected, K::UnknownKey, none, 0, M::None,
         R::Command, false, Ctl::ArchiveList},
        {Ctl::New, &D::OnNew, Ico::New, 0, Str::TipNew, Enable::Always, K::New, Qt::CTRL | Qt::Key_N},
        {Ctl::Delete, &D::OnDelete, Ico::Delete, 0, Str::TipDelete, Enable::OtherEntrySelected},
        {Ctl::Rename, &D::OnRename, Ico::Rename, 0, Str::TipRename, Enable::OtherEntrySelected},
        {Ctl::Close, &D::OnCloseArchive, Ico::Close, 0, Str::TipClose, Enable::ArchiveOpen, K::Close,
         Qt::CTRL | Qt::Key_W},
        {Ctl::Save, &D::OnSaveArchive, Ico::Save, 0, Str::TipSaveArchive, Enable::ArchiveOpen, K::Save,
         Qt::CTRL | Qt::Key_S},
        {Ctl::Language, &D::OnLanguage, Ico::Language, 0, Str::TipLanguage, Enable::NoArchiveOpen},
        {Ctl::Backup, &D::OnBackup, Ico::Backup, 0, Str::TipBackup, Enable::NoArchiveOpenWithArchives},
        // Restore stays offered with no archive in the list: a user who lost them all needs it most.
        {Ctl::Restore, &D::OnRestore, Ico::Restore, 0, Str::TipRestore, Enable::NoArchiveOpen},
        // Off while it runs: a second check would start inside the first one's wait.
        {Ctl::CheckUpdate, &D::OnCheckUpdate, Ico::Update, 0, Str::TipCheckUpdate, Enable::NoUpdateCheckRunning},
        {Ctl::Print, &D::OnPrint, Ico::Print, 0, Str::TipPrint, Enable::ArchiveOpen, K::Print, Qt::CTRL | Qt::Key_P},
        {Ctl::Donate, &D::OnDonate, Ico::Donate, 0, Str::DonationRequest, Enable::Always},
        {Ctl::ChangeFolder, &D::OnChangeFolder, Ico::Folder, 0, Str::TipChangeFolder, Enable::Always},
        {Ctl::RememberFolder, &D::OnRememberFolder, Ico::Abort, Ico::Unticked, Str::TipRememberFolder, Enable::Always,
         K::UnknownKey, none, 0, M::None, R::Command, true},
        // The window's menu: About, the version new archives get (each save dialog can still
        // choose otherwise), and the archives already in the folder, all of one password at once.
        {Cmd::About, &D::OnAbout, Ico::Program, 0, 0, Enable::Always, K::UnknownKey, none, Str::AboutMenu, M::Window,
         R::AfterMenu},
        {Cmd::NewArchivesModern, &D::OnNewArchivesModern, 0, 0, 0, Enable::Always, K::UnknownKey, none,
         Str::NewArchivesModern, M::Window, R::Setting, true},
        {Cmd::ConvertFolder, &D::OnConvertFolder, 0, 0, 0, Enable::Archives, K::UnknownKey, none,
         Str::ConvertFolderMenu, M::Window, R::AfterMenu},
        // The archives' history: the open archive's versions, the folder's deleted archives.
        {Cmd::History, &D::OnHistory, 0, 0, 0, Enable::ArchiveOpen, K::UnknownKey, Qt::CTRL | Qt::Key_H,
         Str::HistoryMenu, M::Window, R::AfterMenu},
        {Cmd::DeletedArchives, &D::OnDeletedArchives, 0, 0, 0, Enable::Always, K::UnknownKey, none, Str::DeletedMenu,
         M::Window, R::AfterMenu},
        {Cmd::LockNow, &D::OnLockNow, 0, 0, 0, Enable::Always, K::UnknownKey, Qt::CTRL | Qt::Key_L, Str::LockNow,
         M::Lock},
        {Cmd::Unlock, &D::OnUnlock},
        {Cmd::OpenFile, &D::OnOpenFile},
        {Cmd::FindAllListed, &D::OnFindAllListed},
        {Cmd::OpenFoundHit, &D::OnOpenFoundHit},
        // Fields: their keys give them the focus.
        {Ctl::FindText, nullptr, 0, 0, 0, Enable::ArchiveOpen, K::Find, Qt::CTRL | Qt::Key_F},
        {Ctl::FindAllText, nullptr, 0, 0, 0, Enable::Archives, K::UnknownKey, Qt::CTRL | Qt::SHIFT | Qt::Key_F},
        {Ctl::Editor, nullptr, 0, 0, 0, Enable::ArchiveOpen},
    };
    return commands;
}

bool CArchiveDlg::IsEnabledBy(Enable rule) const
{
    const bool archives = m_list->GetCount() > 0;
    switch (rule) {
    case Enable::Always:
        return true;
    case Enable::ArchiveOpen:
        return m_session.IsOpen();
    case Enable::NoArchiveOpen:
        return !m_session.IsOpen();
    case Enable::NoArchiveOpenWithArchives:
        return !m_session.IsOpen() && archives;
    case Enable::Archives:
        return archives;
    case Enable::NoUpdateCheckRunning:
        return !m_bUpdateCheckRunning;
    case Enable::OtherEntrySelected: {
        // An entry of the list other than the archive open now.
        const int selected = m_list->GetCurSel();
        const QString entry = selected < 0 ? QString() : m_list->GetText(selected);
        return archives && !entry.isEmpty() && entry != (m_session.IsOpen() ? m_session.Name() : QString());
    }
    }
    return true;
}

CArchiveDlg::CArchiveDlg(QWidget *parent)
    : CDialog(DialogTemplates::Main(), parent)
    , m_hIcon(IconResources::Icon(Ico::Program))
{
    for (const Command &command : Commands()) {
        if (command.handler)
            MapCommand(command.id, command.handler);
    }
}

CArchiveDlg::~CArchiveDlg()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    // The program ends: what was copied from an archive does not outlive it.
    m_clipboard.Clear();
    ForgetLoadedText();
    ForgetPassword();
    ArchiveFile::ClearKeyCache();
}

void CArchiveDlg::ForgetLoadedText()
{
    m_session.ForgetBase();
}

void CArchiveDlg::ForgetPassword()
{
    m_session.ForgetPassword();
}

void CArchiveDlg::UsePassword(const QString &password)
{
    m_session.UsePassword(password);
}

QWidget *CArchiveDlg::CreateControl(const ControlTemplate &control)
{
    switch (control.id) {
    case Ctl::Editor: {
        auto *editor = new CSecretEdit(&m_clipboard, this);
        SetUpMultiEdit(editor, control);
        return editor;
    }
    case Ctl::ArchiveList: {
        auto *list = new CMyListBox(this);
        connect(list, &QListWidget::itemSelectionChanged, this, &CArchiveDlg::OnArchiveSelChange);
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnCommand(Ctl::Open); });
        return list;
    }
    case Ctl::FindText:
    case Ctl::FindAllText:
        return new CFindEdit(this);
    default:
        return nullptr;
    }
}

bool CArchiveDlg::OnInitDialog()
{
    m_edit = Item<QPlainTextEdit>(Ctl::Editor);
    m_editFind = Item<CFindEdit>(Ctl::FindText);
    m_editFindAll = Item<CFindEdit>(Ctl::FindAllText);
    m_editFindAll->SetShiftEnterHandler([this] { OnCommand(Cmd::FindAllListed); });
    m_list = Item<CMyListBox>(Ctl::ArchiveList);
    m_status = Item<CColorStaticST>(Ctl::Status);
    m_groupArchive = Item<QGroupBox>(Ctl::ArchiveGroup);
    m_btnRemember = Item<CButtonST>(Ctl::RememberFolder);
    m_pApp = theApp();
    // Enter and Shift+Enter in the find-in-all field, for the mouse user who hovers it.
    m_editFindAll->setToolTip(m_pApp->Language().LoadText(Str::TipFindAllField));

    // The editor keeps its selection visible while another control has the focus.
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Active, QPalette::HighlightedText));
    m_edit->setPalette(palette);
    m_edit->setCenterOnScroll(false);

    m_pApp->Language().TranslateWindow(this);

    m_resize.Attach(this, true, 100);
    for (const LayoutShare &share : kLayout)
        m_resize.AddControl(share.id, share.left, share.top, share.width, share.height);
    m_resize.LockMinimumSize();
    m_resize.ShowGrip(true);

    SetUpCommands();

    m_random.SetRange(127, 255);
    m_random.Seed();

    setWindowIcon(m_hIcon);
    // The program's name and version read the same everywhere; the motto after them is
    // words, in the chosen language.
    SetWindowText(QStringLiteral("Tessaveldrimoor - ") + m_pApp->GetVersionText() + QStringLiteral(" - ")
                  + m_pApp->Language().Translate(m_pApp->TitleSuffix()));
    RestoreWindowRect();

    SetUpFolderWatch();
    InitWorkingFolder();

    m_statusFont = m_status->font();
    m_statusFont.setWeight(QFont::Black);
    m_status->setFont(m_statusFont);
    m_status->SetTextColour(QColor(255, 255, 0));
    m_status->SetBackColour(QColor(0, 0, 0));

    m_groupArchive->installEventFilter(this); // the folder caption follows its width
    // Context menus asked for from the keyboard, and every one in the editor, are the window's.
    for (QWidget *control : Controls())
        control->installEventFilter(this);
    m_edit->viewport()->installEventFilter(this);
    // An archive dropped from the file manager opens, wherever on the window it lands.
    setAcceptDrops(true);
    AddShortcuts();

    // Input anywhere in the program keeps the archive open; the lock's time counts from the last.
    connect(&m_lock.Policy(), &LockPolicy::LockDue, this, &CArchiveDlg::RequestLock);
    QCoreApplication::instance()->installEventFilter(this);
    ApplyLockSettings();
    ApplyClipboardSettings();

    UpdateControls();
    return true;
}

void CArchiveDlg::SetUpCommands()
{
    for (const Command &command : Commands()) {
        auto *action = new QAction(this);
        action->setObjectName(QStringLiteral("command%1").arg(command.id));
        action->setCheckable(command.checkable);
        if (command.icon)
            action->setIcon(IconResources::Icon(command.icon));
        m_actions.insert(command.id, action);
        connect(action, &QAction::triggered, this, [this, &command] { RunCommand(command); });

        // A command's button triggers its action and follows its state. The template's own
        // connection of the click to OnCommand gives way to it, so the command runs once.
        if (auto *button = Item<CButtonST>(command.id); button && command.icon) {
            if (command.iconOff)
                button->SetIcons(command.icon, command.iconOff);
            else
                button->SetIcons(command.icon);
            disconnect(button, &QAbstractButton::clicked, this, nullptr);
            button->SetAction(action);
        }
    }
    // The choices of the Lock and the clipboard menus: one ticked at a time, the one the
    // settings name (none when the settings file names another value).
    m_lockChoices = new QActionGroup(this);
    for (int index = 0; index < LockPolicy::Choices().size(); ++index) {
        QAction *action = m_lockChoices->addAction(QString());
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, index] { OnLockChoice(index); });
    }
    m_clipboardChoices = new QActionGroup(this);
    for (int index = 0; index < ClipboardGuard::Choices().size(); ++index) {
        QAction *action = m_clipboardChoices->addAction(QString());
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, index] { OnClipboardChoice(index); });
    }
    TranslateCommands();
}

void CArchiveDlg::TranslateCommands()
{
    if (!m_pApp)
        return;
    CLanguage &language = m_pApp->Language();
    for (const Command &command : Commands()) {
        QAction *action = m_actions.value(command.id);
        if (!action)
            continue;
        auto *button = Item<CButtonST>(command.id);
        action->setText(command.text ? language.LoadText(command.text) : button ? button->text() : QString());
        if (command.tooltip) {
            const QString tip = language.LoadText(command.tooltip);
            action->setToolTip(tip);
            if (button)
                button->SetTipText(tip);
        }
    }
    const QList<QAction *> lock = m_lockChoices->actions();
    for (int index = 0; index < lock.size(); ++index) {
        const LockPolicy::Choice &choice = LockPolicy::Choices().at(index);
        lock.at(index)->setText(choice.minutes > 0
                                    ? language.FormatMessageText(Str::LockAfterIdle, {QString::number(choice.minutes)})
                                    : language.LoadText(choice.withScreen ? Str::LockWithScreen : Str::LockNever));
    }
    const QList<QAction *> clear = m_clipboardChoices->actions();
    for (int index = 0; index < clear.size(); ++index) {
        const int seconds = ClipboardGuard::Choices().at(index);
        clear.at(index)->setText(
            seconds == 0    ? language.LoadText(Str::LockNever)
            : seconds == 60 ? language.LoadText(Str::ClearClipboardMinute)
            : seconds % 60 == 0
                ? language.FormatMessageText(Str::ClearClipboardMinutes, {QString::number(seconds / 60)})
                : language.FormatMessageText(Str::ClearClipboardSeconds, {QString::number(seconds)}));
    }
}

void CArchiveDlg::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        TranslateCommands();
    CDialog::changeEvent(event);
}

void CArchiveDlg::RunCommand(const Command &command)
{
    switch (command.run) {
    case Run::Command:
        if (command.handler) {
            OnCommand(command.id);
            return;
        }
        // A field's key leads into it.
        if (auto *field = Item<QLineEdit>(command.id)) {
            field->setFocus(Qt::ShortcutFocusReason);
            field->selectAll();
        }
        return;
    case Run::AfterMenu:
        // The menu closes first: an entry triggered without a click (a screen reader's
        // action) leaves it open otherwise.
        if (QAction *action = m_actions.value(command.id)) {
            for (QObject *shownIn : action->associatedObjects()) {
                if (auto *menu = qobject_cast<QMenu *>(shownIn); menu && menu->isVisible())
                    menu->close();
            }
        }
        PostCommand(command.id);
        return;
    case Run::Setting:
        (this->*command.handler)();
        return;
    }
}

void CArchiveDlg::AddShortcuts()
{
    // The platform's standard keys beside the command's own, on the command's action: each
    // works only while the action is enabled, and runs what its button runs.
    auto keys = [](QKeySequence::StandardKey standard, const QKeySequence &common) {
        QList<QKeySequence> bindings = QKeySequence::keyBindings(standard);
        if (!bindings.contains(common))
            bindings.append(common);
        return bindings;
    };
    for (const Command &command : Commands()) {
        QAction *action = m_actions.value(command.id);
        if (!action || command.key.key() == Qt::Key_unknown) // the row names no key
            continue;
        action->setShortcuts(keys(command.standardKey, QKeySequence(command.key)));
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    // Shift+F10 and the Menu key open the context menu of the control with the focus.
    // (Where the platform turns the Menu key into a menu request itself, that request
    // opens the menu first and the key then goes to the open menu.)
    for (const QKeySequence &binding : {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto *shortcut = new QShortcut(binding, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            QWidget *control = focusWidget();
            ShowContextMenu(control, KeyboardMenuPosition(control));
        });
    }
}

bool CArchiveDlg::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        m_lock.Policy().NoteInput();
        break;
    default:
        break;
    }
    if (watched == m_groupArchive && event->type() == QEvent::Resize)
        ShowFolderCaption();
    // A file dropped on the editor or a field is an archive to open, not text to insert.
    if ((event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)
        && watched->isWidgetType() && TakeDrop(event))
        return true;
    if (m_lock.Held() && (watched == m_groupArchive || watched == GetDlgItem(Ctl::EditorGroup))
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        PlaceLockPanel();
    if (event->type() == QEvent::ContextMenu) {
        // The editor's menu wherever it is asked for; from the keyboard, the window's menu
        // in every other control too (a search field's own menu stays under the mouse).
        auto *request = static_cast<QContextMenuEvent *>(event);
        const bool inEditor = (watched == m_edit || watched == m_edit->viewport()) && m_edit->isEnabled();
        if (inEditor || request->reason() == QContextMenuEvent::Keyboard) {
            QWidget *control = inEditor ? m_edit : qobject_cast<QWidget *>(watched);
            ShowContextMenu(control, request->reason() == QContextMenuEvent::Keyboard ? KeyboardMenuPosition(control)
                                                                                      : request->globalPos());
            return true;
        }
    }
    return CDialog::eventFilter(watched, event);
}

void CArchiveDlg::RestoreWindowRect()
{
    const int bottom = m_pApp->GetProfileInt(Setting::MainBottom);
    const int top = m_pApp->GetProfileInt(Setting::MainTop);
    const int left = m_pApp->GetProfileInt(Setting::MainLeft);
    const int right = m_pApp->GetProfileInt(Setting::MainRight);
    if (top == bottom || left == right)
        return;
    const QRect stored(QPoint(left, top), QPoint(right - 1, bottom - 1));
    // A rectangle that lies on no screen (a monitor since removed) is not applied: the
    // window would open out of reach.
    if (WindowPlacement::BestArea(stored, AvailableAreas()) < 0)
        return;
    m_storedRect = stored;
    // The frame's size is known once the window shows; the size is set now, exact below.
    resize(stored.size().expandedTo(minimumSize()));
    move(stored.topLeft());
}

QList<QRect> CArchiveDlg::AvailableAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

void CArchiveDlg::showEvent(QShowEvent *event)
{
    CDialog::showEvent(event);
    if (m_bPlaced)
        return;
    m_bPlaced = true;
    PlaceWindow();
    // On X11 the window manager tells the frame's size only after the window is mapped,
    // and not always with a move; until then the frame looks empty. Place the window
    // again as soon as the frame is known (for two seconds at most).
    if (FrameMargins().isNull()) {
        auto *watch = new QTimer(this);
        const QDeadlineTimer deadline(2000);
        connect(watch, &QTimer::timeout, this, [this, watch, deadline] {
            const bool frameKnown = !FrameMargins().isNull();
            if (frameKnown)
                PlaceWindow();
            if (frameKnown || deadline.hasExpired()) {
                watch->stop();
                watch->deleteLater();
            }
        });
        watch->start(10);
    }
}

QMargins CArchiveDlg::FrameMargins() const
{
    // The window system's own account: the widget's frame geometry can be empty for a
    // moment while the window manager puts its frame around the window.
    const QWindow *window = windowHandle();
    return window ? window->frameMargins() : QMargins();
}

void CArchiveDlg::PlaceWindow()
{
    // The whole window, frame included, lies on the free area of its screen: the stored
    // rectangle's, or the one it shows on at the first start. Where the design size does
    // not fit (a small screen, a large scale factor), the window is smaller and its
    // smallest size is what fits; the editor and the list give up the room.
    const QMargins frame = FrameMargins();
    const QList<QRect> areas = AvailableAreas();
    const int stored = m_storedRect.isValid() ? WindowPlacement::BestArea(m_storedRect, areas) : -1;
    const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    if (stored < 0 && !shownOn)
        return;
    const QRect available = stored >= 0 ? areas.at(stored) : shownOn->availableGeometry();
    m_resize.FitMinimumSize(WindowPlacement::Room(frame, available));

    QRect wanted;
    if (stored >= 0) {
        // The stored rectangle is the outer one, frame included.
        wanted = m_storedRect.marginsRemoved(frame);
        wanted.setSize(wanted.size().expandedTo(minimumSize()));
    } else {
        // The first start: the design size, in the middle of the free area.
        QRect centred(QPoint(0, 0), m_resize.LockedSize().grownBy(frame));
        centred.moveCenter(available.center());
        wanted = centred.marginsRemoved(frame);
    }
    const QRect fitted = WindowPlacement::Fit(wanted, frame, available);
    // The client rectangle itself: a move by the frame's corner would go by the widget's own
    // idea of the frame, which can lag behind the window system's.
    setGeometry(fitted);
}

void CArchiveDlg::SaveWindowRect()
{
    if (isMinimized())
        return;
    // Measured as PlaceWindow measures it, so a restored window comes back where it was.
    const QRect outer = geometry().marginsAdded(FrameMargins());
    m_pApp->WriteProfileInt(Setting::MainTop, outer.top());
    m_pApp->WriteProfileInt(Setting::MainBottom, outer.top() + outer.height());
    m_pApp->WriteProfileInt(Setting::MainLeft, outer.left());
    m_pApp->WriteProfileInt(Setting::MainRight, outer.left() + outer.width());
}

qintptr CArchiveDlg::OnMessage(unsigned message, qintptr wParam, qintptr lParam)
{
    if (message == WM_USER_CONTROL_ENTER)
        return OnControlEnter(wParam);
    return CDialog::OnMessage(message, wParam, lParam);
}

qintptr CArchiveDlg::OnControlEnter(qintptr id)
{
    // Enter in the list opens, in a search field it searches: the same commands as the buttons.
    for (const Command &command : Commands()) {
        if (command.enterIn == id) {
            OnCommand(command.id);
            break;
        }
    }
    return 0;
}

void CArchiveDlg::OnCommand(int id)
{
    // The one way into every command of the window (buttons, keys, menu entries and
    // other windows' requests): rules that hold for all commands belong here.

    // While a Find Next question waits, its search is paused inside a handler and relies
    // on the open archive and the list. A command first ends the question as No, so the
    // search stops where it is, and runs once that handler has returned: exactly as if
    // the user had said No and then chosen the command. (Enter and Esc do nothing here.)
    if (m_search.QuestionWaiting() && id != IDOK && id != IDCANCEL) {
        m_search.EndQuestion();
        PostCommand(id);
        return;
    }
    // Behind the lock panel only its OK, Exit (which asks for the password) and Lock run.
    if (m_lock.Held() && id != Cmd::Unlock && id != Ctl::Exit && id != Cmd::LockNow)
        return;
    // A lock that waits comes once no command runs (see RunPendingLock).
    ++m_nCommandDepth;
    const auto ended = qScopeGuard([this] { --m_nCommandDepth; });
    CDialog::OnCommand(id);
}

void CArchiveDlg::contextMenuEvent(QContextMenuEvent *event)
{
    // The window managers of X11 and Wayland give programs no way into the window menu,
    // so the About entry is offered here as well.
    ShowContextMenu(this, event->reason() == QContextMenuEvent::Keyboard ? KeyboardMenuPosition(focusWidget())
                                                                          : event->globalPos());
}

void CArchiveDlg::ShowContextMenu(QWidget *control, const QPoint &globalPos)
{
    std::unique_ptr<QMenu> menu;
    if (control == m_edit && m_edit) {
        menu.reset(m_edit->createStandardContextMenu());
        menu->addSeparator();
    } else {
        menu = std::make_unique<QMenu>(this);
    }
    AddWindowMenuEntries(*menu);
    if (!menu->isEmpty())
        menu->exec(globalPos);
}

void CArchiveDlg::AddWindowMenuEntries(QMenu &menu)
{
    // The window's entries are its commands' own actions. Each entry's command runs once
    // the menu has closed, as a button's runs once it is released; no dialog's modal run
    // happens inside the menu's.
    if (!m_pApp)
        return;
    m_actions.value(Cmd::NewArchivesModern)->setChecked(NewArchiveFormat() == ArchiveFile::FormatVersion::V3);
    for (const Command &command : Commands()) {
        QAction *action = m_actions.value(command.id);
        if (command.menu == Menu::Window && !action->text().isEmpty())
            menu.addAction(action);
    }
    AddClipboardMenu(&menu);
    AddLockMenu(&menu);
}

void CArchiveDlg::OnNewArchivesModern()
{
    const bool modern = m_actions.value(Cmd::NewArchivesModern)->isChecked();
    m_pApp->Ini().WriteNumber(Setting::NewArchiveFormat,
                              ArchiveFile::FormatNumber(modern ? ArchiveFile::FormatVersion::V3 : ArchiveFile::FormatVersion::V2));
}

QPoint CArchiveDlg::KeyboardMenuPosition(QWidget *control) const
{
    // At the text cursor in the editor, in the middle of any other control.
    if (control && control == m_edit)
        return m_edit->viewport()->mapToGlobal(m_edit->cursorRect().center());
    const QWidget *at = control ? control : this;
    return at->mapToGlobal(at->rect().center());
}

QString CArchiveDlg::EditorText() const
{
    return ArchiveEditor::Text(m_edit);
}

QByteArray CArchiveDlg::EditorBytes() const
{
    QString text = EditorText();
    const auto wipe = qScopeGuard([&text] { SecureWipe(text); }); // also when encoding runs out of memory
    return ArchiveText::Encode(text, m_session.TextFormat());
}

void CArchiveDlg::SetEditorBytes(const QByteArray &bytes)
{
    ArchiveEditor::SetText(m_edit, bytes, &m_session.TextFormat());
}

bool CArchiveDlg::IsArchiveModified() const
{
    // A new or version-1 archive always counts as changed: it is not on disk as version 2.
    // The editor's own state is exact while the user only types and undoes: an undo back
    // to the loaded text clears it. When it says changed, the text may still be the loaded
    // one (a letter typed and deleted), which the comparison finds.
    return m_session.NeedsSave(IsTextEdited());
}

bool CArchiveDlg::IsTextEdited() const
{
    return m_edit->document()->isModified() && !ArchiveEditor::Holds(m_edit, m_session.Base(), m_session.TextFormat());
}
