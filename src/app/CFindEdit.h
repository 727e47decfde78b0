#pragma once
#include <QLineEdit>

// A search field: Enter released in it runs its search through the main window.
class CFindEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CFindEdit(QWidget *parent = nullptr);
};
