#include "cli/ZadirCli.h"

int main(int argc, char** argv) {
    return ZadirCliMain(argc, argv);
}
