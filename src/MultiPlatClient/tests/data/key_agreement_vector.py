#!/usr/bin/env python3
"""The password key agreement of a Vault logon, computed with Python's own big
integers and hashlib only (nothing of the code under test).

Group: the 2048-bit prime of RFC 5054, g = 2, k = 3; hash SHA1, cipher AES-256.
  x  = H(salt | H(lower(user + ":") | password))
  v  = g^x mod N;  A = g^a mod N;  B = (g^b + 3v) mod N
  u  = H(A | B), M1 = H(A | B | S), M2 = H(A | M1 | S)  over the shortened
       (no leading zero byte) big-endian forms
  S  = (A v^u)^b mod N
Seal key material: seal type 1 the MGF1-SHA1 mask of S cut to 32 bytes,
seal type 2 S itself (shortened).
Wire records (network forms, the record fields are byte fields):
  challenge (266) = B right-aligned in 256 bytes | salt (10)
  response  (320) = A right-aligned in 256 bytes | M1, then zeros to 64
a and b are 256-byte patterns (i * mul + add) & 0xFF, the first of each kind
in the search order below that gives
A and S each a leading zero byte: a client that hashes the 256-byte wire
forms instead of the shortened ones gets u, M1 and the key wrong.
Writes key_agreement_vector.txt next to this script.
"""
import hashlib
import os

N = int(
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13DD52312AB4B03310D"
    "CD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993EC975EEAA80D740ADBF4FF74"
    "7359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E688F87748544523B524B0D57D"
    "5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB6"
    "94B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73", 16)
g, k = 2, 3
USER = "Operator.One"
PASSWORD = "S3cr3t-Pass"
SALT = bytes([0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A])


def H(*parts):
    return hashlib.sha1(b"".join(parts)).digest()


def short(n):
    return n.to_bytes((n.bit_length() + 7) // 8, "big")


def pattern(mul, add):
    return bytes((i * mul + add) & 0xFF for i in range(256))


def secret(p):
    return int.from_bytes(p, "big") & ((1 << N.bit_length()) - 1)


def mgf1(seed, length):
    out, counter = b"", 0
    while len(out) < length:
        out += H(seed, counter.to_bytes(4, "big"))
        counter += 1
    return out[:length]


x = int.from_bytes(H(SALT, H((USER + ":").lower().encode(), PASSWORD.encode())), "big")
v = pow(g, x, N)
SEARCH = [(mul, add) for mul in range(3, 64, 2) for add in range(256)]
a_bytes = next(pattern(m, d) for m, d in SEARCH if pow(g, secret(pattern(m, d)), N) < 1 << 2040)
A = pow(g, secret(a_bytes), N)
for mul, add in SEARCH:
    b_bytes = pattern(mul, add)
    b = secret(b_bytes)
    B = (pow(g, b, N) + k * v) % N
    u = int.from_bytes(H(short(A), short(B)), "big")
    S = pow((A * pow(v, u, N)) % N, b, N)
    if S < 1 << 2040 and B >= 1 << 2040 and u != 0:
        break
assert S < 1 << 2040
assert pow((B - k * pow(g, x, N)) % N, secret(a_bytes) + u * x, N) == S
M1 = H(short(A), short(B), short(S))
M2 = H(short(A), M1, short(S))
rows = [
    ("a_random", a_bytes), ("b_random", b_bytes), ("verifier", v.to_bytes(256, "big")),
    ("challenge", B.to_bytes(256, "big") + SALT),
    ("response", A.to_bytes(256, "big") + M1 + bytes(64 - len(M1))),
    ("server_proof", M2), ("key_seal1", mgf1(short(S), 32)), ("key_seal2", short(S)),
]
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "key_agreement_vector.txt"), "w") as f:
    f.write(f"# user {USER} password {PASSWORD}; written by key_agreement_vector.py\n")
    for name, value in rows:
        f.write(f"{name} {value.hex()}\n")
