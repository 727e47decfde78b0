#pragma once
#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// The folder chooser: a tree of folders with an edit box above it. The tree starts with
// the user's home folder, then the file system's roots; a folder's subfolders are read
// when it is opened. The folder can be picked in the tree or typed; a typed folder that
// does not exist is created, level by level, once the user agrees. F1 opens the help
// topic of the command that asks for the folder.
class CPathDialog : public QDialog
{
    Q_OBJECT
public:
    CPathDialog(const QString &caption, const QString &prompt, const QString &initialFolder, int helpContext,
                QWidget *parent = nullptr);

    int DoModal(); // 1 when a folder was confirmed
    QString GetPathName() const { return m_strPathName; }
    // A check box under the folder tree (the backup's "with the archives' history"), before
    // DoModal; its state once the dialog ended.
    void AddCheckBox(const QString &text, bool checked);
    bool IsChecked() const;

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTreeWidgetItem *AddFolderItem(QTreeWidgetItem *parent, const QString &path, const QString &label);
    void FillSubfolders(QTreeWidgetItem *item);
    QTreeWidgetItem *SelectFolder(const QString &path); // opens the tree down to it
    void OnSelectionChanged();
    void OnTextEdited(const QString &text);
    bool CreateFolder(const QString &path);
    int ShowPathMessage(int id, const QString &path, unsigned type);

    QLabel *m_prompt = nullptr;
    QLineEdit *m_edit = nullptr;
    QTreeWidget *m_tree = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QCheckBox *m_check = nullptr;
    QString m_strPathName;
};
