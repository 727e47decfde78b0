#include "core/lang/LanguageCatalogue.h"

#include "core/archive/ArchiveText.h"
#include "core/store/FormatConstants.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

QByteArrayView trimSpaces(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == ' ')
        ++begin;
    while (end > begin && text.at(end - 1) == ' ')
        --end;
    return text.sliced(begin, end - begin);
}

QString trimSpaces(const QString &text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// The lines of a language file's bytes, read from memory: a line ends at LF, and a CR
// right before the LF is dropped. A line is a view of the bytes it comes from (no copy),
// so those must outlive it.
class LineReader
{
public:
    explicit LineReader(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }

    bool Next(QByteArrayView &line)
    {
        if (m_position >= m_bytes.size())
            return false;
        qsizetype end = m_bytes.indexOf('\n', m_position);
        if (end < 0)
            end = m_bytes.size();
        qsizetype length = end - m_position;
        if (length > 0 && m_bytes.at(end - 1) == '\r')
            --length;
        line = QByteArrayView(m_bytes.constData() + m_position, length);
        m_position = end + 1;
        return true;
    }

private:
    const QByteArray &m_bytes;
    qsizetype m_position = 0;
};

// Where the first separator of an entry line (a double quote directly followed by an
// equals sign) stands; -1 when the line has none.
int separatorAt(QByteArrayView line)
{
    const char *const begin = line.data();
    const char *const end = begin + line.size();
    for (const char *at = begin;
         (at = static_cast<const char *>(std::memchr(at, '"', size_t(end - at)))) && at + 1 < end; ++at) {
        if (at[1] == '=')
            return int(at - begin);
    }
    return -1;
}

// `length` bytes of a line from `position` on (none when length is not positive).
QByteArrayView bytesOf(QByteArrayView line, qsizetype position, qsizetype length)
{
    return line.sliced(position, qMax<qsizetype>(length, 0));
}

// Writes `text` with its escapes resolved into `out` (whose capacity is reused from field
// to field); escapes only ever shorten a text. Byte by byte: the runs between escapes are
// a few characters long, shorter than a call to copy them costs.
void resolveEscapesInto(QByteArrayView text, QByteArray &out)
{
    out.resize(text.size());
    char *to = out.data();
    const char *from = text.data();
    const char *const end = from + text.size();
    while (from < end) {
        const char c = *from++;
        if (c != '\\') {
            *to++ = c;
            continue;
        }
        if (from == end)
            break; // a backslash at the end is dropped
        switch (*from++) {
        case '"': *to++ = '"'; break;
        case '\'': *to++ = '\''; break;
        case '\\': *to++ = '\\'; break;
        case 'a': *to++ = '\a'; break;
        case 'b': *to++ = '\b'; break;
        case 'f': *to++ = '\f'; break;
        case 'n': *to++ = '\n'; break;
        case 'r': *to++ = '\r'; break;
        case 't': *to++ = '\t'; break;
        case 'v': *to++ = '\v'; break;
        default: break; // an unknown escape is dropped with its backslash
        }
    }
    out.truncate(to - out.constData());
}

// A field's text with its escapes resolved. Most fields have none and are decoded
// straight from the line; the others go through `scratch`.
QByteArrayView withEscapesResolved(QByteArrayView field, QByteArray &scratch)
{
    if (field.size() < 2 || !std::memchr(field.data(), '\\', size_t(field.size())))
        return field;
    resolveEscapesInto(field, scratch);
    return scratch;
}

int fileErrorNumber(const QFile &file)
{
    const int error = int(file.error());
    return error != 0 ? error : int(QFileDevice::OpenError);
}

bool firstLineHasId(LineReader &lines, const QByteArray &id)
{
    QByteArrayView line;
    lines.Next(line);
    return line.contains(id);
}

constexpr QByteArrayView kToolkitKey("QTLANG=");
constexpr QByteArrayView kNameKey("NAME=");

bool startsWithKey(QByteArrayView line, QByteArrayView key)
{
    return line.size() >= key.size() && qstrnicmp(line.data(), key.size(), key.data(), key.size()) == 0;
}

// A toolkit language is a code such as "it" or "pt_BR": it names a file of the toolkit's
// translations folder, so anything else (a path, say) names none.
QString toolkitLanguageOf(QByteArrayView value)
{
    const QByteArrayView code = trimSpaces(value);
    if (code.isEmpty() || code.size() > 16)
        return QString();
    for (const char c : code) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return QString();
    }
    return QString::fromLatin1(code);
}

} // namespace

QByteArray LanguageCatalogue::Unscramble()
{
    QByteArray text;
    for (size_t i = 0; i < sizeof(FormatConstants::kLanguageIdScrambled); ++i) {
        const char c = char(FormatConstants::kLanguageIdScrambled[i] ^ FormatConstants::kLanguageIdMask[i % 8]);
        if (c == 0)
            break;
        text.append(c);
    }
    return text;
}

QByteArray LanguageCatalogue::ResolveEscapes(const QByteArray &text)
{
    QByteArray out;
    const QByteArrayView resolved = withEscapesResolved(text, out);
    return resolved.data() == text.constData() ? text : out;
}

int LanguageCatalogue::InitialOf(const QByteArray &text)
{
    if (text.isEmpty())
        return 0;
    unsigned char c = static_cast<unsigned char>(text.at(0));
    if (c >= 'a' && c <= 'z')
        c = static_cast<unsigned char>(c - 'a' + 'A');
    return c;
}

int LanguageCatalogue::InitialOf(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const char16_t first = text.at(0).unicode();
    if (first < 0x80)
        return first >= 'a' && first <= 'z' ? first - 'a' + 'A' : first;
    // Outside ASCII the initial is the first byte of the text in the system's 8-bit encoding.
    return InitialOf(text.left(QChar::isHighSurrogate(first) ? 2 : 1).toLocal8Bit());
}

size_t LanguageCatalogue::HashOf(QStringView text)
{
    return qHash(text, QHashSeed::globalSeed());
}

void LanguageCatalogue::BuildLookup(const InitialRuns &first, const InitialRuns &end)
{
    // A lookup searches only the run of entries that shares the text's initial (the last
    // such run in the file), and there the first entry with the very same text and a
    // translation wins. An entry can only answer its own text, so each entry is entered
    // under its text when it lies in the run searched for its initial, unless an earlier
    // one with the same text is there already.
    //
    // The table is open-addressed: a slot holds an entry's position or -1, and a text is
    // looked for from the slot of its hash on, one slot after the other, up to a free
    // one. At most half the slots are used. (A QHash took four times as long to build,
    // with its allocations per bucket span.)
    const int count = int(m_astrEnglish.size());
    size_t tableSize = 16;
    while (tableSize < 2 * size_t(count))
        tableSize *= 2;
    m_anLookup.assign(tableSize, -1);
    const size_t mask = tableSize - 1;
    for (int i = 0; i < count; ++i) {
        if (m_astrTranslated.at(i).isEmpty())
            continue;
        const int initial = InitialOf(m_astrEnglish.at(i));
        const int runBegin = qMax(first[initial] - 1, 0);
        const int runEnd = end[initial] < 0 ? count : qMin(end[initial], count);
        if (i < runBegin || i >= runEnd)
            continue;
        size_t slot = HashOf(m_astrEnglish.at(i)) & mask;
        while (m_anLookup[slot] >= 0 && m_astrEnglish.at(m_anLookup[slot]) != m_astrEnglish.at(i))
            slot = (slot + 1) & mask;
        if (m_anLookup[slot] < 0)
            m_anLookup[slot] = i;
    }
}

int LanguageCatalogue::Load(const QString &path)
{
    m_bLoaded = false;
    m_strFileName.clear();
    m_strToolkitLanguage.clear();
    m_anLookup.clear();
    m_astrTranslated.clear();
    m_astrEnglish.clear();
    m_strEnglishTexts.clear();
    InitialRuns first;
    InitialRuns end;
    first.fill(-1);
    end.fill(-1);
    int currentInitial = 0;

    QFile file(path);
    if (path.isEmpty() || QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return fileErrorNumber(file);
    // The whole file in one read, split into lines in memory.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fileErrorNumber(file);
    file.close();
    LineReader lines(bytes);
    if (!firstLineHasId(lines, Unscramble()))
        return 1;
    // A file that is not valid UTF-8 is an older 8-bit one and is read as Windows-1252, the
    // rule archives follow; the encoding is found once, for the whole file.
    const ArchiveText::Codec codec = ArchiveText::CodecOf(bytes);
    QByteArray scratch;
    // The English texts together take no more units than the file has bytes. The buffer
    // is made once and never resized: the texts are views of it.
    m_strEnglishTexts = QString(bytes.size(), Qt::Uninitialized);
    QChar *englishEnd = m_strEnglishTexts.data();
    QByteArrayView line;
    while (lines.Next(line)) {
        line = trimSpaces(line);
        if (line.size() >= 5 && qstrnicmp(line.data(), 5, "HELP=", 5) == 0) {
            m_strHelpFile = ArchiveText::DecodeAs(line.sliced(5), codec);
            continue;
        }
        if (startsWithKey(line, kToolkitKey)) {
            m_strToolkitLanguage = toolkitLanguageOf(line.sliced(kToolkitKey.size()));
            continue;
        }
        const int separator = separatorAt(line);
        if (separator < 0)
            continue;
        const QByteArrayView rawEnglish = separator > 1 ? bytesOf(line, 1, separator - 1) : QByteArrayView();
        const QByteArrayView englishBytes = trimSpaces(withEscapesResolved(rawEnglish, scratch));
        const qsizetype units = ArchiveText::DecodeInto(englishBytes, codec, englishEnd);
        QString english = QString::fromRawData(englishEnd, units);
        englishEnd += units;
        const int initial = InitialOf(english);
        if (initial != currentInitial) {
            if (currentInitial != 0)
                end[currentInitial] = int(m_astrEnglish.size());
            currentInitial = initial;
            first[initial] = int(m_astrEnglish.size()) + 1;
        }
        m_astrEnglish.append(std::move(english));
        QString translated;
        if (line.size() > separator + 2) {
            const QByteArrayView rawTranslated = bytesOf(line, separator + 3, line.size() - separator - 4);
            translated = ArchiveText::DecodeAs(withEscapesResolved(rawTranslated, scratch), codec);
            if (translated == m_astrEnglish.constLast())
                translated.clear();
        }
        m_astrTranslated.append(std::move(translated));
    }

    if (m_astrEnglish.size() != m_astrTranslated.size())
        return 1;
    if (!m_astrEnglish.isEmpty()) {
        if (currentInitial != 0)
            end[currentInitial] = int(m_astrEnglish.size()) + 1;
        m_strFileName = path;
        m_bLoaded = true;
        BuildLookup(first, end);
    }
    return 0;
}

QString LanguageCatalogue::Translate(const QString &text) const
{
    if (!m_bLoaded || text.isEmpty())
        return text;
    const QString trimmed = trimSpaces(text);
    const size_t mask = m_anLookup.size() - 1;
    for (size_t slot = HashOf(trimmed) & mask; m_anLookup[slot] >= 0; slot = (slot + 1) & mask) {
        if (m_astrEnglish.at(m_anLookup[slot]) == trimmed)
            return m_astrTranslated.at(m_anLookup[slot]);
    }
    return trimmed;
}


QString LanguageCatalogue::FormatPrintf(const QString &format, std::initializer_list<QVariant> args)
{
    // A translated format with other placeholders than its English text must not be
    // able to read past the arguments: a missing argument formats as nothing.
    QString out;
    auto next = args.begin();
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out.append(c);
            continue;
        }
        int j = i + 1;
        if (format.at(j) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            i = j;
            continue;
        }
        bool leftAlign = false;
        QChar pad = QLatin1Char(' ');
        while (j < format.size() && (format.at(j) == QLatin1Char('-') || format.at(j) == QLatin1Char('0'))) {
            if (format.at(j) == QLatin1Char('-'))
                leftAlign = true;
            else
                pad = QLatin1Char('0');
            ++j;
        }
        // The width comes from a language file: one beyond any line of a message is held
        // there, so that a mistyped one neither overflows nor asks for gigabytes of padding.
        constexpr int kMaxWidth = 1024;
        int width = 0;
        while (j < format.size() && format.at(j).isDigit())
            width = qMin(kMaxWidth, width * 10 + format.at(j++).digitValue());
        while (j < format.size() && (format.at(j) == QLatin1Char('l') || format.at(j) == QLatin1Char('h')))
            ++j;
        if (j >= format.size()) {
            out.append(format.mid(i));
            break;
        }
        const QChar conversion = format.at(j);
        QString piece;
        const QVariant arg = next != args.end() ? *next : QVariant();
        switch (conversion.unicode()) {
        case 's':
            piece = arg.toString();
            break;
        case 'd':
        case 'i':
            piece = QString::number(arg.toLongLong());
            break;
        case 'u':
            piece = QString::number(arg.toULongLong());
            break;
        case 'x':
            piece = QString::number(arg.toULongLong(), 16);
            break;
        case 'X':
            piece = QString::number(arg.toULongLong(), 16).toUpper();
            break;
        case 'c':
            piece = QString(QChar(arg.toInt()));
            break;
        default:
            out.append(format.mid(i, j - i + 1));
            i = j;
            continue;
        }
        if (next != args.end())
            ++next;
        if (piece.size() < width) {
            if (leftAlign)
                piece = piece.leftJustified(width, QLatin1Char(' '));
            else if (pad == QLatin1Char('0') && piece.startsWith(QLatin1Char('-')))
                piece = QLatin1Char('-') + piece.mid(1).rightJustified(width - 1, pad);
            else
                piece = piece.rightJustified(width, pad);
        }
        out.append(piece);
        i = j;
    }
    return out;
}

QString LanguageCatalogue::FormatMessage(const QString &format, const QStringList &args)
{
    QString out;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out.append(c);
            continue;
        }
        const QChar n = format.at(i + 1);
        if (n.isDigit()) {
            if (n == QLatin1Char('0'))
                break; // %0 ends the message
            int number = n.digitValue();
            int j = i + 2;
            if (j < format.size() && format.at(j).isDigit()) {
                number = number * 10 + format.at(j).digitValue();
                ++j;
            }
            if (number >= 1 && number <= args.size())
                out.append(args.at(number - 1));
            // An optional printf-style format "!s!" after the number.
            if (j < format.size() && format.at(j) == QLatin1Char('!')) {
                const int close = format.indexOf(QLatin1Char('!'), j + 1);
                if (close > 0)
                    j = close + 1;
            }
            i = j - 1;
            continue;
        }
        switch (n.unicode()) {
        case 'n': out.append(QLatin1Char('\n')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        default: out.append(n); break; // %% %. %! and "% " give the character itself
        }
        ++i;
    }
    return out;
}

LanguageCatalogue::Header LanguageCatalogue::ReadHeader(const QString &path, const QByteArray &bytes)
{
    Header header;
    const QString fileName = QFileInfo(path).fileName();
    header.displayName = fileName.endsWith(QLatin1String(".lng"), Qt::CaseInsensitive) ? fileName.chopped(4) : fileName;
    const ArchiveText::Codec codec = ArchiveText::CodecOf(bytes);
    LineReader lines(bytes);
    QByteArrayView line;
    lines.Next(line); // the identification line
    // The header ends where the entries begin.
    while (lines.Next(line)) {
        line = trimSpaces(line);
        if (line.startsWith('"'))
            break;
        if (startsWithKey(line, kNameKey)) {
            const QString name = trimSpaces(ArchiveText::DecodeAs(line.sliced(kNameKey.size()), codec));
            if (!name.isEmpty())
                header.displayName = name;
        } else if (startsWithKey(line, kToolkitKey)) {
            header.toolkitLanguage = toolkitLanguageOf(line.sliced(kToolkitKey.size()));
        }
    }
    return header;
}
