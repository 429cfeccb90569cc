#pragma once
// Test support for the answer records: starts the Unicode layer (ISO-8859-1
// as the operative code page, code-page id 0) and the protocol layer in the
// client role, and turns hand-written hex into bytes.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputRecordBase.h"

class VaultProtocolFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// "00000029 0001" -> the bytes; blanks are ignored.
std::string Hex(std::string const& text);

// The record's wire form for the peer (both passes, with the type number).
std::string Written(QZVOutputRecordBase& record, BINVERSIONINFO const* peer);

// The message of the protocol exception `action` throws (a test failure and
// an empty text when it throws nothing or something else).
std::string ProtocolError(std::function<void()> const& action);
