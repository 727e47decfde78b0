#include "app/CArchiveApp.h"
#include "core/store/MemoryTuning.h"
#include "core/store/ProcessHardening.h"
#include "framework/IconResources.h"
#include "resources/ResourceIds.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char *argv[])
{
    ProcessHardening::Apply();
    MemoryTuning::Apply();
    QApplication application(argc, argv);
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
    app.InitInstance();
    return 0;
}
