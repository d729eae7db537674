// korvel-simulator: a Push 3 and a Logic-like Mackie Control host on the ALSA sequencer, so that
// korvel can be watched working without either.
#include "tools/simulator/PanelView.h"
#include "tools/simulator/Scenario.h"
#include "tools/simulator/SnapshotView.h"
#include "tools/simulator/Terminal.h"

#include <cstdio>
#include <fmt/format.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

using namespace korvel::simulator;
using namespace std::chrono_literals;

namespace {

constexpr const char* usage =
    R"(usage: korvel-simulator [--script NAME] [--snapshot PATH] [--port-names card|jacks]

Plays an Ableton Push 3 and a Mackie Control host (as Logic would) over the ALSA sequencer, for
korvel running on the same machine. Start korvel, then the simulator, in either order.

  --script NAME        run the named scenario without a screen and exit: 0 when every check
                       passed, 1 at the first failure (the reason is printed). Scenarios: tour
  --snapshot PATH      show the PNG that "korvel --snapshot PATH" writes every 2 s (its display
                       page) above the pads, redrawn when it changes. korvel draws the page only
                       while the display is wanted: run it without --no-display.
  --port-names card    name the Push's ports after its card, "Ableton Push 3 MIDI 1" (Live) and
                       "... MIDI 2" (User), as Linux does for the device (the default)
  --port-names jacks   name them after its jacks, "Ableton Push 3 Live Port" / "... User Port"
  --help               this text

Keys (shown under the grid as well):
  pads      1-8 q-i a-k z-,   four rows of the grid; Tab switches to the other half
  scenes    9 o l .           the scene button beside each of those rows
  encoders  Q-I turn right, A-K turn left (tracks 1-8), O/L the master encoder
  buttons   F1-F8 upper display buttons, ! @ # $ % ^ & * lower ones, M mix, V device, C scale,
            p setup, N note, B session, Space play, 0 record, arrows, - = octave, [ ] page
  held      Z shift, X select, ; mute, ' solo: the first key presses, the next lets go
  quit      Ctrl-D or Ctrl-C
)";

// Without a script the program runs interactively; without a snapshot path no picture is drawn
// above the panel.
struct Options {
    std::optional<std::string> script;
    std::optional<std::string> snapshot;
    Simulator::PortNames names = Simulator::PortNames::card;
};

// An empty result means the program should end now with the code left in `status`: 0 after the
// help text, 2 after a bad argument. On success `status` is not touched.
std::optional<Options> parse(int argc, char** argv, int& status) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves `i` past it, so it must be called only once the
        // option's name has matched; the && order below sees to that. When nothing follows, the
        // condition fails and the last branch reports the option itself.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            status = 0;
            return std::nullopt;
        }
        std::optional<std::string> v;
        if (arg == "--script" && (v = value())) {
            options.script = v;
        } else if (arg == "--snapshot" && (v = value())) {
            options.snapshot = v;
        } else if (arg == "--port-names" && (v = value()) && (*v == "card" || *v == "jacks")) {
            options.names = *v == "card" ? Simulator::PortNames::card : Simulator::PortNames::jacks;
        } else {
            std::fprintf(stderr, "korvel-simulator: unexpected argument \"%s\"\n\n%s", arg.c_str(), usage);
            status = 2;
            return std::nullopt;
        }
    }
    return options;
}

// In place, the frame is written over the old one from the top left corner: each line clears its
// own tail and the final code clears what a taller frame left below. Not blanking the screen first
// avoids flicker, and the frame goes out in a single write.
void draw(const std::vector<std::string>& lines, bool inPlace) {
    std::string frame = inPlace ? "\x1b[H" : "";
    for (const std::string& line : lines)
        frame += line + (inPlace ? "\x1b[K\n" : "\n");
    if (inPlace) frame += "\x1b[J";
    std::fwrite(frame.data(), 1, frame.size(), stdout);
    std::fflush(stdout);
}

int interactive(Simulator& sim, const Options& options) {
    Terminal::catchStopSignals();
    Terminal terminal;
    // Depends on the output alone, so the panel keeps its colours when just the input is
    // redirected.
    const bool colour = isatty(STDOUT_FILENO) != 0;
    std::optional<SnapshotView> snapshot;
    if (options.snapshot) snapshot.emplace(*options.snapshot);
    if (!terminal.active()) {
        // No keys without a terminal: show the log as it happens, and the panel now and then.
        sim.onLog = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    }

    KeyDecoder decoder;
    const auto start = Simulator::Clock::now();
    // Starting an hour back makes the first snapshot check and the first drawing due on the first
    // pass.
    auto lastDraw = start - 1h, lastSnapshot = start - 1h, lastKey = start;
    bool dirty = true;
    while (!Terminal::stopRequested()) {
        pollfd fds[2] = {{sim.wakeDescriptor(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Wakes for MIDI or a key, and after 30 ms at the latest, so that the timers in `pump` and
        // the stop flag are still served when nothing arrives. Without a terminal, standard input
        // is left out and never read.
        poll(fds, terminal.active() ? 2 : 1, 30);
        const auto now = Simulator::Clock::now();
        if (terminal.active() && (fds[1].revents & POLLIN)) {
            std::uint8_t bytes[64];
            const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
            if (n > 0) {
                lastKey = now;
                for (const Key& key : decoder.feed(std::span(bytes, static_cast<std::size_t>(n)))) {
                    const auto action = actionFor(key);
                    if (!action) continue;
                    // Returning from here destroys `terminal`, which restores the screen and the
                    // input settings.
                    if (std::holds_alternative<KeyAction::Quit>(*action)) return 0;
                    sim.act(*action);
                    dirty = true;
                }
            }
        } else if (now - lastKey > 50ms) {
            // Keys such as the arrows arrive as several bytes beginning with Escape and may be
            // split between reads, so the decoder is flushed only after 50 ms without input.
            decoder.flush(); // a lone Escape means nothing here
        }
        // The waiting was done in `poll`, so this must not wait again. Unlike ||, the |= runs the
        // call even when `dirty` is already set.
        dirty |= sim.pump(0ms);
        if (snapshot && now - lastSnapshot >= 500ms) {
            lastSnapshot = now;
            dirty |= snapshot->refresh();
        }
        // In colour the LEDs animate: redraw ten times a second. Plain text only when asked for.
        const auto interval = terminal.active() ? 100ms : 5s;
        // `dirty` stays set until a drawing happens, so changes that come before the interval is
        // over are gathered into the next one and not lost.
        if (now - lastDraw >= interval && (dirty || terminal.active())) {
            lastDraw = now;
            dirty = false;
            PanelViewOptions view;
            view.colour = colour;
            view.seconds = std::chrono::duration<double>(now - start).count();
            // Measured at each drawing, so a resized window is followed. A terminal 100 columns
            // wide gives a picture of at most 98, one of 200 is capped at 120, and an unknown
            // width counts as 80 and gives 78.
            if (snapshot) view.pictureRows = snapshot->rows(std::min(Terminal::columns() - 2, 120), colour);
            draw(drawPanel(sim, view), terminal.active());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int status = 0;
    const auto options = parse(argc, argv, status);
    if (!options) return status;

    Simulator sim(options->names);
    if (!sim.ready()) {
        std::fprintf(stderr, "korvel-simulator: the ALSA sequencer is not available (is snd-seq loaded?)\n");
        return 1;
    }
    // A script never constructs a `Terminal`, so its output is plain lines and its result becomes
    // the exit code.
    if (options->script) return runScenario(*options->script, sim, std::cout);
    return interactive(sim, *options);
}
