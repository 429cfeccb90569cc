/*
 * Manages one heap block with a logical size and a capacity, and wipes bytes as they fall out of
 * use. Load and ReallocSize do the sizing; constructors, assignment and HexDeserialize build on
 * them, and a block that is swapped out goes through ReplaceBlock. Both sizing methods also keep
 * the bytes between size and capacity at zero, which later growth inside the same block relies on.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"

#include <string.h>

#include <cstring>
#include <new>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Owbglbl/HexConversion.h"

namespace {

char const kSourceFile[] = "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer";

}  // namespace

CQZGDestructableBuffer::CQZGDestructableBuffer() : m_size(0), m_data(nullptr), m_capacity(0) {}

CQZGDestructableBuffer::CQZGDestructableBuffer(unsigned long const& n) : CQZGDestructableBuffer() {
    if (n > 0) {
        m_data = new char[n]();
        m_size = m_capacity = n;
    }
}

CQZGDestructableBuffer::CQZGDestructableBuffer(char const* src, unsigned long const& n)
    : CQZGDestructableBuffer() {
    Load(src, n);
}

CQZGDestructableBuffer::CQZGDestructableBuffer(CQZGDestructableBuffer const& other)
    : CQZGDestructableBuffer() {
    // The copy's capacity is the other's size, not its capacity, so spare room is not carried
    // over.
    Load(other.m_data, other.m_size);
}

// Clear() is written out here rather than called through the virtual hook: a
// derived class's hook is gone by the time the base destructor runs.
CQZGDestructableBuffer::~CQZGDestructableBuffer() {
    if (m_data != nullptr) {
        explicit_bzero(m_data, m_capacity);
        delete[] m_data;
    }
}

void CQZGDestructableBuffer::InternalError(char const* reason, int line) const {
    throw CQZGExceptionAssertion(MuscleString(reason), 0, 0,
                                 MuscleString(typeid(CQZGDestructableBuffer*).name()),
                                 MuscleString("Nimb"), CQZGUnixFSFileName(kSourceFile), line);
}

// ReplaceBlock deletes the block right after this hook, so an override must not release it.
void CQZGDestructableBuffer::DiscardBlock(char* block, unsigned long capacity) {
    explicit_bzero(block, capacity);
}

// Takes ownership of the new block, which may be null. m_size is left alone, so each caller must
// set it afterwards.
void CQZGDestructableBuffer::ReplaceBlock(char* block, unsigned long capacity) {
    if (m_data != nullptr) {
        DiscardBlock(m_data, m_capacity);
        delete[] m_data;
    }
    m_data = block;
    m_capacity = capacity;
}

void CQZGDestructableBuffer::Clear() {
    ReplaceBlock(nullptr, 0);
    m_size = 0;
}

void CQZGDestructableBuffer::Reset() {
    // Bytes past the size are left out because they are kept at zero already.
    if (m_size > 0)
        explicit_bzero(m_data, m_size);
}

void CQZGDestructableBuffer::Load(char const* src, unsigned long n) {
    if (src == nullptr && n > 0)
        InternalError("Destructable Buffer source is null.", __LINE__);
    if (n > m_capacity) {
        // Copied before the old block is wiped: `src` may point into it.
        char* block = new char[n];
        // Since the new block is allocated first, a failed allocation leaves the old contents and
        // size as they were.
        std::memcpy(block, src, n);
        ReplaceBlock(block, n);
    } else if (n > 0) {
        // memmove, because the source may overlap this block. With capacity 40 and n 16, the line
        // after it wipes the remaining 24 bytes.
        std::memmove(m_data, src, n);
        explicit_bzero(m_data + n, m_capacity - n);
    } else if (m_data != nullptr) {
        explicit_bzero(m_data, m_capacity);
    }
    m_size = n;
}

void CQZGDestructableBuffer::ReallocSize(unsigned long const& requested, bool shrinkBlock) {
    unsigned long const n = requested;  // may alias a field of this buffer
    if (m_data == nullptr) {
        if (n > 0) {
            m_data = new char[n]();
            m_capacity = n;
        }
    } else if (m_capacity != n) {
        if (n > m_capacity || shrinkBlock) {
            char* block = nullptr;
            if (n > 0) {
                block = new char[n]();
                // Copies the smaller of the two sizes. Growing from 16 to 40 keeps 16 bytes and
                // leaves 24 zero from the value-initialised array; shrinking to 8 keeps the first
                // 8.
                std::memcpy(block, m_data, m_size < n ? m_size : n);
            }
            ReplaceBlock(block, n);
        } else {
            // The block stays and its tail is wiped. When the size grows within the capacity, say
            // from 8 to 16 of 40, bytes 8 to 15 are not touched here: they are zero from the
            // earlier wipe of the tail.
            explicit_bzero(m_data + n, m_capacity - n);
        }
    } else {
        if (m_size > m_capacity) {
            InternalError(
                "Destructable Buffer logic size is mistakly bigger than actual buffer size.",
                __LINE__);
        }
        if (m_size < n)
            explicit_bzero(m_data + m_size, m_capacity - m_size);
    }
    m_size = n;
}

CQZGDestructableBuffer& CQZGDestructableBuffer::operator=(CQZGDestructableBuffer const& other) {
    if (&other != this)
        Load(other.m_data, other.m_size);
    return *this;
}

bool CQZGDestructableBuffer::operator==(CQZGDestructableBuffer const& other) const {
    if (m_size != other.m_size)
        return false;
    // Size 0 is settled first because either block pointer may then be null.
    return m_size == 0 || std::memcmp(m_data, other.m_data, m_size) == 0;
}

CQZGDestructableBuffer::operator unsigned char*() const {
    return m_size > 0 ? reinterpret_cast<unsigned char*>(m_data) : nullptr;
}

CQZGDestructableBuffer::operator char*() const {
    return m_size > 0 ? m_data : nullptr;
}

// The line comes from the calling operator, so the exception shows which index overload was used.
char* CQZGDestructableBuffer::Element(long index, int line) const {
    if (m_size == 0)
        InternalError("Destructable Buffer is 0 size.", line);
    return m_data + index;
}

char* CQZGDestructableBuffer::operator[](int index) const {
    return Element(index, __LINE__);
}

char* CQZGDestructableBuffer::operator[](long index) const {
    return Element(index, __LINE__);
}

bool CQZGDestructableBuffer::IsAllZero() const {
    for (unsigned long i = 0; i < m_size; ++i) {
        if (m_data[i] != 0)
            return false;
    }
    return true;
}

int CQZGDestructableBuffer::HexSerialize(destructablestring& out, bool append) const {
    unsigned long long const start = append ? out.Length() : 0;
    // Two digits per byte plus the terminator: 3 bytes appended to 4 characters need 4 + 6 + 1 =
    // 11. The separate limit on m_size catches sizes so large that the doubling would wrap around.
    unsigned long long const needed = start + 2ULL * m_size + 1;
    if (m_size > (1ULL << 32) || needed > MuscleString::kNoLimit)
        return -1;
    if (!append)
        out.SetCstr("");
    if (out.EnsureBufferSize(static_cast<unsigned>(needed), true) != 0)
        return -1;
    for (unsigned long i = 0; i < m_size; ++i) {
        char pair[2];
        Vec2Hex(reinterpret_cast<unsigned char const*>(m_data) + i, pair, 1);
        out += pair[0];
        out += pair[1];
        // The digits reveal the byte, so their stack copy is wiped as well.
        explicit_bzero(pair, sizeof pair);
    }
    return 0;
}

int CQZGDestructableBuffer::HexDeserialize(destructablestring const& in, unsigned long offset) {
    unsigned long const length = in.Length();
    if (offset > length)
        return -1;
    // An offset equal to the length leaves no digits; the call then succeeds with a buffer of size
    // 0.
    unsigned long const digits = length - offset;
    // Only whole pairs of hex digits are a byte string; anything else is refused
    // before the buffer changes.
    if (digits % 2 != 0)
        return -1;
    char const* text = in.Cstr() + offset;
    for (unsigned long i = 0; i < digits; ++i) {
        if (!IsHexDigit(text[i]))
            return -1;
    }
    unsigned long const n = digits / 2;
    // Keeps a block that is large enough. The old contents are wiped next, before decoding; m_data
    // is still null here if there was no block and n is 0.
    ReallocSize(n, false);
    if (m_data != nullptr)
        explicit_bzero(m_data, m_capacity);
    for (unsigned long i = 0; i < n; ++i) {
        // The first digit is the high half: "4F" gives 4 * 16 + 15 = 79.
        m_data[i] =
            static_cast<char>(HexDigitValue(text[2 * i]) * 16 + HexDigitValue(text[2 * i + 1]));
    }
    return 0;
}
