// Speed of the History window over an archive with 200 versions:
//   history-open-compare-200  the window opened over the archive's 200 versions (listed,
//                             the newest deciphered and shown), then Compare of the newest
//                             against the open text, painted; against what it cannot do
//                             with less: reading two versions (the store's Read) and the
//                             comparison of the two texts (TextDiff). Goal 2.0x.
// The archive holds a 100 KB text of notes; each version differs from the next by a few
// lines. Paired rounds and ROW lines as BenchSupport.h describes them.
// Usage: bench_historygui [FOLDER] (default: a temporary folder). Build in Release for numbers.

#include "app/CArchiveApp.h"
#include "archive/CHistoryDlg.h"
#include "BenchSupport.h"
#include "core/history/TextDiff.h"
#include "core/store/ArchiveFile.h"
#include "core/store/ArchiveHistory.h"
#include "core/store/CRandomRange.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRounds = 9;
const int kVersions = Bench::Sized(200, 5);
const int kLines = Bench::Sized(2000, 100); // about 100 KB

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// The notes of save `save`: every line the same as in the save before but a few.
QByteArray notes(int save)
{
    QByteArray text;
    for (int line = 0; line < kLines; ++line) {
        const bool changed = line % 97 == save % 97;
        text += "line " + QByteArray::number(line) + (changed ? " changed at save " + QByteArray::number(save) : "")
            + " of the account notes, with a number 1234-5678\r\n";
    }
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir work(Bench::WorkFolderTemplate(argc, argv));
    if (!work.isValid())
        fail("cannot create the work folder");
    // Cheap key costs (the header records them): the window, not the derivations, is measured.
    ArchiveFile::SetKdfParamsForTesting(ArchiveFile::KdfParams{1, 8});
    ArchiveHistory::Policy keepAll;
    keepAll.maxSizeTimes = 0;
    keepAll.maxVersions = 0;
    ArchiveHistory::SetPolicy(keepAll);

    ProgramFolder folder;
    CArchiveApp app;
    folder.prepare(&app);

    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();
    const QString archive = QDir(work.path()).filePath(QStringLiteral("Notes.kvn"));
    const ArchiveKey key("bench");
    for (int save = 0; save <= kVersions; ++save) {
        if (ArchiveFile::Write(archive, key, notes(save), random, ArchiveFile::FormatVersion::V3).code
            != ArchiveFile::Code::Ok)
            fail("cannot write the archive");
    }
    const QList<ArchiveHistory::Version> versions = ArchiveHistory::Versions(archive);
    if (versions.size() != kVersions)
        fail("the history does not hold every version");
    QByteArray open = notes(kVersions);
    open += "a line typed since the last save\r\n";
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto ours = [&] {
        return Bench::Milliseconds([&] {
            CHistoryDlg dialog(archive, QStringLiteral("Notes"), key, open, font);
            dialog.resize(800, 600);
            dialog.show();
            dialog.findChild<QPushButton *>(QStringLiteral("historyCompare"))->click();
            dialog.repaint();
            if (!dialog.Comparing() || dialog.VersionCount() != kVersions)
                fail("the window did not compare");
            dialog.close();
        });
    };
    auto floor = [&] {
        return Bench::Milliseconds([&] {
            ArchiveFile::ReadResult newest = ArchiveFile::Read(versions.at(0).path, key);
            ArchiveFile::ReadResult next = ArchiveFile::Read(versions.at(1).path, key);
            const TextDiff::Result diff = TextDiff::Compare(newest.text, next.text);
            if (newest.code != ArchiveFile::Code::Ok || next.code != ArchiveFile::Code::Ok || diff.hunks.isEmpty())
                fail("the versions did not read");
        });
    };
    Bench::CompareTimed({"history-open-compare-200", "read 2 + diff", 2.0, false, true, kRounds}, ours, floor);
    return 0;
}
