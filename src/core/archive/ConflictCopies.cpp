/*
 * Tells from file names alone which archives in a folder are conflict copies, and files each under
 * the archive it came from. A name is tried against a fixed table of patterns, and the first match
 * whose name, date and time all hold becomes a Copy. The folder search collects the copies first,
 * then looks up their archives among the remaining names, so a copy whose archive is absent is
 * dropped.
 */
#include "core/archive/ConflictCopies.h"

#include "core/archive/PathRules.h"
#include "core/time/TimeText.h"

#include <QRegularExpression>

#include <algorithm>

namespace ConflictCopies {

namespace {

struct Pattern
{
    Tool tool;
    QRegularExpression expression; // groups: name, date, time (may be empty), origin
    // Each format must fit the digits and dashes its expression lets through, or the parsed date
    // or time is invalid.
    const char *dateFormat;
    const char *timeFormat; // nullptr: the name gives no time
};

const std::vector<Pattern> &Patterns()
{
    static const QRegularExpression::PatternOptions options = QRegularExpression::CaseInsensitiveOption;
    // The name group is greedy, so a name with two conflict suffixes loses only the last.
    static const std::vector<Pattern> patterns = {
        {Tool::Syncthing,
         QRegularExpression(QStringLiteral(R"(^(?<name>.+)\.sync-conflict-(?<date>\d{8})-(?<time>\d{6})-(?<origin>[A-Z0-9]{7})\.kvn$)"),
                            options),
         "yyyyMMdd", "HHmmss"},
        {Tool::Nextcloud,
         QRegularExpression(QStringLiteral(R"(^(?<name>.+) \(conflicted copy (?<date>\d{4}-\d{2}-\d{2}) (?<time>\d{6})\)\.kvn$)"),
                            options),
         "yyyy-MM-dd", "HHmmss"},
        {Tool::Nextcloud,
         QRegularExpression(QStringLiteral(R"(^(?<name>.+)_conflict-(?<date>\d{8})-(?<time>\d{6})\.kvn$)"), options),
         "yyyyMMdd", "HHmmss"},
        {Tool::Dropbox,
         QRegularExpression(
             QStringLiteral(R"(^(?<name>.+) \((?<origin>[^()]+)'s conflicted copy (?<date>\d{4}-\d{2}-\d{2})(?: \(\d+\))?\)\.kvn$)"),
             options),
         "yyyy-MM-dd", nullptr},
        {Tool::Seafile,
         QRegularExpression(
             QStringLiteral(R"(^(?<name>.+) \(SFConflict (?<origin>\S+) (?<date>\d{4}-\d{2}-\d{2})-(?<time>\d{2}-\d{2}-\d{2})\)\.kvn$)"),
             options),
         "yyyy-MM-dd", "HH-mm-ss"},
    };
    return patterns;
}

} // namespace

QString MadeText(const Copy &copy)
{
    return copy.hasTime ? TimeText::Of(copy.made) : TimeText::OfDay(copy.made.date());
}

Copy Recognise(const QString &fileName)
{
    Copy copy;
    // Every tool's name says "conflict": a quick look passes over the usual archive.
    if (!fileName.endsWith(PathRules::kArchiveExtension, Qt::CaseInsensitive)
        || !fileName.contains(QLatin1String("onflict"), Qt::CaseInsensitive))
        return copy;
    for (const Pattern &pattern : Patterns()) {
        const QRegularExpressionMatch match = pattern.expression.match(fileName);
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(QStringLiteral("name"));
        const QDate date = QDate::fromString(match.captured(QStringLiteral("date")), QLatin1String(pattern.dateFormat));
        // Midnight serves for a name that gives only the day; hasTime keeps it from being shown as
        // an hour.
        QTime time(0, 0);
        if (pattern.timeFormat)
            time = QTime::fromString(match.captured(QStringLiteral("time")), QLatin1String(pattern.timeFormat));
        // The expressions check digits only: 20241301 matches as eight digits, but month 13 makes
        // the date invalid, and the name is refused unless a later pattern takes it.
        if (!PathRules::IsValidArchiveName(name) || name.trimmed().isEmpty() || !date.isValid() || !time.isValid())
            continue;
        copy.valid = true;
        copy.fileName = fileName;
        copy.archiveName = name;
        copy.made = QDateTime(date, time);
        copy.hasTime = pattern.timeFormat != nullptr;
        copy.tool = pattern.tool;
        // Null for the Nextcloud patterns, which have no such group.
        copy.origin = match.captured(QStringLiteral("origin"));
        return copy;
    }
    return copy;
}

std::map<QString, std::vector<Copy>> Find(const QStringList &fileNames)
{
    std::map<QString, std::vector<Copy>> found;
    std::vector<Copy> copies;
    for (const QString &fileName : fileNames) {
        Copy copy = Recognise(fileName);
        if (copy.valid)
            copies.push_back(std::move(copy));
    }
    // The usual folder has none: its names are then neither copied nor sorted.
    if (copies.empty())
        return found;
    QStringList archives;
    archives.reserve(fileNames.size());
    for (const QString &fileName : fileNames) {
        // Copies are kept out of this list, so a copy of a copy, whose archiveName is itself a
        // copy's name, finds no archive.
        if (!Recognise(fileName).valid)
            archives.append(fileName.endsWith(PathRules::kArchiveExtension, Qt::CaseInsensitive)
                                ? fileName.chopped(PathRules::kArchiveExtension.size())
                                : fileName);
    }
    archives.sort();
    for (Copy &copy : copies) {
        // The search relies on the sort above, in the same case-sensitive order: a copy of "Notes"
        // is not put under "notes".
        if (std::binary_search(archives.cbegin(), archives.cend(), copy.archiveName))
            found[copy.archiveName].push_back(std::move(copy));
    }
    // A day-only copy counts as midnight and so precedes later ones of that day; equal times keep
    // the order of fileNames.
    for (auto &[name, list] : found)
        std::stable_sort(list.begin(), list.end(), [](const Copy &a, const Copy &b) { return a.made < b.made; });
    return found;
}

} // namespace ConflictCopies
