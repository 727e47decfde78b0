#pragma once
#include <QListWidget>

// The archive list: kept sorted without regard to case (ListOrder), one selection, and
// Enter released in it reaches the main window like the search fields' Enter does.
class CMyListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit CMyListBox(QWidget *parent = nullptr);

    int AddString(const QString &text); // sorted insert; returns the position
    // Makes the list show names, in the list's order. Rows that stay are left as they are
    // (with their selection), so a refill after a few new files costs only those.
    void Refill(QStringList names);
    QStringList Texts() const;
    void ResetContent();
    int GetCount() const { return count(); }
    int GetCurSel() const;
    void SetCurSel(int index); // -1 clears the selection
    QString GetText(int index) const;
    // The first entry, from the top, that begins with prefix without regard to case; -1 if none.
    int FindPrefix(const QString &prefix) const;
};
