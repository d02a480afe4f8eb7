#include "VigiaDeSentencias.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <memory>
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
    bool devuelta = false; // the call returned
};

// Whether the descriptor still holds the socket it held when the connection opened: a
// descriptor closed and given again must never be cut.
bool sigueSiendo(int fd, quint64 inodo) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) && quint64(st.st_ino) == inodo;
}

// Whether what the server sent waits on the socket, unread: the call is reading its result,
// not waiting on the server.
bool porLeer(int fd) {
    int bytes = 0;
    return ::ioctl(fd, FIONREAD, &bytes) == 0 && bytes > 0;
}

std::mutex g_mutexObservador;
TVigiaDeSentencias::Observador g_observador;

void observo(Respuesta respuesta, bool cortada) {
    std::lock_guard l(g_mutexObservador);
    if (g_observador)
        g_observador(respuesta, cortada);
}

// What the watch's thread shares with the calls: it outlives the watch at the program's exit
// while the thread is still asking a question, which the exit does not wait for.
struct Estado {
    std::mutex mutex;
    std::condition_variable cambio;
    std::list<Vigilada> vigiladas;
    quint64 numero = 0;
    Reloj::time_point despertar = Reloj::time_point::max();
    bool preguntando = false;
    bool fin = false;
};

void vigilo(const std::shared_ptr<Estado>& e) {
    std::unique_lock l(e->mutex);
    while (!e->fin) {
        auto primera = e->vigiladas.end();
        for (auto it = e->vigiladas.begin(); it != e->vigiladas.end(); ++it)
            if (it->corte == Respuesta::Trabaja && !it->devuelta &&
                (primera == e->vigiladas.end() || it->proxima < primera->proxima))
                primera = it;
        if (primera == e->vigiladas.end()) {
            e->despertar = Reloj::time_point::max();
            e->cambio.wait(l);
            continue;
        }
        if (primera->proxima > Reloj::now()) {
            e->despertar = primera->proxima;
            e->cambio.wait_until(l, e->despertar);
            continue;
        }
        // The question takes up to the server's login time-out: the calls keep starting and
        // ending meanwhile.
        const quint64 numero = primera->numero;
        const auto pregunta = primera->conexion.pregunta;
        e->despertar = Reloj::time_point::max();
        e->preguntando = true;
        l.unlock();
        const Respuesta respuesta = pregunta ? pregunta() : Respuesta::Trabaja;
        l.lock();
        e->preguntando = false;
        if (e->fin)
            break;
        bool cortada = false;
        for (Vigilada& v : e->vigiladas) {
            // A call that returned meanwhile is left alone: the server answered about a
            // statement that had ended, and the connection is sound.
            if (v.numero != numero || v.devuelta)
                continue;
            if (respuesta == Respuesta::Trabaja ||
                (respuesta == Respuesta::NoTrabaja && porLeer(v.conexion.socket))) {
                v.proxima = Reloj::now() + TVigiaDeSentencias::plazo();
            } else {
                // The waiting call sees the connection end and fails as on a lost one; the
                // descriptor stays open for the connection's own close.
                v.corte = respuesta;
                if (sigueSiendo(v.conexion.socket, v.conexion.inodo))
                    ::shutdown(v.conexion.socket, SHUT_RDWR);
                cortada = true;
            }
        }
        l.unlock();
        observo(respuesta, cortada);
        l.lock();
    }
}

// One thread for every connection of the process; it sleeps while no call waits long.
class Vigia {
public:
    ~Vigia() {
        bool preguntando = false;
        {
            std::lock_guard l(m_e->mutex);
            m_e->fin = true;
            preguntando = m_e->preguntando;
        }
        m_e->cambio.notify_all();
        if (!m_hilo.joinable())
            return;
        // A question may take up to the server's login time-out: the thread ends on its own
        // once it is answered, or with the process.
        if (preguntando)
            m_hilo.detach();
        else
            m_hilo.join();
    }

    quint64 alta(const TVigiaDeSentencias::Conexion& conexion) {
        std::lock_guard l(m_e->mutex);
        if (!m_hilo.joinable())
            m_hilo = std::thread([e = m_e] { vigilo(e); });
        Vigilada v;
        v.numero = ++m_e->numero;
        v.conexion = conexion;
        v.proxima = Reloj::now() + TVigiaDeSentencias::plazo();
        // Most calls end long before the thread would wake for them: it is woken only when this
        // one comes first.
        if (v.proxima < m_e->despertar)
            m_e->cambio.notify_all();
        m_e->vigiladas.push_back(std::move(v));
        return m_e->numero;
    }

    void termino(quint64 numero) {
        std::lock_guard l(m_e->mutex);
        for (Vigilada& v : m_e->vigiladas)
            if (v.numero == numero)
                v.devuelta = true;
    }

    void baja(quint64 numero) {
        std::lock_guard l(m_e->mutex);
        m_e->vigiladas.remove_if([numero](const Vigilada& v) { return v.numero == numero; });
    }

    Respuesta corte(quint64 numero) {
        std::lock_guard l(m_e->mutex);
        for (const Vigilada& v : m_e->vigiladas)
            if (v.numero == numero)
                return v.corte;
        return Respuesta::Trabaja;
    }

private:
    std::shared_ptr<Estado> m_e = std::make_shared<Estado>();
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

void TVigiaDeSentencias::Espera::termino() {
    if (m_numero)
        vigia().termino(m_numero);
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

void TVigiaDeSentencias::observoRespuestas(Observador observador) {
    std::lock_guard l(g_mutexObservador);
    g_observador = std::move(observador);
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
