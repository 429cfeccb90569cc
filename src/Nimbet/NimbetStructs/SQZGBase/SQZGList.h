#pragma once
// SQZGList<T>: the owned element sequence of a list structure (a files list's
// Files, a bundle result's errors). It holds pointers to heap structures of
// one element class and owns every one of them: Clear and the destructor
// delete them, a copy holds copies of its own, and no element belongs to two
// lists. A producer hands a new element over with push_back (or Append); from
// then on the list frees it.
//
// Copies are deep (the element class's copy constructor); assignment replaces
// the elements, operator+= appends copies after them. A list given itself is
// left unchanged by assignment and doubled by appending (one copy of each
// element it held when the operation began). Two lists are equal when they
// hold as many elements and the elements, pairwise in order, are Equals (or,
// for elements that are no structures, such as addresses, operator==).
//
// Failures: memory exhaustion while copying leaves the copies made so far in
// the list (owned, freed with it). AddFromOutputRecords reads answer records
// into new elements and, when a record fails, deletes only the elements that
// call added and passes the exception on; the earlier elements stay.
// One thread at a time.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGBase.h"
#include "Owbglbl/BinVersionInfo.h"

template <class T>
class SQZGList {
public:
    using iterator = typename std::vector<T*>::iterator;
    using const_iterator = typename std::vector<T*>::const_iterator;

    SQZGList() = default;
    SQZGList(SQZGList const& other) { Assign(other, false); }
    SQZGList& operator=(SQZGList const& other) {
        Assign(other, false);
        return *this;
    }
    SQZGList& operator+=(SQZGList const& other) {
        Assign(other, true);
        return *this;
    }
    ~SQZGList() { Clear(); }

    // Copies of the other list's elements, in order, after the own ones
    // (append) or in place of them.
    void Assign(SQZGList const& other, bool append) {
        if (&other == this) {
            if (append) {
                std::size_t const count = m_Items.size();
                m_Items.reserve(2 * count);
                for (std::size_t i = 0; i < count; ++i) {
                    m_Items.push_back(new T(*m_Items[i]));
                }
            }
            return;
        }
        if (!append) {
            Clear();
        }
        m_Items.reserve(m_Items.size() + other.m_Items.size());
        for (T const* element : other.m_Items) {
            m_Items.push_back(new T(*element));
        }
    }

    // Deletes every element (through its virtual destructor) and empties the
    // sequence.
    void Clear() {
        for (T* element : m_Items) {
            delete element;
        }
        m_Items.clear();
    }

    // Takes ownership of `element` (also when growing the sequence fails).
    void push_back(T* element) {
        std::unique_ptr<T> owned(element);
        m_Items.push_back(owned.get());
        owned.release();
    }
    void Append(std::unique_ptr<T> element) { push_back(element.release()); }
    // Deletes the element at `position` and removes its pointer.
    iterator erase(iterator position) {
        delete *position;
        return m_Items.erase(position);
    }

    std::size_t size() const { return m_Items.size(); }
    bool empty() const { return m_Items.empty(); }
    T* operator[](std::size_t index) const { return m_Items[index]; }
    iterator begin() { return m_Items.begin(); }
    iterator end() { return m_Items.end(); }
    const_iterator begin() const { return m_Items.begin(); }
    const_iterator end() const { return m_Items.end(); }
    std::vector<T*> const& Items() const { return m_Items; }

    bool operator==(SQZGList const& other) const {
        if (m_Items.size() != other.m_Items.size()) {
            return false;
        }
        for (std::size_t i = 0; i < m_Items.size(); ++i) {
            if constexpr (std::is_base_of_v<SQZGBase, T>) {
                if (!m_Items[i]->Equals(other.m_Items[i])) {
                    return false;
                }
            } else if (!(*m_Items[i] == *other.m_Items[i])) {
                return false;
            }
        }
        return true;
    }
    bool operator!=(SQZGList const& other) const { return !(*this == other); }

    // Reads `count` records one after the other from the answer buffer
    // [cursor, end), each into a new element appended to the list (the
    // element class's ReadFromOutputRecord); the cursor ends behind the last.
    // A record that fails drops every element this call added (never the
    // earlier ones), leaves the cursor where the call found it and passes the
    // reader's exception on.
    void AddFromOutputRecords(BINVERSIONINFO const* peer, char const*& cursor, char const* end,
                              std::size_t count) {
        std::size_t const before = m_Items.size();
        char const* position = cursor;
        try {
            for (std::size_t i = 0; i < count; ++i) {
                auto element = std::make_unique<T>();
                element->ReadFromOutputRecord(peer, position, end);
                Append(std::move(element));
            }
        } catch (...) {
            while (m_Items.size() > before) {
                delete m_Items.back();
                m_Items.pop_back();
            }
            throw;
        }
        cursor = position;
    }

private:
    std::vector<T*> m_Items;
};
