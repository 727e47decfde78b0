#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "archive/MergeDialog.h"
#include "core/history/MergeBase.h"
#include "core/history/TextMerge.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveKey.h"
#include "core/store/FileStamp.h"
#include "core/archive/PathRules.h"
#include "core/store/SecureWipe.h"
#include "framework/CWaitCursor.h"
#include "resources/ResourceIds.h"

// The history keeps the versions a merge of a conflict copy starts from, and takes the copy
// once merged.
#include "core/store/ArchiveHistory.h"

#include <algorithm>
#include <new>

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextDocument>

// Merging the open archive with its file changed elsewhere (another computer through a sync
// program, another copy of the program, kvn): the question before the save, the other
// file read (under another password where it was saved with one), the merge and, for
// conflicts, the merge window.

namespace {

constexpr int kMaxPasswordPrompts = 3;

} // namespace

CArchiveDlg::ChangedFileChoice CArchiveDlg::AskMergeOrReplace()
{
    const CLanguage &language = m_pApp->Language();
    const QString text = language.FormatMessageText(Str::MergeQuestion, {QFileInfo(m_session.Path()).fileName()});
    const QStringList buttons = {language.LoadText(Str::MergeMerge), language.LoadText(Str::MergeReplace),
                                 language.LoadText(Str::MergeCancel)};
    switch (m_pApp->MessageBox(text, Box::YesNoCancel | Box::IconWarning | Box::DefButton1, Help::Merge, buttons)) {
    case Box::IdYes:
        return ChangedFileChoice::Merge;
    case Box::IdNo:
        return ChangedFileChoice::Replace;
    default:
        return ChangedFileChoice::Cancel;
    }
}

bool CArchiveDlg::MergeWithChangedFile()
{
    const FileStamp stamp = FileStamp::Of(m_session.Path());
    QByteArray theirs;
    const auto wipeTheirs = qScopeGuard([&theirs] { SecureWipe(theirs); });
    // A new archive's file made elsewhere meanwhile has no common version with this one.
    const QByteArray &base = m_session.Base();
    if (!MergeWithFile(m_session.Path(), base.isNull() ? nullptr : &base, &theirs))
        return false;
    // The file read is the text as read: the save that follows replaces exactly it.
    m_session.TakeFileAsBase(theirs, stamp);
    ShowArchiveStatus();
    return true;
}

bool CArchiveDlg::MergeWithFile(const QString &otherPath, const QByteArray *base, QByteArray *theirs)
{
    CLanguage &language = m_pApp->Language();
    // The other file as it is now, read under the archive's password; where the other side
    // gave it another one, that password is asked.
    const QDateTime saved = QFileInfo(otherPath).lastModified();
    std::optional<QString> otherPassword; // where the other side gave the file another one
    const auto wipePassword = qScopeGuard([&otherPassword] {
        if (otherPassword)
            SecureWipe(*otherPassword);
    });
    ArchiveFile::ReadResult other;
    const auto wipeOther = qScopeGuard([&other] { SecureWipe(other.text); });
    for (int prompt = 0;; ++prompt) {
        {
            CWaitCursor wait;
            other = ArchiveFile::Read(otherPath, otherPassword ? ArchiveKey::FromText(*otherPassword) : m_session.Key());
        }
        if (other.code != ArchiveFile::Code::WrongPassword)
            break;
        if (prompt == kMaxPasswordPrompts)
            return false;
        if (otherPassword)
            SecureWipe(*otherPassword);
        otherPassword = PromptPassword(m_session.Name(), language.LoadText(Str::MergeOtherPassword));
        if (!otherPassword)
            return false;
    }
    if (other.code == ArchiveFile::Code::ReadError) {
        language.ShowText(other.errorText, Box::Ok, 0);
        return false;
    }
    if (other.code != ArchiveFile::Code::Ok) {
        m_pApp->MessageBox(language.FormatText(Str::DecryptError, {ArchiveFile::CodeNumber(other.code)}),
                           Box::Ok | Box::IconError, Help::ArchiveError);
        return false;
    }

    QByteArray ours = EditorBytes();
    const auto wipeOurs = qScopeGuard([&ours] { SecureWipe(ours); });
    TextMerge::Result merge = base ? TextMerge::Merge(*base, ours, other.text) : TextMerge::TwoWay(ours, other.text);
    if (!merge.ok) {
        m_pApp->MessageBox(language.LoadText(Str::MergeFailed), Box::Ok | Box::IconError, Help::Merge);
        return false;
    }
    QByteArray merged;
    const auto wipeMerged = qScopeGuard([&merged] { SecureWipe(merged); });
    int lines = merge.linesMerged;
    if (merge.clean) {
        merged = merge.merged;
    } else {
        MergeDialog dialog(language, merge, m_session.TextFormat(), saved, this);
        if (dialog.exec() != QDialog::Accepted)
            return false; // back to the editor, nothing written
        merged = TextMerge::Assemble(merge.regions);
        lines = TextMerge::ChangedLines(ours, merged);
    }

    // The merged text is the editor's, still to be saved.
    SetEditorBytes(merged);
    m_edit->document()->setModified(true);
    *theirs = QByteArray(other.text.constData(), other.text.size());
    if (otherPassword)
        UsePassword(*otherPassword); // the archive takes the password it was given elsewhere
    const QString note = lines == 1 ? language.LoadText(Str::MergedOneLine)
                                    : language.FormatMessageText(Str::MergedLines, {QString::number(lines)});
    m_strMergeNote = note;
    ShowArchiveStatus();
    if (merge.clean)
        m_pApp->MessageBox(note, Box::Ok | Box::IconInformation, Help::Merge);
    return true;
}

void CArchiveDlg::OfferConflictCopies()
{
    const auto found = m_conflictCopies.find(m_session.Name());
    if (found == m_conflictCopies.end())
        return;
    // Oldest first, each offered once per opening.
    const std::vector<ConflictCopies::Copy> copies = found->second;
    for (const ConflictCopies::Copy &copy : copies) {
        const QString path = QFileInfo(m_session.Path()).absoluteDir().filePath(copy.fileName);
        if (!QFileInfo::exists(path))
            continue;
        const QString question =
            m_pApp->Language().FormatMessageText(Str::MergeCopyQuestion, {ConflictCopies::MadeText(copy)});
        if (m_pApp->MessageBox(question, Box::YesNo | Box::IconQuestion | Box::DefButton1, Help::Merge) != Box::IdYes)
            return;
        QByteArray theirs;
        const auto wipeTheirs = qScopeGuard([&theirs] { SecureWipe(theirs); });
        QByteArray base = ConflictCopyBase(path);
        const auto wipeBase = qScopeGuard([&base] { SecureWipe(base); });
        if (!MergeWithFile(path, base.isNull() ? nullptr : &base, &theirs))
            return;
        // The archive holds the merged text; the copy is kept in the history, never deleted.
        if (!SaveArchive())
            return;
        KeepConflictCopy(path);
    }
}

QByteArray CArchiveDlg::ConflictCopyBase(const QString &copyPath) const
{
    return MergeBase::Find(m_session.Path(), copyPath, m_session.Key());
}

void CArchiveDlg::KeepConflictCopy(const QString &copyPath)
{
    // Moved, not copied: the file itself becomes the archive's newest version.
    QString reason;
    const QString version = ArchiveHistory::NewVersionPath(m_session.Path(), &reason);
    if (version.isEmpty() || !QFile::rename(copyPath, version))
        return; // it stays beside the archive, as it was
    QFile::setPermissions(version, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_pApp->MessageBox(m_pApp->Language().FormatMessageText(Str::MergedCopy, {QFileInfo(copyPath).fileName()}),
                       Box::Ok | Box::IconInformation, Help::Merge);
    RefreshArchiveList();
}

bool CArchiveDlg::StorePendingEdit()
{
    if (!m_session.IsOpen() || !IsTextEdited() || !m_session.LooksLikeText()
        || m_session.ChangeOnDisk() != FileStamp::Change::Changed)
        return false;
    QString reason;
    const QString path = ArchiveHistory::NewPendingEditPath(m_session.Path(), &reason);
    if (path.isEmpty())
        return false;
    QByteArray text;
    const auto wipeText = qScopeGuard([&text] { SecureWipe(text); });
    try {
        text = EditorBytes();
    } catch (const std::bad_alloc &) {
        return false;
    }
    const ArchiveFile::WriteResult written =
        ArchiveFile::Write(path, m_session.Key(), text, m_random, m_session.SavedFormat());
    if (written.code != ArchiveFile::Code::Ok)
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void CArchiveDlg::OfferPendingEdits()
{
    for (const ArchiveHistory::Version &pending : ArchiveHistory::PendingEdits(m_session.Path())) {
        const QString &path = pending.path;
        const QString made = ArchiveHistory::DisplayTime(pending);
        if (m_pApp->MessageBox(m_pApp->Language().FormatMessageText(Str::PendingEditQuestion, {made}),
                               Box::YesNo | Box::IconQuestion | Box::DefButton1, Help::Merge) != Box::IdYes)
            return;
        QByteArray theirs;
        const auto wipeTheirs = qScopeGuard([&theirs] { SecureWipe(theirs); });
        QByteArray base = ConflictCopyBase(path);
        const auto wipeBase = qScopeGuard([&base] { SecureWipe(base); });
        if (!MergeWithFile(path, base.isNull() ? nullptr : &base, &theirs) || !SaveArchive())
            return;
        // Merged and saved: it stays in the history as a version like any other.
        QString reason;
        const QString version = ArchiveHistory::NewVersionPath(m_session.Path(), &reason);
        if (!version.isEmpty())
            QFile::rename(path, version);
    }
}
