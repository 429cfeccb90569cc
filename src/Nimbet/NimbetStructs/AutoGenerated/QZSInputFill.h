#pragma once
// The fill of a service call's input record (Vqsvc*InfoNG) from the
// caller's parameter structure, as a table: a row of the generated service
// objects (CQZSVQSVCGenerated.h) names
//   using Fills = QZSFills<entry, entry, ...>;
// one entry per member of the record, and one interpreter fills them all:
//   QZSFrom<&Input::member, source>   the value of the parameters' `source`
//                                     (a data member or a const getter);
//   QZSFlag<&Input::member, source>   1 when the source is not 0 (a flag or
//                                     a number), else 0;
//   QZSTextOrNull<&Input::member, source>
//                                     a narrow text, null when it is empty;
//   QZSSet<&Input::member, value>     a constant;
//   QZSOwn<&Input::member, function>  function(parms), for the few values
//                                     that are more than a conversion;
//   QZSLeft<&Input::member>           left 0 (said, not forgotten);
//   QZSFills<...>                     a group of entries that several rows
//                                     share (an alias template over Input
//                                     and Parms), taken as its entries.
// The record's size (lSize) is set by the service object and its output
// collector (pOutput) is the object's own collector, or null without an
// answer; a table names neither.
//
// How a value lands, by the member's type: a narrow text (char const*)
// takes the source's Cstr(); another pointer takes the source's address
// (a Unicode text, a nested record); a number takes the source converted
// (a flag as 1 or 0). A pointer always points into the object's own copy
// of the parameters, so a source must be an lvalue of it, never a
// temporary (checked at compile time).
//
// The table is checked against the record's own member list
// (VQSVCInputFields, VQSVCInputRecord.h) at compile time: a member that no
// entry fills, or that two entries fill, fails the build with an error that
// names the member.
//
// The structures' ToInfo (the Safe inputs) run the same tables the service
// objects run, which is why the interpreter sits with the structures.
//
// Header only; no state.

#include <functional>
#include <type_traits>
#include <utility>

#include "MultiPlatClient/VQSVCInputRecord.h"

struct UITSOutput;

template <class... TEntries>
struct QZSFills;

// What every entry names: the member of the record it fills.
template <auto TMember>
struct QZSEntry {
    static constexpr auto kMember = TMember;
};
template <auto TMember, auto TSource>
struct QZSFrom : QZSEntry<TMember> {};
template <auto TMember, auto TSource>
struct QZSFlag : QZSEntry<TMember> {};
template <auto TMember, auto TSource>
struct QZSTextOrNull : QZSEntry<TMember> {};
template <auto TMember, auto TValue>
struct QZSSet : QZSEntry<TMember> {};
template <auto TMember, auto TFunction>
struct QZSOwn : QZSEntry<TMember> {};
template <auto TMember>
struct QZSLeft : QZSEntry<TMember> {};

namespace qzs_fill_detail {

template <class... TEntries>
struct List {};

// A row's entries with its groups opened, in order.
template <class... TLists>
struct Cat;
template <>
struct Cat<> {
    using type = List<>;
};
template <class... A>
struct Cat<List<A...>> {
    using type = List<A...>;
};
template <class... A, class... B, class... TRest>
struct Cat<List<A...>, List<B...>, TRest...> {
    using type = typename Cat<List<A..., B...>, TRest...>::type;
};
template <class TEntry>
struct Flat {
    using type = List<TEntry>;
};
template <class... TEntries>
struct Flat<QZSFills<TEntries...>> {
    using type = typename Cat<typename Flat<TEntries>::type...>::type;
};

template <auto A, auto B>
constexpr bool SameMember() {
    if constexpr (std::is_same_v<decltype(A), decltype(B)>)
        return A == B;
    else
        return false;
}

// One value into one member, by the member's type (see the file comment).
template <class TTarget, class TSource>
void Land(TTarget& target, TSource&& source) {
    using Source = std::remove_cvref_t<TSource>;
    if constexpr (std::is_same_v<TTarget, char const*> && requires { source.Cstr(); }) {
        static_assert(std::is_lvalue_reference_v<TSource>, "a text must stay in the parameters");
        target = source.Cstr();
    } else if constexpr (std::is_pointer_v<TTarget> && !std::is_pointer_v<Source>) {
        static_assert(std::is_lvalue_reference_v<TSource>, "a pointer must stay in the parameters");
        target = &source;
    } else if constexpr (std::is_same_v<Source, bool>) {
        target = source ? 1 : 0;
    } else {
        target = static_cast<TTarget>(source);
    }
}

template <class TInput, class TParms, class TEntry>
struct Apply;
template <class TInput, class TParms, auto TMember, auto TSource>
struct Apply<TInput, TParms, QZSFrom<TMember, TSource>> {
    static void Run(TInput& input, TParms const& parms) {
        Land(input.*TMember, std::invoke(TSource, parms));
    }
};
template <class TInput, class TParms, auto TMember, auto TSource>
struct Apply<TInput, TParms, QZSFlag<TMember, TSource>> {
    static void Run(TInput& input, TParms const& parms) {
        input.*TMember = std::invoke(TSource, parms) ? 1 : 0;
    }
};
template <class TInput, class TParms, auto TMember, auto TSource>
struct Apply<TInput, TParms, QZSTextOrNull<TMember, TSource>> {
    static void Run(TInput& input, TParms const& parms) {
        auto const& text = std::invoke(TSource, parms);
        input.*TMember = text.Length() == 0 ? nullptr : text.Cstr();
    }
};
template <class TInput, class TParms, auto TMember, auto TValue>
struct Apply<TInput, TParms, QZSSet<TMember, TValue>> {
    static void Run(TInput& input, TParms const&) { Land(input.*TMember, TValue); }
};
template <class TInput, class TParms, auto TMember, auto TFunction>
struct Apply<TInput, TParms, QZSOwn<TMember, TFunction>> {
    static void Run(TInput& input, TParms const& parms) { input.*TMember = TFunction(parms); }
};
template <class TInput, class TParms, auto TMember>
struct Apply<TInput, TParms, QZSLeft<TMember>> {
    static void Run(TInput&, TParms const&) {}
};

// How many entries fill `TMember`.
template <auto TMember, class... TEntries>
constexpr int Fillers() {
    return (0 + ... + (SameMember<TEntries::kMember, TMember>() ? 1 : 0));
}

// How many of `TMembers` an entry's member is (the size not among them).
template <auto TEntryMember, auto... TMembers>
constexpr int Matches() {
    return (0 + ... + (SameMember<TEntryMember, TMembers>() ? 1 : 0));
}

template <class TInput>
constexpr bool IsCollector(auto member) {
    if constexpr (requires { &TInput::pOutput; }) {
        if constexpr (std::is_same_v<decltype(member), decltype(&TInput::pOutput)>)
            return member == &TInput::pOutput;
    }
    return false;
}

// The table's check: every member but the size filled once, the collector
// by none, and every entry naming a member of the record. Each member, and
// each entry's member, is a template argument of a check of its own, so
// that with TLoud a failure is the build's error and its message names the
// member that no entry fills or that two fill (`TFillers` says how many
// do), or the entry's member that is not one of the record's; without it
// the check is only its value (the tests' refused tables).
template <bool TLoud, auto TMember, int TFillers, int TExpected>
struct MemberFilled {
    static_assert(!TLoud || TFillers == TExpected,
                  "a member of the record is filled by no entry or by two: see TMember and "
                  "TFillers (the collector and the size by none)");
    static constexpr bool value = TFillers == TExpected;
};
template <bool TLoud, auto TEntryMember, int TMatches>
struct EntryOfRecord {
    static_assert(!TLoud || TMatches == 1,
                  "an entry fills no member of the record: see TEntryMember");
    static constexpr bool value = TMatches == 1;
};
template <bool TLoud, class TInput, class TMembers, class TEntries>
struct Check;
template <bool TLoud, class TInput, auto TSize, auto... TMembers, class... TEntries>
struct Check<TLoud, TInput, VQSVCMemberList<TSize, TMembers...>, List<TEntries...>> {
    static constexpr bool value =
        (MemberFilled<TLoud, TMembers, Fillers<TMembers, TEntries...>(),
                      (IsCollector<TInput>(TMembers) ? 0 : 1)>::value &&
         ...) &&
        (EntryOfRecord<TLoud, TEntries::kMember,
                       Matches<TEntries::kMember, TMembers...>()>::value &&
         ...);
};
template <class TInput, class TMembers, class... TEntries>
inline constexpr bool kComplete =
    Check<false, TInput, TMembers, typename Flat<QZSFills<TEntries...>>::type>::value;

template <class TInput, class TParms, class TList>
struct ApplyAll;
template <class TInput, class TParms, class... TEntries>
struct ApplyAll<TInput, TParms, List<TEntries...>> {
    static void Run(TInput& input, TParms const& parms) {
        (Apply<TInput, TParms, TEntries>::Run(input, parms), ...);
    }
};

}  // namespace qzs_fill_detail

template <class... TEntries>
struct QZSFills {
    // Every entry's member from `parms`; the size and the collector as
    // they were.
    template <class TInput, class TParms>
    static void Fill(TInput& input, TParms const& parms) {
        using Entries = typename qzs_fill_detail::Flat<QZSFills>::type;
        static_assert(
            qzs_fill_detail::Check<true, TInput, typename VQSVCInputFields<TInput>::Members,
                                   Entries>::value,
            "the fill table must fill every member of the record once");
        qzs_fill_detail::ApplyAll<TInput, TParms, Entries>::Run(input, parms);
    }
    // The same, and the record's collector (where it has one) `collector`.
    template <class TInput, class TParms>
    static void Fill(TInput& input, TParms const& parms, UITSOutput* collector) {
        Fill(input, parms);
        if constexpr (requires { input.pOutput; })
            input.pOutput = collector;
    }
};
