#pragma once
// The wire captures of the transport's tests: the bytes every test sends on
// its sockets, held against what the same test sent when the capture was
// recorded, so that a change of the transport's code that is meant to keep
// its behaviour (a function split into its steps) is seen to send the same
// bytes, and one that changes a byte on the wire fails the test that sent it.
//
// How the bytes are made the same on every run: the test program's
// randomness (every draw of OpenSSL's generator, and so of the transport's
// random handle, the seals' IVs, the file keys, the key agreements) comes from
// a fixed stream of the drawing thread (testvault/FixedRandom.h): the test's
// own thread and each PeerThread in the order the test starts them have a
// stream of their own, started again at every test, and the test Vaults the
// tests start draw from streams of their own connections. What else varies
// (ports, times, the test proxy) makes a socket's bytes vary: such streams
// are not recorded (below).
//
// What is captured: every byte that a socket of the program sends (send,
// sendto, sendmsg, and write or writev on a socket), one stream per socket
// from its first send to its close, the client's and an in-process peer's
// alike. A test's capture is its streams by length and digest, in no order.
//
// The recorded captures (the test program's tests/data/wire-captures.txt; the
// service objects' tests of NimbetServer hold theirs too) are lines
// "<suite.test> <length> <digest> <n>" (n counts streams of the same bytes);
// a test passes when every stream recorded for it is among the streams it
// sent. A stream whose peer reset the connection under it (a send, a receive
// or a read on it failed with ECONNRESET or EPIPE) ends where the reset met
// it, which the scheduler decides: it is never recorded, and where it is no
// recorded stream whole it stands for one longer recorded stream that the
// test did not send.
// Only streams that were the same in every recording run are kept. A
// capture is recorded and held for a test run alone in its test program, as
// CTest runs each (what an earlier test of the same run left, a certificate
// made or a counter moved, changes a later one's bytes): in a run of several
// tests only the first is held to it.
// After a change that is meant to change the bytes on the wire, record again:
// run the test program's tests three times, each with
// KEYWARD_WIRE_CAPTURE_RECORD=<file-i> set, one of them on one processor
// (taskset -c 0), and keep the lines all three files have (for example
// `sort f1 f2 f3 | uniq -c | awk '$1 == 3 { print $2, $3, $4, $5 }'`).
// With KEYWARD_WIRE_CAPTURE_DUMP=<folder> each test writes its streams there
// as hex, one file per stream, for a diff against a dump of the recorded
// code.

// Gives the calling thread the random stream of lane `lane` (PeerThread
// does it for its thread).
void WireCaptureEnterLane(int lane);
// The lane of the next PeerThread of the running test (1, 2, ...).
int WireCaptureNextLane();
