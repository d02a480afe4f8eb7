/*
 * Prepares the shared state that the request editor reads for one test, and drives its windows by
 * the names of their controls. Compartidos builds on a send's fixture: it loads the customs demo
 * script and extra rows into both databases, opens a connection to ADUANA_DEPO, makes the
 * catalogue, consignee and line objects, and points the program's globals at them. Each step runs
 * only while error is still empty, and its destructor clears those globals again. The free
 * functions find a control by name and do nothing when that lookup returns null.
 */
#pragma once
// What the request editor needs besides a send's fixture: the customs catalogue (the demo
// rows and a land transport type), consignees and stock movements of the deposit, and the
// shared catalogue, consignee and movement objects pointed at a test's own databases.
#include "EnvioFixture.h"
#include "ObjetosApp.h"
#include "TestEnv.h"
#include "WidgetText.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace editor {

// These match the consignee with code 1 and type 4 that the constructor inserts.
inline const QString kConsignatario = QStringLiteral("IMPORTADORA DEL SUR SA");
inline const QString kRutConsignatario = QStringLiteral("215556660014");

class Compartidos {
public:
    // A failed send fixture returns here with error empty but linea null, so ok() is still false.
    explicit Compartidos(envio::Entorno& env) {
        if (!env.ok())
            return;
        TestDb& db = env.fixture;
        const QString demo =
            QString::fromUtf8(testenv::fileBytes(AMPARO_SOURCE_DIR "/data/aduana-demo.sql"));
        error = db.exec("ADUANA_DEPO", testenv::sqlStatements(demo));
        if (error.isEmpty())
            error = db.exec("ADUANA_DEPO", "insert into DUA00003 (codigo, nombre, costo, terr) "
                                           "values (7, 'CARRETERO', 1, 1)");
        if (error.isEmpty())
            error = db.exec(
                "AMPARO",
                {"insert into DUA00004 (cod, tipo, codigo, nombre) values (1, 4, '" +
                     kRutConsignatario + "', '" + kConsignatario + "')",
                 "insert into DUA00004 (cod, tipo, codigo, nombre) values (2, 4, "
                 "'211002000014', 'LOGISTICA ATLANTICA SRL')",
                 "insert into DUA00004 (cod, tipo, codigo, nombre) values (3, 2, '12345672', "
                 "'JUAN RODRIGUEZ')",
                 "insert into CARGA001 (movimiento, ano_mov, tipobulto, amparo) values (1001, "
                 "2024, 'CAJ', 0)",
                 "insert into CARGA001 (movimiento, ano_mov, tipobulto, amparo) values (1002, "
                 "2024, 'PAL', 0)",
                 "insert into CARGA001 (movimiento, ano_mov, tipobulto, amparo) values (15, "
                 "2025, 'CNT', 0)"});
        // An early return leaves every global untouched.
        if (!error.isEmpty())
            return;
        adu = testenv::openConnection(QStringLiteral("ADUANA_DEPO"));
        if (!adu) {
            error = QStringLiteral("no connection to ADUANA_DEPO");
            return;
        }
        aduanas = std::make_unique<Taduanas>(adu.get(), false);
        transportes = std::make_unique<TTipo_transp>(adu.get(), false);
        uc = std::make_unique<TUc>(adu.get(), false);
        paises = std::make_unique<TPaises>(adu.get(), QString());
        // The catalogue's own two-letter codes, which the certificate-of-origin files use.
        error = db.exec("ADUANA_DEPO", "update DUA00007 set codigo_pais=pais");
        consignatarios = std::make_unique<__cliente>(env.db.get(), env.db.get());
        linea = std::make_unique<__linea>(env.db.get());
        _aduanas = aduanas.get();
        _transportes = transportes.get();
        _uc = uc.get();
        _paises = paises.get();
        _consignatarios = consignatarios.get();
        _linea = linea.get();
        dbDeposito = env.db.get();
        Cert = &env.cert;
        Signer = &env.signer;
        SoapDna = &env.soap;
        nro_deposito = 0;
    }
    // The globals are cleared in the body, before the members free the objects they point at.
    ~Compartidos() {
        _aduanas = nullptr;
        _transportes = nullptr;
        _uc = nullptr;
        _paises = nullptr;
        _consignatarios = nullptr;
        _linea = nullptr;
        dbDeposito = nullptr;
        Cert = nullptr;
        Signer = nullptr;
        SoapDna = nullptr;
    }
    Compartidos(const Compartidos&) = delete;
    Compartidos& operator=(const Compartidos&) = delete;

    // Both parts are needed: a chain that stopped early has no linea even when error is empty.
    bool ok() const { return error.isEmpty() && linea; }

    QString error;
    std::unique_ptr<DBConn> adu;
    std::unique_ptr<Taduanas> aduanas;
    std::unique_ptr<TTipo_transp> transportes;
    std::unique_ptr<TUc> uc;
    std::unique_ptr<TPaises> paises;
    std::unique_ptr<__cliente> consignatarios;
    std::unique_ptr<__linea> linea;
};

// ---- driving a window by its object names ----

using testenv::hijo;

inline void escribo(QWidget* w, const char* nombre, const QString& texto) {
    if (auto* e = hijo<QLineEdit>(w, nombre)) {
        // As typed or pasted: the edit's length limit, validator and mask apply.
        e->setFocus();
        e->clear();
        e->insert(texto);
    }
}

// Selects an entry by its text (-1 when none has it) as the user does.
inline void elijo(QWidget* w, const char* nombre, const QString& texto) {
    // The search uses findText's default exact, case-sensitive match. For a missing text the index
    // is -1, which leaves the list with no current entry, and no activated signal follows.
    if (auto* c = hijo<QComboBox>(w, nombre)) {
        const int i = c->findText(texto);
        c->setCurrentIndex(i);
        if (i >= 0)
            emit c->activated(i);
    }
}

// A mouse click goes through the button's own event handling, as the user's click would.
inline void pulso(QWidget* w, const char* nombre) {
    if (auto* b = hijo<QPushButton>(w, nombre))
        QTest::mouseClick(b, Qt::LeftButton);
}

// An edit is looked for first, then a list. With neither, a marker naming the control comes back,
// so a failed comparison shows which name was wrong.
inline QString texto(QWidget* w, const char* nombre) {
    if (auto* e = w->findChild<QLineEdit*>(QLatin1String(nombre)))
        return e->text();
    if (auto* c = w->findChild<QComboBox*>(QLatin1String(nombre)))
        return c->currentText();
    return QStringLiteral("<no control %1>").arg(QLatin1String(nombre));
}

} // namespace editor
