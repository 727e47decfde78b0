// Linked into every test program: what ctest sets for a test is also set when the program
// is started by hand, from any folder. Windows are drawn offscreen unless a platform is
// named, and the locale is fixed, so that texts, sort orders and messages are the ones the
// tests expect. It runs before main(), before the application object reads either.
#include <QByteArray>
#include <QtGlobal>

namespace {

const bool kEnvironmentSet = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    qputenv("LANG", QByteArrayLiteral("C.UTF-8"));
    qputenv("LC_ALL", QByteArrayLiteral("C.UTF-8"));
    return true;
}();

} // namespace
