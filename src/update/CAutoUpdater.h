#pragma once
#include "framework/HttpTypes.h"

#include <QString>
#include <array>

class CAppBase;

// Asks the maker's web server whether a newer version of the program exists: reads the
// version file of the update folder and compares its number with the running program's
// file version. Lives for one check.
class CAutoUpdater
{
public:
    // Results of CheckForUpdate.
    enum Result {
        NoConnection = 1,     // no network access, or the system reports no connection
        Unreachable = 2,      // the version file could not be fetched or is no version number,
                              // or a newer version is announced but its program file is missing
        EmptyVersionFile = 3, // the server sent nothing
        NoLocalVersion = 5,   // the running program has no usable file version
        NotNewer = 6,         // the server's version is the same or older
        NewerAvailable = 8,
    };
    // CompareVersions: 1 the first is newer, 0 equal, -1 older, or one of these.
    enum ComparisonFailure { FirstNotParsed = -21, SecondNotParsed = -22 };

    static constexpr qint64 kMaxVersionFileBytes = 4096;
    static constexpr int kDefaultTimeoutMs = 15000;
    static constexpr const char *kUserAgent = "AutoUpdateAgent";

    using VersionNumbers = std::array<quint64, 4>;

    CAutoUpdater();
    virtual ~CAutoUpdater();
    CAutoUpdater(const CAutoUpdater &) = delete;
    CAutoUpdater &operator=(const CAutoUpdater &) = delete;

    // The whole check; an empty program path means the running program.
    Result CheckForUpdate(const QString &folderUrl, const QString &fileName, const QString &programPath = QString());
    int CompareVersions(const QString &first, const QString &second);
    // The file version of a program file ("a.b.c.d", or "a.b" when c and d are 0); empty on failure.
    static QString GetFileVersion(const QString &path);
    // Replaces url by its canonical form and asks the server for it. True when the server
    // answered with a status below 400; the answer is in reply.
    bool OpenInternetUrl(QString &url, const QByteArray &method, qint64 maxBytes, HttpReply *reply);

    QString GetLocalVersion() const { return m_strLocalVersion; }
    QString GetRemoteVersion() const { return m_strRemoteVersion; }

    // The longest one exchange with the server may take.
    void SetTransferTimeout(int milliseconds) { m_nTimeoutMs = milliseconds; }

    // A version number: one to four decimal numbers separated by dots. Runs of dots count
    // as one, dots at either end are ignored, missing numbers are 0; blanks and line breaks
    // after the number are ignored, anything else makes the text no version number.
    static bool ParseVersion(const QString &text, VersionNumbers *numbers);
    // "%d.%d.%d%d": the last two numbers stand side by side, so 2.2.0.0 shows as 2.2.00.
    static QString DisplayText(const VersionNumbers &numbers);

private:
    CAppBase *m_hInternet; // the application's network access; null when there is none
    QString m_strLocalVersion;
    QString m_strRemoteVersion;
    int m_nTimeoutMs = kDefaultTimeoutMs;
};
