/*
 * Hands the command line to QuillsumMain and returns its result.
 */
#include "apphash/QuillsumCommand.h"

int main(int argc, char** argv) {
    return QuillsumMain(argc, argv);
}
