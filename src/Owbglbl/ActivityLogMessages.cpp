// The activity-log message catalogue (texts, layouts, descriptors) and the
// parser of an entry's parameter text.
#include "Owbglbl/ActivityLogMessages.h"

#include <strings.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace {

// The code that CapLogMsgCode gives for every value outside the catalogue. It has no text, no kind
// and no own layout, so such a value yields an empty format, and the parser answers -1 with
// kUnknownMessage.
constexpr int kCapCode = 299;
// Kinds run from 0 to 26, and a kind is the index into kKindLayouts, kKindParams and kKindCodes.
// Kind 0 marks a code whose parameters cannot be parsed. A new kind needs an entry at the same
// place in all three tables, since position is what ties them together.
constexpr int kKindCount = 27;
constexpr char kUnknownMessage[] = "Unknown Message";

// Codes from first to last, both included; a single code is written with the two equal. The
// builders below index their tables with every code of a range without a check of their own, but
// they run at compile time, so a code past the end of a table stops the build.
struct CodeRange {
    int first;
    int last;
};

// ---- message texts ---------------------------------------------------------
struct TextRange {
    // One text can serve neighbouring codes: 63 to 66 share "Rename User".
    int first;
    int last;
    const char* text;  // Windows-1252
};

// Codes without a row keep an empty text, as 151 and 299 do. A text alone does not make a code
// parseable: 53 has one but is in no kind list, so the parser still reports kUnknownMessage for
// it. Rows must not overlap, because BuildTexts copies characters over what is already there, and
// the tail of a longer earlier text would remain.
constexpr TextRange kTexts[] = {
    {0, 0, "Delete Directory Map"},
    {1, 1, "Delete Directory Map"},
    {2, 2, "Add External User"},
    {3, 3, "Retrieve LDAP Configuration Data"},
    {4, 4, "User Authentication"},
    {5, 5, "Unauthorized Station"},
    {6, 6, "External Audit"},
    {7, 7, "Logon"},
    {8, 8, "Logoff"},
    {9, 9, "External Audit"},
    {10, 10, "Update Trusted Network Areas"},
    {11, 11, "Update Safe Share"},
    {12, 12, "Update Safe Share"},
    {13, 13, "Safe Access through Gateway"},
    {14, 14, "Safe Access through Gateway"},
    {15, 15, "Impersonation not by an agent"},
    {16, 16, "Update Your Trusted Network Areas"},
    {17, 17, "Add Safe"},
    {18, 18, "Non authorized impersonation "},
    {19, 19, "Full Gateway Connection"},
    {20, 20, "Partial Gateway Connection"},
    {21, 21, "Partial Gateway Connection"},
    {22, 22, "HLK Verify Password"},
    {23, 23, "Action On Closed Safe"},
    {24, 24, "HLK Change Password"},
    {25, 25, "Open/Close Safe"},
    {26, 26, "Open/Close Safe"},
    {27, 27, "Open Safe (Unsecured Station)"},
    {28, 28, "Add/Update Owner "},
    {29, 29, "Add/Update Owner"},
    {30, 30, "Add/Update Owner"},
    {31, 31, "HLK Reconcile Password"},
    {32, 32, "Add Owner"},
    {33, 33, "Update Owner"},
    {34, 34, "Rename Safe"},
    {35, 35, "Rename Safe"},
    {36, 36, "Confirm Open Safe"},
    {37, 37, "Confirm Get File"},
    {38, 38, "HLK Verify Password Failed"},
    {39, 39, "Rename Safe"},
    {40, 40, "List Files"},
    {41, 41, "List Files"},
    {42, 42, "Retrieve File"},
    {43, 43, "Retrieve File"},
    {44, 44, "Store File"},
    {45, 45, "Store File"},
    {46, 46, "Delete File"},
    {47, 47, "Delete File"},
    {48, 48, "Add Note"},
    {49, 49, "Add Note"},
    {50, 50, "Store File"},
    {51, 51, "Retrieve File"},
    {52, 52, "Delete File"},
    {53, 53, "Get Notes"},
    {54, 54, "Get Notes"},
    {55, 55, "Find Files"},
    {56, 56, "Find Files"},
    {57, 57, "HLK Change Password Failed"},
    {58, 58, "Clear User History"},
    {59, 59, "Clear Safe History"},
    {60, 60, "HLK Reconcile Password Failed"},
    {61, 61, "Update Trusted Network Areas"},
    {62, 62, "Create File Version"},
    {63, 66, "Rename User"},
    {67, 67, "HLK Auto-detection Add Account"},
    {68, 68, "Update Trusted User"},
    {69, 69, "Add Location"},
    {70, 70, "Add Location"},
    {71, 71, "Update Location"},
    {72, 72, "Update Location"},
    {73, 73, "Delete Location"},
    {74, 74, "Delete Location"},
    {75, 77, "Take Quota Ownership"},
    {78, 78, "Rename/Move Location"},
    {79, 79, "Rename/Move Location"},
    {80, 80, "Add External Group"},
    {81, 81, "Update Address"},
    {82, 82, "Clear User History"},
    {83, 83, "Clear User History"},
    {84, 84, "HLK Auto-detection Update Account"},
    {85, 85, "Update Network Area"},
    {86, 86, "Update Network Area"},
    {87, 87, "Update Address"},
    {88, 88, "Set Password"},
    {89, 89, "Set Password"},
    {90, 90, "Rename Network Area"},
    {91, 91, "Rename Network Area"},
    {92, 92, "Move Network Area"},
    {93, 93, "Move Network Area"},
    {94, 94, "Backup Safe"},
    {95, 95, "Restore Safe"},
    {96, 96, "Backup Safe"},
    {97, 97, "Backup Safe"},
    {98, 98, "Open File (Write Only)"},
    {99, 99, "Open File"},
    {100, 100, "Open File"},
    {101, 101, "Open file"},
    {102, 102, "User Time Limit Restriction"},
    {103, 103, "User Has Expired"},
    {104, 104, "User Is Disabled"},
    {105, 105, "Add File Category"},
    {106, 106, "Update File Category"},
    {107, 107, "Delete File Category"},
    {108, 108, "Open Safe Request"},
    {109, 109, "Get File Request"},
    {110, 110, "Add Safe (More Secured Than Station)"},
    {111, 111, "Delete Open Safe Request"},
    {112, 112, "Delete Get File Request"},
    {113, 113, "Cannot use station because time limits"},
    {114, 114, "Last Required Confirmation To Open Safe Given"},
    {115, 115, "Last Required Confirmation To Get File Given"},
    {116, 116, "Confirmation Status"},
    {117, 117, "Confirmation Status"},
    {118, 118, "Reject Open Safe Request"},
    {119, 119, "Reject Get File Request"},
    {120, 120, "Add Location - Synchronize from LDAP"},
    {121, 121, "Move File"},
    {122, 122, "Undelete File"},
    {123, 123, "Move File (Cont.)"},
    {124, 124, "Rename File"},
    {125, 125, "Rename File (Cont.)"},
    {126, 126, "Unlock File"},
    {127, 127, "Hide Open Safe Request"},
    {128, 128, "Hide Get File Request"},
    {129, 129, "HLK Auto-detection Archive Account"},
    {130, 130, "HLK Disable Password"},
    {131, 131, "Update Safe (More Secured Than Station)"},
    {132, 132, "Add Safe Event"},
    {133, 133, "Add Safe Event"},
    {134, 134, "Get Safe Events List"},
    {135, 135, "Get Safe Events List"},
    {136, 136, "HLK Release Password"},
    {137, 137, "HLK Release Password Failed"},
    {138, 138, "Rename Folder"},
    {139, 139, "Move Folder"},
    {140, 140, "Rename Folder (Cont.)"},
    {141, 141, "Move Folder (Cont.)"},
    {142, 142, "Delete Safe"},
    {143, 143, "Store Picture"},
    {144, 144, "Delete Picture"},
    {145, 145, "Delete Safe"},
    {146, 146, "Update Safe"},
    {147, 147, "Update Safe"},
    {148, 148, "Delete Safe"},
    {149, 149, "Delete Safe"},
    {150, 150, "Restore Safe"},
    {152, 152, "Add Folder"},
    {153, 153, "Add Folder"},
    {154, 154, "Delete Folder"},
    {155, 155, "Delete Folder"},
    {156, 156, "Backup Metadata"},
    {158, 158, "Move/Rename Folder"},
    {159, 159, "Move/Rename Folder"},
    {160, 160, "Move File"},
    {161, 161, "Move File"},
    {162, 162, "Undelete File"},
    {163, 163, "Undelete File"},
    {164, 164, "Rename File"},
    {165, 165, "Rename File"},
    {166, 166, "Unlock File"},
    {167, 167, "Unlock File"},
    {168, 168, "Clear Expired History"},
    {169, 169, "Clear Expired History"},
    {170, 170, "Delete Safe (Has Unexpired Files)"},
    {171, 171, "Update Picture"},
    {172, 172, "Update Your Picture"},
    {173, 173, "Add User"},
    {174, 174, "Update User"},
    {175, 175, "Update Your User"},
    {176, 176, "Delete User"},
    {177, 177, "Delete Your User"},
    {178, 178, "Get User's Details"},
    {179, 179, "Get Your User's Details"},
    {180, 180, "Add User"},
    {181, 181, "Update Safe"},
    {182, 182, "Update User"},
    {183, 183, "Delete Safe"},
    {184, 184, "Delete User"},
    {185, 185, "Add Safe"},
    {186, 186, "Get UserDetails By Identifier"},
    {187, 187, "Add Folder"},
    {188, 188, "Delete Folder"},
    {189, 189, "Delete Folder (Has Unexpired Files)"},
    {190, 190, "Lock As Draft"},
    {191, 191, "Lock As Draft"},
    {192, 192, "Unlock Draft"},
    {193, 193, "Unlock Draft"},
    {194, 194, "Backup Process Initiated"},
    {195, 195, "Object Content Validated"},
    {196, 196, "Update Owners"},
    {197, 197, "Update Owners"},
    {198, 198, "Delete Folder (Has Locked Files)"},
    {199, 199, "Object Content Invalidated"},
    {200, 200, "Backup Files Maintenance Start"},
    {201, 201, "Backup Files Maintenance End"},
    {202, 202, "Old Backup Files Deletion Start"},
    {203, 203, "Old Backup Files Deletion End"},
    {204, 204, "Retrieve File (Wrong Key)"},
    {205, 205, "Store File (Wrong Key)"},
    {206, 206, "External Object Operation"},
    {207, 209, "Compress Safe"},
    {211, 211, "Update User Detailed Information"},
    {212, 212, "Virtual Store"},
    {213, 213, "Virtual Retrieve"},
    {214, 214, "Add Directory Map LDAP Branch"},
    {215, 215, "Update Directory Map LDAP Branch"},
    {216, 216, "Delete Directory Map LDAP Branch"},
    {217, 217, "Add Directory Map LDAP Branch"},
    {218, 218, "Update Directory Map LDAP Branch"},
    {219, 219, "Delete Directory Map LDAP Branch"},
    {220, 220, "Protect Local Folder"},
    {221, 221, "Ownership Expired"},
    {222, 222, "List Directory Map LDAP Branches"},
    {223, 223, "Unprotect Local Folder"},
    {224, 224, "Restore Metadata Load"},
    {229, 229, "Object Content Status Pending"},
    {230, 230, "Byte Level lock"},
    {231, 231, "Byte Level lock"},
    {232, 232, "Byte Level Unlock"},
    {233, 233, "Byte Level Unlock"},
    {236, 236, "Backup Metadata"},
    {237, 237, "Rules List"},
    {238, 238, "Rules List"},
    {239, 239, "Update Directory Map Detailed Information"},
    {240, 240, "Release Gw Locks"},
    {241, 241, "Prepare Backup Metadata"},
    {243, 243, "Update user safe options failed"},
    {244, 244, "Update user safe options failed"},
    {246, 246, "LDAP Synchronization start"},
    {247, 247, "LDAP Synchronization end"},
    {248, 248, "Add Rule"},
    {249, 249, "Add Rule"},
    {250, 250, "Restore Metadata"},
    {251, 251, "Restore Metadata"},
    {252, 252, "Update Directory Map"},
    {253, 253, "Update Directory Map"},
    {254, 254, "Add Directory Map"},
    {255, 255, "Add Directory Map"},
    {256, 256, "Update External User - Synchronize from LDAP"},
    {257, 257, "Update External Group - Synchronize from LDAP"},
    {259, 259, "Add/Update Group"},
    {260, 260, "Add/Update Group"},
    {261, 261, "Add Group Member"},
    {262, 262, "Delete Group Member"},
    {263, 263, "Update Group"},
    {264, 264, "Update Group"},
    {265, 265, "Add Group Member"},
    {266, 266, "Remove Group Member"},
    {267, 267, "Rebuild database tables start"},
    {268, 268, "Rebuild database tables end"},
    {269, 269, "Delete Group"},
    {270, 270, "Delete Group"},
    {271, 271, "List Group Members"},
    {272, 272, "Delete Folder"},
    {273, 273, "Remove Owner"},
    {274, 274, "Check Safe integrity"},
    {275, 275, "Check Safe integrity - reserved"},
    {276, 276, "Delete External User - Synchronize from LDAP"},
    {277, 277, "Delete External Group - Synchronize from LDAP"},
    {278, 278, "Add Rule"},
    {279, 281, "Delete Rule"},
    {282, 282, "Read e-mail key"},
    {283, 283, "Delete e-mail key"},
    {284, 284, "Unauthorized Firewall Network Areas refresh"},
    {285, 285, "Firewall Network Areas refresh"},
    {286, 286, "Add Group Member - Synchronize from LDAP"},
    {287, 287, "Delete Group Member - Synchronize from LDAP"},
    {288, 288, "Auto Clear Users History start"},
    {289, 289, "Auto Clear Users History end"},
    {290, 290, "Auto Clear Safes History start"},
    {291, 291, "Auto Clear Safes History end"},
    {292, 292, "Auto Download Certificate Revocation List Data start"},
    {293, 293, "Auto Download Certificate Revocation List Data end"},
    {294, 294, "Store password"},
    {295, 295, "Retrieve password"},
    {296, 296, "Open Safe"},
    {297, 297, "Rules List"},
    {298, 298, "Rules List"},
    {300, 300, "GRN Connect"},
    {301, 301, "GRN Connect Failed"},
    {302, 302, "GRN Disconnect"},
    {303, 303, "GRN Disconnect Failed"},
    {304, 304, "GRN Upload Recording"},
    {305, 305, "Run Report"},
    {306, 308, "Use Password"},
    {309, 309, "Undefined User Logon"},
    {310, 310, "Monitor DR Replication start"},
    {311, 311, "Monitor DR Replication end"},
    {312, 312, "Monitor Backup Replication start"},
    {313, 313, "Monitor Backup Replication end"},
    {314, 314, "Reset Password User"},
    {315, 315, "Reset Password Your User"},
    {316, 316, "Reset User Password Detailed Information"},
    {317, 317, "Reset User Password"},
    {318, 318, "Activate/Deactivate Trusted Network Areas"},
    {319, 319, "Retrieve password"},
    {320, 320, "Retrieve password"},
    {321, 321, "Add Report Definition"},
    {322, 322, "Edit Report Definition"},
    {323, 323, "Delete Report Definition"},
    {324, 324, "Hide Report"},
    {325, 325, "Send Report"},
    {326, 326, "HLK Auto-detection Start"},
    {327, 327, "HLK Auto-detection End"},
    {328, 328, "HLK Auto-detection Add Usage"},
    {329, 329, "HLK Auto-detection Update Usage"},
    {330, 330, "HLK Auto-detection Delete Usage"},
    {331, 331, "Add User By Template"},
    {332, 334, "Add Privileged Command"},
    {335, 337, "Delete Privileged Command"},
    {338, 340, "Add Privileged Command"},
    {341, 343, "Delete Privileged Command"},
    {344, 344, "Privileged command initiated"},
    {345, 345, "Privileged command initiation failed"},
    {346, 346, "Privileged command completed"},
    {347, 347, "RUX failed to execute privileged command"},
    {348, 348, "ambrel recording uploaded"},
    {349, 354, "Update Privileged Command"},
    {357, 357, "Monitor FW rules start"},
    {358, 358, "Monitor FW Rules end"},
    {359, 359, "SQL Command"},
    {360, 360, "SQL Command failed"},
    {361, 361, "Keystroke logging"},
    {362, 362, "Keystroke logging failed"},
    {363, 363, "Ownership not yet active"},
    {364, 364, "LDAP Configuration Update"},
    {365, 365, "LDAP Configuration Update"},
    {366, 366, "Object Content Validated"},
    {367, 367, "Update Email Notifications Configuration"},
    {368, 368, "Forget My Password Requested"},
    {369, 369, "Forget My Password Requested"},
    {370, 370, "Forget My Password Completed"},
    {371, 371, "Forget My Password Completed"},
    {372, 372, "Terminate GRN Session"},
    {373, 373, "Terminate GRN Session Failed"},
    {374, 374, "Monitor GRN Session Start"},
    {375, 375, "Monitor GRN Session Start Failed"},
    {376, 376, "Monitor GRN Session End"},
    {377, 377, "Monitor GRN Session End Failed"},
    {378, 378, "GRN Secure Connect Session Start"},
    {379, 379, "GRN Secure Connect Session Start Failed"},
    {380, 380, "GRN Secure Connect Session End"},
    {381, 381, "GRN Secure Connect Session End Failed"},
    {382, 382, "Add App Authentication"},
    {383, 383, "Delete App Authentication"},
    {384, 384, "Elevation Agent Audit Record"},
    {385, 385, "BLService Audit Record"},
    {386, 386, "BLService Failure Audit Record"},
    {387, 387, "Process has started with admin rights added to token"},
    {388, 388,
     "Process has been started from the shell context menu with admin rights added to token"},
    {389, 389,
     "Process has started with admin rights added to token, which were inherited from its parent"},
    {390, 390, "Process has started with admin rights dropped from token"},
    {391, 391,
     "Process has been started from the shell context menu with admin rights dropped from token"},
    {392, 392,
     "Process has started with admin rights dropped from token, which were inherited from its "
     "parent"},
    {393, 393, "Process has started with no change to the access token"},
    {394, 394,
     "Process started from shell context menu with no change to the access token (passive mode)"},
    {395, 395,
     "Process started with no change to the access token inherited from parent (passive mode)"},
    {396, 396,
     "Process has started with user\x92"
     "s default rights enforced"},
    {397, 397,
     "Process has started from the shell context menu with user\x92"
     "s default rights enforced"},
    {398, 398,
     "Process has started with user\x92"
     "s default rights enforced, which were inherited from its parent"},
    {399, 399, "Process requires elevated rights to run"},
    {400, 400, "Process has started with custom token applied"},
    {401, 401,
     "Process has started from the shell context menu with user\x92"
     "s custom token applied"},
    {402, 402,
     "Process has started with custom token applied, which was inherited from its parent"},
    {403, 403, "Process execution was blocked"},
    {404, 404, "Process has stopped (deprecated)"},
    {405, 405, "Process started in the context of the authorizing user"},
    {406, 406, "Process started from the shell menu in the context of the authorizing user"},
    {407, 407, "Process execution was cancelled by the user"},
    {408, 408, "Privileged group modification blocked"},
    {409, 409,
     "Process execution was blocked, the maximum number of challenge/response failures was "
     "exceeded"},
    {410, 410, "Unknown elevation-related operation performed on process"},
    {411, 411, "Window Title"},
    {412, 412, "Keystroke logging"},
    {413, 413, "Keystroke logging failed"},
    {414, 414, "HLK Verify SSH Key"},
    {415, 415, "HLK Verify SSH Key Failed"},
    {416, 416, "HLK Rotate SSH Key"},
    {417, 417, "HLK Rotate SSH Key Failed"},
    {418, 418, "HLK Reconcile SSH Key"},
    {419, 419, "HLK Reconcile SSH Key Failed"},
    {420, 420, "HLK Release SSH Key"},
    {421, 421, "HLK Release SSH Key Failed"},
    {422, 422, "User creation success"},
    {423, 423, "User creation failed"},
    {424, 424, "User group assignment"},
    {425, 425, "User group assignment failed"},
    {426, 426, "HLK Disable SSH Key"},
    {427, 427, "Store SSH Key"},
    {428, 428, "Retrieve SSH Key"},
    {429, 429, "User Deletion Success"},
    {430, 430, "User Deletion Failed"},
    {431, 431, "User De-Provision Failed"},
    {432, 432, "UID Change Success"},
    {433, 433, "UID Change Failed"},
    {434, 434, "HLK has deleted the public SSH key"},
    {435, 435, "HLK failed to delete the SSH key"},
    {436, 436, "SCP Command"},
    {437, 437, "SCP Directory Copy"},
    {438, 438, "SCP File Copy"},
    {439, 439, "SCP Failure"},
    {440, 440, "Get SSH Public Keys Failed"},
    {441, 441, "Add SSH Public Keys Succeeded"},
    {442, 442, "Add SSH Public Keys Failed"},
    {443, 443, "Delete SSH Public Keys Succeeded"},
    {444, 444, "Delete SSH Public Keys Failed"},
    {445, 445, "DCSync Operation Succeeded"},
    {446, 446, "DCSync Operation Failed"},
    {447, 447, "Delete Discovery Succeeded"},
    {448, 448, "Delete Discovery Failed"},
    {449, 449, "Create Discovery Succeeded"},
    {450, 450, "Create Discovery Failed"},
    {451, 451, "Stop Discovery Succeeded"},
    {452, 452, "Stop Discovery Failed"},
};

// Spreads the texts into zero-filled slots of a fixed size, one for each code. The test on i + 1
// leaves the last byte of a slot zero, so a text too long for ACTIVITY_LOG_MSG_TEXT_SIZE is cut
// but still terminated, and every slot can be read as a C string.
constexpr std::array<std::array<char, ACTIVITY_LOG_MSG_TEXT_SIZE>, ACTIVITY_LOG_MSG_COUNT>
BuildTexts() {
    std::array<std::array<char, ACTIVITY_LOG_MSG_TEXT_SIZE>, ACTIVITY_LOG_MSG_COUNT> table{};
    for (const TextRange& range : kTexts)
        for (int code = range.first; code <= range.last; ++code)
            for (std::size_t i = 0; range.text[i] != '\0' && i + 1 < ACTIVITY_LOG_MSG_TEXT_SIZE;
                 ++i)
                table[code][i] = range.text[i];
    return table;
}

// ---- layouts of the kinds and the own layouts ------------------------------
constexpr ActivityLogIdEntry kIds1[] = {{ACTIVITY_LOG_ID_USER, 1}};
constexpr ActivityLogIdEntry kIdsSafe[] = {{ACTIVITY_LOG_ID_SAFE, 1}};
// The order of the entries is the order of the ids that come with a record: a parameter's idIndex
// picks both the entry and the related id. The second number follows the zero-based place of the
// field in the format, here S at 1 and Ur at 2 in U/S/Ur. The parser below reads the type and not
// this number.
constexpr ActivityLogIdEntry kIds3[] = {{ACTIVITY_LOG_ID_SAFE, 1}, {ACTIVITY_LOG_ID_USER, 2}};
// File entries carry -1 instead of the place of their field; kIds22 is the one list here that
// gives its file a place, 2.
constexpr ActivityLogIdEntry kIdsSafeFile[] = {{ACTIVITY_LOG_ID_SAFE, 1},
                                               {ACTIVITY_LOG_ID_FILE, -1}};
constexpr ActivityLogIdEntry kIds9[] = {{ACTIVITY_LOG_ID_LOCATION, 1}};
constexpr ActivityLogIdEntry kIds11[] = {{ACTIVITY_LOG_ID_USER, 1}, {ACTIVITY_LOG_ID_USER, 2}};
constexpr ActivityLogIdEntry kIds12[] = {{ACTIVITY_LOG_ID_SAFE, 1}, {ACTIVITY_LOG_ID_INFO, 2}};
constexpr ActivityLogIdEntry kIds14[] = {
    {ACTIVITY_LOG_ID_SAFE, 1}, {ACTIVITY_LOG_ID_FILE, -1}, {ACTIVITY_LOG_ID_INFO, 3}};
constexpr ActivityLogIdEntry kIds16[] = {
    {ACTIVITY_LOG_ID_SAFE, 1}, {ACTIVITY_LOG_ID_USER, 2}, {ACTIVITY_LOG_ID_INFO, 3}};
// The user comes before the file, as in the format U/S/Ur/F/I, so the parameters of kind 18 use
// index 1 for the user and index 2 for the file. Swapping the entries without changing those
// indexes would make StoreId meet the wrong types and store neither id.
constexpr ActivityLogIdEntry kIds18[] = {{ACTIVITY_LOG_ID_SAFE, 1},
                                         {ACTIVITY_LOG_ID_USER, 2},
                                         {ACTIVITY_LOG_ID_FILE, -1},
                                         {ACTIVITY_LOG_ID_INFO, 4}};
constexpr ActivityLogIdEntry kIds21[] = {{ACTIVITY_LOG_ID_SAFE, 1},
                                         {ACTIVITY_LOG_ID_FILE, -1},
                                         {ACTIVITY_LOG_ID_USER, 3},
                                         {ACTIVITY_LOG_ID_RULE, 4}};
constexpr ActivityLogIdEntry kIds22[] = {{ACTIVITY_LOG_ID_SAFE, 1}, {ACTIVITY_LOG_ID_FILE, 2}};
constexpr ActivityLogIdEntry kIds26[] = {{ACTIVITY_LOG_ID_SAFE, 1},
                                         {ACTIVITY_LOG_ID_FILE, -1},
                                         {ACTIVITY_LOG_ID_USER, 3},
                                         {ACTIVITY_LOG_ID_RULE, 4},
                                         {ACTIVITY_LOG_ID_EFFECT, 5}};
// One entry for a format with two target users. StoreId treats a list of this shape specially and
// gives both targets the same id, unlike kIds11, which supplies one id for each.
constexpr ActivityLogIdEntry kIdsOwnRenameUser[] = {{ACTIVITY_LOG_ID_USER, 1}};
// Names the third field, Lo, where kIds9 names the second. Since the parser looks at the type
// alone, codes 78 and 79 are parsed alike.
constexpr ActivityLogIdEntry kIdsOwnMoveLocation[] = {{ACTIVITY_LOG_ID_LOCATION, 2}};

// Takes the array by reference so that idCount is its real length and cannot drift from the list.
// The layout keeps a pointer to the array, which must therefore have static storage, as the lists
// above do.
template <std::size_t N>
constexpr ActivityLogMsgLayout Layout(const char* format, const ActivityLogIdEntry (&ids)[N]) {
    return {format, static_cast<std::int32_t>(N), ids};
}
// For formats without related ids: the count of 0 makes StoreId return before it looks at the
// list.
constexpr ActivityLogMsgLayout Layout(const char* format) {
    return {format, 0, nullptr};
}

// Indexed by kind, so the order matters. Kinds 4, 7 and 8 share one format and id list but stay
// separate, because IsActivityLogMsgKind7 and IsActivityLogMsgKind8 tell records apart by kind.
// The format strings are handed out by GetLogMsgFormat and do not drive the parser, which goes by
// kKindParams; a change to the fields has to be made in both tables.
constexpr ActivityLogMsgLayout kKindLayouts[kKindCount] = {
    Layout(""),
    Layout("U=%s/Ur=%s", kIds1),
    Layout("U=%s/S=%s", kIdsSafe),
    Layout("U=%s/S=%s/Ur=%s", kIds3),
    Layout("U=%s/S=%s/F=%s", kIdsSafeFile),
    Layout("U=%s/T=%s"),
    Layout("U=%s"),
    Layout("U=%s/S=%s/F=%s", kIdsSafeFile),
    Layout("U=%s/S=%s/F=%s", kIdsSafeFile),
    Layout("U=%s/Lo=%s", kIds9),
    Layout("U=%s/S=%s/Ca=%s/F=%s/N=%s", kIdsSafeFile),
    Layout("U=%s/U=%s/Ur=%s", kIds11),
    Layout("U=%s/S=%s/I=%ld", kIds12),
    Layout("U=%s/S=%s/I=%ld/N=%s", kIds12),
    Layout("U=%s/S=%s/F=%s/I=%ld", kIds14),
    Layout("U=%s/S=%s/F=%s/I=%ld/N=%s", kIds14),
    Layout("U=%s/S=%s/Ur=%s/I=%ld", kIds16),
    Layout("U=%s/S=%s/Ur=%s/I=%ld/N=%s", kIds16),
    Layout("U=%s/S=%s/Ur=%s/F=%s/I=%ld", kIds18),
    Layout("U=%s/S=%s/Ur=%s/F=%s/I=%ld/N=%s", kIds18),
    Layout("U=%s/L=%s/Lo=%s", kIds9),
    Layout("U=%s/S=%s/F=%s/Ur=%s/Ru=%ld/Ef=%d/Acf=%ld", kIds21),
    Layout("U=%s/S=%s/F=%s/Ed=%s/R=%s", kIds22),
    Layout("U=%s/U=%s/N=%s", kIds1),
    Layout("U=%s/Tr=%s/R=%s"),
    Layout("U=%s/T=%s/T=%s"),
    Layout("U=%s/S=%s/F=%s/Ur=%s/Ru=%ld/Ef=%d/Rsc=%s", kIds26),
};

// The fields of kind 2 without its id, so parsing codes 17 and 110 fills SafeName and leaves
// SafeId at its reset value.
constexpr ActivityLogMsgLayout kOwnAddSafe = Layout("U=%s/S=%s");
constexpr ActivityLogMsgLayout kOwnRenameUser = Layout("U=%s/U=%s/Ur=%s", kIdsOwnRenameUser);
constexpr ActivityLogMsgLayout kOwnMoveLocation = Layout("U=%s/L=%s/Lo=%s", kIdsOwnMoveLocation);
// The fields of kind 1 without its id: 173, 206 and 255 give a target name but store no Target1Id.
constexpr ActivityLogMsgLayout kOwnUserOnly = Layout("U=%s/Ur=%s");

// Replaces the format and id list of a kind for one code. The parameters still come from the
// code's kind, so an own layout has to keep the same fields in the same order as that kind; what
// it can change is which related ids are used.
struct OwnLayout {
    int code;
    const ActivityLogMsgLayout* layout;
};
constexpr OwnLayout kOwnLayouts[] = {
    {17, &kOwnAddSafe},    {110, &kOwnAddSafe},   {63, &kOwnRenameUser},   {64, &kOwnRenameUser},
    {65, &kOwnRenameUser}, {66, &kOwnRenameUser}, {79, &kOwnMoveLocation}, {173, &kOwnUserOnly},
    {206, &kOwnUserOnly},  {255, &kOwnUserOnly},
};

// ---- the parameters of each kind -------------------------------------------
// A position without a tag is a field that is skipped.
struct ParamDescriptor {
    // Null marks a position to skip. For cutting the field only the tag's length counts: the
    // parser drops strlen(tag) + 1 characters from the front and does not compare them with the
    // text. The tag then selects the branch in StoreValue and StoreId.
    const char* tag = nullptr;
    // 0 stands for the record's own members (UserName, SafeName, Info, Notes), 1 and 2 for the
    // first and second target, 3 for RuleId and Rsc.
    std::int8_t role = 0;
    // Index into both the layout's id list and relatedIds; -1 means that the parameter has no id.
    std::int8_t idIndex = -1;
    // Set for a closing field that may itself hold separators: it runs to the end of the parameter
    // text, and parsing stops there.
    bool last = false;
};
// Kinds 21 and 26 use all seven places. Shorter kinds are filled up with entries whose tag is
// null, so surplus fields in a text are passed over without being stored.
constexpr int kMaxParams = 7;
using KindParams = std::array<ParamDescriptor, kMaxParams>;

// The casts are needed because brace initialisation refuses to narrow an int that is not a
// constant, as a function parameter is not.
constexpr ParamDescriptor P(const char* tag, int role, int idIndex = -1, bool last = false) {
    return {tag, static_cast<std::int8_t>(role), static_cast<std::int8_t>(idIndex), last};
}
// Belongs at the end of a kind's list; a parameter placed after it would not be reached, as the
// parser's cursor stops there.
constexpr ParamDescriptor Last(const char* tag, int role, int idIndex = -1) {
    return P(tag, role, idIndex, true);
}
// Keeps the place of a field whose value is dropped. It cannot simply be left out, because the
// parameters after it are matched by position.
constexpr ParamDescriptor kSkip{};

// Each row has to follow its format in kKindLayouts field by field. Targets need not follow the
// order of the text: kind 18 reads Ur before F, yet puts the file in Target1 and the user in
// Target2. Kind 21 skips Ru and Acf, while kind 26 keeps Ru as RuleId and closes with Rsc, so two
// formats with the same opening fields fill different members.
constexpr KindParams kKindParams[kKindCount] = {
    {},
    {P("U", 0), P("Ur", 1, 0)},
    {P("U", 0), P("S", 0, 0)},
    {P("U", 0), P("S", 0, 0), P("Ur", 1, 1)},
    {P("U", 0), P("S", 0, 0), P("F", 1, 1)},
    {P("U", 0), P("T", 1)},
    {P("U", 0)},
    {P("U", 0), P("S", 0, 0), P("F", 1, 1)},
    {P("U", 0), P("S", 0, 0), P("F", 1, 1)},
    {P("U", 0), P("Lo", 1, 0)},
    {P("U", 0), P("S", 0, 0), P("Ca", 2), P("F", 1, 1), Last("N", 0)},
    {P("U", 0), P("U", 1, 0), P("Ur", 2, 1)},
    {P("U", 0), P("S", 0, 0), P("I", 0)},
    {P("U", 0), P("S", 0, 0), P("I", 0), Last("N", 0)},
    {P("U", 0), P("S", 0, 0), P("F", 1, 1), P("I", 0)},
    {P("U", 0), P("S", 0, 0), P("F", 1, 1), P("I", 0), Last("N", 0)},
    {P("U", 0), P("S", 0, 0), P("Ur", 1, 1), P("I", 0)},
    {P("U", 0), P("S", 0, 0), P("Ur", 1, 1), P("I", 0), Last("N", 0)},
    {P("U", 0), P("S", 0, 0), P("Ur", 2, 1), P("F", 1, 2), P("I", 0)},
    {P("U", 0), P("S", 0, 0), P("Ur", 2, 1), P("F", 1, 2), P("I", 0), Last("N", 0)},
    {P("U", 0), P("L", 1, 0), P("Lo", 2, 0)},
    {P("U", 0), P("S", 0, 0), P("F", 1, 1), P("Ur", 2, 2), kSkip, P("Ef", 0), kSkip},
    {P("U", 0), P("S", 0, 0), P("F", 1, 1), P("Ed", 2), P("R", 0)},
    {P("U", 0), P("U", 1, 0), Last("N", 0)},
    {P("U", 0), P("Tr", 1), Last("R", 0)},
    {P("U", 0), P("T", 1), P("T", 2)},
    {P("U", 0), P("S", 0, 0), P("F", 1, 1), P("Ur", 2, 2), P("Ru", 3), P("Ef", 0), Last("Rsc", 3)},
};

// ---- descriptors by code ---------------------------------------------------
constexpr CodeRange kKind1[] = {
    {0, 2},     {9, 9},     {10, 10},   {16, 16},   {18, 21},   {68, 68},   {80, 80},
    {82, 82},   {83, 83},   {143, 143}, {144, 144}, {171, 180}, {182, 182}, {184, 184},
    {206, 206}, {214, 219}, {222, 222}, {252, 257}, {259, 264}, {269, 271}, {276, 276},
    {277, 277}, {314, 314}, {315, 315}, {317, 317}, {331, 331}, {440, 444}};
// A code belongs in one kKind list: BuildDescriptors goes through the kinds in ascending order,
// and an entry under a later kind would silently replace the earlier one. 17 and 110 are listed
// here for their fields, although their own layout drops the safe id.
constexpr CodeRange kKind2[] = {
    {6, 6},     {11, 14},   {17, 17},   {23, 23},   {25, 27},   {34, 34},   {35, 35},   {39, 39},
    {48, 48},   {49, 49},   {59, 59},   {75, 77},   {94, 97},   {110, 110}, {116, 116}, {117, 117},
    {131, 135}, {142, 142}, {145, 150}, {152, 155}, {158, 158}, {159, 159}, {168, 170}, {181, 181},
    {183, 183}, {185, 185}, {194, 194}, {196, 196}, {197, 197}, {207, 209}, {221, 221}, {237, 237},
    {238, 238}, {240, 240}, {243, 243}, {244, 244}, {274, 274}, {297, 297}, {298, 298}, {363, 363}};
constexpr CodeRange kKind3[] = {{28, 30}, {32, 32}, {33, 33}, {273, 273}};
constexpr CodeRange kKind4[] = {
    {40, 47},   {50, 50},   {52, 52},   {55, 55},   {56, 56},   {62, 62},   {100, 100},
    {101, 101}, {122, 122}, {126, 126}, {160, 167}, {187, 193}, {198, 198}, {204, 204},
    {205, 205}, {212, 212}, {213, 213}, {220, 220}, {223, 223}, {225, 228}, {230, 235},
    {248, 248}, {249, 249}, {272, 272}, {280, 283}, {294, 294}, {306, 306}, {307, 307},
    {332, 332}, {333, 333}, {335, 335}, {336, 336}, {338, 338}, {339, 339}, {341, 341},
    {342, 342}, {349, 349}, {350, 350}, {352, 352}, {353, 353}, {366, 366}, {427, 427}};
constexpr CodeRange kKind5[] = {
    {4, 4},     {5, 5},     {8, 8},     {61, 61},   {81, 81},   {85, 87},   {90, 93},   {102, 104},
    {113, 113}, {156, 156}, {236, 236}, {241, 241}, {250, 250}, {251, 251}, {309, 309}, {318, 318}};
constexpr CodeRange kKind6[] = {
    {3, 3},     {15, 15},   {58, 58},   {88, 88},   {89, 89},   {186, 186}, {200, 203},
    {224, 224}, {246, 246}, {247, 247}, {267, 267}, {268, 268}, {284, 284}, {285, 285},
    {288, 293}, {310, 313}, {357, 357}, {358, 358}, {364, 364}, {365, 365}, {367, 367}};
// Each code here has a partner in kKind8 whose text adds "(Cont.)": 121 with 123, 124 with 125,
// 138 with 140 and 139 with 141. Keeping them in two kinds lets a caller tell a first record from
// its continuation.
constexpr CodeRange kKind7[] = {{121, 121}, {124, 124}, {138, 138}, {139, 139}};
constexpr CodeRange kKind8[] = {{123, 123}, {125, 125}, {140, 140}, {141, 141}};
// 385 and 386 have the fields of this kind but are split at 0x1E and not at a slash; the parser
// tests for these two codes by number.
constexpr CodeRange kKind9[] = {{69, 74}, {120, 120}, {385, 385}, {386, 386}};
constexpr CodeRange kKind10[] = {{105, 107}};
// 63 to 66 use kOwnRenameUser with its single id, while the group member codes keep the kind's own
// layout with two.
constexpr CodeRange kKind11[] = {{63, 66}, {265, 265}, {266, 266}, {286, 286}, {287, 287}};
constexpr CodeRange kKind12[] = {{296, 296}};
constexpr CodeRange kKind13[] = {{108, 108}};
constexpr CodeRange kKind14[] = {{98, 98}};
constexpr CodeRange kKind15[] = {{51, 51},   {99, 99},   {109, 109}, {195, 195}, {199, 199},
                                 {229, 229}, {295, 295}, {308, 308}, {428, 428}};
constexpr CodeRange kKind16[] = {{111, 111}, {114, 114}, {127, 127}};
constexpr CodeRange kKind17[] = {{36, 36}, {118, 118}};
constexpr CodeRange kKind18[] = {{115, 115}, {128, 128}};
constexpr CodeRange kKind19[] = {{37, 37}, {112, 112}, {119, 119}};
constexpr CodeRange kKind20[] = {{78, 78}, {79, 79}};
constexpr CodeRange kKind21[] = {{278, 278}, {279, 279}};
// Records of this kind are split at 0x1E, so a slash inside one of their values stays in its
// field.
constexpr CodeRange kKind22[] = {
    {22, 22},   {24, 24},   {31, 31},   {38, 38},   {57, 57},   {60, 60},   {67, 67},   {84, 84},
    {129, 129}, {130, 130}, {136, 136}, {137, 137}, {300, 304}, {319, 319}, {320, 320}, {326, 330},
    {344, 348}, {359, 362}, {372, 381}, {387, 426}, {429, 439}, {445, 445}, {446, 446}};
constexpr CodeRange kKind23[] = {{211, 211}, {239, 239}, {316, 316}, {368, 371}};
constexpr CodeRange kKind24[] = {{305, 305}, {321, 325}, {382, 384}, {447, 452}};
// Logon has two fields with the same tag T; their roles send the first to Target1 and the second
// to Target2.
constexpr CodeRange kKind25[] = {{7, 7}};
// The last code of each run of three privileged command codes: 332 and 333 are of kind 4 and end
// at the file, while 334 goes on with Ur, Ru, Ef and Rsc.
constexpr CodeRange kKind26[] = {{334, 334}, {337, 337}, {340, 340},
                                 {343, 343}, {351, 351}, {354, 354}};
// Independent of the kind lists: a code listed here gets flag 1, which GetActivityLogMsgId
// returns. A code can be listed without having a text, as 225 to 228 are.
constexpr CodeRange kFlag1[] = {
    {0, 0},     {3, 6},     {9, 18},    {21, 21},   {23, 23},   {25, 30},   {34, 34},   {35, 35},
    {38, 38},   {40, 49},   {55, 57},   {60, 60},   {63, 63},   {65, 65},   {70, 70},   {72, 72},
    {74, 74},   {76, 78},   {82, 82},   {85, 85},   {87, 87},   {89, 89},   {90, 90},   {92, 92},
    {96, 96},   {97, 97},   {100, 104}, {110, 110}, {113, 113}, {116, 116}, {117, 117}, {130, 135},
    {137, 137}, {142, 142}, {145, 150}, {152, 156}, {158, 179}, {186, 186}, {189, 189}, {191, 191},
    {193, 193}, {196, 198}, {204, 208}, {214, 216}, {221, 221}, {222, 222}, {225, 228}, {231, 231},
    {233, 233}, {237, 237}, {238, 238}, {243, 243}, {244, 244}, {248, 250}, {253, 253}, {255, 255},
    {260, 263}, {269, 269}, {271, 271}, {272, 272}, {280, 280}, {281, 281}, {284, 284}, {297, 297},
    {298, 298}, {301, 301}, {303, 303}, {306, 306}, {307, 307}, {309, 309}, {314, 314}, {315, 315},
    {320, 320}, {332, 332}, {333, 333}, {335, 335}, {336, 336}, {338, 338}, {339, 339}, {341, 341},
    {342, 342}, {345, 345}, {347, 347}, {349, 349}, {350, 350}, {352, 352}, {353, 353}, {360, 360},
    {362, 362}, {363, 363}, {365, 365}, {366, 366}, {369, 369}, {371, 371}, {373, 373}, {375, 375},
    {377, 377}, {379, 379}, {381, 381}, {386, 386}, {399, 399}, {403, 403}, {404, 404}, {408, 408},
    {409, 409}, {413, 413}, {415, 415}, {417, 417}, {419, 419}, {421, 421}, {423, 423}, {425, 425},
    {426, 426}, {430, 430}, {431, 431}, {433, 433}, {435, 435}, {439, 439}, {440, 440}, {442, 442},
    {444, 444}, {446, 446}, {448, 448}, {450, 450}, {452, 452}};
// The number in the name of a kMask list repeats the value that kMaskCodes pairs with it. A code
// in none of these lists, such as 6, keeps the mask of a fresh descriptor.
constexpr CodeRange kMask1[] = {
    {0, 5},     {7, 10},    {15, 21},   {58, 58},   {61, 61},   {63, 66},   {68, 74},   {78, 83},
    {85, 93},   {102, 104}, {110, 110}, {113, 113}, {120, 120}, {143, 143}, {144, 144}, {156, 156},
    {173, 180}, {182, 182}, {184, 184}, {186, 186}, {200, 203}, {206, 206}, {211, 211}, {214, 219},
    {222, 222}, {224, 224}, {236, 236}, {239, 239}, {241, 241}, {246, 246}, {247, 247}, {250, 257},
    {259, 271}, {276, 276}, {277, 277}, {284, 293}, {310, 318}, {331, 331}, {357, 357}, {358, 358},
    {364, 364}, {365, 365}, {368, 371}, {440, 446}};
constexpr CodeRange kMask2[] = {{326, 326}, {327, 327}, {385, 385}, {386, 386}};
constexpr CodeRange kMask3[] = {{305, 305}, {321, 325}, {367, 367}, {382, 384}, {447, 452}};
constexpr CodeRange kMask5[] = {{309, 309}};
constexpr CodeRange kMask8[] = {{37, 37},   {42, 42},   {43, 43},   {51, 51},
                                {52, 52},   {109, 109}, {119, 119}, {294, 294},
                                {295, 295}, {306, 308}, {427, 427}, {428, 428}};
constexpr CodeRange kMask10[] = {
    {22, 22},   {24, 24},   {31, 31},   {38, 38},   {57, 57},   {60, 60},   {67, 67},
    {84, 84},   {129, 129}, {130, 130}, {136, 136}, {137, 137}, {300, 304}, {319, 319},
    {320, 320}, {328, 330}, {344, 348}, {359, 362}, {372, 381}, {387, 426}, {429, 439}};

// Indexed by kind; the empty first span is kind 0. Spans are used because the lists differ in
// length and each one has to carry its own.
constexpr std::span<const CodeRange> kKindCodes[kKindCount] = {
    {},      kKind1,  kKind2,  kKind3,  kKind4,  kKind5,  kKind6,  kKind7,  kKind8,
    kKind9,  kKind10, kKind11, kKind12, kKind13, kKind14, kKind15, kKind16, kKind17,
    kKind18, kKind19, kKind20, kKind21, kKind22, kKind23, kKind24, kKind25, kKind26,
};
struct MaskCodes {
    // Assigned whole and not combined with an earlier value, which is why 3 has a list of its own
    // and does not arise from a code being in the lists for both 1 and 2.
    std::uint64_t mask;
    std::span<const CodeRange> codes;
};
constexpr MaskCodes kMaskCodes[] = {{1, kMask1}, {2, kMask2}, {3, kMask3},
                                    {5, kMask5}, {8, kMask8}, {10, kMask10}};

// Turns the lists, which are ordered by property, into one descriptor for each code, so that a
// lookup is a plain index. The passes write different members and do not depend on each other;
// within a pass a later entry wins. Code 63, for example, gets kind 11 from kKind11, flag 1 from
// kFlag1, mask 1 from kMask1 and at last kOwnRenameUser as its layout.
constexpr std::array<ActivityLogMsgDescriptor, ACTIVITY_LOG_MSG_COUNT> BuildDescriptors() {
    std::array<ActivityLogMsgDescriptor, ACTIVITY_LOG_MSG_COUNT> table{};
    // Starts at 1, because 0 is what an untouched descriptor already holds.
    for (int kind = 1; kind < kKindCount; ++kind)
        for (const CodeRange& range : kKindCodes[kind])
            for (int code = range.first; code <= range.last; ++code)
                table[code].kind = static_cast<std::int8_t>(kind);
    for (const CodeRange& range : kFlag1)
        for (int code = range.first; code <= range.last; ++code)
            table[code].flag = 1;
    for (const MaskCodes& entry : kMaskCodes)
        for (const CodeRange& range : entry.codes)
            for (int code = range.first; code <= range.last; ++code)
                table[code].categoryMask = entry.mask;
    for (const OwnLayout& own : kOwnLayouts)
        table[own.code].ownLayout = own.layout;
    return table;
}

constexpr auto kDescriptors = BuildDescriptors();
// Putting 299 into a kind list or giving it an own layout would make every code out of range look
// like a known message; this stops the build first.
static_assert(kDescriptors[kCapCode].kind == 0 && kDescriptors[kCapCode].ownLayout == nullptr);

// ---- parsing ---------------------------------------------------------------
// The Unicode code points of the Windows-1252 bytes 0x80 to 0x9F.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0x80 to 0x9F are looked up in kCp1252High; the others equal their code point. The
// apostrophe 0x92 in text 396 becomes U+2019 and is written as E2 80 99, while 0x8A becomes U+0160
// and takes two bytes, C5 A0. The values of the table fit in 16 bits, so three bytes are the
// longest form needed. The text has to be null-terminated.
std::string Cp1252ToUtf8(const char* text) {
    std::string out;
    // Read as unsigned, since a plain char may be signed; a byte such as 0x92 would then be
    // negative and miss the range test.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        char32_t c = *p;
        if (c >= 0x80 && c < 0xA0)
            c = kCp1252High[c - 0x80];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The value cut to `limit` bytes, never inside a UTF-8 sequence.
std::string Cut(std::string_view value, std::size_t limit) {
    if (value.size() <= limit)
        return std::string(value);
    // value[end] is the first byte to be dropped, and it exists because the value is longer than
    // the limit. While it is a continuation byte (10xxxxxx) the cut would split a character, so
    // end moves back to the lead byte. With limit 4, the bytes 61 62 63 C3 A9 start at end 4, A9
    // moves it to 3, and the result is abc.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
        --end;
    return std::string(value.substr(0, end));
}

// Each CR LF becomes two spaces, which keeps the length, so the search can go on two characters
// further. A lone CR or LF is left as it is. Replacing comes before cutting; otherwise the limit
// could fall between the two characters and leave a CR that no longer matches.
std::string NotesText(std::string_view value) {
    std::string notes(value);
    for (std::size_t at = notes.find("\r\n"); at != std::string::npos;
         at = notes.find("\r\n", at + 2))
        notes.replace(at, 2, "  ");
    return Cut(notes, ACTIVITY_LOG_NOTES_LIMIT);
}

// The leading signed decimal number of the first 512 characters, as a
// 32-bit signed number (wrapping as the narrowing does).
std::int64_t RuleNumber(std::string_view value) {
    value = value.substr(0, 512);
    std::size_t i = 0;
    // The characters that isspace accepts in the C locale: the space and 0x09 to 0x0D.
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r')))
        ++i;
    bool negative = false;
    // Takes one sign at most: "+-5" stops at the minus and gives 0.
    if (i < value.size() && (value[i] == '+' || value[i] == '-'))
        negative = value[i++] == '-';
    std::uint64_t magnitude = 0;
    // The digits are read to their end, but once the magnitude has reached 2 to the power of 40
    // they no longer count, which keeps the sum far below the 64-bit limit. Without a digit the
    // result is 0.
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        if (magnitude < (std::uint64_t{1} << 40))
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(value[i] - '0');
    // Negates in unsigned arithmetic, where wrapping is defined; for "-5" the low 32 bits are
    // FFFFFFFB, which reads as -5. Among positive numbers, 4294967297 narrows to 1 and 2147483648
    // to -2147483648.
    const std::uint64_t bits = negative ? ~magnitude + 1 : magnitude;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// Compares whole names, so U does not match Ur; upper and lower case count as the same.
bool TagIs(const char* tag, const char* name) {
    return ::strcasecmp(tag, name) == 0;
}

// Sends one value to its member by tag and role. The tag has been removed and the value is not
// empty, because the parser calls this just for fields longer than the tag and its equals sign. A
// pair without a branch, such as S with role 1, stores nothing. Text is cut to the limit of the
// member it goes to.
void StoreValue(const ParamDescriptor& param, std::string_view value,
                ParsedActivityLogRecord& out) {
    const char* tag = param.tag;
    const int role = param.role;
    // Writes a target's text and kind together so that the two stay matched. With a role other
    // than 1 or 2 it changes nothing.
    auto target = [&](std::int32_t kind) {
        if (role == 1) {
            out.Target1 = Cut(value, ACTIVITY_LOG_TARGET_LIMIT);
            out.Target1Kind = kind;
        } else if (role == 2) {
            out.Target2 = Cut(value, ACTIVITY_LOG_TARGET_LIMIT);
            out.Target2Kind = kind;
        }
    };
    // A text may name several users, as U/U/Ur does; the role and not the tag separates the one
    // for UserName, role 0, from the targets.
    if (TagIs(tag, "U") || TagIs(tag, "Ur")) {
        if (role == 0)
            out.UserName = Cut(value, ACTIVITY_LOG_USER_NAME_LIMIT);
        else
            target(ACTIVITY_LOG_TARGET_USER);
    } else if (TagIs(tag, "S")) {
        if (role == 0)
            out.SafeName = Cut(value, ACTIVITY_LOG_SAFE_NAME_LIMIT);
    } else if (TagIs(tag, "F")) {
        if (role == 1)
            target(ACTIVITY_LOG_TARGET_FILE);
    } else if (TagIs(tag, "T")) {
        target(ACTIVITY_LOG_TARGET_TEXT);
    } else if (TagIs(tag, "L") || TagIs(tag, "Lo")) {
        target(ACTIVITY_LOG_TARGET_LOCATION);
    } else if (TagIs(tag, "Ca")) {
        if (role == 2)
            target(ACTIVITY_LOG_TARGET_CATEGORY);
    } else if (TagIs(tag, "I")) {
        if (role == 0)
            out.Info = Cut(value, ACTIVITY_LOG_INFO_LIMIT);
    } else if (TagIs(tag, "N") || TagIs(tag, "R") || TagIs(tag, "Ef")) {
        // Three tags share Notes. No kind in kKindParams has more than one of them, so they cannot
        // overwrite each other.
        if (role == 0)
            out.Notes = NotesText(value);
    } else if (TagIs(tag, "Ed")) {
        // Ends up in Target2 beside the file in Target1, with ACTIVITY_LOG_TARGET_NONE as its
        // kind; that kind therefore does not mean that Target2 is empty.
        if (role == 2)
            target(ACTIVITY_LOG_TARGET_NONE);
    } else if (TagIs(tag, "Tr")) {
        if (role == 1)
            target(ACTIVITY_LOG_TARGET_TRANSACTION);
    } else if (TagIs(tag, "Ru")) {
        // Role 3 does not go through target, so in kind 26 both targets remain free for the file
        // and the user.
        if (role == 3)
            out.RuleId = RuleNumber(value);
    } else if (TagIs(tag, "Rsc")) {
        if (role == 3) {
            out.Rsc = Cut(value, ACTIVITY_LOG_TARGET_LIMIT);
            out.RscKind = 0;
        }
    }
}

// The object id of a parameter, from the ids that came with the entry.
void StoreId(const ParamDescriptor& param, const ActivityLogMsgLayout& layout,
             const std::int64_t* relatedIds, ParsedActivityLogRecord& out) {
    // The index serves twice, for the entry of the layout's list and for the id in relatedIds, so
    // both need the same order. The length of relatedIds is not known here: it has to reach as far
    // as the smaller of the layout's idCount and ACTIVITY_LOG_RELATED_ID_COUNT.
    const int index = param.idIndex;
    // Related ids are optional: without them the names are still parsed, and the id members keep
    // their reset values.
    if (index < 0 || relatedIds == nullptr || layout.idCount <= 0)
        return;
    // The id list entry at the parameter's index (-1 when the list is
    // shorter): a one-entry user list serves every user parameter.
    const std::int32_t type = index < layout.idCount && index < ACTIVITY_LOG_RELATED_ID_COUNT
                                  ? layout.ids[index].idType
                                  : -1;
    // Null for roles 0 and 3, so the user who fills UserName gets no id.
    std::int64_t* byRole = param.role == 1   ? &out.Target1Id
                           : param.role == 2 ? &out.Target2Id
                                             : nullptr;
    const char* tag = param.tag;
    if (TagIs(tag, "S")) {
        // The type is checked because an own layout can pair the same parameters with other ids; a
        // mismatch stores nothing, so an id of another type does not land in SafeId.
        if (type == ACTIVITY_LOG_ID_SAFE)
            out.SafeId = relatedIds[index];
    } else if (TagIs(tag, "F")) {
        // Writes Target1Id without asking byRole, since F has role 1 in every kind that contains
        // it.
        if (type == ACTIVITY_LOG_ID_FILE)
            out.Target1Id = relatedIds[index];
    } else if (TagIs(tag, "L") || TagIs(tag, "Lo")) {
        // In kind 20 both L and Lo have index 0, so the two targets receive the same location id.
        if (type == ACTIVITY_LOG_ID_LOCATION && byRole != nullptr)
            *byRole = relatedIds[index];
    } else if ((TagIs(tag, "U") || TagIs(tag, "Ur")) && byRole != nullptr) {
        // Ignores the parameter's index. For code 63, U has index 0 and Ur index 1, yet both
        // receive relatedIds[0]. For 265, whose list has two users, the next branch gives U
        // relatedIds[0] and Ur relatedIds[1].
        if (layout.idCount == 1 && layout.ids[0].idType == ACTIVITY_LOG_ID_USER)
            *byRole = relatedIds[0];
        else if (layout.idCount > 1 && type == ACTIVITY_LOG_ID_USER)
            *byRole = relatedIds[index];
    }
}

}  // namespace

// The rows hold Windows-1252 bytes, so code that needs UTF-8 has to convert them, as the parser
// does. With constinit the table is filled before any dynamic initialisation, so constructors of
// other static objects can already read it.
constinit const std::array<std::array<char, ACTIVITY_LOG_MSG_TEXT_SIZE>, ACTIVITY_LOG_MSG_COUNT>
    LogMessages = BuildTexts();

// The cast turns negative codes into large numbers, so one comparison covers both ends: -1 becomes
// 4294967295 and gives 299. Codes inside the range come back unchanged, even those without a text
// or a kind.
int CapLogMsgCode(int code) {
    return static_cast<unsigned>(code) > static_cast<unsigned>(ACTIVITY_LOG_MSG_COUNT - 1)
               ? kCapCode
               : code;
}

// Caps before indexing, so any int is accepted here and in the functions below that go through it.
// The reference is to a constant table and stays valid for the whole run.
const ActivityLogMsgDescriptor& GetActivityLogMsgDescriptor(int code) {
    return kDescriptors[CapLogMsgCode(code)];
}

// An own layout wins over that of the kind: 63 gets kOwnRenameUser, while 265, also of kind 11,
// gets the kind's layout with two ids. A code out of range ends at kind 0, whose format is empty.
const ActivityLogMsgLayout& GetActivityLogMsgLayout(int code) {
    const ActivityLogMsgDescriptor& descriptor = GetActivityLogMsgDescriptor(code);
    return descriptor.ownLayout != nullptr ? *descriptor.ownLayout : kKindLayouts[descriptor.kind];
}

// For a code without a kind this is an empty string and not null.
const char* GetLogMsgFormat(int code) {
    return GetActivityLogMsgLayout(code).format;
}

// From 0 to 26. 0 covers both a code out of range and a code inside it that no kind list names,
// such as 151.
int GetActivityLogMsgKind(int code) {
    return GetActivityLogMsgDescriptor(code).kind;
}

// A code out of range gets the mask of 299, which no kMask list contains.
std::uint64_t GetActivityLogMsgCategory(int code) {
    return GetActivityLogMsgDescriptor(code).categoryMask;
}

// Returns the flag set from kFlag1, 1 for a code listed there, and neither the code nor a related
// id.
int GetActivityLogMsgId(int code) {
    return GetActivityLogMsgDescriptor(code).flag;
}

// 1 for 121, 124, 138 and 139, and 0 for all others, codes out of range included.
int IsActivityLogMsgKind7(int code) {
    return GetActivityLogMsgKind(code) == 7 ? 1 : 0;
}

// 1 for the continuation codes 123, 125, 140 and 141.
int IsActivityLogMsgKind8(int code) {
    return GetActivityLogMsgKind(code) == 8 ? 1 : 0;
}

// Splits parameterText at the separator and matches the fields to kKindParams by position. Returns
// -1 with out untouched when parameterText or out is null, and -1 with MessageText set when the
// code has no kind. Missing or empty fields are no error: the result is 0 and their members keep
// the reset values. parameterText must not point into *out, which is reset before the text is
// read.
int ParseActivityLogRecord(const void* /*context*/, int code, const char* parameterText,
                           const char* extra, const std::int64_t* relatedIds,
                           ParsedActivityLogRecord* out) {
    if (parameterText == nullptr || out == nullptr)
        return -1;
    *out = ParsedActivityLogRecord{};
    if (extra != nullptr)
        out->Extra = extra;
    // Capped here as well, because LogMessages is indexed with the code directly further down.
    code = CapLogMsgCode(code);
    const int kind = GetActivityLogMsgKind(code);
    const ActivityLogMsgLayout& layout = GetActivityLogMsgLayout(code);
    // Bounds the scan: characters past ACTIVITY_LOG_PARAMETER_TEXT_LIMIT are ignored, and a text
    // that reaches the limit needs no terminator.
    const std::string_view text(parameterText,
                                ::strnlen(parameterText, ACTIVITY_LOG_PARAMETER_TEXT_LIMIT));
    // With the control character 0x1E as separator, values may contain slashes; the formats of
    // these kinds show a slash all the same. 385 and 386 are tested by code because they share
    // kind 9 with the location records, which are split at slashes.
    const char separator = (kind == 22 || kind == 24 || code == 385 || code == 386) ? '\x1E' : '/';
    // Placed after the reset and the copy of extra, so a caller that shows refused records still
    // has the extra text beside kUnknownMessage.
    if (kind <= 0 || kind >= kKindCount) {
        out->MessageText = kUnknownMessage;
        return -1;
    }
    out->MessageText = Cp1252ToUtf8(LogMessages[code].data());

    constexpr std::size_t kNone = std::string_view::npos;
    // Start of the next field, or kNone once the text is used up. For code 32 and
    // U=ann/S=Ops/Ur=bob the cursor goes 0, 6, 12, kNone: ann becomes UserName, Ops becomes
    // SafeName with relatedIds[0] as SafeId, and bob becomes Target1 with relatedIds[1] as
    // Target1Id.
    std::size_t cursor = 0;
    for (int position = 0; position < kMaxParams && cursor != kNone; ++position) {
        const ParamDescriptor& param = kKindParams[kind][position];
        const std::size_t next = text.find(separator, cursor);
        // A dropped field still uses up its separator, or the fields after it would shift: in kind
        // 21, Ef is found because Ru before it is stepped over.
        if (param.tag == nullptr) {
            cursor = next == kNone ? kNone : next + 1;
            continue;
        }
        // A last parameter ignores the separator that was found. For code 108,
        // U=ann/S=Ops/I=7/N=a/b puts a/b in Notes.
        const std::size_t end = param.last || next == kNone ? text.size() : next;
        const std::string_view field = text.substr(cursor, end - cursor);
        // The length of the tag and its equals sign: 2 for S, 3 for Ur. As the text's own tag is
        // not compared, a field out of place is stored as whatever its position says.
        const std::size_t skip = std::strlen(param.tag) + 1;
        // Strictly longer, so "S=" stores no name, and a field shorter than its tag cannot make
        // substr throw.
        if (field.size() > skip)
            StoreValue(param, field.substr(skip), *out);
        // Runs for an empty value too, so "S=" can still yield a SafeId from the related ids.
        StoreId(param, layout, relatedIds, *out);
        // A separator at the very end leaves the cursor at text.size(), where find has no match
        // and substr gives an empty field; one more parameter is then handled, without a value but
        // with its id.
        cursor = param.last || next == kNone ? kNone : next + 1;
    }
    // In these two kinds Notes came from Ef, whose 0 and 1 become words; other values stay as they
    // came. The test of the kind is needed because a free note of "0" in another kind has to
    // remain as written.
    if (kind == 21 || kind == 26) {
        if (out->Notes == "0")
            out->Notes = "Deny";
        else if (out->Notes == "1")
            out->Notes = "Allow";
    }
    return 0;
}

// A second name for the same parser, with the same results, limits and handling of null; context
// is passed on but not used there.
int ParseLogRecordText(const void* context, int code, const char* parameterText, const char* extra,
                       const std::int64_t* relatedIds, ParsedActivityLogRecord* out) {
    return ParseActivityLogRecord(context, code, parameterText, extra, relatedIds, out);
}
