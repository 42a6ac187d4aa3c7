/*
 * Hands the command line to VendrelZadIr and returns its exit code.
 */
#include "app/VendrelZadIr.h"

int main(int argc, char** argv) {
    return VendrelZadIr(argc, argv);
}
