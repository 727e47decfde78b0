#include "search/CProsegui.h"

#include "app/CArchiveApp.h"
#include "framework/controls/CButtonST.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <QEventLoop>
#include <QLabel>

CProsegui::CProsegui(QWidget *parent, bool listAll)
    : CDialog(DialogTemplates::FindNext(), parent)
    , m_bListAll(listAll)
{
    MapCommand(Ctl::FindNext::Yes, &CProsegui::OnYes);
    MapCommand(Ctl::FindNext::No, &CProsegui::OnNo);
    MapCommand(Ctl::FindNext::ListAll, &CProsegui::OnListAll);
}

bool CProsegui::OnInitDialog()
{
    m_pApp = theApp();
    m_pApp->Language().TranslateWindow(this);

    // The tooltips are the string table's own texts, shown as they stand.
    auto *yes = Item<CButtonST>(Ctl::FindNext::Yes);
    yes->SetIcons(Ico::Ok);
    yes->SetTipText(StringTable::Text(Str::TipContinueSearch));
    auto *no = Item<CButtonST>(Ctl::FindNext::No);
    no->SetIcons(Ico::Abort);
    no->SetTipText(StringTable::Text(Str::TipStopSearch));
    if (m_bListAll) {
        auto *listAll = Item<CButtonST>(Ctl::FindNext::ListAll);
        listAll->SetIcons(Ico::FindAll);
        listAll->SetTipText(m_pApp->Language().LoadText(Str::TipListAll));
        listAll->show();
        setFixedSize(MapDialogRect(0, 0, DialogTemplates::FindNext().cx, DialogTemplates::FindNext().cy + 18).size());
    }

    // A screen reader announces the question with the window.
    for (QWidget *control : Controls()) {
        if (auto *label = qobject_cast<QLabel *>(control); label && !label->text().isEmpty())
            setAccessibleDescription(label->text());
    }

    // At the top left of the main window's inside, over the archive list (where the
    // template's position puts it), so the occurrence selected in the editor stays in view.
    if (QWidget *owner = parentWidget())
        move(owner->mapToGlobal(QPoint(0, 0)));
    return true;
}

int CProsegui::WaitForAnswer()
{
    if (m_nResult == kNoAnswer) {
        QEventLoop wait;
        m_pWait = &wait;
        wait.exec();
        m_pWait = nullptr;
    }
    return m_nResult;
}

void CProsegui::OnYes()
{
    SetResult(kYes);
}

void CProsegui::OnNo()
{
    SetResult(kNo);
}

void CProsegui::OnListAll()
{
    if (m_bListAll)
        SetResult(kListAll);
}

void CProsegui::SetResult(int result)
{
    if (m_nResult != kNoAnswer) // the first answer counts
        return;
    m_nResult = result;
    if (m_pWait)
        m_pWait->quit();
}
