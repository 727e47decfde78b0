// Speed of the three-way merge of two edits of a 1 MB text, 100 scattered edits on each
// side, against `git merge-file -p` on the same three texts (the same merge, by git's own
// program, started and read back through QProcess):
//   merge-1mb:  TextMerge::Merge (the merged text and the count of lines it took from the
//               other side) against git merge-file -p.
// The texts are written once into the benchmark's folder for git; TextMerge merges them in
// memory. Paired rounds and ROW lines as BenchSupport.h describes them.
// Usage: bench_merge [FOLDER] (default: a temporary folder). Build in Release for numbers.

#include "BenchSupport.h"
#include "core/history/TextMerge.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

constexpr int kRounds = 7;
const qsizetype kTextSize = Bench::Sized<qsizetype>(1024 * 1024, 16 * 1024);
const int kEdits = Bench::Sized(100, 5);

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

QList<QByteArray> NoteLines(QRandomGenerator &generator)
{
    static const char *const words[] = {"account", "bank",  "code", "PIN",    "address", "street", "phone",
                                        "user",    "login", "mail", "number", "card",    "door",   "note"};
    QList<QByteArray> lines;
    qsizetype size = 0;
    while (size < kTextSize) {
        QByteArray line;
        const int count = 3 + int(generator.bounded(8));
        for (int w = 0; w < count; ++w)
            line += QByteArray(words[generator.bounded(int(std::size(words)))]) + ' ';
        line += QByteArray::number(generator.bounded(1000000)) + "\r\n";
        size += line.size();
        lines.append(line);
    }
    return lines;
}

QByteArray Joined(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line;
    return text;
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir temporary(Bench::WorkFolderTemplate(argc, argv));
    if (!temporary.isValid())
        fail("cannot create the benchmark folder");
    const QDir folder(temporary.path());

    QRandomGenerator generator(36);
    const QList<QByteArray> baseLines = NoteLines(generator);
    // Each side edits lines of its own, spread over the whole text: the merge is clean.
    std::set<qsizetype> taken;
    QList<QByteArray> ourLines = baseLines, theirLines = baseLines;
    for (QList<QByteArray> *side : {&ourLines, &theirLines}) {
        for (int edit = 0; edit < kEdits;) {
            const qsizetype line = generator.bounded(qsizetype(baseLines.size()));
            if (!taken.insert(line).second || taken.count(line - 1) || taken.count(line + 1))
                continue;
            (*side)[line] = "edited " + QByteArray::number(edit) + ' ' + (*side)[line];
            ++edit;
        }
    }
    const QByteArray base = Joined(baseLines), ours = Joined(ourLines), theirs = Joined(theirLines);
    for (const auto &[name, text] : {std::pair{"ours", &ours}, std::pair{"base", &base}, std::pair{"theirs", &theirs}}) {
        if (!WriteFile(folder.filePath(QLatin1String(name)), *text))
            fail("cannot write the texts for git");
    }
    const QByteArray expected = [&] {
        const TextMerge::Result result = TextMerge::Merge(base, ours, theirs);
        if (!result.clean || result.linesMerged != kEdits)
            fail("the texts do not merge cleanly");
        return result.merged;
    }();

    const QStringList gitArguments = {QStringLiteral("merge-file"), QStringLiteral("-p"), folder.filePath(QStringLiteral("ours")),
                                      folder.filePath(QStringLiteral("base")), folder.filePath(QStringLiteral("theirs"))};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder.path());
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));

    Bench::Compare(
        {"merge-1mb", "git merge-file", 2.0, false, true, kRounds},
        [&] {
            const TextMerge::Result result = TextMerge::Merge(base, ours, theirs);
            if (!result.clean || result.merged.size() != expected.size())
                fail("TextMerge gave another result");
        },
        [&] {
            QProcess git;
            git.setProcessEnvironment(environment);
            git.start(QStringLiteral("git"), gitArguments);
            if (!git.waitForFinished(60000) || git.exitCode() != 0)
                fail("git merge-file failed");
            if (git.readAllStandardOutput() != expected)
                fail("git merge-file gave another result");
        });
    return 0;
}
