#pragma once
#include <QString>
#include <QtGlobal>

// How hard a password is to guess, as the save dialog shows it: zxcvbn's estimate of its
// entropy in bits, the guesses an attacker needs on average (half of all 2^bits
// candidates), and the time those take at a rate of guesses per second, in the words of
// a person ("about 3 hours"). It refuses nothing: it informs.
namespace PasswordStrength {

// zxcvbn's entropy of the password, in bits; 0 for an empty one.
double EntropyBits(const QString &password);

// 2^(bits-1): on average the right password comes after half of the candidates.
double ExpectedGuesses(double bits);
double SecondsToGuess(double bits, double guessesPerSecond);

// What KeePassXC calls the quality of a password, by its bits: below 40 poor, below 75
// weak, below 100 good, else excellent.
enum class Quality { Poor, Weak, Good, Excellent };
Quality QualityOf(double bits);

// A time as a person says it. A count is a whole number of the span's unit, 2 or more;
// a unit is only used from one and a half of it upward, so that 80 seconds stay seconds
// and 100 seconds become 2 minutes. Beyond a million centuries the count is left out.
enum class Span { UnderASecond, ASecond, Seconds, Minutes, Hours, Days, Years, Centuries, BeyondMillionCenturies };
inline constexpr int kSpans = int(Span::BeyondMillionCenturies) + 1;
struct TimeToGuess
{
    Span span = Span::UnderASecond;
    qint64 count = 0; // for Seconds to Centuries
    bool operator==(const TimeToGuess &other) const { return span == other.span && count == other.count; }
};
TimeToGuess Describe(double seconds);

// Guesses per second on this machine. Version 2: measured once per process, a loop of a
// few milliseconds over what one guess costs there (the cipher's key set-up over a
// password and the deciphering of the check marker). Version 3: one key derivation with
// the costs a new archive gets here (ArchiveFile::CalibratedKdf).
double Version2GuessesPerSecond();
double Version3GuessesPerSecond();
double GuessesPerSecond(int version); // 2 or 3

} // namespace PasswordStrength
