#include "NombreX509.h"

#include <QStringDecoder>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Every reader here walks its text once, each character looked at a bounded number of times: a
// registration is read for every row of a serial on every message, and a text that grows must
// not make a message cost ever more.

namespace {

// Short names of our own one-line form. Our own table: "SN" is the serial-number attribute
// (2.5.4.5), where a RUC is kept, not the surname.
struct AttrName {
    const char* oid;
    const char* shortName;
};
constexpr AttrName kAttrNames[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SURNAME"},
    {"2.5.4.5", "SN"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "ST"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "T"},
    {"2.5.4.42", "G"},
    {"2.5.4.43", "I"},
    {"2.5.4.46", "DNQ"},
    {"2.5.4.97", "OI"},
    {"1.2.840.113549.1.9.1", "E"},
    {"0.9.2342.19200300.100.1.25", "DC"},
    {"0.9.2342.19200300.100.1.1", "UID"},
};

using Tipo = std::shared_ptr<ASN1_OBJECT>;

// One attribute of a registered name: its type and its value's bytes, as a string of that type.
struct Atributo {
    Tipo tipo;
    QByteArray valor;
    int asn1 = V_ASN1_UTF8STRING;
};
using Rdn = std::vector<Atributo>;

// Attributes of names whose OpenSSL names are read in any letter case, as a line copied in
// capitals still names them; any other object is read as OpenSSL spells it, or by its number.
constexpr int kTiposDeNombre[] = {NID_commonName,
                                  NID_surname,
                                  NID_serialNumber,
                                  NID_countryName,
                                  NID_localityName,
                                  NID_stateOrProvinceName,
                                  NID_streetAddress,
                                  NID_organizationName,
                                  NID_organizationalUnitName,
                                  NID_title,
                                  NID_description,
                                  NID_businessCategory,
                                  NID_postalCode,
                                  NID_givenName,
                                  NID_initials,
                                  NID_generationQualifier,
                                  NID_dnQualifier,
                                  NID_pseudonym,
                                  NID_organizationIdentifier,
                                  NID_pkcs9_emailAddress,
                                  NID_domainComponent,
                                  NID_userId,
                                  NID_name,
                                  NID_x500UniqueIdentifier,
                                  NID_jurisdictionCountryName,
                                  NID_jurisdictionStateOrProvinceName,
                                  NID_jurisdictionLocalityName,
                                  NID_role,
                                  NID_postalAddress,
                                  NID_telephoneNumber};

// No attribute type anyone registers is longer, not even by its number; OpenSSL reads a dotted
// number in time that grows with the square of its length.
constexpr qsizetype kLargoMaximoDeTipo = 128;

bool caracterDeTipo(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool blanco(char c) {
    return c == ' ' || c == '\t';
}

// Our own one-line form reads its table first: there "SN" is the serial number, while OpenSSL's
// forms call the surname so.
Tipo tipoDeAtributo(const QByteArray& texto, bool tablaPropia) {
    if (texto.isEmpty() || texto.size() > kLargoMaximoDeTipo ||
        !std::all_of(texto.begin(), texto.end(), caracterDeTipo))
        return nullptr;
    const auto tipo = [](ASN1_OBJECT* o) { return o ? Tipo(o, ASN1_OBJECT_free) : nullptr; };
    if (tablaPropia)
        for (const AttrName& a : kAttrNames)
            if (qstricmp(a.shortName, texto.constData()) == 0)
                return tipo(OBJ_txt2obj(a.oid, 1));
    for (const int nid : kTiposDeNombre)
        if (qstricmp(OBJ_nid2sn(nid), texto.constData()) == 0 ||
            qstricmp(OBJ_nid2ln(nid), texto.constData()) == 0)
            return tipo(OBJ_dup(OBJ_nid2obj(nid)));
    Tipo t = tipo(OBJ_txt2obj(texto.constData(), 0));
    ERR_clear_error();
    return t;
}

// UTF-8 read whole: QString::fromUtf8 drops a byte order mark that starts the text, and a value
// may start with one as with any other character. *valido: whether the bytes are UTF-8.
QString utf8Entero(QByteArrayView bytes, bool* valido = nullptr) {
    QStringDecoder d(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString t = d.decode(bytes);
    if (valido)
        *valido = !d.hasError();
    return t;
}

// A piece of the registration for a message; a long one is cut, since it only shows where.
QString comillado(const QByteArray& texto) {
    constexpr qsizetype kMostrado = 60;
    const QString t = utf8Entero(texto);
    return QStringLiteral("«%1»").arg(t.size() > kMostrado ? t.left(kMostrado) + QChar(0x2026) : t);
}

// Why a type that is no attribute type is not one.
QString tipoDesconocido(const QByteArray& nombre) {
    if (nombre.size() > kLargoMaximoDeTipo)
        return QStringLiteral("%1 no es un tipo de atributo: tiene %2 caracteres")
            .arg(comillado(nombre))
            .arg(nombre.size());
    return QStringLiteral("%1 no es un tipo de atributo conocido").arg(comillado(nombre));
}

int valorHex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The escape whose backslash is at s[i]: two hexadecimal digits are one byte, a character that
// RFC 2253 escapes (or a blank) is itself.
bool leoEscape(const QByteArray& s, qsizetype& i, QByteArray* valor, QString* porque) {
    if (i + 2 < s.size() && valorHex(s[i + 1]) >= 0 && valorHex(s[i + 2]) >= 0) {
        *valor += char(valorHex(s[i + 1]) * 16 + valorHex(s[i + 2]));
        i += 3;
        return true;
    }
    if (i + 1 < s.size() && s[i + 1] != '\0' && std::strchr(",+\"\\<>;=# ", s[i + 1])) {
        *valor += s[i + 1];
        i += 2;
        return true;
    }
    *porque = QStringLiteral("la barra invertida de %1 no escapa nada").arg(comillado(s.mid(i, 3)));
    return false;
}

// A value written "#" and the hexadecimal of its DER encoding, as OpenSSL writes a string of a
// type it does not print.
bool valorDer(const QByteArray& hex, Atributo* a) {
    const QByteArray der = QByteArray::fromHex(hex);
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<ASN1_TYPE, decltype(&ASN1_TYPE_free)> t(d2i_ASN1_TYPE(nullptr, &p, der.size()),
                                                            &ASN1_TYPE_free);
    ERR_clear_error();
    const unsigned long cadenas = B_ASN1_UTF8STRING | B_ASN1_PRINTABLESTRING | B_ASN1_T61STRING |
                                  B_ASN1_IA5STRING | B_ASN1_NUMERICSTRING | B_ASN1_UNIVERSALSTRING |
                                  B_ASN1_BMPSTRING;
    if (!t || p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size() ||
        !(ASN1_tag2bit(t->type) & cadenas))
        return false;
    const ASN1_STRING* v = t->value.asn1_string;
    a->asn1 = t->type;
    a->valor =
        QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)), ASN1_STRING_length(v));
    return true;
}

// A name in the forms OpenSSL escapes: RFC 2253's ("," and "+" between attributes, no quotes)
// or its one-line form (" = ", ", " and " + ", a value that holds a special character in double
// quotes). The RDNs in the order written.
bool leoEscapado(const QByteArray& s, bool rfc2253, std::vector<Rdn>* rdns, QString* porque) {
    const qsizetype n = s.size();
    qsizetype i = 0;
    const auto blancos = [&] {
        while (i < n && blanco(s[i]))
            ++i;
    };
    const auto finDeValor = [&](qsizetype j) {
        while (j < n && blanco(s[j]))
            ++j;
        return j >= n || s[j] == ',' || s[j] == '+';
    };
    Rdn rdn;
    blancos();
    for (;;) {
        const qsizetype inicio = i;
        while (i < n && caracterDeTipo(s[i]))
            ++i;
        const QByteArray nombre = s.mid(inicio, i - inicio);
        blancos();
        if (nombre.isEmpty() || i >= n || s[i] != '=') {
            *porque =
                QStringLiteral("%1 no es de la forma TIPO=valor").arg(comillado(s.mid(inicio)));
            return false;
        }
        ++i;
        blancos();
        Atributo a;
        a.tipo = tipoDeAtributo(nombre, false);
        if (!a.tipo) {
            *porque = tipoDesconocido(nombre);
            return false;
        }
        if (i < n && s[i] == '#' && finDeValor(i + 1)) {
            // OpenSSL leaves a value that is "#" alone unescaped; no DER encoding is empty.
            a.valor = "#";
            ++i;
        } else if (i < n && s[i] == '#') {
            const qsizetype h = ++i;
            while (i < n && valorHex(s[i]) >= 0)
                ++i;
            if (!valorDer(s.mid(h, i - h), &a)) {
                *porque = QStringLiteral("el valor en hexadecimal de %1 no se puede leer")
                              .arg(comillado(nombre));
                return false;
            }
        } else if (!rfc2253 && i < n && s[i] == '"') {
            for (++i; i < n && s[i] != '"';) {
                if (s[i] != '\\')
                    a.valor += s[i++];
                else if (!leoEscape(s, i, &a.valor, porque))
                    return false;
            }
            if (i >= n) {
                *porque = QStringLiteral("las comillas del valor de %1 no se cierran")
                              .arg(comillado(nombre));
                return false;
            }
            ++i;
        } else {
            // Blanks that end the value are the separator's, unless escaped.
            qsizetype significativo = 0;
            while (i < n && s[i] != ',' && s[i] != '+') {
                const char c = s[i];
                if (c == '\\') {
                    if (!leoEscape(s, i, &a.valor, porque))
                        return false;
                    significativo = a.valor.size();
                } else if (c == '"' || c == '<' || c == '>' || c == ';') {
                    *porque = QStringLiteral("el valor de %1 tiene %2 sin escapar")
                                  .arg(comillado(nombre), comillado(QByteArray(1, c)));
                    return false;
                } else {
                    a.valor += c;
                    ++i;
                    if (!blanco(c))
                        significativo = a.valor.size();
                }
            }
            a.valor.truncate(significativo);
        }
        blancos();
        rdn.push_back(std::move(a));
        if (i >= n)
            break;
        if (s[i] != ',' && s[i] != '+') {
            *porque = QStringLiteral("sobra %1 después del valor de %2")
                          .arg(comillado(s.mid(i)), comillado(nombre));
            return false;
        }
        if (s[i] == ',') {
            rdns->push_back(std::move(rdn));
            rdn.clear();
        }
        ++i;
        blancos();
        if (i >= n) {
            *porque = QStringLiteral("termina en un separador");
            return false;
        }
    }
    rdns->push_back(std::move(rdn));
    return true;
}

// The end of an attribute type and its "=" that start at s[i] (the start of its value), or -1.
qsizetype tipoEIgual(const QByteArray& s, qsizetype i, bool tablaPropia, Tipo* tipo) {
    qsizetype j = i;
    while (j < s.size() && caracterDeTipo(s[j]))
        ++j;
    if (j == i || j >= s.size() || s[j] != '=')
        return -1;
    Tipo t = tipoDeAtributo(s.mid(i, j - i), tablaPropia);
    if (!t)
        return -1;
    if (tipo)
        *tipo = std::move(t);
    return j + 1;
}

// Where a value of the forms that write values as they are ends: at the next separator that a
// type and "=" follow (our own form: "/" before a new RDN, "+" before another attribute of the
// same one; the utf8 form: ", " and " + "), or at the end of the text.
struct Corte {
    qsizetype fin = 0;
    qsizetype tipo = -1; // where the next type starts; -1 at the end of the text
    bool mismoRdn = false;
};

Corte siguienteCorte(const QByteArray& s, qsizetype desde, bool barras) {
    const qsizetype n = s.size();
    for (qsizetype i = desde; i < n;) {
        const char c = s[i];
        if (barras) {
            if ((c == '/' || c == '+') && tipoEIgual(s, i + 1, true, nullptr) >= 0)
                return {i, i + 1, c == '+'};
            ++i;
        } else if (c == ',') {
            qsizetype j = i + 1;
            while (j < n && blanco(s[j]))
                ++j;
            if (j > i + 1 && tipoEIgual(s, j, false, nullptr) >= 0)
                return {i, j, false};
            ++i;
        } else if (blanco(c)) {
            // A run of blanks is looked at once, from its first blank, where a value would end.
            qsizetype j = i;
            while (j < n && blanco(s[j]))
                ++j;
            if (j < n && s[j] == '+') {
                qsizetype k = j + 1;
                while (k < n && blanco(s[k]))
                    ++k;
                if (k > j + 1 && tipoEIgual(s, k, false, nullptr) >= 0)
                    return {i, k, true};
            }
            i = j;
        } else {
            ++i;
        }
    }
    return {n, -1, false};
}

// Whether an unescaped separator of the utf8 form is in the text.
bool conSeparadorUtf8(const QByteArray& s) {
    for (Corte c = siguienteCorte(s, 0, false); c.tipo >= 0; c = siguienteCorte(s, c.tipo, false)) {
        if (c.mismoRdn)
            return true;
        qsizetype barras = 0;
        while (c.fin - barras > 0 && s[c.fin - barras - 1] == '\\')
            ++barras;
        if (barras % 2 == 0)
            return true;
    }
    return false;
}

// Whether an unescaped "," or "+" that an attribute type and "=" follow is in the text: it
// reads as several attributes, so when it cannot be read as a name it is none, never one
// attribute with separators inside.
bool conSeparador(const QByteArray& s) {
    const qsizetype n = s.size();
    qsizetype barras = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = s[i];
        if ((c == ',' || c == '+') && barras % 2 == 0) {
            qsizetype j = i + 1;
            while (j < n && blanco(s[j]))
                ++j;
            const qsizetype t = j;
            while (j < n && caracterDeTipo(s[j]))
                ++j;
            const QByteArray tipo = s.mid(t, j - t);
            while (j < n && blanco(s[j]))
                ++j;
            if (j < n && s[j] == '=' && tipoDeAtributo(tipo, false))
                return true;
        }
        barras = c == '\\' ? barras + 1 : 0;
    }
    return false;
}

// A name in the forms that write values as they are: our own one-line form (barras: "/" before
// every RDN, "+" inside one) or OpenSSL's utf8 form (", " and " + "). A value runs up to the
// next separator that a type and "=" follow.
bool leoSinEscapes(const QByteArray& s, bool barras, std::vector<Rdn>* rdns, QString* porque) {
    const qsizetype n = s.size();
    Tipo tipo;
    const qsizetype primero = barras ? 1 : 0;
    qsizetype v = tipoEIgual(s, primero, barras, &tipo);
    if (v < 0) {
        qsizetype j = primero;
        while (j < n && caracterDeTipo(s[j]))
            ++j;
        *porque = j < n && s[j] == '=' && j > primero
                      ? tipoDesconocido(s.mid(primero, j - primero))
                      : QStringLiteral("%1 no es de la forma TIPO=valor").arg(comillado(s));
        return false;
    }
    Rdn rdn;
    for (;;) {
        const Corte c = siguienteCorte(s, v, barras);
        rdn.push_back(Atributo{tipo, s.mid(v, c.fin - v)});
        if (c.tipo < 0)
            break;
        if (!c.mismoRdn) {
            rdns->push_back(std::move(rdn));
            rdn.clear();
        }
        v = tipoEIgual(s, c.tipo, barras, &tipo);
    }
    rdns->push_back(std::move(rdn));
    return true;
}

// OpenSSL's one-line form writes blanks around the "=" of every attribute.
bool formaDeUnaLinea(const QByteArray& s) {
    qsizetype j = 0;
    while (j < s.size() && caracterDeTipo(s[j]))
        ++j;
    if (j == 0 || j >= s.size() || !blanco(s[j]))
        return false;
    while (j < s.size() && blanco(s[j]))
        ++j;
    return j < s.size() && s[j] == '=';
}

// The white space that X.509 ignores around a value: ASCII's alone. Any other space (a
// no-break space, an ideographic one, a line separator) is a character of the value, and a
// name that holds it is another name.
bool blancoAlrededor(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// The text without the blanks around it, but for a blank that a backslash escapes: RFC 2253
// writes a value's last blank so, and it belongs to the value.
QString sinBlancosAlrededor(const QString& t) {
    qsizetype inicio = 0;
    qsizetype fin = t.size();
    while (inicio < fin && blancoAlrededor(t[inicio]))
        ++inicio;
    while (fin > inicio && blancoAlrededor(t[fin - 1]))
        --fin;
    qsizetype barras = 0;
    while (fin - barras > inicio && t[fin - barras - 1] == QLatin1Char('\\'))
        ++barras;
    if (barras % 2 == 1 && fin < t.size())
        ++fin;
    return t.mid(inicio, fin - inicio);
}

} // namespace

QString ValorDeAtributo(const X509_NAME_ENTRY* entry) {
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (n < 0) {
        ERR_clear_error();
        return QString();
    }
    const QString v = utf8Entero(QByteArrayView(reinterpret_cast<const char*>(utf8), n));
    OPENSSL_free(utf8);
    return v;
}

QString NombreEnUnaLinea(const X509_NAME* name) {
    QString out;
    int rdnAnterior = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        char oid[128] = {};
        OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(e), 1);
        QString type = QString::fromLatin1(oid);
        for (const AttrName& a : kAttrNames)
            if (qstrcmp(a.oid, oid) == 0)
                type = QString::fromLatin1(a.shortName);
        const int rdn = X509_NAME_ENTRY_set(e);
        out += QLatin1Char(rdn == rdnAnterior ? '+' : '/') + type + QLatin1Char('=') +
               ValorDeAtributo(e);
        rdnAnterior = rdn;
    }
    return out;
}

bool IssuerRegistered(const QString& registered) {
    return !sinBlancosAlrededor(registered).isEmpty();
}

X509NamePtr RegisteredIssuer(const QString& registered, QString* why) {
    const auto falla = [why](const QString& porque) {
        if (why)
            *why = porque;
        return X509NamePtr();
    };
    if (registered.contains(QChar(0)))
        return falla(QStringLiteral("tiene un carácter nulo"));
    QString text = sinBlancosAlrededor(registered);
    static const QLatin1String kPrefijo("issuer=");
    if (text.startsWith(kPrefijo, Qt::CaseInsensitive))
        text = sinBlancosAlrededor(text.mid(kPrefijo.size()));
    if (text.isEmpty())
        return falla(QStringLiteral("está vacío"));
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return falla(QStringLiteral("tiene más de una línea"));
    const QByteArray s = text.toUtf8();
    std::vector<Rdn> rdns;
    QString porque;
    bool ok = false;
    if (s.startsWith('/')) {
        ok = leoSinEscapes(s, true, &rdns, &porque);
    } else if (formaDeUnaLinea(s)) {
        ok = leoEscapado(s, false, &rdns, &porque);
    } else if (conSeparadorUtf8(s)) {
        ok = leoSinEscapes(s, false, &rdns, &porque);
    } else {
        // RFC 2253 writes the last RDN first. What it cannot read is the utf8 form of a single
        // attribute, whose value is written as it is, only when no separator is in it.
        ok = leoEscapado(s, true, &rdns, &porque);
        if (ok) {
            std::reverse(rdns.begin(), rdns.end());
        } else if (!conSeparador(s)) {
            rdns.clear();
            QString otro;
            ok = leoSinEscapes(s, false, &rdns, &otro);
        }
    }
    if (!ok)
        return falla(porque);
    X509NamePtr name(X509_NAME_new());
    if (!name)
        return falla(QStringLiteral("no hay memoria para leerlo"));
    for (const Rdn& rdn : rdns) {
        bool nuevoRdn = true;
        for (const Atributo& a : rdn) {
            char tipo[128] = {};
            OBJ_obj2txt(tipo, sizeof tipo, a.tipo.get(), 0);
            bool utf8 = true;
            if (a.asn1 == V_ASN1_UTF8STRING &&
                (utf8Entero(a.valor, &utf8).toUtf8() != a.valor || !utf8))
                return falla(QStringLiteral("el valor de %1 no es texto UTF-8")
                                 .arg(comillado(QByteArray(tipo))));
            const int added = X509_NAME_add_entry_by_OBJ(
                name.get(), a.tipo.get(), a.asn1,
                reinterpret_cast<const unsigned char*>(a.valor.constData()), int(a.valor.size()),
                -1, nuevoRdn ? 0 : -1);
            ERR_clear_error();
            if (added != 1)
                return falla(QStringLiteral("el valor de %1 no cabe en un nombre X.509")
                                 .arg(comillado(QByteArray(tipo))));
            nuevoRdn = false;
        }
    }
    return name;
}

bool IssuerIs(X509* cert, const QString& registered, QString* why) {
    QString porque;
    const X509NamePtr name = RegisteredIssuer(registered, &porque);
    if (why)
        *why = porque;
    if (!cert || !name)
        return false;
    const bool same = X509_NAME_cmp(name.get(), X509_get_issuer_name(cert)) == 0;
    ERR_clear_error();
    return same;
}
