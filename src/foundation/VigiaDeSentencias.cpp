#include "VigiaDeSentencias.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

namespace {

using Reloj = std::chrono::steady_clock;
using Respuesta = TVigiaDeSentencias::Respuesta;

std::atomic<std::chrono::milliseconds::rep> g_plazo{std::chrono::milliseconds(120'000).count()};

struct Vigilada {
    quint64 numero = 0;
    TVigiaDeSentencias::Conexion conexion;
    Reloj::time_point proxima;
    Respuesta corte = Respuesta::Trabaja;
};

// Whether the descriptor still holds the socket it held when the connection opened: a
// descriptor closed and given again must never be cut.
bool sigueSiendo(int fd, quint64 inodo) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) && quint64(st.st_ino) == inodo;
}

// One thread for every connection of the process; it sleeps while no call waits long.
class Vigia {
public:
    ~Vigia() {
        {
            std::lock_guard l(m_mutex);
            m_fin = true;
        }
        m_cambio.notify_all();
        if (m_hilo.joinable())
            m_hilo.join();
    }

    quint64 alta(const TVigiaDeSentencias::Conexion& conexion) {
        std::lock_guard l(m_mutex);
        if (!m_hilo.joinable())
            m_hilo = std::thread([this] { vigilo(); });
        Vigilada v;
        v.numero = ++m_numero;
        v.conexion = conexion;
        v.proxima = Reloj::now() + TVigiaDeSentencias::plazo();
        // Most calls end long before the thread would wake for them: it is woken only when this
        // one comes first.
        if (v.proxima < m_despertar)
            m_cambio.notify_all();
        m_vigiladas.push_back(std::move(v));
        return m_numero;
    }

    void baja(quint64 numero) {
        std::lock_guard l(m_mutex);
        m_vigiladas.remove_if([numero](const Vigilada& v) { return v.numero == numero; });
    }

    Respuesta corte(quint64 numero) {
        std::lock_guard l(m_mutex);
        for (const Vigilada& v : m_vigiladas)
            if (v.numero == numero)
                return v.corte;
        return Respuesta::Trabaja;
    }

private:
    void vigilo() {
        std::unique_lock l(m_mutex);
        while (!m_fin) {
            auto primera = m_vigiladas.end();
            for (auto it = m_vigiladas.begin(); it != m_vigiladas.end(); ++it)
                if (it->corte == Respuesta::Trabaja &&
                    (primera == m_vigiladas.end() || it->proxima < primera->proxima))
                    primera = it;
            if (primera == m_vigiladas.end()) {
                m_despertar = Reloj::time_point::max();
                m_cambio.wait(l);
                continue;
            }
            if (primera->proxima > Reloj::now()) {
                m_despertar = primera->proxima;
                m_cambio.wait_until(l, m_despertar);
                continue;
            }
            // The question takes up to the server's login time-out: the calls keep starting and
            // ending meanwhile.
            const quint64 numero = primera->numero;
            const auto pregunta = primera->conexion.pregunta;
            m_despertar = Reloj::time_point::max();
            l.unlock();
            const Respuesta respuesta = pregunta ? pregunta() : Respuesta::Trabaja;
            l.lock();
            for (Vigilada& v : m_vigiladas) {
                if (v.numero != numero)
                    continue;
                if (respuesta == Respuesta::Trabaja) {
                    v.proxima = Reloj::now() + TVigiaDeSentencias::plazo();
                } else {
                    // The waiting call sees the connection end and fails as on a lost one; the
                    // descriptor stays open for the connection's own close.
                    v.corte = respuesta;
                    if (sigueSiendo(v.conexion.socket, v.conexion.inodo))
                        ::shutdown(v.conexion.socket, SHUT_RDWR);
                }
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cambio;
    std::list<Vigilada> m_vigiladas;
    quint64 m_numero = 0;
    Reloj::time_point m_despertar = Reloj::time_point::max();
    bool m_fin = false;
    std::thread m_hilo;
};

Vigia& vigia() {
    static Vigia v;
    return v;
}

// The port of an address of the internet families; 0 for any other.
quint16 puertoDe(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return 0;
}

} // namespace

TVigiaDeSentencias::Espera::Espera(const Conexion& conexion) {
    if (sigueSiendo(conexion.socket, conexion.inodo))
        m_numero = vigia().alta(conexion);
}

TVigiaDeSentencias::Espera::~Espera() {
    if (m_numero)
        vigia().baja(m_numero);
}

TVigiaDeSentencias::Respuesta TVigiaDeSentencias::Espera::corte() const {
    return m_numero ? vigia().corte(m_numero) : Respuesta::Trabaja;
}

std::chrono::milliseconds TVigiaDeSentencias::plazo() {
    return std::chrono::milliseconds(g_plazo.load());
}

void TVigiaDeSentencias::cambioPlazo(std::chrono::milliseconds plazo) {
    g_plazo = plazo.count();
}

TVigiaDeSentencias::Sockets TVigiaDeSentencias::socketsAbiertos() {
    Sockets out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return out;
    while (const dirent* e = ::readdir(dir)) {
        char* fin = nullptr;
        const long fd = std::strtol(e->d_name, &fin, 10);
        if (fin == e->d_name || *fin != '\0')
            continue;
        struct stat st {};
        if (::fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        int tipo = 0;
        socklen_t largo = sizeof tipo;
        sockaddr_storage otro{};
        socklen_t largoOtro = sizeof otro;
        if (::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &tipo, &largo) == 0 && tipo == SOCK_STREAM &&
            ::getpeername(int(fd), reinterpret_cast<sockaddr*>(&otro), &largoOtro) == 0)
            out.insert(quint64(st.st_ino), int(fd));
    }
    ::closedir(dir);
    return out;
}

TVigiaDeSentencias::Conexion
TVigiaDeSentencias::socketNuevo(const Sockets& antes, quint16 puertoServidor, quint16 propio) {
    struct Candidato {
        int fd;
        quint64 inodo;
        quint16 puertoPropio;
    };
    QList<Candidato> candidatos;
    const Sockets ahora = socketsAbiertos();
    for (auto it = ahora.cbegin(); it != ahora.cend(); ++it) {
        if (antes.contains(it.key()))
            continue;
        sockaddr_storage otro{}, mio{};
        socklen_t largoOtro = sizeof otro, largoMio = sizeof mio;
        if (::getpeername(it.value(), reinterpret_cast<sockaddr*>(&otro), &largoOtro) != 0 ||
            ::getsockname(it.value(), reinterpret_cast<sockaddr*>(&mio), &largoMio) != 0)
            continue;
        const bool local = otro.ss_family == AF_UNIX;
        if (puertoServidor == 0 ? local : !local && puertoDe(otro) == puertoServidor)
            candidatos.append({it.value(), it.key(), puertoDe(mio)});
    }
    if (candidatos.size() > 1 && propio != 0)
        candidatos.removeIf([propio](const Candidato& c) { return c.puertoPropio != propio; });
    Conexion out;
    if (candidatos.size() == 1) {
        out.socket = candidatos.front().fd;
        out.inodo = candidatos.front().inodo;
    }
    return out;
}
