#include "VigiaDeSentencias.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

class TestVigiaDeSentencias : public QObject {
    Q_OBJECT
private slots:
    void cutsOnlyACallStillWaiting_data();
    void cutsOnlyACallStillWaiting();
    void exitDoesNotWaitForAQuestion();
};

namespace {

using Respuesta = TVigiaDeSentencias::Respuesta;

// What the watch's thread and the test share: the questions asked, the first answer acted
// on, and a question held until the test lets it go.
struct Escena {
    std::mutex mutex;
    std::condition_variable cambio;
    int preguntas = 0;
    int preguntando = 0;
    bool suelta = true;
    std::optional<bool> cortada;

    Respuesta pregunto(Respuesta respuesta) {
        std::unique_lock l(mutex);
        ++preguntas;
        ++preguntando;
        cambio.notify_all();
        cambio.wait(l, [this] { return suelta; });
        --preguntando;
        cambio.notify_all();
        return respuesta;
    }
    void observo(bool corte) {
        std::lock_guard l(mutex);
        if (!cortada)
            cortada = corte;
        cambio.notify_all();
    }
    // Waits for the watch's part, a minute at most (a failure, not a timing).
    template <class Cond> bool aguardo(Cond cond) {
        std::unique_lock l(mutex);
        return cambio.wait_for(l, std::chrono::minutes(1), cond);
    }
};

} // namespace

void TestVigiaDeSentencias::cutsOnlyACallStillWaiting_data() {
    QTest::addColumn<int>("respuesta");
    QTest::addColumn<bool>("vuelve");  // the call returns while the question is asked
    QTest::addColumn<bool>("porLeer"); // what the server sent waits unread on the socket
    QTest::addColumn<bool>("corta");
    QTest::newRow("server does not answer") << int(Respuesta::NoResponde) << false << false << true;
    QTest::newRow("statement no longer running")
        << int(Respuesta::NoTrabaja) << false << false << true;
    QTest::newRow("server still working") << int(Respuesta::Trabaja) << false << false << false;
    QTest::newRow("call returned while asked")
        << int(Respuesta::NoTrabaja) << true << false << false;
    QTest::newRow("server gone after the call returned")
        << int(Respuesta::NoResponde) << true << false << false;
    QTest::newRow("call reading its result") << int(Respuesta::NoTrabaja) << false << true << false;
}

// The watch cuts the connection under a call only while the call still waits on the server:
// not once it returned (the next call needs the connection), nor while it reads what the
// server sent.
void TestVigiaDeSentencias::cutsOnlyACallStillWaiting() {
    QFETCH(int, respuesta);
    QFETCH(bool, vuelve);
    QFETCH(bool, porLeer);
    QFETCH(bool, corta);
    int par[2] = {-1, -1};
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, par), 0);
    struct stat st {};
    QCOMPARE(::fstat(par[0], &st), 0);
    if (porLeer)
        QCOMPARE(::write(par[1], "fila", 4), ssize_t(4));

    Escena escena;
    escena.suelta = !vuelve;
    TVigiaDeSentencias::Conexion conexion;
    conexion.socket = par[0];
    conexion.inodo = quint64(st.st_ino);
    conexion.pregunta = [&escena, respuesta] { return escena.pregunto(Respuesta(respuesta)); };
    const auto plazo = TVigiaDeSentencias::plazo();
    TVigiaDeSentencias::cambioPlazo(std::chrono::milliseconds(1));
    TVigiaDeSentencias::observoRespuestas([&escena](Respuesta, bool c) { escena.observo(c); });
    const auto deshago = qScopeGuard([plazo] {
        TVigiaDeSentencias::observoRespuestas({});
        TVigiaDeSentencias::cambioPlazo(plazo);
    });
    {
        TVigiaDeSentencias::Espera espera(conexion);
        if (vuelve) {
            QVERIFY(escena.aguardo([&] { return escena.preguntas > 0; }));
            espera.termino();
            {
                std::lock_guard l(escena.mutex);
                escena.suelta = true;
            }
            escena.cambio.notify_all();
        }
        QVERIFY(escena.aguardo([&] { return escena.cortada.has_value(); }));
        QCOMPARE(*escena.cortada, corta);
        QCOMPARE(espera.corte(), corta ? Respuesta(respuesta) : Respuesta::Trabaja);
    }
    // No question starts about a call that ended; the one being asked, if any, is let end.
    QVERIFY(escena.aguardo([&] { return escena.preguntando == 0; }));

    // A connection left alone still carries what is written on it both ways.
    char leido[8] = {};
    const ssize_t escrito = ::send(par[0], "x", 1, MSG_NOSIGNAL);
    if (porLeer)
        QCOMPARE(::read(par[0], leido, 4), ssize_t(4));
    QCOMPARE(escrito == 1 && ::read(par[1], leido, 1) == 1, !corta);
    ::close(par[0]);
    ::close(par[1]);
}

// The program's end while the watch asks the server a question that never ends: the process
// ends all the same, the question with it.
void TestVigiaDeSentencias::exitDoesNotWaitForAQuestion() {
    QProcess hijo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("AMPARO_SALIDA_PREGUNTANDO"), QStringLiteral("1"));
    hijo.setProcessEnvironment(env);
    hijo.start(QCoreApplication::applicationFilePath(), QStringList());
    const bool termino = hijo.waitForFinished(60000);
    if (!termino)
        hijo.kill();
    QVERIFY(termino);
    QCOMPARE(hijo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(hijo.exitCode(), 0);
    QCOMPARE(hijo.readAllStandardOutput(), QByteArray("preguntando\n"));
}

namespace {

// The child of exitDoesNotWaitForAQuestion: a call the watch asks about with a question that
// does not end, and the program's end once the question is being asked.
int salgoMientrasPregunta() {
    static std::atomic<bool> preguntando = false;
    int par[2] = {-1, -1};
    struct stat st {};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, par) != 0 || ::fstat(par[0], &st) != 0)
        return 1;
    TVigiaDeSentencias::cambioPlazo(std::chrono::milliseconds(1));
    TVigiaDeSentencias::Conexion conexion;
    conexion.socket = par[0];
    conexion.inodo = quint64(st.st_ino);
    conexion.pregunta = [] {
        preguntando = true;
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
        return Respuesta::Trabaja;
    };
    {
        TVigiaDeSentencias::Espera espera(conexion);
        while (!preguntando)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fputs("preguntando\n", stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("AMPARO_SALIDA_PREGUNTANDO"))
        return salgoMientrasPregunta();
    QCoreApplication app(argc, argv);
    TestVigiaDeSentencias tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_VigiaDeSentencias.moc"
