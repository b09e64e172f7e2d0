// A library that the test module needs beside it.
extern "C" __attribute__((visibility("default"))) int DependencyValue() { return 42; }
