// scripts/mariadb-test-server, started as an ordinary account starts it: not root, and with a
// PATH that holds no sbin folder (Debian puts the server in /usr/sbin).
#include "CuentaOrdinaria.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

class TestMariadbTestServer : public QObject {
    Q_OBJECT
private slots:
    void startsForAnOrdinaryAccount();
};

// The run stops the server before checking anything, because a failed check returns at once and
// would leave the server running.
void TestMariadbTestServer::startsForAnOrdinaryAccount() {
    // The folder is made from the template under /tmp and, when this runs as root, handed to the
    // account that runs the script.
    QTemporaryDir place(cuentaOrdinaria::kCarpeta);
    QVERIFY(place.isValid());
    QVERIFY(cuentaOrdinaria::entrego(place.path()));
    // A copy the account can surely read, wherever this tree lies.
    const QString script = place.path() + "/mariadb-test-server";
    QVERIFY(QFile::copy(AMPARO_SOURCE_DIR "/scripts/mariadb-test-server", script));
    const QString dir = place.path() + "/server";
    quint16 port = 0;
    {
        // A listener on localhost gets a free port from the system and is closed at the end of the
        // block, so the server can take that port.
        QTcpServer free;
        QVERIFY(free.listen(QHostAddress::LocalHost));
        port = free.serverPort();
    }
    // --no-defaults keeps option files out of the ping, and it goes by TCP to the chosen port, not
    // by a socket file.
    const QStringList ping = {"mariadb-admin",
                              "--no-defaults",
                              "--protocol=tcp",
                              "-h",
                              "127.0.0.1",
                              "-P",
                              QString::number(port),
                              "-u",
                              "root",
                              "--connect-timeout=5",
                              "ping"};

    QString out;
    const int started = cuentaOrdinaria::corro({script, "start", dir, QString::number(port)}, &out);
    QString answer;
    const int pinged = cuentaOrdinaria::corro(ping, &answer);
    QString stopped;
    QCOMPARE(cuentaOrdinaria::corro({script, "stop", dir}, &stopped), 0);
    QVERIFY2(started == 0, qPrintable(out));
    QVERIFY2(pinged == 0 && answer.contains("is alive"), qPrintable(answer));
    // Once stopped, the same ping must fail.
    QVERIFY2(cuentaOrdinaria::corro(ping, &answer) != 0, "the server still answers once stopped");
}

QTEST_MAIN(TestMariadbTestServer)
#include "tst_mariadb_test_server.moc"
