// The documents of a cover request for the customs authority: the DAE document of the request,
// the image-change document and the row-set request document. They are written line by line
// by the document writer; building one takes a message number and never saves the request.
#include "DocumentoDAE.h"
#include "Funciones.h"
#include "Objetos.h"
#include "ReglasDeCampos.h"
#include "Reloj.h"
#include "dp_deposito.h"
#include "dp_linea.h"
#include "ob_Amparo.h"

#include <charconv>
#include <cmath>
#include <type_traits>

namespace {

using dae::Escape;

const QString kSinLugar = QStringLiteral("No se definió lugar");

// Fills the sender identity from the configuration row, read afresh for every document; the
// free-zone flag only when asked. False, after telling the user, when the table has no row.
bool leoControl(TQelQuery* consulta, TControl& c, bool conZonaFranca) {
    // A request made in memory only has no database to read the row from.
    if (!consulta)
        throw EDatabaseError(QString::fromUtf8(kSolicitudSinConexion));
    TQelQuery& q = *consulta;
    q.AbroPreparada({QStringLiteral("Select * from CARGA005")}, {});
    if (q.GetEof()) {
        q.SetActive(false);
        AvisoError(kSinLugar);
        return false;
    }
    c.tipo_doc = 4;
    c.nro_doc = q.FieldByName(QStringLiteral("ruc")).AsString();
    c.casilla = dae::mayusculasAscii(q.FieldByName(QStringLiteral("lugar")).AsString());
    if (conZonaFranca)
        c.zonaFranca = q.FieldByName(QStringLiteral("zonaFranca")).AsInteger() == 1;
    // The message counter runs in its own transaction: no result may stay open beside it.
    q.SetActive(false);
    return true;
}

// The header shared by the DAE and the image-change documents, up to the transaction number.
void cabeceraDAE(TDocumentoDAE& d, const TControl& c, const QString& nroTransaccion) {
    d.linea(QStringLiteral("<DAE xmlns=\"") + QLatin1String(kNamespaceDAE) + QStringLiteral("\">"));
    d.hoja("TipoDocumento", dae::entero(c.tipo_doc));
    d.texto("IdDocumento", c.nro_doc);
    d.hoja("FechaHoraDocumentoElectronico", dae::fechaHora(ahora()));
    d.hoja("CodigoIntercambio", QStringLiteral("WS_SOLAMP"));
    d.texto("NroTransaccion", nroTransaccion);
}

// The deposit of an item that carries none of its own: the configured deposit, taken as the
// deposit's code when it is a number and looked up by name in the deposit catalogue otherwise.
qint64 depositoConfigurado() {
    const QString deposito = _configuracion ? _configuracion->Deposito : QString();
    const QString t = deposito.trimmed();
    bool numero = !t.isEmpty() && t.size() <= 9;
    for (const QChar c : t)
        numero = numero && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (numero)
        return t.toLongLong();
    return _depositos ? _depositos->doy_codigo(deposito) : 0;
}

void duasDelItem(TDocumentoDAE& d, const TAmparoItem& it) {
    d.abro("DUAITEMSTOCKS");
    for (int j = 0; j < it.Duas.Count(); ++j) {
        const TAmparoItemDua* r = it.Duas.Get_Item(j);
        d.abro("DUAITEMSTOCK");
        d.hoja("DuaItemNro", dae::entero(j + 1));
        d.hoja("StkCODI_ADUAN", dae::ceros(r->aduana, 3));
        d.hoja("StkANO_PRESE", dae::ceros(r->Ano, 4));
        d.hoja("StkNUME_CORRE", dae::ceros(r->Numero, 6));
        d.hoja("StkNUME_SERIE", dae::ceros(r->Item, 4));
        d.cierro("DUAITEMSTOCK");
    }
    d.cierro("DUAITEMSTOCKS");
}

void facturaDAE(TDocumentoDAE& d, int i, const TAmparoFactura& f) {
    d.abro("FACTURA");
    d.hoja("NroItemFactura", dae::entero(i + 1));
    d.texto("NroFactura", f.YSaFacNro);
    d.hoja("FechaFactura", dae::fecha(f.YSaFacFec));
    d.hoja("ImagenFactura", dae::general(f.YSaFacIma));
    d.cierro("FACTURA");
}

// The document carries a bill's manifest (its number, deposit and arrival date) with every
// transport but the land ones.
bool llevaManifiesto(int tipo) {
    return tipo != 7 && tipo != 19;
}

void conocimientoDAE(TDocumentoDAE& d, int i, const TAmparoConocimiento& c) {
    const int tipo = c.YSaCoTpoTra;
    const bool mic = llevaManifiesto(tipo);
    d.abro("CONOCIMIENTO");
    d.hoja("NroItemConc", dae::entero(i + 1));
    d.hoja("TipoTransporteMIC", dae::entero(tipo));
    d.hojaSi(mic, "TipoMIC", dae::entero(c.YSaCoTpoMic));
    d.hojaSi(mic, "NroMIC", dae::texto(c.YSaCoNroMic));
    d.hojaSi(mic, "DepoMIC", dae::texto(c.YSaCoDep));
    d.hojaSi(mic, "FchArriboMIC", dae::fechaCompacta(c.YSACoFechArr));
    d.hojaSi(mic, "NroConcDNA", dae::entero(c.YSAConRoDna));
    d.hojaSi(tipo == 7, "MicTerrestre", dae::texto(c.YSACoMicTer));
    d.texto("NroConcOriginal", c.YSaCoOri);
    d.hoja("NroImagenConc", dae::general(c.YSaCoIma));
    if (c.NumeroDUA > 0) {
        d.hoja("AduanaDUA", dae::ceros(c.AduanaDUA, 3));
        d.hoja("AnoDUA", dae::entero(c.AnoDUA));
        d.hoja("NumeroDUA", dae::ceros(c.NumeroDUA, 6));
    }
    d.cierro("CONOCIMIENTO");
}

// A date as a message quotes it: the stored text that no date was read from, else the day.
QString citada(const QDate& d, const QString& guardada) {
    if (!guardada.isEmpty())
        return QLatin1Char('"') + guardada + QLatin1Char('"');
    return d.isValid() && d > fecha_cero() ? d.toString(QStringLiteral("dd/MM/yyyy"))
                                           : QStringLiteral("una fecha sin poner");
}

// Image and movement numbers as the save keeps them and the document writes them in plain
// digits: whole, at most 15 digits (a longer one would go out in exponent form).
bool numeroDelDocumento(double v) {
    return numero_guardable(v) && v >= 0;
}

// A message's piece: a text, or a function that writes it when the message is written.
template <typename T> QString enTexto(const T& t) {
    if constexpr (std::is_invocable_v<const T&>)
        return t();
    else
        return QString(t);
}

// A number as the document writes it, read back the way the authority reads it: correctly
// rounded, whatever the locale (QString::toDouble goes through the locale machinery, which
// costs several times the writing). 0 when no number is read.
double leido(const QString& escrito) {
    char digitos[64];
    qsizetype n = 0;
    for (const QChar ch : escrito) {
        if (ch == QLatin1Char(' ') && n == 0)
            continue;
        if (ch.unicode() > 0x7f || n == qsizetype(sizeof digitos))
            return 0;
        digitos[n++] = static_cast<char>(ch.unicode());
    }
    double v = 0;
    const auto r = std::from_chars(digitos, digitos + n, v);
    return r.ec == std::errc() && r.ptr == digitos + n ? v : 0;
}

} // namespace

QString TSolAmparo::entero_no_guardable(QString* guardado) const {
    QString campo;
    // A field's name is written only for the field found: the look is made for every field of
    // every item at each save and each send.
    const auto miro = [&](const TEnterosGuardados& g, const char* columna, const auto& que) {
        if (!campo.isEmpty() || g.vacio() || !g.tiene(columna))
            return;
        campo = que();
        *guardado = g.de(columna);
    };
    const auto nombrado = [](const char* que, const auto& de) {
        return [que, &de] { return QString::fromUtf8(que) + de(); };
    };
    miro(enterosGuardados, "YSaPaiEnEm",
         [] { return QStringLiteral("el país de la entidad emisora"); });
    miro(enterosGuardados, "YSaTipCons",
         [] { return QStringLiteral("el tipo de documento del consignatario"); });
    miro(enterosGuardados, "multimport",
         [] { return QStringLiteral("la marca de importaciones múltiples"); });
    miro(enterosGuardados, "sinStock",
         [] { return QStringLiteral("la marca de operativa sin stock"); });
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        const TAmparoItem* it = AmparoItems.Get_Item(i);
        const TEnterosGuardados& g = it->enterosGuardados;
        const auto del = [i] { return QStringLiteral(" del ítem %1").arg(i + 1); };
        miro(g, "item", nombrado("el número de ítem", del));
        miro(g, "ano", nombrado("el año del movimiento", del));
        miro(g, "uc", nombrado("la unidad comercial", del));
        for (int j = 0; j < it->Duas.Count(); ++j) {
            const TEnterosGuardados& dg = it->Duas.Get_Item(j)->enterosGuardados;
            const auto de = [&del, j] { return QStringLiteral(" del DUA %1").arg(j + 1) + del(); };
            miro(dg, "aduana", nombrado("la aduana", de));
            miro(dg, "ano", nombrado("el año", de));
            miro(dg, "numero", nombrado("el número", de));
            miro(dg, "item", nombrado("el ítem", de));
        }
    }
    for (int i = 0; i < Conocimientos.Count(); ++i) {
        const TEnterosGuardados& g = Conocimientos.get_item(i)->enterosGuardados;
        const auto del = [i] { return QStringLiteral(" del conocimiento %1").arg(i + 1); };
        miro(g, "tipo_transp", nombrado("el tipo de transporte", del));
        miro(g, "tipo_manif", nombrado("el tipo de manifiesto", del));
        miro(g, "conoc_dna", nombrado("el número de conocimiento de la DNA", del));
        miro(g, "numerodua", nombrado("el número del DUA", del));
        miro(g, "anodua", nombrado("el año del DUA", del));
        miro(g, "aduanadua", nombrado("la aduana del DUA", del));
    }
    return campo;
}

bool TSolAmparo::regla_incumplida(bool paraEnviar, QString* campo, QString* valor,
                                  QString* porque) const {
    // A field's name is written only for the field that fails, as entero_no_guardable does. A
    // field that holds a stored text its type could not hold is left to that check.
    const auto miro = [&](bool lleva, const TEnterosGuardados& g, const char* columna, qint64 v,
                          const QString& falla, const auto& que) {
        if (!lleva || falla.isEmpty() || g.tiene(columna))
            return false;
        *campo = que();
        *valor = QString::number(v);
        *porque = falla;
        return true;
    };
    const auto nombrado = [](const char* que, const auto& de) {
        return [que, &de] { return QString::fromUtf8(que) + de(); };
    };
    const QString op = operacionDNA();
    const bool alta = op == QLatin1String("A");
    const bool conNorma = alta || op == QLatin1String("S");
    if (paraEnviar && alta && YSaPaiEnEm > 0 &&
        miro(true, enterosGuardados, "YSaPaiEnEm", YSaPaiEnEm, regla::pais(YSaPaiEnEm),
             [] { return QStringLiteral("el país de la entidad emisora"); }))
        return true;
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        const TAmparoItem* it = AmparoItems.Get_Item(i);
        const TEnterosGuardados& g = it->enterosGuardados;
        // The save keeps an item as the editor left it (an imported one has no unit yet); the
        // send takes only what the item dialog takes.
        const bool va = !paraEnviar || ((alta || it->Operacion == op) && conNorma);
        const auto del = [i] { return QStringLiteral(" del ítem %1").arg(i + 1); };
        if (paraEnviar && va &&
            miro(true, g, "uc", it->YSAUNICOMER, regla::unidad_comercial(it->YSAUNICOMER),
                 nombrado("la unidad comercial", del)))
            return true;
        for (int j = 0; va && j < it->Duas.Count(); ++j) {
            const TAmparoItemDua* d = it->Duas.Get_Item(j);
            const TEnterosGuardados& dg = d->enterosGuardados;
            const auto de = [&del, j] { return QStringLiteral(" del DUA %1").arg(j + 1) + del(); };
            if (miro(true, dg, "aduana", d->aduana, regla::aduana(d->aduana),
                     nombrado("la aduana", de)) ||
                miro(true, dg, "ano", d->Ano, regla::ano_dua(d->Ano), nombrado("el año", de)) ||
                miro(true, dg, "numero", d->Numero, regla::mayor_que_cero(d->Numero),
                     nombrado("el número", de)) ||
                miro(true, dg, "item", d->Item, regla::mayor_que_cero(d->Item),
                     nombrado("el ítem", de)))
                return true;
        }
    }
    for (int i = 0; (alta || !paraEnviar) && i < Conocimientos.Count(); ++i) {
        const TAmparoConocimiento* c = Conocimientos.get_item(i);
        const TEnterosGuardados& g = c->enterosGuardados;
        const auto del = [i] { return QStringLiteral(" del conocimiento %1").arg(i + 1); };
        const bool dua = regla::conocimiento_con_dua(c->NumeroDUA, g.tiene("numerodua"));
        if (miro(true, g, "tipo_transp", c->YSaCoTpoTra, regla::tipo_transporte(c->YSaCoTpoTra),
                 nombrado("el tipo de transporte", del)) ||
            miro(dua, g, "numerodua", c->NumeroDUA, regla::mayor_que_cero(c->NumeroDUA),
                 nombrado("el número del DUA", del)) ||
            miro(dua, g, "aduanadua", c->AduanaDUA, regla::aduana(c->AduanaDUA),
                 nombrado("la aduana del DUA", del)) ||
            miro(dua, g, "anodua", c->AnoDUA, regla::ano_dua(c->AnoDUA),
                 nombrado("el año del DUA", del)))
            return true;
    }
    return false;
}

QString TSolAmparo::movimiento_sin_tipo_de_bulto() const {
    const QString op = operacionDNA();
    const bool alta = op == QLatin1String("A");
    // A removal carries no package type.
    if (!_linea || op == QLatin1String("D"))
        return {};
    QList<QPair<double, int>> movimientos;
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        const TAmparoItem* it = AmparoItems.Get_Item(i);
        // A movement number that is no number is refused by its own check.
        if ((alta || it->Operacion == op) && numero_guardable(it->YSaNroMovSt))
            movimientos << qMakePair(it->YSaNroMovSt, it->YSaAnoMovSt);
    }
    if (movimientos.isEmpty())
        return {};
    const QHash<QString, QString> tipos = _linea->doy_tipos_bulto(movimientos);
    m_tiposDeBulto.emplace(movimientos, tipos);
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        const TAmparoItem* it = AmparoItems.Get_Item(i);
        if ((alta || it->Operacion == op) && numero_guardable(it->YSaNroMovSt) &&
            tipos.value(__linea::clave_movimiento(it->YSaNroMovSt, it->YSaAnoMovSt)).isEmpty())
            return QStringLiteral("No se envió: el movimiento %1/%2 del ítem %3 no existe en el "
                                  "depósito o no tiene tipo de bulto, que el documento lleva")
                .arg(numero_citado(it->YSaNroMovSt))
                .arg(it->YSaAnoMovSt)
                .arg(i + 1);
    }
    return {};
}

QString TSolAmparo::impide_envio() const {
    QString falla;
    // Only the first check that fails is told, and its texts are written then: a request of
    // many items passes thousands of checks at each send, and writing what each one would say
    // cost more than the checks themselves. `que`, `valor` and `porque` are texts or functions
    // that give one.
    const auto compruebo = [&falla](bool bien, const auto& que, const auto& valor,
                                    const auto& porque) {
        if (bien || !falla.isEmpty())
            return;
        falla = QStringLiteral("No se envió: %1 es %2, que %3")
                    .arg(enTexto(que), enTexto(valor), enTexto(porque));
    };
    const auto fecha = [&compruebo](const QDate& d, const QString& guardada, const auto& que) {
        compruebo(
            d.isValid() && d > fecha_cero(), que, [&] { return citada(d, guardada); },
            "no es una fecha válida");
    };
    // An image or movement number: a text stored where it belongs is quoted as stored. The
    // dialogs take only numbers greater than 0 (`positivo`).
    const auto numero = [&compruebo](double v, const auto& que, const QString& guardado = QString(),
                                     bool positivo = false) {
        const auto valor = [&] { return real_citado(v, guardado); };
        compruebo(!(v < 0), que, valor, "es negativo");
        compruebo(numeroDelDocumento(v), que, valor, "no es un número entero de hasta 15 cifras");
        compruebo(!positivo || v > 0, que, valor, "no es mayor que 0");
    };
    const auto citado = [](double v) { return [v] { return numero_citado(v); }; };
    // Whether the fixed form with `decimales` fits `ancho`: below 10 to the power of the digits
    // left for the whole part, rounding included, it always does.
    const auto cabe = [&compruebo, &citado](double v, int ancho, int decimales, const auto& que) {
        const bool bien =
            std::isfinite(v) && (std::fabs(v) < std::pow(10.0, ancho - decimales - 3) ||
                                 dae::fijo(v, ancho, decimales).size() <= ancho);
        compruebo(bien, que, citado(v), "no cabe en su campo del documento");
    };
    const auto nombrado = [](const char* que, const auto& de) {
        return [que, &de] { return QString::fromUtf8(que) + de(); };
    };

    const QString op = operacionDNA();
    const bool alta = op == QLatin1String("A");
    if (const QString campo = campo_con_nulo(); !campo.isEmpty() && falla.isEmpty())
        falla = QStringLiteral("No se envió: %1 contiene un carácter nulo, que el documento no "
                               "puede llevar")
                    .arg(campo);
    fecha(YSaFecEmi, YSaFecEmiGuardada, QStringLiteral("la fecha de emisión del certificado"));
    const bool amparoGuardado = enterosGuardados.tiene("YSaNroId");
    const QString amparo = falla_numero_amparo(YSaNroId, enterosGuardados);
    compruebo(
        amparo.isEmpty(), "el número de amparo",
        [&] {
            return amparoGuardado ? guardado_citado(enterosGuardados.de("YSaNroId"))
                                  : QString::number(YSaNroId);
        },
        amparo);
    // A whole number that another system stored as a fraction, a word or past an integer would
    // go out as another number.
    QString guardado;
    const QString entero = entero_no_guardable(&guardado);
    compruebo(
        entero.isEmpty(), entero, [&] { return guardado_citado(guardado); },
        [&] { return falla_entero(guardado); });
    if (alta) {
        // What the editor asks for before it saves a request.
        const QList<QPair<const QString*, const char*>> llenos{
            {&nombre, "el nombre de la solicitud"},
            {&YSaNumCons, "el consignatario"},
            {&YSaCerOri, "el número del certificado de origen"},
            {&YSaNomEnEm, "el nombre de la entidad emisora"},
            {&YSaDirEnEm, "la dirección de la entidad emisora"},
            {&YSaCiuEnEm, "la ciudad de la entidad emisora"}};
        for (const auto& [texto, que] : llenos)
            if (texto->isEmpty() && falla.isEmpty())
                falla = QStringLiteral("No se envió: falta %1").arg(QString::fromUtf8(que));
        if (YSaPaiEnEm <= 0 && falla.isEmpty())
            falla = QStringLiteral("No se envió: falta el país de la entidad emisora");
        if (const QString porque = falla.isEmpty() ? regla::consignatario(YSaNumCons) : QString();
            !porque.isEmpty())
            falla = QStringLiteral("No se envió: el consignatario es %1, que %2")
                        .arg(QLatin1Char('"') + YSaNumCons + QLatin1Char('"'), porque);
        // The editor takes no image number but with the certificate's document code.
        numero(YSaNroIma, QStringLiteral("el número de imagen del certificado de origen"),
               YSaNroImaGuardada, certificadocodigodocumento.isEmpty());
        fecha(YSaFecIngre, YSaFecIngreGuardada,
              QStringLiteral("la fecha de ingreso de la mercadería a régimen suspensivo"));
    }
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        const TAmparoItem* it = AmparoItems.Get_Item(i);
        if (!alta && it->Operacion != op)
            continue;
        const auto del = [i] { return QStringLiteral(" del ítem %1").arg(i + 1); };
        const double c = it->YSaCntUni;
        // A quantity or an amount stored as no number would go out as 0.
        compruebo(
            !std::isnan(c), nombrado("la cantidad", del),
            [&] { return guardado_citado(it->cantidadGuardada); },
            [&] { return falla_real(it->cantidadGuardada); });
        compruebo(
            !std::isnan(it->YSaFobDol), nombrado("el valor FOB", del),
            [&] { return guardado_citado(it->fobGuardado); },
            [&] { return falla_real(it->fobGuardado); });
        cabe(c, 15, 3, nombrado("la cantidad", del));
        compruebo(!(c < 0), nombrado("la cantidad", del), citado(c), "es negativa");
        // The item dialog takes only a quantity greater than 0, and so must the document's; a
        // quantity with more decimals than the document's would go out as another.
        const QString cantidad = dae::fijo(c, 15, 3);
        const double llevada = leido(cantidad);
        compruebo(llevada > 0 && llevada == c, nombrado("la cantidad", del), citado(c), [&] {
            return c > 0 ? "el documento llevaría como " + cantidad.trimmed()
                         : QStringLiteral("no es mayor que 0");
        });
        cabe(it->YSaFobDol, 15, 2, nombrado("el valor FOB", del));
        if (!sinStock) {
            numero(it->YSaNroMovSt, nombrado("el número de movimiento", del),
                   it->movimientoGuardado, true);
            const QString ano = regla::mayor_que_cero(it->YSaAnoMovSt);
            compruebo(
                ano.isEmpty(), nombrado("el año del movimiento", del),
                [it] { return QString::number(it->YSaAnoMovSt); }, ano);
        }
    }
    // What the editor and its dialogs refuse, by the same rules.
    if (QString campo, valor, porque;
        falla.isEmpty() && regla_incumplida(true, &campo, &valor, &porque))
        falla = QStringLiteral("No se envió: %1 es %2, que %3").arg(campo, valor, porque);
    if (falla.isEmpty())
        falla = movimiento_sin_tipo_de_bulto();
    for (int i = 0; alta && i < Facturas.Count(); ++i) {
        const TAmparoFactura* f = Facturas.get_item(i);
        const auto de = [i] { return QStringLiteral(" de la factura %1").arg(i + 1); };
        compruebo(!f->YSaFacNro.isEmpty(), nombrado("el número", de), "\"\"",
                  "no es un número de factura");
        fecha(f->YSaFacFec, f->fechaGuardada, nombrado("la fecha", de));
        numero(f->YSaFacIma, nombrado("el número de imagen", de), f->imagenGuardada, true);
    }
    for (int i = 0; alta && i < Conocimientos.Count(); ++i) {
        const TAmparoConocimiento* c = Conocimientos.get_item(i);
        const auto del = [i] { return QStringLiteral(" del conocimiento %1").arg(i + 1); };
        // A bill's date is asked for only with some transports and carried by the document only
        // with others: a date never set goes out as such where the dialog does not ask for it,
        // but a stored text that is no date must not go out as one.
        compruebo(
            !llevaManifiesto(c->YSaCoTpoTra) ||
                (c->fechaGuardada.isEmpty() && !regla::conocimiento_pide_fecha(c->YSaCoTpoTra)) ||
                c->YSACoFechArr > fecha_cero(),
            nombrado("la fecha de arribo", del),
            [&] { return citada(c->YSACoFechArr, c->fechaGuardada); }, "no es una fecha válida");
        numero(c->YSaCoIma, nombrado("el número de imagen", del), c->imagenGuardada);
    }
    // Whatever the save refuses the send refuses too, by the save's own check, also in a field
    // the document does not carry: a request is posted only as it could be saved.
    if (falla.isEmpty()) {
        static const QString kNoSeGuarda = QStringLiteral("No se puede guardar la solicitud: ");
        if (const QString guardar = numero_no_guardable(); !guardar.isEmpty())
            falla = QStringLiteral("No se envió: ") +
                    (guardar.startsWith(kNoSeGuarda) ? guardar.mid(kNoSeGuarda.size()) : guardar);
    }
    return falla;
}

QString TSolAmparo::DAE() {
    YSaTipReg = operacionDNA();
    const QString op = YSaTipReg;
    // Read at every build: the office may change its identity between two documents.
    if (!leoControl(cons_depo.get(), Control, true))
        return {};
    Control.nro_mensaje = numero_nuevo_mensaje();

    const bool alta = op == QLatin1String("A");
    const bool conNorma = alta || op == QLatin1String("S");
    const bool detalle = op != QLatin1String("D");

    TDocumentoDAE d;
    cabeceraDAE(d, Control, Control.casilla + dae::ceros(Control.nro_mensaje, 10));
    d.abro("Objeto");
    d.texto("CertificadoOrigen", YSaCerOri);
    d.hoja("FechaEmision", dae::fecha(YSaFecEmi));
    d.hojaSi(alta, "NumeroImagen", dae::general(YSaNroIma));
    d.hojaSi(alta, "NombreEntidadEmisora", dae::texto(YSaNomEnEm, Escape::Referencias));
    d.hojaSi(alta, "DireccionEntidadEmisora", dae::texto(YSaDirEnEm, Escape::Referencias));
    d.hojaSi(alta, "CiudadEntidadEmisora", dae::texto(YSaCiuEnEm, Escape::Referencias));
    d.hojaSi(alta, "PaisEntidadEmisora", dae::ceros(YSaPaiEnEm, 3));
    d.hojaSi(alta, "IngresoRegimenSuspensivo", dae::fecha(YSaFecIngre));
    d.hojaSi(alta, "TipDocConsignatario", QStringLiteral("4"));
    d.hojaSi(alta, "NumDocConsignatario", dae::texto(YSaNumCons));
    d.hoja("TipoRegistro", op == QLatin1String("D") ? QStringLiteral("B")
                           : op.isEmpty()           ? QStringLiteral("S")
                                                    : dae::texto(op));
    d.hoja("NumeroSolAmp", dae::entero(YSaNroId));
    d.texto("EmailContacto", _configuracion ? _configuracion->Mail_Dna : QString());
    if (!certificadocodigodocumento.isEmpty() && !certificadonumerodocumento.isEmpty()) {
        d.texto("CertificadoCodigoDocumento", certificadocodigodocumento);
        d.texto("CertificadoNumeroDocumento", certificadonumerodocumento);
    }
    if (!acuerdonumero.isEmpty())
        d.texto("AcuerdoNumero", acuerdonumero);
    d.hoja("MultiplesImportaciones", MultiplesImportaciones ? QStringLiteral("S") : "N");
    d.hoja("OperativaSinStock", sinStock ? QStringLiteral("S") : "N");

    // The package types of the items' movements, read together rather than one by one.
    QHash<QString, QString> tiposBulto;
    if (detalle && _linea) {
        QList<QPair<double, int>> movimientos;
        for (int i = 0; i < AmparoItems.Count(); ++i) {
            const TAmparoItem* it = AmparoItems.Get_Item(i);
            if (alta || it->Operacion == op)
                movimientos << qMakePair(it->YSaNroMovSt, it->YSaAnoMovSt);
        }
        tiposBulto = m_tiposDeBulto && m_tiposDeBulto->first == movimientos
                         ? m_tiposDeBulto->second
                         : _linea->doy_tipos_bulto(movimientos);
    }
    m_tiposDeBulto.reset();

    d.abro("ITEMS");
    bool hayDepositoConfigurado = false;
    qint64 depositoPorDefecto = 0;
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        TAmparoItem* it = AmparoItems.Get_Item(i);
        if (!alta && it->Operacion != op)
            continue;
        d.abro("ITEM");
        d.hoja("NroItemSolAmp", dae::entero(it->YSAITEM));
        if (detalle) {
            d.texto("Partida", QString(it->YSaNCM).remove(QLatin1Char('.')));
            d.hoja("DenominacionComercial",
                   dae::descripcion({it->YSADenCom, it->YSADenCom1, it->YSADenCom2, it->YSADenCom3,
                                     it->YSADenCom4}));
            if (_linea)
                it->YSaTipUni =
                    tiposBulto.value(__linea::clave_movimiento(it->YSaNroMovSt, it->YSaAnoMovSt));
            d.texto("TipoUnidad", it->YSaTipUni);
        } else {
            d.vacia("Partida");
            d.vacia("DenominacionComercial");
            d.vacia("TipoUnidad");
        }
        d.hoja("Cantidad", dae::fijo(it->YSaCntUni, 15, 3));
        d.hoja("FOBDolares",
               Control.zonaFranca ? QStringLiteral("0") : dae::fijo(it->YSaFobDol, 15, 2));
        if (sinStock) {
            d.vacia("DepoMovimientoStock");
            d.vacia("AnoMovimientoStock");
            d.vacia("NumeMovimientoStock");
        } else {
            qint64 deposito = entero_al_comienzo(it->YSaDepoMovSt);
            if (deposito == 0) {
                if (!hayDepositoConfigurado) {
                    depositoPorDefecto = depositoConfigurado();
                    hayDepositoConfigurado = true;
                }
                deposito = depositoPorDefecto;
            }
            d.hoja("DepoMovimientoStock", dae::entero(deposito));
            d.hoja("AnoMovimientoStock", dae::entero(it->YSaAnoMovSt));
            d.hoja("NumeMovimientoStock", dae::fijo(it->YSaNroMovSt, 15, 0));
        }
        d.hojaSi(conNorma, "NormaOrigen", dae::texto(it->YSaAcu, Escape::Referencias));
        d.hojaSi(conNorma, "UnidadComercial", QLatin1Char(' ') + dae::ceros(it->YSAUNICOMER, 2));
        if (conNorma && it->Duas.Count() > 0)
            duasDelItem(d, *it);
        d.cierro("ITEM");
    }
    d.cierro("ITEMS");

    d.abro("FACTURAS");
    for (int i = 0; alta && i < Facturas.Count(); ++i)
        facturaDAE(d, i, *Facturas.get_item(i));
    d.cierro("FACTURAS");
    d.abro("CONOCIMIENTOS");
    for (int i = 0; alta && i < Conocimientos.Count(); ++i)
        conocimientoDAE(d, i, *Conocimientos.get_item(i));
    d.cierro("CONOCIMIENTOS");
    d.cierro("Objeto");
    d.cierro("DAE");
    return d.documento();
}

QString TSolAmparo::DAE_IMAGEN(qint64 imagenVieja, qint64 imagenNueva) {
    if (!leoControl(cons_depo.get(), Control, false))
        return {};
    Control.nro_mensaje = numero_nuevo_mensaje();

    TDocumentoDAE d;
    d.linea(QLatin1String(kDeclaracionIso));
    cabeceraDAE(d, Control,
                QLatin1Char('9') + Control.casilla + dae::ceros(Control.nro_mensaje, 9));
    d.abro("Objeto");
    d.texto("CertificadoOrigen", YSaCerOri);
    d.hoja("FechaEmision", dae::fecha(YSaFecEmi));
    d.hoja("NumeroImagen", dae::entero(imagenVieja));
    d.hoja("TipoRegistro", QStringLiteral("I"));
    d.hoja("NumeroSolAmp", dae::entero(YSaNroId));
    d.hoja("NumeroImagenNueva", dae::entero(imagenNueva));
    d.cierro("Objeto");
    d.cierro("DAE");
    return d.documento();
}

QStringList TSolAmparo::GetAsXml() {
    const bool conA = YSaTipReg == QLatin1String("A");
    const QString hoy = dae::fechaCompacta(ahora().date());
    const QString kUnidades = QStringLiteral("20071001");
    const bool conUnidad = conA ? hoy > kUnidades : hoy >= kUnidades;
    if (!leoControl(cons_depo.get(), Control, false))
        return {};
    Control.nro_mensaje = numero_nuevo_mensaje();

    TDocumentoDAE d;
    d.linea(QLatin1String(kDeclaracionIso));
    d.linea(QStringLiteral("<ROOT xmlns=\"") + QLatin1String(kNamespaceGIA) +
            QStringLiteral("\">"));
    d.abro("ROWSET_YCGSACTR");
    d.abro("ROW_YCGSACTR");
    d.hoja("YSATIPDOC", dae::entero(Control.tipo_doc));
    d.texto("YSANUMDOC", Control.nro_doc);
    d.texto("YSACAS", Control.casilla);
    d.hoja("YSANROMSG", dae::entero(Control.nro_mensaje));
    d.cierro("ROW_YCGSACTR");
    d.cierro("ROWSET_YCGSACTR");

    d.abro("ROWSET_YCGSOLAMP");
    d.abro("ROW_YCGSOLAMP");
    d.texto("YSACERORI", YSaCerOri);
    d.hoja("YSAFECEMI", dae::fecha(YSaFecEmi));
    d.hojaSi(conA, "YSANROIMA", dae::general(YSaNroIma));
    d.hojaSi(conA, "YSANOMENEM", dae::texto(YSaNomEnEm));
    d.hojaSi(conA, "YSADIRENEM", dae::texto(YSaDirEnEm));
    d.hojaSi(conA, "YSACIUENEM", dae::texto(YSaCiuEnEm));
    d.hojaSi(conA, "YSAPAIENEM", dae::ceros(YSaPaiEnEm, 3));
    d.hojaSi(conA, "YSAFECINGRE", dae::fecha(YSaFecIngre));
    d.hojaSi(conA, "YSATIPCONS", QStringLiteral("4"));
    d.hojaSi(conA, "YSANUMCONS", dae::texto(YSaNumCons));
    d.hoja("YSATIPREG",
           YSaTipReg == QLatin1String("D") ? QStringLiteral("B") : dae::texto(YSaTipReg));
    d.hoja("YSANROID", dae::entero(YSaNroId));

    d.abro("ROWSET_YCGSAITE");
    for (int i = 0; i < AmparoItems.Count(); ++i) {
        const TAmparoItem* it = AmparoItems.Get_Item(i);
        d.abro("ROW_YCGSAITE");
        d.hoja("YSAITEM", dae::entero(qint64(it->YSAITEM) + 1));
        d.hojaSi(conA, "YSANCM", dae::texto(QString(it->YSaNCM).remove(QLatin1Char('.')).left(8)));
        if (!conA)
            d.vacia("YSADENCOM");
        d.hojaSi(conA, "YSATIPUNI", dae::texto(it->YSaTipUni));
        d.hoja("YSACNTUNI", dae::fijo(it->YSaCntUni, 15, 3));
        d.hoja("YSAFOBDOL", ZonaFranca ? QStringLiteral("0") : dae::fijo(it->YSaFobDol, 15, 2));
        d.texto("YSADEPMOVST", it->YSaDepoMovSt);
        d.hoja("YSAANOMOVST", dae::entero(it->YSaAnoMovSt));
        d.hoja("YSANROMOVST", dae::fijo(it->YSaNroMovSt, 15, 0));
        d.hojaSi(conA, "YSAACU", dae::texto(it->YSaAcu));
        if (conUnidad)
            d.hojaSi(conA, "YSAUNICOMER", QLatin1Char(' ') + dae::ceros(it->YSAUNICOMER, 2));
        d.cierro("ROW_YCGSAITE");
    }
    d.cierro("ROWSET_YCGSAITE");

    d.abro("ROWSET_YCGSAFAC");
    for (int i = 0; conA && i < Facturas.Count(); ++i) {
        const TAmparoFactura* f = Facturas.get_item(i);
        d.abro("ROW_YCGSAFAC");
        d.hoja("YSAFACITE", dae::entero(i + 1));
        d.texto("YSAFACNRO", f->YSaFacNro);
        d.hoja("YSAFACFEC", dae::fecha(f->YSaFacFec));
        d.hoja("YSAFACIMA", dae::general(f->YSaFacIma));
        d.cierro("ROW_YCGSAFAC");
    }
    d.cierro("ROWSET_YCGSAFAC");

    d.abro("ROWSET_YCGSACON");
    for (int i = 0; conA && i < Conocimientos.Count(); ++i) {
        const TAmparoConocimiento* c = Conocimientos.get_item(i);
        const bool terrestre = c->YSaCoTpoTra == 7;
        d.abro("ROW_YCGSACON");
        d.hoja("YSACOITE", dae::entero(i + 1));
        d.hoja("YSACOTPOTRA", dae::entero(c->YSaCoTpoTra));
        d.hojaSi(!terrestre, "YSACOTPOMIC", dae::entero(c->YSaCoTpoMic));
        d.hojaSi(!terrestre, "YSACONROMIC", dae::texto(c->YSaCoNroMic));
        d.hojaSi(!terrestre, "YSACODEP", dae::texto(c->YSaCoDep));
        d.hojaSi(!terrestre, "YSACOFCHARR", dae::fechaCompacta(c->YSACoFechArr));
        d.hojaSi(!terrestre, "YSACONRODNA", dae::entero(c->YSAConRoDna));
        d.hojaSi(terrestre, "YSACOMICTER", dae::texto(c->YSACoMicTer));
        d.texto("YSACOORI", c->YSaCoOri);
        d.hoja("YSACOIMA", dae::general(c->YSaCoIma));
        d.cierro("ROW_YCGSACON");
    }
    d.cierro("ROWSET_YCGSACON");

    d.cierro("ROW_YCGSOLAMP");
    d.cierro("ROWSET_YCGSOLAMP");
    d.cierro("ROOT");
    return d.lineas();
}
