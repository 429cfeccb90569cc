#pragma once
// A table of session calls against a real test Vault, for the tests of each
// layer that makes them: each row's call, the Vault services its requests
// end with and a check of what came back.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "testvault/TestVaultFixture.h"

// One call of a table: the call, the Vault services its requests end with
// (in order; the opening of a Safe the session has not opened yet may come
// first) and a check of what came back (none: the call and its services).
struct VaultCall {
    char const* what;
    std::function<std::int64_t()> call;
    std::vector<std::string> services;
    std::function<void()> check;
};

// Runs `row` from an empty error stack; a failure names the row.
inline void ExpectVaultCall(VaultCall const& row, TestVault& vault) {
    SCOPED_TRACE(row.what);
    std::size_t const before = vault.Log("request").size();
    g_ThreadError.GetRef().ClearError();
    ASSERT_EQ(row.call(), 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
    std::vector<std::string> sent;
    std::vector<TestVaultLogLine> const lines = vault.Log("request");
    for (std::size_t i = before; i < lines.size(); ++i)
        sent.push_back(lines[i].Get("service"));
    ASSERT_GE(sent.size(), row.services.size());
    EXPECT_EQ(std::vector<std::string>(sent.end() - row.services.size(), sent.end()), row.services);
    if (row.check)
        row.check();
}
