#pragma once
#include <QByteArray>
#include <QList>

// The line-by-line differences between two texts (bytes as an archive holds them), as the
// history shows them: how many lines were added and removed, and the changed parts with
// the lines around them. libgit2 computes them in memory (git_diff_buffers): no file, no
// repository. Texts are compared as bytes; a line ends at its "\n" (a CR before it is part
// of the line).
namespace TextDiff {

struct Line
{
    enum Kind { Same, Added, Removed };
    Kind kind = Same;
    QByteArray text;  // without its line end
    int oldLine = -1; // its number in the old text (from 1), -1 for an added line
    int newLine = -1; // its number in the new text (from 1), -1 for a removed line
};

struct Hunk
{
    int oldStart = 0;
    int oldLines = 0;
    int newStart = 0;
    int newLines = 0;
    QList<Line> lines;
};

struct Result
{
    bool ok = true; // false: the comparison could not run (no memory)
    int added = 0;
    int removed = 0;
    QList<Hunk> hunks; // only when asked for
};

// From `oldText` to `newText`: the counts, and with `withLines` the hunks with
// `contextLines` unchanged lines around each change.
Result Compare(const QByteArray &oldText, const QByteArray &newText, bool withLines = true, int contextLines = 3);

// Wipes the copies of the texts' lines a result holds.
void Wipe(Result &result);

} // namespace TextDiff
