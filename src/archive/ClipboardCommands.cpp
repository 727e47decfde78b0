#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "resources/ResourceIds.h"

#include <QActionGroup>
#include <QMenu>

#include <climits>

// When text copied from an archive leaves the clipboard by time: the setting, and its
// choices in the window's menu. The clears at Lock and at the end come always.

void CArchiveDlg::ApplyClipboardSettings()
{
    const uint32_t seconds = m_pApp->Ini().ReadNumber(Setting::ClearClipboardSeconds);
    m_clipboard.SetClearAfterSeconds(seconds > uint32_t(INT_MAX) ? 0 : int(seconds));
}

void CArchiveDlg::AddClipboardMenu(QMenu *menu)
{
    QMenu *clear = menu->addMenu(m_pApp->Language().LoadText(Str::ClearClipboardMenu));
    // A value edited into the settings file that is none of the choices ticks none.
    const int current = ClipboardGuard::ChoiceOf(m_clipboard.ClearAfterSeconds());
    const QList<QAction *> choices = m_clipboardChoices->actions();
    for (int index = 0; index < choices.size(); ++index) {
        choices.at(index)->setChecked(index == current);
        clear->addAction(choices.at(index));
    }
}

void CArchiveDlg::OnClipboardChoice(int choice)
{
    if (choice < 0 || choice >= ClipboardGuard::Choices().size())
        return;
    m_pApp->Ini().WriteNumber(Setting::ClearClipboardSeconds, uint32_t(ClipboardGuard::Choices().at(choice)));
    ApplyClipboardSettings();
}
