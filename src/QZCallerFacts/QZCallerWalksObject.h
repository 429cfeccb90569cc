#pragma once
// The BPF object of the kernel's walks (kernel/QZCallerWalks.bpf.c), as the
// build compiles it: its bytes, made into a source of the build folder by
// kernel/EmbedObject.cmake at each build from the program's source.

#include <cstddef>

extern unsigned char const kQZCallerWalksObject[];
extern size_t const kQZCallerWalksObjectSize;
