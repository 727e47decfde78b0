#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "archive/CPwdOnly.h"
#include "archive/CSalva.h"
#include "framework/controls/CButtonST.h"
#include "framework/controls/CColorStaticST.h"
#include "core/archive/PathRules.h"
#include "core/session/ArchiveSession.h"
#include "core/store/ArchiveFile.h"
#include "core/store/FileStamp.h"
#include "core/store/FolderJournal.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/FolderRekey.h"
#include "core/store/MemoryTuning.h"
#include "core/store/SecureWipe.h"
#include "framework/CWaitCursor.h"
#include "resources/ResourceIds.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTextDocument>
#include <future>
#include <new>
#include <system_error>

// The life of the open archive: open with the password prompts, the save question,
// save and change of password, close, exit, and which controls are enabled when.

namespace {

constexpr int kMaxPasswordPrompts = 3;

// The numbered archive error box: string 102 (read) or 105 (write) with the code.
void ShowArchiveError(CArchiveApp *app, int stringId, ArchiveFile::Code code)
{
    app->MessageBox(app->Language().FormatText(stringId, {ArchiveFile::CodeNumber(code)}), Box::Ok | Box::IconError,
                    Help::ArchiveError);
}

} // namespace

std::unique_ptr<FolderJournal::FolderLock> CArchiveDlg::HoldFolder(const QString &folder, bool tell)
{
    // How long the wait cursor alone stands for another writer.
    constexpr std::chrono::milliseconds kQuietWait{3000};
    for (;;) {
        {
            CWaitCursor wait;
            auto lock = std::make_unique<FolderJournal::FolderLock>(folder, FolderJournal::WriterWait(kQuietWait));
            if (!lock->busy())
                return lock;
        }
        if (!tell)
            return nullptr;
        const QString text = m_pApp->Language().FormatMessageText(Str::FolderBusy, {QDir::toNativeSeparators(folder)});
        if (m_pApp->MessageBox(text, Box::RetryCancel | Box::IconWarning) != Box::IdRetry)
            return nullptr;
    }
}

ArchiveFile::Code CArchiveDlg::ReadArchive()
{
    ArchiveSession::Result result;
    {
        CWaitCursor wait;
        result = m_session.Read();
    }
    if (result.code == ArchiveFile::Code::ReadError)
        m_pApp->Language().ShowText(result.errorText, Box::Ok, 0);
    return result.code;
}

CArchiveDlg::WriteOutcome CArchiveDlg::WriteArchive(bool tell)
{
    // Only the file this archive was read from (or, for a new archive, no file at all) is
    // replaced without a word. Anything else on disk now (another program's save, a file
    // renamed onto this name, a second copy of this program) is the user's to decide. The
    // file is looked at under the folder's lock, which every writer holds while it writes,
    // so nothing changes between the look and the save; the question is asked without it.
    std::unique_ptr<FolderJournal::FolderLock> held;
    std::optional<FileStamp> accepted; // the file the user agreed to replace, and no later one
    // The editor's text, gathered while the file is looked at: a look at a file saved a
    // moment ago reads it whole. Null until gathered (or when memory ran out for it).
    QByteArray bytes;
    bool saved = false;
    const auto wipeUnsaved = qScopeGuard([&bytes, &saved] {
        if (!saved)
            SecureWipe(bytes); // the editor keeps the text
    });
    for (;;) {
        held = HoldFolder(QFileInfo(m_session.Path()).absolutePath(), tell);
        if (!held)
            return WriteOutcome::Declined();
        std::future<FileStamp::Change> looking;
        try {
            looking = std::async(std::launch::async, [this] { return m_session.ChangeOnDisk(); });
        } catch (const std::system_error &) {
        }
        if (bytes.isNull()) {
            try {
                CWaitCursor wait;
                bytes = EditorBytes();
            } catch (const std::bad_alloc &) {
                bytes = QByteArray(); // gathered again below
            }
        }
        const FileStamp::Change change = looking.valid() ? looking.get() : m_session.ChangeOnDisk();
        if (change == FileStamp::Change::None
            || (accepted && accepted->ChangeAt(m_session.Path()) == FileStamp::Change::None))
            break;
        // Questions follow: the text is gathered once they are answered.
        SecureWipe(bytes);
        bytes = QByteArray();
        const FileStamp now = FileStamp::Of(m_session.Path());
        held.reset();
        if (!tell)
            return WriteOutcome::Declined();
        if (change == FileStamp::Change::Deleted) {
            const QString text =
                m_pApp->Language().FormatMessageText(Str::SaveDeletedFile, {QFileInfo(m_session.Path()).fileName()});
            if (m_pApp->MessageBox(text, Box::YesNo | Box::IconWarning | Box::DefButton2) != Box::IdYes)
                return WriteOutcome::Declined();
            accepted = now;
            continue;
        }
        // Changed elsewhere: merged unless the user chooses to replace it. After a merge the
        // file read is the text as read, and the look under the lock starts again.
        switch (AskMergeOrReplace()) {
        case ChangedFileChoice::Cancel:
            return WriteOutcome::Declined();
        case ChangedFileChoice::Replace:
            accepted = now;
            break;
        case ChangedFileChoice::Merge:
            if (!MergeWithChangedFile())
                return WriteOutcome::Declined();
            accepted.reset();
            break;
        }
    }

    ArchiveSession::Result result;
    try {
        CWaitCursor wait;
        if (bytes.isNull())
            bytes = EditorBytes();
        result = m_session.Save(bytes, m_random);
    } catch (const std::bad_alloc &) {
        // Out of memory for a copy of the text: nothing was written, the editor keeps it.
        return WriteOutcome::Failed(ArchiveFile::Code::WriteFailed);
    }
    if (tell && result.code == ArchiveFile::Code::CannotCreate)
        m_pApp->MessageBox(result.errorText, Box::Ok, 0);
    else if (tell && result.code == ArchiveFile::Code::WriteFailed)
        m_pApp->Language().ShowText(result.errorText, Box::Ok, 0);
    if (!result.ok())
        return WriteOutcome::Failed(result.code); // the editor keeps the text
    saved = true; // the bytes are the session's base now

    // The file now holds exactly this text, in the current format: it is the archive's
    // loaded text, and nothing is left to ask about when the archive is left.
    m_edit->document()->setModified(false);
    ShowArchiveStatus();
    WatchFolder(); // a new archive's file is there now
    if (tell && !result.historyError.isEmpty())
        m_pApp->MessageBox(m_pApp->Language().LoadText(Str::HistoryNotKept) + QLatin1Char('\n') + result.historyError,
                           Box::Ok | Box::IconWarning);
    if (tell && !result.versionsLeftOut.isEmpty()) {
        QStringList versions;
        for (const QString &version : std::as_const(result.versionsLeftOut))
            versions << ArchiveHistory::DescribeVersion(version);
        m_pApp->MessageBox(m_pApp->Language().LoadText(Str::RekeyVersionsLeftOut) + QLatin1Char('\n')
                               + versions.join(QLatin1Char('\n')),
                           Box::Ok | Box::IconWarning);
    }
    return WriteOutcome::Saved();
}

bool CArchiveDlg::ConfirmCloseArchive()
{
    if (!m_session.IsOpen())
        return true;
    SaveWindowRect();
    m_pApp->Ini().WriteText(Setting::LastFile, m_session.Name());
    if (!IsArchiveModified())
        return true;
    // A version-1 archive that find in all archives opened, with whatever password was
    // typed for the search, is left as it is on disk unless the user edited it: it
    // is upgraded when the user opens it.
    if (m_search.OpenedBySearch() && !m_session.ChecksPassword() && !IsTextEdited())
        return true;

    const SaveAnswer answer = AskAndSave(true);
    return answer == SaveAnswer::Saved || answer == SaveAnswer::NotSaved;
}

CArchiveDlg::SaveAnswer CArchiveDlg::AskAndSave(bool leaving)
{
    CSalva dialog(this);
    dialog.m_strPassword = m_session.PasswordText();
    dialog.m_strRepeat = dialog.m_strPassword;
    dialog.m_strFileName = m_session.Name();
    dialog.m_bDontSaveByDefault = leaving && !m_session.LooksLikeText();
    dialog.m_bModern = m_session.Format() == ArchiveFile::FormatVersion::V3;
    dialog.m_bWasModern = m_session.Format() == ArchiveFile::FormatVersion::V3;
    // Save/Change password offers to change a new password in the whole folder.
    dialog.m_bOfferAlsoOthers = !leaving;
    const int result = dialog.DoModal();
    if (dialog.m_bAbort)
        return SaveAnswer::Aborted;
    if (result != IDOK)
        return SaveAnswer::NotSaved;
    const ArchiveKey oldKey = m_session.Key(); // a copy of its own, wiped when it goes
    m_session.ChangeKey(dialog.m_strPassword,
                        dialog.m_bModern ? ArchiveFile::FormatVersion::V3 : ArchiveFile::FormatVersion::V2);
    if (!SaveArchive())
        return SaveAnswer::SaveFailed;
    // The open archive has its new password; the others of its folder follow, all or none.
    if (dialog.m_bAlsoOthers)
        ChangePasswordOfFolder(oldKey);
    return SaveAnswer::Saved;
}

bool CArchiveDlg::SaveArchive()
{
    const WriteOutcome written = WriteArchive();
    if (written.kind == WriteOutcome::Kind::Failed)
        ShowArchiveError(m_pApp, Str::EncryptError, written.code);
    return written.kind == WriteOutcome::Kind::Saved;
}

namespace {

// "first, second, third and 2 more": at most a few names of a list in a message.
QString NameList(CLanguage &language, QStringList names)
{
    constexpr int kShown = 8;
    for (QString &name : names) {
        if (name.endsWith(PathRules::kArchiveExtension))
            name.chop(PathRules::kArchiveExtension.size());
    }
    if (names.size() <= kShown)
        return names.join(QStringLiteral(", "));
    const qsizetype more = names.size() - kShown;
    return QStringList(names.mid(0, kShown)).join(QStringLiteral(", ")) + QLatin1Char(' ')
        + language.FormatMessageText(Str::AndMore, {QString::number(more)});
}

// The files a folder-wide run left out, as the lines of its message: a caption over the
// names of each kind.
QStringList LeftOutLines(CLanguage &language, const QList<FolderRekey::LeftOut> &leftOut)
{
    QStringList version1, unreadable, changed;
    for (const FolderRekey::LeftOut &file : leftOut) {
        if (file.reason == FolderRekey::LeftOut::Reason::Version1)
            version1 << file.name;
        else if (file.reason == FolderRekey::LeftOut::Reason::ChangedMeanwhile)
            changed << file.name;
        else
            unreadable << file.name;
    }
    QStringList lines;
    if (!version1.isEmpty())
        lines << QString() << language.LoadText(Str::RekeyLeftOutVersion1) << NameList(language, version1);
    if (!unreadable.isEmpty())
        lines << QString() << language.LoadText(Str::RekeyLeftOutUnreadable) << NameList(language, unreadable);
    if (!changed.isEmpty())
        lines << QString() << language.LoadText(Str::RekeyLeftOutChanged) << NameList(language, changed);
    return lines;
}

} // namespace

void CArchiveDlg::ChangePasswordOfFolder(const ArchiveKey &oldKey)
{
    // The folder the open archive lives in, which need not be the working folder.
    const QString folder = QFileInfo(m_session.Path()).absolutePath();
    const auto held = HoldFolder(folder);
    if (!held)
        return;
    const ArchiveKey &newKey = m_session.Key();
    FolderRekey::Result result;
    {
        CWaitCursor wait;
        m_bRekeyRunning = true;
        result = FolderRekey::Rekey(folder, oldKey, newKey, m_random);
        m_bRekeyRunning = false;
    }
    // The keys derived for the old password go with it.
    ArchiveFile::ClearKeyCache();

    CLanguage &language = m_pApp->Language();
    QStringList lines;
    unsigned icon = Box::IconInformation;
    switch (result.failure) {
    case FolderRekey::Failure::None:
        lines << (result.changed.size() == 1
                      ? language.LoadText(Str::RekeyChangedOne)
                      : language.FormatMessageText(Str::RekeyChanged, {QString::number(result.changed.size())}));
        break;
    case FolderRekey::Failure::NothingToChange:
        lines << language.LoadText(Str::RekeyNoneOpens);
        break;
    case FolderRekey::Failure::Stopped:
        lines << language.LoadText(Str::RekeyStopped) << result.errorText;
        icon = Box::IconWarning;
        break;
    default:
        lines << language.LoadText(Str::RekeyFailed) << result.errorText;
        icon = Box::IconError;
        break;
    }
    lines << LeftOutLines(language, result.leftOut);
    if (!result.versionsLeftOut.isEmpty()) {
        QStringList versions;
        for (const QString &version : std::as_const(result.versionsLeftOut))
            versions << ArchiveHistory::DescribeVersion(version);
        lines << QString() << language.LoadText(Str::RekeyVersionsLeftOut) << versions.join(QStringLiteral("; "));
    }
    m_pApp->MessageBox(lines.join(QLatin1Char('\n')), Box::Ok | icon);
}

void CArchiveDlg::OnConvertFolder()
{
    if (m_list->GetCount() == 0)
        return;
    std::optional<QString> typed = PromptPassword();
    if (!typed)
        return;
    const ArchiveKey key = ArchiveKey::FromText(*typed);
    SecureWipe(*typed);
    const QString folder = m_strWorkingFolder;
    const auto held = HoldFolder(folder);
    if (!held)
        return;

    // The open archive's file is converted as the others are when it opens with this
    // password; the window then follows it. Its text on disk stays what it was, so the
    // loaded text still tells an edit, and an unsaved edit stays in the editor. A file that
    // another program changed meanwhile keeps its old stamp: a save still asks about it.
    const bool openHere = m_session.IsOpen() && !m_session.Path().isEmpty()
        && QFileInfo(m_session.Path()).absoluteDir() == QDir(folder);
    const bool openAsRead = openHere && m_session.ChangeOnDisk() == FileStamp::Change::None;
    const QString openFile = QFileInfo(m_session.Path()).fileName();

    FolderRekey::Result result;
    {
        CWaitCursor wait;
        m_bRekeyRunning = true;
        result = FolderRekey::Rekey(folder, key, key, m_random, ArchiveFile::FormatVersion::V3);
        m_bRekeyRunning = false;
    }
    // The keys derived for the typed password go with it.
    ArchiveFile::ClearKeyCache();

    if (openHere && result.changed.contains(openFile)) {
        m_session.ConvertedTo(ArchiveFile::FormatVersion::V3, openAsRead);
        ShowArchiveStatus();
    }

    CLanguage &language = m_pApp->Language();
    QStringList lines;
    unsigned icon = Box::IconInformation;
    bool listed = true; // a run that failed before it saw every file names none of them
    switch (result.failure) {
    case FolderRekey::Failure::None:
        if (result.changed.isEmpty())
            lines << language.LoadText(Str::ConvertNothingNeeded);
        else
            lines << (result.changed.size() == 1
                          ? language.LoadText(Str::ConvertDoneOne)
                          : language.FormatMessageText(Str::ConvertDone, {QString::number(result.changed.size())}));
        break;
    case FolderRekey::Failure::NothingToChange:
        lines << language.LoadText(Str::ConvertNoneOpens);
        break;
    case FolderRekey::Failure::Stopped:
        lines << language.LoadText(Str::ConvertStopped) << result.errorText;
        icon = Box::IconWarning;
        break;
    default:
        lines << language.LoadText(Str::ConvertFailed) << result.errorText;
        icon = Box::IconError;
        listed = false;
        break;
    }
    if (listed) {
        if (!result.changed.isEmpty() && !result.unchanged.isEmpty())
            lines << QString() << language.LoadText(Str::ConvertAlready) << NameList(language, result.unchanged);
        lines << LeftOutLines(language, result.leftOut);
        if (!result.otherPassword.isEmpty())
            lines << QString() << language.LoadText(Str::ConvertOtherPassword)
                  << NameList(language, result.otherPassword);
    }
    m_pApp->MessageBox(lines.join(QLatin1Char('\n')), Box::Ok | icon);
}

std::optional<QString> CArchiveDlg::PromptPassword(const QString &archiveName, const QString &notice)
{
    CPwdOnly dialog(this);
    dialog.m_strArchiveName = archiveName;
    dialog.m_strNotice = notice;
    if (dialog.DoModal() != IDOK)
        return std::nullopt;
    return dialog.m_strPassword;
}

bool CArchiveDlg::AskPassword(const QString &archiveName, const QString &notice)
{
    const std::optional<QString> typed = PromptPassword(archiveName, notice);
    if (!typed)
        return false;
    UsePassword(*typed);
    return true;
}

CArchiveDlg::OpenResult CArchiveDlg::OpenSelectedArchive(bool interactive, const std::optional<QString> &readPassword)
{
    const int selected = m_list->GetCurSel();
    if (selected < 0)
        return NotOpened;
    if (!ConfirmCloseArchive())
        return OpenAborted;

    ClearOpenArchive();
    // The archive left behind was saved, if at all, under its own password; the one
    // selected now is read with the password given for it.
    if (readPassword)
        UsePassword(*readPassword);

    const QString name = m_list->GetText(selected);
    m_session.SetPath(PathRules::ArchiveFilePath(m_strWorkingFolder, name));

    auto notOpened = [this] {
        ClearOpenArchive();
        return NotOpened;
    };

    // The remembered password is tried first; a prompt follows only when it does not fit.
    int attempts = 0;
    bool asked = false;
    for (;;) {
        const ArchiveFile::Code code = ReadArchive();
        if (code == ArchiveFile::Code::Ok) {
            if (m_session.ChecksPassword() || !interactive || asked)
                break;
            // A version-1 file cannot tell a wrong password: ask once, then show what
            // the typed one deciphers.
            asked = true;
            if (!AskPassword(name))
                return notOpened();
            ++attempts;
            continue;
        }
        if (!interactive)
            return notOpened();
        if (code == ArchiveFile::Code::Damaged) {
            // A header refused as it is, before any password was checked, or a text
            // changed behind a header that passed its check.
            const bool headerRefused = ArchiveFile::ReadHeader(m_session.Path()).code == ArchiveFile::Code::Damaged;
            ShowArchiveError(m_pApp, headerRefused ? Str::ArchiveHeaderDamaged : Str::ArchiveDamaged, code);
            return notOpened();
        }
        if (code != ArchiveFile::Code::WrongPassword || !m_session.ChecksPassword()) {
            ShowArchiveError(m_pApp, Str::DecryptError, code);
            return notOpened();
        }
        if (attempts == kMaxPasswordPrompts) {
            // Three wrong passwords: the program ends. Nothing is shown as open, so
            // nothing can be written over the archive on the way out.
            ConfirmCloseArchive();
            m_pApp->Ini().WriteText(Setting::LastFile, name);
            notOpened();
            EndDialog(IDOK);
            return NotOpened;
        }
        // The prompt that comes back after a typed password failed says how many are left.
        const int left = kMaxPasswordPrompts - attempts;
        const QString notice = attempts == 0 ? QString()
            : left == 1                      ? m_pApp->Language().LoadText(Str::OneTryLeft)
                                             : m_pApp->Language().FormatMessageText(Str::TriesLeft, {QString::number(left)});
        if (!AskPassword(name, notice))
            return notOpened();
        ++attempts;
    }

    try {
        ShowOpenedArchive(name); // enables the editor, which can then take the focus
    } catch (const std::bad_alloc &) {
        // No memory for the editor's copy of the text: nothing opens, the file is untouched.
        if (interactive)
            ShowArchiveError(m_pApp, Str::DecryptError, ArchiveFile::Code::NoMemory);
        return notOpened();
    }
    m_edit->setFocus(Qt::OtherFocusReason);
    m_edit->moveCursor(QTextCursor::Start);
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->minimum());
    if (interactive) {
        m_pApp->Ini().WriteText(Setting::LastFile, name);
        OfferPendingEdits();
        OfferConflictCopies();
    }
    return Opened;
}

void CArchiveDlg::UpdateControls()
{
    // Each command's rule goes to its action, which its button, its keys and its menu entry
    // follow; a field or the editor is switched with it.
    for (const Command &command : Commands()) {
        QWidget *control = GetDlgItem(command.id);
        // Behind the lock panel only Exit of the controls, which asks for the password first.
        const bool on = m_lock.Held() && control ? command.id == Ctl::Exit : IsEnabledBy(command.rule);
        QAction *action = m_actions.value(command.id);
        if (action)
            action->setEnabled(on);
        const auto *button = qobject_cast<CButtonST *>(control);
        if (control && !(button && action && button->Action() == action))
            control->setEnabled(on);
    }
}

void CArchiveDlg::ClearOpenArchive()
{
    m_search.SetOpenedBySearch(false);
    m_strMergeNote.clear();
    m_status->clear();
    // The editor lets go of the text with its undo history; the allocator fills the
    // blocks freed, and the few small ones it keeps aside unfilled are wiped after.
    SetEditorBytes(QByteArray());
    m_edit->document()->clearUndoRedoStacks();
    m_session.Clear();
    UpdateControls();
    MemoryTuning::WipeFreedBlocks();
    // What was copied from it can be pasted elsewhere now: its time runs.
    m_clipboard.Exposed();
}

void CArchiveDlg::ShowOpenedArchive(const QString &name)
{
    SetEditorBytes(m_session.Base());
    m_session.MarkOpen(name);
    ShowArchiveStatus();
    UpdateControls();
    WatchFolder();
}

void CArchiveDlg::ShowArchiveStatus()
{
    QString status = m_session.Name();
    if (!m_session.LooksLikeText())
        status += QStringLiteral("  ") + m_pApp->Language().LoadText(Str::NotTextNote);
    if (m_session.SeenChange() == FileStamp::Change::Changed)
        status += QStringLiteral("  ") + m_pApp->Language().LoadText(Str::ChangedOnDiskNote);
    else if (m_session.SeenChange() == FileStamp::Change::Deleted)
        status += QStringLiteral("  ") + m_pApp->Language().LoadText(Str::DeletedOnDiskNote);
    if (!m_strMergeNote.isEmpty())
        status += QStringLiteral("  ") + m_strMergeNote;
    m_status->setText(status);
}

void CArchiveDlg::OnOpen()
{
    OpenSelectedArchive(true);
}

void CArchiveDlg::OnArchiveSelChange()
{
    // Which file it is, so that the selection can follow a rename by another program.
    const int selected = m_list->GetCurSel();
    m_selectedStamp = selected >= 0
        ? FileStamp::StatusOf(PathRules::ArchiveFilePath(m_strWorkingFolder, m_list->GetText(selected)))
        : FileStamp();
    UpdateControls();
}

void CArchiveDlg::OnCloseArchive()
{
    if (!ConfirmCloseArchive())
        return;
    ForgetOpenArchive();
}

void CArchiveDlg::ForgetOpenArchive()
{
    m_session.Close();
    // The keys derived for the archives read so far go with the password.
    ArchiveFile::ClearKeyCache();
    m_search.Forget();
    m_strMergeNote.clear();
    ClearOpenArchive();
    RefreshArchiveList();
}

void CArchiveDlg::OnSaveArchive()
{
    const SaveAnswer answer = AskAndSave(false);
    if (answer == SaveAnswer::Aborted)
        return;
    if (answer == SaveAnswer::NotSaved)
        TakeShownTextAsLoaded();
    // After a failed save the text still counts as changed, so leaving it asks again.
    UpdateControls();
}

void CArchiveDlg::TakeShownTextAsLoaded()
{
    try {
        const QByteArray shown = EditorBytes();
        m_session.ReplaceBase(shown);
        m_edit->document()->setModified(false);
    } catch (const std::bad_alloc &) {
    }
}

void CArchiveDlg::OnExit()
{
    // An edit kept behind the lock panel is neither dropped nor written without the password.
    if (m_lock.Held()) {
        std::optional<QString> typed = PromptPassword(m_session.Name());
        const bool unlocked = typed && UnlockWith(*typed);
        if (typed)
            SecureWipe(*typed);
        if (!unlocked)
            return;
    }
    if (!ConfirmCloseArchive())
        return;
    ArchiveFile::ClearKeyCache();
    EndDialog(IDOK);
}

ArchiveFile::FormatVersion CArchiveDlg::NewArchiveFormat() const
{
    return ArchiveFile::NewArchiveFormatFromSetting(m_pApp->Ini().ReadNumber(Setting::NewArchiveFormat));
}
