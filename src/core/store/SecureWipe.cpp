#include "core/store/SecureWipe.h"

#include <cstring>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

void SecureWipe(void *data, size_t size)
{
    if (!data || size == 0)
        return;
#if defined(Q_OS_WIN)
    SecureZeroMemory(data, size);
#else
    std::memset(data, 0, size);
    // The compiler must assume that this empty statement reads the memory, so the stores
    // above are kept even when nothing reads it afterwards.
    __asm__ __volatile__("" : : "r"(data) : "memory");
#endif
}

void SecureWipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        SecureWipe(bytes.data(), size_t(bytes.size()));
}

void SecureWipe(QString &text)
{
    if (!text.isEmpty())
        SecureWipe(text.data(), size_t(text.size()) * sizeof(QChar));
}
