#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "archive/CPathDialog.h"
#include "core/archive/PathRules.h"
#include "core/backup/ZipBackup.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/FolderJournal.h"
#include "framework/CWaitCursor.h"
#include "resources/ResourceIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Backup of the working folder's archives into one ZIP file, and restore from it. The
// handlers ask for the folder and the answers and show the outcome; ZipBackup does the work.

namespace {

const QString kChooserCaption = QStringLiteral("Tessaveldrimoor");
constexpr int kPreviewNames = 10; // archive names listed in the restore question at most

// Names, one a line and indented, as the restore question lists them.
QString indentedList(const QStringList &names)
{
    QString text;
    for (const QString &name : names)
        text += QStringLiteral("\n    ") + name;
    return text;
}

// What the restore will do, then the warning question: how many archives the backup
// holds, and which archives of the working folder it replaces.
QString restoreQuestion(const CLanguage &language, const QStringList &entries, const QString &folder)
{
    const QDir dir(folder);
    QStringList names; // the archives: a backup made with their history holds its files too
    for (const QString &entry : entries) {
        if (!ArchiveHistory::IsBackupName(entry))
            names << entry;
    }
    QStringList replaced;
    for (const QString &name : std::as_const(names)) {
        if (ZipBackup::WouldReplace(dir.filePath(name)))
            replaced << name.chopped(PathRules::kArchiveExtension.size());
    }
    replaced.sort(Qt::CaseInsensitive); // as the list shows them
    QString text = language.FormatMessageText(Str::RestorePreview,
                                              {QString::number(names.size()), QString::number(replaced.size())});
    // The warning about overwriting only where something is overwritten.
    if (replaced.isEmpty())
        return text + QStringLiteral("\n\n") + language.LoadText(Str::RestoreContinue);
    const qsizetype shown = replaced.size() <= kPreviewNames ? replaced.size() : kPreviewNames - 1;
    text += indentedList(replaced.mid(0, shown));
    if (shown < replaced.size())
        text += indentedList({language.FormatMessageText(Str::AndMore, {QString::number(replaced.size() - shown)})});
    // What it replaces is not gone: the history keeps it.
    if (ArchiveHistory::CurrentPolicy().keep)
        text += QStringLiteral("\n\n") + language.LoadText(Str::RestoreIntoHistory);
    return text + QStringLiteral("\n\n") + language.LoadText(Str::RestoreWarning);
}

// Why a backup cannot be restored, where one entry is the cause: that entry and what is
// wrong with it. Empty for the other failures.
QString entryProblem(const CLanguage &language, const ZipBackup::RestoreResult &result)
{
    using ZipBackup::RestoreFailure;
    const QString code = QString::number(result.code);
    switch (result.failure) {
    case RestoreFailure::NotArchive:
        return language.FormatMessageText(Str::EntryNotArchive, {result.entry, code});
    case RestoreFailure::Damaged:
        return result.entry.isEmpty() ? QString() : language.FormatMessageText(Str::EntryDamaged, {result.entry});
    case RestoreFailure::NotRegularFile:
        return language.FormatMessageText(Str::EntryNotFile, {result.entry});
    case RestoreFailure::Encrypted:
        return language.FormatMessageText(Str::EntryEncrypted, {result.entry});
    case RestoreFailure::UnknownMethod:
        return language.FormatMessageText(Str::EntryUnknownMethod, {result.entry, code});
    case RestoreFailure::TooLarge:
        return language.FormatMessageText(Str::EntryTooLarge, {result.entry});
    default:
        return QString();
    }
}

} // namespace

int CArchiveDlg::ListFiles(const QString &pattern)
{
    const QFileInfo wildcard(pattern);
    m_astrBackupFiles = PathRules::ListFiles(wildcard.path(), wildcard.fileName(), QDir::Unsorted);
    return int(m_astrBackupFiles.size());
}

void CArchiveDlg::OnBackup()
{
    CLanguage &language = m_pApp->Language();
    CPathDialog chooser(kChooserCaption, language.LoadText(Str::BackupFolderTitle), QString(), Help::Backup, this);
    chooser.AddCheckBox(language.LoadText(Str::BackupWithHistory), false);
    if (chooser.DoModal() != IDOK)
        return;
    const QString zipPath = ZipBackup::BackupPath(chooser.GetPathName());

    ZipBackup::BackupResult result;
    {
        CWaitCursor wait;
        ListFiles(m_strWorkingFolder + QLatin1Char('*') + PathRules::kArchiveExtension);
        QStringList names = m_astrBackupFiles;
        if (!names.isEmpty() && chooser.IsChecked())
            names << ArchiveHistory::BackupNames(m_strWorkingFolder); // the archives' history with them
        result = ZipBackup::Backup(m_strWorkingFolder, names, zipPath); // none: nothing to save
    }

    if (!result.ok()) {
        if (!result.errorText.isEmpty())
            language.ShowText(result.errorText, Box::Ok, Help::Backup);
        m_pApp->MessageBox(language.FormatMessageText(Str::BackupError, {result.CodeText()}), Box::Ok | Box::IconError,
                           Help::Backup);
        return;
    }
    if (!result.leftOut.isEmpty()) {
        // Damaged archives are told now, not when the backup is needed.
        QStringList names;
        for (const ZipBackup::LeftOut &file : result.leftOut)
            names << file.name;
        names.sort(Qt::CaseInsensitive);
        m_pApp->MessageBox(language.LoadText(Str::BackupLeftOut) + indentedList(names), Box::Ok | Box::IconWarning,
                           Help::Backup);
        return;
    }
    language.ShowMessage(Str::BackupDone, Box::Ok | Box::IconInformation, Help::Backup);
}

void CArchiveDlg::OnRestore()
{
    CLanguage &language = m_pApp->Language();
    CPathDialog chooser(kChooserCaption, language.LoadText(Str::RestoreFolderTitle), QString(), Help::Restore, this);
    if (chooser.DoModal() != IDOK)
        return;
    const QString folder = chooser.GetPathName();
    const QString zipPath = ZipBackup::BackupPath(folder);
    QString reason;
    if (!ZipBackup::BackupFileOpens(zipPath, &reason)) {
        m_pApp->MessageBox(language.FormatMessageText(Str::NoBackupFile, {folder}), Box::Ok | Box::IconError,
                           Help::Restore);
        return;
    }
    auto showFailure = [&](const ZipBackup::RestoreResult &result) {
        if (!result.errorText.isEmpty())
            language.ShowText(result.errorText, Box::Ok, Help::Restore);
        // A working folder that cannot take the archives is no fault of the backup.
        if (result.failure == ZipBackup::RestoreFailure::CannotWrite) {
            language.ShowMessage(Str::RestoreNotDone, Box::Ok | Box::IconError, Help::Restore);
            return;
        }
        const QString problem = entryProblem(language, result);
        const QString damaged = language.LoadText(Str::BackupDamaged);
        m_pApp->MessageBox(problem.isEmpty() ? damaged : damaged + QStringLiteral("\n\n") + problem,
                           Box::Ok | Box::IconError, Help::Restore);
    };

    // The backup's directory is read and checked before the question, which tells what
    // the restore will do; a backup that cannot be restored is not offered.
    ZipBackup::RestoreResult contents;
    {
        CWaitCursor wait;
        contents = ZipBackup::ReadContents(zipPath);
    }
    if (!contents.ok()) {
        showFailure(contents);
        return;
    }
    if (m_pApp->MessageBox(restoreQuestion(language, contents.names, m_strWorkingFolder),
                           Box::YesNo | Box::IconQuestion | Box::DefButton2, Help::Restore) != Box::IdYes)
        return;

    const auto held = HoldFolder(m_strWorkingFolder);
    if (!held)
        return;
    ZipBackup::RestoreResult result;
    {
        CWaitCursor wait;
        result = ZipBackup::Restore(zipPath, m_strWorkingFolder);
        if (!result.replaced.isEmpty() || !result.added.isEmpty() || !result.versions.isEmpty())
            RefreshArchiveList();
    }
    if (!result.ok()) {
        showFailure(result);
        return;
    }
    language.ShowMessage(Str::RestoreDone, Box::Ok | Box::IconInformation, Help::Restore);
}
