#pragma once
// The engine's SQL dialect, in one place: the literals each engine reads, what a row lock is
// called, and what the engine's own catalogue says about tables, columns and indexes, with the
// statements that widen a column. Domain code asks here instead of testing engine names.
//
// The schema questions serve the start-up work: a probe that fails for any other reason than a
// missing table or column (a lost connection, a locked table) must never be taken for
// "missing", or the program would rebuild or re-fix data.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class DBConn;
class TQelQuery;

// Literals and names by engine name ("MYSQL", "ACCESS", ... or empty), as a connection's
// TipoMotor holds it.
class TDialectoSQL {
public:
    // producto: the database product's name as the open connection reports it, for what the
    // engine name leaves open (SQLite has none).
    explicit TDialectoSQL(const QString& motor = QString(), const QString& producto = QString())
        : m_motor(motor), m_producto(producto) {}

    QString motor() const { return m_motor; }
    // A connection to a MariaDB or MySQL server.
    bool esMysql() const { return esMysql(m_motor); }
    static bool esMysql(const QString& motor);
    // The embedded default, known by the product the connection reports (it has no engine name).
    bool esSqlite() const;
    // Whether the engine's driver gives a stored text only up to a NUL in it, so that only the
    // engine itself can say that one is there.
    bool cortaTextoEnNulo() const { return esSqlite(); }
    // The engine name of a database product as an open connection reports it; empty for a
    // product whose dialect the engine table does not know (SQLite among them).
    static QString motorDelProducto(const QString& producto);

    // Quoted text literal; quote doubling is the whole of escaping. A NUL inside the text is
    // joined to it as the engine's own character 0, so that no text ends a statement early.
    QString texto(const QString& s) const;
    // Fixed six decimals with a point, whatever the locale, where they give the number back
    // exactly; otherwise the shortest exponent form that does. Refuses what is not a number.
    static QString numero(double v);
    QString fecha(const QDateTime& d) const;
    QString logico(bool v) const;
    QString tipoDoble() const;
    // What follows a SELECT so that its rows stay locked until the transaction ends (empty
    // where the engine locks the whole database on the first write anyway).
    QString paraActualizar() const;
    // The database server's clock in whole seconds since 1970, as an expression: what several
    // stations compare must not depend on any one station's clock.
    QString ahoraEnSegundos() const;
    // An expression read as a whole number as the engine converts it, whatever the column
    // holds: an engine that keeps a text in a numeric column would otherwise compare it as text.
    QString comoEntero(const QString& expresion) const;
    // An expression read as the text the engine writes its value in, whatever the column's
    // type: an engine that keeps any value in any column gives 12.5 or a word stored in a
    // whole-number column as such, where the column's own type would read them as 12 or 0.
    QString comoTexto(const QString& expresion) const;
    // Where the engine keeps any value in any column: one expression over some number columns,
    // NULL where each of them keeps a whole number (nearly every row), and otherwise saying how
    // each is kept, in a form that leoComoSeGuardan reads back exactly (a real number with
    // every digit it holds; a text or bytes whole, where the driver would give a text only up
    // to a NUL). Empty on the engines that keep only values of the column's type.
    QString comoSeGuardanSiNoSonEnteros(const QStringList& expresiones) const;
    // The same over whole-number columns and then real ones, NULL also where the driver reads
    // each value exactly by the column's own type: a whole-number column NULL, a real one NULL
    // or holding a whole number or a fraction whose engine text gives it back without an
    // exponent (the driver reads 1e300 as 1). A row of plain numbers, nearly every row, costs
    // the engine no text and the driver one NULL.
    QString comoSeGuardanSiNoSeLeen(const QStringList& enteros, const QStringList& reales) const;
    // A value as comoSeGuardanSiNoSonEnteros gives it: Nada for a whole number or NULL.
    struct Guardado {
        enum Clase { Nada, Real, Texto, Bytes };
        Clase clase = Nada;
        double real = 0;
        QByteArray bytes; // a text's UTF-8, or the bytes
    };
    // The values of the columns, in their order, of one row's expression (none when NULL).
    static QList<Guardado> leoComoSeGuardan(const QString& forma);
    // One column's value of it.
    static Guardado leoComoSeGuarda(QStringView forma);
    // A number column's value as stored, for a reader that must tell a number from whatever
    // else another system kept there: NULL where the value is NULL or kept as a whole number
    // (which a whole-number read gives as stored: nearly every row holds its numbers so, and
    // the text of each costs the engine a conversion and the driver a column); else what
    // guardadoLeido reads back whole - a NUL, an empty text, a word, a fraction with every
    // digit it holds (the form of comoSeGuardanSiNoSonEnteros where the engine keeps any value
    // in any column). The engines that keep only values of the column's type give the text of
    // every value.
    QString guardadoSiNoEsNumero(const QString& expresion) const;
    // What the expression of guardadoSiNoEsNumero was read as: Nada where it gave NULL.
    Guardado guardadoLeido(const QString& leido) const;
    // A query that waits up to the seconds given for a lock that every connection to the
    // server knows by its name (in this database), held by the connection until it is given
    // back, and the query that gives it back; the first one's single value is 1 once the lock
    // is held. Empty where the engine has none (its first write locks the whole database).
    QString tomoBloqueoConNombre(const QString& nombre, int segundos) const;
    QString sueltoBloqueoConNombre(const QString& nombre) const;
    // A statement that changes nothing in `tabla` but, run first in a transaction, takes at once
    // the write lock that the transaction's first write would take, where every writer locks the
    // whole database (SQLite): a second writer that reads before it writes then waits for the
    // first one to end, instead of failing at its first write. Empty where the engine locks rows.
    QString tomoEscrituraDe(const QString& tabla) const;
    // A statement that makes this session wait at most the seconds given for another
    // connection's row lock, keeping the wait it had (empty where the engine has no such wait
    // of its own), and the one that gives the session back the wait it had then.
    QString esperaDeBloqueo(int segundos) const;
    QString esperaDeBloqueoPrevia() const;
    // Whether the engine has a statement that changes a column's length.
    bool cambiaLargoDeColumna() const;
    // Whether a failure is the engine stopping a transaction to break a deadlock or a lock wait:
    // the transaction is gone, and running it again whole may succeed.
    bool esConflictoDeBloqueo(const QString& mensaje) const;
    // Whether the engine's code of a failure says the server ended the statement on another
    // client's word (an administrator's KILL QUERY): undone whole, the connection sound.
    bool esSentenciaTerminada(int nativo) const;
    // Whether a failure with this SQLSTATE and engine code means that the connection is gone:
    // the connection exceptions (class "08") on every engine, and on the MySQL family its
    // client codes for a server that went away or a connection that was lost or killed, which
    // its driver also reports under other states.
    bool esConexionPerdida(const QString& estado, int nativo) const;
    // Whether a connection that could not be opened failed with this engine code because no
    // server answered at the address (nothing listens there, the host cannot be reached, or
    // what took the connection never finished the server's greeting).
    bool esServidorSinRespuesta(int nativo) const;
    // A query whose single row gives the server's number for the connection's own session and
    // the client's address as the server sees it ("host:port"); empty where a server has no
    // sessions (a local file).
    QString consultaHiloPropio() const;
    // A query whose single value counts the sessions numbered `hilo`, of the client the server
    // saw as `cliente`, that are working on a statement (neither ended nor idle). The client
    // tells the session from one that took its number after the server started again.
    QString consultaHiloOcupado(qint64 hilo, const QString& cliente) const;
    // The statement as the engine's driver takes it. SQLite's ODBC driver refuses a character
    // outside the Basic Multilingual Plane through its wide-character call, so inside a quoted
    // literal each such character is joined to the text as char(code point), which builds
    // the same text in the database.
    QString sentencia(const QString& sql) const;

private:
    // How each expression is kept, NULL where every condition of `leidos` holds.
    QString comoSeGuardan(const QStringList& expresiones, const QStringList& leidos) const;

    QString m_motor;
    QString m_producto;
};

struct TCampoBD {
    bool existe = false;
    // Type as the engine names it, upper-cased ("VARCHAR", "FLOAT", "DOUBLE", "INT"...), or
    // the ODBC type number as text where the engine gives no name.
    QString tipo;
    int largo = 0;
    bool nulo = true;
    QVariant defecto;
    // Character set and collation of a text column, where the engine keeps them per column.
    QString juego;
    QString cotejo;
};

// Runs "select <column> from <table> where 1=0": true when it runs; false when it fails and
// the catalogue confirms that the table or column does not exist; otherwise the probe's
// error is raised. An empty column probes the table alone.
bool existe_en_base(TQelQuery* q, const QString& table, const QString& column = QString());
// Start-up schema work (a table, a column, an index) that another station starting at the same
// moment may do first: runs `hacer`; when it fails and `hecho` then answers true, that counts as
// done. True when this call did it; any other failure is raised.
bool hecho_aqui_o_por_otro(TQelQuery* q, const std::function<void()>& hacer,
                           const std::function<bool()>& hecho);
// Adds a column with "alter table <table> add <column> <type>", run by `ejecuto` (by the query
// itself when none is given), as hecho_aqui_o_por_otro does: true when this call added it.
bool agrego_columna_en_base(TQelQuery* q, const QString& table, const QString& column,
                            const QString& type,
                            const std::function<void(const QString&)>& ejecuto = {});
TCampoBD describo_campo(TQelQuery* q, const QString& table, const QString& column);
// An engine whose indexes cannot be listed answers true.
bool existe_indice(TQelQuery* q, const QString& table, const QString& index);

// The columns of one table, read with a single statement, for start-up work that asks about
// many columns of the same table.
struct TTablaBD {
    bool existe = false;
    QStringList columnas; // as the engine names them
    bool tiene(const QString& column) const {
        return columnas.contains(column, Qt::CaseInsensitive);
    }
};
// Runs "select * from <table> where 1=0": the table's columns when it runs; a table that does
// not exist when it fails and the catalogue confirms it; otherwise the probe's error is raised.
TTablaBD columnas_de_tabla(TQelQuery* q, const QString& table);

// The indexes of some tables, read with a single statement; existe answers as existe_indice.
class TIndicesBD {
public:
    TIndicesBD(TQelQuery* q, const QStringList& tables);
    bool existe(const QString& table, const QString& index) const;

private:
    bool m_porTabla = false; // index names belong to their table (else to the database)
    bool m_todos = false;    // the engine's indexes cannot be listed
    QSet<QString> m_claves;  // upper-cased "TABLE.INDEX", or ".INDEX" without m_porTabla
};

// Every column of some tables as describo_campo gives them, keyed by upper-cased
// "TABLE.COLUMN": a single statement on engines that keep a catalogue of columns, one
// description per table elsewhere. A column not in it does not exist.
QHash<QString, TCampoBD> describo_columnas(TQelQuery* q, const QStringList& tables);

// The character set and collation clause that a new text column takes so that it compares
// with the given column ("" where the engine has no per-column collation).
QString cotejo_de_columna(TQelQuery* q, const QString& table, const QString& column);

// Widens the text column of a table to length characters in the dialect of q's engine, keeping
// its nullability, default, character set and collation; a column that is already as wide is
// left alone. Engines without such a statement run nothing and give false; a failing statement
// is shown in the error box.
// This and the next two take as known the column as describo_campo gives it, when the caller
// has it already.
bool cambiar_largo_campo_string(const QString& table, const QString& column, int length,
                                TQelQuery* q, const TCampoBD* known = nullptr);
// Turns a 32-bit (or narrower) integer column into a 64-bit one on engines whose integers are
// narrower; keeps nullability and default. True when a statement ran.
bool paso_a_entero_largo(TQelQuery* q, const QString& table, const QString& column,
                         const TCampoBD* known = nullptr);
// Turns a single-precision number column into double precision on engines that store them
// narrower; keeps nullability and default. True when a statement ran.
bool paso_a_doble_precision(TQelQuery* q, const QString& table, const QString& column,
                            const TCampoBD* known = nullptr);
