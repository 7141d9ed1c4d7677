#include "shell/startup.h"

int main(int argc, char **argv) { return zv::shell::RunProgram(argc, argv); }
