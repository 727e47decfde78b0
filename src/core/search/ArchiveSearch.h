#pragma once
#include "core/search/TextSearch.h"
#include "core/store/ArchiveFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// A search over the archives of a working folder: each archive is read and deciphered with
// one key (a version-3 salt shared by many archives costs one key derivation, the
// reader keeps its keys), its whole text is searched at once, and the text is wiped before
// the next archive is read. What it yields holds only the lines of the hits. No window:
// the results list, the window's find in all archives and kvn grep use it alike.
class ArchiveSearch
{
public:
    // An archive as the list names it, and its file.
    struct Archive
    {
        QString name;
        QString path;
    };

    // Why an archive could not be searched.
    enum class Skip {
        None,
        OtherPassword,     // the password does not open it (version 3: or its header is damaged)
        UncheckedVersion1, // version 1 cannot tell a wrong password, and its text does not look like one
        Damaged,           // cut short, or (version 3) its text was changed or damaged
        NotArchive,
        CannotRead,        // a file error (errorText names it)
        NoMemory,
    };

    // One occurrence: its line (from 1), where it starts in that line and its length (in the
    // text's UTF-16 units, lines parted by LF, a CR before it not counted), and that line's
    // text. A hit never reaches past the end of its line.
    struct Hit
    {
        int line = 0;
        qsizetype column = 0;
        qsizetype length = 0;
        QString lineText;
    };

    // What the search of one archive gave.
    struct Outcome
    {
        Skip skip = Skip::None;
        ArchiveFile::Code code = ArchiveFile::Code::Ok; // the reader's, when it failed
        ArchiveFile::FormatVersion formatVersion = ArchiveFile::FormatVersion::Unknown; // as the reader knew it
        QString errorText; // the file error, for CannotRead
        QList<Hit> hits;
    };

    // What a whole search gave: the hits by archive, in the order searched.
    struct Found
    {
        int archive = 0; // index into the archives searched
        Hit hit;
    };
    struct NotSearched
    {
        int archive = 0;
        Skip skip = Skip::None;
        QString errorText;
    };
    struct Result
    {
        QList<Found> hits;
        QList<NotSearched> notSearched;
        int archivesWithHits = 0;
    };

    // Version-1 archives that do not look like text after deciphering: reported as not
    // searched (what a list of hits wants: garbage holds no notes), or searched as they read
    // (as the window's question flow and kvn grep do: version 1 cannot tell).
    enum class Version1 { SkipUnlikelyText, SearchAlways };

    explicit ArchiveSearch(const TextSearch::Matcher &matcher, Version1 version1 = Version1::SkipUnlikelyText);

    const TextSearch::Matcher &GetMatcher() const { return m_matcher; }
    // An invalid matcher (an empty text, a regular expression that cannot be read) searches
    // nothing: refuse it with the matcher's ErrorText before reading any archive.
    bool IsValid() const { return m_matcher.IsValid(); }

    // One archive. With firstHitOnly the search stops at its first hit.
    Outcome SearchArchive(const QString &path, const ArchiveKey &key, bool firstHitOnly = false) const;

    // Every archive, in the order given. `each` (when given) hears of each archive as it
    // is done, its outcome still whole; returning false stops the search there.
    Result SearchAll(const QList<Archive> &archives, const ArchiveKey &key,
                     const std::function<bool(int archive, const Outcome &outcome)> &each = {}) const;

    // The hits of one text, as SearchArchive finds them in an archive's text.
    QList<Hit> SearchText(QStringView text, bool firstHitOnly = false) const;

    // Wipes the lines of the hits (and every copy that shares them) and empties the list.
    static void Wipe(QList<Hit> &hits);
    static void Wipe(Result &result);

    // The archives of a folder, by name, as kvn lists them (the window lists its own).
    static QList<Archive> FolderArchives(const QString &folder);

    // How a reader's failure counts.
    static Skip SkipOf(ArchiveFile::Code readerCode);

private:
    TextSearch::Matcher m_matcher;
    Version1 m_version1;
};
