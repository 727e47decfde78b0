#pragma once
#include <QDialog>
#include <QPersistentModelIndex>

class QDialogButtonBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QTreeView;

// The folder chooser: a tree of the file system's folders with an edit box above it.
// The folder can be picked in the tree or typed; a typed folder that does not exist is
// created, level by level, once the user agrees.
class CPathDialog : public QDialog
{
    Q_OBJECT
public:
    CPathDialog(const QString &caption, const QString &prompt, const QString &initialFolder,
                QWidget *parent = nullptr);

    int DoModal(); // 1 when a folder was confirmed
    QString GetPathName() const { return m_strPathName; }

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void RevealCurrent();
    void OnSelectionChanged();
    void OnTextEdited(const QString &text);
    bool CreateFolder(const QString &path);
    int ShowPathMessage(int id, const QString &path, unsigned type);

    QLabel *m_prompt = nullptr;
    QLineEdit *m_edit = nullptr;
    QTreeView *m_tree = nullptr;
    QFileSystemModel *m_model = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QString m_strPathName;
    QPersistentModelIndex m_initialIndex;
    bool m_bFollowInitial = true;
};
