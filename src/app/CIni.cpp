/*
 * Looks up and changes single entries of a sectioned key=value text file. Nothing is cached:
 * ReadText and WriteText load the whole file on each call from the path given to SetFile, so that
 * path must be set first. Both rely on parseLine and sameName, which makes them agree on what
 * matches. The number methods only convert and leave the file to the text methods.
 */
#include "app/CIni.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

struct ParsedLine
{
    enum Kind { Other, Section, Entry } kind = Other;
    QByteArray name; // section name or key, trimmed
    QByteArray value;
};

// A header without its closing bracket, or a line starting with '=', stays Other: it neither
// switches the section nor counts as an entry.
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
    // Only the first '=' splits: "a=b=c" gives name "a" and value "b=c".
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

// Splits the file into lines, remembering whether it used CR LF.
QList<QByteArray> readLines(const QString &path, bool *crlf)
{
    QFile file(path);
    *crlf = false;
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray content = file.readAll();
    *crlf = content.contains("\r\n");
    QList<QByteArray> lines = content.split('\n');
    // Text ending in a newline splits into one empty piece too many; if kept, each write would add
    // a blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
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
    bool crlf = false;
    bool inSection = false;
    for (const QByteArray &raw : readLines(m_strPath, &crlf)) {
        const ParsedLine line = parseLine(raw);
        // Every header sets the flag anew, so a section that appears twice is searched in both
        // places and the first match wins.
        if (line.kind == ParsedLine::Section)
            inSection = sameName(line.name, section);
        else if (inSection && line.kind == ParsedLine::Entry && sameName(line.name, key))
            return QString::fromLocal8Bit(line.value);
    }
    return defaultText;
}

// Replaces the key in the first matching section, or adds the entry, with a new section at the end
// if none matches. Other lines keep their bytes, but all get the line ending detected by
// readLines.
bool CIni::WriteText(const QString &section, const QString &key, const QString &value) const
{
    if (section.isEmpty() || key.isEmpty() || m_strPath.isEmpty())
        return false;
    bool crlf = false;
    QList<QByteArray> lines = readLines(m_strPath, &crlf);
    const QByteArray entry = key.toLocal8Bit() + '=' + value.toLocal8Bit();

    int sectionStart = -1; // line of the section header
    int insertAt = -1;     // after the last entry of the section
    bool inSection = false;
    bool written = false;
    for (int i = 0; i < lines.size() && !written; ++i) {
        const ParsedLine line = parseLine(lines.at(i));
        if (line.kind == ParsedLine::Section) {
            if (inSection)
                break; // the section ended without the key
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
                // Only entries move this point, so blank lines before the next header stay below a
                // new entry: header at 0, entry at 1, blank at 2 inserts at 2.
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

    const QByteArray eol = crlf ? "\r\n" : "\n";
    // QSaveFile replaces the real file only in commit(), which returns false if an earlier write
    // failed, so the writes below need no checks of their own.
    QSaveFile file(m_strPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &line : lines) {
        file.write(line);
        file.write(eol);
    }
    return file.commit();
}

uint32_t CIni::ReadNumber(const QString &section, const QString &key, uint32_t defaultValue, int base) const
{
    // An empty value counts as missing, but text without digits parses to 0 instead of giving
    // defaultValue.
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
        // In base 16, "1F" gives 1 * 16 + 15 = 31. Clamping at each step keeps this product within
        // 64 bits however many digits follow.
        magnitude = magnitude * uint64_t(base) + uint64_t(digit);
        if (magnitude > std::numeric_limits<uint32_t>::max()) {
            overflow = true;
            magnitude = std::numeric_limits<uint32_t>::max();
        }
    }
    if (overflow)
        return std::numeric_limits<uint32_t>::max();
    const uint32_t value = uint32_t(magnitude);
    // Negation wraps modulo 2^32: "-1" gives 4294967295, which is -1 again as int32_t, so negative
    // numbers from WriteNumber survive the round trip.
    return negative ? uint32_t(0u - value) : value;
}

// Bases 2, 8 and 16 print the 32-bit pattern without a prefix, so -1 in base 16 becomes
// "FFFFFFFF"; any other base prints signed decimal.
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
