#include "app/CArchiveApp.h"
#include "resources/IconResources.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(IconResources::Icon(128));
    QGuiApplication::setDesktopFileName(QStringLiteral("tessaveldrimoor"));
    CArchiveApp app;
    app.InitInstance();
    return 0;
}
