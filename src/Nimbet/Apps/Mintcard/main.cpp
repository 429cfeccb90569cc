#include "Nimbet/Apps/Mintcard/MintcardTool.h"

int main(int argc, char** argv) {
    return mintcard::Run(argc, argv);
}
