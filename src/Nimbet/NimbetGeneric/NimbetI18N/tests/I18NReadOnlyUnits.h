#pragma once
// A caller's UTF-16 text in a page that cannot be written, for the tests of
// what must never be written into a caller's read-only text: any write into
// it ends the test program. Units() is null when no page could be mapped.

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <string>

class I18NReadOnlyUnits {
public:
    explicit I18NReadOnlyUnits(std::u16string const& text) {
        void* page =
            mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return;
        m_pPage = page;
        std::memcpy(m_pPage, text.data(), text.size() * sizeof(char16_t));
        mprotect(m_pPage, kPage, PROT_READ);
    }
    ~I18NReadOnlyUnits() {
        if (m_pPage != nullptr)
            munmap(m_pPage, kPage);
    }
    I18NReadOnlyUnits(I18NReadOnlyUnits const&) = delete;
    I18NReadOnlyUnits& operator=(I18NReadOnlyUnits const&) = delete;

    unsigned short* Units() const { return static_cast<unsigned short*>(m_pPage); }
    std::u16string Text(std::size_t count) const {
        return std::u16string(static_cast<char16_t const*>(m_pPage), count);
    }

private:
    static constexpr std::size_t kPage = 4096;
    void* m_pPage = nullptr;
};
