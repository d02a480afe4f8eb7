// The signing certificate over the user's certificate folder, and the enveloped signature of
// both signing roads, checked by the xmlsec1 command.
#include "../fixtures/TestCerts.h"
#include "TestEnv.h"
#include "x509cert.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <libxml/parser.h>

using namespace testcerts;

namespace {

// RUC value placed in subject serialNumber attributes as "RUC" + kRuc; loadByRut and
// serialRutAndNames expect Rut() to return it without that prefix.
const QString kRuc = QStringLiteral("212345670018");

// Builds a C, O, CN subject. serialNumber is appended last, and only when sn is non-empty, so
// certificates without it exercise the empty-Rut path.
Name subjectNamed(const QString& cn, const QString& sn = QString()) {
    Name n{{"C", "UY"}, {"O", "Depósito Test"}, {"CN", cn}};
    if (!sn.isEmpty())
        n.push_back({"serialNumber", sn});
    return n;
}

// Removes plain files from the certificate folder and leaves subfolders alone. init() calls it
// before each test function, so every test starts with no stored certificates.
void clearStore() {
    QDir dir(TX509Certificate::StoreFolder());
    for (const QString& f : dir.entryList(QDir::Files))
        dir.remove(f);
}

// Path of a file inside the store folder, which is where LoadByCommonName, LoadByRUT and
// nombres_certificados look.
QString storeFile(const QString& name) {
    return QDir(TX509Certificate::StoreFolder()).filePath(name);
}

// A DAE-like document: default namespace, CR LF between elements, numeric references,
// empty elements, "?" and a reference to a line break in text.
QByteArray daeDocument(int items = 2) {
    QByteArray d = "<DAE xmlns=\"http://www.aduanas.gub.uy/DAE\">\r\n<Cabezal>\r\n"
                   "<Texto>Caf&#233; del Pa&#237;s ? S.A. &amp; Cia</Texto>\r\n"
                   "<Vacio/>\r\n<Vacio2></Vacio2>\r\n<Precio>1234.50</Precio>\r\n</Cabezal>\r\n";
    // Items are numbered from 1. Each Desc carries a CR LF pair and "$" as character references,
    // and the request road must keep these unchanged, as signBothRoads compares.
    for (int i = 0; i < items; ++i)
        d += "<Item><Nro>" + QByteArray::number(i + 1) +
             "</Nro><Desc>linea uno&#13;&#10;linea dos ? &#36;</Desc><Obs/></Item>\r\n";
    d += "</DAE>";
    return d;
}

// Result of one xmlsec1 run: the exit code, or -1 when the process did not exit normally, plus its
// standard error for failure messages.
struct Verify {
    int exitCode;
    QString output;
};

// Writes the signed bytes to a temporary file and runs xmlsec1 on them, trusting only the given
// PEM certificate. A zero exit means the signature checked out against that certificate.
Verify xmlsecVerify(const QByteArray& signedDoc, const QString& certPemPath) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("signed.xml"));
    writeBytes(file, signedDoc);
    QProcess p;
    p.start(QStringLiteral("xmlsec1"),
            {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), certPemPath, file});
    // Waits at most 60 seconds. The temporary directory is deleted when the function returns, so
    // the run has to be over by then.
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Cuts from the first "<Signature" through the first "</Signature>", whose 12 characters are added
// to b. For example, a at 10 and b at 500 gives mid(10, 502). Returns empty when either tag is
// missing.
QString signatureOf(const QString& signedText) {
    const qsizetype a = signedText.indexOf(QLatin1String("<Signature"));
    const qsizetype b = signedText.indexOf(QLatin1String("</Signature>"));
    return a < 0 || b < 0 ? QString() : signedText.mid(a, b + 12 - a);
}

// Returns the text between the first <name> and the first </name>. It only fits elements without
// attributes or nesting, such as DigestValue, and returns empty if either tag is absent.
QString elementText(const QString& xml, const QString& name) {
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const qsizetype a = xml.indexOf(open);
    const qsizetype b = xml.indexOf(QStringLiteral("</") + name + QLatin1Char('>'));
    return a < 0 || b < 0 ? QString() : xml.mid(a + open.size(), b - a - open.size());
}

} // namespace

class TestX509Cert : public QObject {
    Q_OBJECT

    Key key;
    // Second key: it serves as a key that does not match a certificate, and as the key of a second
    // signer certificate whose signatures must not verify under the first.
    Key otherKey;

private slots:
    // Keys are made once for the whole run; each test makes its certificates from them.
    void initTestCase() {
        key = makeKey();
        otherKey = makeKey();
        QVERIFY(key && otherKey);
    }
    void init() { clearStore(); }

    // The store folder must lie under XDG_DATA_HOME and end in the certificate subfolder. The mask
    // 0x0077 keeps Qt's group and other permission bits, and all of them must be clear.
    void storeFolderIsPrivate() {
        const QString dir = TX509Certificate::StoreFolder();
        QVERIFY(dir.endsWith(QLatin1String("/Veltrano/certificados")));
        QVERIFY(dir.startsWith(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))));
        QCOMPARE(QFile::permissions(dir) & 0x0077, QFileDevice::Permissions());
    }

    void loadByCommonName_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("serial");
        // a-empresa.p12 and b-empresa.pem share a CN. The expected serial 0B comes from
        // b-empresa.pem, the file whose name sorts later.
        QTest::newRow("two with one name: the later file wins") << "EMPRESA SA" << true << "0B";
        QTest::newRow("expired is not loaded") << "VENCIDO" << false << "";
        // FUTURO's window starts days ahead, yet it is expected to load. VENCIDO's window has
        // already ended, so it is rejected.
        QTest::newRow("not yet valid is loaded") << "FUTURO" << true << "0D";
        QTest::newRow("letter case counts") << "empresa sa" << false << "";
        QTest::newRow("unknown name") << "NADIE" << false << "";
    }
    void loadByCommonName() {
        QFETCH(QString, asked);
        QFETCH(bool, found);
        QFETCH(QString, serial);
        // The four store files cover .p12, PEM and .pfx. The .pfx one is written with an empty
        // friendly name.
        Cert a = makeCert(key.get(), subjectNamed("EMPRESA SA"), "0A");
        Cert b = makeCert(key.get(), subjectNamed("EMPRESA SA"), "0B");
        Cert expired = makeCert(key.get(), subjectNamed("VENCIDO"), "0C", -20 * 86400, -86400);
        Cert future = makeCert(key.get(), subjectNamed("FUTURO"), "0D", 5 * 86400, 30 * 86400);
        QVERIFY(writeP12(storeFile("a-empresa.p12"), a.get(), key.get(), "Empresa uno"));
        QVERIFY(writePem(storeFile("b-empresa.pem"), b.get(), key.get()));
        QVERIFY(writePem(storeFile("c-vencido.pem"), expired.get(), key.get()));
        QVERIFY(writeP12(storeFile("d-futuro.pfx"), future.get(), key.get(), QString()));

        TX509Certificate c;
        QVERIFY(c.LoadByCommonName("FUTURO")); // something loaded before: a failure keeps it
        QCOMPARE(c.LoadByCommonName(asked), found);
        // On success the serial is the row's. On failure it stays 0D from the FUTURO load.
        QCOMPARE(c.SerialNumber(), found ? serial : QStringLiteral("0D"));
    }

    void serialRutAndNames_data() {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QString>("sn");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("dec");
        QTest::addColumn<QString>("rut");
        QTest::newRow("plain serial") << QByteArray("0A1B2C") << "RUC" + kRuc << "0A1B2C"
                                      << "662316" << kRuc;
        // FF has its top bit set, so the DER integer gains a leading zero byte to stay positive,
        // giving 00FF1234. In decimal, 0xFF1234 = 16716340, 0x0A1B2C = 662316 and 0x0102 = 258.
        QTest::newRow("leading 00 kept") << QByteArray("FF1234") << "RUC" + kRuc << "00FF1234"
                                         << "16716340" << kRuc;
        // A serialNumber without the RUC prefix yields an empty Rut().
        QTest::newRow("no RUC in the subject") << QByteArray("0102") << "CI12345678"
                                               << "0102"
                                               << "258"
                                               << "";
    }
    void serialRutAndNames() {
        QFETCH(QByteArray, serial);
        QFETCH(QString, sn);
        QFETCH(QString, hex);
        QFETCH(QString, dec);
        QFETCH(QString, rut);
        Name name{{"C", "UY"},          {"ST", "Montevideo"},
                  {"L", "Montevideo"},  {"O", "Org SA"},
                  {"OU", "Aduana"},     {"CN", "FIRMANTE"},
                  {"serialNumber", sn}, {"emailAddress", "firma@example.com"}};
        // The certificate is self-signed with one key, so Issuer() describes the same name as
        // Subject().
        Cert x = makeCert(key.get(), name, serial);
        QVERIFY(writeP12(storeFile("firma.p12"), x.get(), key.get(), "Mi firma"));
        TX509Certificate c;
        QVERIFY(c.LoadByCommonName("FIRMANTE"));
        QCOMPARE(c.SerialNumber(), hex);
        QCOMPARE(c.Subject().SerialNumber, hex);
        QCOMPARE(c.SerialNumberDec(), dec);
        QCOMPARE(c.Rut(), rut);
        // Subject FullName comes from the PKCS#12 friendly name, while the issuer's FullName
        // checked below is its CN.
        QCOMPARE(c.Subject().FullName, QStringLiteral("Mi firma"));
        QCOMPARE(c.Subject().Email, QStringLiteral("firma@example.com"));
        QCOMPARE(c.Subject().State, QStringLiteral("Montevideo"));
        QCOMPARE(c.Subject().OrganizationUnit, QStringLiteral("Aduana"));
        QCOMPARE(c.Issuer().FullName, QStringLiteral("FIRMANTE"));
        // UniqueID lists the attributes in the reverse of the Name order, with emailAddress shown
        // as E and serialNumber as SN.
        QCOMPARE(c.Issuer().UniqueID,
                 "E=firma@example.com,SN=" + sn +
                     ",CN=FIRMANTE,OU=Aduana,O=Org SA,L=Montevideo,ST=Montevideo,C=UY");
        QVERIFY(c.ValidTo() > QDateTime::currentDateTime());
    }

    void loadByRut() {
        // Two stored certificates with different RUCs. The lookup must choose by RUC, and the
        // later failed lookup must leave CON RUC loaded.
        Cert x = makeCert(key.get(), subjectNamed("CON RUC", "RUC" + kRuc), "01");
        Cert y = makeCert(key.get(), subjectNamed("OTRO", "RUC210000000011"), "02");
        QVERIFY(writePem(storeFile("a.pem"), x.get(), key.get()));
        QVERIFY(writePem(storeFile("b.pem"), y.get(), key.get()));
        TX509Certificate c;
        QVERIFY(c.LoadByRUT(kRuc));
        QCOMPARE(c.Subject().CommonName, QStringLiteral("CON RUC"));
        QVERIFY(!c.LoadByRUT("999999999999"));
        QCOMPARE(c.Subject().CommonName, QStringLiteral("CON RUC"));
    }

    void privateKey_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("keyKind"); // 0 none, 1 own key, 2 another certificate's key
        QTest::addColumn<bool>("hasKey");
        QTest::newRow("p12 with its key") << "k.p12" << 1 << true;
        QTest::newRow("pem with its key") << "k.pem" << 1 << true;
        QTest::newRow("pem without key") << "k.pem" << 0 << false;
        QTest::newRow("crt without key") << "k.crt" << 0 << false;
        // The PEM carries a key that does not belong to the certificate, and that is expected to
        // count as having no private key.
        QTest::newRow("pem with a key of another") << "k.pem" << 2 << false;
    }
    void privateKey() {
        QFETCH(QString, file);
        QFETCH(int, keyKind);
        QFETCH(bool, hasKey);
        Cert x = makeCert(key.get(), subjectNamed("CLAVE"), "05");
        // keyKind 0 writes no key, 1 writes the certificate's own key, and 2 writes otherKey.
        EVP_PKEY* k = keyKind == 0 ? nullptr : keyKind == 1 ? key.get() : otherKey.get();
        if (file.endsWith(QLatin1String(".p12")))
            QVERIFY(writeP12(storeFile(file), x.get(), k, "clave"));
        else
            QVERIFY(writePem(storeFile(file), x.get(), k));
        TX509Certificate c;
        QVERIFY(c.LoadByCommonName("CLAVE"));
        QCOMPARE(c.HasPrivateKey(), hasKey);
        // FullName is the friendly name for PKCS#12, and the file's base name "k" for PEM and CRT
        // files.
        QCOMPARE(c.Subject().FullName, file.endsWith(QLatin1String(".p12"))
                                           ? QStringLiteral("clave")
                                           : QStringLiteral("k"));
    }

    // Names are expected sorted without regard to letter case, with duplicates kept.
    void pickList_data() {
        QTest::addColumn<bool>("vigentes");
        QTest::addColumn<bool>("pk");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("all") << false << false
                             << QStringList{"alfa",        "Beta",         "Beta",
                                            "SIN CLAVE",   "VENCE PRONTO", "VENCIDO",
                                            "zeta futuro", "Zeta pronto"};
        // Validity is judged three hours from now. VENCE PRONTO ends in one hour and zeta futuro
        // starts in five, so both drop out; Zeta pronto starts in one hour and stays.
        QTest::newRow("valid three hours ahead")
            << true << false << QStringList{"alfa", "Beta", "Beta", "SIN CLAVE", "Zeta pronto"};
        QTest::newRow("with key") << false << true
                                  << QStringList{"alfa",         "Beta",    "Beta",
                                                 "VENCE PRONTO", "VENCIDO", "zeta futuro",
                                                 "Zeta pronto"};
        QTest::newRow("valid with key")
            << true << true << QStringList{"alfa", "Beta", "Beta", "Zeta pronto"};
    }
    void pickList() {
        QFETCH(bool, vigentes);
        QFETCH(bool, pk);
        QFETCH(QStringList, names);
        struct StoreCert {
            const char* file;
            const char* cn;
            long from, to;
            bool withKey;
        };
        // File order is unrelated to the expected sorted list. SIN CLAVE is the only entry written
        // without its key, so it is the only one dropped by the pk rows.
        const StoreCert entries[] = {
            {"1.pem", "Beta", -3600, 86400, true},
            {"2.pem", "alfa", -3600, 86400, true},
            {"3.pem", "Beta", -3600, 86400, true},
            {"4.pem", "VENCIDO", -86400, -3600, true},
            {"5.pem", "VENCE PRONTO", -3600, 3600, true},
            {"6.pem", "zeta futuro", 5 * 3600, 86400, true},
            {"7.pem", "Zeta pronto", 3600, 86400, true},
            {"8.pem", "SIN CLAVE", -3600, 86400, false},
        };
        int serial = 1;
        for (const StoreCert& s : entries) {
            // Serials run from 1 to 8 in hex, so no two certificates share one.
            Cert x = makeCert(key.get(), subjectNamed(s.cn), QByteArray::number(serial++, 16),
                              s.from, s.to);
            QVERIFY(writePem(storeFile(s.file), x.get(), s.withKey ? key.get() : nullptr));
        }
        TX509Certificate c;
        // The list is built from the store folder alone; nothing has to be loaded into c first.
        QCOMPARE(c.nombres_certificados(vigentes, pk), names);
    }

    void loadFromBase64_data() {
        QTest::addColumn<int>("kind"); // 0 base64 DER, 1 PEM text, 2 not base64, 3 not a cert
        QTest::addColumn<bool>("ok");
        QTest::newRow("base64 of a certificate") << 0 << true;
        QTest::newRow("PEM text") << 1 << true;
        QTest::newRow("not base64") << 2 << false;
        QTest::newRow("base64 of something else") << 3 << false;
    }
    void loadFromBase64() {
        QFETCH(int, kind);
        QFETCH(bool, ok);
        Cert first = makeCert(key.get(), subjectNamed("PRIMERO"), "11");
        Cert second = makeCert(key.get(), subjectNamed("SEGUNDO"), "22");
        QVERIFY(writePem(storeFile("p.pem"), first.get(), key.get()));
        TX509Certificate c;
        QVERIFY(c.LoadByCommonName("PRIMERO"));
        const QByteArray der = certDer(second.get());
        QString text;
        switch (kind) {
        case 0: {
            const QByteArray b64 = der.toBase64();
            // Breaks the base64 with CR LF after 64 characters, so LoadFromBase64 must accept line
            // breaks.
            text = QString::fromLatin1(b64.left(64) + "\r\n" + b64.mid(64));
            break;
        }
        case 1:
            text = QString::fromLatin1(certPem(second.get()));
            break;
        case 2:
            text = QStringLiteral("esto no es un certificado");
            break;
        default:
            // Valid base64 whose decoded bytes are not a certificate.
            text = QString::fromLatin1(QByteArray("<DAE>hola</DAE>").toBase64());
        }
        QCOMPARE(c.LoadFromBase64(text), ok);
        QCOMPARE(c.Subject().CommonName,
                 ok ? QStringLiteral("SEGUNDO") : QStringLiteral("PRIMERO"));
        QCOMPARE(c.SerialNumber(), ok ? QStringLiteral("22") : QStringLiteral("11"));
        // GetEncodeCert returns the DER as one unbroken base64 string, even though the input was
        // split.
        if (ok)
            QCOMPARE(c.GetEncodeCert(), QString::fromLatin1(der.toBase64()));
    }

    void filesAndPfx() {
        QTemporaryDir dir;
        Cert x = makeCert(key.get(), subjectNamed("ARCHIVO"), "33");
        const QString p12 = dir.filePath("a.pfx");
        QVERIFY(writeP12(p12, x.get(), key.get(), "archivo", "secreto"));
        TX509Certificate c;
        QVERIFY(!c.LoadFromPfx(dir.filePath("no-existe.pfx"), "secreto"));
        // A wrong password fails just like a missing file, and neither leaves a certificate
        // loaded, as the empty serial shows.
        QVERIFY(!c.LoadFromPfx(p12, "otra"));
        QVERIFY(c.SerialNumber().isEmpty());
        QVERIFY(c.LoadFromPfx(p12, "secreto"));
        QVERIFY(c.HasPrivateKey());
        const QString bundle = dir.filePath("a.p7b");
        // SaveToFile writes the loaded certificate to the .p7b path, which LoadFromFile then
        // refuses.
        QVERIFY(c.SaveToFile(bundle));
        QVERIFY(!c.LoadFromFile(bundle)); // a certificate bundle is not a loadable entry
        const QString pem = dir.filePath("b.pem");
        QVERIFY(writePem(pem, x.get()));
        TX509Certificate d;
        QVERIFY(d.LoadFromFile(pem));
        QCOMPARE(d.Subject().CommonName, QStringLiteral("ARCHIVO"));
        QVERIFY(!d.HasPrivateKey());
        // An unknown issuer and serial pair finds nothing.
        QVERIFY(!d.LoadByIssuerSerial("x", "y"));
    }

    // --- Signer ---

    void signBothRoads_data() {
        // The request road signs raw bytes, while the image road signs a libxml2 tree. The
        // declaration row checks that a leading XML declaration is left out of the output.
        QTest::addColumn<bool>("imageRoad");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("declaration");
        QTest::newRow("request road") << false << 2 << false;
        QTest::newRow("request road with declaration") << false << 3 << true;
        QTest::newRow("image road") << true << 2 << false;
    }
    void signBothRoads() {
        QFETCH(bool, imageRoad);
        QFETCH(int, items);
        QFETCH(bool, declaration);
        QTemporaryDir dir;
        Cert x = makeCert(key.get(), subjectNamed("FIRMA DAE", "RUC" + kRuc), "FF01");
        QVERIFY(writeP12(storeFile("firma.p12"), x.get(), key.get(), "firma"));
        const QString trusted = dir.filePath("trusted.pem");
        QVERIFY(writePem(trusted, x.get()));
        TX509Certificate cert;
        QVERIFY(cert.LoadByCommonName("FIRMA DAE"));
        TX509Signer signer;
        // cert is declared before signer, so it outlives it. The signer works from this object,
        // and signerFollowsItsCertificate shows it following reloads.
        signer.AssignX509Certificate(&cert, true, false);

        QByteArray doc = daeDocument(items);
        if (declaration)
            doc.prepend("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n");
        QString signedText;
        if (imageRoad) {
            // XML_PARSE_NONET stops libxml2 from using the network while parsing.
            xmlDocPtr parsed =
                xmlReadMemory(doc.constData(), int(doc.size()), "d.xml", nullptr, XML_PARSE_NONET);
            QVERIFY(parsed);
            signedText = signer.SignXml(parsed);
            // Signing again replaces the signature instead of adding one.
            signedText = signer.SignXml(parsed);
            xmlFreeDoc(parsed);
            QCOMPARE(signedText.count(QLatin1String("<Signature ")), 1);
        } else {
            signedText = signer.SignXml(doc);
        }
        QVERIFY(signedText.startsWith(QLatin1String("<DAE")));
        QVERIFY(signedText.endsWith(QLatin1String("</DAE>")));
        QVERIFY(!signedText.contains(QLatin1String("<?xml")));

        // The image road writes its tree with LF line ends, while the request road keeps the
        // document's CR LF.
        const QString nl = imageRoad ? QStringLiteral("\n") : QStringLiteral("\r\n");
        const QString sig = signatureOf(signedText);
        QVERIFY(sig.startsWith(
            QLatin1String("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>")));
        // Last element child of the root, before the line break that precedes the end tag.
        QVERIFY(signedText.endsWith(sig + nl + "</DAE>"));
        if (!imageRoad) {
            // The document's own text is kept up to the signature.
            QString original = QString::fromLatin1(doc);
            original = original.mid(original.indexOf(QLatin1String("<DAE")));
            // Text before the signature, plus the closing line, must equal the input from <DAE
            // onward. So only the signature is inserted, and the declaration is all that is
            // dropped.
            QCOMPARE(signedText.left(signedText.indexOf(sig)) + nl + "</DAE>", original);
        }
        // No white space between tags; base64 layout.
        QVERIFY(!QRegularExpression(QStringLiteral(">\\s+<")).match(sig).hasMatch());
        // A SHA-1 digest is 20 bytes. Six 3-byte groups give 24 characters and the remaining 2
        // bytes give 3 more plus one '=', hence 27 characters and '='.
        static const QRegularExpression digest(QStringLiteral("^[A-Za-z0-9+/]{27}=$"));
        QVERIFY(digest.match(elementText(sig, "DigestValue")).hasMatch());
        // The base64 must start on its own line and run in full 64-character lines. It ends with a
        // line of 1 to 64 characters followed by a line end.
        const QRegularExpression lines(
            QStringLiteral("^%1([A-Za-z0-9+/]{64}%1)*[A-Za-z0-9+/=]{1,64}%1$")
                .arg(QRegularExpression::escape(nl)));
        QVERIFY2(lines.match(elementText(sig, "SignatureValue")).hasMatch(), qPrintable(sig));
        QVERIFY(lines.match(elementText(sig, "X509Certificate")).hasMatch());
        // The certificate's first 64 base64 characters must open the X509Certificate body right
        // after a line end.
        QVERIFY(sig.contains("<KeyInfo><X509Data><X509Certificate>" + nl +
                             QString::fromLatin1(certDer(x.get()).toBase64()).left(64) + nl));
        QVERIFY(sig.contains(QLatin1String(
            "<Reference URI=\"\"><Transforms><Transform "
            "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></Transforms>"
            "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>")));

        // Verified as Latin-1 bytes against the signer's own certificate. A copy with one changed
        // price digit must then fail.
        const QByteArray bytes = signedText.toLatin1();
        const Verify good = xmlsecVerify(bytes, trusted);
        QVERIFY2(good.exitCode == 0, qPrintable(good.output));
        QByteArray changed = bytes;
        const qsizetype p = changed.indexOf("1234.50");
        QVERIFY(p > 0);
        // p points at the "1", so p+3 is the "4", and 1234.50 becomes 1235.50 inside the signed
        // content.
        changed[p + 3] = '5';
        QVERIFY(xmlsecVerify(changed, trusted).exitCode != 0);
    }

    // A signer that signs many documents keeps its key loaded, and takes the new one when its
    // certificate changes.
    void signerFollowsItsCertificate() {
        // Two certificates with different keys but the same RUC, so only the key tells their
        // signatures apart.
        QTemporaryDir dir;
        Cert a = makeCert(key.get(), subjectNamed("FIRMA UNO", "RUC" + kRuc), "FF11");
        Cert b = makeCert(otherKey.get(), subjectNamed("FIRMA DOS", "RUC" + kRuc), "FF12");
        QVERIFY(writeP12(storeFile("uno.p12"), a.get(), key.get(), "uno"));
        QVERIFY(writeP12(storeFile("dos.p12"), b.get(), otherKey.get(), "dos"));
        const QString trustedA = dir.filePath("a.pem"), trustedB = dir.filePath("b.pem");
        QVERIFY(writePem(trustedA, a.get()));
        QVERIFY(writePem(trustedB, b.get()));
        TX509Certificate cert;
        TX509Signer signer;
        signer.AssignX509Certificate(&cert, true, false);
        // Loads UNO, then DOS, then UNO again into the cert object the signer was given once. Each
        // round's signatures must verify only against the certificate currently loaded.
        for (const auto& [name, trusted, other] : {std::tuple{"FIRMA UNO", trustedA, trustedB},
                                                   std::tuple{"FIRMA DOS", trustedB, trustedA},
                                                   std::tuple{"FIRMA UNO", trustedA, trustedB}}) {
            QVERIFY(cert.LoadByCommonName(name));
            for (int i = 0; i < 2; ++i) {
                // One and then two items, so the two documents signed in each round differ.
                const QByteArray bytes = signer.SignXml(daeDocument(1 + i)).toLatin1();
                const Verify good = xmlsecVerify(bytes, trusted);
                QVERIFY2(good.exitCode == 0, qPrintable(good.output));
                QVERIFY(xmlsecVerify(bytes, other).exitCode != 0);
            }
        }
    }

    void signerFailures_data() {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("message");
        QTest::newRow("no private key")
            << daeDocument(1) << false << "Certificado no tiene clave privada";
        QTest::newRow("not XML") << QByteArray("<DAE><a></DAE>") << true
                                 << "El documento a firmar no es XML válido";
        // Empty input fails with the same invalid-XML message as an unclosed element.
        QTest::newRow("empty") << QByteArray() << true << "El documento a firmar no es XML válido";
    }
    void signerFailures() {
        QFETCH(QByteArray, doc);
        QFETCH(bool, withKey);
        QFETCH(QString, message);
        Cert x = makeCert(key.get(), subjectNamed("FALLA"), "44");
        QVERIFY(writePem(storeFile("f.pem"), x.get(), withKey ? key.get() : nullptr));
        TX509Certificate cert;
        QVERIFY(cert.LoadByCommonName("FALLA"));
        TX509Signer signer;
        signer.AssignX509Certificate(&cert, true, false);
        // SignXml must report each of these failures by throwing ESignError, whose message is
        // matched by prefix.
        try {
            signer.SignXml(doc);
            QFAIL("signing did not fail");
        } catch (const ESignError& e) {
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        }
        TX509Signer unassigned;
        // A signer that was never given a certificate also throws.
        QVERIFY_THROWS_EXCEPTION(ESignError, unassigned.SignXml(daeDocument(1)));
    }

    void issuerSerialInKeyInfo() {
        Cert x = makeCert(key.get(), subjectNamed("EMISOR"), "0ABC");
        QVERIFY(writeP12(storeFile("e.p12"), x.get(), key.get(), "e"));
        TX509Certificate cert;
        QVERIFY(cert.LoadByCommonName("EMISOR"));
        TX509Signer signer;
        signer.AssignX509Certificate(&cert, false, false);
        // After this second assignment, the KeyInfo is expected to hold both the certificate and
        // the issuer/serial pair.
        signer.AssignX509Certificate(&cert, true, true);
        const QString sig = signatureOf(signer.SignXml(daeDocument(1)));
        QVERIFY2(sig.contains(QLatin1String("<X509IssuerSerial><X509IssuerName>")),
                 qPrintable(sig.mid(sig.indexOf("</X509Certificate>"))));
        // 0x0ABC = 10·256 + 11·16 + 12 = 2748, written in decimal.
        QVERIFY(sig.contains(QLatin1String("<X509SerialNumber>2748</X509SerialNumber>")));
        QVERIFY(sig.contains(QLatin1String("<X509Certificate>")));
    }

    void signatureNode() {
        const QByteArray text = "<r xmlns:ds=\"urn:x\"><signature/><a/><ds:Signature/><b/></r>";
        xmlDocPtr doc = xmlReadMemory(text.constData(), int(text.size()), "r.xml", nullptr, 0);
        // The lowercase, unprefixed <signature/> comes first and is the node returned, rather than
        // the later ds:Signature.
        xmlNodePtr found = TX509Signer::get_signature_node(xmlDocGetRootElement(doc));
        QVERIFY(found);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(found->name)), QByteArray("signature"));
        // The found node has no children, and searching from it gives null, so the search does not
        // match the node it starts at.
        QVERIFY(!TX509Signer::get_signature_node(found));
        xmlFreeDoc(doc);
    }

    void sacoXmlEncoding_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("declaration") << "<?xml version=\"1.0\"?><a/>"
                                     << "<a/>";
        QTest::newRow("none") << "<a>x</a>"
                              << "<a>x</a>";
        // When "<?xml" appears, text is cut through the first '>', even when that '>' belongs to
        // an element before the declaration.
        QTest::newRow("declaration later cuts at first >") << "<a><?xml x?></a>"
                                                           << "<?xml x?></a>";
    }
    void sacoXmlEncoding() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        // saco_xml_encoding is static, so no signer or certificate is needed.
        QCOMPARE(TX509Signer::saco_xml_encoding(in), out);
    }
};

// Runs without a GUI application; the moc include is needed because the Q_OBJECT class is defined
// in this .cpp.
QTEST_GUILESS_MAIN(TestX509Cert)
#include "tst_x509cert.moc"
