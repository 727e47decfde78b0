#pragma once
#include <QString>

class QUrl;

// How the browser's window should show. The desktop decides in the end; kept so that
// every caller says what it wants.
namespace ShowMode {
constexpr int Normal = 1; // a normal window
constexpr int Show = 5;   // as it last was
} // namespace ShowMode

// Results of OpenUrl: above 32 the browser was started, otherwise the reason it was not.
namespace OpenResult {
constexpr int OutOfResources = 0;
constexpr int FileNotFound = 2;
constexpr int AccessDenied = 5;
constexpr int NoAssociation = 31;
constexpr int Started = 33;
} // namespace OpenResult

// Whether a result of OpenUrl means the browser was started.
inline bool IsStarted(int openResult)
{
    return openResult >= OpenResult::Started; // the platform's rule: above 32
}

// Whether the address is one of the web (http or https, with a host): the only kind the
// program opens or fetches.
bool IsWebAddress(const QUrl &url);

// Opens a web address (http or https) in the user's browser: the desktop first, then the
// default browser started directly.
int OpenUrl(const QString &address, int showMode);

// The same, for an address the user asked to see: when no browser shows it, the
// application says so, with the address and the reason. Returns OpenUrl's result.
int OpenUrlForUser(const QString &address, int showMode);
