#include "core/history/TextMerge.h"

#include "core/store/SecureWipe.h"

#include <git2/diff.h>
#include <git2/global.h>
#include <git2/merge.h>

#include <algorithm>

namespace {

void InitLibgit2()
{
    // libgit2 sets up its allocator and thread state here; it is never shut down, so that
    // any thread may merge or compare at any time. (A function's static is set up once,
    // thread-safe, without std::call_once's thread-local state.)
    static const bool initialised = git_libgit2_init() > 0;
    Q_UNUSED(initialised);
}

git_merge_file_input Input(const QByteArray &text)
{
    // libgit2's own initialisers rather than its macros, which leave fields to the compiler.
    git_merge_file_input input{};
    git_merge_file_input_init(&input, GIT_MERGE_FILE_INPUT_VERSION);
    input.ptr = text.constData();
    input.size = size_t(text.size());
    return input;
}

// libgit2's result, wiped before libgit2 frees it.
struct MergeOutput
{
    git_merge_file_result result{};
    bool ok = false;
    ~MergeOutput()
    {
        if (result.ptr)
            SecureWipe(const_cast<char *>(result.ptr), result.len);
        git_merge_file_result_free(&result);
    }
};

bool RunMerge(MergeOutput &output, const QByteArray &base, const QByteArray &ours, const QByteArray &theirs,
              unsigned int flags, unsigned short markerSize, const char *baseLabel, const char *ourLabel,
              const char *theirLabel)
{
    InitLibgit2();
    const git_merge_file_input baseInput = Input(base), ourInput = Input(ours), theirInput = Input(theirs);
    git_merge_file_options options{};
    git_merge_file_options_init(&options, GIT_MERGE_FILE_OPTIONS_VERSION);
    // SIMPLIFY_ALNUM is the level `git merge-file` merges at.
    options.flags = flags | GIT_MERGE_FILE_SIMPLIFY_ALNUM;
    options.marker_size = markerSize;
    options.ancestor_label = baseLabel;
    options.our_label = ourLabel;
    options.their_label = theirLabel;
    output.ok = git_merge_file(&output.result, &baseInput, &ourInput, &theirInput, &options) == 0;
    return output.ok;
}

// The longest run of one marker character at the start of a line in `text`.
qsizetype LongestMarkerRun(const QByteArray &text)
{
    qsizetype longest = 0;
    const char *data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size;) {
        const char c = data[at];
        qsizetype end = at;
        if (c == '<' || c == '=' || c == '>' || c == '|') {
            while (end < size && data[end] == c)
                ++end;
            longest = std::max(longest, end - at);
        }
        const char *newline = static_cast<const char *>(memchr(data + end, '\n', size_t(size - end)));
        at = newline ? newline - data + 1 : size;
    }
    return longest;
}

// The part of libgit2's output from `begin` to `end` as an array of its own (one
// allocation, so no copy of it is left behind unwiped).
QByteArray Piece(const char *data, qsizetype begin, qsizetype end)
{
    return QByteArray(data + begin, end - begin);
}

// xdiff ends the last line of a conflict's side with a line end where the file itself has
// none; `original` is the side's whole text.
void DropAddedLineEnd(QByteArray &side, const QByteArray &original)
{
    if (original.isEmpty() || original.endsWith('\n') || !side.endsWith('\n'))
        return;
    side.chop(1);
    if (side.endsWith('\r') && !original.endsWith('\r'))
        side.chop(1);
}

// Splits libgit2's output, made with markers of `markerSize` characters that no line of the
// texts starts with, into common parts and conflicts.
bool ParseRegions(const char *data, qsizetype size, qsizetype markerSize, bool withBase,
                  std::vector<TextMerge::Region> &regions)
{
    enum State { Common, Ours, Base, Theirs } state = Common;
    qsizetype partStart = 0;
    TextMerge::Region conflict;
    const auto isMarker = [&](qsizetype at, char c) {
        if (size - at < markerSize)
            return false;
        for (qsizetype i = 0; i < markerSize; ++i) {
            if (data[at + i] != c)
                return false;
        }
        return true;
    };
    for (qsizetype at = 0; at < size;) {
        const char *newline = static_cast<const char *>(memchr(data + at, '\n', size_t(size - at)));
        const qsizetype next = newline ? newline - data + 1 : size;
        if (state == Common && isMarker(at, '<')) {
            if (at > partStart) {
                TextMerge::Region common;
                common.common = Piece(data, partStart, at);
                regions.push_back(std::move(common));
            }
            conflict = TextMerge::Region();
            conflict.conflict = true;
            conflict.hasBase = withBase;
            state = Ours;
            partStart = next;
        } else if (state == Ours && withBase && isMarker(at, '|')) {
            conflict.ours = Piece(data, partStart, at);
            state = Base;
            partStart = next;
        } else if ((state == Ours && !withBase) || state == Base) {
            if (isMarker(at, '=')) {
                (state == Ours ? conflict.ours : conflict.base) = Piece(data, partStart, at);
                state = Theirs;
                partStart = next;
            }
        } else if (state == Theirs && isMarker(at, '>')) {
            conflict.theirs = Piece(data, partStart, at);
            regions.push_back(std::move(conflict));
            conflict = TextMerge::Region();
            state = Common;
            partStart = next;
        }
        at = next;
    }
    if (state != Common)
        return false;
    if (size > partStart) {
        TextMerge::Region common;
        common.common = Piece(data, partStart, size);
        regions.push_back(std::move(common));
    }
    return true;
}

void WipeRegions(std::vector<TextMerge::Region> &regions)
{
    for (TextMerge::Region &region : regions) {
        SecureWipe(region.common);
        SecureWipe(region.base);
        SecureWipe(region.ours);
        SecureWipe(region.theirs);
        SecureWipe(region.edited);
    }
    regions.clear();
}

// One conflict of the whole texts: what remains when libgit2 cannot split them.
TextMerge::Result WholeConflict(const QByteArray *base, const QByteArray &ours, const QByteArray &theirs)
{
    TextMerge::Result result;
    TextMerge::Region region;
    region.conflict = true;
    region.hasBase = base != nullptr;
    if (base)
        region.base = QByteArray(base->constData(), base->size());
    region.ours = QByteArray(ours.constData(), ours.size());
    region.theirs = QByteArray(theirs.constData(), theirs.size());
    result.regions.push_back(std::move(region));
    return result;
}

TextMerge::Result CleanResult(const QByteArray &ours, QByteArray merged)
{
    TextMerge::Result result;
    result.clean = true;
    result.merged = std::move(merged);
    result.linesMerged = TextMerge::ChangedLines(ours, result.merged);
    return result;
}

TextMerge::Result RunAndParse(const QByteArray *base, const QByteArray &ours, const QByteArray &theirs)
{
    // Markers longer than any run of marker characters that starts a line of the texts: a
    // marker line of the output is then always libgit2's own.
    qsizetype longest = std::max(LongestMarkerRun(ours), LongestMarkerRun(theirs));
    if (base)
        longest = std::max(longest, LongestMarkerRun(*base));
    const qsizetype markerSize = std::max<qsizetype>(32, longest + 1);
    if (markerSize > 0xffff)
        return WholeConflict(base, ours, theirs);

    const QByteArray empty;
    MergeOutput output;
    // With a common version the conflicts show its lines too (zealous diff3: the lines
    // both sides agree on stay outside); without one git's own splitting into the blocks
    // that differ.
    const unsigned int style = base ? GIT_MERGE_FILE_STYLE_ZDIFF3 : GIT_MERGE_FILE_STYLE_MERGE;
    if (!RunMerge(output, base ? *base : empty, ours, theirs, style, static_cast<unsigned short>(markerSize),
                  "base", "ours", "theirs")) {
        TextMerge::Result failed;
        failed.ok = false;
        return failed;
    }
    const char *data = output.result.ptr;
    const qsizetype size = qsizetype(output.result.len);
    if (output.result.automergeable)
        return CleanResult(ours, Piece(data, 0, size));

    TextMerge::Result result;
    if (!ParseRegions(data, size, markerSize, base != nullptr, result.regions)) {
        WipeRegions(result.regions);
        return WholeConflict(base, ours, theirs);
    }
    if (!result.regions.empty() && result.regions.back().conflict) {
        TextMerge::Region &last = result.regions.back();
        DropAddedLineEnd(last.ours, ours);
        DropAddedLineEnd(last.theirs, theirs);
        if (base)
            DropAddedLineEnd(last.base, *base);
    }
    return result;
}

// Gives the marker lines of git-style markers text that end in LF alone a CR before it.
void EndMarkersWithCrLf(QByteArray &text, const TextMerge::Labels &labels)
{
    const QByteArray markers[] = {"<<<<<<< " + labels.ours, "=======", ">>>>>>> " + labels.theirs};
    qsizetype extra = 0;
    const auto isMarker = [&](qsizetype begin, qsizetype end) {
        const QByteArrayView line(text.constData() + begin, end - begin);
        for (const QByteArray &marker : markers) {
            if (line == marker)
                return true;
        }
        return false;
    };
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype newline = text.indexOf('\n', at);
        if (newline < 0)
            break;
        if (isMarker(at, newline))
            ++extra;
        at = newline + 1;
    }
    if (extra == 0)
        return;
    QByteArray out;
    out.reserve(text.size() + extra); // one allocation: no unwiped copy left behind by growing
    for (qsizetype at = 0; at < text.size();) {
        qsizetype newline = text.indexOf('\n', at);
        const qsizetype end = newline < 0 ? text.size() : newline;
        out.append(text.constData() + at, end - at);
        if (newline >= 0)
            out.append(isMarker(at, end) ? "\r\n" : "\n");
        at = newline < 0 ? text.size() : newline + 1;
    }
    SecureWipe(text);
    text = std::move(out);
}

int HunkLines(const git_diff_delta *, const git_diff_hunk *hunk, void *payload)
{
    *static_cast<int *>(payload) += std::max(hunk->old_lines, hunk->new_lines);
    return 0;
}

} // namespace

TextMerge::Result::~Result()
{
    SecureWipe(merged);
    WipeRegions(regions);
}

int TextMerge::Result::conflicts() const
{
    return int(std::count_if(regions.begin(), regions.end(), [](const Region &region) { return region.conflict; }));
}

int TextMerge::Result::openConflicts() const
{
    return int(std::count_if(regions.begin(), regions.end(), [](const Region &region) {
        return region.conflict && region.choice == Choice::Open;
    }));
}

TextMerge::Result TextMerge::Merge(const QByteArray &base, const QByteArray &ours, const QByteArray &theirs)
{
    return RunAndParse(&base, ours, theirs);
}

TextMerge::Result TextMerge::TwoWay(const QByteArray &ours, const QByteArray &theirs)
{
    if (ours == theirs)
        return CleanResult(ours, QByteArray(ours.constData(), ours.size()));
    // Against an empty common version an empty side would count as unchanged, and the
    // other side's text would win without a question.
    if (ours.isEmpty() || theirs.isEmpty())
        return WholeConflict(nullptr, ours, theirs);
    return RunAndParse(nullptr, ours, theirs);
}

QByteArray TextMerge::Markers(const QByteArray &base, const QByteArray &ours, const QByteArray &theirs,
                              const Labels &labels, bool hasBase)
{
    const QByteArray empty;
    if (!hasBase && ours != theirs && (ours.isEmpty() || theirs.isEmpty())) {
        const char *lineEnd = (ours + theirs).contains("\r\n") ? "\r\n" : "\n";
        QByteArray text;
        text.reserve(ours.size() + theirs.size() + labels.ours.size() + labels.theirs.size() + 40);
        text += "<<<<<<< " + labels.ours + lineEnd + ours;
        if (!ours.isEmpty() && !ours.endsWith('\n'))
            text += lineEnd;
        text += QByteArray("=======") + lineEnd + theirs;
        if (!theirs.isEmpty() && !theirs.endsWith('\n'))
            text += lineEnd;
        text += ">>>>>>> " + labels.theirs + lineEnd;
        return text;
    }
    MergeOutput output;
    if (!RunMerge(output, hasBase ? base : empty, ours, theirs, GIT_MERGE_FILE_STYLE_MERGE, 7,
                  labels.base.constData(), labels.ours.constData(), labels.theirs.constData()))
        return QByteArray();
    QByteArray text = Piece(output.result.ptr, 0, qsizetype(output.result.len));
    // Against the empty common version git ends its marker lines with LF alone, whatever
    // the texts' line ends; texts of CR LF lines get CR LF marker lines, as with one.
    if (!hasBase && ours.contains("\r\n") && theirs.contains("\r\n"))
        EndMarkersWithCrLf(text, labels);
    return text;
}

QByteArray TextMerge::Assemble(const std::vector<Region> &regions)
{
    qsizetype size = 0;
    for (const Region &region : regions)
        size += region.common.size() + region.ours.size() + region.theirs.size() + region.edited.size() + 2;
    QByteArray text;
    text.reserve(size); // one allocation: no unwiped copy left behind by growing
    for (const Region &region : regions) {
        if (!region.conflict) {
            text += region.common;
            continue;
        }
        switch (region.choice) {
        case Choice::Open:
        case Choice::Ours:
            text += region.ours;
            break;
        case Choice::Theirs:
            text += region.theirs;
            break;
        case Choice::Both:
            text += region.ours;
            if (!region.ours.isEmpty() && !region.ours.endsWith('\n') && !region.theirs.isEmpty())
                text += (region.ours.contains("\r\n") || region.theirs.contains("\r\n")) ? "\r\n" : "\n";
            text += region.theirs;
            break;
        case Choice::Edited:
            text += region.edited;
            break;
        }
    }
    return text;
}

int TextMerge::ChangedLines(const QByteArray &before, const QByteArray &after)
{
    if (before == after)
        return 0;
    InitLibgit2();
    git_diff_options options{};
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    options.context_lines = 0;
    options.interhunk_lines = 0;
    options.flags = GIT_DIFF_FORCE_TEXT;
    int lines = 0;
    if (git_diff_buffers(before.constData(), size_t(before.size()), nullptr, after.constData(),
                         size_t(after.size()), nullptr, &options, nullptr, nullptr, HunkLines, nullptr, &lines) != 0)
        return 0;
    return lines;
}
