#include "app/CArchiveApp.h"
#include "app/InstanceChannel.h"
#include "core/desktop/StartArguments.h"
#include "core/store/MemoryTuning.h"
#include "core/store/ProcessHardening.h"
#include "framework/IconResources.h"
#include "resources/ResourceIds.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

int main(int argc, char *argv[])
{
    ProcessHardening::Apply();
    MemoryTuning::Apply();

    // The command line is read before the toolkit starts: --help and --version need no display.
    QStringList arguments;
    for (int n = 0; n < argc; ++n)
        arguments << QString::fromLocal8Bit(argv[n]);
    const StartArguments::Parsed parsed = StartArguments::Parse(arguments, QDir::currentPath());
    switch (parsed.action) {
    case StartArguments::Parsed::Help:
        std::fputs(StartArguments::HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    case StartArguments::Parsed::Version:
        std::fputs(StartArguments::VersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case StartArguments::Parsed::Refused:
        std::fprintf(stderr, "tessaveldrimoor: %s\n", parsed.error.toLocal8Bit().constData());
        return StartArguments::kUsageExit;
    case StartArguments::Parsed::Run:
        break;
    }

    QApplication application(argc, argv);
    // One copy per user and program folder: a later start gives its file to the first.
    InstanceChannel channel(QCoreApplication::applicationDirPath());
    if (channel.HandOver(parsed.file))
        return 0;
    channel.Listen();

    // The toolkit's own texts (standard buttons, the folder tree) in the system's language,
    // as the rest of the desktop shows them.
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&toolkitTexts);
    QApplication::setWindowIcon(IconResources::Icon(Ico::Program));
    // The application id: the desktop entry's name, so the desktop matches windows to the entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tessaveldrimoor.Tessaveldrimoor"));
    CArchiveApp app;
    QObject::connect(&channel, &InstanceChannel::Requested, &channel, [&app](const QString &file) { app.OpenFile(file); });
    if (!parsed.file.isEmpty())
        app.OpenFile(parsed.file);
    app.InitInstance();
    return 0;
}
