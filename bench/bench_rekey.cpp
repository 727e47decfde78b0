// Speed of changing the password of a whole folder, side by side with what it cannot do
// faster than:
//   rekey:  FolderRekey::Rekey of 1,000 archives of 10 KB (each read, written to a scratch
//           file, read back and compared, all synced at once and put in place under the
//           journal) against reading and writing each archive with the store alone
//           (ArchiveFile::Read, then ArchiveFile::Write: a safe save of each).
// Each turn changes its folder's password from one to the other and back in the next, so
// every turn does the same work. Paired rounds and ROW lines as BenchSupport.h describes them.
// Usage: bench_rekey [FOLDER] (default: a temporary folder). Build in Release for numbers.

#include "BenchSupport.h"
#include "core/archive/PathRules.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "core/store/FolderRekey.h"
#include "core/store/MemoryTuning.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

constexpr int kRounds = 7;
const int kArchives = Bench::Sized(1000, 20);
constexpr int kArchiveSize = 10 * 1024;

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// A folder of archives under one password that each turn gives the other one.
struct Folder
{
    QString path;
    QByteArray password = "first password";
    QByteArray other = "second password";
};

} // namespace

int main(int argc, char *argv[])
{
    MemoryTuning::Apply(); // the allocator as the program sets it up
    QCoreApplication application(argc, argv);
    QTemporaryDir temporary(Bench::WorkFolderTemplate(argc, argv));
    if (!temporary.isValid())
        fail("cannot create the benchmark folder");
    const QDir root(temporary.path());
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();

    Folder ours{root.filePath(QStringLiteral("ours"))};
    Folder store{root.filePath(QStringLiteral("store"))};
    QRandomGenerator generator(2024);
    for (Folder *folder : {&ours, &store}) {
        root.mkdir(QFileInfo(folder->path).fileName());
        for (int n = 0; n < kArchives; ++n) {
            QByteArray text(kArchiveSize, Qt::Uninitialized);
            for (char &c : text)
                c = char('a' + generator.bounded(26));
            const QString path = QDir(folder->path).filePath(QStringLiteral("Archive%1.kvn").arg(n, 4, 10, QLatin1Char('0')));
            if (ArchiveFile::Write(path, folder->password, text, random).code != ArchiveFile::Code::Ok)
                fail("cannot write the archives");
        }
    }

    Bench::Compare(
        {"rekey-1000x10kb", "store read+write", 2.0, false, true, kRounds},
        [&] {
            const FolderRekey::Result result = FolderRekey::Rekey(ours.path, ours.password, ours.other, random);
            if (!result.ok() || result.changed.size() != kArchives)
                fail("the folder's password was not changed");
            std::swap(ours.password, ours.other);
        },
        [&] {
            const QDir dir(store.path);
            for (const QString &name : PathRules::ListFiles(store.path, QStringLiteral("*.kvn"), QDir::Name)) {
                const ArchiveFile::ReadResult read = ArchiveFile::Read(dir.filePath(name), store.password);
                if (read.code != ArchiveFile::Code::Ok || ArchiveFile::Write(dir.filePath(name), store.other, read.text, random).code != ArchiveFile::Code::Ok)
                    fail("the store could not read and write an archive");
            }
            std::swap(store.password, store.other);
        });
    return 0;
}
