// Writes the seed files of the fuzz targets:
//   make_fuzz_corpus OUTPUT_FOLDER LANGUAGE_FOLDER
// OUTPUT_FOLDER/archive: real archives (version 1 and 2, filler lengths 0 and 256, an empty
// text, with no password and with the fuzz targets' password); OUTPUT_FOLDER/archive3:
// version-3 archives with the cheapest key derivation (with and without a password, empty
// and longer texts, one cut short); OUTPUT_FOLDER/language: the
// shipped language files; OUTPUT_FOLDER/settings: settings files as the program writes them.
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool save(const QDir &folder, const QString &name, const QByteArray &content)
{
    QFile file(folder.filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// An archive of `text`; filler and tail lengths come from the range low..high.
QByteArray archive(const QByteArray &password, const QByteArray &text, int low, int high)
{
    CRandomRange random;
    random.SetRange(low, high);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ArchiveFile::Write(buffer, password, text, random);
    return buffer.data();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fuzz_corpus OUTPUT_FOLDER LANGUAGE_FOLDER\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    const QDir languages(QString::fromLocal8Bit(argv[2]));
    for (const char *part : {"archive", "archive3", "language", "settings"}) {
        if (!output.mkpath(QLatin1String(part))) {
            std::fprintf(stderr, "cannot create %s\n", part);
            return 1;
        }
    }
    const QDir archives(output.filePath(QStringLiteral("archive")));
    const QDir archives3(output.filePath(QStringLiteral("archive3")));
    const QDir language(output.filePath(QStringLiteral("language")));
    const QDir settings(output.filePath(QStringLiteral("settings")));

    const QByteArray notes = "Bank\r\nAccount 1234\r\nPIN 0000\r\n";
    bool ok = true;
    for (const QByteArray &password : {QByteArray(), QByteArray("secret")}) {
        const QString key = password.isEmpty() ? QStringLiteral("nokey") : QStringLiteral("secret");
        ok &= save(archives, key + QStringLiteral("-v2.kvn"), archive(password, notes, 127, 255));
        ok &= save(archives, key + QStringLiteral("-filler0.kvn"), archive(password, notes, 0, 0));
        ok &= save(archives, key + QStringLiteral("-filler256.kvn"), archive(password, notes, 256, 256));
        ok &= save(archives, key + QStringLiteral("-empty.kvn"), archive(password, QByteArray(), 127, 255));
        // Version 1: the same layout with another byte after the name and no marker.
        QByteArray version1 = archive(password, notes, 130, 130);
        version1[15] = '1';
        version1.truncate(31 + 130 + notes.size());
        ok &= save(archives, key + QStringLiteral("-v1.kvn"), version1);
    }

    ArchiveFile::SetKdfParamsForTesting({1, 8});
    for (const QByteArray &password : {QByteArray(), QByteArray("secret")}) {
        const QString key = password.isEmpty() ? QStringLiteral("nokey") : QStringLiteral("secret");
        const QByteArray salt(ArchiveFile::kSaltSize, '\x5a');
        CRandomRange random;
        auto version3 = [&](const QByteArray &text) {
            QBuffer buffer;
            buffer.open(QIODevice::ReadWrite);
            ArchiveFile::Write(buffer, password, text, random, ArchiveFile::FormatVersion::V3, {salt, {1, 8}});
            return buffer.data();
        };
        ok &= save(archives3, key + QStringLiteral("-v3.kvn"), version3(notes));
        ok &= save(archives3, key + QStringLiteral("-v3-empty.kvn"), version3(QByteArray()));
        ok &= save(archives3, key + QStringLiteral("-v3-long.kvn"), version3(notes.repeated(40)));
        ok &= save(archives3, key + QStringLiteral("-v3-cut.kvn"), version3(notes).left(110));
    }

    for (const QString &name : languages.entryList({QStringLiteral("*.lng")}, QDir::Files)) {
        QFile::remove(language.filePath(name));
        ok &= QFile::copy(languages.filePath(name), language.filePath(name));
    }

    ok &= save(settings, QStringLiteral("program.ini"),
               "[Setup]\r\nLanguage=English.lng\r\nFolder=C:\\Notes\\\r\nReuseFolder=1\r\n"
               "DefaultKeyHex=4b766e219d3e\r\n\r\n[CurrentSet]\r\nLastFile=Bank\r\n");
    ok &= save(settings, QStringLiteral("edited.ini"),
               "; notes\n[setup]\n  folder = /home/me/notes/  \nreusefolder=0x10\n[CurrentSet]\nLastFile=\n");
    if (!ok) {
        std::fprintf(stderr, "some seeds could not be written\n");
        return 1;
    }
    return 0;
}
