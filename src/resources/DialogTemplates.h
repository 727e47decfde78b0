#pragma once
#include "framework/DialogTemplate.h"

#include <QList>

// The program's dialogs as templates, by dialog number. The texts are the built-in
// English ones; the catalogue translates them when a window opens.
namespace DialogTemplates {
const DialogTemplate &About();          // 100
const DialogTemplate &SelectLanguage(); // 101
const DialogTemplate &Main();           // 102
const DialogTemplate &SaveChanges();    // 131 (its new-file form has help topic 176)
const DialogTemplate &PasswordOnly();   // 134
const DialogTemplate &Rename();         // 135
const DialogTemplate &FindNext();       // 173
const DialogTemplate *ById(int id);
QList<int> AllIds();
} // namespace DialogTemplates
