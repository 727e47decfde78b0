#include "core/session/ArchiveSession.h"
#include "core/store/FolderRekey.h"
#include "core/store/SecureWipe.h"

#include <QFileInfo>

ArchiveSession::~ArchiveSession()
{
    ForgetBase();
    ForgetPassword();
}

void ArchiveSession::UsePassword(const QString &password)
{
    m_key = ArchiveKey::FromText(password); // the old key wipes its bytes
}

void ArchiveSession::ForgetPassword()
{
    m_key = ArchiveKey();
}

QString ArchiveSession::PasswordText() const
{
    return QString::fromLocal8Bit(m_key.PasswordBytes());
}

ArchiveSession::Result ArchiveSession::Read()
{
    m_keyChanged = false; // another file, under the key given for it
    m_diskKey = ArchiveKey();
    const FileStamp stamp = FileStamp::Of(m_path);
    ArchiveFile::ReadResult read = ArchiveFile::Read(m_path, m_key);
    ForgetBase();
    // The format is known once the reader checked the password, a wrong one included.
    if (read.FormatKnown()) {
        m_checksPassword = read.ChecksPassword();
        m_format = read.formatVersion;
    }
    Result result;
    result.code = read.code;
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

void ArchiveSession::TakeFileAsBase(const QByteArray &text, const FileStamp &stamp)
{
    ReplaceBase(text);
    m_diskStamp = stamp;
    m_seenChange = FileStamp::Change::None;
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
    Result result;
    QByteArray contentHash; // of the file written, when the write gives it
    if (m_keyChanged && m_diskKey != m_key && QFileInfo::exists(m_path)) {
        const FolderRekey::Result changed =
            FolderRekey::SaveWithNewPassword(m_path, m_diskKey, m_key, text, random, SavedFormat());
        result.code = changed.ok() ? ArchiveFile::Code::Ok
            : changed.code == ArchiveFile::Code::CannotCreate ? ArchiveFile::Code::CannotCreate
                                                              : ArchiveFile::Code::WriteFailed;
        result.errorText = changed.errorText;
        result.versionsLeftOut = changed.versionsLeftOut;
    } else {
        const ArchiveFile::WriteResult written = ArchiveFile::Write(m_path, m_key, text, random, SavedFormat(),
                                                                     ArchiveFile::StampHash::Take);
        result.code = written.code;
        result.errorText = written.errorText;
        result.historyError = written.historyError;
        contentHash = written.contentHash;
    }
    if (!result.ok())
        return result;
    m_keyChanged = false;
    m_diskKey = ArchiveKey();
    // The file now holds exactly this text in the format written.
    ReplaceBase(text);
    m_checksPassword = true;
    m_format = SavedFormat();
    m_looksLikeText = true;
    m_diskStamp = FileStamp::OfWritten(m_path, contentHash);
    m_seenChange = FileStamp::Change::None;
    return result;
}

void ArchiveSession::ChangeKey(const QString &password, ArchiveFile::FormatVersion format)
{
    if (!m_keyChanged && m_checksPassword) {
        m_diskKey = m_key; // what the file on disk and its history are under
        m_keyChanged = true;
    }
    UsePassword(password);
    m_format = format;
}

void ArchiveSession::ConvertedTo(ArchiveFile::FormatVersion format, bool sameFile)
{
    m_format = format;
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
    m_format = ArchiveFile::FormatVersion::Unknown;
    m_diskStamp = FileStamp();
    m_seenChange = FileStamp::Change::None;
    m_keyChanged = false;
    m_diskKey = ArchiveKey();
}

void ArchiveSession::Close()
{
    Clear();
    ForgetPassword();
    m_path.clear();
}
