#pragma once
// The fixed values that archive files and language files depend on.
//
// They were chosen once and must never change: every archive ever written and every
// language file shipped relies on them. Keep them here, together, and nowhere else.

#include <cstdint>

namespace FormatConstants {

// Key used by the cipher when an archive has no password. It is also a setting
// (Setup/DefaultKeyHex in the settings file); this is its built-in value.
inline constexpr uint8_t kDefaultKey[6] = {0x4B, 0x76, 0x6E, 0x21, 0x9D, 0x3E};

// XOR mask for the decimal length fields of the archive header and for the fixed
// texts kept in the program. No byte equals a digit "0".."9", so a digit never
// scrambles to a zero byte (which would cut the field short).
inline constexpr uint8_t kScrambleMask[8] = {0xA7, 0x5C, 0x13, 0xE9, 0x6B, 0x2D, 0xC4, 0x81};

// Marker stored enciphered after the text of a version-2 archive; after deciphering
// with the right password it reads back as exactly these bytes.
inline constexpr uint8_t kCheckMarker[6] = {0x54, 0x53, 0x56, 0x4D, 0x4B, 0x32};

// Identification text that line 1 of every language file contains
// ("TessaveldrimoorLanguage", 23 bytes), kept scrambled under its own mask.
inline constexpr uint8_t kLanguageIdMask[8] = {0xBC, 0x91, 0xDA, 0xE2, 0x97, 0xEF, 0xB8, 0xC5};
inline constexpr uint8_t kLanguageIdScrambled[23] = {
    0xE8, 0xF4, 0xA9, 0x91, 0xF6, 0x99, 0xDD, 0xA9, 0xD8, 0xE3, 0xB3, 0x8F,
    0xF8, 0x80, 0xCA, 0x89, 0xDD, 0xFF, 0xBD, 0x97, 0xF6, 0x88, 0xDD};

// The two fixed texts restored at start-up, scrambled with kScrambleMask:
// the main window's title suffix and the donation recipient.
inline constexpr uint8_t kTitleSuffixScrambled[] = {
    0xFE, 0x33, 0x66, 0x9B, 0x4B, 0x43, 0xAB, 0xF5, 0xC2, 0x2F, 0x3F, 0xC9,
    0x1E, 0x43, 0xA0, 0xE4, 0xD5, 0x7C, 0x7F, 0x86, 0x08, 0x46, 0x00};
inline constexpr uint8_t kDonationRecipientScrambled[] = {
    0xC3, 0x33, 0x7D, 0x88, 0x1F, 0x44, 0xAB, 0xEF, 0xD4, 0x1C, 0x67, 0x8C,
    0x18, 0x5E, 0xA5, 0xF7, 0xC2, 0x30, 0x77, 0x9B, 0x02, 0x40, 0xAB, 0xEE,
    0xD5, 0x72, 0x76, 0x91, 0x0A, 0x40, 0xB4, 0xED, 0xC2, 0x00};

} // namespace FormatConstants
