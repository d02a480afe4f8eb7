/*
 * Builds one request that fills every field with text that is easy to mangle, such as quotes,
 * backslashes, accented letters and values at their full length, and turns it back into one
 * labelled line per field, so that a test can compare a request it saved with one it loaded and
 * see which field changed. rowsOf and storedState turn the stored tables into sorted lines of
 * text, so that the stored data before and after an operation can be compared in one step.
 * failingTrigger writes, for either engine, a trigger that makes one kind of statement fail.
 * OPEN_DB makes a fresh database, creates the deposit tables in it through the fixture, and only
 * then opens the program's connection.
 */
#pragma once
// What the request store's test programs share: a request with every field filled, every
// field and every stored row of it as text, a trigger that fails a statement, and a fresh
// database of one engine with the deposit's own tables (OPEN_DB, in a test function of a
// class with a member m_db).
#include "DBobj.h"
#include "TestEnv.h"
#include "ob_Amparo.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace solicitud_de_prueba {

// The deposit's own tables that a request touches, as far as the tests need them.
inline const QStringList kDepositTables = {
    "create table if not exists CARGA001 (movimiento integer, ano_mov integer, amparo integer, "
    "tipobulto varchar(3))",
    "create table if not exists CARGA005 (ruc varchar(12), mail_dna varchar(100), lugar "
    "varchar(20), usar_firmador_externo integer, Id_firmador_externo integer, "
    "Addr_firmador_externo varchar(100), UserDna varchar(50), PassDna varchar(50))"};

// Every row of a table in a stable order, one text per row.
inline QStringList rowsOf(DBConn* db, const QString& table) {
    // The query runs on the program's own connection, not on one of the fixture's connections.
    QSqlQuery q(db->SqlDatabase());
    // A query that fails gives one marker line instead of no rows, so a missing table shows up in
    // a comparison instead of looking like an empty one.
    if (!q.exec("select * from " + table))
        return {"<error " + q.lastError().text() + ">"};
    QStringList out;
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.value(i).isNull() ? QStringLiteral("<NULL>") : q.value(i).toString());
        out << cells.join('|');
    }
    // The select has no order by, so the rows are sorted here. Two dumps of the same content then
    // compare equal whatever order the engine returns the rows in.
    out.sort();
    return out;
}

// Gives one line per table, in the form "AMP00001: row / row", for the eight AMP tables and
// CARGA001, so that one comparison covers all the stored data of a request.
inline QStringList storedState(DBConn* db) {
    QStringList out;
    for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00005", "AMP00006",
                          "AMP00007", "AMP00008", "CARGA001"})
        out << QLatin1String(t) + ": " + rowsOf(db, QLatin1String(t)).join(" / ");
    return out;
}

// Seventeen significant digits are enough to rebuild any double exactly, so values that differ
// only in the last bit print differently. For example, 1234.125 prints as "1234.125", while
// 98765.43, which has no exact binary form, prints with all its digits.
inline QString num(double v) {
    return QString::number(v, 'g', 17);
}

// Every field of a request as text, so that a comparison names the field that differs.
inline QStringList fieldsOf(const TSolAmparo& a) {
    QStringList f{"codigo=" + QString::number(a.codigo),
                  "nombre=" + a.nombre,
                  "YSaCerOri=" + a.YSaCerOri,
                  "YSaFecEmi=" + a.YSaFecEmi.toString(Qt::ISODate),
                  "YSaNroIma=" + num(a.YSaNroIma),
                  "YSaNomEnEm=" + a.YSaNomEnEm,
                  "YSaDirEnEm=" + a.YSaDirEnEm,
                  "YSaCiuEnEm=" + a.YSaCiuEnEm,
                  "YSaPaiEnEm=" + QString::number(a.YSaPaiEnEm),
                  "YSaFecIngre=" + a.YSaFecIngre.toString(Qt::ISODate),
                  "YSaTipCons=" + QString::number(a.YSaTipCons),
                  "YSaNumCons=" + a.YSaNumCons,
                  "YSaTipReg=" + a.YSaTipReg,
                  "YSaNroId=" + QString::number(a.YSaNroId),
                  "estado=" + QString::number(a.estado),
                  "certificadocodigodocumento=" + a.certificadocodigodocumento,
                  "certificadonumerodocumento=" + a.certificadonumerodocumento,
                  "acuerdonumero=" + a.acuerdonumero,
                  "MultiplesImportaciones=" + QString::number(a.MultiplesImportaciones),
                  "sinStock=" + QString::number(a.sinStock)};
    // Each item's fields carry the prefix "item0.", "item1." and so on, so a difference names both
    // the item and the field.
    for (int i = 0; i < a.AmparoItems.Count(); ++i) {
        const TAmparoItem* it = a.AmparoItems.Get_Item(i);
        const QString p = QStringLiteral("item%1.").arg(i);
        f << p + "YSAITEM=" + QString::number(it->YSAITEM) << p + "YSADenCom=" + it->YSADenCom
          << p + "YSADenCom1=" + it->YSADenCom1 << p + "YSADenCom2=" + it->YSADenCom2
          << p + "YSADenCom3=" + it->YSADenCom3 << p + "YSADenCom4=" + it->YSADenCom4
          << p + "YSaCntUni=" + num(it->YSaCntUni) << p + "YSaTipUni=" + it->YSaTipUni
          << p + "YSaFobDol=" + num(it->YSaFobDol) << p + "YSaNCM=" + it->YSaNCM
          << p + "YSaAnoMovSt=" + QString::number(it->YSaAnoMovSt)
          << p + "YSaNroMovSt=" + num(it->YSaNroMovSt) << p + "YSaAcu=" + it->YSaAcu
          << p + "YSaDepoMovSt=" + it->YSaDepoMovSt
          << p + "YSAUNICOMER=" + QString::number(it->YSAUNICOMER)
          << p + "Operacion=" + it->Operacion << p + "numerado=" + QString::number(it->numerado);
        // Each DUA of an item becomes one line. For example, item 2's second DUA from fillRequest
        // reads "item2.dua1=2/2022/100021/2".
        for (int j = 0; j < it->Duas.Count(); ++j) {
            const TAmparoItemDua* d = it->Duas.Get_Item(j);
            f << p + QStringLiteral("dua%1=%2/%3/%4/%5")
                         .arg(j)
                         .arg(d->aduana)
                         .arg(d->Ano)
                         .arg(d->Numero)
                         .arg(d->Item);
        }
    }
    // Each invoice becomes one line joined by '|'. For example, the first one from fillRequest
    // reads "factura0=A-0'\|2023-01-15|5551234".
    for (int i = 0; i < a.Facturas.Count(); ++i) {
        const TAmparoFactura* x = a.Facturas.get_item(i);
        f << QStringLiteral("factura%1=%2|%3|%4")
                 .arg(i)
                 .arg(x->YSaFacNro, x->YSaFacFec.toString(Qt::ISODate), num(x->YSaFacIma));
    }
    for (int i = 0; i < a.Conocimientos.Count(); ++i) {
        const TAmparoConocimiento* c = a.Conocimientos.get_item(i);
        // The twelve values of a knowledge record are joined by '|' into a single line for each
        // record.
        f << QStringLiteral("conoc%1=").arg(i) + QStringList{QString::number(c->YSaCoTpoTra),
                                                             QString::number(c->YSaCoTpoMic),
                                                             c->YSaCoNroMic,
                                                             c->YSaCoDep,
                                                             c->YSACoFechArr.toString(Qt::ISODate),
                                                             QString::number(c->YSAConRoDna),
                                                             c->YSACoMicTer,
                                                             c->YSaCoOri,
                                                             num(c->YSaCoIma),
                                                             QString::number(c->AduanaDUA),
                                                             QString::number(c->AnoDUA),
                                                             QString::number(c->NumeroDUA)}
                                                     .join('|');
    }
    return f;
}

// Gives 199 'x' followed by the given character, 200 characters in all, so that the character that
// matters sits in the last place of a 200-character value.
inline QString piece200(QChar last) {
    return QString(199, QChar('x')) + last;
}

// A request that exercises every column: quotes, backslashes, Latin-1 and full pieces.
inline void fillRequest(TSolAmparo& a, int items) {
    a.Inicializo();
    a.estado = 9;
    a.nombre = QStringLiteral("O'Brien \\ Ñandú");
    // The value is 40 characters long: 39 nines and a final letter.
    a.YSaCerOri = QString(39, QChar('9')) + "Z";
    a.YSaFecEmi = QDate(2023, 9, 28);
    a.YSaNroIma = 123456;
    a.YSaNomEnEm = QStringLiteral("Cámara de Industrias 'del Uruguay' \\x");
    a.YSaDirEnEm = QStringLiteral("Av. Italia 6101, 2º piso");
    a.YSaCiuEnEm = QStringLiteral("São Paulo");
    a.YSaPaiEnEm = 76;
    // The date is a leap day, 29 February 2024.
    a.YSaFecIngre = QDate(2024, 2, 29);
    a.YSaNumCons = QStringLiteral("210000000019");
    a.YSaTipReg = QStringLiteral("A");
    a.YSaNroId = 0;
    a.certificadocodigodocumento = QStringLiteral("CO1");
    a.certificadonumerodocumento = QStringLiteral("VU-123'45");
    a.acuerdonumero = QStringLiteral("18");
    a.MultiplesImportaciones = true;
    a.sinStock = false;
    for (int i = 0; i < items; ++i) {
        TAmparoItem* it = a.AmparoItems.Add();
        it->YSAITEM = i + 1;
        // The 200th character is a Latin-1 letter outside ASCII.
        it->YSADenCom = piece200(QChar(0xF1));
        it->YSADenCom1 = QStringLiteral("pieza con 'comillas' y \\barras\\ ") + QString::number(i);
        // Even items get a 200-character piece that ends in a quote, and odd items get a null
        // text. With three items, item0 and item2 get the piece and item1 gets the null.
        it->YSADenCom2 = i % 2 ? QString() : piece200('\'');
        it->YSADenCom3 = QStringLiteral("ÀÉÎÕÜ àéîõü ¿¡ ç");
        it->YSADenCom4 = QString();
        // The value is parsed from text. For i = 0 it is 1234.125, which a double holds exactly,
        // while YSaFobDol below becomes 98765.43, which it cannot, so num shows any drift in the
        // stored value.
        it->YSaCntUni = QStringLiteral("%1.125").arg(1234 + i).toDouble();
        it->YSaTipUni = QStringLiteral("CAJ");
        it->YSaFobDol = QStringLiteral("98765.%1").arg(43 + i).toDouble();
        it->YSaNCM = QStringLiteral("8471.30.12.00");
        it->YSaAnoMovSt = 2023;
        it->YSaNroMovSt = 1000 + i;
        // The value is 256 characters long: 255 'n' and a final quote.
        it->YSaAcu = QString(255, QChar('n')) + "'";
        // The leading spaces show whether a stored text comes back trimmed.
        it->YSaDepoMovSt = QStringLiteral("  12");
        it->YSAUNICOMER = 10 + i;
        // Operacion is "S" for items 0, 3, 6 and so on, and null for the rest. numerado alternates
        // between 0 and 1.
        it->Operacion = i % 3 == 0 ? QStringLiteral("S") : QString();
        it->numerado = i % 2;
        // Item i gets i % 3 DUAs: item0 gets none, item1 one and item2 two. Numero encodes item
        // and position, so item1's only DUA is 100010.
        for (int j = 0; j < i % 3; ++j) {
            TAmparoItemDua* d = it->Duas.Add();
            d->aduana = 1 + j;
            d->Ano = 2022;
            d->Numero = 100000 + i * 10 + j;
            d->Item = j + 1;
        }
    }
    // The two invoices are dated 2023-01-15 and 2023-01-16.
    for (int i = 0; i < 2; ++i) {
        TAmparoFactura* f = a.Facturas.Add();
        f->YSaFacNro = QStringLiteral("A-%1'\\").arg(i);
        f->YSaFacFec = QDate(2023, 1, 15 + i);
        f->YSaFacIma = 5551234 + i;
    }
    // The first record fills the MIC and amount fields. The second, with transport type 7, fills
    // the terrestrial MIC text and the DUA numbers instead.
    TAmparoConocimiento* c = a.Conocimientos.Add();
    c->YSaCoTpoTra = 1;
    c->YSaCoTpoMic = 2;
    c->YSaCoNroMic = QStringLiteral("M'123");
    c->YSaCoDep = QStringLiteral("1650");
    c->YSACoFechArr = QDate(2023, 1, 1);
    c->YSAConRoDna = 77;
    c->YSaCoOri = QStringLiteral("BL\\2023'01");
    c->YSaCoIma = 8880001;
    TAmparoConocimiento* t = a.Conocimientos.Add();
    t->YSaCoTpoTra = 7;
    t->YSACoMicTer = QStringLiteral("Terrestre ñ 'x'");
    t->YSaCoOri = QStringLiteral("CRT-1");
    t->AduanaDUA = 1;
    t->AnoDUA = 2023;
    t->NumeroDUA = 4321;
}

// Makes the given statement kind fail inside the database, the way a full disk or a broken
// table would.
inline QStringList failingTrigger(bool mariadb, const QString& event, const QString& table) {
    // On MariaDB, SIGNAL with SQLSTATE '45000' in a BEFORE trigger aborts the statement with the
    // given message. On SQLite, RAISE(ABORT) does the same. The trigger name is fixed, so a
    // database can hold only one of these. The result is a list so it can go straight to
    // TestDb::exec.
    if (mariadb)
        return {"CREATE TRIGGER falla BEFORE " + event + " ON " + table +
                " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='falla de prueba'"};
    return {"CREATE TRIGGER falla BEFORE " + event + " ON " + table +
            " BEGIN SELECT RAISE(ABORT, 'falla de prueba'); END"};
}

} // namespace solicitud_de_prueba

// Works only in a test function whose data function added the "engine" column, for example through
// testenv::addEngineColumn. The fixture lives in the caller's scope until the test ends. QCOMPARE
// and QVERIFY return from the test on failure. mariadb is marked unused so that tests which never
// branch on the engine compile without warnings.
#define OPEN_DB(fixture, content)                                                                  \
    QFETCH(QString, engine);                                                                       \
    TestDb fixture(engine, content);                                                               \
    REQUIRE_DB(fixture);                                                                           \
    QCOMPARE(fixture.exec("AMPARO", solicitud_de_prueba::kDepositTables), QString());              \
    m_db = testenv::openConnection("AMPARO");                                                      \
    QVERIFY(m_db);                                                                                 \
    const bool mariadb = fixture.isMariaDb();                                                      \
    Q_UNUSED(mariadb)
