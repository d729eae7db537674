#include "app/log/Log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace korvel {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        char name[] = "/tmp/korvel-log-XXXXXX";
        dir = mkdtemp(name);
    }
    void TearDown() override {
        Log::closeFile();
        std::system(("rm -rf " + dir).c_str());
    }

    // Runs `body` with standard error captured in a file and returns what it wrote.
    template <class F> std::string captureStderr(F body) {
        const std::string path = dir + "/stderr";
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        FILE* f = std::fopen(path.c_str(), "w");
        dup2(fileno(f), STDERR_FILENO);
        body();
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::fclose(f);
        return readFile(path);
    }

    std::string dir;
};

TEST_F(LogTest, LineFormat) {
    // 2026-12-19 09:05:03.007 UTC
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797671103007));
    struct Case {
        Log::Level level;
        const char* line;
    } cases[] = {
        {Log::Level::info, "09:05:03.007 INFO  korvel starting\n"},
        {Log::Level::warn, "09:05:03.007 WARN  korvel starting\n"},
        {Log::Level::debug, "09:05:03.007 DEBUG korvel starting\n"},
        {Log::Level::midi, "09:05:03.007 MIDI  korvel starting\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Log::formatLine(time, c.level, "korvel starting"), c.line);
}

TEST_F(LogTest, NonASCIIIsWrittenAsUTF8) {
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(0));
    EXPECT_EQ(Log::formatLine(time, Log::Level::midi, "push → 90 3C 7F — ok"),
              "00:00:00.000 MIDI  push \xE2\x86\x92 90 3C 7F \xE2\x80\x94 ok\n");
}

TEST_F(LogTest, WritesToStandardErrorOnlyWithoutAFile) {
    const std::string err = captureStderr([] { Log::info("hello"); });
    EXPECT_EQ(err.size(), std::string("00:00:00.000 INFO  hello\n").size());
    EXPECT_EQ(err.substr(12), " INFO  hello\n");
    EXPECT_FALSE(Log::hasFile());
}

TEST_F(LogTest, FileGetsTheSameLinesAndIsTruncatedWhenOpened) {
    const std::string path = dir + "/korvel.log";
    { std::ofstream(path) << "old contents\n"; }
    ASSERT_TRUE(Log::openFile(path));
    const std::string err = captureStderr([] {
        Log::info("one");
        Log::warn("two");
    });
    Log::closeFile();
    EXPECT_EQ(readFile(path), err);
    EXPECT_NE(err.find("WARN  two\n"), std::string::npos);
    EXPECT_EQ(err.find("old contents"), std::string::npos);
}

TEST_F(LogTest, AFileThatCannotBeMadeIsAbsent) {
    EXPECT_FALSE(Log::openFile(dir + "/missing/folder/korvel.log"));
    EXPECT_FALSE(Log::hasFile());
}

TEST_F(LogTest, DebugAndMIDILinesFollowTheirSwitches) {
    struct Case {
        bool verbose, midiTrace;
        bool debugShown, midiShown;
    } cases[] = {{false, false, false, false}, {true, false, true, false}, {true, true, true, true}};
    for (const auto& c : cases) {
        Log::verbose = c.verbose;
        Log::midiTrace = c.midiTrace;
        const std::string err = captureStderr([] {
            Log::debug("d");
            Log::midi("m");
        });
        EXPECT_EQ(err.find("DEBUG d") != std::string::npos, c.debugShown);
        EXPECT_EQ(err.find("MIDI  m") != std::string::npos, c.midiShown);
    }
    Log::verbose = Log::midiTrace = false;
}

TEST_F(LogTest, LinesFromSeveralThreadsDoNotInterleave) {
    const std::string path = dir + "/korvel.log";
    ASSERT_TRUE(Log::openFile(path));
    captureStderr([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i)
                    Log::info(std::string(100, static_cast<char>('a' + t)));
            });
        for (auto& thread : threads)
            thread.join();
    });
    Log::closeFile();
    std::istringstream lines(readFile(path));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const std::string body = line.substr(19);
        ASSERT_EQ(body, std::string(100, body[0]));
    }
    EXPECT_EQ(count, 800);
}

} // namespace
} // namespace korvel
