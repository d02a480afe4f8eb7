// A send stopped after each of its steps, on both engines: what the stop leaves is explained
// by the station's journal at the next start or send.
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

// A request of the kind an answer is given for, and that answer: "numbered", "release",
// "cancellation" (accepted, no number and nothing to release) or "errors".
int solicitudPara(Entorno& env, const QString& respuesta) {
    if (respuesta != "release") {
        const int code = env.solicitud("uno", 9, 0);
        env.relay.answer(200, respuesta == "errors" ? envio::respuesta({error("55", "Mal")})
                              : respuesta == "numbered"
                                  ? envio::respuesta({aceptado({{"NRO_SA", "120"}})})
                                  : envio::respuesta({aceptado({{"OTRA", "1"}})}));
        return code;
    }
    const int code = env.solicitud("uno", 9, 120, {{"D", true}, {"", true}});
    env.fixture.exec("AMPARO", "update AMP00001 set YSaTipReg='B'");
    env.relay.answer(200, envio::respuesta({aceptado({{"OTRA", "1"}})}));
    return code;
}

QString resultadoDe(const QString& respuesta) {
    return respuesta == "numbered"       ? "3/120/"
           : respuesta == "release"      ? "3/120/"
           : respuesta == "cancellation" ? "0/0/A"
                                         : "4/0/A";
}

} // namespace

class TestEnvioSolicitudesParadas : public PruebaDeEnvio {
    Q_OBJECT

private slots:
    // The station's journal: what a stop after each step of a send leaves is explained by the
    // next start or send of the station.
    void paradaTrasCadaEtapa_data();
    void paradaTrasCadaEtapa();

    void pendienteTrasUnaMarca_data();
    void pendienteTrasUnaMarca();

    void cargaQueFallaTrasReclamar_data() { testenv::addEngineColumn(); }
    void cargaQueFallaTrasReclamar();

    void retenidaEnEstaCorrida_data() { testenv::addEngineColumn(); }
    void retenidaEnEstaCorrida();

    void erroresDeUnaRetenida_data() { testenv::addEngineColumn(); }
    void erroresDeUnaRetenida();

    void pendienteQueNoSeGuarda_data() { testenv::addEngineColumn(); }
    void pendienteQueNoSeGuarda();
};

void TestEnvioSolicitudesParadas::paradaTrasCadaEtapa_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("etapa");
    QTest::addColumn<QString>("respuesta");
    QTest::addColumn<bool>("alIniciar"); // the next start, else the next "Enviar"
    const QString e = testenv::currentEngine();
    const std::pair<TEnvioWS::Etapa, const char*> etapas[] = {
        {TEnvioWS::Etapa::Armada, "claimed and built"},
        {TEnvioWS::Etapa::Anotada, "post in the journal"},
        {TEnvioWS::Etapa::Publicada, "posted, answer back"},
        {TEnvioWS::Etapa::Respondida, "answer in the journal"},
        {TEnvioWS::Etapa::Guardada, "outcome committed"},
        {TEnvioWS::Etapa::Cerrada, "journal told"},
    };
    for (const auto& [etapa, en] : etapas)
        for (const char* r : {"numbered", "release", "cancellation", "errors"})
            for (const bool inicio : {true, false})
                QTest::newRow(qPrintable(
                    QString("%1 / %2 / %3").arg(en, r, inicio ? "next start" : "next send")))
                    << e << int(etapa) << QString(r) << inicio;
}

// The program stops right after each step of a send, for each kind of answer; the station is
// started again and explains its claims at its start or at its next send: the request is posted
// once at most per claim, every answer received is stored, and no claim is left that the
// station's journal does not explain as posted without an answer.
void TestEnvioSolicitudesParadas::paradaTrasCadaEtapa() {
    QFETCH(QString, engine);
    QFETCH(int, etapa);
    QFETCH(QString, respuesta);
    QFETCH(bool, alIniciar);
    Entorno* entorno = m_entornos.para(engine);
    if (!entorno)
        return;
    Entorno& env = *entorno;
    vacioEstacionA();
    const int code = solicitudPara(env, respuesta);
    const QString antes = resultado(env, code);
    env.amparo->uso_estacion(estacionA());
    QVERIFY(preparo_certificado(env.objetos()));
    {
        TEnvioWS envio(env.objetos());
        envio.tras_etapa = paradaTras(TEnvioWS::Etapa(etapa));
        envio.comienzo();
        QVERIFY_THROWS_EXCEPTION(Parada, envio.envio(code));
    }
    const qsizetype publicados = env.relay.requests().size();
    QCOMPARE(publicados, etapa >= int(TEnvioWS::Etapa::Publicada) ? 1 : 0);
    // Started again.
    env.amparo->uso_estacion(estacionA());
    TEnvioWS reanudado(env.objetos());
    const protocolo::TExplicacion dicho = reanudado.explico_reclamos(alIniciar);
    const QString todo = dicho.avisos.join('\n');
    QVERIFY2(reclamoExplicado(env, code), qPrintable(todo));
    switch (TEnvioWS::Etapa(etapa)) {
    case TEnvioWS::Etapa::Armada:
        // Never posted: free again, and sent once now.
        QVERIFY2(todo.contains("La solicitud uno quedó libre"), qPrintable(todo));
        QCOMPARE(solicitudCampo(env, "enviando_por", code), QString("<NULL>"));
        reanudado.comienzo();
        QVERIFY(!reanudado.envio(code).fallo);
        QCOMPARE(env.relay.requests().size(), 1);
        QCOMPARE(resultado(env, code), resultadoDe(respuesta));
        break;
    case TEnvioWS::Etapa::Anotada:
    case TEnvioWS::Etapa::Publicada:
        // Perhaps posted, its answer never read: held, said so at the start, never posted
        // again until a mark that warns.
        QCOMPARE(resultado(env, code), antes);
        QVERIFY(env.amparo->reclamo_de(code).existe());
        QCOMPARE(todo.contains("sigue retenida"), alIniciar);
        reanudado.comienzo();
        QVERIFY2(reanudado.envio(code).respuesta.contains("puede haberla numerado"),
                 qPrintable(reanudado.envio(code).respuesta));
        QCOMPARE(env.relay.requests().size(), publicados);
        break;
    case TEnvioWS::Etapa::Respondida:
    case TEnvioWS::Etapa::Guardada:
        QVERIFY2(todo.contains("Se guardó la respuesta pendiente de la DNA a la solicitud uno"),
                 qPrintable(todo));
        [[fallthrough]];
    case TEnvioWS::Etapa::Cerrada:
        QCOMPARE(resultado(env, code), resultadoDe(respuesta));
        QCOMPARE(solicitudCampo(env, "enviando_por", code), QString("<NULL>"));
        QCOMPARE(env.relay.requests().size(), 1);
        break;
    }
    // Told once: the next send finds nothing more to say of it.
    QCOMPARE(reanudado.termino_envios_anteriores().filter("solicitud uno"), QStringList());
    if (etapa >= int(TEnvioWS::Etapa::Respondida))
        QVERIFY(protocolo::asientos_abiertos(env.amparo->estacion()).isEmpty());
}

void TestEnvioSolicitudesParadas::pendienteTrasUnaMarca_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("numeradaOtraVez"); // the other station's send after the mark
    const QString e = testenv::currentEngine();
    QTest::newRow("its send after the mark given back") << e << false;
    QTest::newRow("numbered again after the mark") << e << true;
}

// Station A stops with the authority's answer (number 120) in its journal. Station B marks
// the request, saves it and sends it: the send is given back (relay unreachable) or numbered
// again (130). A, started again, applies nothing over what B did, and says which number the
// authority gave it and where its answer is kept.
void TestEnvioSolicitudesParadas::pendienteTrasUnaMarca() {
    QFETCH(QString, engine);
    QFETCH(bool, numeradaOtraVez);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = unaQueSeNumera(env);
    env.amparo->uso_estacion(estacionA());
    paradaAntesDeGuardar(env, code);
    if (numeradaOtraVez)
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "130"}})}));
    QCOMPARE(marcadaYEnviadaEnOtra(env, code, !numeradaOtraVez), !numeradaOtraVez);
    const QString deB = resultado(env, code);
    QCOMPARE(deB, numeradaOtraVez ? QString("3/130/") : QString("9/0/A"));

    env.amparo->uso_estacion(estacionA());
    TEnvioWS reanudado(env.objetos());
    const QStringList dicho = reanudado.termino_envios_anteriores().filter("solicitud uno");
    QCOMPARE(dicho.size(), 1);
    QVERIFY2(!dicho.first().contains("Se guardó"), qPrintable(dicho.first()));
    QVERIFY2(dicho.first().contains("número de amparo 120") &&
                 dicho.first().contains("La respuesta de la DNA quedó guardada en "),
             qPrintable(dicho.first()));
    QCOMPARE(resultado(env, code), deB);
    QCOMPARE(env.relay.requests().size(), numeradaOtraVez ? 2 : 1);
    QCOMPARE(reanudado.termino_envios_anteriores().filter("solicitud uno"), QStringList());
}

// The load of a request fails after its claim is taken (a table gone): nothing was posted,
// and nothing is held.
void TestEnvioSolicitudesParadas::cargaQueFallaTrasReclamar() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = env.solicitud("uno", 9, 0);
    QCOMPARE(env.fixture.exec("AMPARO", "drop table AMP00004"), QString());
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, envio.envio(code));
    QCOMPARE(env.relay.requests().size(), 0);
    QCOMPARE(env.valor(QString("select count(*) from AMP00001 where codigo=%1 and enviando_por "
                               "is null and mensaje is null")
                           .arg(code)),
             QString("1"));
}

// A post answered by a 500 holds the request; this same run, sending it again or listing it,
// says what it is: sent, its answer not stored, perhaps numbered, and what to do.
void TestEnvioSolicitudesParadas::retenidaEnEstaCorrida() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = env.solicitud("uno", 9, 0);
    env.relay.answer(500, "fallo interno");
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QVERIFY(envio.envio(code).fallo);
    const TEnvioWS::Resultado otraVez = envio.envio(code);
    QVERIFY(otraVez.cambiada);
    QVERIFY2(otraVez.respuesta.startsWith("La solicitud uno se envió a la DNA desde esta "
                                          "estación el ") &&
                 otraVez.respuesta.contains("puede haberla numerado") &&
                 otraVez.respuesta.contains("Marcar como Alta"),
             qPrintable(otraVez.respuesta));
    const QString enLista =
        protocolo::en_lista(env.amparo->reclamo_de(code), env.amparo->estacion());
    QVERIFY2(enLista.startsWith("Enviada desde esta estación"), qPrintable(enLista));
    QCOMPARE(env.relay.requests().size(), 1);
}

// "Eliminar errores" of a request that another station's send holds is refused, and the lines
// stay.
void TestEnvioSolicitudesParadas::erroresDeUnaRetenida() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = env.solicitud("uno", 9, 0);
    env.amparo->agrego_error(code, 1, "S", 55, "Mal", QString(), "D", 0);
    OtraEstacion b;
    QVERIFY(b.ok());
    int anterior = 0;
    QVERIFY(b.amparo->reclamo_solicitud(code, std::nullopt, &anterior) > 0);
    QVERIFY_THROWS_EXCEPTION(ESolicitudReclamada, env.amparo->borro_errores(code));
    QCOMPARE(env.valor(QString("select count(*) from AMP00006 where codigo=%1").arg(code)),
             QString("1"));
}

// A pending answer whose store the database refuses every time is told at each send, once,
// and neither the other pending answers nor the send stop at it.
void TestEnvioSolicitudesParadas::pendienteQueNoSeGuarda() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    const int tres = env.solicitud("tres", 9, 0);
    env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "120"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "121"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "122"}})})}});
    env.amparo->uso_estacion(estacionA());
    for (int code : {uno, dos})
        paradaAntesDeGuardar(env, code);
    const QString trigger =
        env.fixture.isMariaDb()
            ? QString("create trigger bloqueo before update on AMP00001 for each row begin if "
                      "old.codigo=%1 then signal sqlstate '45000' set message_text='bloqueada'; "
                      "end if; end")
                  .arg(uno)
            : QString("create trigger bloqueo before update on AMP00001 when old.codigo=%1 begin "
                      "select raise(abort, 'bloqueada'); end")
                  .arg(uno);
    QCOMPARE(env.fixture.exec("AMPARO", trigger), QString());
    env.amparo->uso_estacion(estacionA());
    TEnvioWS reanudado(env.objetos());
    for (int vez = 0; vez < 2; ++vez) {
        const protocolo::TExplicacion dicho = reanudado.explico_reclamos();
        QCOMPARE(dicho.avisos.filter("solicitud uno").size(), 1);
        QVERIFY2(dicho.avisos.filter("solicitud uno").first().contains("120"),
                 qPrintable(dicho.avisos.join('\n')));
        QCOMPARE(dicho.avisos
                     .filter("Se guardó la respuesta pendiente de la DNA a la solicitud "
                             "dos")
                     .size(),
                 vez == 0 ? 1 : 0);
        QCOMPARE(dicho.cambios, vez == 0);
    }
    reanudado.comienzo();
    QCOMPARE(reanudado.envio(tres).respuesta, QString("Operación exitosa"));
    QCOMPARE(resultado(env, uno), QString("9/0/"));
    QCOMPARE(resultado(env, dos), QString("3/121/"));
    QCOMPARE(env.relay.requests().size(), 3);
}

QTEST_MAIN(TestEnvioSolicitudesParadas)
#include "tst_EnvioSolicitudes_paradas.moc"
