#pragma once
// While an object of this class lives, this process may not make a file grow past a size: a
// write past it fails (EFBIG) as it would on a full disk, and the signal the system sends for it
// is ignored. Files of other processes (a database server's) are not affected.
#include <QtGlobal>

#include <csignal>
#include <sys/resource.h>

class LimiteDeArchivo {
public:
    explicit LimiteDeArchivo(qint64 largo) {
        ::getrlimit(RLIMIT_FSIZE, &m_antes);
        m_senal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = m_antes;
        r.rlim_cur = rlim_t(largo);
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~LimiteDeArchivo() {
        ::setrlimit(RLIMIT_FSIZE, &m_antes);
        std::signal(SIGXFSZ, m_senal);
    }
    LimiteDeArchivo(const LimiteDeArchivo&) = delete;
    LimiteDeArchivo& operator=(const LimiteDeArchivo&) = delete;

private:
    rlimit m_antes{};
    void (*m_senal)(int) = nullptr;
};
