#pragma once
// A record's host form written field by field for the reader tests: numbers
// in host order at their width, a time carried in 32 bits as its 8-byte host
// value, a narrow text as its bytes and NUL, a fixed text in its N bytes, a
// byte array as it is, and a Unicode text in the form a peer from 6.00 sends
// (the 27-byte header, then the UTF-8 text and its NUL; an empty text is one
// zero byte).

//
// SQZGReadersFixture starts the Unicode layer with UTF-8 as the operative
// code page and the answer records' protocol layer in the client role, empties
// the thread's error stack and sets the I18N switches as the client
// infrastructure does (false); it reads a structure from a host form followed
// by bytes of a next record and dumps one.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGBase.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGI18NExposure.h"
#include "Owbglbl/BinVersionInfo.h"

class HostForm {
public:
    HostForm& I8(std::int8_t value) { return Raw(&value, 1); }
    HostForm& U8(std::uint8_t value) { return Raw(&value, 1); }
    HostForm& I16(std::int16_t value) { return Raw(&value, 2); }
    HostForm& U16(std::uint16_t value) { return Raw(&value, 2); }
    HostForm& I32(std::int32_t value) { return Raw(&value, 4); }
    HostForm& U32(std::uint32_t value) { return Raw(&value, 4); }
    HostForm& I64(std::int64_t value) { return Raw(&value, 8); }
    HostForm& U64(std::uint64_t value) { return Raw(&value, 8); }
    HostForm& Time(std::int64_t value) { return I64(value); }
    HostForm& Narrow(std::string const& text) {
        m_Bytes += text;
        m_Bytes += '\0';
        return *this;
    }
    // `text` in `width` bytes, zero-filled behind it.
    HostForm& Fixed(std::string const& text, std::size_t width) {
        std::string field = text.substr(0, width);
        field.resize(width, '\0');
        m_Bytes += field;
        return *this;
    }
    HostForm& Data(std::string const& bytes) {
        m_Bytes += bytes;
        return *this;
    }
    HostForm& Text(std::string const& utf8) {
        if (utf8.empty()) {
            m_Bytes += '\0';
            return *this;
        }
        m_Bytes += '\xBA';
        Big(27 + utf8.size() + 1, 4);
        Big(27, 2);
        Big(1, 2);  // method: with header
        Big(2, 2);  // encoding: UTF-8
        Big(0, 4);
        Big(static_cast<std::uint32_t>(CQZGI18NString::s_I18NGlobal.m_iCodepageId), 4);
        Big(utf8.size(), 4);
        Big(utf8.size() + 1, 4);
        return Narrow(utf8);
    }
    std::string const& Bytes() const { return m_Bytes; }

private:
    HostForm& Raw(void const* value, std::size_t width) {
        m_Bytes.append(static_cast<char const*>(value), width);
        return *this;
    }
    void Big(std::uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            m_Bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }
    std::string m_Bytes;
};

class SQZGReadersFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SQZGI18NGlobal settings;
        settings.m_strCodepageName = "UTF-8";
        CQZGI18NString::s_I18NGlobal = settings;
        CQZGI18NString::Init(settings);
        QZVaultProtocol::Init(0);
        g_ThreadError.GetRef().ClearError();
        // As the client infrastructure sets them.
        SQZGSetAllI18NExposed(false);
    }
    void TearDown() override {
        SQZGSetAllI18NExposed(true);
        if (CQZGI18NString::s_bInitialized) {
            CQZGI18NString::Term();
        }
        CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
    }

    // Reads `host` followed by bytes of the next record; returns the bytes
    // the reader took.
    template <class T>
    static long Read(T& structure, BINVERSIONINFO const* peer, std::string const& host) {
        std::string const bytes = host + "NEXT";
        char const* cursor = bytes.data();
        EXPECT_EQ(structure.ReadFromOutputRecord(peer, cursor, bytes.data() + bytes.size()), 0);
        return cursor - bytes.data();
    }
    static std::string Dump(SQZGBase const& structure, bool skipVolatile = true,
                            bool sort = false) {
        MuscleString text;
        std::uint64_t length = 0;
        EXPECT_EQ(structure.ToUTOutput(text, &length, 0, 0, skipVolatile, sort), 0);
        return text.Cstr();
    }
};
