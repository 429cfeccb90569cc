// The full backup's reader of its answer's leading file number: taken from
// the first 8 bytes, fewer refused with the result as it was.
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Backup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"

namespace {

constexpr BINVERSIONINFO kPeer{{9, 80, 0, 0}};

UITSOutput Collector(std::string& data) {
    UITSOutput collector{};
    collector.pData = data.data();
    collector.lLength = static_cast<std::int64_t>(data.size());
    return collector;
}

TEST(BackupAnswers, TheFullBackupsNumberComesFirstAndAloneReadsNoFiles) {
    std::int64_t const number = 0x1122334455;
    std::string data(sizeof number, '\0');
    std::memcpy(data.data(), &number, sizeof number);
    UITSOutput const collector = Collector(data);
    SQZGFullBackupDetails result;
    QZSGenerateFullBackupRow::ReadRaw(result, collector, &kPeer);
    EXPECT_EQ(result.FileNumber, number);
    EXPECT_TRUE(result.BackupFiles.empty());
}

// Fewer than the number's 8 bytes: refused, the result keeps what it held.
TEST(BackupAnswers, AShorterAnswerIsRefused) {
    std::string data(4, '\x7f');
    UITSOutput const collector = Collector(data);
    SQZGFullBackupDetails result;
    result.FileNumber = 9;
    EXPECT_THROW(QZSGenerateFullBackupRow::ReadRaw(result, collector, &kPeer),
                 QZVaultProtocolBaseException);
    EXPECT_EQ(result.FileNumber, 9);
}

}  // namespace
