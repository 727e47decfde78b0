// Speed and memory of opening and saving a 10 MB archive in the program's main window,
// side by side with what the editor alone needs for the same text:
//   open:  from OK in the password prompt to the text shown (the real window, offscreen:
//          the remembered password does not fit, the prompt is answered), against
//          QPlainTextEdit::setPlainText of the same text in an editor of the same size
//          and font, each followed by a paint of the editor. Three archives: UTF-8 with
//          CR LF line ends (the row of the goal), UTF-8 with bare LF, Windows-1252.
//   save:  from Save in the save dialog to the archive saved, against toPlainText, encoding,
//          CR LF line ends, RC4, write and fsync of the same text.
//   memory: the growth of the peak resident size while the archive opens, against
//          setPlainText alone of the text already in memory, each in a fresh process (the
//          median of three), with the C library's allocator as the program sets it up
//          (MemoryTuning) and with its threshold for large blocks fixed at the library's
//          default; also the store's read with the editor filled outside the window.
// Paired rounds and ROW lines as BenchSupport.h describes them.
// Usage: bench_gui [FOLDER] (default: a temporary folder). Build in Release for numbers.

#include "app/CArchiveApp.h"
#include "app/CArchiveDlg.h"
#include "app/ArchiveEditor.h"
#include "app/CMyListBox.h"
#include "BenchSupport.h"
#include "core/archive/ArchiveText.h"
#include "core/store/ArchiveFile.h"
#include "core/store/CRandomRange.h"
#include "core/store/MemoryTuning.h"
#include "core/store/Rc4Crypt.h"
#include "resources/ResourceIds.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

constexpr int kRounds = 25; // a paint of 10 MB varies much from round to round here
const qsizetype kTextSize = Bench::Sized<qsizetype>(10 * 1000 * 1000, 100 * 1000);
const QByteArray kPassword = "bench-password";

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Notes as people keep them: lines of 10 to 100 characters, words with accents and the
// euro sign here and there (each of them also in Windows-1252).
QString notesText(qsizetype size)
{
    static const char *const kWords[] = {"account",
                                         "number",
                                         "password",
                                         "bank",
                                         "mail",
                                         "login",
                                         "address",
                                         "street",
                                         "phone",
                                         "code",
                                         "PIN",
                                         "card",
                                         "expires",
                                         "note",
                                         "renew",
                                         "caf\xc3\xa9",
                                         "na\xc3\xafve",
                                         "Stra\xc3\x9f"
                                         "e",
                                         "\xe2\x82\xac"
                                         "120",
                                         "r\xc3\xa9sum\xc3\xa9",
                                         "12345678",
                                         "2024-06-01",
                                         "user@example.org"};
    QRandomGenerator generator(2024);
    QString text;
    text.reserve(size + 100);
    while (text.size() < size) {
        const int lineLength = 10 + int(generator.bounded(91));
        const qsizetype lineStart = text.size();
        while (text.size() - lineStart < lineLength) {
            if (text.size() > lineStart)
                text += QLatin1Char(' ');
            text += QString::fromUtf8(kWords[generator.bounded(int(std::size(kWords)))]);
        }
        text += QLatin1Char('\n');
    }
    text.chop(1);
    return text;
}

struct Sample
{
    const char *row;
    const char *name; // the archive's name in the list
    ArchiveText::Format format;
};

const Sample kSamples[] = {
    {"gui-open-10mb", "Notes", {ArchiveText::Codec::System, true}},
    {"gui-open-10mb-lf", "NotesLF", {ArchiveText::Codec::System, false}},
    {"gui-open-10mb-cp1252", "Notes1252", {ArchiveText::Codec::Windows1252, true}},
};

// The program as a user starts it: settings in a program folder of its own, the working
// folder remembered, the main window shown (offscreen).
struct Program
{
    explicit Program(const QString &workingFolder)
    {
        folder.prepare(&app);
        app.Ini().WriteText(Setting::UseWorkingFolder, QStringLiteral("1"));
        app.Ini().WriteText(Setting::WorkingFolder, workingFolder);
        boxes = std::make_unique<MessageBoxScript>(&app);
        window = createMainWindow(&app);
        window->resize(1200, 800);
        window->show();
        QCoreApplication::processEvents();
        editor = window->Item<QPlainTextEdit>(Ctl::Editor);
    }

    void select(const QString &name)
    {
        auto *list = window->Item<CMyListBox>(Ctl::ArchiveList);
        for (int row = 0; row < list->GetCount(); ++row) {
            if (list->GetText(row) == name)
                list->SetCurSel(row);
        }
    }

    // Opens the archive through the password prompt; the milliseconds from OK to the
    // text painted.
    double open(const QString &name)
    {
        if (window->IsArchiveOpen())
            window->SendCommand(Ctl::Close); // forgets the password, so the prompt comes
        select(name);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        queueModalSteps({[&timer](QWidget *prompt) {
            setItemText(prompt, Ctl::PasswordOnly::Password, QString::fromLatin1(kPassword));
            timer.start();
            clickItem(prompt, Ctl::PasswordOnly::Ok);
        }});
        window->SendCommand(Ctl::Open);
        editor->viewport()->repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!window->IsArchiveOpen() || window->ArchivePath().isEmpty())
            fail("the archive did not open");
        return ms;
    }

    // Saves the open archive with its own password; the milliseconds from Save to saved.
    double save()
    {
        QElapsedTimer timer;
        queueModalSteps({[&timer](QWidget *dialog) {
            setItemText(dialog, Ctl::SaveChanges::Password, QString::fromLatin1(kPassword));
            setItemText(dialog, Ctl::SaveChanges::Repeat, QString::fromLatin1(kPassword));
            timer.start();
            clickItem(dialog, Ctl::SaveChanges::Save);
        }});
        window->SendCommand(Ctl::Save);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!boxes->shown().isEmpty())
            fail(qPrintable(QStringLiteral("the save showed: ") + boxes->last().text));
        return ms;
    }

    CArchiveApp app;
    ProgramFolder folder{QStringLiteral("Tessaveldrimoor"), false};
    std::unique_ptr<MessageBoxScript> boxes;
    std::unique_ptr<CArchiveDlg> window;
    QPlainTextEdit *editor = nullptr;
};

// An editor like the main window's, on its own.
std::unique_ptr<QPlainTextEdit> floorEditor(const QPlainTextEdit *like)
{
    auto editor = std::make_unique<QPlainTextEdit>();
    editor->setFont(like->font());
    editor->setLineWrapMode(like->lineWrapMode());
    editor->setWordWrapMode(like->wordWrapMode());
    editor->resize(like->size());
    editor->show();
    QCoreApplication::processEvents();
    return editor;
}

double setPlainText(QPlainTextEdit *editor, const QString &text)
{
    editor->clear();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    editor->setPlainText(text);
    editor->viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

QString archivePath(const QString &folder, const char *name)
{
    return QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".kvn"));
}

// Sets the peak resident size back to the present size, and returns that size (KiB).
long resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        fail("cannot reset the peak resident size (/proc/self/clear_refs)");
    clear.close();
    return Bench::ResidentKiB();
}

long peakKiB()
{
    return Bench::StatusKiB("VmHWM:");
}

// One memory measurement in this (fresh) process: "open" prints the growth of the peak
// from OK in the prompt to the text shown, then from the Open command on (with the prompt
// and the try of the remembered password); "floor" the growth for setPlainText of the
// text already in memory.
int measureMemory(const QString &what, const QString &folder)
{
    Program program(folder);
    if (what == QLatin1String("open")) {
        program.select(QStringLiteral("Notes"));
        long fromOk = 0;
        long peakBeforeOk = 0;
        queueModalSteps({[&fromOk, &peakBeforeOk](QWidget *prompt) {
            setItemText(prompt, Ctl::PasswordOnly::Password, QString::fromLatin1(kPassword));
            peakBeforeOk = peakKiB();
            fromOk = resetPeak();
            clickItem(prompt, Ctl::PasswordOnly::Ok);
        }});
        const long before = resetPeak();
        program.window->SendCommand(Ctl::Open);
        program.editor->viewport()->repaint();
        const long peak = peakKiB();
        if (!program.window->IsArchiveOpen())
            fail("the archive did not open");
        std::printf("%ld %ld\n", peak - fromOk, qMax(peak, peakBeforeOk) - before);
    } else if (what == QLatin1String("store+editor")) {
        const std::unique_ptr<QPlainTextEdit> editor = floorEditor(program.editor);
        const long before = resetPeak();
        const ArchiveFile::ReadResult read = ArchiveFile::Read(archivePath(folder, "Notes"), kPassword);
        ArchiveText::Format format;
        ArchiveEditor::SetText(editor.get(), read.text, &format);
        editor->viewport()->repaint();
        std::printf("%ld\n", peakKiB() - before);
    } else {
        const std::unique_ptr<QPlainTextEdit> editor = floorEditor(program.editor);
        const QString text =
            ArchiveText::Decode(ArchiveFile::Read(archivePath(folder, "Notes"), kPassword).text, nullptr);
        const long before = resetPeak();
        editor->setPlainText(text);
        editor->viewport()->repaint();
        std::printf("%ld\n", peakKiB() - before);
    }
    return 0;
}

// One memory measurement in a fresh process, three times; the median of each figure.
// With fixedThreshold the C library's allocator keeps its first threshold for serving
// large blocks from the system (glibc moves it up after a large block is freed, and then
// serves a growing buffer from its heap, where a copy is left behind at each growth): the
// figures then tell what the work itself holds rather than the allocator's history.
QList<long> memoryInChild(const QString &what, const QString &folder, bool fixedThreshold)
{
    QList<QList<long>> runs;
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (fixedThreshold)
            environment.insert(QStringLiteral("MALLOC_MMAP_THRESHOLD_"), QStringLiteral("131072"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), what, folder});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            fail("the memory measurement failed");
        QList<long> figures;
        for (const QByteArray &figure : child.readAllStandardOutput().simplified().split(' '))
            figures.append(figure.toLong());
        runs.append(figures);
    }
    QList<long> medians;
    for (int n = 0; n < runs.first().size(); ++n) {
        std::vector<double> values;
        for (const QList<long> &figures : std::as_const(runs))
            values.push_back(double(figures.value(n)));
        medians.append(long(Bench::Median(values)));
    }
    return medians;
}

} // namespace

int main(int argc, char *argv[])
{
    MemoryTuning::Apply(); // the allocator as the program sets it up
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--memory"))
        return measureMemory(arguments.at(2), arguments.at(3));

    QTemporaryDir temporary(arguments.size() > 1 ? arguments.at(1) + QStringLiteral("/bench-XXXXXX")
                                                 : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    if (!temporary.isValid())
        fail("cannot create the benchmark folder");
    const QString work = temporary.path();

    // The archives, written by the store as the program writes them.
    const QString text = notesText(kTextSize);
    CRandomRange random;
    random.SetRange(127, 255);
    random.Seed();
    qint64 archiveBytes = 0;
    for (const Sample &sample : kSamples) {
        const QByteArray bytes = ArchiveText::Encode(text, sample.format);
        if (ArchiveFile::Write(archivePath(work, sample.name), kPassword, bytes, random).code != ArchiveFile::Code::Ok)
            fail("cannot write the archives");
        ArchiveText::Format read;
        if (ArchiveText::Decode(bytes, &read) != text || !(read == sample.format))
            fail("an archive does not read back in its own format");
        if (sample.format.codec == ArchiveText::Codec::System && sample.format.crlf)
            archiveBytes = bytes.size();
    }
    std::printf("files in %s; the text: %lld characters, %lld lines; the archive %lld bytes\n", qPrintable(work),
                static_cast<long long>(text.size()), static_cast<long long>(text.count(QLatin1Char('\n')) + 1),
                static_cast<long long>(archiveBytes));

    Program program(work);
    const std::unique_ptr<QPlainTextEdit> editor = floorEditor(program.editor);

    // ---- Open ----------------------------------------------------------------------------
    for (const Sample &sample : kSamples) {
        const QString name = QString::fromLatin1(sample.name);
        program.open(name);
        if (program.window->EditorText() != text)
            fail("the editor does not show the archive's text");
        Bench::CompareTimed(
            {sample.row, "setPlainText", 1.1, false, true, kRounds}, [&] { return program.open(name); },
            [&] { return setPlainText(editor.get(), text); });
    }

    // ---- Save ----------------------------------------------------------------------------
    program.open(QStringLiteral("Notes"));
    const QString plain = QDir(work).filePath(QStringLiteral("plain.bin"));
    // The line ends in one pass over the encoded text, a line at a time.
    auto crlfLineEnds = [](const QByteArray &lf) {
        QByteArray crlf(lf.size() + lf.count('\n'), Qt::Uninitialized);
        char *to = crlf.data();
        const char *from = lf.constData();
        const char *end = from + lf.size();
        while (from < end) {
            const char *lineFeed = static_cast<const char *>(std::memchr(from, '\n', size_t(end - from)));
            const char *stop = lineFeed ? lineFeed : end;
            std::memcpy(to, from, size_t(stop - from));
            to += stop - from;
            from = stop;
            if (lineFeed) {
                *to++ = '\r';
                *to++ = '\n';
                ++from;
            }
        }
        return crlf;
    };
    auto saveFloor = [&] {
        QByteArray bytes = crlfLineEnds(editor->toPlainText().toUtf8());
        Rc4Crypt(reinterpret_cast<unsigned char *>(bytes.data()), size_t(bytes.size()),
                 reinterpret_cast<const unsigned char *>(kPassword.constData()), int(kPassword.size()));
        QFile file(plain);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush() || ::fsync(file.handle()) != 0)
            fail("plain write failed");
    };
    setPlainText(editor.get(), text);
    Bench::CompareTimed(
        {"gui-save-10mb", "plain save", 1.2, false, true, kRounds}, [&] { return program.save(); },
        [&] { return Bench::Milliseconds(saveFloor); });
    if (ArchiveFile::Read(archivePath(work, "Notes"), kPassword).text != ArchiveText::Encode(text, kSamples[0].format))
        fail("the saved archive does not hold the text");

    // ---- Memory --------------------------------------------------------------------------
    for (const bool fixedThreshold : {false, true}) {
        const QList<long> ours = memoryInChild(QStringLiteral("open"), work, fixedThreshold);
        const long editorAlone = memoryInChild(QStringLiteral("floor"), work, fixedThreshold).value(0);
        const long storeAndEditor = memoryInChild(QStringLiteral("store+editor"), work, fixedThreshold).value(0);
        std::printf("memory (%s): the store's read and the editor filled, without the window: %ld KiB\n",
                    fixedThreshold ? "allocator threshold fixed at 128 KiB" : "allocator as the program sets it up", storeAndEditor);
        const long allowed = editorAlone + long(archiveBytes / 1024);
        std::printf("memory (%s): opening the 10 MB archive grows the peak resident size by %ld KiB from OK in the "
                    "prompt (%ld KiB from the Open command, with the prompt); setPlainText alone by %ld KiB; that "
                    "with one copy of the archive (%lld KiB): %ld KiB; ours %+ld KiB against it\n",
                    fixedThreshold ? "allocator threshold fixed at 128 KiB" : "allocator as the program sets it up", ours.value(0),
                    ours.value(1), editorAlone, static_cast<long long>(archiveBytes / 1024), allowed,
                    ours.value(0) - allowed);
    }
    return 0;
}
