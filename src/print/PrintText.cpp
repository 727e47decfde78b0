#include "print/PrintText.h"

namespace PrintText {

QStringList Lines(const QString &text)
{
    QStringList lines;
    QString line;
    int column = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue; // CR LF is one line break
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
            lines.append(line);
            line.clear();
            column = 0;
        } else if (ch == QLatin1Char('\t')) {
            const int spaces = kTabWidth - column % kTabWidth;
            line.append(QString(spaces, QLatin1Char(' ')));
            column += spaces;
        } else if (ch.category() != QChar::Other_Control) {
            line.append(ch);
            // Columns count characters as they show: the second half of a surrogate pair
            // and combining marks share the column of the character before them.
            if (!ch.isLowSurrogate() && ch.category() != QChar::Mark_NonSpacing &&
                ch.category() != QChar::Mark_Enclosing)
                ++column;
        }
    }
    if (!line.isEmpty()) {
        lines.append(line);
        lines.append(QString());
    }
    return lines;
}

} // namespace PrintText
