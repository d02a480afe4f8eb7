#pragma once
// The exchange object: posts one customs message of a message type to the provider's
// exchange relay and returns the relay's answer, keeping exchange copies when asked to.
#include "Base64Mime.h"
#include "DBobj.h"
#include "FirmadorXml.h"
#include "HttpsClient.h"
#include "QelQuery.h"
#include "XmlDoc.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

// An exchange that did not bring back an answer (no relay configured, unknown message type,
// transport failure, an HTTP status other than 2xx, an exchange copy that could not be
// written). Nothing that came back is to be read as an answer.
class EExchangeError : public EProgramError {
public:
    explicit EExchangeError(const QString& message, bool nadaEnviado = false)
        : EProgramError(message), m_nadaEnviado(nadaEnviado) {}
    // The message cannot have been passed on to the authority: nothing of it left the machine,
    // or the relay refused it.
    bool nadaEnviado() const { return m_nadaEnviado; }

private:
    bool m_nadaEnviado;
};

// The web service that one relay answer quotes.
struct TServicioWeb {
    QString detalle;
    QString direccion;
    QString aplicacion;
    QString wsdl;
    QString Service;
    QString Port;
};

// The SOAP client object of the relay services: where its service description lives and the
// credentials its HTTP node sends (headers in UTF-8).
struct TSoapCliente {
    QString WSDLLocation;
    QString UserName;
    QString Password;
    bool UTF8InHeader = true;
};

// An incoming web request, as far as the relay services read it.
struct TWebRequest {
    QByteArray Authorization;
};

class TSoapDNA {
public:
    TSoapDNA();
    ~TSoapDNA();
    TSoapDNA(const TSoapDNA&) = delete;
    TSoapDNA& operator=(const TSoapDNA&) = delete;

    QString RequestSoapDna(const QString& tipo, const QStringList& Dae, const QString& user,
                           const QString& pass, bool Desa);

    // The same exchange in three steps, so that the exchange itself can run on another thread
    // while the caller's thread goes on: the first and the last read the settings and keep the
    // exchange copies (they may show a message), the middle one only talks to the relay.
    struct Peticion {
        QString tipo; // upper case
        QString direccion;
        QString relay; // the relay as the setting HOST_RELAY names it, for messages
        QString agente;
        QByteArray cuerpo;
    };
    // Refuses an unknown type or relay address (EExchangeError) before anything is written
    // or sent; keeps the outgoing copy.
    // aviso: where a copy that could not be kept is told, instead of a message box (on a
    // thread other than the windows').
    Peticion PreparoPeticion(const QString& tipo, const QStringList& Dae, const QString& user,
                             const QString& pass, bool Desa, QString* aviso = nullptr);
    // The relay's answer; EExchangeError when the exchange brought none, saying in Spanish that
    // the relay at the configured address could not be reached or what it answered, with the
    // transport's own text as a detail. One at a time.
    QString IntercambioRelay(const Peticion& peticion);
    // Keeps the incoming copy.
    void TerminoPeticion(const Peticion& peticion, const QString& respuesta,
                         QString* aviso = nullptr);
    bool Guardar_Archivos() const;
    void Guardar_Archivos_Intercambio(const QString& dir, const QString& tipo,
                                      const QStringList& list, QString* aviso = nullptr) const;

    // Relay path of a message type (upper case), empty when the type is unknown.
    static QString RelayPath(const QString& tipo);
    // The address of a relay path under the setting HOST_RELAY: "http://" + a bare host, or an
    // "https://" address as it stands; anything else raises EExchangeError.
    static QString RelayAddress(const QString& hostSetting, const QString& path);
    // The User-Agent that carries the relay credential.
    static QString RelayCredential(const QString& user, const QString& pass);
    // The folder of the exchange copies.
    static QString ExchangeFolder();
    // One deflated entry in an in-memory ZIP archive.
    static QByteArray ZipOneEntry(const QString& entryName, const QByteArray& content);

    // --- Relay-server services (on the "WS" data source; EExchangeError without it) ---
    // Checks an incoming declaration (base64) and identifies its declarant and signer: 0 or a
    // negative status; out receives the message with its angle brackets escaped.
    int GetXmlStatus(const QString& mensaje, QString& out);
    // The relay's answer document for a status (empty for a status it does not know).
    QString XmlError(int status) const;
    bool declarante_habilitado_para_intercambio(int tipoDoc, const QString& nroDoc,
                                                int intercambio);
    QString serial_del_declarante(int tipoDoc, const QString& nroDoc, int intercambio);
    int codigo_de_declarante_por_serial(const QString& serial);
    int codigo_de_cliente_por_serial(const QString& serial);
    bool cliente_habilitado_para_mensaje(int declarante, int cliente, int intercambio);
    int tipo_de_firmado(int declarante, int cliente, int intercambio);
    QString doy_pfxfile_decla(int declarante);
    QString doy_pfxpass_decla(int declarante);
    int doy_codigo_intercambio(const QString& nombre);
    void seteo_vencimiento_certificado(int tipo, const QString& serial, const QDateTime& vence);
    void Get_Certificate_Data(const QString& rut, QString& pfxFile, QString& pfxPass);
    // Records a received message and gives the id of the row it inserted.
    int GetIdMensaje(const QString& hash, int tipoIntercambio);
    void salvo_archivo_in(const QString& mensaje, const QString& tipo);
    void salvo_archivo_in_DNA(const QStringList& lines, const QString& tipo);
    void salvo_archivo_out(const QString& text, const QString& tipo);
    QString SignDae(const QString& declaracion);
    QString ExtractResponse(const QString& source);
    static int doy_tipo_intercambio(const QString& tipo);
    static QString sha1ENC(const QString& text) { return TX509Signer::sha1ENC(text); }
    QString GetTestFile(const QString& file) const;
    void setSoapuserPass(TSoapCliente& soap, const TWebRequest* request);
    // Rewrites a SOAP request for the operation; the stream holds exactly the result.
    static void ConfigRequest(const QString& Request, QByteArray& stream);
    // Root of the message files (setting DIR_SOAPDNA, else a per-user default); the
    // declarants' PFX files are in its folder "cert".
    static QString RelayRoot();
    // The authorities whose certificates identify a sender: the PEM file of the setting
    // "CA_FILE"; when it is empty, none (the system's serve the HTTPS client, not the relay).
    static QString confianza();
    // The column that keeps, beside a certificate serial of wsdeclarantes and wsclientes, the
    // issuer of that certificate as the operator registered it (see IssuerIs).
    static const char* const kColumnaEmisor;
    // Its length: a registration longer than that is refused unread.
    static constexpr int kLargoEmisor = 500;
    // Folder of today's messages of a type; raises EExchangeError for a type that is not a
    // plain name.
    static QString DayFolder(const QString& tipo);
    static QString MessageFileName(const QString& direction, int id);

    XmlDoc xml;
    TMimeDecoder dec;
    TMimeEncoder enc;
    TServicioWeb Datos;
    QString _dae;
    int tipo_doc = 0;
    QString nro_doc;
    TSoapCliente Soap;
    int id_mensaje = 0;
    int codintercambio = 0;
    int coddecla = 0;
    int codcliente = 0;
    bool userok = false;
    QString Intercambio;
    // The certificate the last incoming message carried (null until one did) and the
    // declarant's own.
    std::unique_ptr<TX509Certificate> cert;
    TX509Certificate certDecla;
    QString sn_decla;
    QString sn_cliente;
    QString sn_mensaje;
    QStringList log;
    // Why the last message was refused when the relay's own rows are at fault (a registered
    // issuer that is not a name, a serial, PFX name, PFX password or issuer that holds a NUL),
    // naming the row, in Spanish, for the relay's operator; empty otherwise.
    QString motivo_rechazo;
    int tipo_de_firma = 0;
    QString userdna;
    QString passdna;

    // The "WS" connection's query; null when that data source could not be opened.
    TQelQuery* Consulta() const { return Cons.get(); }
    void setTimeouts(long connectMs, long totalMs) { pag.setTimeouts(connectMs, totalMs); }

    bool notificado = false;

private:
    // The declarant's row for one exchange, as the services use it afterwards.
    struct FilaDeclarante {
        bool existe = false;
        int id = 0;
        QString serial;
        QString pfxfile;
        QString pfxpass;
        QString emisor;
        // The first of the serial, PFX, PFX password and issuer columns whose stored text holds
        // a NUL, or null.
        const char* columnaConNulo = nullptr;
    };
    FilaDeclarante fila_del_declarante(int tipoDoc, const QString& nroDoc, int intercambio);
    // Ids of the rows of the table that keep this serial with no issuer or with the issuer of
    // the certificate given, lowest first; *otroEmisor tells whether a row with the serial
    // names another issuer (or one that is not a name, or that holds a NUL, told in
    // motivo_rechazo).
    QList<int> filas_del_certificado(const QString& tabla, const QString& serial, X509* cert,
                                     bool* otroEmisor = nullptr);
    // Whether the certificate comes from the issuer that a row registered; a registration that
    // is not one name never does, and motivo_rechazo tells, naming the row.
    // A registration longer than its column is never read.
    bool emisor_de_la_fila(const QString& tabla, int id, const QString& registrado, X509* cert);
    // Why a row is refused whose text in the column holds a NUL, naming the row, for
    // motivo_rechazo.
    static QString motivo_con_nulo(const QString& tabla, int id, const char* columna);
    void seteo_vencimiento_de(const QString& tabla, const QList<int>& ids, const QDateTime& vence);
    // Start-up schema work on the relay database; a failure is kept and told by consulta().
    void preparo_tablas_relay();

    TQelQuery& consulta();
    QString textoEntrante(const QString& mensaje) const;
    // The folder a message file of the type goes to: today's, or the type's when today's
    // cannot be made; raises EExchangeError when a folder above it is missing or a link.
    // creoTipo: the root and the type's folder are made when missing.
    static QString carpetaDelMensaje(const QString& tipo, bool creoTipo);

    DBConn base;
    std::unique_ptr<TQelQuery> Cons;
    QString m_errorTablas;
    TX509Signer Sign;
    THttpsClient pag;
};
