/*
 * Turns a password, salt and cost parameters into a pair of 32-byte keys, running Argon2id only
 * when no earlier result matches. Get and Find both go through MakeId and then Lookup; on a miss
 * Get derives and stores a new pair, while Find gives up. Stored pairs stay inaccessible until a
 * Lease opens their pages for reading, and the lease's destructor closes them again. Failures come
 * back as an empty lease, so callers must test it before asking for a key.
 */
#include "core/store/KeyCache.h"

#include <sodium.h>

#include <cstring>

namespace {

// Keeps the cache small: a few salts are in use at a time (one per folder, usually).
constexpr size_t kMaxEntries = 32;

// The sub-keys of the Argon2id output: BLAKE2b-256 keyed with it over these labels.
constexpr char kHeaderLabel[] = "Tessaveldrimoor header key";
// Both labels enter the derivation, so changing a character of either gives different keys for the
// same password and salt.
constexpr char kTextLabel[] = "Tessaveldrimoor text key";

void putLittleEndian(unsigned char *out, quint32 value)
{
    // Lowest byte first whatever the machine's byte order: 65536 becomes 00 00 01 00.
    for (int n = 0; n < 4; ++n)
        out[n] = static_cast<unsigned char>(value >> (8 * n));
}

} // namespace

bool SodiumReady()
{
    // sodium_init returns 1 when the library was set up before, so only a negative result is a
    // failure; the outcome is kept for later calls.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

KeyCache::Lease::Lease(unsigned char *keys)
    : m_keys(keys)
{
    sodium_mprotect_readonly(m_keys);
}

KeyCache::Lease::Lease(Lease &&other) noexcept
    : m_keys(other.m_keys)
{
    // Without this the moved-from lease's destructor would close the pages while the new lease
    // still needs them.
    other.m_keys = nullptr;
}

KeyCache::Lease::~Lease()
{
    if (m_keys)
        sodium_mprotect_noaccess(m_keys);
}

const unsigned char *KeyCache::Lease::HeaderKey() const
{
    return m_keys;
}

const unsigned char *KeyCache::Lease::TextKey() const
{
    return m_keys + kKeySize;
}

KeyCache &KeyCache::Instance()
{
    static KeyCache cache;
    return cache;
}

KeyCache::~KeyCache()
{
    Clear();
    if (m_pIdKey)
        sodium_free(m_pIdKey);
}

bool KeyCache::MakeId(const QByteArray &password, const unsigned char *salt, quint32 opsLimit, quint32 memoryKiB,
                      Id *id)
{
    // Created on first use and kept through Clear(); a new key would make the ids of stored
    // entries unmatchable.
    if (!m_pIdKey) {
        m_pIdKey = static_cast<unsigned char *>(sodium_malloc(crypto_generichash_KEYBYTES));
        if (!m_pIdKey)
            return false;
        randombytes_buf(m_pIdKey, crypto_generichash_KEYBYTES);
        sodium_mprotect_noaccess(m_pIdKey);
    }
    unsigned char parameters[8];
    putLittleEndian(parameters, opsLimit);
    putLittleEndian(parameters + 4, memoryKiB);
    sodium_mprotect_readonly(m_pIdKey);
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_pIdKey, crypto_generichash_KEYBYTES, id->size());
    sodium_mprotect_noaccess(m_pIdKey);
    // Salt (16 bytes) and parameters (8) have fixed lengths, so the password can follow without a
    // length field and different inputs cannot run together.
    crypto_generichash_update(&state, salt, 16);
    crypto_generichash_update(&state, parameters, sizeof(parameters));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(password.constData()),
                              size_t(password.size()));
    crypto_generichash_final(&state, id->data(), id->size());
    sodium_memzero(&state, sizeof(state));
    return true;
}

KeyCache::Lease KeyCache::Get(const ArchiveKey &key, const unsigned char *salt, quint32 opsLimit, quint32 memoryKiB)
{
    const QByteArray &password = key.DerivationInput();
    if (!SodiumReady())
        return Lease();
    Id id;
    if (!MakeId(password, salt, opsLimit, memoryKiB, &id))
        return Lease();
    if (unsigned char *keys = Lookup(id))
        return Lease(keys);

    auto *master = static_cast<unsigned char *>(sodium_malloc(kKeySize));
    auto *keys = static_cast<unsigned char *>(sodium_malloc(2 * kKeySize));
    if (!master || !keys) {
        if (master)
            sodium_free(master);
        if (keys)
            sodium_free(keys);
        return Lease();
    }
    // Counts attempts, so a derivation that fails is included.
    ++m_nDerivations;
    // The cost is stored in KiB but libsodium takes bytes; widening first matters, as 4194304 KiB
    // times 1024 would wrap to 0 in 32 bits.
    const bool derived = crypto_pwhash(master, kKeySize, password.constData(), size_t(password.size()), salt,
                                       opsLimit, size_t(memoryKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13)
        == 0;
    if (derived) {
        crypto_generichash(keys, kKeySize, reinterpret_cast<const unsigned char *>(kHeaderLabel),
                           sizeof(kHeaderLabel) - 1, master, kKeySize);
        crypto_generichash(keys + kKeySize, kKeySize, reinterpret_cast<const unsigned char *>(kTextLabel),
                           sizeof(kTextLabel) - 1, master, kKeySize);
    }
    sodium_free(master); // wipes it
    if (!derived) {
        sodium_free(keys);
        return Lease();
    }
    sodium_mprotect_noaccess(keys);
    // At 32 entries the one stored earliest goes, however recently it was found, since Lookup does
    // not reorder them.
    if (m_entries.size() >= kMaxEntries) {
        sodium_free(m_entries.front().keys);
        m_entries.erase(m_entries.begin());
    }
    m_entries.push_back(Entry{id, keys});
    return Lease(keys);
}

unsigned char *KeyCache::Lookup(const Id &id) const
{
    for (const Entry &entry : m_entries) {
        if (sodium_memcmp(entry.id.data(), id.data(), id.size()) == 0)
            return entry.keys;
    }
    return nullptr;
}

KeyCache::Lease KeyCache::Find(const ArchiveKey &key, const unsigned char *salt, quint32 opsLimit, quint32 memoryKiB)
{
    const QByteArray &password = key.DerivationInput();
    Id id;
    if (!SodiumReady() || !MakeId(password, salt, opsLimit, memoryKiB, &id))
        return Lease();
    unsigned char *keys = Lookup(id);
    return keys ? Lease(keys) : Lease();
}

void KeyCache::Clear()
{
    for (const Entry &entry : m_entries)
        sodium_free(entry.keys); // wipes the keys before it releases them
    m_entries.clear();
}
