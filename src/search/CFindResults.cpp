/*
 * Searches a list of archives for a text, lists the hits and hands the chosen one to a callback
 * that opens it. Search() is the way in: it checks the text, keeps the password, runs
 * ArchiveSearch and stores the outcome in m_results, which the view shows through the filter proxy
 * m_shown. The search row then repeats the search with the password kept from that call, so
 * Search() has to come first. The counts and the open button follow the filtered rows, not the raw
 * results. Closing goes through done(), which wipes the results, the fields and the password.
 */
#include "search/CFindResults.h"

#include "app/CArchiveApp.h"
#include "framework/CDialog.h"
#include "framework/CWaitCursor.h"
#include "resources/ResourceIds.h"
#include "core/store/ArchiveFile.h"
#include "core/store/MemoryTuning.h"
#include "core/store/SecureWipe.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Paints a hit's line with the hit marked: bold, on a tint of the selection colour (and
// underlined where the row itself is selected).
class HitMarkDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Works in two passes: the style draws the item without its text, so background, selection and
    // focus look native, and then a QTextLayout draws the text with the hit marked. Other columns,
    // and rows with no hit length, take the standard path.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int start = index.data(SearchResults::HitStartRole).toInt();
        const int length = index.data(SearchResults::HitLengthRole).toInt();
        if (index.column() != SearchResults::TextColumn || length <= 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = item.text;
        // The text was copied just before; left in place, the style would draw it too and it would
        // show twice.
        item.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        const bool selected = item.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        QTextCharFormat mark;
        mark.setFontWeight(QFont::Bold);
        // A selected row already has the highlight colour as its background, where a tint of the
        // same colour would hardly show, so the underline marks the hit there.
        if (selected) {
            mark.setFontUnderline(true);
        } else {
            QColor tint = item.palette.color(group, QPalette::Highlight);
            tint.setAlpha(80);
            mark.setBackground(tint);
        }
        QTextLayout layout(text, item.font);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(textOption);
        // Start and length count characters of the displayed text: start 4 and length 3 mark its
        // fifth to seventh characters.
        layout.setFormats({QTextLayout::FormatRange{start, length, mark}});
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(2, 0, -2, 0);
        painter->save();
        // The line is neither wrapped nor elided, so without the clip a long one would run out of
        // its cell.
        painter->setClipRect(textRect);
        painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const qreal top = textRect.top() + (textRect.height() - line.height()) / 2;
        layout.draw(painter, QPointF(textRect.left(), top));
        painter->restore();
    }
};

} // namespace

// Builds the window with no results yet. Both callbacks may be empty: Search() then works on an
// empty list of archives, and OpenCurrent() does nothing.
CFindResults::CFindResults(ArchiveLister archives, HitOpener opener, QWidget *parent)
    : QDialog(parent, DialogFrameFlags() | Qt::WindowMaximizeButtonHint)
    , m_archives(std::move(archives))
    , m_opener(std::move(opener))
{
    setObjectName(QStringLiteral("findResults"));
    CArchiveApp *app = theApp();
    const CLanguage &language = app->Language();
    setWindowTitle(language.LoadText(Str::FindResultsTitle));
    app->AddHelpKey(this, Help::FindResults);

    auto *textLabel = new QLabel(language.LoadText(Str::FindResultsText), this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("findResultsText"));
    textLabel->setBuddy(m_text);
    // Assistive tools get the label without its mnemonic mark and colon, so a label such as
    // "&Text:" would be announced as "Text".
    m_text->setAccessibleName(QString(language.LoadText(Str::FindResultsText)).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
    m_wholeWords = new QCheckBox(language.LoadText(Str::FindResultsWholeWords), this);
    m_wholeWords->setObjectName(QStringLiteral("findResultsWholeWords"));
    m_expression = new QCheckBox(language.LoadText(Str::FindResultsExpression), this);
    m_expression->setObjectName(QStringLiteral("findResultsExpression"));
    m_search = new QPushButton(language.LoadText(Str::FindResultsSearch), this);
    m_search->setObjectName(QStringLiteral("findResultsSearch"));
    // None of the buttons is an auto-default one, so QDialog does not press one on Enter by
    // itself; keyPressEvent() decides what Enter does.
    m_search->setAutoDefault(false);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("findResultsCount"));
    auto *filterLabel = new QLabel(language.LoadText(Str::FindResultsFilter), this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("findResultsFilter"));
    m_filter->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filter);
    m_filter->setAccessibleName(QString(language.LoadText(Str::FindResultsFilter)).remove(QLatin1Char('&')).remove(QLatin1Char(':')));

    m_results.SetHeaders({language.LoadText(Str::FindResultsArchive), language.LoadText(Str::FindResultsLine),
                          language.LoadText(Str::FindResultsLineText)});
    m_shown.setSourceModel(&m_results);
    m_shown.setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_shown.setFilterKeyColumn(-1); // the archive's name, the line number and the text
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("findResultsHits"));
    m_view->setAccessibleName(language.LoadText(Str::NameHits));
    // The view sees only the proxy, so its indexes belong to m_shown and must not be used on
    // m_results directly. The model is set before the per-section resize modes below, as those
    // need sections that exist.
    m_view->setModel(&m_shown);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of a delegate; having the view as parent is what gets this
    // one deleted.
    m_view->setItemDelegateForColumn(SearchResults::TextColumn, new HitMarkDelegate(m_view));
    m_view->header()->setStretchLastSection(true);
    m_view->header()->setSectionResizeMode(SearchResults::ArchiveColumn, QHeaderView::ResizeToContents);
    m_view->header()->setSectionResizeMode(SearchResults::LineColumn, QHeaderView::ResizeToContents);
    m_view->header()->setSectionsMovable(false);

    m_notSearchedLabel = new QLabel(language.LoadText(Str::FindResultsNotSearched), this);
    m_notSearched = new QListWidget(this);
    m_notSearched->setObjectName(QStringLiteral("findResultsNotSearched"));
    m_notSearched->setAccessibleName(QString(language.LoadText(Str::FindResultsNotSearched)).remove(QLatin1Char(':')));
    m_notSearchedLabel->setBuddy(m_notSearched);
    // Room for about four lines: with a line spacing of 16 the limit is 72 pixels, and longer
    // lists scroll.
    m_notSearched->setMaximumHeight(fontMetrics().lineSpacing() * 4 + 8);

    m_open = new QPushButton(language.LoadText(Str::FindResultsOpen), this);
    m_open->setObjectName(QStringLiteral("findResultsOpen"));
    m_open->setAutoDefault(false);
    m_close = new QPushButton(language.LoadText(Str::FindResultsClose), this);
    m_close->setObjectName(QStringLiteral("findResultsClose"));
    m_close->setAutoDefault(false);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(m_open, QDialogButtonBox::ActionRole);
    buttons->addButton(m_close, QDialogButtonBox::RejectRole);

    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(textLabel);
    searchRow->addWidget(m_text, 1);
    searchRow->addWidget(m_wholeWords);
    searchRow->addWidget(m_expression);
    searchRow->addWidget(m_search);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(m_count, 1);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(m_filter, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addLayout(filterRow);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_notSearchedLabel);
    layout->addWidget(m_notSearched);
    layout->addWidget(buttons);
    resize(640, 420);

    setTabOrder(m_text, m_wholeWords);
    setTabOrder(m_wholeWords, m_expression);
    setTabOrder(m_expression, m_search);
    setTabOrder(m_search, m_filter);
    setTabOrder(m_filter, m_view);
    setTabOrder(m_view, m_notSearched);
    setTabOrder(m_notSearched, m_open);
    setTabOrder(m_open, m_close);

    connect(m_search, &QPushButton::clicked, this, &CFindResults::OnSearch);
    connect(m_text, &QLineEdit::returnPressed, this, &CFindResults::OnSearch);
    connect(m_filter, &QLineEdit::textChanged, this, &CFindResults::OnFilter);
    connect(m_view, &QTreeView::activated, this, &CFindResults::OpenCurrent);
    connect(m_open, &QPushButton::clicked, this, &CFindResults::OpenCurrent);
    connect(m_close, &QPushButton::clicked, this, &CFindResults::reject);
    // With no results yet, these two calls set the starting state: the open button disabled and
    // the list of unsearched archives hidden.
    ShowCounts();
    ShowNotSearched();
}

// Destruction does not go through done(), so the password is overwritten here as well.
CFindResults::~CFindResults()
{
    SecureWipe(m_password);
}

void CFindResults::showEvent(QShowEvent *event)
{
    // The first time beside the main window, where the screen has room, so the hit it
    // opens stays in view; afterwards where the user left it.
    if (!m_bPlaced && parentWidget()) {
        // Set even if no side turns out to have room, so the placing is tried once and a position
        // the user chose later is kept.
        m_bPlaced = true;
        const QRect owner = parentWidget()->window()->frameGeometry();
        const QScreen *screen = parentWidget()->screen();
        const QRect room = screen ? screen->availableGeometry() : QRect();
        const QSize size = frameGeometry().size();
        // Tries right, then left, then below, and otherwise leaves the position alone. With a room
        // from 0 to 1919 and a width of 640, an owner ending at 999 puts the window at 1000; one
        // spanning 700 to 1500 leaves no room on the right (2140), so it goes left, to 60. qMax
        // keeps the top edge from landing above the usable area.
        if (owner.right() + size.width() < room.right())
            move(owner.right() + 1, qMax(room.top(), owner.top()));
        else if (owner.left() - size.width() > room.left())
            move(owner.left() - size.width(), qMax(room.top(), owner.top()));
        else if (owner.bottom() + size.height() < room.bottom())
            move(qMax(room.left(), owner.left()), owner.bottom() + 1);
    }
    QDialog::showEvent(event);
}

// Returns true when the search ran, even if it found nothing, so callers look at the row count as
// well. On false, the earlier results, fields and password are untouched.
bool CFindResults::Search(const QString &text, TextSearch::Options options, const QString &password)
{
    const TextSearch::Matcher matcher(text, options);
    if (!matcher.IsValid()) {
        // Nothing is read for a text that finds nothing; an expression that cannot be read
        // is refused with its error.
        if (options.regularExpression && !text.isEmpty()) {
            CArchiveApp *app = theApp();
            app->MessageBox(app->Language().FormatMessageText(
                                Str::BadExpression, {matcher.ErrorReason(), QString::number(matcher.ErrorOffset())}),
                            Box::Ok | Box::IconWarning, Help::FindResults);
        }
        return false;
    }
    // OnSearch() passes m_password itself. Without this test, the wipe would destroy the argument
    // before it was copied.
    if (&password != &m_password) {
        SecureWipe(m_password);
        m_password = password;
        // QString shares its data between copies; detaching gives the member a buffer of its own,
        // so wiping it later cannot reach the caller's string.
        m_password.detach();
    }
    m_text->setText(text);
    m_wholeWords->setChecked(options.wholeWords);
    m_expression->setChecked(options.regularExpression);
    {
        CWaitCursor wait;
        const QList<ArchiveSearch::Archive> archives = m_archives ? m_archives() : QList<ArchiveSearch::Archive>();
        ArchiveSearch::Result result = ArchiveSearch(matcher).SearchAll(archives, ArchiveKey::FromText(m_password));
        // Has to follow the search, which works with the key derived from the password.
        ArchiveFile::ClearKeyCache();
        m_results.SetResult(archives, result);
        MemoryTuning::WipeFreedBlocks(); // what the search's copies of the texts left
    }
    // The filter is not reset by a new search, so fresh hits may be hidden by it and the count
    // covers only those that pass.
    ShowCounts();
    ShowNotSearched();
    // Makes the first hit current, so that opening works without a click in the list.
    if (m_shown.rowCount() > 0)
        m_view->setCurrentIndex(m_shown.index(0, 0));
    return true;
}

void CFindResults::OnSearch()
{
    // The braces fill the options by position, whole words first. The focus moves to the list only
    // if there is a row to land on; otherwise it stays for another try.
    if (Search(m_text->text(), {m_wholeWords->isChecked(), m_expression->isChecked()}, m_password)
        && m_shown.rowCount() > 0)
        m_view->setFocus(Qt::OtherFocusReason);
}

void CFindResults::OnFilter(const QString &text)
{
    // The filter is taken literally, so typing "a.b" finds those three characters and not a
    // pattern.
    m_shown.setFilterFixedString(text);
    // If filtering has left no current row, the first remaining one takes over, so the enabled
    // open button has a hit to act on.
    if (m_shown.rowCount() > 0 && !m_view->currentIndex().isValid())
        m_view->setCurrentIndex(m_shown.index(0, 0));
    ShowCounts();
}

// Picks the wording by number: no hits, one hit, several in one archive (5 hits, 1 archive) or
// several in more than one (5 hits, 2 archives). It has to run after each change to the results or
// the filter, as it also switches the open button.
void CFindResults::ShowCounts()
{
    const CLanguage &language = theApp()->Language();
    const int hits = m_shown.rowCount();
    const int archives = SearchResults::ArchivesOf(m_shown);
    QString text;
    if (hits == 0)
        text = language.LoadText(Str::FindResultsNone);
    else if (hits == 1)
        text = language.LoadText(Str::FindResultsCountOne);
    else if (archives == 1)
        text = language.FormatMessageText(Str::FindResultsCountOneArchive, {QString::number(hits)});
    else
        text = language.FormatMessageText(Str::FindResultsCount, {QString::number(hits), QString::number(archives)});
    m_count->setText(text);
    m_count->setAccessibleName(text);
    m_open->setEnabled(hits > 0);
}

// Skip values with a wording of their own return it at once. CannotRead, None and any value not
// listed fall through to the general reason, with the error text in brackets if there is one.
QString CFindResults::ReasonText(const SearchResults::NotSearched &archive) const
{
    const CLanguage &language = theApp()->Language();
    switch (archive.skip) {
    case ArchiveSearch::Skip::OtherPassword:
        return language.LoadText(Str::NotSearchedOtherPassword);
    case ArchiveSearch::Skip::UncheckedVersion1:
        return language.LoadText(Str::NotSearchedVersion1);
    case ArchiveSearch::Skip::Damaged:
        return language.LoadText(Str::NotSearchedDamaged);
    case ArchiveSearch::Skip::NotArchive:
        return language.LoadText(Str::NotSearchedNotArchive);
    case ArchiveSearch::Skip::NoMemory:
        return language.LoadText(Str::NotSearchedNoMemory);
    case ArchiveSearch::Skip::CannotRead:
    case ArchiveSearch::Skip::None:
        break;
    }
    const QString reason = language.LoadText(Str::NotSearchedCannotRead);
    return archive.errorText.isEmpty() ? reason : reason + QStringLiteral(" (") + archive.errorText + QLatin1Char(')');
}

void CFindResults::ShowNotSearched()
{
    m_notSearched->clear();
    for (const SearchResults::NotSearched &archive : m_results.NotSearchedArchives())
        m_notSearched->addItem(archive.name + QStringLiteral(": ") + ReasonText(archive));
    // The label and the list are shown or hidden together, so an empty list takes no space in the
    // layout.
    const bool any = m_notSearched->count() > 0;
    m_notSearchedLabel->setVisible(any);
    m_notSearched->setVisible(any);
}

void CFindResults::OpenCurrent()
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid() || !m_opener)
        return;
    // The values are copied out of the model before the callback runs, so the call does not depend
    // on the index staying valid if the results change meanwhile.
    const HitPlace place{current.data(SearchResults::ArchiveNameRole).toString(),
                         current.data(SearchResults::LineRole).toInt(), current.data(SearchResults::ColumnRole).toInt(),
                         current.data(SearchResults::LengthRole).toInt()};
    m_opener(place);
    // The window stays, with the focus on the hits, for the next one.
    if (isVisible()) {
        raise();
        activateWindow();
        m_view->setFocus(Qt::OtherFocusReason);
    }
}

// An open window is closed, which wipes through done(); a hidden one is wiped directly, without
// QDialog reporting a second finish.
void CFindResults::Wipe()
{
    if (isVisible())
        reject(); // wipes as it closes
    else
        WipeContents();
}

// Clears the results first: emptying a filled filter field fires OnFilter(), which then works on
// the cleared model. The two search options keep their state.
void CFindResults::WipeContents()
{
    m_results.Clear();
    m_shown.setFilterFixedString(QString());
    m_filter->clear();
    m_text->clear();
    m_notSearched->clear();
    // Overwritten before clear(), which would release the buffer without erasing its characters.
    SecureWipe(m_password);
    m_password.clear();
    ShowCounts();
    ShowNotSearched();
    MemoryTuning::WipeFreedBlocks();
}

void CFindResults::done(int result)
{
    // However it closes (Close, Esc, its close box, Lock), nothing of the hits stays.
    WipeContents();
    QDialog::done(result);
}

void CFindResults::keyPressEvent(QKeyEvent *event)
{
    // Enter searches from the search row (its field says so itself; its options and its
    // button here), opens the hit in the list (the list reports it as activated) and
    // presses the button that has the focus; in the filter, which filters as it is typed,
    // it does nothing.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Accepted whichever widget has the focus, so Enter does not reach QDialog's own handling. The
    // search field has no branch below, because its returnPressed signal already runs OnSearch()
    // and a branch here could search twice.
    event->accept();
    const QWidget *focus = focusWidget();
    if (focus == m_open)
        OpenCurrent();
    else if (focus == m_close)
        reject();
    else if (focus == m_wholeWords || focus == m_expression || focus == m_search)
        OnSearch();
}
