/*
 * Turns the rows of the key table into section descriptors and, once a stream is validated, checks
 * the cache keys against each other before the supplier stores anything. DescribeParameters has to
 * come first, since it declares what the stream is validated against. DistributeParameters then
 * runs ValidateCacheParameters and passes the stream on, while CheckParameters runs the same check
 * and stores nothing. Path builds the names by which this loader and the supplier look a key up in
 * the stream.
 */
#include "QZProviderEngine/QZEngineConfLoader.h"

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"

namespace {

constexpr char kClass[] = "QZEngineConfLoader";

enum class Level { kNone, kMemory, kPersistent };

// The cache level of a text: None, Memory or Persistent without regard to
// case; any other text, the empty one included, counts as Memory.
Level CacheLevelOf(MuscleString const& text) {
    // Stringic compares without regard to case, so persistent and PERSISTENT both match. The
    // supplier is stricter with other texts: a level it does not know raises 001E there.
    Stringic const level(text);
    if (level == Stringic(kQZConfCacheLevels[0]))
        return Level::kNone;
    if (level == Stringic(kQZConfCacheLevels[2]))
        return Level::kPersistent;
    return Level::kMemory;
}

}  // namespace

MuscleString QZEngineConfLoader::Path(Stringic const& section, Stringic const& key) {
    MuscleString path("\\");
    path += section;
    path += MuscleString("\\");
    path += key;
    return path;
}

// A call such as Path("CacheFile") lands here: the literal becomes a QZEngineKey when the code
// compiles, and its row supplies the section, which gives \Cache\CacheFile.
MuscleString QZEngineConfLoader::Path(QZEngineKey key) {
    return Path(Stringic(key.Row().declared.section), Stringic(key.Name()));
}

void QZEngineConfLoader::DescribeParameters(bool relaxed, SectionDescriptorMap& sections) {
    // The first row of a section creates its descriptor, and the section's later rows find it
    // again in the map.
    for (QZEngineKeyRow const& row : QZEngineKeyRows())
        QZDeclareKey(GetSectionDescriptor(Stringic(row.declared.section), sections), row.declared,
                     !relaxed);
}

bool QZEngineConfLoader::DistributeParameters(bool startUp, CQZGParmsStream* stream) {
    ValidateCacheParameters(stream);
    return QZEngineConfSupplier::GetInstance()->ReadParameters(stream, startUp);
}

bool QZEngineConfLoader::IsLocalOverrideRejected(Stringic const&, Stringic const& name) {
    for (QZEngineKeyRow const& row : QZEngineKeyRows())
        if (!row.localOverride && name == Stringic(row.declared.name))
            return true;
    return false;
}

void QZEngineConfLoader::CheckParameters(CQZGParmsStream* stream) {
    ValidateCacheParameters(stream);
}

void QZEngineConfLoader::PrintParameters(StringList& lines) {
    QZEngineConfSupplier::GetInstance()->PrintParameters(lines);
}

void QZEngineConfLoader::ValidateCacheParameters(CQZGParmsStream* stream) {
    constexpr unsigned kMask =
        QZEngineDaemonServices::LOG_CATEGORY_TRACE | QZEngineDaemonServices::LOG_CATEGORY_CONSOLE;
    MuscleString levelText;
    stream->GetStringValue(Path("CacheLevel"), levelText);
    Level const level = CacheLevelOf(levelText);
    MuscleString cacheFile;
    stream->GetStringValue(Path("CacheFile"), cacheFile);
    // This is the one mismatch that stops the load. The ones below, such as a CacheFile given with
    // CacheLevel Memory, are logged and the values are still handed on.
    if (level == Level::kPersistent && cacheFile.Length() == 0)
        QZEngineRaise(QZEngineException::kInitializationError, kClass,
                      "048E CacheFile parameter must be specified when CacheLevel is Persistent",
                      -1, __FILE__, __LINE__);
    if (level != Level::kPersistent && cacheFile.Length() != 0)
        QZEngineLog(kMask, true, kClass, __FILE__, __LINE__,
                    "049W CacheFile parameter should be specified only when CacheLevel is "
                    "Persistent");
    // The interval always holds a value (its default is 180), so only an
    // interval that the file itself sets is worth the warning.
    CQZGParmValue const* const refresh = stream->FindValue(Path("CacheRefreshInterval"));
    if (level == Level::kNone && refresh != nullptr &&
        refresh->GetRawValueText().Trim().Length() != 0)
        QZEngineLog(kMask, true, kClass, __FILE__, __LINE__,
                    "050W CacheRefreshInterval parameter can only be specified only when "
                    "CacheLevel is either Memory or Persistent");
    // Starts at the key's default, so a stream without a value raises no warning. With CacheLevel
    // None, an interval of 60 logs 051W and -1 logs nothing.
    int64_t vaultAccess = -1;
    stream->GetNumericValue(Path("VaultAccessInterval"), vaultAccess);
    if (level == Level::kNone && vaultAccess != -1)
        QZEngineLog(kMask, true, kClass, __FILE__, __LINE__,
                    "051W VaultAccessInterval parameter can only be specified only when "
                    "CacheLevel is either Memory or Persistent");
}
