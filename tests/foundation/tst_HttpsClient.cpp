// The HTTP client against a loopback server: what it sends, what it gives back, and how a
// failure shows.
#include "HttpsClient.h"
#include "LoopbackHttpServer.h"
#include "Plazo.h"
#include "Registro.h"
#include "TestCerts.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace testcerts;

class TestHttpsClient : public QObject {
    Q_OBJECT

private slots:
    // The client's constructor alone must leave the proxy settings key in place, with HOST present
    // and PORT and AUTENTICATION reading 0 rather than the -1 default. With port 0 the request
    // goes straight to the server, so the target is the bare path with its query string, not the
    // absolute URL a proxy would get.
    void proxyKeyCreatedAndNoProxyUsed() {
        THttpsClient client;
        QVERIFY(Registro::valueExists("Software\\Veltrano\\Proxy", "HOST"));
        QCOMPARE(Registro::readInt("Software\\Veltrano\\Proxy", "PORT", -1), 0);
        QCOMPARE(Registro::readInt("Software\\Veltrano\\Proxy", "AUTENTICATION", -1), 0);
        LoopbackHttpServer server;
        server.answer(200, "ok");
        QCOMPARE(client.Get(server.url("/a?b=1")), QStringLiteral("ok"));
        QCOMPARE(server.last().target, QByteArray("/a?b=1"));
    }

    // Post joins the list into the body and sends the Latin-1 text type. UserAgent goes out as the
    // User-Agent header unchanged. SoapAction is set with its own header name, yet only the value
    // after it arrives as the SOAPAction header. The answer bytes are read as Latin-1 too, so the
    // single byte 0xE9 comes back as é.
    void postSendsBodyTypeAndAgent() {
        LoopbackHttpServer server;
        server.answer(200, "<ok>r\xe9plica</ok>");
        THttpsClient client;
        client.UserAgent = "BASIC dXNlcjpwYXNz";
        client.SoapAction = "SOAPAction: \"urn:x#y\"";
        const QString answer =
            client.Post(server.url("/p"), QStringList{"a", QString::fromUtf8("é")});
        QCOMPARE(answer, QString::fromUtf8("<ok>réplica</ok>"));
        QCOMPARE(client.httpRes, 200);
        QVERIFY(client.Succeeded());
        const auto r = server.last();
        QCOMPARE(r.method, QByteArray("POST"));
        // Every entry is followed by CRLF, the last one included, and é leaves as one byte,
        // matching the charset in the content type.
        QCOMPARE(r.body, QByteArray("a\r\n\xe9\r\n"));
        QCOMPARE(r.header("content-type"), QByteArray("text/xml;charset=ISO-8859-1"));
        QCOMPARE(r.header("user-agent"), QByteArray("BASIC dXNlcjpwYXNz"));
        QCOMPARE(r.header("soapaction"), QByteArray("\"urn:x#y\""));
    }

    // PostFile sends a two-part form: a fixed "upload" field, then the file under "userfile" with
    // its name and a generic binary type. The data's own trailing CRLF must arrive unchanged
    // inside the part.
    void postFileIsMultipart() {
        LoopbackHttpServer server;
        server.answer(200, "subido");
        THttpsClient client;
        QCOMPARE(client.PostFile(server.url("/up"), QByteArray("<DAE/>\r\n"), "AMPARO.xml"),
                 QStringLiteral("subido"));
        const auto r = server.last();
        QVERIFY(r.header("content-type").startsWith("multipart/form-data; boundary="));
        const auto parts = LoopbackHttpServer::parts(r);
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].name, QByteArray("upload"));
        QCOMPARE(parts[0].data, QByteArray("Upload"));
        QCOMPARE(parts[1].name, QByteArray("userfile"));
        QCOMPARE(parts[1].fileName, QByteArray("AMPARO.xml"));
        QCOMPARE(parts[1].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(parts[1].data, QByteArray("<DAE/>\r\n"));
        // A later plain post keeps its own content type.
        client.Post(server.url("/p"), QByteArray("x"));
        QCOMPARE(server.last().header("content-type"), QByteArray("text/xml;charset=ISO-8859-1"));
    }

    // The Set-Cookie from the first answer is kept by the client and returned on a request to
    // another path of the same server. Only the name=value pair comes back, without the Path
    // attribute.
    void cookiesKept() {
        LoopbackHttpServer server;
        server.answer(200, "uno", "Set-Cookie: sesion=abc123; Path=/\r\n");
        THttpsClient client;
        client.Get(server.url("/login"));
        server.answer(200, "dos");
        client.Get(server.url("/otra"));
        QCOMPARE(server.last().header("cookie"), QByteArray("sesion=abc123"));
    }

    void failures_data() {
        QTest::addColumn<int>("mode"); // 0 status 500, 1 closed, 2 no answer, 3 nobody listening
        // status is the httpRes expected afterwards: 500 where the server answered, and 404 in
        // every row where no status arrived.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("status 500") << 0 << 500 << "fallo interno"
                                    << "estado HTTP 500";
        QTest::newRow("connection closed") << 1 << 404 << ""
                                           << "No se pudo comunicar";
        QTest::newRow("never answers") << 2 << 404 << ""
                                       << "No se pudo comunicar";
        QTest::newRow("nobody listening") << 3 << 404 << ""
                                          << "No se pudo comunicar";
    }
    // One run per failure row, all through PostFile: the answer body, httpRes, Succeeded and the
    // failure text must all agree on what went wrong.
    void failures() {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, failure);
        QString url;
        {
            LoopbackHttpServer closed;
            url = closed.url("/x");
        }
        LoopbackHttpServer server;
        // The 500 answer is queued in every mode. Close and Hang keep it from arriving, so only
        // mode 0 sees that status and body.
        server.answer(500, "fallo interno");
        if (mode == 1)
            server.setMode(LoopbackHttpServer::Mode::Close);
        if (mode == 2)
            server.setMode(LoopbackHttpServer::Mode::Hang);
        if (mode != 3)
            url = server.url("/x");
        THttpsClient client;
        client.setTimeouts(2000, 1500);
        // The body comes back even on a failed status: "fallo interno" for the 500 row, empty
        // where nothing was answered.
        QCOMPARE(client.PostFile(url, "datos", "f.xml"), body);
        QCOMPARE(client.httpRes, status);
        QVERIFY(!client.Succeeded());
        QVERIFY2(client.failureText().contains(failure), qPrintable(client.failureText()));
        // The failure text must name the URL as well as the cause, so a report shows which address
        // failed.
        QVERIFY(client.failureText().contains(url));
        server.setMode(LoopbackHttpServer::Mode::Answer);
    }

    // Whether a failed request can have reached the server. Only a failure before any of it
    // left says nothing was sent: no connection, a handshake the client refused, a time-out
    // before the request began. Once the request went out, a reset, a close, a time-out or an
    // answered status leaves the server holding it. Each failure follows a good exchange on
    // the same client and is followed by another, so that none is read from the one before.
    void failureSaysWhetherAnythingWasSent_data() {
        // refused, unresolved, untrusted (self-signed TLS), stalledTls (takes the connection,
        // never answers the handshake), hang, reset, close (after reading the request), status
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("status");
        // nadaEnviado is the expected value of client.nadaEnviado(): true only where nothing of
        // the request can have left.
        QTest::addColumn<bool>("nadaEnviado");
        // sinConexion is true only where no connection was made at all. The TLS rows had a
        // connection, so they expect false even though nothing was sent.
        QTest::addColumn<bool>("sinConexion");
        QTest::newRow("connection refused") << "refused" << 0 << true << true;
        QTest::newRow("name not resolved") << "unresolved" << 0 << true << true;
        QTest::newRow("TLS handshake failed") << "untrusted" << 0 << true << false;
        QTest::newRow("time-out before the request began") << "stalledTls" << 0 << true << false;
        QTest::newRow("time-out after the request began") << "hang" << 0 << false << false;
        QTest::newRow("reset after the request") << "reset" << 0 << false << false;
        QTest::newRow("closed with no answer") << "close" << 0 << false << false;
        QTest::newRow("status 404") << "status" << 404 << false << false;
        QTest::newRow("status 503") << "status" << 503 << false << false;
    }
    void failureSaysWhetherAnythingWasSent() {
        QFETCH(QString, server);
        QFETCH(int, status);
        QFETCH(bool, nadaEnviado);
        QFETCH(bool, sinConexion);
        // sano is a healthy server for the good exchanges before and after the failing one.
        LoopbackHttpServer sano;
        sano.answer(200, "bien");
        LoopbackHttpServer plain;
        // plain answers with the row's status. Rows that replace the URL below never reach it, so
        // its request count must then stay at zero.
        plain.answer(status, "no");
        if (server == "hang")
            plain.setMode(LoopbackHttpServer::Mode::Hang);
        else if (server == "reset")
            plain.setMode(LoopbackHttpServer::Mode::Reset);
        else if (server == "close")
            plain.setMode(LoopbackHttpServer::Mode::Close);
        QString url = plain.url("/p");
        const Key key = makeKey();
        const Cert self = makeServerCert(key.get(), "IP:127.0.0.1");
        std::unique_ptr<LoopbackHttpServer> tls;
        std::unique_ptr<MutePort> mute;
        // closed supplies a host:port where the connection is refused.
        ClosedPort closed;
        if (server == "refused") {
            url = "http://" + closed.hostPort() + "/p";
        } else if (server == "unresolved") {
            // A label longer than a name may hold: the resolver refuses it without asking any
            // name server.
            url = "http://" + QString(64, QLatin1Char('a')) + ".invalid/p";
        } else if (server == "untrusted") {
            tls = std::make_unique<LoopbackHttpServer>(self.get(), key.get());
            url = tls->url("/p");
        } else if (server == "stalledTls") {
            // Silent mode takes the connection and never answers the TLS handshake, so the client
            // times out before any of the request is sent.
            mute = std::make_unique<MutePort>(MutePort::Mode::Silent);
            url = QStringLiteral("https://127.0.0.1:%1/p").arg(mute->port());
        }
        THttpsClient client;
        // Short only where the wait is the case: a loaded machine answers slowly.
        const bool waits = server == "hang" || server == "stalledTls";
        // Only the second limit differs between rows, and it is cut to 1500 ms only for the hang
        // and stalledTls rows, the two that end by waiting.
        client.setTimeouts(5000, waits ? 1500 : 10000);
        QCOMPARE(client.Post(sano.url("/antes"), QByteArray("uno")), QStringLiteral("bien"));
        QVERIFY(client.Succeeded());

        // The failing call runs inside withinSeconds with a 30-second bound and a label for the
        // message.
        withinSeconds(30, "a request that fails",
                      [&] { return client.Post(url, QByteArray("la solicitud")); });
        QVERIFY(!client.Succeeded());
        QVERIFY2(!client.failureText().isEmpty(), qPrintable(server));
        QCOMPARE(client.nadaEnviado(), nadaEnviado);
        QCOMPARE(client.sinConexion(), sinConexion);
        // What the client says matches what the server got.
        const qsizetype recibidos = plain.requests().size() + (tls ? tls->requests().size() : 0);
        QCOMPARE(recibidos, qsizetype(server == "hang" || server == "reset" || server == "close" ||
                                      server == "status"));
        plain.setMode(LoopbackHttpServer::Mode::Answer);

        // A later good exchange must clear both flags, so that they always describe the last
        // request only.
        QCOMPARE(client.Post(sano.url("/despues"), QByteArray("dos")), QStringLiteral("bien"));
        QVERIFY(client.Succeeded());
        QVERIFY(!client.nadaEnviado());
        QVERIFY(!client.sinConexion());
    }

    // Only a server whose certificate a trusted authority issued for the host asked for gets
    // a request; every other one is refused during the handshake, before anything is sent.
    void tlsTrust_data() {
        // The kinds are: self (self-signed), ca (issued by the test authority), otherHost (issued
        // by it for a DNS name), and expired.
        QTest::addColumn<QString>("server"); // self, ca, otherHost, expired
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("self-signed, system authorities") << "self" << false << false;
        // Trusting the test authority does not cover a self-signed certificate, since the
        // authority did not issue it.
        QTest::newRow("self-signed, test authority trusted") << "self" << true << false;
        QTest::newRow("test authority not trusted") << "ca" << false << false;
        QTest::newRow("certificate for another host") << "otherHost" << true << false;
        QTest::newRow("expired certificate") << "expired" << true << false;
        QTest::newRow("test authority trusted") << "ca" << true << true;
    }
    void tlsTrust() {
        QFETCH(QString, server);
        QFETCH(bool, trustTestCa);
        QFETCH(bool, accepted);
        const Key caKey = makeKey();
        const Key key = makeKey();
        const Cert ca = makeCa(caKey.get(), "Autoridad de prueba");
        Cert x;
        // The last branch builds the expired case: the two trailing arguments place the whole
        // validity in the past, from 2×86400 to 86400 seconds back.
        if (server == "self")
            x = makeServerCert(key.get(), "IP:127.0.0.1");
        else if (server == "ca")
            x = makeServerCert(key.get(), "IP:127.0.0.1", ca.get(), caKey.get());
        else if (server == "otherHost")
            x = makeServerCert(key.get(), "DNS:otro.example", ca.get(), caKey.get());
        else
            x = makeServerCert(key.get(), "IP:127.0.0.1", ca.get(), caKey.get(), -2 * 86400,
                               -86400);
        QTemporaryDir dir;
        const QString caFile = dir.filePath("autoridades.pem");
        QVERIFY(writePem(caFile, ca.get()));
        // CA_FILE points the client at the PEM holding the test authority, or is empty so that
        // only the system authorities apply. It is written before the client is built.
        Registro::writeProgramString("CA_FILE", trustTestCa ? caFile : QString());

        LoopbackHttpServer tls(x.get(), key.get());
        tls.answer(200, "seguro");
        THttpsClient client;
        client.setTimeouts(5000, 10000);
        const QString body = client.Post(tls.url("/p"), QByteArray("secreto"));
        // The setting is cleared straight after the request and before any check. A failing
        // QCOMPARE returns early, and this keeps the test authority from staying trusted for later
        // tests.
        Registro::writeProgramString("CA_FILE", QString());
        QCOMPARE(client.Succeeded(), accepted);
        if (accepted) {
            QCOMPARE(body, QStringLiteral("seguro"));
            QCOMPARE(tls.requests().size(), 1);
        } else {
            QVERIFY(body.isEmpty());
            // Refusal happens during the handshake, so no request reaches the server, and the text
            // shown is the general communication failure.
            QVERIFY(tls.requests().isEmpty());
            QVERIFY(client.failureText().contains(QLatin1String("No se pudo comunicar")));
        }
    }

    // A trust file that is no regular file (a pipe waits for a writer for ever, a device never
    // ends) fails the request at once, before anything is sent, and says which setting.
    void caFileThatIsNoFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to the zero device") << "zero";
        QTest::newRow("folder") << "dir";
        QTest::newRow("missing") << "missing";
    }
    // Each kind puts something other than a regular file at the CA_FILE path. The missing kind
    // creates nothing there.
    void caFileThatIsNoFile() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString caFile = dir.filePath("autoridades.pem");
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(caFile).constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link("/dev/zero", caFile));
        else if (kind == "dir")
            QVERIFY(QDir().mkdir(caFile));
        const Key caKey = makeKey();
        const Key key = makeKey();
        const Cert ca = makeCa(caKey.get(), "Autoridad de prueba");
        const Cert x = makeServerCert(key.get(), "IP:127.0.0.1", ca.get(), caKey.get());
        LoopbackHttpServer tls(x.get(), key.get());
        tls.answer(200, "seguro");
        Registro::writeProgramString("CA_FILE", caFile);
        THttpsClient client;
        client.setTimeouts(5000, 10000);
        // The call is bounded at 20 seconds, so a client that blocked reading a pipe or an endless
        // device would fail here instead of stalling the run.
        const QString body = withinSeconds(20, "a request with that trust file", [&] {
            return client.Post(tls.url("/p"), QByteArray("secreto"));
        });
        Registro::writeProgramString("CA_FILE", QString());
        QVERIFY(!client.Succeeded());
        // The trust file is rejected before the connection is used, so the client reports that
        // nothing was sent.
        QVERIFY(client.nadaEnviado());
        QVERIFY(body.isEmpty());
        QVERIFY(tls.requests().isEmpty());
        // The failure names the CA_FILE setting itself, so the user knows which value to correct.
        QVERIFY2(client.failureText().contains(QLatin1String("CA_FILE")),
                 qPrintable(client.failureText()));
    }

    void answerTooLarge_data() {
        QTest::addColumn<bool>("declared"); // with a Content-Length, or cut while arriving
        QTest::newRow("declared length") << true;
        QTest::newRow("no declared length") << false;
    }
    void answerTooLarge() {
        QFETCH(bool, declared);
        LoopbackHttpServer server;
        // With declared true the length is announced up front. With false the client can only find
        // the size while the body arrives, and must cut it off then.
        server.setSendsLength(declared);
        // 16 MiB plus one byte: a single byte over the limit that the failure text names.
        server.answer(200, QByteArray(16 * 1024 * 1024 + 1, 'x'));
        THttpsClient client;
        client.setTimeouts(5000, 30000);
        QVERIFY(client.Get(server.url("/grande")).isEmpty());
        QVERIFY(!client.Succeeded());
        QVERIFY2(client.failureText().contains(QLatin1String("16 MiB")),
                 qPrintable(client.failureText()));
        // A normal answer on the same client afterwards succeeds in full, so the oversized answer
        // leaves no state behind.
        server.answer(200, QByteArray(1024, 'y'));
        QCOMPARE(client.Get(server.url("/chica")).size(), 1024);
        QVERIFY(client.Succeeded());
    }

    // The proxy settings are written before the client is built and cleared right after. The proxy
    // is still used, so the client reads them when it is constructed.
    void proxyFromSettings() {
        LoopbackHttpServer proxy;
        proxy.answer(200, "por el proxy");
        Registro::writeString("Software\\Veltrano\\Proxy", "HOST", "127.0.0.1");
        Registro::writeInteger("Software\\Veltrano\\Proxy", "PORT", proxy.port());
        THttpsClient client;
        Registro::writeString("Software\\Veltrano\\Proxy", "HOST", "");
        Registro::writeInteger("Software\\Veltrano\\Proxy", "PORT", 0);
        // The destination is never contacted: the request goes to the proxy with the absolute URL
        // as its target.
        QCOMPARE(client.Get("http://127.0.0.2:9/destino"), QStringLiteral("por el proxy"));
        QCOMPARE(proxy.last().target, QByteArray("http://127.0.0.2:9/destino"));
    }
};

// A GUI-less main is enough, because no widget is created here.
QTEST_GUILESS_MAIN(TestHttpsClient)
#include "tst_HttpsClient.moc"
