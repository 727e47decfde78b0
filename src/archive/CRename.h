#pragma once
#include "framework/CDialog.h"

class CArchiveApp;

// Asks for the new name of an archive; the actual name is shown read-only.
class CRename : public CDialog
{
    Q_OBJECT
public:
    explicit CRename(QWidget *parent = nullptr);

    QString m_strActualName;
    QString m_strNewName;

protected:
    bool OnInitDialog() override;

private:
    void OnButtonOk();

    CArchiveApp *m_pApp = nullptr;
};
