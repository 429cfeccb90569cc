#pragma once
// Running the kernel's walks of a caller (kernel/QZCallerWalks.bpf.c) once
// they are loaded: the iterator made for the process of a pidfd and read
// whole, and the walk of the areas a process maps, by plain system calls
// (no library), so that a reader process (keyward-reader) runs the walk
// whose program the daemon loaded and handed it (QZCallerWalks.h loads the
// programs; QZCallerReader hands this walk's descriptors to each reader it
// starts, which takes them with AdoptMappings).
//
// A walk is taken only whole: its records read to their end record, whose
// outcome says every object was read; a walk cut short, a read that fails,
// a record that does not read as one the program makes, or an area the
// program could not tell as the maps text shows it (a file on a mount of
// no mount namespace, as an overlay maps in place of its own, a path the
// kernel makes otherwise or that does not fit) make it no walk
// (null, with the reason): the caller reads the maps text instead.
//
// Safe on any thread at once; the descriptors set stay open for the
// process's life.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OSObjects/CQZGOSOProcess.h"

namespace QZKernelWalk {

// The bytes of one walk of the iterator program `program` over the process
// of `pidfd`, appended to `bytes` (at most `limit` of them; a longer walk
// is refused), its end record among them: the records are the caller's to
// read; read until a read returns nothing or, with `ended`, until the bytes
// read so far tell the walk's end. False with `why` when the walk cannot be
// made or read.
bool Read(int program, int pidfd, std::string& bytes, size_t limit, std::string* why,
          bool (*ended)(std::string const&) = nullptr);
// Read's walk over the process that `pid` names in this process's pid
// namespace when the walk begins, through a link of `program` over that pid
// that the process keeps (one a program, shared by its threads,
// close-on-exec: made at the first walk of that pid with it, in place of
// the one kept for another pid once no walk uses that one, and dropped
// where a walk fails; a walk of another pid while the kept link is in use
// makes a link of its own, closed after it). The link's walk is over the
// process's first thread alone (the task whose number is `pid`): the
// programs tell at that thread only, and its other threads are not stepped
// over. A link made from a pidfd keeps its process's number and looks it up
// anew at each walk as this one does, so the caller ties the process walked
// to the one it pinned the same way: its pidfd of `pid` shows after the walk
// that its process has not ended (a number is not given to another process
// before then).
bool ReadKept(int program, int pid, std::string& bytes, size_t limit, std::string* why,
              bool (*ended)(std::string const&) = nullptr);
// The links ReadKept keeps now (at most one a program).
size_t KeptLinksForTest();
// A link of the iterator program `program` over this process's first
// thread, made once and kept (its descriptor close-on-exec), or -1; and the
// bytes of one walk of a link, read until a read returns nothing or, with
// `ended`, until the bytes read so far tell the walk's end.
int OwnProcessLink(int program);
bool ReadLink(int link, std::string& bytes, size_t limit, std::string* why,
              bool (*ended)(std::string const&) = nullptr);

// The map entry of key `key` (this thread's id, as the programs ask it) set
// to `value`, and taken away; false when the kernel refused.
bool Put(int map, uint32_t key, void const* value);
void Drop(int map, uint32_t key);
// This thread's entry in `map` set to `value` (with `once`, only where this
// thread has set none in it yet) and kept for the thread's life: taken away
// when the thread ends. False when the kernel refused.
bool PutForThread(int map, void const* value, bool once = false);
// This thread's id, the key of its entries.
uint32_t ThreadKey();

// An area a process maps, as GetFileMappings gives it, with what the
// kernel's inode of the file holds.
struct Area {
    CQZGOSOProcess::FileMapping mapping;
    mode_t mode = 0;
    uid_t owner = 0;
    int64_t changedSec = 0;
    uint32_t changedNsec = 0;
    uint64_t magic = 0;  // its file system's (statfs's f_type)
};

// Sets the walk of the areas: the program "mappings" and the map
// "told_last" of the loaded object, or -1 and -1 for none.
void SetMappings(int program, int lastMap);
// The same with descriptors this process inherited, taken only when they
// are a tracing program and a hash map (BPF_OBJ_GET_INFO_BY_FD); false
// otherwise (they are then left as they are).
bool AdoptMappings(int program, int lastMap);
// Whether a walk of the areas is set.
bool HasMappings();
// Every area of process `pid` that maps a file, in address order, as
// CQZGOSOProcess::GetFileMappings lists them, with their inodes' facts:
// the calling thread's own, which stay as they are until its next walk;
// null (with `why`) where no walk is set or the walk is not taken. Each
// process keeps its link to the last pid walked (ReadKept), for the next
// walk of that pid; each thread keeps the room of its last
// walk's areas (of a few thousand at most), so that a walk like the last
// allocates nothing.
std::vector<Area> const* Mappings(int pid, std::string* why = nullptr);

}  // namespace QZKernelWalk
