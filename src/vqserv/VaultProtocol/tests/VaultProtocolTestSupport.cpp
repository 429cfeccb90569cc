#include "vqserv/VaultProtocol/tests/VaultProtocolTestSupport.h"

#include <cctype>
#include <cstdlib>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocol.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"

void VaultProtocolFixture::SetUp() {
    SQZGI18NGlobal settings;
    settings.m_strCodepageName = "ISO-8859-1";
    CQZGI18NString::s_I18NGlobal = settings;
    CQZGI18NString::Init(settings);
    QZVaultProtocol::Init(0);
}

void VaultProtocolFixture::TearDown() {
    if (CQZGI18NString::s_bInitialized) {
        CQZGI18NString::Term();
    }
    CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
}

std::string Hex(std::string const& text) {
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            digits += c;
        }
    }
    std::string bytes;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes += static_cast<char>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16));
    }
    return bytes;
}

std::string Written(QZVOutputRecordBase& record, BINVERSIONINFO const* peer) {
    std::uint64_t const size = record.Serialize(peer, nullptr, false);
    std::string bytes(size, '\xEE');
    if (size > 0) {
        EXPECT_EQ(record.Serialize(peer, bytes.data(), false), size);
    }
    return bytes;
}

std::string ProtocolError(std::function<void()> const& action) {
    try {
        action();
    } catch (QZVaultProtocolBaseException const& e) {
        return e.GetMessage();
    } catch (...) {
        ADD_FAILURE() << "another exception";
        return std::string();
    }
    ADD_FAILURE() << "nothing thrown";
    return std::string();
}
