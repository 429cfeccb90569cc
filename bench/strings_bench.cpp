// The text types on a request's path: MuscleString (every name, path and
// protocol field), Stringic (case-blind keys) and destructablestring (the
// password and key texts, wiped whenever a buffer is given up).
//
//   Strings_Append<T>/N       build an N-byte text from 16-byte pieces
//   Strings_AppendChar<T>/N   build an N-byte text one character at a time
//   Strings_Copy<T>/N         copy-construct an N-byte text
//   Strings_Replace/grow|shrink  replace 8 placeholders in a 1 KB template
//   Strings_Compare*          equal texts of 64 bytes, byte-wise and case-blind

#include <benchmark/benchmark.h>

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

namespace {

template <class T>
void Strings_Append(benchmark::State& state) {
    MuscleString const piece("0123456789abcdef");
    unsigned const length = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        T text;
        while (text.Length() < length)
            text += piece;
        benchmark::DoNotOptimize(text.Cstr());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <class T>
void Strings_AppendChar(benchmark::State& state) {
    unsigned const length = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        T text;
        for (unsigned i = 0; i < length; ++i)
            text += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(text.Cstr());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <class T>
void Strings_Copy(benchmark::State& state) {
    T const source(std::string(static_cast<size_t>(state.range(0)), 's').c_str());
    for (auto _ : state) {
        T copy(source);
        benchmark::DoNotOptimize(copy.Cstr());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A 1 KB template with 8 occurrences of "%USER%" (range 1: the replacement
// is longer, so the text grows; range 0: shorter, replaced in place).
void Strings_Replace(benchmark::State& state) {
    std::string pattern;
    for (int i = 0; i < 8; ++i)
        pattern += std::string(122, 'x') + "%USER%";
    MuscleString const source(pattern.c_str());
    MuscleString const from("%USER%");
    MuscleString const to(state.range(0) != 0 ? "Administrator" : "adm");
    for (auto _ : state) {
        MuscleString text(source);
        int count = text.Replace(from, to);
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(text.Cstr());
    }
    state.SetBytesProcessed(state.iterations() * source.Length());
}

std::string const kLeft(64, 'k');
std::string const kRight = std::string(63, 'k') + "K";  // equal without regard to case

void Strings_CompareEqual(benchmark::State& state) {
    MuscleString const a(kLeft.c_str()), b(kLeft.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(a == b);
}

void Strings_CompareLess(benchmark::State& state) {
    MuscleString const a(kLeft.c_str()), b(kRight.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(a < b);
}

void Strings_CompareIgnoreCase(benchmark::State& state) {
    MuscleString const a(kLeft.c_str()), b(kRight.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(a.CompareToIgnoreCase(b));
}

void Strings_CompareStringic(benchmark::State& state) {
    Stringic const a(kLeft.c_str()), b(kRight.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(a == b);
}

// 64 B stays in the inline buffer; 4 KB and 64 KB live on the heap.
void TextSizes(benchmark::internal::Benchmark* b) {
    b->Arg(64)->Arg(4 << 10)->Arg(64 << 10)->MinTime(0.05);
}

BENCHMARK_TEMPLATE(Strings_Append, MuscleString)->Apply(TextSizes);
BENCHMARK_TEMPLATE(Strings_Append, destructablestring)->Apply(TextSizes);
BENCHMARK_TEMPLATE(Strings_AppendChar, MuscleString)->Apply(TextSizes);
BENCHMARK_TEMPLATE(Strings_AppendChar, destructablestring)->Apply(TextSizes);
BENCHMARK_TEMPLATE(Strings_Copy, MuscleString)->Apply(TextSizes);
BENCHMARK_TEMPLATE(Strings_Copy, destructablestring)->Apply(TextSizes);
BENCHMARK(Strings_Replace)->ArgName("grow")->Arg(0)->Arg(1)->MinTime(0.05);
BENCHMARK(Strings_CompareEqual)->MinTime(0.05);
BENCHMARK(Strings_CompareLess)->MinTime(0.05);
BENCHMARK(Strings_CompareIgnoreCase)->MinTime(0.05);
BENCHMARK(Strings_CompareStringic)->MinTime(0.05);

}  // namespace
