#include "core/logic/MackieHost.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace korvel {
namespace {

constexpr double silence = -std::numeric_limits<double>::infinity();

TEST(MackieHost, NamesReadBackToTheirProfiles) {
    for (MackieHostKind kind : {MackieHostKind::logic, MackieHostKind::ardour, MackieHostKind::generic}) {
        EXPECT_EQ(mackieHost(kind).kind, kind);
        EXPECT_EQ(mackieHostNamed(mackieHost(kind).name), kind) << mackieHost(kind).name;
    }
    for (const char* unknown : {"", "Logic", "reaper", "ardour "})
        EXPECT_EQ(mackieHostNamed(unknown), std::nullopt) << unknown;
}

TEST(MackieHost, WhatDiffersBetweenHosts) {
    const MackieHost& logic = mackieHost(MackieHostKind::logic);
    const MackieHost& ardour = mackieHost(MackieHostKind::ardour);
    const MackieHost& generic = mackieHost(MackieHostKind::generic);
    EXPECT_EQ(logic.called, "Logic");
    EXPECT_EQ(ardour.called, "the DAW");
    EXPECT_EQ(generic.called, "the DAW");
    EXPECT_EQ(logic.vpotStepMax, 7);
    EXPECT_EQ(ardour.vpotStepMax, 63);
    EXPECT_TRUE(logic.faderLaw.empty()) << "Logic keeps korvel's own law";
    EXPECT_FALSE(ardour.faderLaw.empty());
    EXPECT_EQ(logic.readout, MackieHost::Readout::withUnit);
    EXPECT_EQ(ardour.readout, MackieHost::Readout::bareNumber);
    EXPECT_TRUE(logic.pressesAssignment && ardour.pressesAssignment);
    EXPECT_FALSE(generic.pressesAssignment);
}

TEST(MackieHost, ALawIsLinearBetweenItsPoints) {
    constexpr std::array<MackieHost::LawPoint, 4> law{
        {{0, silence}, {1000, -20.0}, {3000, 0.0}, {4000, 6.0}}};
    struct Case {
        int position;
        double dB;
    };
    const Case cases[] = {
        {-5, silence},
        {0, silence},
        {1000, -20.0},
        {2000, -10.0},
        {2500, -5.0},
        {3000, 0.0},
        {3500, 3.0},
        {4000, 6.0},
        {16383, 6.0},
        {500, 20 * std::log10(0.05)}, // towards silence the gain factor halves with the position
    };
    for (const Case& c : cases) {
        const auto dB = faderLawDB(law, c.position);
        ASSERT_TRUE(dB) << c.position;
        if (std::isinf(c.dB))
            EXPECT_TRUE(std::isinf(*dB) && *dB < 0) << c.position;
        else
            EXPECT_NEAR(*dB, c.dB, 1e-9) << c.position;
    }
    EXPECT_EQ(faderLawDB({}, 8000), std::nullopt);
}

TEST(MackieHost, ArdoursLawHoldsItsMeasuredPoints) {
    const auto law = mackieHost(MackieHostKind::ardour).faderLaw;
    EXPECT_NEAR(*faderLawDB(law, 12808), 0.0, 1e-9);
    EXPECT_NEAR(*faderLawDB(law, 14410), 2.86, 1e-9);
    EXPECT_NEAR(*faderLawDB(law, 16383), 6.0, 1e-9);
    EXPECT_TRUE(std::isinf(*faderLawDB(law, 0)));
    double last = silence;
    for (int position = 1; position <= 16383; position += 7) {
        const double dB = *faderLawDB(law, position);
        EXPECT_GE(dB, last) << "the law rises with the fader, at " << position;
        last = dB;
    }
}

} // namespace
} // namespace korvel
