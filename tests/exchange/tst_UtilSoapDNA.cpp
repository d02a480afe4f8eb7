// The exchange object against a loopback relay: what is posted where, the credential, the
// ZIP body, the test environment, the exchange copies, and failures that bring no answer.
#include "LoopbackHttpServer.h"
#include "RecordingDialogs.h"
#include "Registro.h"
#include "TestCerts.h"
#include "TestEnv.h"
#include "UtilSoapDNA.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <memory>

namespace {

// Drives TSoapDNA::RequestSoapDna against a LoopbackHttpServer relay whose address is written to
// the HOST_RELAY setting, and checks what it posts: the path picked from the message type and the
// test switch, the credential carried in User-Agent, and a multipart body whose message lines are
// Latin-1 ending in CRLF, zipped for manifests but not for Amparo. Registro keys the settings and
// the Intercambio copy folder to an executable path inside a temporary folder. Failures must be an
// EExchangeError naming the cause and, through nadaEnviado, whether the message can have left.
// kAnswer is what the relay returns by default.
const QString kAnswer = QStringLiteral("<Respuesta><Respuestas/></Respuesta>");

} // namespace

// One relay and one TSoapDNA serve the whole run. init resets the settings, the copy folder and
// the relay before each test, so each one starts from a 200 answer of kAnswer with no test switch
// and no copies.
class TestUtilSoapDNA : public QObject {
    Q_OBJECT

    QTemporaryDir exeDir;
    std::unique_ptr<LoopbackHttpServer> relay;
    std::unique_ptr<TSoapDNA> soap;

    // The file part of the last request, or an empty Part when the body did not split into exactly
    // two parts.
    LoopbackHttpServer::Part userfile() const {
        const auto parts = LoopbackHttpServer::parts(relay->last());
        return parts.size() == 2 ? parts[1] : LoopbackHttpServer::Part();
    }

private slots:
    // The executable path must be set before anything reads a setting, because Registro's program
    // key and the Intercambio folder hang on it. The timeouts given here bound how long the hang
    // cases wait.
    void initTestCase() {
        Registro::setExecutablePath(exeDir.filePath("amparo"));
        relay = std::make_unique<LoopbackHttpServer>();
        soap = std::make_unique<TSoapDNA>();
        soap->setTimeouts(2000, 1500);
    }
    // The relay's mode and answer are reset here because several tests change them; HOST_RELAY is
    // rewritten because some tests point it elsewhere.
    void init() {
        Registro::writeProgramString("HOST_RELAY", relay->hostPort());
        Registro::removeValue(Registro::programKey(), "DESA");
        Registro::removeValue(Registro::programKey(), "SAVEREQUESTWS");
        QDir(exeDir.filePath("Intercambio")).removeRecursively();
        relay->setMode(LoopbackHttpServer::Mode::Answer);
        relay->answer(200, kAnswer.toLatin1());
    }

    // Consulta must return false on this TSoapDNA.
    void withoutWsDataSource() { QVERIFY(!soap->Consulta()); }

    // Expected User-Agent for each credential. User and password are trimmed: " usuario " and "
    // clave " give BASIC plus base64 of usuario:clave. A blank user or blank password sends the
    // fixed agent instead, and letters outside ASCII become ? before encoding.
    void credential_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QByteArray>("agent");
        QTest::newRow("trimmed") << " usuario "
                                 << "  clave "
                                 << "BASIC " + QByteArray("usuario:clave").toBase64();
        QTest::newRow("no user") << ""
                                 << "clave" << QByteArray("Veltrano");
        QTest::newRow("blank password") << "usuario"
                                        << "   " << QByteArray("Veltrano");
        QTest::newRow("outside ASCII") << QString::fromUtf8("ñandú") << "x"
                                       << "BASIC " + QByteArray("?and?:x").toBase64();
    }
    // The credential travels only in User-Agent; no Authorization header may be sent in any row.
    void credential() {
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QByteArray, agent);
        QCOMPARE(soap->RequestSoapDna("AMPARO", {"<DAE/>"}, user, pass, false), kAnswer);
        QCOMPARE(relay->last().header("user-agent"), agent);
        QVERIFY(relay->last().header("authorization").isEmpty());
    }

    // Path for each type and test switch. The type's case is ignored (amparo gives asamparo.exe,
    // while stock gives AsStock.exe with its own capitals). /desa is added when DESA is 1 or the
    // caller passes true; DESA set to 2, si or 0 leaves it off by itself.
    void addressAndBody_data() {
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("desaSetting");
        QTest::addColumn<bool>("desaArgument");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("lower case type") << "amparo"
                                         << "" << false << QByteArray("/soap/asamparo.exe");
        QTest::newRow("test switch on") << "AMPARO"
                                        << "1" << false << QByteArray("/soap/asamparo.exe/desa");
        QTest::newRow("test switch 2") << "AMPARO"
                                       << "2" << false << QByteArray("/soap/asamparo.exe");
        QTest::newRow("test switch text") << "AMPARO"
                                          << "si" << false << QByteArray("/soap/asamparo.exe");
        QTest::newRow("asked by the caller")
            << "AMPARO"
            << "0" << true << QByteArray("/soap/asamparo.exe/desa");
        QTest::newRow("case of the path kept") << "stock"
                                               << "" << false << QByteArray("/soap/AsStock.exe");
    }
    void addressAndBody() {
        QFETCH(QString, tipo);
        QFETCH(QString, desaSetting);
        QFETCH(bool, desaArgument);
        QFETCH(QByteArray, target);
        // An empty value means DESA stays unset, as init removed it.
        if (!desaSetting.isEmpty())
            Registro::writeProgramString("DESA", desaSetting);
        // é is in Latin-1 and is sent as byte E9; € is not and must arrive as ?.
        const QStringList lines{"<DAE>", QString::fromUtf8("<T>Café ? €</T>"), "</DAE>"};
        QCOMPARE(soap->RequestSoapDna(tipo, lines, "u", "p", desaArgument), kAnswer);
        const auto r = relay->last();
        QCOMPARE(r.target, target);
        QVERIFY(r.header("content-type").startsWith("multipart/form-data"));
        const auto parts = LoopbackHttpServer::parts(r);
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0].name, QByteArray("upload"));
        QCOMPARE(parts[0].data, QByteArray("Upload"));
        QCOMPARE(parts[1].name, QByteArray("userfile"));
        // The file name is the type in upper case plus .xml, whatever case the caller used.
        QCOMPARE(parts[1].fileName, tipo.toUpper().toLatin1() + ".xml");
        // Every line ends in CRLF, the last one included.
        QCOMPARE(parts[1].data, QByteArray("<DAE>\r\n<T>Caf\xe9 ? ?</T>\r\n</DAE>\r\n"));
    }

    // For the manif type the file part must be a ZIP archive holding one deflated entry named
    // MANIF.xml, with bit 0x20 of its external attributes set, whose content is the lines joined
    // with CRLF.
    void manifestIsZipped() {
        const QStringList lines{"<MANIF>", "<Linea>1</Linea>", "</MANIF>"};
        soap->RequestSoapDna("manif", lines, "", "", false);
        QCOMPARE(relay->last().target, QByteArray("/soap/asManif.exe"));
        const QByteArray zipped = userfile().data;
        QVERIFY(zipped.startsWith("PK\x03\x04"));
        zip_error_t err;
        zip_error_init(&err);
        // The buffer source reads zipped in place and does not free it (last flag 0), so zipped
        // must outlive the archive; once zip_open_from_source succeeds, the archive owns src.
        zip_source_t* src = zip_source_buffer_create(zipped.constData(), zipped.size(), 0, &err);
        zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
        QVERIFY(za);
        QCOMPARE(zip_get_num_entries(za, 0), zip_int64_t(1));
        zip_stat_t st;
        QCOMPARE(zip_stat_index(za, 0, 0, &st), 0);
        QCOMPARE(QByteArray(st.name), QByteArray("MANIF.xml"));
        QCOMPARE(int(st.comp_method), int(ZIP_CM_DEFLATE));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(za, 0, 0, &opsys, &attributes);
        QCOMPARE(attributes & 0x20, zip_uint32_t(0x20));
        // st.size is the uncompressed size, so reading that many bytes must return the whole
        // entry.
        QByteArray content(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, 0, 0);
        QCOMPARE(zip_fread(f, content.data(), st.size), zip_int64_t(st.size));
        zip_fclose(f);
        zip_close(za);
        QCOMPARE(content, QByteArray("<MANIF>\r\n<Linea>1</Linea>\r\n</MANIF>\r\n"));
        // Amparo messages are never zipped.
        soap->RequestSoapDna("AMPARO", lines, "", "", false);
        QCOMPARE(userfile().data, QByteArray("<MANIF>\r\n<Linea>1</Linea>\r\n</MANIF>\r\n"));
    }

    // With SAVEREQUESTWS unset the exchange writes 0 to it and creates no folder. Once it is 1,
    // each exchange writes TYPE_OU.xml with what was posted and TYPE_IN.xml with the answer plus
    // CRLF, overwriting the previous pair so the folder never holds more than two files.
    void exchangeCopies() {
        const QString folder = exeDir.filePath("Intercambio");
        soap->RequestSoapDna("AMPARO", {"<DAE/>"}, "", "", false);
        // The default of -1 tells an unset value apart from a written 0.
        QCOMPARE(Registro::readInt(Registro::programKey(), "SAVEREQUESTWS", -1), 0);
        QVERIFY(!QFileInfo::exists(folder));

        Registro::writeProgramString("SAVEREQUESTWS", "1");
        // A lower-case type still gives files named AMPARO_OU.xml and AMPARO_IN.xml.
        soap->RequestSoapDna("amparo", {"<DAE>", "uno", "</DAE>"}, "", "", false);
        QCOMPARE(testenv::fileBytes(folder + "/AMPARO_OU.xml"),
                 QByteArray("<DAE>\r\nuno\r\n</DAE>\r\n"));
        QCOMPARE(testenv::fileBytes(folder + "/AMPARO_IN.xml"), kAnswer.toLatin1() + "\r\n");

        relay->answer(200, "<otra/>");
        soap->RequestSoapDna("AMPARO", {"<DAE>dos</DAE>"}, "", "", false);
        QCOMPARE(testenv::fileBytes(folder + "/AMPARO_OU.xml"), QByteArray("<DAE>dos</DAE>\r\n"));
        QCOMPARE(testenv::fileBytes(folder + "/AMPARO_IN.xml"), QByteArray("<otra/>\r\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    }

    void failuresBringNoAnswer_data() {
        QTest::addColumn<int>("mode"); // 0 status 500, 1 closed, 2 never answers, 3 no relay set,
                                       // 4 unknown type
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("posted");
        QTest::newRow("status 500") << 0 << "estado HTTP 500" << true;
        QTest::newRow("connection closed") << 1 << "No se pudo comunicar" << true;
        QTest::newRow("never answers") << 2 << "No se pudo comunicar" << true;
        QTest::newRow("no relay host") << 3 << "HOST_RELAY" << false;
        QTest::newRow("unknown message type") << 4 << "Tipo de mensaje desconocido: OTRO" << false;
        QTest::newRow("other scheme") << 5 << "esquema no admitido" << false;
        QTest::newRow("http:// written out") << 6 << "esquema no admitido" << false;
    }
    // Every row turns copies on and makes the relay answer 500, so mode 0 is the plain status
    // failure and the other modes change the relay or the setting on top of that.
    void failuresBringNoAnswer() {
        QFETCH(int, mode);
        QFETCH(QString, message);
        QFETCH(bool, posted);
        Registro::writeProgramString("SAVEREQUESTWS", "1");
        relay->answer(500, "<error interno/>");
        if (mode == 1)
            relay->setMode(LoopbackHttpServer::Mode::Close);
        if (mode == 2)
            relay->setMode(LoopbackHttpServer::Mode::Hang);
        if (mode == 3)
            Registro::writeProgramString("HOST_RELAY", "  ");
        if (mode == 5)
            Registro::writeProgramString("HOST_RELAY", "ftp://" + relay->hostPort());
        if (mode == 6)
            Registro::writeProgramString("HOST_RELAY", "http://" + relay->hostPort());
        // Comparing the request count before and after the call tells whether anything reached the
        // relay.
        const qsizetype before = relay->requests().size();
        try {
            soap->RequestSoapDna(mode == 4 ? "OTRO" : "AMPARO", {"<DAE/>"}, "", "", false);
            QFAIL("the exchange did not fail");
        } catch (const EExchangeError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // The mode is restored before the checks, because a failing QCOMPARE returns at once and
        // the shared relay would stay closed or hanging for the tests that follow.
        relay->setMode(LoopbackHttpServer::Mode::Answer);
        QCOMPARE(relay->requests().size() > before, posted);
        const QString folder = exeDir.filePath("Intercambio");
        // No answer copy may exist in any mode, since no mode brings back an answer to keep.
        QVERIFY(!QFileInfo::exists(folder + "/AMPARO_IN.xml"));
        QVERIFY(!QFileInfo::exists(folder + "/OTRO_IN.xml"));
        // What is refused before posting leaves no outgoing copy either.
        QCOMPARE(QFileInfo::exists(folder + "/AMPARO_OU.xml"), posted);
        QVERIFY(!QFileInfo::exists(folder + "/OTRO_OU.xml"));
    }

    // Whether a failed exchange can have passed the message on to the authority. It cannot when
    // nothing of it left (an address refused or not resolved, no connection, a handshake
    // refused, a time-out before the request began) or when the relay refused it (a 4xx) or
    // took none (503). Every other failure after the post may have: a reset, a close with no
    // answer, a time-out once the request went out, any other status.
    void failureSaysWhetherTheRelayCanHaveIt_data() {
        // The relay as the setting names it: refusedScheme, refused, unresolved, untrusted
        // (self-signed TLS), stalledTls (takes the connection, never answers the handshake), or
        // the loopback relay that hangs, resets, closes or answers the status.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("received"); // the relay kept the request
        QTest::addColumn<bool>("nadaEnviado");
        const QString sinComunicacion = QStringLiteral("No se pudo comunicar con el relay");
        // fila only shortens QTest::newRow so each row fits on one line.
        const auto fila = [](const char* nombre) -> QTestData& { return QTest::newRow(nombre); };
        fila("address refused") << "refusedScheme" << 0 << "esquema no admitido" << false << true;
        fila("connection refused") << "refused" << 0 << sinComunicacion << false << true;
        fila("name not resolved") << "unresolved" << 0 << sinComunicacion << false << true;
        fila("TLS handshake failed") << "untrusted" << 0 << sinComunicacion << false << true;
        fila("time-out before the request began")
            << "stalledTls" << 0 << sinComunicacion << false << true;
        fila("time-out after the request began") << "hang" << 0 << sinComunicacion << true << false;
        fila("reset after the request") << "reset" << 0 << sinComunicacion << true << false;
        fila("closed with no answer") << "close" << 0 << sinComunicacion << true << false;
        // 4xx statuses and 503 count as refused or not taken, so nadaEnviado is true even though
        // the relay received the request.
        for (const int status : {400, 404, 499, 503})
            fila(qPrintable(QStringLiteral("status %1").arg(status)))
                << "status" << status << QStringLiteral("estado HTTP %1").arg(status) << true
                << true;
        // A redirect, 500, 502 and 504 may have passed the message on, so nadaEnviado is false.
        for (const int status : {302, 500, 502, 504})
            fila(qPrintable(QStringLiteral("status %1").arg(status)))
                << "status" << status << QStringLiteral("estado HTTP %1").arg(status) << true
                << false;
    }
    void failureSaysWhetherTheRelayCanHaveIt() {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, received);
        QFETCH(bool, nadaEnviado);
        using namespace testcerts;
        const Key key = makeKey();
        const Cert self = makeServerCert(key.get(), "IP:127.0.0.1");
        std::unique_ptr<LoopbackHttpServer> tls;
        std::unique_ptr<MutePort> mute;
        // Created for every row, but only the refused row points the setting at it.
        ClosedPort closed;
        // Set for every row; only the status rows get as far as being answered with it.
        relay->answer(status, "<error/>");
        if (kind == "refusedScheme") {
            Registro::writeProgramString("HOST_RELAY", "ftp://" + relay->hostPort());
        } else if (kind == "refused") {
            Registro::writeProgramString("HOST_RELAY", closed.hostPort());
        } else if (kind == "unresolved") {
            // A label longer than a name may hold: the resolver refuses it without asking any
            // name server.
            Registro::writeProgramString("HOST_RELAY", QString(64, QLatin1Char('r')) + ".invalid");
        } else if (kind == "untrusted") {
            tls = std::make_unique<LoopbackHttpServer>(self.get(), key.get());
            Registro::writeProgramString("HOST_RELAY", tls->url(QString()));
        } else if (kind == "stalledTls") {
            mute = std::make_unique<MutePort>(MutePort::Mode::Silent);
            Registro::writeProgramString("HOST_RELAY",
                                         QStringLiteral("https://127.0.0.1:%1").arg(mute->port()));
        } else if (kind == "hang") {
            relay->setMode(LoopbackHttpServer::Mode::Hang);
        } else if (kind == "reset") {
            relay->setMode(LoopbackHttpServer::Mode::Reset);
        } else if (kind == "close") {
            relay->setMode(LoopbackHttpServer::Mode::Close);
        }
        const qsizetype before = relay->requests().size();
        try {
            const QString answer = soap->RequestSoapDna("AMPARO", {"<DAE/>"}, "", "", false);
            QFAIL(qPrintable("the exchange brought an answer: " + answer));
        } catch (const EExchangeError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QCOMPARE(e.nadaEnviado(), nadaEnviado);
        }
        relay->setMode(LoopbackHttpServer::Mode::Answer);
        // Requests are counted on the loopback relay and, for the untrusted row, on the TLS server
        // as well. The sum must be 1 when received is true and 0 otherwise.
        QCOMPARE(relay->requests().size() - before + (tls ? tls->requests().size() : 0),
                 qsizetype(received));
    }

    void relayAddress_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("address");
        QTest::newRow("bare host") << " relay.example "
                                   << "http://relay.example/soap/asamparo.exe";
        QTest::newRow("host and port") << "127.0.0.1:8080"
                                       << "http://127.0.0.1:8080/soap/asamparo.exe";
        QTest::newRow("https as it stands") << "https://relay.example:8443"
                                            << "https://relay.example:8443/soap/asamparo.exe";
        QTest::newRow("https, trailing slash") << "HTTPS://relay.example/"
                                               << "HTTPS://relay.example/soap/asamparo.exe";
        QTest::newRow("https without host") << "https://"
                                            << "";
        QTest::newRow("other scheme") << "ftp://relay.example"
                                      << "";
    }
    void relayAddress() {
        QFETCH(QString, setting);
        QFETCH(QString, address);
        // A throwing row passes only when it expected no address, and the message must quote the
        // trimmed setting.
        try {
            QCOMPARE(TSoapDNA::RelayAddress(setting, "/soap/asamparo.exe"), address);
        } catch (const EExchangeError& e) {
            QVERIFY2(address.isEmpty(), qPrintable(e.message()));
            QVERIFY(e.message().contains(setting.trimmed()));
        }
    }

    // An https:// relay gets the credential only when its certificate is trusted and names it.
    void httpsRelay_data() {
        QTest::addColumn<QString>("server"); // self, otherHost, expired, ca
        QTest::addColumn<bool>("accepted");
        QTest::newRow("self-signed") << "self" << false;
        QTest::newRow("certificate for another host") << "otherHost" << false;
        QTest::newRow("expired certificate") << "expired" << false;
        QTest::newRow("signed by the trusted test authority") << "ca" << true;
    }
    void httpsRelay() {
        QFETCH(QString, server);
        QFETCH(bool, accepted);
        using namespace testcerts;
        // A fresh test authority signs the server certificates of the otherHost, expired and ca
        // rows, and its PEM file is named in CA_FILE so the exchange can trust it.
        const Key caKey = makeKey();
        const Key key = makeKey();
        const Cert ca = makeCa(caKey.get(), "Autoridad de prueba");
        Cert x;
        if (server == "self")
            x = makeServerCert(key.get(), "IP:127.0.0.1");
        else if (server == "otherHost")
            x = makeServerCert(key.get(), "DNS:relay.example", ca.get(), caKey.get());
        else if (server == "expired")
            x = makeServerCert(key.get(), "IP:127.0.0.1", ca.get(), caKey.get(), -2 * 86400,
                               -86400);
        else
            x = makeServerCert(key.get(), "IP:127.0.0.1", ca.get(), caKey.get());
        QTemporaryDir dir;
        QVERIFY(writePem(dir.filePath("ca.pem"), ca.get()));
        Registro::writeProgramString("CA_FILE", dir.filePath("ca.pem"));
        Registro::writeProgramString("SAVEREQUESTWS", "1");
        LoopbackHttpServer tls(x.get(), key.get());
        tls.answer(200, kAnswer.toLatin1());
        Registro::writeProgramString("HOST_RELAY", tls.url(QString()));
        // A separate TSoapDNA with longer timeouts than the shared one, so a TLS handshake on
        // loopback has time to finish.
        TSoapDNA secure;
        secure.setTimeouts(5000, 10000);
        QString answer;
        QString failure;
        try {
            answer = secure.RequestSoapDna("AMPARO", {"<DAE/>"}, "usuario", "clave", false);
        } catch (const EExchangeError& e) {
            failure = e.message();
        }
        // CA_FILE is cleared before any check, because a failing QVERIFY returns at once and the
        // setting would otherwise carry into later tests.
        Registro::writeProgramString("CA_FILE", QString());
        if (accepted) {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(answer, kAnswer);
            QCOMPARE(tls.requests().size(), 1);
            QCOMPARE(tls.last().target, QByteArray("/soap/asamparo.exe"));
            QCOMPARE(tls.last().header("user-agent"),
                     "BASIC " + QByteArray("usuario:clave").toBase64());
        } else {
            QVERIFY(failure.contains(QLatin1String("No se pudo comunicar")));
            QVERIFY(tls.requests().isEmpty());
            QVERIFY(!QFileInfo::exists(exeDir.filePath("Intercambio/AMPARO_IN.xml")));
        }
    }

    // A plain file named Intercambio blocks creating the folder. The exchange must still return
    // the answer, and two error dialogs must be recorded, the first carrying the folder message.
    void copyFolderNotCreatedIsShownAndExchangeGoesOn() {
        Registro::writeProgramString("SAVEREQUESTWS", "1");
        const QString folder = exeDir.filePath("Intercambio");
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should go
        blocker.close();
        RecordingDialogs dialogs;
        QCOMPARE(soap->RequestSoapDna("AMPARO", {"<DAE/>"}, "", "", false), kAnswer);
        QCOMPARE(dialogs.errors.size(), 2);
        QCOMPARE(dialogs.errors.first(),
                 "Se establecio guardar archivos de Intercambio y no se pudo crear " + folder);
        // Removes the blocking file so later tests can create the folder.
        QFile::remove(folder);
    }

    // Off the windows' thread the same failures are told to the caller, and nothing is shown.
    void copyFolderNotCreatedIsToldWhenAsked() {
        Registro::writeProgramString("SAVEREQUESTWS", "1");
        const QString folder = exeDir.filePath("Intercambio");
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        RecordingDialogs dialogs;
        QString antes, despues;
        // The split form: PreparoPeticion builds the request and reports a copy failure through
        // antes, IntercambioRelay posts it, and TerminoPeticion stores the answer copy and reports
        // through despues. Called in this order, nothing reaches the dialogs.
        const TSoapDNA::Peticion p =
            soap->PreparoPeticion("AMPARO", {"<DAE/>"}, "", "", false, &antes);
        const QString answer = soap->IntercambioRelay(p);
        soap->TerminoPeticion(p, answer, &despues);
        QCOMPARE(answer, kAnswer);
        QCOMPARE(dialogs.errors, QStringList());
        const QString texto =
            "Se establecio guardar archivos de Intercambio y no se pudo crear " + folder;
        QCOMPARE(antes, texto);
        QCOMPARE(despues, texto);
        QFile::remove(folder);
    }

    void unwritableCopyStopsBeforePosting() {
        Registro::writeProgramString("SAVEREQUESTWS", "1");
        const QString folder = exeDir.filePath("Intercambio");
        // A folder named AMPARO_OU.xml stands where the outgoing copy must be written.
        QVERIFY(QDir().mkpath(folder + "/AMPARO_OU.xml")); // a folder where the file should go
        const qsizetype before = relay->requests().size();
        // The exchange must throw before posting, so the relay's request count stays as it was.
        QVERIFY_THROWS_EXCEPTION(EExchangeError,
                                 soap->RequestSoapDna("AMPARO", {"<DAE/>"}, "", "", false));
        QCOMPARE(relay->requests().size(), before);
    }
};

// Runs without a GUI application object; the moc include adds the Q_OBJECT code for the class
// above.
QTEST_GUILESS_MAIN(TestUtilSoapDNA)
#include "tst_UtilSoapDNA.moc"
