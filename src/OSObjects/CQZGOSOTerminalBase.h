#pragma once
// The common base of the terminal objects (the pseudo terminal and the
// controlling terminal): one terminal descriptor with the ownership of
// CQZGOSOFD (closed on destruction when not -1), and two operations on the
// flag words of terminal attributes.
//
// Not copyable. Not synchronised: one thread at a time. Never throws beyond
// what CQZGOSOFD throws.

#include "OSObjects/CQZGOSOFD.h"

class CQZGOSOTerminalBase : public CQZGOSOFD {
public:
    CQZGOSOTerminalBase() = default;
    ~CQZGOSOTerminalBase() override;

    // Sets every bit of `flag` when `word` has none of them; leaves the word
    // as it is when any of them is already set.
    static void SetFlagOn(unsigned int& word, unsigned int flag);
    // Within `mask` every bit of `word` takes the bit of `value`; outside it
    // the word is unchanged.
    static void KeepFlagOnOnlyIfOn(unsigned int& word, unsigned int value, unsigned int mask);
};
