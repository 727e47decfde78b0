/*
 * Turns a password into entropy bits, the bits into an average time to guess at a given rate, and
 * that time into a unit and count for display. The functions are steps the caller chains:
 * EntropyBits, then SecondsToGuess with a rate from GuessesPerSecond, then Describe. The version 2
 * rate is timed on first use and kept for the process; the version 3 rate is worked out from the
 * calibrated key derivation.
 */
#include "core/store/PasswordStrength.h"

#include "core/store/ArchiveFile.h"
#include "core/store/FormatConstants.h"
#include "core/store/Rc4Crypt.h"
#include "core/store/SecureWipe.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cmath>
#include <cstring>

#include <zxcvbn.h>

namespace PasswordStrength {

double EntropyBits(const QString &password)
{
    if (password.isEmpty())
        return 0;
    QByteArray bytes = password.toUtf8();
    const double bits = ZxcvbnMatch(bytes.constData(), nullptr, nullptr);
    // The UTF-8 copy is this function's own and is zeroed before it is freed; the caller's string
    // is left as it was.
    SecureWipe(bytes);
    return bits > 0 ? bits : 0;
}

double ExpectedGuesses(double bits)
{
    return std::exp2(bits - 1);
}

double SecondsToGuess(double bits, double guessesPerSecond)
{
    // A rate of zero or less gives infinity, which Describe reports as BeyondMillionCenturies.
    return guessesPerSecond > 0 ? ExpectedGuesses(bits) / guessesPerSecond : HUGE_VAL;
}

Quality QualityOf(double bits)
{
    if (bits < 40)
        return Quality::Poor;
    if (bits < 75)
        return Quality::Weak;
    if (bits < 100)
        return Quality::Good;
    return Quality::Excellent;
}

TimeToGuess Describe(double seconds)
{
    constexpr double kMinute = 60;
    constexpr double kHour = 60 * kMinute;
    constexpr double kDay = 24 * kHour;
    constexpr double kYear = 365.25 * kDay;
    constexpr double kCentury = 100 * kYear;
    if (!(seconds >= 1)) // NaN counts as nothing
        return {Span::UnderASecond, 0};
    // This also catches infinity, which must not reach llround below.
    if (seconds / kCentury >= 1e6)
        return {Span::BeyondMillionCenturies, 0};
    static constexpr struct
    {
        Span span;
        double unit;
    } kUnits[] = {{Span::Centuries, kCentury},
                  {Span::Years, kYear},
                  {Span::Days, kDay},
                  {Span::Hours, kHour},
                  {Span::Minutes, kMinute}};
    // Largest unit first, so the first match wins: 5400 s is 1.5 hours and becomes 2 hours, while
    // 5340 s falls through to 89 minutes.
    for (const auto &unit : kUnits) {
        if (seconds / unit.unit >= 1.5)
            return {unit.span, qint64(std::llround(seconds / unit.unit))};
    }
    const qint64 whole = qint64(std::llround(seconds));
    return whole < 2 ? TimeToGuess{Span::ASecond, 0} : TimeToGuess{Span::Seconds, whole};
}

double Version2GuessesPerSecond()
{
    static const double rate = [] {
        // One guess: the key schedule over a candidate, then the six marker bytes
        // deciphered and compared. The candidate's bytes do not change the work.
        static constexpr unsigned char kCandidate[] = "candidate-12";
        unsigned char enciphered[sizeof(FormatConstants::kCheckMarker)];
        std::memcpy(enciphered, FormatConstants::kCheckMarker, sizeof(enciphered));
        Rc4Crypt(enciphered, sizeof(enciphered), kCandidate, int(sizeof(kCandidate) - 1));
        QElapsedTimer timer;
        timer.start();
        qint64 guesses = 0;
        volatile int matches = 0; // read by nobody: the comparison is part of the work
        do {
            // The timer is read once per 64 guesses, so that reading it hardly weighs on the rate.
            for (int n = 0; n < 64; ++n, ++guesses) {
                unsigned char marker[sizeof(enciphered)];
                // Rc4Crypt works in place, so each guess needs a fresh copy of the enciphered
                // marker.
                std::memcpy(marker, enciphered, sizeof(marker));
                Rc4Crypt(marker, sizeof(marker), kCandidate, int(sizeof(kCandidate) - 1));
                if (std::memcmp(marker, FormatConstants::kCheckMarker, sizeof(marker)) == 0)
                    matches = matches + 1;
            }
        } while (timer.nsecsElapsed() < 2000000); // 2 ms
        return double(guesses) * 1e9 / double(timer.nsecsElapsed());
    }();
    return rate;
}

double Version3GuessesPerSecond()
{
    const double seconds = ArchiveFile::CalibratedKdf().secondsPerDerivation;
    return seconds > 0 ? 1 / seconds : 1;
}

double GuessesPerSecond(int version)
{
    return version >= 3 ? Version3GuessesPerSecond() : Version2GuessesPerSecond();
}

} // namespace PasswordStrength
