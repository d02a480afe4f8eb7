/*
 * Loads X.509 certificates and their private keys from files, from a per-user store folder and
 * from base64 text, reads their dates, serial and names, and signs XML with them. TX509Certificate
 * holds one TCertEntry, and take refills its cached fields through cargo_datos each time a new
 * entry is installed. TX509Signer borrows such a certificate through AssignX509Certificate and
 * signs with libxmlsec as an enveloped RSA-SHA1 signature. It reuses the key it loaded until the
 * certificate or key pointer changes, and the first signing initializes the XML libraries once per
 * process. One SignXml form splices the signature into the caller's text as it stands; the other
 * rewrites the caller's parsed document. Firmador_extermo sends the text to a remote signer
 * instead.
 */
#include "x509cert.h"

#include "HttpsClient.h"
#include "SoapFirmaCorreo.h"
#include "SoapFirmaVeltrano.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>

#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace {

// Frees an OpenSSL BIO when its owner leaves scope.
struct BioDeleter {
    void operator()(BIO* p) const { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// The BIO reads the array in place, so the data must outlive it. Each use here drops the BIO
// before the array.
BioPtr memBio(const QByteArray& data) {
    return BioPtr(BIO_new_mem_buf(data.constData(), static_cast<int>(data.size())));
}

// Copies what a memory BIO holds; the BIO keeps ownership of its buffer.
QByteArray bioBytes(BIO* bio) {
    char* p = nullptr;
    const long n = BIO_get_mem_data(bio, &p);
    return QByteArray(p, static_cast<qsizetype>(n));
}

// Never prompt on a terminal for a pass phrase: an encrypted key is simply not loaded.
int noPassword(char*, int, int, void*) {
    return 0;
}

// ASN.1 times are UTC and the result is in local time. An absent or unreadable time gives an
// invalid QDateTime.
QDateTime asn1ToDateTime(const ASN1_TIME* t) {
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return QDateTime();
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC)
        .toLocalTime();
}

// A key counts only when it belongs to the certificate.
void keepMatchingKey(TCertEntry& e) {
    // A key that does not match is dropped rather than failing the load, so the entry stays usable
    // as a certificate only. Leftover OpenSSL errors are cleared so they do not show up in later
    // calls.
    if (e.key && X509_check_private_key(e.cert.get(), e.key.get()) != 1)
        e.key.reset();
    ERR_clear_error();
}

// Parses DER PKCS#12 with the given password and discards the extra CA certificates. On success
// out owns the certificate and key, and the friendly name comes from the certificate's alias when
// it has one.
bool loadPkcs12(const QByteArray& data, const QByteArray& pass, TCertEntry& out) {
    PKCS12* p12 = nullptr;
    {
        BioPtr bio = memBio(data);
        p12 = d2i_PKCS12_bio(bio.get(), nullptr);
    }
    if (!p12) {
        ERR_clear_error();
        return false;
    }
    EVP_PKEY* pkey = nullptr;
    X509* x = nullptr;
    STACK_OF(X509)* ca = nullptr;
    // PKCS12_parse may fill pkey or x even when it fails, so both are freed on that path.
    const int ok = PKCS12_parse(p12, pass.constData(), &pkey, &x, &ca);
    PKCS12_free(p12);
    sk_X509_pop_free(ca, X509_free);
    if (ok != 1 || !x) {
        EVP_PKEY_free(pkey);
        X509_free(x);
        ERR_clear_error();
        return false;
    }
    out.cert.reset(x);
    out.key.reset(pkey);
    int len = 0;
    const unsigned char* alias = X509_alias_get0(x, &len);
    if (alias && len > 0)
        out.friendlyName = QString::fromUtf8(reinterpret_cast<const char*>(alias), len);
    keepMatchingKey(out);
    return true;
}

// A PEM certificate, optionally followed by its key, or a DER certificate.
bool loadPemOrDer(const QByteArray& data, TCertEntry& out) {
    // Tries PEM first and DER second, each with a fresh BIO, since the first read consumes its
    // BIO. The key is then looked for in the same text as PEM; an encrypted or absent key leaves
    // the entry without one.
    X509* x = nullptr;
    {
        BioPtr bio = memBio(data);
        x = PEM_read_bio_X509(bio.get(), nullptr, noPassword, nullptr);
    }
    if (!x) {
        BioPtr bio = memBio(data);
        x = d2i_X509_bio(bio.get(), nullptr);
    }
    ERR_clear_error();
    if (!x)
        return false;
    out.cert.reset(x);
    BioPtr bio = memBio(data);
    out.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr));
    keepMatchingKey(out);
    return true;
}

// Chooses the parser by extension: .p12 and .pfx as PKCS#12 with an empty password, anything else
// as PEM or DER. An entry without a friendly name takes the file name without its last extension.
bool loadFileEntry(const QString& path, TCertEntry& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool ok = false;
    if (suffix == QLatin1String("p12") || suffix == QLatin1String("pfx"))
        ok = loadPkcs12(data, QByteArray(""), out);
    else
        ok = loadPemOrDer(data, out);
    if (ok && out.friendlyName.isEmpty())
        out.friendlyName = QFileInfo(path).completeBaseName();
    return ok;
}

// Short names of the one-line form. Our own table: "SN" is the serial-number attribute
// (2.5.4.5), where a RUC is kept, not the surname.
struct AttrName {
    const char* oid;
    const char* shortName;
};
// Looked up by dotted OID in OneLineName. An OID not listed is written in dotted form.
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

// Converts any ASN.1 string type to UTF-8. A value that cannot be converted becomes empty.
QString entryValue(const X509_NAME_ENTRY* e) {
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
    if (n < 0) {
        ERR_clear_error();
        return QString();
    }
    const QString v = QString::fromUtf8(reinterpret_cast<const char*>(utf8), n);
    OPENSSL_free(utf8);
    return v;
}

// Only the first entry of that attribute counts; a missing attribute gives an empty string.
QString attribute(const X509_NAME* name, int nid) {
    const int i = X509_NAME_get_index_by_NID(name, nid, -1);
    if (i < 0)
        return QString();
    return entryValue(X509_NAME_get_entry(name, i));
}

void fillNameData(TCertData& d, const X509_NAME* name) {
    d.Country = attribute(name, NID_countryName);
    d.CommonName = attribute(name, NID_commonName);
    d.Email = attribute(name, NID_pkcs9_emailAddress);
    d.Locality = attribute(name, NID_localityName);
    d.Organization = attribute(name, NID_organizationName);
    d.OrganizationUnit = attribute(name, NID_organizationalUnitName);
    d.State = attribute(name, NID_stateOrProvinceName);
}

// DER content octets of the serial, so that a leading 00 byte stays.
QByteArray serialContentOctets(const X509* x) {
    // Returns the serial's DER encoding without its tag and length, so a serial whose top bit is
    // set keeps its leading 00. For example, DER 02 02 00 8F gives 00 8F, shown as "008F". An
    // encoding of two bytes or fewer gives an empty result.
    const ASN1_INTEGER* s = X509_get0_serialNumber(x);
    const int n = i2d_ASN1_INTEGER(s, nullptr);
    if (n <= 2)
        return QByteArray();
    QByteArray der(n, '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_ASN1_INTEGER(s, &p);
    const auto first = static_cast<unsigned char>(der.at(1));
    // A short-form length takes one byte. The long form adds as many bytes as its low seven bits
    // count.
    const int header = first < 0x80 ? 2 : 2 + (first & 0x7f);
    return der.mid(header);
}

// Fields of a one-line name up to "/", a "/" inside double quotes not counting; the quotes go.
QStringList splitFields(const QString& text) {
    // Example: C=UY/O="A/B"/CN=X splits into C=UY, O=A/B and CN=X.
    QStringList out;
    QString cur;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('/') && !quoted) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

// Only the end date is checked, so a certificate that is not yet valid still counts.
bool validNow(const X509* x) {
    return QDateTime::currentDateTime() < asn1ToDateTime(X509_get0_notAfter(x));
}

} // namespace

// Upper-case hex, two digits per byte, with no separators.
QString BuildHexString(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

// BN_hex2bn returns how many hex digits it read. Anything short of the whole string, such as a
// stray non-hex character, gives an empty result. Example: "008F" gives "143".
QString HexToDecStr(const QString& hex) {
    if (hex.isEmpty())
        return QString();
    BIGNUM* bn = nullptr;
    const QByteArray h = hex.toLatin1();
    if (BN_hex2bn(&bn, h.constData()) != h.size()) {
        BN_free(bn);
        return QString();
    }
    char* dec = BN_bn2dec(bn);
    const QString out = QString::fromLatin1(dec);
    OPENSSL_free(dec);
    BN_free(bn);
    return out;
}

// --- TX509Certificate ---

TX509Certificate::TX509Certificate() {
    // Makes sure the store folder exists from the start.
    StoreFolder();
}

// Created on first use with owner-only permissions. An existing folder is left as it is.
QString TX509Certificate::StoreFolder() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/Veltrano/certificados");
    if (!QFileInfo::exists(dir)) {
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir;
}

// Loads each certificate file matched by extension, in both cases listed, in name order. Files
// that fail to load are skipped silently.
std::vector<TCertEntry> TX509Certificate::StoreEntries() {
    QDir dir(StoreFolder());
    const QStringList files =
        dir.entryList({QStringLiteral("*.p12"), QStringLiteral("*.pfx"), QStringLiteral("*.pem"),
                       QStringLiteral("*.crt"), QStringLiteral("*.P12"), QStringLiteral("*.PFX"),
                       QStringLiteral("*.PEM"), QStringLiteral("*.CRT")},
                      QDir::Files, QDir::Name);
    std::vector<TCertEntry> out;
    for (const QString& f : files) {
        TCertEntry e;
        if (loadFileEntry(dir.filePath(f), e))
            out.push_back(std::move(e));
    }
    return out;
}

// Every load goes through here, so the cached fields describe the entry held.
void TX509Certificate::take(TCertEntry&& entry) {
    cert = std::move(entry);
    cargo_datos();
}

// The last matching entry in file name order wins. An entry counts only if its end date is still
// ahead.
bool TX509Certificate::LoadByCommonName(const QString& CommonName) {
    std::vector<TCertEntry> entries = StoreEntries();
    int found = -1;
    for (int i = 0; i < int(entries.size()); ++i) {
        const X509* x = entries[i].cert.get();
        if (attribute(X509_get_subject_name(x), NID_commonName) == CommonName && validNow(x))
            found = i;
    }
    if (found < 0)
        return false;
    take(std::move(entries[found]));
    return true;
}

bool TX509Certificate::HasPrivateKey() const {
    return cert.cert && cert.key;
}

// vigentes keeps only certificates valid three hours from now; Pk keeps only those with a matching
// private key. The result is the common names, sorted case-insensitively, with ties kept in file
// order.
QStringList TX509Certificate::nombres_certificados(bool vigentes, bool Pk) const {
    const QDateTime t = QDateTime::currentDateTime().addSecs(3 * 3600);
    QStringList names;
    for (const TCertEntry& e : StoreEntries()) {
        const X509* x = e.cert.get();
        if (vigentes && !(asn1ToDateTime(X509_get0_notBefore(x)) <= t &&
                          t <= asn1ToDateTime(X509_get0_notAfter(x))))
            continue;
        if (Pk && !e.key)
            continue;
        names << attribute(X509_get_subject_name(x), NID_commonName);
    }
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}

void TX509Certificate::cargo_combo_certificados(QComboBox* combo, bool vigentes, bool Pk) const {
    // The combo must not be null; its earlier items are replaced.
    combo->clear();
    combo->addItems(nombres_certificados(vigentes, Pk));
}

// Builds /TYPE=value for each name entry in encoding order, for example /C=UY/O=Org/CN=Name.
QString TX509Certificate::OneLineName(const X509_NAME* name) {
    QString out;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        char oid[128] = {};
        OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(e), 1);
        QString type = QString::fromLatin1(oid);
        for (const AttrName& a : kAttrNames)
            if (qstrcmp(a.oid, oid) == 0)
                type = QString::fromLatin1(a.shortName);
        out += QLatin1Char('/') + type + QLatin1Char('=') + entryValue(e);
    }
    return out;
}

void TX509Certificate::cargo_datos() {
    // With no certificate held, the earlier cached values stay.
    const X509* x = cert.cert.get();
    if (!x)
        return;
    FValidFrom = asn1ToDateTime(X509_get0_notBefore(x));
    FValidTo = asn1ToDateTime(X509_get0_notAfter(x));

    FSubjectData = TCertData();
    fillNameData(FSubjectData, X509_get_subject_name(x));
    FSubjectData.FullName = cert.friendlyName;
    FSerialNumber = BuildHexString(serialContentOctets(x));
    FSubjectData.SerialNumber = FSerialNumber;
    FSerialNumberDec = HexToDecStr(FSerialNumber);

    const QString subject = OneLineName(X509_get_subject_name(x));
    const int p = subject.indexOf(QLatin1String("/SN=RUC"));
    // Takes the 12 characters after "/SN=RUC", or an empty string when the subject has no such
    // serial attribute.
    FRut = p >= 0 ? subject.mid(p + 7, 12) : QString();

    FIssuerData = TCertData();
    fillNameData(FIssuerData, X509_get_issuer_name(x));
    FIssuerData.FullName = FIssuerData.CommonName;
    // The issuer's attributes in reverse order, joined by ",".
    const QStringList fields = splitFields(OneLineName(X509_get_issuer_name(x)).mid(1));
    QString unique;
    for (const QString& f : fields) {
        if (f.isEmpty())
            break;
        unique = unique.isEmpty() ? f : f + QLatin1Char(',') + unique;
    }
    FIssuerData.UniqueID = unique;
}

// Tries PKCS#12 with an empty password whatever the extension, then PEM or DER.
bool TX509Certificate::LoadFromFile(const QString& Filename) {
    TCertEntry e;
    QFile f(Filename);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (!loadPkcs12(data, QByteArray(""), e) && !loadPemOrDer(data, e))
        return false;
    if (e.friendlyName.isEmpty())
        e.friendlyName = QFileInfo(Filename).completeBaseName();
    take(std::move(e));
    return true;
}

// Writes the certificate alone as a DER PKCS#7 signed-data bundle with no signer; the private key
// is not written. Returns false on any OpenSSL or file failure.
bool TX509Certificate::SaveToFile(const QString& Filename) const {
    if (!cert.cert)
        return false;
    PKCS7* p7 = PKCS7_new();
    bool ok = p7 && PKCS7_set_type(p7, NID_pkcs7_signed) == 1 &&
              PKCS7_content_new(p7, NID_pkcs7_data) == 1 &&
              PKCS7_add_certificate(p7, cert.cert.get()) == 1;
    QByteArray der;
    if (ok) {
        BioPtr bio(BIO_new(BIO_s_mem()));
        ok = i2d_PKCS7_bio(bio.get(), p7) == 1;
        der = bioBytes(bio.get());
    }
    PKCS7_free(p7);
    ERR_clear_error();
    if (!ok)
        return false;
    QFile f(Filename);
    return f.open(QIODevice::WriteOnly) && f.write(der) == der.size();
}

// Accepts PEM text as it stands, or base64 of DER or PEM with blanks and line breaks removed.
// Strict decoding rejects any other character.
bool TX509Certificate::LoadFromBase64(const QString& encodedCert) {
    TCertEntry e;
    const QByteArray text = encodedCert.toLatin1();
    bool ok = false;
    if (text.contains("-----BEGIN"))
        ok = loadPemOrDer(text, e);
    if (!ok) {
        QByteArray compact = text;
        compact.replace(' ', "").replace('\r', "").replace('\n', "").replace('\t', "");
        const auto decoded =
            QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        ok = decoded && !decoded.decoded.isEmpty() && loadPemOrDer(decoded.decoded, e);
    }
    if (!ok)
        return false;
    take(std::move(e));
    return true;
}

// The password is passed as UTF-8. A wrong one fails the parse and leaves the held certificate
// unchanged.
bool TX509Certificate::LoadFromPfx(const QString& filename, const QString& pass) {
    QFile f(filename);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    TCertEntry e;
    if (!loadPkcs12(f.readAll(), pass.toUtf8(), e))
        return false;
    if (e.friendlyName.isEmpty())
        e.friendlyName = QFileInfo(filename).completeBaseName();
    take(std::move(e));
    return true;
}

// The last matching entry in file name order wins.
bool TX509Certificate::LoadByRUT(const QString& Rut) {
    std::vector<TCertEntry> entries = StoreEntries();
    int found = -1;
    for (int i = 0; i < int(entries.size()); ++i) {
        const QString subject = OneLineName(X509_get_subject_name(entries[i].cert.get()));
        const int p = subject.indexOf(QLatin1String("/SN="));
        if ((p >= 0 ? subject.mid(p + 7, 12) : QString()) == Rut)
            found = i;
    }
    if (found < 0)
        return false;
    take(std::move(entries[found]));
    return true;
}

bool TX509Certificate::LoadByIssuerSerial(const QString&, const QString&) {
    return false;
}

// Base64 of the DER certificate on one line, or empty when none is held.
QString TX509Certificate::GetEncodeCert() const {
    if (!cert.cert)
        return QString();
    BioPtr bio(BIO_new(BIO_s_mem()));
    i2d_X509_bio(bio.get(), cert.cert.get());
    return QString::fromLatin1(bioBytes(bio.get()).toBase64());
}

// --- TX509Signer ---

namespace {

// The last error libxmlsec reported on this thread; signFailure appends it to its messages.
thread_local QString g_xmlsecError;

void xmlsecErrorCallback(const char* /*file*/, int /*line*/, const char* func,
                         const char* errorObject, const char* errorSubject, int reason,
                         const char* msg) {
    g_xmlsecError = QStringLiteral("%1: %2 %3 (%4) %5")
                        .arg(QString::fromLatin1(func ? func : ""),
                             QString::fromLatin1(errorObject ? errorObject : ""),
                             QString::fromLatin1(errorSubject ? errorSubject : ""))
                        .arg(reason)
                        .arg(QString::fromLatin1(msg ? msg : ""));
}

// Runs the library start-up once per process. When that start-up failed, every later call throws
// too.
void initXmlSec() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        xmlInitParser();
        ok = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecCryptoAppInit(nullptr) >= 0 &&
             xmlSecCryptoInit() >= 0;
        xmlSecErrorsSetCallback(xmlsecErrorCallback);
    });
    if (!ok)
        throw ESignError(QStringLiteral("No se pudo inicializar la biblioteca de firma XML"));
}

struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// No network fetches while parsing, and parser messages are not printed; lastParseError reads them
// instead.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}

// Declared encoding of a document's text, or empty when it declares none.
QByteArray declaredEncoding(const QByteArray& text) {
    if (!text.startsWith("<?xml"))
        return QByteArray();
    const qsizetype end = text.indexOf("?>");
    // Without "?>" the declaration is taken as empty, so no encoding is found.
    const QByteArray decl = text.left(end < 0 ? 0 : end);
    const qsizetype p = decl.indexOf("encoding");
    if (p < 0)
        return QByteArray();
    qsizetype q = decl.indexOf('"', p);
    qsizetype a = decl.indexOf('\'', p);
    if (q < 0 || (a >= 0 && a < q))
        q = a;
    if (q < 0)
        return QByteArray();
    const char quote = decl.at(q);
    const qsizetype e = decl.indexOf(quote, q + 1);
    return e < 0 ? QByteArray() : decl.mid(q + 1, e - q - 1);
}

// Text of libxml's last error, trimmed; empty when none was stored.
QString lastParseError() {
    const xmlError* err = xmlGetLastError();
    return err && err->message ? QString::fromUtf8(err->message).trimmed() : QString();
}

// Removes whitespace-only text nodes throughout the subtree. The next sibling is taken first,
// since the current node may be freed.
void removeBlankText(xmlNodePtr node) {
    xmlNodePtr c = node->children;
    while (c) {
        xmlNodePtr next = c->next;
        if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (c->type == XML_ELEMENT_NODE) {
            removeBlankText(c);
        }
        c = next;
    }
}

// Base64 over 64 characters: a line break, then 64-character lines each ending in one.
QByteArray layoutBase64(const QByteArray& raw) {
    QByteArray b = raw;
    b.replace('\n', "").replace('\r', "").replace(' ', "").replace('\t', "");
    if (b.size() <= 64)
        return b;
    QByteArray out = "\n";
    for (qsizetype i = 0; i < b.size(); i += 64)
        out += b.mid(i, 64) + '\n';
    return out;
}

// Applies that layout to every SignatureValue and X509Certificate element below node, without
// descending into them.
void layoutBase64Nodes(xmlNodePtr node) {
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        const QByteArray name = reinterpret_cast<const char*>(c->name);
        if (name == "SignatureValue" || name == "X509Certificate") {
            xmlChar* content = xmlNodeGetContent(c);
            const QByteArray text = layoutBase64(reinterpret_cast<const char*>(content));
            xmlFree(content);
            xmlNodeSetContent(c, X(text.constData()));
        } else {
            layoutBase64Nodes(c);
        }
    }
}

// Unencrypted PEM, which is how libxmlsec loads the certificate from memory below.
QByteArray pemOf(X509* x) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), x);
    return bioBytes(bio.get());
}

// Unencrypted PEM, so libxmlsec can load the key without a password.
QByteArray pemOf(EVP_PKEY* k) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(bio.get());
}

// Adds the last libxmlsec error of this thread when one was recorded.
QString signFailure(const QString& what) {
    QString m = QStringLiteral("No se pudo firmar el documento: ") + what;
    if (!g_xmlsecError.isEmpty())
        m += QStringLiteral(" (") + g_xmlsecError + QLatin1Char(')');
    return m;
}

// Where the root's end tag starts in a document's text, skipping trailing comments,
// processing instructions and white space; -1 when the text does not end in one.
qsizetype rootEndTag(const QString& text, const QString& rootName, bool* selfClosed) {
    qsizetype end = text.size();
    for (;;) {
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        if (text.mid(0, end).endsWith(QLatin1String("-->"))) {
            end = text.lastIndexOf(QLatin1String("<!--"), end - 3);
        } else if (text.mid(0, end).endsWith(QLatin1String("?>"))) {
            end = text.lastIndexOf(QLatin1String("<?"), end - 2);
        } else {
            break;
        }
        if (end < 0)
            return -1;
    }
    if (end == 0 || text.at(end - 1) != QLatin1Char('>'))
        return -1;
    const qsizetype open = text.lastIndexOf(QLatin1Char('<'), end - 1);
    if (open < 0)
        return -1;
    const QString tag = text.mid(open, end - open);
    if (tag.startsWith(QLatin1String("</"))) {
        *selfClosed = false;
        return open;
    }
    if (tag.endsWith(QLatin1String("/>")) && tag.mid(1).startsWith(rootName)) {
        *selfClosed = true;
        return open;
    }
    return -1;
}

// Adds the issuer in RFC 2253 form and the serial in decimal as an X509IssuerSerial element. Blank
// text under X509Data is then removed so the tags stay adjacent.
void addIssuerSerial(xmlNodePtr x509Data, X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), X509_get_issuer_name(cert), 0, XN_FLAG_RFC2253);
    const QByteArray issuer = bioBytes(bio.get());
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    char* dec = BN_bn2dec(bn);
    xmlNodePtr is = xmlSecAddChild(x509Data, X("X509IssuerSerial"), xmlSecDSigNs);
    xmlNodePtr name = xmlSecAddChild(is, X("X509IssuerName"), xmlSecDSigNs);
    xmlNodeAddContentLen(name, X(issuer.constData()), static_cast<int>(issuer.size()));
    xmlNodePtr serial = xmlSecAddChild(is, X("X509SerialNumber"), xmlSecDSigNs);
    xmlNodeAddContent(serial, X(dec));
    OPENSSL_free(dec);
    BN_free(bn);
    removeBlankText(x509Data);
}

// prefix:name when the node's namespace has a prefix, else the local name.
QString qualifiedName(xmlNodePtr n) {
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(n->name));
    if (n->ns && n->ns->prefix)
        name = QString::fromUtf8(reinterpret_cast<const char*>(n->ns->prefix)) + QLatin1Char(':') +
               name;
    return name;
}

} // namespace

// Holds references on the key and certificate it was made from, so that the same pointers
// mean the same key as long as it lives.
struct TX509Signer::LoadedKey {
    xmlSecKeyPtr key = nullptr;
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    // The references taken here keep the pointers from being freed and reused while the cache
    // compares them.
    LoadedKey(xmlSecKeyPtr k, EVP_PKEY* p, X509* c) : key(k), pkey(p), cert(c) {
        EVP_PKEY_up_ref(pkey);
        X509_up_ref(cert);
    }
    ~LoadedKey() {
        xmlSecKeyDestroy(key);
        EVP_PKEY_free(pkey);
        X509_free(cert);
    }
    LoadedKey(const LoadedKey&) = delete;
    LoadedKey& operator=(const LoadedKey&) = delete;
};

// The owned certificate object is separate from FKeyCert, which is what signing uses.
TX509Signer::TX509Signer() : Cert(std::make_unique<TX509Certificate>()) {}

TX509Signer::~TX509Signer() = default;

// Keeps a pointer only, so the certificate must outlive every signing done with it.
void TX509Signer::AssignX509Certificate(const TX509Certificate* Certificate, bool IncludeX509Cert,
                                        bool IncludeIssuerSerial) {
    FKeyCert = Certificate;
    FIncludeX509Cert = IncludeX509Cert;
    FIncludeIssuerSerial = IncludeIssuerSerial;
}

// Looks only at direct children, matching Signature with any prefix and in any case. The last such
// child is returned.
xmlNodePtr TX509Signer::get_signature_node(xmlNodePtr node) {
    xmlNodePtr found = nullptr;
    if (!node)
        return nullptr;
    for (xmlNodePtr c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && qualifiedName(c).toUpper() == QLatin1String("SIGNATURE"))
            found = c;
    return found;
}

// Drops everything up to the first '>' when the text contains an XML declaration; text without one
// is returned unchanged.
QString TX509Signer::saco_xml_encoding(const QString& text) {
    if (!text.contains(QLatin1String("<?xml")))
        return text;
    const qsizetype p = text.indexOf(QLatin1Char('>'));
    return p < 0 ? text : text.mid(p + 1);
}

// Appends an enveloped signature to the root. It uses inclusive C14N and RSA-SHA1, one SHA-1
// reference to the whole document with the enveloped transform, and KeyInfo with X509Data. An
// assigned certificate with its private key is required.
xmlNodePtr TX509Signer::signDocument(xmlDocPtr doc) {
    if (!FKeyCert || !FKeyCert->Cert())
        throw ESignError(QStringLiteral("No hay certificado digital asignado para firmar"));
    if (!FKeyCert->HasPrivateKey())
        throw ESignError(QStringLiteral("Certificado no tiene clave privada"));
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root)
        throw ESignError(signFailure(QStringLiteral("el documento no tiene elemento raíz")));
    // Cleared so that a failure message quotes only errors from this signing.
    g_xmlsecError.clear();

    xmlNodePtr sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId,
                                               xmlSecTransformRsaSha1Id, nullptr);
    if (!sig)
        throw ESignError(signFailure(QStringLiteral("plantilla de firma")));
    // Last element child of the root, in front of a closing run of white space.
    xmlNodePtr last = root->last;
    // Placed before a trailing blank text, the signature sits ahead of the root's closing
    // indentation.
    if (last && last->type == XML_TEXT_NODE && xmlIsBlankNode(last))
        xmlAddPrevSibling(last, sig);
    else
        xmlAddChild(root, sig);

    xmlNodePtr ref =
        xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr, X(""), nullptr);
    bool ok = ref && xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
    xmlNodePtr keyInfo = ok ? xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr) : nullptr;
    xmlNodePtr x509 = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    ok = x509 != nullptr;
    if (ok && FIncludeX509Cert)
        ok = xmlSecTmplX509DataAddCertificate(x509) != nullptr;
    if (!ok)
        throw ESignError(signFailure(QStringLiteral("plantilla de firma")));
    // The signature's tags follow each other without white space.
    removeBlankText(sig);

    EVP_PKEY* pkey = FKeyCert->PrivateKey();
    X509* certificate = FKeyCert->Cert();
    // Reloading is skipped while the same key and certificate objects are in use. The PEM round
    // trip is how they are handed to libxmlsec.
    if (!m_loadedKey || m_loadedKey->pkey != pkey || m_loadedKey->cert != certificate) {
        m_loadedKey.reset();
        const QByteArray keyPem = pemOf(pkey);
        const QByteArray certPem = pemOf(certificate);
        xmlSecKeyPtr key =
            xmlSecCryptoAppKeyLoadMemory(reinterpret_cast<const xmlSecByte*>(keyPem.constData()),
                                         static_cast<xmlSecSize>(keyPem.size()),
                                         xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr);
        if (!key)
            throw ESignError(signFailure(QStringLiteral("la clave privada no se pudo cargar")));
        if (xmlSecCryptoAppKeyCertLoadMemory(
                key, reinterpret_cast<const xmlSecByte*>(certPem.constData()),
                static_cast<xmlSecSize>(certPem.size()), xmlSecKeyDataFormatPem) < 0) {
            xmlSecKeyDestroy(key);
            throw ESignError(signFailure(QStringLiteral("el certificado no se pudo cargar")));
        }
        m_loadedKey = std::make_unique<LoadedKey>(key, pkey, certificate);
    }
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    if (!ctx)
        throw ESignError(signFailure(QStringLiteral("contexto de firma")));
    // The context borrows the key: it must not destroy it with itself.
    ctx->signKey = m_loadedKey->key;
    const int rc = xmlSecDSigCtxSign(ctx, sig);
    // Cleared before the context is destroyed, since the context would otherwise destroy the
    // cached key.
    ctx->signKey = nullptr;
    xmlSecDSigCtxDestroy(ctx);
    if (rc < 0)
        throw ESignError(signFailure(QStringLiteral("error al generar la firma")));
    // Rewraps the base64 values at 64 characters.
    layoutBase64Nodes(sig);
    // Key information lies outside what is signed, so the issuer and serial are written
    // here, after the signature value.
    if (FIncludeIssuerSerial)
        addIssuerSerial(x509, FKeyCert->Cert());
    return sig;
}

// Parses a copy to compute the signature, then splices the serialized Signature element into the
// original text before the root's end tag. The document's own formatting is kept except for the
// cuts made at the end.
QString TX509Signer::SignXml(const QByteArray& Ms) {
    initXmlSec();
    QByteArray bytes = Ms;
    // A UTF-8 byte-order mark would sit in front of the declaration and hide it from
    // declaredEncoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QByteArray encoding = declaredEncoding(bytes);
    xmlResetLastError();
    // Without a declared encoding, the bytes are read as ISO-8859-1 rather than the XML default of
    // UTF-8.
    DocPtr doc(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), "documento.xml",
                             encoding.isEmpty() ? "ISO-8859-1" : nullptr, kParseOptions));
    if (!doc)
        throw ESignError(QStringLiteral("El documento a firmar no es XML válido: ") +
                         lastParseError());
    xmlNodePtr sig = signDocument(doc.get());

    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, doc.get(), sig, 0, 0);
    QString signature = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                                          xmlBufferLength(buf));
    xmlBufferFree(buf);
    // Line breaks in the signature become CR LF.
    signature.replace(QLatin1String("\n"), QLatin1String("\r\n"));

    // The document's own text stays as it is; only the Signature element is placed into it.
    QString text = encoding.compare("UTF-8", Qt::CaseInsensitive) == 0 ? QString::fromUtf8(bytes)
                                                                       : QString::fromLatin1(bytes);
    const QString rootName = qualifiedName(xmlDocGetRootElement(doc.get()));
    bool selfClosed = false;
    const qsizetype endTag = rootEndTag(text, rootName, &selfClosed);
    if (endTag < 0)
        throw ESignError(signFailure(QStringLiteral("no se encontró el final del elemento raíz")));
    // A self-closing root is opened up: <r/> becomes <r>Signature</r>.
    if (selfClosed) {
        const qsizetype close = text.indexOf(QLatin1String("/>"), endTag);
        text = text.left(close) + QLatin1Char('>') + signature + QStringLiteral("</") + rootName +
               QLatin1Char('>') + text.mid(close + 2);
    } else {
        // The signature goes right after the last tag, ahead of the white space before the end
        // tag.
        qsizetype at = endTag;
        while (at > 0 && text.at(at - 1).isSpace())
            --at;
        if (at == 0 || text.at(at - 1) != QLatin1Char('>'))
            at = endTag; // mixed content: the signature goes after the text
        text.insert(at, signature);
    }

    // Anything before a <DAE element is dropped, the declaration included.
    const qsizetype dae = text.indexOf(QLatin1String("<DAE"));
    if (dae > 0)
        text = text.mid(dae);
    return saco_xml_encoding(text).trimmed();
}

// Signs a copy that declares ISO-8859-1, after removing any Signature directly under its root. The
// result is canonicalized and its root installed in the caller's document, which this call
// changes.
QString TX509Signer::SignXml(xmlDocPtr xml) {
    initXmlSec();
    if (!xml || !xmlDocGetRootElement(xml))
        throw ESignError(signFailure(QStringLiteral("documento vacío")));
    DocPtr doc(xmlCopyDoc(xml, 1));
    if (!doc)
        throw ESignError(signFailure(QStringLiteral("copia del documento")));
    if (doc->encoding)
        xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = xmlStrdup(X("ISO-8859-1"));
    if (xmlNodePtr old = get_signature_node(xmlDocGetRootElement(doc.get()))) {
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    }
    signDocument(doc.get());

    xmlChar* c14n = nullptr;
    // Canonical form without comments. It is parsed back so that the caller's tree matches the
    // canonical text.
    const int n = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &c14n);
    if (n < 0)
        throw ESignError(signFailure(QStringLiteral("forma canónica")));
    DocPtr canonical(xmlReadMemory(reinterpret_cast<const char*>(c14n), n, "documento.xml", "UTF-8",
                                   kParseOptions));
    xmlFree(c14n);
    if (!canonical)
        throw ESignError(signFailure(QStringLiteral("forma canónica")));

    // The caller's document becomes the signed one.
    xmlNodePtr root = xmlDocCopyNode(xmlDocGetRootElement(canonical.get()), xml, 1);
    xmlNodePtr old = xmlDocSetRootElement(xml, root);
    if (old) {
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    }
    // Characters outside ASCII as numeric references: the text reads the same whatever code
    // page carries it.
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "ASCII", XML_SAVE_NO_DECL);
    xmlSaveTree(save, root);
    xmlSaveClose(save);
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                                             xmlBufferLength(buf));
    xmlBufferFree(buf);
    return saco_xml_encoding(text).trimmed();
}

namespace {

// URL encoding of the form the upload signer expects: letters, digits and ! $ ' ( ) * - . @ _
// stay, a blank becomes "+", anything else is "%" and two hexadecimal digits per UTF-8 byte.
QByteArray HTTPEncode(const QString& text) {
    // Example: "a b/é" gives "a+b%2F%C3%A9".
    QByteArray out;
    for (const char ch : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            QByteArray("!$'()*-.@_").contains(char(c)))
            out += char(c);
        else if (c == ' ')
            out += '+';
        else
            out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

// Turns any client failure into an ESignError naming the signer.
void requireSignerAnswer(const THttpsClient& client, int id) {
    if (!client.Succeeded())
        throw ESignError(QStringLiteral("Firmador externo %1: ").arg(id) + client.failureText());
}

} // namespace

// --- External signers ---

QString TX509Signer::Firmador_extermo(int id_Firmador, const QString& addr, const QString& Texto) {
    // Carriage returns and line feeds are removed, so the signers receive the text on one line.
    QString W = Texto;
    W.remove(QLatin1Char('\r'));
    QString T = W;
    T.remove(QLatin1Char('\n'));
    QString signedText;
    // Signers 1 and 2 go through SOAP port types at addr, and signer 3 is a plain post to addr.
    // Any other id throws.
    switch (id_Firmador) {
    case 1:
        signedText = GetIGetFirmaPortType(false, addr).firmarArchivo(T);
        break;
    case 2:
        signedText = GetFirmaPortType(false, addr).firmarArchivo(T);
        break;
    case 3: {
        // The ANSI code page loses what it cannot hold; the rest is URL-encoded and sent as
        // one base64 line.
        const QString ansi = QString::fromLatin1(T.toLatin1());
        const QByteArray body = HTTPEncode(ansi).toBase64() + "\r\n";
        THttpsClient client;
        const QString answer = client.Post(addr, body);
        requireSignerAnswer(client, 3);
        signedText = answer;
        break;
    }
    default:
        throw ESignError(QStringLiteral("Firmador externo desconocido: %1").arg(id_Firmador));
    }
    // An empty or blank answer counts as a failure even when the transport succeeded.
    if (signedText.trimmed().isEmpty())
        throw ESignError(QStringLiteral("El firmador externo %1 no devolvió el documento firmado")
                             .arg(id_Firmador));
    return signedText;
}

QString TX509Signer::Firmador_extermo(int id_Firmador, const QString& addr, const QString& filename,
                                      const QByteArray& Ms) {
    // Only signer 3 takes a file upload. The bytes are posted as they are under filename, or
    // "File" when it is empty.
    if (id_Firmador != 3)
        throw ESignError(QStringLiteral("El firmador externo %1 no firma solicitudes de amparo")
                             .arg(id_Firmador));
    THttpsClient client;
    const QString answer =
        client.PostFile(addr, Ms, filename.isEmpty() ? QStringLiteral("File") : filename);
    requireSignerAnswer(client, 3);
    return answer;
}
