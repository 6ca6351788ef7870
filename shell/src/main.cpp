#include "shell/src/lib.h"

int main(int argc, char** argv) { vq::run(argc, argv); }
