#pragma once
// SQZGBase: the base of every Vault structure. Three kinds derive from it:
//   - input structures (request parameters of one service call): each owns the
//     QZVServiceInParms holder of its call's parameter text, made by its default
//     constructor (a copy owns none), and can check its values (CheckValid);
//   - details and result structures: the values of one answer record or of a
//     local service's result, with a diagnostic dump (ToUTOutput);
//   - lists, which own the details structures of a multi-record answer.
// The members every generated class shares (construction, deep copy, Equals,
// Clear, dump) come from one descriptor table per class (SQZGStructPattern.h).
//
// Ownership: m_pServiceInParms is owned and deleted by the base destructor;
// the split pointers point into the same structure and are never freed here.
// Threads: none; one thread uses a structure at a time.
// Failure: GetServiceInParms on a structure without a holder is a programming
// error: it throws CQZGExceptionAssertion with the reason "m_pServiceInParms".

#include <cstdint>

class CQZGI18NSplitProperty;
class MuscleString;
class QZVServiceInParms;

class SQZGBase {
public:
    virtual ~SQZGBase();

    // True when every compared field of `other` (a structure of the same class)
    // is equal.
    virtual bool Equals(SQZGBase const* other) const = 0;
    // At most this many stored answers per service in the server session's
    // answer cache; 0 in structures that are no input.
    virtual unsigned GetMaxCacheEntries() const { return 0; }
    // Resets the declared fields to their constructor values.
    virtual void Clear() {}
    // The diagnostic dump, appended to the NUL-terminated text in `buffer` (at
    // most capacity - 1 characters in all) or to `out`; *length receives the
    // whole text's length. -1 (no dump) in structures without one.
    virtual int ToUTOutput(char* buffer, std::uint64_t capacity, std::uint64_t* length, int indent,
                           int itemNumber, bool skipVolatile, bool sort) const;
    virtual int ToUTOutput(MuscleString& out, std::uint64_t* length, int indent, int itemNumber,
                           bool skipVolatile, bool sort) const;
    // Indent 0, item 0, volatile fields skipped, unsorted.
    virtual int ToUTOutput(MuscleString& out, std::uint64_t* length) const;

    CQZGI18NSplitProperty const* GetSplitProperty() const { return m_pSplitProperty; }
    CQZGI18NSplitProperty* GetSplitProperty() { return m_pSplitProperty; }
    // The split counter's value, -1 when the structure has none.
    int GetSplitIntegralValue() const;
    void SetSplitIntegralValue(int value);
    // 0: the structure cannot be sent in chunks.
    virtual int GetSplitIntegralSize() const { return 0; }

    // The holder of the structure's request parameter text.
    QZVServiceInParms* GetServiceInParms() const;

    // Asks the server session to store / to use a cached answer (input
    // structures of twelve services consult them); false after construction.
    bool m_bCacheAnswer = false;
    bool m_bUseCachedAnswer = false;

protected:
    SQZGBase() = default;
    // A split-capable structure passes pointers to its own members.
    SQZGBase(CQZGI18NSplitProperty* splitProperty, int* splitIntegral);
    // A copy owns no holder and starts with both cache flags false.
    SQZGBase(SQZGBase const&) {}
    // Assignment keeps the structure's own holder, split pointers and flags.
    SQZGBase& operator=(SQZGBase const&) { return *this; }

    // Input structures' default constructors make their holder.
    void CreateServiceInParms();

    QZVServiceInParms* m_pServiceInParms = nullptr;
    CQZGI18NSplitProperty* m_pSplitProperty = nullptr;
    int* m_piSplitIntegral = nullptr;
};
