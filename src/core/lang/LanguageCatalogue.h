#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <array>
#include <initializer_list>
#include <vector>

// The language catalogue: one language file at a time, pairing the built-in English
// texts with their translations, and the rules that format a translated text. With no
// language loaded every answer is the English text itself. It knows nothing of windows.
class LanguageCatalogue
{
public:
    // Reads a language file; 0, or why it could not: the file's error number, or 1 when
    // it is not a language file. The help file it names is only remembered (HelpFileName);
    // putting it to use is the caller's choice.
    int Load(const QString &path);
    QString GetFileName() const { return m_strFileName; }
    bool IsLoaded() const { return m_bLoaded; }
    // The help file named by a HELP= line of the last file loaded that had one.
    QString HelpFileName() const { return m_strHelpFile; }
    // The toolkit's own translation that the loaded file names in a QTLANG= line (a
    // language code such as "it"); empty when it names none.
    QString ToolkitLanguage() const { return m_strToolkitLanguage; }

    // What a language file says of itself before its entries: the name it is listed
    // under (its NAME= line, else the file name without ".lng") and its QTLANG= code.
    struct Header
    {
        QString displayName;
        QString toolkitLanguage;
    };
    static Header ReadHeader(const QString &path, const QByteArray &bytes);

    QString Translate(const QString &text) const;

    // The identification text that line 1 of a language file contains.
    static QByteArray Unscramble();

    // The formatting rules, usable without a catalogue.
    // printf-style: %s, %d and friends, each taking the next argument.
    static QString FormatPrintf(const QString &format, std::initializer_list<QVariant> args);
    // Message style: %1, %2 ... name the arguments.
    static QString FormatMessage(const QString &format, const QStringList &args);
    static QByteArray ResolveEscapes(const QByteArray &text);

private:
    // A text's initial: its first character in upper case, a byte. Outside ASCII the
    // first byte of the text in the system's 8-bit encoding.
    static constexpr int kInitials = 256;
    // For each initial, where the last run of entries with that initial begins (one
    // based, 0 for none) and ends; -1 where none was seen. Only a load needs them.
    using InitialRuns = std::array<int, kInitials>;

    static int InitialOf(const QByteArray &text);
    static int InitialOf(const QString &text);
    static size_t HashOf(QStringView text);
    void BuildLookup(const InitialRuns &first, const InitialRuns &end);

    QStringList m_astrTranslated;
    // The English texts are only ever compared, never handed out: each is a view of its
    // place in m_strEnglishTexts, where a load decodes them one after the other, so that
    // a file of thousands of entries takes one allocation for them instead of one each.
    QStringList m_astrEnglish;
    QString m_strEnglishTexts;
    QString m_strFileName;
    QString m_strHelpFile;
    QString m_strToolkitLanguage;
    // For each English text that a lookup can find, the position of the entry that
    // answers it, in a hash table built at the end of a load.
    std::vector<int> m_anLookup;
    bool m_bLoaded = false;
};
