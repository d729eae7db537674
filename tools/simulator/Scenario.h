#pragma once
// Named scenarios that drive korvel through the simulator without a screen and report one line
// per check. Real time: korvel is a separate process, and each wait has its own time limit.

#include "tools/simulator/Simulator.h"

#include <ostream>
#include <string>
#include <vector>

namespace korvel::simulator {

/// The names `runScenario` knows.
std::vector<std::string> scenarioNames();

/// Runs the scenario; 0 when every check passed, 1 at the first failure (said on `out`), 2 for a
/// name it does not know.
int runScenario(const std::string& name, Simulator& simulator, std::ostream& out);

} // namespace korvel::simulator
