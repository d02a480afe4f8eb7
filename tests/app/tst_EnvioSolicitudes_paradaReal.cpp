// A send in a process of its own, killed after each step, on both engines: the next run of
// the station reads what the kill left in its journal and in the database.
#include "ArchivoPrivado.h"
#include "Comando.h"
#include "DiarioDeEnvios.h"
#include "EnvioCompartido.h"
#include "EnvioEnOtroProceso.h"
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

class TestEnvioSolicitudesParadaReal : public PruebaDeEnvio {
    Q_OBJECT

private slots:
    void paradaRealTrasGuardadoQueFalla_data();
    void paradaRealTrasGuardadoQueFalla();

    void paradaReal_data();
    void paradaReal();
};

void TestEnvioSolicitudesParadaReal::paradaReal_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("etapa");   // the step after which the program is killed
    QTest::addColumn<int>("solicitudes"); // how many are sent at once
    // "", "otraMaquina", "marcada", "diarioBorrado" (the journal removed before the kill),
    // "otraBase" (started again under another data source name), "arranqueAlCrear" (another
    // start looks at the folder while the run makes its journal)
    QTest::addColumn<QString>("variante");
    const QString e = testenv::currentEngine();
    for (const char* etapa : {"armada", "anotada", "publicada", "respondida", "guardada"})
        QTest::newRow(etapa) << e << QString(etapa) << 1 << QString();
    QTest::newRow("respondida, started again under another machine name")
        << e << "respondida" << 1 << "otraMaquina";
    QTest::newRow("respondida, marked and sent again elsewhere, given back")
        << e << "respondida" << 1 << "marcada";
    QTest::newRow("a send of three, killed after the first answer")
        << e << "respondida" << 3 << QString();
    QTest::newRow("publicada, its journal removed") << e << "publicada" << 1 << "diarioBorrado";
    QTest::newRow("publicada, started again under another data source name")
        << e << "publicada" << 1 << "otraBase";
    QTest::newRow("respondida, started again under another data source name")
        << e << "respondida" << 1 << "otraBase";
    QTest::newRow("armada, started again under another machine name")
        << e << "armada" << 1 << "otraMaquina";
    QTest::newRow("publicada, another start while the journal was made")
        << e << "publicada" << 1 << "arranqueAlCrear";
}

// The program, in a process of its own, is killed (SIGKILL) right after a step of a send; the
// station started again explains every claim it left: an answer received is stored or, when
// another station's mark ended its claim, named with its number; a post without an answer is
// held and said so; a claim never posted is given back. Nothing is posted twice.
void TestEnvioSolicitudesParadaReal::paradaReal() {
    QFETCH(QString, engine);
    QFETCH(QString, etapa);
    QFETCH(int, solicitudes);
    QFETCH(QString, variante);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    QList<int> codigos;
    for (int i = 0; i < solicitudes; ++i)
        codigos << env.solicitud(QString("real%1").arg(i + 1), 9, 0);
    env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "120"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "121"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "122"}})})}});
    certificadoPem();
    const QString carpeta =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/estacion-a";
    EnvioEnOtroProceso programa(
        EnvioEnOtroProceso::argumentos(variante == "otraMaquina" ? "operador@maquina-vieja"
                                                                 : "operador@estacion-a",
                                       carpeta, etapa, codigos),
        variante == "arranqueAlCrear" ? QStringList{"AMPARO_PAUSA_AL_CREAR=1"} : QStringList());
    QVERIFY(programa.arranco());
    if (variante == "arranqueAlCrear") {
        const QByteArray creando = programa.linea();
        QVERIFY2(creando == "creando", qPrintable(creando + programa.errores()));
        // Another run of the station starts in that instant, and explains what it finds.
        env.amparo->uso_estacion(estacionA());
        TEnvioWS otro(env.objetos());
        otro.explico_reclamos(true);
        programa.sigo();
    }
    const QByteArray salida = programa.linea();
    QVERIFY2(salida == etapa.toLatin1(), qPrintable(salida + programa.errores()));
    if (variante == "diarioBorrado")
        for (const QString& diario : QDir(carpeta + "/envios").entryList({"*.diario"}))
            QVERIFY(QFile::remove(carpeta + "/envios/" + diario));
    QVERIFY(programa.mato());
    const qsizetype publicados = env.relay.requests().size();
    QCOMPARE(publicados, etapa == "armada" || etapa == "anotada" ? 0 : 1);
    const int primera = codigos.first();

    if (variante == "marcada")
        QVERIFY(marcadaYEnviadaEnOtra(env, primera, true));

    const std::shared_ptr<TEstacion> nueva =
        estacionA(variante == "otraMaquina" ? "operador@maquina-nueva" : "operador@estacion-a");
    env.amparo->uso_estacion(nueva);
    std::optional<OtroNombreDeBase> bis;
    if (variante == "otraBase") {
        bis.emplace(env);
        QVERIFY(bis->db);
        bis->amparo->uso_estacion(nueva);
    }
    TEnvioWS reanudado(bis ? bis->objetos() : env.objetos());
    const QString dicho = reanudado.explico_reclamos(true).avisos.join('\n');
    for (int c : codigos)
        QVERIFY2(reclamoExplicado(env, c), qPrintable(dicho));
    if (etapa == "armada") {
        QVERIFY2(dicho.contains("La solicitud real1 quedó libre"), qPrintable(dicho));
        QCOMPARE(resultado(env, primera), QString("9/0/"));
    } else if (etapa == "anotada" || etapa == "publicada") {
        QVERIFY2(dicho.contains("sigue retenida") && !dicho.contains("quedó libre"),
                 qPrintable(dicho));
        if (variante == "diarioBorrado")
            QVERIFY2(dicho.contains("el registro de ese envío en esta estación no está"),
                     qPrintable(dicho));
        QVERIFY(env.amparo->reclamo_de(primera).existe());
        // "Enviar" does not post it again.
        reanudado.comienzo();
        QVERIFY(reanudado.envio(primera).cambiada);
    } else if (variante == "marcada") {
        QVERIFY2(!dicho.contains("Se guardó") && dicho.contains("número de amparo 120") &&
                     dicho.contains("La respuesta de la DNA quedó guardada en "),
                 qPrintable(dicho));
        QCOMPARE(resultado(env, primera), QString("9/0/A"));
    } else {
        QCOMPARE(resultado(env, primera), QString("3/120/"));
        QCOMPARE(solicitudCampo(env, "enviando_por", primera), QString("<NULL>"));
    }
    // Those claimed ahead of a send of many, never posted, are free again.
    for (int c : codigos.mid(1)) {
        QCOMPARE(solicitudCampo(env, "enviando_por", c), QString("<NULL>"));
        QCOMPARE(resultado(env, c), QString("9/0/"));
    }
    QCOMPARE(env.relay.requests().size(), publicados);
    QCOMPARE(reanudado.termino_envios_anteriores().filter("solicitud real"), QStringList());
}

void TestEnvioSolicitudesParadaReal::paradaRealTrasGuardadoQueFalla_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("falla"); // deadlock or lost
    const QString e = testenv::currentEngine();
    QTest::newRow("deadlock") << e << "deadlock";
    QTest::newRow("lost connection") << e << "lost";
}

// The program, in a process of its own, sends five; the first store's first try fails (a
// deadlock the server breaks, or the connection killed) after it claimed the fourth request
// ahead; the program is killed (SIGKILL) once the fourth's answer is in its journal. Started
// again, the station stores that answer under the claim the committing try took: four posts,
// four message numbers, each kept by its row; the fifth, claimed and never posted, is free.
void TestEnvioSolicitudesParadaReal::paradaRealTrasGuardadoQueFalla() {
    QFETCH(QString, engine);
    QFETCH(QString, falla);
    if (engine != "mariadb")
        QSKIP("the embedded engine has no deadlocks or connection to lose");
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    QCOMPARE(env.fixture.exec("AMPARO", "create table PESO (n integer)"), QString());
    const QStringList nombres{"uno", "dos", "tres", "cuatro", "cinco"};
    QList<int> codigos;
    QList<QPair<int, QByteArray>> respuestas;
    for (int i = 0; i < nombres.size(); ++i) {
        codigos << env.solicitud(nombres[i], 9, 0);
        respuestas << qMakePair(200, respuesta({aceptado({{"NRO_SA", QString::number(101 + i)}})}));
    }
    env.relay.queue(respuestas);
    certificadoPem();
    const QString carpeta =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/estacion-a";
    EnvioEnOtroProceso programa(
        EnvioEnOtroProceso::argumentos("operador@estacion-a", carpeta, "respondida:4", codigos),
        {"AMPARO_PAUSA_TRAS=respondida"});
    QVERIFY(programa.arranco());
    // The first answer is in: before its store, another transaction takes the first row.
    const QByteArray pausa = programa.linea();
    QVERIFY2(pausa.startsWith("pausa "), qPrintable(pausa + programa.errores()));
    const QString id = QString::fromLatin1(pausa.mid(6));
    TomaFila toma(codigos.first(), id,
                  falla == "deadlock" ? QString("update AMP00005 set mensaje=mensaje")
                                      : "kill connection " + id);
    programa.sigo();
    const QByteArray parada = programa.linea();
    QVERIFY2(parada == "respondida", qPrintable(parada + programa.errores()));
    QVERIFY(programa.mato());
    QCOMPARE(toma.termino(), QString());
    QCOMPARE(env.relay.requests().size(), 4);

    env.amparo->uso_estacion(estacionA());
    TEnvioWS reanudado(env.objetos());
    const QString dicho = reanudado.explico_reclamos(true).avisos.join('\n');
    QVERIFY2(dicho.contains("solicitud cuatro: Operación exitosa"), qPrintable(dicho));
    const QStringList numeros = transacciones(env.relay);
    QCOMPARE(QSet<QString>(numeros.begin(), numeros.end()).size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(resultado(env, codigos[i]), QString("3/%1/").arg(101 + i));
        QCOMPARE(numeros[i],
                 QString("MVD%1").arg(solicitudCampo(env, "mensaje", codigos[i]), 10, '0'));
    }
    QCOMPARE(resultado(env, codigos[4]), QString("9/0/"));
    QCOMPARE(env.valor("select count(*) from AMP00001 where enviando_por is not null"),
             QString("0"));
    QCOMPARE(reanudado.termino_envios_anteriores(), QStringList());
    QCOMPARE(env.relay.requests().size(), 4);
}

QTEST_MAIN(TestEnvioSolicitudesParadaReal)
#include "tst_EnvioSolicitudes_paradaReal.moc"
