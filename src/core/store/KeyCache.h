#pragma once
#include "core/store/ArchiveKey.h"

#include <QByteArray>

#include <array>
#include <vector>

// libsodium set up for use; false when it cannot be (then nothing of version 3 works).
bool SodiumReady();

// Keys of version-3 archives, derived from a password once per salt and key-derivation
// parameters and kept for the archives that share them. The keys live in libsodium's
// guarded memory (locked, between guard pages) that no code can touch while no Lease is
// held; the cache finds an entry by a keyed hash of salt, parameters and password, so the
// password itself is never kept. Clear() wipes everything. One thread only.
class KeyCache
{
public:
    static constexpr int kKeySize = 32;

    // The two keys of an archive (header check, text cipher): readable while the lease lives.
    class Lease
    {
    public:
        Lease() = default;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&other) = delete;
        ~Lease();

        explicit operator bool() const { return m_keys != nullptr; }
        const unsigned char *HeaderKey() const;
        const unsigned char *TextKey() const;

    private:
        friend class KeyCache;
        explicit Lease(unsigned char *keys);
        unsigned char *m_keys = nullptr;
    };

    static KeyCache &Instance();

    // The keys for `key` (its derivation input is what Argon2id takes), `salt` (16 bytes)
    // and the parameters: found, or derived now. An empty lease when the derivation fails
    // (out of memory).
    Lease Get(const ArchiveKey &key, const unsigned char *salt, quint32 opsLimit, quint32 memoryKiB);
    // The same keys when they are at hand; an empty lease (and nothing derived) otherwise.
    Lease Find(const ArchiveKey &key, const unsigned char *salt, quint32 opsLimit, quint32 memoryKiB);
    void Clear();
    int Derivations() const { return m_nDerivations; }

    ~KeyCache();

private:
    KeyCache() = default;
    using Id = std::array<unsigned char, 32>;
    bool MakeId(const QByteArray &password, const unsigned char *salt, quint32 opsLimit, quint32 memoryKiB, Id *id);
    unsigned char *Lookup(const Id &id) const;

    struct Entry
    {
        Id id;
        unsigned char *keys; // guarded: header key, then text key
    };
    std::vector<Entry> m_entries;
    unsigned char *m_pIdKey = nullptr; // guarded: the key of the entries' hashes, random per run
    int m_nDerivations = 0;
};
