#!/usr/bin/env python3
"""Known answers for the SRP exchange, computed with Python's own big
integers and hashlib only (nothing of the library under test).

Group: the 2048-bit prime of RFC 5054, g = 2, k = 3 (SRP-6).
  x  = H(salt | H(lower(user + ":") | password))
  v  = g^x mod N
  A  = g^a mod N;  B = (g^b + 3v) mod N
  u  = H(A | B)                       (unpadded big-endian values)
  S  = (B - 3 g^x)^(a + u x) mod N  = (A v^u)^b mod N
  M1 = H(A | B | S);  M2 = H(A | M1 | S)
  K  = MGF1-H(S) cut to the key size (32 bytes for AES-256)
a and b are the 256-byte patterns below, as a deterministic generator hands
them out (a first, then b). Writes srp_vectors.txt next to this script.
"""
import hashlib
import os

N = int(
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13DD52312AB4B03310D"
    "CD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993EC975EEAA80D740ADBF4FF74"
    "7359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E688F87748544523B524B0D57D"
    "5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB6"
    "94B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73", 16)
g = 2
k = 3

USER = "Alice.Example"
PASSWORD = "correct horse battery"
SALT = bytes(range(1, 11))
A_RANDOM = bytes((i * 7 + 3) & 0xFF for i in range(256))
B_RANDOM = bytes((i * 13 + 101) & 0xFF for i in range(256))


def to_bytes(n):
    return n.to_bytes((n.bit_length() + 7) // 8, "big")


def mgf1(name, seed, length):
    out = b""
    counter = 0
    while len(out) < length:
        out += hashlib.new(name, seed + counter.to_bytes(4, "big")).digest()
        counter += 1
    return out[:length]


def vectors(name, alg):
    H = lambda *parts: hashlib.new(name, b"".join(parts)).digest()
    inner = H((USER + ":").lower().encode(), PASSWORD.encode())
    x = int.from_bytes(H(SALT, inner), "big")
    v = pow(g, x, N)
    a = int.from_bytes(A_RANDOM, "big") & ((1 << N.bit_length()) - 1)
    b = int.from_bytes(B_RANDOM, "big") & ((1 << N.bit_length()) - 1)
    A = pow(g, a, N)
    B = (pow(g, b, N) + k * v) % N
    u = int.from_bytes(H(to_bytes(A), to_bytes(B)), "big")
    S_client = pow((B - k * pow(g, x, N)) % N, a + u * x, N)
    S_server = pow((A * pow(v, u, N)) % N, b, N)
    assert S_client == S_server
    S = to_bytes(S_client)
    M1 = H(to_bytes(A), to_bytes(B), S)
    M2 = H(to_bytes(A), M1, S)
    K = mgf1(name, S, 32)
    rows = [("v", to_bytes(v)), ("A", to_bytes(A)), ("B", to_bytes(B)), ("S", S), ("M1", M1), ("M2", M2),
            ("K_AES256", K)]
    return [f"{alg} {key} {value.hex()}" for key, value in rows]


if __name__ == "__main__":
    lines = ["# hash-algorithm name hex; user, password, salt and random patterns as in srp_vectors.py"]
    lines += vectors("sha1", 1) + vectors("sha256", 4)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "srp_vectors.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
