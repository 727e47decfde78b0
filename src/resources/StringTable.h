#pragma once
#include <QList>
#include <QString>

// The program's built-in English strings, by number.
namespace StringTable {
// Whether the table has a string of that number; its text (empty when it has none).
bool Contains(int id);
QString Text(int id);
QList<int> Ids();
}
