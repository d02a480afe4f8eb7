/*
 * Answers schema questions from the engine's own catalogue. On MySQL it queries
 * information_schema, matching table, column and index names case-insensitively through upper()
 * within the current schema. On other engines it reads the driver's `QSqlRecord` or
 * `sqlite_master` instead. `existe_en_base` runs a probe and consults `tablaEnCatalogo` and
 * `describo_campo` only after the probe fails. `paso_a_doble_precision` builds its ALTER statement
 * from `describo_campo` and then runs it through the caller's query.
 */
#include "EsquemaBD.h"

#include <QSqlField>
#include <QSqlRecord>

namespace {

bool esMysql(const TQelQuery* q) {
    // The driver name must equal "MYSQL" exactly; every other driver takes the generic path.
    return q->TDriver == QLatin1String("MYSQL");
}

bool tablaEnCatalogo(TQelQuery* q, const QString& table) {
    if (esMysql(q)) {
        TQelQuery c(q->Database);
        c.Abro({"select TABLE_NAME from information_schema.TABLES where TABLE_SCHEMA=DATABASE() "
                "and upper(TABLE_NAME)=upper(" +
                c.StrQuoted(table) + ")"});
        return !c.GetEof();
    }
    // An empty record from the driver is taken to mean the table is absent.
    return !q->Database->SqlDatabase().record(table).isEmpty();
}

} // namespace

TCampoBD describo_campo(TQelQuery* q, const QString& table, const QString& column) {
    TCampoBD info;
    if (esMysql(q)) {
        TQelQuery c(q->Database);
        c.Abro({"select DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, IS_NULLABLE, COLUMN_DEFAULT "
                "from information_schema.COLUMNS where TABLE_SCHEMA=DATABASE() and "
                "upper(TABLE_NAME)=upper(" +
                c.StrQuoted(table) + ") and upper(COLUMN_NAME)=upper(" + c.StrQuoted(column) +
                ")"});
        if (!c.GetEof()) {
            info.existe = true;
            info.tipo = c.FieldByName(QStringLiteral("DATA_TYPE")).AsString().toUpper();
            info.largo = c.FieldByName(QStringLiteral("CHARACTER_MAXIMUM_LENGTH")).AsInteger();
            info.nulo = c.FieldByName(QStringLiteral("IS_NULLABLE")).AsString().toUpper() == "YES";
            info.defecto = c.FieldByName(QStringLiteral("COLUMN_DEFAULT")).Value();
        }
        return info;
    }
    const QSqlRecord rec = q->Database->SqlDatabase().record(table);
    const int i = rec.indexOf(column);
    if (i >= 0) {
        const QSqlField f = rec.field(i);
        info.existe = true;
        info.tipo = QString::number(f.typeID());
        info.largo = f.length();
        // Any status other than `Required`, including Unknown, counts as nullable.
        info.nulo = f.requiredStatus() != QSqlField::Required;
        info.defecto = f.defaultValue();
    }
    return info;
}

bool existe_en_base(TQelQuery* q, const QString& table, const QString& column) {
    TQelQuery probe(q->Database);
    try {
        // "where 1=0" returns no rows, so the probe only tests that the names resolve. Table and
        // column are spliced in unquoted.
        probe.Abro({"select " + (column.isEmpty() ? QStringLiteral("1") : column) + " from " +
                    table + " where 1=0"});
        probe.SetActive(false);
        return true;
    } catch (const EDatabaseError&) {
        probe.SetActive(false);
        const bool tabla = tablaEnCatalogo(q, table);
        // When the catalogue shows that the table, and the column if one was asked for, do exist,
        // the failure had some other cause and the original error is raised again. An error from
        // the catalogue queries themselves also leaves this handler.
        if (tabla && (column.isEmpty() || describo_campo(q, table, column).existe))
            throw;
        return false;
    }
}

bool existe_indice(TQelQuery* q, const QString& table, const QString& index) {
    TQelQuery c(q->Database);
    if (esMysql(q)) {
        c.Abro({"select INDEX_NAME from information_schema.STATISTICS where "
                "TABLE_SCHEMA=DATABASE() and upper(TABLE_NAME)=upper(" +
                c.StrQuoted(table) + ") and upper(INDEX_NAME)=upper(" + c.StrQuoted(index) + ")"});
        return !c.GetEof();
    }
    try {
        c.Abro({"select name from sqlite_master where type='index' and upper(name)=upper(" +
                c.StrQuoted(index) + ")"});
    } catch (const EDatabaseError&) {
        // An engine without a readable `sqlite_master` ends up here.
        return true;
    }
    return !c.GetEof();
}

bool paso_a_doble_precision(TQelQuery* q, const QString& table, const QString& column) {
    if (!esMysql(q))
        return false;
    const TCampoBD info = describo_campo(q, table, column);
    // Only columns typed FLOAT or REAL are changed; any other type, or a missing column, returns
    // false without running anything.
    if (!info.existe || (info.tipo != QLatin1String("FLOAT") && info.tipo != QLatin1String("REAL")))
        return false;
    QString statement = "ALTER TABLE " + table + " MODIFY " + column + " DOUBLE PRECISION";
    if (!info.nulo)
        statement += QLatin1String(" NOT NULL");
    if (!info.defecto.isNull()) {
        const QString d = info.defecto.toString();
        // A default reported as the text "NULL" is not written. Any other default is spliced in as
        // given, so "0" gives " DEFAULT 0".
        if (d != QLatin1String("NULL"))
            statement += " DEFAULT " + d;
    }
    // The caller's query is closed and its SQL is replaced, so the query it held before is lost.
    q->SetActive(false);
    q->GetSql().clear();
    q->GetSql() << statement;
    q->ExecSQL();
    return true;
}
