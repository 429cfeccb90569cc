#pragma once
// The input records of the Vault service calls (Vqsvc*InfoNG), declared from
// one table per family header, so that the record and the list of its
// members come from the same rows. A family's table is one X-macro, one row
// per record:
//   R(Name, F(Type, member) F(Type, member) ...)
// the fields in the record's order, after the record's own size (lSize,
// std::int64_t, which every record begins with and which the table does not
// name). A note on a field is a /* */ comment after it; an array field
// names its type with the bound (F(unsigned char[16], Ticket)).
//
// The header then writes VQSVC_INPUT_RECORDS(TABLE), which declares
//   struct Name { std::int64_t lSize; Type member; ... };
// and VQSVCInputFields<Name>::Members, the list of the record's member
// pointers in that order (lSize first). Whoever fills a record from its own
// structure checks against that list that every member is filled once
// (the fill tables, QZSInputFill.h).
//
// Header only, constant data; no state.

#include <cstdint>

// The member pointers of a record, in the record's order.
template <auto... TMembers>
struct VQSVCMemberList {};

// A field's declared type (lets an array type stand before the name).
template <class T>
using VQSVCFieldType = T;

// Specialised for every record a table declares.
template <class TRecord>
struct VQSVCInputFields;

// clang-format off
#define VQSVC_INPUT_MEMBER(Type, Member) VQSVCFieldType<Type> Member;
#define VQSVC_INPUT_POINTER(Type, Member) , &Self::Member
#define VQSVC_INPUT_STRUCT(Name, ...)                                                              \
    struct Name {                                                                                  \
        std::int64_t lSize;                                                                        \
        __VA_ARGS__                                                                                \
    };
#define VQSVC_INPUT_FIELDS(Name, ...)                                                              \
    template <>                                                                                    \
    struct VQSVCInputFields<Name> {                                                                \
        using Self = Name;                                                                         \
        using Members = VQSVCMemberList<&Self::lSize __VA_ARGS__>;                                 \
    };
#define VQSVC_INPUT_RECORDS(TABLE)                                                                 \
    TABLE(VQSVC_INPUT_STRUCT, VQSVC_INPUT_MEMBER)                                                  \
    TABLE(VQSVC_INPUT_FIELDS, VQSVC_INPUT_POINTER)
// clang-format on
