#pragma once
// The note pads: owns the note layout, accent, note repeat's rate and state, the held notes, the
// pressure mode and what the touch strip sends; touches nothing. It returns the messages for
// "Push 3 Keys" and the Push's settings, and says the repeat's period: the Bridge sends and times.

#include "app/bridge/BridgeModes.h"
#include "core/midi/MIDIMessage.h"
#include "core/music/NoteLayout.h"
#include "core/music/NoteRepeat.h"
#include "core/push/PushSysex.h"
#include "core/time/Clock.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

class NotePads {
public:
    /// What an edit asks for besides its new state.
    struct Effects {
        std::vector<MIDIMessage> keys{};   ///< for "Push 3 Keys", in order: the notes the edit ended
        std::optional<Bytes> pushSysex{};  ///< a pad setting for the Push
        std::optional<std::string> hint{}; ///< for the header, shown for `hintShown`
        bool restartRepeat = false;        ///< the repeat timer starts again, with its period now
    };
    struct PressureOptions {
        std::vector<std::string> options;
        int selected;
    };
    static constexpr Duration hintShown = std::chrono::milliseconds(1500);
    /// Touch-strip flags: pitch bend, or modulation wheel, each with LEDs following the finger.
    static constexpr std::uint8_t touchStripPitchBend = 0x68;
    static constexpr std::uint8_t touchStripModWheelFlags = 0x6C;

    const NoteLayout& noteLayout() const { return noteLayout_; }
    /// `noteLayout().allNotes()`, worked out again only after the layout changed: every frame
    /// colours the pads by it.
    const std::array<std::array<PadNoteInfo, 8>, 8>& padNotes() const;
    bool accent() const { return accent_; }
    bool repeatEnabled() const { return repeatEnabled_; }
    /// 0–7, into `NoteRepeat::beats`.
    int repeatRate() const { return repeatRate_; }
    PushAftertouchMode aftertouchMode() const { return aftertouchMode_; }
    bool touchStripModWheel() const { return touchStripModWheel_; }
    /// Whether the pad's press started a note that still sounds.
    bool isHeld(int column, int row) const { return heldPads_.count({column, row}) != 0; }

    // --- Playing --------------------------------------------------------------------------------
    /// A press (velocity 0 sounds as 1) or release of the pad in note mode.
    std::vector<MIDIMessage> pad(int column, int row, std::uint8_t velocity, bool on);
    /// Poly pressure for the pad's held note; none for a pad that holds none.
    std::optional<MIDIMessage> pressure(int column, int row, std::uint8_t pressure) const;
    MIDIMessage touchStrip(std::uint16_t value) const;
    /// Ends every held note.
    std::vector<MIDIMessage> allNotesOff();

    // --- Note repeat ----------------------------------------------------------------------------
    /// How often the held notes strike again at `bpm`; none while repeat is off.
    std::optional<Duration> repeatPeriod(double bpm) const;
    /// One strike of the repeat: each held note ends and starts again.
    std::vector<MIDIMessage> repeatNotes() const;

    // --- Edits ----------------------------------------------------------------------------------
    void setAccent(bool on) { accent_ = on; }
    /// Turns repeat on or off; the repeat timer is the caller's to restart.
    void setRepeat(bool on) { repeatEnabled_ = on; }
    /// The rate, within 0–7; the repeat timer is the caller's to restart.
    void setRepeatRate(int rate);
    /// A layout as the settings file holds it: held notes are kept.
    void setNoteLayout(const NoteLayout& layout) { noteLayout_ = layout; }
    /// A new layout from the user: the held notes end, since their pads now mean other notes.
    std::vector<MIDIMessage> changeLayout(const NoteLayout& layout);
    /// The Layout button: melodic, drum 16, drum 64 in turn.
    std::vector<MIDIMessage> nextLayoutKind();
    /// Moves the pads by octaves within the layout's limits; held notes end.
    Effects changeOctave(int delta);
    void setAftertouchMode(PushAftertouchMode mode) { aftertouchMode_ = mode; }
    /// One step along channel, poly, MPE, stopping at the ends.
    void stepAftertouchMode(int step);
    void setTouchStripModWheel(bool on) { touchStripModWheel_ = on; }

    // --- The Push's pad settings ---------------------------------------------------------------
    Bytes aftertouchSysex() const;
    Bytes touchStripSysex() const;

    // --- Texts ----------------------------------------------------------------------------------
    /// The pad mode, layout and repeat in a few words, e.g. "Pads: D Dorian · Repeat 1/8".
    std::string padSummary(PadMode mode) const;
    PressureOptions pressureOptions() const;
    /// "D", "B♭": the layout's root.
    std::string rootName() const;
    /// "Melodic", "Drum 16", "Drum 64".
    std::string layoutName() const;
    /// "1/8": the repeat rate.
    std::string repeatLabel() const;
    /// The octaves the bottom-left pad may start in.
    static std::pair<int, int> octaveLimits(NoteLayout::Kind kind);

private:
    struct HeldNote {
        std::uint8_t note, velocity;
    };

    NoteLayout noteLayout_{};
    mutable std::optional<NoteLayout> padNotesOf_; ///< the layout `padNotes_` was worked out for
    mutable std::array<std::array<PadNoteInfo, 8>, 8> padNotes_{};
    bool accent_ = false;
    bool repeatEnabled_ = false;
    int repeatRate_ = NoteRepeat::defaultIndex;
    std::map<std::pair<int, int>, HeldNote> heldPads_; ///< by (column, row)
    PushAftertouchMode aftertouchMode_ = PushAftertouchMode::channel;
    bool touchStripModWheel_ = false;
};

} // namespace korvel
