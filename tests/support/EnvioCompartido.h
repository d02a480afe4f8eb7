#pragma once
// What the send's test programs share beyond the fixture: another connection that takes rows
// from a send, the sending station in a folder of its own, and what a stopped send leaves.
#include "EnvioFixture.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace envio {

// The transaction numbers of the documents posted so far, in order.
inline QStringList transacciones(const LoopbackHttpServer& relay) {
    static const QRegularExpression re(QStringLiteral("<NroTransaccion>([^<]*)</NroTransaccion>"));
    QStringList out;
    for (const auto& r : relay.requests())
        out << re.match(QString::fromLatin1(documentoPublicado(r))).captured(1);
    return out;
}

// Another connection to the request database, to take rows from the send's; on MariaDB the
// send then gives up waiting for a row after a second.
inline std::unique_ptr<DBConn> otraConexion(Entorno& env) {
    if (env.fixture.isMariaDb() &&
        !QSqlQuery(env.db->SqlDatabase()).exec("set session innodb_lock_wait_timeout=1"))
        return nullptr;
    return testenv::openConnection(QStringLiteral("AMPARO"));
}

// A column of a stored request, as text.
inline QString solicitudCampo(Entorno& env, const char* columna, int codigo) {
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

// A stop of the program where a test wants it.
struct Parada {};

// The station of the sending run, in a folder of its own that starts empty.
inline std::shared_ptr<TEstacion> estacionA(const QString& nombre = "operador@estacion-a") {
    const QString carpeta =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/estacion-a";
    return std::make_shared<TEstacion>(nombre, carpeta);
}

inline void vacioEstacionA() {
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
         "/estacion-a/envios")
        .removeRecursively();
}

// State, customs number and registration type of a stored request.
inline QString resultado(Entorno& env, int codigo) {
    return solicitudCampo(env, "estado", codigo) + "/" + solicitudCampo(env, "YSaNroId", codigo) +
           "/" + solicitudCampo(env, "YSaTipReg", codigo).trimmed();
}

// Whether a claim left on the request is one the station's journal explains as posted and
// unanswered (nothing else may hold it once the station started again).
inline bool reclamoExplicado(Entorno& env, int codigo) {
    const TReclamo r = env.amparo->reclamo_de(codigo);
    if (!r.existe())
        return true;
    const std::optional<TAsiento> s = protocolo::asiento_de(r, env.amparo->estacion());
    // Or held for want of the journal that would prove it never posted.
    return s ? s->fase != TAsiento::Fase::Respondido
             : protocolo::situacion(r, env.amparo->estacion()) == protocolo::Situacion::SinPrueba;
}

// A request waiting to be sent ("uno"), which the relay accepts and numbers 120.
inline int unaQueSeNumera(Entorno& env) {
    const int code = env.solicitud(QStringLiteral("uno"), 9, 0);
    env.relay.answer(200, respuesta({aceptado({{"NRO_SA", "120"}})}));
    return code;
}

// For TEnvioWS::tras_etapa: the program stops once a send reached `etapa`.
inline std::function<void(TEnvioWS::Etapa)> paradaTras(TEnvioWS::Etapa etapa) {
    return [etapa](TEnvioWS::Etapa e) {
        if (e == etapa)
            throw Parada();
    };
}

// A send of request `code` whose program stops once the answer is in the station's journal,
// before its store.
inline void paradaAntesDeGuardar(Entorno& env, int code) {
    TEnvioWS envio(env.objetos());
    envio.antes_de_guardar = [](int) { throw Parada(); };
    QVERIFY(preparo_certificado(env.objetos()));
    envio.comienzo();
    QVERIFY_THROWS_EXCEPTION(Parada, envio.envio(code));
}

// Station B ends the claim on request `code` with "Marcar como Alta" (its question answered
// yes), saves it to be sent again, and sends it; with `relayCaido` the relay is unreachable
// for that send. Whether B's send failed.
inline bool marcadaYEnviadaEnOtra(Entorno& env, int code, bool relayCaido) {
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

} // namespace envio
