// The lists that the request object fills for the windows: the request lists of the selector,
// the send window and the listing, and the stored error lines of one request.
#include "Funciones.h"
#include "LecturaDeNumeros.h"
#include "ListViewEx.h"
#include "ob_Amparo.h"

#include <QHash>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <cmath>
#include <vector>

namespace {

// The rows of a list repaint once, when the filler is done, whatever way it leaves.
class SinRepintar {
public:
    explicit SinRepintar(QWidget* w) : m_w(w), m_antes(w->updatesEnabled()) {
        m_w->setUpdatesEnabled(false);
    }
    ~SinRepintar() { m_w->setUpdatesEnabled(m_antes); }
    SinRepintar(const SinRepintar&) = delete;
    SinRepintar& operator=(const SinRepintar&) = delete;

private:
    QWidget* m_w;
    bool m_antes;
};

QString campo(const TQelQuery& q, const char* name) {
    return q.FieldByName(QLatin1String(name)).AsString();
}
int entero(const TQelQuery& q, const char* name) {
    return q.FieldByName(QLatin1String(name)).AsInteger();
}
qint64 largo(const TQelQuery& q, const char* name) {
    return q.FieldAsLargeInt(QLatin1String(name));
}

QString filtroNombre(const TQelQuery& q, const QString& filtro) {
    return "and nombre like " + q.StrQuoted('%' + filtro + '%');
}

QString alineado(const QString& s, int ancho) {
    return s.rightJustified(ancho, QLatin1Char(' '));
}

// A number of the listing as stored: a whole number in full, right-aligned in `ancho`; NULL as
// 0. Anything else kept in the column (`guardado`, as the engine says it is kept) is never read
// as the whole number its type would make of it, and is not aligned, so that the outputs take it
// as the text it is: a real number in its shortest exact form, a text as written (a NUL shown as
// <NUL>, in letters every font has), bytes as their literal.
QString numeroListado(const QVariant& valor, const TDialectoSQL::Guardado& guardado, int ancho) {
    switch (guardado.clase) {
    case TDialectoSQL::Guardado::Real:
        return numero_citado(guardado.real);
    case TDialectoSQL::Guardado::Texto:
        return QString::fromUtf8(guardado.bytes).replace(QChar(0), QLatin1String("<NUL>"));
    case TDialectoSQL::Guardado::Bytes:
        return QLatin1String("X'") + QString::fromLatin1(guardado.bytes.toHex().toUpper()) +
               QLatin1Char('\'');
    case TDialectoSQL::Guardado::Nada:
        break;
    }
    switch (valor.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = valor.toDouble();
        const QString t = numero_citado(v);
        return v == std::trunc(v) && std::fabs(v) < 1e21 ? alineado(t, ancho) : t;
    }
    case QMetaType::QString:
        return valor.toString();
    default:
        return alineado(QString::number(enteroDeValor(valor)), ancho);
    }
}

// A stored date "yyyyMMdd" as dd/MM/yyyy; the empty text when it is not a date. Put together
// by hand: the listing writes one per row.
QString fecha_ddmmyyyy(const QString& s) {
    if (s.size() < 8)
        return QString();
    int v[8];
    for (int i = 0; i < 8; ++i) {
        const char16_t c = s[i].unicode();
        if (c < '0' || c > '9')
            return QString();
        v[i] = c - '0';
    }
    const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    if (!QDate::isValid(y, v[4] * 10 + v[5], v[6] * 10 + v[7]))
        return QString();
    const QChar out[10] = {QChar(s[6]), QChar(s[7]),      QLatin1Char('/'), QChar(s[4]),
                           QChar(s[5]), QLatin1Char('/'), QChar(s[0]),      QChar(s[1]),
                           QChar(s[2]), QChar(s[3])};
    return QString(out, 10);
}

// A request row as the selector and the send window show it.
struct FilaSolicitud {
    int codigo = 0;
    QString nombre;
    QString cerOri;
    QString fecha;
    QString tipReg;
    int estado = 0;
    // The customs number as the one reader reads it: 0 when the column holds no whole number
    // in its exact form, shown then as stored.
    qint64 nroId = 0;
    QString nroIdMostrado;
    int mensaje = 0;
    TReclamo reclamo;
};

// The send window's lists show a request that another station claimed for posting.
bool conReclamos(int tipo) {
    return tipo == 9 || tipo == 1;
}

// The rows are read whole before anything else runs on the connection: the send list loads
// each request while it walks them.
std::vector<FilaSolicitud> leoSolicitudes(TQelQuery& q, const char* fecha, bool conMensaje,
                                          const QString& base = QString()) {
    std::vector<FilaSolicitud> out;
    lectura::NumerosDeFila numeros = lectura::numeros_de_lista();
    while (!q.GetEof()) {
        numeros.leo(q);
        FilaSolicitud f;
        f.codigo = entero(q, "codigo");
        f.nombre = campo(q, "nombre");
        f.cerOri = campo(q, "YSaCerOri");
        f.fecha = campo(q, fecha);
        f.tipReg = campo(q, "YSaTipReg");
        f.estado = static_cast<int>(
            lectura::leo_numero(q, "estado", lectura::Forma::Entero, &numeros).entero);
        const lectura::NumeroLeido nroId =
            lectura::leo_numero(q, "YSaNroId", lectura::Forma::Largo, &numeros);
        f.nroId = nroId.entero;
        f.nroIdMostrado = nroId.guardado.value_or(QString::number(nroId.entero));
        if (conMensaje)
            f.mensaje = entero(q, "mensaje"); // as the claim compares it
        if (q.FieldIndex(QLatin1String("enviando_por")) >= 0) {
            f.reclamo = {campo(q, "enviando_por").trimmed(),
                         campo(q, "enviando_quien").trimmed(),
                         largo(q, "enviando_desde"),
                         base,
                         f.codigo,
                         f.mensaje};
        }
        out.push_back(f);
        q.Next();
    }
    q.SetActive(false);
    return out;
}

// Pictures: 0 being prepared, 1 to send, 2 with errors, 3 numbered.
int dibujo(int estado, bool conErrores) {
    if (estado == 9)
        return 1;
    if (conErrores && estado == 4)
        return 2;
    return estado;
}

// The operation of each numbered request among those the conditions select, as
// operacionDNA gives it from the loaded request: its registration type, else the first item
// (in item order) with an operation other than "X". One statement for every request.
QHash<int, QString> operaciones(TSolAmparo& a, const std::vector<FilaSolicitud>& filas,
                                const QStringList& condiciones) {
    QHash<int, QString> out;
    bool hayItems = false;
    for (const FilaSolicitud& f : filas) {
        if (f.nroId == 0)
            continue;
        if (f.tipReg == QLatin1String("B"))
            out.insert(f.codigo, QStringLiteral("D"));
        else if (f.tipReg == QLatin1String("I"))
            out.insert(f.codigo, QStringLiteral("I"));
        else
            hayItems = true;
    }
    if (!hayItems)
        return out;
    TQelQuery& q = *a.cons1;
    // The engine leaves out only items without any operation; the rest is decided here.
    QStringList sql{QStringLiteral("select codigo, operacion from AMP00002"),
                    QStringLiteral("where codigo in (select codigo from AMP00001")};
    sql << condiciones << QStringLiteral("and YSaNroId<>0)")
        << QStringLiteral("and trim(operacion)<>''") << QStringLiteral("order by codigo, orden");
    q.Abro(sql);
    while (!q.GetEof()) {
        const int codigo = entero(q, "codigo");
        if (!out.contains(codigo)) {
            const QString op = campo(q, "operacion");
            if (op != QLatin1String("X") && !op.trimmed().isEmpty())
                out.insert(codigo, op.trimmed());
        }
        q.Next();
    }
    q.SetActive(false);
    return out;
}

// Rows of the selector and the send window. In mode 9 the kind of message comes from each
// request's operation, and the last request listed is left loaded in this object, as if each
// had been loaded in turn.
void lleno_lista(TSolAmparo& a, TListViewEx* l, int tipo, bool conErrores,
                 const QStringList& condiciones) {
    const std::vector<FilaSolicitud> filas =
        leoSolicitudes(*a.consListado, "YSaFecEmi", true, a.base());
    QHash<int, QString> ops;
    if (tipo == 9)
        ops = operaciones(a, filas, condiciones);
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(filas.size()));
    for (const FilaSolicitud& f : filas) {
        QString clase;
        if (tipo == 9) {
            if (f.nroId == 0 && f.nroIdMostrado == QLatin1String("0")) {
                clase = QStringLiteral("Amparo");
            } else {
                const QString op = ops.value(f.codigo);
                if (op == QLatin1String("D"))
                    clase = QStringLiteral("DesAmparo");
                else if (op == QLatin1String("S"))
                    clase = QStringLiteral("Agrega Mov.");
            }
        }
        const QString respuesta =
            f.reclamo.existe() ? protocolo::en_lista(f.reclamo, a.estacion()) : QString();
        TListItemEx* item = l->MakeItem(
            f.nombre,
            {f.cerOri, strYYYYMMDDtostr(f.fecha), clase, alineado(f.nroIdMostrado, 8), respuesta},
            f.codigo);
        l->setStateIndex(item, dibujo(f.estado, conErrores));
        TSolAmparo::recuerdo_en_lista(item, {f.estado, f.tipReg, f.nroId, f.mensaje});
        items.append(item);
    }
    l->addTopLevelItems(items);
    if (tipo == 9 && !filas.empty())
        a.Cargo(filas.back().codigo);
}

// The request lists' statement up to its first condition, narrowed by the kind of list: 9
// keeps the requests in state 9 and, whatever their state, those that a send of any run of
// this data folder holds (under any machine name it had, an image change's as well), so that
// a held request is always where a mark can end its claim; 2 the numbered ones. The message
// number read goes with each row, for a send to post only what the list showed.
QStringList consultaDeLista(TSolAmparo& a, const QString& donde, int tipo) {
    QString columnas = QStringLiteral(
        "select codigo,nombre,YSaCerOri,YSaFecEmi,estado,YSaNroId,YSaTipReg,mensaje");
    if (const QString n = lectura::numeros_de_lista().columnas(*a.consListado); !n.isEmpty())
        columnas += QLatin1Char(',') + n;
    if (conReclamos(tipo))
        columnas += QStringLiteral(",enviando_desde,enviando_por,enviando_quien");
    QStringList sql{columnas + QStringLiteral(" from AMP00001"), donde};
    if (tipo == 9) {
        QStringList condiciones{QStringLiteral("estado=9")};
        for (const QString& estacion : a.estacion().estaciones_de_la_carpeta())
            condiciones << "enviando_por like " +
                               a.consListado->StrQuoted(estacion + QStringLiteral(".%"));
        sql << "and (" + condiciones.join(QStringLiteral(" or ")) + QLatin1Char(')');
    }
    if (tipo == 2)
        sql << QStringLiteral("and YSaNroId>0");
    return sql;
}

} // namespace

namespace {
// Kept in column 0 beside the row's own values.
constexpr int kLeidaRole = Qt::UserRole + 30;
} // namespace

std::optional<TSolicitudLeida> TSolAmparo::leida_en_lista(const QTreeWidgetItem* row) {
    const QVariantList v = row->data(0, kLeidaRole).toList();
    if (v.size() != 4)
        return std::nullopt;
    return TSolicitudLeida{v[0].toInt(), v[1].toString(), v[2].toLongLong(), v[3].toInt()};
}

void TSolAmparo::recuerdo_en_lista(QTreeWidgetItem* row, const TSolicitudLeida& leida) {
    row->setData(0, kLeidaRole,
                 QVariantList{leida.estado, leida.YSaTipReg, leida.YSaNroId, leida.mensaje});
}

void TSolAmparo::cargo_lista(TListViewEx* l, int tipo, const QString& filtro) {
    necesito_conexion();
    SinRepintar sr(l);
    l->clear();
    TQelQuery& q = *consListado;
    QStringList sql = consultaDeLista(*this, QStringLiteral("where codigo>0"), tipo);
    if (!filtro.isEmpty())
        sql << filtroNombre(q, filtro);
    q.Abro(sql);
    lleno_lista(*this, l, tipo, true, sql.mid(1));
}

void TSolAmparo::cargo_lista(TListViewEx* l, int tipo, qint64 numero, const QString& nombre_,
                             const QString& desde, const QString& hasta) {
    necesito_conexion();
    SinRepintar sr(l);
    l->clear();
    TQelQuery& q = *consListado;
    QStringList sql = consultaDeLista(*this, QStringLiteral("where 1=1"), tipo);
    if (nombre_.isEmpty() && numero == 0)
        sql << "and YSaFecEmi >= " + q.StrQuoted(desde) << "and YSaFecEmi <= " + q.StrQuoted(hasta);
    if (!nombre_.isEmpty())
        sql << filtroNombre(q, nombre_);
    if (numero != 0)
        sql << "and YSaNroId = " + QString::number(numero);
    q.Abro(sql);
    lleno_lista(*this, l, tipo, false, sql.mid(1));
}

void TSolAmparo::listar_amparosNew(TListViewEx* lista, const QDateTime& fDesde,
                                   const QDateTime& fHasta, int estado_, const QString& filtro) {
    necesito_conexion();
    SinRepintar sr(lista);
    lista->clear();
    const QString desde = fDesde.toString(QStringLiteral("yyyyMMdd"));
    const QString hasta = fHasta.toString(QStringLiteral("yyyyMMdd"));
    TQelQuery& q = *cons;
    QString columnas =
        QStringLiteral("select codigo,nombre,ysacerori,ysafecingre,ysatipreg,ysanroid,estado");
    if (const QString n = lectura::numeros_de_lista().columnas(q); !n.isEmpty())
        columnas += QLatin1Char(',') + n;
    QStringList sql{columnas + QStringLiteral(" from AMP00001"),
                    "where ysafecingre>=" + q.StrQuoted(desde),
                    "and ysafecingre<=" + q.StrQuoted(hasta)};
    if (estado_ == 1)
        sql << QStringLiteral("and estado=3");
    else if (estado_ == 2)
        sql << QStringLiteral("and estado=9");
    else if (estado_ == 3)
        sql << QStringLiteral("and estado=4");
    if (!filtro.isEmpty())
        sql << filtroNombre(q, filtro);
    sql << QStringLiteral("order by ysafecingre DESC");
    q.Abro(sql);
    for (const FilaSolicitud& f : leoSolicitudes(q, "ysafecingre", false)) {
        TListItemEx* item = lista->AddItem(
            f.nombre, {f.cerOri, strYYYYMMDDtostr(f.fecha), f.tipReg, f.nroIdMostrado}, f.codigo);
        lista->setStateIndex(item, dibujo(f.estado, true));
    }
}

void TSolAmparo::listar_amparos(TListViewEx* lista, bool agrupado, int Numerados,
                                const QDateTime& desde, const QDateTime& hasta, int tipo) {
    necesito_conexion();
    SinRepintar sr(lista);
    lista->clear();
    TQelQuery& q = *cons;
    // The number columns that the rows show, and, where the engine keeps any value in any
    // column, how it keeps those of a row that are not whole numbers, in one more column.
    const QStringList numeros =
        agrupado ? QStringList{QStringLiteral("a.ysanroid")}
                 : QStringList{QStringLiteral("a.ysanroid"), QStringLiteral("i.movimiento"),
                               QStringLiteral("i.ano")};
    QString columnas = "a.nombre,a.ysacerori,a.ysafecingre,a.ysatipreg," + numeros.join(',');
    const QString guardados = q.Dialecto().comoSeGuardanSiNoSonEnteros(numeros);
    if (!guardados.isEmpty())
        columnas += ',' + guardados;
    // Only the columns that the rows show: a listing of many movements reads far less.
    QStringList sql{"select " + columnas + " from AMP00002 i, AMP00001 a",
                    QStringLiteral("where a.codigo=i.codigo"),
                    "and a.ysafecingre>=" + q.StrQuoted(desde.toString(QStringLiteral("yyyyMMdd"))),
                    "and a.ysafecingre<=" +
                        q.StrQuoted(hasta.toString(QStringLiteral("yyyyMMdd")))};
    if (Numerados == 0)
        sql << QStringLiteral("and a.ysanroid>0");
    else if (Numerados == 1)
        sql << QStringLiteral("and a.ysanroid=0");
    if (tipo == 0)
        sql << "and a.ysatipreg<>" + q.StrQuoted(QStringLiteral("D"));
    else if (tipo == 1)
        sql << "and a.ysatipreg=" + q.StrQuoted(QStringLiteral("D"));
    if (agrupado)
        sql << QStringLiteral("group by a.nombre,a.ysanroid,a.ysacerori,a.ysafecingre,a.ysatipreg");
    sql << QStringLiteral("order by a.nombre");
    q.Abro(sql);
    // The columns by their place in the statement: a listing may hold many rows.
    enum { kNombre, kCerOri, kFecIngre, kTipReg, kNroId, kMovimiento, kAno };
    const int kGuardados = guardados.isEmpty() ? -1 : kNroId + int(numeros.size());
    const QString desamparo = QStringLiteral("Desamparo");
    const QString amparo = QStringLiteral("Amparo");
    const QString guiones = QStringLiteral("--");
    while (!q.GetEof()) {
        const QList<QVariant>& v = q.CurrentValues();
        const QList<TDialectoSQL::Guardado> g =
            kGuardados < 0 || v[kGuardados].isNull()
                ? QList<TDialectoSQL::Guardado>()
                : TDialectoSQL::leoComoSeGuardan(v[kGuardados].toString());
        const auto numero = [&](int columna, int ancho) {
            const qsizetype i = columna - kNroId;
            return numeroListado(v[columna], i < g.size() ? g[i] : TDialectoSQL::Guardado(), ancho);
        };
        QString movimiento = guiones;
        QString ano = guiones;
        if (!agrupado) {
            movimiento = numero(kMovimiento, 15);
            ano = numero(kAno, 4);
        }
        lista->AddItem(textoDeValor(v[kNombre]),
                       {numero(kNroId, 8), textoDeValor(v[kCerOri]),
                        fecha_ddmmyyyy(textoDeValor(v[kFecIngre])), movimiento, ano,
                        textoDeValor(v[kTipReg]) == QLatin1String("D") ? desamparo : amparo});
        q.Next();
    }
    q.SetActive(false);
}

void TSolAmparo::cargo_errores_lista(int code, QTreeWidget* lista) {
    necesito_conexion();
    struct Error {
        int error = 0;
        QString texto;
        int orden = 0;
        int linea = 0;
    };
    const QString codigo_ = QString::number(code);
    cons->Abro({QStringLiteral("select * from AMP00006"), "where codigo=" + codigo_,
                QStringLiteral("order by linea, orden")});
    std::vector<Error> errores;
    while (!cons->GetEof()) {
        errores.push_back({entero(*cons, "error"), campo(*cons, "texto"), entero(*cons, "orden"),
                           entero(*cons, "linea")});
        cons->Next();
    }
    cons->SetActive(false);
    // Every piece of a description shows with the first help piece of the same answer element.
    for (const Error& e : errores) {
        cons1->Abro({QStringLiteral("select * from AMP00008"), "where codigo=" + codigo_,
                     "and orden=" + QString::number(e.orden),
                     QStringLiteral("order by linea, orden")});
        const QString ayuda = cons1->GetEof() ? QString() : campo(*cons1, "ayuda");
        cons1->SetActive(false);
        auto* item = new QTreeWidgetItem(lista);
        item->setText(0, QString::number(e.error));
        item->setText(1, e.texto);
        item->setText(2, ayuda);
        item->setText(3, e.linea > 0 ? QString::number(e.linea) : QString());
    }
}

void TSolAmparo::cargo_errores(int code, QPlainTextEdit* memo) {
    necesito_conexion();
    memo->clear();
    QStringList lineas;
    cons->Abro({QStringLiteral("select * from AMP00006"), "where codigo=" + QString::number(code),
                QStringLiteral("order by linea, orden")});
    QString descripcion;
    QString ayuda;
    int anterior = 0;
    const auto vuelco = [&] {
        lineas << "Descripcion: " + descripcion << "Ayuda: " + ayuda << QString();
    };
    while (!cons->GetEof()) {
        const int linea = entero(*cons, "linea");
        if (linea != anterior && (!descripcion.isEmpty() || !ayuda.isEmpty())) {
            vuelco();
            descripcion.clear();
            ayuda.clear();
        }
        anterior = linea;
        const QString tipo = campo(*cons, "tipo_error");
        if (tipo == QLatin1String("D"))
            descripcion += campo(*cons, "texto");
        else if (tipo == QLatin1String("A"))
            ayuda += campo(*cons, "ayuda");
        cons->Next();
    }
    cons->SetActive(false);
    vuelco();
    memo->setPlainText(lineas.join(QLatin1Char('\n')));
}
