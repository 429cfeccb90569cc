// The client core runs for the whole test program, as in a front end: the
// product prefix is "QRL" from the start, so texts read "QRLTC...".

#include <gtest/gtest.h>

#include "Qorlin/QorlinCommon/CQRLNRequestsMgr.h"

namespace {

class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CQRLNRequestsMgr::Instance()->Init(); }
    void TearDown() override { CQRLNRequestsMgr::Terminate(); }
};

::testing::Environment* const g_core = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace
