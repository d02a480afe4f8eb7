/*
 * Reads and writes rows of CARGA001, each a stock movement keyed by number and year, and holds one
 * loaded row in the members of __linea. cargo fills the members through leo_registro. salvo writes
 * them all back in one transaction, together with the images and a balance recomputed by
 * doy_saldo. The smaller helpers read or update single columns without touching the loaded
 * members. Nearly every method uses the query cons and closes it with SetActive(false) before the
 * next statement; the invoicing columns are read and written only when tiene_factura is true.
 */
#include "dp_linea.h"

#include "DialectoSQL.h"
#include "Objetos.h"

#include <QMap>
#include <QSet>

namespace {

// Writes a single blank into an empty string in place and returns it, so the caller's member keeps
// the blank too and an empty text is stored as one space.
QString blancoSiVacio(QString& s) {
    if (s.isEmpty())
        s = QStringLiteral(" ");
    return s;
}

// Numeric flags are written as 1 or 0, unlike the letter flags that bool_literal produces.
QString unoCero(bool v) {
    return v ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

__linea::__linea(DBConn* db)
    : cons(db), cons1(db), cons2(db), cons_saldos(db), imagenes(db), m_db(db) {}

__linea::~__linea() = default;

// An unset date is stored as null.
QString __linea::fecha_literal(const QDateTime& d) const {
    if (!d.isValid())
        return QStringLiteral("null");
    return cons.fecha_sql(d);
}

// The flags of the row are one-letter texts; where the dialect has no truth literal the
// letters of the new-row insert are used.
QString __linea::bool_literal(bool v) const {
    const QString lit = cons.bool_sql(v);
    if (!lit.isEmpty())
        return lit;
    return v ? QStringLiteral("'T'") : QStringLiteral("'F'");
}

QString __linea::doy_tipo_bulto(double mov, int ano) {
    // Only the first row returned is used.
    cons.Abro({"select tipobulto from CARGA001 where movimiento=" + cons.FloatToStr(mov),
               "and ano_mov=" + QString::number(ano)});
    if (cons.GetEof())
        return {};
    return cons.FieldByName(QStringLiteral("tipobulto")).AsString();
}

// The key joins the number as TDialectoSQL::numero writes it, a slash and the year; for example,
// movement 1500 of 2023 becomes numero(1500) followed by "/2023". Callers must build their lookups
// with this same function to find entries.
QString __linea::clave_movimiento(double mov, int ano) {
    return TDialectoSQL::numero(mov) + QLatin1Char('/') + QString::number(ano);
}

QHash<QString, QString> __linea::doy_tipos_bulto(const QList<QPair<double, int>>& movimientos) {
    // Large enough that the statement overhead vanishes, small enough for any engine's limits.
    constexpr int kPorConsulta = 100;
    // The movements of each year, as one list that the key's index answers.
    QMap<int, QStringList> porAno;
    // pedidos drops a movement asked for twice, so each number appears at most once in its year's
    // in list.
    QSet<QPair<double, int>> pedidos;
    for (const auto& m : movimientos)
        if (!pedidos.contains(m)) {
            pedidos.insert(m);
            // Numbers are grouped by year because each statement filters on a single ano_mov.
            porAno[m.second] << cons.FloatToStr(m.first);
        }
    QHash<QString, QString> tipos;
    for (auto a = porAno.cbegin(); a != porAno.cend(); ++a)
        for (qsizetype from = 0; from < a.value().size(); from += kPorConsulta) {
            cons.Abro({QStringLiteral("select movimiento, tipobulto from CARGA001"),
                       "where ano_mov=" + QString::number(a.key()),
                       "and movimiento in (" + a.value().mid(from, kPorConsulta).join(',') + ")"});
            for (; !cons.GetEof(); cons.Next()) {
                // The key is rebuilt from the returned row, not from the request, so a requested
                // number with no row adds no entry.
                const QString clave = clave_movimiento(
                    cons.FieldByName(QStringLiteral("movimiento")).AsFloat(), a.key());
                // When a movement has more than one row, the first one returned wins.
                if (!tipos.contains(clave))
                    tipos.insert(clave, cons.FieldByName(QStringLiteral("tipobulto")).AsString());
            }
            // Each page closes cons before the next Abro reuses it.
            cons.SetActive(false);
        }
    return tipos;
}

bool __linea::seteo_tipo_bulto(double mov, int ano, const QString& bulto) {
    // The movement belongs to the warehouse system: a typing slip in the item dialog must not
    // leave a bare movement row behind.
    if (!existe(mov, ano)) {
        // existe left cons open on its select; it is closed here because no update follows.
        cons.SetActive(false);
        return false;
    }
    cons.Ejecuto({"update CARGA001 set tipobulto=" + cons.StrQuoted(bulto),
                  "where movimiento=" + cons.FloatToStr(mov),
                  "and ano_mov=" + QString::number(ano)});
    return true;
}

bool __linea::existe(double mov, int ano) {
    // Unlike cargo, year 0 gets no special case here: it matches only rows stored with year 0.
    cons.Abro({"select * from CARGA001 where movimiento=" + cons.FloatToStr(mov) +
               " and ano_mov=" + QString::number(ano)});
    return !cons.GetEof();
}

void __linea::set_estado(double mov, int ano, int nuevo) {
    // Only the one column changes; the loaded members of __linea keep their old values.
    cons.Ejecuto(
        {QStringLiteral("update CARGA001 set "), "estado=" + QString::number(nuevo),
         " where movimiento=" + cons.FloatToStr(mov) + " and ano_mov=" + QString::number(ano)});
    cons.SetActive(false);
}

void __linea::set_saldo(double mov, int ano, double nuevo) {
    // Only the one column changes, without loading the record or recomputing the balance from the
    // exits.
    cons.Ejecuto(
        {QStringLiteral("update CARGA001 set "), "saldo=" + cons.FloatToStr(nuevo),
         "where movimiento=" + cons.FloatToStr(mov) + " and ano_mov=" + QString::number(ano)});
    cons.SetActive(false);
}

void __linea::inicializar() {
    // cargo calls this first, so a movement that is not found leaves the reset defaults in these
    // fields rather than a previous record's values.
    padre.clear();
    bl.clear();
    conoc = 0;
    ReferenciaCli.clear();
    TipoMercaderia = 0;
    numero = 0;
    tipo_reg.clear();
    bruto = 0;
    tipobulto.clear();
    totalbulto = 0;
    CodParAR.clear();
    marcas.clear();
    descrip.clear();
    deposito.clear();
    movimiento = 0;
    salida = 0;
    mov_ref = 0;
    producto.clear();
    mercpeli.clear();
    sustpeli.clear();
    tipooper.clear();
    coddoccons.clear();
    nrodoccons.clear();
    consignatario.clear();
    endoso.clear();
    fecha_endoso = QDateTime();
    nroActaEmis = 0;
    textacta.clear();
    saldo = 0;
    saldo_frac = 0;
    estado = 0;
    depo_origen = 0;
    ano_mov = 0;
    ano_mov_ref = 0;
    usuario = 0;
    linea_padre = 0;
    numerado = false;
    tr_anp = false;
    numerado_anp = false;
    fecha = QDateTime();
    ing_terr_nac = QDateTime();
    ubicacion.clear();
    ot = 0;
    agente.clear();
    bultos_oper = 0;
    kilos_oper = 0;
    salida_anp = 0;
    activo = 0;
    desglose.clear();
    cliente.clear();
    ClienteFactMens.clear();
    facturada = false;
    tarifa = 0;
    cif = 0;
    area = 0;
    volumen = 0;
    prendado = 0;
    obs_prenda.clear();
    emp_prenda.clear();
    endosos = 0;
    consolidado = false;
    acta = false;
    bruto_acta = 0;
    bultos_acta = 0;
    tipo_bultos_acta.clear();
    carpeta = 0;
    Origen = 0;
    onu.clear();
    amparo = 0;
    condicion = 0;
    motivo_acta.clear();
    imagen.clear();
    rutUsuarioZF.clear();
    autoconsumible = false;
    TipoCarga = 0;
    propietario = 0;
    // Only the images in memory are dropped; the stored rows of CARGA103 stay as they are until
    // salvo.
    imagenes.Clear();
}

bool __linea::cargo(double mov, int ano, bool) {
    inicializar();
    // With a year of 0 or below, the year line is left out and the first row with that number is
    // taken, whatever its year.
    QStringList lines{"select * from CARGA001 where movimiento=" + cons.FloatToStr(mov)};
    if (ano > 0)
        lines << "and ano_mov=" + QString::number(ano);
    cons.Abro(lines);
    if (cons.GetEof()) {
        cons.SetActive(false);
        return false;
    }
    leo_registro();
    // salida_anp is not a column of the row; it is zeroed after each load.
    salida_anp = 0;
    cons.SetActive(false);
    return true;
}

// Every value is taken as stored: a record loaded and saved again leaves its row as it was.
void __linea::leo_registro() {
    // Readers of the current row of cons by column name, one per value type.
    auto s = [this](const char* c) { return cons.FieldByName(QLatin1String(c)).AsString(); };
    auto i = [this](const char* c) { return cons.FieldByName(QLatin1String(c)).AsInteger(); };
    auto r = [this](const char* c) { return cons.FieldByName(QLatin1String(c)).AsFloat(); };
    auto d = [this](const char* c) { return cons.FieldByName(QLatin1String(c)).AsDateTime(); };
    auto b = [this](const char* c) { return cons.FieldByName(QLatin1String(c)).AsBoolean(); };

    padre = s("padre");
    bl = s("bl");
    conoc = i("conoc");
    ReferenciaCli = s("ReferenciaCli");
    TipoMercaderia = i("TipoMercaderia");
    numero = i("numero");
    tipo_reg = s("tipo_reg");
    bruto = r("bruto");
    tipobulto = s("tipobulto");
    totalbulto = r("totalbulto");
    CodParAR = s("codparar");
    marcas = s("marcas");
    descrip = s("descrip");
    deposito = s("deposito");
    movimiento = r("movimiento");
    // salida is not read from the row; each load starts it at 0.
    salida = 0;
    mov_ref = r("mov_ref");
    producto = s("codproducto");
    mercpeli = s("mercpeli");
    sustpeli = s("sustpeli");
    tipooper = s("tipooper");
    coddoccons = s("coddoccons");
    nrodoccons = s("nrodoccons");
    consignatario = s("consignatario");
    endoso = s("endoso");
    fecha_endoso = d("fecha_endoso");
    nroActaEmis = r("nroActaEmis");
    textacta = s("textacta");
    saldo_frac = r("saldo_frac");
    estado = i("estado");
    depo_origen = i("depo_origen");
    ano_mov = i("ano_mov");
    ano_mov_ref = i("ano_mov_ref");
    usuario = i("usuario");
    linea_padre = i("linea_padre");
    numerado = b("numerado");
    tr_anp = b("tr_anp");
    numerado_anp = b("numerado_anp");
    fecha = d("fecha");
    ing_terr_nac = d("ingterr");
    ubicacion = s("ubicacion");
    ot = r("ot");
    id_operacion = s("id_operacion");
    agente = s("agente");
    bultos_oper = r("bultos_oper");
    kilos_oper = r("kilos_oper");
    activo = i("activo");
    desglose = s("desglose");
    cliente = s("cliente");
    ClienteFactMens = s("ClienteFactMens");
    // Without tiene_factura these members keep the defaults inicializar gave them.
    if (tiene_factura) {
        // facturada and consolidado count as true only for a stored 1, while acta is true for any
        // value other than 0.
        facturada = i("facturada") == 1;
        tarifa = i("tarifa");
        cif = r("cif");
        area = r("area");
        volumen = r("volumen");
        prendado = i("prendado");
        obs_prenda = s("obs_prenda");
        emp_prenda = s("emp_prenda");
        endosos = i("endosos");
        consolidado = i("consolidado") == 1;
        acta = i("acta") != 0;
    }
    revision = i("revision") == 1;
    bruto_acta = r("bruto_acta");
    bultos_acta = r("bultos_acta");
    tipo_bultos_acta = s("tipo_bultos_acta");
    Primer_Fecha_Facturacion = d("Primer_Fecha_Facturacion");
    fecha_ini_act = d("fecha_ini_act");
    carpeta = i("carpeta");
    Origen = i("Origen");
    onu = s("onu");
    amparo = i("amparo");
    condicion = i("condicion");
    observaciones = s("observaciones");
    habilitado = i("habilitado");
    env_cont = i("env_conten") == 1;
    motivo_acta = s("motivo_acta");
    imagen = s("imagen");
    rutUsuarioZF = s("rutusuariozf");
    autoconsumible = i("autoconsumible") == 1;
    TipoCarga = i("TipoCarga");
    propietario = i("propietario");
}

// The breakdown flag of the movement follows its consignee's: "S" when the consignee named
// in the record keeps a breakdown, "N" otherwise.
QString __linea::desglose_del_cliente() {
    // A consignee with no row in DUA00004 counts as having no breakdown.
    cons.Abro({"select desglose from DUA00004 where nombre=" + cons.StrQuoted(cliente)});
    const bool conDesglose =
        !cons.GetEof() && cons.FieldByName(QStringLiteral("desglose")).AsInteger() == 1;
    cons.SetActive(false);
    return conDesglose ? QStringLiteral("S") : QStringLiteral("N");
}

bool __linea::salvo() {
    // Every write below runs inside t, which is committed only at the end.
    DBTransaction t(m_db);
    // A stored "D" is kept; any other value, including empty, is replaced by the consignee's S or
    // N.
    if (desglose != QLatin1String("D"))
        desglose = desglose_del_cliente();
    blancoSiVacio(ubicacion);

    // The number is written with no decimals, so 1500.0 becomes "1500" and 1500.6 rounds to
    // "1501".
    const QString mov = QString::number(movimiento, 'f', 0);
    const QString clave = " where movimiento=" + mov + " and ano_mov=" + QString::number(ano_mov);

    cons.Abro({"select * from CARGA001 where movimiento=" + mov +
               " and ano_mov=" + QString::number(ano_mov)});
    // No row for this number and year means the record is new.
    const bool nueva = cons.GetEof();
    cons.SetActive(false);
    if (nueva) {
        const QString f = cons.StrQuoted(QStringLiteral("F"));
        // Only the key and the three letter flags are inserted here; the full update below fills
        // the rest of the row.
        cons.Ejecuto(
            {"insert into CARGA001 (movimiento,ano_mov,numerado,numerado_anp,tr_anp) values (" +
             mov + ',' + QString::number(ano_mov) + ',' + f + ',' + f + ',' + f + ')'});
        // A new row takes its fecha as the start date, while an existing row keeps the
        // fecha_ini_act it was loaded with.
        fecha_ini_act = fecha;
    }

    auto q = [this](const QString& v) { return cons.StrQuoted(v); };
    auto n = [this](double v) { return cons.FloatToStr(v); };
    auto e = [](int v) { return QString::number(v); };
    // Each column becomes " name=value,". From tipo_bultos_acta on, the fragments start with a
    // comma instead, so the list ends with no trailing comma before the where clause.
    auto col = [](const char* c, const QString& v) {
        return ' ' + QLatin1String(c) + '=' + v + ',';
    };

    QStringList u{QStringLiteral("update CARGA001 set ")};
    u << col("padre", q(padre)) << col("bl", q(bl)) << col("conoc", e(conoc))
      << col("ReferenciaCli", q(ReferenciaCli)) << col("TipoMercaderia", e(TipoMercaderia))
      << col("numero", e(numero)) << col("tipo_reg", q(tipo_reg)) << col("bruto", n(bruto))
      << col("tipobulto", q(tipobulto)) << col("totalbulto", n(totalbulto))
      << col("codparar", q(CodParAR)) << col("marcas", q(marcas)) << col("descrip", q(descrip))
      << col("deposito", q(deposito)) << col("mov_ref", n(mov_ref))
      << col("codproducto", q(producto)) << col("mercpeli", q(mercpeli))
      << col("sustpeli", q(sustpeli)) << col("tipooper", q(tipooper))
      << col("coddoccons", q(coddoccons)) << col("nrodoccons", q(nrodoccons))
      << col("consignatario", q(consignatario)) << col("endoso", q(endoso))
      << col("id_operacion", q(id_operacion));
    // These three flags go as 1 or 0, while numerado, tr_anp and numerado_anp go through
    // bool_literal.
    u << "revision=" + unoCero(revision) + ',' << "env_conten=" + unoCero(env_cont) + ','
      << "autoconsumible=" + unoCero(autoconsumible) + ',';
    u << col("rutusuariozf", q(rutUsuarioZF)) << col("fecha_endoso", fecha_literal(fecha_endoso))
      << col("nroActaEmis", n(nroActaEmis)) << col("textacta", q(textacta))
      << col("motivo_acta", q(motivo_acta)) << col("saldo", n(saldo))
      << col("saldo_frac", n(saldo_frac)) << col("estado", e(estado))
      << col("depo_origen", e(depo_origen)) << col("ano_mov_ref", e(ano_mov_ref))
      << col("usuario", e(usuario)) << col("condicion", e(condicion))
      << col("linea_padre", n(linea_padre)) << col("numerado", bool_literal(numerado))
      << col("tr_anp", bool_literal(tr_anp)) << col("numerado_anp", bool_literal(numerado_anp))
      << col("fecha", fecha_literal(fecha)) << col("fecha_ini_act", fecha_literal(fecha_ini_act))
      << col("ingterr", fecha_literal(ing_terr_nac)) << col("ubicacion", q(ubicacion))
      << col("observaciones", q(observaciones)) << col("onu", q(onu)) << col("ot", n(ot))
      << col("agente", q(agente)) << col("bultos_oper", n(bultos_oper)) << col("activo", e(activo))
      << col("habilitado", e(habilitado)) << col("kilos_oper", n(kilos_oper))
      << col("bruto_acta", n(bruto_acta)) << col("bultos_acta", n(bultos_acta))
      << col("propietario", e(propietario)) << col("tipoCarga", e(TipoCarga))
      << col("carpeta", e(carpeta)) << col("Origen", e(Origen));
    // blancoSiVacio also writes the blank into the members, so after salvo an empty cliente reads
    // as one space.
    u << " tipo_bultos_acta=" + q(blancoSiVacio(tipo_bultos_acta)) << ",desglose=" + q(desglose)
      << ",imagen=" + q(imagen) << ",cliente=" + q(blancoSiVacio(cliente))
      << ",ClienteFactMens=" + q(blancoSiVacio(ClienteFactMens));
    if (tiene_factura) {
        u << ",facturada=" + unoCero(facturada) << ",tarifa=" + e(tarifa) << ",cif=" + n(cif)
          << ",area=" + n(area) << ",volumen=" + n(volumen) << ",prendado=" + e(prendado)
          << ",obs_prenda=" + q(blancoSiVacio(obs_prenda))
          << ",emp_prenda=" + q(blancoSiVacio(emp_prenda)) << ",endosos=" + e(endosos)
          << ",consolidado=" + unoCero(consolidado) << ",acta=" + unoCero(acta);
    }
    u << clave;
    cons.Ejecuto(u);

    // The images are written before t commits.
    imagenes.salvo(movimiento, ano_mov);

    // The balance is computed after the update, from totalbulto as just set, and is stored by a
    // second update. For example, totalbulto 100 with 30 in exits and 20 in CARGA012 stores 50.
    saldo = autoconsumible ? 0 : doy_saldo(movimiento, 0, ano_mov);
    cons.Ejecuto({QStringLiteral("update CARGA001 set "), "saldo=" + n(saldo), clave});
    cons.SetActive(false);
    t.commit();
    return true;
}

// The result uses totalbulto and autoconsumible of the loaded record, not of the row for mov, so
// mov must be the loaded movement for the balance to match it.
double __linea::doy_saldo(double mov, double salidaNro, int ano) {
    const QString m = QString::number(mov, 'f', 0);
    const QString a = QString::number(ano);
    auto total = [this](const QStringList& lines) {
        cons.Abro(lines);
        const double v = cons.GetEof() ? 0 : cons.FieldByName(QStringLiteral("total")).AsFloat();
        cons.SetActive(false);
        return v;
    };
    // Exits numbered salidaNro are left out, so an exit being edited does not count against
    // itself; rows with activa 9 are left out too.
    const double salidas =
        total({"select sum(cantidad) as total from CARGA010 where movimiento=" + m +
                   " and ano_mov_ent=" + a + " and salida<>" + cons.FloatToStr(salidaNro),
               QStringLiteral("and activa<>9")});
    // CARGA012 is matched on entrada and ano_ent; rows with activo 9 are not counted.
    const double otras = total(
        {"select sum(cantidad) as total from CARGA012 where entrada=" + m + " and ano_ent=" + a,
         QStringLiteral("and activo<>9")});
    // An autoconsumible record always gets balance 0, even though both sums still run.
    if (autoconsumible)
        return 0;
    return totalbulto - (salidas + otras);
}
