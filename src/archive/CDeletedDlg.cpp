/*
 * Lists the deleted archives of one folder in a modal window and hands the chosen one back to the
 * caller. The constructor reads the list once, and each row of the tree stands at the same index
 * as its entry in m_deleted. OnBringBack relies on that match to turn the current row into
 * m_chosen, so the rows must not be sorted or filtered on their own.
 */
#include "archive/CDeletedDlg.h"

#include "app/CArchiveApp.h"
#include "archive/ShortcutMark.h"
#include "core/archive/PathRules.h"
#include "framework/CDialog.h"
#include "framework/FocusReturn.h"
#include "resources/ResourceIds.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CDeletedDlg::CDeletedDlg(const QString &folder, QWidget *parent)
    : QDialog(parent, DialogFrameFlags())
    , m_pApp(theApp())
    , m_deleted(ArchiveHistory::DeletedArchives(folder))
{
    setObjectName(QStringLiteral("deletedDialog"));
    const CLanguage &language = m_pApp->Language();
    setWindowTitle(language.LoadText(Str::DeletedTitle));
    m_pApp->AddHelpKey(this, Help::DeletedArchives);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("deletedArchives"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels({language.LoadText(Str::DeletedColumnName), language.LoadText(Str::DeletedColumnTime)});
    // With nothing deleted the label says so, while the accessible name below keeps the list's
    // usual caption.
    m_label = new QLabel(language.LoadText(m_deleted.isEmpty() ? Str::DeletedNone : Str::DeletedList), this);
    m_label->setWordWrap(true);
    m_label->setBuddy(m_list);
    m_list->setAccessibleName(WithoutShortcutMark(language.LoadText(Str::DeletedList)));
    for (const ArchiveHistory::Version &deleted : std::as_const(m_deleted)) {
        auto *item = new QTreeWidgetItem(m_list);
        QString name = deleted.archiveName;
        // Only the shown name loses the extension, in whatever case it was written; m_deleted
        // keeps the full name.
        if (name.endsWith(PathRules::kArchiveExtension, Qt::CaseInsensitive))
            name.chop(PathRules::kArchiveExtension.size());
        item->setText(0, name);
        item->setText(1, ArchiveHistory::DisplayTime(deleted));
    }
    // Done after the rows are in, since the width is taken from their contents.
    m_list->resizeColumnToContents(0);
    m_list->header()->setStretchLastSection(true);

    m_bringBack = new QPushButton(language.LoadText(Str::DeletedBringBack), this);
    m_bringBack->setObjectName(QStringLiteral("deletedBringBack"));
    m_bringBack->setEnabled(!m_deleted.isEmpty());
    m_bringBack->setDefault(true);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(m_bringBack, QDialogButtonBox::AcceptRole);
    buttons->addButton(language.LoadText(Str::HistoryClose), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("deletedClose"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(460, 360);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The button box's accepted signal is left unconnected: OnBringBack must store the choice
    // before it ends the window itself.
    connect(m_bringBack, &QPushButton::clicked, this, &CDeletedDlg::OnBringBack);
    connect(m_list, &QTreeWidget::itemActivated, this, &CDeletedDlg::OnBringBack);
    if (!m_deleted.isEmpty())
        m_list->setCurrentItem(m_list->topLevelItem(0));
    m_list->setFocus(Qt::OtherFocusReason);
}

int CDeletedDlg::DoModal()
{
    // A named local, so that it lives until exec() has returned.
    const FocusReturn focusReturn(parentWidget());
    return exec();
}

QString CDeletedDlg::RowText(int row, int column) const
{
    const QTreeWidgetItem *item = m_list->topLevelItem(row);
    // A row outside the list has no item and gives an empty string.
    return item ? item->text(column) : QString();
}

void CDeletedDlg::SelectRow(int row)
{
    m_list->setCurrentItem(m_list->topLevelItem(row));
}

void CDeletedDlg::OnBringBack()
{
    // Without a current item the index is -1, and the window stays open.
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (row < 0 || row >= m_deleted.size())
        return;
    m_chosen = m_deleted.at(row);
    accept();
}
