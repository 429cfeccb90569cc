#pragma once
// Whether this thread was refused a descriptor for want of one since it
// last cleared the mark: EMFILE (this process's limit) or ENFILE (the
// system's). A call that failed so tells nothing about what it was to open
// (another process's files, the Vault, a file of this process's own): the
// shortage is this process's. The layers that open descriptors on a road
// where that matters note it (the OS objects' reads of other processes,
// the file lock, the Vault connection's socket); the layer that decides
// whose failure it was reads it (the caller check, the Vault session).
// Thread-local: no lock.
class CQZGDescriptorShortage {
public:
    // Marks this thread when `error` is EMFILE or ENFILE.
    static void Note(int error);
    static bool Seen();
    static void Clear();
};
