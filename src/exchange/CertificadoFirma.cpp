#include "CertificadoFirma.h"

#include "ArchivoPrivado.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

using privado::Lectura;

// The bytes of a certificate file, as the one reader of regular files reads them.
Lectura leoArchivoComun(const QString& path, QByteArray* bytes, QString* porque) {
    const Lectura l =
        privado::leo_archivo_comun(path, TX509Certificate::kMaxCertFile, bytes, porque);
    if (l == Lectura::Grande)
        *porque = QStringLiteral("es demasiado grande para ser un certificado (más de %1 MiB)")
                      .arg(TX509Certificate::kMaxCertFile / (1024 * 1024));
    return l == Lectura::Grande ? Lectura::Fallo : l;
}

// PKCS#12 files carry their key; a PEM file may hold one after the certificate.
bool holdsPrivateKey(const QString& path, const QByteArray& data) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("p12") || suffix == QLatin1String("pfx"))
        return true;
    return data.contains("PRIVATE KEY-----");
}

// Why not, in *porque, when the bytes give no certificate.
bool loadFileEntry(const QString& path, const QByteArray& data, TCertEntry& out, QString* porque) {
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

QString attribute(const X509_NAME* name, int nid) {
    const int i = X509_NAME_get_index_by_NID(name, nid, -1);
    if (i < 0)
        return QString();
    return ValorDeAtributo(X509_NAME_get_entry(name, i));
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

// Where the serial-number attribute's "SN=" starts in our own one-line form, whether it opens an
// RDN or joins a multi-valued one; -1 when the name has none.
qsizetype posicionDelSerial(const QString& linea, QLatin1String conValor) {
    const QString atributo = QStringLiteral("SN=") + conValor;
    const qsizetype rdn = linea.indexOf(QLatin1Char('/') + atributo);
    const qsizetype junto = linea.indexOf(QLatin1Char('+') + atributo);
    return rdn < 0 || (junto >= 0 && junto < rdn) ? junto : rdn;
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
        QByteArray data;
        QString porque;
        const Lectura leido = leoArchivoComun(path, &data, &porque);
        // A pipe or a device would stop the program on its first read.
        if (leido == Lectura::NoEsArchivoComun) {
            rechazo(QStringLiteral("%1 no es un archivo común; no se usa.").arg(path));
            continue;
        }
        if (leido != Lectura::Leido) {
            rechazo(QStringLiteral("El archivo %1 no se usa: %2.").arg(path, porque));
            continue;
        }
        // A private key that others may read is no longer the company's alone.
        if (holdsPrivateKey(path, data) && privado::legible_por_otros(path)) {
            rechazo(QStringLiteral("El archivo %1 tiene una clave privada que otros usuarios "
                                   "pueden leer y no se usa. Para usarlo, déjelo legible solo "
                                   "por su dueño: chmod 600 '%1'")
                        .arg(path));
            continue;
        }
        TCertEntry e;
        if (loadFileEntry(path, data, e, &porque)) {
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
    return NombreEnUnaLinea(name);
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
    const qsizetype p = posicionDelSerial(subject, QLatin1String("RUC"));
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
    QByteArray data;
    QString porque;
    if (leoArchivoComun(Filename, &data, &porque) != Lectura::Leido)
        return false;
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
    QByteArray data;
    QString porque;
    if (leoArchivoComun(filename, &data, &porque) != Lectura::Leido)
        return false;
    TCertEntry e;
    if (!loadPkcs12(data, pass.toUtf8(), e))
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
        const qsizetype p = posicionDelSerial(subject, QLatin1String());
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

} // namespace

QString WhyNotTrustedSigner(X509* cert, const QString& caFile) {
    if (!cert)
        return QStringLiteral("no hay certificado");
    if (caFile.isEmpty())
        return QStringLiteral("no hay autoridades de confianza configuradas (CA_FILE)");
    const QString noSeLeen = QStringLiteral("no se pudieron leer las autoridades de confianza de ");
    QByteArray pem;
    QString porque;
    if (leoArchivoComun(caFile, &pem, &porque) != Lectura::Leido)
        return noSeLeen + caFile + QStringLiteral(": ") + porque;
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  &X509_STORE_free);
    int cargados = 0;
    if (store) {
        BioPtr bio = memBio(pem);
        STACK_OF(X509_INFO)* infos =
            PEM_X509_INFO_read_bio(bio.get(), nullptr, noPassword, nullptr);
        for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
            const X509_INFO* info = sk_X509_INFO_value(infos, i);
            if (info->x509 && X509_STORE_add_cert(store.get(), info->x509) == 1)
                ++cargados;
            if (info->crl && X509_STORE_add_crl(store.get(), info->crl) == 1)
                ++cargados;
        }
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
    ERR_clear_error();
    if (!cargados)
        return noSeLeen + caFile;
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
