#include "Objetos.h"
#include "TestEnv.h"
#include "ob_Amparo.h"

#include <QtTest>

namespace {

// Items given as their operations, in list order.
void itemsWith(TSolAmparo& a, const QStringList& ops) {
    a.AmparoItems.Clear();
    for (const QString& op : ops)
        a.AmparoItems.Add()->Operacion = op;
}

QStringList opsOf(const TSolAmparo& a) {
    QStringList out;
    for (int i = 0; i < a.AmparoItems.Count(); ++i)
        out << a.AmparoItems.Get_Item(i)->Operacion;
    return out;
}

QList<bool> numberedOf(const TSolAmparo& a) {
    QList<bool> out;
    for (int i = 0; i < a.AmparoItems.Count(); ++i)
        out << a.AmparoItems.Get_Item(i)->numerado;
    return out;
}

} // namespace

class TestObAmparo : public QObject {
    Q_OBJECT
private slots:
    void operacionDNA_data();
    void operacionDNA();
    void operacionDelItem();
    void numeroItems();
    void seteoOperacionLineas();
    void inicializoKeepsStateAndClearsLists();
    void collectionsKeepAddresses();
};

void TestObAmparo::operacionDNA_data() {
    QTest::addColumn<int>("nroId");
    QTest::addColumn<QString>("tipReg");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unnumbered is new even when B") << 0 << "B" << QStringList{"D"} << "A";
    QTest::newRow("unnumbered all released") << 0 << "" << QStringList{"X", "X"} << "A";
    QTest::newRow("numbered B without D items") << 7 << "B" << QStringList{"", "S"} << "D";
    QTest::newRow("numbered I") << 7 << "I" << QStringList{"S"} << "I";
    QTest::newRow("numbered nothing pending") << 7 << "" << QStringList{"", "X", " "} << "";
    QTest::newRow("numbered no items") << 7 << "" << QStringList{} << "";
    QTest::newRow("blanks around S") << 7 << "" << QStringList{"", " S "} << "S";
    QTest::newRow("X skipped, next taken") << 7 << "" << QStringList{"X", "D", "S"} << "D";
    QTest::newRow("case-sensitive B") << 7 << "b" << QStringList{"A"} << "A";
    QTest::newRow("stored S registration") << 7 << "S" << QStringList{"", "S"} << "S";
}

void TestObAmparo::operacionDNA() {
    QFETCH(int, nroId);
    QFETCH(QString, tipReg);
    QFETCH(QStringList, ops);
    QFETCH(QString, expected);
    TSolAmparo a;
    a.YSaNroId = nroId;
    a.YSaTipReg = tipReg;
    itemsWith(a, ops);
    QCOMPARE(a.operacionDNA(), expected);
}

void TestObAmparo::operacionDelItem() {
    TSolAmparo a;
    itemsWith(a, {"", "S", "D"});
    for (int i = 0; i < 3; ++i)
        QCOMPARE(a.operacion_del_item(i), QStringLiteral("A"));
    a.YSaNroId = 12;
    QCOMPARE(a.operacion_del_item(0), QString());
    QCOMPARE(a.operacion_del_item(1), QStringLiteral("S"));
    QCOMPARE(a.operacion_del_item(2), QStringLiteral("D"));
}

void TestObAmparo::numeroItems() {
    TSolAmparo a;
    itemsWith(a, {"", "S", "A", "D", "X"});
    a.numero_items();
    QCOMPARE(opsOf(a), (QStringList{"", "", "A", "D", "X"}));
    QCOMPARE(numberedOf(a), (QList<bool>{true, true, false, false, false}));
}

void TestObAmparo::seteoOperacionLineas() {
    TSolAmparo a;
    itemsWith(a, {"D", " D", "S", ""});
    for (int i = 0; i < 4; ++i)
        a.AmparoItems.Get_Item(i)->numerado = true;
    a.seteo_operacion_lineas();
    QCOMPARE(opsOf(a), (QStringList{"X", " D", "S", ""}));
    QCOMPARE(numberedOf(a), (QList<bool>{false, true, true, true}));
    a.marco_operacion_de_items(QStringLiteral("D"));
    QCOMPARE(opsOf(a), (QStringList{"D", "D", "D", "D"}));
}

void TestObAmparo::inicializoKeepsStateAndClearsLists() {
    TSolAmparo a;
    a.estado = 4;
    a.codigo = 9;
    a.YSaNroId = 3;
    a.YSaTipReg = "B";
    a.YSaTipCons = 2;
    a.YSaFecIngre = QDate(2023, 9, 28);
    a.ZonaFranca = true;
    a.Control.nro_mensaje = 55;
    itemsWith(a, {"S"});
    a.Facturas.Add();
    a.Conocimientos.Add();
    a.Inicializo();
    QCOMPARE(a.estado, 4);
    QCOMPARE(a.Control.nro_mensaje, 55);
    QCOMPARE(a.codigo, 0);
    QCOMPARE(a.YSaNroId, 0);
    QCOMPARE(a.YSaTipReg, QString());
    QCOMPARE(a.YSaTipCons, 4);
    QCOMPARE(a.YSaFecEmi, QDate::currentDate());
    QCOMPARE(a.YSaFecIngre, fecha_cero());
    QVERIFY(!a.ZonaFranca);
    QCOMPARE(a.AmparoItems.Count(), 0);
    QCOMPARE(a.Facturas.Count(), 0);
    QCOMPARE(a.Conocimientos.Count(), 0);
}

void TestObAmparo::collectionsKeepAddresses() {
    TSolAmparo a;
    TAmparoItem* first = a.AmparoItems.Add();
    QCOMPARE(first->Duas.Count(), 0);
    QCOMPARE(first->Operacion, QString());
    QVERIFY(!first->numerado);
    for (int i = 0; i < 50; ++i)
        a.AmparoItems.Add()->YSAITEM = i + 2;
    QCOMPARE(a.AmparoItems.Get_Item(0), first);
    a.AmparoItems.Delete(1);
    QCOMPARE(a.AmparoItems.Count(), 50);
    QCOMPARE(a.AmparoItems.Get_Item(1)->YSAITEM, 3);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, a.AmparoItems.Delete(50));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, a.Facturas.get_item(0));
}

QTEST_GUILESS_MAIN(TestObAmparo)
#include "tst_ob_Amparo.moc"
