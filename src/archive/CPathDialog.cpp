/*
 * Lets the user choose a folder from a tree or by typing its path, and hands back a path that has
 * passed the folder rules and exists. Control runs one way: selecting a tree item writes its path
 * into the edit box, while typing leaves the tree as it is. accept() judges the text of the edit
 * box, not the selection. Tree items carry their path as item data, and their children are added
 * on expansion, which SelectFolder relies on when it walks down to the initial folder.
 */
#include "archive/CPathDialog.h"

#include "app/CArchiveApp.h"
#include "core/archive/PathRules.h"
#include "framework/CDialog.h"
#include "framework/FocusReturn.h"
#include "resources/ResourceIds.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The item's full path as Qt gives it; the visible text of a subfolder is just its name.
constexpr int kPathRole = Qt::UserRole;
// Set once an item's subfolders have been read. An item without it yields an invalid variant,
// which toBool() turns into false.
constexpr int kFilledRole = Qt::UserRole + 1;
} // namespace

CPathDialog::CPathDialog(const QString &caption, const QString &prompt, const QString &initialFolder, int helpContext,
                         QWidget *parent)
    : QDialog(parent, DialogFrameFlags())
{
    setWindowTitle(caption);
    setObjectName(QStringLiteral("pathDialog"));
    if (CAppBase *app = AfxGetApp())
        app->AddHelpKey(this, helpContext);

    m_prompt = new QLabel(prompt, this);
    // The default format would guess, and could take a prompt with angle brackets for rich text.
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("pathEdit"));
    m_edit->setAccessibleName(prompt);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("folderTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // Hidden, the header is still read out by a screen reader: by its name, not as "1".
    if (const CArchiveApp *app = theApp())
        m_tree->setHeaderLabel(app->Language().LoadText(Str::NameFolderColumn));
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setAccessibleName(prompt);

    // The home folder first, where a user's folders are; then the whole file system.
    const QString home = QDir::homePath();
    QTreeWidgetItem *homeItem = AddFolderItem(nullptr, home, QDir::toNativeSeparators(home));
    homeItem->setIcon(0, style()->standardIcon(QStyle::SP_DirHomeIcon));
    for (const QFileInfo &root : QDir::drives()) {
        QTreeWidgetItem *rootItem = AddFolderItem(nullptr, root.absoluteFilePath(), QDir::toNativeSeparators(root.absoluteFilePath()));
        rootItem->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
    }

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_edit);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_buttons);
    resize(420, 460);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &CPathDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CPathDialog::reject);
    // Must be connected before SelectFolder runs below: its expandItem() calls fill the tree
    // through this signal.
    connect(m_tree, &QTreeWidget::itemExpanded, this, &CPathDialog::FillSubfolders);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &CPathDialog::OnSelectionChanged);
    // textEdited, unlike textChanged, is not emitted by setText(), so a path written by
    // OnSelectionChanged does not come back here.
    connect(m_edit, &QLineEdit::textEdited, this, &CPathDialog::OnTextEdited);

    // The initial folder is selected; without one, the current directory is.
    const QString start = initialFolder.isEmpty() ? QDir::currentPath() : initialFolder;
    // On success setCurrentItem() emits the signal that fills the edit box. On failure nothing is
    // emitted, so the handler is called by hand: with no current item it clears the box and
    // disables OK.
    if (!SelectFolder(QDir::cleanPath(QDir::fromNativeSeparators(start))))
        OnSelectionChanged();
    m_edit->setFocus(Qt::OtherFocusReason);
}

QTreeWidgetItem *CPathDialog::AddFolderItem(QTreeWidgetItem *parent, const QString &path, const QString &label)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, label);
    item->setToolTip(0, QDir::toNativeSeparators(path));
    item->setData(0, kPathRole, path);
    if (!parent)
        return item;
    item->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    // Whether it has subfolders is found out when it is opened.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

void CPathDialog::FillSubfolders(QTreeWidgetItem *item)
{
    // Opening a folder a second time must not add its children again. It also means that folders
    // created later do not appear in an item already read.
    if (item->data(0, kFilledRole).toBool())
        return;
    item->setData(0, kFilledRole, true);
    const QDir folder(item->data(0, kPathRole).toString());
    // Without QDir::Hidden in the filter, hidden folders are left out, so SelectFolder cannot
    // reach a path that leads through one.
    const QFileInfoList subfolders = folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &subfolder : subfolders)
        AddFolderItem(item, subfolder.absoluteFilePath(), subfolder.fileName());
    // With the subfolders read, the arrow stays only if there are some.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

QTreeWidgetItem *CPathDialog::SelectFolder(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return nullptr;
    // Under the home folder when it lies there, else under its root.
    QTreeWidgetItem *best = nullptr;
    // Below any real length, so the first match is taken. The longest match wins: for
    // "/home/ann/docs", a home of "/home/ann" (9) beats "/" (1). On a tie the earlier item, the
    // home folder, is kept.
    int bestLength = -1;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = m_tree->topLevelItem(i);
        const QString topPath = top->data(0, kPathRole).toString();
        // The closing slash keeps "/home/ann" from matching "/home/anna". A root such as "/"
        // already ends with one.
        const QString prefix = topPath.endsWith(QLatin1Char('/')) ? topPath : topPath + QLatin1Char('/');
        if ((path == topPath || path.startsWith(prefix, Qt::CaseSensitive)) && topPath.size() > bestLength) {
            best = top;
            bestLength = int(topPath.size());
        }
    }
    if (!best)
        return nullptr;
    QTreeWidgetItem *item = best;
    // In the example above this leaves "/docs"; skipping empty parts gives the single step "docs".
    const QString rest = path.mid(bestLength);
    for (const QString &part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        m_tree->expandItem(item); // reads its subfolders
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i) {
            if (item->child(i)->text(0) == part)
                next = item->child(i);
        }
        // A level that is not in the tree ends the search. The selection is unchanged, but the
        // levels opened so far stay open.
        if (!next)
            return nullptr;
        item = next;
    }
    m_tree->setCurrentItem(item);
    m_tree->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    return item;
}

void CPathDialog::showEvent(QShowEvent *event)
{
    // The scroll done in the constructor came before the tree had its final size, so it is
    // repeated here.
    QDialog::showEvent(event);
    if (QTreeWidgetItem *current = m_tree->currentItem())
        m_tree->scrollToItem(current, QAbstractItemView::PositionAtCenter);
}

void CPathDialog::AddCheckBox(const QString &text, bool checked)
{
    // A further call changes the text and state of the same check box.
    if (!m_check) {
        m_check = new QCheckBox(this);
        m_check->setObjectName(QStringLiteral("pathCheck"));
        // The cast holds because the constructor installs a QVBoxLayout.
        auto *box = static_cast<QVBoxLayout *>(layout());
        box->insertWidget(box->indexOf(m_buttons), m_check);
        // Created last, the check box would otherwise come after the buttons in the tab order.
        setTabOrder(m_tree, m_check);
    }
    m_check->setText(text);
    m_check->setChecked(checked);
}

bool CPathDialog::IsChecked() const
{
    // False as well when no check box was added.
    return m_check && m_check->isChecked();
}

int CPathDialog::DoModal()
{
    // Named, so that it lives until exec() has returned; a temporary would be gone before the
    // dialog opens.
    const FocusReturn focusReturn(parentWidget());
    return exec();
}

void CPathDialog::OnSelectionChanged()
{
    const QTreeWidgetItem *item = m_tree->currentItem();
    const QString path = item ? item->data(0, kPathRole).toString() : QString();
    QPushButton *ok = m_buttons->button(QDialogButtonBox::Ok);
    if (path.isEmpty() || !QFileInfo(path).isAbsolute()) {
        m_edit->clear();
        ok->setEnabled(false);
        return;
    }
    m_edit->setText(QDir::toNativeSeparators(path));
    ok->setEnabled(true);
}

void CPathDialog::OnTextEdited(const QString &text)
{
    // Just emptiness is tested while typing; the rules and the disk are checked in accept().
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!text.isEmpty());
}

int CPathDialog::ShowPathMessage(int id, const QString &path, unsigned type)
{
    CArchiveApp *app = theApp();
    return app->MessageBox(app->Language().FormatMessageText(id, {path}), type, 0);
}

bool CPathDialog::CreateFolder(const QString &path)
{
    // One level after the other, from the root down, each checked after its creation.
    // The path has passed the rules: "/" or a drive root such as "C:\" comes first.
    QString current = path.left(path.startsWith(QLatin1Char('/')) ? 1 : 3);
    if (!QFileInfo(current).isDir())
        return false;
    // For "/srv/data/new", current starts as "/" and the parts are "srv", "data" and "new".
    const QStringList parts = path.mid(current.size()).split(QDir::separator(), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        current = QDir(current).filePath(part);
        // The result of mkdir() is not needed: the test that follows decides, and also passes if
        // something else created the folder meanwhile. Levels already created remain when a later
        // one fails.
        if (!QFileInfo(current).isDir())
            QDir().mkdir(current);
        if (!QFileInfo(current).isDir())
            return false;
    }
    return true;
}

// Each refusal returns without reaching QDialog::accept(), so the dialog stays open with the typed
// text to correct. The path is stored just before closing, so a cancelled dialog does not change
// it.
void CPathDialog::accept()
{
    const QString path = m_edit->text();
    if (!PathRules::IsValidFolder(path)) {
        ShowPathMessage(Str::FolderNotValid, path, Box::Ok | Box::IconWarning);
        m_edit->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!QFileInfo(path).isDir()) {
        if (ShowPathMessage(Str::FolderCreate, path, Box::YesNo | Box::IconQuestion) != Box::IdYes) {
            m_edit->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!CreateFolder(path)) {
            ShowPathMessage(Str::FolderNotCreated, path, Box::Ok | Box::IconWarning);
            m_edit->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    m_strPathName = path;
    QDialog::accept();
}
