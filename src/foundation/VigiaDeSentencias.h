#pragma once
// Watches the calls that wait on a database server. A statement may rightly take minutes (a
// listing over millions of items), and a server still working on it must be left to finish:
// cutting it and running it again would make the server do it twice. A time-out on the socket
// cannot tell that apart from a server that is gone, so a call waiting longer than the plazo
// makes the watch ask the server over a connection of its own whether it is still working on
// the statement. Only a server that does not answer that question, or that no longer works on
// the statement, gets the connection cut, and the call then fails as on a lost connection;
// never a call that has returned, nor one still reading what the server sent. The program's
// exit does not wait for a question the watch is asking.
#include <QHash>
#include <QtGlobal>

#include <chrono>
#include <functional>

class TVigiaDeSentencias {
public:
    // What the server answers about the watched connection.
    enum class Respuesta {
        Trabaja,   // it is still working on the statement (or answers without telling)
        NoTrabaja, // it answers, and the connection's statement is no longer running there
        NoResponde // it does not answer
    };

    // The connection as the watch knows it: its socket (the descriptor and the socket's own
    // number, which tells a descriptor given since to something else) and how to ask the
    // server about it. The question runs on the watch's thread and must take a bounded time.
    struct Conexion {
        int socket = -1;
        quint64 inodo = 0;
        std::function<Respuesta()> pregunta;
    };

    // Watches one call for its own life, or until termino(). A connection without a known
    // socket is not watched: it cannot be cut.
    class Espera {
    public:
        explicit Espera(const Conexion& conexion);
        ~Espera();
        Espera(const Espera&) = delete;
        Espera& operator=(const Espera&) = delete;
        // The call returned: whatever the server answers from now on, its connection is left
        // alone (the program may still be reading the result, and the next call needs it).
        void termino();
        // What the server answered when the watch cut the connection under the call; Trabaja
        // while it did not.
        Respuesta corte() const;

    private:
        quint64 m_numero = 0;
    };

    // How long a call waits before the server is asked, and again between questions: two
    // minutes, so that the server is not asked about the program's ordinary statements.
    static std::chrono::milliseconds plazo();
    static void cambioPlazo(std::chrono::milliseconds plazo);

    // For tests: called on the watch's thread once each answer has been acted on, with the
    // answer and whether the connection was cut for it; an empty one ends the calls.
    using Observador = std::function<void(Respuesta respuesta, bool cortada)>;
    static void observoRespuestas(Observador observador);

    // The process's connected stream sockets, by the socket's number, with their descriptors.
    using Sockets = QHash<quint64, int>;
    static Sockets socketsAbiertos();
    // The socket of a connection opened since `antes` was taken: of the sockets that are new, the
    // one connected to the server's port (0: to a local socket of the server); when that leaves
    // more than one, the one whose own port is `propio`, as the server saw the client. A socket
    // of no connection when it is not that clear.
    static Conexion socketNuevo(const Sockets& antes, quint16 puertoServidor, quint16 propio);
};
