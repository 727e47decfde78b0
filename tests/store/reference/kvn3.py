#!/usr/bin/python3
"""Version-3 archives read and written with PyNaCl (libsodium) alone, following
docs/archive-format-v3.md and nothing of the program's code.

    kvn3.py decrypt FILE PASSWORD          prints the text (bytes as stored) to stdout
    kvn3.py encrypt PASSWORD SALT NONCE OPS MEMKIB TEXT
                                           prints the archive as hex (SALT, NONCE in hex)

Exit codes of decrypt: 0 text printed, 5 not a version-3 archive, 6 wrong password,
7 damaged.
"""
import struct
import sys

import nacl.bindings as sodium
import nacl.encoding
import nacl.hash
import nacl.pwhash

MAGIC = b"TESSAVELDRIMOOR"
HEADER_SIZE = 100


def keys(password, salt, ops, memory_kib):
    master = nacl.pwhash.argon2id.kdf(32, password, salt, opslimit=ops, memlimit=memory_kib * 1024)
    sub = lambda label: nacl.hash.blake2b(label, digest_size=32, key=master, encoder=nacl.encoding.RawEncoder)
    return sub(b"Tessaveldrimoor header key"), sub(b"Tessaveldrimoor text key")


def header_check(header_key, header):
    return nacl.hash.blake2b(header[:68], digest_size=32, key=header_key, encoder=nacl.encoding.RawEncoder)


def decrypt(data, password):
    if len(data) < 16 or data[:15] != MAGIC or data[15] != 3:
        return 5, b""
    if len(data) < HEADER_SIZE + 16 or data[16] != 1 or data[17] != 1 or data[18:20] != b"\0\0":
        return 7, b""
    ops, memory_kib = struct.unpack_from("<II", data, 20)
    salt, nonce, check = data[28:44], data[44:68], data[68:100]
    header_key, text_key = keys(password, salt, ops, memory_kib)
    if header_check(header_key, data) != check:
        return 6, b""
    try:
        text = sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(data[HEADER_SIZE:], data[:HEADER_SIZE], nonce, text_key)
    except Exception:
        return 7, b""
    return 0, text


def encrypt(password, salt, nonce, ops, memory_kib, text):
    header_key, text_key = keys(password, salt, ops, memory_kib)
    header = MAGIC + bytes([3, 1, 1, 0, 0]) + struct.pack("<II", ops, memory_kib) + salt + nonce
    header += header_check(header_key, header)
    return header + sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(text, header, nonce, text_key)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "decrypt":
        with open(sys.argv[2], "rb") as f:
            code, text = decrypt(f.read(), sys.argv[3].encode())
        sys.stdout.buffer.write(text)
        return code
    if len(sys.argv) == 8 and sys.argv[1] == "encrypt":
        archive = encrypt(sys.argv[2].encode(), bytes.fromhex(sys.argv[3]), bytes.fromhex(sys.argv[4]),
                          int(sys.argv[5]), int(sys.argv[6]), sys.argv[7].encode())
        print(archive.hex())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
