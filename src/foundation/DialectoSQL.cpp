#include "DialectoSQL.h"

#include "DBobj.h"
#include "Funciones.h"
#include "QelQuery.h"

#include <QLocale>
#include <QSqlField>
#include <QSqlRecord>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

bool es(const QString& motor, const char* nombre) {
    return motor == QLatin1String(nombre);
}

const char* const kColumnasMysql =
    "DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, IS_NULLABLE, COLUMN_DEFAULT, CHARACTER_SET_NAME, "
    "COLLATION_NAME";

// A statement over one of information_schema's views for some tables of the connection's
// database, each table named by an equality: the server then opens only the table named,
// where a computed comparison (upper(TABLE_NAME)=...) makes it open every table of the
// database. The name as written is the one that the program's statements reach, on a server
// that folds table names (lower_case_table_names=1, where it finds the folded name) and on one
// that keeps them as created. enOtraCaja asks for the name in lower and in upper case too, for
// a table that the suite's other programs created in another case on a server of the second
// kind (with names folded, the three find the same table and its rows come more than once).
QString enCatalogoMysql(const TQelQuery& c, const QString& columnas, const QString& vista,
                        const QStringList& tables, const QString& condicion = QString(),
                        bool enOtraCaja = false) {
    QStringList partes;
    QSet<QString> nombres;
    for (const QString& t : tables) {
        const QStringList formas =
            enOtraCaja ? QStringList{t, t.toLower(), t.toUpper()} : QStringList{t};
        for (const QString& n : formas) {
            if (nombres.contains(n))
                continue;
            nombres.insert(n);
            partes << "select " + columnas + " from information_schema." + vista +
                          " where TABLE_SCHEMA=DATABASE() and TABLE_NAME=" + c.StrQuoted(n) +
                          condicion;
        }
    }
    return partes.join(QLatin1String(" union all "));
}

// A row of information_schema.COLUMNS as kColumnasMysql selects it.
TCampoBD filaColumnaMysql(const TQelQuery& c) {
    TCampoBD info;
    info.existe = true;
    info.tipo = c.FieldByName(QStringLiteral("DATA_TYPE")).AsString().toUpper();
    info.largo = c.FieldByName(QStringLiteral("CHARACTER_MAXIMUM_LENGTH")).AsInteger();
    info.nulo = c.FieldByName(QStringLiteral("IS_NULLABLE")).AsString().toUpper() == "YES";
    info.defecto = c.FieldByName(QStringLiteral("COLUMN_DEFAULT")).Value();
    info.juego = c.FieldByName(QStringLiteral("CHARACTER_SET_NAME")).AsString();
    info.cotejo = c.FieldByName(QStringLiteral("COLLATION_NAME")).AsString();
    return info;
}

// The row of information_schema.COLUMNS of one column, on the MySQL family.
TCampoBD columnaMysql(TQelQuery* q, const QString& table, const QString& column) {
    TCampoBD info;
    TQelQuery c(q->Database);
    c.Abro({enCatalogoMysql(c, QLatin1String(kColumnasMysql), QStringLiteral("COLUMNS"), {table},
                            " and upper(COLUMN_NAME)=upper(" + c.StrQuoted(column) + ")")});
    if (!c.GetEof())
        info = filaColumnaMysql(c);
    c.SetActive(false);
    return info;
}

// A column as the driver describes it, where the engine has no catalogue of columns.
TCampoBD campoDelDriver(const QSqlField& f) {
    TCampoBD info;
    info.existe = true;
    info.tipo = QString::number(f.typeID());
    info.largo = f.length();
    info.nulo = f.requiredStatus() != QSqlField::Required;
    info.defecto = f.defaultValue();
    return info;
}

bool tablaEnCatalogo(TQelQuery* q, const QString& table) {
    if (TDialectoSQL::esMysql(q->TDriver)) {
        TQelQuery c(q->Database);
        c.Abro({enCatalogoMysql(c, QStringLiteral("TABLE_NAME"), QStringLiteral("TABLES"), {table},
                                QString(), true)});
        return !c.GetEof();
    }
    if (q->Dialecto().esSqlite()) {
        // Asked of the engine itself, so that a failure to ask raises instead of reading as
        // "no such table".
        TQelQuery c(q->Database);
        c.Abro({"select name from sqlite_master where type in ('table', 'view') and "
                "upper(name)=upper(" +
                c.StrQuoted(table) + ")"});
        return !c.GetEof();
    }
    return !q->Database->SqlDatabase().record(table).isEmpty();
}

// What a MODIFY must repeat of a column so that it keeps its promises to its readers.
QString restoDeLaColumna(TQelQuery* q, const TCampoBD& info, bool textual) {
    QString out;
    // A text column left to the table's defaults could change its character set or collation,
    // and then compare differently, or no longer at all, with the columns it is joined with.
    if (textual && !info.juego.isEmpty())
        out += " CHARACTER SET " + info.juego;
    if (textual && !info.cotejo.isEmpty())
        out += " COLLATE " + info.cotejo;
    if (!info.nulo)
        out += QLatin1String(" NOT NULL");
    if (!info.defecto.isNull()) {
        // The catalogue writes a text default quoted and an absent one as NULL.
        const QString d = info.defecto.toString();
        if (d != QLatin1String("NULL"))
            out += " DEFAULT " + (!textual || d.startsWith('\'') ? d : q->StrQuoted(d));
    }
    return out;
}

void ejecuto(TQelQuery* q, const QString& statement) {
    q->SetActive(false);
    q->GetSql().clear();
    q->GetSql() << statement;
    q->ExecSQL();
}

} // namespace

// ---- literals --------------------------------------------------------------------------

bool TDialectoSQL::esMysql(const QString& motor) {
    return es(motor, "MYSQL");
}

QString TDialectoSQL::motorDelProducto(const QString& producto) {
    const QString p = producto.toUpper();
    if (p.contains(QLatin1String("MYSQL")) || p.contains(QLatin1String("MARIADB")))
        return QStringLiteral("MYSQL");
    return {};
}

QString TDialectoSQL::texto(const QString& s) const {
    // MariaDB's ODBC driver mangles some letters ("Ú", "Û", "Ü"...) on their way in; a text
    // outside ASCII therefore travels as its UTF-8 bytes, which the server reads as the same text.
    // A NUL travels the same way: inside a literal the driver or the server would take it for
    // the end of the statement.
    if (esMysql()) {
        for (QChar c : s) {
            if (c.unicode() > 0x7f || c.unicode() == 0)
                return QStringLiteral("_utf8mb4 X'") + QString::fromLatin1(s.toUtf8().toHex()) +
                       '\'';
        }
    } else if (s.contains(QChar(0))) {
        QStringList piezas;
        for (const QString& p : s.split(QChar(0)))
            piezas << texto(p);
        return QStringLiteral("(") + piezas.join(QStringLiteral("||char(0)||")) + ')';
    }
    if (s.isEmpty() && es(m_motor, "ACCESS"))
        return QStringLiteral("' '");
    // Written in one pass into its final size: a save quotes thousands of texts.
    QString out(s.size() + s.count(QLatin1Char('\'')) + 2, Qt::Uninitialized);
    QChar* d = out.data();
    *d++ = QLatin1Char('\'');
    for (QChar c : s) {
        *d++ = c;
        if (c == QLatin1Char('\''))
            *d++ = c;
    }
    *d = QLatin1Char('\'');
    return out;
}

QString TDialectoSQL::numero(double v) {
    if (!std::isfinite(v))
        throw EDatabaseError(QStringLiteral("Número no válido para guardar en la base de datos"));
    QString out = QString::number(v + 0.0, 'f', 6);
    if (out == QLatin1String("-0.000000"))
        out = QStringLiteral("0.000000");
    // A value that six decimals do not give back (a tiny one, one with more decimals), or one
    // whose digits run past what the engines read as an exact decimal (65 digits), goes in
    // exponent form with the fewest digits that read back as the same number.
    if (std::fabs(v) >= 1e15) {
        out = QString::number(v, 'g', QLocale::FloatingPointShortest);
    } else if (v != std::trunc(v)) {
        // A whole number below that is written exactly, and most numbers a statement carries
        // are whole (movements, images, codes): only a fraction is read back, without the
        // locale machinery of QString::toDouble, which costs several times the writing.
        const QByteArray escrito = out.toLatin1();
        double leido = 0;
        const auto r =
            std::from_chars(escrito.constData(), escrito.constData() + escrito.size(), leido);
        if (r.ec != std::errc() || leido != v)
            out = QString::number(v, 'g', QLocale::FloatingPointShortest);
    }
    return out;
}

QString TDialectoSQL::fecha(const QDateTime& d) const {
    const bool withTime = d.time().isValid() && d.time() != QTime(0, 0);
    if (es(m_motor, "INTERBASE") || es(m_motor, "SQLSERVER"))
        return '\'' + d.toString(withTime ? "MM/dd/yyyy HH:mm:ss" : "MM/dd/yyyy") + '\'';
    if (es(m_motor, "ACCESS")) {
        // Days and the fraction of the day as the calendar shows them: counting elapsed time
        // from 1899 would bring in the time zone's offset changes since then.
        double days = static_cast<double>(QDate(1899, 12, 30).daysTo(d.date()));
        if (d.time().isValid())
            days += d.time().msecsSinceStartOfDay() / 86400000.0;
        return QString::number(days, 'f', 10);
    }
    if (es(m_motor, "SYBASE") || esMysql())
        return '\'' + d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + '\'';
    if (es(m_motor, "ORACLE"))
        return '\'' + d.toString(withTime ? "dd/MM/yy HH:mm:ss" : "dd/MM/yy") + '\'';
    // Engines without a form of their own (the embedded one) take the ISO form, which they
    // compare and read back as the same date.
    return '\'' + d.toString(withTime ? "yyyy-MM-dd HH:mm:ss" : "yyyy-MM-dd") + '\'';
}

QString TDialectoSQL::logico(bool v) const {
    if (es(m_motor, "INTERBASE") || es(m_motor, "SQLSERVER") || es(m_motor, "ORACLE") || esMysql())
        return v ? QStringLiteral("'T'") : QStringLiteral("'F'");
    if (es(m_motor, "ACCESS"))
        return v ? QStringLiteral("-1") : QStringLiteral("0");
    return {};
}

QString TDialectoSQL::tipoDoble() const {
    return es(m_motor, "ACCESS") ? QStringLiteral("DOUBLE") : QStringLiteral("DOUBLE PRECISION");
}

QString TDialectoSQL::paraActualizar() const {
    return esMysql() ? QStringLiteral(" for update") : QString();
}

QString TDialectoSQL::ahoraEnSegundos() const {
    if (esMysql())
        return QStringLiteral("unix_timestamp()");
    return QStringLiteral("cast(strftime('%s','now') as integer)");
}

QString TDialectoSQL::comoEntero(const QString& expresion) const {
    if (esMysql())
        return QStringLiteral("cast(%1 as signed)").arg(expresion);
    return QStringLiteral("cast(%1 as integer)").arg(expresion);
}

QString TDialectoSQL::comoTexto(const QString& expresion) const {
    if (esMysql())
        return QStringLiteral("cast(%1 as char)").arg(expresion);
    return QStringLiteral("cast(%1 as varchar(64))").arg(expresion);
}

QString TDialectoSQL::guardadoSiNoEsNumero(const QString& expresion) const {
    // Elsewhere every text given starts with "x", so that an empty text stored is told from
    // NULL; the driver reads it whole.
    if (!esSqlite())
        return QStringLiteral("concat('x',%1)").arg(comoTexto(expresion));
    return comoSeGuardanSiNoSonEnteros({expresion});
}

TDialectoSQL::Guardado TDialectoSQL::guardadoLeido(const QString& leido) const {
    if (esSqlite())
        return leoComoSeGuarda(leido);
    Guardado g;
    if (leido.startsWith(QLatin1Char('x'))) {
        g.clase = Guardado::Texto;
        g.bytes = QStringView(leido).mid(1).toUtf8();
    }
    return g;
}

QString TDialectoSQL::comoSeGuardanSiNoSonEnteros(const QStringList& expresiones) const {
    QStringList enteros;
    for (const QString& e : expresiones)
        enteros << QStringLiteral("typeof(%1)='integer'").arg(e);
    return comoSeGuardan(expresiones, enteros);
}

QString TDialectoSQL::comoSeGuardanSiNoSeLeen(const QStringList& enteros,
                                              const QStringList& reales) const {
    QStringList leidos;
    for (const QString& e : enteros)
        leidos << QStringLiteral("typeof(%1) in ('integer','null')").arg(e);
    // The driver reads a real number through the engine's text of it, 15 digits, which holds
    // no exponent from 1e-4 on. A fraction that is the nearest to one of at most 6 decimals,
    // under 1e9, is the nearest to its text, without the cost of writing it.
    for (const QString& e : reales)
        leidos << QStringLiteral("(typeof(%1) in ('integer','null') or (typeof(%1)='real' and "
                                 "%1>-1e9 and %1<1e9 and (%1>=1e-4 or %1<=-1e-4 or %1=0) and "
                                 "round(%1*1e6)/1e6=%1))")
                      .arg(e);
    return comoSeGuardan(enteros + reales, leidos);
}

QString TDialectoSQL::comoSeGuardan(const QStringList& expresiones,
                                    const QStringList& leidos) const {
    if (!esSqlite() || expresiones.isEmpty())
        return QString();
    // The engine's own text of a real number has 15 digits, not always enough to give it back.
    // Neither a hexadecimal text nor a printed number holds the separator.
    QStringList formas;
    for (const QString& e : expresiones)
        formas << QStringLiteral("case typeof(%1) when 'real' then 'r'||printf('%!.17g',%1) "
                                 "when 'text' then 't'||hex(%1) when 'blob' then 'b'||hex(%1) "
                                 "else '' end")
                      .arg(e);
    return QStringLiteral("case when %1 then null else %2 end")
        .arg(leidos.join(QLatin1String(" and ")), formas.join(QLatin1String("||'|'||")));
}

TDialectoSQL::Guardado TDialectoSQL::leoComoSeGuarda(QStringView parte) {
    Guardado g;
    if (parte.isEmpty())
        return g;
    const QByteArray resto = parte.mid(1).toLatin1();
    switch (parte.front().unicode()) {
    case u'r': {
        const char* fin = resto.constData() + resto.size();
        const auto [donde, error] = std::from_chars(resto.constData(), fin, g.real);
        if (error == std::errc() && donde == fin) {
            g.clase = Guardado::Real;
        } else {
            g.clase = Guardado::Texto; // as the engine wrote it
            g.bytes = resto;
        }
        break;
    }
    case u't':
    case u'b':
        g.bytes = QByteArray::fromHex(resto);
        g.clase = parte.front() == u't' ? Guardado::Texto : Guardado::Bytes;
        break;
    default:
        break;
    }
    return g;
}

QList<TDialectoSQL::Guardado> TDialectoSQL::leoComoSeGuardan(const QString& forma) {
    QList<Guardado> out;
    if (forma.isEmpty())
        return out;
    for (const QStringView parte : QStringView(forma).split(QLatin1Char('|')))
        out << leoComoSeGuarda(parte);
    return out;
}

QString TDialectoSQL::tomoBloqueoConNombre(const QString& nombre, int segundos) const {
    if (!esMysql())
        return QString();
    return QStringLiteral("select get_lock(concat(database(),'.',%1),%2)")
        .arg(texto(nombre))
        .arg(segundos);
}

QString TDialectoSQL::sueltoBloqueoConNombre(const QString& nombre) const {
    if (!esMysql())
        return QString();
    return QStringLiteral("select release_lock(concat(database(),'.',%1))").arg(texto(nombre));
}

QString TDialectoSQL::tomoEscrituraDe(const QString& tabla) const {
    if (!esSqlite())
        return QString();
    return QStringLiteral("update %1 set rowid=rowid where 1=0").arg(tabla);
}

QString TDialectoSQL::esperaDeBloqueo(int segundos) const {
    if (!esMysql())
        return QString();
    return QStringLiteral("SET @amparo_espera_previa=@@SESSION.innodb_lock_wait_timeout, "
                          "SESSION innodb_lock_wait_timeout="
                          "LEAST(@@SESSION.innodb_lock_wait_timeout, %1)")
        .arg(segundos);
}

QString TDialectoSQL::esperaDeBloqueoPrevia() const {
    if (!esMysql())
        return QString();
    // A session whose bound failed to be set keeps the wait it has.
    return QStringLiteral("SET SESSION innodb_lock_wait_timeout="
                          "COALESCE(@amparo_espera_previa, @@SESSION.innodb_lock_wait_timeout)");
}

bool TDialectoSQL::cambiaLargoDeColumna() const {
    return esMysql() || es(m_motor, "SQLSERVER") || es(m_motor, "ACCESS") ||
           es(m_motor, "INTERBASE");
}

bool TDialectoSQL::esConflictoDeBloqueo(const QString& mensaje) const {
    if (!esMysql())
        return false;
    return mensaje.contains(QLatin1String("Deadlock found"), Qt::CaseInsensitive) ||
           mensaje.contains(QLatin1String("Lock wait timeout"), Qt::CaseInsensitive);
}

bool TDialectoSQL::esSentenciaTerminada(int nativo) const {
    // ER_QUERY_INTERRUPTED.
    return esMysql() && nativo == 1317;
}

bool TDialectoSQL::esConexionPerdida(const QString& estado, int nativo) const {
    if (estado.startsWith(QLatin1String("08")))
        return true;
    if (!esMysql())
        return false;
    // The server went away, the connection was lost during a query (also with the system's
    // reason), the connection was killed, or the server closed an idle one.
    static constexpr int codigos[] = {2006, 2013, 2055, 1927, 4031};
    return std::find(std::begin(codigos), std::end(codigos), nativo) != std::end(codigos);
}

bool TDialectoSQL::esServidorSinRespuesta(int nativo) const {
    // The client's codes for a connection refused or not made, by socket and by network, and
    // for one lost before the server finished its greeting (it never spoke in time, or reset
    // the connection).
    return esMysql() && (nativo == 2002 || nativo == 2003 || nativo == 2013);
}

QString TDialectoSQL::consultaHiloPropio() const {
    if (!esMysql())
        return {};
    // Every user sees its own sessions in the list, without the PROCESS privilege.
    return QStringLiteral(
        "SELECT ID, HOST FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()");
}

QString TDialectoSQL::consultaHiloOcupado(qint64 hilo, const QString& cliente) const {
    if (!esMysql())
        return {};
    return QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 "
                          "AND HOST = %2 AND COMMAND <> 'Sleep'")
        .arg(hilo)
        .arg(texto(cliente));
}

bool TDialectoSQL::esSqlite() const {
    return m_motor.isEmpty() && m_producto.contains(QLatin1String("SQLite"), Qt::CaseInsensitive);
}

QString TDialectoSQL::sentencia(const QString& sql) const {
    if (!esSqlite())
        return sql;
    // Statements can be long: a plain count over every unit (no early exit) is the cheapest.
    const auto* units = reinterpret_cast<const char16_t*>(sql.constData());
    qsizetype surrogates = 0;
    for (qsizetype i = 0; i < sql.size(); ++i)
        surrogates += (units[i] & 0xF800) == 0xD800;
    if (surrogates == 0)
        return sql;
    QString out;
    out.reserve(sql.size() + 32);
    bool enTexto = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == '\'')
            enTexto = !enTexto; // a doubled quote closes and reopens: the same text
        if (enTexto && c.isHighSurrogate() && i + 1 < sql.size() && sql[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, sql[i + 1]);
            out += QStringLiteral("'||char(%1)||'").arg(static_cast<uint>(code));
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// ---- the engine's catalogue ------------------------------------------------------------

TCampoBD describo_campo(TQelQuery* q, const QString& table, const QString& column) {
    if (TDialectoSQL::esMysql(q->TDriver))
        return columnaMysql(q, table, column);
    const QSqlRecord rec = q->Database->SqlDatabase().record(table);
    const int i = rec.indexOf(column);
    return i >= 0 ? campoDelDriver(rec.field(i)) : TCampoBD();
}

bool existe_en_base(TQelQuery* q, const QString& table, const QString& column) {
    TQelQuery probe(q->Database);
    try {
        probe.Abro({"select " + (column.isEmpty() ? QStringLiteral("1") : column) + " from " +
                    table + " where 1=0"});
        probe.SetActive(false);
        return true;
    } catch (const EDatabaseError&) {
        probe.SetActive(false);
        const bool tabla = tablaEnCatalogo(q, table);
        if (tabla && (column.isEmpty() || describo_campo(q, table, column).existe))
            throw;
        return false;
    }
}

bool hecho_aqui_o_por_otro(TQelQuery* q, const std::function<void()>& hacer,
                           const std::function<bool()>& hecho) {
    try {
        hacer();
        return true;
    } catch (const EDatabaseError&) {
        q->SetActive(false);
        bool ahora = false;
        try {
            ahora = hecho();
        } catch (const EDatabaseError&) {
        }
        if (!ahora)
            throw;
        return false;
    }
}

bool agrego_columna_en_base(TQelQuery* q, const QString& table, const QString& column,
                            const QString& type,
                            const std::function<void(const QString&)>& ejecuto) {
    const QString sentencia = "alter table " + table + " add " + column + " " + type;
    return hecho_aqui_o_por_otro(
        q,
        [&] {
            if (ejecuto)
                ejecuto(sentencia);
            else
                q->Ejecuto({sentencia});
        },
        [&] { return existe_en_base(q, table, column); });
}

bool existe_indice(TQelQuery* q, const QString& table, const QString& index) {
    TQelQuery c(q->Database);
    if (TDialectoSQL::esMysql(q->TDriver)) {
        c.Abro(
            {enCatalogoMysql(c, QStringLiteral("INDEX_NAME"), QStringLiteral("STATISTICS"), {table},
                             " and upper(INDEX_NAME)=upper(" + c.StrQuoted(index) + ")")});
        return !c.GetEof();
    }
    try {
        c.Abro({"select name from sqlite_master where type='index' and upper(name)=upper(" +
                c.StrQuoted(index) + ")"});
    } catch (const EDatabaseError&) {
        return true;
    }
    return !c.GetEof();
}

TTablaBD columnas_de_tabla(TQelQuery* q, const QString& table) {
    TTablaBD out;
    TQelQuery probe(q->Database);
    try {
        probe.Abro({"select * from " + table + " where 1=0"});
        out.columnas = probe.GetFieldNames();
        out.existe = true;
        probe.SetActive(false);
    } catch (const EDatabaseError&) {
        probe.SetActive(false);
        if (tablaEnCatalogo(q, table))
            throw;
    }
    return out;
}

TIndicesBD::TIndicesBD(TQelQuery* q, const QStringList& tables) {
    TQelQuery c(q->Database);
    if (TDialectoSQL::esMysql(q->TDriver)) {
        m_porTabla = true;
        if (tables.isEmpty())
            return;
        c.Abro({enCatalogoMysql(c, QStringLiteral("TABLE_NAME, INDEX_NAME"),
                                QStringLiteral("STATISTICS"), tables)});
    } else {
        try {
            c.Abro({QStringLiteral("select '' as TABLE_NAME, name as INDEX_NAME from sqlite_master "
                                   "where type='index'")});
        } catch (const EDatabaseError&) {
            m_todos = true;
            return;
        }
    }
    for (; !c.GetEof(); c.Next())
        m_claves.insert(c.FieldByName(QStringLiteral("TABLE_NAME")).AsString().toUpper() + '.' +
                        c.FieldByName(QStringLiteral("INDEX_NAME")).AsString().toUpper());
    c.SetActive(false);
}

bool TIndicesBD::existe(const QString& table, const QString& index) const {
    return m_todos ||
           m_claves.contains((m_porTabla ? table.toUpper() : QString()) + '.' + index.toUpper());
}

QHash<QString, TCampoBD> describo_columnas(TQelQuery* q, const QStringList& tables) {
    QHash<QString, TCampoBD> out;
    if (TDialectoSQL::esMysql(q->TDriver)) {
        if (tables.isEmpty())
            return out;
        TQelQuery c(q->Database);
        c.Abro({enCatalogoMysql(c, "TABLE_NAME, COLUMN_NAME, " + QLatin1String(kColumnasMysql),
                                QStringLiteral("COLUMNS"), tables)});
        for (; !c.GetEof(); c.Next())
            out.insert(c.FieldByName(QStringLiteral("TABLE_NAME")).AsString().toUpper() + '.' +
                           c.FieldByName(QStringLiteral("COLUMN_NAME")).AsString().toUpper(),
                       filaColumnaMysql(c));
        c.SetActive(false);
        return out;
    }
    for (const QString& table : tables) {
        const QSqlRecord rec = q->Database->SqlDatabase().record(table);
        for (int i = 0; i < rec.count(); ++i)
            out.insert(table.toUpper() + '.' + rec.fieldName(i).toUpper(),
                       campoDelDriver(rec.field(i)));
    }
    return out;
}

// On engines that keep a collation per column, a new table takes that of the column it is
// joined with: a table made with the database's default could differ from the older tables,
// and the engine refuses to compare across collations.
QString cotejo_de_columna(TQelQuery* q, const QString& table, const QString& column) {
    if (!TDialectoSQL::esMysql(q->TDriver))
        return {};
    const TCampoBD info = columnaMysql(q, table, column);
    if (!info.existe || info.cotejo.isEmpty())
        return {};
    return " character set " + info.juego + " collate " + info.cotejo;
}

bool cambiar_largo_campo_string(const QString& table, const QString& column, int length,
                                TQelQuery* q, const TCampoBD* known) {
    const TDialectoSQL dialecto(q->TDriver);
    const QString type = "varchar(" + QString::number(length) + ")";
    QString statement;
    if (es(q->TDriver, "SQLSERVER") || es(q->TDriver, "ACCESS"))
        statement = "ALTER TABLE " + table + " ALTER COLUMN " + column + " " + type;
    else if (dialecto.esMysql())
        statement = "ALTER TABLE " + table + " MODIFY " + column + " " + type;
    else if (es(q->TDriver, "INTERBASE"))
        statement = "ALTER TABLE " + table + " ALTER " + column + " type " + type;
    else
        return false;

    // Never narrow a column, and keep what the column already promised its readers.
    const TCampoBD info = known ? *known : describo_campo(q, table, column);
    if (info.existe && info.largo >= length)
        return true;
    if (dialecto.esMysql() && info.existe)
        statement += restoDeLaColumna(q, info, true);
    try {
        ejecuto(q, statement);
    } catch (const EDatabaseError& e) {
        AvisoError(e.message());
        return false;
    }
    return true;
}

bool paso_a_doble_precision(TQelQuery* q, const QString& table, const QString& column,
                            const TCampoBD* known) {
    if (!TDialectoSQL::esMysql(q->TDriver))
        return false;
    const TCampoBD info = known ? *known : describo_campo(q, table, column);
    if (!info.existe || (info.tipo != QLatin1String("FLOAT") && info.tipo != QLatin1String("REAL")))
        return false;
    ejecuto(q, "ALTER TABLE " + table + " MODIFY " + column + " DOUBLE PRECISION" +
                   restoDeLaColumna(q, info, false));
    return true;
}

bool paso_a_entero_largo(TQelQuery* q, const QString& table, const QString& column,
                         const TCampoBD* known) {
    if (!TDialectoSQL::esMysql(q->TDriver))
        return false;
    const TCampoBD info = known ? *known : describo_campo(q, table, column);
    static const QStringList estrechos = {"INT", "MEDIUMINT", "SMALLINT", "TINYINT"};
    if (!info.existe || !estrechos.contains(info.tipo))
        return false;
    ejecuto(q, "ALTER TABLE " + table + " MODIFY " + column + " BIGINT" +
                   restoDeLaColumna(q, info, false));
    return true;
}
