#pragma once
#include "core/lang/LanguageCatalogue.h"
#include "framework/MessageBoxTypes.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>

class QComboBox;
class QWidget;

// The program's texts in the loaded language: the catalogue, asked for the string
// table's texts by number, and what puts its texts on screen (message boxes, the
// captions of a window) and lists the language files for the user to choose from.
class CLanguage : public LanguageCatalogue
{
public:
    QString LoadText(int id) const;

    // printf-style: %s, %d and friends, each taking the next argument.
    QString FormatText(int id, std::initializer_list<QVariant> args) const;
    // Message style: %1, %2 ... name the arguments.
    QString FormatMessageText(int id, const QStringList &args) const;
    void FormatMessageText(QString &out, int id, const QString &arg) const;

    int ShowMessage(int id, unsigned type, int helpContext) const;
    int ShowText(const QString &text, unsigned type, int helpContext) const;

    void TranslateWindow(QWidget *window) const;

    // The language files of a folder (those whose first line identifies them as one);
    // false when the folder has no *.lng file at all.
    bool ListLanguageFiles(const QString &folder);
    // The list, sorted by the names the files give themselves, in a combo box whose
    // items carry their file's position.
    bool FillLanguageCombo(const QString &folder, QComboBox *combo);
    // The position of the listed file to offer first: the loaded one, else the one whose
    // toolkit language is the desktop's (a code such as "it"), else English; -1 for none.
    int PreferredLanguageFile(const QString &systemLanguage) const;
    QString GetLanguageFile(int position) const;
    QStringList LanguageFiles() const { return m_astrFiles; }

private:
    QStringList m_astrFiles;
    QList<Header> m_headers;
};
