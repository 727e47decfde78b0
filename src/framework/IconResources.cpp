#include "framework/IconResources.h"

#include <QFile>
#include <QHash>

// The resources are compiled into a static library: make sure the linker keeps them
// and they are registered before the first icon is asked for.
static void registerResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {
QString iconPath(int id)
{
    return QStringLiteral(":/icons/%1.svg").arg(id);
}
} // namespace

namespace IconResources {

bool Exists(int id)
{
    registerResources();
    return id > 0 && QFile::exists(iconPath(id));
}

QIcon Icon(int id)
{
    // One icon object per number: the SVG is parsed once and its pixmaps are cached.
    static QHash<int, QIcon> cache;
    const auto found = cache.constFind(id);
    if (found != cache.constEnd())
        return *found;
    const QIcon icon = Exists(id) ? QIcon(iconPath(id)) : QIcon();
    cache.insert(id, icon);
    return icon;
}

} // namespace IconResources
