#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "archive/CPathDialog.h"
#include "archive/CRename.h"
#include "archive/CSalva.h"
#include "framework/controls/CButtonST.h"
#include "framework/controls/CColorStaticST.h"
#include "core/archive/PathRules.h"
#include "core/backup/StartFolderRead.h"
#include "core/backup/ZipBackup.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/FileStamp.h"
#include "core/store/FolderJournal.h"
#include "framework/Paths.h"
#include "resources/ResourceIds.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "archive/FolderWatch.h"
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include <utility>

// The archive list and the working folder: start-up choice, refresh, new, delete,
// rename and change of folder, and the list following the folder on disk.

using PathRules::ArchiveFilePath;
using PathRules::kArchiveExtension;

void CArchiveDlg::InitWorkingFolder()
{
    const CIni &ini = m_pApp->Ini();
    m_btnRemember->SetCheckState(ini.ReadNumber(Setting::UseWorkingFolder) != 0, true);
    const QString defaultFolder = m_pApp->DefaultWorkingFolder();
    m_strWorkingFolder = m_pApp->StartWorkingFolder();
    // An installed copy's folder among the user's documents is made when first used.
    if (m_strWorkingFolder == defaultFolder)
        QDir().mkpath(defaultFolder);
    // A restore or a change of password that was interrupted while it put the archives in
    // place is finished, and what killed saves left is removed, before the list shows them;
    // the list is filled from the folder as that clean-up read it, the folder read once.
    // The program's start may have begun both on a thread of its own.
    if (std::unique_ptr<StartFolderRead> begun = m_pApp->TakeStartFolderRead(m_strWorkingFolder)) {
        PathRules::FolderListing listing = begun->Take();
        RefreshArchiveList(&listing); // the folder's watch starts here
        if (begun->MayHaveChanged())
            OnFolderChanged(); // what came in since the reading is not missed
    } else if (!m_strWorkingFolder.isEmpty()) {
        PathRules::FolderListing listing;
        ZipBackup::FinishInterruptedRestore(m_strWorkingFolder, &listing);
        RefreshArchiveList(&listing);
    } else {
        RefreshArchiveList();
    }

    const QString lastFile = ini.ReadText(Setting::LastFile);
    m_list->SetCurSel(m_list->FindPrefix(lastFile));
}

void CArchiveDlg::RefreshArchiveList()
{
    RefreshArchiveList(nullptr);
}

void CArchiveDlg::RefreshArchiveList(PathRules::FolderListing *read)
{
    if (m_strGroupLabel.isEmpty())
        m_strGroupLabel = m_groupArchive->title();
    m_list->SetCurSel(-1);

    QString folder = m_strWorkingFolder;
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    folder = WithTrailingSeparator(folder);
    m_pApp->Ini().WriteText(Setting::WorkingFolder, folder);
    m_strWorkingFolder = folder;
    ShowFolderCaption();

    // The list sorts the names itself, in one sort; rows that stay are left as they are.
    const QString wildcard = QLatin1Char('*') + kArchiveExtension;
    QStringList names = read ? PathRules::ListFiles(folder, std::move(*read), wildcard, QDir::Unsorted)
                             : PathRules::ListFiles(folder, wildcard, QDir::Unsorted);
    // A sync program's conflict copy is a note on its archive, not an archive of its own.
    m_conflictCopies = ConflictCopies::Find(names);
    QHash<QString, QString> notes;
    if (!m_conflictCopies.empty()) {
        QSet<QString> copies;
        for (const auto &[archive, found] : m_conflictCopies) {
            for (const ConflictCopies::Copy &copy : found)
                copies.insert(copy.fileName);
            notes.insert(archive, found.size() == 1 ? m_pApp->Language().LoadText(Str::ConflictCopyOne)
                                                    : m_pApp->Language().FormatMessageText(
                                                          Str::ConflictCopies, {QString::number(found.size())}));
        }
        names.removeIf([&copies](const QString &name) { return copies.contains(name); });
    }
    for (QString &name : names)
        name.chop(kArchiveExtension.size());
    m_list->Refill(std::move(names));
    m_list->SetNotes(notes);
    UpdateControls();
    WatchFolder();
}

void CArchiveDlg::SetUpFolderWatch()
{
    m_folderWatch = new FolderWatch(Clock::Instance(), this);
    connect(m_folderWatch, &FolderWatch::Changed, this, &CArchiveDlg::OnFolderChanged);
    connect(m_folderWatch, &FolderWatch::RefreshDue, this, &CArchiveDlg::RefreshFromDisk);
    connect(m_folderWatch, &FolderWatch::FolderCheckDue, this, [this] {
        if (QFileInfo(m_strWorkingFolder).isDir() != m_bFolderAvailable)
            OnFolderChanged();
    });
}

void CArchiveDlg::WatchFolder()
{
    if (!m_folderWatch)
        return;
    QStringList wanted;
    const QString folder = QDir::cleanPath(m_strWorkingFolder);
    if (QFileInfo(folder).isDir())
        wanted << folder;
    if (m_session.IsOpen() && QFileInfo::exists(m_session.Path()))
        wanted << m_session.Path();
    m_folderWatch->Watch(wanted);
    // A folder that is gone (a disk unplugged) cannot be watched: it is looked for until it
    // is back.
    if (!QFileInfo(folder).isDir())
        OnFolderChanged();
}

void CArchiveDlg::OnFolderChanged()
{
    // Every event of a burst looks quickly; the refresh at its end reads the file if need be.
    CheckOpenArchiveOnDisk(FileStamp::Look::StatusOnly);
    m_folderWatch->NoteChange(!QFileInfo(m_strWorkingFolder).isDir());
}

namespace {

QStringList ListedNames(const CMyListBox &list)
{
    QStringList names;
    names.reserve(list.GetCount());
    for (int index = 0; index < list.GetCount(); ++index)
        names << list.GetText(index);
    return names;
}

// The name the selected archive has after a refresh. An archive another program renamed
// is followed to its new name when that can be told: its old name is gone and exactly one
// of the names that are new in the list is the same file as it was. Otherwise
// the old name, which then selects nothing when it is gone.
QString RenamedSelection(const QString &folder, const QString &name, const FileStamp &stamp, const QStringList &before,
                         const QStringList &now)
{
    if (!stamp.exists || now.contains(name) || FileStamp::StatusOf(ArchiveFilePath(folder, name)).exists)
        return name;
    const QSet<QString> old(before.cbegin(), before.cend());
    QString found;
    for (const QString &candidate : now) {
        if (old.contains(candidate) || !stamp.SameFileAs(FileStamp::StatusOf(ArchiveFilePath(folder, candidate))))
            continue;
        if (!found.isEmpty())
            return name; // two new names for one file: which one it went to cannot be told
        found = candidate;
    }
    return found.isEmpty() ? name : found;
}

} // namespace

void CArchiveDlg::RefreshFromDisk()
{
    // Find in all walks the list it counted; a re-key and any dialog work on what they
    // showed. The refresh is done once they are over.
    const QWidget *modal = QApplication::activeModalWidget();
    if (m_search.FindAllRunning() || m_bRekeyRunning || (modal && modal != this)) {
        m_folderWatch->RetryLater();
        return;
    }
    if (!m_bFolderAvailable && !QFileInfo(m_strWorkingFolder).isDir()) {
        m_folderWatch->RetryLater(); // still gone: nothing to show anew
        return;
    }
    m_folderWatch->Refreshed();

    const int selected = m_list->GetCurSel();
    QString selectedName = selected >= 0 ? m_list->GetText(selected) : QString();
    const FileStamp selectedStamp = m_selectedStamp;
    const QStringList before = selectedName.isEmpty() ? QStringList() : ListedNames(*m_list);
    const int scrolled = m_list->verticalScrollBar()->value();
    RefreshArchiveList();
    if (!selectedName.isEmpty())
        selectedName = RenamedSelection(m_strWorkingFolder, selectedName, selectedStamp, before, ListedNames(*m_list));
    for (int index = 0; !selectedName.isEmpty() && index < m_list->GetCount(); ++index) {
        if (m_list->GetText(index) == selectedName) {
            m_list->SetCurSel(index);
            break;
        }
    }
    m_list->verticalScrollBar()->setValue(scrolled);
    UpdateControls();
    CheckOpenArchiveOnDisk();
}

void CArchiveDlg::CheckOpenArchiveOnDisk(FileStamp::Look look)
{
    if (!m_session.IsOpen())
        return;
    // The note tells what the file is now: a changed file can be deleted next, a deleted one
    // come back as another file. Once told, a change is not taken back.
    const FileStamp::Change change = m_session.ChangeOnDisk(look);
    if (change == FileStamp::Change::None || change == m_session.SeenChange())
        return;
    m_session.SetSeenChange(change);
    ShowArchiveStatus();
}

void CArchiveDlg::ShowFolderCaption()
{
    // A folder that is gone (an unmounted disk) says so: its list is empty, its notes are not lost.
    m_bFolderAvailable = QFileInfo(m_strWorkingFolder).isDir();
    const QString unavailable = m_bFolderAvailable
        ? QString()
        : QLatin1Char(' ') + m_pApp->Language().LoadText(Str::FolderUnavailable);
    const QString prefix = m_strGroupLabel + QStringLiteral(" : ");
    const QFontMetrics metrics(m_groupArchive->font());
    const int room = m_groupArchive->width() - 4 * metrics.averageCharWidth()
        - metrics.horizontalAdvance(prefix + unavailable);
    const QString folder = metrics.elidedText(m_strWorkingFolder, Qt::ElideMiddle, qMax(room, 0));
    // An & in a folder name is shown as it is, not as a shortcut mark.
    m_groupArchive->setTitle(prefix + QString(folder).replace(QLatin1Char('&'), QStringLiteral("&&")) + unavailable);
    m_groupArchive->setToolTip(m_strWorkingFolder + unavailable);
}

void CArchiveDlg::OnNew()
{
    if (!ConfirmCloseArchive())
        return;
    ClearOpenArchive();

    CSalva dialog(this);
    dialog.m_strPassword = m_session.PasswordText();
    dialog.m_strRepeat = dialog.m_strPassword;
    dialog.m_strFolder = m_strWorkingFolder;
    dialog.m_bModern = NewArchiveFormat() == ArchiveFile::FormatVersion::V3;
    const int result = dialog.DoModal();
    if (dialog.m_bAbort || result != IDOK)
        return;
    m_session.ChangeKey(dialog.m_strPassword,
                        dialog.m_bModern ? ArchiveFile::FormatVersion::V3 : ArchiveFile::FormatVersion::V2);
    m_session.SetPath(ArchiveFilePath(m_strWorkingFolder, dialog.m_strFileName));
    m_session.RestampDisk(); // no file yet: one that appears is not ours
    ShowOpenedArchive(dialog.m_strFileName);
    m_edit->setFocus(Qt::OtherFocusReason);
}

void CArchiveDlg::OnDelete()
{
    const int selected = m_list->GetCurSel();
    if (selected < 0)
        return;
    const QString name = m_list->GetText(selected);
    CLanguage &language = m_pApp->Language();
    if (m_pApp->MessageBox(language.FormatMessageText(Str::DeleteQuestion, {name}), Box::YesNo | Box::IconQuestion | Box::DefButton2)
        != Box::IdYes)
        return;
    if (m_pApp->MessageBox(language.LoadText(Str::AreYouSure), Box::YesNo | Box::IconWarning | Box::DefButton2) != Box::IdYes)
        return;
    const QString path = ArchiveFilePath(m_strWorkingFolder, name);
    const auto held = HoldFolder(m_strWorkingFolder);
    if (!held)
        return;
    // Into the history, from where Deleted archives... brings it back.
    QString reason;
    if (!ArchiveHistory::DeleteArchive(path, &reason)) {
        language.ShowText(reason, Box::Ok, 0);
        return;
    }
    RefreshArchiveList();
}

void CArchiveDlg::OnRename()
{
    const int selected = m_list->GetCurSel();
    if (selected < 0)
        return;
    CRename dialog(this);
    dialog.m_strActualName = m_list->GetText(selected);
    if (dialog.DoModal() != IDOK)
        return;
    const QString from = ArchiveFilePath(m_strWorkingFolder, dialog.m_strActualName);
    const QString to = ArchiveFilePath(m_strWorkingFolder, dialog.m_strNewName);
    const auto held = HoldFolder(m_strWorkingFolder);
    if (!held)
        return;
    // The open archive's name is taken even before its first save has made the file.
    const bool nameTaken = QFileInfo::exists(to) || (m_session.IsOpen() && QFileInfo(to) == QFileInfo(m_session.Path()));
    if (nameTaken && QFileInfo(to) != QFileInfo(from)) {
        m_pApp->Language().ShowMessage(Str::NameExists, Box::Ok | Box::IconError, 0);
        return;
    }
    // Never onto another file: rename refuses a target that appeared meanwhile. The
    // archive's history takes the new name with it.
    QString reason;
    if (!ArchiveHistory::RenameArchive(from, to, &reason)) {
        m_pApp->Language().ShowText(reason, Box::Ok, 0);
        return;
    }
    RefreshArchiveList();
}

void CArchiveDlg::OnChangeFolder()
{
    CPathDialog dialog(windowTitle(), m_pApp->Language().LoadText(Str::ChangeFolderTitle), m_strWorkingFolder,
                       Help::ChangeFolder, this);
    if (dialog.DoModal() != IDOK)
        return;
    m_strWorkingFolder = dialog.GetPathName();
    CloseFindResults(); // its hits are of the other folder's archives
    RefreshArchiveList();
}

void CArchiveDlg::OnRememberFolder()
{
    m_pApp->Ini().WriteNumber(Setting::UseWorkingFolder, m_btnRemember->GetCheck() ? 1 : 0);
}

// ---- Archives named from outside: the command line, a later start, a drop -------------

void CArchiveDlg::OpenArchiveFile(const QString &path)
{
    m_strHandedFile = path; // a later one takes the place of one still waiting
    if (!m_handedTimer) {
        m_handedTimer = new QTimer(this);
        m_handedTimer->setSingleShot(true);
        connect(m_handedTimer, &QTimer::timeout, this, &CArchiveDlg::RunHandedFile);
    }
    m_handedTimer->start(0);
}

namespace {

// How often a file handed over that must wait is looked at again.
constexpr int kHandedRetryMs = 250;

} // namespace

void CArchiveDlg::RunHandedFile()
{
    if (m_strHandedFile.isEmpty())
        return;
    // It comes as the user's next command would: after the dialog or menu open now, after
    // find in all and a re-key, and behind the lock panel only once it is lifted. A waiting
    // Find Next question is ended by the command itself, as by any other.
    const QWidget *modal = QApplication::activeModalWidget();
    const bool busy = (modal && modal != this) || QApplication::activePopupWidget() || m_lock.Held()
        || m_search.FindAllRunning() || m_bRekeyRunning || (m_nCommandDepth > 0 && !m_search.QuestionWaiting());
    if (busy) {
        m_handedTimer->start(kHandedRetryMs);
        return;
    }
    OnCommand(Cmd::OpenFile);
}

void CArchiveDlg::OnOpenFile()
{
    const QString path = std::exchange(m_strHandedFile, QString());
    if (path.isEmpty())
        return;
    const QFileInfo file(path);
    CLanguage &language = m_pApp->Language();
    const QString fileName = file.fileName();
    if (!PathRules::IsValidArchiveFileName(fileName)) {
        m_pApp->MessageBox(language.FormatMessageText(Str::NotAnArchiveName, {QDir::toNativeSeparators(path)}),
                           Box::Ok | Box::IconError);
        return;
    }
    const QString name = fileName.left(fileName.size() - kArchiveExtension.size());
    auto select = [this](const QString &entry) {
        for (int index = 0; index < m_list->GetCount(); ++index) {
            if (m_list->GetText(index) == entry) {
                m_list->SetCurSel(index);
                return true;
            }
        }
        return false;
    };
    // The archive open now is only shown.
    if (m_session.IsOpen() && QFileInfo(m_session.Path()) == file) {
        select(m_session.Name());
        return;
    }
    // What the list would say of a file that is not there or is no file.
    auto cannotRead = [this, &language] {
        m_pApp->MessageBox(language.FormatText(Str::DecryptError, {ArchiveFile::CodeNumber(ArchiveFile::Code::ReadError)}), Box::Ok | Box::IconError,
                           Help::ArchiveError);
    };
    if (!file.isFile()) {
        cannotRead();
        return;
    }

    if (!ConfirmCloseArchive())
        return;
    ClearOpenArchive();
    // Its folder becomes the working folder, as Change Folder makes it.
    const QString folder = WithTrailingSeparator(QDir::toNativeSeparators(file.absolutePath()));
    if (folder != m_strWorkingFolder)
        CloseFindResults(); // its hits are of the other folder's archives
    m_strWorkingFolder = folder;
    RefreshArchiveList();
    if (!select(name)) {
        cannotRead(); // gone meanwhile
        return;
    }
    OpenSelectedArchive(true);
}

bool CArchiveDlg::TakeDrop(QEvent *event)
{
    // QDragEnterEvent and QDragMoveEvent are drop events too.
    auto *drop = static_cast<QDropEvent *>(event);
    const QMimeData *dropped = drop->mimeData();
    if (!dropped || !dropped->hasUrls() || m_lock.Held() || !(drop->possibleActions() & Qt::CopyAction))
        return false;
    const QList<QUrl> urls = dropped->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return false;
    // A copy, never a move: the file manager keeps its file.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (event->type() == QEvent::Drop)
        OpenArchiveFile(QDir::cleanPath(QFileInfo(urls.first().toLocalFile()).absoluteFilePath()));
    return true;
}

void CArchiveDlg::dragEnterEvent(QDragEnterEvent *event)
{
    if (!TakeDrop(event))
        CDialog::dragEnterEvent(event);
}

void CArchiveDlg::dragMoveEvent(QDragMoveEvent *event)
{
    if (!TakeDrop(event))
        CDialog::dragMoveEvent(event);
}

void CArchiveDlg::dropEvent(QDropEvent *event)
{
    if (!TakeDrop(event))
        CDialog::dropEvent(event);
}
