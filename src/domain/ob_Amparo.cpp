#include "ob_Amparo.h"

#include "EsquemaBD.h"
#include "Funciones.h"
#include "Objetos.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace {

// Rows per multi-row INSERT and movements per link statement: large enough that the
// statement overhead vanishes, small enough for any engine's packet limit.
constexpr int kFilasPorLote = 100;

QString entero(qint64 v) {
    return QString::number(v);
}

QString fecha(const QDate& d) {
    return d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QStringLiteral("18991230");
}

QDate fechaLeida(const TQelQuery& q, const QString& field) {
    const QDate d = q.strYYYYMMDDtodate(q.FieldByName(field).AsString());
    return d.isValid() ? d : fecha_cero();
}

// Description pieces go in quotes on every engine, the empty piece included; any other
// piece is written as the engine's dialect writes every text.
QString pieza(const TQelQuery& q, const QString& s) {
    return s.isEmpty() ? QStringLiteral("''") : q.StrQuoted(s);
}

QString texto(const TQelQuery& q, const char* field) {
    return q.FieldByName(QLatin1String(field)).AsString();
}
int numeroEntero(const TQelQuery& q, const char* field) {
    return q.FieldByName(QLatin1String(field)).AsInteger();
}
double numeroReal(const TQelQuery& q, const char* field) {
    return q.FieldByName(QLatin1String(field)).AsFloat();
}

struct Movimiento {
    double numero = 0;
    int ano = 0;
};

} // namespace

TSolAmparo::TSolAmparo() {
    Inicializo();
}

TSolAmparo::TSolAmparo(DBConn* db, DBConn* db_depo) : m_db(db), m_dbDepo(db_depo) {
    cons = std::make_unique<TQelQuery>(db, true);
    cons1 = std::make_unique<TQelQuery>(db, true);
    cons2 = std::make_unique<TQelQuery>(db, true);
    consListado = std::make_unique<TQelQuery>(db, true);
    cons_depo = std::make_unique<TQelQuery>(db_depo, true);
    Inicializo();
    actualizo_esquema();
}

TSolAmparo::~TSolAmparo() = default;

// ---- the model -------------------------------------------------------------------------

void TSolAmparo::Inicializo() {
    codigo = 0;
    nombre.clear();
    YSaCerOri.clear();
    YSaFecEmi = QDate::currentDate();
    YSaNroIma = 0;
    YSaNomEnEm.clear();
    YSaDirEnEm.clear();
    YSaCiuEnEm.clear();
    YSaPaiEnEm = 0;
    YSaFecIngre = fecha_cero();
    YSaTipCons = 4;
    YSaNumCons.clear();
    YSaTipReg.clear();
    YSaNroId = 0;
    acuerdonumero.clear();
    certificadocodigodocumento.clear();
    certificadonumerodocumento.clear();
    MultiplesImportaciones = false;
    sinStock = false;
    ZonaFranca = false;
    AmparoItems.Clear();
    Facturas.Clear();
    Conocimientos.Clear();
}

QString TSolAmparo::operacionDNA() const {
    if (YSaNroId == 0)
        return QStringLiteral("A");
    if (YSaTipReg == QLatin1String("B"))
        return QStringLiteral("D");
    if (YSaTipReg == QLatin1String("I"))
        return QStringLiteral("I");
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        const QString& op = AmparoItems.Get_Item(i)->Operacion;
        if (op != QLatin1String("X") && !op.trimmed().isEmpty())
            return op.trimmed();
    }
    return {};
}

QString TSolAmparo::operacion_del_item(int i) const {
    if (YSaNroId != 0)
        return AmparoItems.Get_Item(i)->Operacion;
    return QStringLiteral("A");
}

void TSolAmparo::numero_items() {
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        TAmparoItem* it = AmparoItems.Get_Item(i);
        if (it->Operacion.isEmpty() || it->Operacion == QLatin1String("S")) {
            it->Operacion.clear();
            it->numerado = true;
        }
    }
}

void TSolAmparo::seteo_operacion_lineas() {
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        TAmparoItem* it = AmparoItems.Get_Item(i);
        if (it->Operacion == QLatin1String("D")) {
            it->Operacion = QStringLiteral("X");
            it->numerado = false;
        }
    }
}

void TSolAmparo::marco_operacion_de_items(const QString& oper) {
    for (int i = 0; i < AmparoItems.Count(); ++i)
        AmparoItems.Get_Item(i)->Operacion = oper;
}

// ---- tables and start-up upgrades ------------------------------------------------------

namespace {

struct Tabla {
    const char* nombre;
    QStringList columnas;
};

// The request tables as a fresh database gets them: every column that a save writes or a
// load reads, amounts in double precision, texts as wide as the windows accept.
QList<Tabla> tablasBase(const QString& doble) {
    return {
        {"AMP00005", {"mensaje INTEGER"}},
        {"AMP00001",
         {"CODIGO INTEGER",
          "nombre VARCHAR(50)",
          "YSaCerOri VARCHAR(40)",
          "YSaFecEmi VARCHAR(8)",
          "YSaNroIma INTEGER",
          "YSaNomEnEm VARCHAR(100)",
          "YSaDirEnEm VARCHAR(255)",
          "YSaCiuEnEm VARCHAR(50)",
          "YSaPaiEnEm integer",
          "YSaFecIngre VARCHAR(8)",
          "YSaTipCons integer",
          "Estado integer",
          "YSaNumCons VARCHAR(20)",
          "YSaTipReg VARCHAR(1)",
          "YSaNroId Integer",
          "mensaje Integer",
          "acuerdonumero varchar(4)",
          "certificadocodigodocumento varchar(4)",
          "certificadonumerodocumento varchar(50)",
          "multimport integer",
          "sinStock integer",
          "YSaNomEnEm1 varchar(255)",
          "YSaCiuEnEm1 varchar(255)"}},
        {"AMP00002",
         {"CODIGO INTEGER",
          "ORDEN INTEGER",
          "NCM VARCHAR(13)",
          "DEN_COMERCIAL VARCHAR(200)",
          "UNIDAD VARCHAR(3)",
          "CANTIDAD " + doble,
          "FOB " + doble,
          "DEPO VARCHAR(4)",
          "MOVIMIENTO INTEGER",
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
          "IMAGEN INTEGER"}},
        {"AMP00004",
         {"CODIGO INTEGER", "ORDEN INTEGER", "tipo_transp integer", "tipo_manif integer",
          "nro_manif varchar(30)", "depo_manif varchar(10)", "fecha_manif VARCHAR(8)",
          "conoc_dna integer", "nro_man_terr integer", "conocimiento VARCHAR(25)", "imagen integer",
          "aduanadua integer", "anodua integer", "numerodua integer",
          "manif_terrestre varchar(30)"}},
        {"AMP00006",
         {"CODIGO INTEGER", "ORDEN INTEGER", "tipo varchar(1)", "error integer",
          "texto varchar(200)", "ayuda varchar(200)", "tipo_error varchar(1)", "linea integer"}},
    };
}

const QStringList kColumnasDuas = {"CODIGO INTEGER", "orden integer", "ordinal integer",
                                   "aduana integer", "ano integer",   "numero integer",
                                   "item integer"};
const QStringList kColumnasAyuda = {
    "CODIGO INTEGER",     "ORDEN INTEGER",      "tipo varchar(1)",       "error integer",
    "texto varchar(200)", "ayuda varchar(200)", "tipo_error varchar(1)", "linea integer"};

struct Indice {
    const char* nombre;
    const char* tabla;
    const char* columnas;
};

const Indice kIndicesBase[] = {
    {"AMP00001PX", "AMP00001", "CODIGO"},       {"AMP00001X01", "AMP00001", "NOMBRE"},
    {"AMP00002PX", "AMP00002", "CODIGO,ORDEN"}, {"AMP00002X01", "AMP00002", "CODIGO"},
    {"AMP00003PX", "AMP00003", "CODIGO,ORDEN"}, {"AMP00004PX", "AMP00004", "CODIGO,ORDEN"},
    {"AMP00006PX", "AMP00006", "CODIGO,ORDEN"},
};

QStringList createTable(const QString& table, const QStringList& columns) {
    QStringList lines{"CREATE TABLE " + table + " ("};
    for (int i = 0; i < columns.size(); ++i)
        lines << columns[i] + (i + 1 < columns.size() ? "," : ")");
    return lines;
}

bool motorQueEnsancha(const QString& engine) {
    return engine == QLatin1String("MYSQL") || engine == QLatin1String("SQLSERVER") ||
           engine == QLatin1String("ACCESS") || engine == QLatin1String("INTERBASE");
}

} // namespace

void TSolAmparo::esquema(const QStringList& lines) {
    m_cambios << lines.join('\n');
    cons->Ejecuto(lines);
}

void TSolAmparo::esquema(const QString& statement) {
    esquema(QStringList{statement});
}

bool TSolAmparo::existe(const QString& table, const QString& column) {
    cons->SetActive(false);
    return existe_en_base(cons.get(), table, column);
}

void TSolAmparo::agrego_columna(const QString& table, const QString& column, const QString& type,
                                bool* added) {
    if (added)
        *added = false;
    if (existe(table, column))
        return;
    esquema("alter table " + table + " add " + column + " " + type);
    if (added)
        *added = true;
}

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
    for (const Tabla& t : tablasBase(cons->DoubleDef())) {
        const QString name = QLatin1String(t.nombre);
        if (existe(name))
            continue;
        esquema(createTable(name, t.columnas));
        if (name == QLatin1String("AMP00005"))
            esquema(QStringLiteral("insert into AMP00005 (mensaje) values (0)"));
    }
    for (const Indice& i : kIndicesBase) {
        if (!existe_indice(cons.get(), QLatin1String(i.tabla), QLatin1String(i.nombre)))
            esquema(
                QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(i.nombre, i.tabla, i.columnas));
    }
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
    bool added = false;
    agrego_columna("AMP00002", "numerado", "integer", &added);
    if (added)
        esquema({QStringLiteral("update AMP00002 set numerado=-1"), QStringLiteral("where 1=1")});
}

void TSolAmparo::crear_campo_item() {
    bool added = false;
    agrego_columna("AMP00002", "item", "integer", &added);
    if (added)
        esquema({QStringLiteral("update AMP00002 set item=orden+1"), QStringLiteral("where 1=1")});
}

void TSolAmparo::crear_Duas_item() {
    if (!existe(QStringLiteral("AMP00007")))
        esquema(createTable(QStringLiteral("AMP00007"), kColumnasDuas));
    if (!existe_indice(cons.get(), QStringLiteral("AMP00007"), QStringLiteral("AMP00007PX")))
        esquema(QStringLiteral("CREATE INDEX AMP00007PX ON AMP00007 (CODIGO)"));
    if (!existe_indice(cons.get(), QStringLiteral("AMP00007"), QStringLiteral("AMP00007X01")))
        esquema(QStringLiteral("CREATE INDEX AMP00007X01 ON AMP00007 (codigo,orden)"));
}

void TSolAmparo::crear_errores_linea() {
    agrego_columna("AMP00006", "linea", "integer");
}

void TSolAmparo::crear_sinStock() {
    agrego_columna("AMP00001", "sinStock", "integer");
}

void TSolAmparo::crear_tablaAyuda() {
    if (!existe(QStringLiteral("AMP00008")))
        esquema(createTable(QStringLiteral("AMP00008"), kColumnasAyuda));
    if (!existe_indice(cons.get(), QStringLiteral("AMP00008"), QStringLiteral("AMP00008PX")))
        esquema(QStringLiteral("CREATE INDEX AMP00008PX ON AMP00008 (CODIGO,ORDEN)"));
}

void TSolAmparo::ensancho_columnas() {
    if (!motorQueEnsancha(cons->TDriver))
        return;
    struct Ancho {
        const char* tabla;
        const char* columna;
        int largo;
    };
    static const Ancho anchos[] = {
        {"AMP00001", "YSaCerOri", 40},       {"AMP00001", "YSaDirEnEm", 255},
        {"AMP00001", "YSaNomEnEm1", 255},    {"AMP00001", "YSaCiuEnEm1", 255},
        {"AMP00001", "YSaNumCons", 20},      {"AMP00002", "DEN_COMERCIAL", 200},
        {"AMP00004", "nro_manif", 30},       {"AMP00004", "depo_manif", 10},
        {"AMP00004", "manif_terrestre", 30}, {"AMP00006", "linea", 10},
        {"AMP00008", "linea", 10},
    };
    for (const Ancho& a : anchos) {
        const TCampoBD c = describo_campo(cons.get(), a.tabla, a.columna);
        // Only text columns are widened: a line number stored as integer already holds any.
        if (!c.existe || !c.tipo.contains(QLatin1String("CHAR")) || c.largo >= a.largo)
            continue;
        if (!cambiar_largo_campo_string(a.tabla, a.columna, a.largo, cons.get()))
            throw EDatabaseError(
                QStringLiteral("No se pudo ensanchar la columna %1.%2").arg(a.tabla, a.columna));
        m_cambios << cons->GetSql().join('\n');
    }
    for (const char* col : {"CANTIDAD", "FOB"}) {
        if (paso_a_doble_precision(cons.get(), QStringLiteral("AMP00002"), QLatin1String(col)))
            m_cambios << cons->GetSql().join('\n');
    }
}

// Adds every column that a save writes or a load reads and the table still lacks, whatever
// step of an earlier start stopped before making it.
void TSolAmparo::completo_columnas() {
    QList<Tabla> tablas = tablasBase(cons->DoubleDef());
    tablas.append({"AMP00007", kColumnasDuas});
    tablas.append({"AMP00008", kColumnasAyuda});
    for (const Tabla& t : tablas) {
        cons->Abro({"select * from " + QLatin1String(t.nombre) + " where 1=0"});
        const QStringList present = cons->GetFieldNames();
        cons->SetActive(false);
        for (const QString& def : t.columnas) {
            const QString column = def.section(' ', 0, 0);
            if (!present.contains(column, Qt::CaseInsensitive))
                esquema("alter table " + QLatin1String(t.nombre) + " add " + def);
        }
    }
}

void TSolAmparo::actualizo_esquema() {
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
    cons->SetActive(false);
}

// ---- persistence -----------------------------------------------------------------------

namespace {

// Runs one INSERT per batch of rows.
void insertoEnLotes(TQelQuery& q, const QString& head, const QStringList& rows) {
    for (int from = 0; from < rows.size(); from += kFilasPorLote) {
        q.SetActive(false);
        q.GetSql().clear();
        q.GetSql() << head + " values";
        const int to = std::min<int>(rows.size(), from + kFilasPorLote);
        for (int i = from; i < to; ++i)
            q.GetSql() << rows[i] + (i + 1 < to ? "," : "");
        q.ExecSQL();
    }
}

// Sets amparo on the given stock movements, a batch per statement; `onlyIf` narrows the
// rows to those whose link holds that value.
void enlazoMovimientos(TQelQuery& q, const QList<Movimiento>& movs, int amparo,
                       std::optional<int> onlyIf) {
    for (int from = 0; from < movs.size(); from += kFilasPorLote) {
        const int to = std::min<int>(movs.size(), from + kFilasPorLote);
        q.SetActive(false);
        q.GetSql().clear();
        q.GetSql() << QStringLiteral("update CARGA001 set") << "amparo=" + entero(amparo)
                   << (onlyIf ? "where amparo=" + entero(*onlyIf) + " and (" : QString("where ("));
        for (int i = from; i < to; ++i)
            q.GetSql() << QStringLiteral("%1(movimiento=%2 and ano_mov=%3)")
                              .arg(i > from ? "or " : "", q.FloatToStr(movs[i].numero),
                                   entero(movs[i].ano));
        q.GetSql() << QStringLiteral(")");
        q.ExecSQL();
    }
}

} // namespace

QString TSolAmparo::deposito_del_item(const TAmparoItem& item) const {
    const QString own = item.YSaDepoMovSt.trimmed();
    if (!own.isEmpty() && own != QLatin1String("0"))
        return item.YSaDepoMovSt;
    return QString::number(nro_deposito).rightJustified(4, ' ');
}

int TSolAmparo::codigo_nuevo() {
    // On a server the row lock keeps a second writer waiting until this one commits.
    const QString lock = cons->TDriver == QLatin1String("MYSQL") ? " for update" : "";
    cons->Abro({"select max(codigo) from AMP00001" + lock});
    const int code = cons->GetEof() ? 1 : cons->GetFields().value(0).AsInteger() + 1;
    cons->SetActive(false);
    cons->Ejecuto({"insert into AMP00001 (codigo) values (" + entero(code) + ")"});
    return code;
}

void TSolAmparo::Salvo() {
    const int codigoAntes = codigo;
    QStringList depositosAntes;
    for (int i = 0; i < AmparoItems.Count(); ++i)
        depositosAntes << AmparoItems.Get_Item(i)->YSaDepoMovSt;
    try {
        DBTransaction t(m_db);
        std::optional<DBTransaction> tDepo;
        if (m_dbDepo != m_db)
            tDepo.emplace(m_dbDepo);
        salvo_en_transaccion();
        if (tDepo)
            tDepo->commit();
        t.commit();
    } catch (...) {
        // Nothing was stored: the object must not claim a code or deposits it does not have.
        codigo = codigoAntes;
        for (int i = 0; i < AmparoItems.Count() && i < depositosAntes.size(); ++i)
            AmparoItems.Get_Item(i)->YSaDepoMovSt = depositosAntes[i];
        cons->SetActive(false);
        cons_depo->SetActive(false);
        throw;
    }
}

void TSolAmparo::salvo_en_transaccion() {
    TQelQuery& q = *cons;
    const bool nuevo = codigo == 0;
    if (nuevo)
        codigo = codigo_nuevo();
    const QString code = entero(codigo);
    const QString where = "where codigo=" + code;
    const auto s = [&q](const QString& v) { return q.StrQuoted(v); };
    const auto f = [&q](double v) { return q.FloatToStr(v); };

    q.Ejecuto(
        {QStringLiteral("update AMP00001 set "),
         "nombre=" + s(nombre) + ",",
         "YSaCerOri=" + s(YSaCerOri) + ",",
         "YSaFecEmi=" + s(fecha(YSaFecEmi)) + ",",
         "YSaNroIma=" + f(YSaNroIma) + ",",
         "YSaNomEnEm1=" + s(YSaNomEnEm) + ",",
         "YSaDirEnEm=" + s(YSaDirEnEm) + ",",
         "YSaCiuEnEm1=" + s(YSaCiuEnEm) + ",",
         "YSaPaiEnEm=" + entero(YSaPaiEnEm) + ",",
         "estado=" + entero(estado) + ",",
         "YSaFecIngre=" + s(fecha(YSaFecIngre)) + ",",
         "YSaTipCons=" + entero(YSaTipCons) + ",",
         "YSaNumCons=" + s(YSaNumCons) + ",",
         "YSaTipReg=" + s(YSaTipReg) + ",",
         MultiplesImportaciones ? QStringLiteral("multimport=1,") : QStringLiteral("multimport=0,"),
         sinStock ? QStringLiteral("sinStock=1,") : QStringLiteral("sinStock=0,"),
         "acuerdonumero=" + s(acuerdonumero) + ",",
         "certificadocodigodocumento=" + s(certificadocodigodocumento) + ",",
         "certificadonumerodocumento=" + s(certificadonumerodocumento) + ",",
         "YSaNroId=" + entero(YSaNroId),
         where});

    // Release only the links that this request holds: a movement covered since by another
    // request keeps its link.
    if (!nuevo) {
        QList<Movimiento> stored;
        q.Abro({QStringLiteral("select movimiento, ano from AMP00002"), where});
        while (!q.GetEof()) {
            stored.append({numeroReal(q, "movimiento"), numeroEntero(q, "ano")});
            q.Next();
        }
        q.SetActive(false);
        enlazoMovimientos(*cons_depo, stored, 0, codigo);
        for (const char* table : {"AMP00002", "AMP00007", "AMP00003", "AMP00004"})
            q.Ejecuto({"delete from " + QLatin1String(table), where});
    }

    QStringList items;
    QStringList duas;
    QList<Movimiento> linked;
    QSet<QPair<QString, int>> seen;
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        TAmparoItem* it = AmparoItems.Get_Item(i);
        it->YSaDepoMovSt = deposito_del_item(*it);
        items << "(" +
                     QStringList{code,
                                 entero(i),
                                 s(it->YSaNCM),
                                 s(it->YSaTipUni),
                                 f(it->YSaCntUni),
                                 f(it->YSaFobDol),
                                 s(it->YSaDepoMovSt),
                                 f(it->YSaNroMovSt),
                                 entero(it->YSaAnoMovSt),
                                 entero(it->YSAUNICOMER),
                                 entero(it->YSAITEM),
                                 s(it->Operacion),
                                 it->numerado ? QStringLiteral("1") : QStringLiteral("0"),
                                 s(it->YSaAcu),
                                 pieza(q, it->YSADenCom),
                                 pieza(q, it->YSADenCom1),
                                 pieza(q, it->YSADenCom2),
                                 pieza(q, it->YSADenCom3),
                                 pieza(q, it->YSADenCom4)}
                         .join(',') +
                     ")";
        for (int j = 0; j < it->Duas.Count(); ++j) {
            const TAmparoItemDua* d = it->Duas.Get_Item(j);
            duas << "(" +
                        QStringList{
                            code,           entero(i),         entero(j),      entero(d->aduana),
                            entero(d->Ano), entero(d->Numero), entero(d->Item)}
                            .join(',') +
                        ")";
        }
        const auto key = qMakePair(f(it->YSaNroMovSt), it->YSaAnoMovSt);
        if (!seen.contains(key)) {
            seen.insert(key);
            linked.append({it->YSaNroMovSt, it->YSaAnoMovSt});
        }
    }
    insertoEnLotes(q,
                   "insert into AMP00002 (codigo,orden,ncm,unidad,cantidad,fob,depo,movimiento,ano,"
                   "uc,item,operacion,numerado,acuerdo1,den_comercial,den_comercial_1,"
                   "den_comercial_2,den_comercial_3,den_comercial_4)",
                   items);
    insertoEnLotes(q, "insert into AMP00007 (codigo,orden,ordinal,aduana,ano,numero,item)", duas);
    enlazoMovimientos(*cons_depo, linked, codigo, std::nullopt);

    QStringList facturas;
    for (int i = 0; i < Facturas.Count(); ++i) {
        const TAmparoFactura* fa = Facturas.get_item(i);
        facturas << "(" +
                        QStringList{code, entero(i), s(fa->YSaFacNro), s(fecha(fa->YSaFacFec)),
                                    f(fa->YSaFacIma)}
                            .join(',') +
                        ")";
    }
    insertoEnLotes(q, "insert into AMP00003 (codigo,orden,factura,fecha,imagen)", facturas);

    QStringList bills;
    for (int i = 0; i < Conocimientos.Count(); ++i) {
        const TAmparoConocimiento* c = Conocimientos.get_item(i);
        bills << "(" +
                     QStringList{code,
                                 entero(i),
                                 entero(c->YSaCoTpoTra),
                                 entero(c->YSaCoTpoMic),
                                 s(c->YSaCoNroMic),
                                 s(c->YSaCoDep),
                                 s(fecha(c->YSACoFechArr)),
                                 entero(c->YSAConRoDna),
                                 s(c->YSACoMicTer),
                                 s(c->YSaCoOri),
                                 entero(c->AduanaDUA),
                                 entero(c->AnoDUA),
                                 entero(c->NumeroDUA),
                                 f(c->YSaCoIma)}
                         .join(',') +
                     ")";
    }
    insertoEnLotes(q,
                   "insert into AMP00004 (codigo,orden,tipo_transp,tipo_manif,nro_manif,"
                   "depo_manif,fecha_manif,conoc_dna,manif_terrestre,conocimiento,aduanadua,"
                   "anodua,numerodua,imagen)",
                   bills);
}

bool TSolAmparo::Cargo(int code) {
    TQelQuery& q = *cons;
    q.Abro({QStringLiteral("select * from AMP00001"), "where codigo=" + entero(code)});
    if (q.GetEof()) {
        q.SetActive(false);
        return false;
    }
    codigo = numeroEntero(q, "codigo");
    nombre = texto(q, "nombre");
    YSaCerOri = texto(q, "YSaCerOri");
    YSaFecEmi = fechaLeida(q, QStringLiteral("YSaFecEmi"));
    YSaNroIma = numeroReal(q, "YSaNroIma");
    YSaNomEnEm = texto(q, "YSaNomEnEm1");
    YSaDirEnEm = texto(q, "YSaDirEnEm");
    YSaCiuEnEm = texto(q, "YSaCiuEnEm1");
    YSaPaiEnEm = numeroEntero(q, "YSaPaiEnEm");
    YSaFecIngre = fechaLeida(q, QStringLiteral("YSaFecIngre"));
    YSaTipCons = numeroEntero(q, "YSaTipCons");
    estado = numeroEntero(q, "estado");
    YSaNumCons = texto(q, "YSaNumCons");
    YSaTipReg = texto(q, "YSaTipReg");
    YSaNroId = numeroEntero(q, "YSaNroId");
    acuerdonumero = texto(q, "acuerdonumero");
    certificadocodigodocumento = texto(q, "certificadocodigodocumento");
    certificadonumerodocumento = texto(q, "certificadonumerodocumento");
    MultiplesImportaciones = numeroEntero(q, "multimport") == 1;
    sinStock = numeroEntero(q, "sinStock") == 1;
    q.SetActive(false);
    CargoFacturas(codigo);
    CargoConocimientos(codigo);
    CargoLineas(codigo);
    return true;
}

void TSolAmparo::CargoFacturas(int code) {
    Facturas.Clear();
    TQelQuery& q = *cons1;
    q.Abro({QStringLiteral("select * from AMP00003"), "where codigo=" + entero(code),
            QStringLiteral("order by orden")});
    while (!q.GetEof()) {
        TAmparoFactura* fa = Facturas.Add();
        fa->YSaFacNro = texto(q, "factura");
        fa->YSaFacFec = fechaLeida(q, QStringLiteral("fecha"));
        fa->YSaFacIma = numeroReal(q, "imagen");
        q.Next();
    }
    q.SetActive(false);
}

void TSolAmparo::CargoConocimientos(int) {
    Conocimientos.Clear();
    TQelQuery& q = *cons1;
    q.Abro({QStringLiteral("select * from AMP00004"), "where codigo=" + entero(codigo),
            QStringLiteral("order by orden")});
    while (!q.GetEof()) {
        TAmparoConocimiento* c = Conocimientos.Add();
        c->YSaCoTpoTra = numeroEntero(q, "tipo_transp");
        c->YSaCoTpoMic = numeroEntero(q, "tipo_manif");
        c->YSaCoNroMic = texto(q, "nro_manif");
        c->YSaCoDep = texto(q, "depo_manif");
        c->YSACoFechArr = fechaLeida(q, QStringLiteral("fecha_manif"));
        c->YSAConRoDna = numeroEntero(q, "conoc_dna");
        c->YSACoMicTer = texto(q, "manif_terrestre");
        c->YSaCoOri = texto(q, "conocimiento");
        c->AduanaDUA = numeroEntero(q, "aduanadua");
        c->AnoDUA = numeroEntero(q, "anodua");
        c->NumeroDUA = numeroEntero(q, "numerodua");
        c->YSaCoIma = numeroReal(q, "imagen");
        q.Next();
    }
    q.SetActive(false);
}

void TSolAmparo::CargoLineas(int code) {
    AmparoItems.Clear();
    TQelQuery& q = *cons2;
    q.Abro({QStringLiteral("select * from AMP00002"), "where codigo=" + entero(code),
            QStringLiteral("order by orden")});
    QHash<int, TAmparoItem*> porOrden;
    while (!q.GetEof()) {
        TAmparoItem* it = AmparoItems.Add();
        it->YSAITEM = numeroEntero(q, "item");
        it->YSADenCom = texto(q, "DEN_COMERCIAL");
        it->YSADenCom1 = texto(q, "DEN_COMERCIAL_1");
        it->YSADenCom2 = texto(q, "DEN_COMERCIAL_2");
        it->YSADenCom3 = texto(q, "DEN_COMERCIAL_3");
        it->YSADenCom4 = texto(q, "DEN_COMERCIAL_4");
        it->YSaNCM = texto(q, "NCM");
        it->YSaCntUni = numeroReal(q, "CANTIDAD");
        it->YSaTipUni = texto(q, "UNIDAD");
        it->YSaFobDol = numeroReal(q, "FOB");
        it->YSaAnoMovSt = numeroEntero(q, "ano");
        it->YSaNroMovSt = numeroReal(q, "MOVIMIENTO");
        it->YSaAcu = texto(q, "acuerdo1");
        it->YSaDepoMovSt = texto(q, "depo");
        it->YSAUNICOMER = numeroEntero(q, "uc");
        it->Saldo = it->YSaCntUni;
        it->Operacion = texto(q, "operacion");
        int numerado = numeroEntero(q, "numerado");
        if (numerado == -1)
            numerado = YSaNroId > 0 ? 1 : 0;
        it->numerado = numerado == 1;
        porOrden.insert(numeroEntero(q, "orden"), it);
        q.Next();
    }
    q.SetActive(false);
    // One query for the references of every item, rather than one per item.
    TQelQuery& d = *cons1;
    d.Abro({QStringLiteral("select * from AMP00007"), "where codigo=" + entero(code),
            QStringLiteral("order by orden, ordinal")});
    while (!d.GetEof()) {
        if (TAmparoItem* it = porOrden.value(numeroEntero(d, "orden"))) {
            TAmparoItemDua* du = it->Duas.Add();
            du->aduana = numeroEntero(d, "aduana");
            du->Ano = numeroEntero(d, "ano");
            du->Numero = numeroEntero(d, "numero");
            du->Item = numeroEntero(d, "item");
        }
        d.Next();
    }
    d.SetActive(false);
}

void TSolAmparo::CargoDuas(int, int orden, TAmparoItem* item) {
    TQelQuery& q = *cons1;
    q.Abro({QStringLiteral("select * from AMP00007"), "where codigo=" + entero(codigo),
            "and orden=" + entero(orden), QStringLiteral("order by ordinal")});
    while (!q.GetEof()) {
        TAmparoItemDua* du = item->Duas.Add();
        du->aduana = numeroEntero(q, "aduana");
        du->Ano = numeroEntero(q, "ano");
        du->Numero = numeroEntero(q, "numero");
        du->Item = numeroEntero(q, "item");
        q.Next();
    }
    q.SetActive(false);
}

void TSolAmparo::borro(int code) {
    const QString where = "where codigo=" + entero(code);
    DBTransaction t(m_db);
    std::optional<DBTransaction> tDepo;
    if (m_dbDepo != m_db)
        tDepo.emplace(m_dbDepo);
    try {
        for (const char* table :
             {"AMP00001", "AMP00002", "AMP00007", "AMP00003", "AMP00004", "AMP00006", "AMP00008"})
            cons->Ejecuto({"delete from " + QLatin1String(table), where});
        cons_depo->Ejecuto({QStringLiteral("update CARGA001 set"), QStringLiteral("amparo=0"),
                            "where amparo=" + entero(code)});
        if (tDepo)
            tDepo->commit();
        t.commit();
    } catch (...) {
        cons->SetActive(false);
        cons_depo->SetActive(false);
        throw;
    }
}

void TSolAmparo::seteo_estado(int code, int state) {
    cons->Ejecuto({"update AMP00001 set estado=" + entero(state), "where codigo=" + entero(code)});
}

int TSolAmparo::numero_nuevo_mensaje() {
    DBTransaction t(m_db);
    const QString lock = cons->TDriver == QLatin1String("MYSQL") ? " for update" : "";
    cons->Abro({"select mensaje from AMP00005" + lock});
    int number = 1;
    const bool vacia = cons->GetEof();
    if (!vacia)
        number = cons->FieldByName(QStringLiteral("mensaje")).AsInteger() + 1;
    cons->SetActive(false);
    if (vacia)
        cons->Ejecuto({QStringLiteral("insert into AMP00005 (mensaje) values (0)")});
    cons->Ejecuto({"update AMP00005 set mensaje=" + entero(number), QStringLiteral("where 1=1")});
    t.commit();
    return number;
}

void TSolAmparo::agrego_linea_error(const QString& table, int code, int orden, const QString& tipo,
                                    int cod_error, const QString& texto_, const QString& ayuda,
                                    const QString& tipo_error, int linea) {
    const auto s = [this](const QString& v) { return cons->StrQuoted(v); };
    cons->Ejecuto({"insert into " + table +
                       " (codigo,orden,tipo,error,texto,ayuda,tipo_error,linea) values (",
                   entero(code) + ",", entero(orden) + ",", s(tipo) + ",", entero(cod_error) + ",",
                   s(texto_) + ",", s(ayuda) + ",", s(tipo_error) + ",", entero(linea) + ")"});
}

void TSolAmparo::agrego_error(int code, int orden, const QString& tipo, int cod_error,
                              const QString& texto_, const QString& ayuda,
                              const QString& tipo_error, int linea) {
    agrego_linea_error(QStringLiteral("AMP00006"), code, orden, tipo, cod_error, texto_, ayuda,
                       tipo_error, linea);
}

void TSolAmparo::agrego_ayuda(int code, int orden, const QString& tipo, int cod_error,
                              const QString& texto_, const QString& ayuda,
                              const QString& tipo_error, int linea) {
    agrego_linea_error(QStringLiteral("AMP00008"), code, orden, tipo, cod_error, texto_, ayuda,
                       tipo_error, linea);
}

void TSolAmparo::borro_errores(int code) {
    DBTransaction t(m_db);
    cons->Ejecuto({QStringLiteral("delete from AMP00006"), "where codigo=" + entero(code)});
    cons->Ejecuto({QStringLiteral("delete from AMP00008"), "where codigo=" + entero(code)});
    t.commit();
}

bool TSolAmparo::tiene_errores(int code) {
    cons->Abro({QStringLiteral("select count(*) from AMP00006"), "where codigo=" + entero(code)});
    const bool any = !cons->GetEof() && cons->GetFields().value(0).AsInteger() > 0;
    cons->SetActive(false);
    return any;
}

// ---- look-ups that the windows do not use ----------------------------------------------

QString TSolAmparo::doy_nombre(int code) {
    cons->Abro({QStringLiteral("select nombre from AMP00001"), "where codigo=" + entero(code)});
    const QString name = cons->GetEof() ? QString() : texto(*cons, "nombre");
    cons->SetActive(false);
    return name;
}

int TSolAmparo::doy_codigo_por_origen(const QString& numero) {
    cons->Abro({QStringLiteral("select codigo from AMP00001"),
                "where YSaCerOri=" + cons->StrQuoted(numero)});
    const int code = cons->GetEof() ? 0 : numeroEntero(*cons, "codigo");
    cons->SetActive(false);
    return code;
}

int TSolAmparo::doy_codigo_por_mensaje(const QString& mensaje) {
    QString text = mensaje;
    while (true) {
        bool ok = false;
        const qint64 n = text.trimmed().toLongLong(&ok);
        if (!ok || n <= 0)
            return 0;
        cons->Abro({QStringLiteral("select codigo from AMP00001"), "where mensaje=" + entero(n)});
        if (!cons->GetEof()) {
            const int code = numeroEntero(*cons, "codigo");
            cons->SetActive(false);
            return code;
        }
        cons->SetActive(false);
        text.chop(1);
    }
}

int TSolAmparo::doy_codigo_por_numero_dna(int numero) {
    cons->Abro({QStringLiteral("select codigo from AMP00001"), "where YSaNroId=" + entero(numero)});
    const int code = cons->GetEof() ? 0 : numeroEntero(*cons, "codigo");
    cons->SetActive(false);
    return code;
}

bool TSolAmparo::amparo_numerado(int code) {
    cons->Abro({QStringLiteral("select YSaNroId from AMP00001"), "where codigo=" + entero(code)});
    const bool numbered = !cons->GetEof() && numeroEntero(*cons, "YSaNroId") > 0;
    cons->SetActive(false);
    return numbered;
}

void TSolAmparo::seteo_nro_dna(int code, int numero) {
    cons->Ejecuto({QStringLiteral("update AMP00001"), "set YSaNroId=" + entero(numero) + ",",
                   "YSaTipReg=" + cons->StrQuoted(QString()), "where codigo=" + entero(code)});
}

int TSolAmparo::linea_del_amparo(int code, double movimiento, int ano) {
    cons->Abro({QStringLiteral("select orden from AMP00002"), "where codigo=" + entero(code),
                "and movimiento=" + cons->FloatToStr(movimiento), "and ano=" + entero(ano)});
    const int orden = cons->GetEof() ? -1 : numeroEntero(*cons, "orden");
    cons->SetActive(false);
    return orden;
}

void TSolAmparo::restablecer(int) {
    estado = 0;
    YSaNroId = 0;
    YSaTipReg = QStringLiteral("A");
    Salvo();
}

void TSolAmparo::seteo_numero_de_mensaje(int numero) {
    cons->Ejecuto({QStringLiteral("update AMP00001"), "set mensaje=" + entero(numero),
                   "where codigo=" + entero(codigo)});
}

int TSolAmparo::doy_numero_por_id(int code) {
    cons->Abro({QStringLiteral("select YSaNroId from AMP00001"), "where codigo = " + entero(code)});
    const int number = cons->GetEof() ? 0 : numeroEntero(*cons, "YSaNroId");
    cons->SetActive(false);
    return number;
}
