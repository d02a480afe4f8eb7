// The signer's further operations: WS-Security, e-invoice and tax-authority signatures checked
// by the xmlsec1 command, the encrypted fiscal complement opened by it, the certificate read
// out of a signed document, the skeletons, templates and digests.
#include "FirmadorXml.h"
#include "Funciones.h"
#include "Registro.h"
#include "TestCerts.h"
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <libxml/parser.h>

using namespace testcerts;

namespace {

// Result of one xmlsec1 run: the exit code, or -1 when the process does not end normally, plus its
// standard output and standard error.
struct Run {
    int exitCode;
    QByteArray out;
    QString err;
};

// Writes the document to doc.xml in a fresh temporary directory and runs xmlsec1 with the given
// arguments, the file path appended last. It waits up to 60 seconds. The directory is removed on
// return, which is only after the process has finished or the wait has run out.
Run xmlsec(const QStringList& args, const QByteArray& document) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.xml"));
    writeBytes(file, document);
    QProcess p;
    p.start(QStringLiteral("xmlsec1"), args + QStringList{file});
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Parses the text with the network disabled. On malformed input xmlReadMemory gives null, so
// callers test the result before using it.
XmlDocPtr parse(const QByteArray& text) {
    return XmlDocPtr(
        xmlReadMemory(text.constData(), int(text.size()), "t.xml", nullptr, XML_PARSE_NONET));
}

// SOAP request whose Body holds VALOR123, the token the signature test alters, and a UTF-8 é.
const QByteArray kSoap =
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:ws=\"http://ws.example/\">\n  <soapenv:Body>\n    <ws:Consulta>"
    "<ws:Dato>VALOR123 Caf\xc3\xa9</ws:Dato></ws:Consulta>\n  </soapenv:Body>\n"
    "</soapenv:Envelope>";

// Envelope with a Caratula first and newlines and tabs between elements, which the e-invoice
// signer must remove.
const QByteArray kCfe =
    "<EnvioCFE xmlns=\"http://cfe.dgi.gub.uy\" version=\"1.0\">\n"
    "\t<Caratula><RUCReceptor>214844360018</RUCReceptor></Caratula>\n"
    "\t<CFE version=\"1.0\"><eTck><Encabezado><Totales>VALOR123</Totales></Encabezado></eTck>"
    "</CFE>\n</EnvioCFE>";

// A CFE with no envelope that already holds a TmstFirma.
const QByteArray kCfeAlone =
    "<CFE xmlns=\"http://cfe.dgi.gub.uy\" version=\"1.0\"><eTck><TmstFirma>2020-01-01T00:00:00Z"
    "</TmstFirma><Encabezado>VALOR123</Encabezado></eTck></CFE>";

// A fixed certificate (serial 0A1B2C) whose base64 holds "+" inside and as its last
// character, the two places where a "+" written as a blank must read back.
const QString kPlusCertificate = QStringLiteral(
    "MIIDgDCCAmigAwIBAgIDChssMA0GCSqGSIb3DQEBCwUAMFcxCzAJBgNVBAYTAlVZMRcwFQYDVQQKDA5EZXDDs3Np"
    "dG8gVGVzdDEVMBMGA1UEAwwMRmlybWEgUHJ1ZWJhMRgwFgYDVQQFEw9SVUMyMTEyMzQ1NjAwMTkwIBcNMjYxMjEz"
    "MDAzNjU4WhgPMjEzNzA1MTAwMDM2NThaMFcxCzAJBgNVBAYTAlVZMRcwFQYDVQQKDA5EZXDDs3NpdG8gVGVzdDEV"
    "MBMGA1UEAwwMRmlybWEgUHJ1ZWJhMRgwFgYDVQQFEw9SVUMyMTEyMzQ1NjAwMTkwggEiMA0GCSqGSIb3DQEBAQUA"
    "A4IBDwAwggEKAoIBAQCa3VK7v9uDQRQdo9gUTpbkv0DfepsjogZkNGmrQIRURzD0owQHijoHn9tfT6GLGHM0xH2m"
    "SEsEq7ds3A2eh4AwJK9VWxAKJrTgUaS3REJVLtTwy5HRu+Gs5NAGiZfe1/J+g4HHP0MKs29xRu+y4ZHMLbg50Enc"
    "ww7G522bYjCm1G8BwpG174XdUGobsJuWZp3J5NaEwNMAyPoi3lpNqexjI3m6gLLcb/f13sn8lpinC95iENCj5nW/"
    "KeyjY7z/vK6R6r4cvSfbdziJ1F7aV9b8mHEXMBNGbhbHIpoQ1fl0nENV+o2/IQEjmG0FgBBnIeOs7ayAeM+WQdDP"
    "XJWK9xBTAgMBAAGjUzBRMB0GA1UdDgQWBBSHCMAY2E4pFMe1tXkRS9NlpK4rlzAfBgNVHSMEGDAWgBSHCMAY2E4p"
    "FMe1tXkRS9NlpK4rlzAPBgNVHRMBAf8EBTADAQH/MA0GCSqGSIb3DQEBCwUAA4IBAQAi5u+HuV6TIhK5TkYuUimr"
    "SRWTnCePqj5iNAxgvybPo2pqA9yeyleNEZhIzYE9Am9ch5DVkPv21FDk9prJfDF7YRgDZ7f+DLI0O6aoQyu63O0l"
    "t7s04uR331kBWQVgxtdsN6wK3B7NoTrWsJKHJWxK06mt5uK6ZHPOf+E2abqk4hVuLItYYnS6kjuU3ot2cQF8ih3i"
    "a1+S3LBCRx6mVL4KBizEnn2sgi8XXIuOCmRyUVKXM08O/ZAz6I9nOlaZ6f5k7cfDhpDKLuNFVtf5FSHeoVZPMsL1"
    "Lo+5xKe7rCzB6fM/prcSz54gSeqRdh/HlRQ0Y852NmJcXvYJVo8mbn7+");

// Request with UTF-8 ñ and ú, used to check that the tax-authority signer returns one character
// per UTF-8 byte.
const QByteArray kDgi = "<Consulta xmlns=\"http://dgi.example\">\n\t<Rut>211234560019</Rut>\n"
                        "\t<Texto>VALOR123 \xc3\xb1"
                        "and\xc3\xba</Texto>\n</Consulta>";

} // namespace

class TestFirmadorXmlOperaciones : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Key and certificate with serial 0A1B2C, made once in initTestCase and shared by every test.
    Key key;
    Cert x509;
    // The same pair loaded from both.pem, so the signers get a certificate that carries its
    // private key.
    TX509Certificate cert;
    // PEM files passed to xmlsec1 on the command line: the certificate to verify signatures, the
    // key to decrypt.
    QString certFile;
    QString keyFile;

private slots:
    // QtTest runs this before any test, so every test can rely on the files and on cert having a
    // private key.
    void initTestCase() {
        key = makeKey();
        x509 = makeCert(
            key.get(),
            subjectNamed(QStringLiteral("Firma Prueba"), QStringLiteral("RUC211234560019")),
            "0A1B2C");
        certFile = dir.filePath("cert.pem");
        keyFile = dir.filePath("key.pem");
        QVERIFY(writePem(certFile, x509.get()));
        QVERIFY(writeBytes(keyFile, keyPem(key.get())));
        QVERIFY(writePem(dir.filePath("both.pem"), x509.get(), key.get()));
        QVERIFY(cert.LoadFromFile(dir.filePath("both.pem")));
        QVERIFY(cert.HasPrivateKey());
    }

    // Each row names a signer and a document whose text contains VALOR123.
    void signaturesVerifyAndBreak_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("ws-security") << "soap" << kSoap;
        QTest::newRow("e-invoice envelope") << "zumbal" << kCfe;
        QTest::newRow("e-invoice alone") << "zumbal" << kCfeAlone;
        QTest::newRow("tax authority") << "dgi" << kDgi;
    }
    void signaturesVerifyAndBreak() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, input);
        TX509Signer signer;
        // Judging by keyInfoFollowsAssignment, the first flag puts the whole X509Certificate in
        // KeyInfo and the second an X509IssuerSerial.
        signer.AssignX509Certificate(&cert, true, false);
        XmlDocPtr doc = parse(input);
        QVERIFY(doc);
        QString result;
        // xmlsec1 gets the public certificate explicitly, so verification does not depend on what
        // KeyInfo holds.
        QStringList args{"--verify", "--pubkey-cert-pem", certFile};
        if (kind == "soap") {
            result = signer.SignSoap(doc.get());
            // The Body is referenced by its Id attribute. Without declaring Id as an ID for that
            // element, xmlsec1 could not resolve URI="#Body".
            args << "--id-attr:Id"
                 << "http://schemas.xmlsoap.org/soap/envelope/:Body";
            QVERIFY(result.contains("BinarySecurityToken"));
            QVERIFY(result.contains("SecurityTokenReference"));
            QVERIFY(result.contains("URI=\"#Body\""));
        } else if (kind == "zumbal") {
            result = signer.SignXmlZumbal(doc.get());
            // The signed e-invoice must be free of the newlines and tabs in kCfe, so its layout is
            // part of what is signed.
            QVERIFY(!result.contains('\n') && !result.contains('\t'));
            // The signature lies inside the CFE.
            QVERIFY(result.indexOf("<Signature") > result.indexOf("<CFE"));
            QVERIFY(result.indexOf("<Signature") < result.indexOf("</CFE>"));
            QVERIFY(result.contains("<X509Certificate>"));
        } else {
            result = signer.SignXmlDGI(doc.get());
            QVERIFY(!result.contains('\n'));
            // One character per byte of the UTF-8 form.
            QVERIFY(result.contains(QString::fromLatin1("\xc3\xb1")));
        }
        // The tax-authority result has one character per byte of UTF-8, so toLatin1 recovers those
        // bytes; the other signers return real text, which toUtf8 encodes.
        const QByteArray bytes = kind == "dgi" ? result.toLatin1() : result.toUtf8();
        const Run good = xmlsec(args, bytes);
        QVERIFY2(good.exitCode == 0, qPrintable(good.err));
        QByteArray changed = bytes;
        QVERIFY(changed.contains("VALOR123"));
        // Changing one digit of signed data must make verification fail. This shows the digest
        // covers the payload and not only the signature block.
        changed.replace("VALOR123", "VALOR124");
        QVERIFY(xmlsec(args, changed).exitCode != 0);
        // The caller's document became the signed one.
        QVERIFY(TX509Signer::get_signature_node(xmlDocGetRootElement(doc.get())) || kind != "dgi");
    }

    void einvoiceStampAndAlreadySigned() {
        TX509Signer signer;
        signer.AssignX509Certificate(&cert, true, false);
        // Has no Caratula, which is the case where a signing time is added.
        const QByteArray noCaratula =
            "<CFE xmlns=\"http://cfe.dgi.gub.uy\"><eTck><A>1</A></eTck></CFE>";
        XmlDocPtr doc = parse(noCaratula);
        // The window starts one second early because the stamp is written in whole seconds and may
        // round down below the current time.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const QString signedText = signer.SignXmlZumbal(doc.get());
        const QRegularExpressionMatch m =
            QRegularExpression("<TmstFirma>([^<]*)</TmstFirma>").match(signedText);
        QVERIFY(m.hasMatch());
        // The stamp must end in Z, and once parsed it must be in UTC rather than local time.
        QVERIFY(m.captured(1).endsWith('Z'));
        const QDateTime stamp = QDateTime::fromString(m.captured(1), Qt::ISODate);
        QCOMPARE(stamp.timeSpec(), Qt::UTC);
        QVERIFY(stamp >= before && stamp <= QDateTime::currentDateTimeUtc().addSecs(1));
        // Signed already: returned unchanged.
        XmlDocPtr again = parse(signedText.toUtf8());
        // Signing text that already has a signature must not add a second one, so exactly one
        // "<Signature xmlns" is left.
        QCOMPARE(signer.SignXmlZumbal(again.get()).count("<Signature xmlns"), 1);
        // With a Caratula first, no stamp is added.
        XmlDocPtr withCaratula = parse(kCfe);
        // kCfe starts with a Caratula, so no TmstFirma may appear.
        QVERIFY(!signer.SignXmlZumbal(withCaratula.get()).contains("TmstFirma"));
    }

    void keyInfoFollowsAssignment() {
        TX509Signer signer;
        // With both flags off, KeyInfo is left out entirely. xmlsec1 still verifies because the
        // certificate is given on its command line.
        signer.AssignX509Certificate(&cert, false, false);
        XmlDocPtr doc = parse(kDgi);
        const QString noKeyInfo = signer.SignXmlDGI(doc.get());
        QVERIFY(!noKeyInfo.contains("X509Certificate"));
        QVERIFY(!noKeyInfo.contains("KeyInfo"));
        QCOMPARE(xmlsec({"--verify", "--pubkey-cert-pem", certFile}, noKeyInfo.toLatin1()).exitCode,
                 0);
        // With only the second flag set, the issuer and serial identify the certificate without
        // embedding it.
        signer.AssignX509Certificate(&cert, false, true);
        XmlDocPtr doc2 = parse(kDgi);
        const QString issuerSerial = signer.SignXmlDGI(doc2.get());
        QVERIFY(issuerSerial.contains("X509IssuerSerial"));
        QVERIFY(!issuerSerial.contains("X509Certificate>"));
    }

    void encryptedComplementDecrypts() {
        // CERT_DGI names the recipient certificate, and here it points to the test certificate so
        // the matching key.pem can decrypt. The setting is persistent program state that
        // encryptionNeedsTheRecipient rewrites and then removes.
        Registro::writeProgramString("CERT_DGI", certFile);
        const QString text = QStringLiteral(
            "<CFE xmlns=\"http://cfe.dgi.gub.uy\"><eFact><Encabezado>1</Encabezado>"
            "<Compl_Fiscal><Compl_Fiscal_Data><RUCEmisor>211234560019</RUCEmisor>"
            "<Texto>Secreto Café</Texto></Compl_Fiscal_Data></Compl_Fiscal></eFact></CFE>");
        TX509Signer signer;
        // Only the Compl_Fiscal_Data part is expected to be encrypted, so that plaintext must
        // vanish from the output.
        const QString encrypted = signer.Encrypt_Complemento(text);
        QVERIFY(!encrypted.contains("Secreto"));
        QVERIFY(encrypted.contains("EncryptedData"));
        QVERIFY(encrypted.contains(QStringLiteral("Recipient=\"name:") +
                                   TX509Signer::kComplementoKeyName));
        // The key is registered under the name the encrypted data carries as its recipient, so
        // xmlsec1 can match it.
        const Run r =
            xmlsec({"--decrypt",
                    QStringLiteral("--privkey-pem:") + TX509Signer::kComplementoKeyName, keyFile},
                   encrypted.toUtf8());
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        XmlDocPtr decrypted = parse(r.out);
        QVERIFY(decrypted);
        // All text of the decrypted document read in order: "1" from Encabezado, then the RUC,
        // then the secret. This proves the rest of the CFE survived unchanged.
        xmlChar* all = xmlNodeGetContent(xmlDocGetRootElement(decrypted.get()));
        QCOMPARE(QString::fromUtf8(reinterpret_cast<char*>(all)),
                 QString::fromUtf8("1211234560019Secreto Café"));
        xmlFree(all);
        // The decrypted element is back in its original place, with no whitespace added around it.
        QVERIFY(r.out.contains("<Compl_Fiscal><Compl_Fiscal_Data><RUCEmisor>"));
        // Another key does not open it.
        Key other = makeKey();
        const QString otherKey = dir.filePath("other.pem");
        writeBytes(otherKey, keyPem(other.get()));
        QVERIFY(
            xmlsec({"--decrypt",
                    QStringLiteral("--privkey-pem:") + TX509Signer::kComplementoKeyName, otherKey},
                   encrypted.toUtf8())
                .exitCode != 0);
    }

    void encryptionNeedsTheRecipient() {
        // A recipient file that does not exist must raise ESignError naming that path, not produce
        // output encrypted for nobody.
        Registro::writeProgramString("CERT_DGI", dir.filePath("no-existe.pem"));
        TX509Signer signer;
        try {
            signer.Encrypt_Complemento("<a><b><Compl_Fiscal_Data>x</Compl_Fiscal_Data></b></a>");
            QFAIL("encrypted without a recipient");
        } catch (const ESignError& e) {
            QVERIFY(e.message().contains("no-existe.pem"));
        }
        // A private-key PEM has no certificate in it, so encryption must also fail.
        Registro::writeProgramString("CERT_DGI", keyFile); // a key is not a certificate
        QVERIFY_THROWS_EXCEPTION(
            ESignError,
            signer.Encrypt_Complemento("<a><b><Compl_Fiscal_Data>x</Compl_Fiscal_Data></b></a>"));
        // Once the setting is removed, the recipient falls back to a fixed default path.
        Registro::removeValue(Registro::programKey(), "CERT_DGI");
        QVERIFY(TX509Signer::RecipientCertificateFile().endsWith("/Veltrano/dgi/cert/dgi.pem"));
    }

    void certificateOnXml_data() {
        QTest::addColumn<QString>("keyInfo");
        QTest::addColumn<bool>("found");
        // The data needs a certificate whose base64 has a "+" both inside and at the end, to test
        // both ways a blank can replace it.
        const QString b64 = kPlusCertificate;
        QVERIFY(b64.endsWith('+') && b64.count('+') > 1);
        QString spaced = b64;
        // Every "+" becomes a blank. The reader must turn inner blanks back into "+" and also
        // restore the final one, even after the text is trimmed.
        spaced.replace('+', ' ');
        const auto inKeyInfo = [](const QString& text) {
            return "<KeyInfo><X509Data><X509Certificate>" + text +
                   "</X509Certificate></X509Data></KeyInfo>";
        };
        QTest::newRow("plain") << inKeyInfo(b64) << true;
        QTest::newRow("plus written as blank") << inKeyInfo("\n" + spaced + "\n") << true;
        QTest::newRow("plus written as blank, indented")
            << inKeyInfo("\n      " + spaced + "\n    ") << true;
        QTest::newRow("blanks around a whole text") << inKeyInfo("  " + b64 + "  ") << true;
        // Dropping the final "+" makes the base64 invalid, so no certificate may come back.
        QTest::newRow("last character missing") << inKeyInfo(b64.chopped(1)) << false;
        QTest::newRow("no X509Data") << "<KeyInfo><KeyName>x</KeyName></KeyInfo>" << false;
        QTest::newRow("no KeyInfo") << "" << false;
        QTest::newRow("bad base64") << "<KeyInfo><X509Data><X509Certificate>%%%%</X509Certificate>"
                                       "</X509Data></KeyInfo>"
                                    << false;
        // Valid base64 whose bytes do not parse as a certificate.
        QTest::newRow("not a certificate")
            << "<KeyInfo><X509Data><X509Certificate>QUJDRA==</X509Certificate>"
               "</X509Data></KeyInfo>"
            << false;
    }
    void certificateOnXml() {
        QFETCH(QString, keyInfo);
        QFETCH(bool, found);
        // Every row is placed in the same Signature block under the root, so only the KeyInfo text
        // differs between rows.
        const QByteArray text =
            ("<Doc><A>1</A><Signature>" + keyInfo + "</Signature></Doc>").toUtf8();
        XmlDocPtr doc = parse(text);
        std::unique_ptr<TX509Certificate> c =
            TX509Signer::X509CertOnXml(xmlDocGetRootElement(doc.get()));
        QCOMPARE(bool(c), found);
        if (found) {
            // The serial proves it is kPlusCertificate that was read, not merely something that
            // decoded.
            QCOMPARE(c->SerialNumber(), QStringLiteral("0A1B2C"));
            QVERIFY(!TX509Signer::GetSignCertificateEnc(xmlDocGetRootElement(doc.get())).isEmpty());
        }
    }

    // Expected digests are computed here with QCryptographicHash, so each row fixes which bytes a
    // function hashes and how it encodes the result.
    void digests_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const auto b64 = [](const QByteArray& bytes, QCryptographicHash::Algorithm a) {
            return QString::fromLatin1(QCryptographicHash::hash(bytes, a).toBase64());
        };
        // "abc" as UTF-16LE: each Latin-1 letter is followed by a zero byte, six bytes in all. The
        // ENC functions hash this form.
        const QByteArray abc16("a\0b\0c\0", 6);
        QTest::newRow("sha1ENC abc is over six bytes")
            << "sha1ENC"
            << "abc" << b64(abc16, QCryptographicHash::Sha1);
        QTest::newRow("sha1ENC empty") << "sha1ENC"
                                       << ""
                                       << "2jmj7l5rSw0yVb/vlWAYkK/YBwk=";
        QTest::newRow("sha1 same as sha1ENC") << "sha1"
                                              << "abc" << b64(abc16, QCryptographicHash::Sha1);
        QTest::newRow("sha1ENC outside Latin-1")
            << "sha1ENC" << QString::fromUtf8("€")
            << b64(QByteArray("\xac\x20", 2), QCryptographicHash::Sha1);
        QTest::newRow("md5ENC abc") << "md5ENC"
                                    << "abc" << b64(abc16, QCryptographicHash::Md5);
        // Unlike md5ENC, md5 gives lowercase hex over the plain three bytes.
        QTest::newRow("md5 hex") << "md5"
                                 << "abc"
                                 << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("Decode") << "Decode"
                                << "SG9sYQ=="
                                << "Hola";
        // Input that is not base64 decodes to an empty string instead of failing.
        QTest::newRow("Decode bad") << "Decode"
                                    << "@@"
                                    << "";
        // The stream's bytes are widened one by one with a zero high byte, so é (E9) becomes E9
        // 00.
        QTest::newRow("Sha1Body over ANSI text")
            << "Sha1Body" << QString::fromLatin1("caf\xe9")
            << b64(QByteArray("c\0a\0f\0\xe9\0", 8), QCryptographicHash::Sha1);
        // ¡ (161) and ÿ (255) become numeric references, while U+00A0, U+00AD, € and $ pass
        // through unchanged.
        QTest::newRow("EscXmlFirmaIso")
            << "EscXmlFirmaIso" << QString::fromUtf8("¡a\u00a0b\u00adcÿ€$")
            << QString::fromUtf8("&#161;a\u00a0b\u00adc&#255;€$");
    }
    void digests() {
        QFETCH(QString, function);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QString got;
        if (function == "sha1ENC")
            got = TX509Signer::sha1ENC(input);
        else if (function == "sha1")
            got = TX509Signer::sha1(input);
        else if (function == "md5ENC")
            got = TX509Signer::md5ENC(input);
        else if (function == "md5")
            got = TX509Signer::md5(input);
        else if (function == "Decode")
            got = TX509Signer::Decode(input);
        else if (function == "Sha1Body") {
            const QByteArray stream = input.toLatin1();
            got = TX509Signer::Sha1Body(&stream);
            // A null stream must give the same digest as an empty string.
            QCOMPARE(TX509Signer::Sha1Body(nullptr), TX509Signer::sha1(QString()));
        } else
            got = TX509Signer::EscXmlFirmaIso(input);
        QCOMPARE(got, expected);
    }

    void ownCanonicalForm() {
        // Attributes out of order, a &#10; inside a value, an empty element and CRLF in text
        // exercise each rule of the canonical form.
        XmlDocPtr doc = parse("<r xmlns=\"urn:a\" b=\"2\" A=\"x&#10;y\"><e/><t>u\r\nv</t>"
                              "<c><d>1</d></c></r>");
        xmlNodePtr root = xmlDocGetRootElement(doc.get());
        // Attributes are sorted so that A comes before b, as uppercase sorts first. The newline in
        // a value becomes a blank, and the empty element is written as a start and end tag pair.
        QCOMPARE(BuildXmlString(root, true),
                 QStringLiteral("<r xmlns=\"urn:a\" A=\"x y\" b=\"2\"><e></e><t>u\nv</t>"
                                "<c><d>1</d></c></r>"));
        // The signing variant differs only in keeping <e/> self-closed.
        QCOMPARE(BuildXmlStringSig(root, true),
                 QStringLiteral("<r xmlns=\"urn:a\" A=\"x y\" b=\"2\"><e/><t>u\nv</t>"
                                "<c><d>1</d></c></r>"));
        // A quote becomes &quot;, a tab becomes a blank, and CR LF together collapse to one blank.
        QCOMPARE(NormalizeAttributeValue("a\"b\tc\r\nd"), QStringLiteral("a&quot;b c d"));
        // A node's hash is sha1ENC over its signing form with the second argument false.
        QCOMPARE(TX509Signer::HashNode(root), TX509Signer::sha1ENC(BuildXmlStringSig(root, false)));
    }

    void skeletonsAndTemplates() {
        TX509Signer signer;
        XmlDocPtr doc = parse("<r><a>1</a></r>");
        // The skeleton's digest is built from BuildXmlString, passed through EscXmlFirma, then
        // hashed with sha1ENC over UTF-16.
        const QString expectedDigest = TX509Signer::sha1ENC(
            EscXmlFirma(BuildXmlString(xmlDocGetRootElement(doc.get()), false)));
        const QString withSkeleton = signer.AddSignedInfo(doc.get(), "#r1");
        QVERIFY(withSkeleton.contains("<DigestValue>" + expectedDigest + "</DigestValue>"));
        QVERIFY(withSkeleton.contains("URI=\"#r1\""));
        // AddSignedInfo writes only the SignedInfo part, leaving no SignatureValue.
        QVERIFY(!withSkeleton.contains("SignatureValue"));
        XmlDocPtr dae = parse("<DAE><a>1</a></DAE>");
        // The DAE skeleton references the whole document through an empty URI.
        QVERIFY(signer.AddSignedInfoDAE(dae.get()).contains("URI=\"\""));

        signer.AssignCert(&cert);
        const QString issuer = signer.get_Issuer_Info_node();
        // Every line of the KeyInfo block ends in CR LF, which the test checks at the start, in
        // the serial line and at the end.
        QVERIFY(issuer.startsWith("<KeyInfo>\r\n<X509Data>\r\n<X509IssuerSerial>\r\n"));
        // The serial is written in decimal: hex 0A1B2C is 10·65536 + 27·256 + 44 = 662316.
        QVERIFY(issuer.contains("<X509SerialNumber>662316</X509SerialNumber>\r\n"));
        QVERIFY(issuer.endsWith("</KeyInfo>\r\n"));
        // Canonico sorts attributes, drops the blanks and tab between them and the CR LF between
        // tags, and expands <e/>.
        QCOMPARE(signer.Canonico("<r \tb=\"1\" a=\"2\">\r\n<e/></r>"),
                 QStringLiteral("<r a=\"2\" b=\"1\"><e></e></r>"));
        // Signing with a key file that does not exist, or hashing with no key assigned, returns an
        // empty string rather than throwing.
        QCOMPARE(signer.SignXmlDAE(dae.get(), "x.pem"), QString());
        QCOMPARE(signer.SignHash("x"), QString());

        // The payload contains "]]>", which would end a CDATA section early. The parse and content
        // checks below prove the envelope still carries it intact.
        const QString dgi = TX509Signer::create_ENV_DGI(
            "<CFE>a]]>b</CFE>", "WS_eFactura.EFACRECEPCIONSOBRE", "http://dgi.gub.uy");
        XmlDocPtr env = parse(dgi.toUtf8());
        QVERIFY(env);
        // The request element takes its name and namespace from the second and third arguments,
        // and the payload sits in CDATA under Datain and xmlData.
        QVERIFY(dgi.contains("<WS_eFactura.EFACRECEPCIONSOBRE xmlns=\"http://dgi.gub.uy\">"
                             "<Datain><xmlData><![CDATA[<CFE>a]]"));
        xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(env.get()));
        QCOMPARE(QString::fromUtf8(reinterpret_cast<char*>(content)),
                 QStringLiteral("<CFE>a]]>b</CFE>"));
        xmlFree(content);
        // The RADE envelope must parse and put the data as an xsd:string inside the Add element of
        // the SOAP body.
        XmlDocPtr rade = parse(TX509Signer::create_ENV_RADE("dato").toUtf8());
        QVERIFY(rade);
        QVERIFY(TX509Signer::create_ENV_RADE("dato").contains(
            "<Data xsi:type=\"xsd:string\">dato</Data></NS1:Add></SOAP-ENV:Body>"));
    }
};

// Runs the tests with no GUI application object.
QTEST_GUILESS_MAIN(TestFirmadorXmlOperaciones)
#include "tst_FirmadorXml_operaciones.moc"
