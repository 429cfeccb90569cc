// The self-area operations (slave registration, the key cache, ticket
// decryption, the tunnel) through the client session, the local bridge and
// the server half to a real test Vault: the table of SelfAreaScenario.h,
// which the server half's test runs through its own session.

#include <gtest/gtest.h>

#include <string>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCSession.h"
#include "Nimbet/NimbetServer/tests/SelfAreaScenario.h"

namespace {

class ClientSelfArea : public ProviderRoad {
protected:
    std::string SeedExtra() const override { return self_area::kAnswers; }
};

TEST_F(ClientSelfArea, SelfServicesRunThroughEveryLayer) {
    self_area::Run(*m_pSession, "Prov1", *m_pVault);
}

}  // namespace
