/*
 * Wraps the deposits table DUA00014 with an in-memory copy (Data) used for look-ups and combo
 * filling, and the owned query cons used for direct reads and writes. Every look-up scans Data
 * from First to Eof, so answers only reflect the database as of the last actualizarDataSet.
 * cargo_por_codigo and cargo_por_nombre fill the current-deposit fields and then that deposit's
 * FTP settings from a side table created on first use. Writes go straight to the database, inside
 * one transaction wherever several statements must agree.
 */
#include "dp_deposito.h"

#include "DialectoSQL.h"
#include "Funciones.h"
#include "dp_catalogos.h"

#include <QComboBox>

namespace {

const QString kCodigo = QStringLiteral("codigo");
const QString kNombre = QStringLiteral("nombre");

} // namespace

// Builds the copy at once, so look-ups work right after construction.
Tdeposito::Tdeposito(DBConn* base) : cons(base), m_db(base) {
    actualizarDataSet();
}

void Tdeposito::actualizarDataSet() {
    // Releases the old copy before the new one is made.
    Data.reset();
    Data = QelDataSet->CreateDataSet("DUA00014", &cons, QString(), false, 0, QString(), QString());
}

int Tdeposito::doy_codigo(const QString& nom) {
    return QelDataSet->doy_codigo(nom, Data.get());
}

QString Tdeposito::doy_nombre(int cod) {
    return QelDataSet->doy_nombre(cod, Data.get());
}

QString Tdeposito::doy_nombre(const QString& cod) {
    // The text is trimmed before conversion: " 12 " gives 12, and text that is not a number
    // converts to 0.
    return doy_nombre(cod.trimmed().toInt());
}

// Scans every row, so if a code appears twice the last match wins; 0 when there is none.
int Tdeposito::doy_aduana(int cod) {
    int out = 0;
    for (Data->First(); !Data->Eof(); Data->Next())
        if (valor_entero(Data.get(), kCodigo) == cod)
            out = valor_entero(Data.get(), "aduana");
    return out;
}

// Name of the last deposit of that customs office with defecto=1; empty when there is none.
QString Tdeposito::doy_defecto(int aduana_) {
    QString out;
    for (Data->First(); !Data->Eof(); Data->Next())
        if (valor_entero(Data.get(), "aduana") == aduana_ &&
            valor_entero(Data.get(), "defecto") == 1)
            out = valor_texto(Data.get(), kNombre);
    return out;
}

// Exact, case-sensitive match on the name; the last match wins, and the result is empty when there
// is none.
QString Tdeposito::doy_direccion(const QString& nom) {
    QString out;
    for (Data->First(); !Data->Eof(); Data->Next())
        if (valor_texto(Data.get(), kNombre) == nom)
            out = valor_texto(Data.get(), "direccion");
    return out;
}

// Code of the last deposit of kind "D" with defecto=1; 0 when there is none.
int Tdeposito::doy_cod_default() {
    int out = 0;
    for (Data->First(); !Data->Eof(); Data->Next())
        if (valor_texto(Data.get(), "htoh") == QLatin1String("D") &&
            valor_entero(Data.get(), "defecto") == 1)
            out = valor_entero(Data.get(), kCodigo);
    return out;
}

// Only frontera=1 counts as true; an unknown code gives false.
bool Tdeposito::es_paso_de_frontera(int cod) {
    bool out = false;
    for (Data->First(); !Data->Eof(); Data->Next())
        if (valor_entero(Data.get(), kCodigo) == cod)
            out = valor_entero(Data.get(), "frontera") == 1;
    return out;
}

// Only depo_zf=1 counts as true; an unknown code gives false.
bool Tdeposito::es_deposito_zona_franca(int cod) {
    bool out = false;
    for (Data->First(); !Data->Eof(); Data->Next())
        if (valor_entero(Data.get(), kCodigo) == cod)
            out = valor_entero(Data.get(), "depo_zf") == 1;
    return out;
}

// Reads the database rather than the copy; false when there is no row or the flag is not 1.
bool Tdeposito::tiene_facturacion(int cod) {
    cons.Abro({"select facturacion from DUA00014 where codigo=" + QString::number(cod)});
    const bool out = !cons.GetEof() && cons.FieldByName("facturacion").AsInteger() == 1;
    cons.SetActive(false);
    return out;
}

// Same as tiene_facturacion, for the desglose flag.
bool Tdeposito::tiene_desglose(int cod) {
    cons.Abro({"select desglose from DUA00014 where codigo=" + QString::number(cod)});
    const bool out = !cons.GetEof() && cons.FieldByName("desglose").AsInteger() == 1;
    cons.SetActive(false);
    return out;
}

// The filters take priority in turn: a nonzero cod alone decides, then a nonzero office, else
// every row. With cod 5 and aduana_ 3, only code 5 is listed, whatever its office.
template <typename Texto>
void Tdeposito::lleno_combo(QComboBox* combo, int aduana_, int cod, Texto texto) {
    combo->clear();
    for (Data->First(); !Data->Eof(); Data->Next()) {
        const int codigo = valor_entero(Data.get(), kCodigo);
        const bool entra = cod != 0       ? codigo == cod
                           : aduana_ != 0 ? valor_entero(Data.get(), "aduana") == aduana_
                                          : true;
        if (entra)
            ComboAgregarObject(combo, texto(codigo), codigo);
    }
    selecciono_unico(combo);
}

void Tdeposito::cargo_combo(QComboBox* combo, int aduana_, int cod) {
    // The lambda ignores the code it gets and reads the name from Data's current row, which is the
    // row under test because texto is called inside the loop.
    lleno_combo(combo, aduana_, cod, [this](int) { return valor_texto(Data.get(), kNombre); });
}

void Tdeposito::cargo_combo_codigos(QComboBox* combo, int aduana_, int cod) {
    // Uses the code both as the item text and, through lleno_combo, as the attached value.
    lleno_combo(combo, aduana_, cod, [](int codigo) { return QString::number(codigo); });
}

void Tdeposito::cargo_combo_codigo(QComboBox* combo, int aduana_, int cod) {
    cargo_combo_codigos(combo, aduana_, cod);
}

// Unlike lleno_combo, both filters apply together: the office when nonzero and kind "D" when def.
void Tdeposito::cargo_combo_1(QComboBox* combo, int _aduana, bool def) {
    combo->clear();
    for (Data->First(); !Data->Eof(); Data->Next()) {
        if (_aduana != 0 && valor_entero(Data.get(), "aduana") != _aduana)
            continue;
        if (def && valor_texto(Data.get(), "htoh") != QLatin1String("D"))
            continue;
        ComboAgregarObject(combo, valor_texto(Data.get(), kNombre),
                           valor_entero(Data.get(), kCodigo));
    }
    selecciono_unico(combo);
}

// Reads whichever row cons currently sits on, so the caller must have an open, non-empty result.
void Tdeposito::leo_actual() {
    _cod = cons.FieldByName(kCodigo).AsInteger();
    _nombre = cons.FieldByName(kNombre).AsString();
    _def = cons.FieldByName("htoh").AsString() == QLatin1String("D");
    aduana = cons.FieldByName("aduana").AsInteger();
    _defecto = cons.FieldByName("defecto").AsInteger() == 1;
}

bool Tdeposito::cargo_por_codigo(int codDepo) {
    cons.Abro({"select * from DUA00014 where codigo = " + QString::number(codDepo)});
    if (cons.GetEof()) {
        cons.SetActive(false);
        return false;
    }
    leo_actual();
    // cargo_ftp_por_codigo reopens cons, so leo_actual must read the row before this call.
    cargo_ftp_por_codigo(_cod);
    cons.SetActive(false);
    return true;
}

bool Tdeposito::cargo_por_nombre(const QString& nom) {
    cons.Abro({"select * from DUA00014 where nombre=" + cons.StrQuoted(nom)});
    if (cons.GetEof()) {
        cons.SetActive(false);
        return false;
    }
    leo_actual();
    // Keeps the caller's spelling of the name in place of the stored one.
    _nombre = nom;
    cargo_ftp_por_codigo(_cod);
    cons.SetActive(false);
    return true;
}

// Missing only when the engine says so; made once, then probed no more by this object.
void Tdeposito::aseguro_tabla_ftp() {
    // Once the table is known to exist, later calls skip the probe.
    if (m_tablaFtp)
        return;
    const QString tabla = QLatin1String(kTablaFtpDeposito);
    if (!existe_en_base(&cons, tabla))
        cons.Ejecuto({"create table " + tabla + " (",
                      QStringLiteral("codDepo integer not null primary key,"),
                      QStringLiteral("url varchar(200),"), QStringLiteral("puerto integer,"),
                      QStringLiteral("usuario varchar(100),"),
                      QStringLiteral("passwd varchar(100),"),
                      QStringLiteral("directorio varchar(200),"),
                      QStringLiteral("seguridad integer,"), QStringLiteral("idedi varchar(50))")});
    m_tablaFtp = true;
}

void Tdeposito::cargo_ftp_por_codigo(int cod) {
    aseguro_tabla_ftp();
    cons.Abro({"select * from " + QLatin1String(kTablaFtpDeposito) +
               " where codDepo = " + QString::number(cod)});
    // Without a row, every FTP field is cleared, so settings from a previously loaded deposit do
    // not linger.
    if (cons.GetEof()) {
        _ftp_url.clear();
        _ftp_puerto = 0;
        _ftp_usuario.clear();
        _ftp_passwd.clear();
        _ftp_dir.clear();
        _ftp_seguridad = 0;
        _ftp_idedi.clear();
    } else {
        _ftp_url = cons.FieldByName("url").AsString();
        _ftp_puerto = cons.FieldByName("puerto").AsInteger();
        _ftp_usuario = cons.FieldByName("usuario").AsString();
        _ftp_passwd = cons.FieldByName("passwd").AsString();
        _ftp_dir = cons.FieldByName("directorio").AsString();
        _ftp_seguridad = cons.FieldByName("seguridad").AsInteger();
        _ftp_idedi = cons.FieldByName("idedi").AsString();
    }
    cons.SetActive(false);
}

bool Tdeposito::alta_ftp(int codDepo, int puerto, const QString& url, const QString& user,
                         const QString& passwd, const QString& directorio, const QString& idedi,
                         int seguridad) {
    aseguro_tabla_ftp();
    const QString tabla = QLatin1String(kTablaFtpDeposito);
    const QString cod = QString::number(codDepo);
    // The key row and its values go in together: a refused update leaves no bare key row.
    DBTransaction t(m_db);
    // A missing key row is inserted first, so that the one update below serves both new and
    // existing settings.
    cons.Abro({"select * from " + tabla + " where codDepo = " + cod});
    const bool nueva = cons.GetEof();
    cons.SetActive(false);
    if (nueva)
        cons.Ejecuto({"insert into " + tabla + " (codDepo) values(" + cod + ")"});
    // Only an EDatabaseError from the update is caught here; the transaction is then left
    // uncommitted. Errors from the select or the insert propagate to the caller.
    try {
        cons.Ejecuto(
            {"update " + tabla + " set", "url = " + cons.StrQuoted(url) + ",",
             "puerto = " + QString::number(puerto) + ",", "usuario = " + cons.StrQuoted(user) + ",",
             "passwd = " + cons.StrQuoted(passwd) + ",", "idedi = " + cons.StrQuoted(idedi) + ",",
             "seguridad = " + QString::number(seguridad) + ",",
             "directorio = " + cons.StrQuoted(directorio), "Where codDepo = " + cod});
        t.commit();
    } catch (const EDatabaseError&) {
        return false;
    }
    return true;
}

void Tdeposito::eliminoTodosLosPorDefecto() {
    // Clears the default flag on every deposit row.
    cons.Ejecuto({QStringLiteral("update DUA00014 set defecto = 0"), QStringLiteral("where 1=1")});
}

void Tdeposito::alta_recinto(int cod, const QString& nombre, const QString& def, int _aduana,
                             bool porDefecto) {
    // Clearing the other defaults, removing a same-named row and writing this one stand or
    // fall together, so a failure never leaves the deposits without their default or a name.
    DBTransaction t(m_db);
    // Clears every default before writing, so a porDefecto deposit ends up as the only one marked.
    if (porDefecto)
        eliminoTodosLosPorDefecto();
    const QString defecto = porDefecto ? QStringLiteral("1") : QStringLiteral("0");
    const QString c = QString::number(cod);
    cons.Abro({"select codigo from DUA00014 where codigo=" + c});
    const bool nuevo = cons.GetEof();
    cons.SetActive(false);
    // A new code first removes any row with the same name, then inserts with tarifa 0.
    if (nuevo) {
        cons.Ejecuto(
            {QStringLiteral("delete from DUA00014 where"), "nombre=" + cons.StrQuoted(nombre)});
        cons.Ejecuto(
            {QStringLiteral(
                 "insert into DUA00014 (codigo,nombre,htoh,aduana,tarifa,defecto) values ("),
             c + ",", cons.StrQuoted(nombre) + ",", cons.StrQuoted(def) + ",",
             QString::number(_aduana) + ",", QStringLiteral("0,"), defecto + ")"});
    } else {
        // An existing code keeps its tarifa; only the name, office, kind and default flag change.
        cons.Ejecuto(
            {QStringLiteral("update DUA00014 set "), "nombre=" + cons.StrQuoted(nombre) + ",",
             "aduana=" + QString::number(_aduana) + ",", "htoh=" + cons.StrQuoted(def) + ",",
             "defecto=" + defecto, "where codigo=" + c});
    }
    t.commit();
}

void Tdeposito::borro(int cod) {
    // Deletes from the database only; Data keeps the row until actualizarDataSet.
    cons.Ejecuto({QStringLiteral("delete from DUA00014 where"), "codigo=" + QString::number(cod)});
}
