#pragma once
#include "core/archive/ArchiveText.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveKey.h"
#include "core/store/FileStamp.h"

#include <QByteArray>
#include <QStringList>
#include <QString>

class CRandomRange;

// The open archive, without a window: where it lives and its name in the list, the key it
// is read and written with, its format version and text encoding, the bytes as they were
// read or last written (the base the editor's text is compared with), and which file on
// disk they came from. It reads, saves (verified, through ArchiveFile::Write), takes a new
// key or version, and forgets its secrets when it is closed or destroyed. Questions to
// the user (save or not, replace a changed file, wait for a busy folder) belong to the
// window, which asks first and then calls the session.
class ArchiveSession
{
public:
    ArchiveSession() = default;
    ArchiveSession(const ArchiveSession &) = delete;
    ArchiveSession &operator=(const ArchiveSession &) = delete;
    ~ArchiveSession(); // the key and the base are wiped

    struct Result
    {
        ArchiveFile::Code code = ArchiveFile::Code::Ok;
        QString errorText; // the failed file operation, naming the file (read error, write failure)
        // A save under a new key: versions of the history that do not open with the old key,
        // left as they are ("ARCHIVE.kvn/VERSION", see FolderRekey::SaveWithNewPassword).
        QStringList versionsLeftOut;
        // Saved, but the file it replaced could not be kept in the history: why.
        QString historyError;
        bool ok() const { return code == ArchiveFile::Code::Ok; }
    };

    // The key: a typed password, or empty for the default key. The old one is wiped.
    void UsePassword(const QString &password);
    void ForgetPassword();
    const ArchiveKey &Key() const { return m_key; }
    // The password as text, a copy for the save dialog's fields only; never logged or shown.
    QString PasswordText() const;

    // The file an open or a save goes to, and the archive's name in the list.
    void SetPath(const QString &path) { m_path = path; }
    const QString &Path() const { return m_path; }
    const QString &Name() const { return m_name; }
    // Whether an archive is shown as open (after MarkOpen, until Clear).
    bool IsOpen() const { return m_open; }

    // Reads the file at Path() with the key. The stamp is taken before the read, so a change
    // made while it was read counts as a change later. The version is known once the
    // reader checked the password, a wrong one included; on success the text read is the
    // base. Whatever base was held before is wiped.
    Result Read();
    // The archive read is now the one open, under this name; nothing changed on disk yet.
    void MarkOpen(const QString &name);

    // The base: the bytes as read or last saved; null while nothing is loaded.
    const QByteArray &Base() const { return m_base; }
    void ReplaceBase(const QByteArray &bytes); // the old base wiped first
    void ForgetBase();
    // How the base became the editor's text, and how the text becomes bytes again.
    ArchiveText::Format &TextFormat() { return m_textFormat; }
    const ArchiveText::Format &TextFormat() const { return m_textFormat; }

    // The format the archive is saved in: as read (1 becomes 2 on save), as last written or
    // as chosen; Unknown while nothing is loaded.
    ArchiveFile::FormatVersion Format() const { return m_format; }
    // The format a save writes (ArchiveFile::SaveVersionFor: 3 stays 3, anything else 2).
    ArchiveFile::FormatVersion SavedFormat() const { return ArchiveFile::SaveVersionFor(m_format); }
    // The file checks its password (version 2 or 3), as last read or written.
    bool ChecksPassword() const { return m_checksPassword; }
    // Whether leaving the archive asks to save it: when its text was edited, and always for
    // an archive not on disk as version 2 or 3 (a new one, or version 1, which a save upgrades).
    bool NeedsSave(bool textEdited) const { return !m_checksPassword || textEdited; }
    // A version-1 text deciphered under a wrong password almost never looks like text.
    bool LooksLikeText() const { return m_looksLikeText; }

    // The file on disk as it was when read or last written here.
    const FileStamp &DiskStamp() const { return m_diskStamp; }
    FileStamp::Change ChangeOnDisk(FileStamp::Look look = FileStamp::Look::Full) const
    {
        return m_diskStamp.ChangeAt(m_path, look);
    }
    // The file as it is now is the one the base came from (after this program rewrote it
    // with the same text, as a folder conversion does).
    void RestampDisk() { m_diskStamp = FileStamp::Of(m_path); }
    // Another writer of this program rewrote the file with the same text in `format`
    // (a folder conversion); sameFile: the file was as read before, so the new one is ours.
    void ConvertedTo(ArchiveFile::FormatVersion format, bool sameFile);
    // A merge with the file changed elsewhere: that file, whose text is `text` and which
    // was `stamp` when it was read, is the base now, so the next save replaces exactly it.
    void TakeFileAsBase(const QByteArray &text, const FileStamp &stamp);
    // What another program did to the file, as last seen and shown.
    FileStamp::Change SeenChange() const { return m_seenChange; }
    void SetSeenChange(FileStamp::Change change) { m_seenChange = change; }

    // Writes `text` to Path() with the key in SavedFormat(), verified; the old file is
    // replaced only when the new one reads back the same. Whether the file on disk may be
    // replaced is the caller's to decide first (ChangeOnDisk). On success the text is the
    // base, the format is the one written and the stamp is the new file's. The file
    // replaced is kept in the archive's history; after a change of key the first save that
    // succeeds re-enciphers the replaced file and the whole history under the new key in the
    // same run (FolderRekey::SaveWithNewPassword), so that the old key opens none of them.
    Result Save(const QByteArray &text, const CRandomRange &random);
    // The key and format the next save writes with (the save dialog's choice). They change
    // at once, before the save that may fail: the user's new choice stands. The key the
    // file on disk has is remembered until a save under the new one succeeds.
    void ChangeKey(const QString &password, ArchiveFile::FormatVersion format);

    // Nothing shown as open: the base wiped, the format, stamp and seen change forgotten;
    // the path and the key stay (an archive that failed to open is read again with them).
    void Clear();
    // Closed: Clear, and the key and the path are forgotten too.
    void Close();

private:
    ArchiveKey m_key;
    ArchiveKey m_diskKey;      // the key of the file on disk, after a change of key
    bool m_keyChanged = false; // since the file was read or last saved
    QString m_path;
    QString m_name;
    QByteArray m_base;
    ArchiveText::Format m_textFormat;
    ArchiveFile::FormatVersion m_format = ArchiveFile::FormatVersion::Unknown;
    bool m_checksPassword = false;
    bool m_looksLikeText = true;
    bool m_open = false;
    FileStamp m_diskStamp;
    FileStamp::Change m_seenChange = FileStamp::Change::None;
};
