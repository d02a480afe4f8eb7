/*
 * Implements the in-memory table as a list of variant rows with a cursor position, plus the
 * query's conversion into such a table. Append fills a pending row, and Post moves it to the end
 * and makes it current. Open and Close both drop the rows and the pending row. For a database
 * query, the columns come from the SQL record mapped to the table's types, and rows are copied
 * forward from the query's current position. A relay query copies its own table instead.
 */
#include "TablaMemoria.h"

#include <QSqlField>

void TQelMemTable::AddFieldDef(const QString& name, TFieldType type, int size) {
    // Rows already held are indexed by column position, so the definitions change only while the
    // table is closed.
    if (m_active)
        throw EDatabaseError(QStringLiteral("No se pueden definir campos en una tabla abierta: ") +
                             name);
    m_defs.append(TFieldDef{name, type, size});
}

void TQelMemTable::ClearFieldDefs() {
    // Closing first discards rows built for the old definitions, which lets AddFieldDef run
    // afterwards.
    Close();
    m_defs.clear();
}

void TQelMemTable::Open() {
    m_rows.clear();
    m_pending.clear();
    m_appending = false;
    m_pos = 0;
    m_active = true;
}

void TQelMemTable::Close() {
    m_rows.clear();
    m_pending.clear();
    m_appending = false;
    m_pos = 0;
    m_active = false;
}

void TQelMemTable::Append() {
    if (!m_active)
        throw EDatabaseError(QStringLiteral("No se puede agregar una fila: la tabla está cerrada"));
    // The pending row gets one empty variant per defined column. A second Append before Post
    // discards the earlier pending row.
    m_pending = QList<QVariant>(m_defs.size());
    m_appending = true;
}

void TQelMemTable::SetValue(int column, const QVariant& value) {
    if (!m_appending || column < 0 || column >= m_pending.size())
        throw EDatabaseError(QStringLiteral("No hay una fila en edición para ese campo"));
    m_pending[column] = value;
}

void TQelMemTable::Post() {
    if (!m_appending)
        return;
    m_rows.append(m_pending);
    m_pending.clear();
    m_appending = false;
    m_pos = m_rows.size() - 1;
}

void TQelMemTable::Next() {
    if (!m_active)
        throw EDatabaseError(QStringLiteral("No se puede avanzar: la tabla está cerrada"));
    // The cursor stops one past the last row, where Eof becomes true; it never moves further.
    if (m_pos < m_rows.size())
        ++m_pos;
}

int TQelMemTable::FieldIndex(const QString& name) const {
    for (int i = 0; i < m_defs.size(); ++i)
        if (m_defs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TQelField TQelMemTable::FieldByName(const QString& name) const {
    if (!m_active)
        throw EDatabaseError(
            QStringLiteral("No se puede leer el campo %1: la tabla está cerrada").arg(name));
    const int i = FieldIndex(name);
    if (i < 0)
        throw EDatabaseError(QStringLiteral("Campo '%1' no encontrado").arg(name));
    // At the end of the table, the field carries a null value instead of reading past the rows.
    return TQelField(m_defs[i].Name, Eof() ? QVariant() : m_rows[m_pos].value(i));
}

QList<TQelField> TQelMemTable::Fields() const {
    QList<TQelField> out;
    if (!m_active)
        return out;
    for (int i = 0; i < m_defs.size(); ++i)
        out.append(TQelField(m_defs[i].Name, Eof() ? QVariant() : m_rows[m_pos].value(i)));
    return out;
}

void TQelMemTable::CopyFrom(const TQelMemTable& source) {
    // Copying onto itself would clear the source during Close, so in that case the table only
    // rewinds.
    if (&source == this) {
        First();
        return;
    }
    Close();
    m_defs = source.m_defs;
    Open();
    m_rows = source.m_rows;
    First();
}

// ---- the query's in-memory copies ------------------------------------------------------

namespace {

TFieldType tipoDeColumna(const QMetaType& type) {
    switch (type.id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return ftInteger;
    case QMetaType::Float:
    case QMetaType::Double:
        return ftFloat;
    case QMetaType::QDate:
        return ftDate;
    case QMetaType::QTime:
        return ftTime;
    case QMetaType::QDateTime:
        return ftDateTime;
    default:
        return ftString;
    }
}

} // namespace

TQelMemTable* TQelQuery::GetDataset() const {
    return ConsWeb.get();
}

QList<TFieldDef> TQelQuery::GetFieldDefs() const {
    if (Tipo == BdWebData)
        return ConsWeb ? ConsWeb->FieldDefs() : QList<TFieldDef>();
    QList<TFieldDef> defs;
    if (!m_active)
        return defs;
    const QSqlRecord& record = registro();
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        const TFieldType type = tipoDeColumna(f.metaType());
        // Only text columns keep a length. The driver's -1 for an unknown length becomes 0.
        defs.append(TFieldDef{f.name(), type, type == ftString ? std::max(0, f.length()) : 0});
    }
    return defs;
}

void TQelQuery::CopyToMemTable(TQelMemTable& table) {
    // Only queries of type BDFireDac copy here; for any other kind, the table is left as it was.
    if (Tipo == BDFireDac)
        copio_a_memTable(table);
}

void TQelQuery::copio_a_memTable(TQelMemTable& table) {
    if (Tipo == BdWebData) {
        if (ConsWeb)
            table.CopyFrom(*ConsWeb);
        return;
    }
    // The rows are read forward from the current one: the query ends at its end.
    const QList<TFieldDef> defs = GetFieldDefs();
    table.ClearFieldDefs();
    for (const TFieldDef& d : defs)
        table.AddFieldDef(d.Name, d.DataType, d.Size);
    table.Open();
    // A query standing on the third of five rows yields a table of three rows and is left at Eof.
    while (!GetEof()) {
        table.Append();
        const QList<TQelField> fields = GetFields();
        for (int i = 0; i < fields.size(); ++i)
            table.SetValue(i, fields[i].Value());
        table.Post();
        Next();
    }
    table.First();
}
