/*
 * Runs the certificate store interface over its file, memory and system kinds and checks result
 * codes, error messages, counts and list order. File tests write PEM text into the fixture's
 * temporary folder, open it as a store, load it and then look at the list or at the file saved
 * back. A store has one cursor, which GetFirstCert, GetNextCert and FindCert share, so the order
 * of calls decides what the next step returns. Additions go to the head of the list, and the
 * expected orders below follow from that.
 */
#include "Cryptolib/VQPKI/VQPKIStore.h"
#include "Cryptolib/VQPKI/VQPKICert.h"

#include "VQPKITestData.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class VQPKIStoreTest : public VQPKITempFolderTest {
protected:
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // a store opens it.
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    // A file that cannot be opened gives an empty string, not an error.
    std::string ReadFile(const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The common names of a store, in iteration order.
    static std::vector<std::string> Names(VQPKISTORE* store) {
        std::vector<std::string> names;
        X509* cert = nullptr;
        // Any code other than VQPKI_OK ends the walk, so an empty store gives an empty vector and
        // a failing one a short vector. The walk also moves the store's cursor.
        for (int r = VQPKISTORE_GetFirstCert(store, &cert); r == VQPKI_OK;
             r = VQPKISTORE_GetNextCert(store, &cert)) {
            char cn[250];
            VQPKI_CertGetCommonName(cert, cn, sizeof cn);
            names.emplace_back(cn);
        }
        return names;
    }
};

TEST_F(VQPKIStoreTest, LoadAndSaveReverseTheOrderAndATrailingBlankLineIsAccepted) {
    WriteFile("store.pem", ReadTestFile("server.pem") + ReadTestFile("wildcard.pem") + "\n");
    VQPKISTORE* store = nullptr;
    ASSERT_EQ(
        VQPKISTORE_Open(VQPKISTORE_KIND_FILE, &store, Path("store.pem").c_str(), VQPKISTORE_UPDATE),
        VQPKI_OK);
    ASSERT_EQ(VQPKISTORE_LoadCerts(store), VQPKI_OK) << VQPKISTORE_GetLastErrorMessage(store);
    EXPECT_EQ(VQPKISTORE_GetCertsCount(store), 2);
    // New certificates go to the head: the list holds B then A.
    EXPECT_EQ(Names(store),
              (std::vector<std::string>{"ignored.example.test", "vault.example.test"}));
    // Saving writes in list order. The file held server, wildcard; loading made the list wildcard,
    // server; the saved file has that reversed order, and the extra blank line is gone.
    ASSERT_EQ(VQPKISTORE_SaveCerts(store), VQPKI_OK);
    ASSERT_EQ(VQPKISTORE_Close(&store), VQPKI_OK);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(ReadFile("store.pem"), ReadTestFile("wildcard.pem") + ReadTestFile("server.pem"));
}

TEST_F(VQPKIStoreTest, LoadFailures) {
    // A null message means that only the result code is checked. In "garbage" the valid first
    // certificate does not rescue the load. In "twice" the two files have different common names
    // (vault.example.test and twin.example.test) and still count as one certificate, so the
    // duplicate check does not rest on the common name.
    const struct {
        const char* name;
        std::string text;
        int result;
        const char* message;
    } cases[] = {
        {"garbage", ReadTestFile("server.pem") + "not a certificate\n", VQPKI_ERR_OPENSSL,
         "Certificates store is not in a recognized format. (Code: -24)"},
        {"key", ReadTestFile("server.key"), VQPKI_ERR_OPENSSL,
         "Certificates store is not in a recognized format. (Code: -24)"},
        {"twice", ReadTestFile("server.pem") + ReadTestFile("twin.pem"), VQPKI_ERR_CERT_EXISTS,
         nullptr},
        {"empty", "", VQPKI_OK, nullptr},
    };
    for (const auto& c : cases) {
        WriteFile(c.name, c.text);
        VQPKISTORE* store = nullptr;
        ASSERT_EQ(
            VQPKISTORE_Open(VQPKISTORE_KIND_FILE, &store, Path(c.name).c_str(), VQPKISTORE_READ),
            VQPKI_OK);
        // EXPECT rather than ASSERT, so a wrong result still reaches the Close below and the
        // remaining cases run.
        EXPECT_EQ(VQPKISTORE_LoadCerts(store), c.result) << c.name;
        if (c.message != nullptr) {
            EXPECT_STREQ(VQPKISTORE_GetLastErrorMessage(store), c.message);
            EXPECT_NE(
                std::string(VQPKISTORE_GetLastErrorMessageDetails(store)).find("VQPKIStoreFile"),
                std::string::npos);
        }
        VQPKISTORE_Close(&store);
    }
}

TEST_F(VQPKIStoreTest, LoadingTheSameFileTwiceStopsAtTheFirstDuplicate) {
    WriteFile("s.pem", ReadTestFile("server.pem"));
    VQPKISTORE* store = nullptr;
    ASSERT_EQ(VQPKISTORE_Open(VQPKISTORE_KIND_FILE, &store, Path("s.pem").c_str(), VQPKISTORE_READ),
              VQPKI_OK);
    ASSERT_EQ(VQPKISTORE_LoadCerts(store), VQPKI_OK);
    // Loading adds to the list instead of replacing it, so the certificate from the first load
    // collides with itself.
    EXPECT_EQ(VQPKISTORE_LoadCerts(store), VQPKI_ERR_CERT_EXISTS);
    // A file store puts its path into this message; the memory store reports the same code without
    // one.
    EXPECT_EQ(std::string(VQPKISTORE_GetLastErrorMessage(store)),
              "Certificate already exists in store " + Path("s.pem") + ". (Code: -32)");
    // Read only: saving is refused.
    EXPECT_EQ(VQPKISTORE_SaveCerts(store), VQPKI_ERR_FILE);
    EXPECT_STREQ(VQPKISTORE_GetLastErrorMessage(store),
                 "Cannot save certificates to file. Store is opened for read only. (Code: -29)");
    VQPKISTORE_Close(&store);
}

TEST_F(VQPKIStoreTest, OpenModesAndTheExclusiveLock) {
    VQPKISTORE* store = nullptr;
    // VQPKISTORE_UPDATE needs an existing file, and a failed open leaves the handle null.
    EXPECT_EQ(
        VQPKISTORE_Open(VQPKISTORE_KIND_FILE, &store, Path("missing").c_str(), VQPKISTORE_UPDATE),
        VQPKI_ERR_FILE);
    EXPECT_EQ(store, nullptr);
    // An unknown mode is reported as a file error, whereas an empty or 300-character name is an
    // argument error.
    EXPECT_EQ(VQPKISTORE_Open(VQPKISTORE_KIND_FILE, &store, Path("x").c_str(), 5), VQPKI_ERR_FILE);
    EXPECT_EQ(VQPKISTORE_Open(VQPKISTORE_KIND_FILE, &store, "", VQPKISTORE_READ),
              VQPKI_ERR_ARGUMENT);
    EXPECT_EQ(VQPKISTORE_Open(VQPKISTORE_KIND_FILE, &store, std::string(300, 'a').c_str(),
                              VQPKISTORE_READ),
              VQPKI_ERR_ARGUMENT);
    EXPECT_EQ(VQPKISTORE_Open(9, &store, "x", 1), VQPKI_ERR_NOT_SUPPORTED);
    EXPECT_EQ(VQPKISTORE_Open(VQPKISTORE_KIND_FILE, nullptr, "x", 1), VQPKI_ERR_ARGUMENT);

    // The folder is fresh, so "new" does not exist yet and VQPKISTORE_OPEN_ALWAYS has to create
    // it.
    ASSERT_EQ(
        VQPKISTORE_Open(VQPKISTORE_KIND_FILE, &store, Path("new").c_str(), VQPKISTORE_OPEN_ALWAYS),
        VQPKI_OK);
    // Another process cannot open the same file for writing while it is open.
    pid_t child = fork();
    // The child leaves through _exit with its verdict as exit status. Returning instead would run
    // the rest of the test and TearDown in the child, which would delete the folder the parent
    // still uses.
    if (child == 0) {
        VQPKISTORE* other = nullptr;
        _exit(VQPKISTORE_Open(VQPKISTORE_KIND_FILE, &other, Path("new").c_str(),
                              VQPKISTORE_UPDATE) == VQPKI_ERR_FILE
                  ? 0
                  : 1);
    }
    int status = 0;
    // The parent waits before it closes its store; closing earlier could release the file before
    // the child has tried it.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    VQPKISTORE_Close(&store);
    // The first Close set the handle to null, so a second one gets an argument error instead of
    // freeing twice.
    EXPECT_EQ(VQPKISTORE_Close(&store), VQPKI_ERR_ARGUMENT);
}

TEST_F(VQPKIStoreTest, MemoryStoreListOperations) {
    VQPKISTORE* store = nullptr;
    ASSERT_EQ(VQPKISTORE_Open(VQPKISTORE_KIND_MEMORY, &store, nullptr, 0), VQPKI_OK);
    CertPtr a = LoadTestCert("server"), b = LoadTestCert("wildcard"), twin = LoadTestCert("twin");
    X509* cert = nullptr;
    EXPECT_EQ(VQPKISTORE_GetFirstCert(store, &cert), VQPKI_ERR_STORE_EMPTY);
    EXPECT_EQ(VQPKISTORE_RemoveCert(store, a.get()), VQPKI_ERR_STORE_EMPTY);
    ASSERT_EQ(VQPKISTORE_AddCert(store, a.get()), VQPKI_OK);
    ASSERT_EQ(VQPKISTORE_AddCert(store, b.get()), VQPKI_OK);
    EXPECT_EQ(VQPKISTORE_AddCert(store, twin.get()), VQPKI_ERR_CERT_EXISTS);
    EXPECT_STREQ(VQPKISTORE_GetLastErrorMessage(store),
                 "Certificate already exists in store. (Code: -32)");
    EXPECT_EQ(VQPKISTORE_GetCertsCount(store), 2);
    int found = 0;
    // The twin was refused above, yet it is found, because the search uses the same notion of
    // equality and meets the server certificate.
    ASSERT_EQ(VQPKISTORE_FindCert(store, twin.get(), &found), VQPKI_OK);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(VQPKISTORE_GetNextCert(store, nullptr), VQPKI_ERR_ARGUMENT);

    // FindCert moves the iteration: after finding the last one, the next step is the end.
    ASSERT_EQ(VQPKISTORE_GetFirstCert(store, &cert), VQPKI_OK);
    // The list is b, a, so a is the last entry.
    ASSERT_EQ(VQPKISTORE_FindCert(store, a.get(), &found), VQPKI_OK);
    EXPECT_EQ(VQPKISTORE_GetNextCert(store, &cert), VQPKI_ERR_STORE_EOF);
    EXPECT_STREQ(VQPKISTORE_GetLastErrorMessage(store), "Reached store EOF. (Code: -31)");

    // Removing the certificate under the cursor leaves no dangling cursor.
    ASSERT_EQ(VQPKISTORE_GetFirstCert(store, &cert), VQPKI_OK);
    // The cursor stands on b, the head. Removing b resets the cursor, and the next step reports an
    // empty store although a is still in the list.
    ASSERT_EQ(VQPKISTORE_RemoveCert(store, b.get()), VQPKI_OK);
    EXPECT_EQ(VQPKISTORE_GetNextCert(store, &cert), VQPKI_ERR_STORE_EMPTY);
    // With a still present the answer is "not found"; the empty store above gave
    // VQPKI_ERR_STORE_EMPTY for the same call.
    EXPECT_EQ(VQPKISTORE_RemoveCert(store, b.get()), VQPKI_ERR_CERT_NOT_FOUND);
    EXPECT_EQ(VQPKISTORE_GetCertsCount(store), 1);
    ASSERT_EQ(VQPKISTORE_Close(&store), VQPKI_OK);
}

TEST_F(VQPKIStoreTest, ImportAndTheSystemStore) {
    VQPKISTORE *mem = nullptr, *sys = nullptr, *file = nullptr;
    ASSERT_EQ(VQPKISTORE_Open(VQPKISTORE_KIND_MEMORY, &mem, nullptr, 0), VQPKI_OK);
    ASSERT_EQ(VQPKISTORE_Open(VQPKISTORE_KIND_SYSTEM, &sys, "ROOT", 0), VQPKI_OK);
    // The system store yields no certificates, so importing from it succeeds and adds nothing. Its
    // count is -1, not 0.
    EXPECT_EQ(VQPKISTORE_ImportCerts(mem, sys), VQPKI_OK);
    EXPECT_EQ(VQPKISTORE_GetCertsCount(mem), 0);
    EXPECT_EQ(VQPKISTORE_GetCertsCount(sys), -1);
    EXPECT_EQ(VQPKISTORE_ImportCerts(sys, mem), VQPKI_ERR_NOT_SUPPORTED);
    EXPECT_EQ(VQPKISTORE_GetLastErrorMessage(sys), nullptr);
    EXPECT_EQ(VQPKISTORE_AddCert(sys, LoadTestCert("server").get()), VQPKI_ERR_NOT_SUPPORTED);

    WriteFile("f.pem", ReadTestFile("server.pem") + ReadTestFile("cnonly.pem"));
    ASSERT_EQ(VQPKISTORE_Open(VQPKISTORE_KIND_FILE, &file, Path("f.pem").c_str(), VQPKISTORE_READ),
              VQPKI_OK);
    ASSERT_EQ(VQPKISTORE_LoadCerts(file), VQPKI_OK);
    // The temporary CertPtr lets go of the certificate when this statement ends, so the store must
    // have its own hold on it for Names to read it later.
    ASSERT_EQ(VQPKISTORE_AddCert(mem, LoadTestCert("twin").get()),
              VQPKI_OK);  // "server" is then passed over
    // Unlike LoadCerts, an import skips duplicates and still returns VQPKI_OK. Only cnonly is new,
    // and it goes to the head, in front of the twin.
    EXPECT_EQ(VQPKISTORE_ImportCerts(mem, file), VQPKI_OK);
    EXPECT_EQ(Names(mem), (std::vector<std::string>{"vault-cn.example.test", "twin.example.test"}));
    EXPECT_EQ(VQPKISTORE_ImportCerts(mem, nullptr), VQPKI_ERR_ARGUMENT);
    VQPKISTORE_Close(&file);
    VQPKISTORE_Close(&sys);
    VQPKISTORE_Close(&mem);
}

}  // namespace
