#pragma once
#include <QObject>

// The program's clock for what waits a set time (the clipboard's clear, the idle lock, the
// folder's watch): milliseconds
// since an arbitrary start, never going back. A test puts a clock of its own in place of
// the real one (SetInstance), moves it on by hand and says so with Moved, so that nothing
// it checks needs real waiting; whoever waits with a timer looks at the time again then.
class Clock : public QObject
{
    Q_OBJECT
public:
    ~Clock() override;

    // The clock in use: the real one, unless a test's clock stands in for it.
    static Clock &Instance();
    static qint64 Now() { return Instance().Milliseconds(); }
    // The calendar time: milliseconds since 1970-01-01 00:00 UTC, for what is dated (the
    // versions an archive's history keeps). A test's clock moves it with its own time.
    static qint64 UtcNow() { return Instance().UtcMilliseconds(); }
    // The time this clock shows, for what was given a clock of its own.
    qint64 Read() const { return Milliseconds(); }

signals:
    // The clock jumped (only a test's clock does).
    void Moved();

protected:
    Clock() = default;
    virtual qint64 Milliseconds() const = 0;
    virtual qint64 UtcMilliseconds() const;
    // The test's clock in use from now on; nullptr gives the real one back. The caller
    // keeps ownership and sets nullptr before the clock goes.
    static void SetInstance(Clock *clock);
};
