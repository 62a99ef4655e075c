/*
 * Hands the command line to pln::run and returns its result.
 */
#include "shell/window/run.hpp"

int main(int argc, char** argv) { return pln::run(argc, argv); }
