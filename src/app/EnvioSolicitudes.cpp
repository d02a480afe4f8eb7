#include "EnvioSolicitudes.h"

#include "ArchivoPrivado.h"
#include "DBobj.h"
#include "FirmadorXml.h"
#include "Funciones.h"
#include "Funciones_Xml.h"
#include "Registro.h"
#include "UtilSoapDNA.h"
#include "XmlDoc.h"
#include "dp_configuracion.h"
#include "ob_Amparo.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <limits>
#include <optional>

namespace {

const QString kAceptado = QStringLiteral("3811");
const QString kSinRespuestas = QStringLiteral("La respuesta no contiene Respuestas");

// Reads the answer text as a document: the message of a parse failure, or empty.
XmlDoc parseo_respuesta(const QString& respuesta, QString* error) {
    QString motivo;
    // The client read the answer's bytes as Latin-1: this gives the same bytes back.
    XmlDoc doc = XmlDoc::parse(respuesta.toLatin1(), &motivo);
    if (!doc)
        *error = QStringLiteral("La respuesta no es un documento XML válido") +
                 (motivo.isEmpty() ? QString() : QStringLiteral(": ") + motivo);
    return doc;
}

xmlNodePtr respuestas_de(const XmlDoc& doc) {
    return exactChild(doc.root(), QStringLiteral("Respuestas"));
}

// The customs number that the accepted elements of an answer give (the last NRO_SA of each,
// the last element deciding), 0 when none; whether any element was accepted.
int numero_aceptado(xmlNodePtr respuestas, bool* aceptada) {
    int numero = 0;
    *aceptada = false;
    for (xmlNodePtr e : XmlElementosHijos(respuestas)) {
        if (IXmlValorStr(e, QStringLiteral("Codigo")) != kAceptado)
            continue;
        *aceptada = true;
        int n = 0;
        for (xmlNodePtr ref : XmlElementosHijos(exactChild(e, QStringLiteral("Referencias"))))
            if (IXmlValorStr(ref, QStringLiteral("Codigo")).toUpper() == QLatin1String("NRO_SA"))
                n = static_cast<int>(entero_al_comienzo(IXmlValorStr(ref, QStringLiteral("Valor")),
                                                        std::numeric_limits<int>::max()));
        if (n > 0)
            numero = n;
    }
    return numero;
}

// An accepted answer is kept, owner-only, before anything of it is stored: when storing fails
// the authority has numbered the request and this file is what says so. The path, or empty
// when it could not be written (the reason in *error).
QString guardo_respuesta_aceptada(int codigo, const QString& texto, QString* error) {
    const QString carpeta = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                            QStringLiteral("/respuestas");
    const QString archivo =
        carpeta +
        QStringLiteral("/AMPARO_%1_%2.xml")
            .arg(codigo)
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz")));
    if (!privado::carpeta(carpeta, error) || !privado::escribo(archivo, texto.toLatin1(), error))
        return QString();
    return archivo;
}

class Cronometro {
public:
    explicit Cronometro(qint64& destino) : m_destino(destino) { m_t.start(); }
    ~Cronometro() { m_destino += m_t.nsecsElapsed(); }
    Cronometro(const Cronometro&) = delete;
    Cronometro& operator=(const Cronometro&) = delete;

private:
    qint64& m_destino;
    QElapsedTimer m_t;
};

} // namespace

// ---------------------------------------------------------------------------------------------

namespace captura {

QString carpeta() {
    // The user's own folder: documents and answers carry the office's data, and in a folder
    // that every account can write, a planted link would steer the writes elsewhere.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base =
        !runtime.isEmpty() && QFileInfo(runtime).isDir()
            ? runtime
            : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base + QStringLiteral("/Veltrano/amparo");
}

bool activa() {
    return QFile::exists(carpeta() + QStringLiteral("/ws.dat"));
}

void escribo(const QString& nombre, const QByteArray& bytes) {
    // A capture that cannot be written is a lost diagnostic, never a reason to stop a send.
    if (privado::carpeta(carpeta()))
        privado::escribo(carpeta() + QLatin1Char('/') + nombre, bytes);
}

void escribo_lineas(const QString& nombre, const QStringList& lineas) {
    QByteArray bytes;
    for (const QString& l : lineas)
        bytes += l.toLatin1() + "\r\n";
    escribo(nombre, bytes);
}

} // namespace captura

bool preparo_certificado(const TObjetosEnvio& o) {
    if (!o.cert->SerialNumber().isEmpty() || o.configuracion->usar_firmador_externo)
        return true;
    const QString nombre =
        Registro::readProgramString(QStringLiteral("CERT") + o.configuracion->Ruc);
    if (!o.cert->LoadByCommonName(nombre)) {
        const QString porque = o.cert->LoadError();
        AvisoError(QStringLiteral("No se encontro certificado Digital de ") + nombre +
                   (porque.isEmpty() ? QString() : QLatin1Char('\n') + porque));
        return false;
    }
    if (!o.cert->HasPrivateKey()) {
        AvisoError(QStringLiteral("Certificado no tiene clave privada"));
        return false;
    }
    o.signer->AssignX509Certificate(o.cert, true, false);
    o.signer->setAddX509Certificate(true);
    return true;
}

QString reemplazo_interrogacion(const QString& xml) {
    // Most documents carry no "?" but those of their XML declaration: nothing to rewrite.
    qsizetype desde = 0;
    if (xml.startsWith(QLatin1String("<?xml"))) {
        desde = xml.indexOf(QLatin1String("?>"));
        desde = desde < 0 ? xml.size() : desde + 2;
    }
    if (xml.indexOf(QLatin1Char('?'), desde) < 0)
        return xml;
    QString out;
    out.reserve(xml.size() + 64);
    XmlReescriboTexto(
        QStringView(xml),
        [](QStringView texto, QString& destino) {
            qsizetype desde = 0;
            for (qsizetype q; (q = texto.indexOf(QLatin1Char('?'), desde)) >= 0; desde = q + 1) {
                destino += texto.mid(desde, q - desde);
                destino += QLatin1String("&#63;");
            }
            destino += texto.mid(desde);
        },
        false, out);
    return out;
}

// ---------------------------------------------------------------------------------------------

TEnvioWS::TEnvioWS(const TObjetosEnvio& objetos)
    : armo_documento([](TSolAmparo& a) { return a.DAE(); }), o(objetos) {}

void TEnvioWS::comienzo() {
    m_errores = 0;
    m_captura = captura::activa();
}

TEnvioWS::Resultado TEnvioWS::envio(int codigo, bool otroDespues) {
    Resultado r;
    TSolAmparo& a = *o.amparo;
    QByteArray documento;
    {
        Cronometro c(m_tiempos.armado);
        if (!a.Cargo(codigo))
            return r;
        r.cargado = true;
        const QString texto = armo_documento(a);
        if (texto.isEmpty()) {
            r.fallo = true;
            r.mensaje = QStringLiteral("No se pudo armar el documento de la solicitud ") +
                        a.nombre + QStringLiteral(": falta la configuración de la empresa");
            return r;
        }
        documento = texto.toLatin1();
        if (m_captura)
            captura::escribo(QStringLiteral("DAEAMPAROORI.xml"), documento);
    }

    QStringList mensaje;
    try {
        const __configuracion& cfg = *o.configuracion;
        QString firmado;
        {
            Cronometro c(m_tiempos.firmado);
            firmado =
                cfg.usar_firmador_externo
                    ? o.signer->Firmador_extermo(cfg.Id_firmador_externo, cfg.Addr_firmador_externo,
                                                 QStringLiteral("Amparo"), documento)
                    : o.signer->SignXml(documento);
        }
        Cronometro c(m_tiempos.armado);
        mensaje << reemplazo_interrogacion(firmado);
        if (m_captura)
            captura::escribo_lineas(QStringLiteral("DAEAMPARO.xml"), mensaje);
    } catch (const ESignError& e) {
        r.fallo = true;
        r.mensaje = QStringLiteral("No se pudo firmar la solicitud ") + a.nombre +
                    QStringLiteral(": ") + e.message();
        return r;
    }

    XmlDoc respuesta;
    QString texto_respuesta;
    try {
        QString texto;
        {
            Cronometro c(m_tiempos.enviado);
            texto =
                o.soap->RequestSoapDna(QStringLiteral("AMPARO"), mensaje, o.configuracion->UserDna,
                                       o.configuracion->PassDna, false);
        }
        Cronometro c(m_tiempos.guardado);
        if (m_captura)
            captura::escribo_lineas(QStringLiteral("DAEAMPARORESP.xml"), {texto});
        QString error;
        texto_respuesta = texto;
        respuesta = parseo_respuesta(texto, &error);
        if (!respuesta) {
            r.fallo = true;
            r.mensaje = error;
            return r;
        }
    } catch (const EExchangeError& e) {
        r.fallo = true;
        r.mensaje = QStringLiteral("No se pudo enviar la solicitud ") + a.nombre +
                    QStringLiteral(": ") + e.message();
        return r;
    }

    Cronometro c(m_tiempos.guardado);
    if (!respuestas_de(respuesta)) {
        r.respuesta = kSinRespuestas;
        return r;
    }
    bool aceptada = false;
    const int numero = numero_aceptado(respuestas_de(respuesta), &aceptada);
    QString archivo;
    QString porque;
    if (aceptada)
        archivo = guardo_respuesta_aceptada(a.codigo, texto_respuesta, &porque);
    try {
        // The next number is kept only when this commit is the one that stores it.
        const bool propia = o.db && !o.db->InTransaction();
        std::optional<DBTransaction> t;
        if (o.db)
            t.emplace(o.db);
        int siguiente = 0;
        if (propia && otroDespues) {
            // Taken first, so that a counter that cannot be taken now costs nothing of the
            // outcome: the transaction starts over without it and the next document takes its
            // own number.
            try {
                siguiente = a.tomo_numero_para_despues();
            } catch (const EDatabaseError&) {
                t.reset();
                t.emplace(o.db);
            }
        }
        a.borro_errores(a.codigo);
        r.respuesta = interpreto(respuesta.root(), &r.nroAmparo);
        if (t)
            t->commit();
        if (siguiente > 0)
            a.reservo_numero_de_mensaje(siguiente);
    } catch (const EDatabaseError& e) {
        if (!aceptada)
            throw;
        QString m = QStringLiteral("La DNA aceptó la solicitud ") + a.nombre;
        if (numero > 0)
            m += QStringLiteral(" con el número de amparo %1").arg(numero);
        m += QStringLiteral(", pero no se pudo guardar: ") + e.message() + QLatin1Char('\n');
        m += archivo.isEmpty()
                 ? QStringLiteral("Tampoco se pudo guardar la respuesta: ") + porque
                 : QStringLiteral("La respuesta de la DNA quedó guardada en ") + archivo;
        throw EDatabaseError(m);
    }
    return r;
}

QString TEnvioWS::interpreto(xmlNodePtr raiz, int* nroAmparo) {
    TSolAmparo& a = *o.amparo;
    QString estado;
    m_guardadoConErrores = false;
    // The error and help lines of the whole answer go in together, after its last element.
    QList<TLineaError> errores;
    QList<TLineaError> ayudas;
    for (xmlNodePtr e : XmlElementosHijos(exactChild(raiz, QStringLiteral("Respuestas")))) {
        const QString codigo = IXmlValorStr(e, QStringLiteral("Codigo"));
        if (codigo.isEmpty())
            continue;
        if (codigo != kAceptado) {
            guardo_error(e, errores, ayudas);
            estado = QStringLiteral("Con Errores");
            continue;
        }
        const QList<xmlNodePtr> referencias =
            XmlElementosHijos(exactChild(e, QStringLiteral("Referencias")));
        if (referencias.isEmpty())
            continue;
        int numero = 0;
        for (xmlNodePtr ref : referencias) {
            if (IXmlValorStr(ref, QStringLiteral("Codigo")).toUpper() != QLatin1String("NRO_SA"))
                continue;
            const QString valor = IXmlValorStr(ref, QStringLiteral("Valor"));
            const qint64 leido = entero_al_comienzo(valor);
            // A number that the request cannot hold must not be stored cut down as success.
            if (leido > std::numeric_limits<int>::max())
                throw EProgramError(
                    QStringLiteral("La DNA numeró la solicitud %1 con %2, un número mayor que el "
                                   "que el programa puede guardar (%3); la respuesta no se guardó")
                        .arg(a.nombre, valor.trimmed())
                        .arg(std::numeric_limits<int>::max()));
            numero = static_cast<int>(std::max<qint64>(leido, std::numeric_limits<int>::min()));
        }
        if (numero > 0) {
            a.estado = 3;
            a.YSaTipReg.clear();
            a.YSaNroId = numero;
            a.numero_items();
            a.guardo_estado();
            m_guardadoConErrores = false;
            if (nroAmparo)
                *nroAmparo = numero;
            estado = QStringLiteral("Operación exitosa");
            continue;
        }
        bool desamparo = false;
        for (int i = 0; i < a.AmparoItems.Count(); ++i) {
            TAmparoItem* it = a.AmparoItems.Get_Item(i);
            if (it->Operacion == QLatin1String("D")) {
                it->Operacion.clear();
                it->numerado = false;
                desamparo = true;
            }
        }
        if (desamparo) {
            a.YSaTipReg.clear();
            // Nothing is left to send: a numbered request is numbered again, not "to send".
            if (a.YSaNroId > 0)
                a.estado = 3;
            a.guardo_estado();
            m_guardadoConErrores = false;
            estado = QStringLiteral("Movimiento desamparado correctamente");
        } else {
            a.estado = 0;
            a.YSaNroId = 0;
            a.YSaTipReg = QStringLiteral("A");
            a.guardo_estado();
            m_guardadoConErrores = false;
            estado = QStringLiteral("Eliminado correctamente");
        }
    }
    if (!errores.isEmpty() || !ayudas.isEmpty())
        a.agrego_errores(a.codigo, errores, ayudas);
    return estado;
}

void TEnvioWS::guardo_error(xmlNodePtr e, QList<TLineaError>& errores, QList<TLineaError>& ayudas) {
    TSolAmparo& a = *o.amparo;
    ++m_errores;
    const QString descripcion = IXmlValorStr(e, QStringLiteral("Descripcion"));
    const QString ayuda = IXmlValorStr(e, QStringLiteral("Ayuda"));
    const QString tipo = IXmlValorStr(e, QStringLiteral("Tipo"));
    const int codigo = IXmlValorInt(e, QStringLiteral("Codigo"));
    int linea = 0;
    if (xmlNodePtr refs = exactChild(e, QStringLiteral("Referencias"))) {
        const QList<xmlNodePtr> r = XmlElementosHijos(refs);
        if (!r.isEmpty())
            linea = IXmlValorInt(r.last(), QStringLiteral("Valor"));
    }
    a.estado = 4;
    if (!m_guardadoConErrores) {
        a.guardo_estado();
        m_guardadoConErrores = true;
    }
    QStringList textos = cortoString(descripcion, 200);
    // An error without description is still an error: it keeps one line.
    if (textos.isEmpty())
        textos << QString();
    for (const QString& t : std::as_const(textos))
        errores << TLineaError{m_errores, tipo, codigo, t, QString(), QStringLiteral("D"), linea};
    for (const QString& t : cortoString(ayuda, 200))
        ayudas << TLineaError{m_errores, tipo, codigo, QString(), t, QStringLiteral("A"), linea};
}

// ---------------------------------------------------------------------------------------------

TEnvioImagenWS::TEnvioImagenWS(const TObjetosEnvio& objetos)
    : armo_documento(
          [](TSolAmparo& a, int vieja, int nueva) { return a.DAE_IMAGEN(vieja, nueva); }),
      o(objetos) {}

void TEnvioImagenWS::comienzo() {
    m_captura = captura::activa();
}

TEnvioImagenWS::Resultado TEnvioImagenWS::envio(int imagenVieja, int imagenNueva) {
    Resultado r;
    TSolAmparo& a = *o.amparo;
    const QString texto = armo_documento(a, imagenVieja, imagenNueva);
    QString motivo;
    XmlDoc doc = XmlDoc::parse(texto.toLatin1(), &motivo);
    if (!doc) {
        r.estado = Resultado::Fallo;
        r.mensaje = QStringLiteral("No se pudo armar el documento de cambio de imagen") +
                    (motivo.isEmpty() ? QString() : QStringLiteral(": ") + motivo);
        return r;
    }
    QStringList mensaje;
    try {
        const __configuracion& cfg = *o.configuracion;
        mensaje << (cfg.usar_firmador_externo
                        ? o.signer->Firmador_extermo(cfg.Id_firmador_externo,
                                                     cfg.Addr_firmador_externo, texto)
                        : o.signer->SignXml(doc.doc()));
    } catch (const ESignError& e) {
        r.estado = Resultado::Fallo;
        r.mensaje = QStringLiteral("No se pudo firmar el cambio de imagen: ") + e.message();
        return r;
    }
    if (m_captura) {
        captura::escribo_lineas(QStringLiteral("DAEAMPARO.xml"), mensaje);
        if (Confirmacion(QStringLiteral("¿Quiere para el proceso?"))) {
            r.estado = Resultado::Detenido;
            return r;
        }
    }
    QString respuesta;
    try {
        respuesta =
            o.soap->RequestSoapDna(QStringLiteral("AMPARO"), mensaje, o.configuracion->UserDna,
                                   o.configuracion->PassDna, false);
    } catch (const EExchangeError& e) {
        r.estado = Resultado::Fallo;
        r.mensaje = QStringLiteral("No se pudo enviar el cambio de imagen: ") + e.message();
        return r;
    }
    if (m_captura)
        captura::escribo_lineas(QStringLiteral("DAEAMPARORESP.xml"), {respuesta});
    XmlDoc answer = parseo_respuesta(respuesta, &motivo);
    if (!answer) {
        r.estado = Resultado::Fallo;
        r.mensaje = motivo;
        return r;
    }
    xmlNodePtr lista = respuestas_de(answer);
    r.sinRespuestas = lista == nullptr;
    for (xmlNodePtr e : XmlElementosHijos(lista)) {
        Linea l;
        l.aceptada = IXmlValorStr(e, QStringLiteral("codigo")) == kAceptado;
        l.texto = IXmlValorStr(e, QStringLiteral("Descripcion")) + QStringLiteral(" | ") +
                  IXmlValorStr(e, QStringLiteral("ayuda"));
        r.lineas << l;
    }
    return r;
}
