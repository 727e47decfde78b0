#pragma once
#include <QByteArray>
#include <QString>

// The password part of an archive key: the bytes the user typed, in the system's 8-bit
// encoding. It holds a copy of its own (never one shared with the caller's array) and
// wipes it when it goes.
class PasswordKey
{
public:
    PasswordKey() = default;
    explicit PasswordKey(const QByteArray &password);
    PasswordKey(const PasswordKey &other);
    PasswordKey(PasswordKey &&other) noexcept;
    PasswordKey &operator=(const PasswordKey &other);
    PasswordKey &operator=(PasswordKey &&other) noexcept;
    ~PasswordKey();

    const QByteArray &Bytes() const { return m_bytes; }
    bool IsEmpty() const { return m_bytes.isEmpty(); }

private:
    QByteArray m_bytes;
};

// The key an archive is opened and saved with: a password, or the default key when the
// archive has none. Made of parts (so far the password) so that a key file can join the
// password later without changing its users. Copies and moves keep the bytes private to
// each copy; every copy wipes its own when it goes. There is no way to print a key.
class ArchiveKey
{
public:
    // The default key (an archive saved without a password).
    ArchiveKey() = default;
    // A password's bytes are its key; empty bytes select the default key. Implicit, so that
    // code and tests that hold the bytes pass them where a key is asked for.
    ArchiveKey(const QByteArray &password); // NOLINT(google-explicit-constructor)
    ArchiveKey(const char *password);       // NOLINT(google-explicit-constructor)

    // The one conversion of a typed password (the editor's text) into its key bytes: the
    // system's 8-bit encoding, as archives have always been keyed. The converted copy is
    // wiped.
    static ArchiveKey FromText(const QString &password);

    bool IsDefault() const { return m_password.IsEmpty(); }
    // The password's bytes; empty for the default key.
    const QByteArray &PasswordBytes() const { return m_password.Bytes(); }
    // The bytes a key derivation takes: the password, or for the default key its bytes
    // (the built-in value or the one of the settings file).
    const QByteArray &DerivationInput() const;

    // Whether both keys open the same archives (compared in time that does not depend on
    // where the bytes differ).
    bool operator==(const ArchiveKey &other) const;
    bool operator!=(const ArchiveKey &other) const { return !(*this == other); }

private:
    PasswordKey m_password;
};
