// Provider handles, slots, sessions and the recovery switch, against the
// software token through the test shim module.
#include "Cryptolib/vqcrypto_pkcs11_v2.h"

#include <gtest/gtest.h>

#include <string>

#include "Cryptolib/tests/vqcrypto_pkcs11_fixture.h"
#include "Cryptolib/vqcrypto_pkcs11_module.h"
#include "Cryptolib/vqcrypto_pkcs11_token.h"

namespace {

class VqcryptoPkcs11V2Test : public Pkcs11TokenFixture {
protected:
    // The recovery switch is set without a handle, so it outlives the test that turned it on. Left
    // at 1, it would make the next test's init return 1119, and the recovery test does end with it
    // on.
    void TearDown() override {
        vqcrypto_pkcs11_v2_set_restore_state(0);
        Pkcs11TokenFixture::TearDown();
    }
    // The count goes in as the room in the array, 8 here, and comes back as the number of slots.
    // With no slot at all the helper records a failure and returns 0 rather than read an entry
    // that was never filled.
    CK_SLOT_ID FirstSlot(vqcrypto_pkcs11_v2_provider* p) {
        CK_SLOT_ID slots[8];
        CK_ULONG count = 8;
        EXPECT_EQ(vqcrypto_pkcs11_v2_get_slot_list(p, slots, &count), 0u);
        EXPECT_GE(count, 1u);
        return count > 0 ? slots[0] : 0;
    }
};

TEST_F(VqcryptoPkcs11V2Test, SessionAndLoginWithRightAndWrongPin) {
    ASSERT_TRUE(InitToken("alpha", "1234"));
    vqcrypto_pkcs11_v2_provider* p = nullptr;
    ASSERT_EQ(vqcrypto_pkcs11_v2_init(m_shim.c_str(), &p), 0u);
    ASSERT_NE(p, nullptr);
    CK_SLOT_ID slot = FirstSlot(p);
    EXPECT_EQ(vqcrypto_pkcs11_v2_get_mechanism_list(p, slot), 0u);
    ASSERT_EQ(vqcrypto_pkcs11_v2_open_session(p, slot), 0u);

    // The wrapper folds module errors into one status, 1103, and keeps the module's own code aside
    // for get_last_rv. A wrong PIN is the user's mistake and not a broken module, so general_error
    // stays 0. The last argument is the PIN length, 4 for "9999".
    EXPECT_EQ(vqcrypto_pkcs11_v2_login(p, "9999", 4), 1103u);
    EXPECT_EQ(static_cast<CK_RV>(vqcrypto_pkcs11_v2_get_last_rv(p)), CKR_PIN_INCORRECT);
    EXPECT_EQ(vqcrypto_pkcs11_v2_general_error(p), 0);
    EXPECT_EQ(vqcrypto_pkcs11_v2_login(p, "1234", 4), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_login(p, "1234", 4), 0u) << "already logged in counts as success";
    EXPECT_EQ(vqcrypto_pkcs11_v2_logout(p), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_close_session(p), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_close_session(p), 1103u) << "the session is gone";
    // Finalize takes the address of the handle so that it can clear the caller's pointer on
    // success. The user count of 0 shows that the module's last share went with it.
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&p), 0u);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(vqcrypto_pkcs11_module_users(m_shim.c_str()), 0);
}

TEST_F(VqcryptoPkcs11V2Test, CompatibilityFollowsSlotTokenAndMechanismFlags) {
    ASSERT_TRUE(InitToken("alpha", "1234"));
    // Each row pairs a fault given to the shim with an algorithm number, 2 for AES-256 and 3 for
    // triple DES. Several faults appear with both numbers because the two have different demands:
    // without no_hw_aes_ecb's mechanism flag AES-256 is refused while triple DES still passes. The
    // aes_max_31 row sits one below the 32 bytes that a 256-bit key takes.
    struct Case {
        const char* faults;
        int alg;
        int expected;
    } cases[] = {
        {"", 2, 1},
        {"", 3, 1},
        {"", 1, 0},  // only AES-256 and triple DES are asked for
        {"no_hw_slot", 2, 0},
        {"no_hw_slot", 3, 0},
        {"no_rng", 2, 0},
        {"no_hw", 3, 1},  // triple DES only warns about CKF_HW
        {"no_hw", 2, 0},
        {"no_hw_aes_ecb", 2, 0},
        {"no_hw_aes_ecb", 3, 1},
        {"aes_max_31", 2, 0},
    };
    vqcrypto_pkcs11_v2_provider* p = nullptr;
    ASSERT_EQ(vqcrypto_pkcs11_v2_init(m_shim.c_str(), &p), 0u);
    CK_SLOT_ID slot = FirstSlot(p);
    // One handle and one slot serve all the rows while the faults change between calls. The
    // answers can differ only if the flags are read from the module on each call, so caching them
    // at init would break this loop.
    for (const Case& c : cases) {
        SetFaults(c.faults);
        EXPECT_EQ(vqcrypto_pkcs11_v2_is_compatible_slot(p, slot, c.alg), c.expected)
            << "faults '" << c.faults << "' alg " << c.alg;
    }
    SetFaults("");
    EXPECT_EQ(vqcrypto_pkcs11_v2_is_compatible_slot(p, 0xFFFF, 2), 0) << "unknown slot";
    // Success leaves p null, so the same variable can take the next handle.
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&p), 0u);

    // The software token itself claims no hardware slot.
    ASSERT_EQ(vqcrypto_pkcs11_v2_init(P11_SOFTHSM_PATH, &p), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_is_compatible_slot(p, FirstSlot(p), 2), 0);
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&p), 0u);
}

// Finalising one handle must leave the module working for its duplicates and
// for every other handle on the same path.
TEST_F(VqcryptoPkcs11V2Test, ModuleStaysWhileAnotherHandleUsesIt) {
    ASSERT_TRUE(InitToken("alpha", "1234"));
    vqcrypto_pkcs11_v2_provider* first = nullptr;
    vqcrypto_pkcs11_v2_provider* dup = nullptr;
    vqcrypto_pkcs11_v2_provider* second = nullptr;
    // A handle made by duplication counts as a user just like one made by init, so these three
    // calls bring the count to 3.
    ASSERT_EQ(vqcrypto_pkcs11_v2_init(m_shim.c_str(), &first), 0u);
    ASSERT_EQ(vqcrypto_pkcs11_v2_duplicate_handle(first, &dup), 0u);
    ASSERT_EQ(vqcrypto_pkcs11_v2_init(m_shim.c_str(), &second), 0u);
    EXPECT_EQ(*vqcrypto_pkcs11_v2_get_dll_address(dup), *vqcrypto_pkcs11_v2_get_dll_address(first));
    EXPECT_EQ(vqcrypto_pkcs11_module_users(m_shim.c_str()), 3);

    // The slot is read while the first handle still exists, because the sessions opened later on
    // the other handles all reuse it.
    CK_SLOT_ID slot = FirstSlot(first);
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&first), 0u);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(vqcrypto_pkcs11_module_users(m_shim.c_str()), 2);
    ASSERT_EQ(vqcrypto_pkcs11_v2_open_session(dup, slot), 0u)
        << "the module was finalised under its duplicate";
    EXPECT_EQ(vqcrypto_pkcs11_v2_login(dup, "1234", 4), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_close_session(dup), 0u);
    // The duplicate is given up through free_provider and not finalize, and this must release its
    // share as well. The count of 2 taken further down is the second handle plus the token; a
    // share left behind by the duplicate would make it 3.
    vqcrypto_pkcs11_v2_free_provider(&dup);
    EXPECT_EQ(dup, nullptr);

    // A token handle on the same path shares the module too.
    vqcrypto_pkcs11_token* token = nullptr;
    ASSERT_EQ(vqcrypto_pkcs11_open_token(m_shim.c_str(), 1000, &token), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_module_users(m_shim.c_str()), 2);
    vqcrypto_pkcs11_close_token(&token);
    // Opening a session proves more than the count does: the module must still be initialised
    // after the token handle on it was closed.
    ASSERT_EQ(vqcrypto_pkcs11_v2_open_session(second, slot), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_close_session(second), 0u);
    // Another spelling of the same file is the same module.
    std::string spelled = m_shim;
    // Inserting before the last slash turns "/dir/shim.so" into "/dir/./shim.so", a different
    // string for the same file. The shim path must contain a slash, since insert throws when rfind
    // finds none.
    spelled.insert(spelled.rfind('/'), "/.");
    vqcrypto_pkcs11_v2_provider* third = nullptr;
    ASSERT_EQ(vqcrypto_pkcs11_v2_init(spelled.c_str(), &third), 0u);
    // The count is asked for under the first spelling yet includes the handle opened under the
    // other. Two entries for one file would let the finalize of one handle shut the module down
    // under the other.
    EXPECT_EQ(vqcrypto_pkcs11_module_users(m_shim.c_str()), 2);
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&second), 0u);
    ASSERT_EQ(vqcrypto_pkcs11_v2_open_session(third, slot), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_close_session(third), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&third), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_module_users(m_shim.c_str()), 0);
}

TEST_F(VqcryptoPkcs11V2Test, FailedFinalizeKeepsTheHandle) {
    vqcrypto_pkcs11_v2_provider* p = nullptr;
    ASSERT_EQ(vqcrypto_pkcs11_v2_init(m_shim.c_str(), &p), 0u);
    // This is the only handle on the module, so its finalize is the one that has to shut the
    // module down and meets the injected failure.
    SetFaults("finalize_fail");
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&p), 1103u);
    // A failed finalize must not clear the pointer: the caller still needs the handle to read the
    // module's code and to try again, as the second finalize below does with success.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<CK_RV>(vqcrypto_pkcs11_v2_get_last_rv(p)), CKR_GENERAL_ERROR);
    EXPECT_EQ(vqcrypto_pkcs11_v2_general_error(p), 1);
    SetFaults("");
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&p), 0u);
    EXPECT_EQ(p, nullptr);
}

TEST_F(VqcryptoPkcs11V2Test, InitReportsEachLoadStep) {
    // A null path stands for the shim. The statuses tell the load steps apart: 1100 when the file
    // cannot be loaded, 1101 when it loads but yields no function list, and 1102 when the module
    // refuses to initialise.
    struct Case {
        const char* path;
        const char* faults;
        unsigned expected;
    } cases[] = {
        {nullptr, "init_already", 0},  // still a usable handle
        {nullptr, "init_fail", 1102},
        {nullptr, "no_entry_list", 1101},
        {"libm.so.6", "", 1101},  // loads, but has no C_GetFunctionList
        {"/nonexistent/libnothing.so", "", 1100},
    };
    for (const Case& c : cases) {
        SetFaults(c.faults);
        vqcrypto_pkcs11_v2_provider* p = nullptr;
        EXPECT_EQ(vqcrypto_pkcs11_v2_init(c.path != nullptr ? c.path : m_shim.c_str(), &p),
                  c.expected)
            << c.faults << " " << (c.path ? c.path : "shim");
        if (c.expected == 0) {
            ASSERT_NE(p, nullptr);
            CK_SLOT_ID slots[8];
            CK_ULONG count = 8;
            EXPECT_EQ(vqcrypto_pkcs11_v2_get_slot_list(p, slots, &count), 0u);
            EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&p), 0u);
        } else {
            // A failed init hands out no handle, so there is nothing for the caller to release.
            EXPECT_EQ(p, nullptr);
        }
    }
    // A row that failed halfway must not leave a user behind, or the module could never reach its
    // last finalize.
    EXPECT_EQ(vqcrypto_pkcs11_module_users(m_shim.c_str()), 0);
}

TEST_F(VqcryptoPkcs11V2Test, RecoverySwitchStopsEveryModuleCallButFinalize) {
    ASSERT_TRUE(InitToken("alpha", "1234"));
    vqcrypto_pkcs11_v2_provider* p = nullptr;
    ASSERT_EQ(vqcrypto_pkcs11_v2_init(m_shim.c_str(), &p), 0u);
    CK_SLOT_ID slot = FirstSlot(p);

    // The setter returns the state it replaces and not a status. That is why the same call with 1
    // gives 0 here, and setting 0 further down gives 1.
    EXPECT_EQ(vqcrypto_pkcs11_v2_set_restore_state(1), 0);
    EXPECT_EQ(vqcrypto_pkcs11_v2_get_restore_state(), 1);
    vqcrypto_pkcs11_v2_provider* other = nullptr;
    EXPECT_EQ(vqcrypto_pkcs11_v2_init(m_shim.c_str(), &other), 1119u);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(vqcrypto_pkcs11_module_users(m_shim.c_str()), 1) << "init loaded nothing";
    EXPECT_EQ(vqcrypto_pkcs11_v2_duplicate_handle(p, &other), 1119u);
    // The status comes back through the same int that otherwise holds 0 or 1, so 1119 must not be
    // read as a yes.
    EXPECT_EQ(vqcrypto_pkcs11_v2_is_compatible_slot(p, slot, 2), 1119);
    CK_SLOT_ID slots[8];
    CK_ULONG count = 8;
    EXPECT_EQ(vqcrypto_pkcs11_v2_get_slot_list(p, slots, &count), 1119u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_get_mechanism_list(p, slot), 1119u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_open_session(p, slot), 1119u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_login(p, "1234", 4), 1119u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_logout(p), 1119u);
    // No session is open, as the open above was refused. Without the switch this call would give
    // 1103, so 1119 shows that the recovery check comes before the session check.
    EXPECT_EQ(vqcrypto_pkcs11_v2_close_session(p), 1119u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_set_restore_state(0), 1);
    // The switch goes on again so that finalize runs under it. Refusing finalize too would leave
    // an open handle with no way to let go of its module.
    EXPECT_EQ(vqcrypto_pkcs11_v2_set_restore_state(1), 0);
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&p), 0u) << "finalize has no recovery check";
}

TEST_F(VqcryptoPkcs11V2Test, NullAndUnusableHandles) {
    // The functions that return no status need other answers for a null handle: -1 as the last
    // code, a general error of 1, and a null address. The ones with a status return 11.
    EXPECT_EQ(vqcrypto_pkcs11_v2_get_last_rv(nullptr), -1);
    EXPECT_EQ(vqcrypto_pkcs11_v2_general_error(nullptr), 1);
    EXPECT_EQ(vqcrypto_pkcs11_v2_get_dll_address(nullptr), nullptr);
    // There is no result to compare here or at free_provider below; the test is that a null handle
    // does not crash them.
    vqcrypto_pkcs11_v2_set_last_rv(nullptr, 5);
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(nullptr), 11u);
    vqcrypto_pkcs11_v2_provider* none = nullptr;
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&none), 11u);
    vqcrypto_pkcs11_v2_free_provider(&none);
    vqcrypto_pkcs11_v2_provider* copy = nullptr;
    EXPECT_EQ(vqcrypto_pkcs11_v2_duplicate_handle(nullptr, &copy), 11u);
    CK_SLOT_ID slots[4];
    CK_ULONG count = 4;
    EXPECT_EQ(vqcrypto_pkcs11_v2_get_slot_list(nullptr, slots, &count), 11u);
    // Compatibility is a yes or no question, so a null handle gives 0 and not 11.
    EXPECT_EQ(vqcrypto_pkcs11_v2_is_compatible_slot(nullptr, 0, 2), 0);
    EXPECT_EQ(vqcrypto_pkcs11_v2_open_session(nullptr, 0), 11u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_login(nullptr, "1", 1), 11u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_logout(nullptr), 11u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_close_session(nullptr), 11u);

    vqcrypto_pkcs11_v2_provider* p = nullptr;
    ASSERT_EQ(vqcrypto_pkcs11_v2_init(m_shim.c_str(), &p), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_v2_get_slot_list(p, slots, nullptr), 11u);
    // general_error is worked out from the stored code, so setting that code by hand is enough to
    // change it. The stored error does not stop the finalize that follows.
    vqcrypto_pkcs11_v2_set_last_rv(p, CKR_GENERAL_ERROR);
    EXPECT_EQ(vqcrypto_pkcs11_v2_general_error(p), 1);
    EXPECT_EQ(vqcrypto_pkcs11_v2_finalize(&p), 0u);
}

}  // namespace
