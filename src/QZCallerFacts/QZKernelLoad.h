#pragma once
// Loading one of the component's kernel objects from its skeleton (the type
// bpftool makes of kernel/<name>.bpf.c): opened, made ready for its load
// where the loader leaves programs out, loaded and, where it runs at a
// tracepoint, attached; destroyed at the first step that fails, with the
// reason told. Each loader loads its object once, at its first use.
//
// libbpf's print function is the process's, not an object's: it is set
// once, by the first load, for every object. libbpf's own lines (its load
// log among them) are not written; the line in which it names the program
// the kernel refused is kept, on the thread that loads, and put into the
// reason of a load the kernel refused.

#include <cerrno>
#include <cstring>
#include <string>

namespace QZKernelLoad {

// Sets libbpf's print function for the process, the first time only.
void QuietLibbpf();
// The line in which libbpf named a refused program during this thread's
// load now going (empty: none), taken: the next load starts with none.
std::string TakeRefused();

// The object of skeleton type `Skeleton`, opened, `ready` run on it (the
// loader's choice of the programs loaded), loaded and, with `attach`,
// attached; null where a step fails, the object destroyed, `why` told
// "the <what> cannot be opened (...)", "the kernel refused the <what>
// (...; libbpf's line naming the program)" or "the <what> cannot be
// attached (...)".
template <class Skeleton, class Ready>
Skeleton* Load(char const* what, bool attach, std::string& why, Ready const& ready) {
    QuietLibbpf();
    TakeRefused();
    Skeleton* object = Skeleton::open();
    if (object == nullptr) {
        why = std::string("the ") + what + " cannot be opened (" + std::strerror(errno) + ")";
        return nullptr;
    }
    ready(object);
    if (int const failed = Skeleton::load(object); failed != 0) {
        std::string const refused = TakeRefused();
        why = std::string("the kernel refused the ") + what + " (" + std::strerror(-failed) +
              (refused.empty() ? "" : "; " + refused) + ")";
        Skeleton::destroy(object);
        return nullptr;
    }
    if (attach)
        if (int const failed = Skeleton::attach(object); failed != 0) {
            why =
                std::string("the ") + what + " cannot be attached (" + std::strerror(-failed) + ")";
            Skeleton::destroy(object);
            return nullptr;
        }
    return object;
}

// The same with every program of the object loaded.
template <class Skeleton>
Skeleton* Load(char const* what, bool attach, std::string& why) {
    return Load<Skeleton>(what, attach, why, [](Skeleton*) {});
}

}  // namespace QZKernelLoad
