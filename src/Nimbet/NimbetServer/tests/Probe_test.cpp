#include <gtest/gtest.h>
#include "MultiPlatClient/TransportHandlerData.h"
#include "Nimbet/NimbetServer/CQZSVQSVCIAmAlive.h"
#include "ServerTestSupport.h"
namespace {
class Probe : public ServerVaultTest {};
TEST_F(Probe, Texts) {
    StartVault("[User.alice]\nPassword = \"Secret pass 1\"\n");
    for (char const* f : {"Kind=Stall Service=IAmAliveServ Value=2", "Kind=ResetAfterAnswer Service=IAmAliveServ", "Kind=EndlessStatus Service=IAmAliveServ"}) {
        m_ctx.m_Block.lRequestTimeout = 1000;
        SetRequestTimeout(1000);
        ASSERT_EQ(Fault(f), "ok");
        CQZSVQSVCIAmAlive a(&m_ctx);
        long r = a.Run();
        printf("%s -> %ld [%s]\n", f, r, m_ctx.m_Block.szErrorText);
        CQZSVQSVCIAmAlive b(&m_ctx);
        r = b.Run();
        printf("  next -> %ld [%s]\n", r, m_ctx.m_Block.szErrorText);
    }
}
}
