// The consignee register's rules as a tax-payer and debtor: the tax authority's document
// types, the e-invoicing receiver check, the credit and black lists over the suite's invoices,
// and renaming a consignee in every table of the suite that holds its name.
#include "DialectoSQL.h"
#include "Funciones.h"
#include "HttpsClient.h"
#include "Objetos.h"
#include "Registro.h"
#include "Reloj.h"
#include "XmlDoc.h"
#include "dp_cliente.h"

#include <QListWidget>
#include <QTreeWidget>
#include <QUrl>

#include <optional>

// ---- tax rules ---------------------------------------------------------------------------

int __cliente::get_tipo_doc_dgi() const {
    // Maps the register's own document types to the tax authority's codes: register type 4 (RUT)
    // gives 2 and type 2 (identity card) gives 3. Any other value, 0 included, gives 4; for
    // example tipo_doc 7 gives 4.
    if (esRuc(tipo_doc))
        return 2;
    if (esCedula(tipo_doc))
        return 3;
    return 4;
}

void __cliente::Normalizo_Cedula_para_DGI() {
    // Only an identity card's number is rewritten; a RUT or any other document keeps nro_doc
    // exactly as it was typed.
    if (!esCedula(tipo_doc))
        return;
    // Kept as digits rather than read into a number, so that no length of input overflows.
    QString digitos;
    for (QChar c : std::as_const(nro_doc))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digitos.append(c);
    // The last digit is never counted as a leading zero, so "000" keeps one "0". For example
    // "1.234.567-8" becomes "12345678", "0012" becomes "12", and a number with no digits at all
    // becomes "0".
    qsizetype ceros = 0;
    while (ceros < digitos.size() - 1 && digitos.at(ceros) == QLatin1Char('0'))
        ++ceros;
    digitos.remove(0, ceros);
    nro_doc = digitos.isEmpty() ? QStringLiteral("0") : digitos;
}

bool __cliente::validar_datos_dgi() {
    // Every missing field is collected before anything is shown, so one message lists all of them,
    // each ending in a carriage return. A blank address or city counts as missing, and pais 0
    // means no country was chosen.
    QString falta;
    if (direccion.trimmed().isEmpty())
        falta += QStringLiteral("Debe indicar Direccion del Receptor\r");
    if (ciudad.trimmed().isEmpty())
        falta += QStringLiteral("Debe indicar Ciudad del Receptor\r");
    if (pais == 0)
        falta += QStringLiteral("Debe indicar Pais del Receptor\r");
    if (falta.isEmpty())
        return true;
    AvisoError(nombre + " : " + falta);
    return false;
}

namespace {

// Text nodes of white space alone do not count as nodes of the answer.
xmlNodePtr primer_nodo(xmlNodePtr padre) {
    // Steps over blank children of padre and returns the first other child; a null padre or one
    // with no such child gives null.
    for (xmlNodePtr n = padre ? padre->children : nullptr; n; n = n->next)
        if (!xmlIsBlankNode(n))
            return n;
    return nullptr;
}

} // namespace

bool __cliente::es_receptor_electronico(const QString& nom) {
    // This loads the consignee by name into the record, replacing whatever was held. An unknown
    // name, or a consignee whose type is not RUT (4), answers false before any network call.
    if (!cargo_nombre(nom) || !esRuc())
        return false;
    // The service's host is written as the relay's is: a bare host, or an https:// address.
    const QString base = direccion_relay(
        Registro::readProgramString(QStringLiteral("HOST_EFACTURA")), QString(), nullptr);
    if (base.isEmpty())
        return false;
    // The RUT is percent-encoded, so any character it holds travels as data in the query string.
    const QString url = base + QStringLiteral("/ws/dgi.exe/receptores?rut=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(nro_doc));
    THttpsClient http;
    http.Get(url);
    if (!http.Succeeded())
        return false;
    const XmlDoc doc = XmlDoc::parse(http.body());
    if (!doc)
        return false;
    // The answer counts as a positive only when the root has a non-blank child that itself has a
    // non-blank child; a root with no elements, or one holding an empty element, gives false.
    const xmlNodePtr primero = primer_nodo(doc.root());
    return primero && primer_nodo(primero) != nullptr;
}

// ---- credit and black lists ----------------------------------------------------------------

void __cliente::lleno_lista(QListWidget* lst, const QString& condicion) {
    // The list is cleared first, so each call replaces its contents. condicion is appended after
    // the select, and the query is closed afterwards.
    lst->clear();
    cons->Abro({QStringLiteral("Select Nombre from DUA00004"), condicion});
    while (!cons->GetEof()) {
        lst->addItem(cons->GetFields().value(0).AsString());
        cons->Next();
    }
    cons->SetActive(false);
}

void __cliente::cargoSinCredito(QListWidget* lst) {
    lleno_lista(lst, QStringLiteral(" where ListaCred=0 "));
}

void __cliente::cargoConCredito(QListWidget* lst) {
    lleno_lista(lst, QStringLiteral(" where ListaCred=1"));
}

void __cliente::cargoConListaNegra(QListWidget* lst) {
    lleno_lista(lst, QStringLiteral(" where ListaNegra=1 and HabLstNegra=1"));
}

void __cliente::cargoSinListaNegra(QListWidget* lst) {
    lleno_lista(lst, QStringLiteral(" where ListaNegra=0 and HabLstNegra=1"));
}

void __cliente::CargoNuncaLstNegra(QListWidget* lst) {
    lleno_lista(lst, QStringLiteral(" where HabLstNegra=0 and ListaNegra=0"));
}

void __cliente::FacturadoListaCred() {
    // This only ever sets the flag: a consignee last invoiced more than six months ago keeps
    // ListaCred=1. The rows counted in C1000014 are those with Tipo 1, a positive codigo and
    // Anulada 0, dated strictly after the moment six months before now.
    cons->Ejecuto({QStringLiteral("update DUA00004 set ListaCred=1"),
                   QStringLiteral(" where nombre in(Select distinct Cliente from C1000014"),
                   " where Tipo=1 and codigo>0 and Anulada=0 and Fecha > " +
                       cons->fecha_sql(ahora().addMonths(-6)) + ");"});
    // Empties the cached pick list so that the next cargo_combo reads the register again after the
    // flags changed.
    ComboMem.clear();
}

// Builds the body of an SQL in-list from the query's first column, with each name quoted by
// StrQuoted. No rows give an empty string, and the callers stop there rather than run an update
// with an empty in-list.
QString __cliente::lista_nombres(const QStringList& lines) {
    QStringList nombres;
    cons->Abro(lines);
    while (!cons->GetEof()) {
        nombres.append(cons->StrQuoted(cons->GetFields().value(0).AsString()));
        cons->Next();
    }
    cons->SetActive(false);
    return nombres.join(QStringLiteral(",\n"));
}

bool __cliente::Lleno_ListaNegra(const QDateTime& fecha, double Monto) {
    // Documents dated up to and including fecha are summed per consignee, and a consignee is
    // listed only when its sum is strictly greater than Monto. For example, with Monto 1000,
    // balances of 600 and 500 (1100) are listed, while exactly 1000 is not.
    const QString lista = lista_nombres(
        {QStringLiteral("Select Cliente from C1000014"),
         " where Tipo=1 and codigo>0 and Anulada=0 and Fecha <= " + cons->fecha_sql(fecha),
         " group by cliente having sum(saldo) > " + cons->FloatToStr(Monto)});
    if (lista.isEmpty())
        return false;

    // The register's row and its date are written together; the date's column is made first.
    std::optional<__configuracion> propia;
    // Uses the program's loaded configuration when there is one; otherwise a private one is loaded
    // on m_db for this call alone.
    __configuracion* conf = _configuracion;
    if (!conf) {
        propia.emplace(m_db);
        propia->cargo();
        conf = &*propia;
    }
    conf->crear_campo_LstNegraUltFch_si_falta();
    // The previous date is kept so that a failing save puts the in-memory value back and the
    // object stays in line with the database.
    const QDateTime antes = conf->LstNegraUltFch;
    DBTransaction t(m_db);
    std::optional<DBTransaction> t_conf;
    // A second transaction is opened only when the configuration's query works on another
    // connection. That one commits before the register's transaction.
    if (conf->cons->Database != m_db)
        t_conf.emplace(conf->cons->Database);
    // Only consignees with HabLstNegra=1 are flagged, so a debtor whose black-list handling is off
    // stays off the list.
    cons->Ejecuto({QStringLiteral("update DUA00004 set ListaNegra=1"),
                   " where HabLstNegra=1 and nombre in(" + lista + ");"});
    // The date stored is today at midnight, not fecha.
    conf->LstNegraUltFch = QDateTime(ahora().date(), QTime(0, 0));
    try {
        conf->salvo_LstNegraUltFch();
        if (t_conf)
            t_conf->commit();
        t.commit();
    } catch (...) {
        conf->LstNegraUltFch = antes;
        throw;
    }
    ComboMem.clear();
    return true;
}

void __cliente::SacoDeListaNegra(double minimo) {
    // Unlike the fill, there is no date limit, and the sum must be strictly below minimo. A
    // consignee with no counted documents is not in the list, so its flag stays as it is.
    const QString lista =
        lista_nombres({QStringLiteral("Select Cliente from C1000014"),
                       QStringLiteral(" where Tipo=1 and Anulada=0 and codigo>0"),
                       " group by cliente having sum(saldo) < " + cons->FloatToStr(minimo)});
    if (lista.isEmpty())
        return;
    cons->Ejecuto({QStringLiteral("update DUA00004 set ListaNegra=0"),
                   " where nombre in(" + lista + ") and ListaNegra=1"});
    ComboMem.clear();
}

bool __cliente::EnListaCred(const QString& nombre_) {
    cons->Abro({QStringLiteral("Select ListaCred from DUA00004"),
                " where nombre=" + cons->StrQuoted(nombre_)});
    // No row for the name counts as not listed, and only the value 1 counts as listed. The name is
    // compared with = as the engine compares it, not in the upper-case form that the duplicate
    // checks use.
    const bool en = !cons->GetEof() && cons->GetFields().value(0).AsInteger() == 1;
    cons->SetActive(false);
    return en;
}

bool __cliente::EnListaNegra(const QString& nombre_) {
    cons->Abro({QStringLiteral("Select ListaNegra from DUA00004"),
                " where nombre=" + cons->StrQuoted(nombre_)});
    const bool en = !cons->GetEof() && cons->GetFields().value(0).AsInteger() == 1;
    cons->SetActive(false);
    return en;
}

void __cliente::listoClientesConFactura(QTreeWidget* lista) {
    lista->clear();
    // Every name with any row in C1000014 is listed, whatever its type or annulment.
    cons->Abro({QStringLiteral("select distinct cliente from C1000014"),
                QStringLiteral("order by cliente")});
    while (!cons->GetEof()) {
        auto* item = new QTreeWidgetItem(lista);
        item->setText(0, cons->GetFields().value(0).AsString());
        cons->Next();
    }
    cons->SetActive(false);
}

// ---- renaming ----------------------------------------------------------------------------

QList<QPair<QString, QString>> __cliente::tablas_cambio_nombre() {
    // Each of these tables keeps the consignee in a column named Cliente. DUA00004 is appended
    // last, so the register's own row is renamed after all the others.
    QList<QPair<QString, QString>> out;
    for (const char* tabla :
         {"C0000018", "C0000040", "C0000050", "CARGA034", "CARGA042", "CARGA046", "CARGA060",
          "CARGA061", "CARGA063A", "CARGA069", "CARGA070", "CARGA078", "C0000017", "C0000025",
          "CARGA062", "CARGA063A"})
        out.append({QLatin1String(tabla), QStringLiteral("Cliente")});
    out.append({QStringLiteral("DUA00004"), QStringLiteral("Nombre")});
    return out;
}

bool __cliente::CambiarNombreCliente(const QString& nom, const QString& nom2, QTreeWidget* lista,
                                     QString* error) {
    lista->clear();
    // Writes the reason only when error was given, and returns false; lista has already been
    // cleared, so a refusal leaves it empty.
    auto rechazo = [error](const QString& motivo) {
        if (error)
            *error = motivo;
        return false;
    };
    if (nom2.trimmed().isEmpty())
        return rechazo(QStringLiteral("El nuevo nombre del Cliente o Consignatario está vacío"));
    // Two consignees under one name would merge their documents for good.
    if (hay_fila({"select nombre from DUA00004 where " + igual_sin_mayusculas("nombre", nom2),
                  "and nombre<>" + cons->StrQuoted(nom)}))
        return rechazo(QStringLiteral("Ya existe otro Cliente o Consignatario con el nombre ") +
                       nom2);

    // The executives and events go through consdepo when it holds them in another database.
    const bool depoAparte = consdepo->Database != m_db;
    auto consulta = [&](const QString& tabla) -> TQelQuery* {
        if (depoAparte &&
            (tabla == QLatin1String("CARGA069") || tabla == QLatin1String("CARGA070")))
            return consdepo.get();
        return cons.get();
    };

    // Every table is asked about before anything is written: one that the deposit's database
    // lacks is skipped and reported, and it cannot interrupt the rename half-way.
    const QList<QPair<QString, QString>> tablas = tablas_cambio_nombre();
    // The existence checks run with each query closed first and before the transactions open, so
    // no check takes place inside the rename's transaction.
    QList<bool> existe;
    for (const auto& [tabla, columna] : tablas) {
        TQelQuery* q = consulta(tabla);
        q->SetActive(false);
        existe.append(existe_en_base(q, tabla, columna));
    }

    QList<TFilaCambioNombre> filas;
    {
        // Both transactions are open before the first update; the deposit's commits first, then
        // the register's.
        DBTransaction t(m_db);
        std::optional<DBTransaction> t_depo;
        if (depoAparte)
            t_depo.emplace(consdepo->Database);
        for (int i = 0; i < tablas.size(); ++i) {
            const auto& [tabla, columna] = tablas.at(i);
            if (!existe.at(i)) {
                filas.append({tabla, columna, QStringLiteral("Error")});
                continue;
            }
            TQelQuery* q = consulta(tabla);
            q->GetSql().clear();
            try {
                q->Ejecuto({"update " + tabla + " set " + columna + "=" + q->StrQuoted(nom2) +
                            " where " + columna + "=" + q->StrQuoted(nom)});
            } catch (const EProgramError& e) {
                throw EDatabaseError(QStringLiteral("No se cambió el nombre del Cliente o "
                                                    "Consignatario: falló la tabla ") +
                                     tabla + "\n" + e.message());
            }
            filas.append({tabla, columna, QStringLiteral("OK")});
        }
        if (t_depo)
            t_depo->commit();
        t.commit();
    }

    // The tree is filled only after both commits, so it shows a completed rename: 17 rows, in the
    // order of tablas_cambio_nombre.
    for (const TFilaCambioNombre& f : std::as_const(filas)) {
        auto* item = new QTreeWidgetItem(lista);
        item->setText(0, f.tabla);
        item->setText(1, f.columna);
        item->setText(2, f.resultado);
    }
    // The held record takes the new name only when it is the consignee renamed, compared exactly.
    if (nombre == nom)
        nombre = nom2;
    ComboMem.clear();
    return true;
}
