#pragma once
// CQZGDestructableBuffer: a byte block for secrets (key material, tokens), with a
// logical size and a capacity. Every byte of a block is set to zero (explicit_bzero,
// not optimised away) before the block is reused for other contents or released:
// on Load, ReallocSize, Clear and destruction. Copies (constructor, assignment)
// are destructable buffers of their own. Converts to and from hexadecimal text,
// always through destructablestring so that the text is wiped too.
//
// Owns its block (array new). Not thread-safe: one owner at a time.
//
// Failure: indexing an empty buffer, a null source for Load and a broken size
// invariant are internal errors that throw CQZGExceptionAssertion. The hex
// conversions return 0, or -1 with nothing changed (text that is not an even
// number of hex digits, an offset beyond the text, a text too long for a string).
// Allocation failure throws std::bad_alloc.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

class CQZGDestructableBuffer {
public:
    CQZGDestructableBuffer();
    // Size and capacity n, all bytes zero (no block when n is 0).
    explicit CQZGDestructableBuffer(unsigned long const& n);
    CQZGDestructableBuffer(char const* src, unsigned long const& n);
    CQZGDestructableBuffer(CQZGDestructableBuffer const& other);

    // Appends (or, unless append, writes) two upper-case hex digits per byte.
    virtual int HexSerialize(destructablestring& out, bool append) const;
    // Reads the bytes from the hex digits of `in` from `offset` to its end (two
    // per byte, either case); the buffer takes the decoded size.
    virtual int HexDeserialize(destructablestring const& in, unsigned long offset);
    virtual ~CQZGDestructableBuffer();

    // Wipes the whole block and releases it; size and capacity 0.
    void Clear();
    // Sets the first size bytes to zero; size and block unchanged.
    void Reset();
    // Wipes the current block, then holds n bytes from src. A block that is big
    // enough is kept (the bytes past n stay zero); a smaller one is replaced.
    void Load(char const* src, unsigned long n);
    // Size becomes n; bytes that become part of the buffer are zero. The block is
    // replaced when it is too small, or smaller than needed and shrinkBlock is set;
    // a replaced block is wiped first.
    void ReallocSize(unsigned long const& n, bool shrinkBlock);

    CQZGDestructableBuffer& operator=(CQZGDestructableBuffer const& other);
    bool operator==(CQZGDestructableBuffer const& other) const;

    unsigned long GetSize() const { return m_size; }
    // The block when size > 0, else null.
    operator unsigned char*() const;
    operator char*() const;
    // Address of the byte at index (the bound is the caller's to keep); an
    // internal error on an empty buffer.
    char* operator[](int index) const;
    char* operator[](long index) const;
    // True when size is 0 or every byte of the size is 0.
    bool IsAllZero() const;

protected:
    // Wipes `capacity` bytes of a block that the buffer is about to release.
    virtual void DiscardBlock(char* block, unsigned long capacity);

private:
    [[noreturn]] void InternalError(char const* reason, int line) const;
    char* Element(long index, int line) const;
    void ReplaceBlock(char* block, unsigned long capacity);

    unsigned long m_size;
    char* m_data;
    unsigned long m_capacity;
};
