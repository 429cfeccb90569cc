#pragma once
// CQZGBuffer: a growable owned byte block with a logical size, for binary data
// that is not secret (secrets go in CQZGDestructableBuffer).
//
// Owns its block (array new of size + 1 bytes, the spare byte for a text
// terminator) and releases it in the destructor; copies are deep. New bytes are
// not initialised. Not thread-safe: one owner at a time.
//
// Failure: reaching for the bytes of a buffer without a block (operator void*,
// operator char*, Cstr) and Append from a null source are internal errors: they
// record "QZSGG004E" on the calling thread's error stack and throw
// CQZGExceptionAssertion. Allocation failure (also a size that cannot be
// represented) throws std::bad_alloc.

class CQZGBuffer {
public:
    CQZGBuffer();
    explicit CQZGBuffer(unsigned long n);
    CQZGBuffer(CQZGBuffer const& other);
    virtual ~CQZGBuffer();

    // Size n. A block that already holds n bytes is kept with its contents;
    // otherwise a new block of n + 1 bytes replaces it (contents not preserved).
    void Init(unsigned long n);
    void SetSize(unsigned long n);
    // Init(n), then n bytes from src.
    void Set(char const* src, unsigned long n);
    // Adds n bytes from src after the current contents (which are kept).
    void Append(char const* src, unsigned long n);
    void Append(CQZGBuffer const& other);

    CQZGBuffer& operator=(CQZGBuffer const& other);
    bool operator==(CQZGBuffer const& other) const;

    unsigned long Size() const { return m_size; }
    char* Data() const { return m_data; }
    operator void*() const;
    operator char*() const;
    // NUL in the spare byte after the logical size; the block as a text.
    char const* Cstr() const;

private:
    [[noreturn]] void InternalError(int line) const;
    void Allocate(unsigned long n);

    unsigned long m_size;
    char* m_data;
};
