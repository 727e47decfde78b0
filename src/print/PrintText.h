#pragma once
#include <QString>
#include <QStringList>

// How the editor's text becomes printed lines.
namespace PrintText {

constexpr int kTabWidth = 8;

// The lines of text as they print, in order. Every line break ends a line; a last line
// without a break is followed by one empty line, a final break adds nothing. Tabs become
// spaces up to the next multiple of kTabWidth columns; other control characters are left
// out; every other character prints as it is.
QStringList Lines(const QString &text);

} // namespace PrintText
