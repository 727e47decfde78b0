#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/CMyListBox.h"
#include "framework/CWaitCursor.h"
#include "resources/ResourceIds.h"
#include "app/CFindEdit.h"
#include "search/CFindResults.h"
#include "search/CProsegui.h"
#include "core/archive/PathRules.h"
#include "core/search/ArchiveSearch.h"
#include "core/search/TextSearch.h"
#include "core/store/ArchiveFile.h"
#include "core/store/MemoryTuning.h"
#include "core/store/SecureWipe.h"

#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeView>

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

int CArchiveDlg::AskFindNext(bool listAll)
{
    CProsegui question(nullptr, listAll);
    question.Create(this);
    m_search.QuestionWaits([&question] { question.SendCommand(Ctl::FindNext::No); });
    const int answer = question.WaitForAnswer();
    m_search.QuestionAnswered();
    return answer;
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
    while (SearchEditor(true, text) && AskFindNext() == CProsegui::kYes) {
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
    const ArchiveKey key = ArchiveKey::FromText(*searchPassword);
    const auto runEnded = qScopeGuard([this] {
        m_search.SetOpenedBySearch(false);
        m_search.SetFindAllRunning(false);
        ArchiveFile::ClearKeyCache();
        MemoryTuning::WipeFreedBlocks(); // what the search's copies of the texts left
    });
    // The archives are searched in the core; only one with a hit is opened in the window,
    // to be searched there step by step. The questions come as they came when every
    // archive was opened: leaving an archive asks its save question at the moment the
    // next archive was read, a file that cannot be read says so, and "not found" comes
    // when the last archive that opened had no hit. A text with a line end in it is
    // looked for in the editor's text only, archive by archive, as before.
    const ArchiveSearch core(TextSearch::Matcher(text), ArchiveSearch::Version1::SearchAlways);
    const bool inCore = !core.GetMatcher().MaySpanLines();
    const auto leaveOpenArchive = [this] {
        if (!m_session.IsOpen())
            return true;
        if (!ConfirmCloseArchive())
            return false;
        ClearOpenArchive();
        return true;
    };
    bool hitInOpenArchive = false;
    if (inCore && !leaveOpenArchive()) {
        // Abort in the save question of the archive open before: nothing was searched.
        UpdateControls();
        return;
    }
    for (int index = 0; index < count; ++index) {
        if (inCore) {
            const QString path = PathRules::ArchiveFilePath(m_strWorkingFolder, m_list->GetText(index));
            const ArchiveSearch::Outcome outcome = core.SearchArchive(path, key, true);
            if (outcome.skip == ArchiveSearch::Skip::CannotRead)
                m_pApp->Language().ShowText(outcome.errorText, Box::Ok, 0); // as the open tells it
            if (outcome.hits.isEmpty()) {
                if (outcome.skip == ArchiveSearch::Skip::None)
                    hitInOpenArchive = false; // it would have opened, without a hit
                continue;
            }
        }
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
            const int answer = AskFindNext(true);
            if (answer == CProsegui::kYes)
                continue;
            // No: the archive stays open with the occurrence selected. List all: the same,
            // and every hit of every archive is shown in one window.
            UpdateControls();
            if (answer == CProsegui::kListAll)
                ShowFindResults(text, *searchPassword);
            return;
        }
        // The next archive would be read now: this one is left, with its question.
        if (inCore && index + 1 < count && !leaveOpenArchive()) {
            UpdateControls();
            return;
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

void CArchiveDlg::OnFindAllListed()
{
    const QString text = m_editFindAll->text();
    if (text.isEmpty()) {
        m_editFindAll->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_list->GetCount() == 0)
        return;
    // Nothing is opened or left: the archive open now stays as it is.
    const std::optional<QString> searchPassword = PromptPassword();
    if (!searchPassword)
        return;
    ShowFindResults(text, *searchPassword);
}

void CArchiveDlg::ShowFindResults(const QString &text, const QString &password)
{
    if (!m_pResults) {
        // The archives of the list, in its order, as it stands at each search.
        const auto archives = [this] {
            QList<ArchiveSearch::Archive> listed;
            for (int row = 0; row < m_list->GetCount(); ++row) {
                const QString name = m_list->GetText(row);
                listed.append({name, PathRules::ArchiveFilePath(m_strWorkingFolder, name)});
            }
            return listed;
        };
        const auto open = [this](const SearchResults::HitPlace &place) {
            m_pendingHit = place;
            OnCommand(Cmd::OpenFoundHit);
        };
        m_pResults = new CFindResults(archives, open, this);
    }
    if (!m_pResults->Search(text, TextSearch::Options(), password))
        return;
    m_pResults->show();
    m_pResults->raise();
    m_pResults->activateWindow();
    m_pResults->View()->setFocus(Qt::OtherFocusReason);
}

void CArchiveDlg::OnOpenFoundHit()
{
    const SearchResults::HitPlace place = m_pendingHit;
    if (!m_pResults || place.archive.isEmpty())
        return;
    // Another archive is opened as a quiet open with the search's password, after the save
    // question of the one open now; the one open now is only moved to the hit.
    if (!m_session.IsOpen() || m_session.Name() != place.archive) {
        int row = 0;
        while (row < m_list->GetCount() && m_list->GetText(row) != place.archive)
            ++row;
        if (row == m_list->GetCount())
            return; // gone from the folder meanwhile
        m_list->SetCurSel(row);
        CWaitCursor wait;
        const OpenResult opened = OpenSelectedArchive(false, m_pResults->Password());
        ArchiveFile::ClearKeyCache();
        UpdateControls();
        if (opened != Opened)
            return;
        m_search.SetOpenedBySearch(true);
        m_pApp->Ini().WriteText(Setting::LastFile, place.archive);
    }
    const QTextBlock block = m_edit->document()->findBlockByNumber(place.line - 1);
    if (!block.isValid())
        return;
    const int start = block.position() + qMin(place.column, block.length() - 1);
    QTextCursor selection(m_edit->document());
    selection.setPosition(start);
    selection.setPosition(qMin(start + place.length, block.position() + block.length() - 1), QTextCursor::KeepAnchor);
    m_edit->setTextCursor(selection);
    m_edit->ensureCursorVisible();
}

void CArchiveDlg::CloseFindResults()
{
    if (m_pResults)
        m_pResults->Wipe();
}
