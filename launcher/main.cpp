// tivor-launcher: the micro client's entry point.
#include "launcher/Startup.h"

int main(int argc, char** argv) { return Tivor::RunLauncher(argc, argv); }
