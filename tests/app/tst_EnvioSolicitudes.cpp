// The send logic against a loopback relay on both engines: the answer cases as stored rows,
// failures that store nothing, the "?" replacement, the capture files, the certificate step.
#include "ArchivoPrivado.h"
#include "Comando.h"
#include "DiarioDeEnvios.h"
#include "EnvioFixture.h"
#include "LimiteDeArchivo.h"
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

using Items = QList<QPair<QString, bool>>;

// The transaction numbers of the documents posted so far, in order.
QStringList transacciones(const LoopbackHttpServer& relay) {
    static const QRegularExpression re(QStringLiteral("<NroTransaccion>([^<]*)</NroTransaccion>"));
    QStringList out;
    for (const auto& r : relay.requests())
        out << re.match(QString::fromLatin1(documentoPublicado(r))).captured(1);
    return out;
}

// Another connection to the request database, to take rows from the send's; on MariaDB the
// send then gives up waiting for a row after a second.
std::unique_ptr<DBConn> otraConexion(Entorno& env) {
    if (env.fixture.isMariaDb() &&
        !QSqlQuery(env.db->SqlDatabase()).exec("set session innodb_lock_wait_timeout=1"))
        return nullptr;
    return testenv::openConnection(QStringLiteral("AMPARO"));
}

// Builds documents as the send does; once the document of request `tras` is built, another
// connection takes the row of request `fila` and holds it until rolled back.
std::function<QString(TSolAmparo&)> tomaFilaTras(DBConn* otra, int tras, int fila) {
    return [=](TSolAmparo& a) {
        const QString d = a.DAE();
        if (a.codigo == tras) {
            otra->StartTransaction();
            QSqlQuery(otra->SqlDatabase())
                .exec(QString("update AMP00001 set estado=estado where codigo=%1").arg(fila));
        }
        return d;
    };
}

// A column of a stored request, as text.
QString solicitudCampo(Entorno& env, const char* columna, int codigo) {
    return env.valor(QString("select %1 from AMP00001 where codigo=%2").arg(columna).arg(codigo));
}

// Another program's transaction on the MariaDB server, in a thread of its own: it takes row
// `codigo` of AMP00001, waits until the connection `id` waits for a lock, then runs `despues`
// and commits. Having first written many rows, it is the heavier of the two when they meet in
// a deadlock, which the server breaks by undoing the other.
class TomaFila {
public:
    TomaFila(int codigo, const QString& id, const QString& despues)
        : m_hilo([=, this] { corro(codigo, id, despues); }) {
        // The row is taken before the send goes on.
        std::unique_lock<std::mutex> l(m_m);
        m_cv.wait(l, [this] { return m_tomada; });
    }
    ~TomaFila() { termino(); }
    TomaFila(const TomaFila&) = delete;
    TomaFila& operator=(const TomaFila&) = delete;
    // Its failure, empty when there was none, once it ended.
    QString termino() {
        if (m_hilo.joinable())
            m_hilo.join();
        return m_error;
    }

private:
    void corro(int codigo, const QString& id, const QString& despues) {
        const QString nombre = QStringLiteral("toma_fila");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), nombre);
            db.setDatabaseName(QStringLiteral("AMPARO"));
            db.setUserName(QLatin1String(kDefaultDbUser));
            db.setPassword(QLatin1String(kDefaultDbPassword));
            m_error = corro(db, codigo, id, despues);
            tomada();
            db.close();
        }
        QSqlDatabase::removeDatabase(nombre);
    }
    void tomada() {
        std::lock_guard<std::mutex> l(m_m);
        m_tomada = true;
        m_cv.notify_all();
    }
    QString corro(QSqlDatabase& db, int codigo, const QString& id, const QString& despues) {
        if (!db.open())
            return db.lastError().text();
        QSqlQuery q(db);
        QStringList peso;
        for (int i = 0; i < 300; ++i)
            peso << QString::number(i);
        if (!db.transaction() || !q.exec("insert into PESO values (" + peso.join("),(") + ")") ||
            !q.exec(QString("select codigo from AMP00001 where codigo=%1 for update").arg(codigo)))
            return q.lastError().text();
        q.finish();
        tomada();
        // The other connection runs a statement on the row: it waits for this one's lock.
        bool espera = false;
        QString falla;
        for (int i = 0; i < 1500 && !espera; ++i) {
            QSqlQuery w(db);
            if (!w.exec(QString("select count(*) from information_schema.PROCESSLIST where ID=%1 "
                                "and INFO like '%AMP00001%where codigo=%2%'")
                            .arg(id)
                            .arg(codigo)))
                falla = w.lastError().text();
            espera = w.next() && w.value(0).toInt() > 0;
            if (!espera)
                QThread::msleep(20);
        }
        if (!espera) {
            db.rollback();
            return "the connection " + id + " never waited for the row " + falla;
        }
        if (!q.exec(despues)) {
            const QString e = q.lastError().text();
            db.rollback();
            return e;
        }
        return db.commit() ? QString() : db.lastError().text();
    }

    QString m_error;
    std::mutex m_m;
    std::condition_variable m_cv;
    bool m_tomada = false;
    std::thread m_hilo; // last: it starts once the rest is made
};

int modo(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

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
        QTest::newRow("only the declaration's") << "<?xml version=\"1.0\"?>\r\n<a b=\"c\">d</a>"
                                                << "<?xml version=\"1.0\"?>\r\n<a b=\"c\">d</a>";
        QTest::newRow("no question mark") << "<a>b</a>"
                                          << "<a>b</a>";
        QTest::newRow("unclosed declaration") << "<?xml version=\"1.0\"<a>b</a>"
                                              << "<?xml version=\"1.0\"<a>b</a>";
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
        QCOMPARE(r.nroAmparo, qint64(nroDespues));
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

    // An error answer with a long type and texts outside the Basic Multilingual Plane (sent as
    // character references, as the ISO-8859-1 answer must) is stored whole.
    void respuestaLargaFueraDelBmp_data() { testenv::addEngineColumn(); }
    void respuestaLargaFueraDelBmp() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 9, 0);
        Elemento e = error("104", "DESCRIPCION", "AYUDA");
        e.tipo = "Validaci&#243;n &#128512; " + QString(300, QChar('T'));
        QByteArray answer = respuesta({e});
        answer.replace("DESCRIPCION", "Falta &#128512; y &#131072; en el dato");
        answer.replace("AYUDA", "Ayuda &#131072;");
        env.relay.answer(200, answer);
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QCOMPARE(envio.envio(code).respuesta, QString("Con Errores"));
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString cjk = QString::fromUtf8("\xF0\xA0\x80\x80");
        const QString tipo = QString::fromUtf8("Validación ") + emoji + ' ' + QString(300, 'T');
        QCOMPARE(env.valor("select texto from AMP00006"),
                 "Falta " + emoji + " y " + cjk + " en el dato");
        QCOMPARE(env.valor("select tipo from AMP00006"), tipo.left(kAnchoTipoError));
        QCOMPARE(env.valor("select ayuda from AMP00008"), "Ayuda " + cjk);
        QCOMPARE(env.valor("select estado from AMP00001 where codigo=" + QString::number(code)),
                 QString("4"));
    }

    // The authority's numbers run past an integer: a twelve-digit customs number is stored and
    // read back whole.
    void numeroDnaLargo_data() { testenv::addEngineColumn(); }
    void numeroDnaLargo() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 9, 0);
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "999999999999"}})}));
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        const TEnvioWS::Resultado r = envio.envio(code);
        QVERIFY2(!r.fallo, qPrintable(r.mensaje));
        QCOMPARE(r.nroAmparo, Q_INT64_C(999999999999));
        QCOMPARE(env.valor("select YSaNroId from AMP00001 where codigo=" + QString::number(code)),
                 QString("999999999999"));
        TSolAmparo leida(env.db.get(), env.db.get());
        QVERIFY(leida.Cargo(code));
        QCOMPARE(leida.YSaNroId, Q_INT64_C(999999999999));
    }

    // A customs number that the request cannot hold is refused, not stored cut down.
    void numeroDnaDemasiadoGrande_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("numero");
        QTest::newRow("twenty digits") << testenv::currentEngine() << "99999999999999999999";
        QTest::newRow("64-bit limit") << testenv::currentEngine() << "9223372036854775807";
    }
    void numeroDnaDemasiadoGrande() {
        QFETCH(QString, engine);
        QFETCH(QString, numero);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 9, 0);
        env.relay.answer(200, respuesta({aceptado({{"NRO_SA", numero}})}));
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        try {
            envio.envio(code);
            QFAIL("a customs number too large was taken");
        } catch (const std::exception& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(numero), e.what());
        }
        QCOMPARE(env.valor("select estado from AMP00001 where codigo=" + QString::number(code)),
                 QString("9"));
        QCOMPARE(env.valor("select YSaNroId from AMP00001 where codigo=" + QString::number(code)),
                 QString("0"));
        // Kept pending, it is told once more at the next send and then no longer stops one.
        QCOMPARE(envio.termino_envios_anteriores().filter(numero).size(), 1);
        QCOMPARE(envio.termino_envios_anteriores().filter(numero), QStringList());
        QCOMPARE(env.valor("select count(*) from AMP00001 where enviando_por is not null"),
                 QString("1"));
    }

    void sentenciasSinImportarItems_data() { testenv::addEngineColumn(); }
    void sentenciasSinImportarItems();
    void numerosDeMensajeSeguidos_data() { testenv::addEngineColumn(); }
    void numerosDeMensajeSeguidos();
    void contadorBloqueadoNoCuestaLaRespuesta_data() { testenv::addEngineColumn(); }
    void contadorBloqueadoNoCuestaLaRespuesta();

    void muchosErroresJuntos_data() { testenv::addEngineColumn(); }
    void muchosErroresJuntos();
    void variasDeUnaVez_data() { testenv::addEngineColumn(); }
    void variasDeUnaVez();
    void yaGuardadaSoloComoLaDejaLaRespuesta_data();
    void yaGuardadaSoloComoLaDejaLaRespuesta();
    void eliminadaConRespuestaPendiente_data() { testenv::addEngineColumn(); }
    void eliminadaConRespuestaPendiente();
    void paradaRealTrasGuardadoQueFalla_data();
    void paradaRealTrasGuardadoQueFalla();
    void variasConGuardadoQueFalla_data();
    void variasConGuardadoQueFalla();
    void fallaAlArmarLaSiguiente_data() { testenv::addEngineColumn(); }
    void fallaAlArmarLaSiguiente();
    void documentoQueNoSeArma_data() { testenv::addEngineColumn(); }
    void documentoQueNoSeArma();
    void armadoQueFallaTrasReclamar_data() { testenv::addEngineColumn(); }
    void armadoQueFallaTrasReclamar();
    void noSeGuardaNadaMasSePublica_data() { testenv::addEngineColumn(); }
    void noSeGuardaNadaMasSePublica();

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
    void otroNombreDeMaquina_data() { testenv::addEngineColumn(); }
    void otroNombreDeMaquina();
    void diarioQueNoSeEscribe_data() { testenv::addEngineColumn(); }
    void diarioQueNoSeEscribe();
    void erroresDeUnaRetenida_data() { testenv::addEngineColumn(); }
    void erroresDeUnaRetenida();
    void guardadoConEsperaAcotada_data() { testenv::addEngineColumn(); }
    void guardadoConEsperaAcotada();
    void pendienteQueNoSeGuarda_data() { testenv::addEngineColumn(); }
    void pendienteQueNoSeGuarda();
    void paradaReal_data();
    void paradaReal();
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

    // Three waiting requests, the middle one with a value another system wrote by SQL: one
    // its document cannot carry is not posted, takes no message number and keeps no claim,
    // and its row says which field of which item holds what; the send goes on with the next.
    // A date in another form that names a day goes out as that day.
    void valorGuardadoPorOtroSistema_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QStringList>("guardado"); // %1: the request's code
        QTest::addColumn<QString>("rechazo");      // the row's answer, empty when posted
        QTest::addColumn<QString>("enDocumento");  // what the posted document then carries
        const QString e = testenv::currentEngine();
        const bool mariadb = e == QLatin1String("mariadb");
        // Another system's columns take a date in its own form.
        const QString fechaAncha = mariadb
                                       ? QStringLiteral("alter table AMP00001 modify YSaFecIngre "
                                                        "varchar(19)")
                                       : QStringLiteral("select 1");
        const auto caso = [&e](const char* nombre, const QStringList& guardado,
                               const QString& rechazo, const QString& enDocumento = QString()) {
            QTest::newRow(qPrintable(e + ": " + nombre)) << e << guardado << rechazo << enDocumento;
        };
        caso("quantity 1e308", {"update AMP00002 set cantidad=1e308 where codigo=%1"},
             "No se envió: la cantidad del ítem 1 es 1e+308, que no cabe en su campo del "
             "documento");
        caso("FOB -1e300", {"update AMP00002 set fob=-1e300 where codigo=%1"},
             "No se envió: el valor FOB del ítem 1 es -1e+300, que no cabe en su campo del "
             "documento");
        caso("negative quantity", {"update AMP00002 set cantidad=-5 where codigo=%1"},
             "No se envió: la cantidad del ítem 1 es -5, que es negativa");
        caso("negative customs number", {"update AMP00001 set YSaNroId=-5 where codigo=%1"},
             "No se envió: el número de amparo es -5, que es negativo");
        caso("negative movement", {"update AMP00002 set movimiento=-1001 where codigo=%1"},
             "No se envió: el número de movimiento del ítem 1 es -1001, que es negativo");
        caso("negative year", {"update AMP00002 set ano=-2024 where codigo=%1"},
             "No se envió: el año del movimiento del ítem 1 es -2024, que es negativo");
        caso("image of 17 digits",
             {"update AMP00001 set YSaNroIma=10000000000000000 where codigo=%1"},
             "No se envió: el número de imagen del certificado de origen es 10000000000000000, "
             "que no es un número entero de hasta 15 cifras");
        caso("entry date that is no date",
             {fechaAncha, "update AMP00001 set YSaFecIngre='ayer' where codigo=%1"},
             "No se envió: la fecha de ingreso de la mercadería a régimen suspensivo es \"ayer\", "
             "que no es una fecha válida");
        caso("entry date NULL", {"update AMP00001 set YSaFecIngre=NULL where codigo=%1"},
             "No se envió: la fecha de ingreso de la mercadería a régimen suspensivo es una "
             "fecha sin poner, que no es una fecha válida");
        const QString factura =
            "insert into AMP00003 (codigo, orden, factura, fecha, imagen) values (%1, 0, 'F-1', ";
        caso("invoice date that is no date", {factura + "'ayer', 5)"},
             "No se envió: la fecha de la factura 1 es \"ayer\", que no es una fecha válida");
        caso("invoice image of 16 digits", {factura + "'20240301', 3000000000000000)"},
             "No se envió: el número de imagen de la factura 1 es 3000000000000000, que no es un "
             "número entero de hasta 15 cifras");
        caso("bill date that is no date",
             {"insert into AMP00004 (codigo, orden, tipo_transp, fecha_manif, imagen) values (%1, "
              "0, 1, 'ayer', 5)"},
             "No se envió: la fecha de arribo del conocimiento 1 es \"ayer\", que no es una fecha "
             "válida");
        // What the editor and its dialogs refuse, and what the document would carry otherwise.
        const QString imagenCero = QStringLiteral(
            "No se envió: el número de imagen del certificado de origen es 0, que no es mayor "
            "que 0");
        caso("certificate image 0", {"update AMP00001 set YSaNroIma=0 where codigo=%1"},
             imagenCero);
        caso("certificate image empty",
             {mariadb ? QStringLiteral("update AMP00001 set YSaNroIma=NULL where codigo=%1")
                      : QStringLiteral("update AMP00001 set YSaNroIma='' where codigo=%1")},
             mariadb ? imagenCero
                     : QStringLiteral("No se envió: el número de imagen del certificado de origen "
                                      "es \"\", que no es un número entero de hasta 15 cifras"));
        if (!mariadb)
            caso("certificate image as text",
                 {"update AMP00001 set YSaNroIma='doce' where codigo=%1"},
                 "No se envió: el número de imagen del certificado de origen es \"doce\", que no "
                 "es un número entero de hasta 15 cifras");
        if (!mariadb)
            caso("movement as text", {"update AMP00002 set movimiento='mil' where codigo=%1"},
                 "No se envió: el número de movimiento del ítem 1 es \"mil\", que no es un número "
                 "entero de hasta 15 cifras");
        // Whole numbers that another system stored as what the column's type reads as another
        // number; the server's typed columns hold them once that system made them text.
        const auto enTexto = [mariadb](const char* tabla, const char* columna) {
            return mariadb ? QString("alter table %1 modify %2 varchar(20)").arg(tabla, columna)
                           : QStringLiteral("select 1");
        };
        const QString noEntero =
            QStringLiteral("No se envió: %1 es %2, que no es un número entero");
        caso("item year 12.5",
             {enTexto("AMP00002", "ano"), "update AMP00002 set ano='12.5' where codigo=%1"},
             noEntero.arg("el año del movimiento del ítem 1", "12.5"));
        caso("item year as a word",
             {enTexto("AMP00002", "ano"), "update AMP00002 set ano='dos mil' where codigo=%1"},
             noEntero.arg("el año del movimiento del ítem 1", "\"dos mil\""));
        caso("item year past an integer",
             {enTexto("AMP00002", "ano"), "update AMP00002 set ano='4294969320' where codigo=%1"},
             "No se envió: el año del movimiento del ítem 1 es 4294969320, que no cabe en un "
             "número entero");
        caso("unit 12.5",
             {enTexto("AMP00002", "uc"), "update AMP00002 set uc='12.5' where codigo=%1"},
             noEntero.arg("la unidad comercial del ítem 1", "12.5"));
        caso("item number 12.5",
             {enTexto("AMP00002", "item"), "update AMP00002 set item='12.5' where codigo=%1"},
             noEntero.arg("el número de ítem del ítem 1", "12.5"));
        caso("country 12.5",
             {enTexto("AMP00001", "YSaPaiEnEm"),
              "update AMP00001 set YSaPaiEnEm='12.5' where codigo=%1"},
             noEntero.arg("el país de la entidad emisora", "12.5"));
        const QString conocimiento =
            "insert into AMP00004 (codigo, orden, tipo_transp, fecha_manif, imagen, aduanadua, "
            "anodua, numerodua) values (%1, 0, ";
        caso("transport type 12.5",
             {enTexto("AMP00004", "tipo_transp"), conocimiento + "'12.5', '20240101', 5, 0, 0, 0)"},
             noEntero.arg("el tipo de transporte del conocimiento 1", "12.5"));
        caso(
            "DUA number of a bill 12.5",
            {enTexto("AMP00004", "numerodua"), conocimiento + "1, '20240101', 5, 1, 2023, '12.5')"},
            noEntero.arg("el número del DUA del conocimiento 1", "12.5"));
        caso(
            "DUA number of an item as a word",
            {enTexto("AMP00007", "numero"),
             "insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, item) values (%1, "
             "0, 0, 1, 2023, 'doce', 1)"},
            noEntero.arg("el número del DUA 1 del ítem 1", "\"doce\""));
        // A quantity with more decimals than the document carries would go out as another.
        caso("quantity of 0.1234567", {"update AMP00002 set cantidad=0.1234567 where codigo=%1"},
             "No se envió: la cantidad del ítem 1 es 0.1234567, que el documento llevaría como "
             "0.123");
        caso("quantity of 1e-320", {"update AMP00002 set cantidad=1e-320 where codigo=%1"},
             "No se envió: la cantidad del ítem 1 es 1e-320, que el documento llevaría como 0.000");
        if (!mariadb)
            caso("certificate image 1e-320",
                 {"update AMP00001 set YSaNroIma=1e-320 where codigo=%1"},
                 "No se envió: el número de imagen del certificado de origen es 1e-320, que no es "
                 "un número entero de hasta 15 cifras");
        caso("no address of the issuing entity",
             {"update AMP00001 set YSaDirEnEm='' where codigo=%1"},
             "No se envió: falta la dirección de la entidad emisora");
        caso("invoice without number",
             {"insert into AMP00003 (codigo, orden, factura, fecha, imagen) values (%1, 0, '', "
              "'20240301', 5)"},
             "No se envió: el número de la factura 1 es \"\", que no es un número de factura");
        caso("customs number of 16 digits",
             {"update AMP00001 set YSaNroId=1000000000000000 where codigo=%1"},
             "No se envió: el número de amparo es 1000000000000000, que tiene más de 15 cifras");
        caso("quantity of 0.000001", {"update AMP00002 set cantidad=0.000001 where codigo=%1"},
             "No se envió: la cantidad del ítem 1 es 0.000001, que el documento llevaría como "
             "0.000");
        caso("movement 0", {"update AMP00002 set movimiento=0 where codigo=%1"},
             "No se envió: el número de movimiento del ítem 1 es 0, que no es mayor que 0");
        caso("NUL inside an item description",
             {mariadb ? QStringLiteral("update AMP00002 set den_comercial=concat('Merca', "
                                       "char(0), 'deria') where codigo=%1")
                      : QStringLiteral("update AMP00002 set den_comercial='Merca'||char(0)||"
                                       "'deria' where codigo=%1")},
             "No se envió: la descripción del ítem 1 contiene un carácter nulo, que el documento "
             "no puede llevar");
        caso("entry date as yyyy-MM-dd",
             {fechaAncha, "update AMP00001 set YSaFecIngre='2024-03-15' where codigo=%1"}, "",
             "<IngresoRegimenSuspensivo>2024-03-15</IngresoRegimenSuspensivo>");
        if (mariadb)
            caso("entry date in a date column",
                 {"alter table AMP00001 modify YSaFecIngre date",
                  "update AMP00001 set YSaFecIngre='2024-03-15' where codigo=%1"},
                 "", "<IngresoRegimenSuspensivo>2024-03-15</IngresoRegimenSuspensivo>");
        caso("item year 0", {"update AMP00002 set ano=0 where codigo=%1"},
             "No se envió: el año del movimiento del ítem 1 es 0, que no es mayor que 0");
        caso("invoice image 0", {factura + "'20240301', 0)"},
             "No se envió: el número de imagen de la factura 1 es 0, que no es mayor que 0");
        if (mariadb)
            return;
        // Numbers too large or too small for their field, quoted in their shortest exact form.
        caso("customs number 1e300", {"update AMP00001 set YSaNroId=1e300 where codigo=%1"},
             "No se envió: el número de amparo es 1e+300, que tiene más de 15 cifras");
        caso("item year 1e300", {"update AMP00002 set ano=1e300 where codigo=%1"},
             "No se envió: el año del movimiento del ítem 1 es 1e+300, que no cabe en un número "
             "entero");
        caso("item year 1e-320", {"update AMP00002 set ano=1e-320 where codigo=%1"},
             "No se envió: el año del movimiento del ítem 1 es 1e-320, que no es un número "
             "entero");
        // Every number column the document carries holding a NUL inside its digits, which the
        // engine's driver reads as the digits before it; a quantity and an amount as a word or
        // an empty text, which it reads as 0.
        const QString dua = "insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, "
                            "item) values (%1, 0, 0, 1, 2023, 12, 1)";
        const QString conocimientoValido =
            "insert into AMP00004 (codigo, orden, tipo_transp, tipo_manif, nro_manif, depo_manif, "
            "fecha_manif, conoc_dna, conocimiento, imagen, numerodua, anodua, aduanadua) values "
            "(%1, 0, 1, 0, 'MAN1', '1650', '20240101', 0, 'BL-1', 6, 12, 2023, 1)";
        const QString conNulo = QStringLiteral("'1'||char(0)||'2'");
        const QString nuloCitado = QStringLiteral("\"1") + QChar(0x2400) + "2\"";
        const char* entero = "no es un número entero";
        const char* imagen15 = "no es un número entero de hasta 15 cifras";
        const struct {
            const char* tabla;
            const char* columna;
            const char* nombre;
            const char* porque;
        } campos[]{
            {"AMP00001", "YSaNroIma", "el número de imagen del certificado de origen", imagen15},
            {"AMP00001", "YSaNroId", "el número de amparo", entero},
            {"AMP00001", "YSaPaiEnEm", "el país de la entidad emisora", entero},
            {"AMP00002", "movimiento", "el número de movimiento del ítem 1", imagen15},
            {"AMP00002", "ano", "el año del movimiento del ítem 1", entero},
            {"AMP00002", "cantidad", "la cantidad del ítem 1", "no es un número"},
            {"AMP00002", "fob", "el valor FOB del ítem 1", "no es un número"},
            {"AMP00002", "uc", "la unidad comercial del ítem 1", entero},
            {"AMP00002", "item", "el número de ítem del ítem 1", entero},
            {"AMP00007", "aduana", "la aduana del DUA 1 del ítem 1", entero},
            {"AMP00007", "ano", "el año del DUA 1 del ítem 1", entero},
            {"AMP00007", "numero", "el número del DUA 1 del ítem 1", entero},
            {"AMP00007", "item", "el ítem del DUA 1 del ítem 1", entero},
            {"AMP00003", "imagen", "el número de imagen de la factura 1", imagen15},
            {"AMP00004", "tipo_transp", "el tipo de transporte del conocimiento 1", entero},
            {"AMP00004", "tipo_manif", "el tipo de manifiesto del conocimiento 1", entero},
            {"AMP00004", "conoc_dna", "el número de conocimiento de la DNA del conocimiento 1",
             entero},
            {"AMP00004", "aduanadua", "la aduana del DUA del conocimiento 1", entero},
            {"AMP00004", "anodua", "el año del DUA del conocimiento 1", entero},
            {"AMP00004", "numerodua", "el número del DUA del conocimiento 1", entero},
            {"AMP00004", "imagen", "el número de imagen del conocimiento 1", imagen15}};
        for (const auto& c : campos) {
            QList<QPair<QString, QString>> valores{{"NUL", conNulo}};
            if (QByteArray(c.columna) == "cantidad" || QByteArray(c.columna) == "fob")
                valores << qMakePair(QString("word"), QString("'abc'"))
                        << qMakePair(QString("empty text"), QString("''"));
            for (const auto& [que, literal] : valores) {
                QStringList guardado;
                if (QByteArray(c.tabla) == "AMP00007")
                    guardado << dua;
                else if (QByteArray(c.tabla) == "AMP00004")
                    guardado << conocimientoValido;
                else if (QByteArray(c.tabla) == "AMP00003")
                    guardado << factura + "'20240301', 5)";
                guardado << QString("update %1 set %2=%3 where codigo=")
                                    .arg(c.tabla, c.columna, literal) +
                                "%1";
                const QString citado = literal == conNulo ? nuloCitado
                                       : literal == "''"  ? QStringLiteral("\"\"")
                                                          : QStringLiteral("\"abc\"");
                caso(qPrintable(QString("%1 %2.%3").arg(que, c.tabla, c.columna)), guardado,
                     QStringLiteral("No se envió: %1 es %2, que %3")
                         .arg(QString::fromUtf8(c.nombre), citado, QString::fromUtf8(c.porque)));
            }
        }
    }
    void valorGuardadoPorOtroSistema() {
        QFETCH(QString, engine);
        QFETCH(QStringList, guardado);
        QFETCH(QString, rechazo);
        QFETCH(QString, enDocumento);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int uno = env.solicitud("uno", 9, 0);
        const int dos = env.solicitud("dos", 9, 0);
        const int tres = env.solicitud("tres", 9, 0);
        for (const QString& sql : std::as_const(guardado))
            QCOMPARE(env.fixture.exec("AMPARO", sql.arg(dos)), QString());
        const QString antes = solicitudCampo(env, "estado", dos) + "/" +
                              solicitudCampo(env, "mensaje", dos) + "/" +
                              solicitudCampo(env, "YSaTipReg", dos);
        env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "101"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "102"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "103"}})})}});
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QStringList respuestas;
        envio.envio({uno, dos, tres}, [&](qsizetype i, const TEnvioWS::Resultado& r) {
            respuestas << QString("%1:%2").arg(i).arg(r.respuesta);
        });
        if (rechazo.isEmpty()) {
            QCOMPARE(respuestas, (QStringList{"0:Operación exitosa", "1:Operación exitosa",
                                              "2:Operación exitosa"}));
            QCOMPARE(env.relay.requests().size(), 3);
            QVERIFY2(documentoPublicado(env.relay.requests()[1]).contains(enDocumento.toLatin1()),
                     documentoPublicado(env.relay.requests()[1]).constData());
            return;
        }
        QCOMPARE(respuestas,
                 (QStringList{"0:Operación exitosa", "1:" + rechazo, "2:Operación exitosa"}));
        // The two others went out with the numbers that follow each other.
        QCOMPARE(transacciones(env.relay), (QStringList{"MVD0000000001", "MVD0000000002"}));
        QCOMPARE(env.valor("select mensaje from AMP00005"), QString("2"));
        QVERIFY(!documentoPublicado(env.relay.requests()[0]).contains("CO-dos"));
        QVERIFY(!documentoPublicado(env.relay.requests()[1]).contains("CO-dos"));
        // Nothing of the refused one changed: no number, no claim, still waiting.
        QCOMPARE(solicitudCampo(env, "estado", dos) + "/" + solicitudCampo(env, "mensaje", dos) +
                     "/" + solicitudCampo(env, "YSaTipReg", dos),
                 antes);
        QCOMPARE(solicitudCampo(env, "YSaNroId", tres), QString("102"));
    }

    void valorRaroReclamadaDeAntemano_data() { testenv::addEngineColumn(); }
    // A send of five: the fourth is claimed with the outcome of the first, before it is built,
    // and then found holding a value its document cannot carry. The claim is given back and its
    // number goes to the fifth, so the documents posted carry numbers that follow each other.
    void valorRaroReclamadaDeAntemano() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        QList<int> codigos;
        for (const char* n : {"uno", "dos", "tres", "cuatro", "cinco"})
            codigos << env.solicitud(n, 9, 0);
        QCOMPARE(env.fixture.exec(
                     "AMPARO",
                     QString("update AMP00002 set cantidad=-1 where codigo=%1").arg(codigos[3])),
                 QString());
        const QString antes = solicitudCampo(env, "mensaje", codigos[3]);
        env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "101"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "102"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "103"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "105"}})})}});
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QStringList filas;
        envio.envio(codigos, [&](qsizetype i, const TEnvioWS::Resultado& r) {
            filas << QString("%1:%2").arg(i).arg(r.respuesta);
        });
        QCOMPARE(filas,
                 (QStringList{"0:Operación exitosa", "1:Operación exitosa", "2:Operación exitosa",
                              "3:No se envió: la cantidad del ítem 1 es -1, que es negativa",
                              "4:Operación exitosa"}));
        QCOMPARE(transacciones(env.relay),
                 (QStringList{"MVD0000000001", "MVD0000000002", "MVD0000000003", "MVD0000000004"}));
        QCOMPARE(env.valor("select mensaje from AMP00005"), QString("4"));
        // It holds no message number, as before the send (a claim given back writes 0 for none).
        QCOMPARE(solicitudCampo(env, "mensaje", codigos[3]).toInt(), antes.toInt());
        QCOMPARE(solicitudCampo(env, "estado", codigos[3]), QString("9"));
        QVERIFY(!envio.reclamadas().contains(codigos[3]));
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
        QTest::addColumn<bool>("deVarias"); // the first of a send of two
        const QString engine = testenv::currentEngine();
        for (const bool varias : {false, true}) {
            const auto fila = [&](const char* nombre) -> QTestData& {
                return QTest::newRow(
                    qPrintable(QString(nombre) + (varias ? " (send of two)" : "")));
            };
            fila("not XML") << engine << 0 << "La respuesta no es un documento XML válido"
                            << varias;
            fila("relay down") << engine << 1 << "No se pudo enviar la solicitud uno" << varias;
            fila("status 500") << engine << 2 << "No se pudo enviar la solicitud uno" << varias;
            fila("unknown external signer")
                << engine << 3 << "No se pudo firmar la solicitud uno" << varias;
            fila("no relay configured")
                << engine << 4 << "No se pudo enviar la solicitud uno" << varias;
            fila("upload signer answers an error text")
                << engine << 5 << "No se pudo firmar la solicitud uno: El firmador externo 3"
                << varias;
        }
    }
    void fallas() {
        QFETCH(QString, engine);
        QFETCH(int, caso);
        QFETCH(QString, mensaje);
        QFETCH(bool, deVarias);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 9, 0);
        const int dos = env.solicitud("dos", 9, 0);
        env.amparo->Cargo(code);
        env.amparo->agrego_error(code, 1, "S", 7, "error anterior", "", "D", 0);
        std::unique_ptr<LoopbackHttpServer> caido;
        std::unique_ptr<LoopbackHttpServer> firmador;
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
        case 5:
            firmador = std::make_unique<LoopbackHttpServer>();
            firmador->answer(200, "ERROR: el certificado del firmador esta vencido");
            env.configuracion->usar_firmador_externo = true;
            env.configuracion->Id_firmador_externo = 3;
            env.configuracion->Addr_firmador_externo = firmador->url("/firmar");
            break;
        }
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        TEnvioWS::Resultado r;
        if (deVarias) {
            // The send stops at the first: the second is neither posted nor reported.
            QList<qsizetype> vistas;
            envio.envio({code, dos}, [&](qsizetype i, const TEnvioWS::Resultado& x) {
                vistas << i;
                r = x;
            });
            QCOMPARE(vistas, QList<qsizetype>{0});
            for (const LoopbackHttpServer::Request& q : env.relay.requests())
                QVERIFY(!documentoPublicado(q).contains("CO-dos"));
            QCOMPARE(solicitudCampo(env, "estado", dos), QString("9"));
        } else {
            r = envio.envio(code);
        }
        QVERIFY(r.cargado);
        QVERIFY(r.fallo);
        QVERIFY2(r.mensaje.startsWith(mensaje), qPrintable(r.mensaje));
        QCOMPARE(r.nroAmparo, qint64(-1));
        // Nothing interpreted: state, number and the stored error lines stay.
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("9"));
        QCOMPARE(env.valor(QString("select texto from AMP00006 where codigo=%1").arg(code)),
                 QString("error anterior"));
        if (caso == 3 || caso == 5)
            QCOMPARE(env.relay.requests().size(), 0);
        // In a send of two the second document may be signed before the first one fails.
        if (caso == 5 && !deVarias)
            QCOMPARE(firmador->requests().size(), 1);
        if (caso == 5)
            QVERIFY(!firmador->requests().isEmpty());
    }

    // A SOAP signer that gives back the document unsigned: nothing is posted.
    void firmadorSoapSinFirma_data() { testenv::addEngineColumn(); }
    void firmadorSoapSinFirma() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 3, 4400);
        QVERIFY(env.amparo->Cargo(code));
        LoopbackHttpServer firmador;
        TEnvioImagenWS envio(env.objetos());
        envio.armo_documento = [](TSolAmparo&, qint64, qint64) {
            return QStringLiteral("<DAE><Imagen>12</Imagen></DAE>");
        };
        firmador.answer(
            200, "<?xml version=\"1.0\"?><soapenv:Envelope "
                 "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                 "<ns:firmarArchivoResponse xmlns:ns=\"urn:x\"><ns:return>&lt;DAE&gt;&lt;Imagen&gt;"
                 "12&lt;/Imagen&gt;&lt;/DAE&gt;</ns:return></ns:firmarArchivoResponse>"
                 "</soapenv:Body></soapenv:Envelope>");
        env.configuracion->usar_firmador_externo = true;
        env.configuracion->Id_firmador_externo = 1;
        env.configuracion->Addr_firmador_externo = firmador.url("/firma");
        envio.comienzo();
        const TEnvioImagenWS::Resultado r = envio.envio(12, 13);
        QCOMPARE(r.estado, TEnvioImagenWS::Resultado::Fallo);
        QVERIFY2(r.mensaje.contains("El firmador externo 1 no devolvió el documento firmado"),
                 qPrintable(r.mensaje));
        QCOMPARE(firmador.requests().size(), 1);
        QCOMPARE(env.relay.requests().size(), 0);
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("3"));
    }

    void captura_data() { testenv::addEngineColumn(); }
    void captura() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const QString dir = captura::carpeta();
        QVERIFY(dir.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        QVERIFY(privado::carpeta(dir));
        for (const char* f : {"DAEAMPAROORI.xml", "DAEAMPARO.xml", "DAEAMPARORESP.xml"})
            QFile::remove(dir + "/" + f);
        QVERIFY(testcerts::writeBytes(dir + "/ws.dat", ""));
        // Someone else's file behind a link planted at a capture's name stays as it was.
        const QString victima = testenv::root() + "/victima.txt";
        QVERIFY(testcerts::writeBytes(victima, "intacto"));
        QVERIFY(QFile::link(victima, dir + "/DAEAMPARORESP.xml"));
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
        QCOMPARE(testenv::fileBytes(victima), QByteArray("intacto"));
        QVERIFY(QFileInfo(dir + "/DAEAMPARORESP.xml").isSymLink());
        QCOMPARE(modo(dir), 0700);
        QCOMPARE(modo(dir + "/DAEAMPAROORI.xml"), 0600);
        QCOMPARE(modo(dir + "/DAEAMPARO.xml"), 0600);

        // Without the link, the answer is captured too.
        QFile::remove(dir + "/DAEAMPARORESP.xml");
        QVERIFY(testcerts::writeBytes(dir + "/ws.dat", ""));
        envio.comienzo();
        QCOMPARE(envio.envio(env.solicitud("dos", 9, 0)).respuesta, QString("Operación exitosa"));
        QCOMPARE(bytes("DAEAMPARORESP.xml"), answer + "\r\n");
        QCOMPARE(modo(dir + "/DAEAMPARORESP.xml"), 0600);
        QFile::remove(dir + "/ws.dat");
        for (const char* f : {"DAEAMPAROORI.xml", "DAEAMPARO.xml", "DAEAMPARORESP.xml"})
            QFile::remove(dir + "/" + f);
    }

    // The authority numbers the request but the database refuses to store it: the answer is
    // in a file of its own, and the error box names the number and that file.
    void aceptadaConBaseBloqueada_data() { testenv::addEngineColumn(); }
    void aceptadaConBaseBloqueada() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 9, 0);
        const QByteArray answer = respuesta({aceptado({{"NRO_SA", "5001"}})});
        env.relay.answer(200, answer);
        std::unique_ptr<DBConn> otra = otraConexion(env);
        QVERIFY(otra);
        TEnvioWS envio(env.objetos());
        // Another connection takes the request's row once the document is built, and holds it
        // while the relay answers.
        envio.armo_documento = tomaFilaTras(otra.get(), code, code);
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        RecordingDialogs dialogs;
        TEnvioWS::Resultado r;
        QVERIFY(ejecuto_comando([&] { r = envio.envio(code); }));
        otra->Rollback();
        QVERIFY(r.fallo && r.sinGuardar);
        const QString box = r.mensaje;
        QVERIFY2(box.contains("La DNA aceptó la solicitud uno con el número de amparo 5001"),
                 qPrintable(box));
        const QString marca = "La respuesta de la DNA quedó guardada en ";
        QVERIFY2(box.contains(marca), qPrintable(box));
        const QString archivo =
            box.mid(box.indexOf(marca) + marca.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
        QCOMPARE(testenv::fileBytes(archivo), answer);
        QCOMPARE(modo(archivo), 0600);
        // Nothing half-stored: the request is still to be sent.
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("9"));
        // Kept pending: stored once the database lets it.
        QCOMPARE(
            envio.termino_envios_anteriores().filter("solicitud uno: Operación exitosa").size(), 1);
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("3"));
    }

    void certificado_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<bool>("comoAgregar"); // the box names the folder and how to add one
        const QString engine = testenv::currentEngine();
        QTest::newRow("not in store") << engine << "NADIE"
                                      << "No se encontro certificado Digital de NADIE\n"
                                      << true;
        QTest::newRow("no private key") << engine << "SOLO CERTIFICADO"
                                        << "Certificado no tiene clave privada" << false;
    }
    void certificado() {
        QFETCH(QString, engine);
        QFETCH(QString, nombre);
        QFETCH(QString, mensaje);
        QFETCH(bool, comoAgregar);
        Entorno env(engine);
        QVERIFY(env.ok());
        const testcerts::Key key = testcerts::makeKey(1024);
        const testcerts::Cert x =
            testcerts::makeCert(key.get(), {{"CN", "SOLO CERTIFICADO"}}, "77");
        QVERIFY(testcerts::writePem(TX509Certificate::StoreFolder() + "/solo.pem", x.get()));
        Registro::writeProgramString("CERT" + kRuc, nombre);
        RecordingDialogs dialogs;
        QVERIFY(!preparo_certificado(env.objetos()));
        QCOMPARE(dialogs.errors.size(), 1);
        const QString box = dialogs.errors.first();
        if (comoAgregar) {
            QVERIFY2(box.startsWith(mensaje), qPrintable(box));
            QVERIFY2(box.contains("Los certificados se buscan en la carpeta " +
                                  TX509Certificate::StoreFolder() + ". Para agregar uno"),
                     qPrintable(box));
            QVERIFY(box.contains("chmod 600"));
        } else {
            QCOMPARE(box, mensaje);
        }
        QFile::remove(TX509Certificate::StoreFolder() + "/solo.pem");

        // An external signer needs no certificate.
        env.configuracion->usar_firmador_externo = true;
        QVERIFY(preparo_certificado(env.objetos()));
        QCOMPARE(dialogs.errors.size(), 1);
    }

    // A folder whose files cannot be used: the box names each and why, between the name
    // that was looked for and where certificates go.
    void certificadosQueNoSeUsan_data() { testenv::addEngineColumn(); }
    void certificadosQueNoSeUsan() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const QString carpeta = TX509Certificate::StoreFolder();
        const testcerts::Key key = testcerts::makeKey(1024);
        const testcerts::Cert vencido =
            testcerts::makeCert(key.get(), {{"CN", "FIRMA"}}, "79", -20 * 86400, -86400);
        QVERIFY(testcerts::writeP12(carpeta + "/a-vencido.p12", vencido.get(), key.get(), "v"));
        QVERIFY(testcerts::writeBytes(carpeta + "/b-danado.pem", "-----BEGIN CERTIFICATE-----\n"));
        QVERIFY(QDir().mkpath(carpeta + "/c-carpeta.pfx"));
        const auto limpio = qScopeGuard([carpeta] {
            QFile::remove(carpeta + "/a-vencido.p12");
            QFile::remove(carpeta + "/b-danado.pem");
            QDir(carpeta + "/c-carpeta.pfx").removeRecursively();
        });
        TX509Certificate leido;
        QVERIFY(leido.LoadFromPfx(carpeta + "/a-vencido.p12", ""));
        Registro::writeProgramString("CERT" + kRuc, "FIRMA");
        RecordingDialogs dialogs;
        QVERIFY(!preparo_certificado(env.objetos()));
        QCOMPARE(dialogs.errors.size(), 1);
        const QStringList lineas = dialogs.errors.first().split('\n');
        QCOMPARE(lineas.size(), 5);
        QCOMPARE(lineas[0], QString("No se encontro certificado Digital de FIRMA"));
        QCOMPARE(lineas[1], "El archivo " + carpeta +
                                "/b-danado.pem no se usa: no es un certificado que se pueda "
                                "leer: está dañado o no es un certificado.");
        QCOMPARE(lineas[2], carpeta + "/c-carpeta.pfx es una carpeta, no un archivo de "
                                      "certificado; no se usa.");
        QCOMPARE(lineas[3], "El archivo " + carpeta +
                                "/a-vencido.p12 tiene el certificado de FIRMA, que venció el " +
                                leido.ValidTo().toString("dd/MM/yyyy HH:mm") + "; no se usa.");
        QVERIFY(lineas[4].startsWith("Los certificados se buscan en la carpeta " + carpeta));
    }

    // A signing key that others may read is not used; the box says how to mend it.
    void certificadoLegiblePorOtros_data() { testenv::addEngineColumn(); }
    void certificadoLegiblePorOtros() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const testcerts::Key key = testcerts::makeKey(1024);
        const testcerts::Cert x = testcerts::makeCert(key.get(), {{"CN", "ABIERTO"}}, "78");
        const QString path = TX509Certificate::StoreFolder() + "/abierto.p12";
        QVERIFY(testcerts::writeP12(path, x.get(), key.get(), "abierto"));
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther));
        Registro::writeProgramString("CERT" + kRuc, "ABIERTO");
        RecordingDialogs dialogs;
        QVERIFY(!preparo_certificado(env.objetos()));
        QFile::remove(path);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(
            dialogs.errors.first().startsWith("No se encontro certificado Digital de ABIERTO\n"));
        QVERIFY2(dialogs.errors.first().contains("chmod 600 '" + path + "'"),
                 qPrintable(dialogs.errors.first()));
    }
};

// A request of many items costs the statements of a request of one: the package types of its
// movements are read together, once for the check and the document, and the numbered items
// stored together; the office's row is read for every document.
void TestEnvioSolicitudes::sentenciasSinImportarItems() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    QStringList movimientos;
    for (int i = 1; i <= 40; ++i)
        movimientos << QString("(%1, 2024, 'PAL', 0)").arg(1000 + i);
    QCOMPARE(env.fixture.exec("AMPARO", "insert into CARGA001 (movimiento, ano_mov, tipobulto, "
                                        "amparo) values " +
                                            movimientos.join(',')),
             QString());
    __linea linea(env.db.get());
    _linea = &linea;
    const auto restauro = qScopeGuard([] { _linea = nullptr; });
    const int primero = env.solicitud("primero", 9, 0, Items{{"", false}});
    const int uno = env.solicitud("uno", 9, 0, Items{{"", false}});
    const int muchos = env.solicitud("muchos", 9, 0, Items(40, qMakePair(QString(), false)));
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QList<int> sentencias;
    QStringList todas;
    for (int code : {primero, uno, muchos}) {
        int n = 0;
        setStatementTap([&](const QString& t) {
            ++n;
            todas << t;
        });
        const TEnvioWS::Resultado r = envio.envio(code, true);
        setStatementTap({});
        QCOMPARE(r.respuesta, QString("Operación exitosa"));
        sentencias << n;
    }
    QCOMPARE(sentencias[2], sentencias[1]);
    QCOMPARE(todas.filter("CARGA005").size(), 3);
    // The check that every movement has a package type and the document ask the deposit once.
    QCOMPARE(todas.filter("tipobulto from CARGA001").size(), 3);
    QCOMPARE(
        env.columna(QString("select distinct unidad from AMP00002 where codigo=%1").arg(muchos)),
        QStringList{"PAL"});
    QCOMPARE(
        env.columna(QString("select distinct numerado from AMP00002 where codigo=%1").arg(muchos)),
        QStringList{"1"});
    QCOMPARE(env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(muchos)),
             QString("120"));
}

// When another request follows, its message number is taken with the outcome of the one
// before; a number taken so is used by the next document, whichever it is: no number is
// used twice and none is skipped.
void TestEnvioSolicitudes::numerosDeMensajeSeguidos() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    env.relay.answer(200, respuesta({error("12", "Falta dato")}));
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QCOMPARE(envio.envio(uno, true).respuesta, QString("Con Errores"));
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("2"));
    QCOMPARE(envio.envio(dos, false).respuesta, QString("Con Errores"));
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("2"));
    QCOMPARE(envio.envio(uno).respuesta, QString("Con Errores"));
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("3"));
    QCOMPARE(transacciones(env.relay),
             (QStringList{"MVD0000000001", "MVD0000000002", "MVD0000000003"}));
}

// A counter that cannot be taken with the outcome leaves the outcome stored, and the next
// document takes its own number.
void TestEnvioSolicitudes::contadorBloqueadoNoCuestaLaRespuesta() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "77"}})}));
    // The first document's number was taken before: only the one taken ahead meets the fault.
    env.amparo->reservo_numero_de_mensaje(50);
    QCOMPARE(
        env.fixture.exec("AMPARO",
                         env.fixture.isMariaDb()
                             ? "CREATE TRIGGER falla BEFORE UPDATE ON AMP00005 FOR EACH ROW SIGNAL "
                               "SQLSTATE '45000' SET MESSAGE_TEXT='falla de prueba'"
                             : "CREATE TRIGGER falla BEFORE UPDATE ON AMP00005 BEGIN SELECT "
                               "RAISE(ABORT, 'falla de prueba'); END"),
        QString());
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    const TEnvioWS::Resultado r = envio.envio(uno, true);
    QCOMPARE(r.respuesta, QString("Operación exitosa"));
    QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(uno)),
             QString("3"));
    QCOMPARE(env.valor(QString("select YSaNroId from AMP00001 where codigo=%1").arg(uno)),
             QString("77"));
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("0"));
    QCOMPARE(env.fixture.exec("AMPARO", "DROP TRIGGER falla"), QString());
    QCOMPARE(envio.envio(dos).respuesta, QString("Operación exitosa"));
    QCOMPARE(transacciones(env.relay), (QStringList{"MVD0000000050", "MVD0000000001"}));
}

// The lines of an answer of many errors go in a statement per hundred lines, each as it would
// alone, quotes and all.
void TestEnvioSolicitudes::muchosErroresJuntos() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = env.solicitud("uno", 9, 0);
    QList<Elemento> elementos;
    for (int i = 1; i <= 150; ++i)
        elementos << error(QString::number(1000 + i), QString("Error %1 de O'Neil").arg(i),
                           QString("Ayuda %1").arg(i), i);
    env.relay.answer(200, respuesta(elementos));
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QStringList sentencias;
    setStatementTap([&](const QString& t) { sentencias << t.simplified(); });
    const TEnvioWS::Resultado r = envio.envio(code);
    setStatementTap({});
    QCOMPARE(r.respuesta, QString("Con Errores"));
    QCOMPARE(sentencias.filter(QRegularExpression("^insert into AMP00006")).size(), 2);
    QCOMPARE(sentencias.filter(QRegularExpression("^insert into AMP00008")).size(), 2);
    const QString n = QString::number(code);
    QCOMPARE(env.valor("select count(*) from AMP00006 where codigo=" + n), QString("150"));
    QCOMPARE(env.valor("select count(*) from AMP00008 where codigo=" + n), QString("150"));
    QCOMPARE(env.valor("select texto from AMP00006 where orden=150 and codigo=" + n),
             QString("Error 150 de O'Neil"));
    QCOMPARE(env.valor("select linea from AMP00006 where orden=101 and codigo=" + n),
             QString("101"));
    QCOMPARE(env.valor("select error from AMP00008 where orden=7 and codigo=" + n),
             QString("1007"));
    QCOMPARE(env.valor("select estado from AMP00001 where codigo=" + n), QString("4"));
}

// Several requests in one send: each answer is stored on the request that was posted for it,
// in order, message numbers follow one another, and a request that cannot be loaded is passed
// over in its place.
void TestEnvioSolicitudes::variasDeUnaVez() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    QList<int> codigos;
    const QStringList nombres{"uno", "dos", "tres", "cuatro"};
    for (const QString& n : nombres)
        codigos << env.solicitud(n, 9, 0);
    codigos.insert(2, 999999);
    env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "101"}})})},
                     {200, respuesta({error("55", "Mal")})},
                     {200, respuesta({aceptado({{"NRO_SA", "103"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "104"}})})}});
    TEnvioWS envio(env.objetos());
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QList<qsizetype> orden;
    QStringList respuestas;
    envio.envio(codigos, [&](qsizetype i, const TEnvioWS::Resultado& r) {
        orden << i;
        respuestas << (r.cargado ? r.respuesta : "-");
    });
    QCOMPARE(orden, (QList<qsizetype>{0, 1, 2, 3, 4}));
    QCOMPARE(respuestas, (QStringList{"Operación exitosa", "Con Errores", "-", "Operación exitosa",
                                      "Operación exitosa"}));
    const QStringList esperadas{"3/101", "4/0", "3/103", "3/104"};
    const QList<int> reales{codigos[0], codigos[1], codigos[3], codigos[4]};
    for (int i = 0; i < reales.size(); ++i) {
        const QString estado = solicitudCampo(env, "estado", reales[i]);
        const QString numero = solicitudCampo(env, "YSaNroId", reales[i]);
        QCOMPARE(estado + "/" + numero, esperadas[i]);
    }
    QCOMPARE(env.valor("select count(*) from AMP00006 where codigo=" + QString::number(codigos[1])),
             QString("1"));
    QCOMPARE(transacciones(env.relay),
             (QStringList{"MVD0000000001", "MVD0000000002", "MVD0000000003", "MVD0000000004"}));
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("4"));
    for (int i = 0; i < nombres.size(); ++i)
        QVERIFY(
            documentoPublicado(env.relay.requests()[i]).contains("CO-" + nombres[i].toLatin1()));
}

// A request cannot be built while another is on its way: the one posted is stored before the
// failure goes up, and nothing more is posted, though one more was built and signed.
void TestEnvioSolicitudes::fallaAlArmarLaSiguiente() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    const int tres = env.solicitud("tres", 9, 0);
    env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "77"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "78"}})})}});
    TEnvioWS envio(env.objetos());
    envio.armo_documento = [&](TSolAmparo& a) {
        if (a.codigo == tres)
            throw EDatabaseError("falla de prueba");
        return a.DAE();
    };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    RecordingDialogs dialogs;
    QStringList respuestas;
    QVERIFY(!ejecuto_comando([&] {
        envio.envio({uno, dos, tres}, [&](qsizetype i, const TEnvioWS::Resultado& r) {
            respuestas << QString("%1:%2").arg(i).arg(r.respuesta);
        });
    }));
    QCOMPARE(respuestas, QStringList{"0:Operación exitosa"});
    QCOMPARE(solicitudCampo(env, "YSaNroId", uno), QString("77"));
    for (int code : {dos, tres})
        QCOMPARE(solicitudCampo(env, "estado", code), QString("9"));
    QCOMPARE(transacciones(env.relay), QStringList{"MVD0000000001"});
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY2(dialogs.errors.first().contains("falla de prueba"),
             qPrintable(dialogs.errors.first()));
}

// A document that cannot be built stops the send at its request, after the one before it is
// stored; nothing behind it is built, so no message number is taken for it.
void TestEnvioSolicitudes::documentoQueNoSeArma() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    const int tres = env.solicitud("tres", 9, 0);
    const int cuatro = env.solicitud("cuatro", 9, 0);
    env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "77"}})})}});
    TEnvioWS envio(env.objetos());
    envio.armo_documento = [&](TSolAmparo& a) { return a.codigo == dos ? QString() : a.DAE(); };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QStringList resultados;
    envio.envio({uno, dos, tres, cuatro}, [&](qsizetype i, const TEnvioWS::Resultado& r) {
        resultados << QString("%1:%2").arg(i).arg(r.fallo ? r.mensaje : r.respuesta);
    });
    QCOMPARE(resultados,
             (QStringList{"0:Operación exitosa", "1:No se pudo armar el documento de la solicitud "
                                                 "dos: falta la configuración de la empresa"}));
    QCOMPARE(transacciones(env.relay), QStringList{"MVD0000000001"});
    // The request is claimed, and its number taken, before its document is built.
    QCOMPARE(env.valor("select mensaje from AMP00005"), QString("2"));
    QCOMPARE(env.valor(QString("select count(*) from AMP00001 where enviando_por is not null")),
             QString("0"));
    for (int code : {dos, tres, cuatro})
        QCOMPARE(solicitudCampo(env, "estado", code), QString("9"));
}

// A document whose build stops after it took its number, and so claimed the request, gives
// the claim back: the request is not left "on its way" for other stations.
void TestEnvioSolicitudes::armadoQueFallaTrasReclamar() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    TEnvioWS envio(env.objetos());
    envio.armo_documento = [](TSolAmparo& a) -> QString {
        a.DAE();
        throw EDatabaseError(QStringLiteral("falla tras el número"));
    };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QString error;
    try {
        QStringList resultados;
        envio.envio(QList<int>{uno},
                    [&](qsizetype, const TEnvioWS::Resultado& r) { resultados << r.respuesta; });
    } catch (const EDatabaseError& e) {
        error = e.message();
    }
    QCOMPARE(error, QString("falla tras el número"));
    QVERIFY(env.relay.requests().isEmpty());
    QCOMPARE(solicitudCampo(env, "estado", uno), QString("9"));
    QCOMPARE(env.valor(QString("select count(*) from AMP00001 where codigo=%1 and "
                               "enviando_por is null and enviando_desde is null")
                           .arg(uno)),
             QString("1"));
    QVERIFY(!env.objetos().amparo->reclamo_de(uno).existe());
}

// A request posted but not stored stops the send before the next one is posted, whatever
// was already done for it.
void TestEnvioSolicitudes::noSeGuardaNadaMasSePublica() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int uno = env.solicitud("uno", 9, 0);
    const int dos = env.solicitud("dos", 9, 0);
    env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "5001"}})})},
                     {200, respuesta({aceptado({{"NRO_SA", "5002"}})})}});
    std::unique_ptr<DBConn> otra = otraConexion(env);
    QVERIFY(otra);
    TEnvioWS envio(env.objetos());
    // Another connection takes the first request's row once the second's document is built,
    // before the first is posted, and keeps it past every try to store the answer.
    envio.armo_documento = tomaFilaTras(otra.get(), dos, uno);
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    RecordingDialogs dialogs;
    QList<TEnvioWS::Resultado> resultados;
    QVERIFY(ejecuto_comando([&] {
        envio.envio({uno, dos}, [&](qsizetype, const auto& r) { resultados << r; });
    }));
    otra->Rollback();
    QCOMPARE(env.relay.requests().size(), 1);
    QCOMPARE(resultados.size(), 1);
    QVERIFY(resultados.first().fallo && resultados.first().sinGuardar);
    QVERIFY2(resultados.first().mensaje.contains(
                 "La DNA aceptó la solicitud uno con el número de amparo 5001"),
             qPrintable(resultados.first().mensaje));
    QVERIFY(resultados.first().mensaje.contains("La respuesta de la DNA quedó guardada en "));
    for (int code : {uno, dos})
        QCOMPARE(solicitudCampo(env, "estado", code), QString("9"));

    // The row free again, the answer kept pending is stored before anything else is sent.
    envio.armo_documento = [](TSolAmparo& a) { return a.DAE(); };
    // (Answers that earlier tests of this run left pending are refused by their own claims.)
    const QStringList avisos =
        envio.termino_envios_anteriores().filter("solicitud uno: Operación exitosa");
    QCOMPARE(avisos.size(), 1);
    QVERIFY2(avisos.first().startsWith("Se guardó la respuesta pendiente de la DNA a la "
                                       "solicitud uno: Operación exitosa"),
             qPrintable(avisos.first()));
    QCOMPARE(solicitudCampo(env, "estado", uno) + "/" + solicitudCampo(env, "YSaNroId", uno),
             QString("3/5001"));
    QCOMPARE(envio.termino_envios_anteriores().filter("solicitud uno: Operación exitosa"),
             QStringList());
    QCOMPARE(env.relay.requests().size(), 1);
}

// ---- the send's protocol --------------------------------------------------------------------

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

void TestEnvioSolicitudes::escrituraDuranteUnEnvio_data() {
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
void TestEnvioSolicitudes::escrituraDuranteUnEnvio() {
    QFETCH(QString, engine);
    QFETCH(int, escritura);
    QFETCH(int, fase);
    Entorno env(engine);
    QVERIFY(env.ok());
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
void TestEnvioSolicitudes::relaySinConexionDevuelveElReclamo() {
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
void TestEnvioSolicitudes::fallaDelRelayDevuelveOConservaElReclamo_data() {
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

void TestEnvioSolicitudes::fallaDelRelayDevuelveOConservaElReclamo() {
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

void TestEnvioSolicitudes::guardadoQueFalla_data() {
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
void TestEnvioSolicitudes::guardadoQueFalla() {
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
void TestEnvioSolicitudes::interrumpidoEnEstaEstacion() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = env.solicitud("uno", 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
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
void TestEnvioSolicitudes::marcadaMientrasSeResponde() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = env.solicitud("uno", 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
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

namespace {

// A stop of the program where a test wants it.
struct Parada {};

// The station of the sending run, in a folder of its own that starts empty.
std::shared_ptr<TEstacion> estacionA(const QString& nombre = "operador@estacion-a") {
    const QString carpeta =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/estacion-a";
    return std::make_shared<TEstacion>(nombre, carpeta);
}

void vacioEstacionA() {
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
         "/estacion-a/envios")
        .removeRecursively();
}

// State, customs number and registration type of a stored request.
QString resultado(Entorno& env, int codigo) {
    return solicitudCampo(env, "estado", codigo) + "/" + solicitudCampo(env, "YSaNroId", codigo) +
           "/" + solicitudCampo(env, "YSaTipReg", codigo).trimmed();
}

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

// Whether a claim left on the request is one the station's journal explains as posted and
// unanswered (nothing else may hold it once the station started again).
bool reclamoExplicado(Entorno& env, int codigo) {
    const TReclamo r = env.amparo->reclamo_de(codigo);
    if (!r.existe())
        return true;
    const std::optional<TAsiento> s = protocolo::asiento_de(r, env.amparo->estacion());
    // Or held for want of the journal that would prove it never posted.
    return s ? s->fase != TAsiento::Fase::Respondido
             : protocolo::situacion(r, env.amparo->estacion()) == protocolo::Situacion::SinPrueba;
}

// A send of request `code` whose program stops once the answer is in the station's journal,
// before its store.
void paradaAntesDeGuardar(Entorno& env, int code) {
    TEnvioWS envio(env.objetos());
    envio.antes_de_guardar = [](int) { throw Parada(); };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QVERIFY_THROWS_EXCEPTION(Parada, envio.envio(code));
}

// Station B ends the claim on request `code` with "Marcar como Alta" (its question answered
// yes), saves it to be sent again, and sends it; with `relayCaido` the relay is unreachable
// for that send. Whether B's send failed.
bool marcadaYEnviadaEnOtra(Entorno& env, int code, bool relayCaido) {
    OtraEstacion b;
    if (!b.ok())
        return false;
    TSolAmparo& x = *b.amparo;
    if (!x.Cargo(code))
        return false;
    x.libero_reclamo_al_salvar(x.reclamo_de(code));
    x.YSaTipReg = QStringLiteral("A");
    x.estado = 0;
    x.Salvo();
    x.Cargo(code);
    x.estado = 9;
    x.Salvo();
    ClosedPort parado;
    if (relayCaido)
        Registro::writeProgramString(QStringLiteral("HOST_RELAY"), parado.hostPort());
    const auto vuelve = qScopeGuard(
        [&] { Registro::writeProgramString(QStringLiteral("HOST_RELAY"), env.relay.hostPort()); });
    preparo_certificado(b.objetos());
    TEnvioWS otro(b.objetos());
    otro.comienzo();
    return otro.envio(code).fallo;
}

// The same request database opened under another data source name ("AMPAROBIS", a copy of
// "AMPARO"), with the shared objects of a send.
struct OtroNombreDeBase {
    explicit OtroNombreDeBase(Entorno& env) : env(env) {
        testenv::writeDataSource(
            "AMPAROBIS",
            testenv::iniSection(testenv::fileBytes(testenv::odbcDir() + "/odbc.ini"), "AMPARO"));
        db = testenv::openConnection(QStringLiteral("AMPAROBIS"));
        if (!db)
            return;
        amparo = std::make_unique<TSolAmparo>(db.get(), db.get());
        configuracion = std::make_unique<__configuracion>(db.get());
        configuracion->cargo();
    }
    ~OtroNombreDeBase() { testenv::removeDataSource("AMPAROBIS"); }
    TObjetosEnvio objetos() {
        return {db.get(), amparo.get(), configuracion.get(), &env.cert, &env.signer, &env.soap};
    }
    Entorno& env;
    std::unique_ptr<DBConn> db;
    std::unique_ptr<TSolAmparo> amparo;
    std::unique_ptr<__configuracion> configuracion;
};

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
    envio.tras_etapa = [](TEnvioWS::Etapa e) {
        if (e == TEnvioWS::Etapa::Anotada)
            throw Parada();
    };
    QVERIFY_THROWS_EXCEPTION(Parada, envio.envio(dos));
}

} // namespace

void TestEnvioSolicitudes::paradaTrasCadaEtapa_data() {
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
void TestEnvioSolicitudes::paradaTrasCadaEtapa() {
    QFETCH(QString, engine);
    QFETCH(int, etapa);
    QFETCH(QString, respuesta);
    QFETCH(bool, alIniciar);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = solicitudPara(env, respuesta);
    const QString antes = resultado(env, code);
    env.amparo->uso_estacion(estacionA());
    QVERIFY(preparo_certificado(env.objetos()));
    {
        TEnvioWS envio(env.objetos());
        envio.tras_etapa = [etapa](TEnvioWS::Etapa e) {
            if (int(e) == etapa)
                throw Parada();
        };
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

void TestEnvioSolicitudes::pendienteTrasUnaMarca_data() {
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
void TestEnvioSolicitudes::pendienteTrasUnaMarca() {
    QFETCH(QString, engine);
    QFETCH(bool, numeradaOtraVez);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = env.solicitud("uno", 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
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
void TestEnvioSolicitudes::cargaQueFallaTrasReclamar() {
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
void TestEnvioSolicitudes::retenidaEnEstaCorrida() {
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

// The station's machine changed its name between a stop and the next start (same account and
// data folder): the answer its journal keeps is stored all the same.
void TestEnvioSolicitudes::otroNombreDeMaquina() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = env.solicitud("uno", 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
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
void TestEnvioSolicitudes::diarioQueNoSeEscribe() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = env.solicitud("uno", 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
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

// "Eliminar errores" of a request that another station's send holds is refused, and the lines
// stay.
void TestEnvioSolicitudes::erroresDeUnaRetenida() {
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

// The store of an answer blocked by another station's row lock waits for it a bounded while
// in each try, whatever the session's own wait, which it gets back once the store is over.
void TestEnvioSolicitudes::guardadoConEsperaAcotada() {
    QFETCH(QString, engine);
    if (engine != "mariadb")
        QSKIP("the embedded engine has no lock wait of its own");
    Entorno env(engine);
    QVERIFY(env.ok());
    const int code = env.solicitud("uno", 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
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

// A pending answer whose store the database refuses every time is told at each send, once,
// and neither the other pending answers nor the send stop at it.
void TestEnvioSolicitudes::pendienteQueNoSeGuarda() {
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

void TestEnvioSolicitudes::paradaReal_data() {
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
void TestEnvioSolicitudes::paradaReal() {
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
    QStringList args{variante == "otraMaquina" ? "operador@maquina-vieja" : "operador@estacion-a",
                     carpeta, etapa};
    for (int c : codigos)
        args << QString::number(c);
    QProcess programa;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert("QT_QPA_PLATFORM", "offscreen");
    // The settings this test wrote: the relay, the certificate's name.
    entorno.insert("AMPARO_PROGRAMA", QCoreApplication::applicationFilePath());
    if (variante == "arranqueAlCrear")
        entorno.insert("AMPARO_PAUSA_AL_CREAR", "1");
    programa.setProcessEnvironment(entorno);
    programa.start(AMPARO_SEND_EXE, args);
    QVERIFY(programa.waitForStarted());
    QByteArray salida;
    QDeadlineTimer plazo(120000);
    if (variante == "arranqueAlCrear") {
        while (!salida.contains('\n') && programa.state() == QProcess::Running &&
               !plazo.hasExpired()) {
            programa.waitForReadyRead(500);
            salida += programa.readAllStandardOutput();
        }
        QVERIFY2(salida.trimmed() == "creando",
                 qPrintable(salida + programa.readAllStandardError()));
        salida.clear();
        // Another run of the station starts in that instant, and explains what it finds.
        env.amparo->uso_estacion(estacionA());
        TEnvioWS otro(env.objetos());
        otro.explico_reclamos(true);
        programa.write("\n");
    }
    while (!salida.contains('\n') && programa.state() == QProcess::Running && !plazo.hasExpired()) {
        programa.waitForReadyRead(500);
        salida += programa.readAllStandardOutput();
    }
    QVERIFY2(salida.trimmed() == etapa.toLatin1(),
             qPrintable(salida + programa.readAllStandardError()));
    if (variante == "diarioBorrado")
        for (const QString& diario : QDir(carpeta + "/envios").entryList({"*.diario"}))
            QVERIFY(QFile::remove(carpeta + "/envios/" + diario));
    QCOMPARE(::kill(pid_t(programa.processId()), SIGKILL), 0);
    QVERIFY(programa.waitForFinished(30000));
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

// An answer that the program's earlier version kept pending (its note beside the kept answer)
// is stored by the station's first start with the journal, once.
void TestEnvioSolicitudes::notaDeVersionAnterior() {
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

void TestEnvioSolicitudes::variasConGuardadoQueFalla_data() {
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
void TestEnvioSolicitudes::variasConGuardadoQueFalla() {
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

void TestEnvioSolicitudes::yaGuardadaSoloComoLaDejaLaRespuesta_data() {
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
void TestEnvioSolicitudes::yaGuardadaSoloComoLaDejaLaRespuesta() {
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
void TestEnvioSolicitudes::eliminadaConRespuestaPendiente() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = env.solicitud("uno", 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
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

void TestEnvioSolicitudes::paradaRealTrasGuardadoQueFalla_data() {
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
void TestEnvioSolicitudes::paradaRealTrasGuardadoQueFalla() {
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
    QStringList args{"operador@estacion-a", carpeta, "respondida:4"};
    for (int c : codigos)
        args << QString::number(c);
    QProcess programa;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert("QT_QPA_PLATFORM", "offscreen");
    entorno.insert("AMPARO_PROGRAMA", QCoreApplication::applicationFilePath());
    entorno.insert("AMPARO_PAUSA_TRAS", "respondida");
    programa.setProcessEnvironment(entorno);
    programa.start(AMPARO_SEND_EXE, args);
    QVERIFY(programa.waitForStarted());
    const auto linea = [&programa] {
        QByteArray salida;
        QDeadlineTimer plazo(120000);
        while (!programa.canReadLine() && programa.state() == QProcess::Running &&
               !plazo.hasExpired())
            programa.waitForReadyRead(500);
        return programa.readLine().trimmed();
    };
    // The first answer is in: before its store, another transaction takes the first row.
    const QByteArray pausa = linea();
    QVERIFY2(pausa.startsWith("pausa "), qPrintable(pausa + programa.readAllStandardError()));
    const QString id = QString::fromLatin1(pausa.mid(6));
    TomaFila toma(codigos.first(), id,
                  falla == "deadlock" ? QString("update AMP00005 set mensaje=mensaje")
                                      : "kill connection " + id);
    programa.write("\n");
    const QByteArray parada = linea();
    QVERIFY2(parada == "respondida", qPrintable(parada + programa.readAllStandardError()));
    QCOMPARE(::kill(pid_t(programa.processId()), SIGKILL), 0);
    QVERIFY(programa.waitForFinished(30000));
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

QTEST_MAIN(TestEnvioSolicitudes)
#include "tst_EnvioSolicitudes.moc"

void TestEnvioSolicitudes::diarioQueNoPrueba_data() {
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
void TestEnvioSolicitudes::diarioQueNoPrueba() {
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
void TestEnvioSolicitudes::otroNombreDeBase() {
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
void TestEnvioSolicitudes::sinPublicarConOtroNombreDeMaquina() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = env.solicitud("uno", 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
    env.amparo->uso_estacion(estacionA("operador@maquina-vieja"));
    QVERIFY(preparo_certificado(env.objetos()));
    {
        TEnvioWS envio(env.objetos());
        envio.tras_etapa = [](TEnvioWS::Etapa e) {
            if (e == TEnvioWS::Etapa::Armada)
                throw Parada();
        };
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
void TestEnvioSolicitudes::marcaCierraElAsiento() {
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
void TestEnvioSolicitudes::respondidaEnOtraVentana() {
    QFETCH(QString, engine);
    Entorno env(engine);
    QVERIFY(env.ok());
    vacioEstacionA();
    const int code = env.solicitud("uno", 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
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
void TestEnvioSolicitudes::terminoQueNoSeAnota() {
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
