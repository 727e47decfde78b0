#pragma once
#include <QString>
#include <QStringList>

// Message box type flags and answers, with the classic numeric values so that a type
// reads the same in every part of the program (buttons | icon | default button).
namespace Box {

enum Type : unsigned {
    Ok = 0x0,
    OkCancel = 0x1,
    AbortRetryIgnore = 0x2,
    YesNoCancel = 0x3,
    YesNo = 0x4,
    RetryCancel = 0x5,
    ButtonMask = 0xF,

    IconError = 0x10,
    IconQuestion = 0x20,
    IconWarning = 0x30, // the exclamation mark
    IconInformation = 0x40,
    IconMask = 0xF0,

    DefButton1 = 0x000,
    DefButton2 = 0x100,
    DefButton3 = 0x200,
    DefButtonMask = 0xF00,
};

enum Answer : int {
    IdOk = 1,
    IdCancel = 2,
    IdAbort = 3,
    IdRetry = 4,
    IdIgnore = 5,
    IdYes = 6,
    IdNo = 7,
};

} // namespace Box

// One message box as it was asked for: what tests read back from the scripted responder.
struct MessageBoxRecord
{
    QString text;
    QString caption;
    unsigned type = 0;
    int helpContext = 0;
    int answer = 0;
    QStringList buttonTexts; // the buttons' own words, where the box was given them

    unsigned buttons() const { return type & Box::ButtonMask; }
    unsigned icon() const { return type & Box::IconMask; }
};
