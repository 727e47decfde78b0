#pragma once
#include <QString>

// A caption as a screen reader names the control it labels: without its shortcut mark
// ("&&" stays one "&").
inline QString WithoutShortcutMark(const QString &caption)
{
    QString text;
    text.reserve(caption.size());
    for (qsizetype n = 0; n < caption.size(); ++n) {
        if (caption.at(n) == QLatin1Char('&') && n + 1 < caption.size())
            ++n;
        text += caption.at(n);
    }
    return text;
}
