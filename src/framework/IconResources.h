#pragma once
#include <QIcon>

// Icon resources by number (128 the program icon, 152..181 the buttons' icons),
// drawn from the SVG files in resources/icons.
namespace IconResources {
QIcon Icon(int id);
bool Exists(int id);
}
