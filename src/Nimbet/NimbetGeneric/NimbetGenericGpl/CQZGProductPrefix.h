#pragma once
// CQZGProductPrefix: the product code that the logging and exception texts
// of a program may carry in front ("UNKNOWN" until the program sets it; the
// daemon sets "KWD" at start-up).
//
// A singleton without fields of its own: the text lives in a static member
// that exists from before main to the end of the program; the object made by
// Instance() is never deleted.
// Threads: Instance() takes no lock and SetProductPrefix is not synchronised;
// the program sets the prefix at start-up, before its other threads run, and
// afterwards it is only read.

#include <string>

class CQZGProductPrefix {
public:
    static CQZGProductPrefix* Instance();
    static void SetProductPrefix(std::string prefix);
    static std::string GetProductPrefix();

    static std::string m_stProductPrefix;
    static CQZGProductPrefix* m_pProductPrefix;

private:
    CQZGProductPrefix() = default;
};
