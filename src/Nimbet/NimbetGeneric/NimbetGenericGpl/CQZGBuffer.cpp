#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"

namespace {
char const kSourceFile[] = "../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer";
}

CQZGBuffer::CQZGBuffer() : m_size(0), m_data(nullptr) {}

CQZGBuffer::CQZGBuffer(unsigned long n) : m_size(0), m_data(nullptr) {
    if (n > 0)
        Allocate(n);
}

CQZGBuffer::CQZGBuffer(CQZGBuffer const& other) : m_size(0), m_data(nullptr) {
    *this = other;
}

CQZGBuffer::~CQZGBuffer() {
    delete[] m_data;
}

void CQZGBuffer::InternalError(int line) const {
    CQZGError& errors = g_ThreadError.GetRef();
    errors.SetError("QZSGG004E");
    throw CQZGExceptionAssertion(&errors, MuscleString(typeid(CQZGBuffer*).name()),
                                 MuscleString("Nimb"), CQZGUnixFSFileName(kSourceFile), line);
}

void CQZGBuffer::Allocate(unsigned long n) {
    if (n == ~0UL)
        throw std::bad_alloc();  // n + 1 would wrap
    char* block = new char[n + 1];
    delete[] m_data;
    m_data = block;
    m_size = n;
}

void CQZGBuffer::Init(unsigned long n) {
    if (m_data != nullptr && m_size >= n) {
        m_size = n;
        return;
    }
    Allocate(n);
}

void CQZGBuffer::SetSize(unsigned long n) {
    Init(n);
}

void CQZGBuffer::Set(char const* src, unsigned long n) {
    if (src == nullptr && n > 0)
        InternalError(__LINE__);
    if (m_data != nullptr && m_size >= n) {
        if (n > 0)
            std::memmove(m_data, src, n);
        m_size = n;
        return;
    }
    if (n == ~0UL)
        throw std::bad_alloc();
    // Copied before the old block goes: `src` may point into it.
    char* block = new char[n + 1];
    if (n > 0)
        std::memcpy(block, src, n);
    delete[] m_data;
    m_data = block;
    m_size = n;
}

void CQZGBuffer::Append(char const* src, unsigned long n) {
    if (src == nullptr)
        InternalError(__LINE__);
    if (n > ~0UL - 1 - m_size)
        throw std::bad_alloc();
    // The new block receives the old contents and then the new bytes; `src`
    // may point into the old block, which is released only afterwards.
    char* block = new char[m_size + n + 1];
    if (m_size > 0)
        std::memcpy(block, m_data, m_size);
    std::memcpy(block + m_size, src, n);
    delete[] m_data;
    m_data = block;
    m_size += n;
}

void CQZGBuffer::Append(CQZGBuffer const& other) {
    // An empty buffer has no block to read: appending it changes nothing.
    if (other.m_size == 0)
        return;
    Append(other.m_data, other.m_size);
}

CQZGBuffer& CQZGBuffer::operator=(CQZGBuffer const& other) {
    if (&other == this)
        return *this;
    Init(other.m_size);
    if (other.m_size > 0)
        std::memcpy(m_data, other.m_data, other.m_size);
    return *this;
}

bool CQZGBuffer::operator==(CQZGBuffer const& other) const {
    if (m_size != other.m_size)
        return false;
    return m_size == 0 || std::memcmp(m_data, other.m_data, m_size) == 0;
}

CQZGBuffer::operator void*() const {
    if (m_data == nullptr)
        InternalError(__LINE__);
    return m_data;
}

CQZGBuffer::operator char*() const {
    if (m_data == nullptr)
        InternalError(__LINE__);
    return m_data;
}

char const* CQZGBuffer::Cstr() const {
    if (m_data == nullptr)
        InternalError(__LINE__);
    m_data[m_size] = '\0';
    return m_data;
}
