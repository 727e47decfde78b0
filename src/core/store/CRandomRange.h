#pragma once
#include <functional>
#include <QString>

// Pseudo-random integers in a closed range, from the C library generator.
class CRandomRange
{
public:
    CRandomRange();
    void SetRange(int low, int high); // high < low: plain message, then 0..1
    void Seed();                      // srand from the calendar time, once per run
    int Next() const;                 // low + rand() % (high - low + 1)
    int Low() const { return m_nLow; }
    int High() const { return m_nHigh; }

    // Where SetRange's plain message goes; the application installs its message box.
    static void SetMessageSink(std::function<void(const QString &)> sink);

private:
    int m_nLow = 0;
    int m_nHigh = 1;
};
