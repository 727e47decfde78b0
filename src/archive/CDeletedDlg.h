#pragma once
#include "core/store/ArchiveHistory.h"

#include <QDialog>
#include <QList>

class CArchiveApp;
class QLabel;
class QPushButton;
class QTreeWidget;

// Deleted archives...: the archives of the working folder that Delete moved into the
// history, newest first, with the time each was deleted. "Bring back" ends the window with
// the one chosen (the caller brings it back, asking for a new name when its name is taken).
class CDeletedDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CDeletedDlg(const QString &folder, QWidget *parent = nullptr);

    int DoModal(); // QDialog::Accepted when one is to be brought back
    const ArchiveHistory::Version &Chosen() const { return m_chosen; }

    // For tests: the rows as shown.
    int Count() const { return int(m_deleted.size()); }
    QString RowText(int row, int column) const;
    void SelectRow(int row);

private:
    void OnBringBack();

    CArchiveApp *m_pApp = nullptr;
    QList<ArchiveHistory::Version> m_deleted;
    ArchiveHistory::Version m_chosen;
    QLabel *m_label = nullptr;
    QTreeWidget *m_list = nullptr;
    QPushButton *m_bringBack = nullptr;
};
