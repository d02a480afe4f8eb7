// Saves and deletes of a request that fail half-way, on both engines: a failed statement, a
// connection lost or killed inside the save, a request deleted meanwhile; what is stored
// stays whole and a retry completes it.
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

namespace {

// The rows that each table holds under a request code, table by table.
QStringList rowsUnder(TestDb& fixture, int code) {
    // AMP00005, the message counter, is not counted; the seven tables counted here each hold rows
    // under a codigo.
    QStringList out;
    for (const char* t :
         {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00006", "AMP00007", "AMP00008"})
        out << QLatin1String(t) + "=" +
                   fixture.value("AMPARO", QStringLiteral("select count(*) from %1 where codigo=%2")
                                               .arg(QLatin1String(t))
                                               .arg(code));
    return out;
}

// What rowsUnder returns for a code that has no row in any of the seven tables.
QStringList noRows() {
    return {"AMP00001=0", "AMP00002=0", "AMP00003=0", "AMP00004=0",
            "AMP00006=0", "AMP00007=0", "AMP00008=0"};
}

} // namespace

// Each test opens the store with its schema in place and runs once per engine. Tests that make a
// statement fail do it with a trigger named falla, and they drop it before retrying.
class TestObAmparoGuardado : public QObject {
    Q_OBJECT
private slots:
    void stateSave_data();
    void stateSave();
    void stateSaveFailsWhole_data() { testenv::addEngineColumn(); }
    void stateSaveFailsWhole();
    void connectionFailsMidSaveThenRetry_data() { testenv::addEngineColumn(); }
    void connectionFailsMidSaveThenRetry();
    void deleteFailsHalfWay_data();
    void deleteFailsHalfWay();
    void messageCounterRollsBack_data() { testenv::addEngineColumn(); }
    void messageCounterRollsBack();
    void failedSaveLeavesStoredRequest_data();
    void failedSaveLeavesStoredRequest();
    void failedNewSaveStoresNothing_data() { testenv::addEngineColumn(); }
    void failedNewSaveStoresNothing();
    void savingDeletedRequestRefused_data() { testenv::addEngineColumn(); }
    void savingDeletedRequestRefused();
    void newCodeStartsClean_data() { testenv::addEngineColumn(); }
    void newCodeStartsClean();
    void connectionKilledInsideSave_data();
    void connectionKilledInsideSave();
    void deleteTakesErrorLines_data() { testenv::addEngineColumn(); }
    void deleteTakesErrorLines();

private:
    // The connection given to each TSolAmparo here as both constructor arguments. Only the
    // second-station delete uses a connection of its own.
    std::unique_ptr<DBConn> m_db;
};

// Storing what an answer changes leaves the request as a whole store would, touching only the
// header and the items that changed; a request that is not as loaded is stored whole.
void TestObAmparoGuardado::stateSave_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("caso");
    QTest::addColumn<int>("sentencias"); // -1: stored whole
    // Where sentencias is not -1, it is the exact number of updates the partial store runs. For
    // example, "released" clears the header's YSaTipReg and frees items 1 and 3 of five: one
    // header update plus two item updates gives 3. "one unit" changes a single item and leaves the
    // header alone, which gives 1.
    for (const auto& [caso, n] : QList<QPair<QString, int>>{{"numbered", 4},
                                                            {"released", 3},
                                                            {"unchanged", 0},
                                                            {"one unit", 1},
                                                            {"item added", -1},
                                                            {"item replaced", -1},
                                                            {"items moved", -1},
                                                            {"another code", -1},
                                                            {"new", -1}})
        QTest::newRow(qPrintable(caso)) << testenv::currentEngine() << caso << n;
}

void TestObAmparoGuardado::stateSave() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(QString, caso);
    QFETCH(int, sentencias);
    TSolAmparo a(m_db.get(), m_db.get());
    // Two requests are stored: codigo 1 with five items and codigo 2 with three. The second gives
    // "another code" a real request 2 to overwrite.
    fillRequest(a, 5);
    a.Salvo();
    fillRequest(a, 3);
    a.Salvo();
    QCOMPARE(a.codigo, 2);
    TSolAmparo b(m_db.get(), m_db.get());
    // b loads request 1 afresh, so each case's edits are measured against exactly what that load
    // read.
    QVERIFY(b.Cargo(1));
    if (caso == "numbered") {
        b.estado = 3;
        b.YSaTipReg.clear();
        b.YSaNroId = 120;
        b.numero_items();
    } else if (caso == "released") {
        b.YSaTipReg.clear();
        // With five items, i % 2 picks items 1 and 3.
        for (int i = 0; i < b.AmparoItems.Count(); ++i)
            if (i % 2) {
                b.AmparoItems.Get_Item(i)->Operacion.clear();
                b.AmparoItems.Get_Item(i)->numerado = false;
            }
    } else if (caso == "one unit") {
        b.AmparoItems.Get_Item(3)->YSaTipUni = "PAL";
    } else if (caso == "item added") {
        // Adding, replacing or reordering items makes the list differ from the loaded one, and the
        // expectations treat each of these as a whole store.
        b.AmparoItems.Add()->YSAITEM = 9;
    } else if (caso == "item replaced") {
        b.AmparoItems.Delete(4);
        TAmparoItem* it = b.AmparoItems.Add();
        it->YSAITEM = 9;
        it->YSaNCM = "1234";
    } else if (caso == "items moved") {
        b.AmparoItems.Exchange(0, 4);
    } else if (caso == "another code") {
        // Pointing b at codigo 2 means the object no longer matches what it loaded, so request 2
        // is overwritten whole with request 1's fields.
        b.codigo = 2;
        b.estado = 4;
    } else if (caso == "new") {
        // With codigo 0 the object is stored whole as a new request.
        b.codigo = 0;
    }
    // A snapshot taken before the store. A partial store must leave the object's own fields
    // exactly as they were.
    const QStringList esperado = fieldsOf(b);
    QStringList corridas;
    setStatementTap([&](const QString& t) { corridas << t.simplified(); });
    b.guardo_estado();
    setStatementTap({});
    // A partial store must run exactly the expected number of statements, and each of them must be
    // an update of the header or item table.
    if (sentencias >= 0) {
        QCOMPARE(corridas.size(), sentencias);
        for (const QString& c : std::as_const(corridas))
            QVERIFY2(c.startsWith("update AMP00001 set ") || c.startsWith("update AMP00002 set "),
                     qPrintable(c));
    } else {
        // A whole store is recognised by running more than five statements.
        QVERIFY(corridas.size() > 5);
    }
    // Whichever path the store took, reading the request back from the database must give the
    // object's fields.
    TSolAmparo leida(m_db.get(), m_db.get());
    QVERIFY(leida.Cargo(b.codigo));
    QCOMPARE(fieldsOf(leida), fieldsOf(b));
    if (sentencias >= 0)
        QCOMPARE(fieldsOf(b), esperado);
    // A second store of the same object finds nothing left to write.
    corridas.clear();
    // This tap records statements without simplifying them; any statement at all fails the
    // comparison.
    setStatementTap([&](const QString& t) { corridas << t; });
    b.guardo_estado();
    setStatementTap({});
    QCOMPARE(corridas, QStringList());
}

// A store that fails part way writes nothing, and the next one writes the request whole.
void TestObAmparoGuardado::stateSaveFailsWhole() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 4);
    a.Salvo();
    // Reloading after the save leaves the object matching its stored state, so the numbering that
    // follows goes the partial way, through updates only.
    QVERIFY(a.Cargo(a.codigo));
    const QStringList antes = storedState(m_db.get());
    // Every update of AMP00002 now fails, so the partial store breaks at its item updates.
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, "UPDATE", "AMP00002")), QString());
    a.estado = 3;
    a.YSaNroId = 77;
    a.numero_items();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.guardo_estado());
    // Nothing of the failed store remains, including the header's new estado and YSaNroId.
    QCOMPARE(storedState(m_db.get()), antes);
    QCOMPARE(fixture.exec("AMPARO", "DROP TRIGGER falla"), QString());
    QStringList corridas;
    setStatementTap([&](const QString& t) { corridas << t; });
    // After the failure the retry runs more than five statements: it stores the request whole
    // instead of trusting a partial path.
    a.guardo_estado();
    setStatementTap({});
    QVERIFY(corridas.size() > 5);
    TSolAmparo leida(m_db.get(), m_db.get());
    QVERIFY(leida.Cargo(a.codigo));
    QCOMPARE(fieldsOf(leida), fieldsOf(a));
}

// The database fails under the save (the disk fills up, the server drops the connection): the
// failure is reported, and once the cause is gone a retry stores the request once and whole.
void TestObAmparoGuardado::connectionFailsMidSaveThenRetry() {
    OPEN_DB(fixture, TestDb::Schema);
    RecordingDialogs dialogs;
    TSolAmparo a(m_db.get(), m_db.get());
    // Sixty items make the save long enough to need more room than the SQLite cap below leaves.
    fillRequest(a, 60);
    {
        QSqlQuery q(m_db->SqlDatabase());
        if (mariadb) {
            // On MariaDB the server-side connection is killed before the save starts; an empty
            // result means the kill succeeded.
            QCOMPARE(fixture.killConnection(m_db.get()), QString());
        } else {
            // Room for the first statements of the save, not for all of them.
            QVERIFY(q.exec("pragma page_count") && q.next());
            const int pages = q.value(0).toInt();
            q.finish();
            QVERIFY(q.exec(QStringLiteral("pragma max_page_count = %1").arg(pages + 3)));
        }
    }
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.Salvo());
    // After the failure the connection is usable again on both engines.
    QVERIFY(m_db->IsConnected());
    if (!mariadb) {
        // The engine ended the transaction itself: the rollback that failed is reported.
        QCOMPARE(dialogs.reports.size(), 1);
        QVERIFY(dialogs.reports.first().contains("No se pudo deshacer la transacción"));
    }
    // A failed new save keeps codigo at 0 and leaves neither a header nor any item row.
    QCOMPARE(a.codigo, 0);
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00001"), QString("0"));
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00002"), QString("0"));

    // The retry stores the request once: it takes codigo 1 with exactly one header row, and it
    // reads back the same as the object.
    a.Salvo();
    QCOMPARE(a.codigo, 1);
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00001"), QString("1"));
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(1));
    QCOMPARE(fieldsOf(b), fieldsOf(a));
    // Later saves are atomic again: a failure half-way leaves what was stored.
    const QStringList before = storedState(m_db.get());
    // Any insert into AMP00004 now fails. An edited save of the stored request must therefore fail
    // after its earlier statements and leave the stored state as it was.
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, "INSERT", "AMP00004")), QString());
    a.nombre = QStringLiteral("otro");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.Salvo());
    QCOMPARE(storedState(m_db.get()), before);
}

void TestObAmparoGuardado::deleteFailsHalfWay_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("table");
    const QString engine = testenv::currentEngine();
    // Each row makes a different step of borro fail: removing transport bills, removing help
    // lines, or the CARGA001 update that the row name marks as last.
    QTest::newRow("transport bills") << engine << "DELETE"
                                     << "AMP00004";
    QTest::newRow("help lines") << engine << "DELETE"
                                << "AMP00008";
    QTest::newRow("movement links, last") << engine << "UPDATE"
                                          << "CARGA001";
}

void TestObAmparoGuardado::deleteFailsHalfWay() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(QString, event);
    QFETCH(QString, table);
    // A movement that belongs to no request (amparo 0). After the delete, the last check reads it
    // back as 0.
    QCOMPARE(fixture.exec("AMPARO", "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                    "(1000, 2023, 0)"),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    a.Salvo();
    // One error line and one help line put rows in AMP00006 and AMP00008, so the delete has them
    // to remove.
    a.agrego_error(a.codigo, 1, "E", 1, "error", QString(), "D", 0);
    a.agrego_ayuda(a.codigo, 1, "E", 1, QString(), "ayuda", "A", 0);
    const QStringList before = storedState(m_db.get());
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, event, table)), QString());
    // The trigger aborts borro part way, and every row that was deleted before the failure must
    // come back.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.borro(a.codigo));
    QCOMPARE(storedState(m_db.get()), before);
    QCOMPARE(fixture.exec("AMPARO", "drop trigger falla"), QString());
    a.borro(a.codigo);
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00001"), QString("0"));
    QCOMPARE(fixture.value("AMPARO", "select amparo from CARGA001"), QString("0"));
}

void TestObAmparoGuardado::messageCounterRollsBack() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    // The first number on a fresh store is 1, which leaves the counter row at 1.
    QCOMPARE(a.numero_nuevo_mensaje(), 1);
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, "UPDATE", "AMP00005")), QString());
    // While updates of AMP00005 fail, no number is handed out and the counter stays at 1.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.numero_nuevo_mensaje());
    QCOMPARE(fixture.column("AMPARO", "select mensaje from AMP00005"), QStringList{"1"});
    // An empty counter gets its row and its step together, or neither.
    QCOMPARE(fixture.exec("AMPARO", "delete from AMP00005"), QString());
    // The table was emptied, and a count of 0 after the failure shows that no row made for the
    // empty counter outlived the failed step.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.numero_nuevo_mensaje());
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00005"), QString("0"));
    QCOMPARE(fixture.exec("AMPARO", "drop trigger falla"), QString());
    // Once the trigger is gone, the empty counter starts again at 1.
    QCOMPARE(a.numero_nuevo_mensaje(), 1);
}

void TestObAmparoGuardado::failedSaveLeavesStoredRequest_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("table");
    const QString engine = testenv::currentEngine();
    QTest::newRow("item rows") << engine << "INSERT"
                               << "AMP00002";
    QTest::newRow("DUA references") << engine << "INSERT"
                                    << "AMP00007";
    QTest::newRow("movement link") << engine << "UPDATE"
                                   << "CARGA001";
    QTest::newRow("transport bills, last") << engine << "INSERT"
                                           << "AMP00004";
}

void TestObAmparoGuardado::failedSaveLeavesStoredRequest() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(QString, event);
    QFETCH(QString, table);
    // Three free movements. Movement 5000 is the one an item is relinked to below.
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(5000, 2023, 0)"}),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 3);
    a.Salvo();
    const QStringList before = storedState(m_db.get());

    // These edits reach every child table: the header's name, a removed item, an item moved to
    // movement 5000, a new DUA reference on another item, and all invoices cleared.
    a.nombre = QStringLiteral("cambiado");
    a.AmparoItems.Delete(0);
    a.AmparoItems.Get_Item(0)->YSaNroMovSt = 5000;
    TAmparoItemDua* dua = a.AmparoItems.Get_Item(1)->Duas.Add();
    *dua = {1, 2022, 9, 1, {}};
    a.Facturas.Clear();
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, event, table)), QString());
    // Whichever table's trigger fires, the save must leave the stored state exactly as before and
    // keep codigo 1.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.Salvo());
    QCOMPARE(storedState(m_db.get()), before);
    QCOMPARE(a.codigo, 1);

    // The connection is usable afterwards and the next save goes through whole.
    QCOMPARE(fixture.exec("AMPARO", "drop trigger falla"), QString());
    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(1));
    QCOMPARE(fieldsOf(b), fieldsOf(a));
    // The retry stores the same edits. Movements 1000 and 1001 end unlinked, and 5000 ends linked
    // to request 1.
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"0", "0", "1"}));
}

void TestObAmparoGuardado::failedNewSaveStoresNothing() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    const QStringList before = storedState(m_db.get());
    // Inserting invoices fails, so the new request's save stops after its header and items have
    // been written.
    QCOMPARE(fixture.exec("AMPARO", failingTrigger(mariadb, "INSERT", "AMP00003")), QString());
    fillRequest(a, 2);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.Salvo());
    // The failed attempt leaves nothing stored and uses up no code: codigo stays 0, and the retry
    // takes 1.
    QCOMPARE(a.codigo, 0);
    QCOMPARE(storedState(m_db.get()), before);
    QCOMPARE(fixture.exec("AMPARO", "drop trigger falla"), QString());
    a.Salvo();
    QCOMPARE(a.codigo, 1);
}

// Another station deletes the request that this one has open; this one's save is refused and
// writes nothing: no header comes back, no item or invoice is left without one, and no
// movement points at the deleted code. The next new request takes that code whole.
void TestObAmparoGuardado::savingDeletedRequestRefused() {
    OPEN_DB(fixture, TestDb::Schema);
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1002, 2023, 0)"}),
             QString());
    // Request 1 is saved first with its item on movement 1002. The final movement check can then
    // tell request 1's link from anything request 2 might leave.
    TSolAmparo otra(m_db.get(), m_db.get());
    fillRequest(otra, 1);
    otra.AmparoItems.Get_Item(0)->YSaNroMovSt = 1002;
    otra.Salvo();
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    a.Salvo();
    QCOMPARE(a.codigo, 2);

    // A second connection stands for the other station. Deleting request 2 through it leaves this
    // object still holding codigo 2 and the edits made below.
    auto estacion = testenv::openConnection("AMPARO");
    QVERIFY(estacion);
    TSolAmparo(estacion.get(), estacion.get()).borro(2);
    const QStringList before = storedState(m_db.get());

    a.nombre = QStringLiteral("cambiado en la otra estación");
    a.AmparoItems.Delete(0);
    a.Facturas.Add()->YSaFacNro = QStringLiteral("nueva");
    QString mensaje;
    // Only ESolicitudEliminada is caught. Any other exception fails the test, and if nothing is
    // thrown mensaje stays empty and the comparison fails.
    try {
        a.Salvo();
    } catch (const ESolicitudEliminada& e) {
        mensaje = e.message();
    }
    QCOMPARE(mensaje,
             QString("La solicitud 2 fue eliminada desde otra estación: no se guardó nada."));
    QCOMPARE(a.codigo, 2);
    QCOMPARE(storedState(m_db.get()), before);
    // No table holds a row under 2. Movements 1000 and 1001 stay free, and 1002 keeps request 1.
    QCOMPARE(rowsUnder(fixture, 2), noRows());
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"0", "0", "1"}));

    // The next new request reuses codigo 2 and reads back exactly as it was saved.
    TSolAmparo nueva(m_db.get(), m_db.get());
    fillRequest(nueva, 1);
    nueva.Salvo();
    QCOMPARE(nueva.codigo, 2);
    TSolAmparo leida(m_db.get(), m_db.get());
    QVERIFY(leida.Cargo(2));
    QCOMPARE(fieldsOf(leida), fieldsOf(nueva));
}

// Rows left under the next code (by a save into a deleted request before such saves were
// refused, or by hand) never become a new request's: it holds only its own rows, and a
// movement that such a row linked is released.
void TestObAmparoGuardado::newCodeStartsClean() {
    OPEN_DB(fixture, TestDb::Schema);
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1002, 2023, 0)"}),
             QString());
    TSolAmparo primera(m_db.get(), m_db.get());
    fillRequest(primera, 1);
    primera.AmparoItems.Get_Item(0)->YSaNroMovSt = 1002;
    primera.Salvo();
    // Plants rows under codigo 2 in every child table and links movement 1001 to it, as if a
    // request 2 had existed, although only request 1 is stored.
    QCOMPARE(fixture.exec(
                 "AMPARO",
                 {"update CARGA001 set amparo=2 where movimiento=1001",
                  "insert into AMP00002 (codigo, orden, movimiento, ano, den_comercial) values "
                  "(2, 0, 1001, 2023, 'HUERFANO')",
                  "insert into AMP00002 (codigo, orden, movimiento, ano, den_comercial) values "
                  "(2, 5, 1001, 2023, 'HUERFANO')",
                  "insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, item) values "
                  "(2, 0, 0, 1, 2020, 55, 1)",
                  "insert into AMP00003 (codigo, orden, factura) values (2, 0, 'HUERFANA')",
                  "insert into AMP00004 (codigo, orden, conocimiento) values (2, 3, 'HUERFANO')",
                  "insert into AMP00006 (codigo, orden, texto) values (2, 1, 'error viejo')",
                  "insert into AMP00008 (codigo, orden, ayuda) values (2, 1, 'ayuda vieja')"}),
             QString());

    TSolAmparo nueva(m_db.get(), m_db.get());
    fillRequest(nueva, 1);
    nueva.Salvo();
    QCOMPARE(nueva.codigo, 2);
    // The error, help and DUA rows planted under 2 are gone. The read-back below matches what was
    // saved, so the invoices and bills left under 2 are the request's own.
    QCOMPARE(rowsUnder(fixture, 2),
             (QStringList{"AMP00001=1", "AMP00002=1", "AMP00003=2", "AMP00004=2", "AMP00006=0",
                          "AMP00007=0", "AMP00008=0"}));
    TSolAmparo leida(m_db.get(), m_db.get());
    QVERIFY(leida.Cargo(2));
    QCOMPARE(fieldsOf(leida), fieldsOf(nueva));
    QVERIFY(!leida.tiene_errores(2));
    // Movement 1000 ends linked to request 2, movement 1001, which only a planted row linked, is
    // released, and movement 1002 stays with request 1.
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"2", "0", "1"}));
}

void TestObAmparoGuardado::connectionKilledInsideSave_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("nuevo");
    QTest::addColumn<QString>("antesDe");
    const QString e = testenv::currentEngine();
    // antesDe is the start of the statement that the connection is killed before; it is matched
    // without regard to case. A new request dies before its header update or its first item
    // insert; a stored one dies before its header lock read, its child delete or its bill insert.
    QTest::newRow("new, before its header") << e << true << "update AMP00001";
    QTest::newRow("new, before its items") << e << true << "insert into AMP00002";
    QTest::newRow("stored, before its header is locked") << e << false << "select estado,YSaTipReg";
    QTest::newRow("stored, before its children go") << e << false << "delete from AMP00002";
    QTest::newRow("stored, before its last rows") << e << false << "insert into AMP00004";
}

// The server drops the connection in the middle of a save: the save is refused whole with a
// message in Spanish that says the connection was lost, and the next save goes through.
void TestObAmparoGuardado::connectionKilledInsideSave() {
    OPEN_DB(fixture, TestDb::Schema);
    QFETCH(bool, nuevo);
    QFETCH(QString, antesDe);
    if (!mariadb)
        QSKIP("an embedded database has no connection to lose");
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)"}),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    if (!nuevo) {
        a.Salvo();
        a.nombre = QStringLiteral("cambiado");
        a.AmparoItems.Delete(0);
    }
    // The code and the stored state are captured before the kill, so the test can show the failure
    // changed neither.
    const int codigo = a.codigo;
    const QStringList before = storedState(m_db.get());
    RecordingDialogs dialogs;
    QString muerte = QStringLiteral("never killed");
    // The tap kills the connection once, at the first statement that starts with antesDe. muerte
    // holds the kill's result, which must be empty. If no statement ever matched, its starting
    // text "never killed" fails the same check.
    setStatementTap([&](const QString& t) {
        if (muerte == QLatin1String("never killed") && t.startsWith(antesDe, Qt::CaseInsensitive))
            muerte = fixture.killConnection(m_db.get());
    });
    QString mensaje;
    try {
        a.Salvo();
    } catch (const EConexionPerdida& e) {
        mensaje = e.message();
    }
    setStatementTap({});
    QCOMPARE(muerte, QString());
    QVERIFY2(mensaje.startsWith(
                 "Se perdió la conexión con la base de datos: no se guardó nada de esta operación. "
                 "La conexión se volvió a abrir"),
             qPrintable(mensaje));
    // The lost connection is reported only through the exception's message; no dialog report is
    // recorded.
    QVERIFY(dialogs.reports.isEmpty());
    QCOMPARE(a.codigo, codigo);
    QCOMPARE(storedState(m_db.get()), before);

    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(a.codigo));
    QCOMPARE(fieldsOf(b), fieldsOf(a));
    // On retry, a new request links both movements to itself. The stored request, whose first item
    // was removed, keeps only 1001 linked.
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (nuevo ? QStringList{"1", "1"} : QStringList{"0", "1"}));
}

void TestObAmparoGuardado::deleteTakesErrorLines() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 1);
    a.Salvo();
    // Saving twice from one object gives two requests; the second takes codigo 2.
    fillRequest(a, 1);
    a.Salvo();
    QCOMPARE(a.codigo, 2);
    // Under request 2: an error with a 200-character text and linea 12, and a help line whose text
    // has single quotes. Under request 1: an error that the delete of request 2 must leave alone.
    a.agrego_error(2, 1, "E", 1234, QString(200, QChar('e')), QString(), "D", 12);
    a.agrego_ayuda(2, 1, "E", 1234, QString(), "ayuda 'con' comillas", "A", 0);
    a.agrego_error(1, 1, "E", 99, "del otro", QString(), "D", 0);
    QVERIFY(a.tiene_errores(2));
    // The stored linea and the quoted help text read back unchanged.
    QCOMPARE(fixture.value("AMPARO", "select linea from AMP00006 where codigo=2"),
             QStringLiteral("12"));
    QCOMPARE(fixture.value("AMPARO", "select ayuda from AMP00008 where codigo=2"),
             QStringLiteral("ayuda 'con' comillas"));

    // Request 2 is deleted, and a new save then reuses codigo 2. The new request showing no errors
    // and no help lines proves the old lines went with the delete and did not pass to it.
    a.borro(2);
    fillRequest(a, 1);
    a.Salvo();
    QCOMPARE(a.codigo, 2);
    QVERIFY(!a.tiene_errores(2));
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00008 where codigo=2"),
             QStringLiteral("0"));
    // Request 1's error survives the delete of request 2 and is removed only by borro_errores(1).
    QVERIFY(a.tiene_errores(1));
    a.borro_errores(1);
    QVERIFY(!a.tiene_errores(1));
}

QTEST_GUILESS_MAIN(TestObAmparoGuardado)
#include "tst_ob_Amparo_guardado.moc"
