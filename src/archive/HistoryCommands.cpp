#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "archive/CDeletedDlg.h"
#include "archive/CHistoryDlg.h"
#include "archive/CRename.h"
#include "core/archive/ArchiveText.h"
#include "core/archive/PathRules.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/FolderJournal.h"
#include "core/store/SecureWipe.h"
#include "framework/CDialog.h"
#include "resources/ResourceIds.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextCursor>

// History... and Deleted archives...: the windows ask, ArchiveHistory does the work.

void CArchiveDlg::OnHistory()
{
    if (!m_session.IsOpen() || m_lock.Held())
        return; // behind the lock panel, nothing of the archive shows
    QByteArray open = EditorBytes();
    CHistoryDlg dialog(m_session.Path(), m_session.Name(), m_session.Key(), open, m_edit->font(), this);
    SecureWipe(open);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    QByteArray chosen = dialog.TakeChosenText();
    QString text = ArchiveText::Decode(chosen, nullptr);
    SecureWipe(chosen);
    // An edit like any other: the editor's undo and Abort take it back, and the text it
    // replaces becomes a version at the next save.
    QTextCursor cursor(m_edit->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    SecureWipe(text);
    m_edit->moveCursor(QTextCursor::Start);
    m_edit->setFocus(Qt::OtherFocusReason);
    UpdateControls();
}

void CArchiveDlg::OnDeletedArchives()
{
    CDeletedDlg dialog(m_strWorkingFolder, this);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    const ArchiveHistory::Version chosen = dialog.Chosen();
    CLanguage &language = m_pApp->Language();
    QString name = chosen.archiveName;
    if (name.endsWith(PathRules::kArchiveExtension, Qt::CaseInsensitive))
        name.chop(PathRules::kArchiveExtension.size());
    for (;;) {
        const QString path = PathRules::ArchiveFilePath(m_strWorkingFolder, name);
        // The open archive's name is taken even before its first save has made the file.
        const bool open = m_session.IsOpen() && QFileInfo(path) == QFileInfo(m_session.Path());
        ArchiveHistory::BringBack result = ArchiveHistory::BringBack::NameTaken;
        QString reason;
        if (!open) {
            const auto held = HoldFolder(m_strWorkingFolder);
            if (!held)
                return;
            result = ArchiveHistory::Undelete(chosen, path, &reason);
        }
        if (result == ArchiveHistory::BringBack::Done)
            break;
        if (result == ArchiveHistory::BringBack::Failed) {
            language.ShowText(reason, Box::Ok, 0);
            return;
        }
        // Its name is taken: it comes back under another one.
        m_pApp->MessageBox(language.FormatMessageText(Str::DeletedNameTaken, {name}), Box::Ok | Box::IconInformation,
                           Help::DeletedArchives);
        CRename rename(this);
        rename.m_strActualName = name;
        if (rename.DoModal() != IDOK)
            return;
        name = rename.m_strNewName;
    }
    RefreshArchiveList();
    for (int index = 0; index < m_list->GetCount(); ++index) {
        if (m_list->GetText(index) == name) {
            m_list->SetCurSel(index);
            break;
        }
    }
    UpdateControls();
}
