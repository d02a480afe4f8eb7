/*
 * Provides small reading helpers and four catalogue classes: customs offices, transport types,
 * commercial units and document types. Each class loads its table into Data through QelDataSet,
 * and all but the document types also keep a copy in DataImp for printing. Look-ups walk Data row
 * by row, and some combos are filled from Data while others query the database directly through
 * the class's own cons. Several methods move Data's cursor, so a walk in progress must not be
 * interleaved with another.
 */
#include "dp_catalogos.h"

#include "DialectoSQL.h"
#include "Funciones.h"

#include <QComboBox>

namespace {

const QString kCodigo = QStringLiteral("codigo");
const QString kNombre = QStringLiteral("nombre");

// The date as the validity columns store it, or empty for the zero date (no reference).
QString referencia(const QDateTime& fecha) {
    // Any date within ten days of the zero date, or an invalid date, means no date was given. A
    // later date becomes fixed-width yyyyMMdd text, which sorts as strings in the same order as
    // the dates.
    static const QDate cero(1899, 12, 30);
    if (!fecha.isValid() || cero.daysTo(fecha.date()) <= 10)
        return {};
    return fecha.date().toString(QStringLiteral("yyyyMMdd"));
}

} // namespace

// A field missing from the set reads as empty text, and in valor_entero as 0, so rules on optional
// columns simply do not match.
QString valor_texto(const TQelClientDataset* d, const QString& campo) {
    const auto f = d->FieldByName(campo);
    return f ? f->AsString() : QString();
}

int valor_entero(const TQelClientDataset* d, const QString& campo) {
    const auto f = d->FieldByName(campo);
    return f ? f->AsInteger() : 0;
}

void selecciono_unico(QComboBox* combo) {
    // Preselects only a single choice; with several choices, or none, nothing is selected.
    combo->setCurrentIndex(combo->count() == 1 ? 0 : -1);
}

// ---- customs offices ----------------------------------------------------------------------

Taduanas::Taduanas(DBConn* Db, bool Cod) : cons(Db) {
    Data = QelDataSet->CreateDataSet("DUA00002", &cons, QString(), Cod, 2, QString(), QString());
    DataImp = QelDataSet->CopyDataSet(*Data, QString());
}

int Taduanas::doy_codigo(const QString& nom) {
    return QelDataSet->doy_codigo(nom, Data.get());
}

QString Taduanas::doy_nombre(int cod) {
    return QelDataSet->doy_nombre(cod, Data.get());
}

QString Taduanas::doy_nombre_Impr(int cod) {
    return QelDataSet->doy_nombre(cod, DataImp.get());
}

// Always answers true after clearing the current code and name.
bool Taduanas::inicializo() {
    codigo = 0;
    nombre.clear();
    return true;
}

// The last row with that name wins. On no match, codigo and nombre keep their earlier values and
// the result is false.
bool Taduanas::cargo_nombre(const QString& nom) {
    bool hallado = false;
    for (Data->First(); !Data->Eof(); Data->Next()) {
        if (valor_texto(Data.get(), kNombre) == nom) {
            codigo = valor_entero(Data.get(), kCodigo);
            nombre = valor_texto(Data.get(), kNombre);
            hallado = true;
        }
    }
    return hallado;
}

bool Taduanas::cargo_codigo(int cod) {
    bool hallado = false;
    for (Data->First(); !Data->Eof(); Data->Next()) {
        if (valor_entero(Data.get(), kCodigo) == cod) {
            codigo = cod;
            nombre = valor_texto(Data.get(), kNombre);
            hallado = true;
        }
    }
    return hallado;
}

void Taduanas::cargo_combo(QComboBox* combo, const QDateTime& fecha) {
    // An empty reference keeps every row. Otherwise a row stays only when desde <= ref <= hasta,
    // compared as yyyyMMdd text.
    const QString ref = referencia(fecha);
    combo->clear();
    for (Data->First(); !Data->Eof(); Data->Next()) {
        if (!ref.isEmpty() &&
            !(valor_texto(Data.get(), "desde") <= ref && valor_texto(Data.get(), "hasta") >= ref))
            continue;
        combo->addItem(valor_texto(Data.get(), kNombre));
    }
    // Nothing is preselected, even when only one office remains.
    combo->setCurrentIndex(-1);
}

void Taduanas::cargo_combo_derivado(QComboBox* combo, const QDateTime& fecha) {
    const QString ref = referencia(fecha);
    combo->clear();
    QStringList lines{QStringLiteral("select nombre from DUA00002")};
    // Applies the same validity filter as cargo_combo, but in SQL, adds amparo=1 on both paths,
    // and orders by name.
    if (!ref.isEmpty())
        lines << "where desde<=" + cons.StrQuoted(ref) << "and hasta>=" + cons.StrQuoted(ref)
              << QStringLiteral("and amparo=1");
    else
        lines << QStringLiteral("where amparo=1");
    lines << QStringLiteral("order by nombre");
    cons.Abro(lines);
    while (!cons.GetEof()) {
        combo->addItem(cons.FieldByName(kNombre).AsString());
        cons.Next();
    }
    cons.SetActive(false);
    combo->setCurrentIndex(-1);
}

// ---- transport types ----------------------------------------------------------------------

TTipo_transp::TTipo_transp(DBConn* Db, bool Cod) : cons(Db) {
    Data = QelDataSet->CreateDataSet("DUA00003", &cons, QString(), Cod, 2, QString(), QString());
    DataImp = QelDataSet->CopyDataSet(*Data, QString());
}

int TTipo_transp::doy_codigo(const QString& nom) {
    return QelDataSet->doy_codigo(nom, Data.get());
}

QString TTipo_transp::doy_nombre(int cod) {
    return QelDataSet->doy_nombre(cod, Data.get());
}

QString TTipo_transp::doy_nombre_Impr(int cod) {
    return QelDataSet->doy_nombre(cod, DataImp.get());
}

void TTipo_transp::cargo_combo(QComboBox* combo, bool costo) {
    combo->clear();
    for (Data->First(); !Data->Eof(); Data->Next()) {
        // With costo set, only rows whose costo column is 1 are listed. Each item carries its code
        // as data beside the name.
        if (costo && valor_entero(Data.get(), "costo") != 1)
            continue;
        ComboAgregarObject(combo, valor_texto(Data.get(), kNombre),
                           valor_entero(Data.get(), kCodigo));
    }
    selecciono_unico(combo);
}

void TTipo_transp::cargo_combo_terrestre(QComboBox* combo) {
    combo->clear();
    cons.Abro({QStringLiteral("select nombre from DUA00003"), QStringLiteral("where terr=1")});
    while (!cons.GetEof()) {
        combo->addItem(cons.FieldByName(kNombre).AsString());
        cons.Next();
    }
    cons.SetActive(false);
    selecciono_unico(combo);
}

// Deletes every transport type except cod from the database table. Data is not loaded again here,
// so it keeps the rows read at construction.
void TTipo_transp::asigno_transporte_por_defecto(int cod) {
    cons.SetActive(false);
    cons.GetSql().clear();
    cons.GetSql() << QStringLiteral("delete from DUA00003")
                  << "where codigo<>" + QString::number(cod);
    cons.ExecSQL();
}

// ---- commercial units ---------------------------------------------------------------------

TUc::TUc(DBConn* Db, bool Cod) : cons(Db) {
    // The table is created only when the probe reports it missing, before CreateDataSet reads it.
    if (!tabla_existe())
        crear_tabla_uc();
    Data = QelDataSet->CreateDataSet("DUA00023", &cons, QString(), Cod, 3, QString(),
                                     QStringLiteral("codigodna"));
    DataImp = QelDataSet->CopyDataSet(*Data, QString());
}

// Missing only when the engine says so: any other failure of the probe reaches the caller
// rather than passing for a missing table.
bool TUc::tabla_existe() {
    return existe_en_base(&cons, QStringLiteral("DUA00023"));
}

void TUc::crear_tabla_uc() {
    try {
        cons.SetActive(false);
        cons.GetSql().clear();
        // A table made here has only codigo and nombre. doy_codigoDNA then finds no codigodna and
        // answers empty, and doy_nombreImprPorCodigoDNA returns at its field check.
        cons.GetSql() << QStringLiteral("create table DUA00023( ") << QStringLiteral("codigo int, ")
                      << QStringLiteral("nombre varchar(200))");
        cons.ExecSQL();
    } catch (const EDatabaseError&) {
        // The copy stays inactive and the look-ups answer nothing.
    }
}

int TUc::doy_codigo(const QString& nom) {
    return QelDataSet->doy_codigo(nom, Data.get());
}

QString TUc::doy_nombre(int cod) {
    return QelDataSet->doy_nombre(cod, Data.get());
}

QString TUc::doy_nombreImpr(int cod) {
    return QelDataSet->doy_nombre(cod, DataImp.get());
}

QString TUc::doy_solo_nombre(int cod) {
    return QelDataSet->doy_nombre(cod, DataImp.get());
}

// The last row with that code decides; an unknown code gives empty text.
QString TUc::doy_codigoDNA(int cod) {
    QString out;
    for (Data->First(); !Data->Eof(); Data->Next())
        if (valor_entero(Data.get(), kCodigo) == cod)
            out = valor_texto(Data.get(), "codigodna");
    return out;
}

QString TUc::doy_nombreImprPorCodigoDNA(const QString& codDna) {
    QString out;
    if (!DataImp->FieldByName("codigodna"))
        return out;
    for (DataImp->First(); !DataImp->Eof(); DataImp->Next())
        if (valor_texto(DataImp.get(), "codigodna") == codDna)
            out = valor_texto(DataImp.get(), kNombre);
    return out;
}

void TUc::cargo_combo(QComboBox* combo) {
    QelDataSet->cargo_combo_nombre(combo, Data.get());
}

// The blank item at index 0 lets the user choose no commercial unit.
void TUc::cargo_combo_mas_blanco(QComboBox* combo) {
    QelDataSet->cargo_combo_nombre(combo, Data.get());
    combo->insertItem(0, QString());
}

// ---- document types -----------------------------------------------------------------------

Ttipo_doc::Ttipo_doc(DBConn* Db, bool Cod) : cons(Db) {
    // Only Data is loaded here: the document types keep no printing copy.
    Data = QelDataSet->CreateDataSet("DUA00006", &cons, QString(), Cod, 0, QString(), QString());
}

int Ttipo_doc::doy_codigo(const QString& nom) {
    return QelDataSet->doy_codigo(nom, Data.get());
}

QString Ttipo_doc::doy_nombre(int cod) {
    return QelDataSet->doy_nombre(cod, Data.get());
}

QString Ttipo_doc::doy_nombre(const QString& cod) {
    return QelDataSet->doy_nombre(cod, Data.get());
}

// Walks all rows, and the last one with that code supplies codigo_dgi; an unknown code gives empty
// text.
QString Ttipo_doc::doy_codigo_DGI(int cod) {
    QString out;
    for (Data->First(); !Data->Eof(); Data->Next())
        if (valor_entero(Data.get(), kCodigo) == cod)
            out = valor_texto(Data.get(), "codigo_dgi");
    return out;
}

void Ttipo_doc::cargo_combo(QComboBox* combo) {
    QelDataSet->cargo_combo_nombre(combo, Data.get());
}

// Code 0 is left out; every other row is added with its code as item data, and nothing is
// preselected.
void Ttipo_doc::cargo_combo_sin_interno(QComboBox* combo) {
    combo->clear();
    for (Data->First(); !Data->Eof(); Data->Next()) {
        const int cod = valor_entero(Data.get(), kCodigo);
        if (cod != 0)
            ComboAgregarObject(combo, valor_texto(Data.get(), kNombre), cod);
    }
    combo->setCurrentIndex(-1);
}
