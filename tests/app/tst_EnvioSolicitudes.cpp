// The send logic against a loopback relay on both engines: the answer cases as stored rows,
// failures that store nothing, the "?" replacement, the capture files, the certificate step.
#include "EnvioFixture.h"
#include "RecordingDialogs.h"

#include <QFile>
#include <QtTest>

using namespace envio;

namespace {

using Items = QList<QPair<QString, bool>>;

} // namespace

class TestEnvioSolicitudes : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(captura::carpeta() + "/ws.dat"); }

    void reemplazo_data() {
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("salida");
        QTest::newRow("text") << "<a>b?c</a>"
                              << "<a>b&#63;c</a>";
        QTest::newRow("declaration") << "<?xml version=\"1.0\"?><a>?</a>"
                                     << "<?xml version=\"1.0\"?><a>&#63;</a>";
        QTest::newRow("attribute") << "<a href=\"x?y>z\">?</a>"
                                   << "<a href=\"x?y>z\">&#63;</a>";
        QTest::newRow("comment and cdata") << "<a><!-- ? --><![CDATA[?]]>?</a>"
                                           << "<a><!-- ? --><![CDATA[?]]>&#63;</a>";
        QTest::newRow("processing instruction") << "<a><?pi x?>?</a>"
                                                << "<a><?pi x?>&#63;</a>";
        QTest::newRow("none") << "<a>sin</a>"
                              << "<a>sin</a>";
    }
    void reemplazo() {
        QFETCH(QString, entrada);
        QFETCH(QString, salida);
        QCOMPARE(reemplazo_interrogacion(entrada), salida);
    }

    void respuestas_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("nroAntes");
        QTest::addColumn<Items>("items");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("nroDespues");
        QTest::addColumn<QString>("stored");          // estado|YSaNroId|YSaTipReg
        QTest::addColumn<QStringList>("storedItems"); // operacion|numerado

        const QString engine = testenv::currentEngine();
        const Items nuevos = {{"", false}, {"", false}};
        QTest::newRow("numbered") << engine << 0 << nuevos
                                  << respuesta({aceptado({{"NRO_SA", "120"}})})
                                  << "Operación exitosa" << 120 << "3|120|"
                                  << QStringList{"|1", "|1"};
        QTest::newRow("unrelated reference then number")
            << engine << 0 << nuevos << respuesta({aceptado({{"OTRA", "5"}, {"nro_sa", " 77"}})})
            << "Operación exitosa" << 77 << "3|77|" << QStringList{"|1", "|1"};
        QTest::newRow("added movements numbered")
            << engine << 450 << Items{{"", true}, {"S", false}}
            << respuesta({aceptado({{"NRO_SA", "450"}})}) << "Operación exitosa" << 450 << "3|450|"
            << QStringList{"|1", "|1"};
        QTest::newRow("release accepted")
            << engine << 5512 << Items{{"D", true}, {"D", true}, {"", true}}
            << respuesta({aceptado({{"OTRA", "1"}})}) << "Movimiento desamparado correctamente"
            << -1 << "3|5512|" << QStringList{"|0", "|0", "|1"};
        QTest::newRow("returned to state 0")
            << engine << 0 << nuevos << respuesta({aceptado({{"OTRA", "1"}})})
            << "Eliminado correctamente" << -1 << "0|0|A" << QStringList{"|0", "|0"};
        QTest::newRow("accepted without references")
            << engine << 0 << nuevos << respuesta({aceptado()}) << "" << -1 << "9|0|"
            << QStringList{"|0", "|0"};
        QTest::newRow("error") << engine << 0 << nuevos << respuesta({error("12", "Falta dato")})
                               << "Con Errores" << -1 << "4|0|A" << QStringList{"|0", "|0"};
        QTest::newRow("empty code skipped")
            << engine << 0 << nuevos << respuesta({error("", "nada")}) << "" << -1 << "9|0|"
            << QStringList{"|0", "|0"};
        QTest::newRow("error then number: last element shows")
            << engine << 0 << nuevos
            << respuesta({error("12", "Falta dato"), aceptado({{"NRO_SA", "9"}})})
            << "Operación exitosa" << 9 << "3|9|" << QStringList{"|1", "|1"};
        QTest::newRow("no Respuestas")
            << engine << 0 << nuevos << QByteArray("<DAERespuesta><Otra/></DAERespuesta>")
            << "La respuesta no contiene Respuestas" << -1 << "9|0|" << QStringList{"|0", "|0"};
    }
    void respuestas() {
        QFETCH(QString, engine);
        QFETCH(int, nroAntes);
        QFETCH(Items, items);
        QFETCH(QByteArray, answer);
        QFETCH(QString, status);
        QFETCH(int, nroDespues);
        QFETCH(QString, stored);
        QFETCH(QStringList, storedItems);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        const int code = env.solicitud("uno", 9, nroAntes, items);
        env.relay.answer(200, answer);

        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        const TEnvioWS::Resultado r = envio.envio(code);
        QVERIFY(r.cargado);
        QVERIFY2(!r.fallo, qPrintable(r.mensaje));
        QCOMPARE(r.respuesta, status);
        QCOMPARE(r.nroAmparo, nroDespues);
        QCOMPARE(env.valor(QString("select %1 from AMP00001 where codigo=%2")
                               .arg(env.fixture.isMariaDb()
                                        ? "concat(estado,'|',YSaNroId,'|',coalesce(YSaTipReg,''))"
                                        : "estado||'|'||YSaNroId||'|'||coalesce(YSaTipReg,'')")
                               .arg(code)),
                 stored);
        TSolAmparo loaded(env.db.get(), env.db.get());
        QVERIFY(loaded.Cargo(code));
        QStringList got;
        for (int i = 0; i < loaded.AmparoItems.Count(); ++i)
            got << loaded.AmparoItems.Get_Item(i)->Operacion + "|" +
                       QString::number(loaded.AmparoItems.Get_Item(i)->numerado);
        QCOMPARE(got, storedItems);
        QCOMPARE(dialogs.errors, QStringList());

        // What was posted is a signed AMPARO message that verifies.
        QCOMPARE(env.relay.requests().size(), 1);
        QVERIFY(env.relay.last().target.endsWith("/soap/asamparo.exe"));
        const QByteArray doc = documentoPublicado(env.relay.last());
        if (nroAntes == 0) // the issuing entity's name, with its "?", goes with a new request
            QVERIFY(doc.contains("Sur&#63;"));
        QVERIFY(!doc.contains("?"));
        const Verificacion v = verifico(doc);
        QVERIFY2(v.codigo == 0, qPrintable(v.salida));
    }

    void lineasDeError_data() { testenv::addEngineColumn(); }
    void lineasDeError() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int uno = env.solicitud("uno", 9, 0);
        const int dos = env.solicitud("dos", 9, 0);
        QString larga;
        for (int i = 0; i < 45; ++i)
            larga += QStringLiteral("palabra%1 ").arg(i, 2, 10, QLatin1Char('0'));
        larga = larga.trimmed(); // 449 characters
        env.relay.queue({{200, respuesta({error("101", larga, "Ayuda uno", 3),
                                          error("102", QString(), "Ayuda dos")})},
                         {200, respuesta({error("103", "Otro error")})}});

        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QCOMPARE(envio.envio(uno).respuesta, QString("Con Errores"));
        QCOMPARE(envio.envio(dos).respuesta, QString("Con Errores"));
        QCOMPARE(envio.errores(), 3);

        const QStringList lineas = env.columna(
            env.fixture.isMariaDb()
                ? "select concat(codigo,'|',orden,'|',error,'|',linea,'|',tipo,'|',tipo_error,'|',"
                  "coalesce(texto,'')) from AMP00006 order by codigo, orden, texto"
                : "select codigo||'|'||orden||'|'||error||'|'||linea||'|'||tipo||'|'||tipo_error||"
                  "'|'||coalesce(texto,'') from AMP00006 order by codigo, orden, texto");
        const QStringList piezas = cortoString(larga, 200);
        QCOMPARE(piezas.size(), 3);
        QStringList esperadas;
        for (const QString& p : piezas)
            esperadas << QString("%1|1|101|3|S|D|%2").arg(uno).arg(p);
        esperadas << QString("%1|2|102|0|S|D|").arg(uno);
        esperadas << QString("%1|3|103|0|S|D|Otro error").arg(dos);
        QCOMPARE(lineas, esperadas);
        QCOMPARE(env.columna(env.fixture.isMariaDb()
                                 ? "select concat(codigo,'|',orden,'|',linea,'|',tipo_error,'|',"
                                   "ayuda) from AMP00008 order by codigo, orden"
                                 : "select codigo||'|'||orden||'|'||linea||'|'||tipo_error||'|'||"
                                   "ayuda from AMP00008 order by codigo, orden"),
                 (QStringList{QString("%1|1|3|A|Ayuda uno").arg(uno),
                              QString("%1|2|0|A|Ayuda dos").arg(uno)}));
        QCOMPARE(env.columna("select estado from AMP00001 order by codigo"),
                 (QStringList{"4", "4"}));

        // The next well-formed answer replaces the stored lines.
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "33"}})}));
        envio.comienzo();
        QCOMPARE(envio.envio(uno).respuesta, QString("Operación exitosa"));
        QCOMPARE(env.valor(QString("select count(*) from AMP00006 where codigo=%1").arg(uno)),
                 QString("0"));
        QCOMPARE(env.valor(QString("select count(*) from AMP00008 where codigo=%1").arg(uno)),
                 QString("0"));
    }

    void fallas_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("caso");
        QTest::addColumn<QString>("mensaje");
        const QString engine = testenv::currentEngine();
        QTest::newRow("not XML") << engine << 0 << "La respuesta no es un documento XML válido";
        QTest::newRow("relay down") << engine << 1 << "No se pudo enviar la solicitud uno";
        QTest::newRow("status 500") << engine << 2 << "No se pudo enviar la solicitud uno";
        QTest::newRow("unknown external signer")
            << engine << 3 << "No se pudo firmar la solicitud uno";
        QTest::newRow("no relay configured") << engine << 4 << "No se pudo enviar la solicitud uno";
    }
    void fallas() {
        QFETCH(QString, engine);
        QFETCH(int, caso);
        QFETCH(QString, mensaje);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 9, 0);
        env.amparo->Cargo(code);
        env.amparo->agrego_error(code, 1, "S", 7, "error anterior", "", "D", 0);
        std::unique_ptr<LoopbackHttpServer> caido;
        switch (caso) {
        case 0:
            env.relay.answer(200, "<html><body>Servicio no disponible</body>");
            break;
        case 1: { // a port where nothing listens any more
            caido = std::make_unique<LoopbackHttpServer>();
            const QString host = caido->hostPort();
            caido.reset();
            Registro::writeProgramString("HOST_RELAY", host);
            break;
        }
        case 2:
            env.relay.answer(500, respuesta({aceptado({{"NRO_SA", "5"}})}));
            break;
        case 3:
            env.configuracion->usar_firmador_externo = true;
            env.configuracion->Id_firmador_externo = 99;
            break;
        case 4:
            Registro::writeProgramString("HOST_RELAY", "");
            break;
        }
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        const TEnvioWS::Resultado r = envio.envio(code);
        QVERIFY(r.cargado);
        QVERIFY(r.fallo);
        QVERIFY2(r.mensaje.startsWith(mensaje), qPrintable(r.mensaje));
        QCOMPARE(r.nroAmparo, -1);
        // Nothing interpreted: state, number and the stored error lines stay.
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("9"));
        QCOMPARE(env.valor(QString("select texto from AMP00006 where codigo=%1").arg(code)),
                 QString("error anterior"));
        if (caso == 3)
            QCOMPARE(env.relay.requests().size(), 0);
    }

    void captura_data() { testenv::addEngineColumn(); }
    void captura() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const QString dir = captura::carpeta();
        QCOMPARE(dir, qEnvironmentVariable("XDG_RUNTIME_DIR")); // the user's, not the shared one
        for (const char* f : {"DAEAMPAROORI.xml", "DAEAMPARO.xml", "DAEAMPARORESP.xml"})
            QFile::remove(dir + "/" + f);
        // A link planted where a capture goes is not followed.
        const QString ajeno = testenv::root() + "/ajeno.txt";
        QVERIFY(testcerts::writeBytes(ajeno, "intacto"));
        QVERIFY(QFile::link(ajeno, dir + "/DAEAMPARORESP.xml"));
        QVERIFY(testcerts::writeBytes(dir + "/ws.dat", ""));
        const int code = env.solicitud("uno", 9, 0);
        const QByteArray answer = respuesta({aceptado({{"NRO_SA", "8"}})});
        env.relay.answer(200, answer);
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QFile::remove(dir + "/ws.dat"); // read when the command starts
        QCOMPARE(envio.envio(code).respuesta, QString("Operación exitosa"));
        auto bytes = [&](const char* f) {
            QFile file(dir + "/" + f);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
        };
        QVERIFY(bytes("DAEAMPAROORI.xml").startsWith("<DAE"));
        QVERIFY(
            bytes("DAEAMPAROORI.xml").contains("<CertificadoOrigen>CO-uno</CertificadoOrigen>"));
        QCOMPARE(bytes("DAEAMPARO.xml"), documentoPublicado(env.relay.last()));
        // Owner-only: nothing for the group and the others.
        QCOMPARE(int(QFileInfo(dir + "/DAEAMPARO.xml").permissions() & 0x0077), 0);
        QCOMPARE(testenv::fileBytes(ajeno), QByteArray("intacto"));
        QVERIFY(QFileInfo(dir + "/DAEAMPARORESP.xml").isSymLink());
        QFile::remove(dir + "/DAEAMPARORESP.xml");

        // Without the link the answer is captured too.
        QVERIFY(testcerts::writeBytes(dir + "/ws.dat", ""));
        const int otra = env.solicitud("dos", 9, 0);
        env.relay.answer(200, answer);
        TEnvioWS segundo(env.objetos());
        segundo.comienzo();
        QFile::remove(dir + "/ws.dat");
        QCOMPARE(segundo.envio(otra).respuesta, QString("Operación exitosa"));
        QCOMPARE(bytes("DAEAMPARORESP.xml"), answer + "\r\n");
        for (const char* f : {"DAEAMPAROORI.xml", "DAEAMPARO.xml", "DAEAMPARORESP.xml"})
            QFile::remove(dir + "/" + f);
    }

    void certificado_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("mensaje");
        const QString engine = testenv::currentEngine();
        QTest::newRow("not in store") << engine << "NADIE"
                                      << "No se encontro certificado Digital de NADIE";
        QTest::newRow("no private key") << engine << "SOLO CERTIFICADO"
                                        << "Certificado no tiene clave privada";
    }
    void certificado() {
        QFETCH(QString, engine);
        QFETCH(QString, nombre);
        QFETCH(QString, mensaje);
        Entorno env(engine);
        QVERIFY(env.ok());
        const testcerts::Key key = testcerts::makeKey(1024);
        const testcerts::Cert x =
            testcerts::makeCert(key.get(), {{"CN", "SOLO CERTIFICADO"}}, "77");
        QVERIFY(testcerts::writePem(TX509Certificate::StoreFolder() + "/solo.pem", x.get()));
        Registro::writeProgramString("CERT" + kRuc, nombre);
        RecordingDialogs dialogs;
        QVERIFY(!preparo_certificado(env.objetos()));
        QCOMPARE(dialogs.errors, QStringList{mensaje});
        QFile::remove(TX509Certificate::StoreFolder() + "/solo.pem");

        // An external signer needs no certificate.
        env.configuracion->usar_firmador_externo = true;
        QVERIFY(preparo_certificado(env.objetos()));
        QCOMPARE(dialogs.errors.size(), 1);
    }
};

QTEST_MAIN(TestEnvioSolicitudes)
#include "tst_EnvioSolicitudes.moc"
