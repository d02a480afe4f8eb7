#pragma once
// The sending of cover requests and of image-number changes to the customs authority, apart
// from the windows that drive them: certificate, document, signature, post, answer.
//
// A failure never passes for an answer: a signature that fails, an external signer that fails,
// an exchange that brings nothing back (transport, HTTP status, unknown type) or an answer that
// is not XML stops that request with a message, and nothing of it is interpreted or stored.
#include "ob_Amparo.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DBConn;
class __configuracion;
class TX509Certificate;
class TX509Signer;
class TSoapDNA;
namespace protocolo {
struct TDelEnvio;
}

// The shared objects a send works with.
struct TObjetosEnvio {
    DBConn* db = nullptr; // the request database (the outcome is stored in one transaction)
    TSolAmparo* amparo = nullptr;
    __configuracion* configuracion = nullptr;
    TX509Certificate* cert = nullptr;
    TX509Signer* signer = nullptr;
    TSoapDNA* soap = nullptr;
};

// Diagnostic capture: on while the file ws.dat exists in the user's own capture folder
// ($XDG_RUNTIME_DIR/Veltrano/amparo, else the per-user cache folder), which then receives,
// owner-only, the documents and answers of the last send.
namespace captura {
QString carpeta();
bool activa();
void escribo(const QString& nombre, const QByteArray& bytes);
// The lines each followed by CR LF, in Latin-1.
void escribo_lineas(const QString& nombre, const QStringList& lineas);
} // namespace captura

// Certificate step shared by both sends: loads the certificate named by the setting "CERT"
// followed by the RUC unless one is loaded or an external signer signs. Shows the error box and
// gives false when signing is not possible.
bool preparo_certificado(const TObjetosEnvio& o);

// Every "?" of the character data written as "&#63;"; markup (tags with their attribute values,
// declarations, processing instructions, comments, CDATA sections) is left as it is.
QString reemplazo_interrogacion(const QString& xml);

class TEnvioWS {
public:
    struct Resultado {
        bool cargado = false; // false: the request could not be loaded, nothing was done
        bool fallo = false;   // the send stopped: mensaje says why, nothing was stored
        // The stored request was no longer as read: respuesta says so, nothing was posted,
        // and the send went on with the next one.
        bool cambiada = false;
        // A value of the request cannot go in its document: respuesta says which, nothing was
        // posted nor taken, and the send went on with the next one.
        bool rechazada = false;
        QString mensaje;
        QString respuesta;     // the row's "Respuesta"
        qint64 nroAmparo = -1; // the customs number given by the answer, -1 when none
        // An answer came back and could not be stored, not even after starting over (mensaje
        // says so): it stays pending on this station, with the claim, until a later store.
        bool sinGuardar = false;
        // What the stored request holds once its outcome is stored by this send.
        std::optional<TSolicitudLeida> leida;
    };
    // A request to send, with what its list read of it: it is posted only while the stored
    // request is still so. Without a reading, what the send's own load read counts.
    struct Solicitud {
        int codigo = 0;
        std::optional<TSolicitudLeida> leida;
    };
    // Nanoseconds spent in each phase, over every request sent by this object.
    struct Tiempos {
        qint64 armado = 0;   // load, document and the message made of the signed document
        qint64 firmado = 0;  // the signer's work alone
        qint64 enviado = 0;  // the relay's exchange alone
        qint64 guardado = 0; // answer read, errors cleared, answer interpreted and stored
        qint64 espera = 0;   // a send of many waiting for its signing or its relay
    };

    explicit TEnvioWS(const TObjetosEnvio& objetos);
    ~TEnvioWS();
    TEnvioWS(const TEnvioWS&) = delete;
    TEnvioWS& operator=(const TEnvioWS&) = delete;

    // Builds the document of the loaded request; DAE by default. Called on this thread.
    std::function<QString(TSolAmparo&)> armo_documento;
    // Called on this thread before each try to store an accepted answer.
    std::function<void(int codigo)> antes_de_guardar;
    // The steps of a send of one request, each told once it is over: what a stop right after
    // it leaves behind is what the station's journal must explain.
    enum class Etapa {
        Armada,     // claimed, loaded and its document built
        Anotada,    // its post written in the journal, not posted yet
        Publicada,  // posted, the answer back and not written anywhere yet
        Respondida, // the answer written in the journal, not stored yet
        Guardada,   // the outcome committed, the journal not told yet
        Cerrada     // the journal told that nothing is left to do
    };
    // Called at the end of each step, on the thread that ran it (the exchange's for Anotada
    // and Publicada).
    std::function<void(Etapa)> tras_etapa;
    // Told, on this thread, that the connection was lost while storing the answer for `codigo`
    // and that the send waits for the database server to store it again.
    std::function<void(int codigo, const QString& aviso)> espera_servidor;

    // Starts a send command: the order counter back to 0, the capture switch read.
    void comienzo();
    // Explains every claim of this station on the request database by its journals, before
    // anything else is sent (ProtocoloDeEnvio.h): the answers kept pending are stored, oldest
    // first; the posts without an answer are told at the start; claims never posted are given
    // back. What to tell the user, in Spanish, and whether a request changed.
    protocolo::TExplicacion explico_reclamos(bool alIniciar = false);
    // Finishes what earlier sends left as explico_reclamos does (stores the answers kept, gives
    // back the claims never posted): what to tell only.
    QStringList termino_envios_anteriores();
    // Sends one stored request, claimed when its document takes its message number (a request
    // found changed since read is not posted). Database failures raise (EDatabaseError); after an
    // accepted answer, whose file is kept first, the message names the customs number and that
    // file. otroDespues: another request of the same command follows, whose message number is then
    // taken in the commit that stores this one's outcome.
    Resultado envio(int codigo, bool otroDespues = false);
    Resultado envio(const Solicitud& s, bool otroDespues = false);
    // Sends stored requests in their order, as many sends of one, and stops after the first
    // that fails; each result goes to cada as soon as that request is done (a request that
    // could not be loaded is passed over; one found changed since read is not posted, takes
    // no place among those on their way, and the send goes on). Signing and posting run on threads
    // of their own while this one stores the outcome of the request posted before and builds those
    // after; a request is posted only once the outcome of the one before it is stored. Database
    // failures raise as with envio, once the request already posted has been dealt with.
    void envio(const QList<Solicitud>& solicitudes,
               const std::function<void(qsizetype, const Resultado&)>& cada);
    void envio(const QList<int>& codigos,
               const std::function<void(qsizetype, const Resultado&)>& cada);

    int errores() const { return m_errores; }
    // The requests that the send command claimed, with the message number each now holds: those
    // posted, and those whose claim could not be given back.
    const QHash<int, int>& reclamadas() const { return m_reclamadas; }
    const Tiempos& tiempos() const { return m_tiempos; }

private:
    // The image-number send goes through this send's sequence.
    friend class TEnvioImagenWS;
    struct Paso;
    struct Firmado;
    struct Respondido;
    class EnCurso;
    // Claims p's request with a message number of its own (false, with *motivo, when it is
    // not claimed; an empty *motivo: it is gone).
    bool reclamo(Paso& p, QString* motivo);
    // What an exchange that brought no answer to store leaves (`que` names what was sent): p's
    // result says so, and false when there is an answer to store.
    bool sin_respuesta(Paso& p, const Respondido& rr, const QString& que);
    void armo(Paso& p);
    // What a send of p's claim holds while it runs: the run's word that it is under way, the
    // claim's mark and the journal that records it.
    void empiezo(Paso& p);
    void devuelvo(Paso& p) noexcept;
    bool devuelvo(int codigo, int reclamado, int anterior) noexcept;
    // The signing of a document; `imagen`: an image change's, signed as its window signs it.
    std::function<Firmado()> firma_de(const QByteArray& documento, bool imagen = false) const;
    bool recibo_firma(Paso& p, Firmado f);
    std::function<Respondido()> intercambio_de(const Paso& p) const;
    void concluyo(Paso& p, Respondido rr, bool otroDespues, const Solicitud* despues = nullptr);
    // The callbacks of this send that the store of an answer tells.
    protocolo::TDelEnvio del_envio() const;
    // Stores p's answer; otroDespues: the commit also takes what the next document needs
    // (despues: the request it claims).
    void guardo(Paso& p, const Respondido& rr, bool otroDespues, const Solicitud* despues);
    TObjetosEnvio o;
    // The further request objects of a send of many, made on its first use.
    std::vector<std::unique_ptr<TSolAmparo>> m_otras;
    // A message number taken in the commit of an outcome, for the next document built.
    std::optional<int> m_reservado;
    // A request claimed in the commit of an outcome, for the next document built.
    struct Prerreclamo {
        int codigo = 0;
        int numero = 0;
        int anterior = 0;
    };
    std::optional<Prerreclamo> m_prerreclamo;
    int m_errores = 0;
    QHash<int, int> m_reclamadas;
    bool m_captura = false;
    Tiempos m_tiempos;
};

// One image-number change: the image-change document of the loaded request, signed and posted
// through the request send's sequence.
class TEnvioImagenWS {
public:
    struct Linea {
        bool aceptada = false;
        QString texto; // description " | " help
    };
    struct Resultado {
        // Rehusado: not posted, the stored request is held by a send or no longer what the
        // window loaded (mensaje says which); another change may be sent once that is over.
        enum Estado { Respondido, Detenido, Fallo, Rehusado } estado = Respondido;
        QString mensaje;     // Fallo and Rehusado: why; Respondido: what was left to finish, if any
        QList<Linea> lineas; // Respondido: one per answer element, in order
        bool sinRespuestas = false;
    };

    explicit TEnvioImagenWS(const TObjetosEnvio& objetos);

    std::function<QString(TSolAmparo&, qint64 vieja, qint64 nueva)> armo_documento;

    void comienzo();
    Resultado envio(qint64 imagenVieja, qint64 imagenNueva);
    // Called at the end of each step of the send, as TEnvioWS::tras_etapa.
    void tras_etapa(std::function<void(TEnvioWS::Etapa)> f) { m_envio.tras_etapa = std::move(f); }

private:
    TObjetosEnvio o;
    TEnvioWS m_envio;
};
