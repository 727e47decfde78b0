/*
 * Finds the matcher's hits in deciphered archives and reports each with its line. SearchAll takes
 * the archives one after another through SearchArchive, which reads and decodes the text, hands it
 * to SearchText and wipes it on return. The hits therefore carry their own copies of their lines,
 * and whoever holds them passes them to Wipe when done. The searches are const and share nothing
 * but the matcher and the version-1 choice.
 */
#include "core/search/ArchiveSearch.h"

#include "core/archive/ArchiveText.h"
#include "core/archive/PathRules.h"
#include "core/store/SecureWipe.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

ArchiveSearch::ArchiveSearch(const TextSearch::Matcher &matcher, Version1 version1)
    : m_matcher(matcher)
    , m_version1(version1)
{
}

// A reader code without a case of its own counts as CannotRead, so a new code is reported as a
// file error until it is given one.
ArchiveSearch::Skip ArchiveSearch::SkipOf(ArchiveFile::Code readerCode)
{
    switch (readerCode) {
    case ArchiveFile::Code::Ok:
        return Skip::None;
    case ArchiveFile::Code::WrongPassword:
        return Skip::OtherPassword;
    case ArchiveFile::Code::Damaged:
    case ArchiveFile::Code::EndsInText:
        return Skip::Damaged;
    case ArchiveFile::Code::NotArchive:
        return Skip::NotArchive;
    case ArchiveFile::Code::NoMemory:
        return Skip::NoMemory;
    default:
        return Skip::CannotRead;
    }
}

QList<ArchiveSearch::Hit> ArchiveSearch::SearchText(QStringView text, bool firstHitOnly) const
{
    QList<Hit> hits;
    if (!m_matcher.IsValid())
        return hits;
    // The line the last hit was in: [lineStart, lineEnd), lineEnd at its LF or the end.
    int line = 1;
    qsizetype lineStart = 0;
    qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    if (lineEnd < 0)
        lineEnd = text.size();
    QString lineText; // shared by the hits of one line
    bool lineTaken = false;
    const bool checkLineEnd = m_matcher.MaySpanLines();
    qsizetype from = 0;
    for (TextSearch::Match hit = m_matcher.FindFrom(text, from); hit; hit = m_matcher.FindFrom(text, from)) {
        from = m_matcher.NextStart(hit);
        // The window only moves forward, which relies on hits coming in rising order. A hit at
        // lineEnd itself still belongs to this line, hence > and not >=. On the last line lineEnd
        // is the text's size, which ends the loop.
        while (hit.position > lineEnd) {
            ++line;
            lineStart = lineEnd + 1;
            lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
            if (lineEnd < 0)
                lineEnd = text.size();
            lineTaken = false;
        }
        // The line as shown: without the CR of a CR LF that the text kept.
        qsizetype contentEnd = lineEnd;
        // The test against lineStart keeps an empty line from looking at the character before it,
        // which at the start of the text would be index -1.
        if (contentEnd > lineStart && text[contentEnd - 1] == QLatin1Char('\r'))
            --contentEnd;
        // In "ab\r\ncd" the content ends at 2, so a hit at 1 of length 2 is dropped and the search
        // resumes at 2. Resuming at NextStart could pass over a hit that begins inside the dropped
        // one.
        if (checkLineEnd && hit.End() > contentEnd) {
            // A hit that runs over the end of its line is none; the search goes on in it.
            from = hit.position + 1;
            continue;
        }
        // toString makes a deep copy, so the line outlives the wiping of the text. Later hits in
        // the line share that one copy.
        if (!lineTaken) {
            lineText = text.sliced(lineStart, contentEnd - lineStart).toString();
            lineTaken = true;
        }
        hits.append({line, hit.position - lineStart, hit.length, lineText});
        if (firstHitOnly)
            break;
    }
    return hits;
}

ArchiveSearch::Outcome ArchiveSearch::SearchArchive(const QString &path, const ArchiveKey &key,
                                                    bool firstHitOnly) const
{
    Outcome outcome;
    ArchiveFile::ReadResult read = ArchiveFile::Read(path, key);
    // Covers the early returns too, including a failed read that left some text behind.
    const auto wipeBytes = qScopeGuard([&read] { SecureWipe(read.text); });
    outcome.formatVersion = read.formatVersion;
    if (read.code != ArchiveFile::Code::Ok) {
        outcome.skip = SkipOf(read.code);
        outcome.code = read.code;
        outcome.errorText = read.errorText;
        return outcome;
    }
    // The code stays Ok on this path, so only skip tells a caller that the archive was left out.
    if (m_version1 == Version1::SkipUnlikelyText && read.formatVersion == ArchiveFile::FormatVersion::V1 && !ArchiveText::LooksLikeText(read.text)) {
        outcome.skip = Skip::UncheckedVersion1;
        return outcome;
    }
    QString text = ArchiveText::Decode(read.text, nullptr);
    // The bytes go as soon as they are decoded, so that they do not lie in memory beside the text
    // during the search.
    SecureWipe(read.text);
    const auto wipeText = qScopeGuard([&text] { SecureWipe(text); });
    outcome.hits = SearchText(text, firstHitOnly);
    return outcome;
}

ArchiveSearch::Result ArchiveSearch::SearchAll(const QList<Archive> &archives, const ArchiveKey &key,
                                               const std::function<bool(int, const Outcome &)> &each) const
{
    Result result;
    if (!m_matcher.IsValid())
        return result;
    for (int index = 0; index < archives.size(); ++index) {
        const Outcome outcome = SearchArchive(archives.at(index).path, key);
        if (outcome.skip != Skip::None)
            result.notSearched.append({index, outcome.skip, outcome.errorText});
        if (!outcome.hits.isEmpty())
            ++result.archivesWithHits;
        for (const Hit &hit : outcome.hits)
            result.hits.append({index, hit});
        // Asked after the outcome is recorded: the archive at which the callback stops is still in
        // the result, while those after it are in neither list.
        if (each && !each(index, outcome))
            break;
    }
    return result;
}

void ArchiveSearch::Wipe(QList<Hit> &hits)
{
    // In place, through the shared buffer: the hits of one line share it, and a copy of the
    // list shares it too.
    for (const Hit &hit : std::as_const(hits)) {
        // constData does not detach. data() on a shared string would, and the wipe would then hit
        // a fresh copy and leave the original lines in memory.
        if (!hit.lineText.isEmpty())
            SecureWipe(const_cast<QChar *>(hit.lineText.constData()), size_t(hit.lineText.size()) * sizeof(QChar));
    }
    hits.clear();
}

void ArchiveSearch::Wipe(Result &result)
{
    for (const Found &found : std::as_const(result.hits)) {
        const QString &line = found.hit.lineText;
        if (!line.isEmpty())
            SecureWipe(const_cast<QChar *>(line.constData()), size_t(line.size()) * sizeof(QChar));
    }
    result.hits.clear();
    result.notSearched.clear();
    result.archivesWithHits = 0;
}

QList<ArchiveSearch::Archive> ArchiveSearch::FolderArchives(const QString &folder)
{
    const QDir dir(folder);
    QList<Archive> archives;
    // completeBaseName takes off only what follows the last dot, so a name with further dots keeps
    // them.
    const QStringList names = PathRules::ListFiles(dir.path(), QLatin1Char('*') + PathRules::kArchiveExtension, QDir::Name);
    archives.reserve(names.size());
    for (const QString &fileName : names)
        archives.append({QFileInfo(fileName).completeBaseName(), dir.filePath(fileName)});
    return archives;
}
