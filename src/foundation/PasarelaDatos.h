#pragma once
// The provider's data relay: SQL run remotely by posting a small request over HTTP and reading
// its answer. A connection opened with BdWebData sends every connect, query and statement of its
// queries through the TDBRequest it owns; the answers of queries are loaded into the query's
// in-memory table.
#include "DBobj.h"
#include "TablaMemoria.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class THttpsClient;

// The relay's address: the setting "HOST_RELAY" (a bare host is reached over http, an address
// that starts with "https://" is used as it stands) followed by "/ws/wsdata.exe". Empty, with
// the reason in *error, when the setting is missing or names another scheme.
QString direccion_pasarela_datos(QString* error = nullptr);

class TDBRequest {
public:
    TDBRequest();
    ~TDBRequest();
    TDBRequest(const TDBRequest&) = delete;
    TDBRequest& operator=(const TDBRequest&) = delete;

    // The action word of the request ("CONNECT", "ACTIVE", "EXECSQL").
    static QString Accion(TDBAction action);
    // The SQL lines, each ended by CR LF, with "$" and the Latin-1 letters as character
    // references, in Latin-1 ("?" for what it lacks), URL-encoded.
    static QString CodificoQuery(const QStringList& lines);

    // The request body for the action, replacing what the stream held: seven lines, each ended
    // by CR LF, in Latin-1.
    void CreateRequest(TDBAction action, QByteArray& stream) const;
    // Posts the stream to Host; the answer's text, empty when the request failed.
    QString Execute(const QByteArray& stream);
    // Builds and posts the request; the answer's bytes. A request that fails (transport error,
    // a status other than 2xx) raises EDatabaseError.
    QByteArray Envio(TDBAction action);

    std::unique_ptr<THttpsClient> Pag;
    QString Alias;
    QString UserName;
    QString Password;
    QString Host;
    QStringList Query;
};

// The column type of a relay field type name ("ftString", "ftInteger"...); ftUnknown for a
// name the relay does not use.
TFieldType Get_FieldTypeD(const QString& name);
