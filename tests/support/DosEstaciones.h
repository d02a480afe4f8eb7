#pragma once
// Two stations working on one database at the same moment: each on a thread of its own, with a
// connection of its own to "AMPARO", meeting at a point where both must have arrived before
// either goes on. Connections are opened and closed one at a time, as the driver manager's
// registry of connections wants.
#include "DBobj.h"
#include "TestEnv.h"

#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class DosEstaciones {
public:
    // Together: both go on from the meeting point at once. Otherwise in turn: station 0 first,
    // station 1 once station 0's work has returned.
    explicit DosEstaciones(bool juntas = true) : m_juntas(juntas) {}

    // Runs `estacion(yo, db)` for stations 0 and 1 at once and waits for both; what either threw
    // is in `fallas`.
    void corro(const std::function<void(int yo, DBConn* db)>& estacion) {
        auto hilo = [&](int yo) {
            std::unique_ptr<DBConn> db;
            {
                std::lock_guard<std::mutex> l(m_m);
                db = testenv::openConnection("AMPARO");
            }
            try {
                if (!db)
                    throw EDatabaseError("sin conexión");
                estacion(yo, db.get());
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> l(m_m);
                fallas << QString::fromUtf8(e.what());
            }
            std::lock_guard<std::mutex> l(m_m);
            // A station that stopped before the meeting point does not keep the other waiting.
            if (!m_llego[yo]) {
                m_llego[yo] = true;
                ++m_llegadas;
            }
            m_termino[yo] = true;
            m_cv.notify_all();
            db.reset();
        };
        std::thread uno(hilo, 0);
        std::thread dos(hilo, 1);
        uno.join();
        dos.join();
    }

    // Called by station `yo` where both must have arrived.
    void encuentro(int yo) {
        std::unique_lock<std::mutex> l(m_m);
        m_llego[yo] = true;
        if (++m_llegadas == 2)
            m_cv.notify_all();
        m_cv.wait(l, [&] { return m_llegadas == 2 && (m_juntas || yo == 0 || m_termino[0]); });
    }

    // Held while a station records what happened to it, or opens what needs one at a time.
    std::mutex& cerrojo() { return m_m; }

    QStringList fallas;

private:
    const bool m_juntas;
    std::mutex m_m;
    std::condition_variable m_cv;
    bool m_llego[2] = {false, false};
    bool m_termino[2] = {false, false};
    int m_llegadas = 0;
};
