#pragma once
#include <QList>
#include <QObject>
#include <QTimer>

// When the open archive is locked: after a number of minutes without keyboard or mouse
// input in the program, and when the desktop's screen locks. The window reports input
// and the screen lock; LockDue says that the time has come. An idle lock comes once per
// idle spell: the next one needs input first. The time is the program's Clock: a test's
// clock moves it on by hand, and the policy looks again when it does.
class LockPolicy : public QObject
{
    Q_OBJECT
public:
    explicit LockPolicy(QObject *parent = nullptr);

    void SetLockAfterMinutes(int minutes); // 0 (or less): no idle lock
    void SetLockWithScreen(bool withScreen);
    int LockAfterMinutes() const { return m_nMinutes; }
    bool LockWithScreen() const { return m_bWithScreen; }

    void NoteInput();        // keyboard or mouse input in the program
    void NoteScreenLocked(); // the desktop's screen locked

    // The choices the window offers, in their order; the one a pair of settings stands for,
    // or -1 when it is none of them (a value edited into the settings file).
    struct Choice
    {
        int minutes;
        bool withScreen;
    };
    static const QList<Choice> &Choices();
    static int ChoiceOf(int minutes, bool withScreen);

    // What locking does with the open archive. Text the user typed is never dropped: it
    // is saved first, and when it cannot be saved without a question (a text that does
    // not look deciphered right, a file changed on disk) it is held: kept in memory, out
    // of sight, until the archive's password brings it back.
    enum class Action { Close, SaveThenClose, Hold };
    struct OpenArchive
    {
        bool edited;        // the user changed the text since it was read or saved
        bool looksLikeText; // false: a version-1 text that deciphered to no text
        bool changedOnDisk; // the file is not the one read or last written
    };
    static Action ActionFor(const OpenArchive &archive);

signals:
    void LockDue();

private:
    void Restart();
    void OnTimeout();
    void OnClockMoved();
    qint64 IdleInterval() const; // milliseconds

    int m_nMinutes = 0;
    bool m_bWithScreen = false;
    qint64 m_nLastInput = 0; // when the last input came (Clock)
    QTimer m_timer;          // running while an idle lock may be due
};
