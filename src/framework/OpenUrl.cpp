#include "framework/OpenUrl.h"

#include "framework/CAppBase.h"
#include "framework/WebBrowser.h"

#include <QUrl>

bool IsWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

int OpenUrl(const QString &address, int showMode)
{
    Q_UNUSED(showMode); // the desktop places the browser's window
    // Only web addresses: a local file or an option in their place would make the shell
    // or the browser do something else than show a page.
    const QUrl url(address, QUrl::TolerantMode);
    if (!IsWebAddress(url))
        return OpenResult::NoAssociation;

    CAppBase *app = AfxGetApp();
    if (app && app->ShellOpenUrl(url))
        return OpenResult::Started;
    // The desktop could not: start the default browser ourselves.
    const QString commandLine = WebBrowser::DefaultCommandLine(QProcessEnvironment::systemEnvironment());
    if (commandLine.isEmpty())
        return OpenResult::NoAssociation;
    return WebBrowser::Start(WebBrowser::CutAtPlaceholder(commandLine, WebBrowser::Placeholders()), address);
}

int OpenUrlForUser(const QString &address, int showMode)
{
    const int result = OpenUrl(address, showMode);
    if (!IsStarted(result)) {
        if (CAppBase *app = AfxGetApp())
            app->ReportUrlNotOpened(address, result);
    }
    return result;
}
