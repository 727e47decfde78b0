#include "core/session/ArchiveSession.h"
#include "core/store/SecureWipe.h"

ArchiveSession::~ArchiveSession()
{
    ForgetBase();
    ForgetPassword();
}

void ArchiveSession::UsePassword(const QString &password)
{
    const QString copy = password; // password may be this session's own
    ForgetPassword();
    m_password = copy;
}

void ArchiveSession::ForgetPassword()
{
    SecureWipe(m_password);
    m_password.clear();
}

QByteArray ArchiveSession::KeyBytes() const
{
    return m_password.toLocal8Bit();
}

ArchiveSession::Result ArchiveSession::Read()
{
    const FileStamp stamp = FileStamp::Of(m_path);
    QByteArray key = KeyBytes();
    ArchiveFile::ReadResult read = ArchiveFile::Read(m_path, key);
    SecureWipe(key);
    ForgetBase();
    if (read.versionKnown) {
        m_checksPassword = read.version2;
        m_version = read.version;
    }
    Result result;
    result.code = static_cast<ArchiveFile::Code>(read.code);
    result.errorText = read.errorText;
    if (!result.ok()) {
        SecureWipe(read.text);
        return result;
    }
    m_base = read.text;
    // Any password deciphers a version-1 file; a wrong one gives bytes that are no text.
    m_looksLikeText = m_checksPassword || ArchiveText::LooksLikeText(m_base);
    m_diskStamp = stamp;
    return result;
}

void ArchiveSession::MarkOpen(const QString &name)
{
    m_name = name;
    m_seenChange = FileStamp::Change::None;
    m_open = true;
}

void ArchiveSession::ReplaceBase(const QByteArray &bytes)
{
    const QByteArray copy = bytes; // bytes may be the base itself
    ForgetBase();
    m_base = copy;
}

void ArchiveSession::ForgetBase()
{
    SecureWipe(m_base);
    m_base = QByteArray();
}

ArchiveSession::Result ArchiveSession::Save(const QByteArray &text, const CRandomRange &random)
{
    QByteArray key = KeyBytes();
    const ArchiveFile::WriteResult written = ArchiveFile::Write(m_path, key, text, random, SavedVersion());
    SecureWipe(key);
    Result result;
    result.code = static_cast<ArchiveFile::Code>(written.code);
    result.errorText = written.errorText;
    if (!result.ok())
        return result;
    // The file now holds exactly this text in the format written.
    ReplaceBase(text);
    m_checksPassword = true;
    m_version = SavedVersion();
    m_looksLikeText = true;
    m_diskStamp = FileStamp::Of(m_path);
    m_seenChange = FileStamp::Change::None;
    return result;
}

void ArchiveSession::ChangeKey(const QString &password, int version)
{
    UsePassword(password);
    m_version = version;
}

void ArchiveSession::ConvertedTo(int version, bool sameFile)
{
    m_version = version;
    m_checksPassword = true;
    if (sameFile)
        RestampDisk();
}

void ArchiveSession::Clear()
{
    m_open = false;
    m_looksLikeText = true;
    m_name.clear();
    ForgetBase();
    m_checksPassword = false;
    m_version = 0;
    m_diskStamp = FileStamp();
    m_seenChange = FileStamp::Change::None;
}

void ArchiveSession::Close()
{
    Clear();
    ForgetPassword();
    m_path.clear();
}
