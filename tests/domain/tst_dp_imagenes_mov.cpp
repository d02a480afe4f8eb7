/*
 * Checks that __imagenes_mov saves its list of images for one movement and year into CARGA103 and
 * reads them back. Items are added with add() and given a title and location. salvo replaces the
 * whole saved set for that movement and numbers the rows in list order from 0. cargo replaces the
 * list's contents with the saved set. A save that fails partway throws and leaves the earlier set
 * and the connection as they were.
 */
#include "TestEnv.h"
#include "dp_imagenes_mov.h"

#include <QTest>

#include <memory>

namespace {

// Fills in the item that add() hands back at the end of the list.
void agrego(__imagenes_mov& l, const QString& titulo, const QString& ubicacion) {
    __imagen_mov* i = l.add();
    i->Titulo = titulo;
    i->ubicacion = ubicacion;
}

// Joins each item's title and location with '|' so that order and contents compare in one step.
QStringList titulos(const __imagenes_mov& l) {
    QStringList out;
    for (int i = 0; i < l.Count(); ++i)
        out << l.getitem(i)->Titulo + '|' + l.getitem(i)->ubicacion;
    return out;
}

// The order numbers saved for movement 1001 of 2024.
const char* kGuardadas = "select orden from CARGA103 where movimiento=1001 and ano=2024 "
                         "order by orden";

} // namespace

class TestImagenesMov : public QObject {
    Q_OBJECT
private slots:
    void seGuardanYCarganEnOrden_data() { testenv::addEngineColumn(); }
    void seGuardanYCarganEnOrden();
    void reemplazaElConjunto_data() { testenv::addEngineColumn(); }
    void reemplazaElConjunto();
    void fallaAlGuardarConservaLasAnteriores_data() { testenv::addEngineColumn(); }
    void fallaAlGuardarConservaLasAnteriores();
    void listaVaciaYMovimientoSinImagenes_data() { testenv::addEngineColumn(); }
    void listaVaciaYMovimientoSinImagenes();
};

void TestImagenesMov::seGuardanYCarganEnOrden() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __imagenes_mov l(db.get());
    agrego(l, "Frente", "/img/1.png");
    agrego(l, "Costado de O'Hara", "/img/2.png");
    agrego(l, "Precinto", "");
    l.salvo(1001, 2024);
    // The rows are numbered 0, 1, 2 in list order, and the apostrophe in the title is stored
    // intact.
    QCOMPARE(fx.column("AMPARO", kGuardadas), (QStringList{"0", "1", "2"}));
    QCOMPARE(fx.value("AMPARO", "select nombre from CARGA103 where movimiento=1001 and orden=1"),
             QString("Costado de O'Hara"));

    __imagenes_mov otra(db.get());
    // cargo discards this item already in the list; getitem past either end returns null.
    agrego(otra, "queda", "x");
    otra.cargo(1001, 2024);
    QCOMPARE(titulos(otra),
             (QStringList{"Frente|/img/1.png", "Costado de O'Hara|/img/2.png", "Precinto|"}));
    QVERIFY(!otra.getitem(3));
    QVERIFY(!otra.getitem(-1));
}

void TestImagenesMov::reemplazaElConjunto() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __imagenes_mov l(db.get());
    agrego(l, "A", "a");
    agrego(l, "B", "b");
    agrego(l, "C", "c");
    l.salvo(1001, 2024);
    // The list still holds A, B and C, so movement 1002 gets four images.
    agrego(l, "Z", "z");
    l.salvo(1002, 2024);

    l.Clear();
    agrego(l, "Nueva", "n");
    // After Clear, saving 1001 again replaces its three rows with one.
    l.salvo(1001, 2024);
    l.cargo(1001, 2024);
    QCOMPARE(titulos(l), QStringList{"Nueva|n"});
    // Another movement keeps its own set.
    l.cargo(1002, 2024);
    QCOMPARE(l.Count(), 4);
}

void TestImagenesMov::fallaAlGuardarConservaLasAnteriores() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // Titles unique per movement, so that a list with a repeated title fails on its second copy.
    QCOMPARE(fx.exec("AMPARO", "create unique index carga103_titulo on CARGA103 (movimiento, "
                               "ano, nombre)"),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __imagenes_mov l(db.get());
    agrego(l, "Vieja 1", "v1");
    agrego(l, "Vieja 2", "v2");
    l.salvo(1001, 2024);

    l.Clear();
    agrego(l, "Nueva", "n1");
    agrego(l, "Repetida", "r1");
    agrego(l, "Repetida", "r2");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, l.salvo(1001, 2024));

    l.cargo(1001, 2024);
    // The failed save left the old set whole, so its delete and inserts were undone together.
    QCOMPARE(titulos(l), (QStringList{"Vieja 1|v1", "Vieja 2|v2"}));
    // The connection is usable again afterwards.
    QVERIFY(!db->InTransaction());
    l.Clear();
    agrego(l, "Nueva", "n1");
    l.salvo(1001, 2024);
    // Numbering starts again at 0 for the new set.
    QCOMPARE(fx.column("AMPARO", kGuardadas), QStringList{"0"});
}

void TestImagenesMov::listaVaciaYMovimientoSinImagenes() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __imagenes_mov l(db.get());
    l.cargo(1001, 2024);
    QCOMPARE(l.Count(), 0);
    agrego(l, "A", "a");
    agrego(l, "B", "b");
    l.salvo(1001, 2024);
    l.Clear();
    // Saving an empty list removes every saved row for the movement.
    l.salvo(1001, 2024);
    QCOMPARE(fx.column("AMPARO", kGuardadas), QStringList());
    l.cargo(1001, 2024);
    QCOMPARE(l.Count(), 0);
}

QTEST_GUILESS_MAIN(TestImagenesMov)
#include "tst_dp_imagenes_mov.moc"
