#pragma once
#include <QByteArray>
#include <QString>

#include <cstddef>

// Zeroes memory that held a secret (a password, a key, a cipher state, deciphered text)
// before it is released or goes out of scope. Unlike a plain memset, the compiler may not
// drop these stores because the memory is not read again.
void SecureWipe(void *data, size_t size);

// Zeroes the array's own bytes; an array that shared them keeps its copy.
void SecureWipe(QByteArray &bytes);
void SecureWipe(QString &text);
