# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
"""Reads an exported file with python3-cryptography and checks that its key is the source key.

Usage: read_pkcs12.py FORMAT FILE PASSWORD-FILE|- SOURCE-KEY.pem SOURCE-CERT.der
FORMAT is pkcs12 or pem-with-key; "-" stands for no password. Exit status 0 when the file holds
the source certificate and a key equal to the source key.
"""
import sys

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.serialization import pkcs12


def private_der(key) -> bytes:
    return key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def main() -> int:
    kind, path, password_file, source_key, source_cert = sys.argv[1:6]
    password = None
    if password_file != "-":
        with open(password_file, "rb") as handle:
            password = handle.read().split(b"\n")[0]
    with open(path, "rb") as handle:
        data = handle.read()
    with open(source_key, "rb") as handle:
        expected_key = serialization.load_pem_private_key(handle.read(), password=None)
    with open(source_cert, "rb") as handle:
        expected_cert = x509.load_der_x509_certificate(handle.read())
    if kind == "pkcs12":
        key, cert, _ = pkcs12.load_key_and_certificates(data, password)
    else:
        cert = x509.load_pem_x509_certificate(data)
        key = serialization.load_pem_private_key(data, password=password)
    if cert != expected_cert:
        print("the certificate differs", file=sys.stderr)
        return 1
    if private_der(key) != private_der(expected_key):
        print("the key differs", file=sys.stderr)
        return 1
    return 0


sys.exit(main())
