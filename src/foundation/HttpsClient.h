#pragma once
// The HTTP(S) client of every request the program sends: one connection handle kept for the
// client's life (cookies and keep-alive kept), server certificates checked against the system's
// trust store (or only the authorities of the file named by the setting "CA_FILE"), the proxy
// from the per-user settings; an answer body never grows past what may be parsed. A failure is
// never raised: the caller gets the body received so far, the HTTP status and the transport error
// text, and decides.
#include "ProgramError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A request that failed (transport error or a status other than 2xx), for callers that must
// not go on with what came back.
class EHttpsError : public EProgramError {
public:
    using EProgramError::EProgramError;
};

// Proxy set by the program itself; when its host is blank the settings' "Proxy" key is used.
struct THttpsClientProxy {
    QString Host;
    QString user;
    QString password;
    int Autentication = 0;
    int Port = 0;
};
extern THttpsClientProxy HttpsClientProxy;

// The address of a path on the relay that the setting HOST_RELAY names: "http://" + a bare
// host, or an "https://" address as it stands (without trailing "/"). Empty, with the reason
// in Spanish in *error, for an empty setting, another scheme, or "https://" without a server.
QString direccion_relay(const QString& hostSetting, const QString& path, QString* error);

class THttpsClient {
public:
    THttpsClient();
    ~THttpsClient();
    THttpsClient(const THttpsClient&) = delete;
    THttpsClient& operator=(const THttpsClient&) = delete;

    QString Get(const QString& AUrl);
    QString Get(const QString& AUrl, QByteArray& Ms);
    // The client's response buffer after a GET; it stays the client's.
    const QByteArray& GetStream(const QString& AUrl);
    QString Post(const QString& AUrl, const QByteArray& ASource);
    QString Post(const QString& AUrl, const QStringList& ASource);
    // Multipart form: field "upload" = "Upload", then the file part "userfile".
    QString PostFile(const QString& AUrl, const QByteArray& ASource, const QString& FileName);

    // Request properties, kept until changed.
    QString ContentType = QStringLiteral("text/xml;charset=ISO-8859-1");
    QString UserAgent;
    // When not empty, sent as one more header line ("SOAPAction: ...").
    QString SoapAction;

    // Outcome of the last request.
    int httpRes = 0;
    QString lastError() const { return m_error; }
    const QByteArray& body() const { return Ss; }
    // No transport error and a 2xx status.
    bool Succeeded() const { return m_error.isEmpty() && httpRes >= 200 && httpRes < 300; }
    // The reason the last request failed, in Spanish, naming the address; empty on success.
    QString failureText() const;
    // The last request never reached the server: its name did not resolve, or nothing
    // accepted the connection.
    bool sinConexion() const { return m_sinConexion; }
    // The last request failed before any of it was sent: no connection, a TLS handshake that
    // failed, or a time-out before the request began. The server cannot have acted on it.
    bool nadaEnviado() const { return m_nadaEnviado; }

    // Credentials sent with every request from now on (basic authentication); an empty user
    // sends none.
    void SetDnaPass(const QString& user, const QString& pass) {
        m_dnaUser = user;
        m_dnaPass = pass;
    }

    // Time limits in milliseconds (30 s to connect, 120 s for the whole exchange unless set).
    void setTimeouts(long connectMs, long totalMs);

    void seteo_proxy();

private:
    static size_t receive(char* data, size_t size, size_t count, void* target);
    enum class Kind { Get, Post, Multipart };
    void perform(Kind kind, const QString& url, const QByteArray& data = QByteArray(),
                 const QString& fileName = QString());
    void* transfer();
    void aplico_proxy();

    void* m_curl = nullptr;
    QByteArray Ss;
    QString m_error;
    bool m_sinConexion = false;
    bool m_nadaEnviado = false;
    QString m_url;
    bool m_tooLarge = false;
    QByteArray m_defaultCaInfo;
    QByteArray m_defaultCaPath;
    QString m_dnaUser;
    QString m_dnaPass;
    long m_connectMs = 30000;
    long m_totalMs = 120000;
    // The proxy as the settings named it when last read.
    struct Proxy {
        QString host, user, password;
        int port = 0;
        int auth = 0;
    } m_proxy;
};
