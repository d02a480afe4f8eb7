// The request tables and their start-up upgrades: whatever an earlier version or an earlier
// start left undone is completed, and nothing is rebuilt or re-fixed that already stands.
#include "DialectoSQL.h"
#include "ob_Amparo.h"

namespace {

// A table to make or complete. Each entry of columnas is a column name, one space, then its type
// as SQL writes it; completo_columnas splits it at that space.
struct Tabla {
    const char* nombre;
    QStringList columnas;
};

// The request tables as a fresh database gets them: every column that a save writes or a
// load reads, amounts in double precision, texts as wide as the windows accept.
// enviando_desde, enviando_por and enviando_quien hold a claim for posting: the server's clock
// in seconds when it was made, the station and run that made it and the station's readable
// name; empty when the request is not on its way.
QList<Tabla> tablasBase(const QString& doble) {
    // AMP00005 holds no key column; crear_tablas gives it a single row when this station creates
    // it. The engine's double type text, `doble`, is appended to CANTIDAD and FOB.
    return {
        {"AMP00005", {"mensaje INTEGER"}},
        {"AMP00001",
         {"CODIGO INTEGER",
          "nombre VARCHAR(50)",
          "YSaCerOri VARCHAR(40)",
          "YSaFecEmi VARCHAR(8)",
          "YSaNroIma BIGINT",
          "YSaNomEnEm VARCHAR(100)",
          "YSaDirEnEm VARCHAR(255)",
          "YSaCiuEnEm VARCHAR(50)",
          "YSaPaiEnEm integer",
          "YSaFecIngre VARCHAR(8)",
          "YSaTipCons integer",
          "Estado integer",
          "YSaNumCons VARCHAR(20)",
          "YSaTipReg VARCHAR(1)",
          "YSaNroId BIGINT",
          "mensaje Integer",
          "acuerdonumero varchar(4)",
          "certificadocodigodocumento varchar(4)",
          "certificadonumerodocumento varchar(50)",
          "multimport integer",
          "sinStock integer",
          "YSaNomEnEm1 varchar(255)",
          "YSaCiuEnEm1 varchar(255)",
          "enviando_desde BIGINT",
          "enviando_por VARCHAR(40)",
          "enviando_quien VARCHAR(200)"}},
        {"AMP00002",
         {"CODIGO INTEGER",
          "ORDEN INTEGER",
          "NCM VARCHAR(13)",
          "DEN_COMERCIAL VARCHAR(200)",
          "UNIDAD VARCHAR(3)",
          "CANTIDAD " + doble,
          "FOB " + doble,
          "DEPO VARCHAR(4)",
          "MOVIMIENTO BIGINT",
          "ANO INTEGER",
          "ACUERDO VARCHAR(240)",
          "uc integer",
          "operacion varchar(1)",
          "numerado integer",
          "item integer",
          "den_comercial_1 varchar(200)",
          "den_comercial_2 varchar(200)",
          "den_comercial_3 varchar(200)",
          "den_comercial_4 varchar(200)",
          "acuerdo1 varchar(256)"}},
        {"AMP00003",
         {"CODIGO INTEGER", "ORDEN INTEGER", "FACTURA VARCHAR(20)", "FECHA VARCHAR(8)",
          "IMAGEN BIGINT"}},
        {"AMP00004",
         {"CODIGO INTEGER", "ORDEN INTEGER", "tipo_transp integer", "tipo_manif integer",
          "nro_manif varchar(30)", "depo_manif varchar(10)", "fecha_manif VARCHAR(8)",
          "conoc_dna integer", "nro_man_terr integer", "conocimiento VARCHAR(25)", "imagen bigint",
          "aduanadua integer", "anodua integer", "numerodua integer",
          "manif_terrestre varchar(30)"}},
        {"AMP00006",
         {"CODIGO INTEGER", "ORDEN INTEGER", "tipo varchar(200)", "error integer",
          "texto varchar(200)", "ayuda varchar(200)", "tipo_error varchar(1)", "linea integer"}},
    };
}

// Columns of AMP00007. It is not among the base tables: crear_Duas_item creates it, and
// completo_columnas adds any of these columns it lacks.
const QStringList kColumnasDuas = {"CODIGO INTEGER", "orden integer", "ordinal integer",
                                   "aduana integer", "ano integer",   "numero integer",
                                   "item integer"};
// Columns of AMP00008, made by crear_tablaAyuda. The list is the same as AMP00006's columns in
// tablasBase.
const QStringList kColumnasAyuda = {
    "CODIGO INTEGER",     "ORDEN INTEGER",      "tipo varchar(200)",     "error integer",
    "texto varchar(200)", "ayuda varchar(200)", "tipo_error varchar(1)", "linea integer"};

// Every request table, for the questions asked of all of them at once.
const QStringList kTablas = {"AMP00001", "AMP00002", "AMP00003", "AMP00004",
                             "AMP00005", "AMP00006", "AMP00007", "AMP00008"};

// columnas is a comma list pasted as it stands between the parentheses of CREATE INDEX.
struct Indice {
    const char* nombre;
    const char* tabla;
    const char* columnas;
};

// Indexes for the base tables only; crear_Duas_item and crear_tablaAyuda make those of AMP00007
// and AMP00008.
const Indice kIndicesBase[] = {
    {"AMP00001PX", "AMP00001", "CODIGO"},       {"AMP00001X01", "AMP00001", "NOMBRE"},
    {"AMP00002PX", "AMP00002", "CODIGO,ORDEN"}, {"AMP00002X01", "AMP00002", "CODIGO"},
    {"AMP00003PX", "AMP00003", "CODIGO,ORDEN"}, {"AMP00004PX", "AMP00004", "CODIGO,ORDEN"},
    {"AMP00006PX", "AMP00006", "CODIGO,ORDEN"},
};

// Puts one column per line, with the last line closing the parenthesis. For example, ("T", {"a
// INTEGER", "b INTEGER"}) gives "CREATE TABLE T (", "a INTEGER," and "b INTEGER)".
QStringList createTable(const QString& table, const QStringList& columns) {
    QStringList lines{"CREATE TABLE " + table + " ("};
    for (int i = 0; i < columns.size(); ++i)
        lines << columns[i] + (i + 1 < columns.size() ? "," : ")");
    return lines;
}

} // namespace

// Every schema statement goes through here. Its text is added to m_cambios before it runs, and the
// cached column map is emptied, so the next existe() reads the changed tables again. If Ejecuto
// throws, the text has already been recorded.
void TSolAmparo::esquema(const QStringList& lines) {
    m_cambios << lines.join('\n');
    if (m_tablas)
        m_tablas->clear();
    cons->Ejecuto(lines);
}

// One-statement form of the call above.
void TSolAmparo::esquema(const QString& statement) {
    esquema(QStringList{statement});
}

// cons is closed first because the probe may query through it. Outside an upgrade m_tablas is
// empty, and each call asks the database directly. During an upgrade each table's columns are read
// once, keyed by the upper-case name, so "amp00001" and "AMP00001" share one entry. An empty
// column asks only whether the table exists.
bool TSolAmparo::existe(const QString& table, const QString& column) {
    cons->SetActive(false);
    if (!m_tablas)
        return existe_en_base(cons.get(), table, column);
    const QString key = table.toUpper();
    auto it = m_tablas->constFind(key);
    if (it == m_tablas->constEnd())
        it = m_tablas->insert(key, columnas_de_tabla(cons.get(), table));
    return column.isEmpty() ? it->existe : it->existe && it->tiene(column);
}

// During an upgrade, m_indices answers from what it was built with in actualizo_esquema. Otherwise
// the database is asked each time.
bool TSolAmparo::existe_indice_de(const QString& table, const QString& index) {
    return m_indices ? m_indices->existe(table, index) : existe_indice(cons.get(), table, index);
}

// *added ends true only when agrego_columna_en_base reports so. It stays false when the column was
// already there, and then no statement is sent. Statements go through esquema, so they are
// recorded and the column cache is refreshed.
void TSolAmparo::agrego_columna(const QString& table, const QString& column, const QString& type,
                                bool* added) {
    if (added)
        *added = false;
    if (existe(table, column))
        return;
    const bool mio = agrego_columna_en_base(cons.get(), table, column, type,
                                            [this](const QString& s) { esquema(s); });
    if (added)
        *added = mio;
}

// Each probe tells whether one upgrade step's column is present. The probes on AMP00007 and
// AMP00008 test the "codigo" column, so they amount to asking whether the table exists.
bool TSolAmparo::tablas_creadas() {
    return existe(QStringLiteral("AMP00001"), "codigo");
}
bool TSolAmparo::campo_mensaje_creado() {
    return existe(QStringLiteral("AMP00001"), "mensaje");
}
bool TSolAmparo::campo_uc_creado() {
    return existe(QStringLiteral("AMP00002"), "uc");
}
bool TSolAmparo::campo_acuerdonumero_creado() {
    return existe(QStringLiteral("AMP00001"), "acuerdonumero");
}
bool TSolAmparo::campo_multimport_creado() {
    return existe(QStringLiteral("AMP00001"), "multimport");
}
bool TSolAmparo::campo_operacion_creado() {
    return existe(QStringLiteral("AMP00002"), "operacion");
}
bool TSolAmparo::campo_numerado_creado() {
    return existe(QStringLiteral("AMP00002"), "numerado");
}
bool TSolAmparo::campo_item_creado() {
    return existe(QStringLiteral("AMP00002"), "item");
}
bool TSolAmparo::campo_duas_creado() {
    return existe(QStringLiteral("AMP00007"), "codigo");
}
bool TSolAmparo::campo_error_linea() {
    return existe(QStringLiteral("AMP00006"), "linea");
}
bool TSolAmparo::campo_sinStock() {
    return existe(QStringLiteral("AMP00001"), "sinStock");
}
bool TSolAmparo::existe_tablaAyuda() {
    return existe(QStringLiteral("AMP00008"), "codigo");
}

// Creates whichever of the base tables and indexes is missing, so that a creation that
// stopped half-way completes on the next start.
void TSolAmparo::crear_tablas() {
    // Tables that already exist are skipped. A table made by an earlier, interrupted start is not
    // rebuilt.
    for (const Tabla& t : tablasBase(cons->DoubleDef())) {
        const QString name = QLatin1String(t.nombre);
        if (existe(name))
            continue;
        // The station that creates the counter's table gives it its row.
        if (creo_tabla(name, t.columnas) && name == QLatin1String("AMP00005"))
            esquema(QStringLiteral("insert into AMP00005 (mensaje) values (0)"));
    }
    // Indexes are checked on every start, whether or not their table was just made; creo_indice
    // skips the ones that stand.
    for (const Indice& i : kIndicesBase)
        creo_indice(QLatin1String(i.tabla), QLatin1String(i.nombre), QLatin1String(i.columnas));
}

// The check lambda asks the database directly rather than the cache. The call returns what
// hecho_aqui_o_por_otro reports, and crear_tablas inserts the counter row only on true.
bool TSolAmparo::creo_tabla(const QString& table, const QStringList& columns) {
    return hecho_aqui_o_por_otro(
        cons.get(), [&] { esquema(createTable(table, columns)); },
        [&] { return existe_en_base(cons.get(), table); });
}

// The same pattern as creo_tabla, for one named index on the given comma list of columns.
void TSolAmparo::creo_indice(const QString& table, const QString& index, const QString& columns) {
    if (existe_indice_de(table, index))
        return;
    hecho_aqui_o_por_otro(
        cons.get(),
        [&] { esquema(QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(index, table, columns)); },
        [&] { return existe_indice(cons.get(), table, index); });
}

void TSolAmparo::crear_campo_mensaje() {
    agrego_columna("AMP00001", "mensaje", "integer");
}

void TSolAmparo::crear_campo_uc() {
    agrego_columna("AMP00002", "uc", "integer");
}

void TSolAmparo::crear_campo_acuerdonumero() {
    agrego_columna("AMP00001", "acuerdonumero", "varchar(4)");
    agrego_columna("AMP00001", "certificadocodigodocumento", "varchar(4)");
    agrego_columna("AMP00001", "certificadonumerodocumento", "varchar(50)");
}

void TSolAmparo::crear_campo_multimport() {
    agrego_columna("AMP00001", "multimport", "integer");
    agrego_columna("AMP00004", "aduanadua", "integer");
    agrego_columna("AMP00004", "anodua", "integer");
    agrego_columna("AMP00004", "numerodua", "integer");
}

void TSolAmparo::crear_campo_operacion() {
    agrego_columna("AMP00002", "operacion", "varchar(1)");
}

// Rows older than the column never recorded whether they were numbered: -1 says so, and the
// load decides from the request's customs number.
void TSolAmparo::crear_campo_numerado() {
    // The backfill runs only in the start that adds the column. A later start sees the column,
    // leaves added false and never overwrites stored values.
    bool added = false;
    agrego_columna("AMP00002", "numerado", "integer", &added);
    if (added)
        esquema({QStringLiteral("update AMP00002 set numerado=-1"), QStringLiteral("where 1=1")});
}

// Older rows get a number derived from their order: orden 0 becomes item 1, orden 4 becomes item
// 5. The update runs only when this call added the column.
void TSolAmparo::crear_campo_item() {
    bool added = false;
    agrego_columna("AMP00002", "item", "integer", &added);
    if (added)
        esquema({QStringLiteral("update AMP00002 set item=orden+1"), QStringLiteral("where 1=1")});
}

// The table is made only if missing, but both indexes are checked every time, so an index missing
// from an earlier start is completed.
void TSolAmparo::crear_Duas_item() {
    if (!existe(QStringLiteral("AMP00007")))
        creo_tabla(QStringLiteral("AMP00007"), kColumnasDuas);
    creo_indice(QStringLiteral("AMP00007"), QStringLiteral("AMP00007PX"), QStringLiteral("CODIGO"));
    creo_indice(QStringLiteral("AMP00007"), QStringLiteral("AMP00007X01"),
                QStringLiteral("codigo,orden"));
}

void TSolAmparo::crear_errores_linea() {
    agrego_columna("AMP00006", "linea", "integer");
}

void TSolAmparo::crear_sinStock() {
    agrego_columna("AMP00001", "sinStock", "integer");
}

void TSolAmparo::crear_tablaAyuda() {
    if (!existe(QStringLiteral("AMP00008")))
        creo_tabla(QStringLiteral("AMP00008"), kColumnasAyuda);
    creo_indice(QStringLiteral("AMP00008"), QStringLiteral("AMP00008PX"),
                QStringLiteral("CODIGO,ORDEN"));
}

// On an engine whose dialect cannot change a column's length, nothing here runs.
void TSolAmparo::ensancho_columnas() {
    if (!TDialectoSQL(cons->TDriver).cambiaLargoDeColumna())
        return;
    struct Ancho {
        const char* tabla;
        const char* columna;
        int largo;
    };
    // Target widths. A column already at least this wide is left alone.
    static const Ancho anchos[] = {
        {"AMP00001", "YSaCerOri", 40},
        {"AMP00001", "YSaDirEnEm", 255},
        {"AMP00001", "YSaNomEnEm1", 255},
        {"AMP00001", "YSaCiuEnEm1", 255},
        {"AMP00001", "YSaNumCons", 20},
        {"AMP00002", "DEN_COMERCIAL", 200},
        {"AMP00004", "nro_manif", 30},
        {"AMP00004", "depo_manif", 10},
        {"AMP00004", "manif_terrestre", 30},
        {"AMP00006", "linea", 10},
        {"AMP00008", "linea", 10},
        {"AMP00006", "tipo", kAnchoTipoError},
        {"AMP00008", "tipo", kAnchoTipoError},
    };
    // Every column described at once: a current schema needs no further statement.
    const QHash<QString, TCampoBD> columnas = describo_columnas(cons.get(), kTablas);
    // Looks up "TABLE.COLUMN" in upper case. For example, ("AMP00004", "nro_manif") looks up
    // "AMP00004.NRO_MANIF".
    const auto columna = [&](const char* table, const char* column) {
        return columnas.value(QString::fromLatin1(table).toUpper() + '.' +
                              QString::fromLatin1(column).toUpper());
    };
    // Example: YSaNumCons stored as a CHAR type of width 15 is widened to 20; at 20 or more it is
    // skipped. A failure throws and ends the whole upgrade; Fin still drops the caches.
    for (const Ancho& a : anchos) {
        const TCampoBD c = columna(a.tabla, a.columna);
        // Only text columns are widened: a line number stored as integer already holds any.
        if (!c.existe || !c.tipo.contains(QLatin1String("CHAR")) || c.largo >= a.largo)
            continue;
        if (!cambiar_largo_campo_string(a.tabla, a.columna, a.largo, cons.get(), &c))
            throw EDatabaseError(
                QStringLiteral("No se pudo ensanchar la columna %1.%2").arg(a.tabla, a.columna));
        // The statement that the change left on cons is recorded like the others.
        m_cambios << cons->GetSql().join('\n');
    }
    // Recorded only when the helper reports that it changed the column. An amount already in
    // double precision adds nothing.
    for (const char* col : {"CANTIDAD", "FOB"}) {
        const TCampoBD c = columna("AMP00002", col);
        if (paso_a_doble_precision(cons.get(), QStringLiteral("AMP00002"), QLatin1String(col), &c))
            m_cambios << cons->GetSql().join('\n');
    }
    // Image, customs and movement numbers run past 2^31.
    static const char* const largos[][2] = {{"AMP00001", "YSaNroIma"},
                                            {"AMP00001", "YSaNroId"},
                                            {"AMP00002", "MOVIMIENTO"},
                                            {"AMP00003", "IMAGEN"},
                                            {"AMP00004", "imagen"}};
    // Each listed number column is handed to paso_a_entero_largo, and its statement is recorded
    // only when that call returns true.
    for (const auto& l : largos) {
        const TCampoBD c = columna(l[0], l[1]);
        if (paso_a_entero_largo(cons.get(), QLatin1String(l[0]), QLatin1String(l[1]), &c))
            m_cambios << cons->GetSql().join('\n');
    }
}

// Adds every column that a save writes or a load reads and the table still lacks, whatever
// step of an earlier start stopped before making it.
void TSolAmparo::completo_columnas() {
    // The base tables plus the two later ones, so that a column of any request table missing after
    // the earlier steps is added here.
    QList<Tabla> tablas = tablasBase(cons->DoubleDef());
    tablas.append({"AMP00007", kColumnasDuas});
    tablas.append({"AMP00008", kColumnasAyuda});
    for (const Tabla& t : tablas) {
        for (const QString& def : t.columnas) {
            // For example, "acuerdonumero varchar(4)" gives column "acuerdonumero" and type
            // "varchar(4)". For CANTIDAD the type is the whole of `doble`, even if it holds
            // spaces.
            const QString column = def.section(' ', 0, 0);
            if (!existe(QLatin1String(t.nombre), column))
                agrego_columna_en_base(cons.get(), QLatin1String(t.nombre), column,
                                       def.section(' ', 1),
                                       [this](const QString& s) { esquema(s); });
        }
    }
}

// Order matters. Tables come first, then the named steps. Those add columns and backfill numerado
// and item only when they add them, so they must run before completo_columnas, which adds columns
// without any backfill. Widening runs last, once every column exists.
void TSolAmparo::actualizo_esquema() {
    // The probes read live again once the upgrade is over, whichever way it ends.
    struct Fin {
        TSolAmparo* o;
        ~Fin() {
            o->m_tablas.reset();
            o->m_indices.reset();
        }
    } fin{this};
    // An empty column cache makes existe() read each table once and keep it, until esquema clears
    // the cache.
    m_tablas.emplace();
    // The existing indexes of the request tables, read up front for existe_indice_de.
    m_indices.emplace(cons.get(), kTablas);
    crear_tablas();
    crear_campo_mensaje();
    crear_campo_uc();
    crear_campo_acuerdonumero();
    crear_campo_multimport();
    crear_campo_operacion();
    crear_campo_numerado();
    crear_campo_item();
    crear_Duas_item();
    crear_errores_linea();
    crear_sinStock();
    crear_tablaAyuda();
    completo_columnas();
    ensancho_columnas();
    // cons is left closed after the last probe or change.
    cons->SetActive(false);
}
