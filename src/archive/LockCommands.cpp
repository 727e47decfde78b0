#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "archive/CMyListBox.h"
#include "archive/ScreenLockWatcher.h"
#include "resources/ResourceIds.h"
#include "search/CProsegui.h"
#include "core/store/FileStamp.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <climits>

// Locking the open archive: by hand (Lock now), after a while without input, and with
// the desktop's screen; and the choice of when, in the window's menu.

namespace {

// How often a lock that waits for a running command looks again.
constexpr int kPendingLockRetryMs = 20;

} // namespace

void CArchiveDlg::ApplyLockSettings()
{
    const uint32_t minutes = m_pApp->Ini().ReadNumber(Setting::LockAfterMinutes);
    const bool withScreen = m_pApp->Ini().ReadNumber(Setting::LockWithScreen) != 0;
    m_lockPolicy.SetLockAfterMinutes(minutes > uint32_t(INT_MAX) ? 0 : int(minutes));
    m_lockPolicy.SetLockWithScreen(withScreen);
    if (withScreen && !m_pScreenWatch) {
        m_pScreenWatch = std::make_unique<ScreenLockWatcher>();
        connect(m_pScreenWatch.get(), &ScreenLockWatcher::ScreenLocked, &m_lockPolicy, &LockPolicy::NoteScreenLocked);
    } else if (!withScreen) {
        m_pScreenWatch.reset();
    }
}

void CArchiveDlg::AddLockMenu(QMenu *menu)
{
    CLanguage &language = m_pApp->Language();
    QMenu *lock = menu->addMenu(language.LoadText(Str::LockMenu));
    auto *choices = new QActionGroup(lock);
    // A value edited into the settings file that is none of the choices ticks none.
    const int current = LockPolicy::ChoiceOf(m_lockPolicy.LockAfterMinutes(), m_lockPolicy.LockWithScreen());
    for (int index = 0; index < LockPolicy::Choices().size(); ++index) {
        const LockPolicy::Choice &choice = LockPolicy::Choices().at(index);
        const QString text = choice.minutes > 0
            ? language.FormatMessageText(Str::LockAfterIdle, {QString::number(choice.minutes)})
            : language.LoadText(choice.withScreen ? Str::LockWithScreen : Str::LockNever);
        QAction *action = lock->addAction(text, this, [this, index] { OnLockChoice(index); });
        action->setCheckable(true);
        action->setChecked(index == current);
        choices->addAction(action);
    }
    lock->addSeparator();
    QAction *now = lock->addAction(language.LoadText(Str::LockNow), this, [this] { OnCommand(Cmd::LockNow); });
    now->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L)); // shown beside it; the window's key runs it
    now->setShortcutContext(Qt::WidgetShortcut);
}

void CArchiveDlg::OnLockChoice(int choice)
{
    if (choice < 0 || choice >= LockPolicy::Choices().size())
        return;
    const LockPolicy::Choice &chosen = LockPolicy::Choices().at(choice);
    m_pApp->Ini().WriteNumber(Setting::LockAfterMinutes, chosen.minutes);
    m_pApp->Ini().WriteNumber(Setting::LockWithScreen, chosen.withScreen ? 1 : 0);
    ApplyLockSettings();
}

void CArchiveDlg::OnLockNow()
{
    // A command of the window: nothing else runs now, no question is open.
    LockArchive();
}

void CArchiveDlg::RequestLock()
{
    if (m_bLockPending)
        return;
    m_bLockPending = true;
    // Questions that open from now on until the lock end at once, as their Cancel or No.
    m_pApp->SetRefuseModalRuns(true);
    RunPendingLock();
}

void CArchiveDlg::EndOpenQuestions()
{
    for (int menus = 0; menus < 16 && QApplication::activePopupWidget(); ++menus)
        QApplication::activePopupWidget()->close();
    if (m_pQuestion)
        m_pQuestion->SendCommand(Ctl::FindNext::No); // a search, in one archive or in all, ends
    m_pApp->EndModalRuns();
}

void CArchiveDlg::RunPendingLock()
{
    if (!m_bLockPending)
        return;
    const QWidget *modal = QApplication::activeModalWidget();
    const bool busy = m_nCommandDepth > 0 || m_pQuestion || (modal && modal != this) || QApplication::activePopupWidget();
    if (busy) {
        // The commands that asked return once their questions have ended; the lock follows.
        EndOpenQuestions();
        QTimer::singleShot(kPendingLockRetryMs, this, &CArchiveDlg::RunPendingLock);
        return;
    }
    m_bLockPending = false;
    m_pApp->SetRefuseModalRuns(false); // the lock's own failure is told
    LockArchive();
}

bool CArchiveDlg::LockArchive()
{
    m_clipboard.Clear();
    if (!m_bArchiveOpen) {
        ForgetPassword(); // one typed for an archive that did not open
        return true;
    }
    const LockPolicy::OpenArchive state{IsTextEdited(), m_bLooksLikeText,
                                        FileStamp::Of(m_strArchivePath) != m_diskStamp};
    switch (LockPolicy::ActionFor(state)) {
    case LockPolicy::Action::StayOpen:
        // Its save question comes when the user leaves it, as always.
        return false;
    case LockPolicy::Action::SaveThenClose:
        if (!SaveArchive())
            return false;
        break;
    case LockPolicy::Action::Close:
        break;
    }
    const QString name = m_strArchiveName;
    SaveWindowRect();
    m_pApp->Ini().WriteText(Setting::LastFile, name);
    ForgetOpenArchive();
    // The archive stays selected: Enter and its password open it again.
    for (int row = 0; row < m_list->GetCount(); ++row) {
        if (m_list->GetText(row) == name)
            m_list->SetCurSel(row);
    }
    UpdateControls();
    m_list->setFocus(Qt::OtherFocusReason);
    return true;
}
