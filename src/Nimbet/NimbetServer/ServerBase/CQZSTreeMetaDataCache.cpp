/*
 * Keeps file and folder records of Safes as a tree with one node per path component, and answers
 * single-record and folder-listing requests from it. The first child of a Safe's node has to be
 * its root folder: FindNode walks down from there, and AddFileNode does the same but makes missing
 * folders. Changes are tied to a stamp, while GetEntry and GetNodeListing work under the read lock
 * and return -1 when the tree has no current answer. RefreshNodeByFilesList sets the listing
 * marks; GetNodeListing asks IsListingValid before it collects.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSTreeMetaDataCache.h"

#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"

namespace {

// The folder path of a record that the tree can hold: a valid path that
// starts at Root, and the record has a name.
bool CanBePlaced(SQZGFile const& file) {
    return file.Path.IsValidPath(false, false) && file.FileName.Length() != 0;
}

// The path less one trailing backslash.
CQZGVaultFileName WithoutTrailingSeparator(CQZGVaultFileName const& path) {
    unsigned const length = path.Length();
    // FindNode refuses a path that ends in a backslash, so the listing methods pass theirs through
    // here: "Root\A\" becomes "Root\A". The length test keeps the index in range for an empty
    // path.
    if (length != 0 && path[length - 1] == '\\')
        return CQZGVaultFileName(path.Substring(0, length - 1));
    return path;
}

}  // namespace

CQZSTreeMetaDataCache::CQZSTreeMetaDataCache(std::int64_t expirationSeconds,
                                             IQZSSessionIdentity const* session)
    : CQZSTreeMetaDataCacheBase(expirationSeconds, session) {
    Trace(typeid(this).name(), __LINE__, "Started Meta-Data-Cache.");
}

CQZSTreeMetaDataCache::~CQZSTreeMetaDataCache() {
    Trace(typeid(this).name(), __LINE__, "Ended Meta-Data-Cache.");
}

// Walks one component per step and leaves node null unless the whole path is found. "Root" gives
// the root folder without entering the loop; for "Root\A" the first backslash is at 4, the
// component from 5 to the end is "A", and its node is the result. findOnly is handed to
// GetSafeNode: the methods that read pass true, those that change the tree pass false.
bool CQZSTreeMetaDataCache::FindNode(Stringic const& safe, CQZGVaultFileName const& path,
                                     CQZSMetaDataTreeNode*& node, bool findOnly) {
    node = nullptr;
    CQZSMetaDataTreeNode* safeNode = nullptr;
    GetSafeNode(safe, safeNode, findOnly);
    unsigned const length = path.Length();
    if (safeNode == nullptr || length == 0 || path[0] == '\\' || path[length - 1] == '\\')
        return false;
    CQZSMetaDataTreeNode* current = safeNode->m_Children.front().get();
    int end = path.IndexOf('\\', 0);
    // Only the first component may name the root folder.
    if (CQZGVaultFileName(path.Substring(0, end < 0 ? length : static_cast<unsigned>(end))) !=
        RootName())
        return false;
    while (end >= 0) {
        unsigned const begin = static_cast<unsigned>(end) + 1;
        end = path.IndexOf('\\', begin);
        CQZGVaultFileName const component(
            path.Substring(begin, end < 0 ? length : static_cast<unsigned>(end)));
        bool found = false;
        // FindChild moves current down to the child it finds; the next step and the result depend
        // on that.
        FindChild(current, component, found);
        if (!found)
            return false;
    }
    node = current;
    return true;
}

// Puts the record under its folder and returns that folder's node in folderNode, or null when the
// record cannot be placed. A caller with many records hands the node back with useHint true, which
// saves the walk while the folder stays the same.
void CQZSTreeMetaDataCache::AddFileNode(SQZGFile const& file, CQZSMetaDataTreeNode*& folderNode,
                                        bool useHint) {
    if (!useHint)
        folderNode = nullptr;
    if (!CanBePlaced(file)) {
        folderNode = nullptr;
        return;
    }
    CQZSMetaDataTreeNode* safeNode = nullptr;
    GetSafeNode(file.SafeName, safeNode, false);
    CQZSMetaDataTreeNode* parent = nullptr;
    if (useHint && folderNode != nullptr && folderNode->m_pEntry != nullptr) {
        // The hint counts when its path and name joined equal the record's folder: "Root\A" and
        // "B" fit a record in "Root\A\B". Otherwise the walk below finds the parent, so an
        // unfitting hint does not misplace a record.
        MuscleString hinted = folderNode->m_pEntry->GetPath();
        hinted += '\\';
        hinted += folderNode->m_pEntry->GetFileName();
        if (file.Path == CQZGVaultFileName(hinted))
            parent = folderNode;
    }
    if (parent == nullptr) {
        // Walk the folder path from the root folder, making what is missing.
        parent = safeNode->m_Children.front().get();
        MuscleString walk = file.Path;
        // The added backslash lets the last component end like the others. "Root\A\B" becomes
        // "Root\A\B\": the first round cuts out "A" (5 to 6), the second "B" (7 to 8), and the
        // third finds no further backslash and stops. "Root" alone stops in the first round, with
        // the root folder as parent.
        walk += '\\';
        int end = walk.IndexOf('\\', 0);  // behind "Root"
        while (true) {
            unsigned const begin = static_cast<unsigned>(end) + 1;
            end = walk.IndexOf('\\', begin);
            if (end < 0)
                break;
            CQZGVaultFileName const component(walk.Substring(begin, static_cast<unsigned>(end)));
            bool found = false;
            FindChild(parent, component, found);
            if (found)
                continue;
            // A missing folder gets an entry made of the path so far and its own name; for "B"
            // that path is "Root\A", as begin - 1 leaves the backslash out.
            auto made = std::make_unique<CQZSMetaDataTreeNode>(
                m_pSession, std::make_unique<CQZSMetaDataCacheEntry>(walk.Substring(0, begin - 1),
                                                                     component, 1));
            CQZSMetaDataTreeNode* child = made.get();
            parent->m_Children.push_back(std::move(made));
            parent = child;
        }
    }
    if (SQZGFile::bIsSQZGI18NExposed && file.FileNameI18N.IsEmpty()) {
        SQZGFile copy(file);
        copy.FileNameI18N.SetAscii(file.FileName.Cstr(), -2);
        SetChildEntry(copy, parent);
    } else {
        SetChildEntry(file, parent);
    }
    folderNode = parent;
}

void CQZSTreeMetaDataCache::SetChildEntry(SQZGFile const& file, CQZSMetaDataTreeNode* folderNode) {
    auto entry = std::make_unique<CQZSMetaDataCacheEntry>(file);
    // A known record is replaced inside its node, so the node's children stay. Its listing marks
    // must be copied before the assignment frees the old entry.
    for (std::unique_ptr<CQZSMetaDataTreeNode>& child : folderNode->m_Children) {
        CQZSMetaDataCacheEntry* old = child->m_pEntry.get();
        if (old != nullptr && old->GetFileName() == file.FileName && old->GetPath() == file.Path) {
            entry->CopyListingMarks(*old);
            child->m_pEntry = std::move(entry);
            return;
        }
    }
    folderNode->m_Children.push_back(
        std::make_unique<CQZSMetaDataTreeNode>(m_pSession, std::move(entry)));
}

void CQZSTreeMetaDataCache::MarkSubtreeFoldersListed(CQZSMetaDataTreeNode* node, int mark) {
    node->m_pEntry->SetFoldersListed(mark);
    for (std::unique_ptr<CQZSMetaDataTreeNode>& child : node->m_Children)
        if (child->m_pEntry != nullptr && child->m_pEntry->IsDir())
            MarkSubtreeFoldersListed(child.get(), mark);
}

// For files and folders, 0 leaves the kind out, 1 takes it at this level, and another value is
// also passed down. With files 1 and folders 2, the node's own files are added, and each current
// subfolder is called with 0 and 2, adding itself and the folders below it. Records are appended
// to out, and the result counts those added by this call and the calls under it.
long CQZSTreeMetaDataCache::CollectListing(CQZSMetaDataTreeNode* node, int files, int folders,
                                           bool includeSelf, SQZGFilesList& out) {
    if (!node->m_pEntry->IsUpToDate(m_ExpirationPeriod))
        return 0;
    long count = 0;
    if (includeSelf) {
        out.Files.Append(node->m_pEntry->CloneFile());
        count = 1;
    }
    for (std::unique_ptr<CQZSMetaDataTreeNode>& child : node->m_Children) {
        CQZSMetaDataCacheEntry const* entry = child->m_pEntry.get();
        if (entry == nullptr || !entry->IsUpToDate(m_ExpirationPeriod))
            continue;
        if (!entry->GetFile()->bDir) {
            if (files != 0) {
                out.Files.Append(entry->CloneFile());
                ++count;
            }
        } else if (folders != 0) {
            count += CollectListing(child.get(), files == 1 ? 0 : files, folders == 1 ? 0 : folders,
                                    true, out);
        }
    }
    return count;
}

bool CQZSTreeMetaDataCache::RemoveChild(CQZSMetaDataTreeNode* node, CQZGVaultFileName const& name) {
    for (auto it = node->m_Children.begin(); it != node->m_Children.end(); ++it) {
        if ((*it)->m_pEntry != nullptr && (*it)->m_pEntry->GetFileName() == name) {
            // Erasing the child frees its whole subtree. The iterator is no longer usable
            // afterwards, so the method returns at once.
            node->m_Children.erase(it);
            return true;
        }
    }
    return false;
}

long CQZSTreeMetaDataCache::GetEntry(Stringic const& safe, CQZGVaultFileName const& path,
                                     SQZGFile& out) {
    if (!path.IsValidPath(false, false))
        Assert(
            "CQZSTreeMetaDataCache::GetEntry: Invalid path was accepted. GetEntry is called "
            "after path was checked and found valid",
            typeid(this).name(), __LINE__);
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    CQZSMetaDataTreeNode* node = nullptr;
    if (!FindNode(safe, path, node, true) || node->m_pEntry == nullptr ||
        !node->m_pEntry->IsUpToDate(m_ExpirationPeriod))
        return -1;
    // The record is copied while the read lock is held; once it is released, a writer may free the
    // node.
    out = *node->m_pEntry->GetFile();
    Trace(typeid(this).name(), __LINE__, "File [%s] data prepared from Meta-Data-Cache.",
          path.Cstr());
    return 0;
}

long CQZSTreeMetaDataCache::RemoveEntry(Stringic const& safe, CQZGVaultFileName const& folder,
                                        CQZGVaultFileName const& name, std::uint32_t stamp) {
    if (!folder.IsValidPath(false, false) || !name.IsValidFileName()) {
        // A call without a name ends with 0 before the lock and the stamp are touched.
        if (name.Length() == 0)
            return 0;
        Assert(
            "CQZSTreeMetaDataCache::RemoveEntry: Invalid folder or filename was accepted. "
            "Remove entry is called after vault transaction so folder and filename cannot be "
            "invalid",
            typeid(this).name(), __LINE__);
    }
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    long result = -1;
    // -1 stands for a refused stamp as well as for a record that was not in the tree; in the
    // second case the stamp is still stored.
    if (StampPasses(stamp)) {
        CQZSMetaDataTreeNode* node = nullptr;
        if (FindNode(safe, folder, node, false) && RemoveChild(node, name))
            result = 0;
        StoreStamp(stamp);
    }
    return result;
}

long CQZSTreeMetaDataCache::RemoveFolderEntry(Stringic const& safe, CQZGVaultFileName const& path,
                                              std::uint32_t stamp) {
    MuscleString folder;
    MuscleString name;
    path.SplitFileName(folder, name);
    return RemoveEntry(safe, CQZGVaultFileName(folder), CQZGVaultFileName(name), stamp);
}

void CQZSTreeMetaDataCache::SetFileEntry(SQZGFile const& file, std::uint32_t stamp) {
    ApplyChange(stamp, [&] {
        CQZSMetaDataTreeNode* hint = nullptr;
        AddFileNode(file, hint, false);
        return true;
    });
}

void CQZSTreeMetaDataCache::SetEntry(Stringic const& safe, CQZGVaultFileName const& folderPath,
                                     std::uint32_t stamp) {
    if (!folderPath.IsValidPath(false, false))
        Assert(
            "CQZSTreeMetaDataCache::SetEntry: folder name is invalid. SetEntry is called after "
            "successful transaction to the vault and folder name cannot be invalid",
            typeid(this).name(), __LINE__);
    ApplyChange(stamp, [&] {
        SQZGFile folder;
        int const split = folderPath.LastIndexOf('\\', 0);
        // "Root\A\B" splits into the path "Root\A" and the name "B". Without a backslash the name
        // stays empty, so CanBePlaced turns the record down and AddFileNode adds nothing.
        if (split < 0) {
            folder.Path = folderPath;
        } else {
            folder.Path = folderPath.Substring(0, static_cast<unsigned>(split));
            folder.FileName = folderPath.Substring(static_cast<unsigned>(split) + 1);
        }
        folder.bDir = true;
        folder.SafeName = safe;
        CQZSMetaDataTreeNode* hint = nullptr;
        AddFileNode(folder, hint, false);
        return true;
    });
}

void CQZSTreeMetaDataCache::MoveEntry(Stringic const& safe, CQZGVaultFileName const& folder,
                                      CQZGVaultFileName const& name, SQZGFile const& newFile,
                                      std::uint32_t stamp) {
    CheckMovePlace("CQZSTreeMetaDataCache", folder, name, typeid(this).name(), __LINE__);
    ApplyChange(stamp, [&] {
        CQZSMetaDataTreeNode* node = nullptr;
        // The removal comes first: if newFile has the same folder and name, the reverse order
        // would delete the new record. A missing old record does not keep the new one from being
        // added.
        if (FindNode(safe, folder, node, false))
            RemoveChild(node, name);
        CQZSMetaDataTreeNode* hint = nullptr;
        AddFileNode(newFile, hint, false);
        return true;
    });
}

void CQZSTreeMetaDataCache::RefreshNodeByFilesList(SQZGFilesList const& list,
                                                   CQZGVaultFileName const& pathOfListing,
                                                   int files, int folders, std::uint32_t stamp) {
    if (!pathOfListing.IsValidPath(true, false))
        Assert(
            "CQZSTreeMetaDataCache::RefreshNodeByFilesList: PathOfListing is invalid. "
            "RefreshNodeByFilesList is called after successful transaction to the vault and "
            "path cannot be invalid",
            typeid(this).name(), __LINE__);
    // An empty answer changes neither tree nor stamp, and the Files[0] further down needs at least
    // one record.
    if (list.Files.empty())
        return;
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    if (!StampPasses(stamp))
        return;
    CQZSMetaDataTreeNode* hint = nullptr;
    bool useHint = false;
    for (SQZGFile const* record : list.Files) {
        // The first record walks from the root folder; later ones try the node that the call
        // before left in hint.
        AddFileNode(*record, hint, useHint);
        useHint = true;
    }
    CQZSMetaDataTreeNode* node = nullptr;
    // An answer whose records do not lie under the listed folder leaves the
    // records in the tree and marks nothing: the folder's listing is not
    // known.
    if (FindNode(list.Files[0]->SafeName, WithoutTrailingSeparator(pathOfListing), node, false)) {
        if (node->m_pEntry == nullptr)
            Assert(
                "CQZSTreeMetaDataCache::RefreshNodeByFilesList: failed getting the entry under "
                "the root node",
                typeid(this).name(), __LINE__);
        node->m_pEntry->Touch();
        if (files == 1)
            node->m_pEntry->SetFilesListed(1);
        // 1 marks the listed folder alone; 2 also marks the folders the tree holds below it.
        if (folders == 1)
            node->m_pEntry->SetFoldersListed(1);
        else if (folders == 2)
            MarkSubtreeFoldersListed(node, 2);
    }
    // Stored last, so an exception on the way leaves the former stamp in place.
    StoreStamp(stamp);
}

long CQZSTreeMetaDataCache::GetNodeListing(Stringic const& safe,
                                           CQZGVaultFileName const& pathOfListing, int files,
                                           int folders, bool includeSelf, SQZGFilesList& out) {
    if (!pathOfListing.IsValidPath(true, false))
        Assert(
            "CQZSTreeMetaDataCache::GetNodeListing: PathOfListing is invalid and it must be "
            "because we are called after it was checked",
            typeid(this).name(), __LINE__);
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    CQZSMetaDataTreeNode* node = nullptr;
    if (!FindNode(safe, WithoutTrailingSeparator(pathOfListing), node, true))
        return -1;
    if (node->m_pEntry == nullptr)
        Assert("CQZSTreeMetaDataCache::GetNodeListing: failed getting entry of node",
               typeid(this).name(), __LINE__);
    // -1 tells the caller that the tree cannot answer, whereas a count of 0 is an answer with no
    // matching records.
    if (!node->m_pEntry->IsListingValid(files, folders, m_ExpirationPeriod))
        return -1;
    long const count = CollectListing(node, files, folders, includeSelf, out);
    Trace(typeid(this).name(), __LINE__, "Files list prepared from Meta-Data-Cache.");
    return count;
}
