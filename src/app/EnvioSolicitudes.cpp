#include "EnvioSolicitudes.h"

#include "ArchivoPrivado.h"
#include "CursorEspera.h"
#include "DBobj.h"
#include "FirmadorXml.h"
#include "Funciones.h"
#include "Funciones_Xml.h"
#include "Registro.h"
#include "ReintentoTrasConflicto.h"
#include "UtilSoapDNA.h"
#include "XmlDoc.h"
#include "dp_configuracion.h"
#include "ob_Amparo.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <libxml/parser.h>

namespace {

const QString kAceptado = QStringLiteral("3811");
const QString kSinRespuestas = QStringLiteral("La respuesta no contiene Respuestas");
// What a request is left with when its document may have reached the authority and no answer
// came back that could be read.
const QString kRetenida = QStringLiteral(
    "El documento pudo haber llegado a la DNA: la solicitud queda retenida por este envío. Cuando "
    "sepa que la DNA no la numeró, use \"Marcar como Alta\" o \"Marcar como Baja\" en la ventana "
    "de envío para enviarla de nuevo.");
// Tries to store an accepted answer when the connection is lost, and how long each waits for
// the database server to answer again.
constexpr int kIntentosDeGuardar = 3;
constexpr qint64 kEsperaServidorMs = 30000;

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
qint64 numero_aceptado(xmlNodePtr respuestas, bool* aceptada) {
    qint64 numero = 0;
    *aceptada = false;
    for (xmlNodePtr e : XmlElementosHijos(respuestas)) {
        if (IXmlValorStr(e, QStringLiteral("Codigo")) != kAceptado)
            continue;
        *aceptada = true;
        qint64 n = 0;
        for (xmlNodePtr ref : XmlElementosHijos(exactChild(e, QStringLiteral("Referencias"))))
            if (IXmlValorStr(ref, QStringLiteral("Codigo")).toUpper() == QLatin1String("NRO_SA"))
                n = entero_al_comienzo(IXmlValorStr(ref, QStringLiteral("Valor")));
        if (n > 0)
            numero = n;
    }
    return numero;
}

// An answer is kept, owner-only, before anything of it is stored: an accepted one always, since
// when storing fails the authority has numbered the request and this file is what says so;
// another one when its store fails, for the next try. The path, or empty when it could not be
// written (the reason in *error).
QString guardo_respuesta(int codigo, const QString& texto, QString* error) {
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

// Loads a request as its document was built from it: building the document gives the request
// the operation it carries, which an answer with errors keeps.
bool cargo_como_se_publico(TSolAmparo& a, int codigo) {
    if (!a.Cargo(codigo))
        return false;
    a.YSaTipReg = a.operacionDNA();
    return true;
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

// Runs the tasks given to it one at a time, in order, on a thread of its own. When it goes,
// the task running is waited for and those not started are dropped.
class HiloEnSerie {
public:
    HiloEnSerie() : m_hilo([this] { corro(); }) {}
    ~HiloEnSerie() {
        {
            std::lock_guard<std::mutex> l(m_m);
            m_fin = true;
            m_tareas.clear();
        }
        m_cv.notify_one();
        m_hilo.join();
    }
    HiloEnSerie(const HiloEnSerie&) = delete;
    HiloEnSerie& operator=(const HiloEnSerie&) = delete;

    template <class R> std::future<R> pongo(std::function<R()> f) {
        auto tarea = std::make_shared<std::packaged_task<R()>>(std::move(f));
        std::future<R> futuro = tarea->get_future();
        {
            std::lock_guard<std::mutex> l(m_m);
            m_tareas.push_back([tarea] { (*tarea)(); });
        }
        m_cv.notify_one();
        return futuro;
    }

private:
    void corro() {
        for (;;) {
            std::function<void()> tarea;
            {
                std::unique_lock<std::mutex> l(m_m);
                m_cv.wait(l, [this] { return m_fin || !m_tareas.empty(); });
                if (m_fin)
                    return;
                tarea = std::move(m_tareas.front());
                m_tareas.pop_front();
            }
            tarea();
        }
    }

    std::mutex m_m;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tareas;
    bool m_fin = false;
    std::thread m_hilo; // last: it starts once the rest is made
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
                   (porque.isEmpty() ? QString() : QLatin1Char('\n') + porque) + QLatin1Char('\n') +
                   TX509Certificate::ComoAgregar());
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

// What the signing of a document gives: the message to post, or why there is none.
struct TEnvioWS::Firmado {
    QStringList mensaje;
    QString error;
    qint64 firma = 0;       // nanoseconds of the signer's work
    qint64 reescritura = 0; // and of making the message of the signed document
};

// What the relay gave back, or why nothing came back, and what the answer says before
// anything of it is stored.
struct TEnvioWS::Respondido {
    QString texto;
    QString error;
    bool nadaEnviado = false; // with error: nothing of the message left the machine
    QStringList avisos;       // exchange copies that could not be kept
    qint64 intercambio = 0;
    XmlDoc doc;            // the answer read, when it is XML
    QString errorXml;      // otherwise why not
    bool aceptada = false; // some element accepted the request
    qint64 numero = 0;     // the customs number given
    QString archivo;       // where an accepted answer was kept
    QString porque;        // or why it could not be
    qint64 lectura = 0;
};

// One request on its way through a send.
struct TEnvioWS::Paso {
    qsizetype indice = -1;
    int codigo = 0;
    std::optional<TSolicitudLeida> leida;
    TSolAmparo* a = nullptr;
    Resultado r;
    QByteArray documento;
    QStringList mensaje;
    std::future<Firmado> firma;
    // The message number with which this send claimed the request (0: not claimed), the one
    // it held before, the claim's mark, and whether the document may have reached the relay.
    int reclamado = 0;
    int anterior = 0;
    QString marca;
    bool publicado = false;
    // The note that keeps this answer pending, when it comes from an earlier try.
    QString pendiente;
    // Requests just before this one that were not posted (not loaded, or found changed).
    QList<std::pair<qsizetype, Resultado>> antes;
};

TEnvioWS::TEnvioWS(const TObjetosEnvio& objetos)
    : armo_documento([](TSolAmparo& a) { return a.DAE(); }), o(objetos) {}

TEnvioWS::~TEnvioWS() = default;

void TEnvioWS::comienzo() {
    m_errores = 0;
    m_reclamadas.clear();
    m_captura = captura::activa();
}

void TEnvioWS::armo(Paso& p) {
    Cronometro c(m_tiempos.armado);
    TSolAmparo& a = *p.a;
    // The request is claimed before it is loaded, so that the document is built from what the
    // claim holds still: no other write lands on it until its answer is stored.
    std::optional<Prerreclamo> previo = std::exchange(m_prerreclamo, std::nullopt);
    if (previo && previo->codigo != p.codigo) {
        devuelvo(previo->codigo, previo->numero, previo->anterior);
        previo.reset();
    }
    if (previo) {
        // Claimed with the outcome of the request before.
        p.reclamado = previo->numero;
        p.anterior = previo->anterior;
    } else {
        if (m_reservado)
            a.reservo_numero_de_mensaje(std::exchange(m_reservado, std::nullopt));
        QString motivo;
        p.reclamado = a.reclamo_solicitud(p.codigo, p.leida, &p.anterior, &motivo);
        // A number taken ahead and not used by the claim goes to the next one.
        m_reservado = a.numero_reservado();
        a.reservo_numero_de_mensaje(std::nullopt);
        if (p.reclamado == 0) {
            // Gone since listed: passed over, as a request that does not load.
            if (motivo.isEmpty())
                return;
            p.r.cargado = true;
            p.r.cambiada = true;
            p.r.respuesta = motivo;
            return;
        }
        m_reclamadas.insert(p.codigo, p.reclamado);
    }
    p.marca = a.estacion().marca();
    if (!a.Cargo(p.codigo)) {
        devuelvo(p);
        return;
    }
    p.r.cargado = true;
    // A request holding a value its document cannot carry is not posted: its claim is given
    // back, its number kept for the next document.
    if (const QString impide = a.impide_envio(); !impide.isEmpty()) {
        const int numero = p.reclamado;
        devuelvo(p);
        if (p.reclamado == 0 && !m_reservado)
            m_reservado = numero;
        p.r.rechazada = true;
        p.r.respuesta = impide;
        return;
    }
    a.reservo_numero_de_mensaje(p.reclamado);
    const auto sobrante = qScopeGuard([&a] { a.reservo_numero_de_mensaje(std::nullopt); });
    QString texto;
    try {
        texto = armo_documento(a);
    } catch (...) {
        // A build that stops posts nothing: the claim goes back at once.
        devuelvo(p);
        throw;
    }
    if (texto.isEmpty()) {
        p.r.fallo = true;
        p.r.mensaje = QStringLiteral("No se pudo armar el documento de la solicitud ") + a.nombre +
                      QStringLiteral(": falta la configuración de la empresa");
        return;
    }
    p.documento = texto.toLatin1();
    if (m_captura)
        captura::escribo(QStringLiteral("DAEAMPAROORI.xml"), p.documento);
}

void TEnvioWS::devuelvo(Paso& p) noexcept {
    // A document that may have reached the relay keeps its claim until its answer is stored.
    if (p.reclamado == 0 || p.publicado)
        return;
    if (devuelvo(p.codigo, p.reclamado, p.anterior))
        p.reclamado = 0;
}

bool TEnvioWS::devuelvo(int codigo, int reclamado, int anterior) noexcept {
    try {
        o.amparo->devuelvo_reclamo(codigo, reclamado, anterior);
        m_reclamadas.remove(codigo);
        return true;
    } catch (...) {
        // The claim stands: another station finds the request changed and leaves it alone,
        // which is the safe side of a claim that could not be given back.
        return false;
    }
}

// Runs on any thread: it reads nothing but what it was given, and shows nothing.
std::function<TEnvioWS::Firmado()> TEnvioWS::firma_de(const QByteArray& documento) const {
    const __configuracion& cfg = *o.configuracion;
    return [signer = o.signer, externo = cfg.usar_firmador_externo, id = cfg.Id_firmador_externo,
            direccion = cfg.Addr_firmador_externo, documento] {
        Firmado f;
        QElapsedTimer t;
        t.start();
        QString firmado;
        try {
            firmado = externo ? signer->Firmador_extermo(id, direccion, QStringLiteral("Amparo"),
                                                         documento)
                              : signer->SignXml(documento);
        } catch (const ESignError& e) {
            f.error = e.message();
            return f;
        }
        f.firma = t.nsecsElapsed();
        t.restart();
        f.mensaje << reemplazo_interrogacion(firmado);
        f.reescritura = t.nsecsElapsed();
        return f;
    };
}

bool TEnvioWS::recibo_firma(Paso& p, Firmado f) {
    m_tiempos.firmado += f.firma;
    m_tiempos.armado += f.reescritura;
    if (!f.error.isEmpty()) {
        p.r.fallo = true;
        p.r.mensaje = QStringLiteral("No se pudo firmar la solicitud ") + p.a->nombre +
                      QStringLiteral(": ") + f.error;
        return false;
    }
    p.mensaje = std::move(f.mensaje);
    if (m_captura)
        captura::escribo_lineas(QStringLiteral("DAEAMPARO.xml"), p.mensaje);
    return true;
}

// Runs on any thread: the exchange, its copies, and the reading of the answer, up to the
// keeping of an accepted one; the windows and the database are left to the caller.
std::function<TEnvioWS::Respondido()> TEnvioWS::intercambio_de(const Paso& p) const {
    return [soap = o.soap, mensaje = p.mensaje, usuario = o.configuracion->UserDna,
            clave = o.configuracion->PassDna, codigo = p.a->codigo] {
        Respondido rr;
        QElapsedTimer t;
        t.start();
        try {
            QString aviso;
            const TSoapDNA::Peticion peticion = soap->PreparoPeticion(
                QStringLiteral("AMPARO"), mensaje, usuario, clave, false, &aviso);
            if (!aviso.isEmpty())
                rr.avisos << std::exchange(aviso, {});
            rr.texto = soap->IntercambioRelay(peticion);
            soap->TerminoPeticion(peticion, rr.texto, &aviso);
            if (!aviso.isEmpty())
                rr.avisos << aviso;
        } catch (const EExchangeError& e) {
            rr.error = e.message();
            rr.nadaEnviado = e.nadaEnviado();
        }
        rr.intercambio = t.nsecsElapsed();
        if (!rr.error.isEmpty())
            return rr;
        t.restart();
        rr.doc = parseo_respuesta(rr.texto, &rr.errorXml);
        if (rr.doc && respuestas_de(rr.doc)) {
            rr.numero = numero_aceptado(respuestas_de(rr.doc), &rr.aceptada);
            if (rr.aceptada)
                rr.archivo = guardo_respuesta(codigo, rr.texto, &rr.porque);
        }
        rr.lectura = t.nsecsElapsed();
        return rr;
    };
}

void TEnvioWS::concluyo(Paso& p, Respondido rr, bool otroDespues, const Solicitud* despues) {
    TSolAmparo& a = *p.a;
    Resultado& r = p.r;
    m_tiempos.enviado += rr.intercambio;
    m_tiempos.guardado += rr.lectura;
    for (const QString& aviso : std::as_const(rr.avisos))
        AvisoError(aviso);
    if (!rr.error.isEmpty()) {
        r.fallo = true;
        r.mensaje = QStringLiteral("No se pudo enviar la solicitud ") + a.nombre +
                    QStringLiteral(": ") + rr.error;
        if (rr.nadaEnviado) {
            // Nothing reached the relay: the request is free to be sent again at once.
            p.publicado = false;
            devuelvo(p);
        } else {
            r.mensaje += QLatin1Char('\n') + kRetenida;
        }
        return;
    }

    Cronometro c(m_tiempos.guardado);
    if (m_captura)
        captura::escribo_lineas(QStringLiteral("DAEAMPARORESP.xml"), {rr.texto});
    if (!rr.doc) {
        r.fallo = true;
        r.mensaje = rr.errorXml + QLatin1Char('\n') + kRetenida;
        return;
    }
    guardo(p, rr, otroDespues, despues);
}

void TEnvioWS::guardo(Paso& p, const Respondido& rr, bool otroDespues, const Solicitud* despues) {
    TSolAmparo& a = *p.a;
    Resultado& r = p.r;
    const bool aceptada = rr.aceptada;
    const qint64 numero = rr.numero;
    QString archivo = rr.archivo;
    QString porque = rr.porque;
    const auto numerada = [&] {
        QString m = QStringLiteral("La DNA aceptó la solicitud ") + a.nombre;
        if (numero > 0)
            m += QStringLiteral(" con el número de amparo %1").arg(numero);
        return m;
    };
    const auto dondeQuedo = [&] {
        return archivo.isEmpty()
                   ? QStringLiteral("Tampoco se pudo guardar la respuesta: ") + porque
                   : QStringLiteral("La respuesta de la DNA quedó guardada en ") + archivo;
    };
    // The answer is noted pending before its store begins: a run that stops half-way leaves
    // it to the next, which stores it before anything else.
    protocolo::TPendiente pendiente{
        QString(), o.db ? o.db->Alias : QString(), p.codigo, p.reclamado, p.marca, archivo};
    bool anotada = !p.pendiente.isEmpty();
    if (anotada)
        pendiente.archivo = p.pendiente;
    else if (aceptada && !archivo.isEmpty() && p.reclamado != 0)
        anotada = protocolo::anoto(pendiente, a.estacion(), &porque);
    // Whatever ends the store, the object no longer writes under the claim; an answer that
    // cannot be read as an outcome goes up as it is, its request held by the claim.
    const auto fin = qScopeGuard([&a] { a.fin_del_guardado(); });
    QString falla;
    for (int intento = 1;; ++intento) {
        try {
            // A try after a failure starts again from the stored request: nothing of the
            // try before was stored, or all of it was (which the claim tells).
            if (intento > 1 && !cargo_como_se_publico(a, p.codigo))
                throw ESolicitudEliminada(p.codigo);
            if (antes_de_guardar)
                antes_de_guardar(p.codigo);
            // A try after one that failed, or a store left by an earlier one, reads the claim
            // first: that try's outcome may have landed.
            const TSolAmparo::EstadoDelReclamo estado = guardo_resultado(
                p, rr, intento == 1 && otroDespues, intento == 1 ? despues : nullptr,
                intento > 1 || !p.pendiente.isEmpty());
            if (estado == TSolAmparo::EstadoDelReclamo::Ajeno) {
                r.fallo = true;
                r.mensaje = QStringLiteral("La respuesta de la DNA a la solicitud %1 no se guardó: "
                                           "su envío se dio por terminado con \"Marcar como Alta\" "
                                           "o \"Marcar como Baja\" antes de guardarla.")
                                .arg(a.nombre) +
                            (archivo.isEmpty() ? QString() : QLatin1Char('\n') + dondeQuedo());
                if (anotada)
                    protocolo::quito(pendiente);
                return;
            }
            if (estado == TSolAmparo::EstadoDelReclamo::YaGuardado) {
                // An earlier try committed it and lost the word of it: nothing more changes.
                a.Cargo(p.codigo);
                if (numero > 0) {
                    r.nroAmparo = numero;
                    r.respuesta = QStringLiteral("Operación exitosa");
                } else {
                    r.respuesta = QStringLiteral("La respuesta ya estaba guardada");
                }
            }
            r.leida = a.como_se_cargo();
            if (anotada)
                protocolo::quito(pendiente);
            return;
        } catch (const ESolicitudEliminada& e) {
            // Deleted behind the claim's back (outside the program): nothing to store it in.
            r.respuesta = aceptada
                              ? numerada() +
                                    QStringLiteral(", pero fue eliminada y no se guardó nada. ") +
                                    dondeQuedo()
                              : e.message();
            if (anotada)
                protocolo::quito(pendiente);
            return;
        } catch (const ESolicitudCambiada&) {
            // A first try found that its claim no longer stood: the next reads the claim.
            if (intento < kIntentosDeGuardar)
                continue;
            throw;
        } catch (const EDatabaseError& e) {
            falla = e.message();
            // Started over as every save is: after the server stopped it to break a deadlock
            // or a lock wait, or once the lost connection is back.
            if (dynamic_cast<const EConexionPerdida*>(&e)) {
                if (intento < kIntentosDeGuardar && espero_servidor(p))
                    continue;
            } else if (conflicto::esConflicto(o.db, e) && intento < conflicto::kIntentos) {
                conflicto::espero(intento);
                continue;
            }
        }
        break;
    }
    // Not stored: the answer stays pending on this station, and the claim with it.
    if (!anotada && archivo.isEmpty())
        archivo = guardo_respuesta(p.codigo, rr.texto, &porque);
    if (!anotada && !archivo.isEmpty()) {
        pendiente.respuesta = archivo;
        anotada = protocolo::anoto(pendiente, a.estacion(), &porque);
    }
    r.fallo = true;
    r.sinGuardar = true;
    r.mensaje =
        (aceptada ? numerada() : QStringLiteral("La DNA respondió a la solicitud ") + a.nombre) +
        QStringLiteral(", pero no se pudo guardar: ") + falla + QLatin1Char('\n') + dondeQuedo() +
        QLatin1Char('\n') +
        (anotada ? QStringLiteral("Se guardará en la base de datos antes del próximo envío "
                                  "o al iniciar el programa. No la envíe de nuevo.")
                 : QStringLiteral("No se pudo dejar pendiente: ") + porque +
                       QStringLiteral(". No la envíe de nuevo."));
}

bool TEnvioWS::espero_servidor(const Paso& p) {
    if (!o.db)
        return false;
    if (espera_servidor)
        espera_servidor(p.codigo,
                        QStringLiteral("Se perdió la conexión con la base de datos al guardar la "
                                       "respuesta de la DNA a la solicitud %1; se espera al "
                                       "servidor para guardarla de nuevo")
                            .arg(p.a->nombre));
    QElapsedTimer t;
    t.start();
    while (!o.db->IsConnected()) {
        if (t.elapsed() > kEsperaServidorMs)
            return false;
        QThread::msleep(500);
        o.db->Reabro();
    }
    return true;
}

TSolAmparo::EstadoDelReclamo TEnvioWS::guardo_resultado(Paso& p, const Respondido& rr,
                                                        bool otroDespues, const Solicitud* despues,
                                                        bool leo) {
    TSolAmparo& a = *p.a;
    Resultado& r = p.r;
    // The next number is kept only when this commit is the one that stores it.
    const bool propia = o.db && !o.db->InTransaction();
    std::optional<DBTransaction> t;
    if (o.db)
        t.emplace(o.db);
    int siguiente = 0;
    std::optional<Prerreclamo> prerreclamo;
    if (propia && otroDespues) {
        // Taken first, so that a counter that cannot be taken now costs nothing of the
        // outcome: the transaction starts over without it and the next document takes its
        // own number.
        try {
            // The request built next is claimed here, with its number: one commit for
            // both. One found changed is left to its own claim, which says so.
            if (despues) {
                int anterior = 0;
                if (const int n = a.reclamo_solicitud(despues->codigo, despues->leida, &anterior))
                    prerreclamo = Prerreclamo{despues->codigo, n, anterior};
            } else {
                siguiente = a.tomo_numero_para_despues();
            }
        } catch (const EConexionPerdida&) {
            throw;
        } catch (const EDatabaseError&) {
            t.reset();
            t.emplace(o.db);
        }
    }
    // A first try takes the claim for its own without reading it first: the claim keeps every
    // other write away, and its end, in the same commit, tells whether it still stood.
    const TSolAmparo::EstadoDelReclamo estado =
        a.guardo_bajo_reclamo(p.codigo, p.reclamado, p.marca, leo);
    if (estado == TSolAmparo::EstadoDelReclamo::Propio) {
        a.borro_errores(a.codigo);
        if (respuestas_de(rr.doc))
            r.respuesta = interpreto(a, rr.doc.root(), &r.nroAmparo);
        else
            r.respuesta = kSinRespuestas;
        // The outcome is stored: the request is no longer on its way. A claim that no longer
        // stood (stored already, or ended by a mark) takes this try back; the next reads it.
        if (!a.termino_reclamo(a.codigo))
            throw ESolicitudCambiada(protocolo::cambiada(a.nombre));
    }
    if (t)
        t->commit();
    if (siguiente > 0)
        m_reservado = siguiente;
    if (prerreclamo) {
        m_prerreclamo = prerreclamo;
        m_reclamadas.insert(prerreclamo->codigo, prerreclamo->numero);
    }
    return estado;
}

QStringList TEnvioWS::guardo_pendientes() {
    QStringList avisos;
    if (!o.db || !o.amparo)
        return avisos;
    TSolAmparo& a = *o.amparo;
    for (const protocolo::TPendiente& pendiente :
         protocolo::pendientes(a.estacion(), o.db->Alias)) {
        Paso p;
        p.codigo = pendiente.codigo;
        p.a = &a;
        p.reclamado = pendiente.mensaje;
        p.marca = pendiente.marca;
        p.publicado = true;
        p.pendiente = pendiente.archivo;
        Respondido rr;
        rr.archivo = pendiente.respuesta;
        QFile f(pendiente.respuesta);
        if (f.open(QIODevice::ReadOnly))
            rr.texto = QString::fromLatin1(f.read(16 << 20));
        rr.doc = parseo_respuesta(rr.texto, &rr.errorXml);
        if (rr.doc && respuestas_de(rr.doc))
            rr.numero = numero_aceptado(respuestas_de(rr.doc), &rr.aceptada);
        if (!rr.doc || !cargo_como_se_publico(a, p.codigo)) {
            // Nothing that can be stored: the note goes, the kept answer stays for the user.
            protocolo::quito(pendiente);
            avisos << QStringLiteral("La respuesta pendiente de la DNA guardada en %1 no se pudo "
                                     "guardar en la base de datos: %2")
                          .arg(pendiente.respuesta,
                               rr.doc ? QStringLiteral("la solicitud ya no existe") : rr.errorXml);
            continue;
        }
        try {
            guardo(p, rr, false, nullptr);
        } catch (const EProgramError& e) {
            // An answer that can never be stored as an outcome (a customs number wider than
            // the program keeps) must not stop every later send: its note goes, the request
            // stays held by its claim, and the kept answer stays for the user.
            protocolo::quito(pendiente);
            avisos << e.message() + QLatin1Char('\n') +
                          QStringLiteral("La respuesta de la DNA quedó guardada en ") +
                          pendiente.respuesta;
            continue;
        }
        if (p.r.fallo)
            avisos << p.r.mensaje;
        else
            avisos << QStringLiteral("Se guardó la respuesta pendiente de la DNA a la solicitud "
                                     "%1: %2")
                          .arg(a.nombre, p.r.respuesta);
        if (p.r.sinGuardar)
            break;
    }
    return avisos;
}

TEnvioWS::Resultado TEnvioWS::envio(int codigo, bool otroDespues) {
    return envio(Solicitud{codigo, std::nullopt}, otroDespues);
}

TEnvioWS::Resultado TEnvioWS::envio(const Solicitud& s, bool otroDespues) {
    Paso p;
    p.codigo = s.codigo;
    p.leida = s.leida;
    p.a = o.amparo;
    armo(p);
    if (!p.r.cargado || p.r.cambiada || p.r.rechazada)
        return p.r;
    if (p.r.fallo || !recibo_firma(p, firma_de(p.documento)())) {
        devuelvo(p);
        return p.r;
    }
    p.publicado = true;
    concluyo(p, intercambio_de(p)(), otroDespues);
    return p.r;
}

void TEnvioWS::envio(const QList<int>& codigos,
                     const std::function<void(qsizetype, const Resultado&)>& cada) {
    QList<Solicitud> solicitudes;
    solicitudes.reserve(codigos.size());
    for (int c : codigos)
        solicitudes << Solicitud{c, std::nullopt};
    envio(solicitudes, cada);
}

void TEnvioWS::envio(const QList<Solicitud>& solicitudes,
                     const std::function<void(qsizetype, const Resultado&)>& cada) {
    // The hourglass for the whole send: this thread often only waits for the other two.
    CursorEspera reloj;
    if (solicitudes.size() == 1)
        cada(0, envio(solicitudes.first()));
    if (solicitudes.size() < 2)
        return;
    // Three requests at once: one posted and then stored, the next one signed or being signed,
    // the one after it being built. The signing thus has the time of a whole request.
    while (m_otras.size() < 2)
        m_otras.push_back(o.amparo->otra());
    TSolAmparo* const objetos[3] = {o.amparo, m_otras[0].get(), m_otras[1].get()};
    // The signing thread uses the parser while this one reads answers: it is set up here first.
    xmlInitParser();
    std::deque<Paso> cola; // built and not yet stored, in order
    qsizetype siguiente = 0;
    QList<std::pair<qsizetype, Resultado>> apartadas;
    // The signer keeps state of its own: one signing at a time, in order.
    HiloEnSerie firmas;
    HiloEnSerie envios;
    // Requests claimed ahead whose documents a stop leaves unposted are given back, so that
    // another station may still send them.
    const auto sueltos = qScopeGuard([&] {
        for (Paso& q : cola)
            devuelvo(q);
        if (const auto previo = std::exchange(m_prerreclamo, std::nullopt))
            devuelvo(previo->codigo, previo->numero, previo->anterior);
    });
    // Builds the next request that loads and is claimed, on an object that no request in the
    // queue holds, and queues its signing; those that do not load or are found changed are
    // reported before it, in their place.
    const auto armo_siguiente = [&] {
        while (siguiente < solicitudes.size()) {
            Paso p;
            p.indice = siguiente;
            p.codigo = solicitudes[siguiente].codigo;
            p.leida = solicitudes[siguiente++].leida;
            for (TSolAmparo* a : objetos)
                if (std::none_of(cola.begin(), cola.end(), [a](const Paso& q) { return q.a == a; }))
                    p.a = a;
            armo(p);
            if (!p.r.cargado || p.r.cambiada || p.r.rechazada) {
                apartadas.append({p.indice, p.r});
                continue;
            }
            p.antes = std::exchange(apartadas, {});
            if (!p.r.fallo)
                p.firma = firmas.pongo(firma_de(p.documento));
            cola.push_back(std::move(p));
            return;
        }
    };
    const auto reporto = [&](const Paso& p) {
        for (const auto& [i, r] : p.antes)
            cada(i, r);
        cada(p.indice, p.r);
    };
    const auto espero = [&](auto& futuro) {
        Cronometro c(m_tiempos.espera);
        return futuro.get();
    };

    // The second is built while the first is signed.
    armo_siguiente();
    if (!cola.empty() && !cola.back().r.fallo)
        armo_siguiente();
    while (!cola.empty()) {
        Paso& p = cola.front();
        if (p.r.fallo || !recibo_firma(p, espero(p.firma))) {
            reporto(p);
            return;
        }
        p.publicado = true;
        std::future<Respondido> respuesta = envios.pongo(intercambio_de(p));
        try {
            // Nothing is built behind a document that could not be built: the send stops there.
            while (cola.size() < 3 && siguiente < solicitudes.size() && !cola.back().r.fallo)
                armo_siguiente();
        } catch (...) {
            // This request is posted: its outcome is stored, or its failure to store said,
            // before the failure that stopped the building of another goes up.
            const std::exception_ptr falla = std::current_exception();
            concluyo(p, espero(respuesta), false);
            reporto(p);
            std::rethrow_exception(falla);
        }
        // A number taken ahead only when a document will still be built.
        const bool otro = siguiente < solicitudes.size() && !cola.back().r.fallo;
        concluyo(p, espero(respuesta), otro, otro ? &solicitudes[siguiente] : nullptr);
        reporto(p);
        if (p.r.fallo)
            return;
        cola.pop_front();
    }
    for (const auto& [i, r] : std::exchange(apartadas, {}))
        cada(i, r);
}

QString TEnvioWS::interpreto(TSolAmparo& a, xmlNodePtr raiz, qint64* nroAmparo) {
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
            guardo_error(a, e, errores, ayudas);
            estado = QStringLiteral("Con Errores");
            continue;
        }
        const QList<xmlNodePtr> referencias =
            XmlElementosHijos(exactChild(e, QStringLiteral("Referencias")));
        if (referencias.isEmpty())
            continue;
        qint64 numero = 0;
        for (xmlNodePtr ref : referencias) {
            if (IXmlValorStr(ref, QStringLiteral("Codigo")).toUpper() != QLatin1String("NRO_SA"))
                continue;
            const QString valor = IXmlValorStr(ref, QStringLiteral("Valor"));
            const qint64 leido = entero_al_comienzo(valor);
            // A number that the request cannot hold must not be stored cut down as success.
            if (leido >= std::numeric_limits<qint64>::max())
                throw EProgramError(
                    QStringLiteral("La DNA numeró la solicitud %1 con %2, un número mayor que el "
                                   "que el programa puede guardar (%3); la respuesta no se guardó")
                        .arg(a.nombre, valor.trimmed())
                        .arg(std::numeric_limits<qint64>::max()));
            numero = leido;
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

void TEnvioWS::guardo_error(TSolAmparo& a, xmlNodePtr e, QList<TLineaError>& errores,
                            QList<TLineaError>& ayudas) {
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
          [](TSolAmparo& a, qint64 vieja, qint64 nueva) { return a.DAE_IMAGEN(vieja, nueva); }),
      o(objetos) {}

void TEnvioImagenWS::comienzo() {
    m_captura = captura::activa();
}

TEnvioImagenWS::Resultado TEnvioImagenWS::envio(qint64 imagenVieja, qint64 imagenNueva) {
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
