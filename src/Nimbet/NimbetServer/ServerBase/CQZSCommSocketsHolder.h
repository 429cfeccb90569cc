#pragma once
// CQZSCommSocketsHolder: the pooled control and data connections of one
// communication block, held for the length of one Vault call.
//
// AcquireSockets takes both connections from the Vault's socket pool into
// the block (CQZSCommServerBlock::AcquireSockets: nothing is held when it
// fails); ReleaseSockets gives both back; ReleaseSocketsKeepControl gives
// the data connection back and frees the control connection's slot while
// the block keeps its descriptor (a tunnel took it over). A holder that
// still holds the connections when it goes gives them back, so no path out
// of a call costs the pool a slot. Holding is counted once: a second
// AcquireSockets while held takes nothing more.
//
// Results: 0, or the pool's error (QZSGN002E, QZSVM006E) as a negative
// status. Without socket pooling every operation is 0 and touches nothing.
//
// Threads: used by the thread of one call, under the locks of the block's
// owner; the pool locks itself.

class CQZSCommServerBlock;

class CQZSCommSocketsHolder {
public:
    explicit CQZSCommSocketsHolder(CQZSCommServerBlock& block) : m_Block(block) {}
    ~CQZSCommSocketsHolder();
    CQZSCommSocketsHolder(CQZSCommSocketsHolder const&) = delete;
    CQZSCommSocketsHolder& operator=(CQZSCommSocketsHolder const&) = delete;

    long AcquireSockets();
    // 0 when nothing is held.
    long ReleaseSockets();
    long ReleaseSocketsKeepControl();
    bool IsHeld() const { return m_bHeld; }
    CQZSCommServerBlock& GetBlock() const { return m_Block; }

private:
    CQZSCommServerBlock& m_Block;
    bool m_bHeld = false;
};
