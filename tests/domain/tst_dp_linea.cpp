/*
 * Exercises __linea, the record of one deposit movement in table CARGA001, against the AMPARO
 * database of a TestDb built with demo content, once for each engine named in the engine data
 * column. Each test builds the fixture, opens its own connection to it and builds __linea on that
 * connection. It then checks what the object reads or writes by querying the same tables directly
 * through the fixture. Row counts and column snapshots taken before and after a call show that
 * lookups and refused writes leave the table as it was. lleno supplies the full record for the
 * round trip under a comma-decimal locale and for the save that fails.
 */
#include "TestEnv.h"
#include "dp_linea.h"

#include <QLocale>
#include <QTest>

#include <clocale>
#include <memory>

namespace {

// Fills every field that a save writes with a value of its own.
void lleno(__linea& l) {
    // Each value differs from the demo rows and from the field's default, so a field that the save
    // skips or the load leaves unset shows up as a mismatch instead of passing by accident.
    l.movimiento = 777;
    l.ano_mov = 2025;
    l.padre = "P-1";
    // The single quote inside the value checks that the save quotes text instead of ending the SQL
    // literal early.
    l.bl = "BL O'NEIL 99";
    l.conoc = 12;
    l.ReferenciaCli = "REF CLI";
    l.TipoMercaderia = 3;
    l.numero = 44;
    l.tipo_reg = "E";
    l.bruto = 1234.75;
    l.tipobulto = "CAJ";
    // With no exits recorded for movement 777, the balance that salvo computes is this whole
    // quantity, 50.
    l.totalbulto = 50;
    l.CodParAR = "8471.30.00";
    l.marcas = "S/M";
    // Non-ASCII letters must come back unchanged from either engine.
    l.descrip = QString::fromUtf8("ARTÍCULOS DE ferretería");
    l.deposito = "41";
    l.mov_ref = 1001;
    l.producto = "PRD-9";
    l.mercpeli = "1";
    l.sustpeli = "UN1203";
    l.tipooper = "I";
    l.coddoccons = "R";
    l.nrodoccons = "215556660014";
    l.consignatario = "IMPORTADORA DEL SUR SA";
    l.endoso = "ENDOSATARIO";
    // Dates are set at midnight, and the round trip compares only their day.
    l.fecha_endoso = QDateTime(QDate(2025, 2, 3), QTime(0, 0));
    l.nroActaEmis = 5;
    l.textacta = "ACTA";
    l.saldo_frac = 0.5;
    l.estado = 2;
    l.depo_origen = 41;
    l.ano_mov_ref = 2024;
    l.usuario = 7;
    l.linea_padre = 3;
    l.numerado = true;
    l.tr_anp = false;
    l.numerado_anp = true;
    // A newly saved row takes this date as the start of its activity, which the round trip reads
    // back through fecha_ini_act.
    l.fecha = QDateTime(QDate(2025, 1, 15), QTime(0, 0));
    l.ing_terr_nac = QDateTime(QDate(2025, 1, 10), QTime(0, 0));
    l.ubicacion = "B-07";
    l.ot = 9;
    l.id_operacion = "OP-1";
    l.agente = "AG1";
    l.bultos_oper = 10;
    l.kilos_oper = 250.25;
    l.activo = 1;
    l.desglose = "D";
    l.cliente = "IMPORTADORA DEL SUR SA";
    l.ClienteFactMens = "FACT MENSUAL";
    l.revision = true;
    l.bruto_acta = 1.5;
    l.bultos_acta = 2;
    l.tipo_bultos_acta = "PAL";
    l.carpeta = 8;
    l.Origen = 1;
    l.onu = "1203";
    l.condicion = 4;
    // A semicolon and quotes inside one value, both of which the generated statement must carry as
    // plain text.
    l.observaciones = "Sin novedad; revisar 'sellos'";
    l.habilitado = 1;
    l.env_cont = true;
    l.motivo_acta = "DIFERENCIA";
    l.imagen = "img/777.png";
    l.rutUsuarioZF = "211234560019";
    l.autoconsumible = false;
    l.TipoCarga = 2;
    l.propietario = 6;
}

} // namespace

class TestLinea : public QObject {
    Q_OBJECT
private slots:
    // Every _data function adds the engine column, so each test below runs once per engine and
    // reads that engine with QFETCH.
    void leeTipoBulto_data() { testenv::addEngineColumn(); }
    void leeTipoBulto();
    void leeTiposBultoJuntos_data() { testenv::addEngineColumn(); }
    void leeTiposBultoJuntos();
    void seteaTipoBultoDeMovimientoExistente_data() { testenv::addEngineColumn(); }
    void seteaTipoBultoDeMovimientoExistente();
    void noCreaMovimientoInexistente_data() { testenv::addEngineColumn(); }
    void noCreaMovimientoInexistente();
    void registroCompletoIdaYVuelta_data() { testenv::addEngineColumn(); }
    void registroCompletoIdaYVuelta();
    void cargarYSalvarNoAlteraLaFila_data() { testenv::addEngineColumn(); }
    void cargarYSalvarNoAlteraLaFila();
    void cargoSinAnoYFaltante_data() { testenv::addEngineColumn(); }
    void cargoSinAnoYFaltante();
    void saldoDescuentaSalidasActivas_data() { testenv::addEngineColumn(); }
    void saldoDescuentaSalidasActivas();
    void estadoYSaldo_data() { testenv::addEngineColumn(); }
    void estadoYSaldo();
    void salvoQueFallaNoDejaNada_data() { testenv::addEngineColumn(); }
    void salvoQueFallaNoDejaNada();
};

// Checks the lookup's answer and also the statement it built: cons keeps the SQL as a list of
// lines, with the movement printed from a double with six decimals on the first line and the year
// condition on a line of its own.
void TestLinea::leeTipoBulto() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __linea l(db.get());
    QCOMPARE(l.doy_tipo_bulto(1001, 2024), QString("CAJ"));
    QCOMPARE(l.cons.GetSql().value(0), QString("select tipobulto from CARGA001 where "
                                               "movimiento=1001.000000"));
    QCOMPARE(l.cons.GetSql().value(1), QString("and ano_mov=2024"));
    // The row count taken here shows that lookups which find nothing insert nothing.
    const QString antes = fx.value("AMPARO", "select count(*) from CARGA001");
    // An unknown movement, and a known movement asked under another year, both answer an empty
    // string.
    QCOMPARE(l.doy_tipo_bulto(999999, 2024), QString());
    QCOMPARE(l.doy_tipo_bulto(1001, 2023), QString());
    QCOMPARE(fx.value("AMPARO", "select count(*) from CARGA001"), antes);
}

// Many movements at once answer what each asked alone answers: of two years, repeated, missing,
// and more of them than one statement carries.
void TestLinea::leeTiposBultoJuntos() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __linea l(db.get());
    QList<QPair<double, int>> movimientos;
    // 150 movements that do not exist, more than one statement carries, placed before the real
    // ones.
    for (int i = 0; i < 150; ++i)
        movimientos << qMakePair(900000.0 + i, 2024);
    // 1002 of 2024 is asked twice and 1001 of 2023 does not exist, so four distinct movements are
    // found: 1002, 1001 and 1003 of 2024, and 15 of 2025.
    movimientos << qMakePair(1002.0, 2024) << qMakePair(15.0, 2025) << qMakePair(1001.0, 2024)
                << qMakePair(1002.0, 2024) << qMakePair(1001.0, 2023) << qMakePair(1003.0, 2024);
    const QHash<QString, QString> tipos = l.doy_tipos_bulto(movimientos);
    // The hash holds only movements that were found; unknown ones add no key and the repeated one
    // adds none twice.
    QCOMPARE(tipos.size(), 4);
    // QHash::value gives an empty string for an absent key, the same answer doy_tipo_bulto gives
    // alone, so every pair, found or not, must agree.
    for (const auto& [mov, ano] : std::as_const(movimientos))
        QCOMPARE(tipos.value(__linea::clave_movimiento(mov, ano)), l.doy_tipo_bulto(mov, ano));
    QCOMPARE(tipos.value(__linea::clave_movimiento(15, 2025)), QString("CNT"));
    // An empty list of movements returns an empty hash.
    QVERIFY(l.doy_tipos_bulto({}).isEmpty());
}

void TestLinea::seteaTipoBultoDeMovimientoExistente() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __linea l(db.get());
    const QString antes = fx.value("AMPARO", "select count(*) from CARGA001");
    // seteo_tipo_bulto returns true when it finds the movement under that year, and writes the new
    // type into that row.
    QVERIFY(l.seteo_tipo_bulto(1001, 2024, "PAL"));
    QCOMPARE(l.doy_tipo_bulto(1001, 2024), QString("PAL"));
    // A quote in the value is stored as the literal character.
    QVERIFY(l.seteo_tipo_bulto(1001, 2024, "C'J"));
    QCOMPARE(fx.value("AMPARO", "select tipobulto from CARGA001 where movimiento=1001 and "
                                "ano_mov=2024"),
             QString("C'J"));
    // Setting the type updates the existing row and never inserts one.
    QCOMPARE(fx.value("AMPARO", "select count(*) from CARGA001"), antes);
    // The rest of the row is untouched.
    QCOMPARE(fx.value("AMPARO", "select descrip from CARGA001 where movimiento=1001 and "
                                "ano_mov=2024"),
             QString("REPUESTOS PARA MAQUINARIA AGRICOLA"));
}

void TestLinea::noCreaMovimientoInexistente() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __linea l(db.get());
    // All rows in a fixed order, so the snapshot can be compared whole after the refused writes.
    const QString consulta =
        "select movimiento, ano_mov, tipobulto from CARGA001 order by ano_mov, movimiento";
    const QStringList antes = fx.column("AMPARO", consulta);
    // A movement number that does not exist makes seteo_tipo_bulto return false.
    QVERIFY(!l.seteo_tipo_bulto(5555, 2024, "CAJ"));
    // Same number, other year: still another movement.
    QVERIFY(!l.seteo_tipo_bulto(1001, 2019, "CAJ"));
    QCOMPARE(fx.column("AMPARO", consulta), antes);
    QCOMPARE(fx.value("AMPARO", "select count(*) from CARGA001 where movimiento=5555"),
             QString("0"));
    QCOMPARE(fx.value("AMPARO", "select tipobulto from CARGA001 where movimiento=1001"),
             QString("CAJ"));
}

// Saves a fully filled record with one image under a locale whose decimal separator is a comma,
// loads it into a second object and compares field by field.
void TestLinea::registroCompletoIdaYVuelta() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    // Literals never take the decimal comma of the user's locale.
    const QLocale previo;
    // Both the Qt default and the C library's numeric locale change, so values such as 1234.75 or
    // 0.5 would be written with a comma if either were used to build the SQL.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Uruguay));
    std::setlocale(LC_NUMERIC, "es_UY.UTF-8");

    __linea a(db.get());
    lleno(a);
    // add creates the image inside the record's collection and returns a pointer to it, which the
    // test fills in place.
    __imagen_mov* img = a.imagenes.add();
    img->Titulo = "Frente";
    img->ubicacion = "/img/777-1.png";
    QVERIFY(a.salvo());

    __linea b(db.get());
    QVERIFY(b.cargo(777, 2025));
    // The load also runs under the comma locale; both are put back before the comparisons, the
    // numeric one to "C".
    QLocale::setDefault(previo);
    std::setlocale(LC_NUMERIC, "C");

    // movimiento is a double, so it is compared with 777.0.
    QCOMPARE(b.movimiento, 777.0);
    QCOMPARE(b.ano_mov, 2025);
    QCOMPARE(b.padre, a.padre);
    QCOMPARE(b.bl, a.bl);
    QCOMPARE(b.conoc, a.conoc);
    QCOMPARE(b.ReferenciaCli, a.ReferenciaCli);
    QCOMPARE(b.TipoMercaderia, a.TipoMercaderia);
    QCOMPARE(b.numero, a.numero);
    QCOMPARE(b.tipo_reg, a.tipo_reg);
    QCOMPARE(b.bruto, a.bruto);
    QCOMPARE(b.tipobulto, a.tipobulto);
    QCOMPARE(b.totalbulto, a.totalbulto);
    QCOMPARE(b.CodParAR, a.CodParAR);
    QCOMPARE(b.marcas, a.marcas);
    QCOMPARE(b.descrip, a.descrip);
    QCOMPARE(b.deposito, a.deposito);
    QCOMPARE(b.mov_ref, a.mov_ref);
    QCOMPARE(b.producto, a.producto);
    QCOMPARE(b.mercpeli, a.mercpeli);
    QCOMPARE(b.sustpeli, a.sustpeli);
    QCOMPARE(b.tipooper, a.tipooper);
    QCOMPARE(b.coddoccons, a.coddoccons);
    QCOMPARE(b.nrodoccons, a.nrodoccons);
    QCOMPARE(b.consignatario, a.consignatario);
    QCOMPARE(b.endoso, a.endoso);
    // Dates are compared by day only, since lleno set them at midnight.
    QCOMPARE(b.fecha_endoso.date(), a.fecha_endoso.date());
    QCOMPARE(b.nroActaEmis, a.nroActaEmis);
    QCOMPARE(b.textacta, a.textacta);
    QCOMPARE(b.saldo_frac, a.saldo_frac);
    QCOMPARE(b.estado, a.estado);
    QCOMPARE(b.depo_origen, a.depo_origen);
    QCOMPARE(b.ano_mov_ref, a.ano_mov_ref);
    QCOMPARE(b.usuario, a.usuario);
    QCOMPARE(b.linea_padre, a.linea_padre);
    QCOMPARE(b.numerado, a.numerado);
    QCOMPARE(b.tr_anp, a.tr_anp);
    QCOMPARE(b.numerado_anp, a.numerado_anp);
    QCOMPARE(b.fecha.date(), a.fecha.date());
    QCOMPARE(b.ing_terr_nac.date(), a.ing_terr_nac.date());
    // A new row starts its activity on its own date.
    QCOMPARE(b.fecha_ini_act.date(), a.fecha.date());
    QCOMPARE(b.ubicacion, a.ubicacion);
    QCOMPARE(b.ot, a.ot);
    QCOMPARE(b.id_operacion, a.id_operacion);
    QCOMPARE(b.agente, a.agente);
    QCOMPARE(b.bultos_oper, a.bultos_oper);
    QCOMPARE(b.kilos_oper, a.kilos_oper);
    QCOMPARE(b.activo, a.activo);
    // lleno set desglose to "D".
    QCOMPARE(b.desglose, QString("D"));
    QCOMPARE(b.cliente, a.cliente);
    QCOMPARE(b.ClienteFactMens, a.ClienteFactMens);
    QCOMPARE(b.revision, a.revision);
    QCOMPARE(b.bruto_acta, a.bruto_acta);
    QCOMPARE(b.bultos_acta, a.bultos_acta);
    QCOMPARE(b.tipo_bultos_acta, a.tipo_bultos_acta);
    QCOMPARE(b.carpeta, a.carpeta);
    QCOMPARE(b.Origen, a.Origen);
    QCOMPARE(b.onu, a.onu);
    QCOMPARE(b.condicion, a.condicion);
    QCOMPARE(b.observaciones, a.observaciones);
    QCOMPARE(b.habilitado, a.habilitado);
    QCOMPARE(b.env_cont, a.env_cont);
    QCOMPARE(b.motivo_acta, a.motivo_acta);
    QCOMPARE(b.imagen, a.imagen);
    QCOMPARE(b.rutUsuarioZF, a.rutUsuarioZF);
    QCOMPARE(b.autoconsumible, a.autoconsumible);
    QCOMPARE(b.TipoCarga, a.TipoCarga);
    QCOMPARE(b.propietario, a.propietario);
    // No exits yet: the whole quantity is the balance.
    QCOMPARE(a.saldo, 50.0);
    // The stored balance reads back as the text "50", with no decimals.
    QCOMPARE(fx.value("AMPARO", "select saldo from CARGA001 where movimiento=777"), QString("50"));
    // The images went with the record; loading the record does not load them.
    QCOMPARE(b.imagenes.Count(), 0);
    // imagenes.cargo reads the images by movement and year, and finds the one saved with the
    // record.
    b.imagenes.cargo(777, 2025);
    QCOMPARE(b.imagenes.Count(), 1);
    QCOMPARE(b.imagenes.getitem(0)->Titulo, QString("Frente"));
}

// A row written outside the program, with accented text, must load intact and save back without
// any of the listed columns changing.
void TestLinea::cargarYSalvarNoAlteraLaFila() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    const QString desc = QString::fromUtf8("MAÍZ PARTIDO y maíz entero");
    // fx.exec returns an empty string when its statements ran and the error text otherwise, so
    // each setup step is compared with QString().
    QCOMPARE(fx.exec("AMPARO", "update CARGA001 set descrip='" + desc +
                                   "' where movimiento=1002 and ano_mov=2024"),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __linea l(db.get());
    QVERIFY(l.cargo(1002, 2024));
    QCOMPARE(l.descrip, desc);
    QCOMPARE(l.tipobulto, QString("PAL"));
    // The stored date is read as text and its first ten characters parsed as yyyy-MM-dd, which
    // drops any time the engine appends.
    QCOMPARE(l.fecha.date(),
             QDate::fromString(fx.value("AMPARO", "select fecha from CARGA001 where "
                                                  "movimiento=1002")
                                   .left(10),
                               "yyyy-MM-dd"));
    // The stored columns compared before and after the save, each read with its own query.
    const QString columnas = "descrip, tipobulto, totalbulto, bruto, deposito, cliente, "
                             "consignatario, fecha, ingterr, estado, activo, numerado, tr_anp, "
                             "numerado_anp, ubicacion";
    // Reads each listed column of movement 1002 of 2024 in the listed order, so the two snapshots
    // line up column by column.
    auto fila = [&] {
        QStringList out;
        for (const QString& c : columnas.split(", "))
            out << fx.value("AMPARO", "select " + c +
                                          " from CARGA001 where movimiento=1002 and "
                                          "ano_mov=2024");
        return out;
    };
    const QStringList antes = fila();
    QVERIFY(l.salvo());
    QCOMPARE(fila(), antes);
}

void TestLinea::cargoSinAnoYFaltante() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __linea l(db.get());
    // Year 0 loads the movement by number alone: the loaded year is 2025 and the statement has one
    // line, without the year condition of the two-line lookup.
    QVERIFY(l.cargo(15, 0));
    QCOMPARE(l.ano_mov, 2025);
    QCOMPARE(l.cons.GetSql().size(), 1);
    // A failed load resets movimiento to 0 even after other fields of the object were set.
    l.salida = 3;
    QVERIFY(!l.cargo(123456, 2025));
    QCOMPARE(l.movimiento, 0.0);
    // existe needs both number and year to match: 15 exists under 2025 and not under 2024.
    QVERIFY(l.existe(15, 2025));
    QVERIFY(!l.existe(15, 2024));
}

void TestLinea::saldoDescuentaSalidasActivas() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // Exits of movement 1001 of 2024: in CARGA010 the 20 and the 5.5 have activa 1 and count,
    // while the 40 with activa 9 and the 7 of year 2023 do not; in CARGA012 the 10 with activo 1
    // counts and the 11 with activo 9 does not.
    QCOMPARE(fx.exec("AMPARO",
                     QStringList{"insert into CARGA010 (movimiento, ano_mov_ent, salida, cantidad, "
                                 "activa) values (1001, 2024, 1, 20, 1)",
                                 "insert into CARGA010 (movimiento, ano_mov_ent, salida, cantidad, "
                                 "activa) values (1001, 2024, 2, 5.5, 1)",
                                 "insert into CARGA010 (movimiento, ano_mov_ent, salida, cantidad, "
                                 "activa) values (1001, 2024, 3, 40, 9)",
                                 "insert into CARGA010 (movimiento, ano_mov_ent, salida, cantidad, "
                                 "activa) values (1001, 2023, 4, 7, 1)",
                                 "insert into CARGA012 (entrada, ano_ent, cantidad, activo) "
                                 "values (1001, 2024, 10, 1)",
                                 "insert into CARGA012 (entrada, ano_ent, cantidad, activo) "
                                 "values (1001, 2024, 11, 9)"}),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __linea l(db.get());
    QVERIFY(l.cargo(1001, 2024));
    // totalbulto of the demo row is 120.
    QCOMPARE(l.totalbulto, 120.0);
    // 120 - 20 - 5.5 - 10 = 84.5; the exit number 0 leaves no exit out.
    QCOMPARE(l.doy_saldo(1001, 0, 2024), 120.0 - 20 - 5.5 - 10);
    // Leaving one exit out of the count.
    QCOMPARE(l.doy_saldo(1001, 2, 2024), 120.0 - 20 - 10);
    // salvo stores the balance it computes for the loaded movement, 84.5.
    QVERIFY(l.salvo());
    QCOMPARE(fx.value("AMPARO", "select saldo from CARGA001 where movimiento=1001 and "
                                "ano_mov=2024")
                 .toDouble(),
             84.5);
    // A self-consuming record has a balance of 0 whatever its exits, and salvo stores that 0.
    l.autoconsumible = true;
    QCOMPARE(l.doy_saldo(1001, 0, 2024), 0.0);
    QVERIFY(l.salvo());
    QCOMPARE(fx.value("AMPARO", "select saldo from CARGA001 where movimiento=1001 and "
                                "ano_mov=2024")
                 .toDouble(),
             0.0);
}

void TestLinea::estadoYSaldo() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __linea l(db.get());
    // set_estado and set_saldo write one movement's row directly, with no load or salvo before
    // them.
    l.set_estado(1003, 2024, 5);
    l.set_saldo(1003, 2024, 12.25);
    QCOMPARE(fx.value("AMPARO", "select estado from CARGA001 where movimiento=1003"), QString("5"));
    QCOMPARE(fx.value("AMPARO", "select saldo from CARGA001 where movimiento=1003").toDouble(),
             12.25);
    // Movement 1001 keeps its state 0, so the write touched only the row it named.
    QCOMPARE(fx.value("AMPARO", "select estado from CARGA001 where movimiento=1001"), QString("0"));
}

void TestLinea::salvoQueFallaNoDejaNada() {
    QFETCH(QString, engine);
    TestDb fx(engine, TestDb::Demo);
    REQUIRE_DB(fx);
    // Two images with the same title make the image write fail half-way.
    QCOMPARE(fx.exec("AMPARO", "create unique index carga103_titulo on CARGA103 (movimiento, "
                               "ano, nombre)"),
             QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    __linea l(db.get());
    lleno(l);
    l.imagenes.add()->Titulo = "Igual";
    l.imagenes.add()->Titulo = "Igual";
    // salvo throws EDatabaseError from the second image insert.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, l.salvo());
    // The record row inserted before the images is gone as well, so the record and its images are
    // written as one unit.
    QCOMPARE(fx.value("AMPARO", "select count(*) from CARGA001 where movimiento=777"),
             QString("0"));
    QCOMPARE(fx.value("AMPARO", "select count(*) from CARGA103 where movimiento=777"),
             QString("0"));
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestLinea)
#include "tst_dp_linea.moc"
