#include "core/music/Scale.h"

namespace korvel {

namespace {

constexpr int major[] = {0, 2, 4, 5, 7, 9, 11};
constexpr int minor[] = {0, 2, 3, 5, 7, 8, 10};
constexpr int dorian[] = {0, 2, 3, 5, 7, 9, 10};
constexpr int mixolydian[] = {0, 2, 4, 5, 7, 9, 10};
constexpr int lydian[] = {0, 2, 4, 6, 7, 9, 11};
constexpr int phrygian[] = {0, 1, 3, 5, 7, 8, 10};
constexpr int locrian[] = {0, 1, 3, 5, 6, 8, 10};
constexpr int wholeTone[] = {0, 2, 4, 6, 8, 10};
constexpr int halfWholeDim[] = {0, 1, 3, 4, 6, 7, 9, 10};
constexpr int wholeHalfDim[] = {0, 2, 3, 5, 6, 8, 9, 11};
constexpr int minorBlues[] = {0, 3, 5, 6, 7, 10};
constexpr int minorPentatonic[] = {0, 3, 5, 7, 10};
constexpr int majorPentatonic[] = {0, 2, 4, 7, 9};
constexpr int harmonicMinor[] = {0, 2, 3, 5, 7, 8, 11};
constexpr int harmonicMajor[] = {0, 2, 4, 5, 7, 8, 11};
constexpr int dorianSharp4[] = {0, 2, 3, 6, 7, 9, 10};
constexpr int phrygianDominant[] = {0, 1, 4, 5, 7, 8, 10};
constexpr int melodicMinor[] = {0, 2, 3, 5, 7, 9, 11};
constexpr int lydianAugmented[] = {0, 2, 4, 6, 8, 9, 11};
constexpr int lydianDominant[] = {0, 2, 4, 6, 7, 9, 10};
constexpr int superLocrian[] = {0, 1, 3, 4, 6, 8, 10};
constexpr int spanish8Tone[] = {0, 1, 3, 4, 5, 6, 8, 10};
constexpr int bhairav[] = {0, 1, 4, 5, 7, 8, 11};
constexpr int hungarianMinor[] = {0, 2, 3, 6, 7, 8, 11};
constexpr int hirajoshi[] = {0, 2, 3, 7, 8};
constexpr int inSen[] = {0, 1, 5, 7, 10};
constexpr int iwato[] = {0, 1, 5, 6, 10};
constexpr int kumoi[] = {0, 2, 3, 7, 9};
constexpr int pelogSelisir[] = {0, 1, 3, 7, 8};
constexpr int pelogTembung[] = {0, 1, 5, 7, 8};
constexpr int messiaen3[] = {0, 2, 3, 4, 6, 7, 8, 10, 11};
constexpr int messiaen4[] = {0, 1, 2, 5, 6, 7, 8, 11};
constexpr int messiaen5[] = {0, 1, 5, 6, 7, 11};
constexpr int messiaen6[] = {0, 2, 4, 5, 6, 8, 10, 11};
constexpr int messiaen7[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 11};

} // namespace

// The order is persisted: append new scales, never reorder.
constinit const std::array<Scale, 35> Scale::all = {{
    {"Major", major},
    {"Minor", minor},
    {"Dorian", dorian},
    {"Mixolydian", mixolydian},
    {"Lydian", lydian},
    {"Phrygian", phrygian},
    {"Locrian", locrian},
    {"Whole Tone", wholeTone},
    {"Half-whole Dim.", halfWholeDim},
    {"Whole-half Dim.", wholeHalfDim},
    {"Minor Blues", minorBlues},
    {"Minor Pentatonic", minorPentatonic},
    {"Major Pentatonic", majorPentatonic},
    {"Harmonic Minor", harmonicMinor},
    {"Harmonic Major", harmonicMajor},
    {"Dorian #4", dorianSharp4},
    {"Phrygian Dominant", phrygianDominant},
    {"Melodic Minor", melodicMinor},
    {"Lydian Augmented", lydianAugmented},
    {"Lydian Dominant", lydianDominant},
    {"Super Locrian", superLocrian},
    {"8-Tone Spanish", spanish8Tone},
    {"Bhairav", bhairav},
    {"Hungarian Minor", hungarianMinor},
    {"Hirajoshi", hirajoshi},
    {"In-Sen", inSen},
    {"Iwato", iwato},
    {"Kumoi", kumoi},
    {"Pelog Selisir", pelogSelisir},
    {"Pelog Tembung", pelogTembung},
    {"Messiaen 3", messiaen3},
    {"Messiaen 4", messiaen4},
    {"Messiaen 5", messiaen5},
    {"Messiaen 6", messiaen6},
    {"Messiaen 7", messiaen7},
}};

std::string noteName(int note) {
    if (note < 0 || note > 127) return "\u2014";
    // Octave numbering puts middle C (60) in octave 3, as Logic does.
    std::string text(noteNames[static_cast<std::size_t>(note % 12)]);
    text += std::to_string(note / 12 - 2);
    return text;
}

} // namespace korvel
