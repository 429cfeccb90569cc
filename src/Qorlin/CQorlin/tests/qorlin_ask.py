"""A python program of the client library's, through ctypes (a test fixture):

    qorlin_ask.py MODULE LIBRARY END NAME=VALUE...

Loads the native module MODULE first ("-" for none), then the client library
LIBRARY, asks for a password with the request attributes given and prints
"password: <value>" or "error: <text>". It ends as END says: "terminate"
ends the library's environment (QRLN_TerminateEnv, exported by its C++ name)
before python ends, "exit" leaves that to the end of the process. Exits
with 0, or 3 after a failed request.
"""
import ctypes
import sys

if sys.argv[1] != "-":
    ctypes.CDLL(sys.argv[1])
q = ctypes.CDLL(sys.argv[2])
q.QRLN_CreateRequest.restype = ctypes.c_void_p
q.QRLN_CreateRequest.argtypes = [ctypes.c_char_p]
q.QRLN_SetAttribute.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
q.QRLN_GetPassword.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
q.QRLN_GetAttribute.restype = ctypes.POINTER(ctypes.c_char_p)
q.QRLN_GetAttribute.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
q.QRLN_GetErrorMsg.restype = ctypes.c_char_p
q.QRLN_GetErrorMsg.argtypes = [ctypes.c_void_p]
request = q.QRLN_CreateRequest(b"Password")
for attribute in sys.argv[4:]:
    name, value = attribute.split("=", 1)
    q.QRLN_SetAttribute(request, name.encode(), value.encode())
response = ctypes.c_void_p()
failed = q.QRLN_GetPassword(request, ctypes.byref(response)) != 0
if failed:
    print("error:", q.QRLN_GetErrorMsg(request).decode())
else:
    print("password:", q.QRLN_GetAttribute(response, b"Password")[0].decode())
if sys.argv[3] == "terminate":
    getattr(q, "_Z17QRLN_TerminateEnvv")()
sys.exit(3 if failed else 0)
