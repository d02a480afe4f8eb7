/*
 * Keeps the register of consignees in table DUA00004, one record at a time, in the fields of
 * __cliente. Building a register first brings the table up to date: it adds missing columns and
 * runs the data fixes that are still owed. The cargo_ methods then read one row into the fields
 * through leo_fila, and salvo writes them back inside a transaction. Each method opens the shared
 * query cons and closes it before returning. The last load leaves the name, code and editor texts
 * as read, and salvo and compruebo_nulos compare against them, so a stored consignee should be
 * loaded before it is saved; ComboMem caches the name list shared by the pick lists.
 */
#include "dp_cliente.h"

#include "BloqueoConNombre.h"
#include "ComboBusqueda.h"
#include "DialectoSQL.h"
#include "Funciones.h"
#include "Objetos.h"
#include "ReintentoTrasConflicto.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QTreeWidget>

#include <limits>
#include <optional>

namespace {

// The table name used for column probes, the connection's set of finished fixes and the freshness
// check of the cached pick list.
const QString kTabla = QStringLiteral("DUA00004");

// How long a new consignee's save waits for another station's to end: such a save takes a
// moment, so a longer wait means that the other station is stuck.
constexpr int kSegundosDeAlta = 30;

// Letters a to z only: other letters stay as typed, as the suite's other programs store them.
QString mayusculasAscii(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    return out;
}

// Drops trailing spaces only, the same cut the SQL rtrim makes on the column side: "AB  " gives
// "AB", and an all-space string gives an empty one.
QString sinBlancosFinales(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return s.left(n);
}

// Flags are written as the text 1 or 0, the form that es_uno in leo_fila reads back as on.
QString uno_cero(bool v) {
    return v ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// cons works on the consignee's connection and consdepo on the depot's. m_db is kept for
// transactions, the new-name lock and the set of finished fixes. Because actualizo_tabla runs
// here, every construction may alter the table.
__cliente::__cliente(DBConn* dbName, DBConn* dbdeponame)
    : consdepo(std::make_unique<TQelQuery>(dbdeponame, true)),
      cons(std::make_unique<TQelQuery>(dbName, true)), m_db(dbName) {
    cons->SetValidarUpdate(true);
    actualizo_tabla();
}

__cliente::~__cliente() = default;

// ---- query helpers -----------------------------------------------------------------------

QString __cliente::primer_valor(const QStringList& lines, const QString& column) {
    // Returns the column of the first row, or empty when no row matches, and closes the query so
    // the next helper finds cons free.
    cons->Abro(lines);
    QString out;
    if (!cons->GetEof())
        out = cons->FieldByName(column).AsString();
    cons->SetActive(false);
    return out;
}

bool __cliente::hay_fila(const QStringList& lines) {
    cons->Abro(lines);
    const bool hay = !cons->GetEof();
    cons->SetActive(false);
    return hay;
}

// ---- start-up upgrades -------------------------------------------------------------------

// Only the engine's own "does not exist" counts as missing: a probe that fails for any other
// reason raises instead of adding a column that is there, or re-running the data fixes.
bool __cliente::tiene_campo(const QString& column) {
    // m_tabla holds the column snapshot only while actualizo_tabla runs, so those probes read
    // memory; at any other time each probe asks the database.
    cons->SetActive(false);
    if (m_tabla)
        return m_tabla->existe && m_tabla->tiene(column);
    return existe_en_base(cons.get(), kTabla, column);
}

void __cliente::crear_campo_tarifa() {
    // Unlike mailfact and usuariozf, this column gets no data fix, so existing rows keep whatever
    // the engine gives a new column.
    agrego_columna_en_base(cons.get(), kTabla, QStringLiteral("tarifa"), QStringLiteral("integer"));
}

void __cliente::crear_campo_doc_Zumbal() {
    agrego_columna_en_base(cons.get(), kTabla, QStringLiteral("doc_Zumbal"),
                           QStringLiteral("varchar(50)"));
}

void __cliente::crear_campo_mailfact() {
    // The copy from mail runs only when agrego_columna_en_base returns true for this call;
    // otherwise actualizo_tabla decides through arreglo_pendiente.
    if (agrego_columna_en_base(cons.get(), kTabla, QStringLiteral("mailfact"),
                               QStringLiteral("varchar(200)")))
        arreglo_mailfact();
}

void __cliente::arreglo_mailfact() {
    // Overwrites mailfact in every row with mail ("where 1=1" selects the whole table), including
    // any billing address already typed, so it runs only for a new or still-pending column.
    cons->Ejecuto(
        {QStringLiteral("update DUA00004 set mailfact=mail"), QStringLiteral("where 1=1")});
}

void __cliente::crear_campo_usuarioZF() {
    if (agrego_columna_en_base(cons.get(), kTabla, QStringLiteral("usuariozf"),
                               QStringLiteral("integer")))
        arreglo_usuarioZF();
}

void __cliente::arreglo_usuarioZF() {
    // Gives every row a 0 instead of an empty value; once one row holds it, arreglo_pendiente
    // counts the fix as done.
    cons->Ejecuto({QStringLiteral("update DUA00004 set usuariozf=0"), QStringLiteral("where 1=1")});
}

void __cliente::crear_campo_IdWsFrac() {
    agrego_columna_en_base(cons.get(), kTabla, QStringLiteral("idwsfrac"),
                           QStringLiteral("integer"));
}

void __cliente::crear_campo_IdWsPagos() {
    agrego_columna_en_base(cons.get(), kTabla, QStringLiteral("idwspagos"),
                           QStringLiteral("integer"));
}

void __cliente::crear_campo_Departamento() {
    agrego_columna_en_base(cons.get(), kTabla, QStringLiteral("departamento"),
                           QStringLiteral("varchar(200)"));
}

namespace {

// Columns of the suite's own DUA00004 that loading reads or saving writes. Older tables of the
// suite lack some of them (the credit and black-list flags came late); a load would then pass
// and the save fail, so they are added, with the suite's types, before the register's own.
const char* const kColumnasSuite[][2] = {{"cod", "integer"},
                                         {"codext", "varchar(20)"},
                                         {"tipo", "integer"},
                                         {"codigo", "varchar(20)"},
                                         {"nombre", "varchar(200)"},
                                         {"dire", "varchar(200)"},
                                         {"desglose", "integer"},
                                         {"ciudad", "varchar(100)"},
                                         {"pais", "integer"},
                                         {"cod_post", "varchar(30)"},
                                         {"telefonos", "varchar(100)"},
                                         {"fax", "varchar(50)"},
                                         {"mail", "varchar(200)"},
                                         {"contactos", "varchar(200)"},
                                         {"razon", "varchar(200)"},
                                         {"actividad", "integer"},
                                         {"ListaCred", "integer"},
                                         {"ListaNegra", "integer"},
                                         {"debito", "integer"},
                                         {"categoria", "integer"},
                                         {"HabLstNegra", "integer"},
                                         {"Id_oblig", "integer"},
                                         {"ctacte", "varchar(50)"},
                                         {"caja_ahorro", "varchar(50)"},
                                         {"identificadorBanco", "varchar(50)"}};

} // namespace

// condicion is pasted into the SQL as it stands. An empty result set reads as 0, so a count of 5
// rows gives 5 and no result gives 0.
int __cliente::cuento_filas(const QString& condicion) {
    cons->Abro({"select count(*) from DUA00004 where " + condicion});
    const int n = cons->GetEof() ? 0 : cons->GetFields().value(0).AsInteger();
    cons->SetActive(false);
    return n;
}

// A column of ours that holds nothing in any row while rows have what its fix copies was added
// by a start that stopped before the fix: the fix is still owed. Once one row holds a value the
// fix ran (or the suite fills the column itself), and it never runs again.
bool __cliente::arreglo_pendiente(const QString& columna, const QString& origen) {
    // Example: mailfact is empty in all 10 rows while 3 rows have a mail, so the counts are 0 and
    // 3 and the copy is owed. For usuariozf the source is "1=1", so any table with rows and an
    // all-empty usuariozf is pending, and an empty table never is.
    return cuento_filas(columna + " is not null") == 0 &&
           cuento_filas(origen.isEmpty() ? QStringLiteral("1=1") : origen + " is not null") > 0;
}

// The suite's columns go first, so a table from an older suite can be loaded and saved. The
// register's own columns and their fixes follow.
void __cliente::actualizo_tabla() {
    // A single snapshot of the columns serves every probe below. It is not refreshed as columns
    // are added, so each column is probed once only.
    m_tabla = columnas_de_tabla(cons.get(), kTabla);
    for (const auto& [columna, tipo] : kColumnasSuite)
        if (!tiene_campo(QLatin1String(columna)))
            agrego_columna_en_base(cons.get(), kTabla, QLatin1String(columna), QLatin1String(tipo));

    if (!tiene_campo_tarifa())
        crear_campo_tarifa();
    if (!tiene_campo_doc_Zumbal())
        crear_campo_doc_Zumbal();
    // Once this connection has seen the fixes done, they stay done for the run: a second
    // register only makes sure that the table still has its columns.
    const bool revisados = m_db && m_db->ArreglosRevisados.contains(kTabla);
    if (!tiene_campo_mailfact())
        crear_campo_mailfact();
    else if (!revisados && arreglo_pendiente(QStringLiteral("mailfact"), QStringLiteral("mail")))
        arreglo_mailfact();
    if (!tiene_campo_usuarioZF())
        crear_campo_usuarioZF();
    else if (!revisados && arreglo_pendiente(QStringLiteral("usuariozf"), QString()))
        arreglo_usuarioZF();
    if (!tiene_campo_IdWsFrac())
        crear_campo_IdWsFrac();
    if (!tiene_campo_IdWsPagos())
        crear_campo_IdWsPagos();
    if (!tiene_campo_Departamento())
        crear_campo_Departamento();
    // Dropping the snapshot sends later tiene_campo calls back to the database.
    m_tabla.reset();
    // The table is recorded only after every step has run. A step that raises leaves it
    // unrecorded, so the next register tries the fixes again.
    if (m_db)
        m_db->ArreglosRevisados.insert(kTabla);
}

// ---- record ------------------------------------------------------------------------------

void __cliente::inicializar() {
    // Called before each load, so a missed lookup leaves a blank record with code 0, which salvo
    // treats as new.
    codigo = 0;
    codext.clear();
    tipo_doc = 0;
    nro_doc.clear();
    nombre.clear();
    direccion.clear();
    desglose = false;
    ciudad.clear();
    departamento.clear();
    pais = 0;
    cod_post.clear();
    telefonos.clear();
    fax.clear();
    mail.clear();
    mailFact.clear();
    contactos.clear();
    razon.clear();
    actividad = 0;
    ListaCred = false;
    ListaNegra = false;
    cliente_debito = false;
    categoria = 0;
    HabLN = false;
    Id_obli = false;
    tarifa = 0;
    ctacte.clear();
    caja_ahorro.clear();
    identificadorBanco.clear();
    doc_Zumbal.clear();
    usuarioZF = false;
    IdWsFrac = 0;
    IdWsPagos = 0;
    inicializo_sublistas();
}

// Needs cons open on a row. It copies the row into the fields and records the name, code and
// editor texts as read. It closes cons before the sublists are loaded.
void __cliente::leo_fila() {
    TQelQuery& q = *cons;
    auto texto = [&q](const char* c) { return q.FieldByName(QLatin1String(c)).AsString(); };
    auto numero = [&q](const char* c) { return q.FieldByName(QLatin1String(c)).AsInteger(); };
    // Flags the suite writes as 1/0; any other value is not "on".
    auto es_uno = [&q](const char* c) { return q.FieldByName(QLatin1String(c)).AsInteger() == 1; };
    // Flags that count as on for anything but 0; the columns may be missing in older tables.
    auto no_cero = [&q](const char* c) {
        try {
            return q.FieldByName(QLatin1String(c)).AsInteger() != 0;
        } catch (const EDatabaseError&) {
            return false;
        }
    };

    // When cod cannot be read the record keeps code 0, so a later salvo inserts it as a new
    // consignee.
    try {
        codigo = numero("cod");
    } catch (const EDatabaseError&) {
        codigo = 0;
    }
    nombre = texto("nombre");
    // salvo compares these with the fields to tell whether the name or code changed since the
    // load, which decides whether the name is normalized again.
    m_nombreLeido = nombre;
    m_codigoLeido = codigo;
    direccion = texto("dire");
    nro_doc = texto("codigo");
    tipo_doc = numero("tipo");
    desglose = es_uno("desglose");
    ciudad = texto("ciudad");
    departamento = texto("departamento");
    pais = numero("pais");
    cod_post = texto("cod_post");
    telefonos = texto("telefonos");
    fax = texto("fax");
    mail = texto("mail");
    mailFact = texto("mailfact");
    contactos = texto("contactos");
    razon = texto("razon");
    // Raw editor texts as stored, compared by compruebo_nulos with the fields at save time.
    m_textosLeidos.clear();
    for (const auto& [columna, campo] : textosDelEditor())
        m_textosLeidos.insert(QLatin1String(columna), texto(columna));
    actividad = numero("actividad");
    cliente_debito = es_uno("debito");
    categoria = numero("categoria");
    Id_obli = es_uno("Id_oblig");
    usuarioZF = es_uno("usuariozf");
    tarifa = numero("tarifa");
    ctacte = texto("ctacte");
    caja_ahorro = texto("caja_ahorro");
    identificadorBanco = texto("identificadorBanco");
    doc_Zumbal = texto("doc_Zumbal");
    IdWsFrac = numero("idwsfrac");
    IdWsPagos = numero("idwspagos");
    ListaCred = no_cero("ListaCred");
    ListaNegra = no_cero("ListaNegra");
    HabLN = no_cero("HabLstNegra");
    // Without tiene_factura, codext is not read and keeps the value inicializar gave it.
    if (tiene_factura)
        codext = texto("codext");
    q.SetActive(false);

    // The invoice sublists are found by the consignee's name, the desglose ones by nothing passed
    // here.
    if (tiene_factura)
        cargo_sublistas_factura(nombre);
    if (tiene_desglose)
        cargo_sublistas_desglose();
}

// Expects a query that has just been opened. With no row it closes the query and returns false,
// and the record stays as inicializar left it.
bool __cliente::cargo_fila_encontrada() {
    if (cons->GetEof()) {
        cons->SetActive(false);
        return false;
    }
    leo_fila();
    return true;
}

// Exact match on the stored name; when several rows share it, the first one returned is loaded.
bool __cliente::cargo_nombre(const QString& nom) {
    inicializar();
    cons->Abro({"select * from DUA00004 where nombre=" + cons->StrQuoted(nom)});
    return cargo_fila_encontrada();
}

bool __cliente::cargo_cod(int cod) {
    inicializar();
    cons->Abro({"select * from DUA00004 where cod=" + QString::number(cod)});
    return cargo_fila_encontrada();
}

// Finds the code by type and number first, then loads by that code. A miss clears the record,
// unlike cargo_numero.
bool __cliente::cargo(int TipoDocumento, const QString& NumeroDocumento) {
    cons->Abro({QStringLiteral("select cod from DUA00004"),
                "where tipo=" + QString::number(TipoDocumento),
                "and codigo=" + cons->StrQuoted(NumeroDocumento)});
    if (cons->GetEof()) {
        cons->SetActive(false);
        inicializar();
        return false;
    }
    const int cod = cons->FieldByName(QStringLiteral("cod")).AsInteger();
    cons->SetActive(false);
    return cargo_cod(cod);
}

// Maps the document number, of any type, to a name through doy_nombre and loads by that name. An
// unknown number looks up an empty name.
bool __cliente::cargo_nro_doc(const QString& nro) {
    return cargo_nombre(doy_nombre(nro));
}

// On a miss the record is left exactly as it was, not cleared, so callers can probe without losing
// the current consignee.
bool __cliente::cargo_numero(int tipo, const QString& nro) {
    cons->Abro({"select * from DUA00004 where codigo=" + cons->StrQuoted(nro) +
                " and tipo=" + QString::number(tipo)});
    if (cons->GetEof()) {
        cons->SetActive(false);
        return false;
    }
    inicializar();
    leo_fila();
    return true;
}

// Pairs each text column with the phrase that compruebo_nulos puts in its message. The order here
// decides which column is reported when several are cut.
const QList<QPair<const char*, const char*>>& __cliente::textosDelEditor() {
    static const QList<QPair<const char*, const char*>> textos{
        {"nombre", "el nombre"},        {"dire", "la dirección"},
        {"codigo", "el documento"},     {"codext", "el código"},
        {"ciudad", "la ciudad"},        {"cod_post", "el código postal"},
        {"telefonos", "los teléfonos"}, {"fax", "el fax"},
        {"mail", "el correo"},          {"contactos", "los contactos"},
        {"razon", "la razón social"}};
    return textos;
}

// Maps a column of textosDelEditor to the field that holds it. It should be given only those
// columns.
QString __cliente::texto_del_registro(const char* columna) const {
    static const QHash<QString, QString __cliente::*> campos{
        {"nombre", &__cliente::nombre},       {"dire", &__cliente::direccion},
        {"codigo", &__cliente::nro_doc},      {"codext", &__cliente::codext},
        {"ciudad", &__cliente::ciudad},       {"cod_post", &__cliente::cod_post},
        {"telefonos", &__cliente::telefonos}, {"fax", &__cliente::fax},
        {"mail", &__cliente::mail},           {"contactos", &__cliente::contactos},
        {"razon", &__cliente::razon}};
    return this->*campos.value(QLatin1String(columna));
}

// instr finds the first NUL in each stored text, and a result above 0 means the column holds one.
// Example: stored "AB\0CD" was read as "AB" and the field is still "AB", so instr gives 3 and the
// save stops, naming that column. Had the user typed "ABX", the text would count as changed and be
// saved.
void __cliente::compruebo_nulos() {
    // The embedded engine's driver reads a text only up to a NUL: such a text, saved back as
    // it was read, would lose the rest. One that was read whole (or was changed) is written as
    // it stands.
    const QString nulo = cons->StrQuoted(QString(QChar(0)));
    QStringList columnas;
    for (const auto& [columna, campo] : textosDelEditor())
        columnas << "instr(" + QLatin1String(columna) + "," + nulo + ") as " +
                        QLatin1String(columna);
    cons->Abro({"select " + columnas.join(',') + " from DUA00004",
                "where cod=" + QString::number(codigo)});
    QString cortado;
    for (const auto& [columna, campo] : textosDelEditor()) {
        // Stops once a cut column has been found, so only the first is named. A missing row stops
        // the check too, and the update in salvo_una_vez then reports it.
        if (cons->GetEof() || !cortado.isEmpty())
            break;
        const QString leido = m_textosLeidos.value(QLatin1String(columna));
        if (cons->FieldAsLargeInt(QLatin1String(columna)) > 0 && !leido.contains(QChar(0)) &&
            texto_del_registro(columna) == leido)
            cortado = QString::fromUtf8(campo);
    }
    cons->SetActive(false);
    if (!cortado.isEmpty())
        throw EDatabaseError(QStringLiteral("No se guardó el Cliente o Consignatario: lo guardado "
                                            "en %1 contiene un carácter nulo y no se lee "
                                            "entero; corríjalo donde se escribió")
                                 .arg(cortado));
}

// "josé perez" becomes "JOSé PEREZ", cut to the 200 characters of the nombre column.
QString __cliente::nombre_normalizado(const QString& nom) {
    return mayusculasAscii(nom).left(200);
}

// Asks until a non-blank code is given or the prompt is refused. The pidoCodigoExterno hook goes
// first, and the dialog is shown only in a widget application. With neither, dado stays false and
// the new consignee is not saved.
bool __cliente::pido_codigo_externo() {
    const QString caption = "Cliente: " + nombre;
    const QString prompt = QStringLiteral("Codigo: ");
    codext = codext.trimmed();
    while (codext.isEmpty()) {
        QString respuesta;
        bool dado = false;
        if (pidoCodigoExterno) {
            dado = pidoCodigoExterno(caption, prompt, respuesta);
        } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            respuesta = QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal,
                                              QString(), &dado);
        }
        if (!dado)
            return false;
        codext = respuesta.trimmed();
    }
    return true;
}

// Returns false only for a missing name or document number, or a refused code; failures while
// writing raise. A stored name that is unchanged since the load is written exactly as it was read,
// even when not in upper case.
bool __cliente::salvo() {
    if (nombre.isEmpty() || nro_doc.isEmpty())
        return false;
    const bool nuevo = codigo == 0;
    if (nuevo || codigo != m_codigoLeido || nombre != m_nombreLeido)
        nombre = nombre_normalizado(nombre);
    if (nuevo && _configuracion && _configuracion->cod_cli_oblig && !pido_codigo_externo())
        return false;
    // salvo_una_vez is handed to repito_tras_conflicto together with both connections.
    repito_tras_conflicto({m_db, consdepo->Database}, [this] { salvo_una_vez(); });
    // Our own change always refreshes our own pick list, whatever the stamp clock says.
    ComboMem.clear();
    return true;
}

// A new record gets a key one above the highest stored one inside the transaction. Existing rows
// are checked for cut texts and updated by that key. The sublists are written, and both
// transactions are committed.
void __cliente::salvo_una_vez() {
    const bool nuevo = codigo == 0;
    // The new key is taken and inserted in the same transaction as the rest of the row, and
    // set on the record only once all of it is stored: a failed save leaves the record new,
    // so that saving it again inserts it once.
    DBTransaction t(m_db);
    // The executives, events and addendum lines live on consdepo's connection, which may be
    // another database: its own transaction then holds them, committed just before the
    // consignee's, so that a failure before either commit leaves both sides as they were.
    std::optional<DBTransaction> t_depo;
    if (tiene_factura && consdepo->Database != m_db)
        t_depo.emplace(consdepo->Database);
    // Two stations adding the same new name at once: the name is checked again where it is
    // inserted, one station after the other, so that the second finds the first one's row.
    std::optional<TBloqueoConNombre> alta;
    // clave is the key that every write below uses. codigo takes it only after both commits.
    int clave = codigo;
    if (nuevo) {
        alta.emplace(m_db, QStringLiteral("DUA00004.alta"), kSegundosDeAlta,
                     QStringLiteral("Otra estación está dando de alta un Cliente o "
                                    "Consignatario; no se guardó nada, intente de nuevo"),
                     kTabla);
        if (existe_nombre(nombre, 0))
            throw EConsignatarioExistente(mensaje_nombre_existente());
        // The document number too: a new consignee under another name may have taken it since
        // the editor checked.
        QString otro;
        if (existe_documento(nro_doc, 0, otro))
            throw EConsignatarioExistente(mensaje_documento_existente(otro));
        // On a server the lock keeps another writer's key read waiting until this one commits.
        cons->Abro({"select max(cod) from DUA00004" + cons->Dialecto().paraActualizar()});
        // Example: a highest code of 41 gives key 42, and a result with no row gives 1.
        clave = cons->GetEof() ? 1 : cons->GetFields().value(0).AsInteger() + 1;
        cons->SetActive(false);
        // Only the key columns are inserted, so new and stored consignees then share the single
        // update below.
        cons->Ejecuto({QStringLiteral("insert into DUA00004 (nombre,codigo,tipo,cod) values (") +
                           cons->StrQuoted(nombre) + ",",
                       cons->StrQuoted(nro_doc) + ",", QString::number(tipo_doc) + ",",
                       QString::number(clave) + ")"});
    } else {
        compruebo_nulos();
    }

    QStringList u;
    u << QStringLiteral("update DUA00004 set ") << "dire=" + cons->StrQuoted(direccion) + ","
      << "tipo=" + QString::number(tipo_doc) + ","
      << "desglose=" + uno_cero(desglose) << ",Id_oblig=" + uno_cero(Id_obli);
    if (tiene_factura)
        u << ",codext=" + cons->StrQuoted(codext);
    u << ",ciudad=" + cons->StrQuoted(ciudad) << ",departamento=" + cons->StrQuoted(departamento)
      << ",pais=" + QString::number(pais) << ",cod_post=" + cons->StrQuoted(cod_post)
      << ",telefonos=" + cons->StrQuoted(telefonos) << ",fax=" + cons->StrQuoted(fax)
      << ",mail=" + cons->StrQuoted(mail) << ",mailfact=" + cons->StrQuoted(mailFact)
      << ",contactos=" + cons->StrQuoted(contactos) << ",categoria=" + QString::number(categoria)
      << ",actividad=" + QString::number(actividad) << ",tarifa=" + QString::number(tarifa)
      << ",debito=" + uno_cero(cliente_debito) << ",usuariozf=" + uno_cero(usuarioZF)
      << ", ListaCred=" + uno_cero(ListaCred) << ", ListaNegra=" + uno_cero(ListaNegra)
      << ", HabLstNegra=" + uno_cero(HabLN) << ",razon=" + cons->StrQuoted(razon)
      << ",nombre=" + cons->StrQuoted(nombre) << ",ctacte=" + cons->StrQuoted(ctacte)
      << ",caja_ahorro=" + cons->StrQuoted(caja_ahorro)
      << ",identificadorBanco=" + cons->StrQuoted(identificadorBanco)
      << ",doc_Zumbal=" + cons->StrQuoted(doc_Zumbal) << ",codigo=" + cons->StrQuoted(nro_doc)
      << "where cod=" + QString::number(clave);
    cons->Ejecuto(u);
    // A stored consignee that another program deleted meanwhile is not saved by an update
    // that finds nothing.
    if (cons->RowsAffected() == 0)
        throw EDatabaseError(
            QStringLiteral("El Cliente o Consignatario %1 ya no existe en la base de datos")
                .arg(nombre));

    // The sublists are written with the key, so a new consignee's lines point at its new code
    // before codigo is set.
    if (tiene_desglose)
        salvo_sublistas_desglose(clave);
    if (tiene_factura)
        salvo_sublistas_factura(clave);
    if (t_depo)
        t_depo->commit();
    t.commit();
    codigo = clave;
}

// Deletes by name, first the depot rows in CARGA069 and CARGA070 and then the consignee, each as
// its own statement with no transaction. It clears ComboMem so the next pick list reads the table
// again.
void __cliente::bajo(const QString& nom) {
    consdepo->Ejecuto({"delete from CARGA069 where cliente=" + consdepo->StrQuoted(nom)});
    consdepo->Ejecuto({"delete from CARGA070 where cliente=" + consdepo->StrQuoted(nom)});
    cons->Ejecuto({"delete from DUA00004 where nombre=" + cons->StrQuoted(nom)});
    cons->SetActive(false);
    ComboMem.clear();
}

// ---- pick lists --------------------------------------------------------------------------

void __cliente::refresco_ComboMem() {
    // The cache is kept only when Datos_Vigentes reports the table current and the cache has rows;
    // an empty table is queried again every time.
    const bool vigente = cons->Datos_Vigentes(kTabla);
    if (vigente && !ComboMem.isEmpty())
        return;
    ComboMem.clear();
    cons->Abro(
        {QStringLiteral("select cod, nombre from DUA00004"), QStringLiteral("order by nombre")});
    while (!cons->GetEof()) {
        ComboMem.append({cons->FieldByName(QStringLiteral("nombre")).AsString(),
                         cons->FieldByName(QStringLiteral("cod")).AsInteger()});
        cons->Next();
    }
    cons->SetActive(false);
}

// Each name carries its cod as item data.
void __cliente::cargo_combo(QComboBox* combo) {
    combo->clear();
    combo->setEditText(QString());
    refresco_ComboMem();
    for (const auto& [nom, cod] : std::as_const(ComboMem))
        combo->addItem(nom, cod);
}

// The custom combo takes the cached name and code pairs in one AddStrings call.
void __cliente::cargo_combo(TComboBoxQel* combo) {
    combo->Clear();
    refresco_ComboMem();
    combo->AddStrings(ComboMem);
}

// Adds only the text of the column, with no item data. The column must be one that lines selects.
void __cliente::lleno_combo(QComboBox* combo, const QStringList& lines, const QString& column) {
    combo->clear();
    cons->Abro(lines);
    while (!cons->GetEof()) {
        combo->addItem(cons->FieldByName(column).AsString());
        cons->Next();
    }
    cons->SetActive(false);
}

// Uses the same tipo=4 filter as doy_nombre_por_RUT.
void __cliente::cargo_combo_ruc(QComboBox* combo) {
    lleno_combo(combo,
                {QStringLiteral("select nombre from DUA00004"), QStringLiteral("where tipo=4"),
                 QStringLiteral("order by nombre")},
                QStringLiteral("nombre"));
}

// Ordered by name, like cargo_combo_ruc, so the two lists line up item by item.
void __cliente::cargo_combo_solo_ruc(QComboBox* combo) {
    lleno_combo(combo,
                {QStringLiteral("select codigo from DUA00004"), QStringLiteral("where tipo=4"),
                 QStringLiteral("order by nombre")},
                QStringLiteral("codigo"));
}

void __cliente::cargo_combo_usuarios_zf(QComboBox* combo) {
    lleno_combo(combo,
                {QStringLiteral("select nombre from DUA00004"), QStringLiteral("where usuariozf=1"),
                 QStringLiteral("order by nombre")},
                QStringLiteral("nombre"));
}

void __cliente::cargo_combo_por_categoria(QComboBox* combo, int categoria_) {
    lleno_combo(combo,
                {QStringLiteral("select nombre from DUA00004"),
                 "where categoria=" + QString::number(categoria_),
                 QStringLiteral("order by nombre")},
                QStringLiteral("nombre"));
}

// Each non-empty filter matches as a substring; with both empty every consignee is listed. The
// code goes under ImageIndexRole in column 0, and any % or _ typed in a filter also acts as a LIKE
// wildcard.
void __cliente::listoClientes(const QString& documento, const QString& nom, QTreeWidget* lista) {
    lista->clear();
    QStringList lines{QStringLiteral("select cod, codigo, nombre from DUA00004"),
                      QStringLiteral("where 1 = 1")};
    if (!documento.isEmpty())
        lines << "and codigo like " + cons->StrQuoted('%' + documento + '%');
    if (!nom.isEmpty())
        lines << "and nombre like " + cons->StrQuoted('%' + nom + '%');
    lines << QStringLiteral("order by nombre");
    cons->Abro(lines);
    while (!cons->GetEof()) {
        auto* item = new QTreeWidgetItem(lista);
        item->setText(0, cons->FieldByName(QStringLiteral("nombre")).AsString());
        item->setText(1, cons->FieldByName(QStringLiteral("codigo")).AsString());
        item->setData(0, ImageIndexRole, cons->FieldByName(QStringLiteral("cod")).AsInteger());
        cons->Next();
    }
    cons->SetActive(false);
}

// Adds one row per label, with the text in column 1 and column 0 left empty. It appends without
// clearing the list.
void __cliente::LlenoLVCamposCLiente(QTreeWidget* lst) {
    for (const char* campo :
         {"Nombre", "Dirección", "Tipo Documento", "Nro. Documento", "Teléfono", "Fax"}) {
        auto* item = new QTreeWidgetItem(lst);
        item->setText(1, QString::fromUtf8(campo));
    }
}

// ---- look-ups ----------------------------------------------------------------------------

QString __cliente::doy_nombre(const QString& num) {
    // Matches the document number under any type and takes the first row found.
    return primer_valor({"select * from DUA00004 where codigo=" + cons->StrQuoted(num)},
                        QStringLiteral("nombre"));
}

QString __cliente::doy_nombre_por_codigo(int cod) {
    return primer_valor({"select * from DUA00004 where cod=" + QString::number(cod)},
                        QStringLiteral("nombre"));
}

QString __cliente::doy_nombre_por_RUT(const QString& Rut) {
    return primer_valor({"select nombre from DUA00004 where codigo=" + cons->StrQuoted(Rut),
                         QStringLiteral("and tipo=4")},
                        QStringLiteral("nombre"));
}

QString __cliente::doy_RUT_por_nombre(const QString& nom) {
    return primer_valor({"select codigo from DUA00004 where nombre=" + cons->StrQuoted(nom),
                         QStringLiteral("and tipo=4")},
                        QStringLiteral("codigo"));
}

// When no consignee has this mail, the address itself is returned in place of a name.
QString __cliente::doy_nombre_por_email(const QString& e) {
    cons->Abro({QStringLiteral("select * from DUA00004"), "where mail=" + cons->StrQuoted(e)});
    QString out = e;
    if (!cons->GetEof())
        out = cons->FieldByName(QStringLiteral("nombre")).AsString();
    cons->SetActive(false);
    return out;
}

// Returns 0 when the name is not found, the same code a new record has.
int __cliente::doy_codigo(const QString& nom) {
    cons->Abro({"select cod from DUA00004 where nombre=" + cons->StrQuoted(nom)});
    int out = 0;
    if (!cons->GetEof())
        out = cons->FieldByName(QStringLiteral("cod")).AsInteger();
    cons->SetActive(false);
    return out;
}

// Both outputs are cleared first, so an unknown name gives two empty strings.
void __cliente::ContactoMailxNombre(const QString& NomCli, QString& contacto, QString& mail_) {
    cons->Abro({QStringLiteral("select contactos, mail"), QStringLiteral("from DUA00004"),
                "where nombre = " + cons->StrQuoted(NomCli)});
    contacto.clear();
    mail_.clear();
    if (!cons->GetEof()) {
        contacto = cons->FieldByName(QStringLiteral("contactos")).AsString();
        mail_ = cons->FieldByName(QStringLiteral("mail")).AsString();
    }
    cons->SetActive(false);
}

// Uses the name of the current record, so a consignee must be loaded first.
bool __cliente::tiene_articulos() {
    return hay_fila(
        {QStringLiteral("select * from CARGA061"), "where cliente=" + cons->StrQuoted(nombre)});
}

// Reads every document number of type 0 through entero_al_comienzo, capped at the int maximum, and
// returns the largest plus one. Example: results of 12 and 7 give 13, and no rows give 1.
int __cliente::proximo_numero_interno() {
    cons->Abro({QStringLiteral("select * from DUA00004"), QStringLiteral("where tipo=0")});
    qint64 mayor = 0;
    while (!cons->GetEof()) {
        mayor =
            qMax(mayor, entero_al_comienzo(cons->FieldByName(QStringLiteral("codigo")).AsString(),
                                           std::numeric_limits<int>::max()));
        cons->Next();
    }
    cons->SetActive(false);
    // The last possible number is handed out again rather than overflowing.
    return static_cast<int>(qMin<qint64>(mayor + 1, std::numeric_limits<int>::max()));
}

// ---- duplicate checks --------------------------------------------------------------------

QString __cliente::igual_sin_mayusculas(const QString& column, const QString& value) const {
    // Upper-cases and right-trims both sides, the column in SQL and the value here, so "Acme "
    // matches a stored "ACME".
    return "upper(rtrim(" + column +
           "))=" + cons->StrQuoted(sinBlancosFinales(mayusculasAscii(value)));
}

QString __cliente::mensaje_nombre_existente() {
    return QStringLiteral("Nombre del Cliente o Consignatario indicado ya existe");
}

QString __cliente::mensaje_documento_existente(const QString& otro) {
    return QStringLiteral("El número de documento del Cliente o Consignatario indicado ya existe "
                          "en ") +
           otro;
}

// cod excludes the record being edited; 0 excludes nothing but rows with code 0. The name is
// normalized first, so a long name is compared at its stored 200 characters.
bool __cliente::existe_nombre(const QString& nom, int cod) {
    return hay_fila({"select nombre from DUA00004 where " +
                         igual_sin_mayusculas("nombre", nombre_normalizado(nom)),
                     "and cod<>" + QString::number(cod)});
}

// Compares the number under any document type. NombreExistente is set only when a match is found
// and is left untouched otherwise.
bool __cliente::existe_documento(const QString& num_doc, int cod, QString& NombreExistente) {
    cons->Abro({"select Nombre from DUA00004 where " + igual_sin_mayusculas("codigo", num_doc),
                "and cod<>" + QString::number(cod)});
    const bool existe = !cons->GetEof();
    if (existe)
        NombreExistente = cons->FieldByName(QStringLiteral("Nombre")).AsString();
    cons->SetActive(false);
    return existe;
}

// Compares upper-cased and trimmed like the name, and leaves out the row whose code is cod.
bool __cliente::existe_codigoExterno(const QString& codigo_, int cod) {
    return hay_fila({"select codext from DUA00004 where " + igual_sin_mayusculas("codext", codigo_),
                     "and cod<>" + QString::number(cod)});
}
