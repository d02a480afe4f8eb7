/*
 * Keeps the package-type catalogue DUA00016 together with its references table. Construction
 * brings the schema up to date and only then loads the rows into Data, plus a copy in DataImp, so
 * the in-memory set includes the uc column. Name, code, bulk and combo look-ups walk Data in
 * memory. External-code and reference queries go to the database through the shared query cons,
 * and most of them close it after reading. Reference writes go through consSalvo, which runs on
 * the second connection when one is given.
 */
#include "dp_bultos.h"

#include "DialectoSQL.h"
#include "Funciones.h"
#include "dp_catalogos.h"

#include <QCollator>
#include <QComboBox>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>

namespace {

const QString kTabla = QStringLiteral("DUA00016");
const QString kReferencias = QStringLiteral("bultos_referencias");

// Runs a statement where a failure must not stop the start. An EDatabaseError is swallowed and
// reported as false, so one failed create or insert lets the rest go on.
bool intento(TQelQuery& q, const QStringList& lines) {
    try {
        q.Ejecuto(lines);
        return true;
    } catch (const EDatabaseError&) {
        return false;
    }
}

// Reads the first column of the current row, or returns empty when the query is at its end or has
// no fields. The query is left open.
QString primero(TQelQuery& q) {
    const QList<TQelField> f = q.GetFields();
    return q.GetEof() || f.isEmpty() ? QString() : f.first().AsString();
}

} // namespace

// With a single connection, consSalvo runs on the same database as cons, so reference writes share
// it.
Tbultos::Tbultos(DBConn* Db, bool Cod) : cons(Db), cons1(Db), consSalvo(Db), m_db(Db) {
    construyo(Cod);
}

Tbultos::Tbultos(DBConn* Db, DBConn* dbSalvo, bool Cod)
    : cons(Db), cons1(Db), consSalvo(dbSalvo), m_db(Db) {
    construyo(Cod);
}

// The schema steps come before CreateDataSet so the loaded rows already carry uc, which
// lleno_combo filters on.
void Tbultos::construyo(bool Cod) {
    if (!esta_uc())
        crear_uc();
    crear_bultosReferencias();
    ampliar_tamano_referencia();
    Data = QelDataSet->CreateDataSet(kTabla, &cons, QString(), Cod, 0, QString(), QString());
    DataImp = QelDataSet->CopyDataSet(*Data, QString());
}

bool Tbultos::esta_uc() {
    return existe_en_base(&cons, kTabla, QStringLiteral("uc"));
}

void Tbultos::crear_uc() {
    agrego_columna_en_base(&cons, kTabla, QStringLiteral("uc"), QStringLiteral("integer"));
}

bool Tbultos::existeTabla_bultosReferencias() {
    return existe_en_base(&cons, kReferencias);
}

// Completes whatever an earlier start left undone: the table, its index, and the first fill
// from the external codes, which is written whole or not at all. The fill gives every package
// type a row, so an empty table beside a catalogue with package types is one whose first
// start stopped between making the table and committing the fill: it is filled now.
void Tbultos::crear_bultosReferencias() {
    if (!existeTabla_bultosReferencias()) {
        // The new columns take the collation of DUA00016.codigo, so the join in listoReferencias
        // compares both codes under one collation.
        const QString cotejo = cotejo_de_columna(&cons, kTabla, QStringLiteral("codigo"));
        intento(cons,
                {QStringLiteral("create table bultos_referencias("),
                 "codigo varchar(50)" + cotejo + ",", "referencia varchar(50)" + cotejo + ")"});
    }
    // With this index in place, a second insert of the same (codigo, referencia) pair is refused
    // by the database.
    if (!existe_indice(&cons, kReferencias, QStringLiteral("bultos_referenciasPX")))
        intento(cons, {QStringLiteral("create unique index bultos_referenciasPX on "
                                      "bultos_referencias (codigo, referencia)")});
    // A table that could not be made leaves the references out, as before.
    bool vacia = false;
    try {
        cons.Abro({QStringLiteral("select count(*) from bultos_referencias")});
        // If the count itself fails, the method stops here: the references are then left out
        // rather than filled.
        vacia = primero(cons).toInt() == 0;
        cons.SetActive(false);
    } catch (const EDatabaseError&) {
        cons.SetActive(false);
        return;
    }
    if (!vacia)
        return;
    DBTransaction t(m_db);
    // Pairs already inserted in this fill. Two DUA00016 rows with the same code and external code
    // give one insert instead of a second one the unique index would refuse.
    QSet<QPair<QString, QString>> hechos;
    cons.Abro({QStringLiteral("select * from DUA00016")});
    while (!cons.GetEof()) {
        const QPair<QString, QString> par{cons.FieldByName("codigo").AsString(),
                                          cons.FieldByName("cod_externo").AsString()};
        if (!hechos.contains(par)) {
            hechos.insert(par);
            // Inserts go through cons1 because cons is still walking the package rows. A refused
            // pair is skipped instead of ending the fill.
            intento(cons1,
                    {"insert into bultos_referencias values(" + cons1.StrQuoted(par.first) + ",",
                     cons1.StrQuoted(par.second) + ")"});
        }
        cons.Next();
    }
    cons.SetActive(false);
    t.commit();
}

// Never narrows: a column already wider keeps its width and its longer codes.
void Tbultos::ampliar_tamano_referencia() {
    cambiar_largo_campo_string(kTabla, QStringLiteral("cod_externo"), 100, &cons);
}

QString Tbultos::doy_nombre(const QString& cod) {
    return QelDataSet->doy_nombre(cod, Data.get());
}

QString Tbultos::doy_nombre_Impr(const QString& cod) {
    return QelDataSet->doy_nombre(cod, DataImp.get());
}

QString Tbultos::doy_codigo(const QString& nom) {
    return QelDataSet->doy_codigo_String(nom, Data.get());
}

// Walks every row, so the last row with that code decides. An unknown code gives false. The walk
// leaves Data's cursor at its end.
bool Tbultos::es_granel(const QString& tipo_bulto) {
    bool out = false;
    for (Data->First(); !Data->Eof(); Data->Next())
        if (valor_texto(Data.get(), "codigo") == tipo_bulto)
            out = valor_entero(Data.get(), "granel") == 1;
    return out;
}

bool Tbultos::existe(const QString& tipoBulto) {
    bool out = false;
    for (Data->First(); !Data->Eof(); Data->Next())
        if (valor_texto(Data.get(), "codigo") == tipoBulto)
            out = true;
    return out;
}

// Keeps rows whose uc is 1 when Uc is set and 0 otherwise; a row without a uc value counts as 0
// through valor_entero. The sort ignores case and is stable, so names equal under the collator
// keep their table order.
void Tbultos::lleno_combo(QComboBox* combo, bool Uc, const QString& campo) {
    combo->clear();
    QStringList items;
    for (Data->First(); !Data->Eof(); Data->Next()) {
        const int uc = valor_entero(Data.get(), "uc");
        if (uc == (Uc ? 1 : 0))
            items << valor_texto(Data.get(), campo);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(), [&](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
    combo->addItems(items);
    selecciono_unico(combo);
}

void Tbultos::cargo_combo_nombre(QComboBox* combo, bool Uc) {
    lleno_combo(combo, Uc, QStringLiteral("nombre"));
}

void Tbultos::cargo_combo_codigo(QComboBox* combo, bool Uc) {
    lleno_combo(combo, Uc, QStringLiteral("codigo"));
}

QString Tbultos::doy_codigo_ext(const QString& nom) {
    // The first row with that name gives the external code.
    cons.Abro({"select cod_externo from DUA00016 where nombre=" + cons.StrQuoted(nom)});
    return primero(cons);
}

void Tbultos::grabo_cod_ext(const QString& cod, const QString& cod_ext) {
    cons.Ejecuto({"update DUA00016 set cod_externo=" + cons.StrQuoted(cod_ext),
                  " where codigo=" + cons.StrQuoted(cod)});
}

// Finds the name of a package type other than cod whose external code equals cod. For example,
// with cod "A", a row with code "B" and external code "A" answers "B"'s name, while the row with
// code "A" itself is never returned.
QString Tbultos::doy_nombre_ext(const QString& cod) {
    cons.Abro({"select nombre from DUA00016 where cod_externo=" + cons.StrQuoted(cod),
               "and codigo<>" + cons.StrQuoted(cod)});
    const QString out = cons.GetEof() ? QString() : cons.FieldByName("nombre").AsString();
    cons.SetActive(false);
    return out;
}

QString Tbultos::doy_Codigo_por_Cod_externo(const QString& cod_externo) {
    // Matches cod_externo as a substring: "AB" also matches "XABY". Without an order by, which of
    // several matching rows comes first is left to the database.
    cons.Abro({"select codigo from DUA00016 where cod_externo like " +
               cons.StrQuoted('%' + cod_externo + '%')});
    return primero(cons);
}

// True only when two or more rows share that code; a single row or no row gives false.
bool Tbultos::EstaDuplicado(const QString& cod) {
    cons.Abro({QStringLiteral("select count(*) as cant from DUA00016"),
               "where codigo = " + cons.StrQuoted(cod)});
    const bool out = !cons.GetEof() && cons.FieldByName("cant").AsInteger() > 1;
    cons.SetActive(false);
    return out;
}

void Tbultos::Elimino(const QString& cod, const QString& cod_ext) {
    // Deletes only the row that has both that code and that external code, so other external codes
    // of the same package type stay.
    cons.Ejecuto({QStringLiteral("delete from DUA00016"), "where codigo = " + cons.StrQuoted(cod),
                  "and cod_externo = " + cons.StrQuoted(cod_ext)});
}

void Tbultos::CargoLv(QTreeWidget* Lv) {
    Lv->clear();
    cons.Abro({QStringLiteral("select * from DUA00016 order by codigo, cod_externo")});
    while (!cons.GetEof()) {
        new QTreeWidgetItem(Lv, {cons.FieldByName("codigo").AsString(),
                                 cons.FieldByName("cod_externo").AsString(),
                                 cons.FieldByName("Nombre").AsString()});
        cons.Next();
    }
    cons.SetActive(false);
}

void Tbultos::listoCodigoDescripcion(QTreeWidget* lista) {
    cons.Abro(
        {QStringLiteral("select codigo, nombre from DUA00016"), QStringLiteral("order by nombre")});
    while (!cons.GetEof()) {
        new QTreeWidgetItem(
            lista, {cons.FieldByName("codigo").AsString(), cons.FieldByName("Nombre").AsString()});
        cons.Next();
    }
    cons.SetActive(false);
}

bool Tbultos::existeReferencia(const QString& cod, const QString& referencia) {
    cons.Abro({QStringLiteral("select codigo from bultos_referencias"),
               "where codigo = " + cons.StrQuoted(cod),
               "and referencia = " + cons.StrQuoted(referencia)});
    const bool out = !cons.GetEof();
    cons.SetActive(false);
    return out;
}

QString Tbultos::doyCodigoPorReferencia(const QString& referencia) {
    cons.Abro({QStringLiteral("select codigo from bultos_referencias"),
               "where referencia = " + cons.StrQuoted(referencia)});
    const QString out = cons.GetEof() ? QString() : cons.FieldByName("codigo").AsString();
    cons.SetActive(false);
    return out;
}

// A duplicate pair is refused by the unique index made in crear_bultosReferencias.
void Tbultos::salvoReferencia(const QString& cod, const QString& referencia) {
    consSalvo.Ejecuto({QStringLiteral("insert into bultos_referencias values("),
                       consSalvo.StrQuoted(cod) + ",", consSalvo.StrQuoted(referencia) + ")"});
}

void Tbultos::eliminoReferencia(const QString& cod, const QString& referencia) {
    consSalvo.Ejecuto({QStringLiteral("delete from bultos_referencias"),
                       "where codigo = " + consSalvo.StrQuoted(cod),
                       "and referencia = " + consSalvo.StrQuoted(referencia)});
}

// An empty cod lists every reference. The inner join drops any reference whose code has no package
// type in DUA00016.
void Tbultos::listoReferencias(QTreeWidget* lista, const QString& cod) {
    lista->clear();
    QStringList lines{QStringLiteral("select b.Nombre, b.codigo, x.referencia"),
                      QStringLiteral("from bultos_referencias x, DUA00016 b"),
                      QStringLiteral("where x.codigo = b.Codigo")};
    if (!cod.isEmpty())
        lines << "and b.codigo = " + cons.StrQuoted(cod);
    lines << QStringLiteral("order by b.Nombre");
    cons.Abro(lines);
    while (!cons.GetEof()) {
        new QTreeWidgetItem(lista, {cons.FieldByName("Nombre").AsString(),
                                    cons.FieldByName("codigo").AsString(),
                                    cons.FieldByName("referencia").AsString()});
        cons.Next();
    }
    cons.SetActive(false);
}
