# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
"""Reads the certificates of an exported file with python3-cryptography, in the order it holds them.

Usage: read_chain.py FORMAT FILE PASSWORD-FILE|-
FORMAT is pkcs12 (the certificate, then the other certificates) or pem (every certificate of the
PEM text); "-" stands for no password. Prints the common name of each certificate, one a line.
"""
import sys

from cryptography import x509
from cryptography.hazmat.primitives.serialization import pkcs12
from cryptography.x509.oid import NameOID


def pem_certificates(data: bytes) -> list:
    """load_pem_x509_certificates where the library has it (cryptography 39 and later); with
    Debian 12's, each CERTIFICATE block in turn, other blocks passed over."""
    load_all = getattr(x509, "load_pem_x509_certificates", None)
    if load_all is not None:
        return load_all(data)
    begin, end = b"-----BEGIN CERTIFICATE-----", b"-----END CERTIFICATE-----"
    certificates = []
    start = data.find(begin)
    while start >= 0:
        stop = data.index(end, start) + len(end)
        certificates.append(x509.load_pem_x509_certificate(data[start:stop]))
        start = data.find(begin, stop)
    return certificates


def common_name(cert: x509.Certificate) -> str:
    return cert.subject.get_attributes_for_oid(NameOID.COMMON_NAME)[-1].value


def main() -> int:
    kind, path, password_file = sys.argv[1:4]
    password = None
    if password_file != "-":
        with open(password_file, "rb") as handle:
            password = handle.read().split(b"\n")[0]
    with open(path, "rb") as handle:
        data = handle.read()
    if kind == "pkcs12":
        key, cert, others = pkcs12.load_key_and_certificates(data, password)
        if key is None:
            print("the file holds no key", file=sys.stderr)
            return 1
        certificates = [cert] + list(others)
    else:
        certificates = pem_certificates(data)
    for cert in certificates:
        print(common_name(cert))
    return 0


sys.exit(main())
