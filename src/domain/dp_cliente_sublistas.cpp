// The consignee register's side data kept by the warehouse suite: breakdown fields and bar
// codes (keyed by the consignee's key), executives and mail events (keyed by its name) and
// addendum lines; with the look-ups over them.
#include "Funciones.h"
#include "dp_cliente.h"

#include <QComboBox>
#include <QTreeWidget>

#include <stdexcept>

namespace {

// Lowercases only the letters A to Z and leaves every other character as it is, whatever the
// locale: "ÉXITO" becomes "Éxito", since É is outside A to Z.
QString minusculasAscii(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

// Checked access shared by the getitem overloads: an index outside 0 to size()-1 throws
// std::out_of_range instead of reading past the list.
template <typename T> T& item_en(QList<T>& items, int i) {
    if (i < 0 || i >= items.size())
        throw std::out_of_range("posición fuera de la lista");
    return items[i];
}

} // namespace

// ---- breakdown fields ----------------------------------------------------------------------

QString TCampo_desglose::Campo_fmt() const {
    // Lowercases the ASCII letters, passes the result through recorto, then uppercases the first
    // character; for example, "PESO" becomes "peso" and then "Peso".
    QString out = recorto(minusculasAscii(Campo));
    // Guards the write at index 0, which has no character to change when the result is empty.
    if (!out.isEmpty())
        out[0] = out.at(0).toUpper();
    return out;
}

// Appends a default entry and returns a reference into the list, so the caller fills the stored
// element in place; the reference is only good until the list changes again.
TCampo_desglose& TCampos_Desglose::add() {
    m_items.append(TCampo_desglose{});
    return m_items.last();
}

TCampo_desglose& TCampos_Desglose::getitem(int i) {
    return item_en(m_items, i);
}

const TCampo_desglose& TCampos_Desglose::getitem(int i) const {
    // The const_cast only lets the const overload reuse item_en, which returns a reference and
    // changes nothing.
    return item_en(const_cast<QList<TCampo_desglose>&>(m_items), i);
}

// Unlike getitem, this is 1-based and never throws: with three fields, i=3 gives the third, and
// i=0 or i=4 gives an empty string.
QString TCampos_Desglose::Nombre_campo(int i) const {
    if (i < 1 || i > m_items.size())
        return {};
    return m_items.at(i - 1).Campo;
}

// Replaces the list with the CARGA098 rows of client cod for the moment tipo, in Orden order, so
// each position matches the orden stored by salvo.
void TCampos_Desglose::cargo(int cod, const QString& tipo, TQelQuery* consulta) {
    clear();
    consulta->Abro({QStringLiteral("Select * From CARGA098"),
                    "Where Cliente=" + QString::number(cod),
                    "and momento=" + consulta->StrQuoted(tipo), QStringLiteral("Order by Orden")});
    while (!consulta->GetEof()) {
        TCampo_desglose& c = add();
        c.Campo = consulta->FieldByName(QStringLiteral("campo")).AsString();
        c.Tipo = consulta->FieldByName(QStringLiteral("tipo")).AsInteger();
        consulta->Next();
    }
    consulta->SetActive(false);
}

// Only inserts, writing the list index as orden (0 to n-1). Run on its own, it would add rows
// beside the old ones, so salvo_sublistas_desglose deletes the client's rows first.
void TCampos_Desglose::salvo(int cod, const QString& tipo, TQelQuery* consulta) const {
    for (int i = 0; i < m_items.size(); ++i) {
        const TCampo_desglose& c = m_items.at(i);
        consulta->Ejecuto({QStringLiteral("insert into CARGA098 (cliente,momento,orden,campo,tipo) "
                                          "values ("),
                           QString::number(cod) + ",", consulta->StrQuoted(tipo) + ",",
                           QString::number(i) + ",", consulta->StrQuoted(c.Campo) + ",",
                           QString::number(c.Tipo) + ")"});
    }
}

// ---- bar codes ---------------------------------------------------------------------------

TCodigo_Barra& TCodigos_Barra::add() {
    m_items.append(TCodigo_Barra{});
    return m_items.last();
}

TCodigo_Barra& TCodigos_Barra::getitem(int i) {
    return item_en(m_items, i);
}

const TCodigo_Barra& TCodigos_Barra::getitem(int i) const {
    return item_en(const_cast<QList<TCodigo_Barra>&>(m_items), i);
}

// The codebar column fills formato, and obligatorio is true only when obliga is exactly 1.
void TCodigos_Barra::cargo(int cod, TQelQuery* consulta) {
    clear();
    consulta->Abro({QStringLiteral("Select * From CARGA120"),
                    "Where Cliente=" + QString::number(cod), QStringLiteral("Order by Orden")});
    while (!consulta->GetEof()) {
        TCodigo_Barra& c = add();
        c.nombre = consulta->FieldByName(QStringLiteral("nombre")).AsString();
        c.formato = consulta->FieldByName(QStringLiteral("codebar")).AsString();
        c.obligatorio = consulta->FieldByName(QStringLiteral("obliga")).AsInteger() == 1;
        consulta->Next();
    }
    consulta->SetActive(false);
}

// Unlike the breakdown fields, this replaces its own rows: it deletes every CARGA120 row of the
// client, then inserts each code with its list index as orden.
void TCodigos_Barra::salvo(int cod, TQelQuery* consulta) const {
    consulta->Ejecuto(
        {QStringLiteral("delete from CARGA120"), "where cliente=" + QString::number(cod)});
    for (int i = 0; i < m_items.size(); ++i) {
        const TCodigo_Barra& c = m_items.at(i);
        consulta->Ejecuto(
            {QStringLiteral("insert into CARGA120 (cliente,orden,nombre,codebar,obliga) values ("),
             QString::number(cod) + ",", QString::number(i) + ",",
             consulta->StrQuoted(c.nombre) + ",", consulta->StrQuoted(c.formato) + ",",
             c.obligatorio ? QStringLiteral("1)") : QStringLiteral("0)")});
    }
}

// ---- the register's side data --------------------------------------------------------------

void __cliente::inicializo_sublistas() {
    // Empties all six side lists without touching the database.
    eventos.inicializar();
    ejecutivos.inicializar();
    Campos_Desglose_Ingreso.clear();
    Campos_Desglose_Salida.clear();
    Codigos_Barra.clear();
    adenda.clear();
}

// Executives and mail events are read by the name nom, but addenda by the member codigo, so codigo
// must already belong to the client called nom. Every read reuses the consdepo query.
void __cliente::cargo_sublistas_factura(const QString& nom) {
    TQelQuery& q = *consdepo;
    ejecutivos.inicializar();
    q.Abro({"select * from CARGA069 where cliente=" + q.StrQuoted(nom)});
    while (!q.GetEof()) {
        ejecutivos.Add().ejecutivo = q.FieldByName(QStringLiteral("ejecutivo")).AsInteger();
        q.Next();
    }
    eventos.inicializar();
    q.Abro({"select * from CARGA070 where cliente=" + q.StrQuoted(nom)});
    while (!q.GetEof()) {
        __evento_cliente& e = eventos.Add();
        e.evento = q.FieldByName(QStringLiteral("evento")).AsInteger();
        e.tipo = q.FieldByName(QStringLiteral("tipo")).AsInteger();
        q.Next();
    }
    adenda.clear();
    // Addendum lines come back in orden order, matching the indexes written by
    // salvo_sublistas_factura.
    q.Abro({"select * from CLIENTESADENDAS where idCliente=" + QString::number(codigo),
            QStringLiteral("order by orden")});
    while (!q.GetEof()) {
        adenda.append(q.FieldByName(QStringLiteral("texto")).AsString());
        q.Next();
    }
    // Each Abro reopens the same query, so only the last result set is still open and needs
    // closing here.
    q.SetActive(false);
}

// Unlike the invoice lists, these use the cons query and the numeric codigo; "I" and "S" separate
// the two moments stored in CARGA098.
void __cliente::cargo_sublistas_desglose() {
    Campos_Desglose_Ingreso.cargo(codigo, QStringLiteral("I"), cons.get());
    Campos_Desglose_Salida.cargo(codigo, QStringLiteral("S"), cons.get());
    Codigos_Barra.cargo(codigo, cons.get());
}

// One delete covers both moments, so it has to come before the two inserting salvo calls; placed
// after them, it would erase what they just wrote.
void __cliente::salvo_sublistas_desglose(int clave) {
    cons->Ejecuto(
        {QStringLiteral("delete from CARGA098"), "where cliente=" + QString::number(clave)});
    Campos_Desglose_Ingreso.salvo(clave, QStringLiteral("I"), cons.get());
    Campos_Desglose_Salida.salvo(clave, QStringLiteral("S"), cons.get());
    Codigos_Barra.salvo(clave, cons.get());
}

// Executives and events are replaced under the member nombre, and addenda under clave; each set is
// fully deleted and then reinserted from memory.
void __cliente::salvo_sublistas_factura(int clave) {
    TQelQuery& q = *consdepo;
    const QString nom = q.StrQuoted(nombre);
    q.Ejecuto({"delete from CARGA069 where cliente=" + nom});
    q.Ejecuto({"delete from CARGA070 where cliente=" + nom});
    for (int i = 0; i < ejecutivos.Count(); ++i)
        q.Ejecuto({QStringLiteral("insert into CARGA069"), QStringLiteral("(cliente,ejecutivo)"),
                   QStringLiteral("values("), nom,
                   "," + QString::number(ejecutivos.GetItem(i).ejecutivo), QStringLiteral(")")});
    for (int i = 0; i < eventos.Count(); ++i) {
        const __evento_cliente& e = eventos.GetItem(i);
        q.Ejecuto({QStringLiteral("insert into CARGA070"), QStringLiteral("(cliente,evento,tipo)"),
                   QStringLiteral("values("), nom, "," + QString::number(e.evento),
                   "," + QString::number(e.tipo), QStringLiteral(")")});
    }
    q.Ejecuto({"delete from CLIENTESADENDAS where idCliente=" + QString::number(clave)});
    // The columns are named: a table whose columns stand in another order keeps each value
    // in its own column.
    for (int i = 0; i < adenda.size(); ++i)
        q.Ejecuto({QStringLiteral("insert into CLIENTESADENDAS (idCliente,orden,texto)"),
                   QStringLiteral("values("), QString::number(clave), "," + QString::number(i),
                   "," + q.StrQuoted(adenda.at(i)) + ")"});
    q.SetActive(false);
}

// ---- breakdown look-ups ------------------------------------------------------------------

void __cliente::seteoColumnasCamposDesgloseIngreso(QTreeWidget* lsvlineas) {
    // Appends one column per entry-moment field after the columns already present. A tree with 2
    // columns and 3 fields gains columns 2, 3 and 4, and a second call appends them again.
    QTreeWidgetItem* cabecera = lsvlineas->headerItem();
    for (int i = 0; i < Campos_Desglose_Ingreso.count(); ++i) {
        const TCampo_desglose& c = Campos_Desglose_Ingreso.getitem(i);
        const int columna = lsvlineas->columnCount();
        lsvlineas->setColumnCount(columna + 1);
        cabecera->setText(columna, c.Campo_fmt());
        // A Tipo from 1 to 3 right-aligns the header, and any other value left-aligns it.
        if (c.Tipo >= 1 && c.Tipo <= 3)
            cabecera->setTextAlignment(columna, Qt::AlignRight | Qt::AlignVCenter);
        else
            cabecera->setTextAlignment(columna, Qt::AlignLeft | Qt::AlignVCenter);
        lsvlineas->setColumnWidth(columna, 80);
    }
}

// Returns what primer_valor yields for the campo column of the CARGA098 row with this client,
// moment and orden. The client is matched against the quoted text nom.
QString __cliente::doy_campo(const QString& nom, const QString& mom, int ord) {
    return primer_valor(
        {QStringLiteral("select * from CARGA098"), "where cliente=" + cons->StrQuoted(nom),
         "and momento=" + cons->StrQuoted(mom), "and orden=" + QString::number(ord)},
        QStringLiteral("campo"));
}

// True when CARGA063A holds at least one row for this client's name.
bool __cliente::esta_en_desglose() {
    TQelQuery& q = *consdepo;
    q.Abro({QStringLiteral("select * from CARGA063A"), " where cliente=" + q.StrQuoted(nombre)});
    const bool hay = !q.GetEof();
    q.SetActive(false);
    return hay;
}

// The column is read by position because the distinct expression gives it no fixed name to ask
// for.
void __cliente::cargo_clientes_desglosados(QComboBox* combo) {
    combo->clear();
    TQelQuery& q = *consdepo;
    q.Abro({QStringLiteral("select distinct(cliente) from CARGA063A")});
    while (!q.GetEof()) {
        combo->addItem(q.GetFields().value(0).AsString());
        q.Next();
    }
    q.SetActive(false);
}

// Lists only the DUA00004 clients with desglose=1, each name carrying its cod as item data.
void __cliente::cargo_clientes_desglose(QComboBox* combo) {
    combo->clear();
    cons->Abro(
        {QStringLiteral("select cod,nombre from DUA00004"), QStringLiteral("where desglose=1")});
    while (!cons->GetEof()) {
        ComboAgregarObject(combo, cons->FieldByName(QStringLiteral("nombre")).AsString(),
                           cons->FieldByName(QStringLiteral("cod")).AsInteger());
        cons->Next();
    }
    cons->SetActive(false);
}

// Adds one top-level item per desglose=1 client name, each with image index 0.
void __cliente::cargo_clientes_desglose_lista(QTreeWidget* lista) {
    lista->clear();
    cons->Abro({QStringLiteral("select nombre from DUA00004"), QStringLiteral("where desglose=1")});
    while (!cons->GetEof()) {
        auto* item = new QTreeWidgetItem(lista);
        item->setText(0, cons->FieldByName(QStringLiteral("nombre")).AsString());
        item->setData(0, ImageIndexRole, 0);
        cons->Next();
    }
    cons->SetActive(false);
}

// ---- mail events -------------------------------------------------------------------------

bool __cliente::evento_para(int tipo, int destinatario) {
    // The evento column is compared with the argument tipo, and the tipo column with destinatario;
    // the result is true when such a row exists for this client's name.
    TQelQuery& q = *consdepo;
    q.Abro({QStringLiteral("select * from CARGA070"),
            "where cliente=" + q.StrQuoted(nombre) + " and ",
            "evento=" + QString::number(tipo) + " and ", "tipo=" + QString::number(destinatario)});
    const bool hay = !q.GetEof();
    q.SetActive(false);
    return hay;
}

bool __cliente::mail_evento_para_cliente(int tipo) {
    // Asks with recipient kind 0; the two methods below ask with 1 and 2.
    return evento_para(tipo, 0);
}

bool __cliente::mail_evento_para_ejecutivo(int tipo) {
    return evento_para(tipo, 1);
}

bool __cliente::mail_evento_para_usuario(int tipo) {
    return evento_para(tipo, 2);
}
