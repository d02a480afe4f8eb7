#include "ob_Amparo.h"

#include "DialectoSQL.h"
#include "Funciones.h"
#include "LecturaDeNumeros.h"
#include "Objetos.h"
#include "ReintentoTrasConflicto.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

namespace {

using lectura::Forma;
using lectura::leido_como_texto;
using lectura::leidos_como_texto;
using lectura::leo_numero;
using lectura::NumeroLeido;
using lectura::NumerosDeFila;

// Rows per multi-row INSERT and movements per link statement: large enough that the
// statement overhead vanishes, small enough for any engine's packet limit.
constexpr int kFilasPorLote = 100;

QString entero(qint64 v) {
    return QString::number(v);
}

// A date as the tables keep it; a date never set that was stored as a text no date could be
// read from gives that text back as it was.
QString fecha(const QDate& d, const QString& guardada = QString()) {
    if (d.isValid() && (d != fecha_cero() || guardada.isEmpty()))
        return d.toString(QStringLiteral("yyyyMMdd"));
    return guardada.isEmpty() ? QStringLiteral("18991230") : guardada;
}

// A stored date: "yyyyMMdd" as the program writes it, or "yyyy-MM-dd" with or without a time
// as another system or a column of the engine's date type gives it. NULL and the empty text
// are a date never set; any other text is also read as never set, and *guardada keeps it so
// that a save writes it back unchanged.
QDate fechaLeida(const TQelQuery& q, const QString& field, QString* guardada) {
    guardada->clear();
    // A column of the engine's date type gives the day itself.
    const QVariant v = q.FieldByName(field).Value();
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime) {
        const QDate dia = v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
        return dia.isValid() ? dia : fecha_cero();
    }
    const QString t = textoDeValor(v);
    QDate d = q.strYYYYMMDDtodate(t);
    if (d.isValid())
        return d;
    static const QRegularExpression iso(QStringLiteral(
        "^ *([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[T ][0-9]{2}:[0-9]{2}(?::[0-9]{2}(?:\\.[0-9]*)?)?(?:Z|[+-][0-9]{2}:?[0-9]{2})?)? *$"));
    const QRegularExpressionMatch m = iso.match(t);
    if (m.hasMatch())
        d = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (d.isValid())
        return d;
    if (!t.trimmed().isEmpty())
        *guardada = t;
    return fecha_cero();
}

// Description pieces are literals of the engine, but the empty piece stays empty on every
// engine (never the blank that one engine's empty literal is).
QString pieza(const TQelQuery& q, const QString& s) {
    return s.isEmpty() ? QStringLiteral("''") : q.StrQuoted(s);
}

// A request has many rows: values are read without a field object made for each.
QString texto(const TQelQuery& q, const char* field) {
    return q.FieldAsString(QLatin1String(field));
}
int numeroEntero(const TQelQuery& q, const char* field) {
    return static_cast<int>(q.FieldAsLargeInt(QLatin1String(field)));
}
qint64 numeroLargo(const TQelQuery& q, const char* field) {
    return q.FieldAsLargeInt(QLatin1String(field));
}
double numeroReal(const TQelQuery& q, const char* field) {
    return q.FieldAsFloat(QLatin1String(field));
}

// The columns of a table that the save's insert does not write, by the position of each row
// stored under the request, as literals to write them back with: the delete and insert of a
// save must not lose what another program keeps there.
struct NoEscritas {
    QStringList columnas;
    QHash<int, QStringList> porOrden;
};

QString literalDe(const TQelQuery& q, const QVariant& v) {
    if (v.isNull())
        return QStringLiteral("null");
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        return q.FloatToStr(v.toDouble());
    default:
        return q.StrQuoted(textoDeValor(v));
    }
}

// A value as the one reader read it kept (`guardado`; Nada where the column's type reads it
// exactly, as `valor`), as the literal that writes back the very same value: a real number with
// every digit it holds, a text or bytes byte for byte.
QString literalGuardado(const TQelQuery& q, const TDialectoSQL::Guardado& guardado,
                        const QVariant& valor) {
    switch (guardado.clase) {
    case TDialectoSQL::Guardado::Nada:
        return literalDe(q, valor);
    case TDialectoSQL::Guardado::Real: {
        char escrito[64];
        const auto r = std::to_chars(escrito, escrito + sizeof escrito, guardado.real);
        return QString::fromLatin1(escrito, r.ptr - escrito);
    }
    case TDialectoSQL::Guardado::Texto:
        // A text that is no UTF-8 would not come back whole through a text literal.
        if (q.Dialecto().esSqlite())
            return QLatin1String("cast(") + lectura::bytes_mostrados(guardado.bytes) +
                   QLatin1String(" as text)");
        return q.StrQuoted(QString::fromUtf8(guardado.bytes));
    case TDialectoSQL::Guardado::Bytes:
        return lectura::bytes_mostrados(guardado.bytes);
    }
    return literalDe(q, valor);
}

// Reads them through the one reader: a column that no window shows nor the save writes keeps
// exactly what was stored, whatever it is (777, 1e300, a text with a NUL, bytes).
NoEscritas leoNoEscritas(TQelQuery& q, const char* tabla, const QString& where,
                         const QStringList& escritas) {
    NoEscritas out;
    // The columns are known once the table is read: another system may have added its own.
    q.Abro({"select * from " + QLatin1String(tabla), "where 1=0"});
    const QStringList nombres = q.GetFieldNames();
    q.SetActive(false);
    bool hayOrden = false;
    for (const QString& n : nombres) {
        if (n.compare(QLatin1String("orden"), Qt::CaseInsensitive) == 0)
            hayOrden = true;
        else if (!escritas.contains(n, Qt::CaseInsensitive))
            out.columnas << n;
    }
    if (out.columnas.isEmpty() || !hayOrden)
        return {};
    q.Abro({"select orden," + out.columnas.join(',') + "," + leidos_como_texto(q, out.columnas) +
                " from " + QLatin1String(tabla),
            where});
    const qsizetype n = out.columnas.size();
    for (; !q.GetEof(); q.Next()) {
        const QList<QVariant>& v = q.CurrentValues();
        QStringList valores;
        for (qsizetype i = 0; i < n; ++i)
            valores << literalGuardado(q, q.Dialecto().guardadoLeido(textoDeValor(v[1 + n + i])),
                                       v[1 + i]);
        out.porOrden.insert(static_cast<int>(v[0].toLongLong()), valores);
    }
    q.SetActive(false);
    return out;
}

struct Movimiento {
    double numero = 0;
    int ano = 0;
};

// A real column as stored: its number, or NaN and the stored text in *guardado.
double realGuardado(const TQelQuery& q, const char* campo, QString* guardado,
                    const NumerosDeFila* fila = nullptr, Forma forma = Forma::Real) {
    const NumeroLeido l = leo_numero(q, campo, forma, fila);
    *guardado = l.guardado.value_or(QString());
    return l.real;
}

// A whole-number column as stored: its number, or 0 and the stored text noted for the column.
int enteroGuardado(const TQelQuery& q, const char* campo, TEnterosGuardados* guardados,
                   const NumerosDeFila* fila = nullptr) {
    const NumeroLeido l = leo_numero(q, campo, Forma::Entero, fila);
    if (l.guardado)
        guardados->anoto(campo, *l.guardado);
    return static_cast<int>(l.entero);
}

// A load's statement as `escribe` writes it for the engine of q, written once per engine and
// thread: a load runs at every send and every opening of a request, and writing the text of its
// statements cost a good part of running them.
template <typename Escribe> QStringList escrita(const TQelQuery& q, const Escribe& escribe) {
    thread_local QHash<QString, QStringList> escritas;
    const TDialectoSQL d = q.Dialecto();
    const QString motor = d.esSqlite() ? QStringLiteral("\nsqlite") : d.motor();
    auto it = escritas.constFind(motor);
    if (it == escritas.cend())
        it = escritas.insert(motor, escribe());
    return *it;
}

// A text column and the field a message names it by, with %1 for the row's place in its list.
struct TextoNombrado {
    const char* columna;
    const char* campo;
};
using TextosNombrados = std::initializer_list<TextoNombrado>;

const TextosNombrados kTextosCabecera{
    {"nombre", "el nombre de la solicitud"},
    {"YSaCerOri", "el número del certificado de origen"},
    {"YSaNomEnEm1", "el nombre de la entidad emisora"},
    {"YSaDirEnEm", "la dirección de la entidad emisora"},
    {"YSaCiuEnEm1", "la ciudad de la entidad emisora"},
    {"YSaNumCons", "el documento del consignatario"},
    {"acuerdonumero", "el número de acuerdo"},
    {"certificadocodigodocumento", "el código de documento del certificado"},
    {"certificadonumerodocumento", "el número de documento del certificado"}};
const TextosNombrados kTextosFactura{{"factura", "el número de la factura %1"}};
const TextosNombrados kTextosConocimiento{
    {"nro_manif", "un número o el recinto del conocimiento %1"},
    {"depo_manif", "un número o el recinto del conocimiento %1"},
    {"manif_terrestre", "un número o el recinto del conocimiento %1"},
    {"conocimiento", "un número o el recinto del conocimiento %1"}};
const TextosNombrados kTextosItem{{"den_comercial", "la descripción del ítem %1"},
                                  {"den_comercial_1", "la descripción del ítem %1"},
                                  {"den_comercial_2", "la descripción del ítem %1"},
                                  {"den_comercial_3", "la descripción del ítem %1"},
                                  {"den_comercial_4", "la descripción del ítem %1"},
                                  {"ncm", "la posición arancelaria del ítem %1"},
                                  {"acuerdo1", "la norma de origen del ítem %1"},
                                  {"unidad", "el tipo de bulto o el depósito del ítem %1"},
                                  {"depo", "el tipo de bulto o el depósito del ítem %1"}};

// Where the engine's driver reads a text only up to a NUL, only the engine can say that one is
// stored: the select that reads the rows asks it besides, a bit per column of `textos` in
// textos_con_nulo, rather than a statement of its own after them. Empty elsewhere, where the
// text read holds its NUL and campo_con_nulo finds it there.
QString conNuloEn(const TQelQuery& q, TextosNombrados textos) {
    if (!q.Dialecto().cortaTextoEnNulo())
        return {};
    const QString nulo = "," + q.StrQuoted(QString(QChar(0))) + ")>0)";
    QString mascara = QStringLiteral(",");
    int bit = 1;
    for (const TextoNombrado& t : textos) {
        if (bit > 1)
            mascara += QLatin1Char('+') + QString::number(bit) + QLatin1Char('*');
        mascara += QLatin1String("(instr(") + QLatin1String(t.columna) + nulo;
        bit <<= 1;
    }
    return mascara + QLatin1String(" as textos_con_nulo");
}

// Notes in *textos the fields of the row read whose stored text holds a NUL, as conNuloEn
// asked; `posicion` is the row's place in its list, from 1 (0 for the header).
void anotoNulos(const TQelQuery& q, TextosNombrados columnas, int posicion, QStringList* textos) {
    if (!q.Dialecto().cortaTextoEnNulo())
        return;
    const qint64 mascara = q.FieldAsLargeInt(QLatin1String("textos_con_nulo"));
    if (mascara == 0)
        return;
    int bit = 0;
    for (const TextoNombrado& t : columnas) {
        if (mascara & (qint64(1) << bit++)) {
            const QString campo = QString::fromUtf8(t.campo);
            *textos << (posicion > 0 ? campo.arg(posicion) : campo);
        }
    }
}

// The number columns of a DUA reference.
NumerosDeFila numerosDeDua() {
    return NumerosDeFila({"aduana", "ano", "numero", "item"}, {});
}

// A DUA reference of the current row of q, whose numbers `fila` reads.
void leoDua(const TQelQuery& q, TAmparoItemDua* du, NumerosDeFila* fila) {
    fila->leo(q);
    TEnterosGuardados* g = &du->enterosGuardados;
    du->aduana = enteroGuardado(q, "aduana", g, fila);
    du->Ano = enteroGuardado(q, "ano", g, fila);
    du->Numero = enteroGuardado(q, "numero", g, fila);
    du->Item = enteroGuardado(q, "item", g, fila);
}

} // namespace

TSolAmparo::TSolAmparo() {
    Inicializo();
}

TSolAmparo::TSolAmparo(DBConn* db, DBConn* db_depo) : TSolAmparo(db, db_depo, SinEsquema{}) {
    m_estacion = TEstacion::de_este_equipo();
    actualizo_esquema();
}

TSolAmparo::TSolAmparo(DBConn* db, DBConn* db_depo, SinEsquema) : m_db(db), m_dbDepo(db_depo) {
    cons = std::make_unique<TQelQuery>(db, true);
    cons1 = std::make_unique<TQelQuery>(db, true);
    cons2 = std::make_unique<TQelQuery>(db, true);
    consListado = std::make_unique<TQelQuery>(db, true);
    cons_depo = std::make_unique<TQelQuery>(db_depo, true);
    Inicializo();
}

std::unique_ptr<TSolAmparo> TSolAmparo::otra() const {
    std::unique_ptr<TSolAmparo> o(new TSolAmparo(m_db, m_dbDepo, SinEsquema{}));
    o->m_estacion = m_estacion;
    return o;
}

TSolAmparo::~TSolAmparo() = default;

// ---- the model -------------------------------------------------------------------------

void TSolAmparo::Inicializo() {
    codigo = 0;
    nombre.clear();
    YSaCerOri.clear();
    YSaFecEmi = QDate::currentDate();
    YSaFecEmiGuardada.clear();
    YSaNroIma = 0;
    YSaNroImaGuardada.clear();
    m_textosConNulo.clear();
    YSaNomEnEm.clear();
    YSaDirEnEm.clear();
    YSaCiuEnEm.clear();
    YSaPaiEnEm = 0;
    enterosGuardados = TEnterosGuardados();
    YSaFecIngre = fecha_cero();
    YSaFecIngreGuardada.clear();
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
    m_leida = Leida();
    m_cargadaCodigo = 0;
    m_liberoReclamo.clear();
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

void TSolAmparo::necesito_conexion() const {
    if (!cons || !cons_depo)
        throw EDatabaseError(QString::fromUtf8(kSolicitudSinConexion));
}

bool numero_guardable(double v) {
    return std::isfinite(v) && v == std::floor(v) && std::fabs(v) <= kMayorNumeroGuardable;
}

namespace {

// Whether a stored text that its field could not hold is a number as the program writes one (a
// whole number in its digits, any other in its shortest exact form, as the load notes a number
// the engine keeps where a whole number goes): *entero tells whether it is whole.
bool numeroPropio(const QString& guardado, bool* entero) {
    const QByteArray t = guardado.toUtf8();
    bool ancho = false;
    if (lectura::entero_exacto(t, &ancho) || ancho) {
        *entero = true;
        return true;
    }
    const std::optional<double> v = lectura::real_exacto(t);
    if (!v || numero_citado(*v) != guardado)
        return false;
    *entero = *v == std::floor(*v);
    return true;
}

// Whether a stored text that no whole-number field could hold is a whole number, too wide for
// it, rather than no whole number at all.
bool enteroGrande(const QString& guardado) {
    bool entero = false;
    return numeroPropio(guardado, &entero) && entero;
}

} // namespace

QString falla_numero_amparo(qint64 v, const TEnterosGuardados& guardado) {
    if (guardado.tiene("YSaNroId"))
        return enteroGrande(guardado.de("YSaNroId")) ? QStringLiteral("tiene más de 15 cifras")
                                                     : QStringLiteral("no es un número entero");
    if (v < 0)
        return QStringLiteral("es negativo");
    if (v > static_cast<qint64>(kMayorNumeroGuardable))
        return QStringLiteral("tiene más de 15 cifras");
    return {};
}

QString guardado_citado(const QString& guardado) {
    bool entero = false;
    if (numeroPropio(guardado, &entero))
        return guardado;
    return QLatin1Char('"') + QString(guardado).replace(QChar(0), QChar(0x2400)) + QLatin1Char('"');
}

QString falla_real(const QString& guardado) {
    bool numero = false;
    lectura::real_exacto(guardado.toUtf8(), &numero);
    return numero ? QStringLiteral("tiene más cifras de las que el programa lleva exactas")
                  : QStringLiteral("no es un número");
}

QString real_mostrado(double v, const QString& guardado) {
    return std::isnan(v) ? guardado : numero_citado(v);
}

QString real_citado(double v, const QString& guardado) {
    return std::isnan(v) ? guardado_citado(guardado) : numero_citado(v);
}

QString falla_entero(const QString& guardado) {
    return enteroGrande(guardado) ? QStringLiteral("no cabe en un número entero")
                                  : QStringLiteral("no es un número entero");
}

QString TSolAmparo::campo_con_nulo() const {
    if (!m_textosConNulo.isEmpty())
        return m_textosConNulo.first();
    const QChar nulo(0);
    const auto hay = [nulo](std::initializer_list<const QString*> textos) {
        for (const QString* t : textos)
            if (t->contains(nulo))
                return true;
        return false;
    };
    const QList<QPair<QString, const QString*>> cabecera{
        {QStringLiteral("el nombre de la solicitud"), &nombre},
        {QStringLiteral("el número del certificado de origen"), &YSaCerOri},
        {QStringLiteral("el nombre de la entidad emisora"), &YSaNomEnEm},
        {QStringLiteral("la dirección de la entidad emisora"), &YSaDirEnEm},
        {QStringLiteral("la ciudad de la entidad emisora"), &YSaCiuEnEm},
        {QStringLiteral("el documento del consignatario"), &YSaNumCons},
        {QStringLiteral("el número de acuerdo"), &acuerdonumero},
        {QStringLiteral("el código de documento del certificado"), &certificadocodigodocumento},
        {QStringLiteral("el número de documento del certificado"), &certificadonumerodocumento}};
    for (const auto& [que, t] : cabecera)
        if (t->contains(nulo))
            return que;
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        const TAmparoItem* it = AmparoItems.Get_Item(i);
        const QString del = QStringLiteral(" del ítem %1").arg(i + 1);
        if (hay({&it->YSADenCom, &it->YSADenCom1, &it->YSADenCom2, &it->YSADenCom3,
                 &it->YSADenCom4}))
            return "la descripción" + del;
        if (hay({&it->YSaNCM}))
            return "la posición arancelaria" + del;
        if (hay({&it->YSaAcu}))
            return "la norma de origen" + del;
        if (hay({&it->YSaTipUni, &it->YSaDepoMovSt}))
            return "el tipo de bulto o el depósito" + del;
    }
    for (int i = 0; i < Facturas.Count(); ++i)
        if (hay({&Facturas.get_item(i)->YSaFacNro}))
            return QStringLiteral("el número de la factura %1").arg(i + 1);
    for (int i = 0; i < Conocimientos.Count(); ++i) {
        const TAmparoConocimiento* c = Conocimientos.get_item(i);
        if (hay({&c->YSaCoNroMic, &c->YSaCoDep, &c->YSACoMicTer, &c->YSaCoOri}))
            return QStringLiteral("un número o el recinto del conocimiento %1").arg(i + 1);
    }
    return {};
}

// Image and movement numbers are whole and within what every engine stores exactly; anything
// else is refused before the save writes a thing.
QString TSolAmparo::numero_no_guardable() const {
    QString falla;
    // The field's name (`que`, a function that writes it) is written only for the one refused:
    // the send asks this of every item of a request.
    const auto compruebo = [&falla](double v, const auto& que, const QString& guardado) {
        if (!falla.isEmpty() || numero_guardable(v))
            return;
        falla = QStringLiteral("No se puede guardar la solicitud: %1 (%2) no es un número entero "
                               "de hasta 15 cifras")
                    .arg(que(), real_citado(v, guardado));
    };
    if (const QString porque = falla_numero_amparo(YSaNroId, enterosGuardados); !porque.isEmpty())
        return QStringLiteral("No se puede guardar la solicitud: el número de amparo (%1) %2")
            .arg(enterosGuardados.tiene("YSaNroId")
                     ? guardado_citado(enterosGuardados.de("YSaNroId"))
                     : QString::number(YSaNroId),
                 porque);
    compruebo(
        YSaNroIma, [] { return QStringLiteral("el número de imagen del certificado de origen"); },
        YSaNroImaGuardada);
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        const TAmparoItem* it = AmparoItems.Get_Item(i);
        compruebo(
            it->YSaNroMovSt,
            [i] { return QStringLiteral("el número de movimiento del ítem %1").arg(i + 1); },
            it->movimientoGuardado);
        // A quantity or an amount stored as no number stays until the user gives it one.
        for (const auto& [v, guardado, que] :
             {std::tuple(it->YSaCntUni, &it->cantidadGuardada, "la cantidad"),
              std::tuple(it->YSaFobDol, &it->fobGuardado, "el valor FOB")})
            if (falla.isEmpty() && std::isnan(v))
                falla = QStringLiteral("No se puede guardar la solicitud: %1 del ítem %2 (%3) %4")
                            .arg(QString::fromUtf8(que))
                            .arg(i + 1)
                            .arg(guardado_citado(*guardado), falla_real(*guardado));
    }
    for (int i = 0; i < Facturas.Count(); ++i)
        compruebo(
            Facturas.get_item(i)->YSaFacIma,
            [i] { return QStringLiteral("el número de imagen de la factura %1").arg(i + 1); },
            Facturas.get_item(i)->imagenGuardada);
    for (int i = 0; i < Conocimientos.Count(); ++i)
        compruebo(
            Conocimientos.get_item(i)->YSaCoIma,
            [i] { return QStringLiteral("el número de imagen del conocimiento %1").arg(i + 1); },
            Conocimientos.get_item(i)->imagenGuardada);
    QString guardado;
    if (const QString campo = entero_no_guardable(&guardado); falla.isEmpty() && !campo.isEmpty())
        falla = QStringLiteral("No se puede guardar la solicitud: %1 (%2) %3")
                    .arg(campo, guardado_citado(guardado), falla_entero(guardado));
    // A DUA reference or a bill holds only what its dialog takes.
    if (QString campo, valor, porque;
        falla.isEmpty() && regla_incumplida(false, &campo, &valor, &porque))
        falla = QStringLiteral("No se puede guardar la solicitud: %1 (%2) %3")
                    .arg(campo, valor, porque);
    return falla;
}

void TSolAmparo::compruebo_numeros() const {
    if (const QString falla = numero_no_guardable(); !falla.isEmpty())
        throw EDatabaseError(falla);
    if (const QString campo = campo_con_nulo(); !campo.isEmpty())
        throw EDatabaseError(QStringLiteral("No se puede guardar la solicitud: %1 contiene un "
                                            "carácter nulo, que no se guarda entero; corríjalo "
                                            "donde se escribió")
                                 .arg(campo));
}

QString TSolAmparo::deposito_del_item(const TAmparoItem& item) const {
    const QString own = item.YSaDepoMovSt.trimmed();
    if (!own.isEmpty() && own != QLatin1String("0"))
        return item.YSaDepoMovSt;
    return QString::number(nro_deposito).rightJustified(4, ' ');
}

int TSolAmparo::codigo_nuevo() {
    // On a server the row lock keeps a second writer waiting until this one commits.
    cons->Abro({"select max(codigo) from AMP00001" + TDialectoSQL(cons->TDriver).paraActualizar()});
    const int code = cons->GetEof() ? 1 : cons->GetFields().value(0).AsInteger() + 1;
    cons->SetActive(false);
    cons->Ejecuto({"insert into AMP00001 (codigo) values (" + entero(code) + ")"});
    return code;
}

QString TSolAmparo::nombre_para(int code) const {
    if (code == codigo && !nombre.isEmpty())
        return nombre;
    if (code == m_nombreBloqueado.first && !m_nombreBloqueado.second.isEmpty())
        return m_nombreBloqueado.second;
    return QString::number(code);
}

void TSolAmparo::Salvo() {
    salvo(true);
}

void TSolAmparo::salvo(bool comparo) {
    necesito_conexion();
    compruebo_numeros();
    // Two workstations taking the next code at once: the server may stop one of them and ask
    // it to start over, which a save of its own can do (one inside a caller's transaction
    // cannot, as the caller's earlier work went with it).
    repito_tras_conflicto({m_db, m_dbDepo}, [&] { salvo_una_vez(comparo); });
}

void TSolAmparo::salvo_una_vez(bool comparo) {
    const int codigoAntes = codigo;
    QStringList depositosAntes;
    for (int i = 0; i < AmparoItems.Count(); ++i)
        depositosAntes << AmparoItems.Get_Item(i)->YSaDepoMovSt;
    try {
        DBTransaction t(m_db);
        std::optional<DBTransaction> tDepo;
        if (m_dbDepo != m_db)
            tDepo.emplace(m_dbDepo);
        salvo_en_transaccion(comparo);
        if (tDepo)
            tDepo->commit();
        t.commit();
        m_liberoReclamo.clear();
        // What this station reads now is what it wrote; the message number a new request
        // starts with is none.
        if (codigoAntes == 0 || m_cargadaCodigo == codigo) {
            m_cargada = {estado, YSaTipReg, YSaNroId, codigoAntes == 0 ? 0 : m_cargada.mensaje};
            m_cargadaCodigo = codigo;
        }
        // Every child row was written anew, in list order.
        for (int i = 0; i < Conocimientos.Count(); ++i)
            Conocimientos.get_item(i)->ordenLeido = i;
        recuerdo_cabecera();
        m_leida.items.clear();
        for (int i = 0; i < AmparoItems.Count(); ++i)
            recuerdo_item(AmparoItems.Get_Item(i), i);
        m_leida.cambiosItems = AmparoItems.Cambios();
        m_leida.codigo = codigo;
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

void TSolAmparo::recuerdo_cabecera() {
    m_leida.estado = estado;
    m_leida.YSaTipReg = YSaTipReg;
    m_leida.YSaNroId = YSaNroId;
}

void TSolAmparo::recuerdo_item(const TAmparoItem* it, int orden) {
    m_leida.items.push_back({it, orden, it->Operacion, it->numerado, it->YSaTipUni});
}

bool TSolAmparo::como_se_leyo() const {
    if (codigo == 0 || m_leida.codigo != codigo || m_leida.cambiosItems != AmparoItems.Cambios() ||
        m_leida.items.size() != static_cast<size_t>(AmparoItems.Count()))
        return false;
    for (int i = 0; i < AmparoItems.Count(); ++i)
        if (m_leida.items[static_cast<size_t>(i)].item != AmparoItems.Get_Item(i))
            return false;
    return true;
}

void TSolAmparo::guardo_estado() {
    necesito_conexion();
    if (!como_se_leyo()) {
        salvo(false);
        return;
    }
    TQelQuery& q = *cons;
    const QString where = "where codigo=" + entero(codigo);
    QStringList cabecera;
    if (estado != m_leida.estado)
        cabecera << "estado=" + entero(estado);
    if (YSaTipReg != m_leida.YSaTipReg)
        cabecera << "YSaTipReg=" + q.StrQuoted(YSaTipReg);
    if (YSaNroId != m_leida.YSaNroId)
        cabecera << "YSaNroId=" + entero(YSaNroId);
    // Items that change alike share their statements: numbering a request of a thousand
    // items is a handful of statements, not a thousand.
    QMap<QString, QStringList> ordenesPorCambio;
    for (const ItemLeido& l : m_leida.items) {
        const TAmparoItem* it = l.item;
        QStringList cambio;
        if (it->Operacion != l.operacion)
            cambio << "operacion=" + q.StrQuoted(it->Operacion);
        if (it->numerado != l.numerado)
            cambio << (it->numerado ? QStringLiteral("numerado=1") : QStringLiteral("numerado=0"));
        if (it->YSaTipUni != l.unidad)
            cambio << "unidad=" + q.StrQuoted(it->YSaTipUni);
        if (!cambio.isEmpty())
            ordenesPorCambio[cambio.join(',')] << entero(l.orden);
    }
    if (cabecera.isEmpty() && ordenesPorCambio.isEmpty())
        return;
    try {
        DBTransaction t(m_db);
        // An outcome stored into a request deleted meanwhile would change no row and pass for
        // stored: the engines count the rows a statement matched.
        const auto ejecuto = [&](const QStringList& sql) {
            q.Ejecuto(sql);
            if (q.RowsAffected() == 0)
                throw ESolicitudEliminada(codigo);
        };
        if (!cabecera.isEmpty())
            ejecuto({"update AMP00001 set " + cabecera.join(','), where});
        for (auto c = ordenesPorCambio.cbegin(); c != ordenesPorCambio.cend(); ++c)
            for (qsizetype from = 0; from < c.value().size(); from += kFilasPorLote)
                ejecuto({"update AMP00002 set " + c.key(), where,
                         "and orden in (" + c.value().mid(from, kFilasPorLote).join(',') + ")"});
        t.commit();
    } catch (...) {
        // What the tables hold is no longer known for sure: the next store writes it all.
        m_leida.codigo = 0;
        q.SetActive(false);
        throw;
    }
    recuerdo_cabecera();
    if (m_cargadaCodigo == codigo) {
        m_cargada.estado = estado;
        m_cargada.YSaTipReg = YSaTipReg;
        m_cargada.YSaNroId = YSaNroId;
    }
    for (ItemLeido& l : m_leida.items) {
        l.operacion = l.item->Operacion;
        l.numerado = l.item->numerado;
        l.unidad = l.item->YSaTipUni;
    }
}

void TSolAmparo::salvo_en_transaccion(bool comparo) {
    TQelQuery& q = *cons;
    const bool nuevo = codigo == 0;
    if (nuevo)
        codigo = codigo_nuevo();
    else
        compruebo_escritura(codigo, comparo && m_cargadaCodigo == codigo ? &m_cargada : nullptr);
    const QString code = entero(codigo);
    const QString where = "where codigo=" + code;
    const auto s = [&q](const QString& v) { return q.StrQuoted(v); };
    const auto f = [&q](double v) { return q.FloatToStr(v); };
    // Image and movement numbers are whole and within 15 digits (compruebo_numeros): written in
    // their digits, the exact form in which every load reads a whole number, whatever type
    // another system gave the column.
    const auto n = [](double v) { return QString::number(static_cast<qint64>(v)); };

    q.Ejecuto(
        {QStringLiteral("update AMP00001 set "), "nombre=" + s(nombre) + ",",
         "YSaCerOri=" + s(YSaCerOri) + ",",
         "YSaFecEmi=" + s(fecha(YSaFecEmi, YSaFecEmiGuardada)) + ",",
         "YSaNroIma=" + n(YSaNroIma) + ",", "YSaNomEnEm1=" + s(YSaNomEnEm) + ",",
         "YSaDirEnEm=" + s(YSaDirEnEm) + ",", "YSaCiuEnEm1=" + s(YSaCiuEnEm) + ",",
         "YSaPaiEnEm=" + entero(YSaPaiEnEm) + ",", "estado=" + entero(estado) + ",",
         "YSaFecIngre=" + s(fecha(YSaFecIngre, YSaFecIngreGuardada)) + ",",
         "YSaTipCons=" + entero(YSaTipCons) + ",", "YSaNumCons=" + s(YSaNumCons) + ",",
         "YSaTipReg=" + s(YSaTipReg) + ",",
         MultiplesImportaciones ? QStringLiteral("multimport=1,") : QStringLiteral("multimport=0,"),
         sinStock ? QStringLiteral("sinStock=1,") : QStringLiteral("sinStock=0,"),
         "acuerdonumero=" + s(acuerdonumero) + ",",
         "certificadocodigodocumento=" + s(certificadocodigodocumento) + ",",
         "certificadonumerodocumento=" + s(certificadonumerodocumento) + ",",
         // A claim ended by a mark leaves word of it, so that a store of its answer that
         // comes later does not take the outcome for stored.
         !m_liberoReclamo.isEmpty() ? "enviando_desde=null,enviando_por=null,enviando_quien=" +
                                          s(kReclamoTerminadoPor + m_estacion->nombre()) + ","
         : m_guardando
             ? QStringLiteral("enviando_desde=null,enviando_por=null,enviando_quien=null,")
             : QString(),
         "YSaNroId=" + entero(YSaNroId), where});

    // Release only the links that this request holds: a movement covered since by another
    // request keeps its link. A new code does the same: rows left under it by a request
    // that was deleted must not become this one's.
    QList<Movimiento> stored;
    q.Abro({QStringLiteral("select movimiento, ano from AMP00002"), where});
    while (!q.GetEof()) {
        stored.append({numeroReal(q, "movimiento"), numeroEntero(q, "ano")});
        q.Next();
    }
    q.SetActive(false);
    enlazoMovimientos(*cons_depo, stored, 0, codigo);
    static const QStringList kEscritasConocimiento{
        "codigo",     "orden",       "tipo_transp", "tipo_manif",      "nro_manif",
        "depo_manif", "fecha_manif", "conoc_dna",   "manif_terrestre", "conocimiento",
        "aduanadua",  "anodua",      "numerodua",   "imagen"};
    const NoEscritas noEscritas =
        nuevo ? NoEscritas{} : leoNoEscritas(q, "AMP00004", where, kEscritasConocimiento);
    for (const char* table : {"AMP00002", "AMP00007", "AMP00003", "AMP00004"})
        q.Ejecuto({"delete from " + QLatin1String(table), where});
    // Nor the authority's answers to one.
    if (nuevo)
        for (const char* table : {"AMP00006", "AMP00008"})
            q.Ejecuto({"delete from " + QLatin1String(table), where});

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
                                 n(it->YSaNroMovSt),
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
                        QStringList{code, entero(i), s(fa->YSaFacNro),
                                    s(fecha(fa->YSaFacFec, fa->fechaGuardada)), n(fa->YSaFacIma)}
                            .join(',') +
                        ")";
    }
    insertoEnLotes(q, "insert into AMP00003 (codigo,orden,factura,fecha,imagen)", facturas);

    // A bill read from a row gives the columns that the save does not write back to it; a new
    // one leaves them to the table's defaults.
    QStringList bills;
    QStringList billsConOtras;
    for (int i = 0; i < Conocimientos.Count(); ++i) {
        const TAmparoConocimiento* c = Conocimientos.get_item(i);
        const auto otras = noEscritas.porOrden.constFind(c->ordenLeido);
        const bool conOtras = otras != noEscritas.porOrden.cend();
        (conOtras ? billsConOtras : bills)
            << "(" +
                   (QStringList{code, entero(i), entero(c->YSaCoTpoTra), entero(c->YSaCoTpoMic),
                                s(c->YSaCoNroMic), s(c->YSaCoDep),
                                s(fecha(c->YSACoFechArr, c->fechaGuardada)), entero(c->YSAConRoDna),
                                s(c->YSACoMicTer), s(c->YSaCoOri), entero(c->AduanaDUA),
                                entero(c->AnoDUA), entero(c->NumeroDUA), n(c->YSaCoIma)} +
                    (conOtras ? *otras : QStringList()))
                       .join(',') +
                   ")";
    }
    const QString columnas = QStringLiteral(
        "insert into AMP00004 (codigo,orden,tipo_transp,tipo_manif,nro_manif,depo_manif,"
        "fecha_manif,conoc_dna,manif_terrestre,conocimiento,aduanadua,anodua,numerodua,imagen");
    insertoEnLotes(q, columnas + ")", bills);
    if (!billsConOtras.isEmpty())
        insertoEnLotes(q, columnas + "," + noEscritas.columnas.join(',') + ")", billsConOtras);
}

bool TSolAmparo::Cargo(int code) {
    necesito_conexion();
    m_leida.codigo = 0;
    m_tiposDeBulto.reset();
    TQelQuery& q = *cons;
    m_textosConNulo.clear();
    q.AbroPreparada(escrita(q,
                            [&] {
                                return QStringList{
                                    "select *," +
                                        leidos_como_texto(q, {"YSaNroIma", "YSaNroId", "YSaPaiEnEm",
                                                              "YSaTipCons", "estado", "multimport",
                                                              "sinStock"}) +
                                        conNuloEn(q, kTextosCabecera) + " from AMP00001",
                                    QStringLiteral("where codigo=?")};
                            }),
                    {code});
    if (q.GetEof()) {
        q.SetActive(false);
        return false;
    }
    // The row the statement found by its key.
    codigo = code;
    nombre = texto(q, "nombre");
    YSaCerOri = texto(q, "YSaCerOri");
    YSaFecEmi = fechaLeida(q, QStringLiteral("YSaFecEmi"), &YSaFecEmiGuardada);
    YSaNroIma = realGuardado(q, "YSaNroIma", &YSaNroImaGuardada, nullptr, Forma::Numero);
    YSaNomEnEm = texto(q, "YSaNomEnEm1");
    YSaDirEnEm = texto(q, "YSaDirEnEm");
    YSaCiuEnEm = texto(q, "YSaCiuEnEm1");
    enterosGuardados = TEnterosGuardados();
    YSaPaiEnEm = enteroGuardado(q, "YSaPaiEnEm", &enterosGuardados);
    YSaFecIngre = fechaLeida(q, QStringLiteral("YSaFecIngre"), &YSaFecIngreGuardada);
    YSaTipCons = enteroGuardado(q, "YSaTipCons", &enterosGuardados);
    // The state is the program's own, which it writes anew: a stored value that is no number
    // reads as 0, as the lists and the row lock read it.
    estado = static_cast<int>(leo_numero(q, "estado", Forma::Entero).entero);
    YSaNumCons = texto(q, "YSaNumCons");
    YSaTipReg = texto(q, "YSaTipReg");
    // A stored value that is no whole number in its exact form is no customs number: the
    // request holds none (0, as the lists and the row lock read it too) and the stored text,
    // which the save and the send refuse.
    const NumeroLeido nroId = leo_numero(q, "YSaNroId", Forma::Largo);
    YSaNroId = nroId.entero;
    if (nroId.guardado)
        enterosGuardados.anoto("YSaNroId", *nroId.guardado);
    acuerdonumero = texto(q, "acuerdonumero");
    certificadocodigodocumento = texto(q, "certificadocodigodocumento");
    certificadonumerodocumento = texto(q, "certificadonumerodocumento");
    MultiplesImportaciones = enteroGuardado(q, "multimport", &enterosGuardados) == 1;
    sinStock = enteroGuardado(q, "sinStock", &enterosGuardados) == 1;
    // The message number is the send's, which its claim compares as the engine converts it.
    m_cargada = {estado, YSaTipReg, YSaNroId, numeroEntero(q, "mensaje")};
    m_cargadaCodigo = codigo;
    m_liberoReclamo.clear();
    anotoNulos(q, kTextosCabecera, 0, &m_textosConNulo);
    q.SetActive(false);
    recuerdo_cabecera();
    CargoFacturas(codigo);
    CargoConocimientos(codigo);
    CargoLineas(codigo);
    m_leida.codigo = codigo;
    return true;
}

void TSolAmparo::CargoFacturas(int code) {
    necesito_conexion();
    Facturas.Clear();
    TQelQuery& q = *cons1;
    q.AbroPreparada(escrita(q,
                            [&] {
                                return QStringList{
                                    "select *," + leido_como_texto(q, QStringLiteral("imagen")) +
                                        conNuloEn(q, kTextosFactura) + " from AMP00003",
                                    QStringLiteral("where codigo=?"),
                                    QStringLiteral("order by orden")};
                            }),
                    {code});
    while (!q.GetEof()) {
        TAmparoFactura* fa = Facturas.Add();
        anotoNulos(q, kTextosFactura, Facturas.Count(), &m_textosConNulo);
        fa->YSaFacNro = texto(q, "factura");
        fa->YSaFacFec = fechaLeida(q, QStringLiteral("fecha"), &fa->fechaGuardada);
        fa->YSaFacIma = realGuardado(q, "imagen", &fa->imagenGuardada, nullptr, Forma::Numero);
        q.Next();
    }
    q.SetActive(false);
}

void TSolAmparo::CargoConocimientos(int) {
    necesito_conexion();
    Conocimientos.Clear();
    TQelQuery& q = *cons1;
    q.AbroPreparada(
        escrita(q,
                [&] {
                    return QStringList{
                        "select *," + leido_como_texto(q, QStringLiteral("imagen")) + "," +
                            leidos_como_texto(q, {"tipo_transp", "tipo_manif", "conoc_dna",
                                                  "aduanadua", "anodua", "numerodua"}) +
                            conNuloEn(q, kTextosConocimiento) + " from AMP00004",
                        QStringLiteral("where codigo=?"), QStringLiteral("order by orden")};
                }),
        {codigo});
    while (!q.GetEof()) {
        TAmparoConocimiento* c = Conocimientos.Add();
        c->ordenLeido = numeroEntero(q, "orden");
        anotoNulos(q, kTextosConocimiento, Conocimientos.Count(), &m_textosConNulo);
        TEnterosGuardados* g = &c->enterosGuardados;
        c->YSaCoTpoTra = enteroGuardado(q, "tipo_transp", g);
        c->YSaCoTpoMic = enteroGuardado(q, "tipo_manif", g);
        c->YSaCoNroMic = texto(q, "nro_manif");
        c->YSaCoDep = texto(q, "depo_manif");
        c->YSACoFechArr = fechaLeida(q, QStringLiteral("fecha_manif"), &c->fechaGuardada);
        c->YSAConRoDna = enteroGuardado(q, "conoc_dna", g);
        c->YSACoMicTer = texto(q, "manif_terrestre");
        c->YSaCoOri = texto(q, "conocimiento");
        c->AduanaDUA = enteroGuardado(q, "aduanadua", g);
        c->AnoDUA = enteroGuardado(q, "anodua", g);
        c->NumeroDUA = enteroGuardado(q, "numerodua", g);
        c->YSaCoIma = realGuardado(q, "imagen", &c->imagenGuardada, nullptr, Forma::Numero);
        q.Next();
    }
    q.SetActive(false);
}

void TSolAmparo::CargoLineas(int code) {
    necesito_conexion();
    AmparoItems.Clear();
    m_leida.items.clear();
    TQelQuery& q = *cons2;
    // The movement's column is a whole-number one, which its type reads 12.5 as 12.
    NumerosDeFila numeros({"MOVIMIENTO", "ano", "uc", "item"}, {"CANTIDAD", "FOB"}, {"numerado"});
    q.AbroPreparada(escrita(q,
                            [&] {
                                return QStringList{"select *," + numeros.columnas(q) +
                                                       conNuloEn(q, kTextosItem) + " from AMP00002",
                                                   QStringLiteral("where codigo=?"),
                                                   QStringLiteral("order by orden")};
                            }),
                    {code});
    QHash<int, TAmparoItem*> porOrden;
    while (!q.GetEof()) {
        numeros.leo(q);
        TAmparoItem* it = AmparoItems.Add();
        anotoNulos(q, kTextosItem, AmparoItems.Count(), &m_textosConNulo);
        TEnterosGuardados* g = &it->enterosGuardados;
        it->YSAITEM = enteroGuardado(q, "item", g, &numeros);
        it->YSADenCom = texto(q, "DEN_COMERCIAL");
        it->YSADenCom1 = texto(q, "DEN_COMERCIAL_1");
        it->YSADenCom2 = texto(q, "DEN_COMERCIAL_2");
        it->YSADenCom3 = texto(q, "DEN_COMERCIAL_3");
        it->YSADenCom4 = texto(q, "DEN_COMERCIAL_4");
        it->YSaNCM = texto(q, "NCM");
        it->YSaCntUni = realGuardado(q, "CANTIDAD", &it->cantidadGuardada, &numeros);
        it->YSaTipUni = texto(q, "UNIDAD");
        it->YSaFobDol = realGuardado(q, "FOB", &it->fobGuardado, &numeros);
        it->YSaAnoMovSt = enteroGuardado(q, "ano", g, &numeros);
        it->YSaNroMovSt =
            realGuardado(q, "MOVIMIENTO", &it->movimientoGuardado, &numeros, Forma::Numero);
        it->YSaAcu = texto(q, "acuerdo1");
        it->YSaDepoMovSt = texto(q, "depo");
        it->YSAUNICOMER = enteroGuardado(q, "uc", g, &numeros);
        it->Saldo = it->YSaCntUni;
        it->Operacion = texto(q, "operacion");
        // The program's own flag: a stored value that is no number is no flag set.
        int numerado = static_cast<int>(leo_numero(q, "numerado", Forma::Entero, &numeros).entero);
        if (numerado == -1)
            numerado = YSaNroId > 0 ? 1 : 0;
        it->numerado = numerado == 1;
        const int orden = numeroEntero(q, "orden");
        porOrden.insert(orden, it);
        recuerdo_item(it, orden);
        q.Next();
    }
    q.SetActive(false);
    // Rows that share a position cannot be told apart by it: only a whole store rewrites them.
    if (porOrden.size() != AmparoItems.Count())
        m_leida.items.clear();
    m_leida.cambiosItems = AmparoItems.Cambios();
    // One query for the references of every item, rather than one per item.
    TQelQuery& d = *cons1;
    NumerosDeFila numerosDua = numerosDeDua();
    d.AbroPreparada(escrita(d,
                            [&] {
                                return QStringList{"select *," + numerosDua.columnas(d) +
                                                       " from AMP00007",
                                                   QStringLiteral("where codigo=?"),
                                                   QStringLiteral("order by orden, ordinal")};
                            }),
                    {code});
    while (!d.GetEof()) {
        if (TAmparoItem* it = porOrden.value(numeroEntero(d, "orden")))
            leoDua(d, it->Duas.Add(), &numerosDua);
        d.Next();
    }
    d.SetActive(false);
}

void TSolAmparo::CargoDuas(int, int orden, TAmparoItem* item) {
    necesito_conexion();
    TQelQuery& q = *cons1;
    NumerosDeFila numeros = numerosDeDua();
    q.Abro({"select *," + numeros.columnas(q) + " from AMP00007", "where codigo=" + entero(codigo),
            "and orden=" + entero(orden), QStringLiteral("order by ordinal")});
    while (!q.GetEof()) {
        leoDua(q, item->Duas.Add(), &numeros);
        q.Next();
    }
    q.SetActive(false);
}

void TSolAmparo::borro(int code) {
    necesito_conexion();
    const QString where = "where codigo=" + entero(code);
    DBTransaction t(m_db);
    std::optional<DBTransaction> tDepo;
    if (m_dbDepo != m_db)
        tDepo.emplace(m_dbDepo);
    try {
        compruebo_escritura(code, code == m_cargadaCodigo ? &m_cargada : nullptr);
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

void TSolAmparo::seteo_estado(int code, int state, const std::optional<TSolicitudLeida>& leida) {
    necesito_conexion();
    const QString sql = "update AMP00001 set estado=" + entero(state);
    try {
        DBTransaction t(m_db);
        compruebo_escritura(code, leida ? &*leida : nullptr);
        cons->Ejecuto({sql, "where codigo=" + entero(code)});
        t.commit();
    } catch (...) {
        cons->SetActive(false);
        throw;
    }
    if (code == m_cargadaCodigo && (!leida || m_cargada == *leida))
        m_cargada.estado = state;
}

int TSolAmparo::numero_nuevo_mensaje() {
    necesito_conexion();
    if (m_numeroReservado) {
        const int numero = *m_numeroReservado;
        m_numeroReservado.reset();
        return numero;
    }
    return repito_tras_conflicto(
        {m_db},
        [&] {
            try {
                return tomo_numero_de_mensaje();
            } catch (const EDatabaseError&) {
                cons->SetActive(false);
                throw;
            }
        },
        kNumeroAgotado);
}

int TSolAmparo::tomo_numero_para_despues() {
    necesito_conexion();
    try {
        return tomo_numero_de_mensaje();
    } catch (...) {
        cons->SetActive(false);
        throw;
    }
}

int TSolAmparo::tomo_numero_de_mensaje() {
    DBTransaction t(m_db);
    cons->AbroPreparada(
        {"select mensaje from AMP00005" + TDialectoSQL(cons->TDriver).paraActualizar()}, {});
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

QString TSolAmparo::fila_linea_error(int code, const TLineaError& l) const {
    const auto s = [this](const QString& v) { return cons->StrQuoted(v); };
    // The relay's type of a line may be longer than the column: it is kept up to its width.
    QString tipoGuardado = l.tipo.left(kAnchoTipoError);
    if (tipoGuardado.size() < l.tipo.size() && tipoGuardado.back().isHighSurrogate())
        tipoGuardado.chop(1);
    return "(" +
           QStringList{entero(code), entero(l.orden), s(tipoGuardado), entero(l.cod_error),
                       s(l.texto),   s(l.ayuda),      s(l.tipo_error), entero(l.linea)}
               .join(',') +
           ")";
}

void TSolAmparo::agrego_linea_error(const QString& table, int code, int orden, const QString& tipo,
                                    int cod_error, const QString& texto_, const QString& ayuda,
                                    const QString& tipo_error, int linea) {
    agrego_lineas_error(table, code, {{orden, tipo, cod_error, texto_, ayuda, tipo_error, linea}});
}

void TSolAmparo::agrego_lineas_error(const QString& table, int code,
                                     const QList<TLineaError>& lineas) {
    necesito_conexion();
    QStringList filas;
    for (const TLineaError& l : lineas)
        filas << fila_linea_error(code, l);
    insertoEnLotes(
        *cons, "insert into " + table + " (codigo,orden,tipo,error,texto,ayuda,tipo_error,linea)",
        filas);
}

void TSolAmparo::agrego_errores(int code, const QList<TLineaError>& errores,
                                const QList<TLineaError>& ayudas) {
    agrego_lineas_error(QStringLiteral("AMP00006"), code, errores);
    agrego_lineas_error(QStringLiteral("AMP00008"), code, ayudas);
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
    necesito_conexion();
    DBTransaction t(m_db);
    try {
        // The store of an answer deletes them under its claim, whose end it checks itself.
        if (!m_guardando || m_guardando->codigo != code)
            compruebo_escritura(code, nullptr);
    } catch (const ESolicitudEliminada&) {
        // Lines left by a request that is gone hold nobody's work: they go.
        cons->SetActive(false);
    } catch (...) {
        cons->SetActive(false);
        throw;
    }
    cons->Ejecuto({QStringLiteral("delete from AMP00006"), "where codigo=" + entero(code)});
    cons->Ejecuto({QStringLiteral("delete from AMP00008"), "where codigo=" + entero(code)});
    t.commit();
}

bool TSolAmparo::tiene_errores(int code) {
    necesito_conexion();
    cons->Abro({QStringLiteral("select count(*) from AMP00006"), "where codigo=" + entero(code)});
    const bool any = !cons->GetEof() && cons->GetFields().value(0).AsInteger() > 0;
    cons->SetActive(false);
    return any;
}

// ---- look-ups that the windows do not use ----------------------------------------------

QString TSolAmparo::doy_nombre(int code) {
    necesito_conexion();
    cons->Abro({QStringLiteral("select nombre from AMP00001"), "where codigo=" + entero(code)});
    const QString name = cons->GetEof() ? QString() : texto(*cons, "nombre");
    cons->SetActive(false);
    return name;
}

int TSolAmparo::doy_codigo_por_origen(const QString& numero) {
    necesito_conexion();
    cons->Abro({QStringLiteral("select codigo from AMP00001"),
                "where YSaCerOri=" + cons->StrQuoted(numero)});
    const int code = cons->GetEof() ? 0 : numeroEntero(*cons, "codigo");
    cons->SetActive(false);
    return code;
}

int TSolAmparo::doy_codigo_por_mensaje(const QString& mensaje) {
    necesito_conexion();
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

int TSolAmparo::doy_codigo_por_numero_dna(qint64 numero) {
    necesito_conexion();
    cons->Abro({QStringLiteral("select codigo from AMP00001"), "where YSaNroId=" + entero(numero)});
    const int code = cons->GetEof() ? 0 : numeroEntero(*cons, "codigo");
    cons->SetActive(false);
    return code;
}

bool TSolAmparo::amparo_numerado(int code) {
    necesito_conexion();
    cons->Abro({QStringLiteral("select YSaNroId from AMP00001"), "where codigo=" + entero(code)});
    const bool numbered = !cons->GetEof() && numeroLargo(*cons, "YSaNroId") > 0;
    cons->SetActive(false);
    return numbered;
}

int TSolAmparo::linea_del_amparo(int code, double movimiento, int ano) {
    necesito_conexion();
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

qint64 TSolAmparo::doy_numero_por_id(int code) {
    necesito_conexion();
    cons->Abro({QStringLiteral("select YSaNroId from AMP00001"), "where codigo = " + entero(code)});
    const qint64 number = cons->GetEof() ? 0 : numeroLargo(*cons, "YSaNroId");
    cons->SetActive(false);
    return number;
}
