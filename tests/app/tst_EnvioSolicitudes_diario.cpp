// The station's journal as the proof of what a send did, on both engines: another machine or
// data source name, a journal that cannot be written or read, notes of an earlier version.
#include "ArchivoPrivado.h"
#include "Comando.h"
#include "DiarioDeEnvios.h"
#include "EnvioCompartido.h"
#include "LimiteDeArchivo.h"
#include "PruebaDeEnvio.h"
#include "RecordingDialogs.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace envio;

namespace {

// Two requests held by this station's run that ended: the first posted and answered by a 500,
// the second stopped right after its post went into the journal. *archivo: the journal of that
// run.
void dosRetenidas(Entorno& env, int uno, int dos, QString* archivo) {
    env.amparo->uso_estacion(estacionA());
    *archivo = env.amparo->estacion().diario().archivo();
    env.relay.answer(500, "fallo interno");
    QVERIFY(preparo_certificado(env.objetos()));
    TEnvioWS envio(env.objetos());
    envio.comienzo();
    QVERIFY(envio.envio(uno).fallo);
    envio.tras_etapa = paradaTras(TEnvioWS::Etapa::Anotada);
    QVERIFY_THROWS_EXCEPTION(Parada, envio.envio(dos));
}

} // namespace

class TestEnvioSolicitudesDiario : public PruebaDeEnvio {
    Q_OBJECT

private slots:
    void otroNombreDeMaquina_data() { testenv::addEngineColumn(); }
    void otroNombreDeMaquina();

    void diarioQueNoSeEscribe_data() { testenv::addEngineColumn(); }
    void diarioQueNoSeEscribe();

    void notaDeVersionAnterior_data() { testenv::addEngineColumn(); }
    void notaDeVersionAnterior();

    void diarioQueNoPrueba_data();
    void diarioQueNoPrueba();

    void otroNombreDeBase_data() { testenv::addEngineColumn(); }
    void otroNombreDeBase();

    void sinPublicarConOtroNombreDeMaquina_data() { testenv::addEngineColumn(); }
    void sinPublicarConOtroNombreDeMaquina();

    void marcaCierraElAsiento_data() { testenv::addEngineColumn(); }
    void marcaCierraElAsiento();

    void respondidaEnOtraVentana_data() { testenv::addEngineColumn(); }
    void respondidaEnOtraVentana();

    void terminoQueNoSeAnota_data() { testenv::addEngineColumn(); }
    void terminoQueNoSeAnota();
};

// The station's machine changed its name between a stop and the next start (same account and
// data folder): the answer its journal keeps is stored all the same.
void TestEnvioSolicitudesDiario::otroNombreDeMaquina() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = unaQueSeNumera(env);
    env.amparo->uso_estacion(estacionA("operador@maquina-vieja"));
    paradaAntesDeGuardar(env, code);
    env.amparo->uso_estacion(estacionA("operador@maquina-nueva"));
    TEnvioWS reanudado(env.objetos());
    const QStringList dicho = reanudado.explico_reclamos(true).avisos;
    QCOMPARE(dicho
                 .filter("Se guardó la respuesta pendiente de la DNA a la solicitud uno: "
                         "Operación exitosa")
                 .size(),
             1);
    QCOMPARE(resultado(env, code), QString("3/120/"));
    QCOMPARE(solicitudCampo(env, "enviando_por", code), QString("<NULL>"));
    QCOMPARE(env.relay.requests().size(), 1);
}

// The journal cannot be written (a file where its folder goes): nothing is posted, and the
// claim goes back.
void TestEnvioSolicitudesDiario::diarioQueNoSeEscribe() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = unaQueSeNumera(env);
    const QString carpeta = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                            "/estacion-a/envios";
    QVERIFY(QDir().mkpath(QFileInfo(carpeta).path()));
    QFile estorbo(carpeta);
    QVERIFY(estorbo.open(QIODevice::WriteOnly));
    estorbo.close();
    const auto quito = qScopeGuard([&] { QFile::remove(carpeta); });
    env.amparo->uso_estacion(estacionA());
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    const TEnvioWS::Resultado r = envio.envio(code);
    QVERIFY2(r.fallo && r.mensaje.contains("diario de esta estación") &&
                 !r.mensaje.contains("retenida"),
             qPrintable(r.mensaje));
    QCOMPARE(env.relay.requests().size(), 0);
    QCOMPARE(solicitudCampo(env, "enviando_por", code), QString("<NULL>"));
}

// An answer that the program's earlier version kept pending (its note beside the kept answer)
// is stored by the station's first start with the journal, once.
void TestEnvioSolicitudesDiario::notaDeVersionAnterior() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = env.solicitud("uno", 9, 0);
    env.amparo->uso_estacion(estacionA());
    const QString marca = env.amparo->estacion().marca();
    int anterior = 0;
    const int mensaje = env.amparo->reclamo_solicitud(code, std::nullopt, &anterior);
    QVERIFY(mensaje > 0);
    const QString carpeta = env.amparo->estacion().carpeta() + "/respuestas";
    QVERIFY(QDir().mkpath(carpeta));
    const QString respuestaGuardada = carpeta + "/AMPARO_1_anterior.xml";
    QVERIFY(privado::escribo(respuestaGuardada, respuesta({aceptado({{"NRO_SA", "120"}})})));
    QVERIFY(privado::escribo(carpeta + "/AMPARO_1_anterior.xml.pendiente",
                             QString("base=AMPARO\ncodigo=%1\nmensaje=%2\nmarca=%3\nrespuesta=%4\n")
                                 .arg(code)
                                 .arg(mensaje)
                                 .arg(marca, respuestaGuardada)
                                 .toUtf8()));
    // Started again with the journal.
    env.amparo->uso_estacion(estacionA());
    TEnvioWS reanudado(env.objetos());
    QCOMPARE(reanudado.explico_reclamos(true)
                 .avisos
                 .filter("Se guardó la respuesta pendiente de la DNA a la solicitud uno: "
                         "Operación exitosa")
                 .size(),
             1);
    QCOMPARE(resultado(env, code), QString("3/120/"));
    QVERIFY(!QFile::exists(carpeta + "/AMPARO_1_anterior.xml.pendiente"));
    QVERIFY(QFile::exists(respuestaGuardada));
    QCOMPARE(reanudado.termino_envios_anteriores().filter("solicitud uno"), QStringList());
}

void TestEnvioSolicitudesDiario::diarioQueNoPrueba_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("dano");
    const QString e = testenv::currentEngine();
    QTest::newRow("a byte changed before the first entry") << e << "primera";
    QTest::newRow("a byte changed between entries") << e << "entre";
    QTest::newRow("a byte changed in the last entry") << e << "ultima";
    QTest::newRow("the journal removed") << e << "borrado";
    QTest::newRow("the journal past its largest size") << e << "grande";
}

// A station's run ended holding two posts; its journal is then damaged, lost or grown past
// what a journal can be. Started again, the station proves nothing of those claims: both stay
// held and are told, with what became of the journal, and nothing is posted again. A damaged
// journal is set aside once, under the name the message gives, and stays there.
void TestEnvioSolicitudesDiario::diarioQueNoPrueba() {
    QFETCH(QString, engine);
    QFETCH(QString, dano);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    QString archivo;
    dosRetenidas(env, uno, dos, &archivo);
    QVERIFY(!archivo.isEmpty());
    QCOMPARE(env.relay.requests().size(), 1);
    env.amparo->uso_estacion(estacionA());
    QFile f(archivo);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray todo = f.readAll();
    if (dano == "primera")
        todo[todo.indexOf("nombre=") + 8] ^= 1;
    else if (dano == "entre")
        todo[todo.lastIndexOf("publicado ") + 40] ^= 1;
    else if (dano == "ultima")
        todo[todo.lastIndexOf("marca=") + 8] ^= 1;
    if (dano != "grande") {
        f.resize(0);
        f.write(todo);
    } else {
        QVERIFY(f.resize(qint64(300) << 20));
    }
    f.close();
    if (dano == "borrado")
        QVERIFY(QFile::remove(archivo));
    const bool danado = dano == "primera" || dano == "entre" || dano == "ultima";

    env.amparo->uso_estacion(estacionA());
    TEnvioWS reanudado(env.objetos());
    const QString dicho = reanudado.explico_reclamos(true).avisos.join('\n');
    QVERIFY2(!dicho.contains("quedó libre"), qPrintable(dicho));
    for (int c : {uno, dos})
        QVERIFY(env.amparo->reclamo_de(c).existe());
    const QString registro = danado              ? "está dañado (se dejó aparte en " + archivo
                             : dano == "borrado" ? "no está (falta " + archivo
                                                 : "no se puede leer";
    QVERIFY2(dicho.contains(registro), qPrintable(dicho));
    QVERIFY2(dicho.contains("La solicitud dos sigue retenida") &&
                 dicho.contains("puede haberla numerado"),
             qPrintable(dicho));
    if (danado) {
        QVERIFY2(dicho.contains("El diario de envíos " + archivo +
                                " está dañado y se dejó aparte en " + archivo + ".danado"),
                 qPrintable(dicho));
        QVERIFY(QFile::exists(archivo + ".danado"));
        QVERIFY(!QFile::exists(archivo));
    }
    // "Enviar" posts neither, and says why.
    reanudado.comienzo();
    for (int c : {uno, dos}) {
        const TEnvioWS::Resultado r = reanudado.envio(c);
        QVERIFY2(r.cambiada && r.respuesta.contains("puede haberla numerado"),
                 qPrintable(r.respuesta));
    }
    QCOMPARE(env.relay.requests().size(), 1);
    // Started once more: the journal set aside stays where the message said, once.
    env.amparo->uso_estacion(estacionA());
    TEnvioWS otraVez(env.objetos());
    const QString despues = otraVez.explico_reclamos(true).avisos.join('\n');
    QVERIFY2(!despues.contains("quedó libre"), qPrintable(despues));
    if (danado) {
        QVERIFY(QFile::exists(archivo + ".danado"));
        QVERIFY(!QFile::exists(archivo + ".danado.danado"));
        QVERIFY2(despues.contains("se dejó aparte en " + archivo + ".danado"), qPrintable(despues));
    }
    QCOMPARE(env.relay.requests().size(), 1);
}

// The same database opened under another data source name after a stop: the answer the
// journal keeps is stored and a post without an answer stays held, found by the claim's run,
// request and message number.
void TestEnvioSolicitudesDiario::otroNombreDeBase() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    env.amparo->uso_estacion(estacionA());
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
    paradaAntesDeGuardar(env, uno);
    env.relay.answer(500, "fallo interno");
    {
        TEnvioWS envio(env.objetos());
        envio.comienzo();
        QVERIFY(envio.envio(dos).fallo);
    }
    OtroNombreDeBase bis(env);
    QVERIFY(bis.db);
    bis.amparo->uso_estacion(estacionA());
    env.amparo->uso_estacion(estacionA());
    TEnvioWS reanudado(bis.objetos());
    const QString dicho = reanudado.explico_reclamos(true).avisos.join('\n');
    QVERIFY2(dicho.contains("Se guardó la respuesta pendiente de la DNA a la solicitud uno: "
                            "Operación exitosa"),
             qPrintable(dicho));
    QVERIFY2(dicho.contains("La solicitud dos se envió a la DNA") &&
                 dicho.contains("sigue retenida") && !dicho.contains("quedó libre"),
             qPrintable(dicho));
    QCOMPARE(resultado(env, uno), QString("3/120/"));
    QVERIFY(env.amparo->reclamo_de(dos).existe());
    reanudado.comienzo();
    QVERIFY(reanudado.envio(dos).cambiada);
    QCOMPARE(env.relay.requests().size(), 2);
}

// A run claimed a request and stopped before its post; the station starts again under another
// machine name (same account and data folder): the claim is this station's, its run's whole
// journal proves it never posted, and it goes back; the request is then posted once.
void TestEnvioSolicitudesDiario::sinPublicarConOtroNombreDeMaquina() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = unaQueSeNumera(env);
    env.amparo->uso_estacion(estacionA("operador@maquina-vieja"));
    QVERIFY(preparo_certificado(env.objetos()));
    {
        TEnvioWS envio(env.objetos());
        envio.tras_etapa = paradaTras(TEnvioWS::Etapa::Armada);
        envio.comienzo();
        QVERIFY_THROWS_EXCEPTION(Parada, envio.envio(code));
    }
    env.amparo->uso_estacion(estacionA("operador@maquina-nueva"));
    const QString enLista =
        protocolo::en_lista(env.amparo->reclamo_de(code), env.amparo->estacion());
    QVERIFY2(enLista.startsWith("Envío interrumpido en esta estación"), qPrintable(enLista));
    TEnvioWS reanudado(env.objetos());
    const QString dicho = reanudado.explico_reclamos(true).avisos.join('\n');
    QVERIFY2(dicho.contains("La solicitud uno quedó libre"), qPrintable(dicho));
    QCOMPARE(solicitudCampo(env, "enviando_por", code), QString("<NULL>"));
    reanudado.comienzo();
    QCOMPARE(reanudado.envio(code).respuesta, QString("Operación exitosa"));
    QCOMPARE(env.relay.requests().size(), 1);
}

// A mark at this station ends the claim of a post left without an answer by an ended run: the
// journal's entry of that post is closed with it, and nothing is said of it again.
void TestEnvioSolicitudesDiario::marcaCierraElAsiento() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = env.solicitud("uno", 9, 0);
    env.amparo->uso_estacion(estacionA());
    env.relay.answer(500, "fallo interno");
    QVERIFY(preparo_certificado(env.objetos()));
    {
        TEnvioWS envio(env.objetos());
        envio.comienzo();
        QVERIFY(envio.envio(code).fallo);
    }
    env.amparo->uso_estacion(estacionA());
    TSolAmparo& a = *env.amparo;
    QCOMPARE(protocolo::asientos_abiertos(a.estacion()).size(), 1);
    QVERIFY(a.Cargo(code));
    const TReclamo r = a.reclamo_de(code);
    a.libero_reclamo_al_salvar(r);
    a.YSaTipReg = QStringLiteral("A");
    a.estado = 0;
    a.Salvo();
    protocolo::cierro_por_marca(a, r);
    QVERIFY(protocolo::asientos_abiertos(a.estacion()).isEmpty());
    TEnvioWS reanudado(env.objetos());
    QCOMPARE(reanudado.explico_reclamos(true).avisos.filter("solicitud uno"), QStringList());
}

// Another window of this station holds an answer whose store failed: this run tells it as
// answered and not stored there, and a mark asks its question rather than being refused.
void TestEnvioSolicitudesDiario::respondidaEnOtraVentana() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = unaQueSeNumera(env);
    const std::shared_ptr<TEstacion> primera = estacionA();
    env.amparo->uso_estacion(primera);
    const QString trigger =
        env.fixture.isMariaDb()
            ? QString("create trigger bloqueo before update on AMP00001 for each row begin if "
                      "new.YSaNroId=120 then signal sqlstate '45000' set "
                      "message_text='bloqueada'; end if; end")
            : QString("create trigger bloqueo before update on AMP00001 when new.YSaNroId=120 "
                      "begin select raise(abort, 'bloqueada'); end");
    QCOMPARE(env.fixture.exec("AMPARO", trigger), QString());
    QVERIFY(preparo_certificado(env.objetos()));
    TEnvioWS envio(env.objetos());
    envio.comienzo();
    const TEnvioWS::Resultado r = envio.envio(code);
    QVERIFY2(r.sinGuardar, qPrintable(r.mensaje));
    // Another window: another run of this station, while the first still lives.
    const TReclamo reclamo = env.amparo->reclamo_de(code);
    const TEstacion otra("operador@estacion-a", primera->carpeta());
    const QString rehuso = protocolo::rehuso_por_reclamo("uno", reclamo, otra);
    QVERIFY2(rehuso.contains("en otra ventana del programa") &&
                 rehuso.contains("su respuesta llegó pero no se pudo guardar"),
             qPrintable(rehuso));
    QCOMPARE(int(protocolo::situacion(reclamo, otra)), int(protocolo::Situacion::RespondidaEnOtra));
    QCOMPARE(env.relay.requests().size(), 1);
}

// The journal's word that a send whose post reached nothing is over cannot be written (the disk
// takes no more): the user is told, the claim goes back, and neither this run nor the next one
// says of that send that it reached the authority.
void TestEnvioSolicitudesDiario::terminoQueNoSeAnota() {
    QFETCH(QString, engine);
    // On the embedded engine the database's own file could not grow either.
    if (engine != "mariadb")
        QSKIP("the embedded engine writes its database in this process");
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = env.solicitud("uno", 9, 0);
    env.amparo->uso_estacion(estacionA());
    ClosedPort parado;
    Registro::writeProgramString(QStringLiteral("HOST_RELAY"), parado.hostPort());
    const auto vuelve = qScopeGuard(
        [&] { Registro::writeProgramString(QStringLiteral("HOST_RELAY"), env.relay.hostPort()); });
    QVERIFY(preparo_certificado(env.objetos()));
    RecordingDialogs dialogs;
    {
        std::optional<LimiteDeArchivo> lleno;
        TEnvioWS envio(env.objetos());
        envio.tras_etapa = [&](TEnvioWS::Etapa e) {
            if (e == TEnvioWS::Etapa::Anotada)
                lleno.emplace(0);
        };
        envio.comienzo();
        const TEnvioWS::Resultado r = envio.envio(code);
        lleno.reset();
        QVERIFY2(r.fallo && !r.mensaje.contains("retenida"), qPrintable(r.mensaje));
        QVERIFY2(dialogs.errors.join('\n').contains("No se pudo anotar en el diario de envíos de "
                                                    "esta estación que el envío de la solicitud "
                                                    "uno terminó"),
                 qPrintable(dialogs.errors.join('\n')));
        QCOMPARE(solicitudCampo(env, "enviando_por", code), QString("<NULL>"));
        QCOMPARE(envio.explico_reclamos().avisos.filter("solicitud uno"), QStringList());
    }
    env.amparo->uso_estacion(estacionA());
    TEnvioWS reanudado(env.objetos());
    QCOMPARE(reanudado.explico_reclamos(true).avisos.filter("solicitud uno"), QStringList());
    QCOMPARE(env.relay.requests().size(), 0);
}

QTEST_MAIN(TestEnvioSolicitudesDiario)
#include "tst_EnvioSolicitudes_diario.moc"
