#pragma once
#include "core/settings/Settings.h"

#include <QString>
#include <cstdint>

// The settings file, read and written with the classic INI rules, so a file edited by
// hand reads as the platform's own profile reader reads it: section and key names match
// without regard to case; values are trimmed and taken literally (no escaping, so
// "C:\Notes\" survives), except that a value in one pair of double quotes reads without
// them; only the first of two sections with one name is read and written; a UTF-8
// byte-order mark before the first line is ignored (and kept). Every other line of the
// file is kept as it is. Nothing is cached: every call goes to the file. A file that is
// there but cannot be read gives the defaults and is never written over.
class CIni
{
public:
    void SetFile(const QString &path = QString());
    QString GetFile() const { return m_strPath; }

    QString ReadText(const QString &section, const QString &key, const QString &defaultText = QString()) const;
    bool WriteText(const QString &section, const QString &key, const QString &value = QString()) const;

    uint32_t ReadNumber(const QString &section, const QString &key, uint32_t defaultValue, int base = 10) const;
    bool WriteNumber(const QString &section, const QString &key, int32_t value, int base = 10) const;

    // strtoul as the settings file reads numbers: leading blanks and a sign, digits of
    // the base up to the first other character, 32-bit result.
    static uint32_t ParseUnsigned(const QString &text, int base);
    static QString FormatNumber(int32_t value, int base);

    // A setting of the settings file by its name, with its default (or the one given).
    QString ReadText(Setting setting) const;
    QString ReadText(Setting setting, const QString &defaultText) const;
    bool WriteText(Setting setting, const QString &value) const;
    uint32_t ReadNumber(Setting setting) const;
    bool WriteNumber(Setting setting, int32_t value) const;

    // Test seam: how many times a settings file was written since the program started (a
    // write that finds the value there already writes nothing).
    static int FileWrites();

private:
    QString m_strPath;
};
