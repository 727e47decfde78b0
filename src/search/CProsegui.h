#pragma once
#include "framework/CDialog.h"

class CArchiveApp;
class QEventLoop;

// The "Find Next ?" question: a small modeless window over the main window. Yes (or
// Enter) and No (or Esc) answer it without closing it; the caller waits for the answer
// and then destroys the window. While it waits, every window of the program stays alive.
class CProsegui : public CDialog
{
    Q_OBJECT
public:
    // With listAll (find in all archives) a third answer, List all, ends the questions
    // and shows every hit in one window.
    explicit CProsegui(QWidget *parent = nullptr, bool listAll = false);

    // The answers as m_nResult holds them.
    static constexpr int kNoAnswer = -1;
    static constexpr int kNo = 0;
    static constexpr int kYes = 1;

    // Waits in an event loop of its own until the question is answered; returns
    // m_nResult (kYes, kNo, or kListAll).
    int WaitForAnswer();

    static constexpr int kListAll = 2;
    int m_nResult = kNoAnswer;

protected:
    bool OnInitDialog() override;

private:
    void OnYes();
    void OnNo();
    void OnListAll();
    void SetResult(int result);

    CArchiveApp *m_pApp = nullptr;
    QEventLoop *m_pWait = nullptr;
    bool m_bListAll = false;
};
