// The parameter-file reader over files of many sections, as the test Vault's
// seed of the 100,000-password benchmark is: each section a name and two
// values. The time per section must not grow with the number of sections
// (every new section is checked against the names read before it).
//
//   ParmsSections_Read/N   load a file of N sections ("[Object.S1.<i>]")

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"

namespace {

// The heap keeps what a tree gave back for the next one: without it every
// iteration of the large file would fault its memory in from the system
// again, a cost of the allocator and not of the reader.
int const g_keepHeap = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return 0;
}();

BenchTempFolder& Folder() {
    static BenchTempFolder folder;
    return folder;
}

// The file of `sections` sections, written once per size.
std::string FileOf(long sections) {
    static std::map<long, std::string> written;
    auto const found = written.find(sections);
    if (found != written.end())
        return found->second;
    std::string const path = Folder().Path() + "/sections_" + std::to_string(sections) + ".ini";
    std::ofstream out(path, std::ios::binary);
    for (long i = 0; i < sections; ++i)
        out << "[Object.S1." << i << "]\nName = o" << i << "\nContent = secret" << i << "\n";
    out.close();
    return written[sections] = path;
}

void ParmsSections_Read(benchmark::State& state) {
    std::string const path = FileOf(state.range(0));
    for (auto _ : state) {
        auto stream = std::make_unique<CQZGParmsStreamFile>(
            MuscleString("bench"), MuscleString(path.c_str()), MuscleString("="),
            MuscleString(",;"), MuscleString("#"), MuscleString("["), MuscleString("]"),
            MuscleString(""), MuscleString(""), false, false);
        stream->Load();
        // The reading is measured; the tree's release is not.
        state.PauseTiming();
        if (stream->GetRootSection()->GetSubSectionsCount() !=
            static_cast<unsigned long>(state.range(0)))
            state.SkipWithError("sections missing");
        stream.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ParmsSections_Read)->Arg(1000)->Arg(100000)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
