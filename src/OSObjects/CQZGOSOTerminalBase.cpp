#include "OSObjects/CQZGOSOTerminalBase.h"

CQZGOSOTerminalBase::~CQZGOSOTerminalBase() = default;

void CQZGOSOTerminalBase::SetFlagOn(unsigned int& word, unsigned int flag) {
    if ((word & flag) == 0)
        word |= flag;
}

void CQZGOSOTerminalBase::KeepFlagOnOnlyIfOn(unsigned int& word, unsigned int value,
                                             unsigned int mask) {
    word = (word & ~mask) | (value & mask);
}
