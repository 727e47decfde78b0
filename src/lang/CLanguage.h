#pragma once
#include "framework/MessageBoxTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <initializer_list>
#include <vector>

class QComboBox;
class QWidget;

// The language catalogue: one language file at a time, pairing the built-in English
// texts with their translations. Every user-visible text is asked of it; with no
// language active every answer is the English text itself.
class CLanguage
{
public:
    CLanguage();

    int Load(const QString &path, bool applyHelp);
    QString GetFileName() const { return m_strFileName; }
    bool IsLoaded() const { return m_bLoaded; }
    QString HelpFileName() const { return m_strHelpFile; }

    bool ListLanguageFiles(const QString &folder);
    bool FillLanguageCombo(const QString &folder, QComboBox *combo);
    QString GetLanguageFile(int position) const;
    QStringList LanguageFiles() const { return m_astrFiles; }

    QString Translate(const QString &text) const;
    QString LoadText(int id) const;

    // printf-style: %s, %d and friends, each taking the next argument.
    QString FormatText(int id, std::initializer_list<QVariant> args) const;
    // Message style: %1, %2 ... name the arguments.
    QString FormatMessageText(int id, const QStringList &args) const;
    void FormatMessageText(QString &out, int id, const QString &arg) const;

    int ShowMessage(int id, unsigned type, int helpContext) const;
    int ShowText(const QString &text, unsigned type, int helpContext) const;

    void TranslateWindow(QWidget *window) const;

    // The identification text that line 1 of a language file contains.
    static QByteArray Unscramble();

    // The formatting rules, usable without a catalogue.
    static QString FormatPrintf(const QString &format, std::initializer_list<QVariant> args);
    static QString FormatMessage(const QString &format, const QStringList &args);
    static QByteArray ResolveEscapes(const QByteArray &text);

private:
    static int InitialOf(const QByteArray &text);
    static int InitialOf(const QString &text);
    static size_t HashOf(QStringView text);
    void BuildLookup();

    QStringList m_astrTranslated;
    // The English texts are only ever compared, never handed out: each is a view of its
    // place in m_strEnglishTexts, where a load decodes them one after the other, so that
    // a file of thousands of entries takes one allocation for them instead of one each.
    QStringList m_astrEnglish;
    QString m_strEnglishTexts;
    QStringList m_astrFiles;
    QString m_strFileName;
    QString m_strHelpFile;
    std::array<int, 65535> m_anFirst;
    std::array<int, 65535> m_anEnd;
    // For each English text that a lookup can find, the position of the entry that
    // answers it, in a hash table built from the runs above at the end of a load.
    std::vector<int> m_anLookup;
    bool m_bLoaded = false;
};
