// A send's claim on its request against every other write, on both engines: other stations,
// other runs and other sends meet it in each phase; a relay or a store that fails returns or
// keeps it as the answer leaves the request.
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

// A write of a request that is not the sending send's own store.
enum class Escritura { Guardar, Eliminar, Marcar, Limpiar, Imagenes, OtroEnvio, OtraEjecucion };

// The phase of the sending send in which it is tried.
enum class Fase { Reclamada, Respondida, Retenida };

// Tries write `e` of request `codigo` from station `b`, or from another run of the sending
// station `a`: the refusal, or what went through.
QString intentoEscribir(Escritura e, OtraEstacion& b, const TEstacion& a, int codigo) {
    TSolAmparo& x = *b.amparo;
    try {
        switch (e) {
        case Escritura::Guardar:
            if (!x.Cargo(codigo))
                return "no se cargó";
            x.nombre = QStringLiteral("cambiada en B");
            x.AmparoItems.Delete(0);
            x.Salvo();
            break;
        case Escritura::Eliminar:
            if (!x.Cargo(codigo))
                return "no se cargó";
            x.borro(codigo);
            break;
        case Escritura::Marcar:
            if (!x.Cargo(codigo))
                return "no se cargó";
            x.YSaTipReg = QStringLiteral("A");
            x.estado = 0;
            x.Salvo();
            break;
        case Escritura::Limpiar:
            if (!x.Cargo(codigo))
                return "no se cargó";
            x.seteo_estado(codigo, 0, x.como_se_cargo());
            break;
        case Escritura::Imagenes:
            x.compruebo_libre(codigo);
            break;
        case Escritura::OtroEnvio: {
            TEnvioWS otro(b.objetos());
            otro.comienzo();
            const TEnvioWS::Resultado r = otro.envio(codigo);
            return r.cambiada ? r.respuesta : "enviada: " + r.respuesta + r.mensaje;
        }
        case Escritura::OtraEjecucion: {
            TSolAmparo y(b.db.get(), b.db.get());
            y.uso_estacion(std::make_shared<TEstacion>(a.nombre(), a.carpeta()));
            if (!y.Cargo(codigo))
                return "no se cargó";
            y.nombre = QStringLiteral("cambiada en otra ejecución");
            y.Salvo();
            break;
        }
        }
    } catch (const ESolicitudReclamada& r) {
        return r.message();
    }
    return QStringLiteral("escrita");
}

} // namespace

class TestEnvioSolicitudesReclamos : public PruebaDeEnvio {
    Q_OBJECT

private slots:
    void yaGuardadaSoloComoLaDejaLaRespuesta_data();
    void yaGuardadaSoloComoLaDejaLaRespuesta();

    void eliminadaConRespuestaPendiente_data() { testenv::addEngineColumn(); }
    void eliminadaConRespuestaPendiente();

    void variasConGuardadoQueFalla_data();
    void variasConGuardadoQueFalla();

    // The send as one protocol: every other write meets the claim, in every phase of a send.
    void escrituraDuranteUnEnvio_data();
    void escrituraDuranteUnEnvio();

    void relaySinConexionDevuelveElReclamo_data() { testenv::addEngineColumn(); }
    void relaySinConexionDevuelveElReclamo();

    void fallaDelRelayDevuelveOConservaElReclamo_data();
    void fallaDelRelayDevuelveOConservaElReclamo();

    void guardadoQueFalla_data();
    void guardadoQueFalla();

    void interrumpidoEnEstaEstacion_data() { testenv::addEngineColumn(); }
    void interrumpidoEnEstaEstacion();

    void marcadaMientrasSeResponde_data() { testenv::addEngineColumn(); }
    void marcadaMientrasSeResponde();

    void guardadoConEsperaAcotada_data() { testenv::addEngineColumn(); }
    void guardadoConEsperaAcotada();
};

void TestEnvioSolicitudesReclamos::escrituraDuranteUnEnvio_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("escritura");
    QTest::addColumn<int>("fase");
    const QString e = testenv::currentEngine();
    const std::pair<Escritura, const char*> escrituras[] = {
        {Escritura::Guardar, "editor's save"},
        {Escritura::Eliminar, "delete"},
        {Escritura::Marcar, "mark"},
        {Escritura::Limpiar, "clear sends"},
        {Escritura::Imagenes, "image window"},
        {Escritura::OtroEnvio, "another send"},
        {Escritura::OtraEjecucion, "another run"},
    };
    const std::pair<Fase, const char*> fases[] = {
        {Fase::Reclamada, "claimed"},
        {Fase::Respondida, "answered, not stored"},
        {Fase::Retenida, "posted and held"},
    };
    for (const auto& [f, fn] : fases)
        for (const auto& [w, wn] : escrituras)
            QTest::newRow(qPrintable(QString("%1 / %2").arg(wn, fn))) << e << int(w) << int(f);
}

// Another station, window or run writes a request while a send holds it: refused in every
// phase, naming where and since when it is being sent, and nothing of it is written; the send
// stores its answer on what it posted, and posts once.
void TestEnvioSolicitudesReclamos::escrituraDuranteUnEnvio() {
    QFETCH(QString, engine);
    QFETCH(int, escritura);
    QFETCH(int, fase);
    Entorno* entorno = m_entornos.para(engine);
    if (!entorno)
        return;
    Entorno& env = *entorno;
    const int code = env.solicitud("uno", 9, 0, {{"", false}, {"", false}});
    env.relay.answer(fase == int(Fase::Retenida) ? 500 : 200,
                     respuesta({aceptado({{"NRO_SA", "120"}})}));
    OtraEstacion b;
    QVERIFY(b.ok());
    TEnvioWS envio(env.objetos());
    QString rehuso;
    const auto intento = [&] {
        rehuso = intentoEscribir(Escritura(escritura), b, env.amparo->estacion(), code);
    };
    if (fase == int(Fase::Reclamada))
        envio.armo_documento = [&](TSolAmparo& a) {
            intento();
            return a.DAE();
        };
    if (fase == int(Fase::Respondida))
        envio.antes_de_guardar = [&](int) { intento(); };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    const TEnvioWS::Resultado r = envio.envio(code);
    if (fase == int(Fase::Retenida)) {
        QVERIFY2(r.fallo && r.mensaje.contains("queda retenida"), qPrintable(r.mensaje));
        intento();
    }
    // Another run of the sending station knows by the station's journal whether the send is
    // still going, or posted and left without an answer.
    const QString desde =
        Escritura(escritura) != Escritura::OtraEjecucion
            ? "La solicitud uno se está enviando a la DNA desde la estación " +
                  env.amparo->estacion().nombre() + " desde el "
        : fase == int(Fase::Retenida)
            ? QStringLiteral("La solicitud uno se envió a la DNA desde esta estación el ")
            : QStringLiteral("La solicitud uno se está enviando a la DNA desde esta estación, en "
                             "otra ventana del programa");
    QVERIFY2(rehuso.startsWith(desde), qPrintable(rehuso));
    QCOMPARE(env.relay.requests().size(), 1);
    QCOMPARE(solicitudCampo(env, "nombre", code), QString("uno"));
    QCOMPARE(env.valor(QString("select count(*) from AMP00002 where codigo=%1").arg(code)),
             QString("2"));
    if (fase == int(Fase::Retenida)) {
        QCOMPARE(solicitudCampo(env, "estado", code) + "/" + solicitudCampo(env, "YSaNroId", code),
                 QString("9/0"));
        QCOMPARE(solicitudCampo(env, "enviando_por", code), env.amparo->estacion().marca());
        return;
    }
    QCOMPARE(r.respuesta, QString("Operación exitosa"));
    QCOMPARE(solicitudCampo(env, "estado", code) + "/" + solicitudCampo(env, "YSaNroId", code),
             QString("3/120"));
    QCOMPARE(env.valor(
                 QString("select count(*) from AMP00002 where codigo=%1 and numerado=1").arg(code)),
             QString("2"));
    QCOMPARE(env.valor(QString("select count(*) from AMP00001 where enviando_por is not null")),
             QString("0"));
}

// A relay that nothing reaches (its port closed): the claim goes back at once, and the
// request is sent again at once, from this station or another.
void TestEnvioSolicitudesReclamos::relaySinConexionDevuelveElReclamo() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = env.solicitud("uno", 9, 0);
    ClosedPort parado;
    Registro::writeProgramString(QStringLiteral("HOST_RELAY"), parado.hostPort());
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    const TEnvioWS::Resultado r = envio.envio(code);
    QVERIFY2(r.fallo && !r.mensaje.contains("retenida"), qPrintable(r.mensaje));
    QCOMPARE(env.valor(QString("select count(*) from AMP00001 where codigo=%1 and enviando_por "
                               "is null and mensaje is null")
                           .arg(code)),
             QString("1"));
    Registro::writeProgramString(QStringLiteral("HOST_RELAY"), env.relay.hostPort());
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
    OtraEstacion b;
    QVERIFY(b.ok());
    QVERIFY(preparo_certificado(b.objetos()));
    TEnvioWS otro(b.objetos());
    otro.comienzo();
    QCOMPARE(otro.envio(code).respuesta, QString("Operación exitosa"));
    QCOMPARE(env.relay.requests().size(), 1);
}

// A post that fails: the claim goes back only when the relay cannot have passed the document
// on (nothing reached it, or it refused the request); once the document may have reached it,
// the request stays held by this send, whatever the relay did with it.
void TestEnvioSolicitudesReclamos::fallaDelRelayDevuelveOConservaElReclamo_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("falla");
    QTest::addColumn<int>("estado"); // the status the relay answers
    QTest::addColumn<bool>("devuelto");
    const QString e = testenv::currentEngine();
    const auto fila = [&e](const char* nombre, const char* falla, int estado, bool devuelto) {
        QTest::newRow(qPrintable(e + ": " + nombre)) << e << falla << estado << devuelto;
    };
    fila("connection refused", "cerrado", 0, true);
    fila("status 404", "estado", 404, true);
    fila("status 503", "estado", 503, true);
    fila("status 500", "estado", 500, false);
    fila("reset after the request", "reset", 0, false);
    fila("closed with no answer", "cierra", 0, false);
    fila("time-out after the request began", "calla", 0, false);
    fila("answer that is not XML", "estado", 200, false);
    fila("empty answer", "vacia", 200, false);
}

void TestEnvioSolicitudesReclamos::fallaDelRelayDevuelveOConservaElReclamo() {
    QFETCH(QString, engine);
    QFETCH(QString, falla);
    QFETCH(int, estado);
    QFETCH(bool, devuelto);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = env.solicitud("uno", 9, 0);
    ClosedPort cerrado;
    env.relay.answer(estado, estado == 200 ? QByteArray("<html><body>Servicio no disponible")
                                           : respuesta({aceptado({{"NRO_SA", "5"}})}));
    if (falla == "cerrado")
        Registro::writeProgramString(QStringLiteral("HOST_RELAY"), cerrado.hostPort());
    else if (falla == "reset")
        env.relay.setMode(LoopbackHttpServer::Mode::Reset);
    else if (falla == "cierra")
        env.relay.setMode(LoopbackHttpServer::Mode::Close);
    else if (falla == "vacia")
        env.relay.answer(200, QByteArray());
    else if (falla == "calla") {
        env.relay.setMode(LoopbackHttpServer::Mode::Hang);
        env.soap.setTimeouts(10000, 2000);
    }
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    const TEnvioWS::Resultado r = envio.envio(code);
    env.relay.setMode(LoopbackHttpServer::Mode::Answer);
    QVERIFY2(r.fallo, qPrintable(r.respuesta));
    QCOMPARE(env.relay.requests().size(), qsizetype(falla != "cerrado"));
    QVERIFY2(r.mensaje.contains("retenida") != devuelto, qPrintable(r.mensaje));
    QCOMPARE(env.valor(QString("select count(*) from AMP00001 where codigo=%1 and enviando_por "
                               "is null")
                           .arg(code)),
             devuelto ? QString("1") : QString("0"));
    QCOMPARE(solicitudCampo(env, "estado", code), QString("9"));
}

void TestEnvioSolicitudesReclamos::guardadoQueFalla_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("falla");
    QTest::addColumn<QString>("respuesta"); // numbered, release or errors
    QTest::addColumn<QString>("guardada");  // state/customs number/registration type after
    const QString e = testenv::currentEngine();
    QTest::newRow("lock wait, numbered") << e << "lock"
                                         << "numbered"
                                         << "3/120/";
    QTest::newRow("lock wait, errors") << e << "lock"
                                       << "errors"
                                       << "4/0/A";
    QTest::newRow("lock wait, release") << e << "lock"
                                        << "release"
                                        << "3/120/";
    QTest::newRow("landed then lost, numbered") << e << "landed"
                                                << "numbered"
                                                << "3/120/";
    QTest::newRow("landed then lost, release") << e << "landed"
                                               << "release"
                                               << "3/120/";
}

// The store of an answer fails: it starts over after a lock wait the server broke, and after
// a lost connection whose commit had landed it finds its own outcome and changes nothing more.
void TestEnvioSolicitudesReclamos::guardadoQueFalla() {
    QFETCH(QString, engine);
    QFETCH(QString, falla);
    QFETCH(QString, respuesta);
    QFETCH(QString, guardada);
    if (engine != "mariadb")
        QSKIP("the embedded engine has no lock waits and no connection to lose");
    Entorno env(engine);
    QVERIFY(env.ok());
    const bool desamparo = respuesta == "release";
    const int code = desamparo ? env.solicitud("uno", 9, 120, {{"D", true}, {"", true}})
                               : env.solicitud("uno", 9, 0);
    if (desamparo)
        QCOMPARE(env.fixture.exec("AMPARO", "update AMP00001 set YSaTipReg='B'"), QString());
    env.relay.answer(200, respuesta == "errors" ? envio::respuesta({error("55", "Mal")})
                          : respuesta == "release"
                              ? envio::respuesta({aceptado({{"OTRA", "1"}})})
                              : envio::respuesta({aceptado({{"NRO_SA", "120"}})}));
    std::unique_ptr<DBConn> otra = otraConexion(env);
    QVERIFY(otra);
    TEnvioWS envio(env.objetos());
    int intentos = 0;
    envio.antes_de_guardar = [&](int c) {
        if (++intentos > 1) {
            otra->Rollback();
            return;
        }
        otra->StartTransaction();
        QSqlQuery q(otra->SqlDatabase());
        if (falla == "lock") {
            q.exec(QString("update AMP00001 set estado=estado where codigo=%1").arg(c));
            return;
        }
        // The first try's outcome lands, written as its commit would, and the word of it is
        // lost with the connection.
        if (desamparo)
            q.exec(QString("update AMP00002 set operacion='', numerado=0 where codigo=%1 and "
                           "operacion='D'")
                       .arg(c));
        q.exec(QString("update AMP00001 set estado=3, YSaTipReg='', YSaNroId=120, "
                       "enviando_por=null, enviando_desde=null, enviando_quien=null where "
                       "codigo=%1")
                   .arg(c));
        otra->Commit();
        QCOMPARE(env.fixture.killConnection(env.db.get()), QString());
    };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    const TEnvioWS::Resultado r = envio.envio(code);
    QVERIFY2(!r.fallo, qPrintable(r.mensaje));
    // A retry that finds its own outcome committed says so.
    const QString dicho = falla == "landed" && desamparo ? "La respuesta ya estaba guardada"
                          : desamparo                    ? "Movimiento desamparado correctamente"
                          : respuesta == "errors"        ? "Con Errores"
                                                         : "Operación exitosa";
    QCOMPARE(r.respuesta, dicho);
    QCOMPARE(intentos, 2);
    QCOMPARE(solicitudCampo(env, "estado", code) + "/" + solicitudCampo(env, "YSaNroId", code) +
                 "/" + solicitudCampo(env, "YSaTipReg", code),
             guardada);
    QCOMPARE(env.relay.requests().size(), 1);
    QCOMPARE(env.valor("select count(*) from AMP00001 where enviando_por is not null"),
             QString("0"));
    if (desamparo)
        QCOMPARE(env.valor(QString("select count(*) from AMP00002 where codigo=%1 and "
                                   "operacion='D'")
                               .arg(code)),
                 QString("0"));
    if (respuesta == "errors")
        QCOMPARE(env.valor(QString("select count(*) from AMP00006 where codigo=%1").arg(code)),
                 QString("1"));
}

// The program stops between the authority's answer and its store: the request stays held,
// the same station started again says that its send was interrupted here, and stores the
// answer kept pending before anything else; no station posts it again.
void TestEnvioSolicitudesReclamos::interrumpidoEnEstaEstacion() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = unaQueSeNumera(env);
    const QString carpeta =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/estacion-a";
    env.amparo->uso_estacion(std::make_shared<TEstacion>("operador@estacion-a", carpeta));
    {
        TEnvioWS envio(env.objetos());
        envio.antes_de_guardar = [](int) { throw std::runtime_error("el programa se detuvo"); };
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, envio.envio(code));
    }
    QCOMPARE(solicitudCampo(env, "estado", code), QString("9"));
    // Started again: the run that made the claim has ended.
    env.amparo->uso_estacion(std::make_shared<TEstacion>("operador@estacion-a", carpeta));
    const TReclamo r = env.amparo->reclamo_de(code);
    QVERIFY2(protocolo::en_lista(r, env.amparo->estacion())
                 .startsWith("Envío interrumpido en esta estación"),
             qPrintable(protocolo::en_lista(r, env.amparo->estacion())));
    QVERIFY(env.amparo->Cargo(code));
    try {
        env.amparo->Salvo();
        QFAIL("saved a request whose send was interrupted");
    } catch (const ESolicitudReclamada& e) {
        QVERIFY2(e.message().startsWith("El envío de la solicitud uno a la DNA se interrumpió en "
                                        "esta estación"),
                 qPrintable(e.message()));
    }
    OtraEstacion b;
    QVERIFY(b.ok());
    QVERIFY(preparo_certificado(b.objetos()));
    TEnvioWS otro(b.objetos());
    otro.comienzo();
    QVERIFY(otro.envio(code).cambiada);

    TEnvioWS reanudado(env.objetos());
    QCOMPARE(
        reanudado.termino_envios_anteriores().filter("solicitud uno: Operación exitosa").size(), 1);
    QCOMPARE(solicitudCampo(env, "estado", code) + "/" + solicitudCampo(env, "YSaNroId", code),
             QString("3/120"));
    QCOMPARE(env.relay.requests().size(), 1);
    QCOMPARE(reanudado.termino_envios_anteriores().filter("solicitud uno"), QStringList());
}

// Another station ends the claim on purpose ("Marcar como Alta", confirmed) while the answer
// is on its way back: the answer is not applied over the mark, and says where it was kept.
void TestEnvioSolicitudesReclamos::marcadaMientrasSeResponde() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = unaQueSeNumera(env);
    OtraEstacion b;
    QVERIFY(b.ok());
    TEnvioWS envio(env.objetos());
    envio.antes_de_guardar = [&](int c) {
        TSolAmparo& x = *b.amparo;
        QVERIFY(x.Cargo(c));
        x.libero_reclamo_al_salvar(x.reclamo_de(c));
        x.YSaTipReg = QStringLiteral("A");
        x.estado = 0;
        x.Salvo();
    };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    const TEnvioWS::Resultado r = envio.envio(code);
    QVERIFY(r.fallo);
    QVERIFY2(r.mensaje.contains("se dio por terminado") &&
                 r.mensaje.contains("La respuesta de la DNA quedó guardada en "),
             qPrintable(r.mensaje));
    QCOMPARE(solicitudCampo(env, "estado", code) + "/" + solicitudCampo(env, "YSaNroId", code),
             QString("0/0"));
    QCOMPARE(env.relay.requests().size(), 1);
    QCOMPARE(envio.termino_envios_anteriores().filter("solicitud uno"), QStringList());
}

// ---- the station's journal ------------------------------------------------------------------

// The store of an answer blocked by another station's row lock waits for it a bounded while
// in each try, whatever the session's own wait, which it gets back once the store is over.
void TestEnvioSolicitudesReclamos::guardadoConEsperaAcotada() {
    QFETCH(QString, engine);
    if (engine != "mariadb")
        QSKIP("the embedded engine has no lock wait of its own");
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = unaQueSeNumera(env);
    const auto espera = [&] {
        QSqlQuery q(env.db->SqlDatabase());
        return q.exec("select @@innodb_lock_wait_timeout") && q.next() ? q.value(0).toInt() : -1;
    };
    QVERIFY(QSqlQuery(env.db->SqlDatabase()).exec("set session innodb_lock_wait_timeout=80"));
    std::unique_ptr<DBConn> otra = testenv::openConnection(QStringLiteral("AMPARO"));
    QVERIFY(otra);
    TEnvioWS envio(env.objetos());
    QList<int> esperas;
    envio.antes_de_guardar = [&](int c) {
        esperas << espera();
        if (esperas.size() > 1) {
            otra->Rollback();
            return;
        }
        otra->StartTransaction();
        QSqlQuery(otra->SqlDatabase())
            .exec(QString("update AMP00001 set estado=estado where codigo=%1").arg(c));
    };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    const TEnvioWS::Resultado r = envio.envio(code);
    QVERIFY2(!r.fallo, qPrintable(r.mensaje));
    QCOMPARE(esperas, (QList<int>{15, 15}));
    QCOMPARE(resultado(env, code), QString("3/120/"));
    QCOMPARE(espera(), 80);
}

void TestEnvioSolicitudesReclamos::variasConGuardadoQueFalla_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("falla"); // lock, deadlock or lost
    QTest::addColumn<int>("solicitud"); // the request (0-based) whose store fails
    QTest::addColumn<int>("intentos");  // how many of its tries fail
    const QString e = testenv::currentEngine();
    for (const char* falla : {"lock", "deadlock", "lost"}) {
        QTest::addRow("%s on the first try of the first", falla) << e << falla << 0 << 1;
        QTest::addRow("%s on the first two tries of the second", falla) << e << falla << 1 << 2;
    }
}

// A send of five whose store of one answer fails and starts over: the request claimed ahead
// in that store's transaction (the first after the three under way) is claimed again by the
// try that commits, never by one rolled back. Each request is posted once, under a message
// number of its own that its row keeps.
void TestEnvioSolicitudesReclamos::variasConGuardadoQueFalla() {
    QFETCH(QString, engine);
    QFETCH(QString, falla);
    QFETCH(int, solicitud);
    QFETCH(int, intentos);
    if (engine != "mariadb")
        QSKIP("the embedded engine has no lock waits, deadlocks or connection to lose");
    Entorno env(engine);
    QVERIFY(env.ok());
    QCOMPARE(env.fixture.exec("AMPARO", "create table PESO (n integer)"), QString());
    const QStringList nombres{"uno", "dos", "tres", "cuatro", "cinco"};
    QList<int> codigos;
    for (const QString& n : nombres)
        codigos << env.solicitud(n, 9, 0);
    env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "101"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "102"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "103"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "104"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "105"}})})}});
    std::unique_ptr<DBConn> otra = otraConexion(env);
    QVERIFY(otra);
    const int objetivo = codigos[solicitud];
    int intento = 0;
    std::unique_ptr<TomaFila> toma;
    QStringList errores;
    const auto termino_toma = [&] {
        if (!toma)
            return;
        if (const QString e = toma->termino(); !e.isEmpty())
            errores << e;
        toma.reset();
    };
    TEnvioWS envio(env.objetos());
    envio.antes_de_guardar = [&](int c) {
        if (c != objetivo)
            return;
        ++intento;
        termino_toma();
        if (falla == "lock" && intento == intentos + 1)
            otra->Rollback();
        if (intento > intentos)
            return;
        if (falla == "lock") {
            // Held until a try after the failing ones: each failing try waits a second.
            if (intento == 1) {
                otra->StartTransaction();
                QSqlQuery(otra->SqlDatabase())
                    .exec(QString("update AMP00001 set estado=estado where codigo=%1").arg(c));
            }
            return;
        }
        QString id;
        {
            QSqlQuery q(env.db->SqlDatabase());
            if (q.exec("select connection_id()") && q.next())
                id = q.value(0).toString();
            else
                errores << q.lastError().text();
        }
        // Once the try waits for the row, the other transaction takes the message counter,
        // which the try holds since it claimed a request ahead (a deadlock), or kills the
        // try's connection.
        toma = std::make_unique<TomaFila>(c, id,
                                          falla == "deadlock"
                                              ? QString("update AMP00005 set mensaje=mensaje")
                                              : "kill connection " + id);
    };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QStringList respuestas;
    envio.envio(codigos, [&](qsizetype, const TEnvioWS::Resultado& r) {
        respuestas << (r.fallo ? r.mensaje : r.respuesta);
    });
    termino_toma();
    QVERIFY2(errores.isEmpty(), qPrintable(errores.join('\n')));
    QCOMPARE(intento, intentos + 1);
    QCOMPARE(respuestas, QStringList(5, "Operación exitosa"));
    // One post per request, each under a message number of its own, which its row keeps.
    QCOMPARE(env.relay.requests().size(), 5);
    const QStringList numeros = transacciones(env.relay);
    QCOMPARE(QSet<QString>(numeros.begin(), numeros.end()).size(), 5);
    for (int i = 0; i < codigos.size(); ++i) {
        QVERIFY(
            documentoPublicado(env.relay.requests()[i]).contains("CO-" + nombres[i].toLatin1()));
        QCOMPARE(resultado(env, codigos[i]), QString("3/%1/").arg(101 + i));
        QCOMPARE(numeros[i],
                 QString("MVD%1").arg(solicitudCampo(env, "mensaje", codigos[i]), 10, '0'));
        QCOMPARE(solicitudCampo(env, "enviando_por", codigos[i]), QString("<NULL>"));
    }
    QCOMPARE(env.valor("select mensaje from AMP00005"),
             QString::number(numeros.last().mid(3).toInt()));
    // Nothing is left for a later send to finish, and nothing is posted again.
    QCOMPARE(envio.explico_reclamos().avisos, QStringList());
    QCOMPARE(env.relay.requests().size(), 5);
}

void TestEnvioSolicitudesReclamos::yaGuardadaSoloComoLaDejaLaRespuesta_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cambio"); // one column of the row unlike the answer's outcome
    QTest::addColumn<int>("guardado");
    const QString e = testenv::currentEngine();
    QTest::newRow("as the answer leaves it")
        << e << QString() << int(protocolo::Guardado::YaEstaba);
    QTest::newRow("another state") << e << "estado=9" << int(protocolo::Guardado::NoAplicado);
    QTest::newRow("another registration type")
        << e << "YSaTipReg='A'" << int(protocolo::Guardado::NoAplicado);
    QTest::newRow("another customs number")
        << e << "YSaNroId=121" << int(protocolo::Guardado::NoAplicado);
    QTest::newRow("a claim") << e << "enviando_por='ffffffffffffffff.00000000'"
                             << int(protocolo::Guardado::NoAplicado);
}

// A store that finds no claim of its own takes the answer for stored by an earlier try only
// when the row holds, under that message number, all that the answer leaves: state,
// registration type, customs number and no claim. One column alone unlike it is a row that
// something else wrote (a mark, a save, another send): the answer is not applied over it.
void TestEnvioSolicitudesReclamos::yaGuardadaSoloComoLaDejaLaRespuesta() {
    QFETCH(QString, engine);
    QFETCH(QString, cambio);
    QFETCH(int, guardado);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = env.solicitud("uno", 9, 0);
    const QString donde = QString(" where codigo=%1").arg(code);
    QCOMPARE(env.fixture.exec("AMPARO", "update AMP00001 set estado=3, YSaTipReg='', "
                                        "YSaNroId=120, mensaje=7" +
                                            donde),
             QString());
    if (!cambio.isEmpty())
        QCOMPARE(env.fixture.exec("AMPARO", "update AMP00001 set " + cambio + donde), QString());
    const QString antes = resultado(env, code) + "/" + solicitudCampo(env, "enviando_por", code);
    TAsiento s;
    s.base = env.amparo->base();
    s.codigo = code;
    s.mensaje = 7;
    s.marca = env.amparo->estacion().marca();
    s.clase = QStringLiteral("solicitud");
    s.fase = TAsiento::Fase::Respondido;
    s.resultado = TSolicitudLeida{3, QString(), 120, 7};
    bool aplicada = false;
    protocolo::TPasosDelGuardado pasos;
    pasos.cargo = [](int) {};
    pasos.aplico = [&] { aplicada = true; };
    QString falla;
    QCOMPARE(int(protocolo::guardo_respuesta(*env.amparo, env.db.get(), s, true, pasos, &falla)),
             guardado);
    QVERIFY(!aplicada);
    QCOMPARE(resultado(env, code) + "/" + solicitudCampo(env, "enviando_por", code), antes);
}

// An answer that numbered a request, kept pending by a stop, whose request was deleted
// since (outside the program): the next run says the number the authority gave and the file
// that keeps the answer, once; nothing is posted again.
void TestEnvioSolicitudesReclamos::eliminadaConRespuestaPendiente() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = unaQueSeNumera(env);
    env.amparo->uso_estacion(estacionA());
    paradaAntesDeGuardar(env, code);
    QCOMPARE(env.fixture.exec("AMPARO", QString("delete from AMP00001 where codigo=%1").arg(code)),
             QString());
    env.amparo->uso_estacion(estacionA());
    TEnvioWS reanudado(env.objetos());
    const QStringList dicho = reanudado.explico_reclamos(true).avisos;
    QCOMPARE(dicho.size(), 1);
    QVERIFY2(dicho.first().contains(QString("solicitud %1 con el número de amparo 120").arg(code)),
             qPrintable(dicho.first()));
    const QString guardada = "La respuesta de la DNA quedó guardada en ";
    const qsizetype donde = dicho.first().indexOf(guardada);
    QVERIFY2(donde > 0, qPrintable(dicho.first()));
    const QString archivo = dicho.first().mid(donde + guardada.size()).trimmed();
    QVERIFY2(testenv::fileBytes(archivo).contains("<Valor>120</Valor>"), qPrintable(archivo));
    // Told once: a later send has nothing more to say of it.
    QCOMPARE(reanudado.explico_reclamos().avisos, QStringList());
    QCOMPARE(env.relay.requests().size(), 1);
}

QTEST_MAIN(TestEnvioSolicitudesReclamos)
#include "tst_EnvioSolicitudes_reclamos.moc"
