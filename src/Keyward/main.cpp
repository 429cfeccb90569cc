// keyward: the password provider daemon.

#include "Keyward/KWDEntry.h"

int main(int argc, char** argv) {
    return KWDMain(argc, argv);
}
