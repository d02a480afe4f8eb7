/*
 * THttpsClient runs one synchronous HTTP(S) request at a time on a libcurl easy handle it makes on
 * first use and keeps, so cookies live as long as the client. perform sets per-request options,
 * runs the transfer and leaves the outcome in members: the body in Ss (filled by receive, capped
 * at kMaxBody), the status in httpRes, a transport error in m_error, and in m_sinConexion and
 * m_nadaEnviado how far the request got. It then clears its per-request options. Get, GetStream,
 * Post and PostFile wrap perform, and failureText turns the members into a message.
 */
#include "HttpsClient.h"

#include "ArchivoPrivado.h"
#include "Registro.h"
#include "XmlDoc.h"

#include <curl/curl.h>

#include <mutex>

// Proxy settings read by every client at construction and in seteo_proxy; a client made before
// they are filled keeps the saved settings until seteo_proxy is called again.
THttpsClientProxy HttpsClientProxy;

namespace {

// The largest answer body received: what may be parsed. A larger one is a failure.
constexpr qsizetype kMaxBody = XmlDoc::kMaxSize;

CURL* handle(void* p) {
    return static_cast<CURL*>(p);
}

long curlAuth(int autentication) {
    // Maps the setting's 0–3 to libcurl's proxy authentication bits; any other number gives -1,
    // and aplico_proxy then leaves that option as it was.
    switch (autentication) {
    case 0:
        return CURLAUTH_NONE;
    case 1:
        return CURLAUTH_BASIC;
    case 2:
        return CURLAUTH_DIGEST;
    case 3:
        return CURLAUTH_NTLM;
    default:
        return -1; // the client's default
    }
}

} // namespace

THttpsClient::THttpsClient() {
    seteo_proxy();
}

// The transfer handle is made on first use: the library's global set-up (its TLS back end)
// costs a start more than it should for a client that may never send.
void* THttpsClient::transfer() {
    // Later calls return the same handle, and with it its cookies and open connections.
    if (m_curl)
        return m_curl;
    static std::once_flag once;
    // call_once makes the global set-up run once per process, even when clients start on several
    // threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_curl = curl_easy_init();
    CURL* c = handle(m_curl);
    char* info = nullptr;
    // The defaults are remembered so that perform can put them back after an earlier request
    // cleared them.
    if (curl_easy_getinfo(c, CURLINFO_CAINFO, &info) == CURLE_OK && info)
        m_defaultCaInfo = info;
    info = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CAPATH, &info) == CURLE_OK && info)
        m_defaultCaPath = info;
    // An empty file name turns on libcurl's cookie engine without reading any file.
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // cookies kept in memory for the client's life
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
    // Nothing larger than what may be parsed is ever received.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
    // The proxy is applied only now, because the constructor's seteo_proxy ran before any handle
    // existed.
    aplico_proxy();
    return m_curl;
}

THttpsClient::~THttpsClient() {
    if (m_curl)
        curl_easy_cleanup(handle(m_curl));
}

size_t THttpsClient::receive(char* data, size_t size, size_t count, void* target) {
    auto* self = static_cast<THttpsClient*>(target);
    const size_t n = size * count;
    // The check runs before appending, so Ss never exceeds kMaxBody; the error return aborts the
    // transfer and perform reports it.
    if (self->Ss.size() + static_cast<qsizetype>(n) > kMaxBody) {
        // A body without a declared length is cut here, while it arrives.
        self->m_tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    self->Ss.append(data, static_cast<qsizetype>(n));
    return n;
}

void THttpsClient::setTimeouts(long connectMs, long totalMs) {
    // Only stored; libcurl receives them at the next perform.
    m_connectMs = connectMs;
    m_totalMs = totalMs;
}

void THttpsClient::seteo_proxy() {
    // A non-blank global host wins over the saved settings; a blank one falls back to them.
    if (!HttpsClientProxy.Host.trimmed().isEmpty()) {
        m_proxy = {HttpsClientProxy.Host, HttpsClientProxy.user, HttpsClientProxy.password,
                   HttpsClientProxy.Port, HttpsClientProxy.Autentication};
    } else {
        const Registro::ProxySettings p = Registro::readProxy();
        m_proxy = {p.host, p.user, p.password, p.port, p.authentication};
    }
    // Without a handle the settings wait for transfer(), which applies them.
    if (m_curl)
        aplico_proxy();
}

void THttpsClient::aplico_proxy() {
    CURL* c = handle(m_curl);
    if (m_proxy.host.isEmpty()) {
        // Only the settings choose a proxy: the environment's proxy variables are not used.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        return;
    }
    // libcurl copies string options, so each temporary UTF-8 buffer may go at the end of its
    // statement.
    curl_easy_setopt(c, CURLOPT_PROXY, m_proxy.host.toUtf8().constData());
    curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(m_proxy.port));
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, m_proxy.user.toUtf8().constData());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, m_proxy.password.toUtf8().constData());
    const long a = curlAuth(m_proxy.auth);
    if (a >= 0)
        curl_easy_setopt(c, CURLOPT_PROXYAUTH, a);
}

void THttpsClient::perform(Kind kind, const QString& url, const QByteArray& data,
                           const QString& fileName) {
    CURL* c = handle(transfer());
    // The outcome is reset first, so the members describe this request alone, even when it stops
    // early below.
    Ss.clear();
    m_error.clear();
    m_tooLarge = false;
    m_url = url;
    httpRes = 0;

    const QByteArray u = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, m_connectMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, m_totalMs);
    // Trust: the system's authorities, or only those of the file the settings name.
    const QByteArray caFile =
        Registro::readProgramString(QStringLiteral("CA_FILE")).trimmed().toLocal8Bit();
    if (caFile.isEmpty()) {
        // Restores the remembered defaults, since every request ends by clearing CAINFO.
        curl_easy_setopt(c, CURLOPT_CAINFO,
                         m_defaultCaInfo.isEmpty() ? nullptr : m_defaultCaInfo.constData());
        curl_easy_setopt(c, CURLOPT_CAPATH,
                         m_defaultCaPath.isEmpty() ? nullptr : m_defaultCaPath.constData());
    } else {
        // Read here, as a regular file of a sane size: a pipe or a device named there would
        // hold the exchange for ever.
        QByteArray autoridades;
        QString porque;
        if (privado::leo_archivo_comun(QString::fromLocal8Bit(caFile), kMaxBody, &autoridades,
                                       &porque) != privado::Lectura::Leido) {
            m_error =
                QStringLiteral("el archivo de autoridades de confianza (ajuste CA_FILE) %1 %2")
                    .arg(QString::fromLocal8Bit(caFile), porque);
            // Nothing was sent and the network was never tried, so this is not a lost connection;
            // httpRes stays 0.
            m_sinConexion = false;
            m_nadaEnviado = true;
            return;
        }
        // CURL_BLOB_COPY gives libcurl its own copy, so the local buffer may go when this block
        // ends; clearing CAINFO and CAPATH leaves only the file's authorities trusted.
        curl_blob blob{autoridades.data(), size_t(autoridades.size()), CURL_BLOB_COPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    const QByteArray agent = UserAgent.toLatin1();
    // An empty agent leaves the request without a User-Agent header.
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.isEmpty() ? nullptr : agent.constData());
    // The request's own credentials (basic authentication), kept until changed.
    const QByteArray user = m_dnaUser.toUtf8();
    const QByteArray pass = m_dnaPass.toUtf8();
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, user.isEmpty() ? nullptr : user.constData());
    // The password goes only with a user; with no user both are cleared, so credentials of an
    // earlier request don't carry over.
    curl_easy_setopt(c, CURLOPT_PASSWORD, user.isEmpty() ? nullptr : pass.constData());

    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Connection: Keep-Alive");
    // An empty "Expect:" stops libcurl from sending "Expect: 100-continue" and waiting before a
    // POST body.
    headers = curl_slist_append(headers, "Expect:");
    if (kind == Kind::Post)
        headers =
            curl_slist_append(headers, ("Content-Type: " + ContentType.toLatin1()).constData());
    // SoapAction is added as a complete header line, so it must hold the header name as well as
    // its value.
    if (!SoapAction.isEmpty())
        headers = curl_slist_append(headers, SoapAction.toLatin1().constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

    curl_mime* mime = nullptr;
    switch (kind) {
    case Kind::Get:
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        break;
    case Kind::Post:
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        // POSTFIELDS is not copied: data must stay alive until curl_easy_perform returns, which
        // happens inside this method.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, data.constData());
        break;
    case Kind::Multipart: {
        // A form of two parts: field "upload" with the text "Upload", and "userfile" carrying data
        // as a file named fileName.
        mime = curl_mime_init(c);
        curl_mimepart* field = curl_mime_addpart(mime);
        curl_mime_name(field, "upload");
        curl_mime_data(field, "Upload", CURL_ZERO_TERMINATED);
        curl_mimepart* file = curl_mime_addpart(mime);
        curl_mime_name(file, "userfile");
        curl_mime_filename(file, fileName.toUtf8().constData());
        curl_mime_type(file, "application/octet-stream");
        curl_mime_data(file, data.constData(), static_cast<size_t>(data.size()));
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
        break;
    }
    }

    char errbuf[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    // The status stays 0 when no response arrived.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    httpRes = static_cast<int>(status);
    if (m_tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        // The body is dropped so that no caller parses a partial answer.
        Ss.clear();
        m_error = QStringLiteral("la respuesta supera el tamaño máximo admitido (16 MiB)");
    } else if (rc != CURLE_OK) {
        m_error = QString::fromLocal8Bit(errbuf[0] ? errbuf : curl_easy_strerror(rc));
    }
    // Only failures to resolve or connect count as having no connection.
    m_sinConexion = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
                    rc == CURLE_COULDNT_CONNECT;
    curl_off_t antesDeEnviar = 0;
    curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &antesDeEnviar);
    // True only for failures before the request went out: no connection, a failed TLS handshake or
    // peer check, an unsupported scheme, a malformed URL, or a timeout whose pre-transfer time is
    // still 0.
    m_nadaEnviado =
        rc != CURLE_OK &&
        (m_sinConexion || rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_PEER_FAILED_VERIFICATION ||
         rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT ||
         (rc == CURLE_OPERATION_TIMEDOUT && antesDeEnviar == 0));

    // Nothing of this request stays on the handle for the next one.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    // The header list and the form are freed only after the handle stops pointing at them;
    // curl_mime_free does nothing with null.
    curl_slist_free_all(headers);
    curl_mime_free(mime);
}

QString direccion_relay(const QString& hostSetting, const QString& path, QString* error) {
    const QString host = hostSetting.trimmed();
    QString reason;
    QString address;
    if (host.isEmpty()) {
        reason = QStringLiteral("No está configurado el servidor de intercambio (HOST_RELAY)");
    } else if (host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        // Used as it stands: the credential then travels encrypted.
        QString base = host;
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        if (base.size() <= int(qstrlen("https://")))
            reason = QStringLiteral("El servidor de intercambio (HOST_RELAY) \"") + host +
                     QStringLiteral("\" no indica el servidor");
        else
            address = base + path;
    } else if (host.contains(QLatin1String("://"))) {
        // Any other scheme would be glued behind "http://", so it is refused rather than
        // guessed at.
        reason =
            QStringLiteral("El servidor de intercambio (HOST_RELAY) \"") + host +
            QStringLiteral("\" usa un esquema no admitido: escriba solo el servidor (por ejemplo "
                           "relay.ejemplo.uy, se usa http://) o una dirección https://");
    } else {
        // The path is appended unchanged, with no separator added.
        address = QStringLiteral("http://") + host + path;
    }
    // error gets an empty reason on success and may be null; the address is empty on failure.
    if (error)
        *error = reason;
    return address;
}

QString THttpsClient::failureText() const {
    // A transport error is reported before the status; any status outside 200–299, 0 included, is
    // a failure.
    if (!m_error.isEmpty())
        return QStringLiteral("No se pudo comunicar con %1: %2").arg(m_url, m_error);
    if (httpRes < 200 || httpRes >= 300)
        return QStringLiteral("%1 respondió con el estado HTTP %2").arg(m_url).arg(httpRes);
    return QString();
}

QString THttpsClient::Get(const QString& AUrl) {
    perform(Kind::Get, AUrl);
    // An error forces 404, so callers that check only httpRes see the failure; Get with Ms and
    // Post leave the status as received.
    if (!m_error.isEmpty())
        httpRes = 404;
    // Latin-1 turns each byte into one character, so no byte is lost even when the body is UTF-8.
    return QString::fromLatin1(Ss);
}

QString THttpsClient::Get(const QString& AUrl, QByteArray& Ms) {
    perform(Kind::Get, AUrl);
    Ms = Ss;
    return QString::fromLatin1(Ss);
}

const QByteArray& THttpsClient::GetStream(const QString& AUrl) {
    perform(Kind::Get, AUrl);
    // The reference is to Ss, which the next request on this client replaces.
    return Ss;
}

QString THttpsClient::Post(const QString& AUrl, const QByteArray& ASource) {
    perform(Kind::Post, AUrl, ASource);
    return QString::fromLatin1(Ss);
}

QString THttpsClient::Post(const QString& AUrl, const QStringList& ASource) {
    QByteArray body;
    for (const QString& line : ASource)
        body += line.toLatin1() + "\r\n";
    return Post(AUrl, body);
}

QString THttpsClient::PostFile(const QString& AUrl, const QByteArray& ASource,
                               const QString& FileName) {
    perform(Kind::Multipart, AUrl, ASource, FileName);
    if (!m_error.isEmpty())
        httpRes = 404;
    return QString::fromLatin1(Ss);
}
