/*
 * Fetches a version text from a web folder, reads the version of a local program file and compares
 * the two number by number. CheckForUpdate leads: OpenInternetUrl does each exchange,
 * GetFileVersion supplies the local side, and CompareVersions parses both and keeps their display
 * texts for the getters. Those texts stay at the initial version until a comparison has parsed
 * both sides. A newer number is confirmed by a second request for the program file itself.
 */
#include "update/CAutoUpdater.h"

#include "app/CVersionInfo.h"
#include "framework/CAppBase.h"
#include "framework/OpenUrl.h"

#include <QFileInfo>
#include <QStringList>

namespace {

constexpr int kMaxUrlLength = 1024;

const QString kInitialVersion = QStringLiteral("0.0.0.0");

} // namespace

CAutoUpdater::CAutoUpdater()
    : m_hInternet(AfxGetApp())
    , m_strLocalVersion(kInitialVersion)
    , m_strRemoteVersion(kInitialVersion)
{
}

CAutoUpdater::~CAutoUpdater() = default;

bool CAutoUpdater::ParseVersion(const QString &text, VersionNumbers *numbers)
{
    // A one-line file almost always ends with a line break; it is no part of the number.
    qsizetype end = text.size();
    // Only the end is trimmed; a blank in front stays in the first piece and fails the digit
    // check.
    while (end > 0 && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QLatin1Char('\t') ||
                       text.at(end - 1) == QLatin1Char('\r') || text.at(end - 1) == QLatin1Char('\n')))
        --end;
    // Skipping empty parts makes "2..2." the same as "2.2".
    const QStringList pieces = text.left(end).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.size() > int(numbers->size()))
        return false;
    // Filled aside, so the caller's numbers stay untouched on failure; the zeros make "2.2" equal
    // to 2.2.0.0.
    VersionNumbers read{};
    for (int i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces.at(i);
        for (const QChar c : piece) {
            // Checked by hand because toULongLong would also accept a sign or blanks around the
            // digits.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        bool ok = false;
        read[i] = piece.toULongLong(&ok);
        // Digits alone can still fail here when the number does not fit into 64 bits.
        if (!ok)
            return false;
    }
    *numbers = read;
    return true;
}

QString CAutoUpdater::DisplayText(const VersionNumbers &numbers)
{
    return QStringLiteral("%1.%2.%3%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]);
}

// The first text is taken as the remote version and the second as the local one. Both display
// texts change together, after both have parsed.
int CAutoUpdater::CompareVersions(const QString &first, const QString &second)
{
    VersionNumbers firstNumbers;
    VersionNumbers secondNumbers;
    if (!ParseVersion(first, &firstNumbers))
        return FirstNotParsed;
    if (!ParseVersion(second, &secondNumbers))
        return SecondNotParsed;
    m_strLocalVersion = DisplayText(secondNumbers);
    m_strRemoteVersion = DisplayText(firstNumbers);
    // The leftmost difference decides, by value and not as text: 2.10 is newer than 2.9 because 10
    // > 9.
    for (size_t i = 0; i < firstNumbers.size(); ++i) {
        if (firstNumbers[i] != secondNumbers[i])
            return firstNumbers[i] > secondNumbers[i] ? 1 : -1;
    }
    return 0;
}

QString CAutoUpdater::GetFileVersion(const QString &path)
{
    CVersionInfo info;
    if (!info.Read(path))
        return QString();
    // Each 32-bit half holds two 16-bit numbers, the higher one first: 0x00020003 reads as 2.3.
    const uint32_t ms = info.Fixed().dwFileVersionMS;
    const uint32_t ls = info.Fixed().dwFileVersionLS;
    if (ls != 0)
        return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
    if (ms != 0)
        return QStringLiteral("%1.%2").arg(ms >> 16).arg(ms & 0xFFFF);
    return QString();
}

bool CAutoUpdater::OpenInternetUrl(QString &url, const QByteArray &method, qint64 maxBytes, HttpReply *reply)
{
    *reply = HttpReply{};
    if (!m_hInternet)
        return false;
    // The canonical form: unsafe characters encoded. Only web addresses are fetched.
    const QUrl address(url, QUrl::TolerantMode);
    const QString canonical = address.toString(QUrl::FullyEncoded);
    // The length is measured after encoding, which can make an address longer: one blank becomes
    // the three characters %20.
    if (!IsWebAddress(address) || canonical.size() > kMaxUrlLength)
        return false;
    url = canonical;

    HttpRequest request;
    request.method = method;
    request.url = address;
    request.userAgent = kUserAgent;
    request.maxBytes = maxBytes;
    request.timeoutMs = m_nTimeoutMs;
    *reply = m_hInternet->HttpExchange(request);
    // A missing file or a server error is no answer to read: its page is not the file.
    return reply->IsAnswered() && reply->status < 400;
}

CAutoUpdater::Result CAutoUpdater::CheckForUpdate(const QString &folderUrl, const QString &fileName, const QString &programPath)
{
    if (!m_hInternet || m_hInternet->GetNetworkState() == NetworkState::Offline)
        return NoConnection;

    QString versionUrl = folderUrl + fileName;
    HttpReply versionFile;
    if (!OpenInternetUrl(versionUrl, "GET", kMaxVersionFileBytes, &versionFile))
        return Unreachable;
    if (versionFile.body.isEmpty())
        return EmptyVersionFile;
    // Text after a zero byte is dropped; a zero left in would fail the digit check and spoil a
    // valid number.
    QByteArray text = versionFile.body;
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);

    const QString program = programPath.isEmpty() ? m_hInternet->ProgramFilePath() : programPath;
    const QString localVersion = GetFileVersion(program);
    if (localVersion.isEmpty())
        return NoLocalVersion;

    // Latin-1 turns each byte into one character, so a byte outside ASCII reaches the digit check
    // and is refused.
    const int comparison = CompareVersions(QString::fromLatin1(text), localVersion);
    // A text that is no version number (an error page, say) tells nothing about updates.
    if (comparison == FirstNotParsed)
        return Unreachable;
    // SecondNotParsed would end here too, but the non-empty texts GetFileVersion builds do parse.
    if (comparison != 1)
        return NotNewer;

    // A newer version counts only when its program file is there to download.
    QString programUrl = folderUrl + QFileInfo(program).fileName();
    HttpReply programFile;
    // OpenInternetUrl lets any status below 400 pass, so a 304 is turned down here: 304 / 100 is
    // 3.
    if (!OpenInternetUrl(programUrl, "HEAD", -1, &programFile) || programFile.status / 100 != 2)
        return Unreachable;
    return NewerAvailable;
}
