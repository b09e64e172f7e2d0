// The program's spine: start-up, the stage loop and the shutdown, from the command line to the
// exit code.
#pragma once

#include "Common/String.h"

namespace Tivor {

// What start-up leaves to do.
enum class StartupResult {
    Run,      // enter the stage loop
    Shutdown, // a one-shot mode ended the start (exitState is set); shut down
    Aborted,  // the script asked to abort: everything is released, exit code 1
};

// The start, from the command line (in the narrow system code page) to the stage loop.
StartupResult StartLauncher(const char* commandLine);
// Runs the page and game stages until exitState is no longer 0.
void RunStageLoop();
// Tears everything down in order; returns the exit code (0).
int ShutdownLauncher();
// The whole program.
int RunLauncher(int argc, char** argv);
// Puts the main window, the record and the values beside it back to their start values (a second
// start in one process, as the tests do).
void ResetLauncher();

} // namespace Tivor
