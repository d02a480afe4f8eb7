// The external signers against a loopback stub: the two SOAP interfaces (action, envelope,
// answer, fault) and the upload signer, each failure raised, never passed on as a document.
#include "FirmadorXml.h"
#include "LoopbackHttpServer.h"
#include "SoapFirmaCorreo.h"
#include "SoapFirmaVeltrano.h"
#include "TestCerts.h"
#include "TestEnv.h"

#include <QTemporaryDir>
#include <QTest>

#include <libxml/parser.h>

namespace {

// Checks TX509Signer::Firmador_extermo against a LoopbackHttpServer stub that records each request
// and answers with a set status and body. Signers 1 and 2 post a SOAP envelope and read the signed
// document from the escaped return element. Signer 3 uploads the document, as base64 text or as a
// multipart file, and takes the body back as it is. Expected answers are signed by a TX509Signer
// built once from a freshly generated certificate, and every failure must be an ESignError naming
// its cause. kDoc mixes CRLF line ends, an escaped ampersand and a non-ASCII letter, so each test
// sees how a signer reshapes the text before sending it.
const QString kDoc = QStringLiteral("<DAE>\r\n<T>Caf\u00e9 &amp; \"x\" ?</T>\r\n<V/>\r\n</DAE>");
// The text the SOAP signers are expected to post: kDoc with its CRLF breaks dropped and nothing
// else changed, as soapSigners compares it with the posted parameter.
const QString kOneLine = QStringLiteral("<DAE><T>Caf\u00e9 &amp; \"x\" ?</T><V/></DAE>");

// Builds the reply a SOAP signer would send: an envelope whose Body holds <operation>Response in
// namespace ns, with value inside ns:return. The value is spliced in raw, so callers escape a
// whole XML document first with toHtmlEscaped. An empty value gives the empty-result failure case.
QByteArray soapAnswer(const QByteArray& operation, const QByteArray& ns, const QByteArray& value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
           "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><ns:" +
           operation + "Response xmlns:ns=\"" + ns + "\"><ns:return>" + value +
           "</ns:return></ns:" + operation + "Response></soapenv:Body></soapenv:Envelope>";
}

// A SOAP fault whose faultstring is the fragment soapFailures expects in the error message for
// kind 0; the stub sends it with status 500.
const QByteArray kFault =
    "<?xml version=\"1.0\"?><soapenv:Envelope "
    "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><soapenv:Fault>"
    "<faultcode>soapenv:Server</faultcode><faultstring>certificado vencido</faultstring>"
    "</soapenv:Fault></soapenv:Body></soapenv:Envelope>";

// The operation element of a posted envelope and the text of its only parameter.
QPair<QString, QString> postedCall(const QByteArray& envelope, QString* ns) {
    // XML_PARSE_NONET keeps the parser from fetching anything over the network. A body that does
    // not parse gives an empty pair and leaves *ns untouched.
    xmlDocPtr doc = xmlReadMemory(envelope.constData(), int(envelope.size()), "e.xml", nullptr,
                                  XML_PARSE_NONET);
    if (!doc)
        return {};
    // Skips whitespace and other non-element children of the root to reach its first element,
    // which is taken as the Body.
    xmlNodePtr body = xmlDocGetRootElement(doc)->children;
    while (body && body->type != XML_ELEMENT_NODE)
        body = body->next;
    xmlNodePtr op = body ? xmlFirstElementChild(body) : nullptr;
    xmlNodePtr param = op ? xmlFirstElementChild(op) : nullptr;
    QPair<QString, QString> out;
    // Filled only when the operation has a parameter element. The first member reads
    // operation/parameter, for example firmarArchivo/inputFile, and the second is the parameter's
    // whole text content.
    if (param) {
        *ns = QString::fromUtf8(reinterpret_cast<const char*>(op->ns->href));
        // xmlNodeGetContent returns a new allocation, so it is released with xmlFree before the
        // document itself is freed.
        xmlChar* c = xmlNodeGetContent(param);
        out = {QString::fromUtf8(reinterpret_cast<const char*>(op->name)) + "/" +
                   QString::fromUtf8(reinterpret_cast<const char*>(param->name)),
               QString::fromUtf8(reinterpret_cast<const char*>(c))};
        xmlFree(c);
    }
    xmlFreeDoc(doc);
    return out;
}

} // namespace

// Each test builds its own stub and signer; only the certificate and the signer that fakes
// external answers are shared, and initTestCase must set them up before any test calls firmado.
class TestSoapFirma : public QObject {
    Q_OBJECT

    // What a sound external signer gives back: the document signed with its own certificate.
    QTemporaryDir dir;
    testcerts::Key key;
    testcerts::Cert x;
    TX509Certificate cert;
    // Signs with the test certificate; firmado() uses it to produce what a sound external signer
    // would give back.
    TX509Signer own;
    QString firmado(const QByteArray& doc) { return own.SignXml(doc); }

private slots:
    // Generates a key and a certificate for it, writes both to a .p12 file in the temporary folder
    // and loads that file into cert, so own can sign. Each QVERIFY stops the setup if a step
    // fails.
    void initTestCase() {
        key = testcerts::makeKey();
        x = testcerts::makeCert(key.get(), testcerts::subjectNamed("FIRMADOR EXTERNO"), "5A");
        QVERIFY(testcerts::writeP12(dir.filePath("externo.p12"), x.get(), key.get(), "externo"));
        QVERIFY(cert.LoadFromPfx(dir.filePath("externo.p12"), ""));
        own.AssignX509Certificate(&cert, true, false);
    }

    // One row per SOAP signer: the quoted SOAPAction header and the namespace of the operation
    // element that signer is expected to send.
    void soapSigners_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QString>("ns");
        QTest::newRow("signer 1") << 1
                                  << QByteArray("\"urn:GetFirmaPortTypeIntf-IGetFirmaPortType#"
                                                "firmarArchivo\"")
                                  << "urn:GetFirmaPortTypeIntf-IGetFirmaPortType";
        QTest::newRow("signer 2") << 2 << QByteArray("\"urn:firmarArchivo\"") << "http://src";
    }
    // A whole round trip: the stub answers with the signed document escaped inside ns:return, then
    // the test reads back the single request it recorded.
    void soapSigners() {
        QFETCH(int, id);
        QFETCH(QByteArray, action);
        QFETCH(QString, ns);
        LoopbackHttpServer stub;
        const QString signedDoc = firmado(kDoc.toLatin1());
        stub.answer(200,
                    soapAnswer("firmarArchivo", ns.toLatin1(), signedDoc.toHtmlEscaped().toUtf8()));
        TX509Signer signer;
        // The SOAP answer carries the document as XML text, whose line ends read as LF.
        QCOMPARE(signer.Firmador_extermo(id, stub.url("/firma"), kDoc),
                 QString(signedDoc).replace("\r\n", "\n"));
        // stub.last() is the only request made, so its path, SOAPAction, content type and body all
        // belong to the call above.
        const auto r = stub.last();
        QCOMPARE(r.target, QByteArray("/firma"));
        QCOMPARE(r.header("soapaction"), action);
        QVERIFY(r.header("content-type").startsWith("text/xml"));
        QString postedNs;
        const auto call = postedCall(r.body, &postedNs);
        // The document must travel as the text content of firmarArchivo/inputFile, on one line as
        // in kOneLine, in the row's namespace.
        QCOMPARE(call.first, QStringLiteral("firmarArchivo/inputFile"));
        QCOMPARE(call.second, kOneLine);
        QCOMPARE(postedNs, ns);
    }

    // Four failure kinds for each of the two SOAP signers, each paired with a fragment the
    // ESignError message must contain.
    void soapFailures_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("kind"); // 0 fault, 1 dead signer, 2 not SOAP, 3 empty result
        QTest::addColumn<QString>("message");
        for (int id : {1, 2}) {
            QTest::addRow("signer %d fault", id) << id << 0 << "certificado vencido";
            QTest::addRow("signer %d dead", id) << id << 1 << "No se pudo comunicar";
            QTest::addRow("signer %d not SOAP", id) << id << 2 << "no devolvió una respuesta SOAP";
            QTest::addRow("signer %d empty result", id)
                << id << 3 << "no devolvió el documento firmado";
        }
    }
    // A server built in its own block and destroyed at once leaves a URL on a port nothing listens
    // on. Kind 1 keeps that URL as the dead signer; every other kind points at the live stub.
    void soapFailures() {
        QFETCH(int, id);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QString url;
        {
            LoopbackHttpServer dead;
            url = dead.url("/firma");
        }
        LoopbackHttpServer stub;
        if (kind != 1)
            url = stub.url("/firma");
        if (kind == 0)
            stub.answer(500, kFault);
        if (kind == 2)
            stub.answer(200, "hola");
        // A well-formed reply with an empty return element, in a namespace other than either
        // signer's; it must still be refused as bringing no signed document.
        if (kind == 3)
            stub.answer(200, soapAnswer("firmarArchivo", "urn:x", ""));
        TX509Signer signer;
        try {
            signer.Firmador_extermo(id, url, kDoc);
            // Reached only when no exception is thrown. An exception of another type escapes the
            // catch and fails the test as well.
            QFAIL("no failure");
        } catch (const ESignError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // Signer 3 in text form: the body must be one line ending in CRLF whose base64 decodes to the
    // form-encoded text. In it € has become ?, ñ is sent as its UTF-8 bytes, spaces are +, and the
    // CRLF inside the document is gone.
    void uploadSignerText() {
        LoopbackHttpServer stub;
        const QString signedDoc = firmado("<a b=\"1\">A&#241;o x+y<c/></a>");
        stub.answer(200, signedDoc.toLatin1());
        TX509Signer signer;
        const QString text = QString::fromUtf8("<a b=\"1\">Año € x+y\r\n<c/></a>");
        // The body the stub returns must come back exactly as sent.
        QCOMPARE(signer.Firmador_extermo(3, stub.url("/sign"), text), signedDoc);
        const auto r = stub.last();
        // The Latin-1 charset is declared even though the encoded text carries the UTF-8 bytes for
        // ñ.
        QCOMPARE(r.header("content-type"), QByteArray("text/xml;charset=ISO-8859-1"));
        QVERIFY(r.body.endsWith("\r\n"));
        QCOMPARE(r.body.count('\n'), 1);
        QCOMPARE(QByteArray::fromBase64(r.body.trimmed()),
                 QByteArray("%3Ca+b%3D%221%22%3EA%C3%B1o+%3F+x%2By%3Cc%2F%3E%3C%2Fa%3E"));
    }

    // With a file name the multipart part carries that name; with an empty one the signer sends
    // File instead.
    void uploadSignerStream_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("named") << "Amparo" << QByteArray("Amparo");
        QTest::newRow("unnamed") << "" << QByteArray("File");
    }
    // Stream form of signer 3: exactly two parts, the first holding Upload and the second, named
    // userfile, holding the given bytes unchanged, CRLF included.
    void uploadSignerStream() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, sent);
        LoopbackHttpServer stub;
        const QString signedDoc = firmado("<DAE/>");
        stub.answer(200, signedDoc.toLatin1());
        TX509Signer signer;
        QCOMPARE(signer.Firmador_extermo(3, stub.url("/up"), fileName, QByteArray("<DAE/>\r\n")),
                 signedDoc);
        const auto parts = LoopbackHttpServer::parts(stub.last());
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].data, QByteArray("Upload"));
        QCOMPARE(parts[1].name, QByteArray("userfile"));
        QCOMPARE(parts[1].fileName, sent);
        QCOMPARE(parts[1].data, QByteArray("<DAE/>\r\n"));
    }

    // Either form of signer 3 must throw on a non-200 status. The text form must also throw on an
    // empty body sent with status 200.
    void uploadSignerFailures() {
        LoopbackHttpServer stub;
        stub.answer(500, "error");
        TX509Signer signer;
        QVERIFY_THROWS_EXCEPTION(ESignError, signer.Firmador_extermo(3, stub.url("/s"), kDoc));
        QVERIFY_THROWS_EXCEPTION(ESignError,
                                 signer.Firmador_extermo(3, stub.url("/s"), "Amparo", "<DAE/>"));
        stub.answer(200, "");
        QVERIFY_THROWS_EXCEPTION(ESignError, signer.Firmador_extermo(3, stub.url("/s"), kDoc));
    }

    // What comes back is posted only when it is the document, signed once as a whole, and
    // verifies with the certificate it carries.
    void answerChecked_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        const QString good = firmado("<DAE><T>uno</T></DAE>");
        // a is where the signature element starts. Adding the 12 characters of </Signature> to its
        // closing index gives the end of the element, so signature is its exact text, ready to
        // copy or move.
        const qsizetype a = good.indexOf("<Signature");
        const QString signature = good.mid(a, good.indexOf("</Signature>") + 12 - a);
        // Inserting the same signature again just before the first gives a document with two
        // signature elements.
        const QString twice = QString(good).insert(a, signature);
        // Moves the signature from under the root into T, so it is no longer a direct child of the
        // root.
        const QString nested = QString(good)
                                   .remove(a, signature.size())
                                   .replace("<T>uno</T>", "<T>uno" + signature + "</T>");
        // Text changed after signing, so the signature cannot verify.
        QString changed = good;
        changed.replace("<T>uno</T>", "<T>dos</T>");
        // A properly signed document whose root is not DAE, for an answer that belongs to some
        // other document.
        const QString otherRoot = firmado("<OTRO><T>uno</T></OTRO>");
        // An internal DTD subset with an entity declaration put in front of a good document; a
        // DOCTYPE must be refused.
        const QString doctype = "<!DOCTYPE DAE [<!ENTITY e \"x\">]>" + good;
        for (int id : {1, 3}) {
            QTest::addRow("signer %d error text", id) << id << "ERROR: certificado vencido"
                                                      << "no es válido";
            QTest::addRow("signer %d unsigned document", id) << id << "<DAE><T>uno</T></DAE>"
                                                             << "exactamente una";
            QTest::addRow("signer %d two signatures", id) << id << twice << "exactamente una";
            QTest::addRow("signer %d signature inside an element", id)
                << id << nested << "no es hija del elemento raíz";
            QTest::addRow("signer %d changed after signing", id)
                << id << changed << "no se verifica";
            QTest::addRow("signer %d another document", id) << id << otherRoot << "elemento raíz";
            QTest::addRow("signer %d document type declared", id) << id << doctype << "DOCTYPE";
        }
    }
    // Signer 1 gets the answer escaped inside a SOAP reply, signer 3 gets it as the raw body.
    // Either way the error must name the signer number and also the specific reason from the row.
    void answerChecked() {
        QFETCH(int, id);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        LoopbackHttpServer stub;
        if (id == 1)
            stub.answer(200,
                        soapAnswer("firmarArchivo", "urn:GetFirmaPortTypeIntf-IGetFirmaPortType",
                                   answer.toHtmlEscaped().toUtf8()));
        else
            stub.answer(200, answer.toLatin1());
        TX509Signer signer;
        try {
            if (id == 1)
                signer.Firmador_extermo(id, stub.url("/s"),
                                        QStringLiteral("<DAE><T>uno</T></DAE>"));
            else
                signer.Firmador_extermo(id, stub.url("/s"), "Amparo", "<DAE><T>uno</T></DAE>");
            QFAIL("the answer was taken as a signed document");
        } catch (const ESignError& e) {
            QVERIFY2(e.message().contains(
                         QStringLiteral("El firmador externo %1 no devolvió el documento firmado")
                             .arg(id)),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // Numbers the given form must reject: 0 and 4 in text form, and the SOAP signers 1 and 2 in
    // stream form.
    void unknownSignerNumbers_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("streamForm");
        QTest::newRow("0 text") << 0 << false;
        QTest::newRow("4 text") << 4 << false;
        QTest::newRow("1 stream") << 1 << true;
        QTest::newRow("2 stream") << 2 << true;
    }
    // The message must carry the number, and the stub must record no request, so the number is
    // checked before any connection is made.
    void unknownSignerNumbers() {
        QFETCH(int, id);
        QFETCH(bool, streamForm);
        LoopbackHttpServer stub;
        TX509Signer signer;
        try {
            if (streamForm)
                signer.Firmador_extermo(id, stub.url("/s"), "Amparo", QByteArray("<DAE/>"));
            else
                signer.Firmador_extermo(id, stub.url("/s"), kDoc);
            QFAIL("no failure");
        } catch (const ESignError& e) {
            QVERIFY(e.message().contains(QString::number(id)));
        }
        QVERIFY(stub.requests().isEmpty());
    }

    // An empty address falls back to each port type's kDefaultAddress, while a given address is
    // used as it stands.
    void defaultAddresses() {
        QCOMPARE(GetIGetFirmaPortType(false, "").address(),
                 QString::fromLatin1(IGetFirmaPortType::kDefaultAddress));
        QCOMPARE(GetFirmaPortType(false, "").address(),
                 QString::fromLatin1(FirmaPortType::kDefaultAddress));
        QCOMPARE(GetFirmaPortType(false, "http://127.0.0.1:1/x").address(),
                 QStringLiteral("http://127.0.0.1:1/x"));
    }
};

// Runs the tests without a GUI application object; the moc include supplies the Q_OBJECT code for
// the class defined in this file.
QTEST_GUILESS_MAIN(TestSoapFirma)
#include "tst_SoapFirmaVeltrano.moc"
