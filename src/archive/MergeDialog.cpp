/*
 * Lets the user settle the conflicts of a merge one at a time: both sides stand read-only above an
 * editable result. Choices and edits go straight into the regions of the caller's merge result,
 * which the caller assembles into the merged text once the dialog is accepted. The side buttons
 * pass through Take, typing through ResultEdited, and ShowConflict fills the panes again from the
 * region. A flag tells the dialog's own filling of the panes from the user's typing. Accepting is
 * held back while a conflict is open, and the panes are emptied when the dialog ends.
 */
#include "archive/MergeDialog.h"

#include "app/CArchiveApp.h"
#include "core/store/SecureWipe.h"
#include "core/time/TimeText.h"
#include "framework/CDialog.h"
#include "resources/CLanguage.h"
#include "resources/ResourceIds.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Lines stay unwrapped in a fixed-width font, so one line of the archive is one line on the
// screen. Undo is kept for the editable pane alone.
QPlainTextEdit *TextPane(QWidget *parent, const QString &objectName, const QString &accessibleName, bool readOnly)
{
    auto *pane = new QPlainTextEdit(parent);
    pane->setObjectName(objectName);
    pane->setAccessibleName(accessibleName);
    pane->setReadOnly(readOnly);
    pane->setTabChangesFocus(true); // keyboard users leave it with Tab
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    pane->setFont(mono);
    pane->setUndoRedoEnabled(!readOnly);
    return pane;
}

QLabel *PaneLabel(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// Keeps working on the caller's merge, not on a copy, so that result must outlive the dialog.
// After a cancel the choices made so far are still in it.
MergeDialog::MergeDialog(const CLanguage &language, TextMerge::Result &merge, const ArchiveText::Format &format,
                         const QDateTime &otherTime, QWidget *parent)
    : QDialog(parent, DialogFrameFlags())
    , m_language(language)
    , m_merge(merge)
    , m_format(format)
{
    setObjectName(QStringLiteral("mergeDialog"));
    setWindowTitle(language.LoadText(Str::MergeTitle));
    if (CAppBase *app = AfxGetApp())
        app->AddHelpKey(this, Help::Merge);
    // Regions without a conflict are passed over. With conflicts at regions 1 and 4 the list is
    // {1, 4}, and the dialog counts them as conflicts 0 and 1.
    for (size_t index = 0; index < m_merge.regions.size(); ++index) {
        if (m_merge.regions[index].conflict)
            m_conflicts.push_back(index);
    }

    auto *intro = new QLabel(language.LoadText(Str::MergeIntro), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);

    m_position = new QLabel(this);
    m_position->setObjectName(QStringLiteral("mergePosition"));
    QFont bold = m_position->font();
    bold.setBold(true);
    m_position->setFont(bold);
    m_previous = new QPushButton(language.LoadText(Str::MergePrevious), this);
    m_previous->setObjectName(QStringLiteral("mergePrevious"));
    m_next = new QPushButton(language.LoadText(Str::MergeNext), this);
    m_next->setObjectName(QStringLiteral("mergeNext"));
    m_left = new QLabel(this);
    m_left->setObjectName(QStringLiteral("mergeLeft"));
    m_left->setTextFormat(Qt::PlainText);
    m_left->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_ours = TextPane(this, QStringLiteral("mergeOurs"), language.LoadText(Str::NameMergeOurs), true);
    m_theirs = TextPane(this, QStringLiteral("mergeTheirs"), language.LoadText(Str::NameMergeTheirs), true);
    m_result = TextPane(this, QStringLiteral("mergeResult"), language.LoadText(Str::NameMergeResult), false);
    // Seen while the result is empty, as ShowConflict leaves it for a conflict not yet decided.
    m_result->setPlaceholderText(language.LoadText(Str::MergeUndecided));
    const QString saved = TimeText::Of(otherTime);
    QLabel *oursLabel = PaneLabel(this, language.LoadText(Str::MergeOursLabel), m_ours);
    QLabel *theirsLabel = PaneLabel(this, language.FormatMessageText(Str::MergeTheirsLabel, {saved}), m_theirs);
    QLabel *resultLabel = PaneLabel(this, language.LoadText(Str::MergeKeepsLabel), m_result);
    m_theirs->setAccessibleDescription(theirsLabel->text());

    auto *useOurs = new QPushButton(language.LoadText(Str::MergeUseOurs), this);
    useOurs->setObjectName(QStringLiteral("mergeUseOurs"));
    auto *useTheirs = new QPushButton(language.LoadText(Str::MergeUseTheirs), this);
    useTheirs->setObjectName(QStringLiteral("mergeUseTheirs"));
    auto *useBoth = new QPushButton(language.LoadText(Str::MergeUseBoth), this);
    useBoth->setObjectName(QStringLiteral("mergeUseBoth"));
    // Push buttons in a dialog are auto-default otherwise, and Enter could then take a side or
    // change the conflict shown.
    for (QPushButton *button : {m_previous, m_next, useOurs, useTheirs, useBoth})
        button->setAutoDefault(false);

    auto *buttons = new QDialogButtonBox(this);
    m_save = buttons->addButton(language.LoadText(Str::MergeSave), QDialogButtonBox::AcceptRole);
    m_save->setObjectName(QStringLiteral("mergeSave"));
    QPushButton *cancel = buttons->addButton(language.LoadText(Str::MergeCancel), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("mergeCancel"));

    auto *navigation = new QHBoxLayout;
    navigation->addWidget(m_position);
    navigation->addWidget(m_previous);
    navigation->addWidget(m_next);
    navigation->addStretch(1);
    navigation->addWidget(m_left);

    auto *sides = new QGridLayout;
    sides->addWidget(oursLabel, 0, 0);
    sides->addWidget(theirsLabel, 0, 1);
    sides->addWidget(m_ours, 1, 0);
    sides->addWidget(m_theirs, 1, 1);
    sides->addWidget(useOurs, 2, 0, Qt::AlignLeft);
    sides->addWidget(useTheirs, 2, 1, Qt::AlignLeft);
    sides->setColumnStretch(0, 1);
    sides->setColumnStretch(1, 1);

    auto *both = new QHBoxLayout;
    both->addWidget(resultLabel, 1);
    both->addWidget(useBoth);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(navigation);
    layout->addLayout(sides, 1);
    layout->addLayout(both);
    layout->addWidget(m_result, 1);
    layout->addWidget(buttons);

    setTabOrder(m_ours, useOurs);
    setTabOrder(useOurs, m_theirs);
    setTabOrder(m_theirs, useTheirs);
    setTabOrder(useTheirs, useBoth);
    setTabOrder(useBoth, m_result);

    // At least 110 average characters wide, more if the layout asks for it, and 34 text lines
    // high.
    const int character = fontMetrics().averageCharWidth();
    resize(qMax(sizeHint().width(), character * 110), fontMetrics().height() * 34);

    connect(useOurs, &QPushButton::clicked, this, &MergeDialog::TakeOurs);
    connect(useTheirs, &QPushButton::clicked, this, &MergeDialog::TakeTheirs);
    connect(useBoth, &QPushButton::clicked, this, &MergeDialog::TakeBoth);
    connect(m_previous, &QPushButton::clicked, this, &MergeDialog::ShowPrevious);
    connect(m_next, &QPushButton::clicked, this, &MergeDialog::ShowNext);
    connect(m_result, &QPlainTextEdit::textChanged, this, &MergeDialog::ResultEdited);
    connect(buttons, &QDialogButtonBox::accepted, this, &MergeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MergeDialog::reject);

    ShowConflict(0);
    useOurs->setFocus(Qt::OtherFocusReason);
}

MergeDialog::~MergeDialog()
{
    WipeTexts();
}

// Takes a position among the conflicts, not among the regions. There is no range check here:
// callers pass m_current or an index already kept within the list.
TextMerge::Region &MergeDialog::Conflict(int index)
{
    return m_merge.regions[m_conflicts[size_t(index)]];
}

// Turns a block's bytes into pane text. CRLF becomes a plain line feed first, so that taking off
// one character removes the whole last line end: "a\r\nb\r\n" is shown as "a\nb". ResultEdited
// puts that line end back.
QString MergeDialog::Decoded(const QByteArray &bytes) const
{
    QString text = ArchiveText::DecodeAs(bytes, m_format.codec);
    if (m_format.crlf)
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The panes end at the block's last line, not on an empty line after it.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

void MergeDialog::ShowConflict(int index)
{
    if (m_conflicts.empty())
        return;
    // Previous and Next may ask for one step too far: of 3 conflicts, -1 gives 0 and 3 gives 2.
    // The empty list has returned above, since its upper bound would be -1.
    m_current = qBound(0, index, int(m_conflicts.size()) - 1);
    const TextMerge::Region &region = Conflict(m_current);
    // Filling the result pane emits textChanged. Without the flag ResultEdited would mark a
    // conflict as edited merely because it was shown.
    m_filling = true;
    QString ours = Decoded(region.ours), theirs = Decoded(region.theirs);
    m_ours->setPlainText(ours);
    m_theirs->setPlainText(theirs);
    QString kept;
    switch (region.choice) {
    case TextMerge::Choice::Open:
        break;
    case TextMerge::Choice::Ours:
        kept = ours;
        break;
    case TextMerge::Choice::Theirs:
        kept = theirs;
        break;
    // Ours comes first. Decoded took the last line end off, so one is put between the sides: "a"
    // and "b" give "a\nb". An empty side adds no blank line.
    case TextMerge::Choice::Both:
        kept = ours.isEmpty() ? theirs : theirs.isEmpty() ? ours : ours + QLatin1Char('\n') + theirs;
        break;
    case TextMerge::Choice::Edited:
        kept = Decoded(region.edited);
        break;
    }
    m_result->setPlainText(kept);
    SecureWipe(ours);
    SecureWipe(theirs);
    SecureWipe(kept);
    m_filling = false;
    m_position->setText(m_language.FormatMessageText(
        Str::MergeConflictOf, {QString::number(m_current + 1), QString::number(m_conflicts.size())}));
    UpdateState();
}

// Records the choice for the conflict shown and drops what was typed for it before, then moves on
// to an open conflict. If none is left, the one just decided stays in view with its result.
void MergeDialog::Take(TextMerge::Choice choice)
{
    if (m_conflicts.empty())
        return;
    TextMerge::Region &region = Conflict(m_current);
    region.choice = choice;
    SecureWipe(region.edited);
    region.edited.clear();
    ShowConflict(m_current);
    // On to the next conflict still open, if any.
    for (int step = 1; step < int(m_conflicts.size()); ++step) {
        // Wraps round past the end and leaves out the current one: at conflict 2 of 0 to 3 it
        // looks at 3, 0, 1. ShowConflict changes m_current, so the loop has to end right after it.
        const int index = (m_current + step) % int(m_conflicts.size());
        if (Conflict(index).choice == TextMerge::Choice::Open) {
            ShowConflict(index);
            break;
        }
    }
}

void MergeDialog::TakeOurs()
{
    Take(TextMerge::Choice::Ours);
}

void MergeDialog::TakeTheirs()
{
    Take(TextMerge::Choice::Theirs);
}

void MergeDialog::TakeBoth()
{
    Take(TextMerge::Choice::Both);
}

void MergeDialog::ShowPrevious()
{
    ShowConflict(m_current - 1);
}

void MergeDialog::ShowNext()
{
    ShowConflict(m_current + 1);
}

// Runs on each change of the result pane and stores its whole text in the region, so moving to
// another conflict loses nothing. Emptying the pane counts as a decision too: the block then keeps
// no lines.
void MergeDialog::ResultEdited()
{
    if (m_filling || m_conflicts.empty())
        return;
    TextMerge::Region &region = Conflict(m_current);
    QString text = m_result->toPlainText();
    SecureWipe(region.edited);
    // The edited lines end as every line of the block does, with a line end; lines that
    // are gone altogether leave nothing.
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    // Encoded with the format that Decoded reads with, so the bytes come back as the same text
    // when this conflict is shown again.
    region.edited = ArchiveText::Encode(text, m_format);
    SecureWipe(text);
    region.choice = TextMerge::Choice::Edited;
    UpdateState();
}

// Needed after each change of a choice or of the conflict shown. Save depends on the open
// conflicts of the whole merge, the two arrows on the position: at the last of 3, 2 + 1 < 3 fails
// and Next goes grey.
void MergeDialog::UpdateState()
{
    const int open = m_merge.openConflicts();
    m_left->setText(open == 0   ? m_language.LoadText(Str::MergeLeftNone)
                    : open == 1 ? m_language.LoadText(Str::MergeLeftOne)
                                : m_language.FormatMessageText(Str::MergeLeftMany, {QString::number(open)}));
    m_save->setEnabled(open == 0);
    m_previous->setEnabled(m_current > 0);
    m_next->setEnabled(m_current + 1 < int(m_conflicts.size()));
}

void MergeDialog::WipeTexts()
{
    // Clearing the result pane emits textChanged as well. Unguarded, it would replace the last
    // shown conflict's choice with an empty edit just before the caller assembles the text.
    m_filling = true;
    for (QPlainTextEdit *pane : {m_ours, m_theirs, m_result}) {
        if (pane)
            pane->clear();
    }
    m_filling = false;
}

// Both accept and reject end here, so the panes are emptied whichever way the user leaves. The
// destructor does it again for a dialog destroyed without having been ended.
void MergeDialog::done(int result)
{
    // Checked besides the disabled Save button, as accept can be called without it. A cancel
    // passes with conflicts open.
    if (result == Accepted && m_merge.openConflicts() != 0)
        return;
    WipeTexts();
    QDialog::done(result);
}
