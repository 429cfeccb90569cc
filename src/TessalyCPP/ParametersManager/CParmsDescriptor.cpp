#include "TessalyCPP/ParametersManager/CParmsDescriptor.h"

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "QZProviderEngine/QZEngineConfKeys.h"

using D = CParmsDescriptor;

Stringic const D::SECTION_NAME_KEYWARD_MAIN(kQZEngineSectionMain);
Stringic const D::SECTION_NAME_CACHE(kQZEngineSectionCache);
Stringic const D::SECTION_NAME_DAXSU_CACHE("DAXSuCache");
Stringic const D::SECTION_NAME_DAXSU_RECORDER("DAXSuRecorder");
Stringic const D::TCP_SERVER_SECTION_NAME(kQZEngineSectionTcp);
Stringic const D::SECTION_NAME_KEYWARD_DEBUG(kQZEngineSectionDebug);
Stringic const D::SECTION_NAME_PROVIDER_TRUSTED_CLI_WRAPPERS("TrustedCLIWrappers");
Stringic const D::PARM_NAME_HASH("HASH");
Stringic const D::SECTION_NAME_TRUSTED_RELAYS("TrustedRelays");
Stringic const D::PARM_NAME_RELAY("RELAY");
Stringic const D::DEBUG_LEVEL_ALWAYS("0");
Stringic const D::DEBUG_LEVEL_EXCEPTIONS("1");
Stringic const D::DEBUG_LEVEL_TRACE("2");
Stringic const D::DEBUG_LEVEL_NIMBET_ERRORS("3");
Stringic const D::DEBUG_LEVEL_NIMBET_ACTIVITY("4");
Stringic const D::DEBUG_LEVEL_REFRESH("5");
Stringic const D::DEBUG_LEVEL_DAXSU_REDIRECT("2");
Stringic const D::DEBUG_LEVEL_DAXSU_REFRESH("3");
Stringic const D::DEBUG_LEVEL_DAXSU_SERVICE("4");
Stringic const D::DEBUG_LEVEL_DAXSU_OBJECTS("5");
Stringic const D::DEBUG_LEVEL_DAXSU_PRELOAD("6");

namespace {

// Which descriptors hold the row's section.
enum class Product { kBoth, kRux };

// One of the tool's own keys: it follows the daemon's key `after` in its
// section (null: after every key of the daemon's, in the product's own
// sections).
struct OwnRow {
    Product product;
    char const* after;
    QZConfKeyRow declared;
};

constexpr Product B = Product::kBoth;
constexpr Product R = Product::kRux;
constexpr char const* kMain = kQZEngineSectionMain;
constexpr char const* kDebug = kQZEngineSectionDebug;
constexpr char kDaxsuCache[] = "DAXSuCache";
constexpr char kDaxsuRecorder[] = "DAXSuRecorder";

// The tool's own keys, in the file's order.
constexpr OwnRow kOwnRows[] = {
    {B,
     "MaxConcurrentRequests",
     {.section = kMain, .name = "MaxConcurrentUploaders", .minimum = 1, .number = 30}},
    {B,
     "MaxConcurrentRequests",
     {.section = kMain, .name = "TransactionBeforeCommandExecutionTimeout", .number = 5000}},
    {B,
     "MaxConcurrentRequests",
     {.section = kMain, .name = "InteractiveLogonTimeout", .number = 10000}},
    {B,
     "AutomaticParmsRefreshInterval",
     {.section = kMain, .name = "OfflineUpdateRetries", .minimum = 1, .number = 600}},
    {B,
     "AutomaticParmsRefreshInterval",
     {.section = kMain, .name = "OfflineUpdateInterval", .number = 1800}},
    {B,
     "ProviderCacheFolder",
     {.section = kMain,
      .name = "DefaultDomain",
      .kind = QZConfKind::kText,
      .text = "",
      .spaces = true}},
    {B,
     "ProviderCacheFolder",
     {.section = kMain,
      .name = "UnixUserFormatRegexp",
      .kind = QZConfKind::kText,
      .text = "",
      .spaces = true,
      .commas = true,
      .values = 512}},
    {B,
     "ProviderCacheFolder",
     {.section = kMain, .name = "CommandTerminationGracePeriod", .minimum = 1, .number = 500}},
    {B,
     "BacklogSize",
     {.section = kMain,
      .name = "FailRequestIfPasswordIsChanging",
      .kind = QZConfKind::kYesNo,
      .number = 0}},
    {B,
     "ProtocolDebugLevels",
     {.section = kDebug, .name = "DaxsuDebugLevels", .maximum = 6, .number = 0, .values = 10}},
    {R,
     nullptr,
     {.section = kDaxsuCache,
      .name = "DAXSuCacheLevel",
      .kind = QZConfKind::kCacheLevel,
      .mandatory = true,
      .text = "None"}},
    {R,
     nullptr,
     {.section = kDaxsuCache, .name = "DAXSuCacheFile", .kind = QZConfKind::kText, .spaces = true}},
    {R, nullptr, {.section = kDaxsuCache, .name = "DAXSuCacheRefreshInterval", .number = 180}},
    // Signed: a plain numeric would refuse its own default.
    {R,
     nullptr,
     {.section = kDaxsuCache,
      .name = "DAXSuVaultAccessInterval",
      .kind = QZConfKind::kSignedNumber,
      .minimum = -1,
      .number = -1}},
    {R,
     nullptr,
     {.section = kDaxsuRecorder,
      .name = "DAXSuLocalRecordingFolder",
      .kind = QZConfKind::kText,
      .mandatory = true,
      .spaces = true}},
};

bool Holds(Product product, int32_t productType) {
    return product == Product::kBoth || productType == D::PRODUCT_TYPE_RUX;
}

Stringic Numbered(Stringic const& name, int number) {
    Stringic key(name);
    key += MuscleString(std::to_string(number).c_str());
    return key;
}

}  // namespace

CQZGParmsDescriptor* CParmsDescriptor::Build(bool local, int32_t productType) {
    // Sections are built first and added to the root afterwards, so that the
    // root learns whether a section holds mandatory parameters.
    std::vector<CQZGParmsDescriptor*> sections;
    auto section = [&sections](Stringic const& name) {
        for (CQZGParmsDescriptor* known : sections)
            if (known->GetSectionName() == name)
                return known;
        sections.push_back(new CQZGParmsDescriptor(name, name, 1));
        return sections.back();
    };
    // The own rows that follow `after` (null: every one not declared yet).
    std::vector<bool> declared(std::size(kOwnRows), false);
    auto declareOwn = [&](char const* after) {
        for (size_t i = 0; i < std::size(kOwnRows); ++i) {
            OwnRow const& row = kOwnRows[i];
            if (declared[i] || !Holds(row.product, productType) ||
                (after != nullptr &&
                 (row.after == nullptr || std::string_view(row.after) != after)))
                continue;
            QZDeclareKey(section(Stringic(row.declared.section)), row.declared, local);
            declared[i] = true;
        }
    };
    for (QZEngineKeyRow const& row : QZEngineKeyRows()) {
        QZDeclareKey(section(Stringic(row.declared.section)), row.declared, local);
        declareOwn(row.declared.name);
    }
    declareOwn(nullptr);
    if (productType != PRODUCT_TYPE_RUX) {
        CQZGParmsDescriptor* const wrappers = section(SECTION_NAME_PROVIDER_TRUSTED_CLI_WRAPPERS);
        for (int i = 1; i <= MAX_TRUSTED_WRAPPERS; ++i)
            wrappers->AddStringParm(Numbered(PARM_NAME_HASH, i), false)->SetAllowSpaces();
        CQZGParmsDescriptor* const relays = section(SECTION_NAME_TRUSTED_RELAYS);
        for (int i = 1; i <= MAX_TRUSTED_RELAYS; ++i)
            relays->AddStringParm(Numbered(PARM_NAME_RELAY, i), false)
                ->SetMaxValues(MAX_RELAYED_APPLICATIONS);
    }
    auto* const root = new CQZGParmsDescriptor(Stringic("Root"), Stringic("Root"), 0);
    for (CQZGParmsDescriptor* made : sections)
        root->AddSectionDescriptor(made);
    return root;
}
