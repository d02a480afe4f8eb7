/*
 * Looks up and lists countries from DUA00007, with an optional reference per country in DUA00007R.
 * The constructor builds the data set Data over DUA00007 with the caller's filter. It then makes
 * sure the reference table, its index and the codigo_pais column exist, so later calls can rely on
 * them. Name and code lookups, combo filling and the tree go through Data. The other lookups run
 * single statements on the shared query cons and mostly take the first column of the first row
 * through uno.
 */
#include "dp_paises.h"

#include "DialectoSQL.h"
#include "dp_catalogos.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

namespace {

QString n(int v) {
    return QString::number(v);
}

} // namespace

TPaises::TPaises(DBConn* Db, const QString& where) : cons(Db), m_db(Db) {
    Data = QelDataSet->CreateDataSet("DUA00007", &cons, QStringLiteral("nombre"), false, 0, where,
                                     QString());
    crear_tabla_referencias();
    // The column is added only when it is missing, so building TPaises again on the same base
    // changes nothing.
    if (!esta_columna_codigoPais())
        crear_columna_codigoPais();
}

bool TPaises::esta_tabla_referencias() {
    return existe_en_base(&cons, QStringLiteral("DUA00007R"));
}

// Completes what an earlier start may have left half-made: the table, then its index.
void TPaises::crear_tabla_referencias() {
    const QStringList pasos[] = {
        {QStringLiteral("create table DUA00007R (codigo integer, referencia varchar(100))")},
        {QStringLiteral("create unique index DUA00007RPX on DUA00007R (codigo)")}};
    // A failed create returns at once, skipping the index step, which needs the table.
    if (!esta_tabla_referencias()) {
        try {
            cons.Ejecuto(pasos[0]);
        } catch (const EDatabaseError&) {
            return;
        }
    }
    // The index is checked on its own, so a start that made the table but not the index gets the
    // index now.
    if (!existe_indice(&cons, QStringLiteral("DUA00007R"), QStringLiteral("DUA00007RPX"))) {
        try {
            cons.Ejecuto(pasos[1]);
        } catch (const EDatabaseError&) {
            // Without the index a country may hold two references; the reads take the first.
        }
    }
}

bool TPaises::esta_columna_codigoPais() {
    return existe_en_base(&cons, QStringLiteral("DUA00007"), QStringLiteral("codigo_pais"));
}

void TPaises::crear_columna_codigoPais() {
    agrego_columna_en_base(&cons, QStringLiteral("DUA00007"), QStringLiteral("codigo_pais"),
                           QStringLiteral("varchar(2)"));
}

QString TPaises::doy_nombre(int codigo) {
    return QelDataSet->doy_nombre(codigo, Data.get());
}

int TPaises::doy_codigo(const QString& name) {
    return QelDataSet->doy_codigo(name, Data.get());
}

void TPaises::cargo_combo(QComboBox* combo) {
    QelDataSet->cargo_combo_nombre(combo, Data.get());
}

// Only the first column of the first row is kept, and cons is closed before the value is returned.
TQelField TPaises::uno(const QString& statement) {
    cons.Abro({statement});
    const QList<TQelField> f = cons.GetFields();
    const TQelField out = cons.GetEof() || f.isEmpty() ? TQelField() : f.first();
    cons.SetActive(false);
    return out;
}

int TPaises::doy_codigo_por_Codigo_Pais(const QString& pais) {
    return uno("select codigo from DUA00007 where codigo_pais=" + cons.StrQuoted(pais)).AsInteger();
}

QString TPaises::doy_nombre_latu(int codigo) {
    return uno("select nombre from DUA00007 where codigo_latu=" + n(codigo)).AsString();
}

int TPaises::doy_codigo_latu(const QString& name) {
    return uno("select codigo_latu from DUA00007 where nombre=" + cons.StrQuoted(name)).AsInteger();
}

int TPaises::doy_cod_latu_por_cod(int cod) {
    return uno("select codigo_latu from DUA00007 where codigo=" + n(cod)).AsInteger();
}

QString TPaises::doy_codigo_pais_DGI(int codigo) {
    return uno("select codigo_pais from DUA00007 where codigo=" + n(codigo)).AsString();
}

// The column pais is tried first; when that select raises a database error, the same lookup runs
// on codigo_pais.
QString TPaises::doy_codigo_pais(int pais) {
    try {
        cons.Abro({"select pais from DUA00007 where codigo=" + n(pais)});
    } catch (const EDatabaseError&) {
        cons.Abro({"select codigo_pais from DUA00007 where codigo=" + n(pais)});
    }
    const QList<TQelField> f = cons.GetFields();
    return cons.GetEof() || f.isEmpty() ? QString() : f.first().AsString();
}

int TPaises::doy_codigo_por_pais(const QString& pais) {
    return uno("select codigo from DUA00007 where nombre=" + cons.StrQuoted(pais)).AsInteger();
}

int TPaises::doy_codigo_por_Codigo_Pais_ISO(const QString& pais) {
    return uno("select codpais from pais_iso_cod where pais=" + cons.StrQuoted(pais)).AsInteger();
}

int TPaises::doy_codigo_por_prefijo(const QString& prefijo) {
    return uno("select codigo from DUA00007 where prefijo=" + cons.StrQuoted(prefijo)).AsInteger();
}

QString TPaises::doy_prefijo(int codigo) {
    return uno("select prefijo from DUA00007 where codigo=" + n(codigo)).AsString();
}

// Only region 2 gives true here; any other region, or no row, gives false.
bool TPaises::es_oriente(int cod) {
    return uno("select region from DUA00007 where codigo=" + n(cod)).AsInteger() == 2;
}

// Only region 1 gives true here; any other region, or no row, gives false.
bool TPaises::es_mercosur(int cod) {
    return uno("select region from DUA00007 where codigo=" + n(cod)).AsInteger() == 1;
}

void TPaises::cargo_combo_latu(QComboBox* combo) {
    // Only countries with a positive codigo_latu are listed. The combo is not cleared first, so
    // these items add to what it already holds.
    cons.Abro(
        {QStringLiteral("select nombre from DUA00007"), QStringLiteral("where codigo_latu>0")});
    while (!cons.GetEof()) {
        combo->addItem(cons.FieldByName("nombre").AsString());
        cons.Next();
    }
    cons.SetActive(false);
}

void TPaises::cargo_combo_tipo_1(QComboBox* combo) {
    combo->clear();
    // Walks the whole data set and keeps only rows whose tipo is 1, in upper case; index -1 leaves
    // nothing selected.
    for (Data->First(); !Data->Eof(); Data->Next())
        if (valor_entero(Data.get(), "tipo") == 1)
            combo->addItem(valor_texto(Data.get(), "nombre").toUpper());
    combo->setCurrentIndex(-1);
}

void TPaises::cargo_combo_region(QComboBox* combo, int region) {
    combo->clear();
    QStringList lines{QStringLiteral("select nombre from DUA00007")};
    // A region of 0 or below lists every country.
    if (region > 0)
        lines << "where region=" + n(region);
    cons.Abro(lines);
    while (!cons.GetEof()) {
        combo->addItem(cons.FieldByName("nombre").AsString().toUpper());
        cons.Next();
    }
    cons.SetActive(false);
    combo->setCurrentIndex(-1);
}

// Completes the typed start of a name with the first country whose name begins with it, and
// selects the added tail so that further typing replaces it. For example, "ARG" completed to
// "ARGENTINA" selects 6 characters from position 3.
void TPaises::Pais(QLineEdit* edit) {
    const QString tecleado = edit->text();
    if (tecleado.isEmpty())
        return;
    const int L = static_cast<int>(tecleado.size());
    cons.Abro({"select nombre from DUA00007 where nombre like " + cons.StrQuoted(tecleado + '%')});
    if (!cons.GetEof()) {
        const QString completo = cons.FieldByName("nombre").AsString();
        edit->setText(completo);
        edit->setSelection(L, static_cast<int>(completo.size()) - L);
    }
    cons.SetActive(false);
}

QString TPaises::doy_referencia(int Cod) {
    cons.Abro({QStringLiteral("select referencia from DUA00007R"), "where codigo=" + n(Cod)});
    const QString out = cons.GetEof() ? QString() : cons.FieldByName("referencia").AsString();
    cons.SetActive(false);
    return out;
}

// The reverse lookup returns the first matching row, or 0 when no country has that reference.
int TPaises::doy_referencia(const QString& Referencia) {
    cons.Abro({QStringLiteral("select codigo from DUA00007R"),
               "where referencia=" + cons.StrQuoted(Referencia)});
    const int out = cons.GetEof() ? 0 : cons.FieldByName("codigo").AsInteger();
    cons.SetActive(false);
    return out;
}

void TPaises::salvo_referencia(int cod, const QString& Referencia) {
    // The old reference goes only when the new one is stored.
    DBTransaction t(m_db);
    cons.Ejecuto({QStringLiteral("delete from DUA00007R"), "where codigo=" + n(cod)});
    // An empty reference only deletes, which leaves the country with no reference.
    if (!Referencia.isEmpty())
        cons.Ejecuto({QStringLiteral("insert into DUA00007R (codigo,referencia) values ("),
                      n(cod) + ",", cons.StrQuoted(Referencia) + ")"});
    t.commit();
}

void TPaises::listoCodigoDescripcion(QTreeWidget* lista) {
    // Updates stay off while the tree is rebuilt, so it is redrawn once at the end.
    lista->setUpdatesEnabled(false);
    lista->clear();
    for (Data->First(); !Data->Eof(); Data->Next())
        new QTreeWidgetItem(
            lista, {n(valor_entero(Data.get(), "codigo")), valor_texto(Data.get(), "nombre")});
    lista->setUpdatesEnabled(true);
}
