// The external signers against a loopback stub: the two SOAP interfaces (action, envelope,
// answer, fault) and the upload signer, each failure raised, never passed on as a document.
#include "LoopbackHttpServer.h"
#include "SoapFirmaCorreo.h"
#include "SoapFirmaVeltrano.h"
#include "TestEnv.h"
#include "FirmadorXml.h"

#include <QTest>

#include <libxml/parser.h>

namespace {

const QString kDoc = QStringLiteral("<DAE>\r\n<T>Caf\u00e9 & \"x\" ?</T>\r\n<V/>\r\n</DAE>");
const QString kOneLine = QStringLiteral("<DAE><T>Caf\u00e9 & \"x\" ?</T><V/></DAE>");

QByteArray soapAnswer(const QByteArray& operation, const QByteArray& ns, const QByteArray& value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
           "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><ns:" +
           operation + "Response xmlns:ns=\"" + ns + "\"><ns:return>" + value +
           "</ns:return></ns:" + operation + "Response></soapenv:Body></soapenv:Envelope>";
}

const QByteArray kFault =
    "<?xml version=\"1.0\"?><soapenv:Envelope "
    "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><soapenv:Fault>"
    "<faultcode>soapenv:Server</faultcode><faultstring>certificado vencido</faultstring>"
    "</soapenv:Fault></soapenv:Body></soapenv:Envelope>";

// The operation element of a posted envelope and the text of its only parameter.
QPair<QString, QString> postedCall(const QByteArray& envelope, QString* ns) {
    xmlDocPtr doc = xmlReadMemory(envelope.constData(), int(envelope.size()), "e.xml", nullptr,
                                  XML_PARSE_NONET);
    if (!doc)
        return {};
    xmlNodePtr body = xmlDocGetRootElement(doc)->children;
    while (body && body->type != XML_ELEMENT_NODE)
        body = body->next;
    xmlNodePtr op = body ? xmlFirstElementChild(body) : nullptr;
    xmlNodePtr param = op ? xmlFirstElementChild(op) : nullptr;
    QPair<QString, QString> out;
    if (param) {
        *ns = QString::fromUtf8(reinterpret_cast<const char*>(op->ns->href));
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

class TestSoapFirma : public QObject {
    Q_OBJECT

private slots:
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
    void soapSigners() {
        QFETCH(int, id);
        QFETCH(QByteArray, action);
        QFETCH(QString, ns);
        LoopbackHttpServer stub;
        stub.answer(200,
                    soapAnswer("firmarArchivo", ns.toLatin1(), "&lt;DAE&gt;firmado&lt;/DAE&gt;"));
        TX509Signer signer;
        QCOMPARE(signer.Firmador_extermo(id, stub.url("/firma"), kDoc),
                 QStringLiteral("<DAE>firmado</DAE>"));
        const auto r = stub.last();
        QCOMPARE(r.target, QByteArray("/firma"));
        QCOMPARE(r.header("soapaction"), action);
        QVERIFY(r.header("content-type").startsWith("text/xml"));
        QString postedNs;
        const auto call = postedCall(r.body, &postedNs);
        QCOMPARE(call.first, QStringLiteral("firmarArchivo/inputFile"));
        QCOMPARE(call.second, kOneLine);
        QCOMPARE(postedNs, ns);
    }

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
        if (kind == 3)
            stub.answer(200, soapAnswer("firmarArchivo", "urn:x", ""));
        TX509Signer signer;
        try {
            signer.Firmador_extermo(id, url, kDoc);
            QFAIL("no failure");
        } catch (const ESignError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    void uploadSignerText() {
        LoopbackHttpServer stub;
        stub.answer(200, "<DAE>firmado</DAE>");
        TX509Signer signer;
        const QString text = QString::fromUtf8("<a b=\"1\">Año € x+y</a>\r\n<c/>");
        QCOMPARE(signer.Firmador_extermo(3, stub.url("/sign"), text),
                 QStringLiteral("<DAE>firmado</DAE>"));
        const auto r = stub.last();
        QCOMPARE(r.header("content-type"), QByteArray("text/xml;charset=ISO-8859-1"));
        QVERIFY(r.body.endsWith("\r\n"));
        QCOMPARE(r.body.count('\n'), 1);
        QCOMPARE(QByteArray::fromBase64(r.body.trimmed()),
                 QByteArray("%3Ca+b%3D%221%22%3EA%C3%B1o+%3F+x%2By%3C%2Fa%3E%3Cc%2F%3E"));
    }

    void uploadSignerStream_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("named") << "Amparo" << QByteArray("Amparo");
        QTest::newRow("unnamed") << "" << QByteArray("File");
    }
    void uploadSignerStream() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, sent);
        LoopbackHttpServer stub;
        stub.answer(200, "<DAE>firmado</DAE>");
        TX509Signer signer;
        QCOMPARE(signer.Firmador_extermo(3, stub.url("/up"), fileName, QByteArray("<DAE/>\r\n")),
                 QStringLiteral("<DAE>firmado</DAE>"));
        const auto parts = LoopbackHttpServer::parts(stub.last());
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].data, QByteArray("Upload"));
        QCOMPARE(parts[1].name, QByteArray("userfile"));
        QCOMPARE(parts[1].fileName, sent);
        QCOMPARE(parts[1].data, QByteArray("<DAE/>\r\n"));
    }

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

    void unknownSignerNumbers_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("streamForm");
        QTest::newRow("0 text") << 0 << false;
        QTest::newRow("4 text") << 4 << false;
        QTest::newRow("1 stream") << 1 << true;
        QTest::newRow("2 stream") << 2 << true;
    }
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

    void defaultAddresses() {
        QCOMPARE(GetIGetFirmaPortType(false, "").address(),
                 QString::fromLatin1(IGetFirmaPortType::kDefaultAddress));
        QCOMPARE(GetFirmaPortType(false, "").address(),
                 QString::fromLatin1(FirmaPortType::kDefaultAddress));
        QCOMPARE(GetFirmaPortType(false, "http://127.0.0.1:1/x").address(),
                 QStringLiteral("http://127.0.0.1:1/x"));
    }
};

QTEST_GUILESS_MAIN(TestSoapFirma)
#include "tst_SoapFirmaVeltrano.moc"
