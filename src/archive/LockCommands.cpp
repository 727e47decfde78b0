#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "lock/LockPanel.h"
#include "framework/controls/CColorStaticST.h"
#include "resources/ResourceIds.h"
#include "app/CFindEdit.h"
#include "core/store/FileStamp.h"
#include "core/store/SecureWipe.h"

#include <QActionGroup>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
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
    m_lock.Apply(minutes > uint32_t(INT_MAX) ? 0 : int(minutes), withScreen);
}

void CArchiveDlg::AddLockMenu(QMenu *menu)
{
    QMenu *lock = menu->addMenu(m_pApp->Language().LoadText(Str::LockMenu));
    // A value edited into the settings file that is none of the choices ticks none.
    const int current = LockPolicy::ChoiceOf(m_lock.Policy().LockAfterMinutes(), m_lock.Policy().LockWithScreen());
    const QList<QAction *> choices = m_lockChoices->actions();
    for (int index = 0; index < choices.size(); ++index) {
        choices.at(index)->setChecked(index == current);
        lock->addAction(choices.at(index));
    }
    lock->addSeparator();
    for (const Command &command : Commands()) {
        if (command.menu == Menu::Lock)
            lock->addAction(m_actions.value(command.id)); // Lock now, its key shown beside it
    }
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
    if (m_lock.Pending())
        return;
    m_lock.SetPending(true);
    // Questions that open from now on until the lock end at once, as their Cancel or No.
    m_pApp->SetRefuseModalRuns(true);
    RunPendingLock();
}

void CArchiveDlg::EndOpenQuestions()
{
    for (int menus = 0; menus < 16 && QApplication::activePopupWidget(); ++menus)
        QApplication::activePopupWidget()->close();
    m_search.EndQuestion(); // a search, in one archive or in all, ends
    m_pApp->EndModalRuns();
}

void CArchiveDlg::RunPendingLock()
{
    if (!m_lock.Pending())
        return;
    const QWidget *modal = QApplication::activeModalWidget();
    const bool busy = m_nCommandDepth > 0 || m_search.QuestionWaiting() || (modal && modal != this) || QApplication::activePopupWidget();
    if (busy) {
        // The commands that asked return once their questions have ended; the lock follows.
        EndOpenQuestions();
        QTimer::singleShot(kPendingLockRetryMs, this, &CArchiveDlg::RunPendingLock);
        return;
    }
    m_lock.SetPending(false);
    m_pApp->SetRefuseModalRuns(false); // the lock's own failure is told
    LockArchive();
}

bool CArchiveDlg::LockArchive()
{
    m_clipboard.Clear();
    EmptyFindFields();
    if (m_lock.Held())
        return false; // behind the panel already
    if (!m_session.IsOpen()) {
        ForgetPassword(); // one typed for an archive that did not open
        return true;
    }
    const LockPolicy::OpenArchive state{IsTextEdited(), m_session.LooksLikeText(),
                                        m_session.ChangeOnDisk() != FileStamp::Change::None};
    switch (LockPolicy::ActionFor(state)) {
    case LockPolicy::Action::Hold:
        ShowLockPanel();
        return false;
    case LockPolicy::Action::SaveThenClose:
        // Nothing is asked or shown while the text is on the screen; what stopped the
        // save comes once the password has brought the text back.
        if (WriteArchive(false).kind != WriteOutcome::Kind::Saved) {
            ShowLockPanel();
            return false;
        }
        break;
    case LockPolicy::Action::Close:
        break;
    }
    const QString name = m_session.Name();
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

void CArchiveDlg::EmptyFindFields()
{
    // A search word can be a secret of its own (a card number): it does not outlive a lock.
    for (QLineEdit *field : {static_cast<QLineEdit *>(m_editFind), static_cast<QLineEdit *>(m_editFindAll)}) {
        QString word = field->text();
        field->clear();
        SecureWipe(word);
    }
    m_search.Forget();
    CloseFindResults(); // its hits are lines of the archives
}

void CArchiveDlg::ShowLockPanel()
{
    if (!m_lock.Panel()) {
        m_lock.SetPanel(new LockPanel(this));
        connect(m_lock.Panel(), &LockPanel::PasswordEntered, this, [this] { OnCommand(Cmd::Unlock); });
    }
    m_lock.SetHeld(true);
    // Hidden, not only covered: neither a screen reader nor a screenshot gets their text.
    m_edit->hide();
    m_list->hide();
    m_status->hide();
    UpdateControls();
    PlaceLockPanel();
    m_lock.Panel()->Show(m_pApp->Language(), m_session.Name());
}

void CArchiveDlg::PlaceLockPanel()
{
    if (!m_lock.Panel())
        return;
    const QWidget *editorGroup = GetDlgItem(Ctl::EditorGroup);
    m_lock.Panel()->setGeometry(m_groupArchive->geometry().united(editorGroup->geometry()));
}

void CArchiveDlg::OnUnlock()
{
    if (!m_lock.Held())
        return;
    QString typed = m_lock.Panel()->TakePassword();
    const bool unlocked = UnlockWith(typed);
    SecureWipe(typed);
    if (unlocked)
        AskWhatStoppedTheLock();
}

bool CArchiveDlg::UnlockWith(const QString &password)
{
    if (ArchiveKey::FromText(password) != m_session.Key()) {
        m_lock.Panel()->ShowWrongPassword(m_pApp->Language());
        return false;
    }
    LiftLockPanel();
    return true;
}

void CArchiveDlg::LiftLockPanel()
{
    m_lock.SetHeld(false);
    m_lock.Panel()->hide();
    m_list->show();
    m_status->show();
    m_edit->show();
    UpdateControls(); // the commands come back
    m_edit->setFocus(Qt::OtherFocusReason);
}

void CArchiveDlg::AskWhatStoppedTheLock()
{
    // As when the user leaves the archive: a text that does not look like text has the
    // save question with Don't save first; otherwise the save itself asks about a file
    // changed on disk, or tells why it failed. The archive stays open either way.
    if (!m_session.LooksLikeText()) {
        if (AskAndSave(true) == SaveAnswer::NotSaved)
            TakeShownTextAsLoaded();
    } else {
        SaveArchive();
    }
    UpdateControls();
}
