#pragma once
// The base of the send's test programs: each test function starts without the answers an
// earlier one captured, and the rows of one table share one environment (m_entornos) that no
// other function meets.
#include "EnvioFixture.h"

#include <QFile>
#include <QObject>

namespace envio {

class PruebaDeEnvio : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QFile::remove(captura::carpeta() + "/ws.dat");
        m_entornos.suelto();
    }
    void cleanupTestCase() { m_entornos.suelto_todo(); }

protected:
    EntornoDeFilas m_entornos;
};

} // namespace envio
