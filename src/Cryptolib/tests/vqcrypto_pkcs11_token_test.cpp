// The token seal with a real RSA key pair on the software token, through the
// test shim module (which adds the hardware flags the search asks for).
#include "Cryptolib/vqcrypto_pkcs11_token.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "Cryptolib/tests/vqcrypto_pkcs11_fixture.h"
#include "Cryptolib/vqcrypto_pkcs11_v2.h"

namespace {

// Label passed to find; the duplicate-marker test creates a data object under the same label.
const char kLabel[] = "credential-file";
const char kPin[] = "1234";

// Keeps one token handle that tests open, close and reopen through m_token. The module is a
// private copy of the shim inside m_dir, so it can only be made after the base set-up has created
// that folder.
class VqcryptoPkcs11TokenTest : public Pkcs11TokenFixture {
protected:
    void SetUp() override {
        Pkcs11TokenFixture::SetUp();
        m_module = PrivateShimCopy();
    }
    void TearDown() override {
        // Closed before the base class shuts the library down and deletes the folder with the
        // module. Close sets the handle to null, so a test that has closed it already does no harm
        // here.
        vqcrypto_pkcs11_close_token(&m_token);
        Pkcs11TokenFixture::TearDown();
    }
    // Opens the module and runs find; the find result.
    unsigned OpenAndFind(const char* label = kLabel) {
        EXPECT_EQ(vqcrypto_pkcs11_open_token(m_module.c_str(), 1000, &m_token), 0u);
        // A value that none of the tests expects, so a failed open cannot pass for a find result.
        if (m_token == nullptr)
            return 0xFFFFFFFF;
        // Filled with a pattern so that a field find leaves unwritten shows: marker_found would
        // then be neither 0 nor 1.
        memset(&m_info, 0x7F, sizeof m_info);
        return vqcrypto_pkcs11_find_token(m_token, label, &m_info);
    }
    // A token with a key pair made by init, then closed again.
    void MakeKeyPair() {
        // ASSERT leaves this helper, not the calling test, which goes on to its own OpenAndFind.
        ASSERT_TRUE(InitToken("alpha", kPin));
        ASSERT_EQ(OpenAndFind(), 0u);
        ASSERT_EQ(vqcrypto_pkcs11_init_token(m_token, kPin), 0u);
        vqcrypto_pkcs11_close_token(&m_token);
    }
    // Seals with the logged-on m_token and checks the result code against expected; an expected
    // failure returns an empty string. On success the reported length must count the closing NUL,
    // so 512 hex digits give 513.
    std::string Seal(const std::string& secret, unsigned capacity = 1024, unsigned expected = 0) {
        // The extra zero byte keeps strlen inside the buffer even if the output fills the whole
        // capacity.
        std::vector<char> out(capacity + 1, 0);
        unsigned len = 0;
        EXPECT_EQ(
            vqcrypto_pkcs11_seal(m_token, secret.size(), secret.data(), capacity, &len, out.data()),
            expected);
        if (expected != 0)
            return "";
        EXPECT_EQ(len, strlen(out.data()) + 1);
        return std::string(out.data());
    }

    std::string m_module;
    vqcrypto_pkcs11_token* m_token = nullptr;
    vqcrypto_pkcs11_token_info m_info{};
};

// Walks one token through its whole life: find without a marker, init with a wrong and a right
// PIN, seal, close, then find with the marker, use and unseal. The refused calls in between also
// check that a failure leaves the handle fit for the next step.
TEST_F(VqcryptoPkcs11TokenTest, InitSealReopenUseUnseal) {
    ASSERT_TRUE(InitToken("alpha", kPin));
    ASSERT_EQ(OpenAndFind(), 0u);
    EXPECT_STREQ(m_info.token_label, "alpha");
    EXPECT_STREQ(m_info.token_manufacturer, "SoftHSM project");
    EXPECT_STREQ(m_info.token_model, "SoftHSM v2");
    EXPECT_EQ(m_info.marker_found, 0);
    // CK_TOKEN_INFO holds the serial number in 16 characters without a NUL, so this is the full
    // field.
    EXPECT_EQ(strlen(m_info.token_serial_number), 16u);

    EXPECT_EQ(vqcrypto_pkcs11_seal(m_token, 1, "x", 10, nullptr, nullptr), 11u);
    char out[8];
    unsigned len = 0;
    // Eight bytes would be too few for the sealed form as well, so 1111 shows that the missing
    // logon is reported first.
    EXPECT_EQ(vqcrypto_pkcs11_seal(m_token, 1, "x", sizeof out, &len, out), 1111u)
        << "not logged on";
    EXPECT_EQ(vqcrypto_pkcs11_init_token(m_token, "0000"), 1110u);
    EXPECT_EQ(vqcrypto_pkcs11_get_last_rv(m_token), CKR_PIN_INCORRECT);
    ASSERT_EQ(vqcrypto_pkcs11_init_token(m_token, kPin), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_init_token(m_token, kPin), 1112u) << "already logged on";
    // Find is refused once the handle is logged on, which is why a new search starts with a new
    // open.
    EXPECT_EQ(vqcrypto_pkcs11_find_token(m_token, kLabel, &m_info), 1112u);

    const std::string secret = "the vault password";
    std::string sealed = Seal(secret);
    EXPECT_EQ(sealed.size(), 512u) << "a 2,048-bit pair gives 256 bytes in hex";
    vqcrypto_pkcs11_close_token(&m_token);
    EXPECT_EQ(m_token, nullptr);

    ASSERT_EQ(OpenAndFind(), 0u);
    EXPECT_EQ(m_info.marker_found, 1);
    // This refusal must not leave the handle logged on: the next call still gets as far as having
    // its PIN checked.
    EXPECT_EQ(vqcrypto_pkcs11_init_token(m_token, kPin), 1107u) << "the pair exists";
    EXPECT_EQ(vqcrypto_pkcs11_use_token(m_token, "0000"), 1110u);
    EXPECT_EQ(vqcrypto_pkcs11_get_last_rv(m_token), CKR_PIN_INCORRECT);
    ASSERT_EQ(vqcrypto_pkcs11_use_token(m_token, kPin), 0u);
    char plain[64] = {};
    len = 0;
    ASSERT_EQ(
        vqcrypto_pkcs11_unseal(m_token, sealed.size(), sealed.data(), sizeof plain, &len, plain),
        0u);
    // Unseal reports the length without a NUL, unlike seal, so it can be used directly as the
    // string's size.
    EXPECT_EQ(std::string(plain, len), secret);
    // A second seal of the same secret differs (fresh IV, random padding).
    EXPECT_NE(Seal(secret), sealed);
}

TEST_F(VqcryptoPkcs11TokenTest, CapacitiesAndLengths) {
    MakeKeyPair();
    ASSERT_EQ(OpenAndFind(), 0u);
    ASSERT_EQ(vqcrypto_pkcs11_use_token(m_token, kPin), 0u);
    Seal("secret", 512, 1109);  // 513 characters with the NUL
    EXPECT_EQ(Seal("secret", 513).size(), 512u);
    Seal(std::string(300, 'a'), 1024, 1113);  // sealed form beyond 256 - 11 bytes
    EXPECT_EQ(Seal(std::string(200, 'a')).size(), 512u);

    std::string sealed = Seal("secret");
    char plain[16];
    unsigned len = 0;
    // 510 hex digits are 255 bytes, one fewer than the 256 of a 2,048-bit modulus.
    EXPECT_EQ(vqcrypto_pkcs11_unseal(m_token, 510, sealed.data(), sizeof plain, &len, plain),
              1113u);
    std::string bad = sealed;
    // The length stays at a correct 512, so only the check of the hex digits can refuse this.
    bad[7] = 'g';
    EXPECT_EQ(vqcrypto_pkcs11_unseal(m_token, bad.size(), bad.data(), sizeof plain, &len, plain),
              1113u);
    EXPECT_NE(vqcrypto_pkcs11_unseal(m_token, sealed.size(), sealed.data(), 3, &len, plain), 0u)
        << "the caller's buffer is too small";
}

// Runs one token through shim faults that hide a property the slot search needs (1105) or break
// the search itself (1103). The handle is closed after each case, so the next one meets a newly
// opened module. No case runs init, hence no marker in the cases that succeed.
TEST_F(VqcryptoPkcs11TokenTest, SlotSearchFollowsTheFlags) {
    ASSERT_TRUE(InitToken("alpha", kPin));
    struct Case {
        const char* faults;
        unsigned expected;
    } cases[] = {
        {"no_hw_slot", 1105},   {"no_rng", 1105},    {"no_hw", 1105}, {"rsa_max_1023", 1105},
        {"find_general", 1103}, {"find_removed", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        SetFaults(c.faults);
        EXPECT_EQ(OpenAndFind(), c.expected) << c.faults;
        if (c.expected == 0) {
            EXPECT_EQ(m_info.marker_found, 0) << c.faults;
        }
        vqcrypto_pkcs11_close_token(&m_token);
    }
    // One character more than 64, refused with the same 1109 as a buffer that is too small.
    std::string long_label(65, 'l');
    SetFaults("");
    EXPECT_EQ(OpenAndFind(long_label.c_str()), 1109u);
    vqcrypto_pkcs11_close_token(&m_token);

    // Up to 4,096 bits offered: the pair is still a 2,048-bit one.
    SetFaults("rsa_max_4096");
    ASSERT_EQ(OpenAndFind(), 0u);
    ASSERT_EQ(vqcrypto_pkcs11_init_token(m_token, kPin), 0u);
    // 512 hex digits are 256 bytes, or 2,048 bits; a 4,096-bit pair would need 1,024 digits and a
    // NUL, more than Seal's default capacity.
    EXPECT_EQ(Seal("x").size(), 512u);
}

TEST_F(VqcryptoPkcs11TokenTest, TwoCompatibleSlotsAndDuplicateMarkers) {
    ASSERT_TRUE(InitToken("first", kPin));
    ASSERT_TRUE(InitToken("second", kPin));
    // The module lists the slots in an order of its own: the record describes
    // the last compatible one, while init uses the first (the chosen slot).
    ASSERT_EQ(OpenAndFind(), 0u);
    // Copied because the next OpenAndFind overwrites m_info.
    std::string last = m_info.token_label;
    EXPECT_EQ(m_info.marker_found, 0);
    ASSERT_EQ(vqcrypto_pkcs11_init_token(m_token, kPin), 0u);
    vqcrypto_pkcs11_close_token(&m_token);
    ASSERT_EQ(OpenAndFind(), 0u);
    EXPECT_EQ(m_info.marker_found, 1);
    std::string with_pair = m_info.token_label;
    EXPECT_NE(with_pair, last) << "the pair went to the first slot, not the described one";
    EXPECT_TRUE((with_pair == "first" && last == "second") ||
                (with_pair == "second" && last == "first"));

    // A second marker with the same label, made through a provider handle
    // that shares the module.
    vqcrypto_pkcs11_close_token(&m_token);
    vqcrypto_pkcs11_v2_provider* p = nullptr;
    ASSERT_EQ(vqcrypto_pkcs11_v2_init(m_module.c_str(), &p), 0u);
    // count goes in as the room in slots and comes back as the number of slots listed.
    CK_SLOT_ID slots[4];
    CK_ULONG count = 4;
    ASSERT_EQ(vqcrypto_pkcs11_v2_get_slot_list(p, slots, &count), 0u);
    CK_FUNCTION_LIST_PTR f = *vqcrypto_pkcs11_v2_get_dll_address(p);
    CK_SESSION_HANDLE s = 0;
    // Creating a token object needs a read/write session.
    ASSERT_EQ(f->C_OpenSession(slots[0], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s),
              CKR_OK);
    f->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kPin)), 4);
    CK_OBJECT_CLASS cls = CKO_DATA;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    unsigned char one[8] = {1};
    // CKA_TOKEN makes the marker outlast the session closed below, so the later find can see it.
    // The number of entries must match the 7 given to C_CreateObject.
    CK_ATTRIBUTE marker[] = {{CKA_CLASS, &cls, sizeof cls},
                             {CKA_TOKEN, &yes, 1},
                             {CKA_LABEL, const_cast<char*>(kLabel), strlen(kLabel)},
                             {CKA_APPLICATION, const_cast<char*>("Tolvex"), 6},
                             {CKA_VALUE, one, 8},
                             {CKA_PRIVATE, &no, 1},
                             {CKA_MODIFIABLE, &no, 1}};
    CK_OBJECT_HANDLE object = 0;
    ASSERT_EQ(f->C_CreateObject(s, marker, 7, &object), CKR_OK);
    f->C_CloseSession(s);
    EXPECT_EQ(OpenAndFind(), 1108u);
    vqcrypto_pkcs11_close_token(&m_token);
    vqcrypto_pkcs11_v2_free_provider(&p);
}

// The codes tell how far an open got: 1100 when the library cannot be loaded, 1101 when it has no
// PKCS#11 entry point, 1102 when the module's initialisation fails.
TEST_F(VqcryptoPkcs11TokenTest, OpenReportsModuleFailures) {
    vqcrypto_pkcs11_token* t = nullptr;
    EXPECT_EQ(vqcrypto_pkcs11_open_token((m_dir + "/libnone.so").c_str(), 100, &t), 1100u);
    EXPECT_EQ(t, nullptr);
    // The maths library loads without trouble but exports no C_GetFunctionList.
    EXPECT_EQ(vqcrypto_pkcs11_open_token("libm.so.6", 100, &t), 1101u);
    SetFaults("init_fail");
    EXPECT_EQ(vqcrypto_pkcs11_open_token(m_module.c_str(), 100, &t), 1102u);
    SetFaults("");
    EXPECT_EQ(vqcrypto_pkcs11_close_token(&t), 0u);
    // The failed opens gave the lock back.
    ASSERT_EQ(vqcrypto_pkcs11_open_token(m_module.c_str(), 100, &t), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_close_token(&t), 0u);
    EXPECT_EQ(vqcrypto_pkcs11_get_last_rv(nullptr), 0u);
    // The token seal takes no foreign initialisation.
    SetFaults("init_already");
    EXPECT_EQ(vqcrypto_pkcs11_open_token(m_module.c_str(), 100, &t), 1102u);
    EXPECT_EQ(t, nullptr);
    SetFaults("");
    // Undo the foreign initialisation for the tests that run after this one.
    void* lib = dlopen(m_module.c_str(), RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR list = nullptr;
    ASSERT_EQ(get(&list), CKR_OK);
    EXPECT_EQ(list->C_Finalize(nullptr), CKR_OK);
    dlclose(lib);
}

// Points into the parent's m_module; the forked child has its own copy of that memory.
struct Holder {
    const char* module;
    int ready_fd;
};

// Runs in the child: opens the module, reports 'y' or 'n' through the pipe and sleeps without
// closing the token.
void HoldTheModule(void* arg) {
    auto* h = static_cast<Holder*>(arg);
    vqcrypto_pkcs11_token* t = nullptr;
    char ok = vqcrypto_pkcs11_open_token(h->module, 1000, &t) == 0 ? 'y' : 'n';
    // _exit skips the exit handlers and buffered output the child inherited from the parent.
    if (write(h->ready_fd, &ok, 1) != 1)
        _exit(2);
    pause();  // until the parent kills us, holding the lock
}

// The lock is the kernel's: a holder that dies without closing frees it.
TEST_F(VqcryptoPkcs11TokenTest, LockIsReleasedWhenTheHolderDies) {
    ASSERT_TRUE(InitToken("alpha", kPin));
    vqcrypto_pkcs11_token* first = nullptr;
    vqcrypto_pkcs11_token* second = nullptr;
    ASSERT_EQ(vqcrypto_pkcs11_open_token(m_module.c_str(), 100, &first), 0u);
    // The lock also holds between two opens in the same process.
    EXPECT_EQ(vqcrypto_pkcs11_open_token(m_module.c_str(), 50, &second), 1115u);
    EXPECT_EQ(second, nullptr);
    vqcrypto_pkcs11_close_token(&first);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Holder holder{m_module.c_str(), fds[1]};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        HoldTheModule(&holder);
        // Keeps the child from running on into the parent's test should pause() ever return.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before writing makes the read return 0
    // instead of blocking for good.
    close(fds[1]);
    char ok = 0;
    ASSERT_EQ(read(fds[0], &ok, 1), 1);
    close(fds[0]);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(vqcrypto_pkcs11_open_token(m_module.c_str(), 50, &second), 1115u);
    // SIGKILL cannot be caught, so the child gets no chance to close the token itself.
    kill(pid, SIGKILL);
    int status = 0;
    // Once the child is reaped its descriptors are closed, and a lock tied to them is gone.
    waitpid(pid, &status, 0);
    ASSERT_EQ(vqcrypto_pkcs11_open_token(m_module.c_str(), 2000, &second), 0u);
    // Shows that the new holder can use the module, not just that it got the lock.
    ASSERT_EQ(vqcrypto_pkcs11_find_token(second, kLabel, &m_info), 0u);
    vqcrypto_pkcs11_close_token(&second);
}

}  // namespace
