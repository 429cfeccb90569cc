/*
 * Passes the command line to QorlinCmdMain, whose result becomes the exit status.
 */
#include "Qorlin/CLIQorlin/QorlinCmd.h"

int main(int argc, char** argv) {
    return QorlinCmdMain(argc, argv);
}
