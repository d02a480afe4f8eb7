// The enveloped signature of both signing roads, checked by the xmlsec1 command.
#include "FirmadorXml.h"
#include "TestCerts.h"
#include "TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <libxml/parser.h>

using namespace testcerts;

namespace {

// Goes into the subject's serialNumber as "RUC" + kRuc.
const QString kRuc = QStringLiteral("212345670018");

// A DAE-like document: default namespace, CR LF between elements, numeric references,
// empty elements, "?" and a reference to a line break in text.
QByteArray daeDocument(int items = 2) {
    // The text has character references (&#233;), both forms of empty element and CR LF line ends.
    // Precio's "1234.50" is the value signBothRoads alters to break the signature.
    QByteArray d = "<DAE xmlns=\"http://www.aduanas.gub.uy/DAE\">\r\n<Cabezal>\r\n"
                   "<Texto>Caf&#233; del Pa&#237;s ? S.A. &amp; Cia</Texto>\r\n"
                   "<Vacio/>\r\n<Vacio2></Vacio2>\r\n<Precio>1234.50</Precio>\r\n</Cabezal>\r\n";
    // Each item adds a &#13;&#10; reference and "?" in text. The count changes the digest between
    // documents.
    for (int i = 0; i < items; ++i)
        d += "<Item><Nro>" + QByteArray::number(i + 1) +
             "</Nro><Desc>linea uno&#13;&#10;linea dos ? &#36;</Desc><Obs/></Item>\r\n";
    d += "</DAE>";
    return d;
}

// exitCode is −1 when xmlsec1 did not exit normally. output is its error stream, shown when a
// check fails.
struct Verify {
    int exitCode;
    QString output;
};

// The document is written to a temporary file and checked by xmlsec1 --verify, trusting only the
// given PEM certificate. The wait is up to 60 seconds, and the folder is removed on return.
Verify xmlsecVerify(const QByteArray& signedDoc, const QString& certPemPath) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("signed.xml"));
    writeBytes(file, signedDoc);
    QProcess p;
    p.start(QStringLiteral("xmlsec1"),
            {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), certPemPath, file});
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Returns the text from the first "<Signature" through the first "</Signature>". The 12 is the
// length of "</Signature>"; if either mark is missing, the result is empty.
QString signatureOf(const QString& signedText) {
    const qsizetype a = signedText.indexOf(QLatin1String("<Signature"));
    const qsizetype b = signedText.indexOf(QLatin1String("</Signature>"));
    return a < 0 || b < 0 ? QString() : signedText.mid(a, b + 12 - a);
}

// Returns the text between the first <name> and </name>. Only an open tag without attributes is
// found.
QString elementText(const QString& xml, const QString& name) {
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const qsizetype a = xml.indexOf(open);
    const qsizetype b = xml.indexOf(QStringLiteral("</") + name + QLatin1Char('>'));
    return a < 0 || b < 0 ? QString() : xml.mid(a + open.size(), b - a - open.size());
}

} // namespace

class TestFirmadorXml : public QObject {
    Q_OBJECT

    Key key;
    Key otherKey;

private slots:
    // Runs once. Both keys serve every slot: the second signs the other certificate in
    // signerFollowsItsCertificate.
    void initTestCase() {
        key = makeKey();
        otherKey = makeKey();
        QVERIFY(key && otherKey);
    }
    void init() { clearStore(); }

    void signBothRoads_data() {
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
        // The signer takes the loaded certificate; with (true, true), as in issuerSerialInKeyInfo,
        // X509IssuerSerial is added to KeyInfo.
        signer.AssignX509Certificate(&cert, true, false);

        QByteArray doc = daeDocument(items);
        if (declaration)
            doc.prepend("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n");
        QString signedText;
        if (imageRoad) {
            // XML_PARSE_NONET forbids libxml2 from fetching anything over the network while
            // parsing.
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
        // The XML declaration, when present, is dropped from the signed text.
        QVERIFY(!signedText.contains(QLatin1String("<?xml")));

        // The image road writes line breaks as LF, while the request road keeps the document's CR
        // LF.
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
            // On the request road the bytes before the signature are the document's own, from
            // "<DAE" on. Its character references and CR LF therefore survive.
            QCOMPARE(signedText.left(signedText.indexOf(sig)) + nl + "</DAE>", original);
        }
        // No white space between tags; base64 layout.
        QVERIFY(!QRegularExpression(QStringLiteral(">\\s+<")).match(sig).hasMatch());
        // A SHA-1 digest is 20 bytes, which base64 writes as 28 characters: 27 plus one "=" of
        // padding.
        static const QRegularExpression digest(QStringLiteral("^[A-Za-z0-9+/]{27}=$"));
        QVERIFY(digest.match(elementText(sig, "DigestValue")).hasMatch());
        // The value opens with a line break, holds full 64-character lines each followed by a
        // break, and ends with a last line of 1 to 64 characters and a break.
        const QRegularExpression lines(
            QStringLiteral("^%1([A-Za-z0-9+/]{64}%1)*[A-Za-z0-9+/=]{1,64}%1$")
                .arg(QRegularExpression::escape(nl)));
        QVERIFY2(lines.match(elementText(sig, "SignatureValue")).hasMatch(), qPrintable(sig));
        QVERIFY(lines.match(elementText(sig, "X509Certificate")).hasMatch());
        // The first 64 characters of the certificate's base64 sit on their own line right after
        // the opening tag.
        QVERIFY(sig.contains("<KeyInfo><X509Data><X509Certificate>" + nl +
                             QString::fromLatin1(certDer(x.get()).toBase64()).left(64) + nl));
        // The empty URI signs the whole document, the enveloped-signature transform leaves the
        // signature itself out, and the digest is SHA-1.
        QVERIFY(sig.contains(QLatin1String(
            "<Reference URI=\"\"><Transforms><Transform "
            "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></Transforms>"
            "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>")));

        const QByteArray bytes = signedText.toLatin1();
        const Verify good = xmlsecVerify(bytes, trusted);
        QVERIFY2(good.exitCode == 0, qPrintable(good.output));
        QByteArray changed = bytes;
        const qsizetype p = changed.indexOf("1234.50");
        QVERIFY(p > 0);
        // Position p+3 is the "4" of "1234.50", so the amount becomes 1235.50 and verification
        // must fail.
        changed[p + 3] = '5';
        QVERIFY(xmlsecVerify(changed, trusted).exitCode != 0);
    }

    // What the signer gives back verifies as it is sent (Latin-1 bytes, read as xmlsec1 reads
    // a file), or the signer raises: never a "signed" text that fails.
    void signedAsSent_data() {
        QTest::addColumn<bool>("imageRoad");
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<bool>("verifies");
        // The bytes \xf1 and \xe9 are Latin-1 letters, raw in an attribute and in text.
        const QByteArray latin1 = "<DAE>\r\n<T a=\"Pe\xf1"
                                  "arol\">Caf\xe9 ?</T>\r\n</DAE>";
        for (bool image : {false, true}) {
            const char* road = image ? "image road" : "request road";
            QTest::addRow("%s, leading processing instruction", road)
                << image << QByteArray("<?xml-stylesheet href=\"a.xsl\"?>\r\n<DAE><T>x</T></DAE>")
                << true;
            QTest::addRow("%s, instruction before another root", road)
                << image << QByteArray("<?proceso x?>\r\n<R><T>x</T></R>") << true;
            QTest::addRow("%s, Latin-1 text declared", road)
                << image
                << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n") + latin1
                << true;
            QTest::addRow("%s, Latin-1 text undeclared", road) << image << latin1 << true;
            QTest::addRow("%s, namespaces and xml:lang inherited by the signature", road)
                << image
                << QByteArray("<DAE xmlns=\"urn:dae\" xmlns:xsi=\"http://www.w3.org/2001/"
                              "XMLSchema-instance\" xml:lang=\"es\">\r\n<T xsi:nil=\"true\"/>"
                              "\r\n</DAE>")
                << true;
            QTest::addRow("%s, root written as an empty-element tag", road)
                << image << QByteArray("<DAE a=\"1\"/>") << true;
            // A Latin-1 byte in a comment verifies only on the image road. On the request road the
            // signer must raise instead.
            QTest::addRow("%s, Latin-1 in a comment", road) << image
                                                            << QByteArray("<DAE><!-- a\xf1"
                                                                          "o --><T>x</T></DAE>")
                                                            << image;
        }
    }
    void signedAsSent() {
        QFETCH(bool, imageRoad);
        QFETCH(QByteArray, doc);
        QFETCH(bool, verifies);
        QTemporaryDir dir;
        Cert x = makeCert(key.get(), subjectNamed("COMO SE ENVIA"), "77");
        QVERIFY(writeP12(storeFile("envio.p12"), x.get(), key.get(), "envio"));
        const QString trusted = dir.filePath("trusted.pem");
        QVERIFY(writePem(trusted, x.get()));
        TX509Certificate cert;
        QVERIFY(cert.LoadByCommonName("COMO SE ENVIA"));
        TX509Signer signer;
        signer.AssignX509Certificate(&cert, true, false);
        QString signedText;
        try {
            if (imageRoad) {
                // A document without a declaration is parsed as ISO-8859-1, so its raw bytes read
                // as Latin-1. A declared one follows its own encoding.
                const bool declared = doc.startsWith("<?xml ");
                xmlDocPtr parsed =
                    xmlReadMemory(doc.constData(), int(doc.size()), "d.xml",
                                  declared ? nullptr : "ISO-8859-1", XML_PARSE_NONET);
                QVERIFY(parsed);
                // The parsed document is freed before the exception goes on to the outer catch.
                try {
                    signedText = signer.SignXml(parsed);
                } catch (...) {
                    xmlFreeDoc(parsed);
                    throw;
                }
                xmlFreeDoc(parsed);
            } else {
                signedText = signer.SignXml(doc);
            }
        } catch (const ESignError& e) {
            // Raising is right only for rows that do not expect to verify.
            QVERIFY2(!verifies, qPrintable(e.message()));
            return;
        }
        QVERIFY2(verifies, qPrintable(signedText));
        // The text is sent as Latin-1 bytes, the same way xmlsec1 will read the file.
        const Verify v = xmlsecVerify(signedText.toLatin1(), trusted);
        QVERIFY2(v.exitCode == 0, qPrintable(v.output + signedText));
        // Text outside ASCII travels as references, so the bytes read alike in either code page.
        for (const QChar c : signedText)
            QVERIFY(c.unicode() < 0x80);
    }

    // A signer that signs many documents keeps its key loaded, and takes the new one when its
    // certificate changes.
    void signerFollowsItsCertificate() {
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
        // UNO, DOS, UNO: the same certificate object is reloaded under the signer. Each signature
        // must verify with its own certificate and fail with the other's, so a stale key would be
        // caught.
        for (const auto& [name, trusted, other] : {std::tuple{"FIRMA UNO", trustedA, trustedB},
                                                   std::tuple{"FIRMA DOS", trustedB, trustedA},
                                                   std::tuple{"FIRMA UNO", trustedA, trustedB}}) {
            QVERIFY(cert.LoadByCommonName(name));
            for (int i = 0; i < 2; ++i) {
                // Documents of 1 and 2 items differ, so the second signature is not a repeat of
                // the first.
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
        // The certificate is written without a key, so signing must be refused.
        QTest::newRow("no private key")
            << daeDocument(1) << false << "Certificado no tiene clave privada";
        QTest::newRow("not XML") << QByteArray("<DAE><a></DAE>") << true
                                 << "El documento a firmar no es XML válido";
        QTest::newRow("empty") << QByteArray() << true << "El documento a firmar no es XML válido";
        QTest::newRow("text before the document") << QByteArray("basura<DAE><T>x</T></DAE>") << true
                                                  << "El documento a firmar no es XML válido";
        QTest::newRow("declared UTF-8, is not")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DAE><T>Pe\xf1"
                          "a</T></DAE>")
            << true << "El documento a firmar no es XML válido";
        // The nested Signature plus the new one make two. The signer's own check refuses it and
        // says so in the message.
        QTest::newRow("already holds a signature")
            << QByteArray("<DAE><A><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></A>"
                          "</DAE>")
            << true
            << "No se pudo firmar el documento: el documento firmado no se verificaría tal como "
               "se envía: tiene 2 firmas";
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
        try {
            // Reaching the next line means no exception was thrown.
            signer.SignXml(doc);
            QFAIL("signing did not fail");
        } catch (const ESignError& e) {
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        }
        // A signer with no certificate assigned raises too.
        TX509Signer unassigned;
        QVERIFY_THROWS_EXCEPTION(ESignError, unassigned.SignXml(daeDocument(1)));
    }

    void issuerSerialInKeyInfo() {
        Cert x = makeCert(key.get(), subjectNamed("EMISOR"), "0ABC");
        QVERIFY(writeP12(storeFile("e.p12"), x.get(), key.get(), "e"));
        TX509Certificate cert;
        QVERIFY(cert.LoadByCommonName("EMISOR"));
        TX509Signer signer;
        // Only the last assignment counts. Its second true adds X509IssuerSerial, and the
        // certificate is still written.
        signer.AssignX509Certificate(&cert, false, false);
        signer.AssignX509Certificate(&cert, true, true);
        const QString sig = signatureOf(signer.SignXml(daeDocument(1)));
        QVERIFY2(sig.contains(QLatin1String("<X509IssuerSerial><X509IssuerName>")),
                 qPrintable(sig.mid(sig.indexOf("</X509Certificate>"))));
        // The serial 0ABC is written in decimal: 0xABC = 10·256 + 11·16 + 12 = 2748.
        QVERIFY(sig.contains(QLatin1String("<X509SerialNumber>2748</X509SerialNumber>")));
        QVERIFY(sig.contains(QLatin1String("<X509Certificate>")));
    }

    void signatureNode() {
        const QByteArray text = "<r xmlns:ds=\"urn:x\"><signature/><a/><ds:Signature/><b/></r>";
        xmlDocPtr doc = xmlReadMemory(text.constData(), int(text.size()), "r.xml", nullptr, 0);
        // Among the root's children the lowercase <signature/> comes first and is the one
        // returned, ahead of ds:Signature.
        xmlNodePtr found = TX509Signer::get_signature_node(xmlDocGetRootElement(doc));
        QVERIFY(found);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(found->name)), QByteArray("signature"));
        // That node has no children, so the search from it finds nothing.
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
        // Everything through the first ">" is removed once the text holds "<?xml". Here that cuts
        // the root's start tag instead of a declaration.
        QTest::newRow("declaration later cuts at first >") << "<a><?xml x?></a>"
                                                           << "<?xml x?></a>";
    }
    void sacoXmlEncoding() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(TX509Signer::saco_xml_encoding(in), out);
    }
};

QTEST_GUILESS_MAIN(TestFirmadorXml)
#include "tst_FirmadorXml.moc"
