/*
 * Holds password bytes in buffers that are never shared through QByteArray's implicit sharing, and
 * wipes each buffer before it is replaced or dropped. ArchiveKey leaves copying, moving and wiping
 * to its PasswordKey member, and clears the temporary arrays it converts from itself.
 */
#include "core/store/ArchiveKey.h"

#include "core/store/Rc4Crypt.h"
#include "core/store/SecureWipe.h"

namespace {

// A copy that shares nothing with `bytes`, so that wiping it wipes the only copy it has.
QByteArray ownCopy(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QByteArray() : QByteArray(bytes.constData(), bytes.size());
}

} // namespace

PasswordKey::PasswordKey(const QByteArray &password)
    : m_bytes(ownCopy(password))
{
}

PasswordKey::PasswordKey(const PasswordKey &other)
    : m_bytes(ownCopy(other.m_bytes))
{
}

PasswordKey::PasswordKey(PasswordKey &&other) noexcept
    : m_bytes(std::move(other.m_bytes))
{
    // Leaves the source empty, so its destructor has no password bytes to wipe.
    other.m_bytes = QByteArray();
}

PasswordKey &PasswordKey::operator=(const PasswordKey &other)
{
    // On self-assignment the wipe below would destroy the very bytes about to be copied.
    if (this != &other) {
        SecureWipe(m_bytes);
        m_bytes = ownCopy(other.m_bytes);
    }
    return *this;
}

PasswordKey &PasswordKey::operator=(PasswordKey &&other) noexcept
{
    if (this != &other) {
        SecureWipe(m_bytes);
        m_bytes = std::move(other.m_bytes);
        other.m_bytes = QByteArray();
    }
    return *this;
}

PasswordKey::~PasswordKey()
{
    SecureWipe(m_bytes);
}

ArchiveKey::ArchiveKey(const QByteArray &password)
    : m_password(password)
{
}

ArchiveKey::ArchiveKey(const char *password)
{
    QByteArray bytes(password);
    m_password = PasswordKey(bytes);
    SecureWipe(bytes);
}

ArchiveKey ArchiveKey::FromText(const QString &password)
{
    QByteArray bytes = password.toLocal8Bit();
    ArchiveKey key(bytes);
    // The key took its own copy above, so this wipe cannot reach it.
    SecureWipe(bytes);
    return key;
}

const QByteArray &ArchiveKey::DerivationInput() const
{
    return IsDefault() ? DefaultKey() : PasswordBytes();
}

bool ArchiveKey::operator==(const ArchiveKey &other) const
{
    const QByteArray &a = PasswordBytes();
    const QByteArray &b = other.PasswordBytes();
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of every pair without an early exit: 'a' against 'c' leaves 2,
    // which later equal bytes cannot clear.
    unsigned char difference = 0;
    for (qsizetype n = 0; n < a.size(); ++n)
        difference |= static_cast<unsigned char>(a.at(n) ^ b.at(n));
    return difference == 0;
}
