#include <cstdio>

int main(int argc, char** argv) {
    std::fprintf(stderr, "usage: tivor-tool COMMAND ...\n");
    return 2;
}
