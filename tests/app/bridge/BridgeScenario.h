#pragma once
// The whole object graph on virtual time: the bridge with its Push link and Logic ports on the
// in-process MIDI service, a simulated Push 3 and a simulated Logic, and the pages the bridge
// hands to the display. Scenario tests play the user and Logic and read what comes out.

#include "app/bridge/Bridge.h"
#include "app/log/Log.h"
#include "app/runtime/ManualWorkQueue.h"
#include "tests/app/support/SimulatedLogic.h"
#include "tests/app/support/SimulatedPush.h"
#include "tests/app/shell/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace korvel::testing {

using namespace std::chrono_literals;

/// Changes the pads' layout as a settings file would give it: held notes stay held.
inline void setLayout(Bridge& b, const std::function<void(NoteLayout&)>& change) {
    NoteLayout layout = b.notePads().noteLayout();
    change(layout);
    b.notePads().setNoteLayout(layout);
}

struct RecordingScreen : ScreenSink {
    void setModel(ScreenModel model) override { pages.push_back(std::move(model)); }
    bool showsPages() const override { return showing; }
    std::vector<ScreenModel> pages;
    bool showing = true;
};

/// Log lines written while it exists, read back from a log file of its own.
class LogCapture {
public:
    LogCapture() {
        path_ = std::filesystem::temp_directory_path() /
                ("korvel-bridge-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
        Log::openFile(path_.string());
    }
    ~LogCapture() {
        Log::closeFile();
        std::filesystem::remove(path_);
    }
    std::string text() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::size_t count(const std::string& needle) const {
        const std::string t = text();
        std::size_t n = 0;
        for (auto at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1))
            ++n;
        return n;
    }

private:
    std::filesystem::path path_;
};

// Public, so that tables of cases can set the scene through the fixture.
class BridgeScenario : public ::testing::Test {
public:
    static constexpr Duration frameStep = Bridge::tickPeriod;

    /// The program's start: the bridge starts its links and tick; the Push connects at once.
    void startBridge() {
        bridge->start();
        settle();
    }
    /// Starts and lets Logic complete its handshake.
    void startWithLogic() {
        startBridge();
        logicApp.handshake();
        settle();
        ASSERT_TRUE(logicIO->mcu().connected());
    }
    /// Lets virtual time pass, the simulated devices answering after each step.
    void run(Duration total, Duration step = 10ms) {
        for (Duration t{}; t < total; t += step) {
            queue.advance(std::min(step, total - t));
            settle();
        }
    }
    /// Runs what is due now, with both simulated ends answering until nothing more happens.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            queue.runPending();
            pushDevice.pump();
            logicApp.pump();
        }
        queue.runPending();
    }
    /// The user does something on the Push: its bytes arrive on the User Port.
    void userPlays(const Bytes& bytes) {
        pushDevice.play(bytes);
        settle();
    }
    void userPlays(const MIDIMessage& m) { userPlays(m.bytes()); }
    /// Logic's upper LCD row as cells, which on the mixer are the track names.
    void logicNames(const std::vector<std::string>& names) {
        logicApp.showCells(false, names);
        settle();
    }
    /// Logic shows the selected track's insert chain ("--" for an empty slot), which the device
    /// page reads its insert names from.
    void logicShowsChain(std::vector<std::string> names) {
        names.resize(8);
        for (std::string& n : names)
            if (n.empty()) n = "--";
        logicApp.showCells(false, {"Ins1", "Ins2", "Ins3", "Ins4", "Ins5", "Ins6", "Ins7", "Ins8"});
        logicApp.showCells(true, names);
        settle();
    }

    TempFolder folder;
    /// Where this bridge keeps its settings; no file until a test or a save makes one.
    const std::filesystem::path settingsPath = folder.path() / "config.json";
    std::shared_ptr<InProcessMIDIService> service = std::make_shared<InProcessMIDIService>();
    MIDIClient client{service, "korvel"};
    ManualWorkQueue queue;
    RecordingScreen screen;
    std::shared_ptr<PushDeviceIO> device = PushDeviceIO::create(client, queue, nullptr);
    std::shared_ptr<LogicIO> logicIO = LogicIO::create(client, queue);
    SimulatedPush pushDevice{*service};
    SimulatedLogic logicApp{*service};
    std::shared_ptr<Bridge> bridge = Bridge::create(client, *device, *logicIO, queue, &screen, settingsPath);
};

} // namespace korvel::testing
