/*
 * Asks for one password, telling the user which archive it is for, or showing a general text when
 * no name is given. The caller fills m_strArchiveName and m_strNotice before the dialog runs, as
 * both are read while it initialises. The typed text reaches m_strPassword only through
 * OnButtonOk, so any other ending leaves that field as it was.
 */
#include "archive/CPwdOnly.h"

#include "app/CArchiveApp.h"
#include "framework/controls/CButtonST.h"
#include "resources/DialogTemplates.h"
#include "resources/ResourceIds.h"

#include <QLabel>

CPwdOnly::CPwdOnly(QWidget *parent)
    : CDialog(DialogTemplates::PasswordOnly(), parent)
{
    MapCommand(Ctl::PasswordOnly::Ok, &CPwdOnly::OnButtonOk);
}

bool CPwdOnly::OnInitDialog()
{
    // Set before ShowArchiveName, which reaches the language through it.
    m_pApp = theApp();
    m_pApp->Language().TranslateWindow(this);
    auto *ok = Item<CButtonST>(Ctl::PasswordOnly::Ok);
    ok->SetIcons(Ico::Ok);
    ok->SetTipText(m_pApp->Language().LoadText(Str::Accept));
    auto *cancel = Item<CButtonST>(Ctl::PasswordOnly::Cancel);
    cancel->SetIcons(Ico::Abort);
    cancel->SetTipText(m_pApp->Language().LoadText(Str::Abort));
    ShowArchiveName();
    if (!m_strNotice.isEmpty()) {
        SetDlgItemText(Ctl::PasswordOnly::Notice, m_strNotice);
        GetDlgItem(Ctl::PasswordOnly::Notice)->show();
    }
    return true;
}

void CPwdOnly::ShowArchiveName()
{
    // Inside the window, where no window manager cuts it as it may cut a title. A long
    // name is shortened in the middle; a screen reader and the tooltip give it whole.
    const CLanguage &language = m_pApp->Language();
    auto *line = Item<QLabel>(Ctl::PasswordOnly::Archive);
    if (m_strArchiveName.isEmpty()) {
        line->setText(language.LoadText(Str::PasswordForAll));
        return;
    }
    const QString whole = language.FormatMessageText(Str::PasswordForArchive, {m_strArchiveName});
    // The name gets what the sentence around it leaves: in a label 300 pixels wide whose sentence
    // without the name takes 120, that is 180. A sentence wider than the label would make this
    // negative, hence the floor of 0 below.
    const QFontMetrics metrics(line->font());
    const int room = line->contentsRect().width()
        - metrics.horizontalAdvance(language.FormatMessageText(Str::PasswordForArchive, {QString()}));
    const QString name = metrics.elidedText(m_strArchiveName, Qt::ElideMiddle, qMax(room, 0));
    line->setText(language.FormatMessageText(Str::PasswordForArchive, {name}));
    // A name that fits comes back from elidedText unchanged, so a difference means it was
    // shortened.
    if (name != m_strArchiveName) {
        line->setToolTip(whole);
        line->setAccessibleName(whole);
    }
}

void CPwdOnly::OnButtonOk()
{
    // Taken as typed, an empty password included.
    m_strPassword = GetDlgItemText(Ctl::PasswordOnly::Password);
    EndDialog(IDOK);
}
