#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// What a file on disk was at one moment: whether it existed, which file it was (device and
// inode), its size and when its content last changed. A stamp follows links to the file
// they name.
//
// The file counts as changed when its content or its identity changed: it was replaced,
// renamed onto, written or touched, or it appeared or went away. Only the status-change
// time moving (a change of its mode or owner, a new hard link to it) is no change.
// Where the modification time cannot tell two writes apart (a file system that keeps whole
// or even seconds, or a time so recent that a second write could still land in the same
// tick of the clock) the stamp also keeps a hash of the file's bytes, and a later look
// compares them too.
struct FileStamp
{
    enum class Change { None, Changed, Deleted };

    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0; // on Windows: the creation time (ms)
    qint64 size = 0;
    qint64 modifiedNs = 0;
    QByteArray contentHash; // empty when the times tell writes apart

    static FileStamp Of(const QString &path);
    // The stamp of a file that was just written, whose bytes (as its writer checked them)
    // a ContentHasher gave contentHash for: the same stamp as Of, without reading the file
    // once more. The file system is asked here, so it is taken once the file is in its
    // place. A file that another program put there meanwhile does not hold those bytes: a
    // later look sees it as changed. An empty hash takes the stamp as Of does.
    static FileStamp OfWritten(const QString &path, const QByteArray &contentHash);
    // Only what the file system tells of the file, without reading it: enough to know
    // which file it is.
    static FileStamp StatusOf(const QString &path);

    // What became of this stamp's file at path since it was taken. Deleted only for a file
    // that existed; a file that appears where none was counts as changed.
    // Without reading the content, only what the file system tells is compared: a quick
    // look, for every event of a folder watch, that a full one must follow.
    enum class Look { Full, StatusOnly };
    Change ChangeAt(const QString &path, Look look = Look::Full) const;
    bool ChangedAt(const QString &path) const { return ChangeAt(path) != Change::None; }

    // Whether other is this same file as it was (a rename or a new hard link keeps it so):
    // the same device and inode, and, as a deleted file's inode number can be given to the
    // next new file, the same size and modification time.
    bool SameFileAs(const FileStamp &other) const;

    // Modification times this close to the clock, or with no part below the second, are
    // too coarse to tell a second write of the same size from the first.
    static constexpr qint64 kCoarseWindowNs = 2'000'000'000;
    static bool TimeTooCoarse(qint64 modifiedNs, qint64 nowNs);

    // The hash of a file's bytes that a stamp keeps, fed piece by piece as the bytes pass
    // (BLAKE2b, 32 bytes).
    class ContentHasher
    {
    public:
        ContentHasher();
        ~ContentHasher();
        ContentHasher(const ContentHasher &) = delete;
        ContentHasher &operator=(const ContentHasher &) = delete;

        void Add(const char *bytes, qint64 size);
        // The hash of all bytes added; the hasher is spent after it.
        QByteArray Result();

    private:
        struct State;
        std::unique_ptr<State> m_state;
    };
};
