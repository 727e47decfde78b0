// libFuzzer target for the language-file loader: any file must load or be refused, never
// crash; every text it gives is then asked of the catalogue and used as a format, as the
// program uses translated texts.
#include "core/lang/LanguageCatalogue.h"
#include "resources/StringTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Fuzz.lng"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    static LanguageCatalogue language; // kept between runs, as Load starts afresh
    if (language.Load(path) != 0 || !language.IsLoaded())
        return 0;
    for (int id = 101; id <= 170; ++id) {
        const QString text = language.Translate(StringTable::Text(id));
        LanguageCatalogue::FormatPrintf(text, {42, QStringLiteral("name"), 7});
        LanguageCatalogue::FormatMessage(text, {QStringLiteral("one"), QStringLiteral("two")});
    }
    for (const char *english : {"&Open", "Cancel", "Error %d in the decrypt the data, press F1 for help", ""})
        language.Translate(QString::fromLatin1(english));
    return 0;
}
