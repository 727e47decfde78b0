#pragma once
#include <QDir>
#include <QString>

// Folders of the program end with the native separator.
inline QString WithTrailingSeparator(const QString &folder)
{
    const QChar separator = QDir::separator();
    if (folder.endsWith(separator) || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + separator;
}
