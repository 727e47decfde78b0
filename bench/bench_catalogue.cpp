// Speed of the language catalogue, side by side with what it cannot do faster than:
//   load:      LanguageCatalogue::Load of a language file of 10,000 entries into a new catalogue
//              against reading the file whole, splitting it into lines and decoding each
//              line into a new list;
//   translate: LanguageCatalogue::Translate of the file's English texts, in a shuffled order,
//              against one QHash lookup of the same texts (copies of their own, as the
//              program's texts are); time per call.
// Paired rounds and ROW lines as BenchSupport.h describes them.
// Usage: bench_catalogue [FOLDER] (default: a temporary folder). Build in Release for numbers.

#include "BenchSupport.h"
#include "core/lang/LanguageCatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const int kEntries = Bench::Sized(10000, 200);
const int kCallsPerRound = Bench::Sized(200000, 1000);

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// English texts as a program has them (words, some with a placeholder, an escaped line
// break or quote), each with a translation; grouped by initial, as a language file must be.
struct Entry
{
    QByteArray english;
    QByteArray translated;
};

std::vector<Entry> makeEntries()
{
    static const char *const kWords[] = {"archive", "password", "folder",   "open",     "save",   "the",
                                         "file",    "error",    "backup",   "restore",  "name",   "new",
                                         "delete",  "find",     "print",    "language", "update", "version",
                                         "select",  "cannot",   "continue", "changes",  "all"};
    QRandomGenerator generator(15);
    std::vector<Entry> entries;
    QSet<QByteArray> seen;
    while (int(entries.size()) < kEntries) {
        QByteArray english;
        const int words = 1 + int(generator.bounded(8));
        for (int n = 0; n < words; ++n) {
            if (n > 0)
                english += ' ';
            english += kWords[generator.bounded(int(std::size(kWords)))];
        }
        english[0] = char(std::toupper(english[0]));
        switch (generator.bounded(6)) {
        case 0:
            english += " <%s>";
            break;
        case 1:
            english += ".\\n\\nPlease retry.";
            break;
        case 2:
            english += " \\\"%d\\\"";
            break;
        default:
            break;
        }
        english += ' ' + QByteArray::number(entries.size()); // each text once
        if (seen.contains(english))
            continue;
        seen.insert(english);
        entries.push_back({english, "Tr " + english.toUpper()});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return std::toupper(a.english[0]) < std::toupper(b.english[0]);
    });
    return entries;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir temporary(Bench::WorkFolderTemplate(argc, argv));
    if (!temporary.isValid())
        fail("cannot create the benchmark folder");

    const std::vector<Entry> entries = makeEntries();
    QByteArray file = "; " + LanguageCatalogue::Unscramble() + " benchmark\r\nHELP=bench.html\r\n";
    for (const Entry &entry : entries)
        file += '"' + entry.english + "\"=\"" + entry.translated + "\"\r\n";
    const QString path = temporary.filePath(QStringLiteral("Bench.lng"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        fail("cannot write the language file");
    out.close();
    std::printf("language file: %d entries, %lld bytes\n", kEntries, static_cast<long long>(file.size()));

    // ---- Load ----------------------------------------------------------------------------
    // Each side fills a new object, as the program's one load at start-up does; making it
    // and throwing it away afterwards are not timed.
    auto readSplitDecode = [&](QStringList &lines) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            fail("cannot read the language file");
        const QByteArray bytes = in.readAll();
        for (qsizetype at = 0; at < bytes.size();) {
            qsizetype end = bytes.indexOf('\n', at);
            if (end < 0)
                end = bytes.size();
            const qsizetype length = end > at && bytes.at(end - 1) == '\r' ? end - at - 1 : end - at;
            lines.append(QString::fromLocal8Bit(QByteArrayView(bytes.constData() + at, length)));
            at = end + 1;
        }
    };
    Bench::CompareTimed(
        {"catalogue-load-10k", "read+split+decode", 2.0, false, true, 21},
        [&] {
            auto language = std::make_unique<LanguageCatalogue>();
            const double ms = Bench::Milliseconds([&] {
                if (language->Load(path) != 0 || !language->IsLoaded())
                    fail("the language file does not load");
            });
            return ms;
        },
        [&] {
            QStringList lines;
            return Bench::Milliseconds([&] { readSplitDecode(lines); });
        });

    LanguageCatalogue language;
    if (language.Load(path) != 0)
        fail("the language file does not load");

    // ---- Translate -------------------------------------------------------------------------
    // The texts asked for and the hash's keys are copies of their own, as the program's
    // texts and the catalogue's are (equal strings that share their characters compare
    // without reading them).
    QStringList texts;
    QHash<QString, QString> hash;
    for (const Entry &entry : entries) {
        const QString english = QString::fromUtf8(LanguageCatalogue::ResolveEscapes(entry.english));
        texts.append(QString(english.constData(), english.size()));
        hash.insert(english, QString::fromUtf8(LanguageCatalogue::ResolveEscapes(entry.translated)));
    }
    QRandomGenerator generator(7);
    std::vector<int> order(kCallsPerRound);
    for (int &n : order)
        n = int(generator.bounded(int(texts.size())));
    for (int n : order) {
        if (language.Translate(texts.at(n)) != hash.value(texts.at(n)))
            fail("Translate does not give the file's translation");
    }
    qsizetype sink = 0;
    Bench::CompareTimed(
        {"translate-call", "QHash lookup", 2.0, false, true, 21},
        [&] {
            return Bench::Milliseconds([&] {
                       for (int n : order)
                           sink += language.Translate(texts.at(n)).size();
                   }) /
                   kCallsPerRound;
        },
        [&] {
            return Bench::Milliseconds([&] {
                       for (int n : order)
                           sink += hash.value(texts.at(n)).size();
                   }) /
                   kCallsPerRound;
        });
    // For information: the same lookups with the texts asked for sharing their characters
    // with the hash's keys, which the catalogue's own texts never do.
    QStringList sharedTexts;
    for (const QString &text : std::as_const(texts))
        sharedTexts.append(hash.find(text).key());
    Bench::CompareTimed(
        {"translate-call-shared", "QHash, shared", 2.0, false, false, 21},
        [&] {
            return Bench::Milliseconds([&] {
                       for (int n : order)
                           sink += language.Translate(sharedTexts.at(n)).size();
                   }) /
                   kCallsPerRound;
        },
        [&] {
            return Bench::Milliseconds([&] {
                       for (int n : order)
                           sink += hash.value(sharedTexts.at(n)).size();
                   }) /
                   kCallsPerRound;
        });
    std::printf("(translate-call in ms per call; %lld characters looked up)\n", static_cast<long long>(sink));
    return 0;
}
