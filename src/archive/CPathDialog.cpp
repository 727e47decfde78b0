#include "archive/CPathDialog.h"

#include "app/CArchiveApp.h"
#include "archive/PathRules.h"
#include "resources/ResourceIds.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <memory>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

CPathDialog::CPathDialog(const QString &caption, const QString &prompt, const QString &initialFolder, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(caption);
    setObjectName(QStringLiteral("pathDialog"));

    m_prompt = new QLabel(prompt, this);
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("pathEdit"));

    m_model = new QFileSystemModel(this);
    m_model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    m_model->setReadOnly(true);
    m_model->setRootPath(QString());

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("folderTree"));
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_tree->hideColumn(column);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_edit);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_buttons);
    resize(420, 460);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &CPathDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CPathDialog::reject);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &CPathDialog::OnSelectionChanged);
    connect(m_edit, &QLineEdit::textEdited, this, &CPathDialog::OnTextEdited);

    // The initial folder is selected; without one, the current directory is.
    const QString start = initialFolder.isEmpty() ? QDir::currentPath() : initialFolder;
    const QModelIndex index = m_model->index(QDir::cleanPath(QDir::fromNativeSeparators(start)));
    if (index.isValid()) {
        m_tree->setCurrentIndex(index);
        m_tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
        // The model lists and sorts folders in the background, moving rows as it goes:
        // keep the initial folder in view until the user moves the view or the selection.
        m_initialIndex = index;
        auto follow = [this] {
            if (m_bFollowInitial)
                RevealCurrent();
        };
        connect(m_model, &QAbstractItemModel::rowsInserted, this, follow);
        connect(m_model, &QAbstractItemModel::layoutChanged, this, follow);
        connect(m_tree->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_bFollowInitial = false; });
    } else {
        OnSelectionChanged();
    }
    m_edit->setFocus(Qt::OtherFocusReason);
}

void CPathDialog::RevealCurrent()
{
    // After the view has laid out the rows that were just added.
    QTimer::singleShot(0, this, [this] {
        if (m_bFollowInitial && m_tree->currentIndex() == m_initialIndex)
            m_tree->scrollTo(m_tree->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
}

void CPathDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    RevealCurrent();
}

int CPathDialog::DoModal()
{
    return exec();
}

void CPathDialog::OnSelectionChanged()
{
    const QModelIndex index = m_tree->currentIndex();
    const QString path = index.isValid() ? m_model->filePath(index) : QString();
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
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!text.isEmpty());
}

int CPathDialog::ShowPathMessage(int id, const QString &path, unsigned type)
{
    CArchiveApp *app = theApp();
    return app->MessageBox(app->m_language.FormatMessageText(id, {path}), type, 0);
}

bool CPathDialog::CreateFolder(const QString &path)
{
    // One level after the other, from the root down, each checked after its creation.
    // The path has passed the rules: "/" or a drive root such as "C:\" comes first.
    QString current = path.left(path.startsWith(QLatin1Char('/')) ? 1 : 3);
    if (!QFileInfo(current).isDir())
        return false;
    const QStringList parts = path.mid(current.size()).split(QDir::separator(), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        current = QDir(current).filePath(part);
        if (!QFileInfo(current).isDir())
            QDir().mkdir(current);
        if (!QFileInfo(current).isDir())
            return false;
    }
    return true;
}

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
