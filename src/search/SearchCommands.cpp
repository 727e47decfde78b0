#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "framework/CWaitCursor.h"
#include "resources/ResourceIds.h"
#include "app/CFindEdit.h"
#include "search/CProsegui.h"
#include "core/store/ArchiveFile.h"
#include "core/store/MemoryTuning.h"
#include "core/store/SecureWipe.h"

#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextCursor>

// Find in the open archive and in all archives.

bool CArchiveDlg::SearchEditor(bool showNotFound, const QString &text)
{
    // The editor's text as it is now: edits made while a question waited are searched too.
    QString editorText = m_edit->toPlainText();
    const qsizetype hit = m_search.Next(editorText, text);
    SecureWipe(editorText);
    if (hit < 0) {
        if (showNotFound)
            m_pApp->MessageBox(m_pApp->Language().FormatText(Str::NotFound, {m_search.LastWord()}),
                               Box::Ok | Box::IconWarning);
        return false;
    }
    QTextCursor selection(m_edit->document());
    selection.setPosition(int(hit));
    selection.setPosition(int(hit + m_search.LastWord().size()), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(selection);
    m_edit->ensureCursorVisible();
    return true;
}

bool CArchiveDlg::AskFindNext()
{
    CProsegui question;
    question.Create(this);
    m_search.QuestionWaits([&question] { question.SendCommand(Ctl::FindNext::No); });
    const int answer = question.WaitForAnswer();
    m_search.QuestionAnswered();
    return answer == CProsegui::kYes;
}

void CArchiveDlg::OnFind()
{
    const QString text = m_editFind->text();
    if (text.isEmpty()) {
        m_editFind->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Every Find starts at the top, wherever the caret stands.
    m_search.Restart();
    while (SearchEditor(true, text) && AskFindNext()) {
    }
    m_edit->setFocus(Qt::OtherFocusReason);
}

void CArchiveDlg::OnFindAll()
{
    const QString text = m_editFindAll->text();
    if (text.isEmpty()) {
        m_editFindAll->setFocus(Qt::OtherFocusReason);
        return;
    }
    const int count = m_list->GetCount();
    if (count == 0)
        return;
    // One password to read every archive with. It never writes one: the archive open
    // now keeps its own password, in its save question too.
    const std::optional<QString> searchPassword = PromptPassword();
    if (!searchPassword)
        return;

    CWaitCursor wait;
    // What the run opened is the user's own archive again once the run is over. The list
    // it walks stays as counted: a refresh from the disk waits for the run's end. The keys
    // derived for the search's password are wiped when it ends, however it ends.
    m_search.SetFindAllRunning(true);
    const auto runEnded = qScopeGuard([this] {
        m_search.SetOpenedBySearch(false);
        m_search.SetFindAllRunning(false);
        ArchiveFile::ClearKeyCache();
        MemoryTuning::WipeFreedBlocks(); // what the search's copies of the texts left
    });
    bool hitInOpenArchive = false;
    for (int index = 0; index < count; ++index) {
        m_list->SetCurSel(index);
        const OpenResult opened = OpenSelectedArchive(false, searchPassword);
        if (opened == OpenAborted) {
            // Abort (or a failed save) in the save question of the archive open before:
            // the run ends here and that archive stays open with its changes. Nothing is
            // closed and nothing is reported: the archives after it were never searched.
            UpdateControls();
            return;
        }
        if (opened == NotOpened) // another password, or not an archive: passed over
            continue;
        m_search.SetOpenedBySearch(true);
        m_search.Restart();
        hitInOpenArchive = false;
        while (SearchEditor(false, text)) {
            hitInOpenArchive = true;
            if (!AskFindNext()) {
                // No: the archive stays open with the occurrence selected.
                UpdateControls();
                return;
            }
        }
    }
    // Every archive was searched. With a hit in the last archive opened, the run ends as
    // it stands; otherwise that archive is closed and the user is told.
    if (!hitInOpenArchive) {
        OnCloseArchive();
        m_pApp->MessageBox(m_pApp->Language().FormatText(Str::NotFound, {text}), Box::Ok | Box::IconWarning);
    }
    UpdateControls();
}
