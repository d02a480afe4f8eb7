#pragma once
// A clock that stands still until the test moves it, set as the program's clock for the
// object's life: a test that needs a later time stamp moves the clock instead of waiting.
#include "Reloj.h"

#include <QDateTime>

#include <memory>

class RelojDePrueba {
public:
    explicit RelojDePrueba(const QDateTime& inicio = QDateTime::currentDateTime())
        : m_hora(std::make_shared<QDateTime>(inicio)) {
        setReloj([hora = m_hora] { return *hora; });
    }
    ~RelojDePrueba() { setReloj(nullptr); }
    RelojDePrueba(const RelojDePrueba&) = delete;
    RelojDePrueba& operator=(const RelojDePrueba&) = delete;

    void avanzo(qint64 milisegundos) { *m_hora = m_hora->addMSecs(milisegundos); }
    QDateTime hora() const { return *m_hora; }

private:
    std::shared_ptr<QDateTime> m_hora;
};
