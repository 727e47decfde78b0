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
    CLanguage &language = m_pApp->Language();
    QMenu *clear = menu->addMenu(language.LoadText(Str::ClearClipboardMenu));
    auto *choices = new QActionGroup(clear);
    // A value edited into the settings file that is none of the choices ticks none.
    const int current = ClipboardGuard::ChoiceOf(m_clipboard.ClearAfterSeconds());
    for (int index = 0; index < ClipboardGuard::Choices().size(); ++index) {
        const int seconds = ClipboardGuard::Choices().at(index);
        const QString text =
            seconds == 0    ? language.LoadText(Str::LockNever)
            : seconds == 60 ? language.LoadText(Str::ClearClipboardMinute)
            : seconds % 60 == 0
                ? language.FormatMessageText(Str::ClearClipboardMinutes, {QString::number(seconds / 60)})
                : language.FormatMessageText(Str::ClearClipboardSeconds, {QString::number(seconds)});
        QAction *action = clear->addAction(text, this, [this, index] { OnClipboardChoice(index); });
        action->setCheckable(true);
        action->setChecked(index == current);
        choices->addAction(action);
    }
}

void CArchiveDlg::OnClipboardChoice(int choice)
{
    if (choice < 0 || choice >= ClipboardGuard::Choices().size())
        return;
    m_pApp->Ini().WriteNumber(Setting::ClearClipboardSeconds, uint32_t(ClipboardGuard::Choices().at(choice)));
    ApplyClipboardSettings();
}
