// The hall program the script may ask for: downloaded beside the start page, started once it has
// arrived.
#pragma once

namespace Tivor {

// Starts the download of the script's hall address into "hall.exe" (none without an address).
void startHallProgramDownload();
// Starts the downloaded hall program once, when its download has ended. Polled from the frame
// windows' message filter, which sees messages for as long as the launcher runs.
void runHallProgramWhenDownloaded();

} // namespace Tivor
