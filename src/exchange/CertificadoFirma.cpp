#include "CertificadoFirma.h"

#include "ArchivoPrivado.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {

// Never prompt on a terminal for a pass phrase: an encrypted key is simply not loaded.
int noPassword(char*, int, int, void*) {
    return 0;
}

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
    if (e.key && X509_check_private_key(e.cert.get(), e.key.get()) != 1)
        e.key.reset();
    ERR_clear_error();
}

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

// The first certificate of a PKCS#7 bundle (DER or PEM), as SaveToFile writes it.
bool loadPkcs7(const QByteArray& data, TCertEntry& out) {
    PKCS7* p7 = nullptr;
    {
        BioPtr bio = memBio(data);
        p7 = d2i_PKCS7_bio(bio.get(), nullptr);
    }
    if (!p7) {
        BioPtr bio = memBio(data);
        p7 = PEM_read_bio_PKCS7(bio.get(), nullptr, noPassword, nullptr);
    }
    X509* x = nullptr;
    if (p7 && PKCS7_type_is_signed(p7) && p7->d.sign && p7->d.sign->cert &&
        sk_X509_num(p7->d.sign->cert) > 0)
        x = X509_dup(sk_X509_value(p7->d.sign->cert, 0));
    PKCS7_free(p7);
    ERR_clear_error();
    if (!x)
        return false;
    out.cert.reset(x);
    out.key.reset();
    return true;
}

// PKCS#12 files carry their key; a PEM file may hold one after the certificate.
bool holdsPrivateKey(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("p12") || suffix == QLatin1String("pfx"))
        return true;
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("PRIVATE KEY-----");
}

// Why not, in *porque, when the file gives no certificate.
bool loadFileEntry(const QString& path, TCertEntry& out, QString* porque) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *porque = QFileInfo(path).isReadable()
                      ? QStringLiteral("no se puede leer (%1)").arg(f.errorString())
                      : QStringLiteral("este usuario no tiene permiso para leerlo");
        return false;
    }
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        *porque = QStringLiteral("no se puede leer (%1)").arg(f.errorString());
        return false;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool pkcs12 = suffix == QLatin1String("p12") || suffix == QLatin1String("pfx");
    const bool ok = pkcs12 ? loadPkcs12(data, QByteArray(""), out) : loadPemOrDer(data, out);
    if (!ok) {
        *porque = data.isEmpty() ? QStringLiteral("está vacío")
                  : pkcs12       ? QStringLiteral("no es un certificado PKCS#12 que se pueda leer: "
                                                        "está dañado o tiene contraseña")
                           : QStringLiteral("no es un certificado que se pueda leer: está dañado "
                                            "o no es un certificado");
        return false;
    }
    if (out.friendlyName.isEmpty())
        out.friendlyName = QFileInfo(path).completeBaseName();
    return true;
}

// Short names of the one-line form. Our own table: "SN" is the serial-number attribute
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
    const ASN1_INTEGER* s = X509_get0_serialNumber(x);
    const int n = i2d_ASN1_INTEGER(s, nullptr);
    if (n <= 2)
        return QByteArray();
    QByteArray der(n, '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_ASN1_INTEGER(s, &p);
    const auto first = static_cast<unsigned char>(der.at(1));
    const int header = first < 0x80 ? 2 : 2 + (first & 0x7f);
    return der.mid(header);
}

// Fields of a one-line name up to "/", a "/" inside double quotes not counting; the quotes go.
QStringList splitFields(const QString& text) {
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

bool validNow(const X509* x) {
    return QDateTime::currentDateTime() < asn1ToDateTime(X509_get0_notAfter(x));
}

} // namespace

BioPtr memBio(const QByteArray& data) {
    return BioPtr(BIO_new_mem_buf(data.constData(), static_cast<int>(data.size())));
}

QByteArray bioBytes(BIO* bio) {
    char* p = nullptr;
    const long n = BIO_get_mem_data(bio, &p);
    return QByteArray(p, static_cast<qsizetype>(n));
}

QString BuildHexString(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex()).toUpper();
}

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

TX509Certificate::TX509Certificate() {
    StoreFolder();
}

QString TX509Certificate::StoreFolder() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/Veltrano/certificados");
    // Owner-only on every use, not only when it is made: it holds the private keys.
    privado::carpeta(dir);
    return dir;
}

QString TX509Certificate::ComoAgregar() {
    return QStringLiteral(
               "Los certificados se buscan en la carpeta %1. Para agregar uno, copie allí su "
               "archivo .p12 o .pfx (sin contraseña), o un .pem o .crt con el certificado seguido "
               "de su clave privada, déjelo legible solo por usted (chmod 600) y elija el "
               "certificado en la configuración.")
        .arg(StoreFolder());
}

std::vector<TCertEntry> TX509Certificate::StoreEntries(QStringList* refused) {
    QDir dir(StoreFolder());
    // Folders, links that lead nowhere and other things that are not files are listed too, so
    // that a user who put a certificate there learns why it is not used.
    const QStringList files =
        dir.entryList({QStringLiteral("*.p12"), QStringLiteral("*.pfx"), QStringLiteral("*.pem"),
                       QStringLiteral("*.crt"), QStringLiteral("*.P12"), QStringLiteral("*.PFX"),
                       QStringLiteral("*.PEM"), QStringLiteral("*.CRT")},
                      QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const auto rechazo = [refused](const QString& porque) {
        if (refused)
            *refused << porque;
    };
    std::vector<TCertEntry> out;
    for (const QString& f : files) {
        const QString path = dir.filePath(f);
        const QFileInfo info(path);
        if (info.isSymLink() && !info.exists()) {
            rechazo(QStringLiteral("%1 es un enlace a %2, que no existe; no se usa.")
                        .arg(path, info.symLinkTarget()));
            continue;
        }
        if (info.isDir()) {
            rechazo(QStringLiteral("%1 es una carpeta, no un archivo de certificado; no se usa.")
                        .arg(path));
            continue;
        }
        // A pipe or a device would stop the program on its first read.
        if (!info.isFile()) {
            rechazo(QStringLiteral("%1 no es un archivo común; no se usa.").arg(path));
            continue;
        }
        // A private key that others may read is no longer the company's alone.
        if (holdsPrivateKey(path) && privado::legible_por_otros(path)) {
            rechazo(QStringLiteral("El archivo %1 tiene una clave privada que otros usuarios "
                                   "pueden leer y no se usa. Para usarlo, déjelo legible solo "
                                   "por su dueño: chmod 600 '%1'")
                        .arg(path));
            continue;
        }
        TCertEntry e;
        QString porque;
        if (loadFileEntry(path, e, &porque)) {
            e.archivo = path;
            out.push_back(std::move(e));
        } else {
            rechazo(QStringLiteral("El archivo %1 no se usa: %2.").arg(path, porque));
        }
    }
    return out;
}

void TX509Certificate::take(TCertEntry&& entry) {
    cert = std::move(entry);
    cargo_datos();
}

bool TX509Certificate::LoadByCommonName(const QString& CommonName) {
    QStringList refused;
    std::vector<TCertEntry> entries = StoreEntries(&refused);
    FLoadError = refused.join(QLatin1Char('\n'));
    int found = -1;
    QStringList vencidos;
    for (int i = 0; i < int(entries.size()); ++i) {
        const X509* x = entries[i].cert.get();
        if (attribute(X509_get_subject_name(x), NID_commonName) != CommonName)
            continue;
        if (validNow(x))
            found = i;
        else
            vencidos << QStringLiteral("El archivo %1 tiene el certificado de %2, que venció el "
                                       "%3; no se usa.")
                            .arg(entries[i].archivo, CommonName,
                                 asn1ToDateTime(X509_get0_notAfter(x))
                                     .toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    }
    if (found < 0) {
        refused << vencidos;
        FLoadError = refused.join(QLatin1Char('\n'));
        return false;
    }
    take(std::move(entries[found]));
    return true;
}

bool TX509Certificate::HasPrivateKey() const {
    return cert.cert && cert.key;
}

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
    combo->clear();
    combo->addItems(nombres_certificados(vigentes, Pk));
}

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

bool TX509Certificate::LoadFromFile(const QString& Filename) {
    TCertEntry e;
    QFile f(Filename);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (!loadPkcs12(data, QByteArray(""), e) && !loadPemOrDer(data, e) && !loadPkcs7(data, e))
        return false;
    if (e.friendlyName.isEmpty())
        e.friendlyName = QFileInfo(Filename).completeBaseName();
    take(std::move(e));
    return true;
}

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
    return privado::escribo(Filename, der);
}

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

QString TX509Certificate::GetEncodeCert() const {
    if (!cert.cert)
        return QString();
    BioPtr bio(BIO_new(BIO_s_mem()));
    i2d_X509_bio(bio.get(), cert.cert.get());
    return QString::fromLatin1(bioBytes(bio.get()).toBase64());
}

namespace {

// Key usage where the certificate states one: a digital signature or non-repudiation.
// Extended key usage where it states one: a purpose a signer of documents has, so that a
// certificate issued only for TLS servers (or only for time stamps, OCSP answers...) never
// signs a message.
QString whyNotForSigning(X509* cert) {
    const uint32_t ku = X509_get_key_usage(cert);
    if (ku != UINT32_MAX && !(ku & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        return QStringLiteral("el uso de la clave del certificado no permite firmar");
    int critical = 0;
    std::unique_ptr<EXTENDED_KEY_USAGE, decltype(&EXTENDED_KEY_USAGE_free)> eku(
        static_cast<EXTENDED_KEY_USAGE*>(
            X509_get_ext_d2i(cert, NID_ext_key_usage, &critical, nullptr)),
        &EXTENDED_KEY_USAGE_free);
    ERR_clear_error();
    if (!eku) {
        // Absent (critical stays -1) restricts nothing; present but unreadable refuses.
        return critical == -1 ? QString()
                              : QStringLiteral("el uso extendido del certificado no se puede leer");
    }
    // emailProtection, clientAuth, anyExtendedKeyUsage, documentSigning and the document
    // signing purpose of the Windows world.
    static const char* const kFirma[] = {"1.3.6.1.5.5.7.3.4", "1.3.6.1.5.5.7.3.2", "2.5.29.37.0",
                                         "1.3.6.1.5.5.7.3.36", "1.3.6.1.4.1.311.10.3.12"};
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku.get()); ++i) {
        char oid[128] = {};
        OBJ_obj2txt(oid, sizeof oid, sk_ASN1_OBJECT_value(eku.get(), i), 1);
        for (const char* f : kFirma)
            if (qstrcmp(oid, f) == 0)
                return QString();
    }
    return QStringLiteral("el uso extendido del certificado no es el de firmar documentos");
}

// One-line forms of a name as OpenSSL writes them: its default line, the same with UTF-8 left
// as it is, its comma-separated form and RFC 2253's, each as written and with UTF-8 left.
QStringList opensslNameForms(const X509_NAME* name) {
    static const unsigned long kFlags[] = {XN_FLAG_ONELINE, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB,
                                           XN_FLAG_SEP_CPLUS_SPC | ASN1_STRFLGS_UTF8_CONVERT,
                                           XN_FLAG_RFC2253,
                                           XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB};
    QStringList out;
    for (const unsigned long flags : kFlags) {
        BioPtr bio(BIO_new(BIO_s_mem()));
        if (bio && X509_NAME_print_ex(bio.get(), name, 0, flags) >= 0)
            out << QString::fromUtf8(bioBytes(bio.get()));
    }
    ERR_clear_error();
    return out;
}

// Case and runs of blanks do not count; a leading "issuer=" (as openssl prints it) neither.
QString nameKey(QString text) {
    text = text.simplified();
    static const QLatin1String kPrefix("issuer=");
    if (text.startsWith(kPrefix, Qt::CaseInsensitive))
        text = text.mid(kPrefix.size()).trimmed();
    return text.toCaseFolded();
}

} // namespace

QString WhyNotTrustedSigner(X509* cert, const QString& caFile) {
    if (!cert)
        return QStringLiteral("no hay certificado");
    if (caFile.isEmpty())
        return QStringLiteral("no hay autoridades de confianza configuradas (CA_FILE)");
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  &X509_STORE_free);
    const QByteArray file = QFile::encodeName(caFile);
    const bool loaded = store && X509_STORE_load_file(store.get(), file.constData()) == 1;
    ERR_clear_error();
    if (!loaded)
        return QStringLiteral("no se pudieron leer las autoridades de confianza de ") + caFile;
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        &X509_STORE_CTX_free);
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), cert, nullptr) != 1) {
        ERR_clear_error();
        return QStringLiteral("no se pudo preparar la verificación del certificado");
    }
    const bool trusted = X509_verify_cert(ctx.get()) == 1;
    const int error = X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    if (!trusted)
        return QStringLiteral(
                   "el certificado no es de una autoridad de confianza o no está vigente (") +
               QString::fromUtf8(X509_verify_cert_error_string(error)) + QLatin1Char(')');
    return whyNotForSigning(cert);
}

bool SameCertificate(X509* a, X509* b) {
    return a && b && EVP_PKEY_eq(X509_get0_pubkey(a), X509_get0_pubkey(b)) == 1 &&
           ASN1_INTEGER_cmp(X509_get0_serialNumber(a), X509_get0_serialNumber(b)) == 0 &&
           X509_NAME_cmp(X509_get_issuer_name(a), X509_get_issuer_name(b)) == 0;
}

bool IssuerIs(X509* cert, const QString& registered) {
    if (!cert)
        return false;
    const QString key = nameKey(registered);
    if (key.isEmpty())
        return false;
    const X509_NAME* issuer = X509_get_issuer_name(cert);
    QStringList forms = opensslNameForms(issuer);
    forms << TX509Certificate::OneLineName(issuer);
    for (const QString& f : forms)
        if (nameKey(f) == key)
            return true;
    return false;
}
