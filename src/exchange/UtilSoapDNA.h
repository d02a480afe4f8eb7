#pragma once
// The exchange object: posts one customs message of a message type to the provider's
// exchange relay and returns the relay's answer, keeping exchange copies when asked to.
#include "DBobj.h"
#include "FirmadorXml.h"
#include "HttpsClient.h"
#include "QelQuery.h"

#include <QString>
#include <QStringList>

#include <memory>

// An exchange that did not bring back an answer (no relay configured, unknown message type,
// transport failure, an HTTP status other than 2xx, an exchange copy that could not be
// written). Nothing that came back is to be read as an answer.
class EExchangeError : public EProgramError {
public:
    using EProgramError::EProgramError;
};

class TSoapDNA {
public:
    TSoapDNA();
    ~TSoapDNA();
    TSoapDNA(const TSoapDNA&) = delete;
    TSoapDNA& operator=(const TSoapDNA&) = delete;

    QString RequestSoapDna(const QString& tipo, const QStringList& Dae, const QString& user,
                           const QString& pass, bool Desa);
    bool Guardar_Archivos() const;
    void Guardar_Archivos_Intercambio(const QString& dir, const QString& tipo,
                                      const QStringList& list) const;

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

    // The "WS" connection's query; null when that data source could not be opened.
    TQelQuery* Consulta() const { return Cons.get(); }
    void setTimeouts(long connectMs, long totalMs) { pag.setTimeouts(connectMs, totalMs); }

    bool notificado = false;

private:
    DBConn base;
    std::unique_ptr<TQelQuery> Cons;
    TX509Signer Sign;
    TX509Certificate cert;
    TX509Certificate certDecla;
    THttpsClient pag;
};
