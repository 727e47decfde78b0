#pragma once
#include <QLineEdit>

#include <functional>

// A search field: Enter released in it runs its search through the main window. A field
// given a Shift+Enter handler runs that instead when Enter is released with Shift held.
class CFindEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit CFindEdit(QWidget *parent = nullptr);

    void SetShiftEnterHandler(std::function<void()> handler);

private:
    class ShiftEnterFilter;
    std::function<void()> m_shiftEnter;
};
