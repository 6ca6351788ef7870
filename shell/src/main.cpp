/*
 * Starts the shell by handing the process arguments to vq::run.
 */
#include "lib.h"

int main(int argc, char** argv) { vq::run(argc, argv); }
