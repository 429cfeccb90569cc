// Layouts of the answer record types 63 to 74, one per (type, version slot):
// directory profiles, hosts and directories, external-object users, object
// access rules and effective permissions, user Safe files and found users.
// 72 and 73 have none.
#include "Owbglbl/VQRecordLayout.h"
#include "Owbglbl/VQTransportRecords.h"
#include "OwbglblWire/VQAnswerLayoutKinds.h"
#include "OwbglblWire/VQAnswerRecordLayouts.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <span>

namespace {
using namespace vq_layout;

// Used as the fill of host-only steps that stand in for an INT field. There it fills four bytes,
// so the host reads -1, where a step without a fill leaves zero.
constexpr std::uint64_t kAllBits = ~std::uint64_t{0};  // a host value of -1

// A layout's steps assembled by a builder: a fixed capacity and a count.
struct StepList {
    // Sixty-four steps is a hard limit. The longest list here is the directory profile with 42
    // steps; the found user at 4.60 takes 35, because each narrowed name costs two steps instead
    // of one.
    std::array<VQ_STEP, 64> steps{};
    std::size_t count = 0;
    // There is no range check at run time. The lists below are constexpr variables, so a step past
    // the capacity stops the build instead of writing beyond the array.
    constexpr void Add(VQ_STEP step) { steps[count++] = step; }
    // The span points into this object, so the list must outlive every layout made from it. The
    // lists below are named constants at namespace scope for that reason; a layout over a
    // temporary list would be left dangling.
    constexpr std::span<const VQ_STEP> Span() const { return {steps.data(), count}; }
};

// A user name narrowed to 29 wire bytes (28 characters and a terminator),
// the rest of its 129-byte host text zero.
constexpr void AddNarrowUser(StepList& s, const VQ_TYPEVER& text) {
    // The wire width and the host-only rest must add up to the full host field: 29 + 100 = 129.
    // Then every later field keeps the host offset it has in the layouts that carry the whole
    // name. If one number changes, the other must change with it.
    s.Add(VQ_NulAt(VQ_Field(text, 29)));
    s.Add(VQ_HostOnly(100));
}

// ---- 63 SINGLE_INT64, 74 SINGLE_BOOL_5_50 ----------------------------------
constexpr VQ_STEP kInt64[] = {VQ_Field(INT64, 8)};
constexpr VQ_STEP kBool[] = {VQ_Field(BOOL)};
// Layouts of one fixed step array refer to that array directly; only those whose steps depend on
// the slot go through a StepList.
constexpr VQ_LAYOUT kInt64Layout4_00{kInt64};
constexpr VQ_LAYOUT kBoolLayout5_50{kBool};

// ---- 64 LDAPProfileOutputNG -----------------------------------------------
// 42 attribute names of 128 bytes; 4.00 lacks the last one.
constexpr StepList ProfileSteps(bool withAlternativeIdentifier) {
    StepList s;
    // The first 41 names are common to both forms, so the last one starts at host offset 41 * 128
    // = 5248 whichever form is used.
    for (int i = 0; i < 41; ++i)
        s.Add(VQ_Field(SZSTRING, 128));
    // Without the wire field the 128 host bytes are still accounted for and zeroed, so the host
    // record has 42 * 128 = 5376 bytes at either version and its readers need not know which
    // layout filled it.
    s.Add(withAlternativeIdentifier ? VQ_Field(SZSTRING, 128) : VQ_HostOnly(128));
    return s;
}
constexpr StepList kProfile4_60 = ProfileSteps(true);
constexpr StepList kProfile4_00 = ProfileSteps(false);
constexpr VQ_LAYOUT kProfileLayout4_60{kProfile4_60.Span(), 4, 4};
constexpr VQ_LAYOUT kProfileLayout4_00{kProfile4_00.Span(), 4, 4};

// ---- 65 LDAPHostOutputNG --------------------------------------------------
constexpr VQ_STEP kHost4_00[] = {VQ_Field(SZSTRING, 257), VQ_Field(SZSTRING, 257), VQ_Field(INT),
                                 VQ_Field(INT)};
constexpr VQ_LAYOUT kHostLayout4_00{kHost4_00, 4, 4};

// ---- 66 LDAPDirectoryOutputNG ---------------------------------------------
constexpr StepList DirectorySteps(std::uint64_t slot) {
    // The host record is the same for every slot; the slot decides only which fields travel and in
    // which text type. Each branch below must therefore cover the same host bytes as its
    // counterpart.
    StepList s;
    // The text type changes at 5.90 for all texts of the record together, while the widths stay
    // the same except for the object-name prefix.
    const VQ_TYPEVER& text = slot >= k5_90 ? VARCHAR : SZSTRING;
    s.Add(VQ_Field(text, 257));  // i18nLDAPDirName
    s.Add(VQ_Field(text, 257));  // i18nLDAPDirDescription
    s.Add(VQ_Field(text, 128));  // i18nDirProfileName
    s.Add(VQ_Field(INT));        // iDirQueryOrder
    s.Add(VQ_Field(INT));        // iDirUsage
    // Before 5.90 the prefix travels with the width of a narrowed user name, 29 bytes, although
    // the host field has 129 in both branches.
    if (slot >= k5_90)
        s.Add(VQ_Field(VARCHAR, 129));  // i18nDirVaultObjectNamesPrefix
    else
        AddNarrowUser(s, SZSTRING);
    s.Add(VQ_Field(BOOL));                                            // bUseLDAPCertificatesOnly
    s.Add(VQ_Field(text, 1025));                                      // i18nDirectoryBaseContext
    // At 4.00 a directory has no separate groups context on the wire; the host field is then
    // empty, not a copy of the base context above.
    s.Add(slot >= k4_60 ? VQ_Field(text, 1025) : VQ_HostOnly(1025));  // groups base context
    s.Add(VQ_Field(INT));                                             // iSSLConnect
    if (slot >= k5_90) {
        s.Add(VQ_Field(INT));           // iOptions
        s.Add(VQ_Field(INT));           // iReferralsChasingHopLimit
        s.Add(VQ_Field(VARCHAR, 261));  // i18nDomainFullDNSName
    } else {
        s.Add(VQ_HostOnly(4, 4));
        // The hop limit becomes -1 and not zero, so a record from an older layout differs from one
        // that carries a limit of zero.
        s.Add(VQ_HostOnly(4, 4, kAllBits));
        s.Add(VQ_HostOnly(261));
    }
    return s;
}
constexpr StepList kDirectory5_90 = DirectorySteps(k5_90);
// The builder compares the slot only with 4.60 and 5.90, so 5.00 would give exactly these steps.
// That is why one descriptor can fill both cells.
constexpr StepList kDirectory4_60 = DirectorySteps(k4_60);
constexpr StepList kDirectory4_00 = DirectorySteps(k4_00);
constexpr VQ_LAYOUT kDirectoryLayout5_90{kDirectory5_90.Span(), 4, 4};
constexpr VQ_LAYOUT kDirectoryLayout4_60{kDirectory4_60.Span(), 4, 4};
constexpr VQ_LAYOUT kDirectoryLayout4_00{kDirectory4_00.Span(), 4, 4};

// ---- 67 ExternalObjectOperationOutputNG -----------------------------------
constexpr VQ_STEP kExternal5_90[] = {VQ_Field(VARCHAR, 129)};
// The same two steps as AddNarrowUser, written out because this layout is a plain array. Again 29
// + 100 = 129 matches the single field of the 5.90 form.
constexpr VQ_STEP kExternal4_00[] = {VQ_NulAt(VQ_Field(SZSTRING, 29)), VQ_HostOnly(100)};
constexpr VQ_LAYOUT kExternalLayout5_90{kExternal5_90, 1, 1};
constexpr VQ_LAYOUT kExternalLayout4_00{kExternal4_00, 1, 1};

// ---- 68 OlacObjectRuleDetailsOutputNG -------------------------------------
constexpr StepList RuleSteps(std::uint64_t slot) {
    // Both slots carry the same fields in the same order. They differ in the text type and in the
    // user name, which is 29 wire bytes at 4.50 and 129 from 5.00.
    StepList s;
    const VQ_TYPEVER& text = slot >= k5_00 ? VARCHAR : SZSTRING;
    s.Add(VQ_Field(INT64));  // i64RuleId
    if (slot >= k5_00)
        s.Add(VQ_Field(VARCHAR, 129));  // UserName
    else
        AddNarrowUser(s, SZSTRING);
    s.Add(VQ_Field(INT64));       // i64UserId
    // A Safe name has 29 bytes at either slot, so unlike the user name it needs no narrowing and
    // no host-only rest.
    s.Add(VQ_Field(text, 29));    // SafeName
    s.Add(VQ_Field(INT64));       // i64SafeId
    s.Add(VQ_Field(INT64));       // i64ObjectId
    s.Add(VQ_Field(text, 171));   // FullObjectName
    s.Add(VQ_Field(USHORT));      // Effect
    s.Add(VQ_Field(XPATIME, 8));  // RuleCreationDate
    s.Add(VQ_Field(text, 4000));  // szAttributesXmlStream
    return s;
}
constexpr StepList kRule5_00 = RuleSteps(k5_00);
constexpr StepList kRule4_50 = RuleSteps(k4_50);
constexpr VQ_LAYOUT kRuleLayout5_00{kRule5_00.Span()};
constexpr VQ_LAYOUT kRuleLayout4_50{kRule4_50.Span()};

// ---- 69 UserSafeFilesListOutputNG -----------------------------------------
constexpr VQ_STEP kUserSafeFiles4_50[] = {VQ_Field(SZSTRING, 171), VQ_Field(LONG),
                                          VQ_Field(SZSTRING, 171), VQ_Field(LONG)};
constexpr VQ_LAYOUT kUserSafeFilesLayout4_50{kUserSafeFiles4_50};

// ---- 70 OlacObjectEffectivePermissionOutputNG -----------------------------
// At 4.50 the access level travels in the old permission format (upgraded
// on reading, downgraded with the filter on writing).
constexpr VQ_STEP kPermission5_50[] = {VQ_Field(ULONG), VQ_Field(USHORT), VQ_Field(INT64),
                                       VQ_Field(LONG)};
// The fourth field joins the wire at 5.50. Here its eight host bytes, aligned to eight like the
// field itself, are zeroed so that the record keeps its size.
constexpr VQ_STEP kPermission5_00[] = {VQ_Field(ULONG), VQ_Field(USHORT), VQ_Field(INT64),
                                       VQ_HostOnly(8, 8)};
// Differs from the 5.00 form in the first step only: the access level is converted between the old
// and the current format instead of being carried as it is.
constexpr VQ_STEP kPermission4_50[] = {VQ_Field(OLD_ACCESS_LEVEL_FILTERED), VQ_Field(USHORT),
                                       VQ_Field(INT64), VQ_HostOnly(8, 8)};
constexpr VQ_LAYOUT kPermissionLayout5_50{kPermission5_50};
constexpr VQ_LAYOUT kPermissionLayout5_00{kPermission5_00};
constexpr VQ_LAYOUT kPermissionLayout4_50{kPermission4_50};

// ---- 71 FindUserOutputNG --------------------------------------------------
constexpr StepList FoundUserSteps(std::uint64_t slot) {
    StepList s;
    // The record holds three user names, fields 1, 24 and 29, and all go through this helper, so
    // they change width at the same slot. The narrow form stays VARCHAR here, unlike in the
    // directory and rule layouts, which use SZSTRING for it.
    auto name = [&] {
        if (slot >= k5_00)
            s.Add(VQ_Field(VARCHAR, 129));
        else
            AddNarrowUser(s, VARCHAR);
    };
    name();                         // 1 UserName
    s.Add(VQ_Field(VARCHAR, 129));  // 2 Location
    for (int i = 0; i < 3; ++i)     // 3 to 5 Options, nQuota, nUsedQuota
        s.Add(VQ_Field(LONG));
    s.Add(VQ_Field(INT64));      // 6 i64UserObjectId
    s.Add(VQ_Field(INT64));      // 7 i64LocationId
    for (int i = 0; i < 6; ++i)  // 8 to 13 retention, admin flags, auths
        s.Add(VQ_Field(LONG));
    s.Add(VQ_Field(VARCHAR, 32));                   // 14 KeyFileName
    s.Add(VQ_Field(CHAR, 1));                       // 15 FromHour
    s.Add(VQ_Field(CHAR, 1));                       // 16 ToHour
    s.Add(VQ_Field(TIME_T));                        // 17 Expdt
    s.Add(VQ_Field(SHORT));                         // 18 AuthType
    s.Add(VQ_Field(VQ_TYPEVER0_PERSONAL_DETAILS));  // 19
    s.Add(VQ_Field(VARCHAR, 512));                  // 20 CertificateDN
    s.Add(VQ_Field(VARCHAR, 1025));                 // 21 LDAPFullDN
    s.Add(VQ_Field(VARCHAR, 257));                  // 22 LDAPDirName
    s.Add(VQ_Field(INT64));                         // 23 i64CreatorObjectId
    name();                                         // 24 i18nCreatorName
    s.Add(VQ_Field(TIME_T));                        // 25 PrevLogonDate
    s.Add(VQ_Field(TIME_T));                        // 26 LastLogonDate
    s.Add(VQ_Field(VARCHAR, 101));                  // 27 i18nGroupDescription
    s.Add(VQ_Field(INT64));                         // 28 i64ExternalGroupObjectId
    name();                                         // 29 i18nExternalGroupName
    // Below 5.00 the record ends on the wire with field 29. The three steps here cover the host
    // fields 30 to 32, so the early return still leaves a complete host record.
    if (slot < k5_00) {
        // The alignment matters here: the 129-byte name before it ends off a four-byte boundary,
        // and without it the -1 would land in the padding in front of the field.
        s.Add(VQ_HostOnly(4, 4, kAllBits));  // 30 iUserTypeId -1
        s.Add(VQ_HostOnly(1024));
        s.Add(VQ_HostOnly(4000));
        return s;
    }
    s.Add(VQ_Field(INT));            // 30 iUserTypeId
    s.Add(VQ_Field(VARCHAR, 1024));  // 31 i18nNonAllowedClients
    if (slot >= k5_50) {             // 32 i18nApplicationMetadata
        s.Add(VQ_Field(VARCHAR, 4000));
    } else {
        // At 5.00 the metadata is cut to 1025 wire bytes, that is 1024 characters and a
        // terminator.
        s.Add(VQ_NulAt(VQ_Field(VARCHAR, 1025)));
        // The remaining 2975 host bytes bring the field back to the 4000 of the 5.50 form.
        s.Add(VQ_HostOnly(4000 - 1025));
    }
    return s;
}
constexpr StepList kFoundUser5_50 = FoundUserSteps(k5_50);
constexpr StepList kFoundUser5_00 = FoundUserSteps(k5_00);
constexpr StepList kFoundUser4_60 = FoundUserSteps(k4_60);
constexpr VQ_LAYOUT kFoundUserLayout5_50{kFoundUser5_50.Span()};
constexpr VQ_LAYOUT kFoundUserLayout5_00{kFoundUser5_00.Span()};
constexpr VQ_LAYOUT kFoundUserLayout4_60{kFoundUser4_60.Span()};

// The layout is a template argument by reference, so it must be an object with static storage, and
// each layout gets its own instantiation. The slot and type id are ordinary arguments and must be
// kept in step with the layout by hand.
template <const VQ_LAYOUT& Layout>
constexpr VQ_TYPEVER Descriptor(std::uint64_t slot, std::uint64_t typeId) {
    return VQ_RecordDescriptor<Layout>(slot, typeId);
}

constexpr VQ_TYPEVER kInt64_4_00 = Descriptor<kInt64Layout4_00>(k4_00, 63);
constexpr VQ_TYPEVER kProfile4_00D = Descriptor<kProfileLayout4_00>(k4_00, 64);
constexpr VQ_TYPEVER kProfile4_60D = Descriptor<kProfileLayout4_60>(k4_60, 64);
constexpr VQ_TYPEVER kHost4_00D = Descriptor<kHostLayout4_00>(k4_00, 65);
constexpr VQ_TYPEVER kDirectory4_00D = Descriptor<kDirectoryLayout4_00>(k4_00, 66);
// One descriptor serves 4.60 and 5.00.
constexpr VQ_TYPEVER kDirectory4_60D = Descriptor<kDirectoryLayout4_60>(k4_60, 66);
// The 5.90 directory descriptor's own type field says 24; it serves only
// the cell of type 66.
constexpr VQ_TYPEVER kDirectory5_90D = Descriptor<kDirectoryLayout5_90>(k5_90, 24);
constexpr VQ_TYPEVER kExternal4_00D = Descriptor<kExternalLayout4_00>(k4_00, 67);
constexpr VQ_TYPEVER kExternal5_90D = Descriptor<kExternalLayout5_90>(k5_90, 67);
constexpr VQ_TYPEVER kRule4_50D = Descriptor<kRuleLayout4_50>(k4_50, 68);
constexpr VQ_TYPEVER kRule5_00D = Descriptor<kRuleLayout5_00>(k5_00, 68);
constexpr VQ_TYPEVER kUserSafeFiles4_50D = Descriptor<kUserSafeFilesLayout4_50>(k4_50, 69);
constexpr VQ_TYPEVER kPermission4_50D = Descriptor<kPermissionLayout4_50>(k4_50, 70);
constexpr VQ_TYPEVER kPermission5_00D = Descriptor<kPermissionLayout5_00>(k5_00, 70);
constexpr VQ_TYPEVER kPermission5_50D = Descriptor<kPermissionLayout5_50>(k5_50, 70);
constexpr VQ_TYPEVER kFoundUser4_60D = Descriptor<kFoundUserLayout4_60>(k4_60, 71);
constexpr VQ_TYPEVER kFoundUser5_00D = Descriptor<kFoundUserLayout5_00>(k5_00, 71);
constexpr VQ_TYPEVER kFoundUser5_50D = Descriptor<kFoundUserLayout5_50>(k5_50, 71);
constexpr VQ_TYPEVER kBool5_50D = Descriptor<kBoolLayout5_50>(k5_50, 74);

// A descriptor takes effect only through a cell here, and the cell's own type and slot say what it
// serves. There are 20 cells for 19 descriptors, since the 4.60 directory descriptor appears
// twice. The cells are kept in ascending order of type, then slot.
constexpr VQ_TYPEVER_CELL kCells[] = {
    {63, k4_00, &kInt64_4_00},         {64, k4_00, &kProfile4_00D},
    {64, k4_60, &kProfile4_60D},       {65, k4_00, &kHost4_00D},
    {66, k4_00, &kDirectory4_00D},     {66, k4_60, &kDirectory4_60D},
    {66, k5_00, &kDirectory4_60D},     {66, k5_90, &kDirectory5_90D},
    {67, k4_00, &kExternal4_00D},      {67, k5_90, &kExternal5_90D},
    {68, k4_50, &kRule4_50D},          {68, k5_00, &kRule5_00D},
    {69, k4_50, &kUserSafeFiles4_50D}, {70, k4_50, &kPermission4_50D},
    {70, k5_00, &kPermission5_00D},    {70, k5_50, &kPermission5_50D},
    {71, k4_60, &kFoundUser4_60D},     {71, k5_00, &kFoundUser5_00D},
    {71, k5_50, &kFoundUser5_50D},     {74, k5_50, &kBool5_50D},
};
}  // namespace

// The span refers to a constant array with static storage, so callers may keep it for the life of
// the program.
std::span<const VQ_TYPEVER_CELL> VQ_AnswerLayouts63To74() {
    return kCells;
}
