/*
 * Hands the arguments to RunPlayer and exits with its result.
 */
#include "RUXPlayer/RUXPlayer.h"

int main(int argc, char** argv) {
    return RunPlayer(argc, argv);
}
