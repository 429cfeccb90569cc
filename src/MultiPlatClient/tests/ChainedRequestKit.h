#pragma once
// What the tests of the requests the service calls build share: the request
// chained to a collecting bundle (nothing is sent) read back as "Name=value"
// pairs, and the call made without a bundle.

#include "Cryptolib/vqcrypto_hash.h"
#include "MultiPlatClient/Bundles.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "MultiPlatClient/TransportServices.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCControl.h"
#include "MultiPlatClient/VQSVCDirectory.h"
#include "MultiPlatClient/VQSVCFileBlocks.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "MultiPlatClient/VQSVCFileSearch.h"
#include "MultiPlatClient/VQSVCFileStore.h"
#include "MultiPlatClient/VQSVCFiles.h"
#include "MultiPlatClient/VQSVCLocations.h"
#include "MultiPlatClient/VQSVCLocks.h"
#include "MultiPlatClient/VQSVCSafeAdmin.h"
#include "MultiPlatClient/VQSVCSafes.h"
#include "MultiPlatClient/VQSVCUsers.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "Owbglbl/FileTransferRecords.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace chained_request_kit {

using Pairs = std::vector<std::string>;

inline CQZGI18NString U(char const* text) {
    CQZGI18NString s;
    s.SetUTF8(text, -2);
    return s;
}

class ChainedRequest : public ::testing::Test {
protected:
    void SetUp() override {
        m_block.iSymmetricAlgorithm = 2;
        m_block.iHashAlgorithm = 1;
        unsigned char key[80];
        std::memset(key, 7, sizeof key);
        ASSERT_EQ(m_block.InstallSealFromKey(80, key, GetTransportCryptoProvider()), 0);
        std::strcpy(m_block.szSeparator, "\x1F");
        Version(9, 80);
    }
    void Version(int major, int minor, int patch = 0, int build = 0) {
        BinVersionInfoSet(&m_block.SessionInfo.VaultVersion, major, minor, patch, build);
    }
    // Runs `call` with a collecting bundle: the call must be chained (-1
    // with the chaining warning). The chained request as "Name=value" pairs.
    Pairs Chained(std::function<int(VQSVCInfoSTC*)> const& call) {
        BUNDLEINFO* bundle = NewBundleInfo(&m_block, 0);
        VQSVCInfoSTC info{};
        info.lSize = sizeof info;
        info.pCommBlock = &m_block;
        info.pClientAppInfo = GetNimbetClientAppInfo();
        info.pBundle = bundle;
        EXPECT_EQ(call(&info), -1);
        EXPECT_STREQ(m_block.szErrorText, "OWBCM061W Bundled transaction chained.\n");
        Pairs out;
        m_lServiceId = bundle->pHead != nullptr ? bundle->pHead->lServiceId : -1;
        if (bundle->pHead != nullptr) {
            std::string const text(bundle->pHead->RequestData + 16, bundle->pHead->nTextLength);
            std::size_t start = 0;
            for (std::size_t end = text.find('\x1F'); end != std::string::npos;
                 start = end + 1, end = text.find('\x1F', start)) {
                std::string const pair = text.substr(start, end - start);
                std::size_t const equals = pair.find('=');
                char name[VQSVC_KEYWORD_NAME_SIZE] = {};
                VQSVCGetKeyWordName(pair.substr(0, equals).c_str(), name);
                out.push_back(std::string(name) + pair.substr(equals));
            }
        }
        DeleteBundleInfo(&bundle);
        m_block.szErrorText[0] = '\0';
        return out;
    }
    // The value of the first pair of `name`; "<absent>" when there is none.
    static std::string Value(Pairs const& pairs, std::string const& name) {
        for (std::string const& pair : pairs)
            if (pair.rfind(name + "=", 0) == 0)
                return pair.substr(name.size() + 1);
        return "<absent>";
    }
    // Runs `call` without a bundle; what it returned (nothing may be sent:
    // the block has no connection, so a sent call would fail with 062S).
    int Direct(std::function<int(VQSVCInfoSTC*)> const& call) {
        VQSVCInfoSTC info{};
        info.lSize = sizeof info;
        info.pCommBlock = &m_block;
        return call(&info);
    }

    Comm_server_block m_block;
    long m_lServiceId = -1;  // of the last chained request
};

}  // namespace chained_request_kit
