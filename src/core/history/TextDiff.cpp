/*
 * Runs libgit2's buffer diff and gathers what it reports through callbacks into a Result. Compare
 * passes a Collector as the payload; onHunk opens a hunk, and the onLine calls that follow count
 * lines and append them to the newest hunk. The result then holds plain copies of the texts'
 * lines, which the caller clears with Wipe.
 */
#include "core/history/TextDiff.h"

#include "core/store/SecureWipe.h"

#include <git2/diff.h>
#include <git2/global.h>

#include <mutex>

namespace TextDiff {

namespace {

void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { git_libgit2_init(); });
}

struct Collector
{
    Result *result;
    bool withLines;
};

int onHunk(const git_diff_delta *, const git_diff_hunk *hunk, void *payload)
{
    auto *collector = static_cast<Collector *>(payload);
    if (collector->withLines)
        collector->result->hunks.append(Hunk{hunk->old_start, hunk->old_lines, hunk->new_start, hunk->new_lines, {}});
    return 0;
}

// Counts are kept even without `withLines`. From "a\nb\n" to "a\nc\n" it sees "a" as Same, "b" as
// Removed and "c" as Added, so added and removed are both 1. Returning nonzero would abort the
// diff.
int onLine(const git_diff_delta *, const git_diff_hunk *, const git_diff_line *line, void *payload)
{
    auto *collector = static_cast<Collector *>(payload);
    Line::Kind kind;
    switch (line->origin) {
    case GIT_DIFF_LINE_ADDITION:
        kind = Line::Added;
        ++collector->result->added;
        break;
    case GIT_DIFF_LINE_DELETION:
        kind = Line::Removed;
        ++collector->result->removed;
        break;
    case GIT_DIFF_LINE_CONTEXT:
        kind = Line::Same;
        break;
    default:
        return 0; // the notes on a missing line end at the end of a text
    }
    if (!collector->withLines || collector->result->hunks.isEmpty())
        return 0;
    // Copies the bytes, since the line's content pointer is not ours to keep after the callback.
    QByteArray text(line->content, qsizetype(line->content_len));
    if (text.endsWith('\n'))
        text.chop(1);
    collector->result->hunks.last().lines.append(Line{kind, std::move(text), line->old_lineno, line->new_lineno});
    return 0;
}

} // namespace

Result Compare(const QByteArray &oldText, const QByteArray &newText, bool withLines, int contextLines)
{
    initialiseLibrary();
    Result result;
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    options.flags = GIT_DIFF_FORCE_TEXT; // a NUL byte in a note does not make it "binary"
    options.context_lines = quint32(qMax(0, contextLines));
    Collector collector{&result, withLines};
    const int code = git_diff_buffers(oldText.constData(), size_t(oldText.size()), nullptr, newText.constData(),
                                      size_t(newText.size()), nullptr, &options, nullptr, nullptr, onHunk, onLine,
                                      &collector);
    if (code != 0) {
        // Lines gathered before the failure are wiped first; the reset then drops the partial
        // counts too.
        Wipe(result);
        result = Result();
        result.ok = false;
    }
    return result;
}

// Clears the hunks but leaves the counts and `ok`, so the totals can still be shown.
void Wipe(Result &result)
{
    for (Hunk &hunk : result.hunks) {
        for (Line &line : hunk.lines)
            SecureWipe(line.text);
    }
    result.hunks.clear();
}

} // namespace TextDiff
