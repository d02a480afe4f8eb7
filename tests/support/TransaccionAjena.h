#pragma once
// Another program's transaction on the MariaDB server, in a thread of its own, that meets one
// of this program's transactions in a deadlock: it runs its first statements, waits until
// another connection to its database runs a statement starting with the text given (which then
// waits for its locks), then runs its last statements and commits. It first writes many rows of
// a table of its own, so that the server, breaking the deadlock, undoes the lighter
// transaction: this program's.
#include "DBobj.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <thread>

class TransaccionAjena {
public:
    // Call on a database that has the table PESO (n integer), e.g. made by crear_peso().
    TransaccionAjena(const QStringList& primeras, const QString& esperada,
                     const QStringList& ultimas)
        : m_hilo([=, this] { corro(primeras, esperada, ultimas); }) {
        while (!m_comenzada)
            QThread::msleep(5);
    }
    ~TransaccionAjena() { termino(); }
    TransaccionAjena(const TransaccionAjena&) = delete;
    TransaccionAjena& operator=(const TransaccionAjena&) = delete;

    // Waits for the other program to end; then its first failure, empty when there was none.
    QString termino() {
        if (m_hilo.joinable())
            m_hilo.join();
        return m_error;
    }
    // Whether the statement awaited was seen waiting before the last statements ran.
    bool vioEspera() const { return m_vioEspera; }

    static QString crear_peso() { return QStringLiteral("create table PESO (n integer)"); }

    // Waits, half a minute at most, until another connection to the database of `db` runs a
    // statement starting with `inicio`; whether one did. Other clients of the server, such as
    // other test programs in databases of their own, run statements that start the same way at
    // any moment: only this database's connections count.
    static bool aguardoEspera(const QSqlDatabase& db, const QString& inicio) {
        QSqlQuery w(db);
        const QString consulta = "select count(*) from information_schema.PROCESSLIST "
                                 "where ID<>CONNECTION_ID() and DB=DATABASE() and INFO like '" +
                                 QString(inicio).replace('\'', "''") + "%'";
        for (int i = 0; i < 1500; ++i) {
            if (w.exec(consulta) && w.next() && w.value(0).toInt() > 0)
                return true;
            w.finish();
            QThread::msleep(20);
        }
        return false;
    }

private:
    void corro(const QStringList& primeras, const QString& esperada, const QStringList& ultimas) {
        const QString nombre = QStringLiteral("transaccion_ajena");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), nombre);
            db.setDatabaseName(QStringLiteral("AMPARO"));
            db.setUserName(QLatin1String(kDefaultDbUser));
            db.setPassword(QLatin1String(kDefaultDbPassword));
            if (!db.open()) {
                m_error = db.lastError().text();
            } else {
                QSqlQuery q(db);
                QStringList peso;
                for (int i = 0; i < 300; ++i)
                    peso << QString::number(i);
                bool ok = db.transaction() &&
                          q.exec("insert into PESO values (" + peso.join("),(") + ")");
                for (const QString& s : primeras)
                    ok = ok && q.exec(s);
                if (!ok)
                    m_error = q.lastError().text();
                m_comenzada = true;
                if (ok)
                    m_vioEspera = aguardoEspera(db, esperada);
                for (const QString& s : ultimas)
                    if (ok && !(ok = q.exec(s)))
                        m_error = q.lastError().text();
                if (ok && !db.commit())
                    m_error = db.lastError().text();
                if (!ok)
                    db.rollback();
                db.close();
            }
            m_comenzada = true;
        }
        QSqlDatabase::removeDatabase(nombre);
    }

    QString m_error;
    std::atomic<bool> m_comenzada = false;
    std::atomic<bool> m_vioEspera = false;
    std::thread m_hilo;
};
