/*
 * Finds the version block inside a program file by searching the mapped bytes for a tag, then
 * keeps a copy of it. Read starts from an empty state and fills the members only on success, so
 * after a failure the version getters return empty strings. The constructor drops Read's result,
 * which leaves those empty strings as the sign of failure.
 */
#include "app/CVersionInfo.h"

#include <QFile>
#include <cstring>

CVersionInfo::CVersionInfo(const QString &path)
{
    if (!path.isEmpty())
        Read(path);
}

CVersionInfo::~CVersionInfo() = default;

void CVersionInfo::Reset()
{
    m_strPath.clear();
    m_pVersionData.reset();
    m_fixedInfo = FixedFileInfo{};
}

bool CVersionInfo::Read(const QString &path)
{
    Reset();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const uchar *data = size > 0 ? file.map(0, size) : nullptr;
    if (!data)
        return false;

    // Find the block by its tag; the tag is taken from our own block, so the search
    // text exists exactly once in the program file.
    const EmbeddedVersionBlock &own = ProgramVersionBlock();
    const QByteArrayView haystack(reinterpret_cast<const char *>(data), size);
    const QByteArrayView tag(own.tag, sizeof(own.tag));
    for (qsizetype at = haystack.indexOf(tag); at >= 0; at = haystack.indexOf(tag, at + 1)) {
        // Later matches lie even closer to the end, so none of them could hold a whole block
        // either.
        if (size - at < qsizetype(sizeof(EmbeddedVersionBlock)))
            break;
        EmbeddedVersionBlock block;
        // Copied out because a match can start at any offset, aligned for the struct or not.
        std::memcpy(&block, data + at, sizeof(block));
        if (block.fixed.dwSignature != kFixedFileInfoSignature)
            continue;
        // A deep copy is needed: the mapping ends when the local QFile is destroyed.
        m_pVersionData = std::make_unique<QByteArray>(reinterpret_cast<const char *>(data + at), int(sizeof(block)));
        m_fixedInfo = block.fixed;
        m_strPath = path;
        return true;
    }
    return false;
}

QString CVersionInfo::GetProductVersionHigh() const
{
    if (!m_pVersionData)
        return QString();
    // The high 16 bits come first: 0x00020005 gives "2.5".
    return QStringLiteral("%1.%2").arg(m_fixedInfo.dwProductVersionMS >> 16).arg(m_fixedInfo.dwProductVersionMS & 0xFFFF);
}

QString CVersionInfo::GetProductVersionLow() const
{
    if (!m_pVersionData)
        return QString();
    return QStringLiteral("%1.%2").arg(m_fixedInfo.dwProductVersionLS >> 16).arg(m_fixedInfo.dwProductVersionLS & 0xFFFF);
}

QString CVersionInfo::GetFileVersion() const
{
    if (!m_pVersionData)
        return QString();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(m_fixedInfo.dwFileVersionMS >> 16)
        .arg(m_fixedInfo.dwFileVersionMS & 0xFFFF)
        .arg(m_fixedInfo.dwFileVersionLS >> 16)
        .arg(m_fixedInfo.dwFileVersionLS & 0xFFFF);
}
