#include "archive/CHistoryDlg.h"

#include "app/CArchiveApp.h"
#include "archive/CPwdOnly.h"
#include "archive/HistoryViews.h"
#include "archive/ShortcutMark.h"
#include "core/archive/ArchiveText.h"
#include "core/history/TextDiff.h"
#include "core/store/ArchiveFile.h"
#include "core/store/SecureWipe.h"
#include "framework/CDialog.h"
#include "framework/FocusReturn.h"
#include "resources/ResourceIds.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

enum Column { TimeColumn, SizeColumn, LinesColumn };

const QChar kMinus(0x2212);


QString linesText(int added, int removed)
{
    return QStringLiteral("+%1 %2%3").arg(added).arg(kMinus).arg(removed);
}

// A line of a text as the editor shows it: without the CR of its line end.
QString shownLine(const QByteArray &line, ArchiveText::Codec codec)
{
    QByteArrayView bytes(line);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return ArchiveText::DecodeAs(bytes, codec);
}

} // namespace

CHistoryDlg::CHistoryDlg(const QString &archivePath, const QString &archiveName, const ArchiveKey &key,
                         const QByteArray &openText, const QFont &font, QWidget *parent)
    : QDialog(parent, DialogFrameFlags())
    , m_pApp(theApp())
    , m_strArchivePath(archivePath)
    , m_strArchiveName(archiveName)
    , m_key(key)
    , m_openText(openText)
{
    ReadList(); // first: the newest version's differences are worked out while the window is made
    setObjectName(QStringLiteral("historyDialog"));
    const CLanguage &language = m_pApp->Language();
    setWindowTitle(language.FormatMessageText(Str::HistoryTitle, {archiveName}));
    m_pApp->AddHelpKey(this, Help::History);

    // The rows' texts are made when a row is painted, not for every version at the start.
    m_table = new HistoryTable({language.LoadText(Str::HistoryColumnTime), language.LoadText(Str::HistoryColumnSize),
                                language.LoadText(Str::HistoryColumnLines)},
                               [this](int row, int column) { return CellText(row, column); }, this);
    m_table->m_rightAligned = {SizeColumn};
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("historyVersions"));
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setModel(m_table);
    m_list->header()->setStretchLastSection(true);
    m_listLabel = new QLabel(language.LoadText(Str::HistoryVersions), this);
    m_listLabel->setBuddy(m_list);
    m_list->setAccessibleName(WithoutShortcutMark(m_listLabel->text()));

    // The version's text and its differences in views of their own, so that Compare and
    // back show what is there already. They lay out only the lines in sight.
    auto makeView = [this, &font](const QString &name, const QString &caption) {
        auto *view = new HistoryLineView(font, this);
        view->setObjectName(name);
        view->setAccessibleName(WithoutShortcutMark(caption));
        return view;
    };
    m_view = makeView(QStringLiteral("historyText"), language.LoadText(Str::HistoryText));
    m_diffView = makeView(QStringLiteral("historyDifferences"), language.LoadText(Str::HistoryDifferences));
    m_views = new QStackedWidget(this);
    m_views->addWidget(m_view);
    m_views->addWidget(m_diffView);
    m_viewLabel = new QLabel(language.LoadText(Str::HistoryText), this);
    m_viewLabel->setBuddy(m_view);

    m_compare = new QPushButton(language.LoadText(Str::HistoryCompare), this);
    m_compare->setObjectName(QStringLiteral("historyCompare"));
    m_compare->setCheckable(true);
    m_compare->setAutoDefault(false);
    m_use = new QPushButton(language.LoadText(Str::HistoryUse), this);
    m_use->setObjectName(QStringLiteral("historyUse"));
    m_use->setAutoDefault(false);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(m_compare, QDialogButtonBox::ActionRole);
    buttons->addButton(m_use, QDialogButtonBox::ActionRole);
    QPushButton *close = buttons->addButton(language.LoadText(Str::HistoryClose), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("historyClose"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_listLabel);
    layout->addWidget(m_list, 2);
    layout->addWidget(m_viewLabel);
    layout->addWidget(m_views, 3);
    layout->addWidget(buttons);
    resize(640, 560);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CHistoryDlg::OnSelectionChanged);
    connect(m_compare, &QPushButton::clicked, this, &CHistoryDlg::OnCompare);
    connect(m_use, &QPushButton::clicked, this, &CHistoryDlg::OnUse);
    connect(m_list, &QTreeView::activated, this, &CHistoryDlg::ShowSelected); // Enter asks again

    // The lines of each version are counted while the window is open, one version at a
    // time, so that it shows at once however many versions there are.
    m_countTimer = new QTimer(this);
    m_countTimer->setSingleShot(true);
    m_countTimer->setInterval(0);
    connect(m_countTimer, &QTimer::timeout, this, &CHistoryDlg::FillNextCount);

    FillList();
    m_list->setFocus(Qt::OtherFocusReason);
}

CHistoryDlg::~CHistoryDlg()
{
    StopDiff();
    WipeShown(); // the keys wipe themselves
    SecureWipe(m_shownText);
    SecureWipe(m_openText);
    SecureWipe(m_chosen);
}

int CHistoryDlg::DoModal()
{
    const FocusReturn focusReturn(parentWidget());
    return exec();
}

void CHistoryDlg::done(int result)
{
    m_countTimer->stop();
    StopDiff();
    WipeShown(); // nothing deciphered outlives the window, whoever ends it
    SecureWipe(m_shownText);
    m_shownText.clear();
    m_nShownRow = -1;
    QDialog::done(result);
}

QByteArray CHistoryDlg::TakeChosenText()
{
    return std::exchange(m_chosen, QByteArray());
}

int CHistoryDlg::VersionCount() const
{
    return int(m_rows.size());
}

QString CHistoryDlg::RowText(int row, int column) const
{
    return m_table->index(row, column).data().toString();
}

QString CHistoryDlg::ShownText() const
{
    return static_cast<HistoryLineView *>(m_views->currentWidget())->Lines().Text();
}

void CHistoryDlg::SelectRow(int row)
{
    m_list->setCurrentIndex(m_table->index(row, 0));
}

int CHistoryDlg::CurrentRow() const
{
    return m_list->currentIndex().row();
}

QString CHistoryDlg::CellText(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const Row &entry = m_rows.at(row);
    switch (column) {
    case TimeColumn:
        if (entry.timeText.isEmpty())
            entry.timeText = ArchiveHistory::DisplayTime(entry.version);
        return entry.timeText;
    case SizeColumn:
        if (entry.sizeText.isEmpty())
            entry.sizeText =
                m_pApp->Language().FormatMessageText(Str::HistoryBytes, {QLocale().toString(entry.version.size)});
        return entry.sizeText;
    case LinesColumn:
        if (entry.added >= 0)
            return linesText(entry.added, entry.removed);
        return entry.otherPassword ? QStringLiteral("?") : QStringLiteral("…");
    default:
        return {};
    }
}

void CHistoryDlg::FillAllCounts()
{
    while (m_nNextCount < m_rows.size())
        FillNextCount();
}

void CHistoryDlg::ReadList()
{
    for (const ArchiveHistory::Version &version : ArchiveHistory::Versions(m_strArchivePath)) {
        if (version.deleted)
            continue; // an archive of this name deleted before: Deleted archives... has it
        Row row;
        row.version = version;
        m_rows.append(row);
    }
    // The newest is shown at once (one under another password asks only when chosen): it
    // is read now, and its differences are worked out beside the making of the window.
    if (!m_rows.isEmpty() && ReadVersion(0, m_shownText, false) == ArchiveFile::Code::Ok) {
        m_nShownRow = 0;
        StartDiff(0);
    }
}

void CHistoryDlg::FillList()
{
    const CLanguage &language = m_pApp->Language();
    const QLocale locale;
    m_table->SetRowCount(int(m_rows.size()));
    // The columns as wide as their longest text can be, without measuring every row.
    const QFontMetrics metrics(m_list->font());
    const QString sampleTime = QStringLiteral("2027-12-31 23:59:59");
    m_list->setColumnWidth(TimeColumn, metrics.horizontalAdvance(sampleTime + QStringLiteral("MM")));
    m_list->setColumnWidth(SizeColumn,
                           metrics.horizontalAdvance(language.FormatMessageText(Str::HistoryBytes, {locale.toString(99999999)})
                                                     + QStringLiteral("MM")));
    const bool any = !m_rows.isEmpty();
    m_compare->setEnabled(false);
    m_use->setEnabled(false);
    if (!any) {
        ShowMessage(m_view, language.LoadText(Str::HistoryNone));
        return;
    }
    m_bAsk = false;
    SelectRow(0);
    m_bAsk = true;
    m_countTimer->start();
}

void CHistoryDlg::FillNextCount()
{
    while (m_nNextCount < m_rows.size() && m_rows.at(m_nNextCount).added >= 0)
        ++m_nNextCount;
    if (m_nNextCount >= m_rows.size())
        return;
    const int row = m_nNextCount++;
    if (row == m_nDiffingRow || row == m_nDiffRowReady) {
        TextDiff::Result diff;
        if (TakeDiff(row, diff)) {
            m_rows[row].added = diff.added;
            m_rows[row].removed = diff.removed;
            // Kept for Compare.
            m_diff = std::move(diff);
            m_nDiffRowReady = row;
            ShowLines(row);
            if (m_nNextCount < m_rows.size() && isVisible())
                m_countTimer->start();
            return;
        }
    }
    QByteArray text;
    if (ReadVersion(row, text, false) == ArchiveFile::Code::Ok) {
        const TextDiff::Result counts = TextDiff::Compare(text, m_openText, false);
        m_rows[row].added = counts.added;
        m_rows[row].removed = counts.removed;
    }
    SecureWipe(text);
    ShowLines(row);
    if (m_nNextCount < m_rows.size() && isVisible())
        m_countTimer->start();
}

ArchiveFile::Code CHistoryDlg::ReadVersion(int row, QByteArray &text, bool ask)
{
    Row &entry = m_rows[row];
    ArchiveFile::ReadResult read = ArchiveFile::Read(entry.version.path, entry.ownKey ? entry.key : m_key);
    while (read.code == ArchiveFile::Code::WrongPassword && read.FormatKnown()) {
        entry.otherPassword = true;
        ShowLines(row);
        if (!ask)
            return read.code;
        CPwdOnly prompt(this);
        prompt.m_strArchiveName = m_pApp->Language().FormatMessageText(
            Str::HistoryPasswordFor, {m_strArchiveName, ArchiveHistory::DisplayTime(entry.version)});
        if (prompt.DoModal() != IDOK)
            return read.code;
        entry.key = ArchiveKey::FromText(prompt.m_strPassword);
        entry.ownKey = true;
        SecureWipe(prompt.m_strPassword);
        read = ArchiveFile::Read(entry.version.path, entry.key);
    }
    if (read.code == ArchiveFile::Code::Ok) {
        entry.otherPassword = false;
        text = std::move(read.text);
    }
    SecureWipe(read.text);
    return read.code;
}

void CHistoryDlg::ShowLines(int row)
{
    if (m_table) // not before the window is made
        m_table->RowChanged(row);
}

void CHistoryDlg::OnSelectionChanged()
{
    ShowSelected();
}

void CHistoryDlg::OnCompare()
{
    m_bComparing = m_compare->isChecked();
    ShowSelected();
}

void CHistoryDlg::OnUse()
{
    const int row = CurrentRow();
    if (row < 0 || row != m_nShownRow)
        return;
    SecureWipe(m_chosen);
    m_chosen = m_shownText;
    m_chosen.detach();
    accept();
}

void CHistoryDlg::ShowSelected()
{
    const CLanguage &language = m_pApp->Language();
    HistoryLineView *view = m_bComparing ? m_diffView : m_view;
    const QString caption = language.LoadText(m_bComparing ? Str::HistoryDifferences : Str::HistoryText);
    if (m_viewLabel->text() != caption)
        m_viewLabel->setText(caption);
    m_viewLabel->setBuddy(view);
    const bool hadFocus = m_views->currentWidget()->hasFocus();
    m_views->setCurrentWidget(view);
    if (hadFocus)
        view->setFocus(Qt::OtherFocusReason);
    const int row = CurrentRow();
    if (row < 0)
        return;
    // The version chosen stays deciphered while it is chosen: Compare and Use take it from
    // here, and it is wiped when another is chosen or the window goes; so do the views.
    if (row != m_nShownRow) {
        StopDiff();
        SecureWipe(m_shownText);
        m_shownText.clear();
        m_nShownRow = -1;
        WipeShown();
    }
    if ((m_bComparing ? m_nDiffRow : m_nTextRow) == row)
        return; // shown already
    ArchiveFile::Code code = ArchiveFile::Code::Ok;
    if (m_nShownRow < 0) {
        code = ReadVersion(row, m_shownText, m_bAsk);
        if (code == ArchiveFile::Code::Ok) {
            m_nShownRow = row;
            if (!m_bComparing)
                StartDiff(row);
        }
    }
    const QByteArray &text = m_shownText;
    const bool opened = code == ArchiveFile::Code::Ok;
    m_compare->setEnabled(opened);
    m_use->setEnabled(opened);
    if (!opened) {
        ShowMessage(view, code == ArchiveFile::Code::WrongPassword
                              ? language.LoadText(Str::HistoryOtherPassword)
                              : language.FormatText(Str::DecryptError, {ArchiveFile::CodeNumber(code)}));
        return;
    }
    if (m_rows.at(row).added < 0 && m_rows.at(row).ownKey) {
        // Its password was just given: its lines are counted now (the others' one by one
        // while the window is open).
        const TextDiff::Result counts = TextDiff::Compare(text, m_openText, false);
        m_rows[row].added = counts.added;
        m_rows[row].removed = counts.removed;
        ShowLines(row);
    }
    if (m_bComparing) {
        ShowDiff(row, text);
        m_nDiffRow = row;
    } else {
        QString shown;
        if (!TakeDecoded(row, shown))
            shown = ArchiveText::Decode(text, nullptr);
        m_view->Show(shown);
        m_nTextRow = row;
    }
}

void CHistoryDlg::StartDiff(int row)
{
    StopDiff();
    // The thread has a copy of its own, wiped when it is done; the open text stays as it is
    // while the window is open, and the window waits for the thread before it wipes it.
    QByteArray text(m_shownText.constData(), m_shownText.size());
    const QByteArray *open = &m_openText;
    std::promise<QString> decoded; // the text for its view, first
    m_decoding = decoded.get_future();
    m_diffing = std::async(std::launch::async, [text = std::move(text), open, decoded = std::move(decoded)]() mutable {
        decoded.set_value(ArchiveText::Decode(text, nullptr));
        TextDiff::Result diff = TextDiff::Compare(text, *open);
        SecureWipe(text);
        return diff;
    });
    m_nDiffingRow = row;
}

bool CHistoryDlg::TakeDecoded(int row, QString &text)
{
    if (!m_decoding.valid() || m_nDiffingRow != row)
        return false;
    text = m_decoding.get();
    return true;
}

void CHistoryDlg::DropDecoded()
{
    if (m_decoding.valid()) {
        QString text = m_decoding.get();
        SecureWipe(text);
    }
}

bool CHistoryDlg::TakeDiff(int row, TextDiff::Result &diff)
{
    DropDecoded();
    if (m_diffing.valid()) {
        TextDiff::Result done = m_diffing.get();
        if (m_nDiffingRow == row) {
            m_nDiffingRow = -1;
            diff = std::move(done);
            return true;
        }
        TextDiff::Wipe(done);
        m_nDiffingRow = -1;
    }
    if (m_nDiffRowReady == row) {
        diff = std::move(m_diff);
        m_diff = TextDiff::Result();
        m_nDiffRowReady = -1;
        return true;
    }
    return false;
}

void CHistoryDlg::StopDiff()
{
    DropDecoded();
    if (m_diffing.valid()) {
        TextDiff::Result done = m_diffing.get();
        TextDiff::Wipe(done);
    }
    m_nDiffingRow = -1;
    TextDiff::Wipe(m_diff);
    m_diff = TextDiff::Result();
    m_nDiffRowReady = -1;
}

void CHistoryDlg::ShowDiff(int row, const QByteArray &versionText)
{
    // From the version to the open text: what the open text adds and removes. Each line
    // has its mark in front (a screen reader reads it); added and removed lines have their
    // colour.
    TextDiff::Result diff;
    if (!TakeDiff(row, diff))
        diff = TextDiff::Compare(versionText, m_openText);
    else if (m_rows.at(row).added < 0) {
        m_rows[row].added = diff.added;
        m_rows[row].removed = diff.removed;
        ShowLines(row);
    }
    if (!diff.ok || diff.hunks.isEmpty()) {
        TextDiff::Wipe(diff);
        ShowMessage(m_diffView, m_pApp->Language().LoadText(Str::HistoryNoDifferences));
        return;
    }
    const ArchiveText::Codec codec =
        ArchiveText::CodecOf(m_openText) == ArchiveText::Codec::System ? ArchiveText::CodecOf(versionText)
                                                                        : ArchiveText::Codec::Windows1252;
    QString shown;
    QList<HistoryLines::Kind> kinds; // of each line of the view
    for (const TextDiff::Hunk &hunk : std::as_const(diff.hunks)) {
        if (!kinds.isEmpty()) {
            shown += QStringLiteral("\n\u22ef");
            kinds.append(HistoryLines::Same);
        }
        for (const TextDiff::Line &line : hunk.lines) {
            if (!kinds.isEmpty())
                shown += QLatin1Char('\n');
            switch (line.kind) {
            case TextDiff::Line::Added:
                shown += QStringLiteral("+ ");
                kinds.append(HistoryLines::Added);
                break;
            case TextDiff::Line::Removed:
                shown += kMinus + QLatin1Char(' ');
                kinds.append(HistoryLines::Removed);
                break;
            case TextDiff::Line::Same:
                shown += QStringLiteral("  ");
                kinds.append(HistoryLines::Same);
                break;
            }
            shown += shownLine(line.text, codec);
        }
    }
    TextDiff::Wipe(diff);
    m_diffView->Show(shown, std::move(kinds));
}

void CHistoryDlg::ShowMessage(HistoryLineView *view, QString text)
{
    view->Show(text);
}

void CHistoryDlg::WipeShown()
{
    // The views wipe the text they hold; the lines they had painted the allocator fills
    // as the program sets it up (MemoryTuning), as it does for the editor's text.
    for (HistoryLineView *view : {m_view, m_diffView})
        view->Clear();
    m_nTextRow = -1;
    m_nDiffRow = -1;
}
