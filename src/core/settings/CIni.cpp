#include "core/settings/CIni.h"

#include "core/store/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

namespace {

int fileWrites = 0; // every settings file of the process

struct ParsedLine
{
    enum Kind { Other, Section, Entry } kind = Other;
    QByteArray name; // section name or key, trimmed
    QByteArray value;
};

ParsedLine parseLine(const QByteArray &rawLine)
{
    ParsedLine parsed;
    const QByteArray line = rawLine.trimmed();
    if (line.startsWith('[')) {
        const int close = line.indexOf(']');
        if (close > 0) {
            parsed.kind = ParsedLine::Section;
            parsed.name = line.mid(1, close - 1).trimmed();
        }
        return parsed;
    }
    const int eq = line.indexOf('=');
    if (eq > 0) {
        parsed.kind = ParsedLine::Entry;
        parsed.name = line.left(eq).trimmed();
        parsed.value = line.mid(eq + 1).trimmed();
    }
    return parsed;
}

bool sameName(const QByteArray &a, const QString &b)
{
    return QString::fromLocal8Bit(a).compare(b, Qt::CaseInsensitive) == 0;
}

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// The file as lines, with what a rewrite must keep: CR LF line ends and a UTF-8
// byte-order mark (which is no part of the first line).
struct FileLines
{
    QList<QByteArray> lines;
    bool crlf = false;
    bool bom = false;
};

// No lines for a file that is not there yet; nothing at all for one that is there but
// cannot be read, which a rewrite must leave alone rather than replace with one entry.
std::optional<FileLines> readLines(const QString &path)
{
    FileLines file;
    QFile device(path);
    if (!device.open(QIODevice::ReadOnly)) {
        if (QFileInfo::exists(path))
            return std::nullopt;
        return file;
    }
    QByteArray content = device.readAll();
    if (device.error() != QFileDevice::NoError)
        return std::nullopt;
    file.bom = content.startsWith(kUtf8Bom);
    if (file.bom)
        content.remove(0, kUtf8Bom.size());
    file.crlf = content.contains("\r\n");
    file.lines = content.split('\n');
    if (!file.lines.isEmpty() && file.lines.last().isEmpty())
        file.lines.removeLast();
    for (QByteArray &line : file.lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return file;
}

// A value in one pair of double quotes reads without them, as hand-edited files
// expect; a quote at one end only is part of the value.
QByteArray unquoted(const QByteArray &value)
{
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

void CIni::SetFile(const QString &path)
{
    m_strPath = path;
}

QString CIni::ReadText(const QString &section, const QString &key, const QString &defaultText) const
{
    if (section.isEmpty() || key.isEmpty() || m_strPath.isEmpty())
        return defaultText;
    const std::optional<FileLines> file = readLines(m_strPath);
    if (!file)
        return defaultText;
    // Only the first section of that name counts; a later one of the same name is ignored.
    bool inSection = false;
    for (const QByteArray &raw : file->lines) {
        const ParsedLine line = parseLine(raw);
        if (line.kind == ParsedLine::Section) {
            if (inSection)
                break;
            inSection = sameName(line.name, section);
        } else if (inSection && line.kind == ParsedLine::Entry && sameName(line.name, key)) {
            return QString::fromLocal8Bit(unquoted(line.value));
        }
    }
    return defaultText;
}

bool CIni::WriteText(const QString &section, const QString &key, const QString &value) const
{
    if (section.isEmpty() || key.isEmpty() || m_strPath.isEmpty())
        return false;
    std::optional<FileLines> read = readLines(m_strPath);
    if (!read)
        return false;
    FileLines &file = *read;
    QList<QByteArray> &lines = file.lines;
    // A value that itself begins and ends with a quote gets one more pair, so that it
    // reads back as written.
    QByteArray stored = value.toLocal8Bit();
    if (unquoted(stored) != stored)
        stored = '"' + stored + '"';
    const QByteArray entry = key.toLocal8Bit() + '=' + stored;

    int sectionStart = -1; // line of the section header
    int insertAt = -1;     // after the last entry of the section
    bool inSection = false;
    bool written = false;
    for (int i = 0; i < lines.size() && !written; ++i) {
        const ParsedLine line = parseLine(lines.at(i));
        if (line.kind == ParsedLine::Section) {
            if (inSection)
                break; // the first section of that name ended without the key
            inSection = sameName(line.name, section);
            if (inSection) {
                sectionStart = i;
                insertAt = i + 1;
            }
        } else if (inSection && line.kind == ParsedLine::Entry) {
            if (sameName(line.name, key)) {
                // The file already says exactly this: nothing to write.
                if (lines.at(i) == entry)
                    return true;
                lines[i] = entry;
                written = true;
            } else {
                insertAt = i + 1;
            }
        }
    }
    if (!written) {
        if (sectionStart < 0) {
            lines.append('[' + section.toLocal8Bit() + ']');
            lines.append(entry);
        } else {
            lines.insert(insertAt, entry);
        }
    }

    const QByteArray eol = file.crlf ? "\r\n" : "\n";
    // A per-user settings file may be the first file of its folder.
    QDir().mkpath(QFileInfo(m_strPath).absolutePath());
    // The whole new file takes the old one's place in one step, so the file is always whole;
    // it is not forced to the disk first: the settings are no notes, and an archive that is
    // left stores its name here, many times in a find in all archives. A link is followed,
    // as every save does.
    QString reason;
    const QString target = FileReplace::ResolveTarget(m_strPath, &reason);
    if (target.isEmpty())
        return false;
    const QFileInfo targetInfo(target);
    FileReplace::ScratchFile output;
    if (!output.Create(targetInfo.absolutePath(), targetInfo.fileName(), QStringLiteral("ini"), true, &reason))
        return false;
    QByteArray bytes;
    if (file.bom)
        bytes += kUtf8Bom;
    for (const QByteArray &line : std::as_const(lines)) {
        bytes += line;
        bytes += eol;
    }
    if (!FileReplace::WriteAll(output.Device(), bytes.constData(), bytes.size()))
        return false;
    // A file that was there keeps who may read it; a new one is readable by others, as a
    // settings file is.
    const QFileDevice::Permissions permissions = targetInfo.exists()
        ? targetInfo.permissions()
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!output.Device().setPermissions(permissions))
        return false;
    if (!output.Replace(target, &reason, false))
        return false;
    ++fileWrites;
    return true;
}

int CIni::FileWrites()
{
    return fileWrites;
}

uint32_t CIni::ReadNumber(const QString &section, const QString &key, uint32_t defaultValue, int base) const
{
    const QString text = ReadText(section, key).left(64);
    if (text.isEmpty())
        return defaultValue;
    return ParseUnsigned(text, base);
}

bool CIni::WriteNumber(const QString &section, const QString &key, int32_t value, int base) const
{
    return WriteText(section, key, FormatNumber(value, base));
}

uint32_t CIni::ParseUnsigned(const QString &text, int base)
{
    if (base != 2 && base != 8 && base != 16)
        base = 10;
    const QByteArray bytes = text.toLatin1();
    const char *p = bytes.constData();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    // Accumulate the magnitude; a value beyond 32 bits saturates as strtoul does.
    uint64_t magnitude = 0;
    bool overflow = false;
    for (;; ++p) {
        int digit;
        const char c = *p;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        else
            break;
        if (digit >= base)
            break;
        magnitude = magnitude * uint64_t(base) + uint64_t(digit);
        if (magnitude > std::numeric_limits<uint32_t>::max()) {
            overflow = true;
            magnitude = std::numeric_limits<uint32_t>::max();
        }
    }
    if (overflow)
        return std::numeric_limits<uint32_t>::max();
    const uint32_t value = uint32_t(magnitude);
    return negative ? uint32_t(0u - value) : value;
}

QString CIni::FormatNumber(int32_t value, int base)
{
    const uint32_t unsignedValue = uint32_t(value);
    switch (base) {
    case 2:
        return QString::number(unsignedValue, 2);
    case 8:
        return QString::number(unsignedValue, 8);
    case 16:
        return QString::number(unsignedValue, 16).toUpper();
    default:
        return QString::number(value);
    }
}

QString CIni::ReadText(Setting setting) const
{
    return ReadText(setting, SpecOf(setting).defaultText);
}

QString CIni::ReadText(Setting setting, const QString &defaultText) const
{
    const SettingSpec &spec = SpecOf(setting);
    Q_ASSERT(spec.store == SettingSpec::SettingsFile);
    return ReadText(spec.section, spec.key, defaultText);
}

bool CIni::WriteText(Setting setting, const QString &value) const
{
    const SettingSpec &spec = SpecOf(setting);
    Q_ASSERT(spec.store == SettingSpec::SettingsFile);
    return WriteText(spec.section, spec.key, value);
}

uint32_t CIni::ReadNumber(Setting setting) const
{
    const SettingSpec &spec = SpecOf(setting);
    Q_ASSERT(spec.store == SettingSpec::SettingsFile);
    return ReadNumber(spec.section, spec.key, spec.defaultNumber);
}

bool CIni::WriteNumber(Setting setting, int32_t value) const
{
    const SettingSpec &spec = SpecOf(setting);
    Q_ASSERT(spec.store == SettingSpec::SettingsFile);
    return WriteNumber(spec.section, spec.key, value);
}
