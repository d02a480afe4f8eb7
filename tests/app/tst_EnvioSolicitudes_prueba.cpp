// The station's journal proves only what it holds, against real sends on both engines: a
// damaged header holds its claim, a journal older than a claim proves nothing, an answer a
// set-aside journal keeps is stored later, every claim of the data folder is listed, the
// image send ends as the request send does, and every journal write that fails is told. Each
// with the program killed for real where a stop matters.
#include "DiarioDeEnvios.h"
#include "EnvioCompartido.h"
#include "EnvioEnOtroProceso.h"
#include "LimiteDeArchivo.h"
#include "ListViewEx.h"
#include "RecordingDialogs.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <optional>

using namespace envio;

namespace {

QString carpetaDeLaEstacion() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/estacion-p";
}

// The station of the sending run, in a folder of its own.
std::shared_ptr<TEstacion> estacion(const QString& nombre = "operador@estacion-p") {
    return std::make_shared<TEstacion>(nombre, carpetaDeLaEstacion());
}

// A station of another data folder: what a test uses once the sending run is over.
std::shared_ptr<TEstacion> otraCarpeta() {
    return std::make_shared<TEstacion>("operador@otra", carpetaDeLaEstacion() + "-otra");
}

void vacioLaEstacion() {
    QDir(carpetaDeLaEstacion()).removeRecursively();
}

// The journals of the station's runs, by their names.
QStringList diarios(const QString& filtro = "*.diario") {
    QStringList out;
    for (const QString& n : QDir(carpetaDeLaEstacion() + "/envios").entryList({filtro}))
        out << carpetaDeLaEstacion() + "/envios/" + n;
    return out;
}

QByteArray leo(const QString& archivo) {
    QFile f(archivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool escribo(const QString& archivo, const QByteArray& bytes) {
    QFile f(archivo);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The fixture's arguments for the station: a send of `codigos` that stops after `etapa`.
QStringList argumentos(const QString& etapa, const QList<int>& codigos,
                       const QString& nombre = "operador@estacion-p") {
    return EnvioEnOtroProceso::argumentos(nombre, carpetaDeLaEstacion(), etapa, codigos);
}

// The send fixture started with `args` (and the variables `entorno`), killed once it says it
// reached `etapa`: empty when it was, else what it said instead.
QString matoAlLlegar(const QStringList& args, const QByteArray& etapa,
                     const QStringList& entorno = {}) {
    EnvioEnOtroProceso programa(args, entorno);
    const QByteArray l = programa.linea();
    if (l != etapa)
        return QString::fromUtf8(l + programa.errores());
    return programa.mato() ? QString() : QStringLiteral("it ended by itself");
}

// A trigger that makes every end of a claim on request `codigo` fail: its store never
// commits.
QString bloqueo(Entorno& env, int codigo) {
    return env.fixture.isMariaDb()
               ? QString("create trigger bloqueo before update on AMP00001 for each row begin if "
                         "old.codigo=%1 and new.enviando_por is null and old.enviando_por is not "
                         "null then signal sqlstate '45000' set message_text='bloqueada'; end "
                         "if; end")
                     .arg(codigo)
               : QString("create trigger bloqueo before update on AMP00001 when old.codigo=%1 "
                         "and new.enviando_por is null and old.enviando_por is not null begin "
                         "select raise(abort, 'bloqueada'); end")
                     .arg(codigo);
}

// Changes the header of the last entry of a journal: a digit of its length made larger, or
// the newline that ends it.
bool danoLaUltimaCabecera(const QString& archivo, const QString& como) {
    QByteArray todo = leo(archivo);
    qsizetype ultima = -1;
    for (qsizetype p = 0; p >= 0 && p < todo.size();) {
        ultima = p;
        const qsizetype nl = todo.indexOf('\n', p);
        if (nl < 0)
            return false;
        const QList<QByteArray> partes = todo.mid(p, nl - p).split(' ');
        if (partes.size() != 4)
            return false;
        p = nl + 1 + partes[1].toLongLong() + 1;
        if (p == todo.size())
            break;
    }
    if (ultima < 0)
        return false;
    const qsizetype nl = todo.indexOf('\n', ultima);
    if (como == "largo") {
        const qsizetype digito = todo.indexOf(' ', ultima) + 1;
        todo[digito] = todo[digito] == '9' ? '1' : char(todo[digito] + 1);
    } else {
        todo[nl] = ' ';
    }
    return escribo(archivo, todo);
}

} // namespace

class TestEnvioPruebaDelDiario : public QObject {
    Q_OBJECT

private slots:
    void cabeceraDanada_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("como");
        const QString e = testenv::currentEngine();
        QTest::newRow("a digit of the post's length made larger") << e << "largo";
        QTest::newRow("the newline that ends the post's header") << e << "fin";
    }
    // The program is killed with its post at the relay (numbered 120); a byte of the header of
    // the journal's last entry (the post) changes. Started again, the station holds the
    // request and says that its record is damaged; "Enviar" posts nothing more.
    void cabeceraDanada() {
        QFETCH(QString, engine);
        QFETCH(QString, como);
        Entorno env(engine);
        QVERIFY(env.ok());
        vacioLaEstacion();
        const int code = unaQueSeNumera(env);
        certificadoPem();
        QCOMPARE(matoAlLlegar(argumentos("publicada", {code}), "publicada"), QString());
        QCOMPARE(env.relay.requests().size(), 1);
        QCOMPARE(diarios().size(), 1);
        const QString archivo = diarios().first();
        QVERIFY(danoLaUltimaCabecera(archivo, como));

        env.amparo->uso_estacion(estacion());
        TEnvioWS reanudado(env.objetos());
        const QString dicho = reanudado.explico_reclamos(true).avisos.join('\n');
        QVERIFY2(!dicho.contains("quedó libre") &&
                     dicho.contains("La solicitud uno sigue "
                                    "retenida") &&
                     dicho.contains("está dañado"),
                 qPrintable(dicho));
        QVERIFY(env.amparo->reclamo_de(code).existe());
        QVERIFY(QFile::exists(archivo + ".danado"));
        reanudado.comienzo();
        QVERIFY(preparo_certificado(env.objetos()));
        const TEnvioWS::Resultado r = reanudado.envio(code);
        QVERIFY2(r.cambiada && r.respuesta.contains("puede haberla numerado"),
                 qPrintable(r.respuesta));
        QCOMPARE(env.relay.requests().size(), 1);
    }

    void copiaRestaurada_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("real"); // killed for real, else stopped in this process
        const QString e = testenv::currentEngine();
        QTest::newRow("stopped after the post") << e << false;
        QTest::newRow("killed after the post") << e << true;
    }
    // The station's folder is copied while the program runs, before its claim; the program
    // then posts a request (numbered 120 by the relay) and stops, and the folder is restored
    // from the copy. Its run's journal is whole and holds nothing of that claim: it proves
    // nothing, the request stays held, and is not posted again.
    void copiaRestaurada() {
        QFETCH(QString, engine);
        QFETCH(bool, real);
        Entorno env(engine);
        QVERIFY(env.ok());
        vacioLaEstacion();
        const int code = unaQueSeNumera(env);
        certificadoPem();
        QMap<QString, QByteArray> copia;
        const auto copio = [&copia] {
            for (const QString& a : diarios())
                copia.insert(a, leo(a));
        };
        if (real) {
            EnvioEnOtroProceso programa(argumentos("publicada", {code}),
                                        {"AMPARO_PAUSA_ANTES_DE_ENVIAR=1"});
            QCOMPARE(programa.linea(), QByteArray("lista"));
            copio();
            programa.sigo();
            const QByteArray l = programa.linea();
            QVERIFY2(l == "publicada", qPrintable(l + programa.errores()));
            QVERIFY(programa.mato());
        } else {
            env.amparo->uso_estacion(estacion());
            copio();
            QVERIFY(preparo_certificado(env.objetos()));
            TEnvioWS envio(env.objetos());
            envio.tras_etapa = paradaTras(TEnvioWS::Etapa::Publicada);
            envio.comienzo();
            QVERIFY_THROWS_EXCEPTION(Parada, envio.envio(code));
            env.amparo->uso_estacion(otraCarpeta());
        }
        QCOMPARE(env.relay.requests().size(), 1);
        QCOMPARE(copia.size(), 1);
        for (auto it = copia.cbegin(); it != copia.cend(); ++it)
            QVERIFY(escribo(it.key(), it.value()));

        env.amparo->uso_estacion(estacion());
        TEnvioWS reanudado(env.objetos());
        const QString dicho = reanudado.explico_reclamos(true).avisos.join('\n');
        QVERIFY2(!dicho.contains("quedó libre") && dicho.contains("no anota ese envío") &&
                     dicho.contains("La solicitud uno sigue retenida"),
                 qPrintable(dicho));
        QVERIFY(env.amparo->reclamo_de(code).existe());
        reanudado.comienzo();
        QVERIFY(preparo_certificado(env.objetos()));
        QVERIFY(reanudado.envio(code).cambiada);
        QCOMPARE(env.relay.requests().size(), 1);
    }

    void respuestaEnDiarioApartado_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("real");
        const QString e = testenv::currentEngine();
        QTest::newRow("stopped before the store") << e << false;
        QTest::newRow("killed before the store") << e << true;
    }
    // An accepted answer (120) waits in a journal unstored; a later entry of that journal is
    // damaged, so the next start sets it aside, and that start's store of 120 fails. The
    // promise of its message is kept: the next start stores it, once, and it is posted once.
    void respuestaEnDiarioApartado() {
        QFETCH(QString, engine);
        QFETCH(bool, real);
        Entorno env(engine);
        QVERIFY(env.ok());
        vacioLaEstacion();
        const int code = unaQueSeNumera(env);
        certificadoPem();
        if (real) {
            QCOMPARE(matoAlLlegar(argumentos("respondida", {code}), "respondida"), QString());
        } else {
            env.amparo->uso_estacion(estacion());
            paradaAntesDeGuardar(env, code);
            env.amparo->uso_estacion(otraCarpeta());
        }
        QCOMPARE(diarios().size(), 1);
        const QString archivo = diarios().first();
        // A later entry, damaged: the first one again with one byte changed.
        QByteArray todo = leo(archivo);
        const qsizetype nl = todo.indexOf('\n');
        QByteArray otra = todo.left(nl + 1 + todo.left(nl).split(' ')[1].toLongLong() + 1);
        otra[otra.size() - 3] ^= 1;
        QVERIFY(escribo(archivo, todo + otra));
        QCOMPARE(env.fixture.exec("AMPARO", bloqueo(env, code)), QString());

        env.amparo->uso_estacion(estacion());
        {
            TEnvioWS reanudado(env.objetos());
            const QString dicho = reanudado.explico_reclamos(true).avisos.join('\n');
            QVERIFY2(dicho.contains("se dejó aparte en " + archivo + ".danado") &&
                         dicho.contains("número de amparo 120") &&
                         dicho.contains("Se guardará en la base de datos antes del próximo envío "
                                        "o al iniciar el programa"),
                     qPrintable(dicho));
            // "Enviar" stores it as well, once the database takes it; until then it is told.
            const QString otraVez = reanudado.termino_envios_anteriores().join('\n');
            QVERIFY2(otraVez.contains("número de amparo 120"), qPrintable(otraVez));
        }
        QCOMPARE(resultado(env, code), QString("9/0/"));
        QCOMPARE(env.fixture.exec("AMPARO", "drop trigger bloqueo"), QString());

        env.amparo->uso_estacion(estacion());
        TEnvioWS despues(env.objetos());
        const QString dicho = despues.explico_reclamos(true).avisos.join('\n');
        QVERIFY2(dicho.contains("Se guardó la respuesta pendiente de la DNA a la solicitud uno: "
                                "Operación exitosa"),
                 qPrintable(dicho));
        QCOMPARE(resultado(env, code), QString("3/120/"));
        QCOMPARE(solicitudCampo(env, "enviando_por", code), QString("<NULL>"));
        QVERIFY(QFile::exists(archivo + ".danado"));
        QCOMPARE(despues.termino_envios_anteriores().filter("solicitud uno"), QStringList());
        env.amparo->uso_estacion(estacion());
        TEnvioWS otraVez(env.objetos());
        QCOMPARE(otraVez.explico_reclamos(true).avisos.filter("solicitud uno"), QStringList());
        QCOMPARE(env.relay.requests().size(), 1);
    }

    void imagenConOtroNombreDeMaquina_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("real");
        const QString e = testenv::currentEngine();
        QTest::newRow("answered by a 500") << e << false;
        QTest::newRow("killed after the post") << e << true;
    }
    // An image change of a numbered request is held by its post; the station then starts
    // under another machine name with the same data folder. The send window lists it, and
    // the mark ends its claim.
    void imagenConOtroNombreDeMaquina() {
        QFETCH(QString, engine);
        QFETCH(bool, real);
        Entorno env(engine);
        QVERIFY(env.ok());
        vacioLaEstacion();
        const int code = env.solicitud("uno", 3, 120);
        // Killed once the answer is back, else answered with a failure: posted either way.
        if (real)
            env.relay.answer(200, respuesta({aceptado({{"OTRA", "1"}})}));
        else
            env.relay.answer(500, "fallo interno");
        certificadoPem();
        if (real) {
            QCOMPARE(matoAlLlegar({"operador@maquina-vieja", carpetaDeLaEstacion(), "imagen",
                                   QString::number(code), "1234", "1250", "publicada"},
                                  "publicada"),
                     QString());
        } else {
            env.amparo->uso_estacion(estacion("operador@maquina-vieja"));
            QVERIFY(env.amparo->Cargo(code));
            QVERIFY(preparo_certificado(env.objetos()));
            TEnvioImagenWS imagen(env.objetos());
            imagen.comienzo();
            QCOMPARE(int(imagen.envio(1234, 1250).estado), int(TEnvioImagenWS::Resultado::Fallo));
            env.amparo->uso_estacion(otraCarpeta());
        }
        QVERIFY(env.amparo->reclamo_de(code).existe());
        QCOMPARE(env.relay.requests().size(), 1);

        env.amparo->uso_estacion(estacion("operador@maquina-nueva"));
        TSolAmparo& a = *env.amparo;
        TListViewEx lista;
        a.cargo_lista(&lista, 9, QString());
        QTreeWidgetItem* fila = nullptr;
        for (int i = 0; i < lista.topLevelItemCount(); ++i)
            if (TListViewEx::itemData(lista.topLevelItem(i)).toInt() == code)
                fila = lista.topLevelItem(i);
        QVERIFY(fila);
        QVERIFY2(fila->text(5).startsWith("Enviada desde esta estación"),
                 qPrintable(fila->text(5)));
        // The mark, as the send window makes it once its question is answered.
        QVERIFY(a.Cargo(code));
        const TReclamo r = a.reclamo_de(code);
        QVERIFY(
            protocolo::pregunta_liberar("uno", r, a.estacion()).contains("desde esta estación"));
        a.libero_reclamo_al_salvar(r);
        a.Salvo();
        protocolo::cierro_por_marca(a, r);
        QCOMPARE(solicitudCampo(env, "enviando_por", code), QString("<NULL>"));
        QCOMPARE(resultado(env, code), QString("3/120/"));
        TEnvioWS reanudado(env.objetos());
        QCOMPARE(reanudado.explico_reclamos(true).avisos.filter("solicitud uno"), QStringList());
    }

    void imagenQueNoSeGuarda_data() { testenv::addEngineColumn(); }
    // An image change answered by the relay whose store (the end of its claim) fails in a run
    // that goes on: its answer stays pending in the journal and is told as a request's is;
    // another window of the station sees it answered and unstored, never as a send going on;
    // the next send of the first window stores it.
    void imagenQueNoSeGuarda() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        vacioLaEstacion();
        const int code = env.solicitud("uno", 3, 120);
        env.relay.answer(200, respuesta({aceptado({{"OTRA", "1"}})}));
        const std::shared_ptr<TEstacion> primera = estacion();
        env.amparo->uso_estacion(primera);
        QVERIFY(env.amparo->Cargo(code));
        QVERIFY(preparo_certificado(env.objetos()));
        QCOMPARE(env.fixture.exec("AMPARO", bloqueo(env, code)), QString());
        TEnvioImagenWS imagen(env.objetos());
        imagen.comienzo();
        const TEnvioImagenWS::Resultado r = imagen.envio(1234, 1250);
        QCOMPARE(int(r.estado), int(TEnvioImagenWS::Resultado::Respondido));
        QCOMPARE(r.lineas.size(), 1);
        QVERIFY2(r.mensaje.contains("no se pudo dar por terminado") &&
                     r.mensaje.contains("Se guardará en la base de datos antes del próximo "
                                        "envío"),
                 qPrintable(r.mensaje));
        const TReclamo reclamo = env.amparo->reclamo_de(code);
        QVERIFY(reclamo.existe());
        const TEstacion otra("operador@estacion-p", carpetaDeLaEstacion());
        QCOMPARE(int(protocolo::situacion(reclamo, otra)),
                 int(protocolo::Situacion::RespondidaEnOtra));
        const QString rehuso = protocolo::rehuso_por_reclamo("uno", reclamo, otra);
        QVERIFY2(rehuso.contains("su respuesta llegó pero no se pudo guardar"), qPrintable(rehuso));

        QCOMPARE(env.fixture.exec("AMPARO", "drop trigger bloqueo"), QString());
        TEnvioWS envio(env.objetos());
        envio.explico_reclamos();
        QCOMPARE(solicitudCampo(env, "enviando_por", code), QString("<NULL>"));
        QCOMPARE(resultado(env, code), QString("3/120/"));
        QCOMPARE(env.relay.requests().size(), 1);
    }

    void respuestaQueNoSeAnota_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("muere"); // killed before the store, else the store commits
        const QString e = testenv::currentEngine();
        QTest::newRow("the store commits") << e << false;
        QTest::newRow("killed before the store") << e << true;
    }
    // The journal cannot take the accepted answer (its disk full for that write). When the
    // store then commits, the user is told of the write that failed; when the program is
    // killed first, the next start holds the request and names the kept copy of the answer.
    void respuestaQueNoSeAnota() {
        QFETCH(QString, engine);
        QFETCH(bool, muere);
        Entorno env(engine);
        QVERIFY(env.ok());
        vacioLaEstacion();
        const int code = unaQueSeNumera(env);
        certificadoPem();
        if (muere) {
            QCOMPARE(matoAlLlegar(argumentos("respondida", {code}), "respondida",
                                  {"AMPARO_DIARIO_LLENO_AL_RESPONDER=1"}),
                     QString());
            const QString mensaje = solicitudCampo(env, "mensaje", code);
            env.amparo->uso_estacion(estacion());
            TEnvioWS reanudado(env.objetos());
            const QString dicho = reanudado.explico_reclamos(true).avisos.join('\n');
            QVERIFY2(dicho.contains("La solicitud uno se envió a la DNA") &&
                         dicho.contains(QString("su respuesta quedó guardada en %1/AMPARO_%2_%3_")
                                            .arg(protocolo::carpeta_de_respuestas())
                                            .arg(code)
                                            .arg(mensaje)),
                     qPrintable(dicho));
            QVERIFY(env.amparo->reclamo_de(code).existe());
        } else {
            RecordingDialogs dialogs;
            env.amparo->uso_estacion(estacion());
            QVERIFY(preparo_certificado(env.objetos()));
            std::optional<LimiteDeArchivo> lleno;
            TEnvioWS envio(env.objetos());
            envio.tras_etapa = [&](TEnvioWS::Etapa e) {
                if (e == TEnvioWS::Etapa::Publicada)
                    lleno.emplace(QFileInfo(env.amparo->estacion().diario().archivo()).size());
                if (e == TEnvioWS::Etapa::Respondida)
                    lleno.reset();
            };
            envio.comienzo();
            const TEnvioWS::Resultado r = envio.envio(code);
            QVERIFY2(!r.fallo, qPrintable(r.mensaje));
            QCOMPARE(resultado(env, code), QString("3/120/"));
            QVERIFY2(dialogs.errors.join('\n').contains("No se pudo anotar la respuesta de la DNA "
                                                        "a la solicitud uno en el diario"),
                     qPrintable(dialogs.errors.join('\n')));
        }
        QCOMPARE(env.relay.requests().size(), 1);
    }

    void hechoQueNoSeAnota_data() { testenv::addEngineColumn(); }
    // The journal cannot take the word that a send is over after its outcome committed: the
    // user is told; the outcome stays, and nothing is said or posted of it again.
    void hechoQueNoSeAnota() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        vacioLaEstacion();
        const int code = unaQueSeNumera(env);
        RecordingDialogs dialogs;
        env.amparo->uso_estacion(estacion());
        QVERIFY(preparo_certificado(env.objetos()));
        {
            std::optional<LimiteDeArchivo> lleno;
            TEnvioWS envio(env.objetos());
            envio.tras_etapa = [&](TEnvioWS::Etapa e) {
                if (e == TEnvioWS::Etapa::Guardada)
                    lleno.emplace(QFileInfo(env.amparo->estacion().diario().archivo()).size());
                if (e == TEnvioWS::Etapa::Cerrada)
                    lleno.reset();
            };
            envio.comienzo();
            const TEnvioWS::Resultado r = envio.envio(code);
            QVERIFY2(!r.fallo, qPrintable(r.mensaje));
        }
        QVERIFY2(dialogs.errors.join('\n').contains("No se pudo anotar en el diario de envíos de "
                                                    "esta estación que el envío de la solicitud "
                                                    "uno terminó"),
                 qPrintable(dialogs.errors.join('\n')));
        QCOMPARE(resultado(env, code), QString("3/120/"));
        env.amparo->uso_estacion(estacion());
        TEnvioWS reanudado(env.objetos());
        QCOMPARE(reanudado.explico_reclamos(true).avisos.filter("solicitud uno"), QStringList());
        QCOMPARE(env.relay.requests().size(), 1);
    }
};

QTEST_MAIN(TestEnvioPruebaDelDiario)
#include "tst_EnvioSolicitudes_prueba.moc"
