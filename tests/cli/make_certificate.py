# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
"""Writes a self-signed DER certificate with a chosen validity period and common name.

Usage: make_certificate.py OUT.crt KEY.pem COMMON-NAME NOT-BEFORE NOT-AFTER [ca]
The times are seconds since 1970-01-01 UTC; the common name is taken as UTF-8 bytes, escapes
and all. With "ca" the certificate is a certification authority (basic constraints cA, key usage
keyCertSign), as a root is. Made with python3-cryptography, independently of the program under
test.
"""
import datetime
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ed25519
from cryptography.x509.oid import NameOID


def main() -> None:
    out, key_file, common_name, not_before, not_after = sys.argv[1:6]
    with open(key_file, "rb") as handle:
        key = serialization.load_pem_private_key(handle.read(), password=None)
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME,
                                         common_name.encode("utf-8", "surrogateescape")
                                         .decode("utf-8"))])
    utc = datetime.timezone.utc
    builder = (x509.CertificateBuilder()
               .subject_name(name).issuer_name(name)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(datetime.datetime.fromtimestamp(int(not_before), utc))
               .not_valid_after(datetime.datetime.fromtimestamp(int(not_after), utc))
               .add_extension(x509.SubjectAlternativeName([x509.DNSName("host.example")]),
                              critical=False))
    if sys.argv[6:7] == ["ca"]:
        builder = (builder
                   .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                   .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False,
                                                key_encipherment=False, data_encipherment=False,
                                                key_agreement=False, key_cert_sign=True,
                                                crl_sign=True, encipher_only=False,
                                                decipher_only=False), critical=True))
    digest = None if isinstance(key, ed25519.Ed25519PrivateKey) else hashes.SHA256()
    certificate = builder.sign(key, digest)
    with open(out, "wb") as handle:
        handle.write(certificate.public_bytes(serialization.Encoding.DER))


main()
