#pragma once
// X.509 names as text: our own one-line form of a name, and an issuer as an operator registers
// it (the line the openssl tool prints, in any of its forms, or our own), read back as a name
// and compared as X.509 compares names.
#include <QString>

#include <memory>

#include <openssl/x509.h>

struct X509NameDeleter {
    void operator()(X509_NAME* p) const { X509_NAME_free(p); }
};
using X509NamePtr = std::unique_ptr<X509_NAME, X509NameDeleter>;

// The value of one attribute of a name as text (empty when it cannot be read as text).
QString ValorDeAtributo(const X509_NAME_ENTRY* entry);

// Our own one-line form of a name: "/" + type + "=" + value before the first attribute of every
// RDN, "+" + type + "=" + value before each further attribute of a multi-valued RDN (as RFC 2253
// joins them), types by a fixed table where "SN" is the serial number (2.5.4.5), else by number.
// Values are written as they are.
QString NombreEnUnaLinea(const X509_NAME* name);

// The issuer an operator registered as text, read as one X.509 name. The text is the line that
// `openssl x509 -noout -issuer` prints, with or without "issuer=": its default form, or with
// -nameopt oneline, oneline,-esc_msb, utf8 or RFC2253 (escapes read as RFC 2253 writes them, its
// order last RDN first), or our own one-line form (NombreEnUnaLinea). The utf8 form and our own
// leave separators inside values unescaped: they are split at every separator that an attribute
// type and "=" follow. ASCII blanks around the text go, an escaped one stays; any other white
// space is part of the value it starts or ends. A text that reads as no name in any form is
// refused, never taken for one attribute with separators inside: null, with why in Spanish.
// Read in one pass, in time linear in its length.
X509NamePtr RegisteredIssuer(const QString& registered, QString* why = nullptr);
// Whether the text registers an issuer at all: one of ASCII blanks alone registers none.
bool IssuerRegistered(const QString& registered);
// Whether the certificate's issuer is the registered one, compared as X.509 compares names:
// letter case of ASCII, runs of blanks and string types do not count, any other difference
// does. False when the text is empty or not one name (*why then tells why).
bool IssuerIs(X509* cert, const QString& registered, QString* why = nullptr);
