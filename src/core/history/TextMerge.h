#pragma once
// Three-way line merge of two edits of one text, as `git merge-file` does it: libgit2's
// in-memory merge (git_merge_file) over bytes, so CR LF line ends and any 8-bit encoding
// merge exactly as they are. Nothing is written anywhere; every buffer that held a piece of
// the texts, libgit2's result included, is wiped before it is released.
//
// A merge without an overlapping change gives the merged bytes. One with overlapping
// changes gives the text as regions: common parts and conflicts, each conflict with the
// lines of the common version (where there is one), of this side and of the other side, so
// that a window can let the user choose per conflict and Assemble() builds the text.

#include <QByteArray>

#include <vector>

class TextMerge
{
public:
    enum class Choice { Open, Ours, Theirs, Both, Edited };

    struct Region
    {
        bool conflict = false;
        QByteArray common; // a part both sides agree on (conflict == false)
        // A conflict: the lines of the common version (empty and hasBase false in a
        // merge without one), of this side and of the other side.
        bool hasBase = false;
        QByteArray base;
        QByteArray ours;
        QByteArray theirs;
        // What the user chose; Edited takes `edited`.
        Choice choice = Choice::Open;
        QByteArray edited;
    };

    struct Result
    {
        Result() = default;
        Result(Result &&) = default;
        Result &operator=(Result &&) = default;
        Result(const Result &) = delete;
        Result &operator=(const Result &) = delete;
        ~Result();

        bool ok = true;      // false: libgit2 could not merge (no memory, a text too large)
        bool clean = false;  // no conflict: `merged` holds the text
        QByteArray merged;
        int linesMerged = 0; // lines of the merged text that differ from this side's text
        std::vector<Region> regions; // with conflicts: the whole text, in order
        int conflicts() const;
        int openConflicts() const;
    };

    struct Labels
    {
        QByteArray ours = "ours";
        QByteArray base = "base";
        QByteArray theirs = "theirs";
    };

    // base = the text both edits started from, ours = this side's edit, theirs = the other's.
    static Result Merge(const QByteArray &base, const QByteArray &ours, const QByteArray &theirs);
    // Without a common version: every block in which the two differ is a conflict.
    static Result TwoWay(const QByteArray &ours, const QByteArray &theirs);

    // The merge as `git merge-file -p -L ours -L base -L theirs` prints it: the merged text
    // with git's conflict markers (seven characters) around each conflict. hasBase false:
    // the merge without a common version.
    static QByteArray Markers(const QByteArray &base, const QByteArray &ours, const QByteArray &theirs,
                              const Labels &labels, bool hasBase = true);

    // The text of the regions with each conflict as chosen; every conflict must be chosen
    // (openConflicts() == 0). Both: this side's lines, then the other side's.
    static QByteArray Assemble(const std::vector<Region> &regions);

    // The number of lines in which `after` differs from `before` (per changed block the
    // larger of its removed and added lines).
    static int ChangedLines(const QByteArray &before, const QByteArray &after);
};
