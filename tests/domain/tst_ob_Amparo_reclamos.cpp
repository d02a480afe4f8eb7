// Two connections or stations on one request at once, on both engines: the claim is taken
// once, while the request is as read, and a save meets another station's claim.
#include "Objetos.h"
#include "QelQuery.h"
#include "RecordingDialogs.h"
#include "ReintentoTrasConflicto.h"
#include "SolicitudDePrueba.h"
#include "TestEnv.h"
#include "ob_Amparo.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

using namespace solicitud_de_prueba;

class TestObAmparoReclamos : public QObject {
    Q_OBJECT
private slots:
    void twoConnectionsAtOnce_data() { testenv::addEngineColumn(); }
    void twoConnectionsAtOnce();
    void claimWhileAsRead_data();
    void claimWhileAsRead();
    void saveBlockedByAnotherStation_data();
    void saveBlockedByAnotherStation();
    void claimOnceAtOnce_data() { testenv::addEngineColumn(); }
    void claimOnceAtOnce();

private:
    std::unique_ptr<DBConn> m_db;
};

// Two workstations save new requests and take message numbers at the same moment: every code
// and every number is taken once.
void TestObAmparoReclamos::twoConnectionsAtOnce() {
    OPEN_DB(fixture, TestDb::Schema);
    if (!mariadb)
        QSKIP("the embedded engine has one writer at a time: nothing runs at once there");
    { TSolAmparo schema(m_db.get(), m_db.get()); }
    constexpr int kVeces = 15;
    std::mutex conexiones;
    QStringList fallas;
    std::mutex fallasMutex;
    QList<int> codigos, mensajes;
    auto trabajo = [&] {
        std::unique_ptr<DBConn> db;
        {
            std::lock_guard<std::mutex> l(conexiones);
            db = testenv::openConnection("AMPARO");
        }
        QList<int> mios, numeros;
        try {
            if (!db)
                throw EDatabaseError("sin conexión");
            TSolAmparo a(db.get(), db.get());
            for (int i = 0; i < kVeces; ++i) {
                fillRequest(a, 1);
                a.Salvo();
                mios << a.codigo;
                numeros << a.numero_nuevo_mensaje();
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> l(fallasMutex);
            fallas << QString::fromUtf8(e.what());
        }
        std::lock_guard<std::mutex> l(conexiones);
        db.reset();
        codigos << mios;
        mensajes << numeros;
    };
    std::thread uno(trabajo);
    std::thread dos(trabajo);
    uno.join();
    dos.join();
    QVERIFY2(fallas.isEmpty(), qPrintable(fallas.join("; ")));
    std::sort(codigos.begin(), codigos.end());
    std::sort(mensajes.begin(), mensajes.end());
    QList<int> esperados;
    for (int i = 1; i <= 2 * kVeces; ++i)
        esperados << i;
    QCOMPARE(codigos, esperados);
    QCOMPARE(mensajes, esperados);
    QCOMPARE(fixture.value("AMPARO", "select count(distinct codigo) from AMP00001"),
             QString::number(2 * kVeces));
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00002"), QString::number(2 * kVeces));
}

void TestObAmparoReclamos::claimWhileAsRead_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cambio"); // run from another connection after the load
    QTest::addColumn<bool>("reclamada");
    const QString e = testenv::currentEngine();
    QTest::newRow("unchanged") << e << QString() << true;
    QTest::newRow("state") << e << "update AMP00001 set estado=3" << false;
    QTest::newRow("registration type") << e << "update AMP00001 set YSaTipReg='B'" << false;
    QTest::newRow("customs number") << e << "update AMP00001 set YSaNroId=4711" << false;
    QTest::newRow("claimed by another") << e << "update AMP00001 set mensaje=7" << false;
    QTest::newRow("deleted") << e << "delete from AMP00001" << false;
    QTest::newRow("name only") << e << "update AMP00001 set nombre='otro'" << true;
}

// The number of a loaded request's document claims it only while the stored request is as
// loaded: then the number is stored with it; otherwise nothing is taken nor written, and a
// number kept for the next document stays kept.
void TestObAmparoReclamos::claimWhileAsRead() {
    QFETCH(QString, cambio);
    QFETCH(bool, reclamada);
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 1);
    a.Salvo();
    QVERIFY(a.Cargo(a.codigo));
    QCOMPARE(a.como_se_cargo(), (TSolicitudLeida{9, "A", 0, 0}));
    if (!cambio.isEmpty())
        QCOMPARE(fixture.exec("AMPARO", cambio), QString());
    const QString mensajeAntes =
        fixture.value("AMPARO", "select coalesce(mensaje,0) from AMP00001");
    a.reservo_numero_de_mensaje(40);
    QString motivo;
    const int numero = a.reclamo_solicitud(a.codigo, a.como_se_cargo(), nullptr, &motivo);
    if (reclamada) {
        QCOMPARE(numero, 40);
        QCOMPARE(fixture.value("AMPARO", "select mensaje from AMP00001"), QString("40"));
        QCOMPARE(fixture.value("AMPARO", "select enviando_por from AMP00001"),
                 a.estacion().marca());
        // The number kept is spent: the next one is taken plainly.
        QCOMPARE(a.numero_nuevo_mensaje(), 1);
        return;
    }
    QCOMPARE(numero, 0);
    // A request gone is passed over without a word, as one that does not load.
    QVERIFY2(motivo.isEmpty() || motivo == protocolo::cambiada(a.nombre), qPrintable(motivo));
    QCOMPARE(fixture.value("AMPARO", "select coalesce(mensaje,0) from AMP00001"), mensajeAntes);
    QCOMPARE(a.numero_reservado(), std::optional<int>(40));
    QCOMPARE(fixture.value("AMPARO", "select coalesce(max(mensaje),0) from AMP00005"),
             QString("0"));
    QVERIFY(!m_db->InTransaction());
}

// Two stations that load the same requests and claim them at the same moment: every request
// is claimed by one of them, the other finds it changed.
void TestObAmparoReclamos::claimOnceAtOnce() {
    OPEN_DB(fixture, TestDb::Schema);
    if (!mariadb)
        QSKIP("the embedded engine has one writer at a time: nothing runs at once there");
    constexpr int kSolicitudes = 20;
    QList<int> codigos;
    {
        TSolAmparo a(m_db.get(), m_db.get());
        for (int i = 0; i < kSolicitudes; ++i) {
            fillRequest(a, 1);
            a.Salvo();
            codigos << a.codigo;
        }
    }
    std::mutex m;
    std::condition_variable cv;
    int listos = 0;
    int ronda = -1;
    QStringList fallas;
    QMap<int, QList<int>> ganadores; // code -> numbers claimed
    QMap<int, int> perdidas;
    auto estacion = [&] {
        std::unique_ptr<DBConn> db;
        {
            std::lock_guard<std::mutex> l(m);
            db = testenv::openConnection("AMPARO");
        }
        try {
            if (!db)
                throw EDatabaseError("sin conexión");
            TSolAmparo a(db.get(), db.get());
            for (int i = 0; i < kSolicitudes; ++i) {
                if (!a.Cargo(codigos[i]))
                    throw EDatabaseError("no se cargó");
                // Both have loaded the request before either claims it.
                {
                    std::unique_lock<std::mutex> l(m);
                    if (++listos == 2) {
                        listos = 0;
                        ronda = i;
                        cv.notify_all();
                    } else {
                        cv.wait(l, [&] { return ronda == i; });
                    }
                }
                const int n = a.reclamo_solicitud(codigos[i], a.como_se_cargo(), nullptr);
                std::lock_guard<std::mutex> l(m);
                if (n > 0)
                    ganadores[codigos[i]] << n;
                else
                    ++perdidas[codigos[i]];
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> l(m);
            fallas << QString::fromUtf8(e.what());
        }
        std::lock_guard<std::mutex> l(m);
        db.reset();
    };
    std::thread uno(estacion);
    std::thread dos(estacion);
    uno.join();
    dos.join();
    QVERIFY2(fallas.isEmpty(), qPrintable(fallas.join("; ")));
    for (int c : std::as_const(codigos)) {
        QCOMPARE(ganadores.value(c).size(), 1);
        QCOMPARE(perdidas.value(c), 1);
        QCOMPARE(
            fixture.value("AMPARO", QString("select mensaje from AMP00001 where codigo=%1").arg(c)),
            QString::number(ganadores.value(c).first()));
    }
    QCOMPARE(fixture.value("AMPARO", "select mensaje from AMP00005"),
             QString::number(kSolicitudes));
}

void TestObAmparoReclamos::saveBlockedByAnotherStation_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("esperaPropia");
    const QString e = testenv::currentEngine();
    QTest::newRow("session waiting 90 s") << e << 90;
    QTest::newRow("session waiting a day") << e << 86400;
}

// A save of a request whose row another station holds locked gives up within its bound,
// whatever the session's own lock wait, with the message and nothing stored; the session gets
// its wait back, and the save goes through once the other station lets go.
void TestObAmparoReclamos::saveBlockedByAnotherStation() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(int, esperaPropia);
    if (!mariadb)
        QSKIP("the embedded engine has no lock wait of its own");
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)"}),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    a.Salvo();
    a.nombre = QStringLiteral("cambiado");
    const QStringList before = storedState(m_db.get());
    const auto espera = [&] {
        QSqlQuery q(m_db->SqlDatabase());
        return q.exec("select @@SESSION.innodb_lock_wait_timeout") && q.next() ? q.value(0).toInt()
                                                                               : -1;
    };
    QVERIFY(QSqlQuery(m_db->SqlDatabase())
                .exec(QString("set session innodb_lock_wait_timeout=%1").arg(esperaPropia)));
    auto otra = testenv::openConnection("AMPARO");
    QVERIFY(otra);
    otra->StartTransaction();
    QVERIFY(QSqlQuery(otra->SqlDatabase())
                .exec(QString("update AMP00001 set estado=estado where codigo=%1").arg(a.codigo)));

    conflicto::cambioPlazos({1, 4000});
    const auto plazos = qScopeGuard([] { conflicto::cambioPlazos({}); });
    QStringList corridas;
    setStatementTap([&](const QString& t) {
        if (!t.startsWith(QLatin1String("SET "), Qt::CaseInsensitive))
            corridas << t;
    });
    QString mensaje;
    try {
        a.Salvo();
    } catch (const EDatabaseError& e) {
        mensaje = e.message();
    }
    setStatementTap({});
    QCOMPARE(mensaje, conflicto::mensajeAgotado());
    // Each try starts with the same statement and waits its whole bound for the lock: no more
    // tries than fit in the total.
    QVERIFY(!corridas.isEmpty());
    const qsizetype intentos = corridas.count(corridas.first());
    QVERIFY2(intentos >= 2 && intentos <= 4, qPrintable(corridas.join('\n')));
    QCOMPARE(espera(), esperaPropia);
    otra->Rollback();
    QCOMPARE(storedState(m_db.get()), before);

    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(a.codigo));
    QCOMPARE(b.nombre, QStringLiteral("cambiado"));
}

QTEST_GUILESS_MAIN(TestObAmparoReclamos)
#include "tst_ob_Amparo_reclamos.moc"
